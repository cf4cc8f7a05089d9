#pragma once
// The engine behind every deck player: one output device shared by all decks and mixed into one
// stream, one reader thread that streams every open file ahead of the audio callback, and the
// bookkeeping the window thread needs. Every call here is made on the window thread; listeners are
// called on the reader thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/Mixer.h"
#include "audio/OutputDevice.h"
#include "audio/SoundFile.h"
#include "audio/SpscQueue.h"

namespace audio {

class StreamCursor;

// What a deck is told from the engine's side, on the reader thread.
struct DeckEvent {
  enum class Kind { Completed, Failed, DeviceLost };
  Kind kind = Kind::Completed;
  std::uint64_t cursorId = 0;    // Completed, Failed: the sound that ended
  std::uint32_t generation = 0;  // DeviceLost: the device's run that was lost
  int chainedDeck = -1;          // Completed: the deck whose sound started at the next frame
};
using DeckListener = std::function<void(const DeckEvent&)>;

// Names the sound that a play request runs on, so that its end can be told from older ones.
struct PlayTicket {
  std::uint64_t cursorId = 0;
  std::uint32_t generation = 0;
};

class Engine : private RenderTarget {
 public:
  explicit Engine(std::unique_ptr<OutputDevice> device);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A deck for the life of its player. After removeDeck returns its listener is never called again.
  int addDeck(DeckListener listener);
  void removeDeck(int deck) noexcept;

  // Opens the file at its start and returns with its first second buffered. Throws OpenError, or
  // DeviceError when the output cannot be opened; no sound is open on the deck then.
  void open(int deck, const std::string& path);
  // Releases the sound (a playing one fades out). Bounded, never throws.
  void close(int deck) noexcept;
  bool isOpen(int deck) const noexcept;
  const std::string& path(int deck) const;

  // Starts the open sound from its position, from the start when it is at its end. Throws
  // DeviceError when the output cannot sound.
  PlayTicket play(int deck);
  // Halts where the sound is (a short ramp); the next play goes on from there.
  void halt(int deck) noexcept;
  // Halts and moves to the start; returns with the start buffered (bounded).
  void rewind(int deck) noexcept;
  // After a deck's sound ran to its end: keeps a fresh start of it ready behind the end position.
  void noteEnded(int deck, std::uint64_t cursorId) noexcept;

  // Back to back: when `from` runs to its end, `to` (if it has a sound and is not playing) starts at
  // the very next frame. -1 for none.
  void setChainTarget(int from, int to) noexcept;
  // Whether a chained start set the deck's sound running; if so it becomes the sound of a request.
  bool adoptEarlyStart(int deck, PlayTicket& ticket) noexcept;
  // Undoes a chained start that no request took: fades it out and puts the position back.
  void settleEarlyStart(int deck) noexcept;

  std::int32_t lengthMs(int deck) const noexcept;
  std::int32_t positionMs(int deck) const noexcept;

  // Opens the output device if it is not running (again). Throws DeviceError.
  void ensureDevice();
  bool deviceRunning() const noexcept { return running_; }
  DeviceFormat format() const noexcept { return format_; }

  // Whether the loss of the device's run `generation` is yet to be told to the operator: true once,
  // so that decks that fell silent together bring up one message.
  bool firstToReportLoss(std::uint32_t generation) noexcept {
    if (generation == lossReported_) return false;
    lossReported_ = generation;
    return true;
  }

  // Waits (bounded) until the reader has topped up every stream; false on timeout.
  bool waitUntilBuffered(std::chrono::milliseconds timeout) noexcept;
  // Test hook: a stalled reader stops filling (it still delivers events).
  void pauseReader(bool paused) noexcept;
  std::uint64_t underruns() const noexcept { return mixer_.underruns(); }
  // Benchmarks: the CPU time the reader thread has used.
  double readerCpuSeconds() const noexcept;

 private:
  struct DeckState {
    bool used = false;
    bool open = false;
    SoundFileInfo info;
    StreamCursor* cursor = nullptr;  // owned by the reader's list
    std::uint64_t cursorId = 0;
    std::uint32_t seq = 0;
    std::int64_t startFrame = 0;  // of the current cursor, in source frames
    bool parked = false;
    int chainTo = -1;
  };

  void prepare(const DeviceFormat& format) noexcept override;
  void render(float* out, int frames) noexcept override;
  void settle() noexcept override;

  void startDevice();
  void stopDevice() noexcept;
  // Gives the deck a new cursor at `startFrame` of the source, replacing the old one.
  void replaceCursor(int deck, std::int64_t startFrame, bool parked, bool waitBuffered);
  void send(const MixerCommand& command) noexcept;
  std::int64_t currentFrame(int deck) const noexcept;
  void readerLoop();
  void forward(const MixerEvent& event);

  std::unique_ptr<OutputDevice> device_;
  SpscQueue<MixerCommand> commands_{1024};
  SpscQueue<MixerEvent> events_{4096};
  Mixer mixer_{commands_, events_};
  DeviceFormat format_{};
  bool running_ = false;
  std::atomic<bool> lost_{false};
  std::atomic<std::uint32_t> generation_{0};
  std::uint32_t lossReported_ = 0;  // window thread
  std::uint64_t nextCursorId_ = 1;
  std::vector<DeckState> decks_;

  // Shared with the reader thread.
  mutable std::mutex mutex_;
  std::condition_variable wake_, topped_;
  // Shared so that the reader can fill them without the lock: a disk that is slow to answer then holds
  // up only the reader, never the window thread.
  std::vector<std::shared_ptr<StreamCursor>> cursors_;
  std::vector<std::shared_ptr<StreamCursor>> filling_;  // reader thread only
  bool paused_ = false;
  bool quit_ = false;
  std::mutex listenerMutex_;
  std::vector<DeckListener> listeners_;
  std::thread reader_;
};

}  // namespace audio
