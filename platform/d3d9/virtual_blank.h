#pragma once
// A stand-in for the display's vertical blank where presenting cannot wait for one:
// headless, or a GL driver without swap control (an X server without a display, such
// as Xvfb). A present that is to wait for the blank waits for the next tick of a clock
// running at the display's refresh rate, so a game that asks for vsync draws no more
// frames than a display would show, instead of as many as the processor allows.
#include <cstdint>

struct VirtualBlank {
  int64_t period_ns = 0;  // one refresh of the display
  int64_t last_ns = 0;    // the tick the last present waited for; 0: none yet
};

// The tick a present made at `now_ns` waits for: the first tick at or after now on the
// grid the last one set. The first present waits for none.
int64_t virtual_blank_next(const VirtualBlank& blank, int64_t now_ns);

// Waits until that tick and records it.
void virtual_blank_wait(VirtualBlank& blank);
