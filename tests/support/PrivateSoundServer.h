#pragma once
// A private desktop sound server with a null sink named test_sink, for tests of the real sound
// output: PulseAudio, or PipeWire as Debian's desktops run it (pipewire, wireplumber and
// pipewire-pulse on a session bus of their own). It lives in its own runtime folder, goes down with
// the test even when the test is killed, and can be stopped, killed, hung (SIGSTOP) and continued
// under a playing deck, and started again.
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "support/TiedProcess.h"

class PrivateSoundServer {
 public:
  enum class Kind { PulseAudio, PipeWire };

  static const char* name(Kind kind) { return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire"; }
  // Whether the server's programs (and pactl, parecord) are installed.
  static bool installed(Kind kind) {
    QStringList programs{"pactl", "parecord"};
    if (kind == Kind::PulseAudio) programs << "pulseaudio";
    else programs << "pipewire" << "wireplumber" << "pipewire-pulse" << "dbus-daemon";
    for (const QString& p : programs)
      if (QStandardPaths::findExecutable(p).isEmpty()) return false;
    return true;
  }

  PrivateSoundServer(const QString& runtimeDir, Kind kind = Kind::PulseAudio)
      : kind_(kind), dir_(runtimeDir), env_(QProcessEnvironment::systemEnvironment()) {
    env_.insert("XDG_RUNTIME_DIR", runtimeDir);
    env_.insert("HOME", runtimeDir);
    env_.insert("PULSE_SERVER", "unix:" + runtimeDir + "/pulse/native");
    if (kind_ == Kind::PipeWire) env_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtimeDir + "/bus");
  }
  ~PrivateSoundServer() {
    stop();
    if (bus_) end(*bus_);
  }

  // PulseAudio's null sink rewinds its buffer when a client rewrites what it queued, as a real
  // card's sink does (off by default: see start()). Set before start().
  void setSinkRewinds(bool rewinds) { rewinds_ = rewinds; }

  // Starts the server and waits (bounded) until it answers and its null sink is the default.
  bool start() {
    stop();
    if (kind_ == Kind::PulseAudio) {
      // norewinds: without it, a second of sound takes nearly three to play.
      const QString sink = QStringLiteral("--load=module-null-sink sink_name=test_sink rate=48000 channels=2") +
                           (rewinds_ ? "" : " norewinds=1");
      if (!launch("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                                 "--use-pid-file=no", "--load=module-native-protocol-unix", sink,
                                 "--load=module-always-sink"}))
        return false;
      return answers();
    }
    if (!bus_) {
      bus_ = spawn("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + dir_ + "/bus"});
      if (!bus_ || !waitFor([&] { return QFile::exists(dir_ + "/bus"); })) return false;
    }
    // Each needs the one before it: the graph, its session manager, then the PulseAudio service.
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
      if (!launch(program, {})) return false;
      QThread::msleep(300);
    }
    return answers() && pactl({"load-module", "module-null-sink", "sink_name=test_sink", "rate=48000", "channels=2"}) &&
           pactl({"set-default-sink", "test_sink"}) && waitFor([&] { return defaultSinkIsOurs(); });
  }

  // Ends the server (SIGTERM, then SIGKILL) and waits until it has gone.
  void stop() {
    resume();
    for (auto it = servers_.rbegin(); it != servers_.rend(); ++it) end(**it);
    servers_.clear();
  }
  // Kills the server outright (SIGKILL), as a crash would.
  void kill() {
    for (auto& s : servers_) ::kill(static_cast<pid_t>(s->processId()), SIGKILL);
    for (auto& s : servers_) s->waitForFinished(3000);
    servers_.clear();
  }
  // Hangs the server (SIGSTOP) and lets it go on (SIGCONT).
  void pause() {
    for (auto& s : servers_) ::kill(static_cast<pid_t>(s->processId()), SIGSTOP);
    paused_ = true;
  }
  void resume() {
    if (!paused_) return;
    for (auto& s : servers_) ::kill(static_cast<pid_t>(s->processId()), SIGCONT);
    paused_ = false;
  }

  // Waits (bounded, 5 s) until the server answers a client of its own, as any new client would find it.
  bool answers() const {
    return waitFor([&] { return pactl({"info"}); });
  }
  // For a failure's message: which of the server's programs still run, and the last lines each wrote.
  QString whatBecameOfIt() const {
    QString text;
    for (const auto& s : servers_) {
      const QString program = s->program();
      const QString state = s->state() == QProcess::Running   ? QStringLiteral("running")
                            : s->exitStatus() == QProcess::CrashExit ? QStringLiteral("ended by a signal")
                                                                      : QStringLiteral("exited with %1").arg(s->exitCode());
      text += QStringLiteral("\n%1: %2").arg(program, state);
      QFile log(logPath(program));
      const QByteArray written = log.open(QIODevice::ReadOnly) ? log.readAll().trimmed() : QByteArray();
      const QList<QByteArray> lines = written.split('\n');
      for (qsizetype i = std::max<qsizetype>(0, lines.size() - 5); i < lines.size() && !written.isEmpty(); ++i)
        text += QStringLiteral("\n  ") + QString::fromLocal8Bit(lines[i]);
    }
    return text;
  }

  // The environment in which clients find this server.
  const QProcessEnvironment& environment() const { return env_; }
  // Puts this server's address into this process's environment, where the engine finds it.
  void useFromThisProcess() const {
    for (const char* key : {"XDG_RUNTIME_DIR", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"})
      if (env_.contains(key)) qputenv(key, env_.value(key).toLocal8Bit());
  }

  // Runs pactl against this server; true on success.
  bool pactl(const QStringList& args, QString* out = nullptr) const {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start("pactl", args);
    const bool ok = p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return ok;
  }

 private:
  std::unique_ptr<QProcess> spawn(const QString& program, const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    // Kept for a failure's message (they also warn about running as root).
    process->setStandardOutputFile(logPath(program), QIODevice::Append);
    process->setStandardErrorFile(logPath(program), QIODevice::Append);
    fixtures::tieToThisProcess(*process);
    process->start(program, args);
    if (!process->waitForStarted(3000)) return nullptr;
    return process;
  }
  bool launch(const QString& program, const QStringList& args) {
    auto process = spawn(program, args);
    if (!process) return false;
    servers_.push_back(std::move(process));
    return true;
  }
  QString logPath(const QString& program) const { return dir_ + "/" + program + ".log"; }
  static void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(1000);
  }
  static bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
      if (done()) return true;
      QThread::msleep(20);
    }
    return false;
  }
  bool defaultSinkIsOurs() const {
    QString info;
    return pactl({"info"}, &info) && info.contains("Default Sink: test_sink");
  }

  Kind kind_;
  QString dir_;
  QProcessEnvironment env_;
  std::unique_ptr<QProcess> bus_;
  std::vector<std::unique_ptr<QProcess>> servers_;
  bool paused_ = false;
  bool rewinds_ = false;
};
