// When the listener hears what the decks do, on a private sound server whose null sink's monitor is
// recorded: a Play from rest is heard as soon after a run of silent commands (a Load, a Rew of a
// resting deck) as after a clean rest, and a deck's end and its gauge's end are told when its last
// sample is heard, not when it was handed to the server. Each figure is the median of three tries;
// paplay, played in the same run, says how late the rig itself is.
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "components/TMediaPlayer.h"
#include "support/PrivateSoundServer.h"
#include "support/SinkRecorder.h"
#include "support/SoundFixtures.h"

namespace {

constexpr int kRate = 48000;
constexpr int kTries = 3;

struct Setup {
  PrivateSoundServer::Kind kind;
  bool rewinds;
  const char* name;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}
double ms(long frames) { return static_cast<double>(frames) * 1000.0 / kRate; }

class HeardTiming : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (!PrivateSoundServer::installed(GetParam().kind)) GTEST_SKIP() << PrivateSoundServer::name(GetParam().kind) << " is not installed";
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    server = std::make_unique<PrivateSoundServer>(runtime.path(), GetParam().kind);
    server->setSinkRewinds(GetParam().rewinds);
    ASSERT_TRUE(server->start()) << server->whatBecameOfIt().toStdString();
    server->useFromThisProcess();
    qputenv("JACK_DEFAULT_SERVER", QByteArray("norrick-none-") + QByteArray::number(QCoreApplication::applicationPid()));
    recorder = std::make_unique<fixtures::SinkRecorder>(*server, path("monitor.wav"));
    ASSERT_TRUE(recorder->start());
  }
  QString path(const char* name) const { return QDir(runtime.path()).filePath(name); }
  // A tone at half scale that starts and ends sharply.
  QString tone(const char* name, long frames) {
    const QString file = path(name);
    fixtures::writeSound(file.toStdString(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, fixtures::sine(frames, 2, kRate, 1000));
    return file;
  }
  // paplay plays `file` to its end: how long after it was started it exited, beyond the sound's length.
  double plainClientOverrunMs(const QString& file, long frames) {
    QProcess paplay;
    paplay.setProcessEnvironment(server->environment());
    QElapsedTimer clock;
    clock.start();
    paplay.start("paplay", {file});
    if (!paplay.waitForFinished(10000)) return 1e9;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 - ms(frames);
  }

  QTemporaryDir runtime;
  std::unique_ptr<PrivateSoundServer> server;
  std::unique_ptr<fixtures::SinkRecorder> recorder;
};

TEST_P(HeardTiming, APlayAfterSilentCommandsIsHeardAsSoonAsAfterACleanRest) {
  const QString one = tone("one.wav", kRate), two = tone("two.wav", kRate / 2);
  std::vector<long> cleanAt, afterCommandsAt;
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer deck1(engine), deck2(engine);
    int notes = 0;
    deck1.OnNotify = [&](QObject*) { ++notes; };
    deck1.setFileName(one);
    deck1.Open();
    deck2.setFileName(two);
    deck2.Open();
    auto playAndStop = [&](std::vector<long>& at) {
      fixtures::drainEvents(400);  // a clean rest: whatever was queued has played out
      at.push_back(recorder->frames());
      deck1.Play();
      fixtures::drainEvents(200);
      const int before = notes;
      deck1.Stop();
      fixtures::waitUntil([&] { return notes > before; });
      deck1.Previous();
    };
    for (int t = 0; t < kTries; ++t) {
      playAndStop(cleanAt);
      fixtures::drainEvents(400);
      // Commands that change nothing audible, each after the last one's period has gone by.
      for (int c = 0; c < 3; ++c) {
        deck2.Open();
        fixtures::drainEvents(15);
        deck2.Previous();
        fixtures::drainEvents(15);
      }
      afterCommandsAt.push_back(recorder->frames());
      deck1.Play();
      fixtures::drainEvents(200);
      const int before = notes;
      deck1.Stop();
      fixtures::waitUntil([&] { return notes > before; });
      deck1.Previous();
    }
  }
  const std::vector<float> heard = recorder->stop();
  auto delays = [&](const std::vector<long>& at) {
    std::vector<double> out;
    for (long p : at) {
      const long onset = fixtures::firstHeard(heard, p, p + kRate);
      if (onset >= 0) out.push_back(ms(onset - p));
    }
    return out;
  };
  const std::vector<double> clean = delays(cleanAt), after = delays(afterCommandsAt);
  ASSERT_EQ(clean.size(), static_cast<std::size_t>(kTries)) << "a Play was never heard";
  ASSERT_EQ(after.size(), static_cast<std::size_t>(kTries)) << "a Play was never heard";
  std::printf("%s: Play from rest heard after %.1f ms (median), after six silent commands %.1f ms\n", GetParam().name,
              median(clean), median(after));
  if (median(clean) > 100) GTEST_SKIP() << "even a Play from a clean rest took " << median(clean) << " ms: the rig is too slow";
  EXPECT_LT(median(after) - median(clean), 15.0) << "the silent commands queued silence ahead of the Play";
}

