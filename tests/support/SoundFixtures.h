#pragma once
// Small sound files written on the spot and read back, and what tests look for in rendered output.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/EventLoop.h"
#include "support/Signal.h"
#include "support/VirtualRig.h"

namespace fixtures {

// Distinct, non-zero values frame by frame and channel by channel, so a sample out of place shows.
inline std::vector<float> testSignal(long frames, int channels, int salt = 0) {
  std::vector<float> s(static_cast<std::size_t>(frames * channels));
  for (long f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[static_cast<std::size_t>(f * channels + c)] =
          (static_cast<float>((f * 7 + c * 331 + salt * 97) % 1999) - 999.5f) / 2048.0f;
  return s;
}

inline std::vector<float> sine(long frames, int channels, int rate, double hz, float amplitude = 0.5f) {
  std::vector<float> s(static_cast<std::size_t>(frames * channels));
  for (long f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[static_cast<std::size_t>(f * channels + c)] =
          amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(f) / rate));
  return s;
}

inline void writeSound(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
  sf_close(file);
}

// The file as libsndfile decodes it, folded to stereo the way the engine folds mono and stereo.
inline std::vector<float> decodeStereo(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> raw(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, raw.data(), info.frames);
  sf_close(file);
  if (info.channels == 2) return raw;
  std::vector<float> stereo(static_cast<std::size_t>(info.frames * 2));
  for (sf_count_t f = 0; f < info.frames; ++f)
    stereo[static_cast<std::size_t>(2 * f)] = stereo[static_cast<std::size_t>(2 * f + 1)] =
        raw[static_cast<std::size_t>(f * info.channels)];
  return stereo;
}

// Frames [from, from + count) of an interleaved stereo buffer.
inline std::vector<float> frames(const std::vector<float>& stereo, std::size_t from, std::size_t count) {
  from = std::min(from * 2, stereo.size());
  const std::size_t end = std::min(stereo.size(), from + count * 2);
  return {stereo.begin() + static_cast<long>(from), stereo.begin() + static_cast<long>(end)};
}

class TempFolder {
 public:
  std::string path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace fixtures
