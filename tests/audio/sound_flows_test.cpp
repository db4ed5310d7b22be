// Every set of sound events that one update starts, taken from the game as it plays:
// the game goes through its flows by keys and by the mouse (sound_flows.h), each set
// is mixed again with those before it (set_mixer.h), and none may reach full scale
// where the player hears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "set_mixer.h"
#include "sound_flows.h"
#include "sound_sets.h"
#include "tests/playthrough/support/game_run.h"

using namespace play;

namespace {

// Where the mixer clips, as a recording of the device counts it.
constexpr float FULL_SCALE = 0.99f;

// The sets mixed with set `i`, for a message.
std::string company(const std::vector<SoundSet>& run, size_t i) {
  std::string text;
  for (size_t j = window_start(run, i); j < i; j++)
    text += "\n  " + std::to_string(run[i].update - run[j].update) + " updates before: " + event_list(run[j]);
  return text;
}

float dbfs(float x) { return 20.0f * std::log10(std::max(x, 1e-9f)); }

struct FlowRun {
  const char* name;
  const char* child;
};
// By name, so that the test's name stays the same from build to build.
void PrintTo(const FlowRun& run, std::ostream* out) { *out << run.name; }

class SoundFlows : public testing::TestWithParam<FlowRun> {};

}  // namespace

TEST(SoundFlowsChild, ByKeys) {
  GAME_CHILD_ONLY();
  play_sound_flows(FlowInput::keys);
}

TEST(SoundFlowsChild, ByMouse) {
  GAME_CHILD_ONLY();
  play_sound_flows(FlowInput::mouse);
}

TEST_P(SoundFlows, NoSetOfEventsOneUpdateStartsReachesFullScale) {
  GameFolder folder = make_game_folder(std::string("sound_flows_") + GetParam().name);
  GameResult r = run_game(folder, GetParam().child, {"devkeys=1"});
  ASSERT_EQ(r.exit_code, 0) << tail(r.out);
  std::vector<SoundSet> run = read_sound_sets(r.out);
  ASSERT_FALSE(run.empty()) << "the game logged its sound events\n" << tail(r.out);

  SetMixer mixer;
  std::vector<float> loudest = mixer.loudest(run);
  ASSERT_EQ(loudest.size(), run.size());
  EXPECT_GT(mixer.musicPeak(), 0.1f) << "the music was heard";
  // The loudest set of each stage, in the order the stages came.
  std::vector<std::string> stages;
  std::map<std::string, size_t> loudest_of;
  for (size_t i = 0; i < run.size(); i++) {
    EXPECT_LT(loudest[i], FULL_SCALE) << "update " << run[i].update << " [" << run[i].stage
                                      << "]: " << event_list(run[i]) << company(run, i);
    auto [at, fresh] = loudest_of.emplace(run[i].stage, i);
    if (fresh)
      stages.push_back(run[i].stage);
    else if (loudest[i] > loudest[at->second])
      at->second = i;
  }
  printf("%zu sets of sound events; the music's peak %.1f dBFS\n", run.size(), dbfs(mixer.musicPeak()));
  for (const std::string& stage : stages) {
    size_t i = loudest_of[stage];
    printf("  %-48s %6.1f dBFS  %s\n", stage.c_str(), dbfs(loudest[i]), event_list(run[i]).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Input, SoundFlows,
                         testing::Values(FlowRun{"keys", "SoundFlowsChild.ByKeys"},
                                         FlowRun{"mouse", "SoundFlowsChild.ByMouse"}),
                         [](const testing::TestParamInfo<FlowRun>& p) { return std::string(p.param.name); });
