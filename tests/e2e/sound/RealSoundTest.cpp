// The deck player on the machine's real sound output: a private PulseAudio or PipeWire server with a
// null sink plays what the engine sends it, and the sink's monitor is recorded. The recording must hold the
// file's samples, starting soon after Play and ending with the file's last sample.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "components/TMediaPlayer.h"
#include "support/PrivateServerRig.h"
#include "support/SinkRecorder.h"
#include "support/SoundFixtures.h"
#include "support/StderrCapture.h"
#include "support/TiedProcess.h"

#ifdef NORRICK_HAVE_JACK
#include <jack/jack.h>
#endif

namespace {

constexpr int kRate = 48000;

// A band-limited signal with no repeating pattern, so that it lines up with itself in one place only.
std::vector<float> programme(long frames) {
  std::vector<float> s(static_cast<std::size_t>(frames * 2));
  for (long f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const double v = 0.3 * std::sin(2 * M_PI * (200 + 900 * t) * t) + 0.2 * std::sin(2 * M_PI * 523.25 * t + 3 * t * t);
    s[static_cast<std::size_t>(2 * f)] = static_cast<float>(v);
    s[static_cast<std::size_t>(2 * f + 1)] = static_cast<float>(-v);
  }
  return s;
}

// Normalised correlation of the left channels of `a` at frame `at` and `b` from its frame `from`.
double correlation(const std::vector<float>& a, long at, const std::vector<float>& b, long from, long frames) {
  double dot = 0, ea = 0, eb = 0;
  for (long f = 0; f < frames; ++f) {
    const double x = a[static_cast<std::size_t>(2 * (at + f))], y = b[static_cast<std::size_t>(2 * (from + f))];
    dot += x * y;
    ea += x * x;
    eb += y * y;
  }
  return ea > 0 && eb > 0 ? dot / std::sqrt(ea * eb) : 0.0;
}

// How one play of the file came out in the recording: its start searched from 100 ms before frame
// `playAt` to frame `searchTo`.
struct Heard {
  double startScore = 0;    // best match of the file's first 100 ms
  double startDelayMs = 0;  // where that match lies, after the play began
  double wholeScore = 0;    // the whole file there
  double endScore = 0;      // its last 50 ms
  float after = 1;          // the loudest sample in the 100 ms after its end

  bool whole() const { return startScore > 0.98 && wholeScore > 0.98 && endScore > 0.98 && after < 1e-3f; }
  std::string describe() const {
    char text[200];
    std::snprintf(text, sizeof text, "start found %.3f, %.1f ms after the play; whole file %.3f, last 50 ms %.3f, "
                  "peak after its end %.4f", startScore, startDelayMs, wholeScore, endScore, static_cast<double>(after));
    return text;
  }
};

Heard hear(const std::vector<float>& heard, const std::vector<float>& source, long playAt, long searchTo, long frames) {
  Heard h;
  const long probe = kRate / 10;
  long best = -1;
  for (long at = std::max(0L, playAt - kRate / 10);
       at < searchTo && at + frames + kRate / 10 < static_cast<long>(heard.size() / 2); ++at) {
    const double score = correlation(heard, at, source, 0, probe);
    if (score > h.startScore) h.startScore = score, best = at;
  }
  if (best < 0) return h;
  h.startDelayMs = static_cast<double>(best - playAt) * 1000.0 / kRate;
  h.wholeScore = correlation(heard, best, source, 0, frames);
  h.endScore = correlation(heard, best + frames - kRate / 20, source, frames - kRate / 20, kRate / 20);
  h.after = fixtures::peak(fixtures::frames(heard, static_cast<std::size_t>(best + frames + 48),
                                            static_cast<std::size_t>(kRate / 10)));
  return h;
}

// The desktop's sound servers the program speaks to directly.
class RealSoundServer : public ::testing::TestWithParam<PrivateSoundServer::Kind> {};

TEST_P(RealSoundServer, APlayedFileIsHeardWholeOnTheSoundServer) {
  if (!PrivateSoundServer::installed(GetParam())) GTEST_SKIP() << PrivateSoundServer::name(GetParam()) << " is not installed";
  fixtures::PrivateServerRig rig(GetParam());
  ASSERT_TRUE(rig.start());

  constexpr long kFrames = kRate * 3 / 2;
  const std::string wav = rig.file("programme.wav").toStdString();
  fixtures::writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, programme(kFrames));
  const auto source = fixtures::decodeStereo(wav);

  // Recorded until the monitor is really being written; how much it holds when Play is made is noted.
  fixtures::SinkRecorder recorder(rig.server, rig.file("monitor.wav"));
  ASSERT_TRUE(recorder.start());

