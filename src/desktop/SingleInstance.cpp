#include "desktop/SingleInstance.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>


namespace {

// How long a later copy keeps trying to reach the running copy, which may have taken the lock a moment
// ago and not be listening yet, or may be on its way out and about to let the lock go.
constexpr int kReachRunningCopyMs = 3000;
constexpr int kRetryPauseMs = 20;
constexpr int kConnectMs = 250;
constexpr int kAnswerMs = 1000;

// What the running copy accepts from anyone who connects: one short request, soon, from few at a time.
constexpr int kConnectionLifetimeMs = 2000;
constexpr qsizetype kMaxOpenConnections = 8;

// A folder we may use for meeting other copies: ours, a real folder (no link), reached by no one else.
// Makes it when missing. Empty when fine, else why not.
QString privateFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return QStringLiteral("%1 cannot be made (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return QStringLiteral("%1 is not a folder").arg(folder);
  if (st.st_uid != ::getuid()) return QStringLiteral("%1 belongs to another user").arg(folder);
  if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
    return QStringLiteral("%1 cannot be made private").arg(folder);
  return {};
}

// The runtime folder when the session has one; otherwise a folder in the home folder, where no other
// user can make the folder first (the shared temporary folder would let anyone take the name).
QString meetingFolder(QString* error) {
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  struct stat st {};
  if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid() && (st.st_mode & 0077) == 0)
    return runtime + QStringLiteral("/norrick-instances");
  const QString home = QDir::homePath();
  if (::stat(QFile::encodeName(home).constData(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0022) != 0) {
    *error = QStringLiteral("there is no private runtime folder (XDG_RUNTIME_DIR), and the home folder %1 is not "
                            "this user's alone")
                 .arg(home);
    return {};
  }
  // Short, for a socket's path has room for 107 bytes only.
  const QString state = home + QStringLiteral("/.local/state");
  QDir().mkpath(state);
  return state + QStringLiteral("/norrick");
}

}  // namespace

QString SingleInstanceGuard::DisplayName() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) {
    // ":0", ":0.0", "unix:0" and "localhost/unix:0" are the same local server; the screen is no part of it.
    QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    QString host = colon >= 0 ? display.left(colon) : QString();
    QString number = colon >= 0 ? display.mid(colon + 1) : display;
    if (const qsizetype dot = number.indexOf(QLatin1Char('.')); dot >= 0) number.truncate(dot);
    if (host == QLatin1String("unix") || host.endsWith(QLatin1String("/unix"))) host.clear();
    return QStringLiteral("x11 %1:%2").arg(host, number);
  }
  if (platform.startsWith(QLatin1String("wayland"))) {
    QString socket = QFile::decodeName(qgetenv("WAYLAND_DISPLAY"));
    if (socket.isEmpty()) socket = QStringLiteral("wayland-0");
    if (!socket.startsWith(QLatin1Char('/')))
      socket = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/') + socket;
    return QStringLiteral("wayland ") + QDir::cleanPath(socket);
  }
  return platform;
}

SingleInstanceGuard::SingleInstanceGuard(const QString& windowClass, const QString& title, QObject* parent)
    : QObject(parent) {
  // The user is part of the key as well as of the folder, so copies of two users never meet even where
  // they share a folder; the machine, for a home folder shared between machines.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const QByteArray& part : {windowClass.toUtf8(), title.toUtf8(), QByteArray::number(::getuid()),
                                 QSysInfo::machineHostName().toUtf8(), DisplayName().toUtf8()}) {
    hash.addData(part);
    hash.addData(QByteArrayView("\0", 1));
  }
  key_ = QString::fromLatin1(hash.result().toHex().left(32));
  folder_ = meetingFolder(&folderError_);
}

