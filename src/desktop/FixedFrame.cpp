#include "desktop/FixedFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The Motif hints' fields and bits.
constexpr uint32_t kHintFunctions = 1u << 0, kHintDecorations = 1u << 1;
constexpr uint32_t kFuncResize = 1u << 1, kFuncMove = 1u << 2, kFuncMinimize = 1u << 3, kFuncMaximize = 1u << 4,
                   kFuncClose = 1u << 5;
constexpr uint32_t kDecorBorder = 1u << 1, kDecorResizeHandles = 1u << 2, kDecorTitle = 1u << 3,
                   kDecorMenu = 1u << 4, kDecorMinimize = 1u << 5, kDecorMaximize = 1u << 6;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

class FrameHints : public QObject, public QAbstractNativeEventFilter {
 public:
  FrameHints(QWidget& window, xcb_connection_t* connection)
      : QObject(&window), window_(&window), connection_(connection) {
    motifHints_ = atom(connection_, "_MOTIF_WM_HINTS");
    allowedActions_ = atom(connection_, "_NET_WM_ALLOWED_ACTIONS");
    maximizeHorz_ = atom(connection_, "_NET_WM_ACTION_MAXIMIZE_HORZ");
    maximizeVert_ = atom(connection_, "_NET_WM_ACTION_MAXIMIZE_VERT");
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~FrameHints() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  FrameHints(const FrameHints&) = delete;
  FrameHints& operator=(const FrameHints&) = delete;

 protected:
  // Qt writes its own hints (resizing always allowed) when it makes the native window; ours replace
  // them before the window is mapped, which is when window managers read them.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) writeHints();
    return false;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (resizable_ || type != "xcb_generic_event_t" || !window_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->atom == allowedActions_ && notify->window == window_->winId() && !maximisingAllowed()) {
      // This window manager gives up maximising with resizing: keep maximising.
      resizable_ = true;
      writeHints();
    }
    return false;
  }

 private:
  void writeHints() {
    if (!window_ || !window_->windowHandle()) return;
    const uint32_t functions = kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose | (resizable_ ? kFuncResize : 0);
    const uint32_t decorations = kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize |
                                 (resizable_ ? kDecorResizeHandles : 0);
    const uint32_t hints[5] = {kHintFunctions | kHintDecorations, functions, decorations, 0, 0};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window_->winId()), motifHints_,
                        motifHints_, 32, 5, hints);
    xcb_flush(connection_);
  }

  // Whether the window manager offers maximising, as it tells in the actions it allows.
  bool maximisingAllowed() const {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window_->winId()),
                                                allowedActions_, XCB_ATOM_ATOM, 0, 64),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32) return true;  // nothing told: nothing to mend
    const auto* actions = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
      if (actions[i] == maximizeHorz_ || actions[i] == maximizeVert_) return true;
    return false;
  }

  QPointer<QWidget> window_;
  xcb_connection_t* connection_;
  xcb_atom_t motifHints_ = XCB_ATOM_NONE, allowedActions_ = XCB_ATOM_NONE;
  xcb_atom_t maximizeHorz_ = XCB_ATOM_NONE, maximizeVert_ = XCB_ATOM_NONE;
  bool resizable_ = false;
};

}  // namespace

void keepFrameSize(QWidget& window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  new FrameHints(window, x11->connection());
}
