// The deck players on the machine's real sound output, a private PulseAudio server, which is stopped
// while a deck plays and then started again. The playing deck's request is answered as a failure, the
// buttons pressed meanwhile return in time and say that the output device is gone, and once the
// server is back the next Play and the next Load work again.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "audio/Engine.h"
#include "components/Exceptions.h"
#include "components/TApplication.h"
#include "components/TMediaPlayer.h"
#include "corpus/Corpus.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"

namespace {

constexpr qint64 kBoundMs = 5000;  // no button may hold the window longer than this

using fixtures::waitUntil;

class DeviceLoss : public ::testing::Test {
 protected:
  // Runs an operation as its button would; returns the error box text, and fails the test when the
  // operation held the window longer than the bound.
  QString press(const char* what, const std::function<void()>& action) {
    const qsizetype before = errors_.size();
    QElapsedTimer t;
    t.start();
    Guarded(action);
    EXPECT_LT(t.elapsed(), kBoundMs) << what << " held the window for " << t.elapsed() << " ms";
    return errors_.size() > before ? errors_.last() : QString();
  }
  QStringList errors_;
};

TEST_F(DeviceLoss, ServerStoppedMidPlayIsToldAndTheNextPlayAndLoadWorkWhenItIsBack) {
  if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
    GTEST_SKIP() << "pulseaudio is not installed";
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  PrivateSoundServer server(runtime.path());
  ASSERT_TRUE(server.start());
  // The engine reaches the server through ALSA's default device; a JACK server of anyone else's
  // must not be found instead.
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  qputenv("PULSE_SERVER", ("unix:" + runtime.path() + "/pulse/native").toLocal8Bit());
  qputenv("JACK_DEFAULT_SERVER", QByteArray("norrick-none-") + QByteArray::number(QCoreApplication::applicationPid()));
  Application().setErrorBoxHook([this](const QString& text, const QString&) { errors_ << text; });

  const QString first = QDir(runtime.path()).filePath("first.wav");
  const QString second = QDir(runtime.path()).filePath("second.wav");
  for (const QString& path : {first, second})
    ASSERT_TRUE(corpus::writeFile(path.toStdString(), corpus::soundFile({corpus::SampleKind::S16, 48000, 2, 48000 * 10})));

  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer deck1(engine), deck2(engine);
    int notes1 = 0, notes2 = 0;
    deck1.OnNotify = [&](QObject*) { ++notes1; };
    deck2.OnNotify = [&](QObject*) { ++notes2; };
    deck1.setFileName(first);
    ASSERT_EQ(press("Load", [&] { deck1.Open(); }), QString());
    ASSERT_EQ(press("Play", [&] { deck1.Play(); }), QString());
    ASSERT_TRUE(waitUntil([&] { return deck1.Position() > 300; }, 5000)) << "the server does not play";

    server.stop();
    ASSERT_TRUE(waitUntil([&] { return notes1 == 1; }, 10000)) << "the playing deck was not told";
    EXPECT_EQ(deck1.NotifyValue(), TMPNotifyValue::nvFailure);
    // The operator is told at once what happened.
    ASSERT_EQ(errors_.size(), 1) << errors_.join('\n').toStdString();
    EXPECT_TRUE(errors_[0].contains(QLatin1String("sound output device has gone"))) << errors_[0].toStdString();

    // While it is gone: Play and Load say that there is no output device, and nothing hangs.
    const QString play = press("Play", [&] { deck1.Play(); });
    EXPECT_TRUE(play.contains(QLatin1String("output device"), Qt::CaseInsensitive)) << play.toStdString();
    deck2.setFileName(second);
    const QString load = press("Load", [&] { deck2.Open(); });
    EXPECT_TRUE(load.contains(QLatin1String("output device"), Qt::CaseInsensitive)) << load.toStdString();
    press("Stop", [&] { deck1.Stop(); });
    press("Rew", [&] { deck1.Previous(); });

    // Back again.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(press("Play", [&] { deck1.Play(); }), QString());
    const std::int32_t from = deck1.Position();
    EXPECT_TRUE(waitUntil([&] { return deck1.Position() > from + 300; }, 5000)) << "the deck does not play again";
    EXPECT_EQ(press("Load", [&] { deck2.Open(); }), QString());
    EXPECT_EQ(press("Play", [&] { deck2.Play(); }), QString());
    EXPECT_TRUE(waitUntil([&] { return deck2.Position() > 300; }, 5000)) << "the loaded deck does not play";
    press("Clear", [&] { deck1.Close(); });
    press("Clear", [&] { deck2.Close(); });
    waitUntil([&] { return notes1 == 2 && notes2 == 1; }, 2000);
    EXPECT_EQ(notes1, 2);
    EXPECT_EQ(notes2, 1);
  }
  Application().setErrorBoxHook({});
}

}  // namespace
