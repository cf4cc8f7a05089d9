#pragma once
// A private PulseAudio server on a null sink, for tests of the real sound output. It lives in its own
// runtime folder, goes down with the test even when the test is killed, and can be stopped and
// started again to take the sound output away under a playing deck.
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <signal.h>
#include <sys/prctl.h>

#include <memory>

class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const QString& runtimeDir) : env_(QProcessEnvironment::systemEnvironment()) {
    env_.insert("XDG_RUNTIME_DIR", runtimeDir);
    env_.insert("HOME", runtimeDir);
  }
  ~PrivateSoundServer() { stop(); }

  // Starts the server and waits (bounded) until it answers.
  bool start() {
    server_ = std::make_unique<QProcess>();
    server_->setProcessEnvironment(env_);
    server_->setStandardErrorFile(QProcess::nullDevice());  // it warns about running as root
    server_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // norewinds: without it, a second of sound takes nearly three to play.
    server_->start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                                  "--use-pid-file=no", "--load=module-native-protocol-unix",
                                  "--load=module-null-sink sink_name=test_sink rate=48000 channels=2 norewinds=1",
                                  "--load=module-always-sink"});
    if (!server_->waitForStarted(3000)) return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
      QProcess info;
      info.setProcessEnvironment(env_);
      info.start("pactl", {"info"});
      if (info.waitForFinished(2000) && info.exitCode() == 0) return true;
      QThread::msleep(20);
    }
    return false;
  }

  void stop() {
    if (!server_ || server_->state() == QProcess::NotRunning) return;
    server_->terminate();
    if (!server_->waitForFinished(3000)) server_->kill();
    server_->waitForFinished(1000);
  }

  // The environment in which clients find this server.
  const QProcessEnvironment& environment() const { return env_; }

 private:
  QProcessEnvironment env_;
  std::unique_ptr<QProcess> server_;
};
