#include "components/SingleInstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/TApplication.h"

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

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& windowClass, const QString& title, QObject* parent)
    : QObject(parent) {
  // The user is part of the key as well as of the folder, so copies of two users never meet even
  // where they share a fallback folder.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(windowClass.toUtf8());
  hash.addData(QByteArrayView("\0", 1));
  hash.addData(title.toUtf8());
  hash.addData(QByteArrayView("\0", 1));
  hash.addData(QByteArray::number(static_cast<qulonglong>(::getuid())));
  key_ = QString::fromLatin1(hash.result().toHex().left(32));

  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::getuid());
  folder_ = runtime + QStringLiteral("/norrick-instances");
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
  // refuse to start.
  if (!ensureFolder()) return true;

  const QDeadlineTimer deadline(kReachRunningCopyMs);
  for (;;) {
    if (takeLock()) {
      listen();
      return true;
    }
    if (askRunningCopyToRaise()) return false;
    // The lock is held by a copy that does not answer (yet): it has just started, or it is ending.
    if (deadline.hasExpired()) return false;
    QThread::msleep(kRetryPauseMs);
  }
}

bool SingleInstanceGuard::ensureFolder() {
  const QByteArray path = QFile::encodeName(folder_);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
  return true;
}

bool SingleInstanceGuard::takeLock() {
  // A kernel lock on a file that is never removed: no stale-lock clean-up that two starting copies could
  // race over, and it is let go by itself when its holder dies however it dies.
  const QByteArray path = QFile::encodeName(LockPath());
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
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
  server_->listen(SocketPath());

  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::focusWindowChanged, this, &SingleInstanceGuard::noteFocusWindow);
}

bool SingleInstanceGuard::askRunningCopyToRaise() {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(RaiseRequest());
  socket.waitForBytesWritten(kAnswerMs);
  // The answer only tells that the request arrived; the running copy is there either way.
  const QDeadlineTimer deadline(kAnswerMs);
  while (socket.bytesAvailable() < RaiseAnswer().size() && !deadline.hasExpired() &&
         socket.state() == QLocalSocket::ConnectedState)
    socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  return true;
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

void SingleInstanceGuard::bringToFront() {
  raisePending_ = false;
  QWidget* mainForm = Application().MainForm();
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
