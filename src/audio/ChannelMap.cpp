/*
 * Turns interleaved frames of any channel count into stereo by a weighted sum. The constructor
 * works out one weight per channel and side, so that apply has only to multiply and add; for mono
 * and stereo apply copies the samples directly and leaves the weights unread.
 */
#include "audio/ChannelMap.h"

#include <algorithm>

namespace audio {

ChannelMap::ChannelMap(int sourceChannels)
    : channels_(sourceChannels),
      left_(static_cast<std::size_t>(sourceChannels), 0.0f),
      right_(static_cast<std::size_t>(sourceChannels), 0.0f) {
  if (channels_ == 1) {
    left_[0] = right_[0] = 1.0f;
    return;
  }
  constexpr float kHalfPower = 0.70710678f;
  for (int c = 0; c < channels_; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (c == 0) left_[i] = 1.0f;
    else if (c == 1) right_[i] = 1.0f;
    else if (c == 2 && channels_ != 4) left_[i] = right_[i] = kHalfPower;  // centre (quad has none)
    else if (c == 3 && channels_ >= 6) continue;           // low-frequency effects
    else if (c % 2 == 0) left_[i] = kHalfPower;
    else right_[i] = kHalfPower;
  }
  // Keep a full-scale source from clipping when several channels add up on one side.
  float sumLeft = 0, sumRight = 0;
  for (int c = 0; c < channels_; ++c) {
    sumLeft += left_[static_cast<std::size_t>(c)];
    sumRight += right_[static_cast<std::size_t>(c)];
  }
  // One scale for both sides keeps their balance, and the 1.0 in the max keeps small sums from
  // being raised. With six channels each side adds up to 1 + 0.707 + 0.707 = 2.414, so the scale
  // is about 0.414.
  const float scale = 1.0f / std::max({1.0f, sumLeft, sumRight});
  for (auto& w : left_) w *= scale;
  for (auto& w : right_) w *= scale;
}

void ChannelMap::apply(const float* in, float* out, long frames) const noexcept {
  if (channels_ == 2) {
    std::copy_n(in, frames * 2, out);
    return;
  }
  if (channels_ == 1) {
    for (long f = 0; f < frames; ++f) out[2 * f] = out[2 * f + 1] = in[f];
    return;
  }
  for (long f = 0; f < frames; ++f) {
    float l = 0, r = 0;
    const float* frame = in + f * channels_;
    for (int c = 0; c < channels_; ++c) {
      l += frame[c] * left_[static_cast<std::size_t>(c)];
      r += frame[c] * right_[static_cast<std::size_t>(c)];
    }
    out[2 * f] = l;
    out[2 * f + 1] = r;
  }
}

}  // namespace audio
