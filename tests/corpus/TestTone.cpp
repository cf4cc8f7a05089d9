/*
 * Turns the tone formula into file bytes. toneSamples() goes frame by frame and, within a frame,
 * channel by channel, takes each value from toneValue() and passes its coded bits to append(). No
 * state is kept, so equal Tones give equal bytes, and a change to toneValue() alters both the
 * files and what decoded sound is compared with.
 */
#include "corpus/TestTone.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace corpus {

double toneFrequency(int channel) noexcept { return 250.0 * (channel + 1); }

double toneValue(int channel, std::int64_t frame, int rate) noexcept {
  // An eighth of a turn in, so that even a file of one frame is heard.
  return 0.5 * std::sin(2.0 * std::numbers::pi * toneFrequency(channel) * static_cast<double>(frame) / rate +
                        std::numbers::pi / 4);
}

double toneTolerance(SampleKind kind) noexcept {
  // For S16 this is 1/32768, twice the half step that rounding can lose; the 1e-9 leaves room for
  // floating-point error in the comparison.
  return isFloat(kind) ? 1e-6 : 1.0 / static_cast<double>(1LL << (bitsOf(kind) - 1)) + 1e-9;
}

namespace {

void append(std::string& out, std::uint64_t bits, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}

}  // namespace

std::string toneSamples(const Tone& tone) {
  std::string out;
  const int bytes = bitsOf(tone.kind) / 8;
  out.reserve(static_cast<std::size_t>(tone.frames * tone.channels * bytes));
  for (std::int64_t f = 0; f < tone.frames; ++f) {
    for (int c = 0; c < tone.channels; ++c) {
      const double v = toneValue(c, f, tone.rate);
      switch (tone.kind) {
        case SampleKind::U8:
          // Unsigned bytes have silence at 128, so v = 0.5 becomes 192 and -0.5 becomes 64.
          append(out, static_cast<std::uint64_t>(std::lround(v * 128.0) + 128), 1);
          break;
        case SampleKind::S16:
        case SampleKind::S24:
        case SampleKind::S32: {
          const double scale = static_cast<double>(1LL << (bitsOf(tone.kind) - 1));
          // A negative value wraps modulo 2^64, which leaves its two's complement in the low
          // bytes: -1 in S16 is written FF FF. Half scale peaks at 16384 there, so nothing
          // overflows.
          append(out, static_cast<std::uint64_t>(std::llround(v * scale)), bytes);
          break;
        }
        case SampleKind::F32: {
          const auto s = static_cast<float>(v);
          std::uint32_t bits = 0;
          std::memcpy(&bits, &s, 4);
          append(out, bits, 4);
          break;
        }
        case SampleKind::F64: {
          std::uint64_t bits = 0;
          std::memcpy(&bits, &v, 8);
          append(out, bits, 8);
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace corpus
