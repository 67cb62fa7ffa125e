/*
 * Draws a route leg as a single great circle and lists the waypoints of the map page's plan,
 * noting which entry is active and where the part still to fly begins.
 */
#include "map/route_leg_standin.h"

#include "map/map_projection.h"
#include "map/p_navmap.h"

namespace map {

void RouteDrawLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, int,
                  float) {
  const db::WptRec from = leg.from(), to = leg.to();
  if (from.type == 255 || to.type == 255) return;
  MapDrawGreatCircleSemi(ctx, from.lat, from.lon, to.lat, to.lon, style, range);
}

}  // namespace map

namespace map {

void RouteMarkWaypoints(RouteMarkList* out) {
  if (!out) return;
  *out = RouteMarkList{};
  const fp::NavPlan& plan = NavmapPlan();
  const int active = plan.activeLeg();
  // Returns the index of the new entry, or -1 when the list is full.
  auto add = [out](const db::WptRec& w) {
    if (out->count >= static_cast<int32_t>(kRouteMarkMax)) return -1;
    out->wpts[out->count] = RouteMarkWpt{w.lat, w.lon, w.type};
    return static_cast<int>(out->count++);
  };
  if (plan.length() > 0 && plan.leg[0].from().type != 0xFF) add(plan.leg[0].from());
  for (int i = 0; i < plan.length() && i < static_cast<int>(fp::kNavLegs); ++i) {
    const db::WptRec to = plan.leg[i].to();
    // Skipped legs take no entry, so an entry index can differ from its leg index.
    if (to.type == 0xFF || to.type == 0xFE) continue;
    const int at = add(to);
    if (i == active && at >= 0) {
      out->hasActive = true;
      out->active = out->wpts[at];
      // Active entry 3 gives 2; entry 0 has nothing before it.
      out->remainderStart = at > 0 ? at - 1 : at;
    }
  }
  if (out->remainderStart < 0 && active < 0) out->remainderStart = 0;
}

}  // namespace map
