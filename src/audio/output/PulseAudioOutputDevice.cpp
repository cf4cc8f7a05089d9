#include "audio/output/PulseAudioOutputDevice.h"

#include <cstdio>
#include <cstring>

#include "audio/output/RealtimePriority.h"

namespace audio {

namespace {

// A server that takes longer than this to connect or to set up the stream counts as not answering:
// the device thread is then free again for the next try.
constexpr auto kStartBound = std::chrono::milliseconds(2000);
// How long a start waits for the stream to open once the server has answered. PulseAudio opens it
// within about 5 ms, PipeWire within 20 to 30, but PipeWire just back from a hang took 36 to 48 ms,
// which with the connection's own answer left the window's 80 ms behind.
constexpr auto kStreamOpenWait = std::chrono::milliseconds(20);
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// Left alone ahead of the sink's read index when queued sound is written again: what it may take
// before the rewrite reaches the server.
constexpr auto kRewriteMargin = std::chrono::milliseconds(4);

std::uint32_t bytesFor(int ms, std::uint32_t rate) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(ms) / 1000) *
         static_cast<std::uint32_t>(kFrameBytes);
}

}  // namespace

// libpulse calls these on its loop's thread, with the loop locked.
struct PulseAudioOutputDevice::Callbacks {
  // The connection or the stream changed state: the device thread is told, and a state past the good
  // ones means the server has gone.
  template <typename State>
  static void changed(void* self, State PulseAudioOutputDevice::*field, State state, bool good) {
    auto* d = static_cast<PulseAudioOutputDevice*>(self);
    {
      std::lock_guard lock(d->mutex_);
      d->*field = state;
    }
    if (!good) d->markGone();
    d->signal();
  }
  static void context(pa_context* c, void* self) {
    const pa_context_state_t state = pa_context_get_state(c);
    changed(self, &PulseAudioOutputDevice::contextState_, state, PA_CONTEXT_IS_GOOD(state));
  }
  static void stream(pa_stream* s, void* self) {
    const pa_stream_state_t state = pa_stream_get_state(s);
    changed(self, &PulseAudioOutputDevice::streamState_, state, PA_STREAM_IS_GOOD(state));
  }
  static void server(pa_context* c, const pa_server_info* info, void* self) {
    auto* d = static_cast<PulseAudioOutputDevice*>(self);
    std::string sink = info && info->default_sink_name ? info->default_sink_name : "";
    {
      std::lock_guard lock(d->mutex_);
      // A reply from the server always comes on the loop's thread (a state change may come on the
      // thread that connects): this is the thread that feeds the stream.
      d->loopThread_ = currentThreadId();
      if (info) d->serverName_ = std::string(info->server_name ? info->server_name : "?") + " " +
                                 (info->server_version ? info->server_version : "");
      d->sinkRate_ = info ? info->sample_spec.rate : 0;
    }
    // The default sink's own rate, so that the server need not resample.
    pa_operation* op = sink.empty() ? nullptr : pa_context_get_sink_info_by_name(c, sink.c_str(), &Callbacks::sink, self);
    if (op) {
      pa_operation_unref(op);
      return;
    }
    {
      std::lock_guard lock(d->mutex_);
      d->sinkKnown_ = true;
    }
    d->signal();
  }
  static void sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* d = static_cast<PulseAudioOutputDevice*>(self);
    {
      std::lock_guard lock(d->mutex_);
      if (info) {
        d->sinkRate_ = info->sample_spec.rate;
        d->sinkName_ = info->name ? info->name : "";
      }
      if (eol == 0 && info) return;
      d->sinkKnown_ = true;
    }
    d->signal();
  }
  // The feeding thread: the mixer renders straight into the server's buffer. Its rendering takes no
  // lock, allocates nothing and calls nothing of the system; libpulse's own hand-over does, outside.
  static void write(pa_stream* s, std::size_t bytes, void* self) {
    auto* d = static_cast<PulseAudioOutputDevice*>(self);
    if (d->watchdog_.resting()) return;  // the server plays silence by itself
    d->watchdog_.called();
    d->fill(s, bytes);
    // By the server's own timing, when what it holds of ours runs out: a server that does not ask
    // again by then (and a margin) has stopped playing.
    d->watchdog_.written(d->heard_.allHeardAtNs());
  }
  // A desktop policy (a phone call starting, say) asks the stream to fall silent. A cart machine on
  // air never does: the request is counted here, told on stderr off this thread, and the decks play on.
  static void event(pa_stream*, const char* name, pa_proplist*, void* self) {
    auto* d = static_cast<PulseAudioOutputDevice*>(self);
    if (name && std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0)
      d->corkRequests_.fetch_add(1, std::memory_order_relaxed);
  }
  static void underflow(pa_stream*, void* self) {
    auto* d = static_cast<PulseAudioOutputDevice*>(self);
    // A resting stream runs dry on purpose.
    if (!d->watchdog_.resting()) d->underflows_.fetch_add(1, std::memory_order_relaxed);
  }
};

