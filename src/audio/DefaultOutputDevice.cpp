// Which path the program's sound takes, chosen afresh at every start so that a server that came or
// went meanwhile is found: a running JACK server first (through PortAudio), then the desktop's sound
// server spoken to directly, then ALSA's default device (through PortAudio).
#include <atomic>
#include <cstdio>
#include <memory>

#include "audio/OutputDevice.h"
#include "audio/PortAudioOutputDevice.h"
#include "audio/PulseAudioOutputDevice.h"

namespace audio {

namespace {

class DefaultOutputDevice : public OutputDevice {
 public:
  DeviceFormat start(RenderTarget& target) override {
    stop();
    if (!PortAudioOutputDevice::jackServerRuns()) {
      try {
        DeviceFormat format = pulse_.start(target);
        active_ = &pulse_;
        return format;
      } catch (const PulseAudioOutputDevice::NoServer&) {
        // No desktop sound server: plain ALSA.
      } catch (const DeviceError& e) {
        // A server that is there but failed or hangs: ALSA's default would lead to the same one.
        std::fprintf(stderr, "norrick: no sound output: %s\n", e.what());
        throw;
      }
    }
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
  std::uint64_t underflows() const noexcept override { return pulse_.underflows() + portAudio_.underflows(); }
  void setGoneHandler(std::function<void()> handler) override {
    pulse_.setGoneHandler(handler);
    portAudio_.setGoneHandler(handler);
  }

 private:
  PulseAudioOutputDevice pulse_;
  PortAudioOutputDevice portAudio_;
  std::atomic<OutputDevice*> active_{nullptr};  // set and cleared on the device thread
};

}  // namespace

std::unique_ptr<OutputDevice> makeDefaultOutputDevice() { return std::make_unique<DefaultOutputDevice>(); }

}  // namespace audio
