#pragma once
// An X connection of the test's own, told by the X server each time a window is
// created, mapped, moved, resized, reparented or destroyed (its structure events), so
// that a test looks at a window when it changes rather than at intervals.
#include <cstdint>
#include <functional>
#include <string>

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

struct xcb_connection_t;

class WindowEvents {
 public:
  // Reports on `window` and on the frames a manager put it in; on the screen's top-level
  // windows when `window` is 0. ok() is false when the display cannot be reached.
  WindowEvents(const std::string& display, uint32_t window = 0);
  ~WindowEvents();
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;

  bool ok() const { return connection_ != nullptr; }

  // Asks `done` now and again after each report, until it holds; false when it did not
  // within `timeout_ms`.
  bool waitUntil(const std::function<bool()>& done, int timeout_ms);
  // Waits until `quiet_ms` pass without a report; false when reports still came at
  // `timeout_ms`.
  bool waitForQuiet(int quiet_ms, int timeout_ms);

  // Where the window's client area stands on the screen and its size, counted as
  // xwininfo counts them; a width of 0 once it is gone.
  Geometry geometry() const;
  // The first top-level window named `name`, where it stands; a width of 0 while there
  // is none.
  Geometry topLevel(const std::string& name) const;

 private:
  // Selects the reports of the window and of each window between it and the root.
  void watchFramesUpToRoot();
  // Waits for reports until `deadline_ms` on the steady clock (milliseconds); false when
  // none came.
  bool nextReports(long deadline_ms);

  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
  uint32_t window_ = 0;
};
