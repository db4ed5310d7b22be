// Meshes: files written by the mesh tool read back, sharing and reference counts,
// reloads in place, and files that are broken, short or lying about their sizes.
#include "world_fixture.h"

#include <cstring>

#include "engine/core/watch.h"
#include "engine/render/d3d_vbuf.h"
#include "engine/render/mesh.h"
#include "tools/meshgen/mesh_writer.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A small mesh: n vertices of 12 bytes (their index in every byte), n - 2 triangles.
MeshFileData sample_mesh(int n, const char* label) {
  // Builds the mesh every round-trip test starts from; each list holds a mix of values, including
  // an empty label, so that encoding and decoding both have to handle them.
  MeshFileData m;
  m.label0 = label;
  m.label1 = "second";
  m.labels = {"a", "", "third label"};
  // expectMesh compares each quad as 16 raw bytes, the bounds as 16 bytes and each triple as 6
  // bytes, so the values here only need to survive the round trip bit for bit.
  m.quads = {{1, 2, 3, 4}, {-1, 0.5f, 0, 9}};
  m.bounds = {0.25f, -8, 3, 16};
  m.triples = {{0, 1, 2}, {7, 8, 9}};
  m.stride = 12;
  // Each vertex's 12 bytes all hold its index, so a vertex read back in the wrong place shows up
  // as a byte mismatch; uint8_t(i) wraps for indices above 255.
  for (int i = 0; i < n; i++)
    m.vertices.insert(m.vertices.end(), 12, uint8_t(i));
  // A fan around vertex 0 with n - 2 triangles; for n = 5 the indices are (0,1,2), (0,2,3),
  // (0,3,4), and for n below 3 there are none.
  for (int i = 0; i + 2 < n; i++)
    m.indices.insert(m.indices.end(), {uint16_t(0), uint16_t(i + 1), uint16_t(i + 2)});
  return m;
}

// A failed encode is recorded as a non-fatal failure, and whatever `out` holds is still returned,
// so the calling test goes on.
std::string bytes_of(const MeshFileData& m) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(encode_mesh_file(m, out));
  return std::string(out.begin(), out.end());
}

class MeshTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    startWorld(16, 16);
  }
  // mesh_list is global, and free_all_meshes leaves it empty, so freeing here keeps one test's
  // meshes out of the next test's list and size checks.
  void TearDown() override {
    free_all_meshes();
    WorldTest::TearDown();
  }
  // Whatever f prints to stdout is returned instead of shown; EXPECTs inside f still report as
  // usual.
  template <class F>
  std::string logOf(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
  // Copies stride × numVerts bytes while the buffer is locked, then unlocks it; only call this for
  // a mesh with vertices, since a mesh without vertices has no buffer.
  std::vector<uint8_t> vertexBytes(Mesh* m) {
    uint8_t* p = (uint8_t*)lock_vb(m->vb, 0, 0);
    std::vector<uint8_t> out(p, p + size_t(m->stride) * m->numVerts);
    unlock_vb(m->vb);
    return out;
  }
  std::vector<uint16_t> indices(Mesh* m) {
    uint16_t* p = (uint16_t*)lock_ib(m->ib, 0, 0);
    std::vector<uint16_t> out(p, p + size_t(m->numTris) * 3);
    unlock_ib(m->ib);
    return out;
  }
  // An ASSERT here only leaves this helper, not the test. Each list's size is checked before its
  // loop so that the loop never indexes past what got holds.
  void expectMesh(Mesh* got, const MeshFileData& want) {
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->label0.c_str(), want.label0.c_str());
    EXPECT_STREQ(got->label1.c_str(), want.label1.c_str());
    ASSERT_EQ(got->labels.size(), int(want.labels.size()));
    for (size_t i = 0; i < want.labels.size(); i++)
      EXPECT_STREQ(got->labels[int(i)].c_str(), want.labels[i].c_str());
    ASSERT_EQ(got->quads.size(), int(want.quads.size()));
    for (size_t i = 0; i < want.quads.size(); i++)
      EXPECT_EQ(memcmp(got->quads[int(i)].v, want.quads[i].data(), 16), 0);
    EXPECT_EQ(memcmp(got->bounds, want.bounds.data(), 16), 0);
    ASSERT_EQ(got->triples.size(), int(want.triples.size()));
    for (size_t i = 0; i < want.triples.size(); i++)
      EXPECT_EQ(memcmp(got->triples[int(i)].v, want.triples[i].data(), 6), 0);
    EXPECT_EQ(got->stride, int(want.stride));
    // Counts come from the file data: sample_mesh(5) gives 60 / 12 = 5 vertices and 9 / 3 = 3
    // triangles.
    EXPECT_EQ(got->numVerts, int(want.vertices.size() / want.stride));
    EXPECT_EQ(got->numTris, int(want.indices.size() / 3));
    // A mesh without vertices has null buffers, so its contents are only read when there is
    // something to lock.
    if (got->numVerts) {
      EXPECT_EQ(vertexBytes(got), want.vertices);
      EXPECT_EQ(indices(got), want.indices);
    }
  }
  // The new mtime matters: a notification whose file time equals the stored stamp reads nothing.
  // The full path under home is what reload_meshes looks for in changed_files.
  void changeFile(const std::string& name, const std::string& bytes, long later) {
    writeFile(name, bytes);
    setMtime(name, later);
    changed_files.push() = String((home + name).c_str());
  }
};

