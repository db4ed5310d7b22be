// The device: state, draws, clears, render targets, copies and presenting.
#include "platform/d3d9/d3d9_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Set by init once the GL context exists and cleared by shutdown only while it still points at
// that device, so it holds the device initialised most recently that has not been shut down.
D3d9Device* d3d9_live_device = nullptr;

// Binds to the layer's own uniform block (binding 2) of every shader (data/d3d9.inc).
struct LayerUniforms {
  // apply_draw_state fills this from the viewport, using -(1 - 1/128) / height for the vertical
  // term rather than a whole -1 / height. Either term is 0 when that viewport dimension is 0.
  float pixel_offset[4];  // clip-space shift per unit of w: (1/vp width, -1/vp height)
  // Written by alpha_test_range, and only while alpha_test_active holds; otherwise all four stay
  // zero.
  float alpha_test[4];    // alphas that pass: from, up to, outside (1 for "not equal"), unused
};

// Reference-counted assignment into a slot. Assigning the object the slot already holds does
// nothing. Otherwise the new object gains its reference before the old one loses its own, and a
// null on either side is skipped.
template <class T>
static void set_ref(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Each entry point below that issues GL calls does this first, because GL acts on whichever
// context is current and a process may hold more than one device.
void D3d9Device::make_current() const { gl_context_make_current(ctx); }

// Turns a Direct3D multisample request into a GL sample count, where 0 means no multisampling.
// NONMASKABLE uses 2 << min(quality, 4): quality 0 gives 2, 1 gives 4, 2 gives 8, and 4 or more
// gives 32. Any other type counts as its own enum value, so D3DMULTISAMPLE_4_SAMPLES gives 4.
// Every result is capped at the GL_MAX_SAMPLES read in init.
int D3d9Device::samples_for(D3DMULTISAMPLE_TYPE ms, DWORD quality) const {
  if (ms == D3DMULTISAMPLE_NONE) return 0;
  int samples = ms == D3DMULTISAMPLE_NONMASKABLE ? 2 << std::min<DWORD>(quality, 4) : (int)ms;
  return std::min(samples, (int)max_samples);
}

// Makes the back buffer as an A8R8G8B8 render-target texture of bb_width by bb_height through the
// owner's CreateTexture. It also rebuilds front_copy at the same size, which PresentEx copies into
// and GetFrontBufferData reads back. If CreateTexture fails, it returns false and back_buffer
// stays null.
bool D3d9Device::create_back_buffer() {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(owner->CreateTexture(bb_width, bb_height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                  nullptr)))
    return false;
  // The reference CreateTexture handed out is kept here and given back in release_back_buffer.
  back_buffer = t;
  // The old front copy is deleted before its replacement is made. GL ignores the name 0, so this
  // is harmless on the first call.
  glDeleteTextures(1, &front_copy);
  glCreateTextures(GL_TEXTURE_2D, 1, &front_copy);
  glTextureStorage2D(front_copy, 1, GL_RGBA8, bb_width, bb_height);
  front_width = bb_width;
  front_height = bb_height;
  return true;
}

// The targets and the depth surface are dropped before the back buffer itself, because targets[0]
// normally wraps it. Setting fbo_dirty makes the next apply_framebuffer rebuild its attachments
// instead of keeping images that were released.
void D3d9Device::release_back_buffer() {
  for (auto& t : targets) set_ref<IDirect3DSurface9>(t, nullptr);
  set_ref<IDirect3DSurface9>(depth, nullptr);
  if (back_buffer) back_buffer->Release();
  back_buffer = nullptr;
  fbo_dirty = true;
}

