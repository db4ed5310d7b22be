#pragma once
// The statistics overlay: the core's trackers and timing rings (engine/core/stats.h)
// drawn with the system font, in pixels with the origin at the bottom left. Nothing is
// drawn before the font exists or after it is closed.
#include "engine/core/stats.h"

// The whole overlay: the frame graph, the stacked update graph and the panel of figures.
void draw_update_stats();

// The overlay's parts.
// One bar graph of a 100-sample ring: bars below `limit` green, others red,
// scaled so that 2 * scaleRef is the graph's full height.
void draw_stats_graph(const int* ring, int pos, int scaleRef, int limit, bool alignRight);
// The update times stacked by tracker, with the legend.
void draw_tracker_stats();
// One legend row: maximum, average and name in the tracker's colour.
void draw_tracker_legend(UpdateStatsTracker* t, int y);
