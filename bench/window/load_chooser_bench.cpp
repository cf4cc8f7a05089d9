// Memory over many loads through the real window: deck 1's Load button is clicked, Qt's file chooser
// opens, a file name is put into it and Return pressed, the deck loads (here it meets no sound device,
// and the error is counted instead of shown); again and again. Prints the process's resident memory
// (and the heap in use) as it goes, so that growth per load can be read off. bench/window/load_chooser.sh
// does the same to the real program with the mouse and keyboard.
// Usage: load_chooser_bench [LOADS [EVERY [bypass]]] (2000 and 200 by default), under QT_QPA_PLATFORM=offscreen
// or a real X server.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <memory>

#include "audio/engine/Engine.h"
#include "components/TApplication.h"
#include "forms/Norrick1.h"
#include "support/SilentDevice.h"
#include "support/SparseWav.h"

namespace {

long residentKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int kDwellMs = 60;

long heapInUseKiB() { return static_cast<long>(mallinfo2().uordblks / 1024); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int loads = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int every = argc > 2 ? std::atoi(argv[2]) : 200;
  // "bypass": the deck's dialog is answered through its test seam, without Qt's chooser.
  const bool bypass = argc > 3 && std::strcmp(argv[3], "bypass") == 0;

  QTemporaryDir folder;
  const QString wav = folder.filePath(QStringLiteral("cart.wav"));
  writeSparseWav(wav.toStdString(), 48000, 2, 4800);
  // A station's folder holds many carts and a few folders of them.
  for (int i = 0; i < 60; ++i)
    writeSparseWav(folder.filePath(QStringLiteral("cart-%1.wav").arg(i)).toStdString(), 48000, 2, 480);
  for (int i = 0; i < 8; ++i) QDir(folder.path()).mkdir(QStringLiteral("show-%1").arg(i));

  audio::Engine engine(std::make_unique<SilentDevice>());
  TMainForm form(engine);
  Application().setMainForm(&form);
  int errors = 0;
  Application().setErrorBoxHook([&errors](const QString&, const QString&) { ++errors; });
  form.show();
  form.OpenDialog1->setInitialDir(folder.path());
  if (bypass) TOpenDialog::setRunner([&wav](TOpenDialog&) { return std::optional<QString>(wav); });

  std::printf("loads  rss_kib  heap_kib\n");
  for (int i = 0; i <= loads; ++i) {
    if (i % every == 0 || i == 1) {
      std::printf("%5d  %7ld  %8ld\n", i, residentKiB(), heapInUseKiB());
      std::fflush(stdout);
    }
    if (i == loads) break;
    // Answer the chooser as an operator does: type the name, press Return.
    // The chooser stays up a moment, as it does for an operator, so that it reads the folder and its icons.
    QTimer::singleShot(kDwellMs, [&wav] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      name->setText(wav);
      QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(form.MMSpeedButton7, Qt::LeftButton);
    QApplication::processEvents();
  }
  std::printf("errors shown: %d\n", errors);
  return 0;
}
