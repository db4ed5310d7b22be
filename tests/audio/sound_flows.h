#pragma once
// The game driven through its menus and screens as a player goes through them, by keys
// or by the mouse: the title and its hover sounds, Controls, New game, the pause menu,
// the upgrade screen's picks and Continue, a death and the game-over screen, the levels
// by the developer key (by keys past the first boss's, by the mouse up to the last
// boss's fall and the victory), Quit. Every sound event is logged, and the events of
// each update are written to the output as one set (sound_sets.h).
enum class FlowInput { keys, mouse };

// Runs the game through the flows; only as the game of a child test (play::run_game).
void play_sound_flows(FlowInput in);
