// Stand-in for the map's drawing of one route leg until the route drawing with its turn, arc,
// hold and procedure geometry is built: every leg is the great circle from its from-fix to its
// to-fix, nothing when either is missing (type 255).
#pragma once

#include "flightplan/fp.h"
#include "graphics/context.h"
#include "map/map_nearby.h"

namespace map {

void RouteDrawLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, int isActive,
                  float rotation);

// The route's waypoints for the nearby route marks, from the map page's copy of the active plan:
// leg 0's from-waypoint, then each leg's to-waypoint; the remainder starts at the entry before the
// active leg's waypoint.
void RouteMarkWaypoints(RouteMarkList* out);

}  // namespace map
