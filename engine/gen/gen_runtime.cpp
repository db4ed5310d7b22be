/*
 * Builds a level on two layers: a 25 by 4 grid of room cells whose bytes carry H, U, D and open
 * bits, and the tile map that tiles are stamped into. Templates are placed either at given slots
 * or by fill_cells_with_templates, which covers every open cell with a fitting template. Each
 * placement writes its pattern into level_cells, is recorded in level_placements and runs the
 * template's function. finish_cell_grid then gives the inner columns vertical spans joining the
 * rows their neighbours connect on, and marks each cell's tiles as closed or connected. The exit
 * is chosen early and stamped later by put_exit_tile, while enemies, lifts and the hero start go
 * out through gameobj_func_table.
 */
#include "engine/gen/gen_runtime.h"

#include <cstring>

#include "engine/core/fatal.h"
#include "engine/gen/gen_hooks.h"
#include "engine/shared/gameobj_funcs.h"

// Row-major, indexed r * GRID_COLS + c; each byte holds CELL_* bits.
uint8_t level_cells[GRID_ROWS * GRID_COLS];
// Every placement made through place_template or place_template_at_random_coord, in order, with
// its mirror flag stored as 1 or 0.
DynArray<LevelGenPlacement> level_placements;

// The exit is remembered by tile name, not by pointer, so a tile reload between the
// choice and the stamping cannot leave it dangling.
static char exit_tile_name[260];
// The exit's slot in TILE_SLOT units, set by choose_exit and scaled to tiles by put_exit_tile.
static int exit_slot_x, exit_slot_y;

GenHooks gen_hooks;

// Writes the letters in the order H, U, D, and buf's four bytes hold all three plus the NUL; for
// example, attr 5 gives "HD".
const char* cell_attr_text(int attr, char buf[4]) {
  int n = 0;
  if (attr & CELL_H) buf[n++] = 'H';
  if (attr & CELL_U) buf[n++] = 'U';
  if (attr & CELL_D) buf[n++] = 'D';
  buf[n] = 0;
  return buf;
}

// A one-entry list returns without calling gen_draw, so it leaves the draw sequence unchanged;
// otherwise the index is the draw modulo n.
const LevelGenTemplate* pick_random(const LevelGenTemplate* const* list, int n) {
  if (!list || n < 1)
    return nullptr;
  if (n == 1)
    return list[0];
  return list[gen_draw() % uint32_t(n)];
}

LevelGenTile* pick_random_tile(LevelGenTile* const* tiles, int n) {
  if (!tiles || n < 1)
    return nullptr;
  if (n == 1)
    return tiles[0];
  return tiles[gen_draw() % uint32_t(n)];
}

// Clips the tile's rectangle, offsets included, against the level. Example: with a tile 10 wide
// and ox = -3, c0 = 3, so tile columns 3..9 land on map columns 0..6. A tile wholly outside the
// level returns before writing anything.
void stamp_level_tile(const LevelGenTile* tile, int x, int y) {
  if (!tile)
    return;
  int ox = x + tile->dx, oy = y + tile->dy;
  int c0 = ox < 0 ? -ox : 0, r0 = oy < 0 ? -oy : 0;
  int c1 = tile->width, r1 = tile->height;
  if (ox + c1 > LEVEL_WIDTH) c1 = LEVEL_WIDTH - ox;
  if (oy + r1 > LEVEL_HEIGHT) r1 = LEVEL_HEIGHT - oy;
  if (c0 >= c1 || r0 >= r1)
    return;
  // The layers are independent: each non-zero byte replaces the map's byte of its layer.
  // One pass over the cells with all three layers keeps the writes together.
  static const uint8_t none[1] = {0};
  const uint8_t* bg = tile->background ? tile->background : none;
  const uint8_t* fg = tile->foreground ? tile->foreground : none;
  const uint8_t* co = tile->collision ? tile->collision : none;
  // A missing layer reads the single zero byte with a step of 0, so every cell keeps the map's
  // byte for that layer.
  int bstep = tile->background ? 1 : 0, fstep = tile->foreground ? 1 : 0, cstep = tile->collision ? 1 : 0;
  for (int r = r0; r < r1; r++) {
    const uint8_t* b = bg + bstep * (r * tile->width + c0);
    const uint8_t* f = fg + fstep * (r * tile->width + c0);
    const uint8_t* k = co + cstep * (r * tile->width + c0);
    LevelCell* dst = &level_data[oy + r][ox + c0];
    for (int c = 0; c < c1 - c0; c++, b += bstep, f += fstep, k += cstep) {
      LevelCell& d = dst[c];
      d.background = *b ? *b : d.background;
      d.foreground = *f ? *f : d.foreground;
      d.collision = *k ? *k : d.collision;
    }
  }
}