  long playAt = 0;
  int notes = 0;
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer player(engine);
    player.OnNotify = [&](QObject*) { ++notes; };
    player.setFileName(QString::fromStdString(wav));
    player.Open();  // opens the device too
    ASSERT_TRUE(fixtures::waitUntil([&] { return recorder.frames() > kRate / 2; }, 5000));
    playAt = recorder.frames();
    player.Play();
    ASSERT_TRUE(fixtures::waitUntil([&] { return notes == 1; }, 5000));
    EXPECT_EQ(player.NotifyValue(), TMPNotifyValue::nvSuccessful);
    fixtures::drainEvents(500);  // the stream runs on while the last samples drain
  }
  // The same file from a plain client of the server, recorded in the same run: what the server itself
  // does to a sound on this machine right now.
  const long plainAt = recorder.frames();
  QProcess plain;
  plain.setProcessEnvironment(rig.server.environment());
  fixtures::tieToThisProcess(plain);
  plain.start("paplay", {QString::fromStdString(wav)});
  ASSERT_TRUE(plain.waitForFinished(10000)) << "paplay did not end";
  const long plainEnd = recorder.frames();
  ASSERT_TRUE(fixtures::waitUntil([&] { return recorder.frames() > plainEnd + kRate / 5; }, 5000));
  const auto heard = recorder.stop();
  ASSERT_GT(heard.size() / 2, static_cast<std::size_t>(playAt + kFrames));

  // The program's sound searched up to a second after Play (a sound outside that is not on time anyway),
  // the plain client's anywhere after it was started.
  const Heard program = hear(heard, source, playAt, std::min(playAt + kRate, plainAt), kFrames);
  const Heard byPlainClient = hear(heard, source, plainAt, static_cast<long>(heard.size() / 2), kFrames);
  std::printf("the program: %s\npaplay:      %s\n", program.describe().c_str(), byPlainClient.describe().c_str());
  if (!program.whole() && !byPlainClient.whole())
    GTEST_SKIP() << "the sound server broke a plain client's sound in the same run too, which no program can help: "
                 << "the program's " << program.describe() << "; paplay's " << byPlainClient.describe();

  ASSERT_GT(program.startScore, 0.98) << "the file's start is in the recording";
  EXPECT_GT(program.startDelayMs, -20.0);
  EXPECT_LT(program.startDelayMs, 250.0) << "started on time";
  // The whole file, to its last 50 ms, sits where it should, and nothing follows it.
  EXPECT_GT(program.wholeScore, 0.98);
  EXPECT_GT(program.endScore, 0.98) << "the last samples were played";
  EXPECT_LT(program.after, 1e-3f) << "it ended at the file's end";
}

INSTANTIATE_TEST_SUITE_P(Servers, RealSoundServer,
                         ::testing::Values(PrivateSoundServer::Kind::PulseAudio, PrivateSoundServer::Kind::PipeWire),
                         [](const auto& param) { return std::string(PrivateSoundServer::name(param.param)); });

