/*
 * Turns sound-event log lines into event names, and moves SoundSet values to and from single
 * output lines; read_sound_sets parses the format sound_set_line writes, using the same SET_MARK
 * prefix.
 */
#include "sound_sets.h"

#include <sstream>

namespace {

const std::string EVENT_MARK = "| sound event '";
const std::string SET_MARK = "sound set ";

}  // namespace

std::vector<std::string> sound_events_in(const std::vector<std::string>& log_lines) {
  std::vector<std::string> events;
  for (const std::string& line : log_lines) {
    size_t at = line.find(EVENT_MARK);
    if (at == std::string::npos)
      continue;
    // The name runs up to the next quote; a line without a closing quote is skipped.
    size_t from = at + EVENT_MARK.size(), to = line.find('\'', from);
    if (to != std::string::npos)
      events.push_back(line.substr(from, to - from));
  }
  return events;
}

std::string event_list(const SoundSet& set) {
  std::string text;
  for (const std::string& e : set.events)
    text += (text.empty() ? "" : " ") + e;
  return text;
}

std::string sound_set_line(const SoundSet& set) {
  return SET_MARK + std::to_string(set.update) + " [" + set.stage + "]: " + event_list(set);
}

std::vector<SoundSet> read_sound_sets(const std::string& output) {
  std::vector<SoundSet> sets;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, SET_MARK.size(), SET_MARK) != 0)
      continue;
    // The last "]: " ends the stage, so "sound set 12 [menu]: ui_click new_game" gives update 12,
    // stage "menu", events ui_click and new_game.
    size_t open = line.find(" [", SET_MARK.size()), close = line.rfind("]: ");
    if (open == std::string::npos || close == std::string::npos || close < open)
      continue;
    SoundSet set;
    set.update = std::stoi(line.substr(SET_MARK.size(), open - SET_MARK.size()));
    set.stage = line.substr(open + 2, close - open - 2);
    std::istringstream names(line.substr(close + 3));
    for (std::string name; names >> name;)
      set.events.push_back(name);
    // A line with no names is dropped, so a set written with no events does not come back.
    if (!set.events.empty())
      sets.push_back(set);
  }
  return sets;
}
