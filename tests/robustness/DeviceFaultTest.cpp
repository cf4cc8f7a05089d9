// Faults of the output device under the deck players: a device that will not start, one that
// vanishes while decks play, one that stops calling back. The operator is told what happened, every
// play request is answered exactly once, no operation waits longer than its bound, and once the
// device is back the next Load or Play works again.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/Exceptions.h"
#include "corpus/Corpus.h"
#include "robustness/PlayerRig.h"
#include "support/Signal.h"

namespace {

using robust::PlayerRig;

constexpr int kRate = PlayerRig::kRate;
// Longer than any wait of the player (its buffering waits are two seconds at most), far shorter than
// a window that has frozen.
constexpr qint64 kBoundMs = 3000;

class DeviceFault : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    for (int d = 1; d <= 3; ++d) {
      paths_[d - 1] = folder_.filePath(QStringLiteral("deck%1.wav").arg(d));
      ASSERT_TRUE(corpus::writeFile(paths_[d - 1].toStdString(),
                                    corpus::soundFile({corpus::SampleKind::S16, kRate, 2, kRate * 5})));
    }
  }

  // Runs an operation as its button would and returns the error box text; fails the test when it
  // took longer than the bound.
  QString timed(const char* what, const std::function<void()>& action) {
    QElapsedTimer t;
    t.start();
    const QString text = rig_.attempt(action);
    EXPECT_LT(t.elapsed(), kBoundMs) << what << " blocked for " << t.elapsed() << " ms";
    return text;
  }

  bool sounds(int frames) {
    const std::size_t before = rig_.device().framesRendered();
    rig_.run(frames);
    const std::vector<float> out = rig_.device().output();
    return fixtures::peak(std::vector<float>(out.begin() + static_cast<long>(before * 2), out.end())) > 0.1f;
  }

  QTemporaryDir folder_;
  QString paths_[3];
  PlayerRig rig_;
};

TEST_F(DeviceFault, DeviceThatWillNotStartIsReportedAndTheNextLoadWorksOnceItIsBack) {
  rig_.device().failStarts("Device unavailable");
  const QString text = timed("Load", [&] {
    rig_.player(1).setFileName(paths_[0]);
    rig_.player(1).Open();
  });
  EXPECT_TRUE(text.contains(paths_[0])) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("Device unavailable"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("output device"), Qt::CaseInsensitive)) << text.toStdString();
  EXPECT_FALSE(rig_.player(1).IsOpen());
  EXPECT_EQ(rig_.play(1), kNoDeviceOpen + QLatin1Char('.'));

  rig_.device().failStarts("");
  ASSERT_EQ(rig_.load(1, paths_[0]), QString());
  ASSERT_EQ(rig_.play(1), QString());
  EXPECT_TRUE(sounds(4800));
}

TEST_F(DeviceFault, VanishingDeviceAnswersEveryPlayingDeckOnceAndComesBackOnTheNextPlay) {
  for (int d = 1; d <= 3; ++d) ASSERT_EQ(rig_.load(d, paths_[d - 1]), QString());
  ASSERT_EQ(rig_.play(1), QString());
  ASSERT_EQ(rig_.play(2), QString());
  ASSERT_TRUE(sounds(kRate / 2));

  rig_.device().vanish();
  ASSERT_TRUE(PlayerRig::waitUntil([&] { return rig_.notifications(1) == 1 && rig_.notifications(2) == 1; }))
      << "the playing decks were not told that the device went";
  PlayerRig::drain(200);
  EXPECT_EQ(rig_.notifications(1), 1);
  EXPECT_EQ(rig_.notifications(2), 1);
  EXPECT_EQ(rig_.notifications(3), 0) << "a deck that was not playing had nothing to answer";
  EXPECT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvFailure);
  EXPECT_EQ(rig_.player(2).NotifyValue(), TMPNotifyValue::nvFailure);

  // While it is gone every button returns in time; Play and Load say why nothing sounds.
  timed("Stop", [&] { rig_.player(1).Stop(); });
  timed("Rew", [&] { rig_.player(2).Previous(); });
  const QString play = timed("Play", [&] { rig_.player(1).Play(); });
  EXPECT_TRUE(play.contains(QLatin1String("Device unavailable"))) << play.toStdString();
  const QString load = timed("Load", [&] {
    rig_.player(3).setFileName(paths_[2]);
    rig_.player(3).Open();
  });
  EXPECT_TRUE(load.contains(QLatin1String("Device unavailable"))) << load.toStdString();
  timed("Clear", [&] { rig_.player(2).Close(); });
  PlayerRig::drain(100);
  EXPECT_EQ(rig_.notifications(1), 1) << "a refused Play is no play request";

  // Back again: the next Play sounds, and the next Load opens.
  rig_.device().restore();
  const int startsBefore = rig_.device().startCount();
  EXPECT_EQ(timed("Play", [&] { rig_.player(1).Play(); }), QString());
  EXPECT_GT(rig_.device().startCount(), startsBefore);
  EXPECT_TRUE(sounds(4800));
  EXPECT_EQ(timed("Load", [&] {
              rig_.player(3).setFileName(paths_[2]);
              rig_.player(3).Open();
            }),
            QString());
  EXPECT_EQ(rig_.play(3), QString());
  rig_.run(kRate * 6);
  EXPECT_TRUE(PlayerRig::waitUntil([&] { return rig_.notifications(1) == 2 && rig_.notifications(3) == 1; }));
  EXPECT_EQ(rig_.player(1).NotifyValue(), TMPNotifyValue::nvSuccessful);
}

TEST_F(DeviceFault, StalledDeviceBlocksNoButtonAndPlayingGoesOnWhenItCallsBackAgain) {
  for (int d = 1; d <= 2; ++d) ASSERT_EQ(rig_.load(d, paths_[d - 1]), QString());
  ASSERT_EQ(rig_.play(1), QString());
  ASSERT_EQ(rig_.play(2), QString());
  ASSERT_TRUE(sounds(kRate / 4));

  rig_.device().stall(true);
  timed("Stop", [&] { rig_.player(1).Stop(); });
  timed("Rew", [&] { rig_.player(1).Previous(); });
  timed("Play", [&] { rig_.player(1).Play(); });
  timed("Load", [&] {
    rig_.player(1).setFileName(paths_[2]);
    rig_.player(1).Open();
  });
  timed("Play", [&] { rig_.player(1).Play(); });
  timed("Clear", [&] { rig_.player(1).Close(); });
  for (int i = 0; i < 200; ++i) timed("Stop and Play", [&] {
      rig_.player(2).Stop();
      rig_.player(2).Play();
    });
  rig_.device().stall(false);

  EXPECT_TRUE(sounds(kRate / 4)) << "nothing sounds once the device calls back again";
  EXPECT_TRUE(rig_.player(2).IsPlaying());
  rig_.run(kRate * 6);
  PlayerRig::waitUntil([&] { return !rig_.player(2).IsPlaying(); });
  PlayerRig::drain();
  // Deck 1: its first Play, the Play after Rew and the Play after Load. Deck 2: one play request
  // for each Play.
  EXPECT_EQ(rig_.notifications(1), 3);
  EXPECT_EQ(rig_.notifications(2), 201);
}

}  // namespace