// Desktop call policies: Debian's PulseAudio corks every "music" and "video" stream while a stream of
// role "phone" plays (module-role-cork). A cart machine must play on through a call; a policy that
// names its role anyway is told on stderr, and the program never corks itself for it.
TEST(RealSound, APhoneCallOnTheSameServerLeavesTheDecksSounding) {
  using Kind = PrivateSoundServer::Kind;
  if (!PrivateSoundServer::installed(Kind::PulseAudio) || QStandardPaths::findExecutable("paplay").isEmpty())
    GTEST_SKIP() << "PulseAudio or paplay is not installed";
  fixtures::PrivateServerRig rig(Kind::PulseAudio);
  ASSERT_TRUE(rig.start());
  PrivateSoundServer& server = rig.server;
  ASSERT_TRUE(server.pactl({"load-module", "module-role-cork"})) << "the desktop's default call policy";

  const std::string wav = rig.file("programme.wav").toStdString();
  fixtures::writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, programme(kRate * 10));
  const QString call = rig.file("call.wav");
  fixtures::writeSound(call.toStdString(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2,
                       std::vector<float>(static_cast<std::size_t>(kRate * 2 * 3 / 2), 0.0f));  // a quiet caller

  // What the device writes on stderr, read back by the test.
  fixtures::StderrCapture errors(rig.file("stderr.txt"));
  ASSERT_TRUE(errors.capturing());

  fixtures::SinkRecorder recorder(server, rig.file("monitor.wav"));
  ASSERT_TRUE(recorder.start());

  // A call from start to end while the deck plays: the stretch of the recording it spans.
  const auto phoneCall = [&](long& from, long& to) {
    QProcess phone;
    phone.setProcessEnvironment(server.environment());
    fixtures::tieToThisProcess(phone);
    phone.start("paplay", {"--property=media.role=phone", call});
    ASSERT_TRUE(phone.waitForStarted(3000));
    QString inputs;
    ASSERT_TRUE(fixtures::waitUntil(
        [&] { return server.pactl({"list", "sink-inputs"}, &inputs) && inputs.contains("media.role = \"phone\""); }, 5000))
        << "the call's stream never reached the server";
    from = recorder.frames();
    ASSERT_TRUE(fixtures::waitUntil([&] { return phone.state() == QProcess::NotRunning; }, 10000));
    to = recorder.frames();
  };

  long callFrom = 0, callTo = 0;
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer player(engine);
    player.setFileName(QString::fromStdString(wav));
    player.Open();
    player.Play();
    const long playAt = recorder.frames();
    ASSERT_TRUE(fixtures::waitUntil([&] { return recorder.frames() > playAt + kRate / 2; }, 5000));
    phoneCall(callFrom, callTo);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(callTo - callFrom, kRate / 2) << "the call lasted";
    EXPECT_TRUE(player.IsPlaying());

    // A policy that names the program's own role: the server mutes the stream itself, but its request
    // to cork is told, and the stream stays uncorked.
    QString modules;
    ASSERT_TRUE(server.pactl({"list", "short", "modules"}, &modules));
    for (const QString& line : modules.split('\n'))
      if (line.contains("module-role-cork")) server.pactl({"unload-module", line.section('\t', 0, 0)});
    ASSERT_TRUE(server.pactl({"load-module", "module-role-cork", "trigger_roles=phone", "cork_roles=production"}));
    long ignoredFrom = 0, ignoredTo = 0;
    phoneCall(ignoredFrom, ignoredTo);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(fixtures::waitUntil([&] { return errors.text().contains("asked the decks to fall silent"); }, 5000))
        << "the server's request to cork was not told; stderr: " << errors.text().toStdString();
    QString inputs;
    ASSERT_TRUE(server.pactl({"list", "sink-inputs"}, &inputs));
    EXPECT_FALSE(inputs.contains("Corked: yes")) << inputs.toStdString();
  }
  const auto heard = recorder.stop();
  ASSERT_GE(static_cast<long>(heard.size() / 2), callTo);

  // Every 20 ms of the call, bar its first and last 150 ms (where the recorder's view of the time is
  // loose), holds the deck's sound.
  const long window = kRate / 50;
  int silentWindows = 0, windows = 0;
  for (long at = callFrom + kRate * 3 / 20; at + window < callTo - kRate * 3 / 20; at += window, ++windows)
    if (fixtures::peak(fixtures::frames(heard, static_cast<std::size_t>(at), static_cast<std::size_t>(window))) < 0.05f)
      ++silentWindows;
  ASSERT_GT(windows, 10);
  EXPECT_EQ(silentWindows, 0) << "of " << windows << " stretches of 20 ms during the call, " << silentWindows
                              << " were silent: the call silenced the deck";
}

#ifdef NORRICK_HAVE_JACK
// A JACK client of the test's own that records what the program's output ports send it.
class JackRecorder {
 public:
  explicit JackRecorder(long frames) : left_(static_cast<std::size_t>(frames)), right_(left_.size()) {
    client_ = jack_client_open("recorder", JackNoStartServer, nullptr);
    if (!client_) return;
    in_[0] = jack_port_register(client_, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = jack_port_register(client_, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackRecorder::process, this);
    jack_activate(client_);
  }
  ~JackRecorder() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ && in_[0] && in_[1]; }

