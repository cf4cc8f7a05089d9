/*
 * Turns a path into a SoundFileInfo or throws an OpenError whose text can be shown to an operator.
 * The probe asks the file system first, then lets libsndfile read the header, and closes the file
 * again before judging what it found. Failures pass through one helper that puts the path in front
 * of the reason.
 */
#include "audio/SoundFile.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace audio {
namespace {

// Library messages may end in a full stop or newline, which would look wrong inside the brackets
// the callers put around them.
std::string withoutFullStop(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

std::string cannotOpenText(const std::string& path, const std::string& reason) {
  return "Cannot open \"" + path + "\": " + reason;
}

std::int32_t framesToMs(std::int64_t frames, int rate) noexcept {
  if (rate <= 0 || frames <= 0) return 0;
  // Whole seconds and the remainder are converted apart, so a huge frame count is not multiplied
  // by 1000 and cannot overflow that way. 100000 frames at 44100 Hz give 2 * 1000 plus 11800 *
  // 1000 / 44100 = 267, so 2267 ms, rounded down.
  const std::int64_t ms = frames / rate * 1000 + frames % rate * 1000 / rate;
  return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

SoundFileInfo probeSoundFile(const std::string& path) {
  if (path.empty()) throw OpenError("No file name given to open");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) throw OpenError(cannotOpenText(path, "the file does not exist"));
    throw OpenError(cannotOpenText(path, std::string("it cannot be read (") + std::strerror(errno) + ")"));
  }
  if (S_ISDIR(st.st_mode)) throw OpenError(cannotOpenText(path, "it is a folder, not a sound file"));
  // Opening a named pipe could block until something writes to it, so this is settled before
  // sf_open.
  if (!S_ISREG(st.st_mode)) throw OpenError(cannotOpenText(path, "it is not an ordinary file, so not a sound file"));
  if (st.st_size == 0) throw OpenError(cannotOpenText(path, "the file is empty, not a sound file"));

  SF_INFO sfInfo{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfInfo);
  if (!file) {
    // Saved at once, because the calls below may overwrite errno. With no handle to ask,
    // sf_strerror(nullptr) gives the reason for the failed open.
    const int err = errno;
    std::string why = withoutFullStop(sf_strerror(nullptr));
    if (why.find("System error") != std::string::npos || err == EACCES) {
      throw OpenError(cannotOpenText(path, std::string("it cannot be read (") + std::strerror(err) + ")"));
    }
    // The library's internal texts mean nothing to an operator: its header describes no real sound.
    if (why.rfind("Internal error", 0) == 0) why = "its header describes no sound";
    throw OpenError(cannotOpenText(path, "not a sound file that can be played (" + why + ")"));
  }
  // Clamped at 0, since a negative count cast to size_t would ask for an enormous vector. An empty
  // list afterwards means the file gave no speaker layout.
  std::vector<int> speakers(static_cast<std::size_t>(std::max(sfInfo.channels, 0)));
  if (speakers.empty() ||
      sf_command(file, SFC_GET_CHANNEL_MAP_INFO, speakers.data(), static_cast<int>(speakers.size() * sizeof(int))) !=
          SF_TRUE)
    speakers.clear();
  // Closed before the checks below, so that their throws do not leak the handle.
  sf_close(file);
  if (sfInfo.channels <= 0 || sfInfo.samplerate <= 0) {
    throw OpenError(cannotOpenText(path, "not a sound file that can be played (it has no channels or no rate)"));
  }
  // Below what any sound is recorded at: such a header is broken, and resampling it up to the device
  // would need absurd buffers.
  if (sfInfo.samplerate < kLowestRate) {
    throw OpenError(cannotOpenText(path, "not a sound file that can be played (its sample rate of " +
                                             std::to_string(sfInfo.samplerate) + " Hz is below " +
                                             std::to_string(kLowestRate) + " Hz)"));
  }
  SoundFileInfo info;
  info.path = path;
  info.sampleRate = sfInfo.samplerate;
  info.channels = sfInfo.channels;
  info.frames = std::max<sf_count_t>(0, sfInfo.frames);
  info.lengthMs = framesToMs(info.frames, info.sampleRate);
  // Compressed streams without a frame count in their header have their length estimated.
  const int major = sfInfo.format & SF_FORMAT_TYPEMASK;
  info.exactLength = major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
  info.speakers = std::move(speakers);
  return info;
}

}  // namespace audio
