#include "desktop/Placement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "desktop/XProperties.h"

namespace {

QMargins fromExtents(const std::vector<uint32_t>& told) {
  if (told.size() != 4) return {};
  const auto side = [](uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, 1000)); };
  return {side(told[0]), side(told[2]), side(told[1]), side(told[3])};  // told as left, right, top, bottom
}

// Whether the window manager has let a request for a frame go unanswered: it is then not asked again.
bool frameRequestsUnanswered = false;

// The frame the window manager gives `window`: told already, or asked for and waited on, briefly.
QMargins frameToCome(xcb_connection_t* connection, xcb_window_t id, xcb_atom_t extents) {
  auto told = xprops::values(connection, id, extents, XCB_ATOM_CARDINAL);
  if (told.size() != 4 && !frameRequestsUnanswered &&
      xprops::supported(connection, "_NET_REQUEST_FRAME_EXTENTS")) {
    xprops::sendToWindowManager(connection, id, xprops::atom(connection, "_NET_REQUEST_FRAME_EXTENTS"),
                                {0, 0, 0, 0, 0});
    // A window manager that answers does so within a few milliseconds (openbox and icewm: 2 to 4 ms);
    // one that does not, or is busy, holds the showing up by a fifth of a second at most, once, and
    // the window is centred again when its frame is known.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (told.size() != 4 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      told = xprops::values(connection, id, extents, XCB_ATOM_CARDINAL);
    }
    frameRequestsUnanswered = told.size() != 4;
  }
  return fromExtents(told);
}

// Puts the window inside `frame`, with the frame centred on the screen; returns where the window went.
QPoint place(QWidget& window, const QMargins& frame) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return window.pos();
  const QRect area = screen->geometry();
  const QSize size = window.size().grownBy(frame);
  const QPoint frameAt(area.left() + std::max(0, (area.width() - size.width()) / 2),
                       area.top() + std::max(0, (area.height() - size.height()) / 2));
  // Placed by the window itself, inside its frame: the window manager puts the window there and draws
  // the frame around it.
  const QPoint at = frameAt + QPoint(frame.left(), frame.top());
  window.setGeometry(QRect(at, window.size()));
  return at;
}

// Whether the window stands at `at` on the screen, as the X server has it now (the window thread may
// not have heard yet where the window manager put it).
bool standsAt(xcb_window_t window, QPoint at) {
  xcb_connection_t* connection = xprops::connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return false;
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
      xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0),
                                      nullptr),
      &std::free);
  return reply && reply->dst_x == at.x() && reply->dst_y == at.y();
}

// Watches one showing of a centred window: when the frame the window manager draws turns out other
// than the one it was centred for (told only once the window is mapped, or changed by the window's
// own later hints), the window is centred again, once, if it still stands where it was put.
class CentreAgain : public QObject, public QAbstractNativeEventFilter {
 public:
  CentreAgain(QWidget& window, xcb_atom_t extents, QMargins frame, QPoint at)
      : QObject(&window), window_(&window), extents_(extents), frame_(frame), at_(at) {
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~CentreAgain() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  CentreAgain(const CentreAgain&) = delete;
  CentreAgain& operator=(const CentreAgain&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Hide) deleteLater();
    return false;
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (done_ || type != "xcb_generic_event_t" || !window_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto id = static_cast<xcb_window_t>(window_->winId());
    switch (event->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->atom != extents_ || notify->window != id) return false;
        const QMargins frame = fromExtents(xprops::values(xprops::connection(), id, extents_, XCB_ATOM_CARDINAL));
        if (frame.isNull() || frame == frame_) return false;
        pending_ = frame;
        break;
      }
      case XCB_CONFIGURE_NOTIFY:  // the window manager putting the window where it was asked to
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window != id || !pending_) return false;
        break;
      default:
        return false;
    }
    // A window that stands elsewhere has been moved (or is still being framed: then it is tried again
    // when it arrives).
    if (!standsAt(id, at_) || window_->isMaximized() || window_->isFullScreen()) return false;
    done_ = true;
    deleteLater();
    place(*window_, *pending_);
    xcb_flush(xprops::connection());
    return false;
  }

 private:
  QPointer<QWidget> window_;
  xcb_atom_t extents_;
  QMargins frame_;
  QPoint at_;
  std::optional<QMargins> pending_;  // the frame drawn, when it is not the one centred for
  bool done_ = false;
};

}  // namespace

void centreOnScreen(QWidget& window) {
  xcb_connection_t* connection = xprops::connection();
  if (!connection) {
    place(window, {});
    return;
  }
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t extents = xprops::atom(connection, "_NET_FRAME_EXTENTS");
  const QMargins frame = frameToCome(connection, id, extents);
  new CentreAgain(window, extents, frame, place(window, frame));
}