  // Connects the first output port matching each pattern (the program's two) to the recorder.
  bool listenTo(const char* left, const char* right) {
    bool connected = true;
    const char* names[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
      const char** ports = jack_get_ports(client_, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
      if (!ports || !ports[0]) connected = false;
      else connected = jack_connect(client_, ports[0], jack_port_name(in_[c])) == 0 && connected;
      if (ports) jack_free(ports);
    }
    return connected;
  }

  // Interleaved stereo, as far as it was recorded.
  std::vector<float> recording() {
    std::lock_guard lock(mutex_);
    std::vector<float> out(2 * written_);
    for (std::size_t f = 0; f < written_; ++f) {
      out[2 * f] = left_[f];
      out[2 * f + 1] = right_[f];
    }
    return out;
  }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    std::unique_lock lock(r->mutex_, std::try_to_lock);  // the test only reads after the sound
    if (!lock) return 0;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(r->in_[0], frames));
    const auto* rt = static_cast<const float*>(jack_port_get_buffer(r->in_[1], frames));
    for (jack_nframes_t i = 0; i < frames && r->written_ < r->left_.size(); ++i, ++r->written_) {
      r->left_[r->written_] = l[i];
      r->right_[r->written_] = rt[i];
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {nullptr, nullptr};
  std::mutex mutex_;
  std::vector<float> left_, right_;
  std::size_t written_ = 0;
};
#endif

TEST(RealSound, AJackServerIsPreferredAndItsPlaybackPortsAreFed) {
  if (QStandardPaths::findExecutable("jackd").isEmpty() || QStandardPaths::findExecutable("jack_lsp").isEmpty())
    GTEST_SKIP() << "jackd is not installed";
  // A server of our own name, so that no other JACK user on the machine is disturbed.
  const QString name = QStringLiteral("norrick-test-%1").arg(QCoreApplication::applicationPid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("JACK_NO_AUDIO_RESERVATION", "1");
  env.insert("JACK_DEFAULT_SERVER", name);
  qputenv("JACK_DEFAULT_SERVER", name.toLocal8Bit());
  QProcess jack;
  jack.setProcessEnvironment(env);
  jack.setStandardOutputFile(QProcess::nullDevice());
  jack.setStandardErrorFile(QProcess::nullDevice());
  fixtures::tieToThisProcess(jack);
  jack.start("jackd", {"-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"});
  ASSERT_TRUE(jack.waitForStarted(3000));
  auto connections = [&] {
    QProcess lsp;
    lsp.setProcessEnvironment(env);
    lsp.start("jack_lsp", {"-c"});
    lsp.waitForFinished(3000);
    return QString::fromUtf8(lsp.readAllStandardOutput());
  };
  ASSERT_TRUE(fixtures::waitUntil([&] { return connections().contains("system:playback_1"); }, 5000));

  QTemporaryDir dir;
  const std::string wav = QDir(dir.path()).filePath("programme.wav").toStdString();
  constexpr long kFrames = kRate;  // one second
  fixtures::writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, programme(kFrames));
  {
    audio::Engine engine(audio::makeDefaultOutputDevice());
    TMediaPlayer player(engine);
    int notes = 0;
    player.OnNotify = [&](QObject*) { ++notes; };
    player.setFileName(QString::fromStdString(wav));
    player.Open();
    QElapsedTimer clock;
    clock.start();
    player.Play();
    QString wiring;
    fixtures::waitUntil([&] {
      wiring = connections();
      return wiring.contains(QRegularExpression("out_0\\n\\s+system:playback_1")) &&
             wiring.contains(QRegularExpression("out_1\\n\\s+system:playback_2"));
    }, 5000);
    // Our two output ports, each connected to a playback port of the server.
    EXPECT_TRUE(wiring.contains(QRegularExpression("out_0\\n\\s+system:playback_1"))) << wiring.toStdString();
    EXPECT_TRUE(wiring.contains(QRegularExpression("out_1\\n\\s+system:playback_2"))) << wiring.toStdString();
#ifdef NORRICK_HAVE_JACK
    // What the ports carry is the file: recorded by a client of our own from here on.
    JackRecorder recorder(3 * kRate);
    ASSERT_TRUE(recorder.ok());
    EXPECT_TRUE(recorder.listenTo(".*:out_0$", ".*:out_1$"));
#endif
    ASSERT_TRUE(fixtures::waitUntil([&] { return notes == 1; }, 5000));
    // The server's clock paced the sound: it took its own length.
    std::printf("one second of sound took %lld ms from Play to its notification\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_GT(clock.elapsed(), 950);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(player.NotifyValue(), TMPNotifyValue::nvSuccessful);
#ifdef NORRICK_HAVE_JACK
    // The recording joined the sound some 300 ms in: the rest of it must be there, sample for sample.
    const std::vector<float> heard = recorder.recording();
    const std::vector<float> source = programme(kFrames);
    const long probe = kRate / 10, at = kRate / 2;  // 100 ms from the middle of the file
    double best = 0;
    for (long f = 0; f + probe < static_cast<long>(heard.size() / 2); ++f)
      best = std::max(best, correlation(heard, f, source, at, probe));
    std::printf("recorded %zu frames from the JACK ports; best match of the file's middle %.4f\n", heard.size() / 2,
                best);
    EXPECT_GT(best, 0.99);
#endif
  }
  jack.terminate();
  if (!jack.waitForFinished(3000)) jack.kill();
}

}  // namespace
