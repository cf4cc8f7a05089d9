/*
 * Reads and writes X11 window properties over the connection Qt already holds, so nothing here
 * opens or closes one. Names become atoms first, and every lookup waits for the server's reply; a
 * failed read comes back as no atom or an empty list. Writes are flushed at once, but a refusal by
 * the server is not reported to the caller.
 */
#include "desktop/XProperties.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace xprops {

xcb_connection_t* connection() {
  // There is no application object before start-up, and no X11 interface on another platform; both
  // give null.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  // The reply is malloc'd by xcb and must be freed by its receiver. The 0 below lets the server
  // create an unknown name.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<uint32_t> values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type) {
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr),
      &std::free);
  // An unset property comes back with format 0 and ends here too.
  if (!reply || reply->format != 32) return {};
  const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes make 3 values. At most 1024 values are read.
  return std::vector<uint32_t>(first, first + xcb_get_property_value_length(reply.get()) / 4);
}

bool supported(xcb_connection_t* connection, const char* name) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return false;
  const auto list = values(connection, screen->root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  return std::find(list.begin(), list.end(), atom(connection, name)) != list.end();
}

void sendToWindowManager(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                         const uint32_t (&data)[5]) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::copy(std::begin(data), std::end(data), message.data.data32);
  // Sent to the root window, where the window manager listens; message.window names the window
  // meant.
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

void writeMotifHints(xcb_connection_t* connection, xcb_window_t window, uint32_t functions, uint32_t decorations) {
  const xcb_atom_t motifHints = atom(connection, "_MOTIF_WM_HINTS");
  const uint32_t hints[5] = {kHintFunctions | kHintDecorations, functions, decorations, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motifHints, motifHints, 32, 5, hints);
  xcb_flush(connection);
}

}  // namespace xprops