TEST_F(MeshTest, WrittenByTheToolAndReadBack) {
  MeshFileData want = sample_mesh(5, "first");
  writeFile("meshes/a.mesh", bytes_of(want));
  Mesh* m = get_mesh("meshes/a.mesh", true);
  expectMesh(m, want);
  // A first load counts one reference and stores the name as asked, the real path under home, and
  // the file's stamp.
  EXPECT_EQ(m->refCount, 1);
  EXPECT_STREQ(m->name.c_str(), "meshes/a.mesh");
  EXPECT_STREQ(m->realPath.c_str(), (home + "meshes/a.mesh").c_str());
  EXPECT_EQ(m->fileStamp, get_file_stamp((home + "meshes/a.mesh").c_str()));

  // Empty lists, empty strings, no vertices: nothing to hold, no buffers.
  MeshFileData empty;
  // The stride must be nonzero even with no vertices, because expectMesh divides the vertex byte
  // count by it.
  empty.stride = 16;
  writeFile("meshes/empty.mesh", bytes_of(empty));
  Mesh* e = get_mesh("meshes/empty.mesh", true);
  expectMesh(e, empty);
  EXPECT_EQ(e->vb, nullptr);
  EXPECT_EQ(e->ib, nullptr);
}

TEST_F(MeshTest, TheGameMeshLoads) {
  Mesh* m = get_mesh("meshes/boss_core.mesh", true);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->label0.c_str(), "boss_core");
  EXPECT_EQ(m->stride, 16);
  EXPECT_GT(m->numTris, 50);
  ASSERT_EQ(m->labels.size(), 5);
  // Every part's triangle range lies inside the mesh and names a label.
  int covered = 0;
  // Per the comment above, v[0] and v[1] are the first triangle and the triangle count, and v[2]
  // is the label index. Summing the counts checks that the ranges add up to every triangle.
  for (const MeshTriple& t : m->triples) {
    EXPECT_LE(t.v[0] + t.v[1], m->numTris);
    EXPECT_LT(t.v[2], m->labels.size());
    covered += t.v[1];
  }
  EXPECT_EQ(covered, m->numTris);
}

TEST_F(MeshTest, SharedByNameAndCountedUntilTheLastFree) {
  for (const char* name : {"meshes/1.mesh", "meshes/2.mesh", "meshes/3.mesh"})
    writeFile(name, bytes_of(sample_mesh(3, name)));
  Mesh* one = get_mesh("meshes/1.mesh", true);
  Mesh* two = get_mesh("meshes/2.mesh", true);
  Mesh* three = get_mesh("meshes/3.mesh", true);
  record();
  Mesh* again = get_mesh("meshes/2.mesh", true);
  EXPECT_TRUE(stopRecording().empty()) << "nothing is read for a shared mesh";
  EXPECT_EQ(again, two);
  EXPECT_EQ(two->refCount, 2);
  // The first free drops the count from 2 to 1 and keeps the mesh listed; the second unlists it,
  // and the meshes that remain keep their order.
  free_mesh(two);
  ASSERT_EQ(mesh_list.size(), 3);
  free_mesh(two);
  ASSERT_EQ(mesh_list.size(), 2);
  EXPECT_EQ(mesh_list[0], one);
  EXPECT_EQ(mesh_list[1], three);
  // A null free is expected to be harmless.
  free_mesh(nullptr);
  free_all_meshes();
  EXPECT_EQ(mesh_list.size(), 0);
}

