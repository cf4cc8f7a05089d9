#pragma once
// One pass through a sound file from a given frame to its end: the reader thread decodes it, maps
// it to stereo and resamples it to the device rate into a ring, and the audio callback plays the
// ring out. A seek never rewinds a cursor: the engine makes a new one and retires the old, so no
// buffer is ever shared between an old and a new position.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/ChannelMap.h"
#include "audio/SampleRing.h"
#include "audio/SoundFile.h"

struct sf_private_tag;
struct soxr;

namespace audio {

class StreamCursor {
 public:
  // Opens its own handle on the file, at `startFrame` of the source. A file that can no longer be
  // read gives a cursor that has failed and holds nothing.
  StreamCursor(const SoundFileInfo& info, std::int64_t startFrame, int deviceRate, std::uint64_t id);
  ~StreamCursor();
  StreamCursor(const StreamCursor&) = delete;
  StreamCursor& operator=(const StreamCursor&) = delete;

  std::uint64_t id() const noexcept { return id_; }
  std::int64_t startFrame() const noexcept { return startFrame_; }
  int sourceRate() const noexcept { return sourceRate_; }
  std::int32_t lengthMs() const noexcept { return lengthMs_; }

  // Reader thread: tops the ring up. Returns the number of frames added.
  std::size_t fill();
  // Whether the ring is as full as the reader keeps it, or there is nothing more to put in.
  bool topped() const noexcept;
  bool bufferedAtLeast(std::size_t frames) const noexcept;

  // Audio callback.
  std::size_t read(float* frames, std::size_t count) noexcept { return ring_.read(frames, count); }
  // Everything decoded has been played out.
  bool drained() const noexcept { return done_.load(std::memory_order_acquire) && ring_.readableFrames() == 0; }
  bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
  // How long the rest takes to play once everything is decoded; -1 while decoding goes on.
  std::int64_t microsecondsLeftIfDecoded() const noexcept {
    if (!done_.load(std::memory_order_acquire)) return -1;
    return static_cast<std::int64_t>(ring_.readableFrames()) * 1000000 / deviceRate_;
  }

 private:
  void finish(bool failed) noexcept;
  // Writes frames of `workChannels_` channels into the ring as stereo.
  std::size_t store(const float* frames, std::size_t count);

  const std::uint64_t id_;
  const std::int64_t startFrame_;
  const int sourceRate_;
  const std::int32_t lengthMs_;
  const int deviceRate_;
  const bool resampling_;
  sf_private_tag* file_ = nullptr;  // libsndfile's SNDFILE
  soxr* resampler_ = nullptr;
  ChannelMap map_;
  int sourceChannels_;
  SampleRing ring_;
  std::size_t chunkIn_;   // source frames per read
  std::size_t chunkOut_;  // the most one step of fill() can add
  std::size_t refillAt_;  // free frames that make the ring worth topping up
  // Mono is resampled as mono and spread afterwards; more than two channels are folded first.
  int workChannels_;
  std::vector<float> raw_, work_, resampled_, spread_;
  std::size_t pending_ = 0, pendingAt_ = 0;  // frames read but not yet through the resampler
  const std::int64_t expectedFrames_;        // as many as the file held when it was opened
  std::int64_t readTo_;                      // the source frame the next read starts at
  bool sourceEnded_ = false;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace audio
