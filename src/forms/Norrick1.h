#pragma once
// The main window: three decks, each with its panel, buttons, cart label, status lamp, gauge, player,
// progress timer and open-file dialog; decks 2 and 3 with a chain box. The handlers are the window's
// whole behaviour; each is the short, straight sequence of steps its deck needs.
#include <QLabel>
#include <QMainWindow>

#include <array>

#include "components/TCheckBox.h"
#include "components/TGauge.h"
#include "components/TMMPanel.h"
#include "components/TMMSpeedButton.h"
#include "components/TMediaPlayer.h"
#include "components/TOpenDialog.h"
#include "components/TTimer.h"

class QAction;
class QMenu;
class SingleInstanceGuard;
namespace audio {
class Engine;
}

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the window from its definition. When a guard is given, its check runs once every component
  // exists and before FormCreate; if another copy runs, that copy comes to the front and this process
  // ends at once with exit code 0.
  TMainForm(audio::Engine& engine, SingleInstanceGuard* guard = nullptr);
  ~TMainForm() override;

  // The window's components, named as in its definition.
  TMMBorder* MMBorder1;
  TMMPanel *MMPanel1, *MMPanel2, *MMPanel3, *MMPanel4, *MMPanel5, *MMPanel6;
  TMMSpeedButton *MMSpeedButton1, *MMSpeedButton2, *MMSpeedButton3, *MMSpeedButton4, *MMSpeedButton5,
      *MMSpeedButton6;
  TMMPanel *Cart1LED, *Cart2LED, *Cart3LED;
  TCheckBox *CheckBox2, *CheckBox3;
  TGauge *Gauge1, *Gauge2, *Gauge3;
  QMenuBar* MainMenu1;
  QMenu *File1, *Help1;
  QAction *Exit1, *About1;
  TMediaPlayer *MediaPlayer3, *MediaPlayer1, *MediaPlayer2;
  QLabel* Label1;
  TTimer *Play1Timer, *Play2Timer, *Play3Timer;
  TMMSpeedButton *MMSpeedButton7, *MMSpeedButton8, *MMSpeedButton9;
  TOpenDialog *OpenDialog1, *OpenDialog2, *OpenDialog3;
  TMMPanel *Cart1, *Cart2, *Cart3;
  TMMSpeedButton *MMSpeedButton10, *MMSpeedButton11, *MMSpeedButton12, *MMSpeedButton13, *MMSpeedButton14,
      *MMSpeedButton15;

  // The client area below the menu bar, where the decks stand.
  QWidget* ClientArea() const { return client_; }

  // Handlers.
  void FormCreate(QObject* Sender);
  void Exit1Click(QObject* Sender);
  void About1Click(QObject* Sender);

  void MMSpeedButton7Click(QObject* Sender);  // deck 1 Load
  void MMSpeedButton8Click(QObject* Sender);  // deck 2 Load
  void MMSpeedButton9Click(QObject* Sender);  // deck 3 Load
  void MMSpeedButton1Click(QObject* Sender);  // deck 1 Play
  void MMSpeedButton3Click(QObject* Sender);  // deck 2 Play
  void MMSpeedButton5Click(QObject* Sender);  // deck 3 Play
  void MMSpeedButton2Click(QObject* Sender);  // deck 1 Stop
  void MMSpeedButton4Click(QObject* Sender);  // deck 2 Stop
  void MMSpeedButton6Click(QObject* Sender);  // deck 3 Stop
  void MMSpeedButton10Click(QObject* Sender);  // deck 1 Rew
  void MMSpeedButton11Click(QObject* Sender);  // deck 2 Rew
  void MMSpeedButton12Click(QObject* Sender);  // deck 3 Rew
  void MMSpeedButton13Click(QObject* Sender);  // deck 1 Clear
  void MMSpeedButton14Click(QObject* Sender);  // deck 2 Clear
  void MMSpeedButton15Click(QObject* Sender);  // deck 3 Clear

  void Play1TimerTimer(QObject* Sender);
  void Play2TimerTimer(QObject* Sender);
  void Play3TimerTimer(QObject* Sender);

  void MediaPlayer1Notify(QObject* Sender);
  void MediaPlayer2Notify(QObject* Sender);
  void MediaPlayer3Notify(QObject* Sender);

 protected:
  // A close, however it comes, asks the event loop to quit once the events already waiting have been
  // handled; the window stays up until teardown.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The components one deck's handlers work on.
  struct Deck {
    TMediaPlayer* player;
    TOpenDialog* dialog;
    TMMPanel* cart;
    TMMPanel* lamp;
    TGauge* gauge;
    TTimer* timer;
  };

  void buildWindow(audio::Engine& engine);
  void wireEvents();

  // What the buttons, ticks and notifications of any deck do, on that deck's components.
  static void Load(const Deck& deck);
  static void Play(const Deck& deck);
  static void Clear(const Deck& deck);
  static void Tick(const Deck& deck);
  static void EndOfPlay(const Deck& deck);
  static void StartChained(const Deck& next);
  static void ShowLamp(const Deck& deck, TColor color, const QString& caption);

  QWidget* client_ = nullptr;
  std::array<Deck, 3> decks_{};
};

// The file-name part of a path as the cart label shows it: what follows the last "/", at most 255
// characters of it, with any byte that is not UTF-8 marked (FileNames).
QString cartCaption(const QString& path);
