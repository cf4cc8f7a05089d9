#pragma once
// Small helpers for the few X11 window properties the desktop code reads and writes itself: atoms,
// lists of 32-bit values, the Motif frame hints, and messages to the window manager.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

class QWidget;

namespace xprops {

// The program's X connection; null when it does not run through X11.
xcb_connection_t* connection();

xcb_atom_t atom(xcb_connection_t* connection, const char* name);

// The 32-bit values of a property of `window` (empty when it is not set).
std::vector<uint32_t> values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type);

// Whether the window manager says it supports `name` (_NET_SUPPORTED).
bool supported(xcb_connection_t* connection, const char* name);

// A client message about `window` to the window manager, as the EWMH asks clients to send them.
void sendToWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                         const uint32_t (&data)[5]);

// The Motif hints' fields and bits.
constexpr uint32_t kHintFunctions = 1u << 0, kHintDecorations = 1u << 1;
constexpr uint32_t kFuncResize = 1u << 1, kFuncMove = 1u << 2, kFuncMinimize = 1u << 3, kFuncMaximize = 1u << 4,
                   kFuncClose = 1u << 5;
constexpr uint32_t kDecorBorder = 1u << 1, kDecorResizeHandles = 1u << 2, kDecorTitle = 1u << 3,
                   kDecorMenu = 1u << 4, kDecorMinimize = 1u << 5, kDecorMaximize = 1u << 6;

// Writes the Motif hints (_MOTIF_WM_HINTS) of `window`: what its frame offers and what it shows.
void writeMotifHints(xcb_connection_t* connection, xcb_window_t window, uint32_t functions, uint32_t decorations);

}  // namespace xprops
