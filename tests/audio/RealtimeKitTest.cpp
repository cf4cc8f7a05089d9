// The output's start and the desktop's RealtimeKit: the window waits for a start only briefly after a
// sound server comes back, so a bus that is slow to answer must not hold the start; the priority is
// granted, and told, when the bus answers.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "audio/output/PulseAudioOutputDevice.h"
#include "support/EventLoop.h"
#include "support/PrivateSoundServer.h"

#ifndef NORRICK_TESTS_DIR
#error "NORRICK_TESTS_DIR names the folder of this test's helpers"
#endif

namespace {

class Quiet : public audio::RenderTarget {
 public:
  void prepare(const audio::DeviceFormat&) noexcept override {}
  void render(float* out, int frames) noexcept override {
    for (int i = 0; i < 2 * frames; ++i) out[i] = 0.0f;
  }
};

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

TEST(RealtimeKit, ASlowBusHoldsNoStartAndThePriorityIsToldWhenItAnswers) {
  using Kind = PrivateSoundServer::Kind;
  if (!PrivateSoundServer::installed(Kind::PulseAudio) || QStandardPaths::findExecutable("dbus-daemon").isEmpty())
    GTEST_SKIP() << "PulseAudio or dbus-daemon is not installed";
  QProcess probe;
  probe.start("/usr/bin/python3", {"-c", "import dbus, gi"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) GTEST_SKIP() << "python3-dbus or python3-gi is not installed";

  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QDir dir(runtime.path());
  PrivateSoundServer server(runtime.path(), Kind::PulseAudio);
  ASSERT_TRUE(server.start());
  server.useFromThisProcess();

  // A system bus of the test's own, with a RealtimeKit on it that is slow to answer.
  const QString address = "unix:path=" + dir.filePath("system_bus");
  const auto tie = [](QProcess& p) { p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); }); };
  QProcess bus, kit;
  tie(bus);
  tie(kit);
  bus.start("dbus-daemon", {"--session", "--nofork", "--address=" + address});
  ASSERT_TRUE(bus.waitForStarted(3000));
  ASSERT_TRUE(fixtures::waitUntil([&] { return QFile::exists(dir.filePath("system_bus")); }, 5000));
  const QString release = dir.filePath("answer now");
  kit.setProcessChannelMode(QProcess::MergedChannels);
  kit.start("/usr/bin/python3", {QStringLiteral(NORRICK_TESTS_DIR) + "/audio/slow_realtime_kit.py", address, release});
  ASSERT_TRUE(kit.waitForStarted(3000));
  QString kitSaid;
  ASSERT_TRUE(fixtures::waitUntil([&] { return (kitSaid += QString::fromLocal8Bit(kit.readAll())).contains("ready"); }, 10000))
      << kitSaid.toStdString();
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());

  // What the device writes on stderr, read back by the test.
  const QString errors = dir.filePath("stderr.txt");
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  const int errorFile = ::open(errors.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errorFile, 0);
  ::dup2(errorFile, 2);
  ::close(errorFile);
  struct Restore {
    int fd;
    ~Restore() { ::dup2(fd, 2), ::close(fd); }
  } restore{savedStderr};

  Quiet target;
  audio::PulseAudioOutputDevice device;
  device.start(target);
  // Each answer takes up to 400 ms unless released: a start that waited for them has told its
  // priority by now.
  const QString toldAtStart = readAll(errors);
  QFile(release).open(QIODevice::WriteOnly);
  EXPECT_FALSE(toldAtStart.contains("real-time priority")) << "the start waited for the bus: " << toldAtStart.toStdString();
  EXPECT_TRUE(fixtures::waitUntil([&] { return readAll(errors).contains("real-time priority: RealtimeKit, SCHED_RR 10"); }, 10000))
      << "the priority RealtimeKit granted was not told: " << readAll(errors).toStdString()
      << "\nRealtimeKit: " << (kitSaid + QString::fromLocal8Bit(kit.readAll())).toStdString();
  EXPECT_TRUE(readAll(errors).contains("sound output: PulseAudio"));
  device.stop();
}

}  // namespace
