/*
 * Passes a device's calls on to its target until cut() sets a flag, and from then on answers them
 * itself. Rendering and command calls also count themselves in inside_, which cut() polls down to
 * zero.
 */
#include "audio/engine/RenderGate.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace audio {
namespace {
// A render under way when its run is abandoned takes a period's work at most.
constexpr auto kRenderReturn = std::chrono::milliseconds(100);
}  // namespace

void RenderGate::prepare(const DeviceFormat& format) noexcept {
  if (!isCut()) target_.prepare(format);
}

void RenderGate::render(float* out, int frames) noexcept {
  // Counted before cut_ is read, while cut() stores before it reads the count: either this call
  // sees the cut or cut() sees this call.
  inside_.fetch_add(1);
  if (!cut_.load()) target_.render(out, frames);
  else std::fill_n(out, frames * 2, 0.0f);
  inside_.fetch_sub(1);
}

void RenderGate::waitForReaders() noexcept {
  if (!isCut()) target_.waitForReaders();
}

void RenderGate::rendered() noexcept {
  if (!isCut()) target_.rendered();
}

bool RenderGate::silentFromNow() const noexcept {
  inside_.fetch_add(1);
  // After the cut, the short circuit reports silence without touching target_.
  const bool silent = cut_.load() || target_.silentFromNow();
  inside_.fetch_sub(1);
  return silent;
}

bool RenderGate::takeCommandsWhileSilent() noexcept {
  inside_.fetch_add(1);
  const bool silent = cut_.load() || target_.takeCommandsWhileSilent();
  inside_.fetch_sub(1);
  return silent;
}

int RenderGate::renderAgain(int maxFrames) noexcept {
  inside_.fetch_add(1);
  const int back = cut_.load() ? 0 : target_.renderAgain(maxFrames);
  inside_.fetch_sub(1);
  return back;
}

void RenderGate::cut() noexcept {
  cut_.store(true);
  const auto until = std::chrono::steady_clock::now() + kRenderReturn;
  // Gives up after 100 ms, so a call that never returns cannot hold the caller.
  while (inside_.load() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace audio
