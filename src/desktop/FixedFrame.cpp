#include "desktop/FixedFrame.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "desktop/XProperties.h"

namespace {

using namespace xprops;

class FrameHints : public QObject, public QAbstractNativeEventFilter {
 public:
  FrameHints(QWidget& window, xcb_connection_t* connection)
      : QObject(&window), window_(&window), connection_(connection), ownSize_(window.size()) {
    allowedActions_ = atom(connection_, "_NET_WM_ALLOWED_ACTIONS");
    maximizeHorz_ = atom(connection_, "_NET_WM_ACTION_MAXIMIZE_HORZ");
    maximizeVert_ = atom(connection_, "_NET_WM_ACTION_MAXIMIZE_VERT");
    wmState_ = atom(connection_, "_NET_WM_STATE");
    grownStates_[0] = atom(connection_, "_NET_WM_STATE_MAXIMIZED_HORZ");
    grownStates_[1] = atom(connection_, "_NET_WM_STATE_MAXIMIZED_VERT");
    grownStates_[2] = atom(connection_, "_NET_WM_STATE_FULLSCREEN");
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    hold_.setInterval(50);
    connect(&hold_, &QTimer::timeout, this, [this] {
      if (buttonsDown() || !window_) return;
      hold_.stop();
      window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      xcb_flush(connection_);  // Qt leaves it in the queue until something else is sent
    });
    // Written at once too, so that the frame the window manager tells before the first showing (for
    // centring) is the frame these hints ask for.
    window.winId();
    writeHints();
  }
  ~FrameHints() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  FrameHints(const FrameHints&) = delete;
  FrameHints& operator=(const FrameHints&) = delete;

 protected:
  // Qt writes its own hints (resizing always allowed) when it makes the native window; ours replace
  // them before the window is mapped, which is when window managers read them.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    if (event->type() == QEvent::Show && !event->spontaneous()) writeHints();
    // Where the window manager was given resizing back, a resize that leaves the window neither
    // maximised (nor full-screen) nor at its own size is undone at once, and the window is held at its
    // own size (its largest size made its own) while a mouse button is down: the window manager keeps
    // a drag on the frame's edge within that for the rest of the drag, instead of showing a larger
    // frame at every step. Once the buttons are up the hold ends and maximising is offered again.
    if (event->type() == QEvent::Resize && resizable_ && event->spontaneous() &&
        static_cast<QResizeEvent*>(event)->size() != ownSize_ && !grownByWindowManager()) {
      if (!hold_.isActive()) {
        window_->setMaximumSize(ownSize_);
        hold_.start();
      }
      window_->resize(ownSize_);
      xcb_flush(connection_);
    }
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
    writeMotifHints(connection_, static_cast<xcb_window_t>(window_->winId()), functions, decorations);
  }

  // Whether a mouse button is held down (a drag on the frame may go on).
  bool buttonsDown() const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (!screen) return false;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, screen->root), nullptr), &std::free);
    constexpr uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3 |
                                 XCB_KEY_BUT_MASK_BUTTON_4 | XCB_KEY_BUT_MASK_BUTTON_5;
    return pointer && (pointer->mask & buttons) != 0;
  }

  // Whether the window manager has maximised the window (either way) or made it full-screen, as the
  // window's state says at the server now: the window thread may not have heard of it yet.
  bool grownByWindowManager() const {
    const auto states = values(connection_, static_cast<xcb_window_t>(window_->winId()), wmState_, XCB_ATOM_ATOM);
    return std::any_of(states.begin(), states.end(), [this](uint32_t state) {
      return std::find(std::begin(grownStates_), std::end(grownStates_), state) != std::end(grownStates_);
    });
  }

  // Whether the window manager offers maximising, as it tells in the actions it allows.
  bool maximisingAllowed() const {
    const auto actions =
        values(connection_, static_cast<xcb_window_t>(window_->winId()), allowedActions_, XCB_ATOM_ATOM);
    if (actions.empty()) return true;  // nothing told: nothing to mend
    return std::any_of(actions.begin(), actions.end(),
                       [this](uint32_t action) { return action == maximizeHorz_ || action == maximizeVert_; });
  }

  QPointer<QWidget> window_;
  xcb_connection_t* connection_;
  const QSize ownSize_;
  xcb_atom_t allowedActions_ = XCB_ATOM_NONE;
  xcb_atom_t maximizeHorz_ = XCB_ATOM_NONE, maximizeVert_ = XCB_ATOM_NONE;
  xcb_atom_t wmState_ = XCB_ATOM_NONE, grownStates_[3] = {};
  bool resizable_ = false;
  QTimer hold_;  // while it runs, the window's largest size is its own
};

}  // namespace

void keepFrameSize(QWidget& window) {
  if (xcb_connection_t* connection = xprops::connection()) new FrameHints(window, connection);
}
