// The deck players on the machine's real sound output, a private PulseAudio or PipeWire server, which
// is stopped, killed or hung while decks play, and then started again or let go on. The playing
// decks' requests are answered as failures with one error box, the buttons pressed meanwhile return
// at once and say that the output device is gone, and once the server is back the next Play and the
// next Load work again.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "audio/engine/Engine.h"
#include "audio/output/CallbackWatchdog.h"
#include "components/Exceptions.h"
#include "components/TApplication.h"
#include "components/TMediaPlayer.h"
#include "corpus/Corpus.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"

namespace {

constexpr qint64 kBoundMs = 1000;  // no button may hold the window longer than this

using fixtures::waitUntil;
using Kind = PrivateSoundServer::Kind;

// A private desktop sound server, PulseAudio or PipeWire, that the test stops, kills or hangs under
// playing decks.
class DeviceLoss : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!PrivateSoundServer::installed(GetParam())) GTEST_SKIP() << PrivateSoundServer::name(GetParam()) << " is not installed";
    ASSERT_TRUE(runtime_.isValid());
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    server_ = std::make_unique<PrivateSoundServer>(runtime_.path(), GetParam());
    ASSERT_TRUE(server_->start());
    server_->useFromThisProcess();
    // A JACK server of anyone else's must not be found instead.
    qputenv("JACK_DEFAULT_SERVER", QByteArray("norrick-none-") + QByteArray::number(QCoreApplication::applicationPid()));
    Application().setErrorBoxHook([this](const QString& text, const QString&) { errors_ << text; });
    for (const QString& path : {first(), second()})
      ASSERT_TRUE(corpus::writeFile(path.toStdString(), corpus::soundFile({corpus::SampleKind::S16, 48000, 2, 48000 * 10})));
  }
  void TearDown() override {
    Application().setErrorBoxHook({});
    std::printf("the longest a button held the window (%s): %lld ms\n", PrivateSoundServer::name(GetParam()),
                static_cast<long long>(longestPressMs_));
  }

  QString first() const { return QDir(runtime_.path()).filePath("first.wav"); }
  QString second() const { return QDir(runtime_.path()).filePath("second.wav"); }

  // Runs an operation as its button would; returns the error box text, and fails the test when the
  // operation held the window longer than the bound.
  QString press(const char* what, const std::function<void()>& action) {
    const qsizetype before = errors_.size();
    QElapsedTimer t;
    t.start();
    Guarded(action);
    longestPressMs_ = std::max(longestPressMs_, t.elapsed());
    EXPECT_LT(t.elapsed(), kBoundMs) << what << " held the window for " << t.elapsed() << " ms";
    return errors_.size() > before ? errors_.last() : QString();
  }

  // Two deck players on the machine's default output, each counting its end-of-play notifications.
  struct Decks {
    audio::Engine engine{audio::makeDefaultOutputDevice()};
    TMediaPlayer deck1{engine}, deck2{engine};
    int notes1 = 0, notes2 = 0;
    Decks() {
      deck1.OnNotify = [this](QObject*) { ++notes1; };
      deck2.OnNotify = [this](QObject*) { ++notes2; };
    }
  };
  // Deck 1 loaded with the first file and heard playing; deck 2 given the second file's name.
  void playDeck1(Decks& d) {
    d.deck1.setFileName(first());
    d.deck2.setFileName(second());
    ASSERT_EQ(press("Load", [&] { d.deck1.Open(); }), QString());
    ASSERT_EQ(press("Play", [&] { d.deck1.Play(); }), QString());
    ASSERT_TRUE(waitUntil([&] { return d.deck1.Position() > 300; }, 5000)) << "the server does not play";
  }

  QTemporaryDir runtime_;
  std::unique_ptr<PrivateSoundServer> server_;
  QStringList errors_;
  qint64 longestPressMs_ = 0;
};

