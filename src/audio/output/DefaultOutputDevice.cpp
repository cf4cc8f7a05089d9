// Which path the program's sound takes, chosen afresh at every start so that a server that came or
// went meanwhile is found: a running JACK server first (through PortAudio), then the desktop's sound
// server spoken to directly, then, while no desktop server has been found, ALSA's default device
// (through PortAudio).
#include <atomic>
#include <cstdio>
#include <memory>

#include "audio/output/OutputDevice.h"
#include "audio/output/PortAudioOutputDevice.h"
#include "audio/output/PulseAudioOutputDevice.h"

namespace audio {

namespace {

constexpr auto kServerBound = std::chrono::milliseconds(80);

class DefaultOutputDevice : public OutputDevice {
 public:
  DeviceFormat start(RenderTarget& target) override {
    stop();
    if (!PortAudioOutputDevice::jackServerRuns()) {
      try {
        DeviceFormat format = pulse_.start(target);
        active_ = &pulse_;
        desktopServer_.store(true);
        return format;
      } catch (const PulseAudioOutputDevice::NoServer& e) {
        // No desktop sound server: plain ALSA, unless one was found before and has gone (stopped or
        // restarting): ALSA's default would lead to it too, only more slowly.
        if (desktopServer_.load()) {
          std::fprintf(stderr, "norrick: no sound output: the sound server has gone (%s)\n", e.what());
          throw;
        }
      } catch (const DeviceError& e) {
        // A server that is there but failed or hangs: ALSA's default would lead to the same one.
        std::fprintf(stderr, "norrick: no sound output: %s\n", e.what());
        throw;
      }
    }
    desktopServer_.store(false);
    DeviceFormat format = portAudio_.start(target);
    active_ = &portAudio_;
    return format;
  }
  void stop() noexcept override {
    if (OutputDevice* active = active_.load()) active->stop();
    active_ = nullptr;
  }
  bool isAlive() const noexcept override {
    const OutputDevice* active = active_;
    return active && active->isAlive();
  }
  void resume() noexcept override {
    if (OutputDevice* active = active_.load()) active->resume();
  }
  std::int64_t heardFrames() const noexcept override {
    const OutputDevice* active = active_.load();
    return active ? active->heardFrames() : -1;
  }
  std::uint64_t underflows() const noexcept override { return pulse_.underflows() + portAudio_.underflows(); }
  // The desktop's server answers a start within about 30 ms (PipeWire; PulseAudio within about 10):
  // a server that takes longer hangs, and the window must not hang with it. PortAudio takes up to
  // 400 ms to start JACK's host, so until the desktop's server has been found once (and while JACK
  // or ALSA play) the wait is the longer one.
  std::chrono::milliseconds answerBound() const noexcept override {
    return desktopServer_.load() ? kServerBound : std::chrono::milliseconds(2000);
  }
  std::unique_ptr<OutputDevice> another() const override { return std::make_unique<DefaultOutputDevice>(); }
  void setGoneHandler(std::function<void()> handler) override {
    pulse_.setGoneHandler(handler);
    portAudio_.setGoneHandler(handler);
  }

 private:
  PulseAudioOutputDevice pulse_;
  PortAudioOutputDevice portAudio_;
  std::atomic<OutputDevice*> active_{nullptr};  // set and cleared on the device thread
  std::atomic<bool> desktopServer_{false};        // the last start found the desktop's server
};

}  // namespace

std::unique_ptr<OutputDevice> makeDefaultOutputDevice() { return std::make_unique<DefaultOutputDevice>(); }

}  // namespace audio
