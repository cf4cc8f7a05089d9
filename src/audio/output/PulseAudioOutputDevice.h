#pragma once
// The desktop's sound server spoken to directly: PulseAudio, or PipeWire's PulseAudio service, through
// libpulse. Float32 stereo at the default sink's own rate. The thread that feeds the stream is
// libpulse's own loop, raised to real-time priority; the server's connection tells at once when the
// server goes away, and a watchdog finds one that hangs.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "audio/output/CallbackWatchdog.h"
#include "audio/output/HeardClock.h"
#include "audio/output/OutputDevice.h"

namespace audio {

class PulseAudioOutputDevice : public OutputDevice {
 public:
  // How far ahead the stream is filled, and in what steps the server asks for more (also the sink's
  // period, so the delay of a Play from rest).
  struct Buffering {
    int targetMs;
    int requestMs;
    int soundingRequestMs;  // the steps while a deck sounds: fewer wake-ups, here and in the server
  };
  // Chosen by measurement (docs/engine.md, "Sound servers"): a shallower queue broke under load, a
  // longer step started late.
  static constexpr Buffering kDefaultBuffering{100, 5, 25};

  // Why a start failed: no server to be found (another output may be tried), or one that was found
  // and failed or did not answer.
  class NoServer : public DeviceError {
   public:
    using DeviceError::DeviceError;
  };

  explicit PulseAudioOutputDevice(Buffering buffering = kDefaultBuffering);
  ~PulseAudioOutputDevice() override;

  // Device thread. Throws NoServer when no server answers at all, DeviceError otherwise.
  DeviceFormat start(RenderTarget& target) override;
  // Device thread: never waits for the server.
  void stop() noexcept override;
  bool isAlive() const noexcept override;
  std::uint64_t underflows() const noexcept override { return underflows_.load(std::memory_order_relaxed); }
  void setGoneHandler(std::function<void()> handler) override;
  void resume() noexcept override;
  std::int64_t heardFrames() const noexcept override { return heard_.heard(); }

 private:
  struct Callbacks;
  friend struct Callbacks;

  // Device thread, with the loop unlocked: waits until `done` holds or the deadline passes.
  bool waitFor(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  // The loop's thread: wakes the device thread's waitFor.
  void signal() noexcept;
  // The loop's thread: the server or the stream has gone; told once, to the gone handler.
  void markGone() noexcept;
  // Device thread: disconnects and joins the loop's thread; never waits for the server.
  void teardown() noexcept;
  // The loop's thread, or the device thread with the loop locked: renders up to `bytes` for the
  // server, and rests once the target is silent from now on.
  void fill(pa_stream* stream, std::size_t bytes) noexcept;
  // The loop's thread, or the device thread with the loop locked: asks for long steps while a deck
  // sounds, short ones (the sink's short period, so an instant start) while resting.
  void useSteps(bool sounding) noexcept;
  // Any thread: writes on stderr that the server asked the decks to fall silent, once per new request.
  void tellCorkRequests() const noexcept;
  // The device thread with the loop locked, while the stream sounds: renders again what the server
  // has not played yet and writes it over itself.
  void rewrite(pa_stream* stream) noexcept;
  // The loop's thread: how long from now the next frame written is heard.
  static std::int64_t queuedNs(pa_stream* stream) noexcept;

  const Buffering buffering_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  RenderTarget* target_ = nullptr;  // read by the loop's thread while the stream runs
  int periodFrames_ = 256;
  // The loop's lock guards these three.
  pa_buffer_attr attr_{};  // as asked, with the short steps
  std::uint32_t rate_ = 48000;
  bool soundingSteps_ = false;

  // What the loop's callbacks tell the device thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  pa_context_state_t contextState_ = PA_CONTEXT_UNCONNECTED;
  pa_stream_state_t streamState_ = PA_STREAM_UNCONNECTED;
  bool sinkKnown_ = false;
  std::uint32_t sinkRate_ = 0;
  std::string sinkName_, serverName_;
  pid_t loopThread_ = 0;
  std::function<void()> goneHandler_;

  std::atomic<bool> running_{false};
  std::atomic<bool> gone_{false};
  std::atomic<std::uint64_t> underflows_{0};
  // The server's requests to cork the stream, counted by the loop's thread and told on stderr by the
  // thread that checks liveness (it comes by often; a write to stderr could block the feeding thread).
  std::atomic<std::uint32_t> corkRequests_{0};
  mutable std::atomic<std::uint32_t> corkRequestsTold_{0};
  // A server that stops asking for sound for a while counts as gone. It rests while the target is
  // quiet and the device asks it for nothing (the loop's thread rests it, resume() wakes it).
  HeardClock heard_;  // the loop's thread tells it before each render
  CallbackWatchdog watchdog_;
};

}  // namespace audio
