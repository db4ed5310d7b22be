// The system font's resources and render states: "font.tga" into a texture and a
// glyph table, the shader "font.sh", the layout state and its stack.
#include "engine/gui/sys_font.h"

#include <physfs.h>

#include "engine/core/error_message.h"
#include "engine/core/fatal.h"
#include "engine/core/log.h"
#include "engine/core/utils.h"
#include "engine/core/vfs.h"
#include "engine/core/watch.h"
#include "engine/gui/stats_canvas.h"
#include "engine/render/d3d_device.h"
#include "engine/render/d3d_shaders.h"
#include "engine/render/d3d_states.h"
#include "engine/render/d3d_textures.h"
#include "engine/render/dynVBWriter.h"
#include "engine/render/image.h"

FontGlyph font_glyphs[256];
int font_cell_height = 8;
int font_scale = 1;
int line_gap = 0;
int char_gap = 0;

static float font_texel_scale[2];
static Texture* font_texture = nullptr;
static String font_real_path;  // for the change queries
static FileStamp font_stamp;   // of the file the texture was read from
static Shader* font_shader = nullptr;
static IDirect3DVertexDeclaration9* font_vdecl = nullptr;
static FontBatchState font_batch_state(nullptr, nullptr, 0, nullptr);
static DynArray<TextState> text_state_stack;

static const VDeclElement font_vertex_layout[] = {
    {0, 0, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_POSITION, 0},  // position
    {4, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},   // colour
    {8, 0, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 0},  // texture coordinates, in texels
    VDECL_END,
};

static int scale_for_height(int height) {
  int scale = height / (30 * font_cell_height);
  return scale > 1 ? scale : 1;
}

// The size a TGA header announces, for telling an empty image from a broken file.
static bool read_tga_size(const char* path, int* w, int* h) {
  PHYSFS_File* f = vfs_open_read(path);
  if (!f) return false;
  uint8_t header[18];
  bool ok = PHYSFS_readBytes(f, header, sizeof(header)) == (PHYSFS_sint64)sizeof(header);
  PHYSFS_close(f);
  if (!ok) return false;
  *w = header[12] | header[13] << 8;
  *h = header[14] | header[15] << 8;
  return true;
}

// Byte c's cell: column c mod 16, and its first row counted in delivered order
// (bottom row of the image first), so bytes 0..15 are the top row of the image.
static void build_glyph_table(const DynArray<uint32_t>& pixels, int w) {
  int cellW = w / 16, cellH = font_cell_height;
  for (int c = 0; c < 256; c++) {
    int cx = (c % 16) * cellW, cy = (15 - c / 16) * cellH;
    auto inked = [&](int col) {
      for (int row = cy; row < cy + cellH; row++)
        if (pixels[row * w + col] >> 24) return true;
      return false;
    };
    int left = cx;
    while (left < cx + cellW && !inked(left)) left++;
    if (left == cx + cellW) {
      font_glyphs[c] = {cx, cy, cx + cellW / 2 + 1, cy + cellH};
      continue;
    }
    int right = cx + cellW - 1;
    while (right > left && !inked(right)) right--;
    font_glyphs[c] = {left, cy, right + 1, cy + cellH};
  }
}

using FontError = TempString<160>;

// "font.tga" as a grid of 16 x 16 cells into a new texture, with its pixels; null and
// the reason in `why` when the file cannot be used.
static Texture* read_font_image(DynArray<uint32_t>& pixels, int* w, int* h, FontError& why) {
  ImageReadError reason;
  if (!load_tga("font.tga", w, h, pixels, &reason)) {
    // The reader refuses an image of no pixels; that is a wrong grid, not a lost file.
    if (read_tga_size("font.tga", w, h) && (*w == 0 || *h == 0))
      why.format("expected 16x16 font grid in font.tga, got %dx%d image", *w, *h);
    else
      why.format("can't load font.tga: %s", reason.str);
    return nullptr;
  }
  if (*w == 0 || *h == 0 || *w % 16 || *h % 16) {
    why.format("expected 16x16 font grid in font.tga, got %dx%d image", *w, *h);
    return nullptr;
  }
  Texture* texture = create_texture(*w, *h, 1, 1);
  if (!texture) {
    why.assign("can't create font texture");
    return nullptr;
  }
  int pitch = 0;
  uint8_t* ptr = (uint8_t*)lock_texture(texture, &pitch, 0);
  ASSERT(ptr);
  for (int row = 0; row < *h; row++) memcpy(ptr + (size_t)row * pitch, &pixels[row * *w], (size_t)*w * 4);
  unlock_texture(texture, 0);
  return texture;
}