TEST_F(MeshTest, ReloadsChangedFilesInPlace) {
  writeFile("meshes/a.mesh", bytes_of(sample_mesh(4, "old")));
  writeFile("meshes/b.mesh", bytes_of(sample_mesh(3, "b")));
  Mesh* a = get_mesh("meshes/a.mesh", true);
  Mesh* b = get_mesh("meshes/b.mesh", true);
  // Kept to show that the unchanged mesh b is not rebuilt by an unforced reload.
  VertexBuffer* b_vb = b->vb;
  MeshFileData fresh = sample_mesh(7, "new");
  changeFile("meshes/a.mesh", bytes_of(fresh), 50);
  std::string log = logOf([] { reload_meshes(false); });
  EXPECT_TRUE(contains(log, "reloading meshes/a.mesh")) << log;
  EXPECT_FALSE(contains(log, "reloading meshes/b.mesh")) << log;
  expectMesh(a, fresh);
  EXPECT_EQ(b->vb, b_vb);
  // A reload fills the same Mesh object, so pointers held by callers stay valid and lookup by name
  // still finds it.
  EXPECT_EQ(get_mesh("meshes/a.mesh", true), a);

  // A notification with the same time reads nothing; forced, every mesh is read.
  changed_files.push() = String((home + "meshes/a.mesh").c_str());
  EXPECT_EQ(logOf([] { reload_meshes(false); }), "");
  // A forced reload reads every listed mesh, whether or not it was notified or its time changed.
  log = logOf([] { reload_meshes(true); });
  EXPECT_TRUE(contains(log, "reloading meshes/a.mesh") && contains(log, "reloading meshes/b.mesh")) << log;
  EXPECT_NE(b->vb, nullptr);
  expectMesh(a, fresh);
}

TEST_F(MeshTest, AFailedReloadKeepsTheLiveMeshAndShowsTheError) {
  MeshFileData good = sample_mesh(4, "good");
  writeFile("meshes/a.mesh", bytes_of(good));
  writeFile("meshes/b.mesh", bytes_of(sample_mesh(3, "b")));
  Mesh* a = get_mesh("meshes/a.mesh", true);
  Mesh* b = get_mesh("meshes/b.mesh", true);
  // Kept to show that a failed reload leaves the live buffer in place.
  VertexBuffer* vb = a->vb;
  std::string broken = bytes_of(sample_mesh(6, "broken"));
  // Dropping the last 5 bytes leaves the file short, so decoding it fails.
  broken.resize(broken.size() - 5);
  changeFile("meshes/a.mesh", broken, 60);
  MeshFileData next_b = sample_mesh(5, "b2");
  changeFile("meshes/b.mesh", bytes_of(next_b), 60);
  std::string log = logOf([] { reload_meshes(false); });
  EXPECT_TRUE(contains(log, "Error reading mesh file 'meshes/a.mesh':\n")) << log;
  EXPECT_TRUE(contains(error_shown(), "Error reading mesh file 'meshes/a.mesh':\n")) << error_shown();
  EXPECT_EQ(a->vb, vb);
  expectMesh(a, good);
  expectMesh(b, next_b);  // the meshes after the broken one still reload

  // A file that went away is reported the same way.
  std::remove((home + "meshes/a.mesh").c_str());
  // Clears the shown error so that the message checked next can only come from this reload.
  set_error_message(nullptr);
  reload_meshes(true);
  EXPECT_TRUE(contains(error_shown(), "Error reading mesh file 'meshes/a.mesh':\nCan't open file"))
      << error_shown();
  expectMesh(a, good);
}