TEST_P(DeviceLoss, ServerStoppedMidPlayIsToldAndTheNextPlayAndLoadWorkWhenItIsBack) {
  Decks d;
  ASSERT_NO_FATAL_FAILURE(playDeck1(d));

  server_->stop();
  ASSERT_TRUE(waitUntil([&] { return d.notes1 == 1; }, 10000)) << "the playing deck was not told";
  EXPECT_EQ(d.deck1.NotifyValue(), TMPNotifyValue::nvFailure);
  // The operator is told at once what happened.
  ASSERT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
  EXPECT_TRUE(errors_[0].contains(QLatin1String("sound output device has gone"))) << errors_[0].toStdString();

  // While it is gone: Play and Load say that there is no output device, and nothing hangs.
  const QString play = press("Play", [&] { d.deck1.Play(); });
  EXPECT_TRUE(play.contains(QLatin1String("output device"), Qt::CaseInsensitive)) << play.toStdString();
  const QString load = press("Load", [&] { d.deck2.Open(); });
  EXPECT_TRUE(load.contains(QLatin1String("output device"), Qt::CaseInsensitive)) << load.toStdString();
  press("Stop", [&] { d.deck1.Stop(); });
  press("Rew", [&] { d.deck1.Previous(); });

  // Back again.
  ASSERT_TRUE(server_->start());
  EXPECT_EQ(press("Play", [&] { d.deck1.Play(); }), QString());
  const std::int32_t from = d.deck1.Position();
  EXPECT_TRUE(waitUntil([&] { return d.deck1.Position() > from + 300; }, 5000)) << "the deck does not play again";
  EXPECT_EQ(press("Load", [&] { d.deck2.Open(); }), QString());
  EXPECT_EQ(press("Play", [&] { d.deck2.Play(); }), QString());
  EXPECT_TRUE(waitUntil([&] { return d.deck2.Position() > 300; }, 5000)) << "the loaded deck does not play";
  press("Clear", [&] { d.deck1.Close(); });
  press("Clear", [&] { d.deck2.Close(); });
  waitUntil([&] { return d.notes1 == 2 && d.notes2 == 1; }, 2000);
  EXPECT_EQ(d.notes1, 2);
  EXPECT_EQ(d.notes2, 1);
}

// A crashed server closes its connection, and the client library says so: the decks hear of it then,
// not when the watchdog (1.5 s without a request for sound) would have found it. And a server that
// comes straight back is used at the next Play.
TEST_P(DeviceLoss, ServerKilledIsNoticedAtOnceAndARestartedOneIsUsedAtTheNextPlay) {
  Decks d;
  ASSERT_NO_FATAL_FAILURE(playDeck1(d));
  ASSERT_EQ(press("Load", [&] { d.deck2.Open(); }), QString());
  ASSERT_EQ(press("Play", [&] { d.deck2.Play(); }), QString());

  QElapsedTimer sinceKill;
  sinceKill.start();
  server_->kill();
  ASSERT_TRUE(waitUntil([&] { return d.notes1 == 1 && d.notes2 == 1; }, 10000)) << "the playing decks were not told";
  const qint64 noticed = sinceKill.elapsed();
  std::printf("a killed %s server was noticed %lld ms after the kill\n", PrivateSoundServer::name(GetParam()),
              static_cast<long long>(noticed));
  EXPECT_LT(noticed, 1000) << "the loss waited for the watchdog";
  EXPECT_EQ(d.deck1.NotifyValue(), TMPNotifyValue::nvFailure);
  EXPECT_EQ(d.deck2.NotifyValue(), TMPNotifyValue::nvFailure);
  ASSERT_EQ(errors_.size(), 1) << "one error box for both decks: " << errors_.join('\n').toStdString();

  ASSERT_TRUE(server_->start());
  const std::int32_t at1 = d.deck1.Position(), at2 = d.deck2.Position();
  EXPECT_EQ(press("Play", [&] { d.deck1.Play(); }), QString());
  EXPECT_TRUE(waitUntil([&] { return d.deck1.Position() > at1 + 300; }, 5000)) << "the deck does not play again";
  EXPECT_GE(at1, 300) << "deck 1 went on from where it stood";
  EXPECT_EQ(d.deck2.Position(), at2) << "deck 2 stands where it stopped";
}

