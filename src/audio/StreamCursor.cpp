/*
 * Decodes a file in chunks, folds each to stereo, resamples it when the rates differ, and writes
 * the result into a ring. Each pass of fill() moves at most one chunk, with frames the resampler
 * has not yet taken carried over as pending. The end of the source, the end of the flush and every
 * failure meet in one done flag, after which fill() adds nothing.
 */
#include "audio/StreamCursor.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>

namespace audio {
namespace {
constexpr std::size_t kChunkFrames = 1024;  // source frames per read
constexpr double kRingSeconds = 2.0;
// At 48000 Hz the ring holds 96000 frames and refilling starts once 24000 of them are free.
constexpr double kRefillSeconds = 0.5;  // refill in bursts this big: fewer, cheaper wake-ups
}  // namespace

StreamCursor::StreamCursor(const SoundFileInfo& info, std::int64_t startFrame, int deviceRate, std::uint64_t id)
    : id_(id),
      startFrame_(startFrame),
      sourceRate_(info.sampleRate),
      lengthMs_(info.lengthMs),
      resampling_(info.sampleRate != deviceRate),
      map_(info.channels),
      sourceChannels_(info.channels),
      ring_(static_cast<std::size_t>(deviceRate * kRingSeconds), 2),
      chunkOut_(static_cast<std::size_t>(std::ceil(kChunkFrames * double(deviceRate) / info.sampleRate)) + 64),
      refillAt_(std::max(chunkOut_, static_cast<std::size_t>(deviceRate * kRefillSeconds))),
      raw_(kChunkFrames * static_cast<std::size_t>(info.channels)),
      stereo_(kChunkFrames * 2),
      resampled_(chunkOut_ * 2) {
  SF_INFO sfInfo{};
  file_ = sf_open(info.path.c_str(), SFM_READ, &sfInfo);
  // The file must still be the one that was opened: the same channels and rate.
  if (!file_ || sfInfo.channels != info.channels || sfInfo.samplerate != info.sampleRate) {
    // A failed cursor is also done, so nobody waits for it to buffer, and fill() returns before
    // touching the file.
    finish(true);
    return;
  }
  if (startFrame > 0 && sf_seek(file_, startFrame, SEEK_SET) < 0) {
    finish(true);
    return;
  }
  if (resampling_) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler_ = soxr_create(info.sampleRate, deviceRate, 2, &error, &io, &quality, nullptr);
    if (error) finish(true);
  }
}

StreamCursor::~StreamCursor() {
  if (resampler_) soxr_delete(resampler_);
  if (file_) sf_close(file_);
}

void StreamCursor::finish(bool failed) noexcept {
  // Stored before done_, so a thread that sees done_ set also sees whether the cursor failed.
  if (failed) failed_.store(true, std::memory_order_release);
  done_.store(true, std::memory_order_release);
}

bool StreamCursor::topped() const noexcept {
  // refillAt_ is at least chunkOut_, so a ring that is not topped has room for one full step.
  return done_.load(std::memory_order_acquire) || ring_.writableFrames() < refillAt_;
}

bool StreamCursor::bufferedAtLeast(std::size_t frames) const noexcept {
  // fill() may stop with just under chunkOut_ frames free, so a larger request is capped here;
  // otherwise the waiter might never be satisfied.
  return done_.load(std::memory_order_acquire) || ring_.readableFrames() >= std::min(frames, ring_.capacityFrames() - chunkOut_);
}

std::size_t StreamCursor::fill() {
  std::size_t added = 0;
  if (topped()) return 0;
  // Room for a whole step is required up front, as one pass writes up to chunkOut_ frames.
  while (!done_.load(std::memory_order_relaxed) && ring_.writableFrames() >= chunkOut_) {
    // New frames are read only once the resampler has taken all of the previous chunk, because
    // reading overwrites stereo_ from its start.
    if (pending_ == 0 && !sourceEnded_) {
      const sf_count_t got = sf_readf_float(file_, raw_.data(), static_cast<sf_count_t>(kChunkFrames));
      if (got <= 0) {
        sourceEnded_ = true;
        // A short read that the library flags as an error is a read failure, not an end.
        const int error = sf_error(file_);
        if (error != SF_ERR_NO_ERROR && error != SF_ERR_UNRECOGNISED_FORMAT) {
          finish(true);
          break;
        }
      } else {
        map_.apply(raw_.data(), stereo_.data(), static_cast<long>(got));
        pending_ = static_cast<std::size_t>(got);
        pendingAt_ = 0;
      }
    }
    if (!resampling_) {
      if (pending_ > 0) {
        added += ring_.write(stereo_.data() + pendingAt_ * 2, pending_);
        pending_ = 0;
      } else if (sourceEnded_) {
        finish(false);
      }
      continue;
    }
    std::size_t used = 0, made = 0;
    // Nothing can be pending here only after the source has ended, so a null input reaches soxr
    // just when its held-back tail should come out.
    const float* in = pending_ > 0 ? stereo_.data() + pendingAt_ * 2 : nullptr;  // nullptr flushes
    soxr_process(resampler_, in, pending_, &used, resampled_.data(), chunkOut_, &made);
    // soxr may take only part of the input; the rest is offered again on the next pass.
    pendingAt_ += used;
    pending_ -= used;
    added += ring_.write(resampled_.data(), made);
    // The tail can need several passes, so the cursor is done only when a flush yields no more
    // frames.
    if (sourceEnded_ && pending_ == 0 && made == 0) finish(false);
  }
  return added;
}

}  // namespace audio
