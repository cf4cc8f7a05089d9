// What the engine relies on of every output device, shown on the virtual one the other tests use,
// and how the engine refuses more decks than it mixes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/engine/Engine.h"
#include "audio/output/VirtualOutputDevice.h"

namespace {

// A render target that takes its time, so that a stop can land in the middle of a render.
class SlowTarget : public audio::RenderTarget {
 public:
  void prepare(const audio::DeviceFormat&) noexcept override {}
  void render(float* out, int frames) noexcept override {
    inside.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fill_n(out, frames * 2, 0.0f);
    renders.fetch_add(1);
    inside.store(false);
  }
  void waitForReaders() noexcept override {}
  void rendered() noexcept override {}
  bool silentFromNow() const noexcept override { return false; }
  bool takeCommandsWhileSilent() noexcept override { return false; }
  int renderAgain(int) noexcept override { return 0; }
  std::atomic<bool> inside{false};
  std::atomic<int> renders{0};
};

TEST(DeviceContract, OnceStopReturnsTheTargetIsNoLongerCalled) {
  audio::VirtualOutputDevice device;
  auto control = device.control();
  control.setWaitForReaders(false);
  SlowTarget target;
  device.start(target);
  std::thread callback([&] {
    for (int i = 0; i < 5; ++i) control.render(256);
  });
  while (!target.inside.load()) std::this_thread::yield();
  device.stop();
  EXPECT_FALSE(target.inside.load()) << "stop returned while a render was still running";
  const int rendered = target.renders.load();
  callback.join();
  EXPECT_EQ(target.renders.load(), rendered) << "the target was called after stop returned";
  EXPECT_FALSE(device.isAlive());
}

TEST(DeviceContract, MoreDecksThanTheMixerHoldsAreRefusedAsSuch) {
  audio::Engine engine(std::make_unique<audio::VirtualOutputDevice>());
  for (int d = 0; d < audio::kMaxDecks; ++d) engine.addDeck([](const audio::DeckEvent&) {});
  EXPECT_THROW(engine.addDeck([](const audio::DeckEvent&) {}), audio::TooManyDecks);
}

}  // namespace
