#include "audio/engine/DeckReader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/engine/Mixer.h"
#include "audio/engine/ThreadCpu.h"
#include "audio/source/StreamCursor.h"

namespace audio {
namespace {
// While the deck is silent nothing drains its rings; the timeout only covers a start nobody told.
constexpr auto kIdleWait = std::chrono::milliseconds(500);
// Device frames a fill adds before a deck's start waiting on it is told.
constexpr std::size_t kFillStep = 4096;
// Never sooner than this while sounding: a ring holds seconds, a wake-up costs CPU.
constexpr auto kShortestWait = std::chrono::milliseconds(5);
// How long a reader being destroyed on its own may take to end.
constexpr auto kStopWait = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

}  // namespace

struct DeckReader::Shared {
  const Mixer* mixer = nullptr;  // read only until `quit`
  int deck = 0;
  std::mutex mutex;
  std::condition_variable wake, topped, ended;
  // Lists, so that a release moves a cursor without allocating.
  std::list<std::shared_ptr<StreamCursor>> cursors;
  std::list<std::shared_ptr<StreamCursor>> released;  // freed by the thread, outside the lock
  struct Probe {
    std::string path;
    bool done = false;
    SoundFileInfo info;
    std::string error;
  };
  std::shared_ptr<Probe> probe;  // waiting for the thread
  // The thread's own working lists, touched by the thread alone. They live here rather than on the
  // thread's stack so that everything a reader holds is reachable through the reader itself: a leak
  // check that cannot see a thread's stack (its id was reused from a thread that ended and was not
  // yet joined) must not count what the thread is working on as lost.
  std::vector<std::shared_ptr<StreamCursor>> filling;
  std::list<std::shared_ptr<StreamCursor>> freeing;
  std::shared_ptr<Probe> probing;
  bool paused = false;
  bool woken = false;
  bool quit = false;
  bool retiring = false;
  bool finished = false;
  // When the file call under way began (steady clock ticks), 0 while the thread is in none.
  std::atomic<Clock::rep> busySince{0};
  std::atomic<std::uint64_t> wakeups{0};

  std::chrono::microseconds nextWait() const {
    if (paused || !mixer->activity(deck).sounding) return kIdleWait;
    // The deck drains its ring at the device's rate: come back when it is worth topping up.
    std::size_t frames = SIZE_MAX;
    for (const auto& c : cursors) frames = std::min(frames, c->framesBeforeRefill());
    if (frames == SIZE_MAX) return kIdleWait;
    const auto wait = std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / mixer->rate());
    return std::clamp<std::chrono::microseconds>(wait, kShortestWait, kIdleWait);
  }
  bool idleForGood() const { return retiring && cursors.empty() && released.empty() && !probe; }
};

DeckReader::DeckReader(const Mixer& mixer, int deck) : deck_(deck), shared_(std::make_shared<Shared>()) {
  shared_->mixer = &mixer;
  shared_->deck = deck;
  thread_ = std::thread(run, shared_);
}

DeckReader::~DeckReader() {
  if (thread_.joinable()) stop(Clock::now() + kStopWait);
}

void DeckReader::stop(Clock::time_point deadline) noexcept {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.quit = true;
  s.wake.notify_all();
  const bool ended = s.ended.wait_until(lock, deadline, [&] { return s.finished; });
  lock.unlock();
  if (!thread_.joinable()) return;
  if (ended) thread_.join();
  else thread_.detach();  // stuck in a call: it ends by itself if the call ever returns
}

SoundFileInfo DeckReader::probe(const std::string& path, std::chrono::milliseconds bound) {
  Shared& s = *shared_;
  auto job = std::make_shared<Shared::Probe>();
  job->path = path;
  std::unique_lock lock(s.mutex);
  s.probe = job;
  s.woken = true;
  s.wake.notify_all();
  if (!s.topped.wait_for(lock, bound, [&] { return job->done; }))
    throw OpenError(notAnsweringText(path, bound));
  if (!job->error.empty()) throw OpenError(job->error);
  return job->info;
}

void DeckReader::adopt(std::shared_ptr<StreamCursor> cursor) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->cursors.push_back(std::move(cursor));
    shared_->woken = true;
  }
  shared_->wake.notify_all();
}

