// The statistics overlay's layout: the text and rectangles it hands the system font,
// recorded on their way (the program is linked with --wrap for draw_text, draw_rect and
// get_free_texmem), and on a headless device its texts as the font places them.
#include "engine/gui/stats_overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/gui_hooks.h"
#include "engine/gui/stats_canvas.h"
#include "engine/gui/sys_font.h"
#include "engine/render/d3d_device.h"
#include "text_fixture.h"

namespace {

struct DrawnText {
  std::string text;
  int x, y, alignX, alignY;
  D3dColor color;
  int scale, lineGap, charGap;  // the text state it was drawn with
};
struct DrawnRect {
  int x0, y0, x1, y1;
  D3dColor color;
};
std::vector<DrawnText> texts;
std::vector<DrawnRect> rects;
bool to_font = false;        // the calls reach the system font too (a device runs)
unsigned free_texmem = 0;    // what the device reports, in bytes

}  // namespace

extern "C" void __real__Z9draw_textPKciiiiij(const char* text, int len, int x, int y, int alignX, int alignY,
                                              D3dColor color);
extern "C" void __wrap__Z9draw_textPKciiiiij(const char* text, int len, int x, int y, int alignX, int alignY,
                                              D3dColor color) {
  texts.push_back({len < 0 ? std::string(text) : std::string(text, (size_t)len), x, y, alignX, alignY, color,
                   font_scale, line_gap, char_gap});
  if (to_font)
    __real__Z9draw_textPKciiiiij(text, len, x, y, alignX, alignY, color);
}

extern "C" void __real__Z9draw_rectiiiij(int x0, int y0, int x1, int y1, D3dColor color);
extern "C" void __wrap__Z9draw_rectiiiij(int x0, int y0, int x1, int y1, D3dColor color) {
  rects.push_back({x0, y0, x1, y1, color});
  if (to_font)
    __real__Z9draw_rectiiiij(x0, y0, x1, y1, color);
}

extern "C" unsigned __wrap__Z15get_free_texmemv() { return free_texmem; }

namespace {

// An open canvas of the given size without a device: an 8-pixel font cell, 5 MB of
// free texture memory and a 60 Hz update step. The text state and the screen are
// put back afterwards.
struct RecordingCanvas {
  int savedWidth = d3d_wd, savedHeight = d3d_ht, savedCell = font_cell_height;
  TextState savedText = {line_gap, char_gap, font_scale};

  RecordingCanvas(int width, int height) {
    texts.clear();
    rects.clear();
    d3d_wd = width;
    d3d_ht = height;
    font_cell_height = 8;
    free_texmem = 5u << 20;
    gui_hooks.get_update_step_usec = [] { return 16666; };
    install_stats_canvas();
  }
  ~RecordingCanvas() {
    remove_stats_canvas();
    gui_hooks = GuiHooks{};
    d3d_wd = savedWidth;
    d3d_ht = savedHeight;
    font_cell_height = savedCell;
    line_gap = savedText.line_gap;
    char_gap = savedText.char_gap;
    font_scale = savedText.font_scale;
  }
};

// The first text drawn with these characters (and at this x when one is given).
const DrawnText* find_text(const char* text, int x = -1) {
  for (const DrawnText& t : texts)
    if (t.text == text && (x < 0 || t.x == x))
      return &t;
  return nullptr;
}

TEST(OverlayLayout, DrawsOnlyWhileTheCanvasIsOpenAndPutsTheTextStateBack) {
  {
    // Before the font exists and after it is closed.
    RecordingCanvas closed(400, 400);
    remove_stats_canvas();
    int ring[STATS_RING_SIZE] = {};
    UpdateStatsTracker tracker("closed");
    draw_update_stats();
    draw_stats_graph(ring, 0, 1000, 1000, false);
    draw_tracker_stats();
    draw_tracker_legend(&tracker, 0);
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(rects.empty());
  }

  RecordingCanvas open(400, 400);
  line_gap = 3;
  char_gap = 1;
  font_scale = 5;
  draw_update_stats();
  ASSERT_FALSE(texts.empty());
  EXPECT_FALSE(rects.empty());
  for (const DrawnText& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(t.lineGap, 0);
    EXPECT_EQ(t.charGap, 0);
    EXPECT_EQ(t.scale, 1);  // 400 high: below two 40-cell heights
  }
  EXPECT_EQ(line_gap, 3);
  EXPECT_EQ(char_gap, 1);
  EXPECT_EQ(font_scale, 5);
}

TEST(OverlayLayout, StatsGraphBarsBandAndTheOneLabel) {
  // 400 x 400: bars 2 pixels wide, the graph 100 high.
  RecordingCanvas canvas(400, 400);
  int ring[STATS_RING_SIZE] = {};

  // All zeros: the band up to the limit, and the first bar labelled "0".
  draw_stats_graph(ring, 0, 1000, 1000, false);
  ASSERT_EQ(rects.size(), 2u + STATS_RING_SIZE);
  EXPECT_EQ(rects[0].x0, 0);
  EXPECT_EQ(rects[0].x1, 200);
  EXPECT_EQ(rects[0].y1, 100);
  EXPECT_EQ(rects[0].color, 0x40000000u);
  EXPECT_EQ(rects[1].y1, 50);
  EXPECT_EQ(rects[1].color, 0x20008000u);
  // Bar 0 is the oldest at write position 0: half-bright green.
  EXPECT_EQ(rects[2].x0, 2);
  EXPECT_EQ(rects[2].x1, 4);
  EXPECT_EQ(rects[2].y1, 0);
  EXPECT_EQ(rects[2].color, 0xFF004000u);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "0");
  EXPECT_EQ(texts[0].x, 2);
  EXPECT_EQ(texts[0].y, 50);
  EXPECT_EQ(texts[0].alignX, -1);
  EXPECT_EQ(texts[0].alignY, -1);

