#pragma once
// A modal dialog that cannot be lost: it belongs to its owner window (a transient dialog of it, of the
// dialog type), its frame offers moving and closing only (no minimise or maximise box), and whenever the
// owner is activated while the dialog is open (a click on the blocked owner, the task bar) the dialog is
// restored if it was minimised after all, raised and given the focus. Only X11 has such frames: elsewhere
// the dialog is only made its owner's.
class QWidget;

void keepWithOwner(QWidget& dialog, QWidget& owner);
