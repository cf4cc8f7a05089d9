/*
 * Builds fonts sized in pixels, independent of the screen's logical DPI.
 */
#include "desktop/Fonts.h"

namespace fonts {

QFont sansSerif(int pixelSize, bool bold, bool italic) {
  QFont font(QString::fromLatin1(kFamily));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setItalic(italic);
  // Steers Qt's substitute when the family is missing.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace fonts
