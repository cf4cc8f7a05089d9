// The running copy's meeting point for later copies, under attack from its own user and reached for
// by another: strangers' bytes, floods of connections and requests in pieces are handled without a
// raise that nobody asked for, without freezing the event loop and without leaking a descriptor; a
// real later copy still gets through; and no other user can reach the socket or the lock at all.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/SingleInstance.h"
#include "endpoint/RawClient.h"

namespace {

using endpoint::RawClient;

int openDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // A title of its own per test, so no two tests share a key.
    const QString title = QStringLiteral("Endpoint %1 ").arg(QString::fromUtf8(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    guard_ = std::make_unique<SingleInstanceGuard>(QStringLiteral("TApplication"), title);
    ASSERT_TRUE(guard_->Check());
    socket_ = QFile::encodeName(guard_->SocketPath()).toStdString();
    ASSERT_TRUE(QFileInfo::exists(guard_->SocketPath()));
    QObject::connect(guard_.get(), &SingleInstanceGuard::raised, [this] { ++raises_; });
  }

  // Runs `attack` on a thread of its own while this thread turns the event loop, as the running
  // copy's window thread would. Returns the longest the loop went without turning, in ms.
  qint64 serveWhile(const std::function<void()>& attack, int timeoutMs = 30000) {
    std::atomic<bool> done{false};
    std::thread attacker([&] {
      attack();
      done = true;
    });
    QElapsedTimer total, lap;
    total.start();
    lap.start();
    qint64 longest = 0;
    while (!done && total.elapsed() < timeoutMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longest = std::max(longest, lap.restart());
    }
    attacker.join();
    EXPECT_TRUE(done) << "the attack did not finish";
    return longest;
  }

  // Lets the event loop run for a while (dropped connections are cleaned up there).
  static void serveFor(int ms, const std::function<bool()>& until = [] { return false; }) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && !until()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
  }

  // What a later copy does: connect, ask, and wait for the answer.
  bool realRequest() const {
    RawClient copy;
    if (!copy.connectTo(socket_)) return false;
    if (!copy.send(SingleInstanceGuard::RaiseRequest().toStdString())) return false;
    const std::string answer = SingleInstanceGuard::RaiseAnswer().toStdString();
    return copy.receive(answer.size(), 5000) == answer;
  }

  std::unique_ptr<SingleInstanceGuard> guard_;
  std::string socket_;
  int raises_ = 0;
};

TEST_F(Endpoint, FloodOfStrangersLeavesNoTraceAndTheRealCopyStillGetsThrough) {
  serveFor(50);
  const int descriptorsBefore = openDescriptors();
  constexpr int kConnections = 400;
  bool answered = false;
  int connected = 0;
  const qint64 longestPause = serveWhile([&] {
    std::vector<RawClient> idle;
    for (int i = 0; i < kConnections; ++i) {
      RawClient stranger;
      if (!stranger.connectTo(socket_)) continue;  // a full backlog refuses some: that is fine
      ++connected;
      switch (i % 4) {
        case 0: break;  // connects and leaves at once
        case 1: stranger.send("GET / HTTP/1.0\r\n\r\n", 200); break;
        case 2: stranger.send(std::string(256 * 1024, '\xff'), 200); break;
        case 3: idle.push_back(std::move(stranger)); break;  // connects and says nothing
      }
    }
    answered = realRequest();
  });
  EXPECT_GT(connected, kConnections / 2) << "the flood never reached the endpoint";
  EXPECT_TRUE(answered) << "the real copy got no answer during the flood";
  EXPECT_LT(longestPause, 1000) << "the event loop stood still for " << longestPause << " ms";
  serveFor(200, [&] { return raises_ > 0; });
  EXPECT_EQ(raises_, 1) << "only the real copy's request raises the window";

  // Every stranger's connection is let go, by the strangers or by the running copy's time limit.
  serveFor(6000, [&] { return openDescriptors() <= descriptorsBefore; });
  EXPECT_LE(openDescriptors(), descriptorsBefore) << "connections of the flood are still held";
}

