/*
 * Converts between packed colour numbers and QColor byte by byte, and names the desktop colours
 * that systemColor() looks up afresh at each call.
 */
#pragma once
// Colours as the window definitions write them: 24-bit 0xBBGGRR.
#include <QColor>
#include <QPalette>

#include <cstdint>

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clBlue = 0xFF0000;

// Red is the lowest byte: clRed, 0x0000FF, gives QColor(255, 0, 0). Bits above the 24th are
// dropped.
inline QColor toQColor(TColor c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}
// Alpha is lost: a half-transparent red becomes 0x0000FF, which toQColor() turns into opaque red.
inline TColor fromQColor(const QColor& c) {
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) | (static_cast<TColor>(c.blue()) << 16);
}

// The desktop's system colours, read from the application palette.
enum class SystemColor { clBtnFace, clBtnHighlight, clBtnShadow, clWindow, clWindowText, clWindowFrame };
QColor systemColor(SystemColor which);
