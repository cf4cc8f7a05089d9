// The single-instance guard across real processes. Every test has its own runtime folder, so copies of
// one test never meet copies of another, and each copy is the probe program (instance_probe.cpp), which
// reports on stdout whether it runs or quit and when it was raised.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/SingleInstance.h"

namespace {

constexpr int kLineMs = 15000;  // generous: the copies may run under a sanitizer on a loaded machine

const QString kClass = QStringLiteral("TApplication");
const QString kTitle = QStringLiteral("Norrick ");

// One started copy of the probe.
class Copy {
 public:
  // An empty runtime folder starts the copy with no XDG_RUNTIME_DIR at all; `more` is added to its
  // environment.
  Copy(const QString& runtime, const QStringList& args, const QString& program = QStringLiteral(INSTANCE_PROBE),
       const QProcessEnvironment& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (runtime.isEmpty())
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(more);
    process_.setProcessEnvironment(env);
    process_.start(program, args);
  }
  ~Copy() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kLineMs);
    }
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // The next line the copy printed, without its line end; empty when none came in time.
  QByteArray line(int ms = kLineMs) {
    const QDeadlineTimer deadline(ms);
    while (!process_.canReadLine()) {
      if (deadline.hasExpired() || (process_.state() == QProcess::NotRunning && !process_.bytesAvailable()))
        return {};
      process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    return process_.readLine().trimmed();
  }

  // The copy's answer to the guard's check: "running" or "quit".
  QByteArray verdict() {
    const QByteArray first = line();
    if (first.startsWith("running ")) socketPath_ = QString::fromUtf8(first.mid(8));
    return first.split(' ').value(0);
  }

  // Ends a running copy the way the tests do (its stdin closes) and waits for it to exit.
  void end() {
    process_.closeWriteChannel();
    finish();
  }
  bool finish() { return process_.waitForFinished(kLineMs); }
  bool finishedCleanly() const {
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }
  bool isRunning() const { return process_.state() == QProcess::Running; }
  qint64 pid() const { return process_.processId(); }
  const QString& socketPath() const { return socketPath_; }
  QByteArray restOfOutput() { return process_.readAll(); }
  // What the copy said on stderr so far.
  QByteArray errors() {
    errors_ += process_.readAllStandardError();
    return errors_;
  }

 private:
  QProcess process_;
  QString socketPath_;
  QByteArray errors_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_TRUE(QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  std::unique_ptr<Copy> start(const QString& windowClass = kClass, const QString& title = kTitle,
                              const QStringList& options = {}) {
    return std::make_unique<Copy>(runtime_.path(), QStringList{windowClass, title} + options);
  }
  QString path() const { return runtime_.path(); }

 private:
  QTemporaryDir runtime_{QDir::tempPath() + QStringLiteral("/norrick-instance-test-XXXXXX")};
};

TEST_F(SingleInstanceTest, SecondCopyQuitsCleanlyAndRaisesTheFirst) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");

  auto second = start();
  EXPECT_EQ(second->verdict(), "quit");
  ASSERT_TRUE(second->finish());
  EXPECT_TRUE(second->finishedCleanly());
  EXPECT_EQ(first->line(), "raised main normal");

  // Each later copy raises it again; the first keeps running throughout.
  auto third = start();
  EXPECT_EQ(third->verdict(), "quit");
  EXPECT_EQ(first->line(), "raised main normal");
  EXPECT_TRUE(first->isRunning());

  first->end();
  EXPECT_TRUE(first->finishedCleanly());
}

