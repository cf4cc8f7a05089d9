#pragma once
// The program's errors. Every error that escapes an event handler is one of these; the application's
// event guard shows its message in the error box (TApplication.h).
#include <QString>

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

// The silent abort: abandons the handler and shows nothing.
class EAbort : public Exception {
 public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A deck player that cannot do what it was asked.
class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

// A property given a value it does not accept.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// The system ran out of something (timers, for one).
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// The one text every deck player uses for an operation that needs an open sound.
inline const QString kNoDeviceOpen = QStringLiteral("No MCI device open");
