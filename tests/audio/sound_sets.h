#pragma once
// The sound events a run of the game started, update by update, as its log names them
// with sound-event logging on: the events of one update are one set, which reach the
// mixer together. The game's side writes each set as a line of its output; the test's
// side reads the lines back.
#include <string>
#include <vector>

struct SoundSet {
  int update = 0;     // the update that started them
  std::string stage;  // what the player was doing
  std::vector<std::string> events;
};

// The events named by the log's "sound event 'NAME'" lines, in order.
std::vector<std::string> sound_events_in(const std::vector<std::string>& log_lines);

// A set as one line of output ("sound set 12 [stage]: ui_click new_game"), and every
// such line of an output, in order.
std::string sound_set_line(const SoundSet& set);
std::vector<SoundSet> read_sound_sets(const std::string& output);

// The events as the line lists them ("ui_click new_game").
std::string event_list(const SoundSet& set);
