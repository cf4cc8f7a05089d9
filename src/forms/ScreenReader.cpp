#include "forms/ScreenReader.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QTimer>

#include "components/Accessible.h"
#include "components/AccessibleNames.h"
#include "forms/About1.h"
#include "forms/Norrick1.h"

namespace {

// The three lamps in one line, "Deck 1 Play, Deck 2 Ready, Deck 3 empty": what a screen reader's
// "speak status bar" command reads. It looks for the window's last status bar, which without this
// would be deck 3's lamp alone. Nothing of it is drawn.
class AccessibleDeckStatus : public QAccessibleObject {
 public:
  explicit AccessibleDeckStatus(QObject* status) : QAccessibleObject(status) {}

  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(form()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::StatusBar; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return {};
    const TMMPanel* lamps[] = {form()->Cart1LED, form()->Cart2LED, form()->Cart3LED};
    QStringList decks;
    int number = 1;
    for (const TMMPanel* lamp : lamps) {
      const QString shown = lamp->Caption().trimmed();
      decks << accessible_names::deck(number++) + QLatin1Char(' ') +
                   (shown.isEmpty() ? accessible_names::blankLamp() : shown);
    }
    return decks.join(QStringLiteral(", "));
  }

 private:
  TMainForm* form() const { return static_cast<TMainForm*>(object()->parent()); }
};

// The main window as a screen reader sees it: Qt's window, save that its frame cannot be dragged to
// another size (only maximised), so it does not claim to be resizable; and with the decks' status bar
// as its last child.
class AccessibleMainWindow : public QAccessibleWidget {
 public:
  explicit AccessibleMainWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {
    auto* status = new QObject(window);
    status->setObjectName(QStringLiteral("DeckStatus"));
    status_ = QAccessible::registerAccessibleInterface(new AccessibleDeckStatus(status));
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.sizeable = false;
    return s;
  }
  int childCount() const override { return QAccessibleWidget::childCount() + 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == QAccessibleWidget::childCount()) return QAccessible::accessibleInterface(status_);
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == QAccessible::accessibleInterface(status_)) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  QAccessible::Id status_;
};

QAccessibleInterface* windowInterface(const QString& className, QObject* object) {
  if (object && object->isWidgetType() && className == QLatin1String(TMainForm::staticMetaObject.className()))
    return new AccessibleMainWindow(static_cast<QWidget*>(object));
  return nullptr;
}

void installWindowFactory() { QAccessible::installFactory(windowInterface); }

}  // namespace

// Before the main window exists: Qt keeps the first interface it makes for a window.
Q_COREAPP_STARTUP_FUNCTION(installWindowFactory)

void describeForScreenReaders(TMainForm& f) {
  installAccessibleFactory();
  struct DeckControls {
    TMMPanel *panel, *cart, *lamp;
    TMMSpeedButton* buttons[5];
    TGauge* gauge;
    TMediaPlayer* player;
  };
  const DeckControls decks[] = {
      {f.MMPanel1, f.Cart1, f.Cart1LED,
       {f.MMSpeedButton1, f.MMSpeedButton2, f.MMSpeedButton10, f.MMSpeedButton7, f.MMSpeedButton13}, f.Gauge1,
       f.MediaPlayer1},
      {f.MMPanel2, f.Cart2, f.Cart2LED,
       {f.MMSpeedButton3, f.MMSpeedButton4, f.MMSpeedButton11, f.MMSpeedButton8, f.MMSpeedButton14}, f.Gauge2,
       f.MediaPlayer2},
      {f.MMPanel3, f.Cart3, f.Cart3LED,
       {f.MMSpeedButton5, f.MMSpeedButton6, f.MMSpeedButton12, f.MMSpeedButton9, f.MMSpeedButton15}, f.Gauge3,
       f.MediaPlayer3},
  };
  // Every change of a deck's lamp is told with the deck's number, wherever the operator is: the deck
  // started (by its button, a key or the chain), ended, failed, was loaded or emptied.
  auto* voice = new TSpokenStatus(&f);
  int number = 1;
  for (const DeckControls& deck : decks) {
    const QString name = accessible_names::deck(number);
    setAccessibleRole(*deck.panel, TPanelRole::Group);
    deck.panel->setAccessibleName(name);
    setAccessibleRole(*deck.cart, TPanelRole::CartLabel);
    setAccessibleRole(*deck.lamp, TPanelRole::Lamp);
    // The buttons are alike in every deck: the description tells which deck a button works.
    for (TMMSpeedButton* button : deck.buttons) button->setAccessibleDescription(name);
    deck.gauge->setAccessibleName(accessible_names::gauge(number));
    TMMPanel* lamp = deck.lamp;
    TMediaPlayer* player = deck.player;
    QObject::connect(lamp, &TMMPanel::CaptionChanged, voice, [voice, lamp, player, number] {
      // A lamp turns red only as its play request is answered: the answer tells whether it failed.
      const bool failed = player->NotifyValue() == TMPNotifyValue::nvFailure;
      voice->Say(accessible_names::deckState(number, lamp->Caption().trimmed(), failed));
    });
    ++number;
  }
  // A chained start that fails shows only the error box, which names no deck: the deck that did not
  // start is told too. Looked at once the end-of-play handler has run (inside the error box, when
  // there is one), by then a deck that did start shows "Play".
  struct Chain {
    TMMPanel* endingLamp;
    TCheckBox* box;
    TMMPanel* nextLamp;
    int next;
  };
  const Chain chains[] = {{f.Cart1LED, f.CheckBox2, f.Cart2LED, 2}, {f.Cart2LED, f.CheckBox3, f.Cart3LED, 3}};
  for (const Chain& chain : chains) {
    QObject::connect(chain.endingLamp, &TMMPanel::CaptionChanged, voice, [voice, chain] {
      if (chain.endingLamp->Caption() != QLatin1String("Stop") || !chain.box->isChecked()) return;
      QTimer::singleShot(0, voice, [voice, chain] {
        if (chain.nextLamp->Caption() != QLatin1String("Play")) voice->Say(accessible_names::chainFailed(chain.next));
      });
    });
  }
  // The chain boxes have no caption to read; CheckBox2's hint is its description already.
  f.CheckBox2->setAccessibleName(accessible_names::chainBox(2));
  f.CheckBox3->setAccessibleName(accessible_names::chainBox(3));
}

void describeForScreenReaders(TAboutBox& about) {
  installAccessibleFactory();
  about.ProgramIcon->setAccessibleName(accessible_names::programPicture());
  about.Memo1->setAccessibleName(accessible_names::notes());
  // A screen reader that meets the window reads its loose labels, but passes over those of one or two
  // words ("Norrick", "Cart Machine", the web address) and runs the rest together. The labels are told
  // as the picture panel's own (it is labelled by them), and the window describes itself with all of
  // them, one sentence each, in the order they stand.
  QStringList lines;
  for (QLabel* label : {about.ProductName, about.Version, about.Copyright, about.Comments, about.Label1}) {
    label->setBuddy(about.Panel1);
    lines << label->text() + QLatin1Char('.');
  }
  about.setAccessibleDescription(lines.join(QLatin1Char(' ')));
}
