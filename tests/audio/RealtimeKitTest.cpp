// The output's start and the desktop's RealtimeKit: the window waits for a start only briefly after a
// sound server comes back, so a bus that is slow to answer must not hold the start; the priority is
// granted, and told, when the bus answers.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "audio/output/PulseAudioOutputDevice.h"
#include "support/EventLoop.h"
#include "support/PrivateServerRig.h"
#include "support/StderrCapture.h"
#include "support/TiedProcess.h"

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
  // Never rests and never renders again: the device asks for every period.
  void waitForReaders() noexcept override {}
  void rendered() noexcept override {}
  bool silentFromNow() const noexcept override { return false; }
  bool takeCommandsWhileSilent() noexcept override { return false; }
  int renderAgain(int) noexcept override { return 0; }
};

TEST(RealtimeKit, ASlowBusHoldsNoStartAndThePriorityIsToldWhenItAnswers) {
  using Kind = PrivateSoundServer::Kind;
  if (!PrivateSoundServer::installed(Kind::PulseAudio) || QStandardPaths::findExecutable("dbus-daemon").isEmpty())
    GTEST_SKIP() << "PulseAudio or dbus-daemon is not installed";
  QProcess probe;
  probe.start("/usr/bin/python3", {"-c", "import dbus, gi"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) GTEST_SKIP() << "python3-dbus or python3-gi is not installed";

  fixtures::PrivateServerRig rig(Kind::PulseAudio);
  ASSERT_TRUE(rig.start());

  // A system bus of the test's own, with a RealtimeKit on it that is slow to answer.
  const QString address = "unix:path=" + rig.file("system_bus");
  QProcess bus, kit;
  fixtures::tieToThisProcess(bus);
  fixtures::tieToThisProcess(kit);
  bus.start("dbus-daemon", {"--session", "--nofork", "--address=" + address});
  ASSERT_TRUE(bus.waitForStarted(3000));
  ASSERT_TRUE(fixtures::waitUntil([&] { return QFile::exists(rig.file("system_bus")); }, 5000));
  const QString release = rig.file("answer now");
  kit.setProcessChannelMode(QProcess::MergedChannels);
  kit.start("/usr/bin/python3", {QStringLiteral(NORRICK_TESTS_DIR) + "/audio/slow_realtime_kit.py", address, release});
  ASSERT_TRUE(kit.waitForStarted(3000));
  QString kitSaid;
  ASSERT_TRUE(fixtures::waitUntil([&] { return (kitSaid += QString::fromLocal8Bit(kit.readAll())).contains("ready"); }, 10000))
      << kitSaid.toStdString();
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());

  // What the device writes on stderr, read back by the test.
  fixtures::StderrCapture errors(rig.file("stderr.txt"));
  ASSERT_TRUE(errors.capturing());

  Quiet target;
  audio::PulseAudioOutputDevice device;
  device.start(target);
  // Each answer takes up to 400 ms unless released: a start that waited for them has told its
  // priority by now.
  const QString toldAtStart = errors.text();
  QFile(release).open(QIODevice::WriteOnly);
  EXPECT_FALSE(toldAtStart.contains("real-time priority")) << "the start waited for the bus: " << toldAtStart.toStdString();
  EXPECT_TRUE(fixtures::waitUntil([&] { return errors.text().contains("real-time priority: RealtimeKit, SCHED_RR 10"); }, 10000))
      << "the priority RealtimeKit granted was not told: " << errors.text().toStdString()
      << "\nRealtimeKit: " << (kitSaid + QString::fromLocal8Bit(kit.readAll())).toStdString();
  EXPECT_TRUE(errors.text().contains("sound output: PulseAudio"));
  device.stop();
}

}  // namespace
