#pragma once
// Folds a file's channels onto the stereo output: mono to both sides, stereo as it is, and more
// channels in the usual WAV order (front left, front right, centre, low-frequency, then
// surrounds) with the centre and the surrounds shared out and the low-frequency channel left out.
#include <vector>

namespace audio {

class ChannelMap {
 public:
  explicit ChannelMap(int sourceChannels);
  // `in` holds frames × sourceChannels samples, `out` receives frames × 2.
  void apply(const float* in, float* out, long frames) const noexcept;

 private:
  int channels_;
  std::vector<float> left_, right_;  // the weight of each source channel on each side
};

}  // namespace audio
