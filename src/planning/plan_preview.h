// The small map of a plan's legs that the procedure selection views draw beside their rows: the
// map viewport (centre, clip radius, window) and the preview drawing of a NavPlan with its range
// text. The moving map draws it with its projection; the planning pages sit beside the map, not
// above it, so the composition root installs the map's drawing here at start. Until it does, no
// map is drawn.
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

constexpr int kRangeTextBytes = 42;

// Draws plan into ctx inside the viewport; rangeText (kRangeTextBytes) receives the range the
// drawing chose (empty when it drew nothing).
using PlanPreviewDrawer = void (*)(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                                   char* rangeText);

// Installs the map's drawing (nullptr: none).
void SetPlanPreviewDrawer(PlanPreviewDrawer drawer);
// Draws through the installed drawing; without one, draws nothing and leaves the text empty.
void DrawPlanPreview(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                     char* rangeText);

}  // namespace planning