// Makes one independent tile draw per coordinate. Under flipped coordinates, a tile that has a
// flipped variant is swapped for it, and slot coordinates are scaled by TILE_SLOT.
void place_random_tiles(const TileSet& set, const ILevelGenCoords& coords) {
  int n = coords.numCoords();
  bool flipped = coords.isFlipped();
  for (int i = 0; i < n; i++) {
    LevelCoord c = coords.coord(i);
    LevelGenTile* tile = pick_random_tile(set.tiles, set.count);
    if (flipped && tile && tile->flipped)
      tile = tile->flipped;
    stamp_level_tile(tile, c.x * TILE_SLOT, c.y * TILE_SLOT);
  }
}

// Records the placement first, then runs the template's function, if it has one, with the tile
// position and mirror flag.
static void record_and_run(const LevelGenTemplate* t, int x, int y, bool mirrored) {
  LevelGenPlacement p = {t, x, y, mirrored ? 1 : 0};
  level_placements.push(&p);
  if (t->function)
    t->function(x, y, mirrored);
}

const LevelGenTemplate* place_template(const LevelGenTemplate* t, int x, int y) {
  if (!t)
    return nullptr;
  // A negative coordinate aligns the template to the grid's far edge; with cellsWide 3, x = -1
  // becomes (25 - 3) * 10 = 220.
  if (x < 0) x = (GRID_COLS - t->cellsWide) * CELL_SLOTS_X;
  if (y < 0) y = (GRID_ROWS - t->cellsHigh) * CELL_SLOTS_Y;
  bool mirrored = false;
  // Only one-cell-wide templates may mirror, using bit 15 of a draw, so a draw is consumed only in
  // that case.
  if (t->cellsWide == 1 && !t->noMirror)
    mirrored = (gen_draw() >> 15) & 1;
  if (t->pattern && t->cellsWide > 0 && t->cellsHigh > 0) {
    int c0 = x / CELL_SLOTS_X, r0 = y / CELL_SLOTS_Y;
    for (int pr = 0; pr < t->cellsHigh; pr++) {
      // Pattern row pr lands in grid row r0 + cellsHigh - 1 - pr, so the pattern's first row fills
      // the footprint's highest row index; cells off the grid are skipped.
      int r = r0 + t->cellsHigh - 1 - pr;
      for (int pc = 0; pc < t->cellsWide; pc++) {
        int c = c0 + pc;
        if (c >= 0 && c < GRID_COLS && r >= 0 && r < GRID_ROWS)
          level_cells[r * GRID_COLS + c] = t->pattern[pr * t->cellsWide + pc];
      }
    }
  }
  record_and_run(t, x, y, mirrored);
  return t;
}

const LevelGenTemplate* place_template_at_random_coord(const LevelGenTemplate* t, const ILevelGenCoords& coords) {
  if (!t)
    return nullptr;
  LevelCoord c = random_coord(coords);
  // Flipped coordinates put the template's last tile column at the coordinate; x 20 with tilesWide
  // 4 becomes 17, covering columns 17..20.
  if (coords.isFlipped())
    c.x = c.x + 1 - t->tilesWide;
  bool mirrored = false;
  if (!t->noMirror)
    mirrored = (gen_draw() >> 15) & 1;
  record_and_run(t, c.x, c.y, mirrored);
  return t;
}

// Whether an open cell of attribute k accepts pattern byte p: a required H (or H+D)
// cell may also connect up; every other attribute must match exactly.
static bool attr_accepts(int k, int p) {
  // Example: k = 1 accepts 1 or 3, and k = 5 accepts 5 or 7, since the mask drops the U bit; k = 3
  // accepts only 3.
  if (k == 1 || k == 5)
    return p == k || (p & 5) == k;
  return p == k;
}