TEST_P(HeardTiming, TheEndAndTheGaugesEndAreToldWhenTheLastSampleIsHeard) {
  constexpr long kFrames = kRate * 3 / 10;  // 300 ms
  const QString file = tone("end.wav", kFrames);
  std::vector<double> toldAfterEnd, fullAfterEnd;
  std::vector<long> playAt;
  // Before the decks, so that nothing follows the last deck's end in the recording.
  const double plain = plainClientOverrunMs(file, kFrames);
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer deck(engine);
    qint64 toldNs = -1;
    QElapsedTimer clock;
    deck.OnNotify = [&](QObject*) { toldNs = clock.nsecsElapsed(); };
    deck.setFileName(file);
    deck.Open();
    const std::int32_t length = deck.Length();
    for (int t = 0; t < kTries; ++t) {
      fixtures::drainEvents(400);
      toldNs = -1;
      qint64 fullNs = -1;
      playAt.push_back(recorder->frames());
      clock.start();
      deck.Play();
      // As the gauge's ticks would, far more often.
      ASSERT_TRUE(fixtures::waitUntil([&] {
        if (fullNs < 0 && deck.Position() >= length) fullNs = clock.nsecsElapsed();
        return toldNs >= 0;
      }, 5000));
      if (fullNs < 0) fullNs = toldNs;
      // The sound's end lies its length after its start; its start is heard at or after the Play.
      // So an end told before its length has gone by since the Play was told before it was heard.
      toldAfterEnd.push_back(static_cast<double>(toldNs) / 1e6 - ms(kFrames));
      fullAfterEnd.push_back(static_cast<double>(fullNs) / 1e6 - ms(kFrames));
    }
  }
  const std::vector<float> heard = recorder->stop();
  for (long p : playAt) {
    const long onset = fixtures::firstHeard(heard, p, p + kRate);
    const long end = fixtures::endHeard(heard, onset, onset + kFrames + kRate / 10);
    ASSERT_GE(onset, 0) << "a Play was never heard";
    // A break (the server dropped a period) would put the end off: the rig, not what is measured here.
    if (end - onset > kFrames + kRate / 200) GTEST_SKIP() << "the server broke the sound: " << ms(end - onset) << " ms heard";
  }
  std::printf("%s: end told %.1f ms and the gauge's end %.1f ms after the sound's length had gone by since Play "
              "(medians; paplay exited %.1f ms after it)\n",
              GetParam().name, median(toldAfterEnd), median(fullAfterEnd), plain);
  EXPECT_GE(median(toldAfterEnd), 0.0) << "the end was told before it was heard";
  EXPECT_GE(median(fullAfterEnd), 0.0) << "the gauge reached the end before it was heard";
  // paplay's own lateness (its drain and exit; about 40 ms on PipeWire) says how slow the rig is.
  if (plain > 150) GTEST_SKIP() << "paplay itself was " << plain << " ms late: the rig is too slow for the upper bound";
  EXPECT_LT(median(toldAfterEnd), std::max(60.0, plain + 20.0)) << "the end was told long after it was heard";
}