TEST_F(Endpoint, RealCopiesAmidAStreamOfStrangersAreAllAnswered) {
  constexpr int kCopies = 10;
  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  std::atomic<int> strangersIn{0};
  serveWhile([&] {
    std::thread strangers([&] {
      std::vector<RawClient> idle;
      while (!stop) {
        RawClient stranger;
        if (stranger.connectTo(socket_)) {
          ++strangersIn;
          idle.push_back(std::move(stranger));
        }
        if (idle.size() > 64) idle.erase(idle.begin());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    for (int i = 0; i < kCopies; ++i) {
      if (realRequest()) ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    stop = true;
    strangers.join();
  });
  EXPECT_GT(strangersIn.load(), 64);
  EXPECT_EQ(answered.load(), kCopies) << "idle strangers pushed real copies out";
}

TEST_F(Endpoint, RequestArrivingInPiecesIsStillUnderstood) {
  bool answered = false;
  serveWhile([&] {
    RawClient copy;
    ASSERT_TRUE(copy.connectTo(socket_));
    const std::string request = SingleInstanceGuard::RaiseRequest().toStdString();
    for (std::size_t at = 0; at < request.size(); at += 7) {
      ASSERT_TRUE(copy.send(request.substr(at, 7)));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const std::string answer = SingleInstanceGuard::RaiseAnswer().toStdString();
    answered = copy.receive(answer.size(), 5000) == answer;
  });
  EXPECT_TRUE(answered);
  serveFor(500, [&] { return raises_ > 0; });
  EXPECT_EQ(raises_, 1);
}

TEST_F(Endpoint, RealRequestWithTrailingGarbageRaisesOnceAndIsAnswered) {
  bool answered = false;
  serveWhile([&] {
    RawClient copy;
    ASSERT_TRUE(copy.connectTo(socket_));
    ASSERT_TRUE(copy.send(SingleInstanceGuard::RaiseRequest().toStdString() +
                          SingleInstanceGuard::RaiseRequest().toStdString() + std::string(64 * 1024, 'x')));
    const std::string answer = SingleInstanceGuard::RaiseAnswer().toStdString();
    answered = copy.receive(answer.size(), 5000) == answer;
  });
  EXPECT_TRUE(answered);
  serveFor(500);
  EXPECT_EQ(raises_, 1);
}

// What another user's process gets when it reaches for the socket and the lock: the errno of each
// attempt, or 0 when it got in.
struct StrangerResult {
  int connectError = -1;
  int lockError = -1;
  int listError = -1;
};

StrangerResult tryAsAnotherUser(const std::string& socketPath, const std::string& lockPath, const std::string& folder) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: this is a copy of a threaded process.
    StrangerResult r;
    ::close(pipeFds[0]);
    const gid_t nobodyGroup = 65534;
    if (::setgroups(1, &nobodyGroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    RawClient stranger;
    r.connectError = stranger.connectTo(socketPath) ? 0 : stranger.error();
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    r.lockError = fd >= 0 ? 0 : errno;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    r.listError = dir >= 0 ? 0 : errno;
    if (::write(pipeFds[1], &r, sizeof(r)) != static_cast<ssize_t>(sizeof(r))) ::_exit(4);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  StrangerResult r;
  const ssize_t got = child > 0 ? ::read(pipeFds[0], &r, sizeof(r)) : -1;
  ::close(pipeFds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof(r))) return {};
  return r;
}

TEST_F(Endpoint, NoOtherUserCanReachTheSocketOrTheLock) {
  struct stat st {};
  const std::string folder = QFile::encodeName(QFileInfo(guard_->SocketPath()).absolutePath()).toStdString();
  const std::string lock = QFile::encodeName(guard_->LockPath()).toStdString();
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the folder is open to others";
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the lock file is open to others";
  ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the socket is open to others";

  if (::getuid() != 0) GTEST_SKIP() << "becoming another user needs root; the permissions above were checked";
  const StrangerResult r = tryAsAnotherUser(socket_, lock, folder);
  EXPECT_EQ(r.connectError, EACCES) << "another user's connect";
  EXPECT_EQ(r.lockError, EACCES) << "another user's open of the lock";
  EXPECT_EQ(r.listError, EACCES) << "another user's look into the folder";
  serveFor(100);
  EXPECT_EQ(raises_, 0);
}

}  // namespace