// The footprint runs from (c, r) towards higher column and row indices, with the same row flip as
// place_template. Every cell must be open and accept its pattern byte. A template without a
// pattern, or one running off the grid, never fits.
static bool template_fits(const LevelGenTemplate* t, int c, int r) {
  if (!t->pattern || c + t->cellsWide > GRID_COLS || r + t->cellsHigh > GRID_ROWS)
    return false;
  for (int pr = 0; pr < t->cellsHigh; pr++)
    for (int pc = 0; pc < t->cellsWide; pc++) {
      uint8_t cell = level_cells[(r + t->cellsHigh - 1 - pr) * GRID_COLS + c + pc];
      if (!(cell & CELL_OPEN) || !attr_accepts(cell & 7, t->pattern[pr * t->cellsWide + pc]))
        return false;
    }
  return true;
}

void fill_cells_with_templates(const LevelGenTemplate* const* list, int n) {
  DynArray<uint32_t> open;
  DynArray<const LevelGenTemplate*> candidates;
  open.reserve(100);
  for (int r = 0; r < GRID_ROWS; r++)
    for (int c = 0; c < GRID_COLS; c++) {
      uint8_t cell = level_cells[r * GRID_COLS + c];
      if (cell & CELL_OPEN) {
        // Row in the high 16 bits and column in the low 16; for example, row 2, column 7 packs to
        // 0x20007.
        uint32_t p = (uint32_t(r) << 16) | uint32_t(c);
        open.push(&p);
      }
    }
  // Each pass anchors at a random remaining open cell. The footprint walk below removes every open
  // entry the chosen template covers, including the anchor when the template spans at least one
  // cell each way.
  while (open.size() > 0) {
    uint32_t anchor = open[int(gen_draw() % uint32_t(open.size()))];
    int c = int(anchor & 0xFFFF), r = int(anchor >> 16);
    candidates.clear();
    for (int i = 0; i < n; i++)
      if (template_fits(list[i], c, r))
        candidates.push(&list[i]);
    // When no template fits, generation stops through fatal, which names the anchor's attribute
    // letters.
    if (candidates.size() == 0) {
      char buf[4];
      fatal("no applicable level generator templates for attr <%s>",
            cell_attr_text(level_cells[r * GRID_COLS + c] & 7, buf));
    }
    const LevelGenTemplate* chosen = candidates.size() == 1
        ? candidates[0] : candidates[int(gen_draw() % uint32_t(candidates.size()))];
    place_template(chosen, c * CELL_SLOTS_X, r * CELL_SLOTS_Y);
    // One walk from the end: an entry inside the footprint gets the last entry.
    for (int i = open.size() - 1; i >= 0; i--) {
      int oc = int(open[i] & 0xFFFF), orow = int(open[i] >> 16);
      if (oc >= c && oc < c + chosen->cellsWide && orow >= r && orow < r + chosen->cellsHigh)
        open.removeUnordered(i, 1);
    }
  }
  open.clearAndFree();
  candidates.clearAndFree();
}

static uint8_t& grid(int c, int r) { return level_cells[r * GRID_COLS + c]; }

