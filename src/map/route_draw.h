// The active route on the map: a route drawing record built from the map page's copy of the
// active plan whenever the plan changes, and the drawing of that record on every map picture (the
// own map page, the pan map, the Direct-To page's map and the assist map): the legs with their
// turns, arcs, holds and procedure turns, the route waypoints with their labels, and the active
// leg and waypoint on top.
//
// The map page keeps two records and builds into the one it does not show (routeNext), then makes
// it the current one (routeBuilt); a picture copies the current record first, so a build never
// disturbs a picture in progress. The records are used under the map lock.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/fp.h"
#include "graphics/context.h"
#include "map/map_nearby.h"
#include "map/plan_preview.h"

namespace map {

// One entry for leg 0's from-waypoint and one for every leg.
constexpr int kRouteEntries = fp::kNavLegs + 1;

struct RouteDrawRecord {
  PreviewWpt wpts[kRouteEntries];  // route waypoint entries in route order; duplicate = hidden
  PreviewWpt active;               // copy of the entry at indexOfActive
  int32_t indexOfActive = -1;      // entry of the active leg's waypoint
  int32_t hasFrom = 0;             // 1 when leg 0 has a from-waypoint (entry 0)
  int32_t activeFlag = 0;          // 1 when the active leg's waypoint is drawn
  int32_t remainderStart = -1;     // first entry of the part still to fly, -1 none
  int32_t count = 0;               // number of entries
};

// Drawing styles of the route.
constexpr gfx::DrawStyle kRouteHaloStyle{0, 5, 232, 0};
constexpr gfx::DrawStyle kRouteLegStyle{0, 3, 255, 0};
constexpr gfx::DrawStyle kRouteActiveStyle{0, 3, 251, 0};
constexpr gfx::DrawStyle kRouteTurnArcStyle{1, 2, 31, 0};
constexpr uint8_t kRouteLabelColour = 255, kRouteActiveColour = 251;
// Context index of the Direct-To page's map, which leaves the active leg to its own drawing.
constexpr int kRouteDirectToContext = 29;
// Squared pixel length from which a dashed path line is left out as unusable.
constexpr int64_t kRouteStippleLimitSq = 2500000000LL;

// Builds the record of a plan.
void RouteBuildDrawList(const fp::NavPlan& plan, RouteDrawRecord* rec);
// The map page's two records (index 0 or 1).
RouteDrawRecord* RouteRecordAt(uint32_t index);
// The working copy of the last picture (its on-map flags are that picture's).
const RouteDrawRecord& RouteWorkingCopy();

// Draws the current record of the map page (nothing while none is built or the plan has no legs)
// on a picture whose projection is set. ctxIndex: the window's context index (0 the own map page,
// 7 the pan map, 29 the Direct-To page's map); rotation in degrees; with specific set, the
// waypoint wpt is left to the caller's own symbol.
void MapDrawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
                  const db::WptRec* wpt);
// Pictures of the own map whose route was its last one again, not drawn (since power-on).
uint32_t MapRouteLayerHits();
// Draws one leg with its path segments in the style at the range (nm); isActive: the leg is the
// active one (its turn-in, line to the edge, course line or procedure-turn arc).
void RouteDrawLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, int isActive,
                  float rotation);

// 1 when the position and waypoint type are those of the active waypoint (while it is drawn) or of
// a waypoint of the route still to fly in the current record; type 0 matches a user waypoint (30).
int RouteHasWaypoint(db::Semicircles lat, db::Semicircles lon, uint16_t type);
// The route's waypoints of the current record for the nearby route marks.
void RouteMarkWaypoints(RouteMarkList* out);

// Back to power-on state (no record built).
void RouteDrawReset();

}  // namespace map
