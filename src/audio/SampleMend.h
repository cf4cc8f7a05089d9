#pragma once
// What may leave a deck's stream: finite samples within full scale, nothing else. A float file can
// hold NaN, infinities or values far beyond full scale; one such sample through the resampler would
// smear over milliseconds, and through the mix wipe out every other deck. Any thread; no allocation.
#include <cmath>
#include <cstddef>

namespace audio {

// The sample, or silence when it is not a number or infinite, kept within full scale.
inline float withinFullScale(float v) noexcept {
  if (!std::isfinite(v)) return 0.0f;
  return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
}

// Mends `count` samples in place before they are resampled or mixed; returns how many it changed.
inline std::size_t mendSamples(float* samples, std::size_t count) noexcept {
  std::size_t mended = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = withinFullScale(samples[i]);
    if (v != samples[i]) {  // also true for NaN
      samples[i] = v;
      ++mended;
    }
  }
  return mended;
}

}  // namespace audio