void finish_cell_grid() {
  // Working in from the right, zeroes each column whose every cell is exactly CELL_OPEN. last ends
  // at the rightmost column that is not, or at -1.
  int last = GRID_COLS - 1;
  for (; last >= 0; last--) {
    bool all_open = true;
    for (int r = 0; r < GRID_ROWS; r++)
      all_open = all_open && grid(last, r) == CELL_OPEN;
    if (!all_open)
      break;
    for (int r = 0; r < GRID_ROWS; r++)
      grid(last, r) = 0;
  }

  int carry = -1;
  // For each inner column m, lo..hi is the span of rows to join: the row carried from column m -
  // 1, plus every row where either neighbour has H without the open bit. A match in the right-hand
  // neighbour makes the span forced.
  for (int m = 1; m <= GRID_COLS - 2; m++) {
    int lo = 4, hi = -1;
    bool forced = false;
    if (carry != -1) {
      lo = carry < 4 ? carry : 4;
      hi = carry;
    }
    for (int r = 0; r < GRID_ROWS; r++) {
      if ((grid(m - 1, r) & 9) == 1) {
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
      }
      if ((grid(m + 1, r) & 9) == 1) {
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
        forced = true;
      }
    }
    // A single-row, unforced span is widened to a second, different random row one time in three,
    // and that row is carried on.
    if (lo == hi) {
      carry = lo;
      if (!forced && rnd_float(game_rnd_seed) < 0.33f) {
        int r2;
        do
          r2 = int(rnd_raw_step(game_rnd_seed) & 3);
        while (r2 == lo);
        lo = r2 < lo ? r2 : lo;
        hi = r2 > hi ? r2 : hi;
        carry = r2;
      }
    }
    if (lo < hi && carry == -1)
      carry = rnd_range(lo, hi);
    // Only open cells are rewritten: lo gets 11 (open, H, U), or 9 when it is alone; hi gets 13
    // (open, H, D); rows between get 15. Example: lo 1 and hi 3 give rows 1, 2 and 3 the values
    // 11, 15 and 13.
    for (int r = lo; r <= hi; r++) {
      uint8_t& cell = grid(m, r);
      if (!(cell & CELL_OPEN))
        continue;
      if (r == lo)
        cell = r < hi ? 11 : 9;
      else
        cell = r < hi ? 15 : 13;
    }
    // The carry survives only into the column after an unforced span, and only when its cell in
    // this column is open.
    if (forced)
      carry = -1;
    else if (carry != -1 && !(grid(m, carry) & CELL_OPEN))
      carry = -1;
  }

  // Marks columns 1 to last - 1, where each cell covers 10 by 8 tiles. A cell with no H, U or D
  // ORs in the closed bits; any other cell ORs in the connected bits.
  if (last >= 2)
    for (int m = 1; m <= last - 1; m++)
      for (int r = 0; r < GRID_ROWS; r++) {
        uint16_t bits = (grid(m, r) & 7) == 0 ? TILE_CLOSED_CELL : TILE_CONNECTED_CELL;
        for (int y = 8 * r; y < 8 * r + 8; y++)
          for (int x = 10 * m; x < 10 * m + 10; x++)
            level_tile_map[y][x] |= bits;
      }
}

void reset_exit() {
  exit_tile_name[0] = 0;
  exit_slot_x = exit_slot_y = 0;
}

// Keeps the tile's name rather than a pointer; the ASSERT requires the name plus its NUL to fit
// the 260-byte buffer.
void choose_exit(const TileSet& set, const ILevelGenCoords& coords) {
  LevelCoord c = random_coord(coords);
  exit_slot_x = c.x;
  exit_slot_y = c.y;
  LevelGenTile* tile = pick_random_tile(set.tiles, set.count);
  exit_tile_name[0] = 0;
  if (tile && tile->name) {
    size_t len = strlen(tile->name);
    ASSERT(len < sizeof(exit_tile_name));
    memcpy(exit_tile_name, tile->name, len + 1);
  }
}

// Looks the tile up by name at stamping time. If none is found, nothing is stamped, but the slot's
// position is still returned as (x, y, 0, 1), without the tile's offsets.
__m128 put_exit_tile() {
  int x = exit_slot_x * TILE_SLOT, y = exit_slot_y * TILE_SLOT;
  LevelGenTile* tile = exit_tile_name[0] ? find_level_tile(exit_tile_name) : nullptr;
  if (tile) {
    stamp_level_tile(tile, x, y);
    // Refresh the rectangle the tile really covers, offsets included.
    int x0 = x + tile->dx, y0 = y + tile->dy;
    if (gen_hooks.invalidate_level)
      gen_hooks.invalidate_level(x0, y0, x0 + tile->width, y0 + tile->height);
  }
  return _mm_setr_ps(float(x), float(y), 0.0f, 1.0f);
}

void place_hero_start(const ILevelGenCoords& coords) {
  LevelCoord c = random_coord(coords);
  // The hero's x is 8 units right of the slot's left edge.
  gameobj_func_table.reset_hero(float(c.x * TILE_SLOT + 8), float(c.y * TILE_SLOT));
}

