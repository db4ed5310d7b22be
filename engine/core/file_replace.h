#pragma once
// Every file the game writes into its folders (the settings, shader cache entries,
// screenshots, the profiler's dump, the log) comes to its place through here. It is made
// under a temporary name of this process's own beside its place ("NAME.<pid>-<n>.tmp"),
// created exclusively, without following a link and without waiting on what stands
// there, then renamed over NAME. So a game ended at any moment leaves the old file or
// the new one whole, never a part; whatever someone left at a name the game needs (a
// link, a FIFO) is never written through or waited on; and two games writing the same
// file each rename only their own temporary.
#include <cstddef>

// The most a temporary's name adds to its file's: ".<pid>-<n>.tmp", each number of up
// to ten digits.
constexpr int longest_temporary_suffix = 26;

// Makes `target` hold exactly the `size` bytes of `data`, on the disk before it replaces
// the old file. False, with errno saying why, when a step fails: then the old file (or
// none) stays, and no temporary is left behind.
bool replace_file(const char* target, const void* data, size_t size);

// A new, empty file put at `target` at once and left open for writing: a file that grows
// as the game runs (the log). Its descriptor; -1, with errno saying why, on failure.
int create_file_in_place(const char* target);

// Removes, in `folder` and the folders in it, the temporaries that games ended part way
// (by a kill, a crash, a power cut) left behind: the regular files of the helper's
// names whose process no longer runs. One of a game running now (another game with the
// same per-user folder) stays, as does whatever only looks like a temporary. Links are
// neither followed nor removed.
void remove_stale_temporaries(const char* folder);
