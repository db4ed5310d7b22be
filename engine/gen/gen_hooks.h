#pragma once
// What level generation calls in the subsystems above it. The shell fills the table
// at start-up; an empty entry does nothing, so the generator also runs alone (tools,
// tests).
struct GenHooks {
  // The level's drawing takes in a cell rectangle that the generator changed after
  // the level was built (the exit tile stamped in while the level plays).
  void (*invalidate_level)(int x0, int y0, int x1, int y1) = nullptr;
};

extern GenHooks gen_hooks;
