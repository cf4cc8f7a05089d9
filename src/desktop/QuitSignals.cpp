#include "desktop/QuitSignals.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// The signal handler may do almost nothing: it writes one byte into a pipe, and the window thread,
// woken by the pipe, does the closing.
int pipeEnds[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);  // full pipe: a close is due anyway
  errno = saved;
}

void setHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
}

// Lives as a child of the main window; while it lives, the signals close that window.
class QuitSignalWatch : public QObject {
 public:
  explicit QuitSignalWatch(QWidget* mainWindow)
      : QObject(mainWindow), window_(mainWindow), notifier_(pipeEnds[0], QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] {
      char bytes[64];
      while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
      }
      if (window_) window_->close();
    });
    setHandler(onQuitSignal);  // already so when held since start-up
  }
  ~QuitSignalWatch() override { setHandler(SIG_DFL); }

  QuitSignalWatch(const QuitSignalWatch&) = delete;
  QuitSignalWatch& operator=(const QuitSignalWatch&) = delete;

 private:
  QPointer<QWidget> window_;
  QSocketNotifier notifier_;
};

bool openPipe() { return pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0; }

}  // namespace

void holdQuitSignals() {
  if (openPipe()) setHandler(onQuitSignal);
}

void installQuitSignals(QWidget* mainWindow) {
  if (!mainWindow || !openPipe()) return;
  new QuitSignalWatch(mainWindow);
}
