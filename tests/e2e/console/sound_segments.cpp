// Splits a recording into its sounding stretches: prints one line "start_ms end_ms rms" for each run of
// 5 ms windows whose loudness stays within 20 % of the run's first window, ignoring silence.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_segments RECORDING.wav\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 2;
  }
  const int window = info.samplerate / 200;  // 5 ms
  std::vector<float> frames(static_cast<size_t>(window) * static_cast<size_t>(info.channels));
  constexpr double kSilence = 0.01;
  bool inRun = false;
  double runLevel = 0, runSum = 0;
  long runStart = 0, runWindows = 0, index = 0;
  auto finish = [&](long end) {
    if (inRun) std::printf("%ld %ld %.4f\n", runStart * 5, end * 5, std::sqrt(runSum / static_cast<double>(runWindows)));
    inRun = false;
  };
  while (sf_readf_float(file, frames.data(), window) == window) {
    double sum = 0;
    for (float s : frames) sum += static_cast<double>(s) * s;
    const double meanSquare = sum / static_cast<double>(frames.size());
    const double rms = std::sqrt(meanSquare);
    if (rms < kSilence) {
      finish(index);
    } else if (!inRun || std::fabs(rms - runLevel) > 0.2 * runLevel) {
      finish(index);
      inRun = true;
      runStart = index;
      runLevel = rms;
      runSum = 0;
      runWindows = 0;
    }
    if (inRun) {
      runSum += meanSquare;
      ++runWindows;
    }
    ++index;
  }
  finish(index);
  sf_close(file);
  return 0;
}