SingleInstanceGuard::~SingleInstanceGuard() {
  // The socket goes before the lock, so that the copy that takes the lock next finds no live server.
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstanceGuard::LockPath() const { return folder_ + QLatin1Char('/') + key_ + QStringLiteral(".lock"); }
QString SingleInstanceGuard::SocketPath() const { return folder_ + QLatin1Char('/') + key_ + QStringLiteral(".sock"); }

QByteArray SingleInstanceGuard::RaiseRequest() { return QByteArrayLiteral("norrick-instance/1 raise\n"); }
QByteArray SingleInstanceGuard::RaiseAnswer() { return QByteArrayLiteral("norrick-instance/1 raised\n"); }

bool SingleInstanceGuard::Check() {
  if (lockFd_ >= 0) return true;
  // Without a private folder there is nowhere safe to meet other copies: run unguarded rather than
  // refuse to start, and say so.
  if (!ensureFolder()) {
    warn(QStringLiteral("cannot keep to one copy: %1; this copy runs on its own").arg(folderError_));
    return true;
  }

  const QDeadlineTimer deadline(kReachRunningCopyMs);
  for (;;) {
    switch (takeLock()) {
      case Lock::Taken:
        listen();
        return true;
      case Lock::Failed:
        return true;
      case Lock::Busy:
        break;
    }
    switch (askRunningCopyToRaise()) {
      case Reply::Answered:
        return false;
      case Reply::Silent:
        warn(QStringLiteral("%1 took the request to come to the front but did not answer within %2 ms; this "
                            "copy ends")
                 .arg(runningCopy())
                 .arg(kAnswerMs));
        return false;
      case Reply::Unreachable:
        break;
    }
    // The lock is held by a copy that does not answer (yet): it has just started, or it is ending.
    if (deadline.hasExpired()) {
      warn(QStringLiteral("%1 did not answer within %2 ms; this copy ends").arg(runningCopy()).arg(kReachRunningCopyMs));
      return false;
    }
    QThread::msleep(kRetryPauseMs);
  }
}

bool SingleInstanceGuard::ensureFolder() {
  if (folder_.isEmpty()) return false;
  folderError_ = privateFolder(folder_);
  return folderError_.isEmpty();
}

SingleInstanceGuard::Lock SingleInstanceGuard::takeLock() {
  // A kernel lock on a file that is never removed: no stale-lock clean-up that two starting copies could
  // race over, and it is let go by itself when its holder dies however it dies.
  const QByteArray path = QFile::encodeName(LockPath());
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    warn(QStringLiteral("cannot keep to one copy: %1 cannot be opened (%2); this copy runs on its own")
             .arg(LockPath(), QString::fromLocal8Bit(std::strerror(errno))));
    return Lock::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK || error == EINTR) return Lock::Busy;
    warn(QStringLiteral("cannot keep to one copy: %1 cannot be locked (%2); this copy runs on its own")
             .arg(LockPath(), QString::fromLocal8Bit(std::strerror(error))));
    return Lock::Failed;
  }
  // The holder's process id, for a later copy to name when this one does not answer; without it that
  // message only says less.
  const QByteArray pid = QByteArray::number(::getpid()) + '\n';
  [[maybe_unused]] const bool noted =
      ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) == pid.size();
  lockFd_ = fd;
  return Lock::Taken;
}

namespace {

// The process that holds the kernel's lock on the file at `path`, as /proc/locks tells it; 0 when it does
// not tell (no such lock, no /proc, or a holder outside our view).
qint64 lockHolder(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) return 0;
  // Read whole: a file in /proc tells a size of 0, so it seems at its end from the start.
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return 0;
  const QByteArray table = locks.readAll();
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953979 0 EOF"; a waiting request has "->" after its number.
  const QByteArray file = QByteArray::number(::major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(::minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(static_cast<quint64>(st.st_ino));
  for (const QByteArray& line : table.split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5).toLower() != file) continue;
    bool ok = false;
    const qint64 pid = fields.at(4).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
  }
  return 0;
}

}  // namespace

QString SingleInstanceGuard::runningCopy() const {
  // The holder as the kernel knows it: the process id in the file is the last copy's that took the lock,
  // and another program holding the file would leave it there.
  if (const qint64 holder = lockHolder(QFile::encodeName(LockPath()))) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(holder));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
    return name.isEmpty() ? QStringLiteral("the running copy (process %1)").arg(holder)
                          : QStringLiteral("the running copy (process %1, %2)").arg(holder).arg(name);
  }
  QFile lock(LockPath());
  if (lock.open(QIODevice::ReadOnly)) {
    bool ok = false;
    const qint64 pid = lock.read(32).trimmed().toLongLong(&ok);
    if (ok && pid > 0)
      return QStringLiteral("the running copy (process %1 as its lock file says, which may be out of date)").arg(pid);
  }
  return QStringLiteral("the running copy (its process id unknown)");
}

