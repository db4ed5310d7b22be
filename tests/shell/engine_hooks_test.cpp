// Start-up fills every entry of every table through which a layer below the shell
// reaches one above it: an entry left empty makes its calls do nothing, silently.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/audio/audio_hooks.h"
#include "engine/core/core_hooks.h"
#include "engine/gen/gen_hooks.h"
#include "engine/gui/gui_hooks.h"
#include "engine/render/render_hooks.h"
#include "engine/shell/shell.h"
#include "platform/debug/crash.h"
#include "platform/debug/watchdog.h"
#include "platform/win32/win32_hooks.h"

namespace {

// The positions of the table's empty entries (each table is only function pointers).
template <class Table>
std::vector<size_t> empty_entries(const Table& table) {
  static_assert(sizeof(Table) % sizeof(void*) == 0);
  void* entries[sizeof(Table) / sizeof(void*)];
  memcpy(entries, &table, sizeof(Table));
  std::vector<size_t> empty;
  for (size_t i = 0; i < sizeof(Table) / sizeof(void*); i++)
    if (!entries[i])
      empty.push_back(i);
  return empty;
}

TEST(EngineHooks, StartUpFillsEveryEntryOfEveryTable) {
  crash_report_hooks = CrashReportHooks{};
  watchdog_hooks = WatchdogHooks{};
  core_hooks = CoreHooks{};
  render_hooks = RenderHooks{};
  gui_hooks = GuiHooks{};
  gen_hooks = GenHooks{};
  audio_hooks = AudioHooks{};
  win32_hooks = Win32Hooks{};
  connect_engine_hooks();
  const std::vector<size_t> none;
  EXPECT_EQ(empty_entries(crash_report_hooks), none) << "crash_report_hooks";
  EXPECT_EQ(empty_entries(watchdog_hooks), none) << "watchdog_hooks";
  EXPECT_EQ(empty_entries(core_hooks), none) << "core_hooks";
  EXPECT_EQ(empty_entries(render_hooks), none) << "render_hooks";
  EXPECT_EQ(empty_entries(gui_hooks), none) << "gui_hooks";
  EXPECT_EQ(empty_entries(gen_hooks), none) << "gen_hooks";
  EXPECT_EQ(empty_entries(audio_hooks), none) << "audio_hooks";
  EXPECT_EQ(empty_entries(win32_hooks), none) << "win32_hooks";
}

}  // namespace
