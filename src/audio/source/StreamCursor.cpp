#include "audio/source/StreamCursor.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/source/SampleMend.h"
#include "audio/source/SoundSource.h"

namespace audio {
namespace {
constexpr std::size_t kChunkFrames = 1024;  // source frames per read, at most
constexpr double kRingSeconds = 2.0;
constexpr double kRefillSeconds = 0.5;  // refill in bursts this big: fewer, cheaper wake-ups

// Source frames per read, so that what one read makes at the device rate fits a quarter of the ring
// however far the source's rate lies below the device's.
std::size_t chunkFrames(int sourceRate) {
  const double fit = kRingSeconds * sourceRate / 4.0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(fit), 1, kChunkFrames);
}
}  // namespace

StreamCursor::StreamCursor(const SoundFileInfo& info, std::int64_t startFrame, int deviceRate, std::uint64_t id,
                           MendCount mended)
    : id_(id),
      startFrame_(startFrame),
      info_(info),
      sourceRate_(info.sampleRate),
      lengthMs_(info.lengthMs),
      deviceRate_(deviceRate),
      resampling_(info.sampleRate != deviceRate),
      fold_(info.channels, info.speakers),
      work_(static_cast<std::size_t>(fold_.workChannels())),
      ring_(static_cast<std::size_t>(deviceRate * kRingSeconds), 2),
      chunkIn_(chunkFrames(info.sampleRate)),
      chunkOut_(static_cast<std::size_t>(std::ceil(double(chunkIn_) * deviceRate / info.sampleRate)) + 64),
      refillAt_(std::max(chunkOut_, static_cast<std::size_t>(deviceRate * kRefillSeconds))),
      raw_(chunkIn_ * static_cast<std::size_t>(info.channels)),
      folded_(chunkIn_ * work_),
      resampled_(chunkOut_ * work_),
      stereo_(std::max(chunkIn_, chunkOut_) * 2),
      expectedFrames_(info.exactLength ? info.frames : 0),
      lastFrame_(info.exactLength ? info.frames : std::numeric_limits<std::int64_t>::max()),
      readTo_(startFrame),
      mended_(std::move(mended)) {
  ring_.keepRead(static_cast<std::size_t>(deviceRate * kRewindSeconds));
}

StreamCursor::~StreamCursor() {
  if (resampler_) soxr_delete(resampler_);
}

bool StreamCursor::open() {
  opened_ = true;
  try {
    source_ = std::make_unique<SoundSource>(info_.path);
  } catch (const std::exception&) {
    return false;  // gone, swapped for something that is not a sound file, or out of memory
  }
  // The file must still be the one that was opened: the same channels and rate.
  if (source_->channels() != info_.channels || source_->sampleRate() != info_.sampleRate) return false;
  if (startFrame_ > 0 && sf_seek(source_->file(), startFrame_, SEEK_SET) < 0) return false;
  if (resampling_) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler_ = soxr_create(info_.sampleRate, deviceRate_, static_cast<unsigned>(work_), &error, &io, &quality,
                             nullptr);
    if (error) return false;
  }
  return true;
}

void StreamCursor::finish(bool failed) noexcept {
  if (failed) failed_.store(true, std::memory_order_release);
  done_.store(true, std::memory_order_release);
}

bool StreamCursor::topped() const noexcept { return decoded() || ring_.writableFrames() < refillAt_; }

bool StreamCursor::bufferedAtLeast(std::size_t frames) const noexcept {
  return decoded() || ring_.readableFrames() >= std::min(frames, ring_.capacityFrames() - chunkOut_);
}

std::size_t StreamCursor::framesBeforeRefill() const noexcept {
  if (decoded()) return SIZE_MAX;
  const std::size_t writable = ring_.writableFrames();
  return writable >= refillAt_ ? 0 : refillAt_ - writable;
}

std::size_t StreamCursor::store(const float* frames, std::size_t count) {
  fold_.toStereo(frames, stereo_.data(), count);
  return ring_.write(stereo_.data(), count);
}

std::size_t StreamCursor::fill(std::size_t most) {
  if (!opened_ && !open()) {
    finish(true);
    return 0;
  }
  std::size_t added = 0;
  if (topped()) return 0;
  while (added < most && !decoded() && ring_.writableFrames() >= chunkOut_) {
    if (pending_ == 0 && !sourceEnded_) {
      const auto want = static_cast<sf_count_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunkIn_), lastFrame_ - readTo_));
      const sf_count_t got = want > 0 ? sf_readf_float(source_->file(), raw_.data(), want) : 0;
      if (got <= 0) {
        sourceEnded_ = true;
        // A read that failed, or an end before the frames the file held when it was opened (it was cut
        // short under the deck), is a failure, not the end of the sound.
        if (source_->readFailed() || sf_error(source_->file()) != SF_ERR_NO_ERROR || readTo_ < expectedFrames_) {
          finish(true);
          break;
        }
      } else {
        readTo_ += got;
        const std::size_t mended = mendSamples(raw_.data(), static_cast<std::size_t>(got) * static_cast<std::size_t>(info_.channels));
        if (mended > 0 && mended_) mended_->fetch_add(mended, std::memory_order_relaxed);
        fold_.fold(raw_.data(), folded_.data(), static_cast<std::size_t>(got));
        pending_ = static_cast<std::size_t>(got);
        pendingAt_ = 0;
      }
    }
    if (!resampling_) {
      if (pending_ > 0) {
        added += store(folded_.data() + pendingAt_ * work_, pending_);
        pending_ = 0;
      } else if (sourceEnded_) {
        finish(false);
      }
      continue;
    }
    std::size_t used = 0, made = 0;
    const float* in = pending_ > 0 ? folded_.data() + pendingAt_ * work_ : nullptr;  // nullptr flushes
    if (soxr_process(resampler_, in, pending_, &used, resampled_.data(), chunkOut_, &made) != nullptr ||
        (in && used == 0 && made == 0)) {
      finish(true);  // the resampler refuses, or takes nothing and gives nothing: never spin on it
      break;
    }
    pendingAt_ += used;
    pending_ -= used;
    added += store(resampled_.data(), made);
    if (sourceEnded_ && pending_ == 0 && made == 0) finish(false);
  }
  return added;
}

}  // namespace audio
