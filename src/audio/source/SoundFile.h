#pragma once
// What the engine knows of a sound file before playing it, and the operator's texts for a file it
// refuses to open.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

// A file that cannot be opened; the text names the file and the reason, without a final full stop.
class OpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SoundFileInfo {
  std::string path;
  int sampleRate = 0;
  int channels = 0;
  std::int64_t frames = 0;
  std::int32_t lengthMs = 0;  // whole milliseconds of the source
  // Whether `frames` is counted, not estimated: an end before it then means the file was cut short.
  bool exactLength = true;
  // Where each channel's speaker stands (libsndfile's SF_CHANNEL_MAP_*), when the file says so.
  std::vector<int> speakers;
};

// The sample rates a sound file may have: below and above these no real recording lies, and
// resampling from such a header would need absurd buffers or an absurd filter.
inline constexpr int kLowestRate = 1000;
inline constexpr int kHighestRate = 768000;

// Opens the file the way every open does (SoundSource) and reads its header, no sound data. Reader
// thread only: it can wait on the file's disk or share. Throws OpenError.
SoundFileInfo probeSoundFile(const std::string& path);

// The texts, for the engine's other refusals.
std::string cannotOpenText(const std::string& path, const std::string& reason);
// The refusal of a file whose disk or share did not answer within `bound`.
std::string notAnsweringText(const std::string& path, std::chrono::milliseconds bound);

// Whole milliseconds of `frames` at `rate`, rounded down, within 32 bits.
std::int32_t framesToMs(std::int64_t frames, int rate) noexcept;

}  // namespace audio
