#pragma once
// A private sound server in a runtime folder of the test's own (0700, as a desktop session's), put
// where this process finds it: the engine's default output plays on it, and on no JACK server of
// anyone else's on the machine.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/PrivateSoundServer.h"

namespace fixtures {

class PrivateServerRig {
 public:
  explicit PrivateServerRig(PrivateSoundServer::Kind kind = PrivateSoundServer::Kind::PulseAudio)
      : server(privateFolder(runtime), kind) {}

  // Starts the server (bounded) and points this process at it; false when it did not start.
  bool start() {
    if (!server.start()) return false;
    server.useFromThisProcess();
    qputenv("JACK_DEFAULT_SERVER", QByteArray("norrick-none-") + QByteArray::number(QCoreApplication::applicationPid()));
    return true;
  }
  // A file of the test's in the runtime folder.
  QString file(const QString& name) const { return QDir(runtime.path()).filePath(name); }

  QTemporaryDir runtime;
  PrivateSoundServer server;

 private:
  static QString privateFolder(const QTemporaryDir& dir) {
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.path();
  }
};

}  // namespace fixtures
