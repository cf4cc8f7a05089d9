/*
 * Plays all decks through one device with the work split over three threads. The window thread
 * changes a deck's state and sends MixerCommands, the callback runs the mixer, and the reader
 * fills the cursors and passes the mixer's events to the listeners. While the device runs, a
 * replaced cursor stays in cursors_ until its Retired event comes back, because the callback works
 * on a raw pointer to it. A new seq with every Load tells positions and early starts of an older
 * cursor from those of the newest. DeckState outlasts a device run, and startDevice rebuilds the
 * cursors from it.
 */
#include "audio/Engine.h"

#include <pthread.h>

#include <algorithm>
#include <ctime>

#include "audio/StreamCursor.h"

namespace audio {

namespace {
constexpr auto kBufferWait = std::chrono::milliseconds(2000);  // a disk that stops answering
// The callback cannot wake the reader (that would be a system call), so the reader polls: every
// 20 ms, and just before and after the moment a sounding deck will run out, so that its end is told
// within a few milliseconds. Each wake-up costs CPU, so it does not poll faster than it must.
constexpr auto kReaderPeriod = std::chrono::milliseconds(20);
constexpr auto kEndPoll = std::chrono::milliseconds(1);
}  // namespace

Engine::Engine(std::unique_ptr<OutputDevice> device) : device_(std::move(device)), decks_(kMaxDecks) {
  listeners_.resize(kMaxDecks);
  // Started last, since the loop uses the queues, the mixer, the device and the listeners at once.
  reader_ = std::thread([this] { readerLoop(); });
}

Engine::~Engine() {
  // The device stops first, so that no callback still reads a cursor when the members go.
  stopDevice();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  reader_.join();
}

int Engine::addDeck(DeckListener listener) {
  for (int d = 0; d < kMaxDecks; ++d) {
    auto& deck = decks_[static_cast<std::size_t>(d)];
    if (deck.used) continue;
    deck = DeckState{};
    deck.used = true;
    std::lock_guard lock(listenerMutex_);
    listeners_[static_cast<std::size_t>(d)] = std::move(listener);
    return d;
  }
  throw DeviceError("too many deck players");
}

void Engine::removeDeck(int deck) noexcept {
  close(deck);
  // No deck may go on chaining to this index, because addDeck can hand it to a new player.
  for (int d = 0; d < kMaxDecks; ++d)
    if (decks_[static_cast<std::size_t>(d)].chainTo == deck) setChainTarget(d, -1);
  setChainTarget(deck, -1);
  decks_[static_cast<std::size_t>(deck)].used = false;
  // forward holds the same mutex while it calls a listener, so this waits for a call in progress
  // and none can follow. A listener must therefore not call addDeck or removeDeck itself.
  std::lock_guard lock(listenerMutex_);
  listeners_[static_cast<std::size_t>(deck)] = nullptr;
}

// ---- the device ----

void Engine::ensureDevice() {
  // lost_ is set by the reader when the device died and by send when the command queue was full;
  // either way the device is started anew, even if running_ still says true.
  if (running_ && !lost_.load() && device_->isAlive()) return;
  stopDevice();
  startDevice();
}

void Engine::startDevice() {
  // The mixer is idle now: give it the new rate and rebuild every open deck where it was.
  std::vector<std::pair<int, std::int64_t>> reopen;
  // Positions are read before anything is torn down, because prepare resets the mixer that
  // publishes them. A frame of -1 marks a parked deck, which comes back at frame 0 and parked.
  for (int d = 0; d < kMaxDecks; ++d) {
    const auto& deck = decks_[static_cast<std::size_t>(d)];
    if (deck.open) reopen.emplace_back(d, deck.parked ? -1 : currentFrame(d));
  }
  {
    std::lock_guard lock(mutex_);
    cursors_.clear();
  }
  // These pointed into the list just cleared.
  for (auto& deck : decks_) deck.cursor = nullptr;
  device_->start(*this);  // throws DeviceError; calls prepare() first
  // The device calls render() from here on; until the commands below arrive it mixes silence.
  running_ = true;
  lost_.store(false);
  // A new number for each run lets the reader report a loss once per run and ties a PlayTicket to
  // the run it was made in.
  generation_.fetch_add(1);
  for (auto [d, frame] : reopen) replaceCursor(d, std::max<std::int64_t>(0, frame), frame < 0, true);
  for (int d = 0; d < kMaxDecks; ++d)
    if (decks_[static_cast<std::size_t>(d)].chainTo >= 0) setChainTarget(d, decks_[static_cast<std::size_t>(d)].chainTo);
}

void Engine::stopDevice() noexcept {
  if (!running_) return;
  device_->stop();
  running_ = false;
}

void Engine::send(const MixerCommand& command) noexcept {
  if (!running_) return;  // rebuilt from the decks' state when the device starts again
  // The refused command is not sent again: the flag makes the next ensureDevice rebuild the
  // mixer's side from the decks' state.
  if (!commands_.push(command)) lost_.store(true);  // the callback stopped taking commands
}

// ---- decks ----

void Engine::open(int deck, const std::string& path) {
  // The old sound goes first, so a failure further down leaves the deck closed. The file is probed
  // before the device is touched, and the deck still counts as closed during ensureDevice, so a
  // restart there rebuilds only the other decks.
  close(deck);
  SoundFileInfo info = probeSoundFile(path);
  ensureDevice();
  auto& state = decks_[static_cast<std::size_t>(deck)];
  state.info = std::move(info);
  state.open = true;
  state.parked = false;
  try {
    replaceCursor(deck, 0, false, true);
  } catch (...) {
    state.open = false;
    throw;
  }
  // A failure shows only once the reader has tried the file, which is why replaceCursor was told
  // to wait.
  if (state.cursor->failed()) {
    close(deck);
    throw OpenError(cannotOpenText(path, "it cannot be read"));
  }
}

void Engine::close(int deck) noexcept {
  auto& state = decks_[static_cast<std::size_t>(deck)];
  if (!state.open) return;
  std::uint64_t unused = 0;
  mixer_.takeEarlyStart(deck, unused);
  MixerCommand detach;
  // A Load without a cursor detaches the deck. While the device runs, the old cursor is freed
  // later, by the reader on the Retired event.
  detach.op = MixerCommand::Op::Load;
  detach.deck = static_cast<std::int8_t>(deck);
  detach.seq = ++state.seq;
  send(detach);
  if (!running_) {
    // No callback holds it: free it now.
    std::lock_guard lock(mutex_);
    std::erase_if(cursors_, [&](const auto& c) { return c.get() == state.cursor; });
  }
  state.open = false;
  state.cursor = nullptr;
  state.cursorId = 0;
}

bool Engine::isOpen(int deck) const noexcept { return decks_[static_cast<std::size_t>(deck)].open; }

const std::string& Engine::path(int deck) const { return decks_[static_cast<std::size_t>(deck)].info.path; }

// The cursor is handed to the reader before the mixer, so that with waitBuffered it has data by
// the time the callback gets it. The old cursor stays in cursors_ until the mixer retires it.
void Engine::replaceCursor(int deck, std::int64_t startFrame, bool parked, bool waitBuffered) {
  auto& state = decks_[static_cast<std::size_t>(deck)];
  const int rate = format_.sampleRate;
  auto cursor = std::make_shared<StreamCursor>(state.info, startFrame, rate, nextCursorId_++);
  StreamCursor* raw = cursor.get();
  {
    std::lock_guard lock(mutex_);
    cursors_.push_back(std::move(cursor));
  }
  wake_.notify_all();
  if (waitBuffered) {
    std::unique_lock lock(mutex_);
    // Waits for one second of sound at the device's rate. The result is ignored: after the timeout
    // the deck goes on with what has been buffered.
    topped_.wait_for(lock, kBufferWait, [&] { return raw->bufferedAtLeast(static_cast<std::size_t>(rate)); });
  }
  state.cursor = raw;
  state.cursorId = raw->id();
  state.startFrame = startFrame;
  state.parked = parked;
  MixerCommand load;
  load.op = MixerCommand::Op::Load;
  load.deck = static_cast<std::int8_t>(deck);
  load.cursor = raw;
  load.seq = ++state.seq;
  load.parked = parked;
  if (running_) {
    send(load);
  }
}

std::int64_t Engine::currentFrame(int deck) const noexcept {
  const auto& state = decks_[static_cast<std::size_t>(deck)];
  const std::int64_t ms = positionMs(deck);
  // Converts to source frames, so the place survives a change of device rate: 1500 ms at 44100 Hz
  // is frame 66150. The min keeps it within the file.
  return std::min<std::int64_t>(state.info.frames, ms * state.info.sampleRate / 1000);
}

PlayTicket Engine::play(int deck) {
  ensureDevice();
  auto& state = decks_[static_cast<std::size_t>(deck)];
  settleEarlyStart(deck);
  // A parked deck reports its end but already has a cursor at frame 0 from noteEnded, so clearing
  // the flag is enough and nothing has to be buffered first.
  if (state.parked) {
    state.parked = false;
  } else if (positionMs(deck) >= state.info.lengthMs) {
    replaceCursor(deck, 0, false, true);  // at the end: back to the start first
  }
  MixerCommand start;
  start.op = MixerCommand::Op::Start;
  start.deck = static_cast<std::int8_t>(deck);
  send(start);
  return {state.cursorId, generation_.load()};
}

void Engine::halt(int deck) noexcept {
  if (!decks_[static_cast<std::size_t>(deck)].open) return;
  settleEarlyStart(deck);
  MixerCommand halt;
  halt.op = MixerCommand::Op::Halt;
  halt.deck = static_cast<std::int8_t>(deck);
  send(halt);
}

void Engine::rewind(int deck) noexcept {
  auto& state = decks_[static_cast<std::size_t>(deck)];
  if (!state.open) return;
  halt(deck);
  try {
    replaceCursor(deck, 0, false, true);
  } catch (...) {
    // Out of memory: the deck stays where it halted.
  }
}

void Engine::noteEnded(int deck, std::uint64_t cursorId) noexcept {
  auto& state = decks_[static_cast<std::size_t>(deck)];
  // The event may arrive after the deck was closed or given another cursor; a stale id must not
  // replace the newer sound.
  if (!state.open || state.cursorId != cursorId) return;
  try {
    // Does not wait for the buffer, as nothing plays from this cursor until the next start.
    replaceCursor(deck, 0, true, false);
  } catch (...) {
    // Without a ready start the next play rewinds by itself.
  }
}

void Engine::setChainTarget(int from, int to) noexcept {
  // Kept even while the device is stopped and send drops the command; startDevice sends it again.
  decks_[static_cast<std::size_t>(from)].chainTo = to;
  MixerCommand chain;
  chain.op = MixerCommand::Op::SetChain;
  chain.deck = static_cast<std::int8_t>(from);
  chain.chainTo = static_cast<std::int8_t>(to);
  send(chain);
}

bool Engine::adoptEarlyStart(int deck, PlayTicket& ticket) noexcept {
  auto& state = decks_[static_cast<std::size_t>(deck)];
  std::uint64_t before = 0;
  const std::uint32_t seq = mixer_.takeEarlyStart(deck, before);
  // Zero means no early start, and another seq means it belonged to a cursor replaced since. The
  // ticket is left untouched in both cases.
  if (!state.open || seq == 0 || seq != state.seq) return false;
  state.parked = false;
  MixerCommand start;  // it runs already; this only makes sure a halt queued meanwhile is undone
  start.op = MixerCommand::Op::Start;
  start.deck = static_cast<std::int8_t>(deck);
  send(start);
  ticket = {state.cursorId, generation_.load()};
  return true;
}

// Called by play and halt before their own command, so that they act on the position from before
// the chained start.
void Engine::settleEarlyStart(int deck) noexcept {
  auto& state = decks_[static_cast<std::size_t>(deck)];
  std::uint64_t before = 0;
  const std::uint32_t seq = mixer_.takeEarlyStart(deck, before);
  if (!state.open || seq == 0 || seq != state.seq) return;
  MixerCommand halt;
  halt.op = MixerCommand::Op::Halt;
  halt.deck = static_cast<std::int8_t>(deck);
  send(halt);
  // `before` counts frames at the device's rate: 48000 of them at 48000 Hz move a 44100 Hz file on
  // by 44100 frames from startFrame. A parked deck goes back to a parked start and so still reads
  // as ended.
  const std::int64_t frame =
      state.parked ? 0
                   : state.startFrame + static_cast<std::int64_t>(before) * state.info.sampleRate / format_.sampleRate;
  try {
    replaceCursor(deck, frame, state.parked, false);
  } catch (...) {
  }
}

std::int32_t Engine::lengthMs(int deck) const noexcept { return decks_[static_cast<std::size_t>(deck)].info.lengthMs; }

std::int32_t Engine::positionMs(int deck) const noexcept {
  const auto& state = decks_[static_cast<std::size_t>(deck)];
  if (!state.open) return 0;
  const std::uint64_t published = mixer_.publishedPosition(deck);
  // The published word holds the cursor's seq in its upper 32 bits and the parked bit and
  // milliseconds below. Right after play on a parked deck the mixer may still publish the parked
  // bit; the test below then gives 0 ms from startFrame instead of the old end.
  const bool parked = (published & Mixer::kParkedBit) != 0;
  // Until the callback has taken the newest cursor (or its start), it stands where it was made.
  if ((published >> 32) != state.seq || (parked && !state.parked))
    return state.parked ? state.info.lengthMs : framesToMs(state.startFrame, state.info.sampleRate);
  return static_cast<std::int32_t>(published & Mixer::kMsMask);
}

// ---- the callback's side ----

void Engine::prepare(const DeviceFormat& format) noexcept {
  // Set before startDevice makes new cursors, which take their rate from here.
  format_ = format;
  mixer_.reset(format.sampleRate);
}

void Engine::render(float* out, int frames) noexcept { mixer_.render(out, frames); }

void Engine::settle() noexcept { waitUntilBuffered(std::chrono::milliseconds(1000)); }

bool Engine::waitUntilBuffered(std::chrono::milliseconds timeout) noexcept {
  std::unique_lock lock(mutex_);
  wake_.notify_all();
  // A paused reader fills nothing, so waiting for it could only run into the timeout.
  return topped_.wait_for(lock, timeout, [&] {
    return paused_ || std::all_of(cursors_.begin(), cursors_.end(), [](const auto& c) { return c->topped(); });
  });
}

void Engine::pauseReader(bool paused) noexcept {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_.notify_all();
}

// ---- the reader thread ----

double Engine::readerCpuSeconds() const noexcept {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(const_cast<std::thread&>(reader_).native_handle(), &clock) != 0) return 0;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Each round delivers events, checks the device, fills the cursors, then sleeps. mutex_ is let go
// around listeners and disk reads, so neither holds up the window thread on it, and it is never
// held together with listenerMutex_.
void Engine::readerLoop() {
  std::uint32_t lostReported = 0;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    MixerEvent event;
    while (events_.pop(event)) {
      if (event.kind == MixerEvent::Kind::Retired) {
        std::erase_if(cursors_, [&](const auto& c) { return c->id() == event.cursorId; });
      } else {
        lock.unlock();
        forward(event);
        lock.lock();
      }
    }
    const std::uint32_t generation = generation_.load();
    // Generation 0 means that no device has started yet, so there is nothing to lose.
    if (generation != lostReported && generation != 0 && !device_->isAlive()) {
      // Every pending play request of this run ends in failure; the next open or play retries.
      lostReported = generation;
      lost_.store(true);
      lock.unlock();
      {
        std::lock_guard listeners(listenerMutex_);
        DeckEvent lostEvent;
        lostEvent.kind = DeckEvent::Kind::DeviceLost;
        lostEvent.generation = generation;
        for (auto& listener : listeners_)
          if (listener) listener(lostEvent);
      }
      lock.lock();
    }
    if (!paused_) {
      // The copies keep the cursors alive while the lock is open, when close or startDevice may
      // take them off the list.
      filling_.assign(cursors_.begin(), cursors_.end());
      lock.unlock();
      for (auto& cursor : filling_) cursor->fill();
      filling_.clear();  // the last hold on a cursor let go meanwhile: it goes here
      lock.lock();
    }
    // Sent in paused rounds too, so that waitUntilBuffered sees paused_ change.
    topped_.notify_all();
    std::chrono::microseconds wait = kReaderPeriod;
    if (mixer_.sounding()) {
      for (const auto& cursor : cursors_) {
        const std::int64_t left = cursor->microsecondsLeftIfDecoded();
        if (left < 0) continue;
        // Aims 2 ms ahead of the end, within 1 to 20 ms: 15000 µs left gives a sleep of 13 ms,
        // 2500 µs gives 1 ms, and 100000 µs stays at 20 ms.
        wait = std::min(wait, std::max<std::chrono::microseconds>(kEndPoll, std::chrono::microseconds(left - 2000)));
      }
    }
    // Needs no condition: a notify missed during a fill costs one such sleep at most, and an early
    // wake-up just one more round.
    wake_.wait_for(lock, wait);
  }
}

void Engine::forward(const MixerEvent& event) {
  DeckEvent out;
  // Retired events are dealt with in readerLoop, so whatever is not Failed here is a completed
  // sound.
  out.kind = event.kind == MixerEvent::Kind::Failed ? DeckEvent::Kind::Failed : DeckEvent::Kind::Completed;
  out.cursorId = event.cursorId;
  out.chainedDeck = event.chained;
  std::lock_guard lock(listenerMutex_);
  auto& listener = listeners_[static_cast<std::size_t>(event.deck)];
  if (listener) listener(out);
}

}  // namespace audio