// A mesh that cannot be read when it is first asked for is listed without buffers, its
// error shown; its holder keeps it, and it is read once its file is mended (or, when it
// was missing, once the file appears). Its error goes with the last reference.
TEST_F(MeshTest, MeshBrokenAtItsFirstLoadIsShownAndReadOnceMended) {
  std::string broken = bytes_of(sample_mesh(4, "x"));
  broken.resize(broken.size() / 2);
  writeFile("meshes/a.mesh", broken);
  set_error_message(nullptr);
  // With false the mesh is not required: a failed read returns a listed mesh instead of exiting,
  // as the required loads in the last test do.
  Mesh* a = get_mesh("meshes/a.mesh", false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->vb, nullptr);
  EXPECT_EQ(a->ib, nullptr);
  EXPECT_EQ(mesh_list.size(), 1);
  EXPECT_TRUE(contains(error_shown(), "Error reading mesh file 'meshes/a.mesh':\n")) << error_shown();
  EXPECT_EQ(get_mesh("meshes/a.mesh", false), a) << "shared as any listed mesh";
  // A missing file is handled the same way: listed, with the open error shown.
  Mesh* late = get_mesh("meshes/late.mesh", false);
  EXPECT_TRUE(contains(error_shown(), "Error reading mesh file 'meshes/late.mesh':\nCan't open file")) << error_shown();

  MeshFileData good = sample_mesh(5, "good");
  changeFile("meshes/a.mesh", bytes_of(good), 70);
  // Written without a changed_files entry, yet still read at the next reload, since it was missing
  // before.
  writeFile("meshes/late.mesh", bytes_of(good));
  std::string log = logOf([] { reload_meshes(false); });
  EXPECT_TRUE(contains(log, "reloading meshes/a.mesh")) << log;
  EXPECT_TRUE(contains(log, "reloading meshes/late.mesh")) << log;
  expectMesh(a, good);
  expectMesh(late, good);
  // Once both meshes read, no error is left shown.
  EXPECT_FALSE(has_error_message()) << error_shown();

  // Broken again, then let go by every holder: its error goes with it.
  changeFile("meshes/a.mesh", broken, 80);
  reload_meshes(false);
  EXPECT_TRUE(has_error_message());
  free_mesh(a);
  EXPECT_TRUE(has_error_message()) << "one reference is left";
  free_mesh(a);
  EXPECT_FALSE(has_error_message()) << error_shown();
  free_mesh(late);
  EXPECT_EQ(mesh_list.size(), 0);
}

// Blob bytes after the fixed header, patched to lie.
std::string patched(const MeshFileData& m, size_t at, const std::string& bytes) {
  // `at` counts from the start of the blob. The file begins with two 4-byte fields (the version,
  // then the blob size), so the patch lands at 8 + at.
  std::string s = bytes_of(m);
  s.replace(8 + at, bytes.size(), bytes);
  return s;
}

// The value's 4 bytes in host byte order.
std::string u32(uint32_t v) { return std::string((const char*)&v, 4); }

