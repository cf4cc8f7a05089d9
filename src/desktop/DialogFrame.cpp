/*
 * Ties a dialog to its owner through one helper object that lives as the dialog's child. The
 * helper writes the window hints when it is made and again at each showing the program asks for,
 * and it watches raw xcb events for the owner gaining focus, upon which it brings the dialog
 * forward. Both of its filters return false, so they observe events without keeping them from
 * their receivers.
 */
#include "desktop/DialogFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "desktop/XProperties.h"

namespace {

using namespace xprops;

class OwnedDialog : public QObject, public QAbstractNativeEventFilter {
 public:
  OwnedDialog(QWidget& dialog, QWidget& owner, xcb_connection_t* connection)
      : QObject(&dialog), dialog_(&dialog), owner_(&owner), connection_(connection) {
    dialog.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    // Written at once too, so that the frame the window manager tells before the first showing (for
    // centring) is the frame of this dialog.
    writeHints();
  }
  ~OwnedDialog() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  OwnedDialog(const OwnedDialog&) = delete;
  OwnedDialog& operator=(const OwnedDialog&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Show && !event->spontaneous()) writeHints();
    return false;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // A minimised dialog still counts as visible to Qt, so it passes this test; a closed or hidden
    // one does not.
    if (type != "xcb_generic_event_t" || !dialog_ || !owner_ || !dialog_->isVisible()) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client: 0x89 and 0x09 are both a focus-in.
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN) return false;
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    // Detail "pointer" only reflects where the mouse is, and "inferior" means the focus came from
    // a window inside the owner: neither is the owner being activated.
    if (focus->event != static_cast<xcb_window_t>(owner_->winId()) || focus->detail == XCB_NOTIFY_DETAIL_POINTER ||
        focus->detail == XCB_NOTIFY_DETAIL_INFERIOR)
      return false;
    // The owner takes no input while the dialog is open: the dialog is what the operator is after.
    if (dialog_->isMinimized()) dialog_->showNormal();
    xcb_map_window(connection_, static_cast<xcb_window_t>(dialog_->winId()));  // a minimised window comes back
    dialog_->raise();
    dialog_->activateWindow();
    // xcb queues requests; without the flush the mapping could wait until something else is sent.
    xcb_flush(connection_);
    return false;
  }

 private:
  void writeHints() {
    if (!dialog_ || !owner_) return;
    const auto id = static_cast<xcb_window_t>(dialog_->winId());
    const auto ownerId = static_cast<xcb_window_t>(owner_->winId());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &ownerId);
    const xcb_atom_t windowType = atom(connection_, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialogType = atom(connection_, "_NET_WM_WINDOW_TYPE_DIALOG");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, windowType, XCB_ATOM_ATOM, 32, 1, &dialogType);
    writeMotifHints(connection_, id, kFuncMove | kFuncClose, kDecorBorder | kDecorTitle | kDecorMenu);
  }

  QPointer<QWidget> dialog_;
  QPointer<QWidget> owner_;
  xcb_connection_t* connection_;
};

}  // namespace

// windowHandle() is null until the native window exists, so both winId() calls must come first.
// The helper is not leaked: its QObject parent, the dialog, deletes it.
void keepWithOwner(QWidget& dialog, QWidget& owner) {
  dialog.winId();
  owner.winId();
  dialog.windowHandle()->setTransientParent(owner.windowHandle());
  if (xcb_connection_t* connection = xprops::connection()) new OwnedDialog(dialog, owner, connection);
}
