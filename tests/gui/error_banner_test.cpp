// The error banner as a developer reads it, on a headless device of the sizes games are
// played at: a build's and a shader's messages drawn, their pixels read back. Every
// line starts at the left margin and stays on the screen and within the banner, wrapped
// where it is wider; lines the banner cannot hold are counted on its last row; a caret
// stands under the character of its column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/gui/sys_font.h"
#include "engine/gui/visual_log.h"
#include "engine/render/d3d_device.h"
#include "engine/render/dynVBWriter.h"
#include "text_fixture.h"

namespace {

std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& l : list) text += (text.empty() ? "" : "\n") + l;
  return text;
}

std::string repeat(const std::string& block, int times) {
  std::string text;
  for (int i = 0; i < times; i++) text += (text.empty() ? "" : "\n") + block;
  return text;
}

// A compiler's error on a quoted source line: the caret under `column` (from 1).
struct Excerpt {
  std::string quoted, marks;
};
Excerpt excerpt(int line, const std::string& code, int column, const std::string& marks) {
  std::string number = std::to_string(line);
  std::string margin = std::string(5 - number.size(), ' ') + number + " | ";
  return {margin + code, std::string(margin.size() - 2, ' ') + "| " + std::string(column - 1, ' ') + marks};
}

const Excerpt misspelt = excerpt(412, "return stats.maxHealth * WWWWWW + m_healthh;", 35, "^~~~~~~~~");

// The linker's line of 185 characters.
const std::string multiple_definition =
    "/usr/bin/ld: CMakeFiles/gameobj.dir/gameobj/hero.cpp.o:/home/dev/torvane/gameobj/hero.cpp:812: multiple "
    "definition of `h8_dup()'; CMakeFiles/gameobj.dir/gameobj/bomb.cpp.o:bomb.cpp:88: first defined here";

struct Message {
  const char* name;
  std::string text;
  int hidden;  // lines the banner cannot hold, at both sizes
};

const Message messages[] = {
    {"link",
     lines({"/usr/bin/ld: CMakeFiles/gameobj.dir/gameobj/hero.cpp.o: in function `h8_dup()':", multiple_definition,
            "collect2: error: ld returned 1 exit status", "gameobj rebuild failed!!!"}),
     0},
    // One header's error in each of the six sources that include it.
    {"header",
     repeat(lines({"In file included from gameobj/hero.cpp:3:",
                   "gameobj/actor.h:40:5: error: 'Strange' does not name a type",
                   excerpt(40, "Strange thing;", 5, "^~~~~~~").quoted, excerpt(40, "Strange thing;", 5, "^~~~~~~").marks}),
            6),
     20},
    {"shaders",
     repeat(lines({"HLSL 'level.sh', func 'main':", "0:12(5): error: syntax error, unexpected IDENTIFIER",
                   "FAILED to reload shader 'level.sh'"}),
            5),
     11},
    {"caret",
     lines({"gameobj/hero.cpp:412:35: error: 'm_healthh' was not declared in this scope; did you mean 'm_health'?",
            misspelt.quoted, misspelt.marks, "gameobj rebuild failed!!!"}),
     0},
    // One line longer than the banner: its first rows, and the line counted.
    {"endless", std::string(3000, 'e'), 1},
};

bool is_yellow(uint32_t p) { return red(p) > 240 && green(p) > 220 && blue(p) < 40; }

struct Size {
  int width, height;
};

class ErrorBanner : public TextTest, public testing::WithParamInterface<Size> {
protected:
  int W = 0, H = 0, c = 0;
  std::vector<uint32_t> px;

  void SetUp() override {
    TextTest::SetUp();
    W = GetParam().width;
    H = GetParam().height;
    startDevice(W, H);
    init_font();
    c = font_cell_height;
  }
  void TearDown() override {
    set_error_message(nullptr);
    close_font();
    TextTest::TearDown();
  }

  void draw(const std::string& message, const std::string& picture) {
    set_error_message(message.c_str());
    beginFrame(0xFF203040);
    start_draw_text();
    draw_error_message();
    end_draw_text();
    endFrame();
    px = readBackBuffer();
    keepPicture(picture);
  }
  bool yellowAt(int x, int yUp) const { return is_yellow(px[(size_t)(H - 1 - yUp) * W + x]); }
  // Row k of the banner, from the top: its pixels' y (bottom-left origin) from..to.
  int rowBottom(int k) const { return H - c - 2 * c * (k + 1); }
  // The runs of columns with yellow ink in row k: [start, end) each.
  std::vector<std::pair<int, int>> inkRuns(int k) const {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < W; x++) {
      bool ink = false;
      for (int y = rowBottom(k); y < rowBottom(k) + 2 * c && !ink; y++) ink = yellowAt(x, y);
      if (!ink) continue;
      if (!runs.empty() && runs.back().second == x)
        runs.back().second = x + 1;
      else
        runs.push_back({x, x + 1});
    }
    return runs;
  }
  // The layout the banner was drawn with, in its text state.
  void layOut(const std::string& message, ErrorBannerLayout& layout) {
    push_text_state();
    font_scale = 2;
    lay_out_error_banner(message.c_str(), W - 2 * c, ERROR_BANNER_ROWS, layout);
    pop_text_state();
  }
  int widthOf(const std::string& text) {
    push_text_state();
    font_scale = 2;
    int w = 0, h = 0;
    calc_text_size(text.c_str(), -1, w, h);
    pop_text_state();
    return w;
  }
};

