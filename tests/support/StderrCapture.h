#pragma once
// What this process writes on stderr (the device's and the engine's messages), sent to a file for as
// long as the capture lives and read back by the test; stderr is given back when it ends.
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace fixtures {

class StderrCapture {
 public:
  explicit StderrCapture(const QString& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved_ < 0 || file < 0) {
      if (file >= 0) ::close(file);
      return;
    }
    ::dup2(file, 2);
    ::close(file);
    capturing_ = true;
  }
  ~StderrCapture() {
    std::fflush(stderr);
    if (capturing_) ::dup2(saved_, 2);
    if (saved_ >= 0) ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Whether stderr goes to the file.
  bool capturing() const { return capturing_; }
  // Everything written so far.
  QString text() const {
    QFile f(path_);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
  }

 private:
  QString path_;
  int saved_ = -1;
  bool capturing_ = false;
};

}  // namespace fixtures
