/*
 * Looks each phrase up in its English form first and puts the deck number in afterwards, so one
 * translation serves every deck.
 */
#include "components/AccessibleNames.h"

#include <QCoreApplication>

namespace accessible_names {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Accessible", text); }
}  // namespace

QString deck(int deck) { return tr("Deck %1").arg(deck); }
// Read inside its deck's group ("Deck 2"), so the box's own name does not repeat the deck.
QString chainBox(int deck) { return tr("Follows deck %1").arg(deck - 1); }
// The caption has to match to the letter, capitals included. `failed` counts only beside "Stop":
// deck 2 with "Play" is told as "Deck 2 playing" even when it is set.
QString deckState(int deck, const QString& caption, bool failed) {
  if (caption == QLatin1String("Play")) return tr("Deck %1 playing").arg(deck);
  if (caption == QLatin1String("Stop"))
    return failed ? tr("Deck %1 failed").arg(deck) : tr("Deck %1 stopped").arg(deck);
  if (caption == QLatin1String("Ready")) return tr("Deck %1 ready").arg(deck);
  // Any caption not matched above ends here, not just a blank one.
  return tr("Deck %1 empty").arg(deck);
}
QString chainFailed(int deck) { return tr("Deck %1 did not start").arg(deck); }
QString gauge(int deck) { return tr("Deck %1 progress").arg(deck); }
QString blankLamp() { return tr("empty"); }
QString blankCart() { return tr("no file"); }
QString programPicture() { return tr("Norrick picture"); }
QString notes() { return tr("Notes"); }

}  // namespace accessible_names
