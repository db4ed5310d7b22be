/*
 * Follows an X server's reports about one window, or about the root's children when the window is
 * 0, so a test waits on events instead of sleeping. waitUntil and waitForQuiet loop on
 * nextReports, which blocks for the next batch of events. After a reparent, nextReports also
 * selects events on the window's new frames. geometry and topLevel ask the server directly, each
 * reply awaited for 30 s at most.
 */
#include "tests/support/window_events.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

long now_ms() {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename T>
struct Reply {
  T* p;
  explicit Reply(T* reply) : p(reply) {}
  ~Reply() { free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

void select_events(xcb_connection_t* c, xcb_window_t window, uint32_t mask) {
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
}

// The reply to the request of this sequence number, or null (an error, or none within
// 30 s): a server that a manager holds for itself or that stopped answering keeps the
// test no longer than it kept an X tool.
void* await_reply(xcb_connection_t* c, unsigned int sequence) {
  const long deadline = now_ms() + 30000;
  xcb_flush(c);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // A return of 1 means the reply or an error has come; an error is dropped and null returned.
    if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
      free(error);
      return reply;
    }
    long left = deadline - now_ms();
    if (xcb_connection_has_error(c))
      return nullptr;
    if (left <= 0) {
      // Discarded so that a late reply is thrown away, not kept on the connection.
      xcb_discard_reply(c, sequence);
      return nullptr;
    }
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, (int)left);
  }
}

}  // namespace

WindowEvents::WindowEvents(const std::string& display, uint32_t window) : window_(window) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screens.rem; i++)
    xcb_screen_next(&screens);
  connection_ = c;
  root_ = screens.data->root;
  // For window 0 each change to a child of the root is reported; otherwise the window's and its
  // frames'.
  if (window_ == 0)
    select_events(c, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  else
    watchFramesUpToRoot();
  // Selected before anything is read: a change after the first look is reported.
  free(await_reply(c, xcb_get_input_focus(c).sequence));
}

WindowEvents::~WindowEvents() {
  if (connection_)
    xcb_disconnect(connection_);
}

void WindowEvents::watchFramesUpToRoot() {
  // A frame that moves takes the window with it, and tells only its own watchers.
  for (xcb_window_t w = window_; w && w != root_;) {
    select_events(connection_, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    // A failed tree query gives 0 and ends the climb; each step costs one round trip.
    Reply<xcb_query_tree_reply_t> tree(
        (xcb_query_tree_reply_t*)await_reply(connection_, xcb_query_tree(connection_, w).sequence));
    w = tree ? tree->parent : 0;
  }
}

bool WindowEvents::nextReports(long deadline_ms) {
  xcb_generic_event_t* event = nullptr;
  // Waits for the first event only; the rest of its batch is drained below without waiting.
  while (!(event = xcb_poll_for_event(connection_))) {
    long left = deadline_ms - now_ms();
    if (left <= 0 || xcb_connection_has_error(connection_))
      return false;
    pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
    poll(&p, 1, (int)left);
  }
  bool reparented = false;
  for (; event; event = xcb_poll_for_event(connection_)) {
    // 0x7f drops the high bit X sets on events another client sent, so a sent reparent counts too.
    reparented = reparented || (event->response_type & 0x7f) == XCB_REPARENT_NOTIFY;
    free(event);
  }
  // The window went into a frame of the manager's, or out of one.
  if (reparented && window_)
    watchFramesUpToRoot();
  return true;
}

bool WindowEvents::waitUntil(const std::function<bool()>& done, int timeout_ms) {
  if (!connection_)
    return false;
  long deadline = now_ms() + timeout_ms;
  // At the deadline done gets one last look, so a state reached with the last reports still
  // counts.
  while (!done())
    if (!nextReports(deadline))
      return done();
  return true;
}

bool WindowEvents::waitForQuiet(int quiet_ms, int timeout_ms) {
  if (!connection_)
    return false;
  long deadline = now_ms() + timeout_ms;
  for (;;) {
    // With quiet_ms 200 and timeout_ms 1000, reports every 100 ms push quiet_until past the
    // deadline and the wait fails.
    long quiet_until = now_ms() + quiet_ms;
    if (quiet_until > deadline)
      return false;
    if (!nextReports(quiet_until))
      return !xcb_connection_has_error(connection_);
  }
}

Geometry WindowEvents::geometry() const {
  Geometry g;
  if (!connection_ || !window_)
    return g;
  xcb_connection_t* c = connection_;
  Reply<xcb_get_geometry_reply_t> size(
      (xcb_get_geometry_reply_t*)await_reply(c, xcb_get_geometry(c, window_).sequence));
  if (!size)
    return g;
  // The upper-left corner outside the border, as xwininfo gives it.
  int16_t border = (int16_t)size->border_width;
  // Translates (-border, -border) to the root: border 2 with the inside at (100, 50) gives (98,
  // 48).
  Reply<xcb_translate_coordinates_reply_t> at((xcb_translate_coordinates_reply_t*)await_reply(
      c, xcb_translate_coordinates(c, window_, root_, (int16_t)-border, (int16_t)-border).sequence));
  if (!at)
    return g;
  return Geometry{at->dst_x, at->dst_y, size->width, size->height};
}

Geometry WindowEvents::topLevel(const std::string& name) const {
  Geometry g;
  if (!connection_)
    return g;
  xcb_connection_t* c = connection_;
  Reply<xcb_query_tree_reply_t> tree((xcb_query_tree_reply_t*)await_reply(c, xcb_query_tree(c, root_).sequence));
  if (!tree)
    return g;
  const xcb_window_t* children = xcb_query_tree_children(tree.p);
  int count = xcb_query_tree_children_length(tree.p);
  // All the names asked at once: one round trip for the lot.
  std::vector<xcb_get_property_cookie_t> names;
  for (int i = 0; i < count; i++)
    names.push_back(xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256));
  int found = -1;
  for (int i = 0; i < count; i++) {
    // Every reply is awaited even after a match, so none stays queued; the first exact WM_NAME
    // match wins.
    Reply<xcb_get_property_reply_t> reply((xcb_get_property_reply_t*)await_reply(c, names[i].sequence));
    if (found < 0 && reply &&
        std::string((const char*)xcb_get_property_value(reply.p), xcb_get_property_value_length(reply.p)) == name)
      found = i;
  }
  if (found < 0)
    return g;
  Reply<xcb_get_geometry_reply_t> size(
      (xcb_get_geometry_reply_t*)await_reply(c, xcb_get_geometry(c, children[found]).sequence));
  if (size)
    g = Geometry{size->x, size->y, size->width, size->height};
  return g;
}
