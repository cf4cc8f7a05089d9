#pragma once
// The audio callback's side of the engine: it mixes every open deck into the output, applies the
// commands the window thread queued, publishes each deck's position and activity, and reports each
// sound's end and each cursor it no longer needs. It never blocks, locks, allocates or calls into
// the system.
//
// A deck whose ring stays dry for kDrySeconds while its file is still being read (its disk or share
// stopped answering) ends its play there, as a failure; the output itself is kept within full scale.
//
// No event is ever lost: a command is applied only while the event queue has room for everything
// the mixer could report before the next command (every deck's end and every fade's retirement);
// commands that would not fit wait in their queue for a later period.
#include <array>
#include <atomic>
#include <cstdint>

#include "audio/engine/MixerMessages.h"
#include "audio/engine/SpscQueue.h"

namespace audio {

class Mixer {
 public:
  // Room the event queue must keep before a command is applied: each deck can still end its voice
  // and retire its fading tail, and the command itself can retire one cursor more.
  static constexpr std::size_t kEventReserve = 2 * kMaxDecks + 2;
  // How long a sounding deck may find its ring empty before its play ends: beyond the seconds its
  // ring already covers, as long as the window waits on a disk.
  static constexpr double kDrySeconds = 2.0;

  Mixer(SpscQueue<MixerCommand>& commands, SpscQueue<MixerEvent>& events);

  // Device thread, while no callback runs: forgets every deck and cursor, for a run at this rate.
  void reset(int deviceRate) noexcept;

  // Audio callback.
  void render(float* out, int frames) noexcept;
  // Audio callback, or a device's own thread while no callback can run (libpulse's loop locked),
  // while the device asks for no periods: applies the queued commands without rendering a frame.
  void applyCommands() noexcept;

  // Any thread.
  PublishedPosition publishedPosition(int deck) const noexcept {
    return PublishedPosition::unpack(position_[static_cast<std::size_t>(deck)].load(std::memory_order_acquire));
  }
  DeckActivity activity(int deck) const noexcept {
    return DeckActivity::unpack(activity_[static_cast<std::size_t>(deck)].load(std::memory_order_relaxed));
  }
  // Audio callback, or a device's own thread while no callback can run: goes back over at most
  // `maxFrames` of what was rendered, to the start of an earlier render, so that the output can
  // render them again with the commands that came since (rewriting what it has not played yet).
  // Never past a command applied: what it brought about stands. What was told since (an end, a
  // retirement: held by the device thread until heard) is taken back. Returns the frames gone back
  // (0: none).
  int renderAgain(int maxFrames) noexcept;

  // Any thread: the deck's position as it stood once `heardFrame` frames of the run's output were out
  // (at the last render that ended there or before; the oldest one kept when none goes back that
  // far). False when none is kept yet in this run: the newest position is all there is.
  bool positionAtFrame(int deck, std::uint64_t heardFrame, PublishedPosition& position) const noexcept;
  // Any thread: the frames rendered in this run so far.
  std::uint64_t framesRendered() const noexcept { return rendered_.load(std::memory_order_acquire); }
  int rate() const noexcept { return rate_.load(std::memory_order_relaxed); }
  // Whether commands wait for the callback (a deck may be about to sound).
  bool commandsWaiting() const noexcept { return commands_.waiting(); }
  std::uint64_t underruns() const noexcept { return underruns_.load(std::memory_order_relaxed); }

  // Window thread: takes the load number of a cursor that a chained start set running (0: none), and the
  // device frames it had played before that start.
  std::uint32_t takeEarlyStart(int deck, std::uint64_t& framesBefore) noexcept;