// Picks k = min(n, count) distinct coordinate indices, redrawing repeats, and adds each enemy as
// its index is chosen; since k never exceeds count, the loop ends.
void add_enemies_at_random_coords(int kind, int n, const ILevelGenCoords& coords) {
  int count = coords.numCoords();
  int k = n < count ? n : count;
  if (k <= 0)
    return;
  // Few enemies per call: a small fixed list of chosen indices is enough, with a heap
  // list only for the rare larger request.
  int fixed[16];
  DynArray<int> more;
  int* chosen = fixed;
  if (k > 16) {
    more.resize(k);
    chosen = more.data;
  }
  int num_chosen = 0;
  while (num_chosen < k) {
    int i = int(gen_draw() % uint32_t(count));
    bool seen = false;
    for (int j = 0; j < num_chosen && !seen; j++)
      seen = chosen[j] == i;
    if (seen)
      continue;
    chosen[num_chosen++] = i;
    LevelCoord c = coords.coord(i);
    gameobj_func_table.add_enemy(kind, float(c.x * TILE_SLOT + 8), float(c.y * TILE_SLOT));
  }
  more.clearAndFree();
}

void add_lifts_at(int direction, const ILevelGenCoords& coords) {
  int n = coords.numCoords();
  for (int i = 0; i < n; i++) {
    LevelCoord c = coords.coord(i);
    // A positive direction puts the lift's y at the next slot boundary, (c.y + 1) * TILE_SLOT;
    // otherwise it uses c.y * TILE_SLOT.
    int y = c.y * TILE_SLOT + (direction > 0 ? TILE_SLOT : 0);
    gameobj_func_table.add_lift(c.x * TILE_SLOT, y, TILE_SLOT, direction);
  }
}

static int dist2(LevelCoord a, LevelCoord b) {
  int dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// Tries every pair of chosen entries for the smallest squared distance; with fewer than two
// entries, best stays 0x7FFFFFFF and both indices stay 0.
static void closest_pair(const DynArray<int>& chosen, const ILevelGenCoords& coords, int& best, int& pi, int& pj) {
  best = 0x7FFFFFFF;
  pi = pj = 0;
  int k = chosen.size();
  for (int i = 0; i < k; i++)
    for (int j = i + 1; j < k; j++) {
      int d = dist2(coords.coord(chosen[i]), coords.coord(chosen[j]));
      if (d < best) {
        best = d;
        pi = i;
        pj = j;
      }
    }
}

// Starts from k random indices, repeats allowed, and makes 10 * k attempts to replace one end of
// the closest pair with a random coordinate. A candidate is accepted only when no other chosen
// point is nearer to it than the current closest distance, so that distance never shrinks. With
// best 25, a candidate 4 units from another point (16 < 25) is rejected.
void pick_spread_coords(int n, const ILevelGenCoords& coords, LevelGenGlobalCoordList& out) {
  int count = coords.numCoords();
  int k = n < count ? n : count;
  if (k <= 0)
    return;
  DynArray<int> chosen;
  chosen.resize(k);
  for (int i = 0; i < k; i++)
    chosen[i] = rnd_range(0, count - 1);
  int best, pi, pj;
  closest_pair(chosen, coords, best, pi, pj);
  for (int attempt = 0; attempt < 10 * k; attempt++) {
    // Bit 20 of a draw picks which end of the closest pair is replaced.
    if (gen_draw() & 0x100000) {
      int t = pi;
      pi = pj;
      pj = t;
    }
    int victim = pi;
    int cand = rnd_range(0, coords.numCoords() - 1);
    LevelCoord cc = coords.coord(cand);
    bool reject = false;
    for (int i = 0; i < k && !reject; i++)
      reject = i != victim && dist2(coords.coord(chosen[i]), cc) < best;
    if (reject)
      continue;
    chosen[victim] = cand;
    closest_pair(chosen, coords, best, pi, pj);
  }
  for (int i = 0; i < k; i++)
    out.add(coords.coord(chosen[i]));
  chosen.clearAndFree();
}
