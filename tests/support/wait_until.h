#pragma once
// Waiting in a test for a state it polls (a file's contents, a count) where nothing
// says when it changes: an upper bound on the wait, generous enough for a busy machine,
// never a timing assertion. A process's end is waited on, not polled: its process
// descriptor (tests/support/exit_watch.h) says it.
#include <chrono>
#include <functional>
#include <thread>

// Polls `done` until it holds; false when it still did not after `limit`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