void SingleInstanceGuard::warn(const QString& text) const {
  const QByteArray line = QCoreApplication::applicationName().toLocal8Bit() + ": " + text.toLocal8Bit() + '\n';
  std::fputs(line.constData(), stderr);
  std::fflush(stderr);
}

void SingleInstanceGuard::listen() {
  // Whatever socket file is there was left by a copy that is gone: the lock says so.
  QLocalServer::removeServer(SocketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(static_cast<int>(kMaxOpenConnections));
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) answer(socket);
  });
  // A copy that cannot listen still runs; later copies then find the lock taken and give up.
  if (!server_->listen(SocketPath()))
    warn(QStringLiteral("cannot answer later copies: %1 (%2); they will end without bringing this one to the front")
             .arg(SocketPath(), server_->errorString()));

  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::focusWindowChanged, this, &SingleInstanceGuard::noteFocusWindow);
}

SingleInstanceGuard::Reply SingleInstanceGuard::askRunningCopyToRaise() {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(kConnectMs)) return Reply::Unreachable;
  socket.write(RaiseRequest());
  socket.waitForBytesWritten(kAnswerMs);
  // The answer tells that the request arrived; a copy that takes it and never answers is stuck.
  const QDeadlineTimer deadline(kAnswerMs);
  while (socket.bytesAvailable() < RaiseAnswer().size() && !deadline.hasExpired() &&
         socket.state() == QLocalSocket::ConnectedState)
    socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  if (socket.read(RaiseAnswer().size()) == RaiseAnswer()) return Reply::Answered;
  // Hung up without an answer: a copy on its way out, whose lock is about to be free.
  return socket.state() == QLocalSocket::ConnectedState ? Reply::Silent : Reply::Unreachable;
}

void SingleInstanceGuard::answer(QLocalSocket* socket) {
  auto drop = [socket] {
    socket->abort();
    socket->deleteLater();
  };
  // Room for a new connection is made by dropping the oldest, so idle connections never lock out a copy
  // that comes to ask.
  connections_.removeIf([](const QPointer<QLocalSocket>& open) { return open.isNull(); });
  while (connections_.size() >= kMaxOpenConnections) {
    if (QLocalSocket* oldest = connections_.takeFirst()) {
      oldest->abort();
      oldest->deleteLater();
    }
  }
  connections_.append(socket);
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // Qt reads no more from the peer than this until we take it, so a flood costs nothing.
  socket->setReadBufferSize(RaiseRequest().size());
  auto* lifetime = new QTimer(socket);
  lifetime->setSingleShot(true);
  connect(lifetime, &QTimer::timeout, socket, drop);
  lifetime->start(kConnectionLifetimeMs);

  auto received = std::make_shared<QByteArray>();
  connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received, drop] {
    const QByteArray request = RaiseRequest();
    if (received->size() >= request.size()) {
      socket->readAll();  // one request per connection; what follows it is dropped
      return;
    }
    received->append(socket->read(request.size() - received->size()));
    if (!request.startsWith(*received)) {
      drop();
      return;
    }
    if (received->size() < request.size()) return;
    if (!raisePending_) {
      raisePending_ = true;
      QTimer::singleShot(0, this, &SingleInstanceGuard::bringToFront);
    }
    socket->write(RaiseAnswer());
    socket->disconnectFromServer();
  });
}

void SingleInstanceGuard::noteFocusWindow(QWindow* window) {
  if (!window) return;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowHandle() == window) lastActive_ = widget;
}

void SingleInstanceGuard::setMainWindow(QWidget* window) { mainWindow_ = window; }

void SingleInstanceGuard::bringToFront() {
  raisePending_ = false;
  QWidget* mainForm = mainWindow_;
  // The most recently active window: an open modal window first (about window, open-file dialog, error
  // box), then the window that last had the focus, then the main window.
  QWidget* target = QApplication::activeModalWidget();
  if (!target) target = QApplication::activeWindow();
  if (!target && lastActive_ && lastActive_->isVisible()) target = lastActive_;
  if (!target) target = mainForm;

  auto restore = [](QWidget* window) {
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
  };
  if (mainForm && mainForm->isVisible()) restore(mainForm);
  if (target && target->isVisible()) {
    if (target != mainForm) restore(target);
    target->activateWindow();
  }
  emit raised(target);
}
