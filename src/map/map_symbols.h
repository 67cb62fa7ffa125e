// One waypoint on the map: its navigation symbol, or at short ranges an airport's runways, and
// its identifier beside it; and the identifier texts of the map's waypoint labels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/records.h"
#include "graphics/context.h"

namespace map {

// Up to this range (nm) an airport is drawn as its runways; above it, as its symbol.
constexpr double kRunwayRange = 30.0;
// Up to this range runways are outlined and their centrelines drawn for every airport.
constexpr double kRunwayOutlineRange = 10.0;
// Below this range the runway designators are written beyond the runway ends.
constexpr double kRunwayDesignatorRange = 1.0;
// The extended centrelines of an airport of the route reach this far beyond each end (nm).
constexpr double kExtendedCentrelineNm = 14.2;
constexpr uint8_t kRunwayOutlineColour = 19;
constexpr uint8_t kRunwayCentrelineColour = 255;
// The map's own drawing contexts that never mark the route's airports (the information page's map).
constexpr int kNoRouteContext = gfx::CTX_INFOMAP;

// Whether an airport at this position (of this waypoint type) is the active or a remaining
// waypoint of the route. While none is set, the map page's route drawing answers
// (RouteHasWaypoint).
using RouteHasWaypointFn = int (*)(db::Semicircles lat, db::Semicircles lon, uint16_t type);
void MapSetRouteHasWaypoint(RouteHasWaypointFn fn);

// Draws the waypoint at (x, y): its symbol in the label colour, or (airports at kRunwayRange or
// less) its runways, then its identifier to the right, vertically centred on y.
void MapDrawWaypoint(gfx::DrawContext* ctx, int ctxIndex, double range, const db::WptRec& wpt, int32_t x, int32_t y,
                     uint8_t colour);
// The runways of the airport at key at this range: outlines and centrelines up to
// kRunwayOutlineRange, extended centrelines with the route flag up to kRunwayRange, designators
// below kRunwayDesignatorRange. Returns the number of runways outlined.
int MapDrawRunways(gfx::DrawContext* ctx, double range, db::DbKey key, int routeFlag);

// Copies the text, cut to fit out (size bytes with the terminating zero).
void MapIdentText(const char* text, char* out, std::size_t size);
// The identifier of the database record at key without its trailing blanks (out: 7 bytes).
void MapRecordIdent(db::DbKey key, char* out);

}  // namespace map
