#pragma once
// The about window: the program's picture and name, the maker, and notes on how the program is given
// away. Made once at start-up and shown modally by Help, About; it keeps its memo text, its place and
// its focus from one showing to the next.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <optional>

#include "components/TMMPanel.h"
#include "components/TMemo.h"

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Shows the window modally and returns its result: 1 for OK, 2 for the close box. The first showing
  // is centred on the screen; every later one where the window was when it last closed.
  int ShowModal();

  TMMPanel* Panel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Copyright;
  QLabel* Comments;
  QPushButton* OKButton;
  TMemo* Memo1;
  QLabel* Label1;

  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Escape does nothing
  void closeEvent(QCloseEvent* event) override;   // the close box answers Cancel
  void hideEvent(QHideEvent* event) override;     // notes where it was left

 private:
  // Qt centres a dialog on every showing unless the program placed it, and a drag by the window manager
  // does not count as placing: so the place it was left is kept here and given back at the next showing.
  std::optional<QPoint> leftAt_;
};

// The one about window, made at start-up.
extern TAboutBox* AboutBox;
