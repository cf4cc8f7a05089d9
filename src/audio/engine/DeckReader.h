#pragma once
// One deck's reading of one opened sound: a thread of its own that probes the file, opens and fills
// the sound's cursors, and frees each once no audio callback can read it. Each Open gets a reader of
// its own, so that a file slow to answer (a busy disk, a share that hangs) holds up that one opening
// only: not the other decks, not the window, not the deck's next Load.
//
// Its schedule: it fills a cursor as soon as it gets it; while its deck sounds it sleeps until its
// ring is worth topping up again; while its deck is silent it sleeps until it is woken (a new cursor,
// a start, a release), with a long timeout as the last resort. A silent deck never wakes it early.
//
// A reader stuck in a call that never returns (a read from a share that went away) cannot be
// joined: once it is told to stop and has not ended within its bound, its thread is let go, with
// everything it touches held by the thread itself, and it ends by itself if the call ever returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/source/SoundFile.h"

namespace audio {

class Mixer;
class StreamCursor;

class DeckReader {
 public:
  // The mixer tells the reader whether its deck sounds; it is read only while the reader has not
  // been told to stop.
  DeckReader(const Mixer& mixer, int deck);
  // Stops the thread (bounded, see stop()) and frees every cursor.
  ~DeckReader();
  DeckReader(const DeckReader&) = delete;
  DeckReader& operator=(const DeckReader&) = delete;

  int deck() const noexcept { return deck_; }

  // Window thread: opens the file on the reader's thread and reads its header (probeSoundFile),
  // waiting at most `bound`. Throws OpenError, also when the file did not answer in time (the probe
  // then goes on alone, and its result is dropped).
  SoundFileInfo probe(const std::string& path, std::chrono::milliseconds bound);
  // Window thread: the reader opens and fills the cursor from now on, and keeps it until released.
  void adopt(std::shared_ptr<StreamCursor> cursor);
  // Device thread (the callback let go of it) or window thread (no callback could have it): the
  // cursor is freed on the reader's thread. Unknown ids are ignored.
  void release(std::uint64_t cursorId) noexcept;
  // Window thread, once no callback can hold any of them: frees every cursor.
  void releaseAll() noexcept;
  // Any thread: look again now (the deck started, or the reader is wanted).
  void wake() noexcept;
  // Window thread: the deck has a new reader; this one takes nothing new and its thread ends once
  // every cursor it holds has been released.
  void retire() noexcept;
  // Any thread: whether the thread has ended (a retired reader that holds nothing).
  bool finished() const noexcept;
  // Window thread: tells the thread to stop and waits for it until `deadline`; past that, a thread
  // stuck in a call is let go. Then frees what it can.
  void stop(std::chrono::steady_clock::time_point deadline) noexcept;

  // Window or test thread: waits until `cursor` holds `frames` frames or has everything; false on
  // timeout.
  bool waitUntilBuffered(const StreamCursor& cursor, std::size_t frames, std::chrono::steady_clock::time_point deadline);
  // Waits until every cursor is as full as the reader keeps it (or the reader is paused, or stuck in
  // one call for kStuck: there is no use waiting for it).
  bool waitUntilTopped(std::chrono::steady_clock::time_point deadline);
  static constexpr auto kStuck = std::chrono::milliseconds(1000);

  // Tests: a paused reader fills nothing (as a disk that stops answering).
  void pause(bool paused) noexcept;
  // Benchmarks: how often the thread woke, and the CPU time it used.
  std::uint64_t wakeups() const noexcept;
  double cpuSeconds() const noexcept;

  struct Shared;  // everything the thread touches, held by the thread too

 private:
  static void run(std::shared_ptr<Shared> shared);

  const int deck_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace audio
