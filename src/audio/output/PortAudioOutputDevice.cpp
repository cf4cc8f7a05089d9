#include "audio/output/PortAudioOutputDevice.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#ifdef NORRICK_HAVE_JACK
#include <jack/jack.h>
#endif

namespace audio {

namespace {

constexpr unsigned long kPeriodFrames = 256;

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}
#ifdef NORRICK_HAVE_JACK
void silentJack(const char*) {}
#endif

// ALSA and JACK each print pages when PortAudio probes them; the operator gets one line instead.
void silenceLibraries() {
  snd_lib_error_set_handler(silentAlsa);
#ifdef NORRICK_HAVE_JACK
  jack_set_error_function(silentJack);
  jack_set_info_function(silentJack);
#endif
  setenv("JACK_NO_START_SERVER", "1", 0);  // never start a server just to look for one
}

struct Choice {
  PaDeviceIndex device = paNoDevice;
  std::string hostName;
};

Choice chooseDevice() {
  const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
  if (jack >= 0) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(jack);
    if (info && info->deviceCount > 0 && info->defaultOutputDevice != paNoDevice)
      return {info->defaultOutputDevice, "JACK"};
  }
  const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  if (alsa >= 0) {
    const PaHostApiInfo* info = Pa_GetHostApiInfo(alsa);
    if (info && info->defaultOutputDevice != paNoDevice) return {info->defaultOutputDevice, "ALSA"};
  }
  const PaDeviceIndex fallback = Pa_GetDefaultOutputDevice();
  if (fallback == paNoDevice) return {};
  const PaDeviceInfo* info = Pa_GetDeviceInfo(fallback);
  const PaHostApiInfo* host = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
  return {fallback, host ? host->name : "PortAudio"};
}

}  // namespace

bool PortAudioOutputDevice::jackServerRuns() {
#ifdef NORRICK_HAVE_JACK
  silenceLibraries();
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("norrick-probe", JackNoStartServer, &status);
  if (!probe) return false;
  jack_client_close(probe);
  return true;
#else
  return false;
#endif
}

PortAudioOutputDevice::~PortAudioOutputDevice() { stop(); }

struct PortAudioCallback {
  // The stream's real-time thread: no lock, allocation or system call here or below.
  static int run(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                 PaStreamCallbackFlags flags, void* self) {
    auto* device = static_cast<PortAudioOutputDevice*>(self);
    if (flags & paOutputUnderflow) device->underflows_.fetch_add(1, std::memory_order_relaxed);
    // When this buffer reaches the card (or JACK's ports), as the host tells; its stated output
    // latency where it does not.
    std::int64_t aheadNs = device->latencyNs_.load(std::memory_order_relaxed);
    if (time && time->outputBufferDacTime > time->currentTime && time->currentTime > 0)
      aheadNs = static_cast<std::int64_t>((time->outputBufferDacTime - time->currentTime) * 1e9);
    device->heard_.rendering(aheadNs);
    device->target_.load(std::memory_order_acquire)->render(static_cast<float*>(output), static_cast<int>(frames));
    device->heard_.rendered(static_cast<int>(frames));
    device->watchdog_.called();
    return paContinue;  // the stream runs while the device is open, so every sound drains fully
  }
};

DeviceFormat PortAudioOutputDevice::start(RenderTarget& target) {
  stop();
  std::lock_guard lock(mutex_);
  silenceLibraries();
  // One line on stderr says which output plays, or why none could be opened.
  auto fail = [this](const std::string& reason) {
    std::fprintf(stderr, "norrick: no sound output: %s\n", reason.c_str());
    if (initialised_) Pa_Terminate();
    initialised_ = false;
    throw DeviceError(reason);
  };
  PaError error = Pa_Initialize();
  if (error != paNoError) fail(Pa_GetErrorText(error));
  initialised_ = true;
  const Choice choice = chooseDevice();
  if (choice.device == paNoDevice) fail(Pa_GetErrorText(paDeviceUnavailable));
  const PaDeviceInfo* info = Pa_GetDeviceInfo(choice.device);
  if (!info || info->maxOutputChannels < 1) fail(Pa_GetErrorText(paDeviceUnavailable));

  PaStreamParameters out{};
  out.device = choice.device;
  out.channelCount = 2;
  out.sampleFormat = paFloat32;
  out.suggestedLatency = info->defaultLowOutputLatency;
  PaStream* stream = nullptr;
  error = Pa_OpenStream(&stream, nullptr, &out, info->defaultSampleRate, kPeriodFrames, paNoFlag,
                        &PortAudioCallback::run, this);
  // Read the host's own words before anything else can replace them.
  auto reason = [](PaError e) -> std::string {
    return e == paUnanticipatedHostError ? Pa_GetLastHostErrorInfo()->errorText : Pa_GetErrorText(e);
  };
  if (error != paNoError) fail(reason(error));
  // Only an open stream prepares the mixer, at the rate it really runs: a failed open leaves the
  // engine as it was.
  const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream);
  DeviceFormat format;
  format.sampleRate = static_cast<int>(std::lround(streamInfo ? streamInfo->sampleRate : info->defaultSampleRate));
  target.prepare(format);
  heard_.reset(format.sampleRate);
  latencyNs_.store(streamInfo ? static_cast<std::int64_t>(streamInfo->outputLatency * 1e9) : 0, std::memory_order_relaxed);
  target_.store(&target, std::memory_order_release);
  error = Pa_StartStream(stream);
  if (error != paNoError) {
    const std::string why = reason(error);
    Pa_CloseStream(stream);
    fail(why);
  }
  stream_ = stream;
  watchdog_.restart();
  const int latencyMs = streamInfo ? static_cast<int>(std::lround(streamInfo->outputLatency * 1000)) : 0;
  const std::string line = "sound output: " + choice.hostName + " \"" + info->name + "\" at " +
                 std::to_string(format.sampleRate) + " Hz, " + std::to_string(kPeriodFrames) + "-frame periods, " +
                 std::to_string(latencyMs) + " ms latency";
  std::fprintf(stderr, "norrick: %s\n", line.c_str());
  return format;
}

void PortAudioOutputDevice::stop() noexcept {
  std::lock_guard lock(mutex_);
  if (stream_) {
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
  }
  // Terminating lets the next start see devices that came or went meanwhile.
  if (initialised_) Pa_Terminate();
  initialised_ = false;
}

bool PortAudioOutputDevice::isAlive() const noexcept {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return true;  // starting or stopping just now
  if (!stream_) return false;
  if (Pa_IsStreamActive(stream_) != 1) return false;
  return watchdog_.stillCalled();
}


}  // namespace audio
