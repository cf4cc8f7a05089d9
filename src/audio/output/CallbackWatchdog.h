#pragma once
// The last resort for finding out that an output stopped without saying so: its callback counts
// itself, and an output whose callback has not come for 1.5 s counts as gone.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace audio {

class CallbackWatchdog {
 public:
  static constexpr std::chrono::milliseconds kSilentLimit{1500};

  // The callback: lock-free, no system call.
  void called() noexcept { callbacks_.fetch_add(1, std::memory_order_relaxed); }
  // Device thread (a start, a resume): from now on, as though a callback had just come.
  void restart() noexcept {
    seenCallbacks_.store(callbacks_.load(std::memory_order_relaxed));
    seenAtNs_.store(nowNs());
  }
  // Any thread: false once no callback has come for the limit.
  bool stillCalled() const noexcept {
    const std::int64_t now = nowNs();
    const std::uint64_t count = callbacks_.load(std::memory_order_relaxed);
    if (seenCallbacks_.exchange(count) != count) {
      seenAtNs_.store(now);
      return true;
    }
    return now - seenAtNs_.load() < std::chrono::nanoseconds(kSilentLimit).count();
  }

 private:
  static std::int64_t nowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::atomic<std::uint64_t> callbacks_{0};
  mutable std::atomic<std::uint64_t> seenCallbacks_{0};
  mutable std::atomic<std::int64_t> seenAtNs_{0};
};

}  // namespace audio
