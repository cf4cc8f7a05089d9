#pragma once
// An output device for tests: no sound card, no clock of its own. The test advances it with
// render(frames), which runs the engine's mixing on the test's thread exactly as the audio thread
// would, and every rendered frame is kept for the test to look at. Faults can be injected.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/OutputDevice.h"

namespace audio {

class VirtualOutputDevice : public OutputDevice {
 public:
  // The state lives apart from the device object, so a test keeps its handle after handing the
  // device to the engine.
  struct State;

  explicit VirtualOutputDevice(int sampleRate = 48000, int periodFrames = 256);
  ~VirtualOutputDevice() override;

  DeviceFormat start(RenderTarget& target) override;
  void stop() noexcept override;
  bool isAlive() const noexcept override;
  std::string description() const override;

  class Control {
   public:
    explicit Control(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Renders `frames` frames in one callback, after waiting (bounded) for the reader to have
    // buffered what it needs unless settling was turned off. Does nothing while not started,
    // vanished or stalled. Returns the number of frames rendered.
    int render(int frames);
    // Renders `frames` frames in periods of the given sizes, cycling through them.
    int render(int frames, const std::vector<int>& periods);
    // Whether render() first waits for the reader (on by default).
    void setSettle(bool settle);

    // Every frame rendered since start (or the last clear): interleaved stereo.
    std::vector<float> output() const;
    std::size_t framesRendered() const;
    void clearOutput();

    bool started() const;
    int startCount() const;
    // Faults: the next start() calls fail with this reason ("" to stop failing).
    void failStarts(const std::string& reason);
    // The device goes away: isAlive() turns false, callbacks stop, and starts fail until restore().
    void vanish();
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
