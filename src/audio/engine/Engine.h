#pragma once
// The engine behind every deck player, as the window thread sees it: one output device shared by
// all decks and mixed into one stream (docs/engine.md has the threads that serve it and who owns what).
// Every public function here is for the window thread only, unless it says otherwise.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/engine/DeckReader.h"
#include "audio/engine/DeviceRun.h"
#include "audio/engine/Mixer.h"
#include "audio/engine/SpscQueue.h"
#include "audio/output/OutputDevice.h"
#include "audio/source/SoundFile.h"
#include "audio/source/StreamCursor.h"

namespace audio {

// What a deck is told from the engine's side.
struct DeckEvent {
  enum class Kind { Completed, Failed, Stalled, DeviceLost };
  Kind kind = Kind::Completed;
  std::uint64_t cursorId = 0;    // Completed, Failed: the sound that ended
  std::uint32_t generation = 0;  // DeviceLost: the device's run that ended
  int chainedDeck = -1;          // Completed: the deck whose sound started at the next frame

  static DeckEvent completed(std::uint64_t cursorId, int chainedDeck) {
    return {Kind::Completed, cursorId, 0, chainedDeck};
  }
  // The file could not be read on.
  static DeckEvent failed(std::uint64_t cursorId) { return {Kind::Failed, cursorId, 0, -1}; }
  // The deck ran dry: its file's disk or share stopped answering.
  static DeckEvent stalled(std::uint64_t cursorId) { return {Kind::Stalled, cursorId, 0, -1}; }
  static DeckEvent deviceLost(std::uint32_t generation) { return {Kind::DeviceLost, 0, generation, -1}; }
};
// Called on the device thread, or on the window thread when that thread met the end of a device run
// first: it must only hand the event over.
using DeckListener = std::function<void(const DeckEvent&)>;

// Names the sound that a play request runs on, so that its end can be told from older ones.
struct PlayTicket {
  std::uint64_t cursorId = 0;
  std::uint32_t generation = 0;
};

class TooManyDecks : public std::length_error {
 public:
  using std::length_error::length_error;
};

class Engine : private RenderTarget, private DeviceRun::Listener {
 public:
  explicit Engine(std::unique_ptr<OutputDevice> device);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A deck for the life of its player. Throws TooManyDecks. After removeDeck returns its listener
  // is never called again.
  int addDeck(DeckListener listener);
  void removeDeck(int deck) noexcept;

  // Opens the file at its start and returns with its first second buffered. The file is opened and
  // its header read on a new reader of the deck, never on this thread, and each of those waits is
  // bounded (2 s). Throws OpenError (also when the file did not answer in time), or DeviceError when
  // the output cannot be opened; no sound is open on the deck then.
  void open(int deck, const std::string& path);
  // Releases the sound (a playing one fades out). Bounded, never throws.
  void close(int deck) noexcept;
  bool isOpen(int deck) const noexcept;

  // Starts the open sound from its position, from the start when it is at its end. Throws
  // DeviceError when the output cannot sound.
  PlayTicket play(int deck);
  // Halts where the sound is (a short ramp); the next play goes on from there.
  void halt(int deck) noexcept;
  // Halts and moves to the start; returns with the start buffered, or after 100 ms at most.
  void rewind(int deck) noexcept;
  // After a deck's sound ran to its end: keeps a fresh start of it ready behind the end position.
  void noteEnded(int deck, std::uint64_t cursorId) noexcept;

  // Back to back: when `from` runs to its end, `to` (if it has a sound and is not playing) starts at
  // the very next frame. -1 for none.
  void setChainTarget(int from, int to) noexcept;
  // Whether a chained start set the deck's sound running; if so it becomes the sound of a request.
  bool adoptEarlyStart(int deck, PlayTicket& ticket) noexcept;
  // Undoes a chained start that no request took: fades it out and puts the position back.
  void undoEarlyStart(int deck) noexcept;

  std::int32_t lengthMs(int deck) const noexcept;
  // Where the deck's sound stands as the listener hears it: what the output still holds to play
  // does not count yet.
  std::int32_t positionMs(int deck) const noexcept;

  // Makes sure a device run is going with every open deck on it: starts one (again) when there is
  // none, keeping every deck where it stood, and waits (bounded) for the deck `playing` to have its
  // start read (100 ms at most), if one is about to play. Throws DeviceError.
  void ensureDevice(int playing = -1);

  // At the program's end, once every deck is closed: the output stops now (bounded), and what the
  // sound server still holds of the decks' last sound is dropped with the stream instead of being
  // heard after the window has gone. No deck is told of it.
  void stopOutput() noexcept;

  // Whether the end of the device's run `generation` is yet to be told to the operator: true once,
  // so that decks that fell silent together bring up one message.
  bool firstToReportLoss(std::uint32_t generation) noexcept;

  // Any thread: waits (bounded) until every reader has topped up its deck; false on timeout.
  bool waitUntilBuffered(std::chrono::milliseconds timeout) noexcept;
  // Tests: stalled readers fill nothing; a stalled device thread neither watches nor drains.
  void pauseReaders(bool paused) noexcept;
  void pauseDeviceWatch(bool paused) noexcept { run_->pauseWatch(paused); }
  // Any thread: how many samples of the decks' files were mended (not finite, or beyond full scale).
  std::uint64_t mendedSamples() const noexcept { return mended_->load(std::memory_order_relaxed); }
  // Any thread: the rings' underruns, and the device's own.
  std::uint64_t underruns() const noexcept { return mixer_.underruns(); }
  std::uint64_t deviceUnderflows() const noexcept { return run_->deviceUnderflows(); }
  // Benchmarks: the readers' CPU time and wake-ups, over every deck, and the device thread's.
  double readerCpuSeconds() const noexcept;
  std::uint64_t readerWakeups() const noexcept;
  double deviceThreadCpuSeconds() const noexcept { return run_->cpuSeconds(); }
  std::uint64_t deviceThreadWakeups() const noexcept { return run_->wakeups(); }

