// What the engine relies on of an output device, shown on the desktop server's own device (libpulse)
// against a private PulseAudio and PipeWire server: a stop ends the calls, the heard count never
// runs ahead of what was rendered yet owns up to the server's queue, and a resting stream that is
// given commands which change nothing audible queues nothing.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio/output/PulseAudioOutputDevice.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"

namespace {

// Sounds a tone for `soundFrames`, then is silent from then on (so the device rests).
class ToneTarget : public audio::RenderTarget {
 public:
  explicit ToneTarget(long soundFrames) : left_(soundFrames) {}
  void prepare(const audio::DeviceFormat& format) noexcept override { rate = format.sampleRate; }
  void render(float* out, int frames) noexcept override {
    for (int f = 0; f < frames; ++f) {
      const float v = left_.load() > 0 ? 0.3f * static_cast<float>(std::sin(phase_ += 0.13)) : 0.0f;
      if (left_.load() > 0) left_.fetch_sub(1);
      out[2 * f] = out[2 * f + 1] = v;
    }
    framesRendered.fetch_add(frames);
  }
  // Only a device that renders on demand waits for readers or hands on what a render brought about.
  void waitForReaders() noexcept override {}
  void rendered() noexcept override {}
  bool silentFromNow() const noexcept override { return left_.load() <= 0; }
  bool takeCommandsWhileSilent() noexcept override {
    commandsTaken.fetch_add(1);
    return !wake_.exchange(false) && left_.load() <= 0;
  }
  int renderAgain(int) noexcept override { return 0; }
  // The next commands sound again for `frames`.
  void soundAgain(long frames) {
    left_.store(frames);
    wake_.store(true);
  }

  std::atomic<int> rate{0};
  std::atomic<long> framesRendered{0};
  std::atomic<int> commandsTaken{0};

 private:
  std::atomic<long> left_;
  std::atomic<bool> wake_{false};
  double phase_ = 0;
};

class ServerDevice : public ::testing::TestWithParam<PrivateSoundServer::Kind> {
 protected:
  void SetUp() override {
    if (!PrivateSoundServer::installed(GetParam())) GTEST_SKIP() << PrivateSoundServer::name(GetParam()) << " is not installed";
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    server = std::make_unique<PrivateSoundServer>(runtime.path(), GetParam());
    ASSERT_TRUE(server->start()) << server->whatBecameOfIt().toStdString();
    server->useFromThisProcess();
  }
  QTemporaryDir runtime;
  std::unique_ptr<PrivateSoundServer> server;
};

TEST_P(ServerDevice, OnceStopReturnsTheTargetIsNoLongerCalled) {
  audio::PulseAudioOutputDevice device;
  ToneTarget target(48000 * 10);
  device.start(target);
  ASSERT_TRUE(fixtures::waitUntil([&] { return target.framesRendered.load() > 0; }));
  EXPECT_TRUE(device.isAlive());
  device.stop();
  const long rendered = target.framesRendered.load();
  fixtures::drainEvents(100);
  EXPECT_EQ(target.framesRendered.load(), rendered) << "the target was called after stop returned";
  EXPECT_FALSE(device.isAlive());
}

TEST_P(ServerDevice, TheHeardCountOwnsUpToTheQueueAndCatchesUpOnceTheStreamRests) {
  audio::PulseAudioOutputDevice device;
  ToneTarget target(48000 * 3 / 10);  // 300 ms, then silence
  device.start(target);
  long mostBehind = 0;
  bool ahead = false;
  // While it sounds: what was heard is behind what was rendered by about the queue, never ahead.
  ASSERT_TRUE(fixtures::waitUntil([&] {
    const std::int64_t heard = device.heardFrames();
    const long rendered = target.framesRendered.load();
    ahead = ahead || heard > rendered;
    mostBehind = std::max(mostBehind, rendered - static_cast<long>(heard));
    return target.silentFromNow();
  }, 5000));
  EXPECT_FALSE(ahead) << "more was heard than was rendered";
  EXPECT_GT(mostBehind, 48000 / 50) << "the server's queue (about 100 ms) was counted as heard";
  // At rest everything rendered has been played.
  EXPECT_TRUE(fixtures::waitUntil([&] { return device.heardFrames() == target.framesRendered.load(); }, 2000))
      << device.heardFrames() << " of " << target.framesRendered.load();
}

TEST_P(ServerDevice, ARestingStreamQueuesNothingForCommandsThatChangeNothingAudible) {
  audio::PulseAudioOutputDevice device;
  ToneTarget target(48000 / 10);
  device.start(target);
  // It rests once the tone is out and the server has stopped asking.
  long rendered = -1;
  ASSERT_TRUE(fixtures::waitUntil([&] {
    if (!target.silentFromNow()) return false;
    const long now = target.framesRendered.load();
    const bool still = now == rendered;
    rendered = now;
    fixtures::drainEvents(50);
    return still;
  }, 5000));
  for (int i = 0; i < 5; ++i) device.resume();
  EXPECT_EQ(target.commandsTaken.load(), 5);
  fixtures::drainEvents(100);
  EXPECT_EQ(target.framesRendered.load(), rendered) << "silence was queued for commands that changed nothing";
  target.soundAgain(48000 / 10);
  device.resume();
  EXPECT_TRUE(fixtures::waitUntil([&] { return target.framesRendered.load() >= rendered + 48000 / 10; }, 2000))
      << "a command that sounds did not wake the stream";
  device.stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerDevice,
                         ::testing::Values(PrivateSoundServer::Kind::PulseAudio, PrivateSoundServer::Kind::PipeWire),
                         [](const auto& param) { return std::string(PrivateSoundServer::name(param.param)); });

}  // namespace
