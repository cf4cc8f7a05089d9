#include "audio/engine/Mixer.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/RealtimeScope.h"
#include "audio/source/SampleMend.h"
#include "audio/source/StreamCursor.h"

namespace audio {

namespace {
constexpr double kRampSeconds = 0.005;  // a stop is a ramp of a few milliseconds, not a click
}

Mixer::Mixer(SpscQueue<MixerCommand>& commands, SpscQueue<MixerEvent>& events)
    : commands_(commands), events_(events) {
  for (auto& a : activity_) a.store(DeckActivity{}.pack(), std::memory_order_relaxed);
}

void Mixer::reset(int deviceRate) noexcept {
  rate_.store(deviceRate, std::memory_order_relaxed);
  rampFrames_ = std::max(1, static_cast<int>(std::lround(deviceRate * kRampSeconds)));
  dryLimit_ = static_cast<std::int64_t>(deviceRate * kDrySeconds);
  decks_ = {};
  for (auto& p : position_) p.store(0, std::memory_order_relaxed);
  for (auto& a : activity_) a.store(DeckActivity{}.pack(), std::memory_order_relaxed);
  for (auto& e : earlyStart_) e.store(0, std::memory_order_relaxed);
  keptCount_.store(0, std::memory_order_release);
  snapshotCount_ = 0;
  settledFrame_ = 0;
  eventsTold_ = 0;
  frame_ = 0;
  rendered_.store(0, std::memory_order_release);
  keepPositions();  // before anything is heard, nothing stands anywhere
  MixerCommand stale;
  while (commands_.pop(stale)) {
  }
}

std::uint32_t Mixer::takeEarlyStart(int deck, std::uint64_t& framesBefore) noexcept {
  const auto i = static_cast<std::size_t>(deck);
  const std::uint32_t loadNumber = earlyStart_[i].exchange(0, std::memory_order_acq_rel);
  framesBefore = earlyFrom_[i].load(std::memory_order_relaxed);
  return loadNumber;
}

void Mixer::render(float* out, int frames) noexcept {
  RealtimeScope scope;
  MixerCommand command;
  bool applied = false;
  while (events_.freeSlots() >= kEventReserve && commands_.pop(command)) {
    apply(command);
    applied = true;
  }
  if (applied) settledFrame_ = frame_;
  takeSnapshot();
  std::fill_n(out, frames * 2, 0.0f);
  ++stamp_;
  for (int d = 0; d < kMaxDecks; ++d) {
    renderTail(d, out, frames);
    if (decks_[static_cast<std::size_t>(d)].voice.stamp != stamp_) renderVoice(d, out, 0, frames);
  }
  // Every deck is within full scale on its own; their sum is clipped here, once, never wrapped.
  for (int i = 0; i < frames * 2; ++i) out[i] = withinFullScale(out[i]);
  frame_ += static_cast<std::uint64_t>(frames);
  for (int d = 0; d < kMaxDecks; ++d) publish(d);
  publishActivity();
  keepPositions();
  rendered_.store(frame_, std::memory_order_release);
}

void Mixer::applyCommands() noexcept {
  RealtimeScope scope;
  MixerCommand command;
  while (events_.freeSlots() >= kEventReserve && commands_.pop(command)) apply(command);
  settledFrame_ = frame_;
  publishActivity();
  keepPositions();  // where the decks stand once what was rendered before has been heard
}

void Mixer::takeSnapshot() noexcept {
  Snapshot& snap = snapshots_[snapshotCount_ % kSnapshots];
  snap.frame = frame_;
  snap.stamp = stamp_;
  snap.events = eventsTold_;
  snap.decks = decks_;
  for (std::size_t d = 0; d < kMaxDecks; ++d) {
    const Deck& deck = decks_[d];
    snap.voiceRead[d] = deck.voice.cursor ? deck.voice.cursor->readCount() : 0;
    snap.tailRead[d] = deck.tail.cursor ? deck.tail.cursor->readCount() : 0;
    snap.earlyStart[d] = earlyStart_[d].load(std::memory_order_relaxed);
  }
  ++snapshotCount_;
}

int Mixer::renderAgain(int maxFrames) noexcept {
  RealtimeScope scope;
  // Room for the word that events are taken back, and for those told again.
  if (maxFrames <= 0 || snapshotCount_ == 0 || events_.freeSlots() < 2 * kEventReserve + 1) return 0;
  const std::uint64_t back = static_cast<std::uint64_t>(maxFrames);
  const std::uint64_t earliest = std::max(settledFrame_, frame_ > back ? frame_ - back : 0);
  // The oldest render kept that starts at or after `earliest`, each of whose rings still holds what
  // it read since.
  const std::uint64_t oldest = snapshotCount_ > kSnapshots ? snapshotCount_ - kSnapshots : 0;
  for (std::uint64_t i = oldest; i < snapshotCount_; ++i) {
    const Snapshot& snap = snapshots_[i % kSnapshots];
    if (snap.frame < earliest || snap.frame >= frame_) continue;
    bool fits = true;
    for (std::size_t d = 0; d < kMaxDecks && fits; ++d) {
      const Deck& then = snap.decks[d];
      const Deck& now = decks_[d];
      // The same cursors, each not further on than its ring keeps.
      if (then.voice.cursor != now.voice.cursor || then.tail.cursor != now.tail.cursor) fits = false;
      else if (now.voice.cursor && now.voice.cursor->readCount() - snap.voiceRead[d] >
                                       static_cast<std::uint64_t>(rate() * StreamCursor::kRewindSeconds))
        fits = false;
      else if (now.tail.cursor && now.tail.cursor->readCount() - snap.tailRead[d] >
                                      static_cast<std::uint64_t>(rate() * StreamCursor::kRewindSeconds))
        fits = false;
    }
    if (!fits) continue;
    for (std::size_t d = 0; d < kMaxDecks; ++d) {
      const Deck& then = snap.decks[d];
      if (then.voice.cursor) then.voice.cursor->rewindTo(snap.voiceRead[d]);
      if (then.tail.cursor) then.tail.cursor->rewindTo(snap.tailRead[d]);
      // A chained start set since goes with its end; one set before stays as the window thread
      // left it (it may have taken it meanwhile).
      if (snap.earlyStart[d] == 0) earlyStart_[d].store(0, std::memory_order_release);
    }
    if (eventsTold_ != snap.events) push(MixerEvent::renderedAgain(snap.events));
    decks_ = snap.decks;
    stamp_ = snap.stamp;
    const int gone = static_cast<int>(frame_ - snap.frame);
    frame_ = snap.frame;
    snapshotCount_ = i;  // the next render keeps its own state here
    rendered_.store(frame_, std::memory_order_release);
    return gone;
  }
  return 0;
}

void Mixer::publishActivity() noexcept {
  for (int d = 0; d < kMaxDecks; ++d) {
    const Deck& deck = decks_[static_cast<std::size_t>(d)];
    DeckActivity activity;
    activity.sounding = deck.voice.active || deck.tail.cursor;
    if (deck.voice.active) activity.framesLeft = deck.voice.cursor->framesLeftIfDecoded();
    activity_[static_cast<std::size_t>(d)].store(activity.pack(), std::memory_order_relaxed);
  }
}

void Mixer::keepPositions() noexcept {
  const std::uint64_t n = keptCount_.load(std::memory_order_relaxed);
  KeptPositions& entry = kept_[n % kKept];
  // Sequentially consistent throughout (no fences, which the thread sanitizer cannot follow): a
  // reader that sees any of these stores sees the odd sequence number before it.
  entry.sequence.store(2 * n + 1);
  entry.frame.store(frame_);
  for (std::size_t d = 0; d < kMaxDecks; ++d) entry.position[d].store(position_[d].load(std::memory_order_relaxed));
  entry.sequence.store(2 * n + 2);
  keptCount_.store(n + 1, std::memory_order_release);
}

bool Mixer::positionAtFrame(int deck, std::uint64_t heardFrame, PublishedPosition& position) const noexcept {
  const std::uint64_t count = keptCount_.load(std::memory_order_acquire);
  const auto d = static_cast<std::size_t>(deck);
  bool found = false;
  // Newest first; the entry the callback may be writing next is left alone.
  for (std::uint64_t i = count; i-- > 0 && count - i < kKept;) {
    const KeptPositions& entry = kept_[i % kKept];
    const std::uint64_t before = entry.sequence.load();
    const std::uint64_t frame = entry.frame.load();
    const std::uint64_t packed = entry.position[d].load();
    if (before != 2 * i + 2 || entry.sequence.load() != before) break;  // overwritten meanwhile
    position = PublishedPosition::unpack(packed);  // the oldest kept, should none be old enough
    found = true;
    if (frame <= heardFrame) return true;
  }
  return found;
}

void Mixer::apply(const MixerCommand& c) noexcept {
  Deck& deck = decks_[static_cast<std::size_t>(c.deck)];
  Voice& voice = deck.voice;
  switch (c.op) {
    case MixerCommand::Op::Load:
      hold(c.deck, c.cursor, c.loadNumber, c.atEnd);
      break;
    case MixerCommand::Op::Detach:
      hold(c.deck, nullptr, c.loadNumber, false);
      break;
    case MixerCommand::Op::Start:
      start(voice);
      break;
    case MixerCommand::Op::Halt:
      if (voice.active) voice.target = 0;
      break;
    case MixerCommand::Op::SetChain:
      deck.chainTo = c.chainTo;
      break;
  }
}

void Mixer::hold(int d, StreamCursor* cursor, std::uint32_t loadNumber, bool atEnd) noexcept {
  Deck& deck = decks_[static_cast<std::size_t>(d)];
  Voice& voice = deck.voice;
  StreamCursor* old = voice.cursor;
  if (old && voice.active && voice.level > 0) {
    if (deck.tail.cursor) retire(deck.tail.cursor, d);
    deck.tail = {old, voice.level};
  } else if (old) {
    retire(old, d);
  }
  voice = Voice{};
  voice.cursor = cursor;
  voice.loadNumber = loadNumber;
  voice.atEnd = atEnd;
  publish(d);
}

void Mixer::start(Voice& voice) noexcept {
  if (!voice.cursor) return;
  voice.atEnd = false;
  if (voice.ended) {
    // Played out already: answer at once, as a sound of no length would be.
    voice.ended = false;
    voice.active = true;
    voice.target = rampFrames_;
    return;
  }
  const bool atStart = voice.cursor->startFrame() == 0 && voice.consumed == 0;
  if (!voice.active) voice.level = atStart ? rampFrames_ : 0;  // a resume part-way ramps in
  voice.active = true;
  voice.target = rampFrames_;
}

int Mixer::mixFrom(StreamCursor* cursor, float* out, int count, int& level, int target) noexcept {
  const float step = 1.0f / static_cast<float>(rampFrames_);
  int done = 0;
  while (done < count) {
    int want = std::min(kBlock, count - done);
    if (target == 0) want = std::min(want, level);
    if (want <= 0) break;
    const int got = static_cast<int>(cursor->read(scratch_, static_cast<std::size_t>(want)));
    float* o = out + 2 * done;
    if (level == target) {
      for (int i = 0; i < 2 * got; ++i) o[i] += scratch_[i];
    } else {
      for (int f = 0; f < got; ++f) {
        float gain = 1.0f;
        if (target > level) gain = static_cast<float>(++level) * step;       // in: 1/R ... 1
        else if (target < level) gain = static_cast<float>(level--) * step;  // out: 1 ... 1/R
        o[2 * f] += scratch_[2 * f] * gain;
        o[2 * f + 1] += scratch_[2 * f + 1] * gain;
      }
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

void Mixer::renderTail(int d, float* out, int frames) noexcept {
  Tail& tail = decks_[static_cast<std::size_t>(d)].tail;
  if (!tail.cursor) return;
  const int got = mixFrom(tail.cursor, out, frames, tail.level, 0);
  // A dry ring (its file stalled) has nothing left to fade.
  if (tail.level == 0 || got == 0 || tail.cursor->drained() || tail.cursor->failed()) {
    retire(tail.cursor, d);
    tail.cursor = nullptr;
  }
}

void Mixer::renderVoice(int d, float* out, int from, int to) noexcept {
  Voice& voice = decks_[static_cast<std::size_t>(d)].voice;
  voice.stamp = stamp_;
  if (!voice.active || !voice.cursor) return;
  const int wanted = to - from;
  const int got = mixFrom(voice.cursor, out + 2 * from, wanted, voice.level, voice.target);
  voice.consumed += static_cast<std::uint64_t>(got);
  if (voice.cursor->drained()) {
    // Its last sample is out: the end is told now, not one period later.
    endVoice(d, out, from + got, to);
  } else if (voice.target == 0 && (voice.level == 0 || got < wanted)) {
    // Halted after the ramp's last audible frame, or where its ring ran dry: nothing is left to fade.
    voice.level = 0;
    voice.active = false;
  } else if (got < wanted) {
    underruns_.fetch_add(1, std::memory_order_relaxed);
    voice.dry += wanted - got;
    if (voice.dry >= dryLimit_) endVoice(d, out, from + got, to, true);
  } else {
    voice.dry = 0;
  }
}

void Mixer::endVoice(int d, float* out, int at, int to, bool stalled) noexcept {
  Deck& deck = decks_[static_cast<std::size_t>(d)];
  Voice& voice = deck.voice;
  voice.active = false;
  voice.ended = true;
  const bool failed = stalled || voice.cursor->failed();
  voice.endedShort = failed;
  int chained = -1;
  // Back to back: the next deck's first frame follows this deck's last one in the same buffer.
  if (!failed && deck.chainTo >= 0 && deck.chainTo != d) {
    const int n = deck.chainTo;
    Voice& next = decks_[static_cast<std::size_t>(n)].voice;
    if (next.cursor && !next.active && !next.ended && !next.cursor->failed()) {
      earlyFrom_[static_cast<std::size_t>(n)].store(next.consumed, std::memory_order_relaxed);
      earlyStart_[static_cast<std::size_t>(n)].store(next.loadNumber, std::memory_order_release);
      start(next);
      renderVoice(n, out, at, to);
      chained = n;
    }
  }
  publish(d);
  // Always fits: commands are applied only while the queue keeps room for every end (see the header).
  // Told once its last frame has been heard.
  const std::uint64_t heardAt = frame_ + static_cast<std::uint64_t>(at);
  push(stalled ? MixerEvent::stalled(d, voice.cursor->id(), heardAt)
               : MixerEvent::ended(d, voice.cursor->id(), failed, chained, heardAt));
}

void Mixer::retire(StreamCursor* cursor, int deck) noexcept {
  push(MixerEvent::retired(deck, cursor->id(), frame_));  // always fits, as an end does
}

void Mixer::push(const MixerEvent& event) noexcept {
  events_.push(event);
  ++eventsTold_;
}

void Mixer::publish(int d) noexcept {
  const Voice& voice = decks_[static_cast<std::size_t>(d)].voice;
  if (!voice.cursor) return;
  std::int64_t ms = voice.cursor->lengthMs();
  // A play that failed stands where its sound was when it failed, not at the end.
  if (!voice.atEnd && (!voice.ended || voice.endedShort)) {
    // In source frames first: a frame count times the rates and 1000 overflows for hours of sound
    // at the highest rates.
    const std::int64_t src = voice.cursor->sourceRate();
    const std::int64_t rate = rate_.load(std::memory_order_relaxed);
    const auto consumed = static_cast<std::int64_t>(voice.consumed);
    const std::int64_t frames = voice.cursor->startFrame() + consumed / rate * src + consumed % rate * src / rate;
    ms = std::min<std::int64_t>(ms, framesToMs(frames, static_cast<int>(src)));
  }
  const PublishedPosition position{voice.loadNumber, voice.atEnd, static_cast<std::int32_t>(ms)};
  position_[static_cast<std::size_t>(d)].store(position.pack(), std::memory_order_release);
}

}  // namespace audio
