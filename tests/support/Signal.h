#pragma once
// Looking at what the output played: one side of an interleaved stereo buffer, the amplitude of one
// frequency in a stretch of it, its loudest sample, and where the sound stops.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace fixtures {

enum Side { kLeft = 0, kRight = 1 };

// The amplitude of a sine of `hz` in frames [from, from + count) of one side (Goertzel).
inline double amplitudeAt(const std::vector<float>& stereo, Side side, std::size_t from, std::size_t count, double hz,
                          int rate) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  std::size_t n = 0;
  for (std::size_t f = from; f < from + count && 2 * f + 1 < stereo.size(); ++f, ++n) {
    const double s0 = stereo[2 * f + static_cast<std::size_t>(side)] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  if (n == 0) return 0.0;
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

// One past the last frame in which either side is louder than `threshold`; 0 for silence.
inline std::size_t soundingEnd(const std::vector<float>& stereo, float threshold = 1e-4f) {
  for (std::size_t i = stereo.size(); i > 0; --i)
    if (std::fabs(stereo[i - 1]) > threshold) return (i - 1) / 2 + 1;
  return 0;
}

// The loudest sample.
inline float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

}  // namespace fixtures
