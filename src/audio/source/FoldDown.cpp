/*
 * Turns interleaved frames into stereo by fixed weights for each channel. The constructor looks up
 * a left and a right weight for each speaker and scales them together; fold applies them before
 * resampling, and toStereo bounds the samples afterwards. Mono and stereo pass through fold
 * unweighted, and mono is doubled only in toStereo, so it is resampled as one channel.
 */
#include "audio/source/FoldDown.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "audio/source/SampleMend.h"

namespace audio {
namespace {

constexpr float kMinus3dB = 0.70710678f;

struct Weights {
  float left, right;
};

Weights weightsOf(int speaker) {
  switch (speaker) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
      return {1.0f, 0.0f};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
      return {0.0f, 1.0f};
    case SF_CHANNEL_MAP_LFE:
      return {0.0f, 0.0f};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return {kMinus3dB, 0.0f};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return {0.0f, kMinus3dB};
    case SF_CHANNEL_MAP_AMBISONIC_B_Y:  // left minus right
      return {0.5f, -0.5f};
    // Front-back and up-down differences say nothing about left against right, so they add to
    // neither side.
    case SF_CHANNEL_MAP_AMBISONIC_B_X:
    case SF_CHANNEL_MAP_AMBISONIC_B_Z:
      return {0.0f, 0.0f};
    default:  // every centre, the ambisonic W, a mono channel among others, and any unnamed channel
      return {kMinus3dB, kMinus3dB};
  }
}

}  // namespace

std::vector<int> FoldDown::defaultSpeakers(int channels) {
  // The WAVE channel order; the layouts are the usual ones for each count (3.0, quad, 5.0, 5.1, 6.1
  // and 7.1), and beyond eight channels the next speakers in WAVE order.
  using V = std::vector<int>;
  const int FL = SF_CHANNEL_MAP_FRONT_LEFT, FR = SF_CHANNEL_MAP_FRONT_RIGHT, FC = SF_CHANNEL_MAP_FRONT_CENTER,
            LFE = SF_CHANNEL_MAP_LFE, BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
            BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT;
  switch (channels) {
    case 1: return V{SF_CHANNEL_MAP_MONO};
    case 2: return V{FL, FR};
    case 3: return V{FL, FR, FC};
    case 4: return V{FL, FR, BL, BR};
    case 5: return V{FL, FR, FC, BL, BR};
    case 6: return V{FL, FR, FC, LFE, BL, BR};
    case 7: return V{FL, FR, FC, LFE, BC, SL, SR};
    default: break;
  }
  const V waveOrder = {FL,
                       FR,
                       FC,
                       LFE,
                       BL,
                       BR,
                       SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
                       SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                       BC,
                       SL,
                       SR,
                       SF_CHANNEL_MAP_TOP_CENTER,
                       SF_CHANNEL_MAP_TOP_FRONT_LEFT,
                       SF_CHANNEL_MAP_TOP_FRONT_CENTER,
                       SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                       SF_CHANNEL_MAP_TOP_REAR_LEFT,
                       SF_CHANNEL_MAP_TOP_REAR_CENTER,
                       SF_CHANNEL_MAP_TOP_REAR_RIGHT};
  V speakers = channels == 8 ? V{FL, FR, FC, LFE, BL, BR, SL, SR} : waveOrder;
  // Cuts the WAVE order to the count or pads it: 10 channels keep its first ten speakers, 20 get
  // all eighteen and two invalid ones, which weightsOf sends to both sides. Zero or less gives an
  // empty list.
  speakers.resize(static_cast<std::size_t>(std::max(channels, 0)), SF_CHANNEL_MAP_INVALID);
  return speakers;
}

FoldDown::FoldDown(int sourceChannels, const std::vector<int>& speakers)
    : channels_(std::max(sourceChannels, 1)),
      work_(channels_ == 1 ? 1 : 2),
      left_(static_cast<std::size_t>(channels_), 0.0f),
      right_(static_cast<std::size_t>(channels_), 0.0f) {
  if (channels_ == 1) {
    left_[0] = right_[0] = 1.0f;  // mono sounds as it is on both sides
    return;
  }
  // A map whose size differs from the channel count, an empty one included, is dropped whole for
  // the default layout. Either way the layout has exactly channels_ entries, which keeps the
  // writes to left_ and right_ below in bounds.
  const std::vector<int> layout =
      speakers.size() == static_cast<std::size_t>(channels_) ? speakers : defaultSpeakers(channels_);
  float sumLeft = 0, sumRight = 0;
  for (std::size_t c = 0; c < layout.size(); ++c) {
    const Weights w = weightsOf(layout[c]);
    left_[c] = w.left;
    right_[c] = w.right;
    // Magnitudes are summed because a negative weight also adds to the peak when its sample is
    // negative: ambisonic W and Y give the left side 0.707 + 0.5 = 1.207.
    sumLeft += std::fabs(w.left);
    sumRight += std::fabs(w.right);
  }
  // Every channel at full scale at once must not clip a side: the whole fold is scaled down as far
  // as that needs, so a loud surround file sounds quieter rather than distorted.
  const float scale = 1.0f / std::max({1.0f, sumLeft, sumRight});
  for (auto& w : left_) w *= scale;
  for (auto& w : right_) w *= scale;
}

void FoldDown::fold(const float* in, float* out, std::size_t frames) const noexcept {
  // One or two channels need no folding, so the output has as many channels as the input; above
  // that it is always two per frame.
  if (channels_ <= 2) {
    std::copy_n(in, frames * static_cast<std::size_t>(channels_), out);
    return;
  }
  const auto n = static_cast<std::size_t>(channels_);
  for (std::size_t f = 0; f < frames; ++f) {
    float l = 0, r = 0;
    const float* frame = in + f * n;
    for (std::size_t c = 0; c < n; ++c) {
      l += frame[c] * left_[c];
      r += frame[c] * right_[c];
    }
    out[2 * f] = l;
    out[2 * f + 1] = r;
  }
}

void FoldDown::toStereo(const float* in, float* out, std::size_t frames) const noexcept {
  if (work_ == 1) {
    // Each input sample fills two output places, so `in` and `out` must be separate buffers: in
    // place, the first frame would overwrite the second sample before it is read.
    for (std::size_t f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = withinFullScale(in[f]);
    return;
  }
  for (std::size_t i = 0; i < 2 * frames; ++i) out[i] = withinFullScale(in[i]);
}

}  // namespace audio
