// Shaders, vertex layouts and render states of distance-field text and icons.
#include <cstring>

#include "engine/core/log.h"
#include "engine/gui/dist_font.h"
#include "engine/gui/dist_shape.h"
#include "engine/render/d3d_device.h"
#include "engine/render/d3d_shaders.h"
#include "engine/render/d3d_states.h"
#include "engine/render/d3d_textures.h"

// All four stay null until init_dist_fonts and init_dist_icons run; a set loaded before then gets
// no batch state, and its draws go to log_missing_batch_state.
Shader* dist_font_shader = nullptr;
IDirect3DVertexDeclaration9* dist_font_vdecl = nullptr;
Shader* dist_icon_shader = nullptr;
IDirect3DVertexDeclaration9* dist_icon_vdecl = nullptr;

// Offsets follow DistTextVertex in the order renderText fills it: x, y, colour, colour2, u, v,
// shape.
static const VDeclElement dist_text_layout[] = {
    {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_POSITION, 0},     // position
    {8, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},      // colour
    {12, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1},     // second colour
    {16, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},    // texture coordinates
    {24, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TEXCOORD, 1},  // shape
    VDECL_END,
};

// The shape colour sits between c0 and the texture coordinates, matching how renderIcon fills
// DistIconVertex.
static const VDeclElement dist_icon_layout[] = {
    {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_POSITION, 0},     // position
    {8, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},      // c0
    {12, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1},     // shape
    {16, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},    // texture coordinates
    {24, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TEXCOORD, 1},  // c1
    {28, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TEXCOORD, 2},  // c2
    {32, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TEXCOORD, 3},  // c3
    {36, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TEXCOORD, 4},  // c4
    VDECL_END,
};

void init_dist_fonts() {
  dist_font_vdecl = create_vdecl(dist_text_layout);
  dist_font_shader = create_shader("distfont.sh", nullptr);
}

void init_dist_icons() {
  dist_icon_vdecl = create_vdecl(dist_icon_layout);
  dist_icon_shader = create_shader("disticon.sh", nullptr);
}

void start_dist_font_render() {
  float w = (float)d3d_wd, h = (float)d3d_ht;
  // Built from d3d_wd and d3d_ht at call time. Example: w = 800 gives 0.0025 and -1.000625.
  const float c16[4] = {2 / w, -2 / h, -1 - 0.5f / w, 1 + 0.5f / h};
  set_vs_consts(16, c16, 1);
  set_cull_mode(0);
  set_zenable(false);
  set_zwrite(false);
  set_blend_prealpha();
  set_atest(0);
  set_texture_address(0, 0, -1, -1);
}

// Alpha test and texture addressing are left as start_dist_font_render set them.
void end_dist_font_render() {
  set_cull_mode(1);
  set_zenable(true);
  set_zwrite(true);
  set_blend_none();
}

void log_missing_batch_state(const char* caller) {
  // One line per caller for the whole run: a frame loop would repeat it forever.
  static const char* logged[4];
  // The table holds four callers: a fifth distinct caller finds every slot taken and is never
  // logged. The caller's pointer is kept, so it must outlive the run, as the literals passed here
  // do.
  for (const char*& l : logged) {
    if (l && strcmp(l, caller) == 0) return;
    if (!l) {
      l = caller;
      debug("%s: no batch state (font loaded before its shader, or not loaded); nothing drawn", caller);
      return;
    }
  }
}
