// The map projection: latitude and longitude onto a round map window of the screen, and the
// great-circle lines and range circles drawn on it.
//
// Every map-like window (the map page, the pan page, the information page's map, the Direct-To
// page's map) sets the viewport, then the scale, then the centre, and then projects and draws.
// There is one projection state for all of them (MapView); a window takes the map lock
// (map_lock.h) around its set-up and drawing, so that no other window changes the state between.
//
// Centres from 80 S to 84 N use a flat latitude/longitude projection turned by the map rotation;
// nearer the poles a stereographic one. Pixel x grows to the right, y downwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "database/db_format.h"
#include "database/geodesy.h"
#include "graphics/context.h"
#include "graphics/lines.h"

namespace map {

using db::Semicircles;

// Earth radius of the map (nautical miles) and the stereographic factor 2R.
constexpr double kMapEarthRadiusNm = 3438.1450632411393;
constexpr double kStereoFactorNm = 6876.2901264822785;
// Thousandths of an arc second per degree.
constexpr double kMsPerDeg = 3600000.0;
// The flat projection serves centres from kFlatSouth to kFlatNorth degrees (both included).
constexpr double kFlatSouth = -80.0;
constexpr double kFlatNorth = 84.0;
// Lines and pen pieces are clipped to the context less this margin on every side.
constexpr float kMapLineMargin = 3.0f;

struct MapView {
  // Viewport.
  int32_t centreX = 0, centreY = 0;  // where the map centre lies in the context
  uint8_t clipRadius = 0;             // pixels of one map range; the round window's radius
  uint32_t clipRadiusSq = 0;
  uint16_t width = 0, height = 0;  // bounds of the visible area
  // Scale.
  double range = 0.0;     // nautical miles from the centre to the clip radius
  double rotation = 0.0;  // degrees (track or heading up)
  double rotationSin = 0.0, rotationCos = 1.0;
  double latSpan = 0.0;  // range / 60 degrees
  double lonSpan = 0.0;  // range / 60 / cos(reference latitude) degrees
  double cosRefLat = 1.0;
  // Centre.
  double centreLat = 0.0, centreLon = 0.0;        // degrees
  double centreLatRad = 0.0, centreLonRad = 0.0;  // radians
  double cosCentreLat = 1.0, sinCentreLat = 0.0;
  // The scale's rotation and spans as they were when the centre was set.
  double useRotationSin = 0.0, useRotationCos = 1.0;
  double useLatSpan = 0.0, useLonSpan = 0.0;
  // The pen of MapPenMoveTo / MapPenLineTo.
  float penX = 0.0f, penY = 0.0f;
};

// The projection state (as the last window set it).
const MapView& MapViewState();
// Back to power-on state.
void MapViewReset();

void MapSetViewport(uint32_t centreX, uint32_t centreY, uint8_t clipRadius, uint16_t width, uint16_t height);
// Reference latitude in thousandths of an arc second, range in nautical miles, rotation in degrees.
void MapSetScaleMs(int32_t refLatMs, double range, float rotation);
void MapSetScale(Semicircles refLat, double range, float rotation);
void MapSetCenterMs(int32_t latMs, int32_t lonMs);
void MapSetCenter(Semicircles lat, Semicircles lon);

// Semicircles as whole thousandths of an arc second (truncated).
int32_t SemicirclesToMs(Semicircles value);

// The pixel point of a position in degrees, rounded to whole pixels; 1 when it lies strictly
// inside the visible area (0 < x < width, 0 < y < height), else 0.
int MapProjectDeg(gfx::PointF* out, double lat, double lon);
// The same point unrounded, without the visibility test.
void MapProjectDegF(gfx::PointF* out, double lat, double lon);
// MapProjectDeg of a position in Semicircles.
int MapProjectSemi(gfx::PointF* out, Semicircles lat, Semicircles lon);
// A position in Semicircles as degrees: latitudes above 90 lose 180, longitudes of 180 or more
// lose 360.
void MapNormaliseSemi(Semicircles lat, Semicircles lon, double* latDeg, double* lonDeg);

// 1 when the position lies strictly within radius nautical miles of the map centre.
int MapWithinRange(Semicircles lat, Semicircles lon, double radius);
// A box of Semicircles about the map centre outside which a position fails a test, for a first
// test of long lists before any trigonometry. Without the caches, for the polar projection or
// where it cannot bound, it holds everything.
struct MapRangeBox {
  bool bounded = false;
  int64_t south = 0, north = 0;  // latitudes (those of -90 to 90 degrees only)
  int64_t centreLon = 0;         // the centre's longitude (may be 2^31)
  int64_t west = INT64_MIN, east = INT64_MAX;  // longitude from it, wrapped to one turn
  // A box about the centre (its latitude rounded) wholly within the circle; none when 0.
  int64_t centreLat = 0, innerLat = 0, innerLon = 0;
  // False only for a position outside the box.
  bool mayContain(Semicircles lat, Semicircles lon) const {
    if (!bounded) return true;
    constexpr int32_t kQuarter = 1 << 30;
    if (lat < -kQuarter || lat > kQuarter) return true;
    if (lat < south || lat > north) return false;
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(lon) - static_cast<uint32_t>(centreLon));
    return d >= west && d <= east;
  }
  // Of MapRangeBoxOf's box: true only for a position MapWithinRange(lat, lon, radius) says 1 to
  // (one well inside the circle).
  bool surelyWithin(Semicircles lat, Semicircles lon) const {
    if (!bounded || innerLat <= 0) return false;
    constexpr int32_t kQuarter = 1 << 30;
    if (lat < -kQuarter || lat > kQuarter) return false;
    const int64_t dLat = int64_t{lat} - centreLat;
    if (dLat < -innerLat || dLat > innerLat) return false;
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(lon) - static_cast<uint32_t>(centreLon));
    return d >= -innerLon && d <= innerLon;
  }
  // The box of the positions in both.
  MapRangeBox within(const MapRangeBox& o) const {
    if (!o.bounded) return *this;
    if (!bounded) return o;
    MapRangeBox b = *this;
    b.south = std::max(south, o.south);
    b.north = std::min(north, o.north);
    if (o.centreLon == centreLon) {
      b.west = std::max(west, o.west);
      b.east = std::min(east, o.east);
    }
    return b;
  }
};
// Outside it MapWithinRange(lat, lon, radius) is 0.
MapRangeBox MapRangeBoxOf(double radius);
// Outside it MapProjectSemi(lat, lon) is 0 (the position lies outside the viewport).
MapRangeBox MapWindowBox();

