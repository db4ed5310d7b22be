#pragma once
// The statistics overlay's canvas: the system font's text and rectangles and the back
// buffer's size, open from init_font, once the font exists, to close_font.

void install_stats_canvas();
void remove_stats_canvas();
// While the canvas is open: the back buffer's size and the system font's cell height,
// and true; false otherwise.
bool sys_font_stats_canvas_size(int* width, int* height, int* cellHeight);
// The overlay's layout of text: line and character spacing and the font scale.
void sys_font_set_text_layout(int lineSpacing, int charSpacing, int fontScale);