void PulseAudioOutputDevice::fill(pa_stream* s, std::size_t bytes) noexcept {
  const std::size_t period = static_cast<std::size_t>(periodFrames_) * kFrameBytes;
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t n = std::min(bytes, period);
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data) return;
    const std::size_t frames = std::min(n, bytes) / kFrameBytes;
    if (frames == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    heard_.rendering(queuedNs(s));
    target_->render(static_cast<float*>(data), static_cast<int>(frames));
    heard_.rendered(static_cast<int>(frames));
    pa_stream_write(s, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * kFrameBytes;
    // Nothing sounds and nothing is coming: stop asking for silence. What was written plays out to
    // its end, then the stream runs dry and the server plays silence for it by itself; the stream
    // stays connected and uncorked, so the sink stays awake for the next Play.
    if (target_->silentFromNow()) {
      watchdog_.rest();
      useSteps(false);
      return;
    }
  }
  useSteps(true);
}

std::int64_t PulseAudioOutputDevice::queuedNs(pa_stream* s) noexcept {
  // From the stream's timing information (interpolated, and brought up to date by the server on its
  // own): what was written and not yet played, plus the sink's own latency. Nothing known yet (the
  // stream's first period): nothing is queued.
  pa_usec_t usec = 0;
  int negative = 0;
  if (pa_stream_get_latency(s, &usec, &negative) < 0 || negative) return 0;
  return static_cast<std::int64_t>(usec) * 1000;
}

void PulseAudioOutputDevice::rewrite(pa_stream* s) noexcept {
  // What the stream holds on the server beyond what its sink has already taken, less a margin for
  // the sink's next read: that much is written again over itself (a negative relative seek), so
  // that a command is heard as soon as a Play from rest would be, not behind the whole queue.
  pa_usec_t usec = 0;
  int negative = 0;
  const pa_timing_info* timing = pa_stream_get_timing_info(s);
  if (!timing || pa_stream_get_latency(s, &usec, &negative) < 0 || negative) return;
  const std::int64_t queuedUs = static_cast<std::int64_t>(usec) - static_cast<std::int64_t>(timing->sink_usec) -
                                std::chrono::duration_cast<std::chrono::microseconds>(kRewriteMargin).count();
  if (queuedUs <= 0) return;
  const int most = static_cast<int>(queuedUs * static_cast<std::int64_t>(rate_) / 1000000);
  const int again = target_->renderAgain(most);
  if (again <= 0) return;
  heard_.renderingAgain(again);
  std::int64_t seek = -static_cast<std::int64_t>(again) * static_cast<std::int64_t>(kFrameBytes);
  int left = again;
  while (left > 0) {
    void* data = nullptr;
    std::size_t n = static_cast<std::size_t>(std::min(left, periodFrames_)) * kFrameBytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data || n < kFrameBytes) {
      // libpulse out of memory: what was not written again is written at the next request.
      pa_stream_cancel_write(s);
      return;
    }
    const int frames = static_cast<int>(std::min<std::size_t>(n / kFrameBytes, static_cast<std::size_t>(left)));
    target_->render(static_cast<float*>(data), frames);
    heard_.rendered(frames);
    pa_stream_write(s, data, static_cast<std::size_t>(frames) * kFrameBytes, nullptr, seek, PA_SEEK_RELATIVE);
    seek = 0;
    left -= frames;
  }
}

void PulseAudioOutputDevice::useSteps(bool sounding) noexcept {
  if (sounding == soundingSteps_ || buffering_.soundingRequestMs <= buffering_.requestMs) return;
  soundingSteps_ = sounding;
  pa_buffer_attr attr = attr_;
  if (sounding) attr.minreq = bytesFor(buffering_.soundingRequestMs, rate_);
  if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseAudioOutputDevice::resume() noexcept {
  // Under the loop's lock even when not resting: the feeding thread decides to rest under it, after it
  // last looked for commands, so only the lock tells whether this command came before that.
  if (!loop_ || !running_.load() || gone_.load()) return;
  pa_threaded_mainloop_lock(loop_);
  // What the server has not played yet is rendered again with the commands in force: on a sounding
  // stream, and on a resting one whose last sound is still queued (a Stop just before an end).
  if (stream_) rewrite(stream_);
  // Commands that change nothing audible (a Load, a Rew of a resting deck) queue no silence ahead of
  // the next sound: the stream rests on, and the next Play is heard as soon as after a clean rest.
  const bool stillQuiet = stream_ && watchdog_.resting() && target_->takeCommandsWhileSilent();
  if (stream_ && !stillQuiet && watchdog_.resting()) {
    watchdog_.wake();
    // The whole buffer at once: the stream starts again at once, and as deep as ever.
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable != static_cast<std::size_t>(-1)) {
      fill(stream_, writable);
      watchdog_.written(heard_.allHeardAtNs());
    }
  }
  pa_threaded_mainloop_unlock(loop_);
}