// 1 when the box may touch the round window.
int MapBoxInView(Semicircles south, Semicircles north, Semicircles west, Semicircles east);
// 1 when the segment between the two positions may touch the round window.
int MapSegmentInView(Semicircles lat1, Semicircles lat2, Semicircles lon1, Semicircles lon2);

// Draws the great circle between two positions (degrees): lines under 20 nm straight, longer
// ones in pieces of a tenth of the range, from the end nearer the map centre, and only as far as
// they stay near the window. 1 when drawn or clipped away, 0 when skipped.
int MapDrawGreatCircle(gfx::DrawContext* ctx, double lat1, double lon1, double lat2, double lon2, gfx::DrawStyle style,
                       double range);
int MapDrawGreatCircleSemi(gfx::DrawContext* ctx, Semicircles lat1, Semicircles lon1, Semicircles lat2,
                           Semicircles lon2, gfx::DrawStyle style, double range);
// The great circle as MapDrawGreatCircle draws it at the present view: one clipped line between
// the first two points, or a pen path moved to the first point and drawn to each next one.
struct MapGreatCircleLine {
  int result = 0;  // what MapDrawGreatCircle returns
  bool path = false;
  std::vector<gfx::PointF> points;
};
void MapGreatCircleLineOf(double lat1, double lon1, double lat2, double lon2, double range, MapGreatCircleLine* out);
void MapDrawGreatCircleLine(gfx::DrawContext* ctx, const MapGreatCircleLine& line, gfx::DrawStyle style);
// Pen-style polylines: each piece is clipped to the context less the margin.
void MapPenMoveTo(float x, float y);
void MapPenLineTo(gfx::DrawContext* ctx, float x, float y, gfx::DrawStyle style);
// A circle about (x, y) of radius tenths / 10 nautical miles at this range.
void MapDrawRangeCircle(gfx::DrawContext* ctx, float x, float y, uint32_t tenths, gfx::DrawStyle style, double range);
uint32_t MapClipRadius(uint32_t* out = nullptr);

// Great-circle distance (nm) and initial true course (degrees) on the sphere, and the point at a
// distance along a course: the sphere routines of the database.
using db::DistBrgDeg;
using db::RadialPointDeg;
// The point distance nautical miles from (lat, lon) along the true course (degrees) on the
// ellipsoid.
void RadialPointSemi(Semicircles lat, Semicircles lon, double distance, float course, Semicircles* lat2,
                     Semicircles* lon2);

// The pixel centre of the fly-by turn arc of the given pixel radius between two positions: on
// the side of the turn (1 left, 2 right; a track change in tenths of degrees above 1800 turns the
// other way), or the midpoint when the points lie more than a diameter apart.
void FlyByArcCentre(Semicircles lat1, Semicircles lon1, Semicircles lat2, Semicircles lon2, float radius, int turn,
                    int16_t trackChange, gfx::PointF* centre);

// A straight line between the two projected positions.
void MapDrawLatLonLine(gfx::DrawContext* ctx, Semicircles lat1, Semicircles lon1, Semicircles lat2, Semicircles lon2,
                       gfx::DrawStyle style);

}  // namespace map