// A hung server (SIGSTOP) answers nothing, and the client library cannot tell: the watchdog finds
// it. Meanwhile and afterwards no button waits on it, and once it goes on (SIGCONT) the next Play
// plays.
TEST_P(DeviceLoss, HungServerNeverHoldsTheWindowAndPlaysAgainWhenItGoesOn) {
  Decks d;
  ASSERT_NO_FATAL_FAILURE(playDeck1(d));

  server_->pause();
  // Before the hang is found out, the buttons work on the engine alone.
  press("Load", [&] { d.deck2.Open(); });
  press("Play", [&] { d.deck2.Play(); });
  ASSERT_TRUE(waitUntil([&] { return d.notes1 == 1; }, 10000)) << "the hung server was never found out";
  EXPECT_EQ(d.deck1.NotifyValue(), TMPNotifyValue::nvFailure);
  EXPECT_TRUE(waitUntil([&] { return d.notes2 == 1 || !d.deck2.IsOpen(); }, 3000));
  ASSERT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
  // Found out: every button that needs the output tries it again, and none waits on the hung server.
  for (int i = 0; i < 3; ++i) {
    const QString play = press("Play", [&] { d.deck1.Play(); });
    EXPECT_TRUE(play.contains(QLatin1String("output device"), Qt::CaseInsensitive)) << play.toStdString();
    press("Stop", [&] { d.deck1.Stop(); });
    press("Load", [&] { d.deck2.Open(); });
  }

  server_->resume();
  // The program can only be asked to play on a server that itself came through the hang: a client
  // of the server's own must be able to connect.
  if (!server_->answers())
    GTEST_SKIP() << "the " << PrivateSoundServer::name(GetParam())
                 << " server itself did not go on after the hang; a client of its own cannot connect either:"
                 << server_->whatBecameOfIt().toStdString();
  // A server that comes back from a hang may take a moment to play again (the first Plays may say
  // that it did not answer, or fail once the watchdog finds it still silent); Play is pressed
  // again whenever the deck is not playing, as an operator would.
  const std::int32_t from = d.deck1.Position();
  EXPECT_TRUE(waitUntil(
      [&] {
        if (!d.deck1.IsPlaying()) press("Play", [&] { d.deck1.Play(); });
        return d.deck1.Position() > from + 300;
      },
      10000))
      << "the deck does not play again after the server went on: " << errors_.join('\n').toStdString()
      << server_->whatBecameOfIt().toStdString();
}

// A hung server stops asking for sound: once what it held of the deck must have been played out (by
// the server's own timing) and a margin has passed, the playing deck ends as failed, with one error
// box, sooner than the last resort (1.5 s without a request) would have found it.
TEST_P(DeviceLoss, HungServerEndsThePlayOnceWhatItHeldMustHaveRunOut) {
  Decks d;
  ASSERT_NO_FATAL_FAILURE(playDeck1(d));
  QElapsedTimer sinceHang;
  sinceHang.start();
  server_->pause();
  ASSERT_TRUE(waitUntil([&] { return d.notes1 == 1; }, 10000)) << "the hung server was never found out";
  const qint64 noticed = sinceHang.elapsed();
  std::printf("a hung %s server was noticed %lld ms after the hang\n", PrivateSoundServer::name(GetParam()),
              static_cast<long long>(noticed));
  EXPECT_EQ(d.deck1.NotifyValue(), TMPNotifyValue::nvFailure);
  EXPECT_FALSE(d.deck1.IsPlaying()) << "the lamp stays green over silence";
  EXPECT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
  // The last resort's limit counts from a look that saw the last request, up to one request before
  // the hang: well short of it, so that it cannot be what found the hang.
  EXPECT_LT(noticed, audio::CallbackWatchdog::kSilentLimit.count() - 250)
      << "found only by the last resort, not by the server's own timing";
}

// A server held up (SIGSTOP, then SIGCONT, as a machine too busy to run it for a moment would) for
// less than what it holds of the deck, or for longer than that but less than the margin after it, is
// late, not hung: the deck plays on through every hold-up (the longer ones break its sound).
TEST_P(DeviceLoss, AServerHeldUpForLessThanItsQueueAndTheMarginPlaysOn) {
  Decks d;
  ASSERT_NO_FATAL_FAILURE(playDeck1(d));
  for (const int holdMs : {80, 200, 80, 200, 80, 200}) {
    server_->pause();
    QThread::msleep(static_cast<unsigned long>(holdMs));
    server_->resume();
    fixtures::drainEvents(250);
  }
  const std::int32_t at = d.deck1.Position();
  EXPECT_TRUE(waitUntil([&] { return d.deck1.Position() > at + 300; }, 5000)) << "the deck stopped playing";
  EXPECT_EQ(d.notes1, 0) << "a late server ended the play";
  EXPECT_TRUE(d.deck1.IsPlaying());
  EXPECT_EQ(errors_.size(), 0) << errors_.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceLoss, ::testing::Values(Kind::PulseAudio, Kind::PipeWire),
                         [](const auto& param) { return std::string(PrivateSoundServer::name(param.param)); });

}  // namespace
