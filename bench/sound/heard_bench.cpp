// When the listener hears what the operator does, on private sound servers (PulseAudio with its null
// sink without and with rewinds, PipeWire), beside paplay in the same run: the sink's monitor is
// recorded, and each figure is the median of TRIES tries, in ms from the click (for paplay, from its
// start) to the change in the recording; for the end, from the sound's length after Play to the
// end-of-play notification (0 or more: told when heard; below 0: told before it was heard).
// Run: heard_bench [TRIES] [pulseaudio|pulseaudio-rewinds|pipewire ...]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "audio/engine/Engine.h"
#include "components/TMediaPlayer.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"
#include "support/SinkRecorder.h"
#include "support/SoundFixtures.h"

namespace {

constexpr int kRate = 48000;

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double ms(long frames) { return static_cast<double>(frames) * 1000.0 / kRate; }

QString tone(const QString& dir, const char* name, long frames, float level) {
  const QString file = QDir(dir).filePath(name);
  fixtures::writeSound(file.toStdString(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2,
                       fixtures::sine(frames, 2, kRate, 1000, level));
  return file;
}

// A mark in the recording: where it stood at a click, and what to look for after it.
struct Mark {
  enum class Look { Start, Stop } look;
  long at;
  std::vector<double>* into;
};

void measure(PrivateSoundServer::Kind kind, bool rewinds, const char* name, int tries) {
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  PrivateSoundServer server(runtime.path(), kind);
  server.setSinkRewinds(rewinds);
  if (!PrivateSoundServer::installed(kind) || !server.start()) {
    std::printf("%s: not installed or did not start\n", name);
    return;
  }
  server.useFromThisProcess();
  fixtures::SinkRecorder recorder(server, QDir(runtime.path()).filePath("monitor.wav"));
  if (!recorder.start()) {
    std::printf("%s: the recorder did not start\n", name);
    return;
  }
  const QString loud = tone(runtime.path(), "loud.wav", 3 * kRate, 0.5f);
  const QString bed = tone(runtime.path(), "bed.wav", 30 * kRate, 0.02f);  // under the level looked for
  const QString cart = tone(runtime.path(), "cart.wav", kRate * 3 / 10, 0.5f);
  std::vector<double> plain, rest, afterCommands, beside, stop, rew, told;
  std::vector<Mark> marks;

  for (int t = 0; t < tries; ++t) {
    fixtures::drainEvents(400);
    QProcess paplay;
    paplay.setProcessEnvironment(server.environment());
    marks.push_back({Mark::Look::Start, recorder.frames(), &plain});
    paplay.start("paplay", {cart});
    paplay.waitForFinished(5000);
  }
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer deck1(engine), deck2(engine), deck3(engine);
    int notes = 0;
    qint64 toldNs = -1;
    QElapsedTimer clock;
    deck1.OnNotify = [&](QObject*) { ++notes; };
    deck3.OnNotify = [&](QObject*) { toldNs = clock.nsecsElapsed(); };
    deck1.setFileName(loud);
    deck1.Open();
    deck2.setFileName(bed);
    deck2.Open();
    deck3.setFileName(cart);
    deck3.Open();
    auto click = [&](Mark::Look look, std::vector<double>& into, const std::function<void()>& act) {
      marks.push_back({look, recorder.frames(), &into});
      act();
    };
    // Runs `act`, then waits for the notification it brings.
    auto andWait = [&](const std::function<void()>& act) {
      const int before = notes;
      act();
      fixtures::waitUntil([&] { return notes > before; });
    };
    for (int t = 0; t < tries; ++t) {
      fixtures::drainEvents(400);
      click(Mark::Look::Start, rest, [&] { deck1.Play(); });
      fixtures::drainEvents(300);
      andWait([&] { click(Mark::Look::Stop, stop, [&] { deck1.Stop(); }); });
      fixtures::drainEvents(400);
      for (int c = 0; c < 3; ++c) {
        deck3.Open();
        fixtures::drainEvents(15);
        deck3.Previous();
        fixtures::drainEvents(15);
      }
      click(Mark::Look::Start, afterCommands, [&] { deck1.Play(); });
      fixtures::drainEvents(300);
      andWait([&] { click(Mark::Look::Stop, rew, [&] { deck1.Previous(); }); });
      // Beside a bed too quiet to be taken for the cart.
      deck2.Play();
      fixtures::drainEvents(400);
      click(Mark::Look::Start, beside, [&] { deck1.Play(); });
      fixtures::drainEvents(300);
      andWait([&] { deck1.Previous(); });
      deck2.Stop();
      fixtures::drainEvents(400);
      toldNs = -1;
      clock.start();
      deck3.Play();
      fixtures::waitUntil([&] { return toldNs >= 0; }, 5000);
      told.push_back(static_cast<double>(toldNs) / 1e6 - 300.0);
    }
  }
  const std::vector<float> heard = recorder.stop();
  for (const Mark& m : marks) {
    const long found = m.look == Mark::Look::Start ? fixtures::firstHeard(heard, m.at, m.at + kRate)
                                                   : fixtures::endHeard(heard, m.at, m.at + kRate / 4);
    if (found >= 0) m.into->push_back(ms(found - m.at));
  }
  std::printf("%s: paplay heard after %.1f ms; Play from rest %.1f ms; after six silent commands %.1f ms; "
              "Play beside a sounding deck %.1f ms; Stop %.1f ms; Rew %.1f ms; end told %.1f ms after it was due "
              "(medians of %d)\n",
              name, median(plain), median(rest), median(afterCommands), median(beside), median(stop), median(rew),
              median(told), tries);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::string> servers;
  for (int i = 2; i < argc; ++i) servers.emplace_back(argv[i]);
  if (servers.empty()) servers = {"pulseaudio", "pulseaudio-rewinds", "pipewire"};
  qputenv("JACK_DEFAULT_SERVER", QByteArray("norrick-none-") + QByteArray::number(QCoreApplication::applicationPid()));
  for (const std::string& s : servers) {
    if (s == "pulseaudio") measure(PrivateSoundServer::Kind::PulseAudio, false, "PulseAudio", tries);
    else if (s == "pulseaudio-rewinds") measure(PrivateSoundServer::Kind::PulseAudio, true, "PulseAudio, sink rewinds", tries);
    else if (s == "pipewire") measure(PrivateSoundServer::Kind::PipeWire, false, "PipeWire", tries);
  }
  return 0;
}
