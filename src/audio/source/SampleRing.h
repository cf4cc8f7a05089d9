#pragma once
// A lock-free single-producer single-consumer ring of interleaved float frames: the reader thread
// writes decoded sound into it, the audio callback reads it out. Counters only grow, so "how much
// is there" never needs a lock and a full ring is told apart from an empty one.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

class SampleRing {
 public:
  SampleRing(std::size_t frames, int channels)
      : frames_(frames), channels_(static_cast<std::size_t>(channels)), data_(new float[frames * channels_]) {}

  // Before use: the consumer may step back over the last `frames` it read, which the producer then
  // leaves alone.
  void keepRead(std::size_t frames) noexcept { keep_ = std::min(frames, frames_ / 2); }

  std::size_t capacityFrames() const noexcept { return frames_; }
  std::size_t readableFrames() const noexcept {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
  }
  std::size_t writableFrames() const noexcept {
    const std::uint64_t w = written_.load(std::memory_order_acquire), r = read_.load(std::memory_order_acquire);
    return frames_ - static_cast<std::size_t>(w - r) - kept(r);
  }

  // Producer: copies up to `count` frames in, returns how many fitted.
  std::size_t write(const float* frames, std::size_t count) noexcept {
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    count = std::min(count, frames_ - static_cast<std::size_t>(w - r) - kept(r));
    copyIn(static_cast<std::size_t>(w % frames_), frames, count);
    written_.store(w + count, std::memory_order_release);
    return count;
  }

  // Consumer: copies up to `count` frames out, returns how many there were.
  std::size_t read(float* frames, std::size_t count) noexcept {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    count = std::min(count, static_cast<std::size_t>(w - r));
    copyOut(static_cast<std::size_t>(r % frames_), frames, count);
    read_.store(r + count, std::memory_order_release);
    return count;
  }

  // Consumer: how many frames were read so far, and a step back to an earlier such count within
  // what is kept. False (nothing changes) when that lies further back.
  std::uint64_t readCount() const noexcept { return read_.load(std::memory_order_relaxed); }
  bool rewindTo(std::uint64_t count) noexcept {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    if (count > r || r - count > kept(r)) return false;
    read_.store(count, std::memory_order_release);
    return true;
  }

 private:
  std::size_t kept(std::uint64_t r) const noexcept { return static_cast<std::size_t>(std::min<std::uint64_t>(keep_, r)); }
  void copyIn(std::size_t at, const float* src, std::size_t count) noexcept {
    const std::size_t first = std::min(count, frames_ - at);
    std::copy_n(src, first * channels_, data_.get() + at * channels_);
    std::copy_n(src + first * channels_, (count - first) * channels_, data_.get());
  }
  void copyOut(std::size_t at, float* dst, std::size_t count) const noexcept {
    const std::size_t first = std::min(count, frames_ - at);
    std::copy_n(data_.get() + at * channels_, first * channels_, dst);
    std::copy_n(data_.get(), (count - first) * channels_, dst + first * channels_);
  }

  const std::size_t frames_;
  const std::size_t channels_;
  std::unique_ptr<float[]> data_;
  std::size_t keep_ = 0;
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
};

}  // namespace audio
