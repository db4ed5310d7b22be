// Render batches: regrouping by state, and pictures equal to drawing in order.
#include "render_fixture.h"

#include "engine/render/d3d_shaders.h"
#include "engine/render/d3d_states.h"
#include "engine/render/d3d_textures.h"
#include "engine/render/d3d_vbuf.h"
#include "engine/render/dynVBWriter.h"
#include "engine/render/renderBatch.h"

#include <cstring>
#include <random>

namespace {

// Twenty bytes per vertex (position at 0, color at 8, uv at 12), the same number passed to every
// StdRenderBatchState and the offsets used in the vertex declaration.
struct Vertex {
  float x, y;
  uint32_t color;
  float u, v;
};

// _mm_setr_ps puts its first argument in the lowest lane, so a stored rectangle reads back as x0,
// y0, x1, y1.
__m128 rect(float x0, float y0, float x1, float y1) { return _mm_setr_ps(x0, y0, x1, y1); }

// The states of each group, in drawing order.
std::vector<BaseRenderBatchState*> group_states(RenderBatch& b) {
  std::vector<BaseRenderBatchState*> out;
  for (const RenderBatchGroup& g : b.groups) out.push_back(g.state);
  return out;
}

// Counts a group's items by walking its linked list from first until a null next.
int items_in(const RenderBatchGroup& g) {
  int n = 0;
  for (RenderBatchItem* it = g.first; it; it = it->next) n++;
  return n;
}

}  // namespace

TEST(RenderBatch, RegroupsOnlyPastItemsItDoesNotOverlap) {
  // Shader, declaration and texture are null because this test never renders; only the states'
  // addresses tell groups apart.
  StdRenderBatchState A(nullptr, nullptr, 20, nullptr), B(nullptr, nullptr, 20, nullptr), C(nullptr, nullptr, 20, nullptr);
  using S = std::vector<BaseRenderBatchState*>;
  struct Step {
    BaseRenderBatchState* state;
    __m128 r;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Each case adds its steps in order and lists the group states expected; a later item joins an
    // earlier group of its state only when no item added after that group overlaps it.
    S groups;
  } cases[] = {
      {"B apart: A items join", {{&A, rect(0, 0, 1, 1)}, {&B, rect(5, 5, 6, 6)}, {&A, rect(2, 2, 3, 3)}}, {&A, &B}},
      {"B overlaps the second A", {{&A, rect(0, 0, 1, 1)}, {&B, rect(2, 2, 4, 4)}, {&A, rect(3, 3, 5, 5)}}, {&A, &B, &A}},
      {"an old overlap blocks an older group of the same state",
       {{&A, rect(0, 0, 1, 1)}, {&B, rect(10, 10, 11, 11)}, {&C, rect(20, 20, 30, 30)}, {&B, rect(0, 5, 1, 6)},
        {&A, rect(25, 25, 26, 26)}},
       {&A, &B, &C, &A}},
      {"touching the new item's high side does not block",
       {{&A, rect(0, 0, 1, 1)}, {&B, rect(5, 0, 6, 1)}, {&A, rect(4, 0, 5, 1)}}, {&A, &B}},
      {"touching the new item's low side blocks",
       {{&A, rect(0, 0, 1, 1)}, {&B, rect(3, 0, 4, 1)}, {&A, rect(4, 0, 5, 1)}}, {&A, &B, &A}},
      {"group rectangle overlaps but no item does",
       {{&A, rect(0, 0, 1, 1)}, {&B, rect(0, 0, 1, 1)}, {&B, rect(8, 8, 9, 9)}, {&A, rect(4, 4, 5, 5)}}, {&A, &B}},
  };
  for (Case& c : cases) {
    RenderBatch batch(256);
    // Each item reserves 60 bytes that are never written, since only grouping is checked.
    for (Step& s : c.steps) batch.add(s.state, s.r, 60, 1);
    EXPECT_EQ(group_states(batch), c.groups) << c.name;
    // Checks that no two neighbouring groups share a state.
    for (int i = 1; i < batch.groups.size(); i++) EXPECT_NE(batch.groups[i].state, batch.groups[i - 1].state) << c.name;
  }
  // A group's rectangle is the union of its items.
  RenderBatch batch(64);  // small blocks: the arena chains more
  // Item i spans x from i to i+2 and y from -i to 1; over i = 0..9 the union is x 0..11, y -9..1,
  // which the four checks below read lane by lane.
  for (int i = 0; i < 10; i++) batch.add(&A, rect(i, -i, i + 2, 1), 60, 1);
  ASSERT_EQ(batch.groups.size(), 1);
  EXPECT_EQ(items_in(batch.groups[0]), 10);
  float r[4];
  _mm_storeu_ps(r, batch.groups[0].rect);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], -9);
  EXPECT_EQ(r[2], 11);
  EXPECT_EQ(r[3], 1);
  batch.clear();
  EXPECT_EQ(batch.groups.size(), 0);
}

// Starts a 48x32 device with a 65536-byte ring buffer, the quad shader, a declaration matching
// Vertex and three 1x1 textures of different colors.
class BatchPixels : public RenderTest {
protected:
  Shader* shader = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  Texture* tex[3] = {};

