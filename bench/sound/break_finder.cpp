// Finds the breaks in a recording of a steady sine: every place where the signal departs from the
// sine it was a moment before (a dropout of silence, a skip, a click). Prints one line per break,
// "at_ms frames", then "breaks N over S s". The first and last half second of sound are left out
// (decks starting and ending).
// Run: break_finder RECORDING.wav HZ
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: break_finder RECORDING.wav HZ\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 2;
  }
  std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, all.data(), info.frames);
  sf_close(file);
  std::vector<double> x(static_cast<std::size_t>(info.frames));
  for (sf_count_t f = 0; f < info.frames; ++f) x[static_cast<std::size_t>(f)] = all[static_cast<std::size_t>(f * info.channels)];

  const double rate = info.samplerate;
  const double coeff = 2 * std::cos(2 * M_PI * std::atof(argv[2]) / rate);
  std::size_t first = 0, last = x.size();
  while (first < x.size() && std::fabs(x[first]) < 0.01) ++first;
  while (last > first && std::fabs(x[last - 1]) < 0.01) --last;
  const auto margin = static_cast<std::size_t>(rate / 2);
  if (last < first + 3 * margin) {
    std::printf("breaks 0 over 0.0 s (no sound)\n");
    return 1;
  }
  // The loudness of the sine, to judge departures against.
  double peak = 0;
  for (std::size_t i = first + margin; i < last - margin; ++i) peak = std::max(peak, std::fabs(x[i]));
  // A pure sine obeys x[n] = coeff * x[n-1] - x[n-2]; a break does not.
  const double limit = 0.05 * peak;
  int breaks = 0;
  std::size_t clusterStart = 0, clusterEnd = 0;
  bool inCluster = false;
  const auto gap = static_cast<std::size_t>(rate / 100);  // departures within 10 ms are one break
  auto report = [&] {
    if (!inCluster) return;
    ++breaks;
    std::printf("%.1f %zu\n", static_cast<double>(clusterStart - first) * 1000 / rate, clusterEnd - clusterStart + 1);
    inCluster = false;
  };
  for (std::size_t n = first + margin; n < last - margin; ++n) {
    const double residual = x[n] - coeff * x[n - 1] + x[n - 2];
    if (std::fabs(residual) <= limit) continue;
    if (inCluster && n - clusterEnd > gap) report();
    if (!inCluster) clusterStart = n, inCluster = true;
    clusterEnd = n;
  }
  report();
  std::printf("breaks %d over %.1f s\n", breaks, static_cast<double>(last - first - 2 * margin) / rate);
  return 0;
}
