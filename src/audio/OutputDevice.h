#pragma once
// The seam between the engine and whatever plays its output: PortAudio in the program, a virtual
// device in the tests. The device calls the render target from its own audio thread (or, for the
// virtual device, from the test's thread) for every period it needs.
#include <memory>
#include <stdexcept>
#include <string>

namespace audio {

// Why the device could not be opened, in the words of the layer below (e.g. "Device unavailable").
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeviceFormat {
  int sampleRate = 48000;
  int channels = 2;  // the engine always mixes to stereo
  int periodFrames = 256;
};

class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  // Called by start() before the first render, with the format the device opened at.
  virtual void prepare(const DeviceFormat& format) noexcept = 0;
  // Real-time: fills `frames` interleaved stereo float frames. Never blocks, locks or allocates.
  virtual void render(float* out, int frames) noexcept = 0;
  // Not real-time: waits (bounded) until the reader has buffered what the next periods need. Only a
  // device that renders on demand calls it, so that its output does not depend on thread timing.
  virtual void settle() noexcept {}
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Opens and starts the output; `target` is called until stop(). Throws DeviceError.
  virtual DeviceFormat start(RenderTarget& target) = 0;
  // Stops the output; once it returns the target is no longer called. Bounded, never throws.
  virtual void stop() noexcept = 0;
  // False once the device has gone (pulled out, server restarted, stopped calling back).
  virtual bool isAlive() const noexcept = 0;
  // One line for the operator: which device plays, or why none could be opened.
  virtual std::string description() const = 0;
};

// The machine's sound output through PortAudio: JACK when a JACK server runs, otherwise ALSA's
// default device. Opens nothing until start().
std::unique_ptr<OutputDevice> makeDefaultOutputDevice();

}  // namespace audio
