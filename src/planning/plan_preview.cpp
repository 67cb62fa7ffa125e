/*
 * Forwards preview requests to one installed function pointer, clearing the range text first so
 * that a skipped drawing leaves an empty string behind.
 */
#include "planning/plan_preview.h"

namespace planning {

namespace {

PlanPreviewDrawer drawer = nullptr;

}  // namespace

void SetPlanPreviewDrawer(PlanPreviewDrawer d) { drawer = d; }

void DrawPlanPreview(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                     char* rangeText) {
  if (rangeText) rangeText[0] = 0;
  if (ctx && drawer) drawer(ctx, viewport, plan, rangeText);
}

}  // namespace planning
