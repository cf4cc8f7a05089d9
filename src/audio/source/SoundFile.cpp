/*
 * Checks a sound file's header before playback and words the refusals. probeSoundFile opens the
 * file through SoundSource, throws OpenError if its channels or rate are unusable, and otherwise
 * fills a SoundFileInfo from which StreamCursor later sets up its buffers and its end of file.
 */
#include "audio/source/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>

#include "audio/source/SoundSource.h"

namespace audio {

std::string cannotOpenText(const std::string& path, const std::string& reason) {
  return "Cannot open \"" + path + "\": " + reason;
}

std::string notAnsweringText(const std::string& path, std::chrono::milliseconds bound) {
  const auto ms = bound.count();
  const std::string within = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return cannotOpenText(path, "its disk or file server did not answer within " + within);
}

std::int32_t framesToMs(std::int64_t frames, int rate) noexcept {
  if (rate <= 0 || frames <= 0) return 0;
  // Whole seconds and the remainder are converted apart, so a huge frame count is not multiplied
  // by 1000 before the division. 100000 frames at 44100 Hz give 2000 + 11800 * 1000 / 44100 = 2267
  // ms.
  const std::int64_t ms = frames / rate * 1000 + frames % rate * 1000 / rate;
  return static_cast<std::int32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

SoundFileInfo probeSoundFile(const std::string& path) {
  const SoundSource source(path);
  // Always throws, so the code after the checks can rely on a positive channel count and a rate
  // within bounds.
  const auto refuse = [&](const std::string& why) {
    throw OpenError(cannotOpenText(path, "not a sound file that can be played (" + why + ")"));
  };
  if (source.channels() <= 0 || source.sampleRate() <= 0) refuse("it has no channels or no rate");
  const std::string rate = std::to_string(source.sampleRate()) + " Hz";
  if (source.sampleRate() < kLowestRate) refuse("its sample rate of " + rate + " is below " + std::to_string(kLowestRate) + " Hz");
  if (source.sampleRate() > kHighestRate) refuse("its sample rate of " + rate + " is above " + std::to_string(kHighestRate) + " Hz");

  SoundFileInfo info;
  info.path = path;
  info.sampleRate = source.sampleRate();
  info.channels = source.channels();
  info.frames = source.frames();
  info.lengthMs = framesToMs(info.frames, info.sampleRate);
  // Compressed streams without a frame count in their header have their length estimated.
  const int major = source.format() & SF_FORMAT_TYPEMASK;
  info.exactLength = major != SF_FORMAT_MPEG && major != SF_FORMAT_OGG;
  std::vector<int> speakers(static_cast<std::size_t>(info.channels));
  // The size passed must match the channel count. Without a map `speakers` stays empty, and
  // FoldDown falls back to its default layout.
  if (sf_command(source.file(), SFC_GET_CHANNEL_MAP_INFO, speakers.data(),
                 static_cast<int>(speakers.size() * sizeof(int))) == SF_TRUE)
    info.speakers = std::move(speakers);
  return info;
}

}  // namespace audio
