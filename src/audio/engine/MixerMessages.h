#pragma once
// The small records that cross into and out of the audio callback: the commands the window thread
// queues for it, the events it queues back, and what it publishes of each deck in atomics. Each has
// named constructors, and each packed value is packed and unpacked here and nowhere else.
#include <atomic>
#include <cstdint>

namespace audio {

class StreamCursor;

inline constexpr int kMaxDecks = 16;

// Everything the callback shares through atomics must be lock-free, or the callback could block.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Window thread → callback.
struct MixerCommand {
  enum class Op : std::uint8_t { Load, Detach, Start, Halt, SetChain };
  Op op = Op::Start;
  std::int8_t deck = 0;
  std::int8_t chainTo = -1;        // SetChain
  bool atEnd = false;              // Load: report the position as the end until the next start
  // Load, Detach: counts the deck's loads, so that what the callback publishes names the load it is of.
  std::uint32_t loadNumber = 0;
  StreamCursor* cursor = nullptr;  // Load

  // The deck plays from `cursor` from now on; the cursor it held is let go of (after a fade if it sounds).
  static MixerCommand load(int deck, StreamCursor* cursor, std::uint32_t loadNumber, bool atEnd) noexcept {
    return {Op::Load, static_cast<std::int8_t>(deck), -1, atEnd, loadNumber, cursor};
  }
  // The deck holds no cursor any more.
  static MixerCommand detach(int deck, std::uint32_t loadNumber) noexcept {
    return {Op::Detach, static_cast<std::int8_t>(deck), -1, false, loadNumber, nullptr};
  }
  static MixerCommand start(int deck) noexcept { return {Op::Start, static_cast<std::int8_t>(deck), -1, false, 0, nullptr}; }
  // Fades out and halts where the sound is.
  static MixerCommand halt(int deck) noexcept { return {Op::Halt, static_cast<std::int8_t>(deck), -1, false, 0, nullptr}; }
  // When `deck` runs to its end, `to` starts at the very next frame (-1: none).
  static MixerCommand chain(int deck, int to) noexcept {
    return {Op::SetChain, static_cast<std::int8_t>(deck), static_cast<std::int8_t>(to), false, 0, nullptr};
  }
};

// Callback → the device thread.
struct MixerEvent {
  enum class Kind : std::uint8_t { Completed, Failed, Stalled, Retired, RenderedAgain };
  Kind kind = Kind::Completed;
  std::int8_t deck = 0;
  std::int8_t chained = -1;  // Completed: the deck started at the very next frame, or -1
  std::uint64_t cursorId = 0;
  // Told once this many frames of the run's output have been heard (an end: the frame after the
  // deck's last one). RenderedAgain: how many events the callback had told before the render it
  // went back to; those told since are taken back.
  std::uint64_t heardAt = 0;

  // The cursor was played to its end (`failed`: its file could not be read on).
  static MixerEvent ended(int deck, std::uint64_t cursorId, bool failed, int chained, std::uint64_t heardAt) noexcept {
    return {failed ? Kind::Failed : Kind::Completed, static_cast<std::int8_t>(deck), static_cast<std::int8_t>(chained),
            cursorId, heardAt};
  }
  // The cursor's ring stayed dry while its file was still being read: its disk or share stopped
  // answering, and the deck's play ended there.
  static MixerEvent stalled(int deck, std::uint64_t cursorId, std::uint64_t heardAt) noexcept {
    return {Kind::Stalled, static_cast<std::int8_t>(deck), -1, cursorId, heardAt};
  }
  // The callback no longer reads the cursor: it may be freed once what it gave has been heard.
  static MixerEvent retired(int deck, std::uint64_t cursorId, std::uint64_t heardAt) noexcept {
    return {Kind::Retired, static_cast<std::int8_t>(deck), -1, cursorId, heardAt};
  }
  // The callback went back to an earlier render to render again what was not heard yet: what it
  // told since (the events from number `eventsBefore` on) did not happen.
  static MixerEvent renderedAgain(std::uint64_t eventsBefore) noexcept {
    return {Kind::RenderedAgain, 0, -1, 0, eventsBefore};
  }
};

// A deck's position as the callback publishes it: which load it belongs to (the deck's load number),
// whether the deck stands at its end, and whole milliseconds of the source.
struct PublishedPosition {
  std::uint32_t loadNumber = 0;
  bool atEnd = false;
  std::int32_t ms = 0;

  static constexpr std::uint64_t kAtEndBit = 0x80000000u;
  static constexpr std::uint64_t kMsMask = 0x7fffffffu;
  std::uint64_t pack() const noexcept {
    return (std::uint64_t{loadNumber} << 32) | (atEnd ? kAtEndBit : 0) | (static_cast<std::uint64_t>(ms) & kMsMask);
  }
  static PublishedPosition unpack(std::uint64_t v) noexcept {
    return {static_cast<std::uint32_t>(v >> 32), (v & kAtEndBit) != 0, static_cast<std::int32_t>(v & kMsMask)};
  }
};

// What a deck's output is doing, for the schedules of the threads that serve it: silent, sounding
// while its file is still being decoded, or sounding with a known number of frames left to play.
struct DeckActivity {
  bool sounding = false;
  std::int64_t framesLeft = -1;  // once everything is decoded; -1 while decoding goes on

  static constexpr std::int64_t kSilent = -2;
  std::int64_t pack() const noexcept { return sounding ? (framesLeft < 0 ? -1 : framesLeft) : kSilent; }
  static DeckActivity unpack(std::int64_t v) noexcept {
    if (v == kSilent) return {};
    return {true, v < 0 ? -1 : v};
  }
};

}  // namespace audio
