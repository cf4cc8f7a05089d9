/*
 * Gives each deck's five buttons their shortcuts from one running key number; the buttons must
 * exist before the call.
 */
#include "forms/DeckKeys.h"

#include "forms/Norrick1.h"

void giveDeckKeys(TMainForm& f) {
  struct DeckButtons {
    TMMSpeedButton *play, *stop, *rew, *load, *clear;
  };
  const DeckButtons decks[] = {
      {f.MMSpeedButton1, f.MMSpeedButton2, f.MMSpeedButton10, f.MMSpeedButton7, f.MMSpeedButton13},
      {f.MMSpeedButton3, f.MMSpeedButton4, f.MMSpeedButton11, f.MMSpeedButton8, f.MMSpeedButton14},
      {f.MMSpeedButton5, f.MMSpeedButton6, f.MMSpeedButton12, f.MMSpeedButton9, f.MMSpeedButton15},
  };
  // Qt numbers F1 to F12 consecutively, so adding works: deck 2 starts at F5, and its Load key is
  // F5 + 3 = F8.
  int first = Qt::Key_F1;
  for (const DeckButtons& deck : decks) {
    deck.play->setShortCut(QKeySequence(first));
    deck.stop->setShortCut(QKeySequence(first + 1));
    deck.rew->setShortCut(QKeySequence(first + 2));
    deck.load->setShortCut(QKeySequence(first + 3));
    deck.clear->setShortCut(QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key(first + 3))));
    first += 4;
  }
}