std::string without_spaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

TEST_P(ErrorBanner, EveryLineIsReadableWholeWithinTheScreenAndTheBanner) {
  for (const Message& m : messages) {
    SCOPED_TRACE(m.name);
    draw(m.text, "error_banner_" + std::string(m.name) + "_" + std::to_string(H));
    // The pixels: every line from the left margin, nothing past the right one, nothing
    // below the banner.
    int x0 = W, x1 = 0, y0 = H, y1 = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (yellowAt(x, y)) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x + 1);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y + 1);
        }
    EXPECT_EQ(x0, c) << "the lines start at the left margin";
    EXPECT_LE(x1, W - c) << "no line runs off the right edge";
    EXPECT_GE(y0, H - 12 * c) << "nothing runs below the banner";
    EXPECT_LE(y1, H - c);

    // The layout: each shown line whole, in order, every piece on the screen.
    ErrorBannerLayout layout;
    layOut(m.text, layout);
    std::vector<std::string> all;
    for (size_t at = 0;;) {
      size_t end = m.text.find('\n', at);
      all.push_back(m.text.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    EXPECT_EQ(layout.hiddenLines, m.hidden);
    int shown = (int)all.size() - layout.hiddenLines;
    std::vector<std::string> rebuilt(all.size());
    size_t lineStart = 0;
    int line = 0;
    for (const ErrorBannerPiece& p : layout.pieces) {
      while (line + 1 < (int)all.size() && (size_t)p.start >= lineStart + all[line].size() + 1)
        lineStart += all[line++].size() + 1;
      rebuilt[line] += m.text.substr(p.start, p.len);
      std::string piece = m.text.substr(p.start, p.len);
      EXPECT_GE(p.x, 0) << piece;
      EXPECT_LE(p.x + widthOf(piece), W - 2 * c) << piece;
      EXPECT_LT(p.row, layout.rows) << piece;
    }
    for (int i = 0; i < shown; i++) EXPECT_EQ(without_spaces(rebuilt[i]), without_spaces(all[i])) << "line " << i;
    if (m.hidden == 0) continue;

    // The last row counts the lines left out, and shows.
    EXPECT_LT(layout.rows, ERROR_BANNER_ROWS) << "the notice has a row of the banner";
    EXPECT_EQ(std::string(layout.notice.c_str()),
              "(" + std::to_string(m.hidden) + " more line" + (m.hidden == 1 ? "" : "s") + " in the log)");
    std::vector<std::pair<int, int>> notice = inkRuns(layout.rows);
    ASSERT_FALSE(notice.empty()) << "the notice is drawn";
    EXPECT_EQ(notice.front().first, c);
    EXPECT_EQ(notice.back().second - notice.front().first, widthOf(layout.notice.c_str()) - 2)
        << "the notice's ink spans its text, less the last glyph's gap";
  }
}

// The caret under its column: the font is not monospaced, so the marks' own spaces
// would put it elsewhere.
TEST_P(ErrorBanner, TheCaretStandsUnderItsColumn) {
  const Message& m = messages[3];
  draw(m.text, "error_banner_caret_at_" + std::to_string(H));
  ErrorBannerLayout layout;
  layOut(m.text, layout);
  size_t marks = m.text.find(misspelt.marks);
  size_t caret = misspelt.marks.find('^'), bar = misspelt.marks.find('|');
  int caretX = widthOf(misspelt.quoted.substr(0, caret)), barX = widthOf(misspelt.quoted.substr(0, bar));
  int caretRow = -1;
  for (const ErrorBannerPiece& p : layout.pieces)
    if ((size_t)p.start == marks + caret) {
      EXPECT_EQ(p.x, caretX);
      caretRow = p.row;
    }
  ASSERT_GE(caretRow, 0) << "the caret is laid out";
  // On the screen: the bar under the quoted line's bar, then the caret (a glyph's ink
  // starts at its pen).
  std::vector<std::pair<int, int>> runs = inkRuns(caretRow);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, c + barX);
  EXPECT_EQ(runs[1].first, c + caretX);
  EXPECT_GT(std::abs(caretX - widthOf(misspelt.marks.substr(0, caret))), 50)
      << "the column is far from where the marks' own spaces put it";
}

INSTANTIATE_TEST_SUITE_P(Screens, ErrorBanner, testing::Values(Size{1920, 1080}, Size{1280, 720}),
                         [](const testing::TestParamInfo<Size>& s) {
                           return std::to_string(s.param.width) + "x" + std::to_string(s.param.height);
                         });

}  // namespace
