#pragma once
// Waiting for a file that another process writes to reach a size: woken by inotify as
// the writes land, or, where no inotify instance or watch can be had, by a look every
// 20 ms.
#include <chrono>
#include <cstdint>
#include <string>

// Waits until the file at `path` holds `size` bytes or more (a missing file holds
// none); false when it still did not after `limit`.
bool wait_for_file_size(const std::string& path, std::uintmax_t size, std::chrono::milliseconds limit);
