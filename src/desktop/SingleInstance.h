#pragma once
// The single-instance guard: lets one copy of the program run per user and desktop, and hands every
// later copy's start on that desktop to it, which comes to the front in its place.
//
// Copies find each other by a key made of the application window's class and its exact title (letter
// case and trailing blanks count), the user, the machine and the display the copy shows on (the X
// display, or the Wayland socket), never by the program file's name or folder: the same user's session
// on another display runs a copy of its own. The running copy holds a lock file and answers a local
// socket, both in a folder only this user can reach (the runtime folder, or one in the home folder when
// there is none); a copy that gets the lock is the one that runs, so of several copies started at the
// same moment exactly one stays. What keeps the guard from working is said on stderr.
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

  // True when this copy may run: it then answers later copies. False when another copy runs: that copy
  // has been asked to come to the front, and the caller must end this process with exit code 0.
  bool Check();

  // The window brought to the front for a later copy when no other window is active or modal; the
  // caller's, so that the guard knows nothing of the application object above it.
  void setMainWindow(QWidget* window);

  // Where the lock file and the socket of this key live (a folder only this user can reach).
  QString LockPath() const;
  QString SocketPath() const;

  // The display this process shows on, as it enters the key: "x11 host:number" (screen dropped, local
  // spellings made one), "wayland /absolute/socket", or the platform's name.
  static QString DisplayName();

  // The fixed words of the protocol between copies; anything else a copy receives is dropped.
  static QByteArray RaiseRequest();
  static QByteArray RaiseAnswer();

 signals:
  // Emitted by the running copy after it has brought a window to the front for a later copy (null when
  // it has no window to show yet).
  void raised(QWidget* window);

 private:
  enum class Lock { Taken, Busy, Failed };
  enum class Reply { Answered, Silent, Unreachable };

  bool ensureFolder();
  Lock takeLock();
  void listen();
  Reply askRunningCopyToRaise();
  QString runningCopy() const;  // "the running copy (process N, name)": the lock's holder
  void warn(const QString& text) const;
  void answer(QLocalSocket* socket);
  void bringToFront();
  void noteFocusWindow(QWindow* window);

  QString folder_;
  QString folderError_;  // why no private folder could be chosen, if none
  QString key_;
  int lockFd_ = -1;  // held (flock) for the life of the running copy; the kernel lets go when it dies
  QLocalServer* server_ = nullptr;
  QList<QPointer<QLocalSocket>> connections_;  // oldest first
  bool raisePending_ = false;
  QPointer<QWidget> lastActive_;
  QPointer<QWidget> mainWindow_;
};
