#include "audio/output/RealtimePriority.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace audio {

namespace {

// High enough to run ahead of every ordinary process, below the sound servers' own threads
// (PulseAudio takes 5 by default under RealtimeKit's limit of 20, PipeWire up to 20 there too).
constexpr int kWantedPriority = 10;
constexpr int kBusTimeoutMs = 500;
// The thread feeds the device in a few microseconds per period; a thread that ran this long without
// sleeping is stuck, and the kernel takes the priority back (RealtimeKit insists on such a limit).
constexpr rlim_t kRealtimeCpuLimitUs = 200000;

const char* const kService = "org.freedesktop.RealtimeKit1";
const char* const kPath = "/org/freedesktop/RealtimeKit1";

// Reads one of RealtimeKit's properties; false when it cannot be had.
bool property(QDBusConnection& bus, const char* name, qlonglong& value, QString& why) {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
  get << QString::fromLatin1(kService) << QString::fromLatin1(name);
  const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
  }
  bool ok = false;
  value = reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
  if (!ok) why = QStringLiteral("%1 is not a number").arg(QString::fromLatin1(name));
  return ok;
}

bool viaRealtimeKit(pid_t tid, std::string& granted, std::string& why) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    why = "no system bus";
    return false;
  }
  qlonglong maxPriority = 0, maxRtTime = 0;
  QString error;
  if (!property(bus, "MaxRealtimePriority", maxPriority, error) || !property(bus, "RTTimeUSecMax", maxRtTime, error)) {
    why = error.toStdString();
    return false;
  }
  // RealtimeKit hands out real-time priority only to processes that cap their real-time CPU time.
  const rlim_t cap = std::min<rlim_t>(kRealtimeCpuLimitUs, static_cast<rlim_t>(std::max<qlonglong>(1, maxRtTime)));
  rlimit limit{};
  getrlimit(RLIMIT_RTTIME, &limit);
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > cap) {
    limit.rlim_cur = limit.rlim_max = cap;
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
      why = std::string("cannot limit RLIMIT_RTTIME: ") + std::strerror(errno);
      return false;
    }
  }
  const auto priority = static_cast<uint>(std::clamp<qlonglong>(kWantedPriority, 1, std::max<qlonglong>(1, maxPriority)));
  QDBusMessage make = QDBusMessage::createMethodCall(kService, kPath, kService, "MakeThreadRealtime");
  make << QVariant::fromValue(static_cast<qulonglong>(tid)) << QVariant::fromValue(priority);
  const QDBusMessage reply = bus.call(make, QDBus::Block, kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    why = (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()).toStdString();
    return false;
  }
  granted = "RealtimeKit, SCHED_RR " + std::to_string(priority);
  return true;
}

bool viaSchedFifo(pid_t tid, std::string& granted, std::string& why) {
  rlimit limit{};
  getrlimit(RLIMIT_RTPRIO, &limit);
  // Without privileges the kernel allows up to RLIMIT_RTPRIO; with them, anything.
  int priority = kWantedPriority;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0) priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
  sched_param param{};
  param.sched_priority = priority;
  // SCHED_RESET_ON_FORK: a process started from this thread does not inherit the priority.
  if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
    why = std::string(std::strerror(errno)) + ", RLIMIT_RTPRIO " +
          (limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_cur));
    return false;
  }
  granted = "SCHED_FIFO " + std::to_string(priority);
  return true;
}

}  // namespace

namespace {

// The thread that asks for priority, one request after another, for the life of the process.
class PriorityAsker {
 public:
  PriorityAsker() : thread_([this] { run(); }) {}
  ~PriorityAsker() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();  // at most the bus's bounded answers to a request under way
  }
  PriorityAsker(const PriorityAsker&) = delete;
  PriorityAsker& operator=(const PriorityAsker&) = delete;

  void ask(pid_t tid, std::function<void(const RealtimeGrant&)> told) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({tid, std::move(told)});
    }
    changed_.notify_all();
  }

 private:
  struct Request {
    pid_t tid;
    std::function<void(const RealtimeGrant&)> told;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return quit_ || !requests_.empty(); });
      if (quit_) return;
      Request request = std::move(requests_.front());
      requests_.pop_front();
      lock.unlock();
      const RealtimeGrant grant = raiseToRealtime(request.tid);
      if (request.told) request.told(grant);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> requests_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

void raiseToRealtimeLater(pid_t tid, std::function<void(const RealtimeGrant&)> told) {
  static PriorityAsker asker;
  asker.ask(tid, std::move(told));
}

pid_t currentThreadId() noexcept { return static_cast<pid_t>(syscall(SYS_gettid)); }

RealtimeGrant raiseToRealtime(pid_t tid) {
  // RealtimeKit is asked again at every start only while it has not refused: a bus without it (or
  // one that does not answer) would otherwise hold every restart of the output.
  static std::atomic<bool> kitRefused{false};
  static std::mutex kitWhyMutex;
  static std::string lastKitWhy;
  std::string granted, kitWhy, fifoWhy;
  if (!kitRefused.load()) {
    if (viaRealtimeKit(tid, granted, kitWhy)) return {true, granted};
    kitRefused.store(true);
    std::lock_guard lock(kitWhyMutex);
    lastKitWhy = kitWhy;
  } else {
    std::lock_guard lock(kitWhyMutex);
    kitWhy = lastKitWhy;
  }
  if (viaSchedFifo(tid, granted, fifoWhy)) return {true, granted};
  return {false, "normal priority (RealtimeKit: " + kitWhy + "; SCHED_FIFO: " + fifoWhy +
                     "): start the rtkit daemon, or allow real-time priority to your user (RLIMIT_RTPRIO, e.g. "
                     "the audio group in /etc/security/limits.d)"};
}

}  // namespace audio