// The grid's measures and glyphs from the image the font texture now holds.
static void take_font_image(const DynArray<uint32_t>& pixels, int w, int h) {
  font_cell_height = h / 16;
  font_texel_scale[0] = 1.0f / w;
  font_texel_scale[1] = 1.0f / h;
  build_glyph_table(pixels, w);
}

void init_font() {
  DynArray<uint32_t> pixels;
  int w = 0, h = 0;
  FontError why;
  font_real_path = get_real_path("font.tga").c_str();
  font_stamp = vfs_file_stamp("font.tga");  // before the read: a save during it is a change
  font_texture = read_font_image(pixels, &w, &h, why);
  if (!font_texture) fatal("%s", why.c_str());
  take_font_image(pixels, w, h);
  font_scale = scale_for_height(d3d_ht);
  debug("font scale: %d", font_scale);

  font_vdecl = create_vdecl(font_vertex_layout);
  font_shader = create_shader("font.sh", nullptr);
  font_batch_state.shader = font_shader;
  font_batch_state.vdecl = font_vdecl;
  font_batch_state.stride = sizeof(SysFontVertex);
  font_batch_state.texture = font_texture;
  install_stats_canvas();
}

void close_font() {
  remove_stats_canvas();
  font_batch_state.shader = nullptr;
  font_batch_state.vdecl = nullptr;
  font_batch_state.texture = nullptr;
  destroy_shader(font_shader);
  destroy_texture(font_texture);
  font_shader = nullptr;
  font_texture = nullptr;
}

// A file that cannot be used leaves the font as it was and shows why until it loads.
void reload_font() {
  if (!font_texture || !was_real_file_changed(font_real_path.c_str()))
    return;
  FileStamp stamp = vfs_file_stamp("font.tga");
  if (stamp == font_stamp)
    return;
  font_stamp = stamp;
  debug("reloading font.tga");
  DynArray<uint32_t> pixels;
  int w = 0, h = 0;
  FontError why;
  Texture* fresh = read_font_image(pixels, &w, &h, why);
  if (!fresh) {
    debug("%s", why.c_str());
    set_source_error("font.tga", why.c_str());
    return;
  }
  set_source_error("font.tga", nullptr);
  move_texture(font_texture, fresh);  // frees fresh's slot
  take_font_image(pixels, w, h);
}

void update_font_scale() {
  font_scale = scale_for_height(d3d_ht);
  debug("font scale: %d", font_scale);
}

StdRenderBatchState* get_font_batch_state() { return &font_batch_state; }

void push_text_state() { text_state_stack.push() = TextState{line_gap, char_gap, font_scale}; }

void pop_text_state() {
  const TextState& s = text_state_stack.last();
  line_gap = s.line_gap;
  char_gap = s.char_gap;
  font_scale = s.font_scale;
  text_state_stack.remove(text_state_stack.size() - 1, 1);
}

// ---- render states ---------------------------------------------------------------

// Constant 16 maps bottom-left-origin pixels to clip space; 17 turns texels into
// texture coordinates.
static void set_text_states(float texelScaleX, float texelScaleY) {
  set_texture_filter(0, false);
  float W = (float)d3d_wd, H = (float)d3d_ht;
  const float c16[4] = {2 / W, 2 / H, -1 - 0.5f / W, 0.5f / H - 1};
  const float c17[4] = {texelScaleX, texelScaleY, 0, 0};
  set_vs_consts(16, c16, 1);
  set_vs_consts(17, c17, 1);
  set_cull_mode(0);
  set_zenable(false);
  set_zwrite(false);
  set_blend_alpha();
  set_atest(1);
}

static void start_text(Texture* tex, float texelScaleX, float texelScaleY) {
  set_vdecl(font_vdecl);
  set_shader(font_shader);
  set_texture(0, tex);
  set_text_states(texelScaleX, texelScaleY);
  common_vb_writer.start(dyn_vb_draw_prims, D3DPT_TRIANGLELIST, 0, sizeof(SysFontVertex));
}

void start_draw_text() { start_text(font_texture, font_texel_scale[0], font_texel_scale[1]); }

void start_draw_tex_text(Texture* tex, int texWidth, int texHeight) {
  start_text(tex, 1.0f / texWidth, 1.0f / texHeight);
}

void end_draw_text() {
  common_vb_writer.flush(true);
  set_cull_mode(1);
  set_zenable(true);
  set_zwrite(true);
  set_blend_none();
  set_atest(0);
  set_texture_filter(0, true);
}

void end_draw_tex_text() { end_draw_text(); }

void FontBatchState::apply(const BaseRenderBatchState* prev) {
  StdRenderBatchState::apply(prev);
  set_text_states(font_texel_scale[0], font_texel_scale[1]);
}

void FontBatchState::finish() { end_draw_text(); }
