// The statistics overlay's canvas, drawn with the system font.
#include "engine/gui/stats_canvas.h"

#include "engine/gui/sys_font.h"
#include "engine/render/d3d_device.h"

// Set by init_font and cleared by close_font; while it is false, every overlay draw returns before
// touching the font.
static bool canvas_installed = false;

void install_stats_canvas() { canvas_installed = true; }

void remove_stats_canvas() { canvas_installed = false; }

bool sys_font_stats_canvas_size(int* width, int* height, int* cellHeight) {
  // When closed, the outputs are left untouched.
  if (!canvas_installed)
    return false;
  *width = d3d_wd;
  *height = d3d_ht;
  *cellHeight = font_cell_height;
  return true;
}

// Overwrites the font's shared layout globals; callers restore them with push_text_state and
// pop_text_state around it, as the overlay does.
void sys_font_set_text_layout(int lineSpacing, int charSpacing, int fontScale) {
  line_gap = lineSpacing;
  char_gap = charSpacing;
  font_scale = fontScale;
}
