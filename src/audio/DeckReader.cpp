#include "audio/DeckReader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/Mixer.h"
#include "audio/StreamCursor.h"
#include "audio/ThreadCpu.h"

namespace audio {
namespace {
// While the deck is silent nothing drains its rings; the timeout only covers a start nobody told.
constexpr auto kIdleWait = std::chrono::milliseconds(500);
// Never sooner than this while sounding: a ring holds seconds, a wake-up costs CPU.
constexpr auto kShortestWait = std::chrono::milliseconds(5);
}  // namespace

DeckReader::DeckReader(const Mixer& mixer, int deck) : mixer_(mixer), deck_(deck), thread_([this] { run(); }) {}

DeckReader::~DeckReader() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DeckReader::adopt(std::shared_ptr<StreamCursor> cursor) {
  {
    std::lock_guard lock(mutex_);
    cursors_.push_back(std::move(cursor));
    woken_ = true;
  }
  wake_.notify_all();
}

void DeckReader::release(std::uint64_t cursorId) noexcept {
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(cursors_.begin(), cursors_.end(), [&](const auto& c) { return c->id() == cursorId; });
    if (it == cursors_.end()) return;
    released_.splice(released_.end(), cursors_, it);
    woken_ = true;
  }
  wake_.notify_all();
}

void DeckReader::releaseAll() noexcept {
  {
    std::lock_guard lock(mutex_);
    released_.splice(released_.end(), cursors_);
    woken_ = true;
  }
  wake_.notify_all();
}

void DeckReader::wake() noexcept {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void DeckReader::pause(bool paused) noexcept {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    woken_ = true;
  }
  wake_.notify_all();
}

bool DeckReader::waitUntilBuffered(const StreamCursor& cursor, std::size_t frames,
                                   std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return topped_.wait_until(lock, deadline, [&] { return cursor.bufferedAtLeast(frames); });
}

bool DeckReader::waitUntilTopped(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  woken_ = true;
  wake_.notify_all();
  return topped_.wait_until(lock, deadline, [&] {
    return paused_ || std::all_of(cursors_.begin(), cursors_.end(), [](const auto& c) { return c->topped(); });
  });
}

double DeckReader::cpuSeconds() const noexcept { return threadCpuSeconds(const_cast<std::thread&>(thread_)); }

std::chrono::microseconds DeckReader::nextWait() const {
  if (paused_ || !mixer_.activity(deck_).sounding) return kIdleWait;
  // The deck drains its ring at the device's rate: come back when it is worth topping up.
  std::size_t frames = SIZE_MAX;
  for (const auto& c : cursors_) frames = std::min(frames, c->framesBeforeRefill());
  if (frames == SIZE_MAX) return kIdleWait;
  const auto wait = std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / mixer_.rate());
  return std::clamp<std::chrono::microseconds>(wait, kShortestWait, kIdleWait);
}

void DeckReader::run() {
  std::vector<std::shared_ptr<StreamCursor>> filling;
  std::list<std::shared_ptr<StreamCursor>> freeing;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    wakeups_.fetch_add(1, std::memory_order_relaxed);
    woken_ = false;
    freeing.splice(freeing.end(), released_);
    if (!paused_) filling.assign(cursors_.begin(), cursors_.end());
    lock.unlock();
    freeing.clear();  // closing a file may wait on its disk: never under the lock
    for (auto& cursor : filling) cursor->fill();
    filling.clear();  // a cursor released meanwhile goes here, still on this thread
    lock.lock();
    topped_.notify_all();
    if (!woken_) wake_.wait_for(lock, nextWait(), [this] { return woken_ || quit_; });
  }
  released_.clear();
  cursors_.clear();
}

}  // namespace audio
