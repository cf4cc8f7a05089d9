/*
 * Builds the main window with its three cart decks and turns clicks, timer ticks and end-of-play
 * notices into calls on the players. The construction loop gathers each deck's parts into one
 * entry of decks_, so the numbered handlers only pick an entry and pass it to a shared routine
 * such as Load, Play or Clear. While a deck plays, its timer copies the player's position to the
 * gauge; the player's notice stops the timer and may start the next deck. Building must come
 * before wiring, as the wiring uses the components' pointers.
 */
#include "forms/Norrick1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "components/TApplication.h"
#include "desktop/FileNames.h"
#include "desktop/FixedFrame.h"
#include "desktop/Fonts.h"
#include "desktop/SingleInstance.h"
#include "forms/About1.h"
#include "forms/DeckKeys.h"
#include "forms/ScreenReader.h"
#include "resources/Images.h"

namespace {

// Where each deck's components stand: left, top, width, height relative to their parents.
struct DeckLayout {
  // The panel and gauge are placed in the client area, the cart inside the well, and the others
  // inside the panel; moving a panel therefore takes all but its gauge along.
  QRect panel, well, cart, lamp, play, stop, rew, load, clear, chainBox, gauge;
};

constexpr int kDecks = 3;
// The decks differ by a few pixels here and there, so each has its own row instead of an offset
// from the first. Deck 1 has an empty chain box rectangle because no deck leads on to it; the
// chain box loop starts at deck 2 and never reads it.
const DeckLayout kLayout[kDecks] = {
    {{16, 20, 317, 89}, {10, 8, 189, 33}, {20, 6, 147, 21}, {242, 40, 59, 39}, {14, 52, 55, 27},
     {78, 52, 55, 27}, {142, 52, 55, 27}, {222, 8, 43, 25}, {268, 8, 43, 25}, {}, {16, 116, 317, 13}},
    {{16, 133, 317, 89}, {10, 8, 189, 35}, {18, 6, 153, 23}, {240, 38, 61, 41}, {14, 52, 57, 27},
     {78, 52, 57, 27}, {140, 52, 57, 27}, {222, 8, 43, 25}, {268, 8, 41, 25}, {216, 52, 17, 17},
     {14, 228, 317, 13}},
    {{14, 248, 317, 89}, {10, 8, 191, 33}, {20, 6, 147, 21}, {242, 40, 59, 39}, {14, 52, 57, 27},
     {78, 52, 57, 27}, {142, 52, 57, 27}, {224, 10, 43, 25}, {270, 10, 43, 25}, {216, 54, 17, 17},
     {14, 342, 317, 13}},
};
const QSize kClientSize(350, 397);

// The Play and Stop words serve both as button captions and as lamp captions, so changing one
// changes both places.
const QString kReady = QStringLiteral("Ready");
const QString kPlay = QStringLiteral("Play");
const QString kStop = QStringLiteral("Stop");

// The rings every bevelled component of the window shares: no single border, no border or border
// space, and the desktop's light and shadow colours.
void setBevel(TBevel& bevel, TBevelCut outer, int outerWidth, TBevelCut inner, int innerWidth) {
  bevel.setBorderStyle(TBorderStyle::bsNone);
  bevel.setBorderWidth(0);
  bevel.setBorderSpace(0);
  bevel.setBorderColor(systemColor(SystemColor::clBtnFace));
  bevel.setBorderSpaceColor(toQColor(clBlack));
  bevel.setOuterLightColor(systemColor(SystemColor::clBtnHighlight));
  bevel.setOuterShadowColor(systemColor(SystemColor::clBtnShadow));
  bevel.setInnerLightColor(systemColor(SystemColor::clBtnHighlight));
  bevel.setInnerShadowColor(systemColor(SystemColor::clBtnShadow));
  bevel.setBevelOuter(outer);
  bevel.setBevelOuterWidth(outerWidth);
  bevel.setBevelInner(inner);
  bevel.setBevelInnerWidth(innerWidth);
}

TMMPanel* makePanel(QWidget* parent, const QString& name, const QRect& geometry, TColor face,
                    const QString& caption) {
  auto* panel = new TMMPanel(parent);
  panel->setObjectName(name);
  panel->setGeometry(geometry);
  panel->setColor(face);
  panel->setCaption(caption);
  panel->setFocusPolicy(Qt::NoFocus);
  return panel;
}

TMMSpeedButton* makeButton(QWidget* parent, const QString& name, const QRect& geometry, const QString& caption,
                           const QImage& glyph) {
  auto* button = new TMMSpeedButton(parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setCaption(caption);
  button->setFont(fonts::sansSerif(11, true));
  button->setBevel(TButtonBevel::bsLowered);
  button->setBevelColor(clBlack);
  button->setSpacing(4);
  button->setMargin(-1);
  // Load and Clear pass a null image and keep a caption without a picture.
  if (!glyph.isNull()) button->setGlyph(glyph);
  return button;
}

// Another copy runs and has been brought to the front: this one ends at once, before anything of it
// is shown.
[[noreturn]] void endThisCopy() {
  // _Exit() runs no destructors or exit handlers and need not write out stdio buffers, so they are
  // flushed by hand first. The half-made window is abandoned as it is, and the code 0 is the one
  // the guard asks for.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

QString cartCaption(const QString& path) {
  // "/home/user/audio/spot.wav" gives "spot.wav". Without a slash lastIndexOf() returns -1, so the
  // cut starts at 0 and the whole text is kept; an empty path gives an empty caption. The limit of
  // 255 is applied last, to the name as shown.
  return shownFileName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).left(255);
}

TMainForm::TMainForm(audio::Engine& engine, SingleInstanceGuard* guard) {
  // Order matters: the next three calls work on the components made here, and giveDeckKeys() reads
  // the button pointers directly.
  buildWindow(engine);
  wireEvents();
  giveDeckKeys(*this);
  describeForScreenReaders(*this);
  // The guard is the last component of the definition: it checks once everything is loaded.
  if (guard) guard->setMainWindow(this);
  // A null guard skips the check altogether. The main window is handed over first because a
  // successful Check() already makes this copy answer later ones. On false the other copy has been
  // asked to come forward, and FormCreate() below is never reached.
  if (guard && !guard->Check()) endThisCopy();
  Application().Guard([this] { FormCreate(this); });
}

// The widgets, players, timers and dialogs have this window or one of its widgets as parent, so Qt
// deletes them; decks_ only borrows the pointers.
TMainForm::~TMainForm() = default;

// Siblings made later lie above those made earlier, so the order of creation is also the stacking
// order. Loops fill the named members through arrays of their addresses, where index 0 is deck 1.
void TMainForm::buildWindow(audio::Engine& engine) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("\"Norrick\" by Velmar"));
  setWindowIcon(QIcon(QPixmap::fromImage(images::applicationIcon())));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  QFont windowFont = fonts::sansSerif(11);
  setFont(windowFont);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, systemColor(SystemColor::clWindowText));
  setPalette(pal);

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setMinimumSize(kClientSize);
  client_->resize(kClientSize);
  setCentralWidget(client_);

  // Drawn first, so it lies under everything else.
  MMBorder1 = new TMMBorder(client_);
  MMBorder1->setObjectName(QStringLiteral("MMBorder1"));
  MMBorder1->setGeometry(QRect(QPoint(0, 0), kClientSize));
  MMBorder1->setColor(clGray);
  MMBorder1->setTransparent(false);
  setBevel(MMBorder1->Bevel(), TBevelCut::bvRaised, 5, TBevelCut::bvLowered, 4);

  // The gauges are made before the decks because the deck loop copies their pointers into decks_.
  TGauge** gauges[kDecks] = {&Gauge1, &Gauge2, &Gauge3};
  for (int d = 0; d < kDecks; ++d) {
    auto* gauge = new TGauge(client_);
    gauge->setObjectName(QStringLiteral("Gauge%1").arg(d + 1));
    gauge->setGeometry(kLayout[d].gauge);
    gauge->setForeColor(clRed);
    gauge->setBackColor(clBlack);
    gauge->setShowText(true);
    *gauges[d] = gauge;
  }

  Label1 = new QLabel(QStringLiteral("Freeware for radio from Velmar"), client_);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(fonts::sansSerif(11, true));
  // The label paints its own gray ground, since it lies over the window's border component.
  Label1->setAutoFillBackground(true);
  QPalette labelPalette = Label1->palette();
  labelPalette.setColor(QPalette::Window, toQColor(clGray));
  labelPalette.setColor(QPalette::WindowText, toQColor(clBlack));
  Label1->setPalette(labelPalette);
  Label1->move(68, 366);
  Label1->adjustSize();

  TMMPanel** panels[kDecks] = {&MMPanel1, &MMPanel2, &MMPanel3};
  TMMPanel** wells[kDecks] = {&MMPanel4, &MMPanel5, &MMPanel6};
  TMMPanel** carts[kDecks] = {&Cart1, &Cart2, &Cart3};
  TMMPanel** lamps[kDecks] = {&Cart1LED, &Cart2LED, &Cart3LED};
  TMMSpeedButton** plays[kDecks] = {&MMSpeedButton1, &MMSpeedButton3, &MMSpeedButton5};
  TMMSpeedButton** stops[kDecks] = {&MMSpeedButton2, &MMSpeedButton4, &MMSpeedButton6};
  TMMSpeedButton** rews[kDecks] = {&MMSpeedButton10, &MMSpeedButton11, &MMSpeedButton12};
  TMMSpeedButton** loads[kDecks] = {&MMSpeedButton7, &MMSpeedButton8, &MMSpeedButton9};
  TMMSpeedButton** clears[kDecks] = {&MMSpeedButton13, &MMSpeedButton14, &MMSpeedButton15};
  TMediaPlayer** players[kDecks] = {&MediaPlayer1, &MediaPlayer2, &MediaPlayer3};
  TTimer** timers[kDecks] = {&Play1Timer, &Play2Timer, &Play3Timer};
  TOpenDialog** dialogs[kDecks] = {&OpenDialog1, &OpenDialog2, &OpenDialog3};
  // Button numbers for play, stop, rew, load and clear, one row per deck. They must agree with the
  // pointer arrays above: the arrays decide which member is filled, this table which object name
  // it gets. For deck 2 the third number is 11, matching MMSpeedButton11 in rews.
  const int serial[kDecks][5] = {{1, 2, 10, 7, 13}, {3, 4, 11, 8, 14}, {5, 6, 12, 9, 15}};
  const QString wellCaption[kDecks] = {QString(), QStringLiteral("MMPanel5"), QStringLiteral(" ")};
  const QString blank = QStringLiteral(" ");
  const QImage playGlyph = images::playGlyph(), stopGlyph = images::stopGlyph(), rewGlyph = images::rewGlyph();

  for (int d = 0; d < kDecks; ++d) {
    const DeckLayout& at = kLayout[d];
    TMMPanel* panel = makePanel(client_, QStringLiteral("MMPanel%1").arg(d + 1), at.panel, clSilver, blank);
    setBevel(panel->Bevel(), TBevelCut::bvLowered, 2, TBevelCut::bvNone, 1);
    *panels[d] = panel;

    // Wells carry on the panel numbering after the three deck panels: for deck 2, d is 1 and the
    // name becomes MMPanel5.
    TMMPanel* well = makePanel(panel, QStringLiteral("MMPanel%1").arg(d + 4), at.well, clBlack, wellCaption[d]);
    well->setFontColor(fromQColor(systemColor(SystemColor::clWindowText)));
    setBevel(well->Bevel(), TBevelCut::bvLowered, 2, TBevelCut::bvNone, 1);
    *wells[d] = well;

    // Black without a bevel is the look of an empty deck, the same one Clear() brings back.
    TMMPanel* cart = makePanel(well, QStringLiteral("Cart%1").arg(d + 1), at.cart, clBlack, blank);
    cart->setFontColor(fromQColor(systemColor(SystemColor::clWindowText)));
    setBevel(cart->Bevel(), TBevelCut::bvNone, 1, TBevelCut::bvNone, 1);
    *carts[d] = cart;

    // The lamp's colour tells the deck's state: gray when empty, yellow after loading, green while
    // playing and red after the end of play.
    TMMPanel* lamp = makePanel(panel, QStringLiteral("Cart%1LED").arg(d + 1), at.lamp, clGray, blank);
    lamp->setFont(fonts::sansSerif(11, true));
    lamp->setFontColor(clBlack);
    setBevel(lamp->Bevel(), TBevelCut::bvRaised, 3, TBevelCut::bvLowered, 2);
    *lamps[d] = lamp;

    *plays[d] = makeButton(panel, QStringLiteral("MMSpeedButton%1").arg(serial[d][0]), at.play, kPlay, playGlyph);
    *stops[d] = makeButton(panel, QStringLiteral("MMSpeedButton%1").arg(serial[d][1]), at.stop, kStop, stopGlyph);
    *rews[d] = makeButton(panel, QStringLiteral("MMSpeedButton%1").arg(serial[d][2]), at.rew,
                          QStringLiteral("Rew"), rewGlyph);
    *loads[d] = makeButton(panel, QStringLiteral("MMSpeedButton%1").arg(serial[d][3]), at.load,
                           QStringLiteral("Load"), QImage());
    *clears[d] = makeButton(panel, QStringLiteral("MMSpeedButton%1").arg(serial[d][4]), at.clear,
                            QStringLiteral("Clear"), QImage());

    auto* player = new TMediaPlayer(engine, this);
    player->setObjectName(QStringLiteral("MediaPlayer%1").arg(d + 1));
    *players[d] = player;

    auto* timer = new TTimer(this);
    timer->setObjectName(QStringLiteral("Play%1Timer").arg(d + 1));
    timer->setInterval(100);
    *timers[d] = timer;

    auto* dialog = new TOpenDialog(this);
    dialog->setObjectName(QStringLiteral("OpenDialog%1").arg(d + 1));
    dialog->setFileEditStyle(TFileEditStyle::fsEdit);
    dialog->setFilter(QStringLiteral("WaveFiles | *.wav|*.wav"));
    // The station's audio folder: neither checked nor created.
    dialog->setInitialDir(QDir::homePath() + QStringLiteral("/audio"));
    *dialogs[d] = dialog;

    // Filled by position, so the order here must follow the fields of Deck. It stands at the end
    // of the loop because it copies the pointers as they are now; a component replaced later would
    // leave the old pointer behind.
    decks_[static_cast<size_t>(d)] = Deck{player, dialog, cart, lamp, *gauges[d], timer};
  }

  // A chain box sits on the deck it starts, not on the one that ends: CheckBox2 is on deck 2 and
  // lets deck 1 lead on to it. Hence d runs from 1 while the array is indexed with d - 1.
  TCheckBox** chainBoxes[2] = {&CheckBox2, &CheckBox3};
  for (int d = 1; d < kDecks; ++d) {
    auto* box = new TCheckBox(QStringLiteral(" "), *panels[d]);
    box->setObjectName(QStringLiteral("CheckBox%1").arg(d + 1));
    box->setGeometry(kLayout[d].chainBox);
    box->setFont(fonts::sansSerif(11, true));
    box->setChecked(false);
    box->setFocusPolicy(Qt::StrongFocus);
    *chainBoxes[d - 1] = box;
  }

  // Only these three controls show a hint.
  MMSpeedButton7->setHint(QStringLiteral("Click load buttons to load a file for playback"));
  MMSpeedButton7->setShowHint(true);
  MMSpeedButton13->setHint(QStringLiteral("Click here to empty player"));
  MMSpeedButton13->setShowHint(true);
  CheckBox2->setToolTip(QStringLiteral("Check checkboxes to sequence decks back to back"));

  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  Exit1 = File1->addAction(QStringLiteral("E&xit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));
  Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  About1 = Help1->addAction(QStringLiteral("&About"));
  About1->setObjectName(QStringLiteral("About1"));

  // A fixed layout: the frame follows the client area, the decks keep their places. The window keeps
  // its size unless maximised.
  setMinimumSize(sizeHint());
  // Comes after the menu bar and the client area are complete, because the window's size hint
  // takes both into account.
  adjustSize();
  keepFrameSize(*this);
}

// Needs all components from buildWindow(). The menu actions are plain Qt signals, so their
// handlers are wrapped in Guarded() here; the components instead take a function in OnClick,
// OnTimer or OnNotify and hand over the sender. The lambdas capture this, which holds because the
// components belong to the window.
void TMainForm::wireEvents() {
  connect(Exit1, &QAction::triggered, this, [this] { Guarded([this] { Exit1Click(Exit1); }); });
  connect(About1, &QAction::triggered, this, [this] { Guarded([this] { About1Click(About1); }); });

  // The button numbers do not follow the decks: 7, 8 and 9 load, 1, 3 and 5 play, 2, 4 and 6 stop,
  // 10 to 12 rewind, and 13 to 15 clear, in deck order within each group.
  MMSpeedButton7->OnClick = [this](QObject* s) { MMSpeedButton7Click(s); };
  MMSpeedButton8->OnClick = [this](QObject* s) { MMSpeedButton8Click(s); };
  MMSpeedButton9->OnClick = [this](QObject* s) { MMSpeedButton9Click(s); };
  MMSpeedButton1->OnClick = [this](QObject* s) { MMSpeedButton1Click(s); };
  MMSpeedButton3->OnClick = [this](QObject* s) { MMSpeedButton3Click(s); };
  MMSpeedButton5->OnClick = [this](QObject* s) { MMSpeedButton5Click(s); };
  MMSpeedButton2->OnClick = [this](QObject* s) { MMSpeedButton2Click(s); };
  MMSpeedButton4->OnClick = [this](QObject* s) { MMSpeedButton4Click(s); };
  MMSpeedButton6->OnClick = [this](QObject* s) { MMSpeedButton6Click(s); };
  MMSpeedButton10->OnClick = [this](QObject* s) { MMSpeedButton10Click(s); };
  MMSpeedButton11->OnClick = [this](QObject* s) { MMSpeedButton11Click(s); };
  MMSpeedButton12->OnClick = [this](QObject* s) { MMSpeedButton12Click(s); };
  MMSpeedButton13->OnClick = [this](QObject* s) { MMSpeedButton13Click(s); };
  MMSpeedButton14->OnClick = [this](QObject* s) { MMSpeedButton14Click(s); };
  MMSpeedButton15->OnClick = [this](QObject* s) { MMSpeedButton15Click(s); };

  Play1Timer->OnTimer = [this](QObject* s) { Play1TimerTimer(s); };
  Play2Timer->OnTimer = [this](QObject* s) { Play2TimerTimer(s); };
  Play3Timer->OnTimer = [this](QObject* s) { Play3TimerTimer(s); };

  MediaPlayer1->OnNotify = [this](QObject* s) { MediaPlayer1Notify(s); };
  MediaPlayer2->OnNotify = [this](QObject* s) { MediaPlayer2Notify(s); };
  MediaPlayer3->OnNotify = [this](QObject* s) { MediaPlayer3Notify(s); };

  // The engine starts the next deck at the very frame a sound ends when its chain box is ticked, so
  // that back to back leaves no gap; the end-of-play handler then makes the play request as usual.
  // The player is the receiver, not the window: a screen reader reads a check box's receivers as the
  // controls it works, and the box works no control of the window.
  connect(CheckBox2, &QCheckBox::toggled, MediaPlayer1,
          [this](bool on) { MediaPlayer1->setChainTarget(on ? MediaPlayer2 : nullptr); });
  // Unticking passes null and takes the target away again, so the box can be changed while the
  // deck plays. Both boxes start unticked, and toggled is sent only on a change, so no target is
  // set from here before the first tick.
  connect(CheckBox3, &QCheckBox::toggled, MediaPlayer2,
          [this](bool on) { MediaPlayer2->setChainTarget(on ? MediaPlayer3 : nullptr); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Queued behind what is already waiting, the deck players' notifications among them. exit(), not
  // quit(): Qt 6's quit() first asks every window to close, which lands here again and spins forever.
  event->ignore();
  // The window stays open until the event loop reaches this call; exit(0) then ends the loop, and
  // 0 becomes its return value.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Start-up and shutdown.

void TMainForm::FormCreate(QObject*) {
  // No Tick() is wanted before the first play: from here on a deck's timer is switched on by
  // Play() or StartChained() and off by EndOfPlay().
  Play1Timer->setEnabled(false);
  Play2Timer->setEnabled(false);
  Play3Timer->setEnabled(false);
}

void TMainForm::Exit1Click(QObject*) {
  // The players are closed while the event loop still runs. close() then leads to closeEvent(),
  // which refuses the event and queues the exit.
  MediaPlayer1->Close();
  MediaPlayer2->Close();
  MediaPlayer3->Close();
  close();
}

// Returns only when the about window is closed. Its event loop keeps handling events meanwhile, so
// the decks' timers go on. AboutBox must have been made before this can be called.
void TMainForm::About1Click(QObject*) { AboutBox->ShowModal(); }

// The deck buttons.

void TMainForm::MMSpeedButton7Click(QObject*) { Load(decks_[0]); }
void TMainForm::MMSpeedButton8Click(QObject*) { Load(decks_[1]); }
void TMainForm::MMSpeedButton9Click(QObject*) { Load(decks_[2]); }
void TMainForm::MMSpeedButton1Click(QObject*) { Play(decks_[0]); }
void TMainForm::MMSpeedButton3Click(QObject*) { Play(decks_[1]); }
void TMainForm::MMSpeedButton5Click(QObject*) { Play(decks_[2]); }
// Only the player is told to stop; the timer and the lamp are left to EndOfPlay(), which runs on
// the player's notice.
void TMainForm::MMSpeedButton2Click(QObject*) { MediaPlayer1->Stop(); }
void TMainForm::MMSpeedButton4Click(QObject*) { MediaPlayer2->Stop(); }
void TMainForm::MMSpeedButton6Click(QObject*) { MediaPlayer3->Stop(); }
// Rew changes neither lamp nor timer; the gauge picks up the new position at the deck's next
// Tick().
void TMainForm::MMSpeedButton10Click(QObject*) { MediaPlayer1->Previous(); }
void TMainForm::MMSpeedButton11Click(QObject*) { MediaPlayer2->Previous(); }
void TMainForm::MMSpeedButton12Click(QObject*) { MediaPlayer3->Previous(); }
void TMainForm::MMSpeedButton13Click(QObject*) { Clear(decks_[0]); }
void TMainForm::MMSpeedButton14Click(QObject*) { Clear(decks_[1]); }
void TMainForm::MMSpeedButton15Click(QObject*) { Clear(decks_[2]); }

// The progress timers.

void TMainForm::Play1TimerTimer(QObject*) { Tick(decks_[0]); }
void TMainForm::Play2TimerTimer(QObject*) { Tick(decks_[1]); }
void TMainForm::Play3TimerTimer(QObject*) { Tick(decks_[2]); }

// The ends of play: deck 1 leads on to deck 2 and deck 2 to deck 3 when their chain boxes are ticked.

void TMainForm::MediaPlayer1Notify(QObject*) {
  // The ended deck is settled before the next is shown as playing. The chain box is read now, at
  // the notice, so what counts is its state at this moment and not when play began.
  EndOfPlay(decks_[0]);
  if (CheckBox2->isChecked()) StartChained(decks_[1]);
}

void TMainForm::MediaPlayer2Notify(QObject*) {
  EndOfPlay(decks_[1]);
  if (CheckBox3->isChecked()) StartChained(decks_[2]);
}

// The last deck leads on to none, so the chain does not run round to deck 1.
void TMainForm::MediaPlayer3Notify(QObject*) { EndOfPlay(decks_[2]); }

// What any deck does.

void TMainForm::Load(const Deck& deck) {
  // Cancelling the dialog skips only the new name; the steps below run either way, with the name
  // the player already holds.
  if (deck.dialog->Execute()) deck.player->setFileName(deck.dialog->FileName());
  // Must come before Length() is read below, so that the gauge gets the length of the file just
  // opened.
  deck.player->Open();
  // Clear() takes back these same four settings of the cart: inner bevel, its width, colour and
  // caption. A change to the loaded look needs its counterpart there.
  deck.cart->Bevel().setBevelInner(TBevelCut::bvRaised);
  deck.cart->Bevel().setBevelInnerWidth(3);
  deck.cart->setColor(clWhite);
  // The name comes from the player and not from the dialog, so the caption is also right after a
  // cancelled choice.
  deck.cart->setCaption(cartCaption(deck.player->FileName()));
  deck.lamp->setColor(clYellow);
  deck.lamp->setCaption(kReady);
  // Tick() sets the progress from Position() in the same unit: with a length of 30000, a position
  // of 7500 fills a quarter.
  deck.gauge->setMaxValue(deck.player->Length());
}

void TMainForm::Play(const Deck& deck) {
  // The player goes first: should it throw, the timer stays as it was and the lamp does not turn
  // green.
  deck.player->Play();
  deck.timer->setEnabled(true);
  ShowLamp(deck, clGreen, kPlay);
}

void TMainForm::Clear(const Deck& deck) {
  deck.player->Close();
  deck.cart->Bevel().setBevelInner(TBevelCut::bvNone);
  deck.cart->Bevel().setBevelInnerWidth(1);
  deck.cart->setColor(clBlack);
  deck.cart->setCaption(QString());
  deck.lamp->setColor(clGray);
  deck.lamp->setCaption(QString());
  // EndOfPlay() leaves the gauge at its last reading, so it is set back to zero here.
  deck.gauge->setProgress(0);
}

void TMainForm::Tick(const Deck& deck) { deck.gauge->setProgress(deck.player->Position()); }

void TMainForm::EndOfPlay(const Deck& deck) {
  // No further Tick() is needed once the sound has ended.
  deck.timer->setEnabled(false);
  ShowLamp(deck, clRed, kStop);
}

void TMainForm::StartChained(const Deck& next) {
  // The engine may already have started this deck through its chain target; this request, the lamp
  // and the timer bring the window into step with it.
  next.player->Play();
  ShowLamp(next, clGreen, kPlay);
  next.timer->setEnabled(true);
}

void TMainForm::ShowLamp(const Deck& deck, TColor color, const QString& caption) {
  deck.lamp->setColor(color);
  // White text is set here for the green and red lamps, as the lamp is made with black text.
  deck.lamp->setFontColor(clWhite);
  deck.lamp->setCaption(caption);
}
