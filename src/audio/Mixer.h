#pragma once
// The audio callback's side of the engine: it mixes every open deck into the output, applies the
// commands the window thread queued, publishes each deck's position, and reports each sound's end
// and each cursor it no longer needs. It never blocks, locks, allocates or calls into the system.
#include <array>
#include <atomic>
#include <cstdint>

#include "audio/SpscQueue.h"

namespace audio {

class StreamCursor;

inline constexpr int kMaxDecks = 16;

struct MixerCommand {
  enum class Op : std::uint8_t { Load, Start, Halt, SetChain };
  Op op = Op::Start;
  std::int8_t deck = 0;
  std::int8_t chainTo = -1;  // SetChain
  bool parked = false;       // Load: report the position as the end until the next start
  std::uint32_t seq = 0;     // Load: the deck's number for this cursor
  StreamCursor* cursor = nullptr;  // Load: nullptr detaches the deck
};

struct MixerEvent {
  enum class Kind : std::uint8_t { Completed, Failed, Retired };
  Kind kind = Kind::Completed;
  std::int8_t deck = 0;
  std::int8_t chained = -1;  // Completed: the deck started at the very next frame, or -1
  std::uint64_t cursorId = 0;
};

class Mixer {
 public:
  Mixer(SpscQueue<MixerCommand>& commands, SpscQueue<MixerEvent>& events) : commands_(commands), events_(events) {}

  // Only while no device calls render(): forgets every deck and cursor.
  void reset(int deviceRate) noexcept;

  void render(float* out, int frames) noexcept;

  // Window thread: (seq << 32) | parked bit | milliseconds of the deck's current cursor.
  static constexpr std::uint64_t kParkedBit = 0x80000000u;
  static constexpr std::uint64_t kMsMask = 0x7fffffffu;
  std::uint64_t publishedPosition(int deck) const noexcept {
    return position_[static_cast<std::size_t>(deck)].load(std::memory_order_acquire);
  }
  // Window thread: takes the seq of a cursor that a chained start set running (0: none), and the
  // device frames it had played before that start.
  std::uint32_t takeEarlyStart(int deck, std::uint64_t& framesBefore) noexcept;
  std::uint64_t underruns() const noexcept { return underruns_.load(std::memory_order_relaxed); }
  // Whether any deck was sounding in the last period (the reader polls faster then).
  bool sounding() const noexcept { return sounding_.load(std::memory_order_relaxed); }

 private:
  struct Voice {
    StreamCursor* cursor = nullptr;
    std::uint32_t seq = 0;
    bool parked = false;
    bool active = false;  // reading the ring (also while fading out)
    bool ended = false;   // the cursor has been played to its end
    int level = 0, target = 0;  // gain in steps of the ramp: 0 silent, rampFrames_ full
    std::uint64_t consumed = 0;  // device frames played from this cursor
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
  void start(Voice& voice) noexcept;
  void renderVoice(int deck, float* out, int from, int to) noexcept;
  void renderTail(Deck& deck, float* out, int frames) noexcept;
  void endVoice(int deck, float* out, int at, int to) noexcept;
  void retire(StreamCursor* cursor, int deck) noexcept;
  void publish(int deck) noexcept;
  // Reads up to `count` frames and adds them with the gain ramping towards `target`; a fade-out
  // reads no further than its last audible frame.
  int mixFrom(StreamCursor* cursor, float* out, int count, int& level, int target) noexcept;

  SpscQueue<MixerCommand>& commands_;
  SpscQueue<MixerEvent>& events_;
  std::array<Deck, kMaxDecks> decks_{};
  int rate_ = 48000;
  int rampFrames_ = 240;
  std::uint64_t stamp_ = 0;
  std::array<std::atomic<std::uint64_t>, kMaxDecks> position_{};
  std::array<std::atomic<std::uint32_t>, kMaxDecks> earlyStart_{};
  std::array<std::atomic<std::uint64_t>, kMaxDecks> earlyFrom_{};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<bool> sounding_{false};
  static constexpr int kBlock = 256;
  float scratch_[kBlock * 2] = {};
};

}  // namespace audio
