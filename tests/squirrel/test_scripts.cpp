// Conformance suite: each scripts/*.nut runs and must print exactly its .out file; each
// scripts/errors/*.nut must fail and report every line of its .err file.
#include "script_runner.h"
#include "tests/support/file_text.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// Collects the stems of the .nut files directly in `folder` under SQ_TEST_DIR, so "a.nut" gives
// "a"; the .out and .err files beside them are skipped.
static std::vector<std::string> list_scripts(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(std::string(SQ_TEST_DIR) + "/" + folder))
    if (e.path().extension() == ".nut") names.push_back(e.path().stem().string());
  // Sorting fixes the test order, since directory_iterator yields entries in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

class ConformanceScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ConformanceScript, PrintsExpectedOutput) {
  std::string base = std::string(SQ_TEST_DIR) + "/scripts/" + GetParam();
  ScriptResult r = run_script_text(read_file_text(base + ".nut"), GetParam() + ".nut");
  // On failure the runner's error text is shown.
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.out, read_file_text(base + ".out"));
}

// Each stem becomes one test named by the stem itself, so a stem must be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Chapters, ConformanceScript, ::testing::ValuesIn(list_scripts("scripts")),
                         [](const auto& info) { return info.param; });

class ErrorScript : public ::testing::TestWithParam<std::string> {};

TEST_P(ErrorScript, FailsWithDocumentedMessage) {
  std::string base = std::string(SQ_TEST_DIR) + "/scripts/errors/" + GetParam();
  ScriptResult r = run_script_text(read_file_text(base + ".nut"), GetParam() + ".nut");
  EXPECT_FALSE(r.ok);
  std::istringstream expected(read_file_text(base + ".err"));
  std::string line;
  // Each nonblank .err line must appear somewhere in the error text, in any order; only the first
  // 2000 characters are printed when one is missing.
  while (std::getline(expected, line)) {
    if (line.empty()) continue;
    EXPECT_NE(r.err.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << r.err.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorScript, ::testing::ValuesIn(list_scripts("scripts/errors")),
                         [](const auto& info) { return info.param; });