  void SetUp() override {
    RenderTest::SetUp();
    startDevice(48, 32);
    common_vb_writer.create(65536, 4);
    shader = create_shader("quad.sh", nullptr);
    const VDeclElement els[] = {{0, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_POSITION, 0},
                                {8, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
                                {12, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                                VDECL_END};
    decl = create_vdecl(els);
    // Each color's top byte is below 0xFF, so the textured quads blend with what lies under them.
    const uint32_t colors[3] = {0xC0FF2000, 0x8020FF40, 0x604080FF};
    for (int i = 0; i < 3; i++) {
      tex[i] = create_texture(1, 1, 1, 1);
      int pitch = 0;
      *(uint32_t*)lock_texture(tex[i], &pitch, 0) = colors[i];
      unlock_texture(tex[i], 0);
    }
    // Scale and offset for a 48x32 view, built the same way as LayerTest::setPixelSpace.
    const float c0[4] = {2.0f / 48, -2.0f / 32, -1, 1};
    set_vs_consts(0, c0, 1);
    // With blending, overlapping quads give different pixels when drawn in another order, which
    // makes the picture comparison below meaningful.
    set_blend_alpha();
    set_texture_filter(0, false);
  }
  void TearDown() override {
    destroy_shader(shader);
    RenderTest::TearDown();
  }
  // Reserves six vertices (two triangles, 120 bytes) and fills them; the rectangle given to add is
  // the quad's own bounds, so the batch's overlap tests match the pixels drawn.
  static void addQuad(RenderBatch& b, BaseRenderBatchState* s, float x0, float y0, float x1, float y1, uint32_t color) {
    Vertex* v = (Vertex*)b.add(s, rect(x0, y0, x1, y1), 6 * sizeof(Vertex), 2);
    const Vertex q[6] = {{x0, y0, color, 0, 0}, {x1, y0, color, 1, 0}, {x0, y1, color, 0, 1},
                         {x1, y0, color, 1, 0}, {x1, y1, color, 1, 1}, {x0, y1, color, 0, 1}};
    memcpy(v, q, sizeof(q));
  }
};

// Random overlapping, half-transparent quads of three states: the regrouped batch must
// give exactly the picture of drawing each item on its own in the order added.
TEST_F(BatchPixels, RegroupingNeverChangesThePicture) {
  StdRenderBatchState states[3] = {{shader, decl, 20, tex[0]}, {shader, decl, 20, tex[1]}, {shader, decl, 20, tex[2]}};
  // Fixed seed, so every run draws the same quads.
  std::mt19937 rng(1234);
  for (int round = 0; round < 4; round++) {
    struct Item {
      int state;
      float x0, y0, x1, y1;
      uint32_t color;
    };
    std::vector<Item> items;
    for (int i = 0; i < 60; i++) {
      float x0 = rng() % 40, y0 = rng() % 26;
      // Edges sit on half-integers, so every edge falls between pixel centers; widths run 1 to 12
      // and heights 1 to 8, e.g. x0 = 3 with 4 from rng gives 2.5 to 7.5, covering pixels 3 to 7.
      items.push_back({(int)(rng() % 3), x0 - 0.5f, y0 - 0.5f, x0 + 1 + rng() % 12 - 0.5f, y0 + 1 + rng() % 8 - 0.5f,
                       0xFF000000u | (uint32_t)(rng() & 0xFFFFFF)});
    }
    clear_view_color(0xFF000000);
    RenderBatch batch;
    for (const Item& it : items) addQuad(batch, &states[it.state], it.x0, it.y0, it.x1, it.y1, it.color);
    EXPECT_LT(batch.groups.size(), (int)items.size());  // some regrouping took place
    batch.render();
    std::vector<uint32_t> batched = readBackBuffer();

    // The reference picture: each item drawn as its own one-item batch, in the order added.
    clear_view_color(0xFF000000);
    for (const Item& it : items) {
      RenderBatch one;
      addQuad(one, &states[it.state], it.x0, it.y0, it.x1, it.y1, it.color);
      one.render();
    }
    EXPECT_EQ(batched, readBackBuffer()) << "round " << round;
  }
}

TEST_F(BatchPixels, StatesBindOnlyWhatChanged) {
  StdRenderBatchState a(shader, decl, 20, tex[0]), b(shader, decl, 20, tex[1]);
  RenderBatch batch;
  // The second quad overlaps the first, so the two stay separate groups; shader and declaration
  // are set once and only the texture is set again.
  addQuad(batch, &a, 0, 0, 4, 4, ~0u);
  addQuad(batch, &b, 2, 2, 6, 6, ~0u);
  record();
  batch.render();
  std::vector<std::string> lines = stopRecording();
  std::vector<std::string> binds;
  // rfind with position 0 matches only a prefix.
  for (const std::string& l : lines)
    if (l.rfind("SetVertexShader", 0) == 0 || l.rfind("SetPixelShader", 0) == 0 || l.rfind("SetVertexDecl", 0) == 0 ||
        l.rfind("SetTexture", 0) == 0 || l.rfind("DrawPrimitive", 0) == 0)
      binds.push_back(l);
  // Each draw is a triangle list of two triangles starting at vertex 0.
  EXPECT_EQ(binds, (std::vector<std::string>{"SetVertexShader(vs)", "SetPixelShader(ps)", "SetVertexDeclaration(decl)",
                                             "SetTexture(0, tex)", "DrawPrimitive(4, 0, 2)", "SetTexture(0, tex)",
                                             "DrawPrimitive(4, 0, 2)"}));
  // An empty batch applies nothing and draws nothing.
  RenderBatch empty;
  record();
  empty.render();
  EXPECT_TRUE(stopRecording().empty());
}

TEST_F(BatchPixels, AnItemLargerThanARingBufferIsFatal) {
  StdRenderBatchState a(shader, decl, 20, tex[0]);
  EXPECT_EXIT(
      ([&] {
        RenderBatch batch;
        // The item is 20 bytes larger than the ring buffer created in SetUp, so render must exit
        // with code 100; EXPECT_EXIT runs it in a child process.
        batch.add(&a, rect(0, 0, 1, 1), 65536 + 20, 1);
        batch.render();
      })(),
      ::testing::ExitedWithCode(100), "batch vertex buffer is not large enough");
}
