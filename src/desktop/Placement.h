#pragma once
// Where a window first appears: its frame, as the window manager will draw it, centred on the screen,
// never above or left of the screen's top-left corner. Under X11 the window manager is asked for the
// frame it will give the window (_NET_REQUEST_FRAME_EXTENTS) before the window is mapped, so call this
// once the window's frame hints are written; where it does not answer, the window itself is centred.
class QWidget;

void centreOnScreen(QWidget& window);
