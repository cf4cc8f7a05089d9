#pragma once
// An output device for tests: no sound card, no clock of its own. The test advances it with
// render(frames), which runs the engine's mixing on the test's thread exactly as the audio thread
// would, and every rendered frame is kept for the test to look at. Faults can be injected.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/output/OutputDevice.h"

namespace audio {

class VirtualOutputDevice : public OutputDevice {
 public:
  // The state lives apart from the device object, so a test keeps its handle after handing the
  // device to the engine.
  struct State;

  explicit VirtualOutputDevice(int sampleRate = 48000);
  ~VirtualOutputDevice() override;

  DeviceFormat start(RenderTarget& target) override;
  // Waits for a render running on another thread, as a real device waits for its callback.
  void stop() noexcept override;
  bool isAlive() const noexcept override;
  // Every frame rendered since the start but the last `setHeardDelay` ones.
  std::int64_t heardFrames() const noexcept override;

  class Control {
   public:
    explicit Control(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Renders `frames` frames in one callback, after waiting (bounded) for the readers to have
    // buffered what they need, and waits (bounded) for what it brought about to be handed on, unless
    // that was turned off. Does nothing while not started, gone or stalled. Returns the number of
    // frames rendered.
    int render(int frames);
    // As a resting device does when commands are queued: the target takes them without rendering.
    // True when it stays silent (the device would rest on); false when not started, gone or stalled.
    bool takeCommandsWhileSilent();
    // As a device that can rewrite what it has not played yet does when commands come while it
    // sounds: the target goes back over at most `frames` of the frames not yet heard (see
    // setHeardDelay), and they are rendered again in their place. Returns the frames rendered again.
    int rewrite(int frames);
    // Renders `frames` frames in periods of the given sizes, cycling through them.
    int render(int frames, const std::vector<int>& periods);
    // How many of the frames rendered are not heard yet, as a sound server's queue would hold them
    // (0 by default: each frame is heard as it is rendered).
    void setHeardDelay(int frames);
    // Whether render() waits for the readers and the device thread (on by default).
    void setWaitForReaders(bool wait);

    // Every frame rendered since start (or the last clear): interleaved stereo.
    std::vector<float> output() const;
    std::size_t framesRendered() const;
    void clearOutput();

    int startCount() const;
    // Faults: the next start() calls fail with this reason ("" to stop failing).
    void failStarts(const std::string& reason);
    // The next start() calls open and prepare, then fail with this reason ("" to stop failing), as a
    // stream that opens but will not start.
    void failStartsAfterPrepare(const std::string& reason);
    // The device goes away: the running stream is dead for good (isAlive() turns false, callbacks
    // stop), and starts fail until restore().
    void vanish();
    // Starts work again; a stream that died stays dead, the next start makes a new one.
    void restore();
    // The device stops calling back but still counts as present.
    void stall(bool stalled);

   private:
    std::shared_ptr<State> state_;
  };
  Control control() const { return Control(state_); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace audio
