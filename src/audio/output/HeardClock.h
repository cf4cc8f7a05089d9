#pragma once
// How much of what a device's feeding thread rendered has been heard. Before each render the feeding
// thread says how long from now the first frame it renders will be heard (the server's queue and the
// sink's own latency, as the layer below reports them); any thread then asks how many frames have
// been heard by now. Between two renders the heard count runs on at the device's rate, and it never
// passes what was rendered: a stream that ran dry (a resting one) has been heard to its last frame.
// Lock-free; the feeding thread's calls make no system call (the monotonic clock is read through the
// vDSO).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace audio {

class HeardClock {
 public:
  static std::int64_t nowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Device thread, before the stream's first period.
  void reset(int rate) noexcept {
    rate_.store(std::max(1, rate), std::memory_order_relaxed);
    rendered_.store(0, std::memory_order_relaxed);
    origin_.store(nowNs(), std::memory_order_release);
  }

  // The feeding thread, before it renders: the next frame it renders is heard `delayNs` from now.
  // Stored before the frames count as rendered, so that no thread sees them rendered with the
  // schedule of the frames before them (which would count them heard too early).
  void rendering(std::int64_t delayNs) noexcept {
    const std::int64_t rate = rate_.load(std::memory_order_relaxed);
    const std::int64_t frame = rendered_.load(std::memory_order_relaxed);
    // When frame 0 would have been heard, had the stream run without a break.
    const std::int64_t origin = nowNs() + std::max<std::int64_t>(0, delayNs) - framesToNs(frame, rate);
    origin_.store(origin, std::memory_order_release);
  }
  // The feeding thread, after it rendered `frames`.
  void rendered(int frames) noexcept { rendered_.fetch_add(frames, std::memory_order_release); }
  // The feeding thread: the last `frames` rendered, not yet heard, are to be rendered again in their
  // place (the same schedule holds for them).
  void renderingAgain(int frames) noexcept { rendered_.fetch_sub(frames, std::memory_order_release); }

  // Any thread.
  std::int64_t heard() const noexcept {
    const std::int64_t rendered = rendered_.load(std::memory_order_acquire);
    const std::int64_t origin = origin_.load(std::memory_order_acquire);
    const std::int64_t elapsed = nowNs() - origin;
    if (elapsed <= 0) return 0;
    const std::int64_t rate = rate_.load(std::memory_order_relaxed);
    // Whole seconds apart from the rest, so that neither product overflows in a run of years.
    const std::int64_t frames = elapsed / kNsPerSecond * rate + elapsed % kNsPerSecond * rate / kNsPerSecond;
    return std::min(rendered, frames);
  }
  // Any thread: when the last frame rendered so far is heard, by the schedule of the latest render.
  std::int64_t allHeardAtNs() const noexcept {
    const std::int64_t rendered = rendered_.load(std::memory_order_acquire);
    return origin_.load(std::memory_order_acquire) + framesToNs(rendered, rate_.load(std::memory_order_relaxed));
  }

 private:
  static constexpr std::int64_t kNsPerSecond = 1000000000;
  static std::int64_t framesToNs(std::int64_t frames, std::int64_t rate) noexcept {
    return frames / rate * kNsPerSecond + frames % rate * kNsPerSecond / rate;
  }

  std::atomic<int> rate_{48000};
  std::atomic<std::int64_t> rendered_{0};
  std::atomic<std::int64_t> origin_{0};
};

}  // namespace audio
