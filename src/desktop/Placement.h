#pragma once
// Where a window first appears: centred on its screen, never above or left of the screen's top-left
// corner. The window manager's frame is not known before the first showing, so the window itself, the
// part the program draws, is what is centred.
class QWidget;

void centreOnScreen(QWidget& window);
