#include "audio/engine/Engine.h"

#include <algorithm>

#include "audio/source/StreamCursor.h"

namespace audio {

namespace {
constexpr auto kBufferWait = std::chrono::milliseconds(2000);  // a disk that stops answering
// Play and Rew wait this long at most for a deck's start to be read: the window never waits longer
// for a disk or share. A start that is not buffered by then sounds as soon as it is read, and a
// share that never answers ends the play as stalled.
constexpr auto kStartWait = std::chrono::milliseconds(100);
constexpr auto kNoWait = std::chrono::milliseconds(0);
// What a deck's start waits to have buffered: a second of sound, or as much of it as this many samples
// of the file hold, so that a file of very many channels (a second of 1024 is some 98 MB to read)
// does not hold the window while the reader goes on behind the sound.
constexpr std::int64_t kStartSamples = std::int64_t{1} << 22;
// At the engine's end, for its device's thread and every reader together: one stuck on a share or in
// its device is let go after this.
constexpr auto kReaderStopWait = std::chrono::milliseconds(1000);
// A stream's stop takes milliseconds: one that takes longer is stuck in its device (a sound server
// killed under it), and a new device takes over.
constexpr auto kStopWait = std::chrono::milliseconds(500);

// Runs let go of because their thread was stuck in a call of their device: kept for the life of the
// process, since the thread may still come back to them.
void keepForGood(std::unique_ptr<DeviceRun> run) {
  static auto* kept = new std::vector<std::unique_ptr<DeviceRun>>;
  kept->push_back(std::move(run));
}
}  // namespace

Engine::Engine(std::unique_ptr<OutputDevice> device)
    : run_(std::make_unique<DeviceRun>(std::move(device), static_cast<RenderTarget&>(*this), events_, mixer_,
                                       static_cast<DeviceRun::Listener&>(*this))) {}

Engine::~Engine() {
  // No callback, no device thread from here on: a thread stuck in its device is let go of, and the
  // whole end waits no longer than the one bound.
  const auto deadline = std::chrono::steady_clock::now() + kReaderStopWait;
  try {
    if (!run_->shutDown(deadline)) keepForGood(std::move(run_));
    for (auto& run : abandoned_) keepForGood(std::move(run));
  } catch (...) {
    // Out of memory: what could not be kept is never freed.
    (void)run_.release();
    for (auto& run : abandoned_) (void)run.release();
  }
  run_.reset();
  abandoned_.clear();
  forEachReader([&](DeckReader& r) { r.stop(deadline); });
  for (auto& r : readers_) r.reset();
  retired_.clear();
}

template <typename F>
void Engine::forEachReader(F&& f) const {
  std::lock_guard lock(readersMutex_);
  for (const auto& r : readers_)
    if (r) f(*r);
  for (const auto& r : retired_) f(*r);
}

int Engine::addDeck(DeckListener listener) {
  for (int d = 0; d < kMaxDecks; ++d) {
    auto& state = deck(d);
    if (state.used) continue;
    state = DeckState{};
    state.used = true;
    if (!readers_[static_cast<std::size_t>(d)]) {
      auto fresh = std::make_shared<DeckReader>(mixer_, d);
      std::lock_guard lock(readersMutex_);
      readers_[static_cast<std::size_t>(d)] = std::move(fresh);
    }
    std::lock_guard lock(listenerMutex_);
    listeners_[static_cast<std::size_t>(d)] = std::move(listener);
    return d;
  }
  throw TooManyDecks("too many deck players");
}

void Engine::removeDeck(int d) noexcept {
  close(d);
  for (int other = 0; other < kMaxDecks; ++other)
    if (deck(other).chainTo == d) setChainTarget(other, -1);
  setChainTarget(d, -1);
  deck(d).used = false;
  std::lock_guard lock(listenerMutex_);
  listeners_[static_cast<std::size_t>(d)] = nullptr;
}

// ---- the device run, as the window thread sees it ----

bool Engine::runLive() noexcept {
  // A run that started after the window gave up waiting for it counts once the decks are on it.
  if (run_->live() && rebuiltFor_ == run_->generation()) return true;
  keepPlacesBetweenRuns();
  return false;
}

void Engine::keepPlacesBetweenRuns() noexcept {
  for (int d = 0; d < kMaxDecks; ++d) {
    auto& state = deck(d);
    if (state.open && !state.betweenRuns) state.betweenRuns = PlaceBetweenRuns{state.atEnd ? 0 : currentFrame(d), state.atEnd};
  }
}

void Engine::ensureDevice(int playing) {
  if (runLive()) return;
  if (!run_->live()) {
    // What is left of the last run goes first: its stream, then every cursor it was given.
    // A device that stops answering holds the window no longer than its own bound.
    const auto bound = run_->answerBound();
    const auto stopBound = std::min(bound, kStopWait);
    if (!run_->stop(stopBound) && !replaceStuckRun())
      throw DeviceError("it did not stop within " + std::to_string(stopBound.count()) + " ms");
    forEachReader([](DeckReader& r) { r.releaseAll(); });
    for (int d = 0; d < kMaxDecks; ++d) {
      deck(d).cursor = nullptr;
      deck(d).cursorId = 0;
    }
    run_->start(bound);  // throws DeviceError; the decks keep their places
  }
  rebuild(playing);
}

bool Engine::replaceStuckRun() {
  // Its thread is stuck in a call of the device: the run is let go of, its stream cut off from the
  // mixer, and a new device of the same kind takes over, chosen afresh as at start-up.
  std::unique_ptr<OutputDevice> fresh = run_->anotherDevice();
  if (!fresh) return false;
  abandoned_.reserve(abandoned_.size() + 1);
  const std::uint32_t after = run_->generation();
  auto next = std::make_unique<DeviceRun>(std::move(fresh), static_cast<RenderTarget&>(*this), events_, mixer_,
                                          static_cast<DeviceRun::Listener&>(*this), after);
  run_->abandon();
  abandoned_.push_back(std::move(run_));
  run_ = std::move(next);
  return true;
}

void Engine::rebuild(int playing) {
  format_ = run_->format();
  rebuiltFor_ = run_->generation();
  for (int d = 0; d < kMaxDecks; ++d) {
    auto& state = deck(d);
    if (!state.open) continue;
    const PlaceBetweenRuns place = state.betweenRuns.value_or(PlaceBetweenRuns{});
    state.betweenRuns.reset();
    replaceCursor(d, place.frame, place.atEnd, kNoWait);
  }
  // Only the deck about to play is waited for: another deck's file may be on a share that stopped
  // answering, and its reader's wait is that deck's alone.
  if (playing >= 0 && deck(playing).open) awaitBuffered(playing, std::chrono::steady_clock::now() + kStartWait);
  for (int d = 0; d < kMaxDecks; ++d)
    if (deck(d).chainTo >= 0) send(MixerCommand::chain(d, deck(d).chainTo));
}

void Engine::send(const MixerCommand& command) noexcept {
  if (!runLive()) return;  // rebuilt from the decks' state when the device runs again
  if (!commands_.push(command)) {
    // The callback has stopped taking commands: this run is over, and the decks are told so.
    run_->end(run_->generation());
    keepPlacesBetweenRuns();
    return;
  }
  run_->poke();
}

void Engine::stopOutput() noexcept {
  {
    std::lock_guard lock(listenerMutex_);
    for (auto& listener : listeners_) listener = nullptr;  // an output stopped on purpose is no loss
  }
  run_->stop(run_->answerBound());
}

bool Engine::firstToReportLoss(std::uint32_t generation) noexcept {
  if (generation == lossReported_) return false;
  lossReported_ = generation;
  return true;
}

// ---- decks ----

void Engine::open(int d, const std::string& path) {
  close(d);
  if (path.empty()) throw OpenError("No file name given to open");
  // A new opening, a new reader: whatever the last one still waits on stays with it.
  renewReader(d);
  SoundFileInfo info = reader(d).probe(path, kBufferWait);
  ensureDevice();
  auto& state = deck(d);
  state.info = std::move(info);
  state.open = true;
  state.atEnd = false;
  state.betweenRuns.reset();
  bool buffered = false;
  try {
    buffered = replaceCursor(d, 0, false, kBufferWait);
  } catch (...) {
    state.open = false;
    throw;
  }
  if (state.cursor && state.cursor->failed()) {
    close(d);
    throw OpenError(cannotOpenText(path, "it cannot be read"));
  }
  if (!buffered) {
    close(d);
    throw OpenError(notAnsweringText(path, kBufferWait));
  }
}

void Engine::renewReader(int d) {
  std::vector<std::shared_ptr<DeckReader>> finished;
  {
    std::lock_guard lock(readersMutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->finished()) {
        finished.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  finished.clear();  // their threads have ended: nothing to wait for
  auto fresh = std::make_shared<DeckReader>(mixer_, d);
  std::lock_guard lock(readersMutex_);
  if (readersPaused_) fresh->pause(true);
  auto& slot = readers_[static_cast<std::size_t>(d)];
  if (slot) {
    slot->retire();
    retired_.push_back(std::move(slot));
  }
  slot = std::move(fresh);
}

void Engine::releaseCursor(int d, std::uint64_t cursorId) noexcept {
  forEachReader([&](DeckReader& r) {
    if (r.deck() == d) r.release(cursorId);
  });
}

void Engine::close(int d) noexcept {
  auto& state = deck(d);
  if (!state.open) return;
  std::uint64_t unused = 0;
  mixer_.takeEarlyStart(d, unused);
  if (state.cursor) {
    if (runLive()) send(MixerCommand::detach(d, ++state.loadNumber));  // the callback lets go of it
    else letGo(d);
  }
  state.open = false;
  state.cursor = nullptr;
  state.cursorId = 0;
  state.betweenRuns.reset();
}

bool Engine::isOpen(int d) const noexcept { return deck(d).open; }

void Engine::letGo(int d) noexcept {
  auto& state = deck(d);
  if (state.cursor && state.run <= run_->stoppedThrough()) releaseCursor(d, state.cursorId);
  // Otherwise a stream that ended may still hold it: it goes with the rest at the next start.
  state.cursor = nullptr;
  state.cursorId = 0;
}

bool Engine::replaceCursor(int d, std::int64_t startFrame, bool atEnd, std::chrono::milliseconds wait) {
  auto& state = deck(d);
  state.startFrame = startFrame;
  state.atEnd = atEnd;
  if (!runLive()) {
    letGo(d);
    state.betweenRuns = PlaceBetweenRuns{startFrame, atEnd};
    return true;
  }
  auto cursor = std::make_shared<StreamCursor>(state.info, startFrame, format_.sampleRate, nextCursorId_++, mended_);
  state.cursor = cursor.get();
  state.cursorId = cursor->id();
  state.run = run_->generation();
  reader(d).adopt(std::move(cursor));
  send(MixerCommand::load(d, state.cursor, ++state.loadNumber, atEnd));  // the old one is let go of by the callback
  return wait == kNoWait || awaitBuffered(d, std::chrono::steady_clock::now() + wait);
}

bool Engine::awaitBuffered(int d, std::chrono::steady_clock::time_point deadline) {
  const auto& state = deck(d);
  if (!state.cursor) return true;
  std::int64_t frames = format_.sampleRate;
  if (state.info.channels > 0 && state.info.sampleRate > 0) {
    const std::int64_t source = std::max<std::int64_t>(1, kStartSamples / state.info.channels);
    frames = std::clamp<std::int64_t>(source * format_.sampleRate / state.info.sampleRate, 1, frames);
  }
  return reader(d).waitUntilBuffered(*state.cursor, static_cast<std::size_t>(frames), deadline);
}

std::int64_t Engine::currentFrame(int d) const noexcept {
  const auto& state = deck(d);
  // Where it is heard: what the output still held when the run ended was never played, so the deck
  // goes on from the last sound the listener heard, where its gauge stands.
  const std::int64_t ms = positionMs(d);
  return std::min<std::int64_t>(state.info.frames, ms * state.info.sampleRate / 1000);
}

PlayTicket Engine::play(int d) {
  ensureDevice(d);
  auto& state = deck(d);
  undoEarlyStart(d);
  if (state.atEnd) {
    state.atEnd = false;
  } else if (renderedPositionMs(d) >= state.info.lengthMs) {
    replaceCursor(d, 0, false, kStartWait);  // at the end: back to the start first
  }
  send(MixerCommand::start(d));
  reader(d).wake();  // it sounds now: the reader keeps up with it
  return {state.cursorId, run_->generation()};
}

void Engine::halt(int d) noexcept {
  if (!deck(d).open) return;
  undoEarlyStart(d);
  send(MixerCommand::halt(d));
}

void Engine::rewind(int d) noexcept {
  if (!deck(d).open) return;
  halt(d);
  try {
    replaceCursor(d, 0, false, kStartWait);
  } catch (...) {
    // Out of memory: the deck stays where it halted.
  }
}

void Engine::noteEnded(int d, std::uint64_t cursorId) noexcept {
  const auto& state = deck(d);
  if (!state.open || state.cursorId != cursorId) return;
  try {
    replaceCursor(d, 0, true, kNoWait);
  } catch (...) {
    // Without a ready start the next play rewinds by itself.
  }
}

void Engine::setChainTarget(int from, int to) noexcept {
  deck(from).chainTo = to;
  send(MixerCommand::chain(from, to));
}

bool Engine::adoptEarlyStart(int d, PlayTicket& ticket) noexcept {
  auto& state = deck(d);
  std::uint64_t before = 0;
  const std::uint32_t loadNumber = mixer_.takeEarlyStart(d, before);
  if (!state.open || loadNumber == 0 || loadNumber != state.loadNumber || !runLive()) return false;
  state.atEnd = false;
  send(MixerCommand::start(d));  // it runs already; this only undoes a halt queued meanwhile
  ticket = {state.cursorId, run_->generation()};
  return true;
}

void Engine::undoEarlyStart(int d) noexcept {
  auto& state = deck(d);
  std::uint64_t before = 0;
  const std::uint32_t loadNumber = mixer_.takeEarlyStart(d, before);
  if (!state.open || loadNumber == 0 || loadNumber != state.loadNumber) return;
  send(MixerCommand::halt(d));
  const std::int64_t frame =
      state.atEnd ? 0
                   : state.startFrame + static_cast<std::int64_t>(before) * state.info.sampleRate / format_.sampleRate;
  try {
    replaceCursor(d, frame, state.atEnd, kNoWait);
  } catch (...) {
  }
}

std::int32_t Engine::lengthMs(int d) const noexcept { return deck(d).info.lengthMs; }

std::int32_t Engine::positionMs(int d) const noexcept {
  PublishedPosition heard;
  if (!mixer_.positionAtFrame(d, run_->heardFrames(), heard)) heard = mixer_.publishedPosition(d);
  return positionFrom(d, heard);
}

std::int32_t Engine::renderedPositionMs(int d) const noexcept { return positionFrom(d, mixer_.publishedPosition(d)); }

std::int32_t Engine::positionFrom(int d, const PublishedPosition& published) const noexcept {
  const auto& state = deck(d);
  if (!state.open) return 0;
  if (state.betweenRuns) return state.betweenRuns->atEnd ? state.info.lengthMs : framesToMs(state.betweenRuns->frame, state.info.sampleRate);
  // Until the callback has taken the newest cursor (or its start), it stands where it was made.
  if (published.loadNumber != state.loadNumber || (published.atEnd && !state.atEnd))
    return state.atEnd ? state.info.lengthMs : framesToMs(state.startFrame, state.info.sampleRate);
  return published.ms;
}

// ---- tests and benchmarks ----

bool Engine::waitUntilBuffered(std::chrono::milliseconds timeout) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Waited for outside the lock; each stays alive while it is waited for.
  std::vector<std::shared_ptr<DeckReader>> all;
  try {
    std::lock_guard lock(readersMutex_);
    for (const auto& r : readers_)
      if (r) all.push_back(r);
    all.insert(all.end(), retired_.begin(), retired_.end());
  } catch (...) {
    return false;  // out of memory
  }
  bool topped = true;
  for (auto& r : all) topped = r->waitUntilTopped(deadline) && topped;
  return topped;
}

void Engine::pauseReaders(bool paused) noexcept {
  {
    std::lock_guard lock(readersMutex_);
    readersPaused_ = paused;
  }
  forEachReader([&](DeckReader& r) { r.pause(paused); });
}

double Engine::readerCpuSeconds() const noexcept {
  double sum = 0;
  forEachReader([&](const DeckReader& r) { sum += r.cpuSeconds(); });
  return sum;
}

std::uint64_t Engine::readerWakeups() const noexcept {
  std::uint64_t sum = 0;
  forEachReader([&](const DeckReader& r) { sum += r.wakeups(); });
  return sum;
}

// ---- the other threads' side ----

void Engine::prepare(const DeviceFormat& format) noexcept { mixer_.reset(format.sampleRate); }

void Engine::render(float* out, int frames) noexcept { mixer_.render(out, frames); }

void Engine::waitForReaders() noexcept { waitUntilBuffered(std::chrono::milliseconds(1000)); }

void Engine::rendered() noexcept { run_->drainNow(); }

bool Engine::silentFromNow() const noexcept {
  if (mixer_.commandsWaiting()) return false;
  for (int d = 0; d < kMaxDecks; ++d)
    if (mixer_.activity(d).sounding) return false;
  return true;
}

bool Engine::takeCommandsWhileSilent() noexcept {
  mixer_.applyCommands();
  return silentFromNow();
}

void Engine::onMixerEvent(const MixerEvent& event) noexcept {
  const auto d = static_cast<std::size_t>(event.deck);
  if (event.kind == MixerEvent::Kind::Retired) {
    releaseCursor(event.deck, event.cursorId);
    return;
  }
  if (event.chained >= 0) {
    std::lock_guard lock(readersMutex_);
    if (const auto& next = readers_[static_cast<std::size_t>(event.chained)]) next->wake();
  }
  const DeckEvent out = event.kind == MixerEvent::Kind::Failed    ? DeckEvent::failed(event.cursorId)
                        : event.kind == MixerEvent::Kind::Stalled ? DeckEvent::stalled(event.cursorId)
                                                                  : DeckEvent::completed(event.cursorId, event.chained);
  std::lock_guard lock(listenerMutex_);
  if (listeners_[d]) listeners_[d](out);
}

void Engine::onRunEnded(std::uint32_t generation) noexcept {
  std::lock_guard lock(listenerMutex_);
  for (auto& listener : listeners_)
    if (listener) listener(DeckEvent::deviceLost(generation));
}

}  // namespace audio
