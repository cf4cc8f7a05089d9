#pragma once
// The machine's sound output through PortAudio: float32 stereo at the device's own rate with
// 256-frame periods; JACK (ports connected to the system's playback ports) while a JACK server
// runs, otherwise ALSA's default device, which on a desktop leads to its sound server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/output/CallbackWatchdog.h"
#include "audio/output/HeardClock.h"
#include "audio/output/OutputDevice.h"

namespace audio {

class PortAudioOutputDevice : public OutputDevice {
 public:
  PortAudioOutputDevice() = default;
  ~PortAudioOutputDevice() override;

  DeviceFormat start(RenderTarget& target) override;
  void stop() noexcept override;
  bool isAlive() const noexcept override;
  // Device thread: whether a JACK server answers (PortAudio then plays through it).
  static bool jackServerRuns();
  std::uint64_t underflows() const noexcept override { return underflows_.load(std::memory_order_relaxed); }
  std::int64_t heardFrames() const noexcept override { return heard_.heard(); }

 private:
  friend struct PortAudioCallback;

  mutable std::mutex mutex_;
  void* stream_ = nullptr;
  bool initialised_ = false;
  std::atomic<RenderTarget*> target_{nullptr};  // set before the stream starts, read by its thread
  std::atomic<std::uint64_t> underflows_{0};
  HeardClock heard_;                      // the stream's thread tells it before each render
  std::atomic<std::int64_t> latencyNs_{0};  // the stream's stated output latency
  CallbackWatchdog watchdog_;  // a stream whose callback stops coming for a while counts as gone
};

}  // namespace audio
