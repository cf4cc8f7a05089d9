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

TEST(StuckDevice, TheNextPlayUsesANewDeviceAndTheEngineStillEndsInTime) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("cart.wav"));
  ASSERT_TRUE(corpus::writeFile(path.toStdString(), corpus::soundFile({corpus::SampleKind::S16, kRate, 2, kRate * 5})));

  auto rigging = std::make_shared<Rigging>();
  auto device = std::make_unique<StuckOnStop>(rigging);
  StuckOnStop* first = device.get();
  auto engine = std::make_unique<audio::Engine>(std::move(device));
  // Whatever happens below, the stuck stop is let go of before the engine could wait on it for good.
  struct LetGoAtTheEnd {
    Rigging& r;
    ~LetGoAtTheEnd() { r.letGo(); }
  } letGoAtTheEnd{*rigging};
  QStringList errors;
  Application().setErrorBoxHook([&](const QString& text, const QString&) { errors << text; });
  int notes = 0;
  {
    TMediaPlayer player(*engine);
    player.OnNotify = [&](QObject*) { ++notes; };
    player.setFileName(path);
    Guarded([&] { player.Open(); });
    Guarded([&] { player.Play(); });
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    first->control().render(kRate / 2);
    const std::int32_t before = player.Position();
    EXPECT_GE(before, 400);

    // The device goes, and its stop hangs from then on.
    {
      std::lock_guard lock(rigging->mutex);
      rigging->stuck = true;
    }
    first->control().vanish();
    ASSERT_TRUE(fixtures::waitUntil([&] { return notes == 1; })) << "the playing deck was not told";
    EXPECT_EQ(player.NotifyValue(), TMPNotifyValue::nvFailure);
    ASSERT_TRUE(fixtures::waitUntil([&] {
      std::lock_guard lock(rigging->mutex);
      return rigging->stopsStuck == 1;
    })) << "the stop never began";

    // The next Play: a new device, and the deck plays on from where it stood.
    errors.clear();
    QElapsedTimer t;
    t.start();
    Guarded([&] { player.Play(); });
    const qint64 playMs = t.elapsed();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(rigging->replacement) << "no new device was made";
    std::printf("the Play that let the stuck device go took %lld ms\n", static_cast<long long>(playMs));
    rigging->replacement->render(kRate / 2);
    EXPECT_GE(player.Position(), before + 400) << "the deck does not play on the new device";
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(rigging->stopsStuck, 1) << "the stuck stop returned meanwhile";
  }
  // The engine's end with the old device's thread still stuck in its stop.
  QElapsedTimer t;
  t.start();
  engine.reset();
  const qint64 endMs = t.elapsed();
  std::printf("the engine ended in %lld ms with a device stuck in its stop\n", static_cast<long long>(endMs));
  EXPECT_EQ(rigging->stopsStuck, 1);
  // Its bound is one second; a join of the stuck thread would never have returned.
  EXPECT_LT(endMs, 3000);
  Application().setErrorBoxHook({});
  // The stuck stop returns at last: the thread it held ends by itself, touching nothing of the engine.
  rigging->letGo();
  fixtures::waitUntil([&] {
    std::lock_guard lock(rigging->mutex);
    return rigging->stopsStuck == 0;
  });
}

// The program ends with no Play after the loss: the engine's end finds its device's thread stuck in
// the stop and lets it go within its bound.
TEST(StuckDevice, TheEngineEndsInTimeWithItsOwnDeviceStuckInItsStop) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("cart.wav"));
  ASSERT_TRUE(corpus::writeFile(path.toStdString(), corpus::soundFile({corpus::SampleKind::S16, kRate, 2, kRate * 5})));
  auto rigging = std::make_shared<Rigging>();
  auto device = std::make_unique<StuckOnStop>(rigging);
  StuckOnStop* first = device.get();
  auto engine = std::make_unique<audio::Engine>(std::move(device));
  struct LetGoAtTheEnd {
    Rigging& r;
    ~LetGoAtTheEnd() { r.letGo(); }
  } letGoAtTheEnd{*rigging};
  QStringList errors;
  Application().setErrorBoxHook([&](const QString& text, const QString&) { errors << text; });
  {
    TMediaPlayer player(*engine);
    player.setFileName(path);
    Guarded([&] { player.Open(); });
    Guarded([&] { player.Play(); });
    first->control().render(kRate / 4);
    {
      std::lock_guard lock(rigging->mutex);
      rigging->stuck = true;
    }
    first->control().vanish();
    ASSERT_TRUE(fixtures::waitUntil([&] {
      std::lock_guard lock(rigging->mutex);
      return rigging->stopsStuck == 1;
    })) << "the stop never began";
  }
  QElapsedTimer t;
  t.start();
  engine.reset();
  const qint64 endMs = t.elapsed();
  std::printf("the engine ended in %lld ms with its own device stuck in its stop\n", static_cast<long long>(endMs));
  EXPECT_EQ(rigging->stopsStuck, 1);
  EXPECT_LT(endMs, 3000);  // its bound is one second; a join would never have returned
  Application().setErrorBoxHook({});
  rigging->letGo();
  fixtures::waitUntil([&] {
    std::lock_guard lock(rigging->mutex);
    return rigging->stopsStuck == 0;
  });
}

}  // namespace
