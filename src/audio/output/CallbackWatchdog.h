#pragma once
// The last resort for finding out that an output stopped without saying so: its callback counts
// itself, and an output whose callback has not come for 1.5 s counts as gone. An output that rests
// (asks for nothing on purpose) is not watched until it wakes.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace audio {

class CallbackWatchdog {
 public:
  static constexpr std::chrono::milliseconds kSilentLimit{1500};
  using Clock = std::int64_t (*)() noexcept;  // nanoseconds on a steady clock

  explicit CallbackWatchdog(Clock clock = &steadyNs) noexcept : clock_(clock) {}

  // The callback: lock-free, no system call.
  void called() noexcept { callbacks_.fetch_add(1, std::memory_order_relaxed); }
  // Device thread (a start): from now on, as though a callback had just come.
  void restart() noexcept {
    seenCallbacks_.store(callbacks_.load(std::memory_order_relaxed));
    seenAtNs_.store(clock_());
  }
  // The output asks for nothing on purpose: a hang shows once it plays again.
  void rest() noexcept { resting_.store(true); }
  // The output plays again. The time is renewed before the watch resumes: a check from another
  // thread in between must not measure the rest as a silence and end a healthy run.
  void wake() noexcept {
    restart();
    resting_.store(false);
  }
  bool resting() const noexcept { return resting_.load(std::memory_order_relaxed); }
  // Any thread: false once no callback has come for the limit while not resting.
  bool stillCalled() const noexcept {
    if (resting_.load()) return true;
    const std::int64_t now = clock_();
    const std::uint64_t count = callbacks_.load(std::memory_order_relaxed);
    if (seenCallbacks_.exchange(count) != count) {
      seenAtNs_.store(now);
      return true;
    }
    return now - seenAtNs_.load() < std::chrono::nanoseconds(kSilentLimit).count();
  }

 private:
  static std::int64_t steadyNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  const Clock clock_;
  std::atomic<bool> resting_{false};
  std::atomic<std::uint64_t> callbacks_{0};
  mutable std::atomic<std::uint64_t> seenCallbacks_{0};
  mutable std::atomic<std::int64_t> seenAtNs_{0};
};

}  // namespace audio
