#pragma once
// What may leave a deck's stream: finite samples within full scale, nothing else. A float file can
// hold NaN, infinities or values far beyond full scale; one such sample through the resampler would
// smear over milliseconds, and through the mix wipe out every other deck. Any thread; no allocation.
#include <cmath>
#include <cstddef>

namespace audio {

// The sample, or silence when it is not a number or infinite, kept within full scale.
inline float withinFullScale(float v) noexcept {
  if (std::fabs(v) <= 1.0f) return v;  // false for NaN
  if (std::isnan(v)) return 0.0f;
  return v > 0.0f ? (std::isinf(v) ? 0.0f : 1.0f) : (std::isinf(v) ? 0.0f : -1.0f);
}

// Mends `count` samples in place before they are resampled or mixed; returns how many it changed.
inline std::size_t mendSamples(float* samples, std::size_t count) noexcept {
  std::size_t mended = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::fabs(samples[i]) <= 1.0f) continue;  // the usual case, and false for NaN
    samples[i] = withinFullScale(samples[i]);
    ++mended;
  }
  return mended;
}

}  // namespace audio