  // A sample beyond twice the reference is drawn at full height in red; only the
  // first of two equal maxima is labelled; a limit above 2 * reference has no band.
  texts.clear();
  rects.clear();
  ring[3] = 5000;
  ring[7] = 5000;
  ring[4] = 500;
  draw_stats_graph(ring, 0, 1000, 2001, true);
  ASSERT_EQ(rects.size(), 1u + STATS_RING_SIZE);
  EXPECT_EQ(rects[0].x0, 200);
  const DrawnRect& bar3 = rects[1 + 3];
  EXPECT_EQ(bar3.x0, 200 + 1 + 1 + 3 * 2);
  EXPECT_EQ(bar3.y1, 100);
  EXPECT_EQ(bar3.color, 0xFF420000u);  // red 0.5 * (3 * 0.005 + 0.5)
  EXPECT_EQ(rects[1 + 4].y1, 25);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "5000");
  EXPECT_EQ(texts[0].x, 208);
  EXPECT_EQ(texts[0].y, 100);
  EXPECT_EQ(texts[0].alignX, 1);
}

TEST(OverlayLayout, PanelFiguresAndGpuRowsOnlyWhenAvailable) {
  // 640 high: font scale 640 / (40 * 8) = 2, line height 16.
  RecordingCanvas canvas(1000, 640);
  for (int i = 0; i < STATS_RING_SIZE; i++) {
    frame_time_ring[i] = 7;
    update_time_ring[i] = 3;
    gpu_activity_ring[i] = -1;
  }
  frame_time_ring[10] = 120;
  last_fps = 60;
  draw_update_stats();
  for (const DrawnText& t : texts)
    EXPECT_EQ(t.scale, 2) << t.text;
  const DrawnText* fps = find_text("60", 1000);
  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->x, 1000);
  EXPECT_EQ(fps->y, 640);
  EXPECT_EQ(fps->alignX, 1);
  EXPECT_EQ(fps->alignY, 1);
  const DrawnText* label = find_text("FPS");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->x, 1000 - 11 * 16);
  const DrawnText* update = find_text("update\ntime");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->y, 640 - (6 * 8 + 4) * 2);
  EXPECT_EQ(update->alignY, 0);
  const DrawnText* frameMax = find_text("120", 1000);
  ASSERT_TRUE(frameMax);
  EXPECT_EQ(frameMax->y, 640 - (8 + 4) * 2);
  const DrawnText* frameAvg = find_text("08", 1000);  // (7 * 99 + 120 + 50) / 100
  ASSERT_TRUE(frameAvg);
  EXPECT_EQ(frameAvg->y, 640 - (2 * 8 + 4) * 2);
  EXPECT_TRUE(find_text("  5 MB", 1000));
  EXPECT_FALSE(find_text("GPU\nload"));
  for (const DrawnText& t : texts)
    EXPECT_EQ(t.text.find('%'), std::string::npos) << t.text;

  texts.clear();
  for (int i = 0; i < STATS_RING_SIZE; i++)
    gpu_activity_ring[i] = 40;
  gpu_activity_ring[0] = 90;
  draw_update_stats();
  const DrawnText* gpu = find_text("GPU\nload");
  ASSERT_TRUE(gpu);
  EXPECT_EQ(gpu->y, 640 - (11 * 8 + 4) * 2);
  const DrawnText* gpuMax = find_text(" 90%", 1000);
  ASSERT_TRUE(gpuMax);
  EXPECT_EQ(gpuMax->y, 640 - 10 * 16);
  EXPECT_TRUE(find_text(" 41%", 1000));  // (40 * 99 + 90 + 50) / 100
}

