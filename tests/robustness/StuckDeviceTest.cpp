// An output device whose stop never returns, as PortAudio's stop of a stream on a JACK server that was
// killed: the next Play opens a new device of the same kind within the engine's bound and plays, and
// the engine (as the program at exit) ends within its bound with the old device's thread still stuck.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/engine/Engine.h"
#include "audio/output/VirtualOutputDevice.h"
#include "components/TApplication.h"
#include "components/TMediaPlayer.h"
#include "corpus/Corpus.h"
#include "support/EventLoop.h"

namespace {

constexpr int kRate = 48000;

// Shared between the test and the devices it hands the engine.
struct Rigging {
  std::mutex mutex;
  std::condition_variable released;
  bool stuck = false;    // a stop waits from now on, until let go
  int stopsStuck = 0;    // stops waiting right now
  std::unique_ptr<audio::VirtualOutputDevice::Control> replacement;  // the device made by another()

  void letGo() {
    std::lock_guard lock(mutex);
    stuck = false;
    released.notify_all();
  }
};

// A virtual device whose stop waits while the rigging says so; its another() is a plain virtual
// device that the test can render.
class StuckOnStop : public audio::OutputDevice {
 public:
  explicit StuckOnStop(std::shared_ptr<Rigging> rigging) : rigging_(std::move(rigging)), control_(inner_.control()) {}
  audio::VirtualOutputDevice::Control& control() { return control_; }

  audio::DeviceFormat start(audio::RenderTarget& target) override { return inner_.start(target); }
  void stop() noexcept override {
    {
      std::unique_lock lock(rigging_->mutex);
      ++rigging_->stopsStuck;
      rigging_->released.wait(lock, [&] { return !rigging_->stuck; });
      --rigging_->stopsStuck;
    }
    inner_.stop();
  }
  bool isAlive() const noexcept override { return inner_.isAlive(); }
  std::int64_t heardFrames() const noexcept override { return inner_.heardFrames(); }
  std::unique_ptr<audio::OutputDevice> another() const override {
    auto fresh = std::make_unique<audio::VirtualOutputDevice>(kRate);
    std::lock_guard lock(rigging_->mutex);
    rigging_->replacement = std::make_unique<audio::VirtualOutputDevice::Control>(fresh->control());
    return fresh;
  }

 private:
  std::shared_ptr<Rigging> rigging_;
  audio::VirtualOutputDevice inner_{kRate};
  audio::VirtualOutputDevice::Control control_;
};

// A deck's file, a device whose stop can be made to hang, and the engine on it. Whatever a test leaves
// behind, the stuck stop is let go of before the engine could wait on it for good.
class StuckDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("cart.wav"));
    ASSERT_TRUE(corpus::writeFile(path_.toStdString(), corpus::soundFile({corpus::SampleKind::S16, kRate, 2, kRate * 5})));
    auto device = std::make_unique<StuckOnStop>(rigging_);
    first_ = device.get();
    engine_ = std::make_unique<audio::Engine>(std::move(device));
    Application().setErrorBoxHook([this](const QString& text, const QString&) { errors_ << text; });
  }
  void TearDown() override {
    Application().setErrorBoxHook({});
    // The stuck stop returns at last: the thread it held ends by itself, touching nothing of the engine.
    rigging_->letGo();
    fixtures::waitUntil([&] { return stopsStuck() == 0; });
  }

  // The device goes, and its stop hangs from then on.
  void vanishAndHangInStop() {
    {
      std::lock_guard lock(rigging_->mutex);
      rigging_->stuck = true;
    }
    first_->control().vanish();
  }
  int stopsStuck() {
    std::lock_guard lock(rigging_->mutex);
    return rigging_->stopsStuck;
  }
  // Ends the engine as the program's end does and tells how long that took, in ms.
  qint64 endEngine(const char* what) {
    QElapsedTimer t;
    t.start();
    engine_.reset();
    const qint64 endMs = t.elapsed();
    std::printf("the engine ended in %lld ms with %s stuck in its stop\n", static_cast<long long>(endMs), what);
    return endMs;
  }

  QTemporaryDir folder_;
  QString path_;
  std::shared_ptr<Rigging> rigging_ = std::make_shared<Rigging>();
  StuckOnStop* first_ = nullptr;
  std::unique_ptr<audio::Engine> engine_;
  QStringList errors_;
};

TEST_F(StuckDevice, TheNextPlayUsesANewDeviceAndTheEngineStillEndsInTime) {
  int notes = 0;
  {
    TMediaPlayer player(*engine_);
    player.OnNotify = [&](QObject*) { ++notes; };
    player.setFileName(path_);
    Guarded([&] { player.Open(); });
    Guarded([&] { player.Play(); });
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    first_->control().render(kRate / 2);
    const std::int32_t before = player.Position();
    EXPECT_GE(before, 400);

    vanishAndHangInStop();
    ASSERT_TRUE(fixtures::waitUntil([&] { return notes == 1; })) << "the playing deck was not told";
    EXPECT_EQ(player.NotifyValue(), TMPNotifyValue::nvFailure);
    ASSERT_TRUE(fixtures::waitUntil([&] { return stopsStuck() == 1; })) << "the stop never began";

    // The next Play: a new device, and the deck plays on from where it stood.
    errors_.clear();
    QElapsedTimer t;
    t.start();
    Guarded([&] { player.Play(); });
    const qint64 playMs = t.elapsed();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    ASSERT_TRUE(rigging_->replacement) << "no new device was made";
    std::printf("the Play that let the stuck device go took %lld ms\n", static_cast<long long>(playMs));
    rigging_->replacement->render(kRate / 2);
    EXPECT_GE(player.Position(), before + 400) << "the deck does not play on the new device";
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(stopsStuck(), 1) << "the stuck stop returned meanwhile";
  }
  // The engine's end with the old device's thread still stuck in its stop.
  const qint64 endMs = endEngine("a device");
  EXPECT_EQ(stopsStuck(), 1);
  // Its bound is one second; a join of the stuck thread would never have returned.
  EXPECT_LT(endMs, 3000);
}

// The program ends with no Play after the loss: the engine's end finds its device's thread stuck in
// the stop and lets it go within its bound.
TEST_F(StuckDevice, TheEngineEndsInTimeWithItsOwnDeviceStuckInItsStop) {
  {
    TMediaPlayer player(*engine_);
    player.setFileName(path_);
    Guarded([&] { player.Open(); });
    Guarded([&] { player.Play(); });
    first_->control().render(kRate / 4);
    vanishAndHangInStop();
    ASSERT_TRUE(fixtures::waitUntil([&] { return stopsStuck() == 1; })) << "the stop never began";
  }
  const qint64 endMs = endEngine("its own device");
  EXPECT_EQ(stopsStuck(), 1);
  EXPECT_LT(endMs, 3000);  // its bound is one second; a join would never have returned
}

}  // namespace
