#pragma once
// Finds an output that stopped without saying so. Its callback counts itself; an output whose callback
// has not come for 1.5 s counts as gone (the last resort). An output that knows, from its server's own
// timing, when what it has written will have been played out says so after each write: a server that
// lets that moment pass by a margin without asking for more has stopped playing (a hung one), and is
// found out then rather than after 1.5 s. The margin is what a merely late server needs: a fixed part
// for a busy machine, grown to twice the latest that this server's requests have come in this run
// (a server that came 200 ms after its queue ran dry once may do it again; its play is not ended for
// that). An output that rests (asks for nothing on purpose) is not watched until it wakes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace audio {

class CallbackWatchdog {
 public:
  static constexpr std::chrono::milliseconds kSilentLimit{1500};
  // How long past the end of what was written a server's request may still come before the server
  // counts as hung, at the least.
  static constexpr std::chrono::milliseconds kLateMargin{300};
  using Clock = std::int64_t (*)() noexcept;  // nanoseconds on a steady clock

  explicit CallbackWatchdog(Clock clock = &steadyNs) noexcept : clock_(clock) {}

  // The callback: lock-free, no system call (the clock is read, through the vDSO, only for an output
  // that tells written()).
  void called() noexcept {
    const std::int64_t runsOut = runsOutAtNs_.load(std::memory_order_relaxed);
    if (runsOut != kUnknown) {
      const std::int64_t late = clock_() - runsOut;
      if (late > latestNs_.load(std::memory_order_relaxed)) latestNs_.store(late, std::memory_order_relaxed);
    }
    callbacks_.fetch_add(1, std::memory_order_release);
  }
  // The thread that writes, after a write: all that was written so far will have been played at
  // `atNs` (the steady clock), by the server's own account of its queue.
  void written(std::int64_t atNs) noexcept { runsOutAtNs_.store(atNs, std::memory_order_release); }
  // Device thread (a start): from now on, as though a callback had just come; nothing is known yet
  // of when what is written runs out, nor of how late this server comes.
  void restart() noexcept {
    runsOutAtNs_.store(kUnknown);
    latestNs_.store(0);
    renew();
  }
  // The output asks for nothing on purpose: a hang shows once it plays again.
  void rest() noexcept { resting_.store(true); }
  // The output plays again. The time is renewed before the watch resumes: a check from another
  // thread in between must not measure the rest as a silence and end a healthy run. What ran out
  // during the rest is forgotten until the next write says anew.
  void wake() noexcept {
    runsOutAtNs_.store(kUnknown);
    renew();
    resting_.store(false);
  }
  bool resting() const noexcept { return resting_.load(std::memory_order_relaxed); }
  // Any thread: false once no callback has come for the limit, or for the margin past the end of
  // what was written, while not resting.
  bool stillCalled() const noexcept {
    if (resting_.load()) return true;
    const std::int64_t now = clock_();
    const std::uint64_t count = callbacks_.load(std::memory_order_acquire);
    if (seenCallbacks_.exchange(count) != count) {
      seenAtNs_.store(now);
      return true;
    }
    const std::int64_t runsOut = runsOutAtNs_.load(std::memory_order_acquire);
    if (runsOut != kUnknown && now - runsOut > marginNs()) return false;
    return now - seenAtNs_.load() < std::chrono::nanoseconds(kSilentLimit).count();
  }
  // Any thread: how far past the end of what was written the server may come before it counts as
  // hung, as things stand in this run.
  std::int64_t marginNs() const noexcept {
    return std::max<std::int64_t>(std::chrono::nanoseconds(kLateMargin).count(),
                                  2 * latestNs_.load(std::memory_order_relaxed));
  }

 private:
  static constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::min();
  static std::int64_t steadyNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void renew() noexcept {
    seenCallbacks_.store(callbacks_.load(std::memory_order_relaxed));
    seenAtNs_.store(clock_());
  }

  const Clock clock_;
  std::atomic<bool> resting_{false};
  std::atomic<std::uint64_t> callbacks_{0};
  std::atomic<std::int64_t> runsOutAtNs_{kUnknown};
  std::atomic<std::int64_t> latestNs_{0};  // the latest a callback came past the end of what was written
  mutable std::atomic<std::uint64_t> seenCallbacks_{0};
  mutable std::atomic<std::int64_t> seenAtNs_{0};
};

}  // namespace audio
