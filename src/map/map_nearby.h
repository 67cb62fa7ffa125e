// The database objects around a map picture's centre: every map picture (the own map page, the
// pan map, the Direct-To page's map, the information page's assist map) draws them through
// MapDrawNearby. It asks the airspace module for the nearby lists, keeps one draw record per
// list entry (symbol, identifier, airway level) for each kind of picture, marks the entries
// that belong to the active route so that the route drawing shows them instead, and draws the
// layers of map_layers.h.
#pragma once

#include <cstdint>

#include "database/nearest.h"
#include "graphics/context.h"
#include "map/map_layers.h"

namespace map {

// Update types: the own map page, the Direct-To page's map, the pan and assist maps. Each keeps
// its own draw records; types 0, 1 and 3 are the airspace module's scan kinds.
enum NearbyUpdate : uint32_t { kNearbyMapPage = 0, kNearbyDirectTo = 1, kNearbyPan = 3 };
constexpr uint32_t kNearbyUpdateTypes = 5;
// Radius of the scan (nm).
constexpr float kNearbyScanRadiusNm = 600.0f;

// Draws the nearby layers of a picture whose projection is set: range1 (nm) drives the declutter
// and the airport and airspace thresholds, range2 the visibility circles; (lat, lon) is the
// picture's centre. A context index other than 0 (the pan, Direct-To and assist maps) counts as
// showing the flight plan. airways: the picture draws the airway layer (and reads the airway
// levels of its waypoints); routeMarks: the active route's waypoints are marked.
void MapDrawNearby(gfx::DrawContext* ctx, int ctxIndex, double range1, double range2, db::Semicircles lat,
                   db::Semicircles lon, uint32_t updateType, int airways, int routeMarks);

// The waypoints of the active route as the route drawing keeps them: entries from the remainder
// start (the part still to fly) to the last one, and the active waypoint. A user waypoint has
// type 30 (matched against the user waypoint list).
struct RouteMarkWpt {
  db::Semicircles lat = 0, lon = 0;
  uint16_t type = 0xFF;
};
constexpr uint32_t kRouteMarkMax = 161;
struct RouteMarkList {
  int32_t remainderStart = -1;
  int32_t count = 0;
  RouteMarkWpt wpts[kRouteMarkMax];
  bool hasActive = false;
  RouteMarkWpt active;
};
// Where the route's waypoints come from; nullptr: from the map page's copy of the active plan.
using RouteMarkSourceFn = void (*)(RouteMarkList* out);
void MapSetRouteMarkSource(RouteMarkSourceFn fn);

// The lists and draw records of the last picture of an update type (tests, statistics).
const db::NrstMapLists& MapNearbyLists();
const uint32_t* MapNearbyCounts();
const NearbyRecord* MapNearbyRecords(uint32_t updateType, uint32_t list);
// Draw records built from the database since power-on (all types).
uint32_t MapNearbyRecordBuilds();
// Pictures of the own map whose nearby layer was its last one again, not drawn (since power-on).
uint32_t MapNearbyLayerHits();

// The draw record of database list entry key of list 1, 3 or 4: the symbol, the identifier and,
// with airways, the airway level of the record's airway key list.
NearbyRecord MapNearbyRecordOf(uint32_t list, db::DbKey key, bool airways);

// The map page's statistics trace (every second): the list counts, the airspaces drawn, the
// airway counters and the cross-track error.
void MapDrawStatistics();

// Back to power-on state (no lists, no records).
void MapNearbyReset();

}  // namespace map
