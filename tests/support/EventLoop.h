#pragma once
// Waiting for what the engine hands to the window thread: the event loop runs while a test waits.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace fixtures {

// Runs the event loop until `done` holds or the time is up; false on timeout.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

// Lets every notification already on its way arrive.
inline void drainEvents(int ms = 30) {
  waitUntil([] { return false; }, ms);
}

}  // namespace fixtures
