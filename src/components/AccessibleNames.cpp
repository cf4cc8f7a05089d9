#include "components/AccessibleNames.h"

#include <QCoreApplication>

namespace accessible_names {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("Accessible", text); }
}  // namespace

QString deck(int deck) { return tr("Deck %1").arg(deck); }
QString chainBox(int deck) { return tr("Deck %1 follows deck %2").arg(deck).arg(deck - 1); }
QString gauge(int deck) { return tr("Deck %1 progress").arg(deck); }
QString blankLamp() { return tr("empty"); }
QString blankCart() { return tr("no file"); }
QString programPicture() { return tr("Norrick picture"); }
QString notes() { return tr("Notes"); }

}  // namespace accessible_names