 private:
  // Where a deck stands while no device run holds it: kept until a restart has succeeded.
  struct PlaceBetweenRuns {
    std::int64_t frame = 0;
    bool atEnd = false;
  };
  struct DeckState {
    bool used = false;
    bool open = false;
    SoundFileInfo info;
    StreamCursor* cursor = nullptr;  // owned by the deck's reader
    std::uint64_t cursorId = 0;
    std::uint32_t run = 0;           // the device run the cursor was handed to
    std::uint32_t loadNumber = 0;    // of the last load or detach sent to the callback
    std::int64_t startFrame = 0;     // of the current cursor, in source frames
    bool atEnd = false;              // the cursor stands behind the sound's end: shown as its length
    int chainTo = -1;
    std::optional<PlaceBetweenRuns> betweenRuns;
  };

  // RenderTarget: prepare on the device thread, render, silentFromNow and takeCommandsWhileSilent in the callback, waitForReaders and
  // rendered on the thread of a device that renders on demand.
  void prepare(const DeviceFormat& format) noexcept override;
  void render(float* out, int frames) noexcept override;
  void waitForReaders() noexcept override;
  void rendered() noexcept override;
  bool silentFromNow() const noexcept override;
  bool takeCommandsWhileSilent() noexcept override;
  int renderAgain(int maxFrames) noexcept override { return mixer_.renderAgain(maxFrames); }
  // DeviceRun::Listener.
  void onMixerEvent(const MixerEvent& event) noexcept override;
  void onRunEnded(std::uint32_t generation) noexcept override;

  DeckState& deck(int d) noexcept { return decks_[static_cast<std::size_t>(d)]; }
  const DeckState& deck(int d) const noexcept { return decks_[static_cast<std::size_t>(d)]; }
  DeckReader& reader(int d) noexcept { return *readers_[static_cast<std::size_t>(d)]; }
  // Gives the deck a new reader for a new opening; the old one ends once it holds nothing.
  void renewReader(int deck);
  // Any thread: the cursor is freed by whichever of the deck's readers holds it.
  void releaseCursor(int deck, std::uint64_t cursorId) noexcept;
  // Any thread: every reader, current and retired, while the lock is held.
  template <typename F>
  void forEachReader(F&& f) const;
  // Whether the device run is going; when it is not, every deck's place is kept first.
  bool runLive() noexcept;
  void keepPlacesBetweenRuns() noexcept;
  // The device run did not stop in time: lets it go and makes a new one on a new device of the same
  // kind. False when the device cannot make another.
  bool replaceStuckRun();
  // Gives every open deck a cursor of the new run where it was kept; waits for the one `playing`.
  void rebuild(int playing);
  // Gives the deck a new cursor at `startFrame` of the source, replacing the old one; or, without a
  // going run, keeps that place for the rebuild. Waits up to `wait` (none when 0) for its start to be
  // buffered; false when the start was not buffered in time.
  bool replaceCursor(int deck, std::int64_t startFrame, bool atEnd, std::chrono::milliseconds wait);
  bool awaitBuffered(int deck, std::chrono::steady_clock::time_point deadline);
  // The deck lets go of its cursor; it is freed now where no callback can hold it any more.
  void letGo(int deck) noexcept;
  void send(const MixerCommand& command) noexcept;
  // The frame of the deck's source heard last: its place when the run ends.
  std::int64_t currentFrame(int deck) const noexcept;
  // Where the deck's sound stands as rendered (ahead of what is heard by what the output holds).
  std::int32_t renderedPositionMs(int deck) const noexcept;
  // The deck's position from what the callback published, the deck's own state where the callback
  // has not caught up with it yet.
  std::int32_t positionFrom(int deck, const PublishedPosition& published) const noexcept;

  SpscQueue<MixerCommand> commands_{1024};
  SpscQueue<MixerEvent> events_{4096};
  Mixer mixer_{commands_, events_};
  std::array<DeckState, kMaxDecks> decks_{};
  // Each deck's reader of its current opening; replaced only by the window thread, under the lock,
  // which the device thread takes to reach them. A replaced reader is kept (retired_) until it has
  // freed every cursor it holds: a cursor the callback lets go of later still has its reader.
  mutable std::mutex readersMutex_;
  std::array<std::shared_ptr<DeckReader>, kMaxDecks> readers_{};
  std::vector<std::shared_ptr<DeckReader>> retired_;
  bool readersPaused_ = false;
  MendCount mended_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::mutex listenerMutex_;
  std::array<DeckListener, kMaxDecks> listeners_{};
  DeviceFormat format_{};
  std::uint64_t nextCursorId_ = 1;
  std::uint32_t rebuiltFor_ = 0;    // the run every open deck has a cursor of
  std::uint32_t lossReported_ = 0;  // the run whose end the operator was told of
  // Runs let go of because their thread was stuck in a call of their device; never destroyed, since
  // that thread may come back.
  std::vector<std::unique_ptr<DeviceRun>> abandoned_;
  std::unique_ptr<DeviceRun> run_;  // last: its thread goes first
};

}  // namespace audio
