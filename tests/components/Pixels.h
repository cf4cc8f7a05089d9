#pragma once
// Pixel helpers for widget tests: grab a widget and read its pixels as 0xRRGGBB.
#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <string>

#include "support/QtPrint.h"

inline QImage grabImage(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline unsigned rgbAt(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}

inline unsigned rgbOf(const QColor& c) {
  return c.rgb() & 0xFFFFFFu;
}

inline std::string hex(unsigned rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}
