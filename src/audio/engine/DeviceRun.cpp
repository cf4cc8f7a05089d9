#include "audio/engine/DeviceRun.h"

#include <algorithm>

#include "audio/engine/Mixer.h"
#include "audio/engine/ThreadCpu.h"

namespace audio {
namespace {
// The callback cannot wake this thread (that would be a system call), so the thread looks by itself:
// often while a deck sounds, every millisecond just before a sounding deck runs out (so that its end
// is told within a few milliseconds), seldom while the stream plays silence, and not at all when no
// stream runs. Each wake-up costs CPU, so it looks no more often than that.
constexpr auto kSoundingPoll = std::chrono::milliseconds(20);
constexpr auto kEndPoll = std::chrono::milliseconds(1);
constexpr auto kBeforeEnd = std::chrono::milliseconds(2);
constexpr auto kIdlePoll = std::chrono::milliseconds(250);
constexpr auto kNoStream = std::chrono::seconds(1);
}  // namespace

DeviceRun::DeviceRun(std::unique_ptr<OutputDevice> device, RenderTarget& target, SpscQueue<MixerEvent>& events,
                     const Mixer& mixer, Listener& listener, std::uint32_t after)
    : device_(std::move(device)),
      gate_(target),
      events_(events),
      mixer_(mixer),
      listener_(listener),
      generation_(after),
      endedThrough_(after),
      stoppedThrough_(after),
      thread_([this] { run(); }) {
  // A device that learns of its own loss says so at once: the run ends now, not at the next look.
  device_->setGoneHandler([this] { poke(); });
}

DeviceRun::~DeviceRun() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DeviceRun::live() noexcept {
  const std::uint32_t g = generation();
  if (g == 0 || endedThrough_.load(std::memory_order_acquire) >= g) return false;
  if (device_->isAlive()) return true;
  end(g);
  return false;
}

void DeviceRun::end(std::uint32_t g) noexcept {
  std::uint32_t ended = endedThrough_.load(std::memory_order_acquire);
  while (g > ended) {
    if (endedThrough_.compare_exchange_weak(ended, g, std::memory_order_acq_rel)) {
      listener_.onRunEnded(g);
      { std::lock_guard lock(mutex_); }  // so that the thread cannot miss the wake-up
      wake_.notify_all();                // its stream is stopped at once
      return;
    }
  }
}

bool DeviceRun::stop(std::chrono::milliseconds bound) {
  end(generation());
  std::unique_lock lock(mutex_);
  wake_.notify_all();
  return answered_.wait_for(lock, bound, [&] { return !streamOpen_; });
}

void DeviceRun::start(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++startsAsked_;
  wake_.notify_all();
  if (!answered_.wait_for(lock, bound, [&] { return startsDone_ >= ticket; }))
    throw DeviceError("it did not answer within " + std::to_string(bound.count()) + " ms");
  if (!startError_.empty()) throw DeviceError(startError_);
}

DeviceFormat DeviceRun::format() const {
  std::lock_guard lock(mutex_);
  return format_;
}

bool DeviceRun::shutDown(std::chrono::steady_clock::time_point deadline) noexcept {
  std::unique_lock lock(mutex_);
  quit_ = true;
  wake_.notify_all();
  if (answered_.wait_until(lock, deadline, [&] { return threadEnded_; })) return true;
  lock.unlock();
  abandon();
  return false;
}

void DeviceRun::abandon() noexcept {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    quit_ = true;
  }
  wake_.notify_all();
  gate_.cut();
  // Nothing will join it: the run is kept for as long as the thread may come back to it.
  if (thread_.joinable()) thread_.detach();
}

void DeviceRun::poke() noexcept {
  {
    std::lock_guard lock(mutex_);
    poked_ = true;
  }
  wake_.notify_all();
}

void DeviceRun::drainNow() noexcept {
  if (!events_.waiting() && heldCount_.load(std::memory_order_acquire) == 0) return;
  std::unique_lock lock(mutex_);
  if (paused_) return;
  const std::uint64_t ticket = ++drainsAsked_;
  poked_ = true;
  wake_.notify_all();
  answered_.wait_for(lock, std::chrono::seconds(1), [&] { return drainsDone_ >= ticket || paused_ || quit_; });
}

void DeviceRun::pauseWatch(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_.notify_all();
  answered_.notify_all();
}

double DeviceRun::cpuSeconds() const noexcept { return threadCpuSeconds(const_cast<std::thread&>(thread_)); }

std::uint64_t DeviceRun::heardFrames() const noexcept {
  const std::uint64_t rendered = mixer_.framesRendered();
  const std::int64_t heard = device_->heardFrames();
  return heard < 0 ? rendered : std::min(rendered, static_cast<std::uint64_t>(heard));
}

void DeviceRun::drainAndWatch() noexcept {
  MixerEvent event;
  while (events_.pop(event)) take(event);
  tellHeard(false);
  live();  // a device found gone ends its run
}

