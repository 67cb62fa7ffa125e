// Stand-in for the map's drawing of one route leg until the route drawing with its turn, arc,
// hold and procedure geometry is built: every leg is the great circle from its from-fix to its
// to-fix, nothing when either is missing (type 255).
#pragma once

#include "flightplan/fp.h"
#include "graphics/context.h"

namespace map {

void RouteDrawLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, int isActive,
                  float rotation);

}  // namespace map
