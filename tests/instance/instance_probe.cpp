// A stand-in program for the guard's tests: it runs the guard under the key given on its command line
// and tells on stdout what became of it, one line per event:
//   "running <socket path>"  this copy runs (it then stays until stdin closes or a quit signal);
//   "quit"                   another copy runs; this one ends with exit code 0;
//   "raised <window> <minimised>"  a later copy made this one come to the front.
// Options: --minimized shows the main window minimised; --modal opens a modal window named "modal".
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "desktop/QuitSignals.h"
#include "desktop/SingleInstance.h"

namespace {

void say(const QByteArray& line) {
  std::fputs(line.constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication qtApp(argc, argv);
  const QStringList args = QApplication::arguments();

  SingleInstanceGuard guard(args.at(1), args.at(2));
  if (!guard.Check()) {
    say("quit");
    std::_Exit(0);
  }

  QWidget mainForm;
  mainForm.setObjectName(QStringLiteral("main"));
  mainForm.resize(200, 100);
  guard.setMainWindow(&mainForm);
  QObject::connect(&guard, &SingleInstanceGuard::raised, [&mainForm](QWidget* window) {
    say("raised " + (window ? window->objectName().toUtf8() : QByteArray("none")) + ' ' +
        (mainForm.isMinimized() ? "minimised" : "normal"));
  });
  installQuitSignals(&mainForm);

  // The test ends a copy by closing its stdin.
  QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&stdinClosed, &QSocketNotifier::activated, [&] {
    char byte;
    if (::read(STDIN_FILENO, &byte, 1) <= 0) QApplication::quit();
  });

  if (args.contains(QStringLiteral("--minimized")))
    mainForm.showMinimized();
  else
    mainForm.show();
  QDialog modal(&mainForm);
  modal.setObjectName(QStringLiteral("modal"));
  if (args.contains(QStringLiteral("--modal"))) QTimer::singleShot(0, &modal, &QDialog::exec);

  say("running " + guard.SocketPath().toUtf8());
  QApplication::setQuitOnLastWindowClosed(true);
  return QApplication::exec();
}