void DeckReader::release(std::uint64_t cursorId) noexcept {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    const auto it = std::find_if(s.cursors.begin(), s.cursors.end(), [&](const auto& c) { return c->id() == cursorId; });
    if (it == s.cursors.end()) return;
    s.released.splice(s.released.end(), s.cursors, it);
    s.woken = true;
  }
  s.wake.notify_all();
}

void DeckReader::releaseAll() noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->released.splice(shared_->released.end(), shared_->cursors);
    shared_->woken = true;
  }
  shared_->wake.notify_all();
}

void DeckReader::wake() noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->woken = true;
  }
  shared_->wake.notify_all();
}

void DeckReader::retire() noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->retiring = true;
    shared_->woken = true;
  }
  shared_->wake.notify_all();
}

bool DeckReader::finished() const noexcept {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

void DeckReader::pause(bool paused) noexcept {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->paused = paused;
    shared_->woken = true;
  }
  shared_->wake.notify_all();
}

bool DeckReader::waitUntilBuffered(const StreamCursor& cursor, std::size_t frames, Clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  return shared_->topped.wait_until(lock, deadline, [&] { return cursor.bufferedAtLeast(frames); });
}

bool DeckReader::waitUntilTopped(Clock::time_point deadline) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.woken = true;
  s.wake.notify_all();
  for (;;) {
    if (s.paused || std::all_of(s.cursors.begin(), s.cursors.end(), [](const auto& c) { return c->topped(); }))
      return true;
    Clock::time_point until = deadline;
    if (const Clock::rep since = s.busySince.load(std::memory_order_relaxed); since != 0) {
      const auto stuckAt = Clock::time_point(Clock::duration(since)) + kStuck;
      if (Clock::now() >= stuckAt) return true;
      until = std::min(until, stuckAt);
    }
    if (Clock::now() >= deadline) return false;
    s.topped.wait_until(lock, until);
  }
}

std::uint64_t DeckReader::wakeups() const noexcept { return shared_->wakeups.load(std::memory_order_relaxed); }

double DeckReader::cpuSeconds() const noexcept {
  auto& thread = const_cast<std::thread&>(thread_);
  return thread.joinable() ? threadCpuSeconds(thread) : 0.0;
}

void DeckReader::run(std::shared_ptr<Shared> shared) {
  Shared& s = *shared;
  auto& filling = s.filling;
  auto& freeing = s.freeing;
  std::unique_lock lock(s.mutex);
  while (!s.quit && !s.idleForGood()) {
    s.wakeups.fetch_add(1, std::memory_order_relaxed);
    s.woken = false;
    freeing.splice(freeing.end(), s.released);
    s.probing = std::move(s.probe);
    s.probe.reset();
    if (!s.paused) filling.assign(s.cursors.begin(), s.cursors.end());
    lock.unlock();
    // Every call below may wait on a disk or a share: never under the lock. The probe's result is
    // written into the probe itself, read by the window thread only once it is marked done.
    s.busySince.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (Shared::Probe* probe = s.probing.get()) {
      try {
        probe->info = probeSoundFile(probe->path);
      } catch (const std::exception& e) {
        probe->error = e.what();
      }
    }
    freeing.clear();
    for (auto& cursor : filling) {
      // In steps, each told to whoever waits for a deck's start: the ring of a file of very many
      // channels takes long to fill, and the start needs only its first part.
      while (cursor->fill(kFillStep) > 0 && !cursor->topped()) {
        { std::lock_guard told(s.mutex); }
        s.topped.notify_all();
      }
    }
    filling.clear();  // a cursor released meanwhile goes here, still on this thread
    s.busySince.store(0, std::memory_order_relaxed);
    lock.lock();
    if (s.probing) {
      s.probing->done = true;
      s.probing.reset();
    }
    s.topped.notify_all();
    if (!s.woken && !s.quit && !s.idleForGood())
      s.wake.wait_for(lock, s.nextWait(), [&] { return s.woken || s.quit; });
  }
  freeing.splice(freeing.end(), s.released);
  freeing.splice(freeing.end(), s.cursors);
  std::vector<std::shared_ptr<StreamCursor>>().swap(filling);
  lock.unlock();
  freeing.clear();
  lock.lock();
  s.finished = true;
  s.ended.notify_all();
  s.topped.notify_all();
}

}  // namespace audio