// Play beside a sounding deck, Stop, Rew and Clear of a sounding deck: each is heard about as soon as
// a Play from rest, not behind the server's whole queue (90 to 110 ms when it was only appended to).
TEST_P(HeardTiming, ActionsOnASoundingOutputAreHeardAboutAsSoonAsAPlayFromRest) {
  const QString loud = tone("loud.wav", 3 * kRate);
  const QString bed = path("bed.wav");  // beneath the level looked for, so only the deck played is seen
  fixtures::writeSound(bed.toStdString(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, fixtures::sine(30 * kRate, 2, kRate, 1000, 0.02f));
  struct Mark {
    bool start;
    long at;
    std::vector<double>* into;
  };
  std::vector<Mark> marks;
  std::vector<double> rest, beside, stop, rew, clear;
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer deck1(engine), deck2(engine);
    int notes = 0;
    deck1.OnNotify = [&](QObject*) { ++notes; };
    deck1.setFileName(loud);
    deck1.Open();
    deck2.setFileName(bed);
    deck2.Open();
    auto click = [&](bool start, std::vector<double>& into, const std::function<void()>& act) {
      const int before = notes;
      marks.push_back({start, recorder->frames(), &into});
      act();
      if (!start) fixtures::waitUntil([&] { return notes > before; });
    };
    for (int t = 0; t < kTries; ++t) {
      fixtures::drainEvents(400);
      click(true, rest, [&] { deck1.Play(); });
      fixtures::drainEvents(300);
      click(false, stop, [&] { deck1.Stop(); });
      fixtures::drainEvents(300);
      deck2.Play();  // the bed: the output sounds from here on
      fixtures::drainEvents(300);
      click(true, beside, [&] { deck1.Play(); });
      fixtures::drainEvents(300);
      click(false, rew, [&] { deck1.Previous(); });
      fixtures::drainEvents(300);
      deck1.Play();
      fixtures::drainEvents(300);
      click(false, clear, [&] { deck1.Close(); });
      deck1.Open();
      deck2.Stop();
      fixtures::drainEvents(100);
    }
  }
  const std::vector<float> heard = recorder->stop();
  for (const Mark& m : marks) {
    const long found = m.start ? fixtures::firstHeard(heard, m.at, m.at + kRate / 4) : fixtures::endHeard(heard, m.at, m.at + kRate / 4);
    if (found >= 0) m.into->push_back(ms(found - m.at));
  }
  for (auto* v : {&rest, &beside, &stop, &rew, &clear}) ASSERT_EQ(v->size(), static_cast<std::size_t>(kTries)) << "an action was not found in the recording";
  std::printf("%s: heard after Play from rest %.1f ms, Play beside %.1f ms, Stop %.1f ms, Rew %.1f ms, Clear %.1f ms (medians)\n",
              GetParam().name, median(rest), median(beside), median(stop), median(rew), median(clear));
  if (median(rest) > 100) GTEST_SKIP() << "even a Play from a clean rest took " << median(rest) << " ms: the rig is too slow";
  // A stop fades over 5 ms before it is silence: that much more is allowed for it.
  EXPECT_LT(median(beside) - median(rest), 25.0) << "Play beside a sounding deck";
  EXPECT_LT(median(stop) - median(rest), 30.0) << "Stop";
  EXPECT_LT(median(rew) - median(rest), 30.0) << "Rew";
  EXPECT_LT(median(clear) - median(rest), 30.0) << "Clear";
}

// A Stop pressed 60 ms before a deck's end is heard, when its end has been handed to the server
// already: the sound halts where the Stop is heard, not at the file's end, and the play is answered
// once, as stopped.
TEST_P(HeardTiming, AStopBeforeTheEndIsHeardHaltsTheSoundThere) {
  constexpr long kFrames = kRate * 3 / 10;  // 300 ms
  const QString file = tone("short.wav", kFrames);
  std::vector<double> heardFor;
  std::vector<long> playAt;
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer deck(engine);
    int notes = 0;
    deck.OnNotify = [&](QObject*) { ++notes; };
    deck.setFileName(file);
    deck.Open();
    for (int t = 0; t < kTries; ++t) {
      fixtures::drainEvents(400);
      deck.Previous();
      fixtures::drainEvents(100);
      const int before = notes;
      playAt.push_back(recorder->frames());
      deck.Play();
      ASSERT_TRUE(fixtures::waitUntil([&] { return deck.Position() >= 240 || notes > before; }, 3000));
      ASSERT_EQ(notes, before) << "the end was told 60 ms before it was heard";
      deck.Stop();
      fixtures::drainEvents(400);
      EXPECT_EQ(notes, before + 1) << "the play was not answered once";
      EXPECT_EQ(deck.NotifyValue(), TMPNotifyValue::nvAborted);
    }
  }
  const std::vector<float> heard = recorder->stop();
  for (long p : playAt) {
    const long onset = fixtures::firstHeard(heard, p, p + kRate);
    ASSERT_GE(onset, 0) << "a Play was never heard";
    heardFor.push_back(ms(fixtures::endHeard(heard, onset, onset + kFrames + kRate / 10) - onset));
  }
  std::printf("%s: a Stop at 240 ms of a 300 ms sound left %.1f ms of it heard (median)\n", GetParam().name, median(heardFor));
  // Stopped at 240 ms as heard, then about as long as any action takes to be heard and its fade.
  EXPECT_LT(median(heardFor), 285.0) << "the rendered end played out after the Stop";
}

INSTANTIATE_TEST_SUITE_P(Servers, HeardTiming,
                         ::testing::Values(Setup{PrivateSoundServer::Kind::PulseAudio, false, "PulseAudio"},
                                           Setup{PrivateSoundServer::Kind::PulseAudio, true, "PulseAudioRewinding"},
                                           Setup{PrivateSoundServer::Kind::PipeWire, false, "PipeWire"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
