#pragma once
// The witness: a deck that plays a known tone all through a test, so that whatever happens on the
// other decks, its sound can be checked to have gone on untouched. Float samples at the output's
// rate, so that it comes out bit for bit, and at 3 kHz, clear of every corpus tone.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "corpus/Corpus.h"
#include "support/Signal.h"

namespace robust {

constexpr double kWitnessHz = 3000.0;
constexpr double kWitnessAmplitude = 0.25;

inline float witnessValue(std::int64_t frame, int rate = 48000) {
  return static_cast<float>(kWitnessAmplitude *
                            std::sin(2.0 * std::numbers::pi * kWitnessHz * static_cast<double>(frame) / rate));
}

inline bool writeWitness(const std::string& path, double seconds, int rate = 48000) {
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  std::string samples;
  samples.reserve(static_cast<std::size_t>(frames) * 8);
  for (std::int64_t f = 0; f < frames; ++f) {
    const float v = witnessValue(f, rate);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    samples += corpus::le32(bits) + corpus::le32(bits);
  }
  using namespace corpus;
  const std::string body = chunk("fmt ", fmtPayload(SampleKind::F32, 2, rate)) +
                           chunk("fact", le32(static_cast<std::uint32_t>(frames))) + chunk("data", samples);
  return writeFile(path, riffWave(body));
}

// Frames [from, from + count) of the output, compared with the witness that started at output frame
// `start`: the first frame that differs, or -1. For stretches where nothing else sounded.
inline long witnessMismatch(const std::vector<float>& out, std::size_t from, std::size_t count, std::size_t start) {
  for (std::size_t f = from; f < from + count && 2 * f + 1 < out.size(); ++f) {
    const float want = witnessValue(static_cast<std::int64_t>(f - start));
    if (out[2 * f] != want || out[2 * f + 1] != want) return static_cast<long>(f);
  }
  return -1;
}

// The witness's amplitude in a stretch where other decks may sound too: 20 ms windows hold whole
// turns of every corpus tone and of the witness, so they do not leak into each other.
inline double witnessAmplitude(const std::vector<float>& out, std::size_t from, std::size_t count) {
  return std::min(fixtures::amplitudeAt(out, fixtures::kLeft, from, count, kWitnessHz, 48000),
                  fixtures::amplitudeAt(out, fixtures::kRight, from, count, kWitnessHz, 48000));
}

}  // namespace robust
