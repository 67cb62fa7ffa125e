// The database layers of a map picture: airspace outlines, navaids, intersections, user
// waypoints, airports (with their runways at short range) and airways, each in one of three
// states per map page, thinned out by range when the page asks for it, with the identifier
// labels beside the symbols; and the drawing statistics of the map page.
//
// Every drawer works on the projection set up by the picture (map_projection.h) and on the
// nearby lists and draw records of map_nearby.h, and draws only what lies within the picture's
// visibility circle and inside the window.
#pragma once

#include <cstdint>

#include "database/nearest.h"
#include "graphics/context.h"
#include "graphics/lines.h"

namespace map {

// A layer state: off, symbols with identifiers, symbols only.
enum LayerState : uint8_t { kLayerOff = 0, kLayerLabels = 1, kLayerSymbols = 2 };

// The layer states of one picture, taken from a page's display word.
struct MapLayers {
  uint8_t userWpts = 0, intersections = 0, airports = 0, vors = 0, ndbs = 0, lowAirways = 0, airspace = 0,
          highAirways = 0;
  bool declutter = false;
  bool flightPlan = false;
};

// The states of a display word; a state value of 3 (no meaning) is traced and read as off.
MapLayers MapLayerStatesOf(uint32_t displayWord);
// The states of map view `page` (1..4 the map pages, 5 the NAV page) of the map page process.
MapLayers MapLayerStates(int page);
// Thins the layers for the range (nm): never turns a layer on, only off or to symbols only.
//   above 150       user waypoints, intersections, airports, NDBs, airways off; VORs unlabelled
//   above 100       user waypoints, intersections, airports, NDBs, airways off
//   above 50        intersections off; user waypoints, airports, NDBs, airways unlabelled
//   above 20        intersections unlabelled
void MapDeclutterByRange(MapLayers* layers, double rangeNm);

// Colours: symbols and identifiers; airspaces of an alerting type and the others.
constexpr uint8_t kMapSymbolColour = 255;
constexpr uint8_t kMapLabelColour = 255;
constexpr uint8_t kMapLabelFont = 1;
constexpr uint8_t kAirspaceAlertColour = 255;
constexpr uint8_t kAirspaceColour = 247;
// The visibility circle is this many ranges round the picture's centre.
constexpr double kMapVisibleRanges = 1.1;
// Airports: at this range or less (nm) an airport of the route is near, and the runways are
// drawn beside the symbol; at kMapRunwayRange or less the runways stand for the symbol, and an
// airport off the route is seen from at least kMapAirportMinCircleNm.
constexpr double kMapAirportNearRange = 30.0;
constexpr double kMapRunwayRange = 10.0;
constexpr double kMapAirportMinCircleNm = 5.0;

// Nearby lists (the map scan's lists 0..7, list 6 the airspaces).
enum NearbyList : uint32_t {
  kListUser = 0, kListIntersection = 1, kListAirport = 2, kListVor = 3, kListNdb = 4, kListType5 = 5,
  kListAirspace = 6, kListReference = 7,
};
constexpr uint32_t kNearbyLists = 8;

// Draw record of one nearby list entry.
struct NearbyRecord {
  uint8_t marks = 0;   // bits 0-1 route mark, bits 2-3 airway level
  uint32_t kind = 0;   // navigation symbol
  char ident[8] = {};  // at most 7 characters
  uint8_t routeMark() const { return marks & 3u; }
  uint8_t airwayLevel() const { return (marks >> 2) & 3u; }
};
// Route marks: none, a remaining waypoint of the route, the active waypoint, the destination.
constexpr uint8_t kMarkNone = 0, kMarkRoute = 1, kMarkActive = 2, kMarkDestination = 3;

// One picture as the layers see it.
struct NearbyPicture {
  gfx::DrawContext* ctx = nullptr;
  double range = 0.0;    // range 1 (nm): declutter and the airport and airspace thresholds
  double visible = 0.0;  // range 2 (nm): the visibility circles
  MapLayers layers;
  bool airways = false;  // the picture draws airways
};

// The symbol of a record at the point (truncated to whole pixels), centred, from the medium set;
// with labels its identifier right of the symbol, half a font height up. 1 when drawn.
int MapDrawNearbySymbol(gfx::DrawContext* ctx, gfx::PointF point, bool labels, const NearbyRecord& rec);

// The waypoints of list kListNdb, kListIntersection, kListVor or kListUser in their layer's
// state; a layer that is off draws the list's airway fixes while the picture shows airways.
void MapDrawNavaids(const NearbyPicture& pic, uint32_t list, const db::NrstEntry* entries,
                    const NearbyRecord* records, uint32_t count);
void MapDrawUserWpts(const NearbyPicture& pic, const db::NrstEntry* entries, const NearbyRecord* records,
                     uint32_t count);
// The entries on a shown airway level (1 with low airways on, 2 with high, 3 always) as symbols.
void MapDrawAirwayFixes(const NearbyPicture& pic, const db::NrstEntry* entries, const NearbyRecord* records,
                        uint32_t count);
// Airports: runways at short range, the symbol and identifier farther out.
void MapDrawAirports(const NearbyPicture& pic, const db::NrstEntry* entries, const NearbyRecord* records,
                     uint32_t count);
// The airspaces by number: circles and outlines, bright for the alerting types.
void MapDrawAirspaces(const NearbyPicture& pic, const uint32_t* numbers, uint32_t count);
// The airways of the airway list at the shown levels.
void MapDrawAirwayLayer(const NearbyPicture& pic, const db::AirwayList& list);

// Whether a waypoint layer leaves an entry with this route mark to the route drawing.
bool MapLeftToRoute(uint8_t mark, bool flightPlan);

// Counters of the airspace drawing (the last picture).
struct AirspaceStats {
  uint32_t inRange = 0;   // airspaces listed
  uint32_t segments = 0;  // outline segments drawn
  uint32_t circles = 0;   // circles drawn
  uint32_t shapes = 0;    // outlines drawn
};
const AirspaceStats& MapAirspaceStats();

}  // namespace map
