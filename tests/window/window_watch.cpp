#include "tests/window/window_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A window may go (a frame the manager replaces) between a report and a question about
// it: the error the question gets is no failure of the test.
int pass_over_errors(Display*, XErrorEvent*) { return 0; }

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A property of 32-bit items (longs on the client side); empty when the window has none.
std::vector<unsigned long> longs_of(Display* display, Window window, Atom property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32)
    items.assign((unsigned long*)data, (unsigned long*)data + count);
  if (data)
    XFree(data);
  return items;
}

// A message about `window` (32-bit items), as the ones to a manager and to a client.
XEvent message_about(Window window, Atom type, long a, long b = 0, long c = 0) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = a;
  e.xclient.data.l[1] = b;
  e.xclient.data.l[2] = c;
  return e;
}

}  // namespace

WindowWatch::WindowWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_)
    return;
  XSetErrorHandler(pass_over_errors);
  root_ = DefaultRootWindow(display_);
  // Windows made, framed, mapped and moved on the screen; the active window.
  XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
}

WindowWatch::~WindowWatch() {
  if (display_)
    XCloseDisplay(display_);
}

std::string WindowWatch::nameOf(unsigned long window) const {
  char* name = nullptr;
  std::string s;
  if (XFetchName(display_, window, &name) && name)
    s = name;
  if (name)
    XFree(name);
  return s;
}

unsigned long WindowWatch::topLevelOf(unsigned long window) const {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count))
      return window;
    if (children)
      XFree(children);
    if (parent == root_ || parent == 0)
      return window;
    window = parent;
  }
}

void WindowWatch::watch(unsigned long window) {
  window_ = window;
  XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
  // What happened before the watch began.
  XWindowAttributes attributes;
  mapped_ = XGetWindowAttributes(display_, window, &attributes) && attributes.map_state != IsUnmapped;
  unsigned long top = topLevelOf(window);
  frame_ = top == window ? 0 : top;
  readClient();
}

void WindowWatch::readClient() {
  Window child = 0, root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(display_, window_, &root, &x, &y, &w, &h, &border, &depth) &&
      XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child))
    client_ = Geometry{x, y, (int)w, (int)h};
  int top = client_.y, frame_x = 0;
  if (frame_)
    XGetGeometry(display_, frame_, &root, &frame_x, &top, &w, &h, &border, &depth);
  topmost_ = std::min(topmost_, top);
}

void WindowWatch::handle(const void* event) {
  const XEvent& e = *(const XEvent*)event;
  if (!window_) {
    // A window made on the screen is named a moment later.
    Window made = e.type == CreateNotify ? e.xcreatewindow.window : e.type == PropertyNotify ? e.xproperty.window : 0;
    if (e.type == CreateNotify)
      XSelectInput(display_, made, PropertyChangeMask);
    if (made && made != root_ && nameOf(made) == wanted_)
      watch(made);
    return;
  }
  switch (e.type) {
    case ReparentNotify:
      if (e.xreparent.window == window_) {
        unsigned long top = topLevelOf(window_);
        frame_ = top == window_ ? 0 : top;
        readClient();
      }
      break;
    case ClientMessage:
      // Requests to the manager reach those who watch the root's children too, and so
      // do the answers to pings.
      if (e.xclient.window == window_ && e.xclient.message_type == atom(display_, "_NET_ACTIVE_WINDOW") &&
          e.xclient.data.l[0] == 1)
        activation_asked_ = true;
      if (e.xclient.window == root_ && e.xclient.message_type == atom(display_, "WM_PROTOCOLS") &&
          (Atom)e.xclient.data.l[0] == atom(display_, "_NET_WM_PING") && e.xclient.data.l[2] == (long)window_)
        pongs_ = std::max(pongs_, (long)e.xclient.data.l[1]);
      break;
    case ConfigureNotify:
      // Each move of the frame, where it went: a manager may move it on before the
      // question about it is answered.
      if (frame_ && e.xconfigure.window == frame_)
        topmost_ = std::min(topmost_, e.xconfigure.y);
      // The client's own reports, and the moves of its frame among the screen's windows.
      if (e.xconfigure.window == window_ || (frame_ && e.xconfigure.window == frame_))
        readClient();
      break;
    case MapNotify:
      if (e.xmap.window == window_) {
        mapped_ = true;
        readClient();
      }
      break;
    case UnmapNotify:
      if (e.xunmap.window == window_)
        mapped_ = false;
      break;
    default:
      break;
  }
}

bool WindowWatch::findWindow(const std::string& name, int timeout_ms) {
  wanted_ = name;
  // One made before the watch began: on the screen, or already in a frame.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, root_, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !window_; i++) {
      if (nameOf(children[i]) == name) {
        watch(children[i]);
        continue;
      }
      Window* inner = nullptr;
      unsigned int inner_count = 0;
      if (XQueryTree(display_, children[i], &root, &parent, &inner, &inner_count)) {
        for (unsigned int j = 0; j < inner_count && !window_; j++)
          if (nameOf(inner[j]) == name)
            watch(inner[j]);
        if (inner)
          XFree(inner);
      }
    }
    if (children)
      XFree(children);
  }
  return waitUntil([&] { return window_ != 0; }, timeout_ms);
}

bool WindowWatch::waitUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      handle(&e);
    }
    if (done())
      return true;
    // The question may have read reports into the queue.
    if (XEventsQueued(display_, QueuedAlready) > 0)
      continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    poll(&p, 1, (int)left.count());
  }
}

bool WindowWatch::minimised() const {
  // ICCCM's iconic state, or the state a manager announces for it.
  std::vector<unsigned long> state = longs_of(display_, window_, atom(display_, "WM_STATE"), AnyPropertyType);
  if (!state.empty() && state[0] == IconicState)
    return true;
  Atom hidden = atom(display_, "_NET_WM_STATE_HIDDEN");
  for (unsigned long a : longs_of(display_, window_, atom(display_, "_NET_WM_STATE"), XA_ATOM))
    if (a == hidden)
      return true;
  return false;
}

bool WindowWatch::active() const {
  std::vector<unsigned long> named = longs_of(display_, root_, atom(display_, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
  return !named.empty() && named[0] == window_;
}

Geometry WindowWatch::workArea() const {
  std::vector<unsigned long> area = longs_of(display_, root_, atom(display_, "_NET_WORKAREA"), XA_CARDINAL);
  if (area.size() >= 4)
    return Geometry{(int)area[0], (int)area[1], (int)area[2], (int)area[3]};
  int screen = DefaultScreen(display_);
  return Geometry{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

bool WindowWatch::pingAnswered(int timeout_ms) {
  long ping = ++pings_;
  // The count stands for the time stamp, which comes back.
  XEvent e = message_about(window_, atom(display_, "WM_PROTOCOLS"), (long)atom(display_, "_NET_WM_PING"), ping,
                           (long)window_);
  XSendEvent(display_, window_, False, NoEventMask, &e);
  XFlush(display_);
  return waitUntil([&] { return pongs_ >= ping; }, timeout_ms);
}

void WindowWatch::askManager(XEvent& e) {
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display_);
}

void WindowWatch::minimise() {
  XEvent e = message_about(window_, atom(display_, "WM_CHANGE_STATE"), IconicState);
  askManager(e);
}

void WindowWatch::activate() {
  XEvent e = message_about(window_, atom(display_, "_NET_ACTIVE_WINDOW"), 2 /* a task bar */, CurrentTime);
  askManager(e);
}