// Puts the device into its starting state. Every render and sampler state is zeroed before the
// listed values are set. Textures, vertex input, shaders and targets are unbound, and transforms
// become identity. Every dirty flag is raised, so the next draw re-sends everything to GL.
void D3d9Device::set_defaults() {
  std::memset(rs, 0, sizeof(rs));
  // The depth test starts on only when the present parameters asked for an automatic depth-stencil
  // buffer.
  rs[D3DRS_ZENABLE] = pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = 2;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  // Stencil read and write masks start with every bit set.
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs_dirty = true;
  // Each sampler starts with wrap addressing and point filtering, with no mip filtering and
  // anisotropy 1. The zeroed border colour and LOD bias bits mean black and a bias of 0.0f.
  for (int s = 0; s < D3D9_SAMPLERS; s++) {
    DWORD* v = ss[s];
    std::memset(v, 0, sizeof(ss[s]));
    v[D3DSAMP_ADDRESSU] = v[D3DSAMP_ADDRESSV] = v[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    v[D3DSAMP_MAGFILTER] = v[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    v[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    v[D3DSAMP_MAXANISOTROPY] = 1;
    ss_dirty[s] = true;
    set_ref<IDirect3DTexture9>(textures[s], nullptr);
  }
  // Each matrix is zeroed and then given ones on its diagonal, which makes it identity.
  for (D3DMATRIX& m : transforms) {
    std::memset(&m, 0, sizeof(m));
    for (int i = 0; i < 4; i++) m.m[i][i] = 1;
  }
  set_ref<IDirect3DVertexDeclaration9>(vdecl, nullptr);
  fvf = 0;
  for (StreamBinding& s : streams) {
    set_ref<IDirect3DVertexBuffer9>(s.vb, nullptr);
    // The buffer is released through set_ref before the whole binding is replaced, so offset,
    // stride and frequency return to their defaults too.
    s = StreamBinding{};
  }
  set_ref<IDirect3DIndexBuffer9>(indices, nullptr);
  set_ref<IDirect3DVertexShader9>(vs, nullptr);
  set_ref<IDirect3DPixelShader9>(ps, nullptr);
  pipeline_dirty = true;
  for (auto& t : targets) set_ref<IDirect3DSurface9>(t, nullptr);
  // A device whose back buffer could not be made (too large, say) is released without
  // one: there is nothing to target then.
  if (back_buffer) targets[0] = make_texture_surface(back_buffer, 0);
  set_ref<IDirect3DSurface9>(depth, nullptr);
  fbo_dirty = true;
  // The viewport covers the whole back buffer with depth 0 to 1, and the scissor rectangle matches
  // it.
  viewport = {0, 0, (DWORD)bb_width, (DWORD)bb_height, 0.0f, 1.0f};
  scissor = {0, 0, bb_width, bb_height};
}

// Creates the GL context for the focus window and the GL objects the device keeps for its
// lifetime, then hands off to reset for the back buffer and default state. If the context cannot
// be made, it returns false before any GL call.
bool D3d9Device::init(HWND focus, D3DPRESENT_PARAMETERS* params) {
  window = focus;
  ctx = gl_context_create(focus);
  if (!ctx) return false;
  d3d9_live_device = this;
  make_current();
  // The upper-left origin makes row 0 of every render target the top of the picture. Depth 0 to 1
  // is Direct3D's clip-space range. The cull-mode mapping, the half-pixel shift and
  // gl_context_swap's flipped blit all assume this setting.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Read once here; samples_for caps every request at this value.
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  glCreateFramebuffers(1, &fbo);
  glCreateFramebuffers(1, &blit_read);
  glCreateFramebuffers(1, &blit_draw);
  glCreateVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glCreateProgramPipelines(1, &pipeline);
  glBindProgramPipeline(pipeline);
  // One sampler object per Direct3D sampler stays bound to its unit for good; apply_draw_state
  // only changes its parameters.
  glCreateSamplers(D3D9_SAMPLERS, samplers);
  for (int i = 0; i < D3D9_SAMPLERS; i++) glBindSampler(i, samplers[i]);
  glCreateBuffers(1, &ubo_vs);
  glCreateBuffers(1, &ubo_ps);
  glCreateBuffers(1, &ubo_layer);
  // Bindings 0, 1 and 2 hold the vertex constants, pixel constants and the layer's own block, in
  // the order the shaders declare them.
  glNamedBufferData(ubo_vs, sizeof(vs_consts), vs_consts, GL_STREAM_DRAW);
  glNamedBufferData(ubo_ps, sizeof(ps_consts), ps_consts, GL_STREAM_DRAW);
  glNamedBufferData(ubo_layer, sizeof(LayerUniforms), nullptr, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo_vs);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, ubo_ps);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, ubo_layer);
  glCreateBuffers(1, &up_buffer);
  // The shared ring for streamed vertex buffers holds 16u << 20 = 16,777,216 bytes.
  stream_ring_init(stream, 16u << 20);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_FRAMEBUFFER_SRGB);
  // The one declaration behind SetFVF(D3DFVF_XYZ): a single float3 position in stream 0 at offset
  // 0. apply_vertex_input falls back to it when no declaration is set.
  const D3DVERTEXELEMENT9 xyz[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  owner->CreateVertexDeclaration(xyz, &fvf_xyz_decl);
  // A failed reset fails init. The context then remains, and shutdown still tears it down.
  return reset(params);
}

// Rebuilds the back buffer for new present parameters and returns the device to its defaults. The
// size comes from the parameters first, then from the window's drawable, then 1280x720. The chosen
// size is also written back into the caller's parameters. For example, a 0x0 request on a
// 1920x1080 drawable yields 1920x1080 in both pp and params.
bool D3d9Device::reset(D3DPRESENT_PARAMETERS* params) {
  make_current();
  release_back_buffer();
  pp = *params;
  int w = pp.BackBufferWidth, h = pp.BackBufferHeight;
  if (w <= 0 || h <= 0) {
    gl_context_drawable_size(ctx, &w, &h);
    // Headless, and with no client rectangle, the drawable size stays 0, so the fixed size is
    // used.
    if (w <= 0 || h <= 0) {
      w = 1280;
      h = 720;
    }
  }
  // Only the recorded format changes here; create_back_buffer always makes A8R8G8B8.
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferWidth = params->BackBufferWidth = w;
  pp.BackBufferHeight = params->BackBufferHeight = h;
  bb_width = w;
  bb_height = h;
  // On failure, set_defaults is skipped and back_buffer stays null. ResetEx reports this as a lost
  // device.
  if (!create_back_buffer()) return false;
  set_defaults();
  return true;
}

// Does nothing without a context, so the destructor can run it after an earlier shutdown or a
// failed init. The context is made current first because every release below issues GL calls. The
// context itself is destroyed last.
void D3d9Device::shutdown() {
  if (!ctx) return;
  make_current();
  // set_defaults releases everything bound and rebinds targets[0] to the back buffer. The next
  // line then drops that binding along with the back buffer.
  set_defaults();
  release_back_buffer();
  if (fvf_xyz_decl) fvf_xyz_decl->Release();
  fvf_xyz_decl = nullptr;
  glDeleteFramebuffers(1, &fbo);
  glDeleteFramebuffers(1, &blit_read);
  glDeleteFramebuffers(1, &blit_draw);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgramPipelines(1, &pipeline);
  glDeleteSamplers(D3D9_SAMPLERS, samplers);
  GLuint buffers[] = {ubo_vs, ubo_ps, ubo_layer, up_buffer};
  // The three uniform buffers and the buffer for draws from user memory are deleted in one call.
  glDeleteBuffers(4, buffers);
  stream_ring_release(stream);
  glDeleteTextures(1, &front_copy);
  gl_context_destroy(ctx);
  ctx = nullptr;
  if (d3d9_live_device == this) d3d9_live_device = nullptr;
}

IDirect3DDevice9Ex::~IDirect3DDevice9Ex() {
  if (impl) impl->shutdown();
  delete impl;
}

// ---- applying state -----------------------------------------------------------------

bool D3d9Device::apply_framebuffer() {
  // Attachments are rebuilt only when something changed them. The framebuffer is still bound and
  // checked on every call, so draws and clears refuse an incomplete set of targets.
  if (fbo_dirty) {
    GLenum bufs[D3D9_RENDER_TARGETS];
    int n = 0;
    for (int i = 0; i < D3D9_RENDER_TARGETS; i++) {
      GlImage img;
      GLenum att = GL_COLOR_ATTACHMENT0 + i;
      // An empty slot, or a surface without a GL image, detaches that attachment point.
      bool have = targets[i] && surface_gl_image(targets[i], &img);
      if (!have) glNamedFramebufferTexture(fbo, att, 0, 0);
      else if (img.renderbuffer) glNamedFramebufferRenderbuffer(fbo, att, GL_RENDERBUFFER, img.name);
      else glNamedFramebufferTexture(fbo, att, img.name, img.level);
      // Unused slots get GL_NONE, and n ends one past the highest attached slot. With targets 0
      // and 2, for example, bufs is {ATT0, NONE, ATT2} and n is 3. With nothing attached the count
      // is still 1, and bufs[0] is GL_NONE.
      bufs[i] = have ? att : GL_NONE;
      if (have) n = i + 1;
    }
    glNamedFramebufferDrawBuffers(fbo, std::max(n, 1), bufs);
    GlImage img;
    // Depth and stencil always go on the combined attachment as a renderbuffer. A surface that
    // yields no image detaches it.
    if (depth && surface_gl_image(depth, &img))
      glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, img.name);
    else
      glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    fbo_dirty = false;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  // Checked on every call, not just after a rebuild.
  return glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Factors not listed here fall back to GL_ONE.
static GLenum gl_blend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

// D3DBLENDOP_ADD and any unlisted operation map to GL_FUNC_ADD.
static GLenum gl_blend_op(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

// The table is indexed by the D3DCMP value, from 1 (NEVER) to 8 (ALWAYS). Index 0 and anything
// above 8 give GL_ALWAYS.
static GLenum gl_cmp(DWORD f) {
  static const GLenum map[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f <= 8 ? map[f] : GL_ALWAYS;
}

// Indexed by the D3DSTENCILOP value. The saturating INCRSAT and DECRSAT (4, 5) map to GL_INCR and
// GL_DECR, and the wrapping INCR and DECR (7, 8) map to the _WRAP forms. 0 and anything above 8
// keep.
static GLenum gl_stencil_op(DWORD op) {
  static const GLenum map[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return op <= 8 ? map[op] : GL_KEEP;
}

// D3DTADDRESS_WRAP and any unlisted mode repeat.
static GLenum gl_address(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
  }
  return GL_REPEAT;
}

// Direct3D 9 turns a packed colour into floats as byte / 255, rounded once. The
// division is kept on purpose: multiplying by a rounded 1/255 (the engine's own
// unpacking) is one bit off for about half the byte values, which float targets
// and border colours would keep.
static void color_floats(D3DCOLOR c, float* out) {
  // The packed layout is ARGB from the high byte down. For example, 0x80FF0000 gives red 1, green
  // 0, blue 0 and alpha 128/255, about 0.502.
  out[0] = ((c >> 16) & 255) / 255.0f;
  out[1] = ((c >> 8) & 255) / 255.0f;
  out[2] = (c & 255) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Sends the device's recorded state to GL before a draw. Viewport, depth range and scissor go
// every time. Render states go only when rs_dirty, the layer block only when its bytes changed,
// and samplers only per their dirty flag. Texture units change only when the bound name differs,
// and pipeline stages only when a shader or the alpha-test choice changed. Constants go last.
void D3d9Device::apply_draw_state() {
  // Sent on every draw because SetViewport raises no dirty flag.
  glViewport(viewport.X, viewport.Y, viewport.Width, viewport.Height);
  glDepthRangef(viewport.MinZ, viewport.MaxZ);
  if (rs_dirty) {
    if (rs[D3DRS_ALPHABLENDENABLE]) {
      glEnable(GL_BLEND);
      // Without separate alpha blending, the alpha channel uses the colour factors and operation.
      bool sep = rs[D3DRS_SEPARATEALPHABLENDENABLE];
      glBlendFuncSeparate(gl_blend(rs[D3DRS_SRCBLEND]), gl_blend(rs[D3DRS_DESTBLEND]),
                          gl_blend(rs[sep ? D3DRS_SRCBLENDALPHA : D3DRS_SRCBLEND]),
                          gl_blend(rs[sep ? D3DRS_DESTBLENDALPHA : D3DRS_DESTBLEND]));
      glBlendEquationSeparate(gl_blend_op(rs[D3DRS_BLENDOP]), gl_blend_op(rs[sep ? D3DRS_BLENDOPALPHA : D3DRS_BLENDOP]));
    } else {
      glDisable(GL_BLEND);
    }
    DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    // Bit 0 writes red, bit 1 green, bit 2 blue and bit 3 alpha, so 0x7 writes colour but keeps
    // alpha.
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    if (rs[D3DRS_ZENABLE]) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glDepthFunc(gl_cmp(rs[D3DRS_ZFUNC]));
    if (rs[D3DRS_STENCILENABLE]) glEnable(GL_STENCIL_TEST);
    else glDisable(GL_STENCIL_TEST);
    glStencilFunc(gl_cmp(rs[D3DRS_STENCILFUNC]), rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
    glStencilOp(gl_stencil_op(rs[D3DRS_STENCILFAIL]), gl_stencil_op(rs[D3DRS_STENCILZFAIL]),
                gl_stencil_op(rs[D3DRS_STENCILPASS]));
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    // Direct3D culls by the winding seen on screen (y down); with the upper-left
    // clip origin GL sees the same winding, so clockwise is front for CCW culling.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      // D3DCULL_CW makes counter-clockwise the front and so culls clockwise triangles.
      glFrontFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_CW : GL_CCW);
    }
    DWORD fill = rs[D3DRS_FILLMODE];
    // WIREFRAME becomes GL_LINE and POINT becomes GL_POINT; any other value fills.
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_WIREFRAME ? GL_LINE : fill == D3DFILL_POINT ? GL_POINT : GL_FILL);
    rs_dirty = false;
  }
  // Handled outside the rs_dirty block because Clear and device_blit change the GL scissor test
  // themselves. A rectangle whose right edge or bottom lies before its left or top gives a zero
  // size, which scissors everything away.
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(scissor.left, scissor.top, std::max(0, scissor.right - scissor.left),
              std::max(0, scissor.bottom - scissor.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  // Direct3D samples pixels at whole coordinates, GL half a pixel further: the clip
  // position moves right and down by half a pixel. With the upper-left clip origin GL
  // breaks ties on horizontal edges the other way round (the lower edge is inside), so
  // the vertical move stops one sub-pixel step (1/256) short, which puts an edge lying
  // exactly on a pixel centre on Direct3D's side of it.
  const float y_shift = 1.0f - 1.0f / 128.0f;
  // The alpha test's range matters only to the program that applies it; without it
  // the range stays zero, so changing the test's states costs no upload.
  bool alpha_test = alpha_test_active();
  // One pixel spans 2/width clip units, so 1/width is half a pixel. On a 720-high viewport the
  // vertical term is -(1 - 1/128)/720, about -0.0013780. That is half a pixel less 1/256 of a
  // pixel.
  LayerUniforms u = {{viewport.Width ? 1.0f / viewport.Width : 0.0f,
                      viewport.Height ? -y_shift / viewport.Height : 0.0f, 0, 0},
                     {0, 0, 0, 0}};
  // Only the low byte of the reference takes part.
  if (alpha_test) alpha_test_range(rs[D3DRS_ALPHAFUNC], rs[D3DRS_ALPHAREF] & 255, u.alpha_test);
  // Uploaded only when it changed: a new uniform block makes the driver take a fresh
  // copy of the stage's constants.
  if (std::memcmp(&u, layer_shadow, sizeof(u)) != 0) {
    std::memcpy(layer_shadow, &u, sizeof(u));
    glNamedBufferData(ubo_layer, sizeof(u), &u, GL_STREAM_DRAW);
  }

  for (int s = 0; s < D3D9_SAMPLERS; s++) {
    if (!ss_dirty[s]) continue;
    const DWORD* v = ss[s];
    GLuint smp = samplers[s];
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, gl_address(v[D3DSAMP_ADDRESSU]));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, gl_address(v[D3DSAMP_ADDRESSV]));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, gl_address(v[D3DSAMP_ADDRESSW]));
    float border[4];
    color_floats(v[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
    // D3DTEXF_LINEAR and every filter above it count as linear. With D3DSAMP_MIPFILTER NONE, the
    // minifying filter stays a non-mipmap one. For example, LINEAR with a POINT mip filter gives
    // GL_LINEAR_MIPMAP_NEAREST.
    bool min_lin = v[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLenum min = min_lin ? GL_LINEAR : GL_NEAREST;
    if (v[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) min = min_lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (v[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR) min = min_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, v[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Direct3D's largest mip to use, as a level index, becomes GL's lowest LOD.
    glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, (float)v[D3DSAMP_MAXMIPLEVEL]);
    float bias;
    // The state holds a float's bits in a DWORD, so they are copied rather than converted.
    std::memcpy(&bias, &v[D3DSAMP_MIPMAPLODBIAS], 4);
    glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, bias);
    ss_dirty[s] = false;
  }
  for (int s = 0; s < D3D9_SAMPLERS; s++) {
    // bound_textures remembers each unit's name, so an unchanged texture is not rebound.
    GLuint tex = textures[s] ? textures[s]->impl->tex : 0;
    if (bound_textures[s] != tex) glBindTextureUnit(s, tex);
    bound_textures[s] = tex;
  }
  // The pixel shader's program without the alpha test unless the test can drop pixels.
  if (pipeline_dirty || alpha_test != alpha_test_bound) {
    // A null pixel shader leaves the fragment stage empty.
    GLuint ps_program = !ps ? 0 : alpha_test ? ps->impl->alpha_test_program : ps->impl->program;
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vs ? vs->impl->program : 0);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, ps_program);
    alpha_test_bound = alpha_test;
    pipeline_dirty = false;
  }
  upload_constants();
}

// Turns an alpha comparison against a byte reference into an inclusive byte range, then into float
// bounds plus an outside flag. For example, LESS with 128 gives bytes 0 to 127, so bounds of
// -infinity and 127.5/255, about 0.5. NOTEQUAL with 64 gives bounds of 63.5/255 and 64.5/255 with
// outside set to 1, so alphas outside that range pass.
void alpha_test_range(DWORD func, DWORD ref, float out[4]) {
  int r = (int)ref;
  struct Bytes {
    int lowest, highest, outside;
  } bytes = {1, 0, 0};  // D3DCMP_NEVER: none
  switch (func) {
    case D3DCMP_LESS: bytes = {0, r - 1, 0}; break;
    case D3DCMP_EQUAL: bytes = {r, r, 0}; break;
    case D3DCMP_LESSEQUAL: bytes = {0, r, 0}; break;
    case D3DCMP_GREATER: bytes = {r + 1, 255, 0}; break;
    case D3DCMP_NOTEQUAL: bytes = {r, r, 1}; break;
    case D3DCMP_GREATEREQUAL: bytes = {r, 255, 0}; break;
  }
  // Alpha rounds to byte b from (b - 0.5) / 255 up to (b + 0.5) / 255; alphas below 0
  // and above 1 count as bytes 0 and 255, so the range is open at those ends.
  out[0] = bytes.lowest <= 0 ? -INFINITY : (bytes.lowest - 0.5f) / 255.0f;
  out[1] = bytes.highest >= 255 ? INFINITY : (bytes.highest + 0.5f) / 255.0f;
  out[2] = (float)bytes.outside;
  out[3] = 0;
}

// True only when the test is enabled and its function is NEVER up to GREATEREQUAL. ALWAYS, or an
// out-of-range value, can drop no pixel, so the program without the test is used.
bool D3d9Device::alpha_test_active() const {
  DWORD f = rs[D3DRS_ALPHAFUNC];
  return rs[D3DRS_ALPHATESTENABLE] && f >= D3DCMP_NEVER && f < D3DCMP_ALWAYS;
}

// The dirty range serves only as a flag here: any change re-uploads a stage's whole array.
// Resetting lo to the register count and hi to 0 marks the range empty again.
void D3d9Device::upload_constants() {
  // Fresh storage each time: the driver never waits for draws reading the old values.
  if (vs_dirty_lo < vs_dirty_hi) glNamedBufferData(ubo_vs, sizeof(vs_consts), vs_consts, GL_STREAM_DRAW);
  if (ps_dirty_lo < ps_dirty_hi) glNamedBufferData(ubo_ps, sizeof(ps_consts), ps_consts, GL_STREAM_DRAW);
  vs_dirty_lo = D3D9_VS_CONSTS;
  vs_dirty_hi = 0;
  ps_dirty_lo = D3D9_PS_CONSTS;
  ps_dirty_hi = 0;
}

// The fixed attribute locations that shaders read. Position uses location 0 at index 0 only. Blend
// weight, blend indices and normal use 1 to 3, colours 0 and 1 use 4 and 5, and texture
// coordinates 0 to 7 use 6 to 13. Tangent and binormal use 14 and 15. Blend weight, blend indices,
// normal, tangent and binormal ignore the usage index. Any other usage or index gives -1 and is
// skipped.
static int usage_location(BYTE usage, BYTE index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return 1;
    case D3DDECLUSAGE_BLENDINDICES: return 2;
    case D3DDECLUSAGE_NORMAL: return 3;
    case D3DDECLUSAGE_COLOR: return index < 2 ? 4 + index : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? 6 + index : -1;
    case D3DDECLUSAGE_TANGENT: return 14;
    case D3DDECLUSAGE_BINORMAL: return 15;
  }
  return -1;
}

// Builds the vertex array for a draw from the current declaration and streams, and uploads the
// vertex data the draw needs. Without a declaration and with an FVF other than D3DFVF_XYZ (0, for
// example), it returns false and the draw is refused.
bool D3d9Device::apply_vertex_input(UINT vertex_end) {
  IDirect3DVertexDeclaration9* decl = vdecl ? vdecl : (fvf == D3DFVF_XYZ ? fvf_xyz_decl : nullptr);
  if (!decl) return false;
  uint32_t used = 0;
  for (const D3DVERTEXELEMENT9& e : decl->impl->elements) {
    // Stream 0xFF is the D3DDECL_END marker.
    if (e.Stream == 0xFF) break;
    int loc = usage_location(e.Usage, e.UsageIndex);
    // When two elements map to the same location, the first one wins.
    if (loc < 0 || (used & (1u << loc))) continue;
    used |= 1u << loc;
    // These defaults cover FLOAT4 and any type not listed below.
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLboolean norm = GL_FALSE;
    switch (e.Type) {
      case D3DDECLTYPE_FLOAT1: size = 1; break;
      case D3DDECLTYPE_FLOAT2: size = 2; break;
      case D3DDECLTYPE_FLOAT3: size = 3; break;
      // A size of GL_BGRA makes GL swap the red and blue bytes of a packed Direct3D colour as it
      // reads it.
      case D3DDECLTYPE_D3DCOLOR: size = GL_BGRA; type = GL_UNSIGNED_BYTE; norm = GL_TRUE; break;
      // Not normalised: the shader sees the bytes as values from 0 to 255.
      case D3DDECLTYPE_UBYTE4: type = GL_UNSIGNED_BYTE; break;
      case D3DDECLTYPE_UBYTE4N: type = GL_UNSIGNED_BYTE; norm = GL_TRUE; break;
      case D3DDECLTYPE_SHORT2: size = 2; type = GL_SHORT; break;
      case D3DDECLTYPE_SHORT4: type = GL_SHORT; break;
      case D3DDECLTYPE_SHORT2N: size = 2; type = GL_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_SHORT4N: type = GL_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_USHORT2N: size = 2; type = GL_UNSIGNED_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_USHORT4N: type = GL_UNSIGNED_SHORT; norm = GL_TRUE; break;
      case D3DDECLTYPE_FLOAT16_2: size = 2; type = GL_HALF_FLOAT; break;
      case D3DDECLTYPE_FLOAT16_4: type = GL_HALF_FLOAT; break;
    }
    glEnableVertexArrayAttrib(vao, loc);
    glVertexArrayAttribFormat(vao, loc, size, type, norm, e.Offset);
    // Each element reads from the binding of the same number as its stream.
    glVertexArrayAttribBinding(vao, loc, e.Stream);
  }
  // Locations 0 to 15 are all that usage_location can return; any not used by this declaration are
  // switched off.
  for (int loc = 0; loc < 16; loc++)
    if (!(used & (1u << loc))) glDisableVertexArrayAttrib(vao, loc);
  for (int s = 0; s < D3D9_STREAMS; s++) {
    const StreamBinding& b = streams[s];
    if (b.vb) {
      // A plain draw reads the stream's vertices up to the last one it draws.
      bool bounded = vertex_end != ~0u && !(b.freq & (D3DSTREAMSOURCE_INSTANCEDATA | D3DSTREAMSOURCE_INDEXEDDATA));
      vertex_buffer_upload(b.vb, bounded ? b.offset + vertex_end * b.stride : ~0u);
    }
    // A streamed buffer's data sits in the shared ring at its stream_base; other buffers use their
    // own GL buffer.
    if (b.vb && b.vb->impl->streamed)
      glVertexArrayVertexBuffer(vao, s, stream.buf, b.vb->impl->stream_base + b.offset, b.stride);
    else if (b.vb) glVertexArrayVertexBuffer(vao, s, b.vb->impl->buf, b.offset, b.stride);
    else glVertexArrayVertexBuffer(vao, s, 0, 0, 16);
    // Streams flagged as instance data advance once per instance; all others advance once per
    // vertex.
    glVertexArrayBindingDivisor(vao, s, (b.freq & D3DSTREAMSOURCE_INSTANCEDATA) ? 1 : 0);
  }
  glVertexArrayElementBuffer(vao, indices ? indices->impl->buf : 0);
  return true;
}

// ---- state setters ------------------------------------------------------------------

HRESULT IDirect3DDevice9Ex::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  D3D9_REC("SetRenderState(%s, %u)", d3d9_render_state_name(state), value);
  // States outside the recorded table are refused.
  if (state >= D3D9_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
  // The flag is raised only on a real change, so setting a state to its current value costs
  // nothing at the next draw.
  if (impl->rs[state] != value) {
    impl->rs[state] = value;
    impl->rs_dirty = true;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= D3D9_RENDER_STATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = impl->rs[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  D3D9_REC("SetSamplerState(%u, %s, %u)", sampler, d3d9_sampler_state_name(type), value);
  // Both the sampler index and the state type are bounds-checked before the table is touched.
  if (sampler >= D3D9_SAMPLERS || type >= D3D9_SAMPLER_STATE_COUNT) return D3DERR_INVALIDCALL;
  if (impl->ss[sampler][type] != value) {
    impl->ss[sampler][type] = value;
    impl->ss_dirty[sampler] = true;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= D3D9_SAMPLERS || type >= D3D9_SAMPLER_STATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = impl->ss[sampler][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Fixed-function texture stages do not exist under shaders; only recorded.
  D3D9_REC("SetTextureStageState(%u, %u, %u)", stage, (unsigned)type, value);
  return D3D_OK;
}

// Only world, view and projection are kept, in slots 0 to 2; every other transform is refused.
static int transform_slot(D3DTRANSFORMSTATETYPE state) {
  return state == D3DTS_WORLD ? 0 : state == D3DTS_VIEW ? 1 : state == D3DTS_PROJECTION ? 2 : -1;
}

HRESULT IDirect3DDevice9Ex::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  D3D9_REC("SetTransform(%u)", (unsigned)state);
  int slot = transform_slot(state);
  if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
  impl->transforms[slot] = *matrix;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int slot = transform_slot(state);
  if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
  *matrix = impl->transforms[slot];
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetScissorRect(const RECT* r) {
  if (!r) return D3DERR_INVALIDCALL;
  D3D9_REC("SetScissorRect(%d, %d, %d, %d)", r->left, r->top, r->right, r->bottom);
  // Stored as given; apply_draw_state clamps negative sizes, and Clear intersects the rectangle
  // with the viewport.
  impl->scissor = *r;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetViewport(const D3DVIEWPORT9* v) {
  if (!v) return D3DERR_INVALIDCALL;
  D3D9_REC("SetViewport(%u, %u, %u, %u)", v->X, v->Y, v->Width, v->Height);
  // Not validated; the viewport takes effect at the next draw or clear.
  impl->viewport = *v;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::GetViewport(D3DVIEWPORT9* v) {
  if (!v) return D3DERR_INVALIDCALL;
  *v = impl->viewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetTexture(DWORD sampler, IDirect3DTexture9* texture) {
  D3D9_REC("SetTexture(%u, %s)", sampler, texture ? "tex" : "null");
  if (sampler >= D3D9_SAMPLERS) return D3DERR_INVALIDCALL;
  // A texture whose impl reports no GPU side is refused.
  if (texture && !texture->impl->gpu()) return D3DERR_INVALIDCALL;
  set_ref(impl->textures[sampler], texture);
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  D3D9_REC("SetVertexDeclaration(%s)", decl ? "decl" : "null");
  set_ref(impl->vdecl, decl);
  // A declaration and an FVF exclude each other, and the last one set wins.
  impl->fvf = 0;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetFVF(DWORD fvf) {
  D3D9_REC("SetFVF(0x%X)", fvf);
  // Only 0 and D3DFVF_XYZ are accepted.
  if (fvf != 0 && fvf != D3DFVF_XYZ) return D3DERR_INVALIDCALL;
  set_ref<IDirect3DVertexDeclaration9>(impl->vdecl, nullptr);
  impl->fvf = fvf;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  D3D9_REC("SetStreamSource(%u, %s, %u, %u)", stream, vb ? "vb" : "null", offset, stride);
  if (stream >= D3D9_STREAMS) return D3DERR_INVALIDCALL;
  StreamBinding& b = impl->streams[stream];
  set_ref(b.vb, vb);
  b.offset = offset;
  b.stride = stride;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetStreamSourceFreq(UINT stream, UINT setting) {
  D3D9_REC("SetStreamSourceFreq(%u, 0x%X)", stream, setting);
  if (stream >= D3D9_STREAMS) return D3DERR_INVALIDCALL;
  // Stored raw. apply_vertex_input reads its instancing flags, and DrawIndexedPrimitive also reads
  // stream 0's low 30 bits as the instance count.
  impl->streams[stream].freq = setting;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetIndices(IDirect3DIndexBuffer9* ib) {
  D3D9_REC("SetIndices(%s)", ib ? "ib" : "null");
  set_ref(impl->indices, ib);
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetVertexShader(IDirect3DVertexShader9* shader) {
  D3D9_REC("SetVertexShader(%s)", shader ? "vs" : "null");
  // The pipeline is rebuilt only when the shader actually changes.
  if (impl->vs != shader) impl->pipeline_dirty = true;
  set_ref(impl->vs, shader);
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetPixelShader(IDirect3DPixelShader9* shader) {
  D3D9_REC("SetPixelShader(%s)", shader ? "ps" : "null");
  if (impl->ps != shader) impl->pipeline_dirty = true;
  set_ref(impl->ps, shader);
  return D3D_OK;
}

// Stores count four-float constants from register first on of one stage's N
// registers and widens its dirty range; a range past the end is refused whole (the
// test is written so that a huge first or count cannot wrap around).
template <int N>
static HRESULT store_constants(float (&regs)[N][4], int& dirty_lo, int& dirty_hi, UINT first, const float* data,
                               UINT count) {
  // For N = 256, first 250 and count 10, count exceeds N - first = 6 and is refused. A first
  // beyond N is refused before the subtraction, so the subtraction cannot wrap.
  if (!data || first > (UINT)N || count > (UINT)N - first) return D3DERR_INVALIDCALL;
  // Each register is four floats, 16 bytes.
  std::memcpy(regs[first], data, (size_t)count * 16);
  dirty_lo = std::min<int>(dirty_lo, first);
  dirty_hi = std::max<int>(dirty_hi, first + count);
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetVertexShaderConstantF(UINT first, const float* data, UINT count) {
  D3D9_REC("SetVertexShaderConstantF(%u, %u)", first, count);
  return store_constants(impl->vs_consts, impl->vs_dirty_lo, impl->vs_dirty_hi, first, data, count);
}

HRESULT IDirect3DDevice9Ex::SetPixelShaderConstantF(UINT first, const float* data, UINT count) {
  D3D9_REC("SetPixelShaderConstantF(%u, %u)", first, count);
  return store_constants(impl->ps_consts, impl->ps_dirty_lo, impl->ps_dirty_hi, first, data, count);
}

// ---- draws and clears ---------------------------------------------------------------

static bool prim_mode(D3DPRIMITIVETYPE type, UINT prims, GLenum* mode, GLsizei* count) {
  // Vertex counts per primitive type. For example, 20 strip triangles need 22 vertices and 20 list
  // triangles need 60. Unknown types return false.
  switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; *count = prims; return true;
    case D3DPT_LINELIST: *mode = GL_LINES; *count = prims * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *count = prims + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *count = prims * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *count = prims + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *count = prims + 2; return true;
  }
  return false;
}

// A triangle list goes to GL in runs of at most this many vertices, all in one call.
// The software rasteriser sends a whole draw down its clipping path when any of its
// vertices lies off the screen, and that path does work in proportion to the draw's
// vertex count each time it passes a few dozen vertices on: a draw of a few hundred
// sprites, a few of them at the screen's edge, spent more on that than on its
// triangles. In runs, the cost stays in proportion to the vertices, and runs wholly on
// the screen keep the fast path. The triangles keep their order, so the picture is the
// same.
constexpr GLsizei TRIANGLE_RUN = 60;

// For example, 150 list vertices go as runs of 60, 60 and 30 in one glMultiDrawArrays.
static void draw_arrays(GLenum mode, GLint first, GLsizei count) {
  if (mode != GL_TRIANGLES || count <= TRIANGLE_RUN) {
    glDrawArrays(mode, first, count);
    return;
  }
  // Each multi-draw call carries at most 64 runs, that is 3840 vertices, and longer draws loop.
  constexpr int RUNS = 64;
  GLint firsts[RUNS];
  GLsizei counts[RUNS];
  while (count > 0) {
    int runs = 0;
    for (; runs < RUNS && count > 0; runs++) {
      firsts[runs] = first;
      counts[runs] = std::min(count, TRIANGLE_RUN);
      first += counts[runs];
      count -= counts[runs];
    }
    glMultiDrawArrays(mode, firsts, counts, runs);
  }
}

// vertex_end: one past the last vertex a non-indexed draw reads (~0u: unknown).
static bool prepare_draw(D3d9Device* d, UINT vertex_end) {
  // Both shaders must be set.
  if (!d->vs || !d->ps) return false;  // no fixed-function pipeline here
  d->make_current();
  // An incomplete framebuffer refuses the draw before any state is sent.
  if (!d->apply_framebuffer()) return false;
  d->apply_draw_state();
  return d->apply_vertex_input(vertex_end);
}

HRESULT IDirect3DDevice9Ex::DrawPrimitive(D3DPRIMITIVETYPE type, UINT first_vertex, UINT prims) {
  D3D9_REC("DrawPrimitive(%u, %u, %u)", (unsigned)type, first_vertex, prims);
  GLenum mode;
  GLsizei count;
  if (!prim_mode(type, prims, &mode, &count)) return D3DERR_INVALIDCALL;
  if (!prepare_draw(impl, first_vertex + count)) return D3DERR_INVALIDCALL;
  draw_arrays(mode, (GLint)first_vertex, count);
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_index,
                                                 UINT num_vertices, UINT start_index, UINT prims) {
  D3D9_REC("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", (unsigned)type, base_vertex, min_index, num_vertices,
           start_index, prims);
  GLenum mode;
  GLsizei count;
  if (!prim_mode(type, prims, &mode, &count) || !impl->indices) return D3DERR_INVALIDCALL;
  // ~0u uploads whole vertex buffers, because min_index and num_vertices are not used to bound
  // them.
  if (!prepare_draw(impl, ~0u)) return D3DERR_INVALIDCALL;
  bool wide = impl->indices->impl->format == D3DFMT_INDEX32;
  // The byte offset into the index buffer: start 300 with 16-bit indices is 600 bytes.
  const void* offset = (const void*)(uintptr_t)(start_index * (wide ? 4 : 2));
  GLenum itype = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // Instancing is driven by stream 0's frequency: INDEXEDDATA together with n in the low 30 bits
  // draws n instances.
  UINT freq = impl->streams[0].freq;
  if (freq & D3DSTREAMSOURCE_INDEXEDDATA)
    glDrawElementsInstancedBaseVertex(mode, count, itype, offset, freq & 0x3FFFFFFF, base_vertex);
  else
    glDrawElementsBaseVertex(mode, count, itype, offset, base_vertex);
  return D3D_OK;
}

// Copies count * stride bytes from the caller into up_buffer, clears stream 0, then draws from
// that copy.
HRESULT IDirect3DDevice9Ex::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT prims, const void* data, UINT stride) {
  D3D9_REC("DrawPrimitiveUP(%u, %u, %u)", (unsigned)type, prims, stride);
  GLenum mode;
  GLsizei count;
  if (!data || !prim_mode(type, prims, &mode, &count)) return D3DERR_INVALIDCALL;
  impl->make_current();
  glNamedBufferData(impl->up_buffer, (GLsizeiptr)count * stride, data, GL_STREAM_DRAW);
  StreamBinding& s0 = impl->streams[0];
  // The old buffer is released before the binding is reset, so nothing of it stays on stream 0.
  set_ref<IDirect3DVertexBuffer9>(s0.vb, nullptr);
  s0 = StreamBinding{};
  bool ok = prepare_draw(impl, ~0u);
  if (ok) {
    // Bound after prepare_draw, because apply_vertex_input binds buffer 0 to the emptied stream 0.
    glVertexArrayVertexBuffer(impl->vao, 0, impl->up_buffer, 0, stride);
    draw_arrays(mode, 0, count);
  }
  // As under Direct3D, stream 0 is left unbound after a draw from user memory.
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Clears the bound targets over the viewport. The area is cut by the scissor rectangle when that
// is on, and by each given rectangle. glClear obeys the write masks, so they are opened fully
// first, and rs_dirty makes the next draw put the recorded masks back.
HRESULT IDirect3DDevice9Ex::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) {
  D3D9_REC("Clear(%u, 0x%X, 0x%08X, %g, %u)", count, flags, color, z, stencil);
  D3d9Device* d = impl;
  d->make_current();
  if (!d->apply_framebuffer()) return D3DERR_INVALIDCALL;
  // Depth or stencil clears need a depth surface. This is checked after the framebuffer is bound
  // and found complete.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !d->depth) return D3DERR_INVALIDCALL;
  float c[4];
  color_floats(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepthf(z);
  glClearStencil(stencil);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  // All bits of the stencil buffer are cleared.
  glStencilMask(0xFF);
  d->rs_dirty = true;  // the masks above are restored by the next draw
  GLbitfield bits = ((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) |
                    ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0) |
                    ((flags & D3DCLEAR_STENCIL) ? GL_STENCIL_BUFFER_BIT : 0);
  // The cleared area is the viewport, cut by the scissor rectangle when it is on.
  RECT area = {(LONG)d->viewport.X, (LONG)d->viewport.Y, (LONG)(d->viewport.X + d->viewport.Width),
               (LONG)(d->viewport.Y + d->viewport.Height)};
  if (d->rs[D3DRS_SCISSORTESTENABLE]) {
    area.left = std::max(area.left, d->scissor.left);
    area.top = std::max(area.top, d->scissor.top);
    area.right = std::min(area.right, d->scissor.right);
    area.bottom = std::min(area.bottom, d->scissor.bottom);
  }
  // The scissor test stays on so the clear touches only the rectangle. apply_draw_state resets the
  // scissor on every draw.
  glEnable(GL_SCISSOR_TEST);
  auto clear_rect = [&](const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(bits);
  };
  // A count of 0, or null rectangles, clears the whole area.
  if (!count || !rects) {
    clear_rect(area);
  } else {
    for (DWORD i = 0; i < count; i++) {
      // With an 800x600 viewport at the origin, the rectangle (700,500)-(900,700) clears only
      // (700,500)-(800,600).
      RECT r = {std::max<LONG>(rects[i].x1, area.left), std::max<LONG>(rects[i].y1, area.top),
                std::min<LONG>(rects[i].x2, area.right), std::min<LONG>(rects[i].y2, area.bottom)};
      clear_rect(r);
    }
  }
  return D3D_OK;
}

// ---- render targets and copies ------------------------------------------------------

HRESULT IDirect3DDevice9Ex::GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = make_texture_surface(impl->back_buffer, 0);
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  D3D9_REC("SetRenderTarget(%u, %s)", index, surface ? "surface" : "null");
  // Target 0 cannot be unset, and indices past the last target are refused.
  if (index >= D3D9_RENDER_TARGETS || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  GlImage img;
  // img is filled only for a non-null surface. That always holds at index 0, where it is read
  // below.
  if (surface && !surface_gl_image(surface, &img)) return D3DERR_INVALIDCALL;
  set_ref(impl->targets[index], surface);
  impl->fbo_dirty = true;
  if (index == 0) {
    // Setting target 0 resets the viewport and the scissor rectangle to its size.
    impl->viewport = {0, 0, (DWORD)img.width, (DWORD)img.height, 0.0f, 1.0f};
    impl->scissor = {0, 0, img.width, img.height};
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  D3D9_REC("SetDepthStencilSurface(%s)", surface ? "surface" : "null");
  // Not validated here; a surface without a GL image is detached by apply_framebuffer.
  set_ref(impl->depth, surface);
  impl->fbo_dirty = true;
  return D3D_OK;
}

// Copies a rectangle between two GL images through the two framebuffers kept for blits. Both
// images go on the same attachment point, colour 0 or depth-stencil. The scissor test and colour
// mask are overridden because the blit obeys them, and rs_dirty makes the next draw restore them.
// Returns whether GL raised an error.
bool device_blit(D3d9Device* dev, const GlImage& src, const RECT& sr, const GlImage& dst, const RECT& dr,
                 GLenum filter) {
  GLbitfield mask = src.depth ? (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT) : GL_COLOR_BUFFER_BIT;
  GLenum att = src.depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  auto attach = [&](GLuint fbo, const GlImage& img) {
    if (img.renderbuffer) glNamedFramebufferRenderbuffer(fbo, att, GL_RENDERBUFFER, img.name);
    else glNamedFramebufferTexture(fbo, att, img.name, img.level);
  };
  attach(dev->blit_read, src);
  attach(dev->blit_draw, dst);
  if (!src.depth) {
    glNamedFramebufferReadBuffer(dev->blit_read, GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(dev->blit_draw, GL_COLOR_ATTACHMENT0);
  }
  glDisable(GL_SCISSOR_TEST);
  GLint rw = 0;
  glGetIntegerv(GL_COLOR_WRITEMASK, &rw);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  dev->rs_dirty = true;
  // Earlier errors are drained, so the check after the blit sees only the blit's own.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Depth and stencil copies use nearest filtering, the only filter GL accepts for them. The
  // rectangles' right and bottom are exclusive ends, as in GL.
  glBlitNamedFramebuffer(dev->blit_read, dev->blit_draw, sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top,
                         dr.right, dr.bottom, mask, src.depth ? GL_NEAREST : filter);
  bool ok = glGetError() == GL_NO_ERROR;
  // Attaching texture 0 detaches whatever image, texture or renderbuffer, was attached.
  glNamedFramebufferTexture(dev->blit_read, att, 0, 0);
  glNamedFramebufferTexture(dev->blit_draw, att, 0, 0);
  return ok;
}

HRESULT IDirect3DDevice9Ex::StretchRect(IDirect3DSurface9* src, const RECT* src_rect, IDirect3DSurface9* dst,
                                        const RECT* dst_rect, D3DTEXTUREFILTERTYPE filter) {
  D3D9_REC("StretchRect(%u)", (unsigned)filter);
  if (!src || !dst) return D3DERR_INVALIDCALL;
  GlImage s, d;
  // Both surfaces need GL images, and both must be colour or both depth-stencil.
  if (!surface_gl_image(src, &s) || !surface_gl_image(dst, &d) || s.depth != d.depth) return D3DERR_INVALIDCALL;
  RECT sr = src_rect ? *src_rect : RECT{0, 0, s.width, s.height};
  RECT dr = dst_rect ? *dst_rect : RECT{0, 0, d.width, d.height};
  impl->make_current();
  // D3DTEXF_LINEAR filters linearly; every other value uses nearest.
  return device_blit(impl, s, sr, d, dr, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST) ? D3D_OK
                                                                                             : D3DERR_INVALIDCALL;
}

// Converts a byte pitch to a row length in pixels, so a pitch of 1024 at 4 bytes per pixel gives
// 256. A format with no bytes per pixel gives 0, which GL reads as tightly packed rows.
static GLuint pixel_row_length(const GlFormat* f, int pitch) {
  return f->bytes_per_pixel ? pitch / f->bytes_per_pixel : 0;
}

// Uploads a rectangle of the source's CPU copy into the destination's GL texture level. Both
// surfaces must have the same format, the destination cannot be a renderbuffer, and the source
// cannot be locked.
HRESULT IDirect3DDevice9Ex::UpdateSurface(IDirect3DSurface9* src, const RECT* src_rect, IDirect3DSurface9* dst,
                                          const POINT* dst_point) {
  D3D9_REC("UpdateSurface()");
  if (!src || !dst) return D3DERR_INVALIDCALL;
  TexLevel* from = surface_cpu(src);
  GlImage to;
  const GlFormat* f = surface_format(src);
  if (!from || !surface_gl_image(dst, &to) || to.renderbuffer || f != surface_format(dst) || from->locked)
    return D3DERR_INVALIDCALL;
  // A source never written gets zero-filled storage, so it uploads as zeros.
  if (from->cpu.empty()) from->cpu.assign((size_t)from->pitch * from->rows, 0);
  RECT r = src_rect ? *src_rect : RECT{0, 0, from->width, from->height};
  POINT p = dst_point ? *dst_point : POINT{0, 0};
  // For example, a 128-wide rectangle at x 200 in a 256-wide destination reaches 328 and is
  // refused.
  if (r.left < 0 || r.top < 0 || r.right > from->width || r.bottom > from->height || r.right <= r.left ||
      r.bottom <= r.top || p.x < 0 || p.y < 0 || p.x + (r.right - r.left) > to.width ||
      p.y + (r.bottom - r.top) > to.height)
    return D3DERR_INVALIDCALL;
  impl->make_current();
  if (f->block_bytes) {
    // Block-compressed data is copied only as a whole level to the origin.
    if (r.left || r.top || p.x || p.y || r.right != to.width || r.bottom != to.height) return D3DERR_INVALIDCALL;
    glCompressedTextureSubImage2D(to.name, to.level, 0, 0, to.width, to.height, f->internal,
                                  (GLsizei)from->cpu.size(), from->cpu.data());
    return D3D_OK;
  }
  // Rows are placed at the surface's own pitch, so no row alignment is assumed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // With top 10, left 4, pitch 1024 and 4 bytes per pixel, the first texel is at byte 10256.
  const uint8_t* first = from->cpu.data() + (size_t)r.top * from->pitch + (size_t)r.left * f->bytes_per_pixel;
  int w = r.right - r.left, h = r.bottom - r.top;
  // upload_texels supplies the format, type, data pointer and row length to give GL, and may use
  // the device's staging storage for the data.
  UploadTexels up = upload_texels(f, to.bgra_storage, first, from->pitch, w, h, impl->upload_staging);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, up.row_length);
  glTextureSubImage2D(to.name, to.level, p.x, p.y, w, h, up.format, up.type, up.data);
  // Unpack state belongs to the context, so the row length goes back to 0 for later uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return D3D_OK;
}

// Reads a render target's GL texture level back into the destination's CPU copy. Size and format
// must match, and the destination cannot be locked.
HRESULT IDirect3DDevice9Ex::GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* dst) {
  D3D9_REC("GetRenderTargetData()");
  if (!render_target || !dst) return D3DERR_INVALIDCALL;
  GlImage from;
  TexLevel* to = surface_cpu(dst);
  const GlFormat* f = surface_format(render_target);
  if (!surface_gl_image(render_target, &from) || from.renderbuffer || !to || f != surface_format(dst) ||
      from.width != to->width || from.height != to->height || to->locked)
    return D3DERR_INVALIDCALL;
  if (to->cpu.empty()) to->cpu.assign((size_t)to->pitch * to->rows, 0);
  impl->make_current();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The destination pitch becomes the GL row length in pixels.
  glPixelStorei(GL_PACK_ROW_LENGTH, pixel_row_length(f, to->pitch));
  glGetTextureImage(from.name, from.level, f->format, f->type, (GLsizei)to->cpu.size(), to->cpu.data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return D3D_OK;
}

// Fills an A8R8G8B8 surface with a screen image: black everywhere except where the last presented
// frame lies at the window's client origin.
HRESULT IDirect3DDevice9Ex::GetFrontBufferData(UINT, IDirect3DSurface9* dst) {
  D3D9_REC("GetFrontBufferData()");
  TexLevel* to = dst ? surface_cpu(dst) : nullptr;
  if (!to || surface_format(dst)->d3d != D3DFMT_A8R8G8B8 || to->locked) return D3DERR_INVALIDCALL;
  to->cpu.assign((size_t)to->pitch * to->rows, 0);
  D3d9Device* d = impl;
  d->make_current();
  // front_copy holds the frame that PresentEx copied last, at the size create_back_buffer gave it.
  std::vector<uint8_t> shown((size_t)d->front_width * d->front_height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // BGRA with the REV 8888 type puts the bytes in the same order as A8R8G8B8 in memory.
  glGetTextureImage(d->front_copy, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, (GLsizei)shown.size(), shown.data());
  // The screen holds the window's picture at the client origin; the rest is black.
  POINT o = d3d9_client_origin(d->window);
  // For an origin of (-10, 20), an 800x600 frame and a 1920x1080 surface, rows land at 20 to 619
  // and each copies pixels 10 to 799 to x 0.
  for (int y = 0; y < d->front_height; y++) {
    int sy = o.y + y;
    if (sy < 0 || sy >= to->height) continue;
    int x0 = std::max<int>(0, -o.x), x1 = std::min<int>(d->front_width, to->width - o.x);
    if (x1 <= x0) continue;
    std::memcpy(to->cpu.data() + (size_t)sy * to->pitch + (size_t)(o.x + x0) * 4,
                shown.data() + ((size_t)y * d->front_width + x0) * 4, (size_t)(x1 - x0) * 4);
  }
  return D3D_OK;
}

// ---- frame --------------------------------------------------------------------------

HRESULT IDirect3DDevice9Ex::BeginScene() {
  D3D9_REC("BeginScene()");
  // Only nesting is tracked; draws do not check in_scene.
  if (impl->in_scene) return D3DERR_INVALIDCALL;
  impl->in_scene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::EndScene() {
  D3D9_REC("EndScene()");
  if (!impl->in_scene) return D3DERR_INVALIDCALL;
  impl->in_scene = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* dirty) {
  // The source and destination rectangles and the dirty region go to PresentEx, which ignores
  // them.
  return PresentEx(src, dst, window, dirty, 0);
}

HRESULT IDirect3DDevice9Ex::PresentEx(const RECT*, const RECT*, HWND window, const RGNDATA*, DWORD flags) {
  D3D9_REC("PresentEx(0x%X)", flags);
  HRESULT forced;
  // When d3d9_forced_result returns true, the result it sets is returned in place of presenting.
  if (d3d9_forced_result("PresentEx", &forced)) return forced;
  D3d9Device* d = impl;
  // A minimised or hidden window shows nothing: the frame is dropped and the caller
  // told so, as a success code, until the window can be seen again.
  if (d3d9_window_occluded(window ? window : d->window)) return S_PRESENT_OCCLUDED;
  d->make_current();
  GLuint back = d->back_buffer->impl->tex;
  // The whole back buffer is saved before the swap so GetFrontBufferData can read what was shown.
  glCopyImageSubData(back, GL_TEXTURE_2D, 0, 0, 0, 0, d->front_copy, GL_TEXTURE_2D, 0, 0, 0, 0, d->bb_width,
                     d->bb_height, 1);
  // Every interval other than IMMEDIATE waits for one blank.
  int interval = d->pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
  gl_context_swap(d->ctx, back, d->bb_width, d->bb_height, interval);
  d->fbo_dirty = true;  // the window's framebuffer was bound to present
  return D3D_OK;
}

HRESULT IDirect3DDevice9Ex::CheckDeviceState(HWND window) {
  HRESULT forced;
  if (d3d9_forced_result("CheckDeviceState", &forced)) return forced;
  // Reports the same occlusion test PresentEx uses, without presenting.
  return d3d9_window_occluded(window ? window : impl->window) ? S_PRESENT_OCCLUDED : D3D_OK;
}

HRESULT IDirect3DDevice9Ex::ResetEx(D3DPRESENT_PARAMETERS* pp, D3DDISPLAYMODEEX*) {
  D3D9_REC("ResetEx(%u, %u)", pp ? pp->BackBufferWidth : 0, pp ? pp->BackBufferHeight : 0);
  if (!pp) return D3DERR_INVALIDCALL;
  HRESULT forced;
  if (d3d9_forced_result("ResetEx", &forced)) return forced;
  // The display mode is ignored. A reset that cannot make its back buffer reports a lost device.
  return impl->reset(pp) ? D3D_OK : D3DERR_DEVICELOST;
}

// A fixed 2048 MiB budget minus texture_bytes, never below 0; with 300 MiB in textures, 1748 MiB
// is reported.
UINT IDirect3DDevice9Ex::GetAvailableTextureMem() {
  const size_t budget = (size_t)2048 << 20;
  return (UINT)(budget - std::min(budget, impl->texture_bytes));
}
