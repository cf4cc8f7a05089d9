/*
 * Stands in for a sound card whose clock is the caller: a period is mixed only when Control asks
 * for one, on the calling thread. The device and its Controls share one State, so frames and
 * injected faults stay reachable after the device object is gone. start() publishes the target,
 * render() draws frames from it and appends them to the kept output, and stop() withdraws it.
 * Where both locks are needed, rendering is taken before mutex; the reverse order could deadlock.
 */
#include "audio/output/VirtualOutputDevice.h"

#include <algorithm>

namespace audio {

struct VirtualOutputDevice::State {
  mutable std::mutex mutex;  // guards everything but the render itself
  std::mutex rendering;      // held while a render runs
  DeviceFormat format;
  RenderTarget* target = nullptr;
  std::vector<float> output;
  // Scratch for one callback: the target fills it with only rendering held, so output can still be
  // read meanwhile.
  std::vector<float> period;
  std::string failReason, failAfterPrepare;
  bool waitForReaders = true;
  bool stalled = false;
  bool refused = false;  // starts fail
  int starts = 0;
  // Atomic, like the three below, so isAlive() and heardFrames() read them without waiting for a
  // lock.
  std::atomic<bool> running{false};
  std::atomic<bool> dead{false};  // the running stream has gone
  std::atomic<std::int64_t> rendered{0};  // since the last start
  std::atomic<std::int64_t> heardDelay{0};
};

VirtualOutputDevice::VirtualOutputDevice(int sampleRate) : state_(std::make_shared<State>()) {
  state_->format.sampleRate = sampleRate;
}

VirtualOutputDevice::~VirtualOutputDevice() { stop(); }

DeviceFormat VirtualOutputDevice::start(RenderTarget& target) {
  std::lock_guard lock(state_->mutex);
  if (state_->refused) throw DeviceError("Device unavailable");
  if (!state_->failReason.empty()) throw DeviceError(state_->failReason);
  target.prepare(state_->format);
  // Fails with the target already prepared but not yet published, so render() still has nothing to
  // call.
  if (!state_->failAfterPrepare.empty()) throw DeviceError(state_->failAfterPrepare);
  state_->target = &target;
  state_->rendered.store(0);
  state_->dead.store(false);
  state_->running.store(true);
  ++state_->starts;
  return state_->format;
}

void VirtualOutputDevice::stop() noexcept {
  // Waits out a render under way, so it must not be called from inside the target's render().
  std::lock_guard rendering(state_->rendering);
  std::lock_guard lock(state_->mutex);
  state_->target = nullptr;
  state_->running.store(false);
}

bool VirtualOutputDevice::isAlive() const noexcept { return state_->running.load() && !state_->dead.load(); }

std::int64_t VirtualOutputDevice::heardFrames() const noexcept {
  // With a delay of 480, 1000 rendered frames give 520 heard, and 300 give 0 rather than a
  // negative count.
  return std::max<std::int64_t>(0, state_->rendered.load() - state_->heardDelay.load());
}

int VirtualOutputDevice::Control::render(int frames) {
  RenderTarget* target = nullptr;
  bool wait = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->target || state_->dead.load() || state_->stalled || frames <= 0) return 0;
    target = state_->target;
    wait = state_->waitForReaders;
  }
  // Waits with no lock held, so stop() can run in the meantime; the target is therefore checked
  // again below.
  if (wait) target->waitForReaders();
  {
    std::lock_guard rendering(state_->rendering);
    {
      std::lock_guard lock(state_->mutex);
      if (state_->target != target || state_->dead.load()) return 0;  // stopped meanwhile
      state_->period.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
    }
    target->render(state_->period.data(), frames);
    state_->rendered.fetch_add(frames);
    std::lock_guard lock(state_->mutex);
    state_->output.insert(state_->output.end(), state_->period.begin(), state_->period.end());
  }
  if (wait) target->rendered();  // outside the render: the device thread may be stopping us
  return frames;
}

bool VirtualOutputDevice::Control::takeCommandsWhileSilent() {
  std::lock_guard rendering(state_->rendering);
  RenderTarget* target = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->target || state_->dead.load() || state_->stalled) return false;
    target = state_->target;
  }
  return target->takeCommandsWhileSilent();
}

int VirtualOutputDevice::Control::rewrite(int frames) {
  RenderTarget* target = nullptr;
  int again = 0;
  {
    std::lock_guard rendering(state_->rendering);
    std::lock_guard lock(state_->mutex);
    if (!state_->target || state_->dead.load() || state_->stalled) return 0;
    target = state_->target;
    // Frames already heard cannot be replaced: with a delay of 480 but only 300 rendered, at most
    // 300 are offered to the target.
    const int unheard = static_cast<int>(std::min<std::int64_t>(state_->heardDelay.load(), state_->rendered.load()));
    again = target->renderAgain(std::min(frames, unheard));
    if (again <= 0) return 0;
    state_->rendered.fetch_sub(again);
    // Two floats per frame; the inner min keeps the subtraction from wrapping when clearOutput()
    // has left fewer samples than are taken back.
    const std::size_t keep = state_->output.size() - std::min(state_->output.size(), static_cast<std::size_t>(again) * 2);
    state_->output.resize(keep);
  }
  // Called once both locks are released, since render() takes them itself and they are not
  // recursive.
  return render(again);
}

int VirtualOutputDevice::Control::render(int frames, const std::vector<int>& periods) {
  int done = 0;
  for (std::size_t i = 0; done < frames && !periods.empty(); ++i) {
    // For 1000 frames in periods of 256 and 512, the calls are 256, 512 and then the remaining
    // 232.
    const int n = std::min(periods[i % periods.size()], frames - done);
    // A stopped, gone or stalled device, or a period of zero, ends the loop here instead of
    // spinning forever.
    if (render(n) == 0) break;
    done += n;
  }
  return done;
}

void VirtualOutputDevice::Control::setHeardDelay(int frames) { state_->heardDelay.store(std::max(0, frames)); }

void VirtualOutputDevice::Control::setWaitForReaders(bool wait) {
  std::lock_guard lock(state_->mutex);
  state_->waitForReaders = wait;
}

std::vector<float> VirtualOutputDevice::Control::output() const {
  std::lock_guard lock(state_->mutex);
  return state_->output;
}

std::size_t VirtualOutputDevice::Control::framesRendered() const {
  std::lock_guard lock(state_->mutex);
  return state_->output.size() / 2;
}

void VirtualOutputDevice::Control::clearOutput() {
  std::lock_guard lock(state_->mutex);
  state_->output.clear();
}

int VirtualOutputDevice::Control::startCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->starts;
}

void VirtualOutputDevice::Control::failStarts(const std::string& reason) {
  std::lock_guard lock(state_->mutex);
  state_->failReason = reason;
}

void VirtualOutputDevice::Control::failStartsAfterPrepare(const std::string& reason) {
  std::lock_guard lock(state_->mutex);
  state_->failAfterPrepare = reason;
}

void VirtualOutputDevice::Control::vanish() {
  std::lock_guard lock(state_->mutex);
  // Refusal and death are separate flags: restore() lifts only the first, and a successful start()
  // clears the second.
  state_->refused = true;
  state_->dead.store(true);
}

void VirtualOutputDevice::Control::restore() {
  std::lock_guard lock(state_->mutex);
  state_->refused = false;
}

void VirtualOutputDevice::Control::stall(bool stalled) {
  std::lock_guard lock(state_->mutex);
  state_->stalled = stalled;
}

}  // namespace audio
