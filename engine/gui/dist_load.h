#pragma once
// The load that fonts and icon sets share: the description, then its page texture,
// then the batch state that draws with the page.
#include "engine/gui/dist_font.h"
#include "engine/gui/font_description.h"

// Reads the description at `path` into `set` through `read` (which names the page)
// and loads the page; once the text shaders exist (`shader` not null), the set's
// batch state draws with them. False when the description does not open or read, or
// when the page does not load (the set is then emptied and pageError says why).
template <class Set>
bool load_dist_set(Set& set, const char* path, bool (*read)(DescriptionReader& in, Set& set, char* page),
                   Shader* shader, IDirect3DVertexDeclaration9* vdecl, int vertexSize) {
  set.pageError.assign("");
  PHYSFS_File* file = open_description(path);
  if (!file) return false;
  PreviousPage previous(set.texture);
  set.clear();
  char page[256];
  DescriptionReader in(file);
  bool ok = read(in, set, page);
  PHYSFS_close(file);
  if (!ok) return false;
  set.texture = load_page_texture(page, set.pageError);
  if (!set.texture) {
    set.clear();
    return false;
  }
  if (shader)
    set.batchState = new DistFontBatchState(shader, vdecl, vertexSize, set.texture);
  return true;
}
