#pragma once
// A frame of one size that can still be maximised: the window manager is told, through the Motif hints
// it reads (_MOTIF_WM_HINTS), that the window may be moved, minimised, maximised and closed but not
// resized, so its frame offers no handles to drag it to another size.
//
// A window manager that will not maximise a window it may not resize (openbox takes maximising as a
// kind of resizing) drops the maximise box for these hints; when it says so in the actions it allows
// (_NET_WM_ALLOWED_ACTIONS), resizing is handed back to it, so that maximising stays. Window managers
// that read no Motif hints keep resizing too. Only X11 has such hints: elsewhere this does nothing.
class QWidget;

void keepFrameSize(QWidget& window);