void DeviceRun::take(const MixerEvent& event) noexcept {
  const std::uint64_t number = taken_++;
  if (event.kind == MixerEvent::Kind::RenderedAgain) {
    // What was told from that number on was rendered again: it did not happen (yet).
    while (!held_.empty() && held_.back().number >= event.heardAt) held_.pop_back();
    return;
  }
  try {
    held_.push_back({number, event});
  } catch (...) {
    listener_.onMixerEvent(event);  // out of memory: told now rather than lost
  }
}

void DeviceRun::tellHeard(bool all) noexcept {
  const std::uint64_t heard = all || held_.empty() ? 0 : heardFrames();
  while (!held_.empty() && (all || held_.front().event.heardAt <= heard)) {
    const MixerEvent event = held_.front().event;
    held_.pop_front();
    listener_.onMixerEvent(event);
  }
  heldCount_.store(held_.size(), std::memory_order_release);
}

void DeviceRun::stopStream(std::unique_lock<std::mutex>& lock) noexcept {
  const std::uint32_t g = generation();
  lock.unlock();
  device_->stop();
  lock.lock();
  if (leftAlone(lock)) return;
  lock.unlock();
  // What the callback said before it stopped is still told, heard or not: no frame of it comes now.
  MixerEvent event;
  while (events_.pop(event)) take(event);
  tellHeard(true);
  lock.lock();
  streamOpen_ = false;
  stoppedThrough_.store(g, std::memory_order_release);
  answered_.notify_all();
}

void DeviceRun::startStream(std::unique_lock<std::mutex>& lock) noexcept {
  const std::uint64_t ticket = startsAsked_;
  std::string error;
  DeviceFormat format{};
  if (!streamOpen_) {
    lock.unlock();
    taken_ = 0;  // the callback counts what it tells afresh in each run
    try {
      format = device_->start(gate_);
    } catch (const std::exception& e) {
      error = *e.what() ? e.what() : "unknown error";
    }
    lock.lock();
    if (leftAlone(lock)) return;
    if (error.empty()) {
      streamOpen_ = true;
      format_ = format;
      generation_.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  startError_ = error;
  startsDone_ = ticket;
  answered_.notify_all();
}

std::chrono::microseconds DeviceRun::nextWait() const noexcept {
  if (!streamOpen_ || paused_) return kNoStream;
  // A command on its way may start a deck: look as often as while one sounds.
  std::chrono::microseconds wait = mixer_.commandsWaiting() ? kSoundingPoll : kIdlePoll;
  const int rate = std::max(1, mixer_.rate());
  for (int d = 0; d < kMaxDecks; ++d) {
    const DeckActivity activity = mixer_.activity(d);
    if (!activity.sounding) continue;
    wait = std::min<std::chrono::microseconds>(wait, kSoundingPoll);
    if (activity.framesLeft < 0) continue;
    const std::chrono::microseconds left(activity.framesLeft * 1000000 / rate);
    wait = std::min(wait, std::max<std::chrono::microseconds>(kEndPoll, left - kBeforeEnd));
  }
  // An end rendered and not yet heard is told when the device has played it.
  if (!held_.empty()) {
    const std::uint64_t heard = heardFrames();
    const std::uint64_t at = held_.front().event.heardAt;
    const std::uint64_t due = at > heard ? at - heard : 0;
    const std::chrono::microseconds left(static_cast<std::int64_t>(due) * 1000000 / rate);
    wait = std::min(wait, std::max<std::chrono::microseconds>(kEndPoll, left));
  }
  return wait;
}

void DeviceRun::run() {
  std::unique_lock lock(mutex_);
  auto stale = [&] { return streamOpen_ && generation() <= endedThrough_.load(std::memory_order_acquire); };
  while (!quit_) {
    wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (stale()) stopStream(lock);
    if (abandoned_) break;
    if (startsAsked_ > startsDone_) startStream(lock);
    if (abandoned_) break;
    const bool poked = poked_;
    poked_ = false;
    if (poked && streamOpen_) {
      lock.unlock();
      device_->resume();  // a quiet output plays again the moment there is something to play
      lock.lock();
      if (abandoned_) break;
    }
    const std::uint64_t serving = drainsAsked_;
    if (!paused_) {
      lock.unlock();
      drainAndWatch();
      lock.lock();
    }
    if (serving > drainsDone_) {
      drainsDone_ = serving;
      answered_.notify_all();
    }
    if (quit_ || stale() || startsAsked_ > startsDone_) continue;
    wake_.wait_for(lock, nextWait(), [&] { return quit_ || poked_ || stale() || startsAsked_ > startsDone_; });
  }
  // An abandoned run's thread touches nothing of its owner's any more: it only says it has ended.
  if (streamOpen_ && !abandoned_) stopStream(lock);
  threadEnded_ = true;
  answered_.notify_all();
}

}  // namespace audio
