#include "sound_flows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/gui/gui_screen.h"
#include "engine/shell/controls.h"
#include "engine/shell/modes/game_flow.h"
#include "engine/shell/modes/game_mode.h"
#include "engine/shell/scene.h"
#include "engine/world/gameobj_api.h"
#include "gameobj/bosses.h"
#include "platform/win32/windows.h"
#include "sound_sets.h"
#include "tests/playthrough/support/game_run.h"
#include "tests/playthrough/support/hero_driver.h"
#include "tests/playthrough/support/screens.h"
#include "tests/playthrough/support/stages.h"

using namespace play;

namespace {

constexpr uint64_t CLOCK_START = 0x5EED0065;  // also the game's random seed

bool mode_is(GameMode* m) { return cur_game_mode == m; }
bool screen_is(BaseGuiScreen* s) { return s && cur_game_screen == s; }
bool title_shown() { return mode_is(title_mode) && screen_is(main_menu_screen); }
bool controls_shown() { return mode_is(title_mode) && screen_is(game_controls_screen); }
bool playing() { return mode_is(play_mode) && !game_paused; }
bool upgrades_shown() {
  MenuLayout m;
  return mode_is(upgrade_mode) && read_menu_layout(m) && !m.buttons.empty();
}

// ---- input -----------------------------------------------------------------------------

using Action = std::function<void()>;

Action key_tap(int vk) {
  return [vk] { tap(vk); };
}
Action menu_key() {
  return [] { tap(button_keys[BUTTON_MENU]); };
}

// The pointer onto the current menu's button `i`, or a click on it.
Action onto(size_t i, bool click_it = false) {
  return [i, click_it] {
    MenuLayout m;
    if (!read_menu_layout(m) || m.buttons.size() <= i) {
      ADD_FAILURE() << "no menu item " << i << " on the screen";
      return;
    }
    int x = centre_x(m.buttons[i]), y = centre_y(m.buttons[i]);
    click_it ? click(x, y) : pointer_to(x, y);
  };
}
Action click_on(size_t i) { return onto(i, true); }

// Item `item` of a menu of `items`, its focus on the first: by keys Down and Up (the
// focus moves there and back), Down to the item and Enter; by the mouse the pointer
// over every item, then from another onto the item and a click in one update.
std::vector<Action> choose(FlowInput in, size_t item, size_t items) {
  std::vector<Action> acts;
  if (in == FlowInput::keys) {
    acts = {key_tap(VK_DOWN), key_tap(VK_UP)};
    acts.insert(acts.end(), item, key_tap(VK_DOWN));
    acts.push_back(key_tap(VK_RETURN));
    return acts;
  }
  for (size_t i = 0; i < items; i++)
    acts.push_back(onto(i));
  acts.push_back(onto((item + 1) % items));
  acts.push_back(click_on(item));
  return acts;
}

std::vector<Action> operator+(std::vector<Action> a, const std::vector<Action>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ctrl+F1, the developer key that finishes the level.
std::vector<Action> finish_level() {
  return {[] { key(VK_CONTROL, true); }, key_tap(VK_F1), [] { key(VK_CONTROL, false); }};
}

// One action every other update, then the stage waits for `done`.
Stage acts(const std::string& name, std::vector<Action> actions, std::function<bool()> done, int limit = 60) {
  int count = int(actions.size());
  return {name, limit + 2 * count, [actions, done, count](int n) {
            if (n % 2 == 1 && n / 2 < count)
              actions[size_t(n / 2)]();
            return n >= 2 * count && done();
          }};
}

// ---- the hero ----------------------------------------------------------------------------

HeroDriver driver;
std::vector<std::array<float, 4>> enemies_now;
float exit_box[4];

bool enemy_touched(const float box[4]) {
  for (const auto& e : enemies_now)
    if (boxes_meet(box, e.data(), 0.5f))
      return true;
  return false;
}

// The last boss's box; false once it is gone.
bool last_boss_box(float box[4]) {
  for (int i = 0; i < Boss2_list.size(); i++) {
    GameObj* boss = reinterpret_cast<GameObj*>(Boss2_list[i]);
    if (boss->flags == OBJ_LIVE) {
      _mm_storeu_ps(box, boss->bbox);
      return true;
    }
  }
  return false;
}

Action let_go() {
  return [] { driver.releaseAll(); };
}

// ---- the flows -----------------------------------------------------------------------------

// The events of the last update, as its log lines named them.
std::vector<std::string> last_events;
bool heard(const char* event) { return std::find(last_events.begin(), last_events.end(), event) != last_events.end(); }

// The hero runs into the enemies until it dies; then the game-over screen, and from it
// a new game (by keys) or the title (by the mouse) and a new game from there.
void die_and_start_again(FlowInput in, std::vector<Stage>& s) {
  s.push_back({"the hero dies", 4000, [](int n) {
                 if (n == 0) {
                   driver.shooting = false;
                   driver.setGoal(enemy_touched, nullptr);
                 }
                 enemies_now = live_enemy_boxes();
                 if (mode_is(play_mode))
                   driver.update();
                 return mode_is(gameover_mode);
               }});
  // The game-over screen shows the update after its sound.
  int shown_at = -1;
  s.push_back({"the game-over screen", 100, [shown_at](int n) mutable {
                 if (n == 0)
                   driver.releaseAll();
                 if (shown_at < 0 && heard("game_over"))
                   shown_at = n;
                 return shown_at >= 0 && n >= shown_at + 2;
               }});
  if (in == FlowInput::keys) {
    s.push_back(acts("New game from game over", choose(in, 0, 2), playing));
  } else {
    s.push_back(acts("Main menu from game over", choose(in, 1, 2), title_shown));
    s.push_back(acts("New game from the title, after game over", choose(in, 0, 3), playing));
  }
}

std::vector<Stage> flows(FlowInput in) {
  constexpr int controls_box = 1;  // the panel's others: the hint line, then one key box per button
  std::vector<Stage> s = {
      {"title", 200, [](int n) { return n >= 10 && title_shown(); }},
      acts("Controls from the title", choose(in, 1, 3), controls_shown),
  };
  if (in == FlowInput::keys) {
    // Enter picks the focused box (Left), its own key binds it again, Escape leaves.
    s.push_back(acts("a key bound on Controls",
                     {key_tap(VK_RETURN), [] { tap(button_keys[BUTTON_LEFT]); }, key_tap(VK_DOWN), menu_key()},
                     title_shown));
  } else {
    // The pointer onto Left's box takes its own key; then a click on Back.
    Action onto_box = [] {
      MenuLayout m;
      if (!read_menu_layout(m) || m.others.size() <= size_t(controls_box)) {
        ADD_FAILURE() << "no key box";
        return;
      }
      pointer_to(centre_x(m.others[size_t(controls_box)]), centre_y(m.others[size_t(controls_box)]));
    };
    Action onto_back = [] {
      MenuLayout m;
      if (read_menu_layout(m) && !m.buttons.empty())
        click(centre_x(m.buttons.back()), centre_y(m.buttons.back()));
    };
    s.push_back(acts("a key bound on Controls", {onto_box, [] { tap(button_keys[BUTTON_LEFT]); }, onto_back},
                     title_shown));
  }
  s.push_back(acts("New game from the title", choose(in, 0, 3), playing));
  s.push_back({"play towards the exit", 200, [](int n) {
                 if (n == 0) {
                   EXPECT_TRUE(find_exit_box(exit_box));
                   float cx = (exit_box[0] + exit_box[2]) * 0.5f;
                   driver.shooting = true;
                   driver.setGoal([](const float box[4]) { return boxes_meet(box, exit_box, 2.5f); },
                                  [cx](float x, float) { return std::fabs(x - cx) / 3.6f; });
                 }
                 driver.update();
                 return n >= 120;
               }});
  s.push_back(acts("pause, then Continue", std::vector<Action>{let_go(), menu_key()} + choose(in, 0, 2), playing));
  s.push_back(acts("pause, then the menu key", {menu_key(), menu_key()}, playing));
  s.push_back(acts("pause, then Main menu", std::vector<Action>{menu_key()} + choose(in, 1, 2), title_shown));
  s.push_back(acts("New game again", choose(in, 0, 3), playing));
  s.push_back(acts("the first level 1 finished", std::vector<Action>{let_go()} + finish_level(), upgrades_shown, 400));
  // Three nodes bought or refused, then Continue; by the mouse the pointer rests on a
  // node before its click, or comes onto it with the click.
  std::vector<Action> picks = {key_tap(VK_DOWN), key_tap(VK_RETURN), key_tap(VK_DOWN), key_tap(VK_RETURN),
                               key_tap(VK_DOWN),  key_tap(VK_RETURN), key_tap(VK_UP),   key_tap(VK_UP),
                               key_tap(VK_UP),    key_tap(VK_RETURN)};
  if (in == FlowInput::mouse)
    picks = {onto(1), click_on(1), click_on(2), onto(3), click_on(3), click_on(0)};
  s.push_back(acts("upgrade picks, then Continue", picks, playing));
  die_and_start_again(in, s);
  // Each level finished by the developer key, then Continue on the upgrade screen, the
  // pointer resting on Continue before the click or coming onto it with the click, in
  // turn: by keys past the first boss's level, by the mouse up to the last.
  int last = in == FlowInput::keys ? 6 : LAST_LEVEL;
  for (int level = 1; level < last; level++) {
    std::string next = std::to_string(level + 1);
    s.push_back(acts("level " + std::to_string(level) + " finished", std::vector<Action>{let_go()} + finish_level(),
                     upgrades_shown, 400));
    std::vector<Action> take = {key_tap(VK_RETURN)};
    if (in == FlowInput::mouse)
      take = {onto(level % 2 ? 0 : 1), click_on(0)};
    s.push_back(acts("Continue to level " + next, take, [level] { return playing() && cur_level == level + 1; }));
  }
  if (in == FlowInput::keys) {
    s.push_back(acts("pause, then Main menu, on level 6", std::vector<Action>{menu_key()} + choose(in, 1, 2),
                     title_shown));
  } else {
    // The hero heads for the last boss until it wakes; then the developer key brings it
    // down where the hero hears it, and the victory ends on the title.
    s.push_back({"to the last boss", 3000, [](int n) {
                   if (n == 0) {
                     driver.shooting = false;
                     driver.setGoal(
                         [](const float box[4]) {
                           float boss[4];
                           return last_boss_box(boss) && boxes_meet(box, boss, 100.0f);
                         },
                         nullptr);
                   }
                   driver.update();
                   return heard("boss2_activated");
                 }});
    s.push_back(acts("the last boss falls, the victory", std::vector<Action>{let_go()} + finish_level(), title_shown,
                     600));
  }
  s.push_back(acts("Quit from the title", choose(in, 2, 3), [] { return true; }));
  s.push_back({"quit", 20, [](int) { return false; }});
  return s;
}

}  // namespace

void play_sound_flows(FlowInput in) {
  // Every sound event is logged from the start, the start-up's too (F3 would come
  // after them).
  sound_event_logging = true;
  StageRunner runner(flows(in));
  int result = run_entry({"-fullscr", "-360"}, CLOCK_START, [&](int step) {
    SoundSet set{step, runner.current_name(), sound_events_in(take_log_lines())};
    last_events = set.events;
    if (!set.events.empty()) {
      printf("%s\n", sound_set_line(set).c_str());
      fflush(stdout);
    }
    runner(step);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(runner.current_name(), "quit") << "the game ended from the title's Quit";
}