 private:
  struct Voice {
    StreamCursor* cursor = nullptr;
    std::uint32_t loadNumber = 0;
    bool atEnd = false;
    bool active = false;  // reading the ring (also while fading out)
    bool ended = false;   // the cursor has been played to its end
    bool endedShort = false;  // its play ended as a failure, where the sound was, not at its end
    int level = 0, target = 0;  // gain in steps of the ramp: 0 silent, rampFrames_ full
    std::uint64_t consumed = 0;  // device frames played from this cursor
    std::int64_t dry = 0;        // frames its ring has failed to give since it last gave a whole period
    std::uint64_t stamp = 0;     // the render call that last mixed it
  };
  struct Tail {  // a replaced cursor still fading out
    StreamCursor* cursor = nullptr;
    int level = 0;
  };
  struct Deck {
    Voice voice;
    Tail tail;
    int chainTo = -1;
  };

  void apply(const MixerCommand& command) noexcept;
  void hold(int deck, StreamCursor* cursor, std::uint32_t loadNumber, bool atEnd) noexcept;
  void start(Voice& voice) noexcept;
  void renderVoice(int deck, float* out, int from, int to) noexcept;
  void renderTail(int deck, float* out, int frames) noexcept;
  void endVoice(int deck, float* out, int at, int to, bool stalled = false) noexcept;
  void retire(StreamCursor* cursor, int deck) noexcept;
  // Tells the device thread, counting what was told.
  void push(const MixerEvent& event) noexcept;
  void publish(int deck) noexcept;
  void publishActivity() noexcept;
  // Keeps every deck's published position with the frame it stands at, for positionAtFrame.
  void keepPositions() noexcept;
  // Reads up to `count` frames and adds them with the gain ramping towards `target`; a fade-out
  // reads no further than its last audible frame.
  int mixFrom(StreamCursor* cursor, float* out, int count, int& level, int target) noexcept;

  SpscQueue<MixerCommand>& commands_;
  SpscQueue<MixerEvent>& events_;
  std::array<Deck, kMaxDecks> decks_{};
  std::atomic<int> rate_{48000};
  int rampFrames_ = 240;
  std::int64_t dryLimit_ = 96000;
  std::uint64_t stamp_ = 0;
  std::array<std::atomic<std::uint64_t>, kMaxDecks> position_{};
  std::array<std::atomic<std::int64_t>, kMaxDecks> activity_{};
  std::array<std::atomic<std::uint32_t>, kMaxDecks> earlyStart_{};
  std::array<std::atomic<std::uint64_t>, kMaxDecks> earlyFrom_{};
  std::atomic<std::uint64_t> underruns_{0};
  // The positions of the last renders, each with the frame it ends at, written by the callback and
  // read by any thread: an entry's sequence number is odd while it is written, so that a reader can
  // tell a torn read.
  struct KeptPositions {
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> frame{0};
    std::array<std::atomic<std::uint64_t>, kMaxDecks> position{};
  };
  static constexpr std::size_t kKept = 256;  // well over the deepest queue, in the smallest periods
  std::array<KeptPositions, kKept> kept_{};
  std::atomic<std::uint64_t> keptCount_{0};
  std::uint64_t frame_ = 0;  // rendered in this run: the callback's own count
  // Every voice's state at the start of each of the last renders (after the commands it applied),
  // with where each cursor's ring stood, for renderAgain().
  struct Snapshot {
    std::uint64_t frame = 0, stamp = 0, events = 0;
    std::array<Deck, kMaxDecks> decks{};
    std::array<std::uint64_t, kMaxDecks> voiceRead{}, tailRead{};
    std::array<std::uint32_t, kMaxDecks> earlyStart{};
  };
  static constexpr std::size_t kSnapshots = 96;
  void takeSnapshot() noexcept;
  std::array<Snapshot, kSnapshots> snapshots_{};
  std::uint64_t snapshotCount_ = 0;
  // No rewind goes back before this frame: where the last command was applied.
  std::uint64_t settledFrame_ = 0;
  std::uint64_t eventsTold_ = 0;  // in this run
  std::atomic<std::uint64_t> rendered_{0};
  static constexpr int kBlock = 256;
  float scratch_[kBlock * 2] = {};
};

}  // namespace audio
