#pragma once
// The single-instance guard: lets one copy of the program run per user and hands every later copy's
// start to it, which comes to the front in its place.
//
// Copies find each other by a key made of the application window's class and its exact title (letter
// case and trailing blanks count), never by the program file's name or folder. The running copy holds
// a lock file and answers a local socket, both in a folder only this user can reach; a copy that gets
// the lock is the one that runs, so of several copies started at the same moment exactly one stays.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QWidget;
class QWindow;

class SingleInstanceGuard : public QObject {
  Q_OBJECT

 public:
  SingleInstanceGuard(const QString& windowClass, const QString& title, QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  // The number of running copies accepted, this one included.
  int AllowedInstances() const { return 1; }

  // True when this copy may run: it then answers later copies. False when another copy runs: that copy
  // has been asked to come to the front, and the caller must end this process with exit code 0.
  bool Check();

  // Where the lock file and the socket of this key live (a folder only this user can reach).
  QString LockPath() const;
  QString SocketPath() const;

  // The fixed words of the protocol between copies; anything else a copy receives is dropped.
  static QByteArray RaiseRequest();
  static QByteArray RaiseAnswer();

 signals:
  // Emitted by the running copy after it has brought a window to the front for a later copy (null when
  // it has no window to show yet).
  void raised(QWidget* window);

 private:
  bool ensureFolder();
  bool takeLock();
  void listen();
  bool askRunningCopyToRaise();
  void answer(QLocalSocket* socket);
  void bringToFront();
  void noteFocusWindow(QWindow* window);

  QString folder_;
  QString key_;
  int lockFd_ = -1;  // held (flock) for the life of the running copy; the kernel lets go when it dies
  QLocalServer* server_ = nullptr;
  QList<QPointer<QLocalSocket>> connections_;  // oldest first
  bool raisePending_ = false;
  QPointer<QWidget> lastActive_;
};
