// Start-up: the quit signals held before anything else, the title, the main window (whose single-instance
// guard checks before anything is shown), the hidden about window, kept with the main window, the event
// loop; then the teardown: the players and the sound output closed, then the windows, about window first,
// and exit code 0.
#include <QApplication>

#include <memory>

#include "audio/engine/Engine.h"
#include "components/TApplication.h"
#include "desktop/DialogFrame.h"
#include "desktop/Display.h"
#include "desktop/Placement.h"
#include "desktop/QuitSignals.h"
#include "desktop/SingleInstance.h"
#include "forms/About1.h"
#include "forms/Norrick1.h"

int main(int argc, char** argv) {
  holdQuitSignals();
  if (!chooseDisplay()) return kNoDisplayExit;
  QApplication qtApp(argc, argv);
  platformStarted();
  QApplication::setApplicationName(QStringLiteral("norrick"));
  QGuiApplication::setDesktopFileName(QStringLiteral("norrick"));

  TApplication& app = Application();
  app.setTitle(QStringLiteral("Norrick "));

  audio::Engine engine(audio::makeDefaultOutputDevice());
  SingleInstanceGuard guard(QStringLiteral("TApplication"), app.Title());

  auto mainForm = std::make_unique<TMainForm>(engine, &guard);
  app.setMainForm(mainForm.get());
  auto aboutBox = std::make_unique<TAboutBox>();
  AboutBox = aboutBox.get();
  keepWithOwner(*aboutBox, *mainForm);
  installQuitSignals(mainForm.get());
  // Every player closes, then the output stops: nothing of the decks is heard once the window has
  // gone, not even what the sound server still held of them.
  const auto closePlayers = [form = mainForm.get(), &engine] {
    form->MediaPlayer1->Close();
    form->MediaPlayer2->Close();
    form->MediaPlayer3->Close();
    engine.stopOutput();
  };
  endCleanlyWhenDisplayGoes(closePlayers);

  centreOnScreen(*mainForm);
  mainForm->show();
  QApplication::exec();

  // Teardown: the players close before any window goes (after Exit they are closed already); then
  // the last window made goes first.
  closePlayers();
  AboutBox = nullptr;
  aboutBox.reset();
  app.setMainForm(nullptr);
  mainForm.reset();
  return 0;
}