// What comes to the front: the main window restored from minimised, or the modal window it has open.
struct RaiseCase {
  const char* name;
  const char* option;
  const char* raisedLine;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

class RaiseTarget : public SingleInstanceTest, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(RaiseTarget, MostRecentlyActiveWindowComesToTheFront) {
  auto first = start(kClass, kTitle, {QString::fromLatin1(GetParam().option)});
  ASSERT_EQ(first->verdict(), "running");
  auto second = start();
  EXPECT_EQ(second->verdict(), "quit");
  EXPECT_EQ(first->line(), GetParam().raisedLine);
}

INSTANTIATE_TEST_SUITE_P(Windows, RaiseTarget,
                         ::testing::Values(RaiseCase{"Shown", "--shown", "raised main normal"},
                                           RaiseCase{"Minimised", "--minimized", "raised main normal"},
                                           RaiseCase{"ModalOpen", "--modal", "raised modal normal"}),
                         [](const ::testing::TestParamInfo<RaiseCase>& c) { return std::string(c.param.name); });

// Copies are the same program only when both the window class and the title match exactly.
struct KeyCase {
  const char* name;
  const char* windowClass;
  const char* title;
  bool sameProgram;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMatch : public SingleInstanceTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMatch, OnlyTheExactClassAndTitleMeetTheRunningCopy) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");
  auto other = start(QString::fromUtf8(GetParam().windowClass), QString::fromUtf8(GetParam().title));
  EXPECT_EQ(other->verdict(), GetParam().sameProgram ? "quit" : "running");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMatch,
                         ::testing::Values(KeyCase{"Exact", "TApplication", "Norrick ", true},
                                           KeyCase{"NoTrailingSpace", "TApplication", "Norrick", false},
                                           KeyCase{"TwoTrailingSpaces", "TApplication", "Norrick  ", false},
                                           KeyCase{"LowerCaseTitle", "TApplication", "norrick ", false},
                                           KeyCase{"UpperCaseTitle", "TApplication", "NORRICK ", false},
                                           KeyCase{"LowerCaseClass", "tapplication", "Norrick ", false},
                                           KeyCase{"OtherClass", "TApplicationX", "Norrick ", false},
                                           KeyCase{"TitleMovedIntoClass", "TApplicationNorrick ", "", false}),
                         [](const ::testing::TestParamInfo<KeyCase>& c) { return std::string(c.param.name); });

TEST_F(SingleInstanceTest, CopyFromAnotherFileNameAndFolderIsStillFound) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");

  const QString elsewhere = path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QString renamed = elsewhere + QStringLiteral("/some-other-name");
  ASSERT_TRUE(QFile::copy(QStringLiteral(INSTANCE_PROBE), renamed));
  Copy other(path(), {kClass, kTitle}, renamed);
  EXPECT_EQ(other.verdict(), "quit");
  EXPECT_EQ(first->line(), "raised main normal");
}

TEST_F(SingleInstanceTest, CopiesStartedAtOnceLeaveExactlyOneRunning) {
  constexpr int kCopies = 5;
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<Copy>> copies;
    for (int i = 0; i < kCopies; ++i) copies.push_back(start());

    int running = 0;
    Copy* survivor = nullptr;
    for (auto& copy : copies) {
      const QByteArray verdict = copy->verdict();
      ASSERT_TRUE(verdict == "running" || verdict == "quit") << verdict.constData();
      if (verdict == "running") {
        ++running;
        survivor = copy.get();
      } else {
        EXPECT_TRUE(copy->finish());
        EXPECT_TRUE(copy->finishedCleanly());
      }
    }
    ASSERT_EQ(running, 1) << "round " << round;
    EXPECT_TRUE(survivor->isRunning());
    survivor->end();
    EXPECT_TRUE(survivor->finishedCleanly());
  }
}

TEST_F(SingleInstanceTest, KilledCopyDoesNotBlockTheNextOne) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");
  ASSERT_EQ(::kill(static_cast<pid_t>(first->pid()), SIGKILL), 0);
  first->finish();
  // Its socket file and lock file are left behind.
  ASSERT_TRUE(QFileInfo::exists(first->socketPath()));

  auto next = start();
  EXPECT_EQ(next->verdict(), "running");
  auto later = start();
  EXPECT_EQ(later->verdict(), "quit");
  EXPECT_EQ(next->line(), "raised main normal");
}

// The quit signals close the main window the ordinary way: exit code 0, and the key is free again.
class QuitSignal : public SingleInstanceTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, EndsTheRunningCopyWithExitCodeZero) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");
  ASSERT_EQ(::kill(static_cast<pid_t>(first->pid()), GetParam()), 0);
  ASSERT_TRUE(first->finish());
  EXPECT_TRUE(first->finishedCleanly());
  EXPECT_FALSE(QFileInfo::exists(first->socketPath()));

  auto next = start();
  EXPECT_EQ(next->verdict(), "running");
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& c) { return std::string(sigabbrev_np(c.param)); });