UpdateStatsTracker gamma("gamma");  // listed for the rest of the run, so not a local

TEST(OverlayLayout, StackedGraphOtherRowAndDivisor) {
  gamma.start();
  for (UpdateStatsTracker* t : update_stats_trackers)
    memset(t->samples, 0, sizeof(t->samples));
  int n = update_stats_trackers.size();
  ASSERT_EQ(update_stats_trackers[n - 1], &gamma);
  // 400 x 400: font scale 1, line height 8, bars 2 wide, graph 100 high.
  RecordingCanvas canvas(400, 400);

  // Trackers above the update time: "other" goes negative and its segment is
  // empty; the trackers' stack starts at 0 and is not clipped at the top.
  for (int j = 0; j < STATS_RING_SIZE; j++) {
    update_time_ring[j] = 100;
    gamma.samples[j] = 150;
  }
  draw_tracker_stats();
  int perSlot = 1 + n;
  ASSERT_EQ(rects.size(), 1u + (size_t)(STATS_RING_SIZE * perSlot));
  EXPECT_EQ(rects[0].x1, 200);
  const DrawnRect& otherSeg = rects[1];
  EXPECT_EQ(otherSeg.y0, 0);
  EXPECT_EQ(otherSeg.y1, 0);
  const DrawnRect& gammaSeg = rects[2];  // the last listed tracker stacks first
  EXPECT_EQ(gammaSeg.y0, 0);
  EXPECT_EQ(gammaSeg.y1, 150);
  EXPECT_EQ(gammaSeg.x1, 2);
  // Legend: listed trackers from h + (n + 3) L down, then "other", then the total.
  const DrawnText* name = find_text("gamma");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->x, 15 * 8);
  EXPECT_EQ(name->y, 100 + (n + 3) * 8 - (n - 1) * 8);
  EXPECT_EQ(name->color, gamma.color);
  const DrawnText* other = find_text("other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->y, 100 + 3 * 8);
  const DrawnText* total = find_text("total");
  ASSERT_TRUE(total);
  EXPECT_EQ(total->y, 100 + 2 * 8);
  EXPECT_EQ(total->color, 0xFFFFFFFFu);

  // An idle update ring divides by 1, so a 1-microsecond sample fills the graph.
  rects.clear();
  for (int j = 0; j < STATS_RING_SIZE; j++) {
    update_time_ring[j] = 0;
    gamma.samples[j] = 1;
  }
  draw_tracker_stats();
  EXPECT_EQ(rects[2].y1, 100);
}

// ---- on a device, with the system font ----------------------------------------------

class OverlayOnScreen : public TextTest {
 protected:
  void TearDown() override {
    to_font = false;
    gui_hooks = GuiHooks{};
    close_font();
    TextTest::TearDown();
  }
};

// Where the font puts a recorded text: bottom-left origin; the gap after the last
// glyph holds the shadow, the row below too.
struct TextBox {
  int x0, y0, x1, y1;
};
TextBox box_of(const DrawnText& t) {
  TextState now = {line_gap, char_gap, font_scale};
  line_gap = t.lineGap;
  char_gap = t.charGap;
  font_scale = t.scale;
  int w = 0, h = 0;
  calc_text_size(t.text.c_str(), (int)t.text.size(), w, h);
  line_gap = now.line_gap;
  char_gap = now.char_gap;
  font_scale = now.font_scale;
  int left = t.x - ((t.alignX + 1) * w) / 2;
  int bottom = t.y + t.lineGap - ((t.alignY + 1) * h) / 2;
  return {left, bottom - 1, left + w, bottom + h};
}

TEST_F(OverlayOnScreen, TextsStayOnA1920x1080Screen) {
  startDevice(1920, 1080);
  init_font();
  // The widest figures the panel shows: six-digit frame times, GPU load present.
  free_texmem = 4095u << 20;
  gui_hooks.get_update_step_usec = [] { return 50000; };
  for (int i = 0; i < STATS_RING_SIZE; i++) {
    frame_time_ring[i] = 999999 - i;
    update_time_ring[i] = 99999 - i;
    gpu_activity_ring[i] = 100;
  }
  last_fps = 9999;
  texts.clear();
  to_font = true;
  beginFrame(0xFF404040);
  start_draw_text();
  draw_update_stats();
  end_draw_text();
  endFrame();
  keepPicture("stats_overlay_1080");

  ASSERT_GE(texts.size(), 20u);
  for (const DrawnText& t : texts) {
    SCOPED_TRACE("\"" + t.text + "\"");
    TextBox box = box_of(t);
    EXPECT_GE(box.x0, 0);
    EXPECT_GE(box.y0, 0);
    EXPECT_LE(box.x1, 1920);
    EXPECT_LE(box.y1, 1080);
  }
}

}  // namespace