TEST_F(MeshTest, BrokenShortAndLyingFilesAreErrorsNotReads) {
  // Four vertices give 48 vertex bytes and 2 triangles; the cases rely on these sizes, for example
  // counts + 12 + 48 is where the indices start.
  MeshFileData m = sample_mesh(4, "abc");
  // Offsets in the blob: label0 "abc" (5 bytes), label1 "second" (8), the labels count
  // at 13 and three labels (19 with it), two quads (33), the bounds (16), two triples
  // (13), then the stride and the counts.
  size_t counts = 5 + 8 + 19 + 33 + 16 + 13;
  std::string whole = bytes_of(m);
  // Expected numbers in the messages: the whole file's size and the bytes after the 8-byte header.
  const std::string file_size = std::to_string(whole.size()), blob_size = std::to_string(whole.size() - 8);
  // Bytes of the blob left after blob offset at; for at = 1 that is whole.size() - 9.
  auto left_after = [&](size_t at) { return std::to_string(whole.size() - 8 - at); };
  // Messages give offsets in the file, so 8 is added to the blob offset.
  auto offset = [](size_t at) { return " (offset " + std::to_string(8 + at) + ")"; };
  // Each message with the offset in the file of what was read; a case whose read goes
  // through garbage gives the start of its message.
  struct Case {
    const char* name;
    std::string bytes;
    // An empty message checks only the common prefix.
    std::string message;
  } cases[] = {
      {"wrong version", u32(0x14030201) + whole.substr(4), "Invalid mesh file version (offset 0)"},
      {"blob longer than the file", whole.substr(0, 4) + u32(uint32_t(whole.size())) + whole.substr(8),
       "Mesh blob of " + file_size + " bytes runs past the end of the file (" + blob_size +
           " bytes after its start) (offset 8)"},
      {"huge blob size", whole.substr(0, 4) + u32(0xFFFFFFF0u) + whole.substr(8),
       "Mesh blob of 4294967280 bytes runs past the end of the file (" + blob_size + " bytes after its start) (offset 8)"},
      {"label past the blob", patched(m, 0, "\xF0"),
       "Mesh data of 241 bytes runs past the end of its blob (" + left_after(1) + " bytes left)" + offset(1)},
      {"label count past the blob", patched(m, 13, "\xFF"), "Mesh data of "},
      {"vertex bytes beyond 4 GB", patched(m, counts, u32(0x10000) + u32(0x10001)),
       "Mesh data of 4295032832 bytes runs past the end of its blob (" + left_after(counts + 12) + " bytes left)" +
           offset(counts + 12)},
      {"more triangles than bytes", patched(m, counts + 8, u32(0x55555556)),
       "Mesh data of 8589934596 bytes runs past the end of its blob (" + left_after(counts + 12 + 48) +
           " bytes left)" + offset(counts + 12 + 48)},
      {"index past the vertices", patched(m, counts + 12 + 48 + 2, std::string("\x04\x00", 2)),
       "Mesh index 4 out of range (4 vertices)" + offset(counts + 12 + 48 + 2)},
      {"cut in the header", whole.substr(0, 6), ""},
  };
  // Every case reuses one file name and loads it as not required: each must return null, log its
  // message, never print offset -1 and list nothing.
  for (const Case& c : cases) {
    writeFile("meshes/bad.mesh", c.bytes);
    std::string log = logOf([] { EXPECT_EQ(load_mesh("meshes/bad.mesh", false), nullptr); });
    EXPECT_TRUE(contains(log, "Error reading mesh file 'meshes/bad.mesh':\n" + c.message)) << c.name << ": " << log;
    EXPECT_FALSE(contains(log, "offset -1")) << c.name << ": " << log;
    EXPECT_EQ(mesh_list.size(), 0) << c.name;
  }
  // The offsets above must point where they say: the unpatched file reads.
  writeFile("meshes/good.mesh", whole);
  expectMesh(get_mesh("meshes/good.mesh", true), m);
  // The stride sits at counts, so the offsets in the comment above agree with the encoder.
  EXPECT_EQ(whole.substr(8 + counts, 4), u32(12)) << "the stride sits at the offset the cases patch";
}

TEST_F(MeshTest, RequiredMeshesAndOverlongNamesAreFatal) {
  writeFile("meshes/bad.mesh", u32(7) + u32(0));
  EXPECT_EXIT(get_mesh("meshes/bad.mesh", true), ::testing::ExitedWithCode(100),
              "Error reading mesh file 'meshes/bad.mesh':\nInvalid mesh file version \\(offset 0\\)");
  EXPECT_EXIT(get_mesh("meshes/none.mesh", true), ::testing::ExitedWithCode(100),
              "Error reading mesh file 'meshes/none.mesh':\nCan't open file");
  std::string long_name(260, 'm');
  EXPECT_EXIT(get_mesh(long_name.c_str(), false), ::testing::ExitedWithCode(100),
              "failed ASSERT\\(strlen\\(name\\)<260\\)");
  EXPECT_EQ(load_mesh("meshes/none.mesh", false), nullptr);
}

}  // namespace
