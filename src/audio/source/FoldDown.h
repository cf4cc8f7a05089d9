#pragma once
// How a file's channels reach the stereo output, in one place: mono stays mono until after
// resampling and then sounds on both sides; stereo stays as it is; more channels are folded by
// where each speaker stands (front left and right as they are, every centre to both sides at
// -3 dB, each side, back and top channel to its own side at -3 dB, the low-frequency channel left
// out), the whole fold scaled down so that no side can clip. Where the file names its speakers (a
// WAVE channel mask), they are used; otherwise the usual layout for that many channels, in WAVE
// order.
#include <cstddef>
#include <vector>

namespace audio {

class FoldDown {
 public:
  // `speakers`: libsndfile's channel map of the file (SF_CHANNEL_MAP_*), or empty when it has none.
  FoldDown(int sourceChannels, const std::vector<int>& speakers);

  // 1 for a mono source (resampled as mono), otherwise 2.
  int workChannels() const noexcept { return work_; }
  // Before resampling: `in` holds frames × sourceChannels samples, `out` receives frames ×
  // workChannels().
  void fold(const float* in, float* out, std::size_t frames) const noexcept;
  // After resampling: frames × workChannels() samples in, frames of stereo out, each sample kept
  // within full scale (a resampler can overshoot it) and anything not finite silenced.
  void toStereo(const float* in, float* out, std::size_t frames) const noexcept;

  // The speakers a file of `channels` channels without a channel mask is taken to have.
  static std::vector<int> defaultSpeakers(int channels);

 private:
  int channels_;
  int work_;
  std::vector<float> left_, right_;
};

}  // namespace audio
