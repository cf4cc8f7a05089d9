#include "forms/ScreenReader.h"

#include "components/Accessible.h"
#include "components/AccessibleNames.h"
#include "forms/About1.h"
#include "forms/Norrick1.h"

void describeForScreenReaders(TMainForm& f) {
  installAccessibleFactory();
  struct DeckControls {
    TMMPanel *panel, *cart, *lamp;
    TMMSpeedButton* buttons[5];
    TGauge* gauge;
  };
  const DeckControls decks[] = {
      {f.MMPanel1, f.Cart1, f.Cart1LED,
       {f.MMSpeedButton1, f.MMSpeedButton2, f.MMSpeedButton10, f.MMSpeedButton7, f.MMSpeedButton13}, f.Gauge1},
      {f.MMPanel2, f.Cart2, f.Cart2LED,
       {f.MMSpeedButton3, f.MMSpeedButton4, f.MMSpeedButton11, f.MMSpeedButton8, f.MMSpeedButton14}, f.Gauge2},
      {f.MMPanel3, f.Cart3, f.Cart3LED,
       {f.MMSpeedButton5, f.MMSpeedButton6, f.MMSpeedButton12, f.MMSpeedButton9, f.MMSpeedButton15}, f.Gauge3},
  };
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
    ++number;
  }
  // The chain boxes have no caption to read; CheckBox2's hint is its description already.
  f.CheckBox2->setAccessibleName(accessible_names::chainBox(2));
  f.CheckBox3->setAccessibleName(accessible_names::chainBox(3));
}

void describeForScreenReaders(TAboutBox& about) {
  installAccessibleFactory();
  about.ProgramIcon->setAccessibleName(accessible_names::programPicture());
  about.Memo1->setAccessibleName(accessible_names::notes());
}