TEST_F(SingleInstanceTest, MeetingPlaceIsPrivateToTheUser) {
  // A folder left readable by others is made private before it is used.
  const QString folder = path() + QStringLiteral("/norrick-instances");
  ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);

  auto first = start();
  ASSERT_EQ(first->verdict(), "running");
  ASSERT_EQ(QFileInfo(first->socketPath()).absolutePath(), folder);

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  ASSERT_EQ(::stat(QFile::encodeName(first->socketPath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(SingleInstanceTest, FolderOfAnotherUserIsNeverUsed) {
  if (::getuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const QString folder = path() + QStringLiteral("/norrick-instances");
  ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
  ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);

  // Nothing is placed where someone else could listen or lock: each copy runs on its own, and says so.
  auto first = start();
  EXPECT_EQ(first->verdict(), "running");
  auto second = start();
  EXPECT_EQ(second->verdict(), "running");
  EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
  for (Copy* copy : {first.get(), second.get()}) {
    EXPECT_TRUE(copy->errors().contains("cannot keep to one copy")) << copy->errors().constData();
    EXPECT_TRUE(copy->errors().contains("belongs to another user")) << copy->errors().constData();
  }
}

// Without a runtime folder the copies meet in the home folder. Another user who makes the folder that a
// shared temporary folder would offer (named after this user) switches nothing off.
TEST_F(SingleInstanceTest, WithoutRuntimeFolderAnotherUserCannotSwitchTheGuardOff) {
  if (::getuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const QString home = path() + QStringLiteral("/home"), shared = path() + QStringLiteral("/tmp");
  ASSERT_EQ(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
  ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 0777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  // What another user can do in /tmp: make this user's names first, open to all.
  for (const QString& name : {QStringLiteral("/runtime-root"), QStringLiteral("/runtime-0")}) {
    const QByteArray taken = QFile::encodeName(shared + name);
    ASSERT_EQ(::mkdir(taken.constData(), 0777), 0);
    ASSERT_EQ(::chmod(taken.constData(), 0777), 0);
    ASSERT_EQ(::chown(taken.constData(), 65534, 65534), 0);
  }
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("TMPDIR"), shared);

  Copy first({}, {kClass, kTitle}, QStringLiteral(INSTANCE_PROBE), env);
  ASSERT_EQ(first.verdict(), "running") << first.errors().constData();
  EXPECT_TRUE(QFileInfo(first.socketPath()).absoluteFilePath().startsWith(home + QLatin1Char('/')))
      << first.socketPath().toStdString();
  Copy second({}, {kClass, kTitle}, QStringLiteral(INSTANCE_PROBE), env);
  EXPECT_EQ(second.verdict(), "quit") << second.errors().constData();
  EXPECT_EQ(first.line(), "raised main normal") << first.errors().constData() << second.errors().constData();
  EXPECT_FALSE(first.errors().contains("cannot keep to one copy")) << first.errors().constData();
}

// A running copy that takes the request and never answers (stopped, or stuck): the later copy still ends
// with exit code 0, and says on stderr which copy failed to answer.
TEST_F(SingleInstanceTest, LaterCopyTellsWhenTheRunningCopyDoesNotAnswer) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");
  ASSERT_EQ(::kill(static_cast<pid_t>(first->pid()), SIGSTOP), 0);

  auto second = start();
  EXPECT_EQ(second->verdict(), "quit") << second->errors().constData();
  ASSERT_TRUE(second->finish()) << second->errors().constData();
  EXPECT_TRUE(second->finishedCleanly());
  const QByteArray said = second->errors();
  EXPECT_TRUE(said.contains("did not answer")) << said.constData();
  EXPECT_TRUE(said.contains("process " + QByteArray::number(first->pid()))) << said.constData();

  // A copy that answers lets the later one go in silence.
  ASSERT_EQ(::kill(static_cast<pid_t>(first->pid()), SIGCONT), 0);
  auto third = start();
  EXPECT_EQ(third->verdict(), "quit");
  ASSERT_TRUE(third->finish());
  EXPECT_TRUE(third->errors().isEmpty()) << third->errors().constData();
}

// Another program holds the lock file, where a copy that is gone wrote its process id: the later copy
// names the process that holds the lock, not the one in the file.
TEST_F(SingleInstanceTest, LaterCopyNamesTheLockHolderNotThePidLeftInTheFile) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");
  const qint64 gone = first->pid();
  QString lockPath = first->socketPath();
  ASSERT_TRUE(lockPath.endsWith(QStringLiteral(".sock"))) << lockPath.toStdString();
  lockPath.replace(lockPath.size() - 5, 5, QStringLiteral(".lock"));
  first->end();
  ASSERT_TRUE(first->finishedCleanly());
  {
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    ASSERT_EQ(lock.readAll().trimmed().toLongLong(), gone) << "the fixture needs the gone copy's pid in the file";
  }

  // The holder only takes the lock and waits; it touches nothing that a forked child of a threaded
  // process may not.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const QByteArray path = QFile::encodeName(lockPath);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(path.constData(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "1", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool locked = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{holder};
  ASSERT_TRUE(locked);

  auto second = start();
  EXPECT_EQ(second->verdict(), "quit") << second->errors().constData();
  ASSERT_TRUE(second->finish());
  const QByteArray said = second->errors();
  EXPECT_TRUE(said.contains("did not answer")) << said.constData();
  EXPECT_TRUE(said.contains("process " + QByteArray::number(holder))) << said.constData();
  EXPECT_FALSE(said.contains("process " + QByteArray::number(gone))) << said.constData();
}

// Anything but the copies' own request is dropped without harm, and the running copy still answers the
// next real copy.
struct Hostile {
  const char* name;
  QByteArray bytes;
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostilePeer : public SingleInstanceTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostilePeer, IsDisconnectedAndNeverRaisesAnything) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");

  QLocalSocket peer;
  peer.connectToServer(first->socketPath());
  ASSERT_TRUE(peer.waitForConnected(kLineMs));
  peer.write(GetParam().bytes);
  peer.flush();
  // Idle or unfinished requests are cut off after a while, wrong ones at once.
  const QDeadlineTimer deadline(kLineMs);
  while (peer.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) peer.waitForDisconnected(100);
  EXPECT_EQ(peer.state(), QLocalSocket::UnconnectedState);
  EXPECT_TRUE(peer.readAll().isEmpty());

  auto second = start();
  EXPECT_EQ(second->verdict(), "quit");
  // The one raise is the real copy's.
  EXPECT_EQ(first->line(), "raised main normal");
  EXPECT_TRUE(first->isRunning());
  first->end();
  EXPECT_TRUE(first->restOfOutput().isEmpty());
  EXPECT_TRUE(first->finishedCleanly());
}

QByteArray mutatedRequest() {
  QByteArray request = SingleInstanceGuard::RaiseRequest();
  request[request.size() - 2] = 'X';
  return request;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HostilePeer,
    ::testing::Values(Hostile{"Silent", {}}, Hostile{"Garbage", QByteArrayLiteral("hello\n")},
                      Hostile{"Binary", QByteArray("\0\xff\x01\n", 4)},
                      Hostile{"Truncated", SingleInstanceGuard::RaiseRequest().chopped(1)},
                      Hostile{"Mutated", mutatedRequest()},
                      Hostile{"OtherCase", SingleInstanceGuard::RaiseRequest().toUpper()},
                      Hostile{"Oversized", QByteArray(1 << 20, 'x')}),
    [](const ::testing::TestParamInfo<Hostile>& peer) { return std::string(peer.param.name); });

TEST_F(SingleInstanceTest, FloodOfIdleConnectionsDoesNotLockOutTheNextCopy) {
  auto first = start();
  ASSERT_EQ(first->verdict(), "running");

  std::vector<std::unique_ptr<QLocalSocket>> flood;
  for (int i = 0; i < 64; ++i) {
    flood.push_back(std::make_unique<QLocalSocket>());
    flood.back()->connectToServer(first->socketPath());
    flood.back()->waitForConnected(kLineMs);
  }

  auto second = start();
  EXPECT_EQ(second->verdict(), "quit");
  EXPECT_EQ(first->line(), "raised main normal");
  EXPECT_TRUE(first->isRunning());
}

}  // namespace
