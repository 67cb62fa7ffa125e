#include "map/route_leg_standin.h"

#include "map/map_projection.h"

namespace map {

void RouteDrawLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, int,
                  float) {
  const db::WptRec from = leg.from(), to = leg.to();
  if (from.type == 255 || to.type == 255) return;
  MapDrawGreatCircleSemi(ctx, from.lat, from.lon, to.lat, to.lon, style, range);
}

}  // namespace map
