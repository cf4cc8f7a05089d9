#pragma once
// What a device run hands its device to render into: the engine, until the run is abandoned. The
// callback's side is two atomics, no lock: it says it is inside, then looks whether it may go on;
// cut() shuts the engine off and then waits for a call under way to return. A device stuck in a call
// of its own (a stop that never returns) can then call the gate for as long as it likes.
#include <atomic>

#include "audio/output/OutputDevice.h"

namespace audio {

class RenderGate final : public RenderTarget {
 public:
  explicit RenderGate(RenderTarget& target) : target_(target) {}

  // Each call reaches the target until the cut; after it, the answer a target that is gone gives:
  // silence, nothing to take or render again.
  void prepare(const DeviceFormat& format) noexcept override;
  void render(float* out, int frames) noexcept override;
  void waitForReaders() noexcept override;
  void rendered() noexcept override;
  bool silentFromNow() const noexcept override;
  bool takeCommandsWhileSilent() noexcept override;
  int renderAgain(int maxFrames) noexcept override;

  // No call reaches the target from now on; returns once a call under way has returned (bounded: a
  // render takes a period's work at most).
  void cut() noexcept;
  bool isCut() const noexcept { return cut_.load(); }

 private:
  RenderTarget& target_;
  std::atomic<bool> cut_{false};
  mutable std::atomic<int> inside_{0};
};

}  // namespace audio
