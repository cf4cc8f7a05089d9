#pragma once
// The seam between the engine and whatever plays its output: the desktop's sound server (libpulse),
// JACK or ALSA (PortAudio), or a virtual device in the tests. The engine's device thread opens, starts and stops it; the device calls the
// render target from its own audio thread (or, for the virtual device, from the test's thread) for
// every period it needs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace audio {

// Why the device could not be opened, in the words of the layer below (e.g. "Device unavailable").
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the output really runs at; the engine always mixes to stereo.
struct DeviceFormat {
  int sampleRate = 48000;
};

// What a device renders into. Every call is pure: each target answers each one itself, so that a target
// that wraps another (the engine's gate for a device run) cannot leave one unforwarded by accident.
class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  // Called by start() once the stream is open and before its first period, with the format the
  // stream really runs at. Not called when the stream cannot be opened.
  virtual void prepare(const DeviceFormat& format) noexcept = 0;
  // Real-time: fills `frames` interleaved stereo float frames. Never blocks, locks or allocates.
  virtual void render(float* out, int frames) noexcept = 0;
  // Not real-time: waits (bounded) until the readers have buffered what the next periods need. Only
  // a device that renders on demand calls it, so that its output does not depend on thread timing.
  virtual void waitForReaders() noexcept = 0;
  // Not real-time: a device that renders on demand calls it after each render, so that what the
  // render brought about (a sound's end) is handed on at once, as a real device's next period would.
  virtual void rendered() noexcept = 0;
  // Real-time, right after render(): nothing sounds and no command waits, so the periods to come are
  // silence. A device may stop asking for them (its server plays silence by itself) until
  // OutputDevice::resume(). A target that never rests answers false.
  virtual bool silentFromNow() const noexcept = 0;
  // Real-time (on the device's feeding thread, or on another of its threads while no render can
  // run), while a device rests (it asks for no periods since silentFromNow()): takes the queued
  // commands without rendering a frame. True when the periods to come are still silence, so the
  // device may go on resting and queue nothing ahead of the next sound.
  virtual bool takeCommandsWhileSilent() noexcept = 0;
  // Real-time (as takeCommandsWhileSilent), when commands come while the output sounds: goes back
  // over at most `maxFrames` of what was rendered, so that the device renders them again and
  // rewrites what it has not played yet. Returns the frames gone back (0: render on as ever).
  virtual int renderAgain(int maxFrames) noexcept = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Device thread: opens the output, prepares `target` at the rate really opened and starts it;
  // `target` is called until stop(). Throws DeviceError.
  virtual DeviceFormat start(RenderTarget& target) = 0;
  // Device thread: stops the output; once it returns the target is no longer called. Never throws.
  virtual void stop() noexcept = 0;
  // Any thread, never blocks: false once the running output has gone (pulled out, its server
  // restarted, its callback stopped coming).
  virtual bool isAlive() const noexcept = 0;
  // Any thread: periods the device had to play without us (our data came too late), since it was made.
  virtual std::uint64_t underflows() const noexcept { return 0; }
  // Before the first start: `handler` is called (on a thread of the device's own, never from inside
  // the audio callback) the moment the device learns that its running output has gone, so that its
  // owner need not wait for its next look at isAlive(). A device that cannot tell never calls it.
  virtual void setGoneHandler(std::function<void()> handler) { (void)handler; }
  // Device thread: commands were queued for the target. A device that stopped asking for periods
  // because the target was quiet asks again now, at once.
  virtual void resume() noexcept {}
  // Any thread: how long the window thread waits for a start or a stop of this device before it
  // gives up and says so. A device behind a sound server that may hang keeps it short, so that the
  // window always answers.
  virtual std::chrono::milliseconds answerBound() const noexcept { return std::chrono::milliseconds(2000); }
  // Any thread: a new device of the same kind, for when this one is stuck in a call that does not
  // return (a sound server killed under a stream that its library then waits on for good). Nothing
  // of it is opened until its start(). A device that cannot make one returns nullptr.
  virtual std::unique_ptr<OutputDevice> another() const { return nullptr; }
  // Any thread, never blocks: how many of the frames rendered since the last start have been heard
  // by now (what the sound server or the card still holds is not). -1: the device cannot tell, and
  // every frame counts as heard once it is rendered.
  virtual std::int64_t heardFrames() const noexcept { return -1; }
};

// The machine's sound output, chosen afresh at every start: JACK through PortAudio when a JACK server
// runs, otherwise the desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) spoken
// to directly, otherwise ALSA's default device through PortAudio. Opens nothing until start().
std::unique_ptr<OutputDevice> makeDefaultOutputDevice();

}  // namespace audio
