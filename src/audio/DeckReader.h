#pragma once
// One deck's reading: a thread of its own that opens and fills the deck's cursors, and frees each
// once no audio callback can read it. One reader per deck, so that a file slow to answer (a busy
// disk, a share that hangs) holds up its own deck only.
//
// Its schedule: it fills a cursor as soon as it gets it; while its deck sounds it sleeps until its
// ring is worth topping up again; while its deck is silent it sleeps until it is woken (a new cursor,
// a start, a release), with a long timeout as the last resort. A silent deck never wakes it early.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

class Mixer;
class StreamCursor;

class DeckReader {
 public:
  // The mixer tells the reader whether its deck sounds.
  DeckReader(const Mixer& mixer, int deck);
  // Stops the thread and frees every cursor.
  ~DeckReader();
  DeckReader(const DeckReader&) = delete;
  DeckReader& operator=(const DeckReader&) = delete;

  // Window thread: the reader opens and fills the cursor from now on, and keeps it until released.
  void adopt(std::shared_ptr<StreamCursor> cursor);
  // Device thread (the callback let go of it) or window thread (no callback could have it): the
  // cursor is freed on the reader's thread. Unknown ids are ignored.
  void release(std::uint64_t cursorId) noexcept;
  // Window thread, once no callback can hold any of them: frees every cursor.
  void releaseAll() noexcept;
  // Any thread: look again now (the deck started, or the reader is wanted).
  void wake() noexcept;

  // Window or test thread: waits until `cursor` holds `frames` frames or has everything; false on
  // timeout.
  bool waitUntilBuffered(const StreamCursor& cursor, std::size_t frames, std::chrono::steady_clock::time_point deadline);
  // Waits until every cursor is as full as the reader keeps it (or the reader is paused).
  bool waitUntilTopped(std::chrono::steady_clock::time_point deadline);

  // Tests: a paused reader fills nothing (as a disk that stops answering).
  void pause(bool paused) noexcept;
  // Benchmarks: how often the thread woke, and the CPU time it used.
  std::uint64_t wakeups() const noexcept { return wakeups_.load(std::memory_order_relaxed); }
  double cpuSeconds() const noexcept;

 private:
  void run();
  std::chrono::microseconds nextWait() const;

  const Mixer& mixer_;
  const int deck_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, topped_;
  // Lists, so that a release moves a cursor without allocating.
  std::list<std::shared_ptr<StreamCursor>> cursors_;
  std::list<std::shared_ptr<StreamCursor>> released_;  // freed by the thread, outside the lock
  bool paused_ = false;
  bool woken_ = false;
  bool quit_ = false;
  std::atomic<std::uint64_t> wakeups_{0};
  std::thread thread_;
};

}  // namespace audio
