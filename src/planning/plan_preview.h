// The small map of a plan's legs that the procedure selection views draw beside their rows: the
// map viewport (centre, clip radius, window) and the preview drawing of a NavPlan with its range
// text. The moving map draws it with its own projection; it installs its drawing here when it
// starts (the planning pages sit beside the map, not above it). Until a drawing is installed the
// stand-in below draws the plan's fixes joined by straight lines, fitted into the viewport.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "graphics/context.h"

namespace planning {

// Where the map lies in the page's context: its centre, the pixel length of one map range (the
// radius of its round window) and the bounds of the visible area.
struct PreviewViewport {
  int cx = 0, cy = 0;
  int radius = 0;
  int width = 0, height = 0;
};

constexpr int kRangeTextBytes = 16;

// Draws plan into ctx inside the viewport; rangeText (kRangeTextBytes) comes in with the range
// the page shows by default and leaves with the range the drawing chose.
using PlanPreviewDrawer = void (*)(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                                   char* rangeText);

// Installs the map's drawing (nullptr: the stand-in again).
void SetPlanPreviewDrawer(PlanPreviewDrawer drawer);
// Draws through the installed drawing.
void DrawPlanPreview(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                     char* rangeText);

// The stand-in: the "to" fixes of the plan's legs (and the first leg's "from" fix) fitted into
// the viewport with a flat projection, joined by lines (width 5 colour 232, then width 3 colour
// 255) with a small square at each fix. Leaves the range text as it came.
void PlanPreviewStandin(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                        char* rangeText);

}  // namespace planning
