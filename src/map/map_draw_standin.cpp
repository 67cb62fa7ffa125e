/*
 * Draws the legs of the plan copy, at most fp::kNavLegs of them, ignoring the context index and
 * the last two arguments.
 */
#include "map/map_draw_standin.h"

#include <cmath>
#include <cstdio>

#include "map/p_navmap.h"
#include "map/route_leg_standin.h"

namespace map {

void MapDrawRoute(gfx::DrawContext* ctx, int, double rangeNm, float rotation, int, const db::WptRec*) {
  const fp::NavPlan& plan = NavmapPlan();
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  const gfx::DrawStyle halo{0, 4, 3, 0}, line{0, 2, 255, 0};
  // All halos go down first, so none covers a neighbouring leg's line.
  for (const gfx::DrawStyle& style : {halo, line})
    for (int i = 0; i < len; ++i) RouteDrawLeg(ctx, plan.leg[i], style, rangeNm, 0, rotation);
}

}  // namespace map
