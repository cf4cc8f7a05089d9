#pragma once
// The sound every corpus file carries: on each channel a sine of its own frequency at half scale,
// coded in the file's sample kind. A test that decodes or plays a file compares what comes out with
// toneValue() within one step of the coding.
#include <cstdint>
#include <string>

#include "corpus/WavBytes.h"

namespace corpus {

struct Tone {
  SampleKind kind = SampleKind::S16;
  int rate = 48000;
  int channels = 2;
  std::int64_t frames = 0;
};

// Channel c sounds at 250 Hz × (c + 1): below half of the lowest rate in the corpus for eight
// channels, and each channel told apart from the others.
double toneFrequency(int channel) noexcept;
double toneValue(int channel, std::int64_t frame, int rate) noexcept;

// The interleaved little-endian samples of the tone, as a data chunk's payload.
std::string toneSamples(const Tone& tone);

// How far a decoded sample may lie from toneValue(): one step of the coding.
double toneTolerance(SampleKind kind) noexcept;

}  // namespace corpus
