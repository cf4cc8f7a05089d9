/*
 * Plays the part of a sound card without a clock: the device side records a render target, and the
 * Control side calls it whenever a test asks for frames. Both share one State, so a Control stays
 * usable after the device is destroyed. Rendered frames are appended to one growing recording,
 * which a restart does not clear.
 */
#include "audio/VirtualOutputDevice.h"

#include <algorithm>

namespace audio {

struct VirtualOutputDevice::State {
  mutable std::mutex mutex;  // guards everything but the render itself, which runs on one thread
  DeviceFormat format;
  RenderTarget* target = nullptr;
  std::vector<float> output;
  std::vector<float> period;
  std::string failReason;
  bool settle = true;
  bool stalled = false;
  int starts = 0;
  // Atomic, so isAlive() can read it without taking the mutex.
  std::atomic<bool> vanished{false};
};

VirtualOutputDevice::VirtualOutputDevice(int sampleRate, int periodFrames) : state_(std::make_shared<State>()) {
  state_->format.sampleRate = sampleRate;
  state_->format.periodFrames = periodFrames;
}

// Clears the target, so a Control that outlives the device renders nothing.
VirtualOutputDevice::~VirtualOutputDevice() { stop(); }

DeviceFormat VirtualOutputDevice::start(RenderTarget& target) {
  std::lock_guard lock(state_->mutex);
  if (state_->vanished.load()) throw DeviceError("Device unavailable");
  if (!state_->failReason.empty()) throw DeviceError(state_->failReason);
  // Runs under the mutex, so prepare() must not call back into a method that locks it. The target
  // is recorded only afterwards, so render() cannot reach it unprepared.
  target.prepare(state_->format);
  state_->target = &target;
  ++state_->starts;
  return state_->format;
}

void VirtualOutputDevice::stop() noexcept {
  std::lock_guard lock(state_->mutex);
  state_->target = nullptr;
}

bool VirtualOutputDevice::isAlive() const noexcept { return !state_->vanished.load(); }

std::string VirtualOutputDevice::description() const {
  return "virtual output at " + std::to_string(state_->format.sampleRate) + " Hz";
}

int VirtualOutputDevice::Control::render(int frames) {
  RenderTarget* target = nullptr;
  bool settle = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->target || state_->vanished.load() || state_->stalled || frames <= 0) return 0;
    target = state_->target;
    settle = state_->settle;
    // Two samples per frame: 256 frames need 512 floats, zeroed so that whatever the target leaves
    // unwritten is silence.
    state_->period.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
  }
  // The mutex is not held during settle() and render(), so other threads can still query the state
  // while the target waits or mixes.
  if (settle) target->settle();
  target->render(state_->period.data(), frames);
  std::lock_guard lock(state_->mutex);
  state_->output.insert(state_->output.end(), state_->period.begin(), state_->period.end());
  return frames;
}

int VirtualOutputDevice::Control::render(int frames, const std::vector<int>& periods) {
  int done = 0;
  for (std::size_t i = 0; done < frames && !periods.empty(); ++i) {
    // The last period is cut to fit: 1000 frames in periods of 256 and 100 run as 256, 100, 256,
    // 100, 256 and 32. A period of 0 or less renders nothing and ends the loop.
    const int n = std::min(periods[i % periods.size()], frames - done);
    if (render(n) == 0) break;
    done += n;
  }
  return done;
}

void VirtualOutputDevice::Control::setSettle(bool settle) {
  std::lock_guard lock(state_->mutex);
  state_->settle = settle;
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

bool VirtualOutputDevice::Control::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->target != nullptr;
}

int VirtualOutputDevice::Control::startCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->starts;
}

void VirtualOutputDevice::Control::failStarts(const std::string& reason) {
  std::lock_guard lock(state_->mutex);
  state_->failReason = reason;
}

void VirtualOutputDevice::Control::vanish() { state_->vanished.store(true); }

// vanish() leaves the target in place, so rendering resumes here without a new start() unless
// stop() was called meanwhile.
void VirtualOutputDevice::Control::restore() { state_->vanished.store(false); }

void VirtualOutputDevice::Control::stall(bool stalled) {
  std::lock_guard lock(state_->mutex);
  // Only render() looks at this flag; start() and isAlive() behave as usual during a stall.
  state_->stalled = stalled;
}

}  // namespace audio
