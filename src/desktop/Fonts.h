#pragma once
// The window's typeface: one sans-serif family installed with the program, asked for by name so that
// every machine draws the same 13-pixel text line.
#include <QFont>

namespace fonts {
inline constexpr const char* kFamily = "DejaVu Sans";
QFont sansSerif(int pixelSize, bool bold = false, bool italic = false);
}  // namespace fonts