PulseAudioOutputDevice::PulseAudioOutputDevice(Buffering buffering) : buffering_(buffering) {}

PulseAudioOutputDevice::~PulseAudioOutputDevice() { stop(); }

void PulseAudioOutputDevice::setGoneHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  goneHandler_ = std::move(handler);
}

void PulseAudioOutputDevice::signal() noexcept { changed_.notify_all(); }

void PulseAudioOutputDevice::markGone() noexcept {
  if (!running_.load() || gone_.exchange(true)) return;
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = goneHandler_;
  }
  if (handler) handler();  // the device's owner hears of it at once, not at its next look
}

bool PulseAudioOutputDevice::waitFor(const std::function<bool()>& done,
                                     std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadline, done);
}

DeviceFormat PulseAudioOutputDevice::start(RenderTarget& target) {
  stop();
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  {
    std::lock_guard lock(mutex_);
    contextState_ = PA_CONTEXT_UNCONNECTED;
    streamState_ = PA_STREAM_UNCONNECTED;
    sinkKnown_ = false;
    sinkRate_ = 0;
    sinkName_.clear();
    serverName_.clear();
    loopThread_ = 0;
  }
  gone_.store(false);
  running_.store(false);
  watchdog_.wake();
  auto fail = [this](const std::string& reason, bool noServer) {
    teardown();
    if (noServer) throw NoServer(reason);
    throw DeviceError(reason);
  };

  loop_ = pa_threaded_mainloop_new();
  if (!loop_) fail("cannot make libpulse's loop", false);
  pa_threaded_mainloop_set_name(loop_, "norrick-pulse");
  pa_threaded_mainloop_lock(loop_);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Norrick");
  if (!context_) {
    pa_threaded_mainloop_unlock(loop_);
    fail("cannot make a libpulse context", false);
  }
  pa_context_set_state_callback(context_, &Callbacks::context, this);
  // Never start a server just to look for one.
  const bool connecting = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  const std::string connectError = connecting ? "" : pa_strerror(pa_context_errno(context_));
  pa_threaded_mainloop_unlock(loop_);
  if (!connecting) fail(connectError, true);
  if (pa_threaded_mainloop_start(loop_) < 0) fail("cannot start libpulse's loop", false);

  const bool settled = waitFor(
      [&] { return contextState_ == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(contextState_); }, deadline);
  pa_context_state_t state;
  {
    std::lock_guard lock(mutex_);
    state = contextState_;
  }
  if (!settled) fail("the sound server did not answer within " + std::to_string(kStartBound.count()) + " ms", false);
  if (state != PA_CONTEXT_READY) {
    pa_threaded_mainloop_lock(loop_);
    const std::string why = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    fail(why, true);  // refused or gone before it answered: there is no server to speak to
  }

  pa_threaded_mainloop_lock(loop_);
  if (pa_operation* op = pa_context_get_server_info(context_, &Callbacks::server, this)) pa_operation_unref(op);
  pa_threaded_mainloop_unlock(loop_);
  const bool told = waitFor([&] { return sinkKnown_ || !PA_CONTEXT_IS_GOOD(contextState_); }, deadline);
  bool sinkKnown = false;
  {
    std::lock_guard lock(mutex_);
    sinkKnown = sinkKnown_;
  }
  if (!told || !sinkKnown) fail("the sound server did not say which sink plays", false);

  DeviceFormat format;
  {
    std::lock_guard lock(mutex_);
    format.sampleRate = sinkRate_ > 0 ? static_cast<int>(sinkRate_) : 48000;
  }
  const auto rate = static_cast<std::uint32_t>(format.sampleRate);
  periodFrames_ = std::max(64, static_cast<int>(bytesFor(buffering_.requestMs, rate) / kFrameBytes));
  // The mixer is prepared at the rate really opened before the stream asks for its first period.
  target.prepare(format);
  target_ = &target;
  heard_.reset(format.sampleRate);

  pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, rate, 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytesFor(buffering_.targetMs, rate);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = bytesFor(buffering_.requestMs, rate);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  pa_threaded_mainloop_lock(loop_);
  attr_ = attr;
  rate_ = rate;
  soundingSteps_ = false;
  pa_proplist* props = pa_proplist_new();
  // A role that the desktop's call policies leave alone: with "music" or "video" a phone call on
  // the same server corks the decks, and the air goes dead for the length of the call.
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "norrick");
  stream_ = pa_stream_new_with_proplist(context_, "Decks", &sampleFormat, &map, props);
  pa_proplist_free(props);
  int connected = -1;
  if (stream_) {
    pa_stream_set_state_callback(stream_, &Callbacks::stream, this);
    pa_stream_set_write_callback(stream_, &Callbacks::write, this);
    pa_stream_set_underflow_callback(stream_, &Callbacks::underflow, this);
    pa_stream_set_event_callback(stream_, &Callbacks::event, this);
    running_.store(true);  // from here on, a loss is told
    // Early requests: the sink runs at the short request period (a Play from rest is heard within
    // about 10 ms) while the stream's own queue on the server stays deep, so that a server thread
    // that is late (PulseAudio's and pipewire-pulse's main threads are not real-time) does not break
    // the sound. PA_STREAM_ADJUST_LATENCY would leave only a few milliseconds queued; it broke most.
    // The timing information, interpolated between the server's own updates, tells what is heard.
    // Not kept monotonic: while the stream rests and runs dry the interpolated time runs on past what
    // was written, and held there it would count the first writes after the rest as heard at once.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_EARLY_REQUESTS | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
    connected = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr);
  }
  const std::string streamError = connected < 0 ? pa_strerror(pa_context_errno(context_)) : "";
  pa_threaded_mainloop_unlock(loop_);
  if (connected < 0) fail(streamError, false);
  // The stream's opening is waited for a little only: a server that answered the connection and told
  // its sink has answered, and the stream comes up by itself (the commands queued meanwhile sound at
  // its first request). A server that then refuses the stream is a loss, one that never opens it is
  // found by the watchdog.
  const auto readyBy = std::min(deadline, std::chrono::steady_clock::now() + kStreamOpenWait);
  const bool opened =
      waitFor([&] { return streamState_ == PA_STREAM_READY || !PA_STREAM_IS_GOOD(streamState_); }, readyBy);
  if (!opened && readyBy == deadline)
    fail("the sound server did not open the stream within " + std::to_string(kStartBound.count()) + " ms", false);
  if (gone_.load()) fail("the sound server refused the stream", false);

  std::uint32_t tlength = attr.tlength, minreq = attr.minreq;
  pa_threaded_mainloop_lock(loop_);
  if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_)) tlength = got->tlength, minreq = got->minreq;
  pa_threaded_mainloop_unlock(loop_);
  watchdog_.restart();

  pid_t thread = 0;
  std::string server, sink;
  {
    std::lock_guard lock(mutex_);
    thread = loopThread_;
    server = serverName_;
    sink = sinkName_;
  }
  const auto ms = [rate](std::uint32_t bytes) { return std::to_string(bytes / kFrameBytes * 1000 / rate); };
  const std::string line = "PulseAudio (" + server + ") sink \"" + sink + "\" at " + std::to_string(rate) +
                           " Hz, " + ms(tlength) + " ms buffer filled in " + ms(minreq) + " ms steps (" +
                           std::to_string(buffering_.soundingRequestMs) + " ms while a deck sounds); real-time priority: ";
  const auto tell = [line](const RealtimeGrant& grant) {
    std::fprintf(stderr, "norrick: sound output: %s%s\n", line.c_str(), grant.description.c_str());
  };
  // Asked for off this start, which the window may be waiting for: RealtimeKit's bus can take up to
  // three bounded answers of half a second. The line is told once the answer is in.
  if (thread) raiseToRealtimeLater(thread, tell);
  else tell(RealtimeGrant{false, "normal priority (no thread)"});
  return format;
}

void PulseAudioOutputDevice::teardown() noexcept {
  running_.store(false);
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_event_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  // Joins the loop's thread: from here on the target is not called. Nothing here waits for the
  // server, so a hung one cannot hold it.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  target_ = nullptr;
}

void PulseAudioOutputDevice::stop() noexcept { teardown(); }

void PulseAudioOutputDevice::tellCorkRequests() const noexcept {
  const std::uint32_t asked = corkRequests_.load(std::memory_order_relaxed);
  if (corkRequestsTold_.exchange(asked) == asked) return;
  std::fputs("norrick: the sound server asked the decks to fall silent (a call or another desktop policy); "
             "Norrick does not silence them\n", stderr);
}

bool PulseAudioOutputDevice::isAlive() const noexcept {
  tellCorkRequests();
  if (!running_.load() || gone_.load()) return false;
  return watchdog_.stillCalled();  // true while resting: a hang shows once it plays again
}

}  // namespace audio
