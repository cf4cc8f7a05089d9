#pragma once
// The output device's life, owned by one thread of its own: it opens the device (which prepares the
// mixer at the rate the stream really runs), starts it, watches it and stops it. Each successful
// start begins a run with a number of its own (its generation). A run ends once, whoever notices
// first (this thread watching the device, or the window thread meeting a dead device or a full
// command queue), and that end is told once. A run that ended has its stream stopped at once, so a
// stalled stream that wakes up again cannot sound under decks that were told they failed.
//
// The same thread drains the audio callback's events and hands them on: it is the callback's
// companion, and it sleeps little only while a deck sounds. A deck's end is handed on when the
// device has played its last frame to the listener, not when it was rendered: what the window tells
// follows what is heard.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/engine/MixerMessages.h"
#include "audio/engine/RenderGate.h"
#include "audio/engine/SpscQueue.h"
#include "audio/output/OutputDevice.h"

namespace audio {

class Mixer;

class DeviceRun {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // Device thread: an event of the callback.
    virtual void onMixerEvent(const MixerEvent& event) noexcept = 0;
    // The thread that ended the run: the run `generation` has ended; told once per run.
    virtual void onRunEnded(std::uint32_t generation) noexcept = 0;
  };

  // All references must outlive the run (or its abandonment). A run that takes over from an abandoned
  // one goes on from its generation `after`: every run up to it counts as ended and stopped.
  DeviceRun(std::unique_ptr<OutputDevice> device, RenderTarget& target, SpscQueue<MixerEvent>& events,
            const Mixer& mixer, Listener& listener, std::uint32_t after = 0);
  // Stops the stream and the thread. Never for an abandoned run: its thread, detached, may still
  // come back to it.
  ~DeviceRun();
  DeviceRun(const DeviceRun&) = delete;
  DeviceRun& operator=(const DeviceRun&) = delete;

  // Window thread, never blocks: whether a run is going and its device has not gone. Finding that it
  // has gone ends the run.
  bool live() noexcept;
  // Any thread: the newest run's number (0 before the first).
  std::uint32_t generation() const noexcept { return generation_.load(std::memory_order_acquire); }
  // Any thread: every stream up to this run's has stopped, so no callback reads what was given to it.
  std::uint32_t stoppedThrough() const noexcept { return stoppedThrough_.load(std::memory_order_acquire); }
  // Any thread: the run `generation` is over. The first call for it tells the listener (on the
  // calling thread) and has its stream stopped.
  void end(std::uint32_t generation) noexcept;

  // Window thread: ends the going run, if any, and waits (bounded) until its stream has stopped.
  // False when the device did not stop in time.
  bool stop(std::chrono::milliseconds bound);
  // Window thread, once stop() succeeded: starts a new run and waits (bounded) for it. Throws
  // DeviceError with the device's reason, or saying that it did not answer in time.
  void start(std::chrono::milliseconds bound);
  // Any thread: how long the window thread waits for start() and stop() (the device's own bound).
  std::chrono::milliseconds answerBound() const noexcept { return device_->answerBound(); }
  // Any thread: the format of the newest run.
  DeviceFormat format() const;

  // Window thread: ends the run and its thread, waiting until `deadline`. False when the thread is
  // stuck in a call of the device: the run is then abandoned (see abandon()).
  bool shutDown(std::chrono::steady_clock::time_point deadline) noexcept;
  // Window thread: lets go of a run whose thread is stuck in a call of the device. From now on its
  // stream never reaches the render target again (once a render under way has returned), and its
  // thread, detached, touches nothing but the run itself should the call ever return, and ends. The
  // run must then be kept for the life of the process.
  void abandon() noexcept;
  // A new device of the same kind as this run's, or nullptr.
  std::unique_ptr<OutputDevice> anotherDevice() const { return device_->another(); }

  // Any thread: the callback will have something to tell soon (commands were queued).
  void poke() noexcept;
  // Any thread but this one's: hands on what the callback has told so far, and waits (bounded) until
  // it has. For a device that renders on demand.
  void drainNow() noexcept;
  // Tests: the thread stops watching the device and draining events (a stalled companion).
  void pauseWatch(bool paused);
  std::uint64_t deviceUnderflows() const noexcept { return device_->underflows(); }
  // Any thread: how many frames of the newest run's output have been heard (all that was rendered,
  // where the device cannot tell).
  std::uint64_t heardFrames() const noexcept;
  // Benchmarks: how often the thread woke, and the CPU time it used.
  std::uint64_t wakeups() const noexcept { return wakeups_.load(std::memory_order_relaxed); }
  double cpuSeconds() const noexcept;

 private:
  void run();
  void stopStream(std::unique_lock<std::mutex>& lock) noexcept;
  void startStream(std::unique_lock<std::mutex>& lock) noexcept;
  void drainAndWatch() noexcept;
  // Holds an end or a retirement until it is heard; takes back what a render again undid.
  void take(const MixerEvent& event) noexcept;
  // Hands on, in order, every held end whose last frame has been heard (all of them: `all`).
  void tellHeard(bool all) noexcept;
  std::chrono::microseconds nextWait() const noexcept;

  // Whether the thread, back from a call of the device, must end at once: the run was abandoned.
  bool leftAlone(std::unique_lock<std::mutex>& lock) const noexcept { return lock.owns_lock() && abandoned_; }

  std::unique_ptr<OutputDevice> device_;
  RenderGate gate_;  // what the device renders into: the target, until the run is abandoned
  SpscQueue<MixerEvent>& events_;
  const Mixer& mixer_;
  Listener& listener_;

  std::atomic<std::uint32_t> generation_{0};
  std::atomic<std::uint32_t> endedThrough_{0};
  std::atomic<std::uint32_t> stoppedThrough_{0};

  mutable std::mutex mutex_;
  std::condition_variable wake_, answered_;
  bool streamOpen_ = false;
  std::uint64_t startsAsked_ = 0, startsDone_ = 0;
  std::string startError_;  // of the last start
  DeviceFormat format_{};
  bool poked_ = false;
  std::uint64_t drainsAsked_ = 0, drainsDone_ = 0;
  bool paused_ = false;
  bool quit_ = false;
  bool abandoned_ = false;
  bool threadEnded_ = false;
  std::atomic<std::uint64_t> wakeups_{0};
  // Ends and retirements the callback told, held by this thread until they are heard (in the order
  // told), unless a render again takes them back first.
  struct Held {
    std::uint64_t number;  // the how-manieth the callback told in this run
    MixerEvent event;
  };
  std::deque<Held> held_;
  std::uint64_t taken_ = 0;  // events taken from the callback in this run
  std::atomic<std::size_t> heldCount_{0};
  std::thread thread_;
};

}  // namespace audio
