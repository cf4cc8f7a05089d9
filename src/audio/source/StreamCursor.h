#pragma once
// One pass through a sound file from a given frame to its end, decoded, folded to stereo and
// resampled to the device rate into a ring that the audio callback plays out. A seek never rewinds
// a cursor: the engine makes a new one and retires the old, so no buffer is ever shared between an
// old and a new position.
//
// A cursor's life, thread by thread:
//   1. made on the window thread: memory only, no file is touched;
//   2. handed to its deck's reader, which opens the file on its first fill and keeps the ring full;
//   3. read by the audio callback, which lets go of it (a Retired event) once it plays another;
//   4. freed by the reader, once the callback has let go of it or no callback can hold it any more.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/source/FoldDown.h"
#include "audio/source/SampleRing.h"
#include "audio/source/SoundFile.h"

struct soxr;

namespace audio {

class SoundSource;

// Counts the samples a cursor mended (not finite, or beyond full scale); shared, since a cursor can
// outlive its engine on a reader that is stuck on a share.
using MendCount = std::shared_ptr<std::atomic<std::uint64_t>>;

class StreamCursor {
 public:
  // What the callback may take back of what it read, to render it again: more than the deepest queue
  // of an output that can rewrite what it has not played yet.
  static constexpr double kRewindSeconds = 0.2;
  // Window thread.
  StreamCursor(const SoundFileInfo& info, std::int64_t startFrame, int deviceRate, std::uint64_t id,
               MendCount mended = nullptr);
  // Reader thread: closing a file can wait on the disk or share it lies on.
  ~StreamCursor();
  StreamCursor(const StreamCursor&) = delete;
  StreamCursor& operator=(const StreamCursor&) = delete;

  // Any thread.
  std::uint64_t id() const noexcept { return id_; }
  std::int64_t startFrame() const noexcept { return startFrame_; }
  int sourceRate() const noexcept { return sourceRate_; }
  std::int32_t lengthMs() const noexcept { return lengthMs_; }
  // Whether the ring is as full as the reader keeps it, or there is nothing more to put in.
  bool topped() const noexcept;
  bool bufferedAtLeast(std::size_t frames) const noexcept;
  // Everything there is has been decoded (or the file could not be read on).
  bool decoded() const noexcept { return done_.load(std::memory_order_acquire); }
  bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
  // Device frames the callback can take before the ring is worth topping up (0: it is now).
  std::size_t framesBeforeRefill() const noexcept;

  // Reader thread: opens the file on the first call (with every check of the first open: the file
  // may have been swapped since), then tops the ring up, never past the frames the file held when the
  // deck opened it, and by about `most` frames in one call (the next call goes on from there). Returns
  // the number of frames added.
  std::size_t fill(std::size_t most = SIZE_MAX);

  // Audio callback.
  std::size_t read(float* frames, std::size_t count) noexcept { return ring_.read(frames, count); }
  // Audio callback: frames read so far, and a step back to an earlier count (the last kRewindSeconds
  // of what it read are kept for that); false when that lies further back.
  std::uint64_t readCount() const noexcept { return ring_.readCount(); }
  bool rewindTo(std::uint64_t count) noexcept { return ring_.rewindTo(count); }
  // Everything decoded has been played out.
  bool drained() const noexcept { return decoded() && ring_.readableFrames() == 0; }
  // Frames left to play once everything is decoded; -1 while decoding goes on.
  std::int64_t framesLeftIfDecoded() const noexcept {
    return decoded() ? static_cast<std::int64_t>(ring_.readableFrames()) : -1;
  }

 private:
  bool open();
  void finish(bool failed) noexcept;
  std::size_t store(const float* frames, std::size_t count);

  const std::uint64_t id_;
  const std::int64_t startFrame_;
  const SoundFileInfo info_;
  const int sourceRate_;
  const std::int32_t lengthMs_;
  const int deviceRate_;
  const bool resampling_;
  const FoldDown fold_;
  const std::size_t work_;  // channels through the resampler: 1 for mono, otherwise 2
  SampleRing ring_;
  const std::size_t chunkIn_;   // source frames per read
  const std::size_t chunkOut_;  // the most one step of fill() can add
  const std::size_t refillAt_;  // free frames that make the ring worth topping up
  std::vector<float> raw_, folded_, resampled_, stereo_;
  // Reader thread only.
  bool opened_ = false;
  std::unique_ptr<SoundSource> source_;
  soxr* resampler_ = nullptr;
  std::size_t pending_ = 0, pendingAt_ = 0;  // frames read but not yet through the resampler
  const std::int64_t expectedFrames_;        // as many as the file held when it was opened
  const std::int64_t lastFrame_;             // and no further: a file that grew since plays as it was
  std::int64_t readTo_;                      // the source frame the next read starts at
  bool sourceEnded_ = false;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  const MendCount mended_;
};

}  // namespace audio
