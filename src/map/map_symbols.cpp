/*
 * Draws a waypoint on the map as a symbol or, for an airport at close range, as its runways, with
 * the ident beside it. MapDrawWaypoint chooses between the two and falls back to the symbol when
 * MapDrawRunways reports no outline. Runway geometry is worked out in degrees and nautical miles
 * and projected only when a line or text is drawn, so the viewport, scale and centre must be set
 * first, for the same range that is passed in.
 */
#include "map/map_symbols.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "database/gridalt.h"
#include "database/texts.h"
#include "graphics/lines.h"
#include "graphics/symbols.h"
#include "graphics/text.h"
#include "map/map_projection.h"
#include "map/route_draw.h"
#include "ui/cdi_draw.h"

namespace map {

namespace {

// While this is null, MapDrawWaypoint asks RouteHasWaypoint instead.
RouteHasWaypointFn routeHasWaypoint = nullptr;

// The database keeps a runway's width as a u16 in feet at this byte of its fixed part.
constexpr uint32_t kRunwayWidthAt = 5;
constexpr uint32_t kRunwayThresholdsAt = 13;  // end 1 at 13, end 2 at 19 (6 bytes each)
constexpr uint8_t kRunwayThresholdsFlag = 0x80;
constexpr double kFeetPerNm = 6076.115;
constexpr int kIdentFont = 1;
// The designators: white glyphs with dark edges.
constexpr uint8_t kDesignatorColour = 7;

struct LatLon {
  double lat, lon;
};

LatLon toDeg(db::Semicircles lat, db::Semicircles lon) {
  LatLon p{};
  MapNormaliseSemi(lat, lon, &p.lat, &p.lon);
  return p;
}

LatLon radial(LatLon from, double course, double nm) {
  LatLon p{};
  RadialPointDeg(from.lat, from.lon, course, nm, &p.lat, &p.lon);
  return p;
}

// The visibility results are ignored on purpose: an edge with one end outside the visible area
// still has to be drawn.
void line(gfx::DrawContext* ctx, LatLon a, LatLon b, gfx::DrawStyle style) {
  gfx::PointF pa{}, pb{};
  MapProjectDeg(&pa, a.lat, a.lon);
  MapProjectDeg(&pb, b.lat, b.lon);
  gfx::DrawLineF(ctx, pa.x, pa.y, pb.x, pb.y, style);
}

// The designator text of a runway end without its trailing blank, written beyond the end and
// turned to the runway.
void designator(gfx::DrawContext* ctx, double range, LatLon end, double course, const char* text) {
  char label[8] = {};
  std::snprintf(label, sizeof label, "%s", text);
  ui::TrimRight(label);
  if (!label[0]) return;
  gfx::TextStyle style{kIdentFont, kDesignatorColour, 0, 0, 0};
  // Range over clip radius is nautical miles per pixel, so this is half a font height as a
  // distance. At 1 nm, a radius of 100 and a height of 12 it is 0.06 nm, or 6 pixels.
  const double offset = range / MapClipRadius() * gfx::FontHeight(&style) / 2.0;
  // The course points along the runway to the other end, so adding 180 moves the label outwards.
  const LatLon at = radial(end, course + 180.0, offset);
  gfx::PointF p{};
  MapProjectDeg(&p, at.lat, at.lon);
  // Equals 180 minus the course, brought into the range above 0 up to 360: course 45 gives 360 -
  // 225 = 135, and course 180 gives 360.
  const double turn = 360.0 - std::fmod(course + 540.0, 360.0);
  gfx::DrawStringRotated(ctx, static_cast<int>(p.x), static_cast<int>(p.y), static_cast<float>(turn), label, &style);
}

}  // namespace

void MapSetRouteHasWaypoint(RouteHasWaypointFn fn) { routeHasWaypoint = fn; }

// Null text gives an empty string, and text that is too long is cut to size - 1 characters.
void MapIdentText(const char* text, char* out, std::size_t size) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text ? text : "");
}

void MapRecordIdent(db::DbKey key, char* out) {
  if (!out) return;
  char ident[7] = {};
  db::GetWptIdent(&key, ident);
  ui::TrimRight(ident);
  // Copies the whole array, so out must have room for 7 bytes however short the ident is.
  std::memcpy(out, ident, sizeof ident);
}

// Returns the number of runways outlined, not of those drawn: centrelines alone return 0, which
// makes MapDrawWaypoint add the airport symbol as well.
int MapDrawRunways(gfx::DrawContext* ctx, double range, db::DbKey key, int routeFlag) {
  const bool outline = range <= kRunwayOutlineRange;
  const bool centrelines = outline || (routeFlag && range <= kRunwayRange);
  if (!ctx || !centrelines) return 0;
  db::LfacRec airport;
  db::LfacUnpk(&key, &airport);
  auto details = std::make_unique<db::LfacDetails>();
  db::LfacUnpkDetails(&airport, details.get(), db::LFAC_RUNWAYS);
  const gfx::DrawStyle edge{gfx::kModeSolid, 1, kRunwayOutlineColour, 0};
  const gfx::DrawStyle centre{gfx::kModePattern, 1, kRunwayCentrelineColour, 1};
  int outlined = 0;
  for (uint32_t j = 0; j < details->runwayCount() && j < db::kMaxRunways; ++j) {
    const uint8_t* rw = details->runways[j];
    // A runway without this flag is skipped before its threshold positions are read. If that
    // applies to all of them, the result is 0 and the symbol appears instead.
    if (!(rw[3] & kRunwayThresholdsFlag)) continue;
    db::Semicircles la = 0, lo = 0;
    db::UnpkLatLon6(rw + kRunwayThresholdsAt, &la, &lo);
    const LatLon end1 = toDeg(la, lo);
    db::UnpkLatLon6(rw + kRunwayThresholdsAt + 6, &la, &lo);
    const LatLon end2 = toDeg(la, lo);
    // The stored width is in feet: 150 ft gives 150 / 6076.115 / 2, about 0.0123 nm to each side
    // of the centreline.
    const double halfWidth = db::getU16(rw + kRunwayWidthAt) / kFeetPerNm / 2.0;
    double length = 0.0, course12 = 0.0, course21 = 0.0;
    DistBrgDeg(end1.lat, end1.lon, end2.lat, end2.lon, &length, &course12);
    // Measured afresh from end 2, since the course back along a great circle is not exactly the
    // first one plus 180.
    DistBrgDeg(end2.lat, end2.lon, end1.lat, end1.lon, &length, &course21);
    if (outline) {
      const LatLon a1 = radial(end1, course12 + 90.0, halfWidth), a2 = radial(end1, course12 + 270.0, halfWidth);
      // The angles swap at end 2 because its course points the other way. With courses 90 and 270,
      // a1 lies at 180 and b1 at 540, also south, so the edge a1 to b1 runs along one side and
      // does not cross the runway.
      const LatLon b1 = radial(end2, course21 + 270.0, halfWidth), b2 = radial(end2, course21 + 90.0, halfWidth);
      line(ctx, a1, b1, edge);
      line(ctx, b1, b2, edge);
      line(ctx, b2, a2, edge);
      line(ctx, a2, a1, edge);
      ++outlined;
    }
    if (routeFlag) {
      // Both extensions run away from the runway, and only for an airport on the route.
      line(ctx, end1, radial(end1, course12 + 180.0, kExtendedCentrelineNm), centre);
      line(ctx, end2, radial(end2, course21 + 180.0, kExtendedCentrelineNm), centre);
    }
    line(ctx, end1, end2, centre);
    if (range < kRunwayDesignatorRange) {
      db::LfacRwy texts;
      db::LfacRwyText(details.get(), j, &texts);
      designator(ctx, range, end1, course12, texts.end1);
      designator(ctx, range, end2, course21, texts.end2);
    }
  }
  return outlined;
}

void MapDrawWaypoint(gfx::DrawContext* ctx, int ctxIndex, double range, const db::WptRec& wpt, int32_t x, int32_t y,
                     uint8_t colour) {
  if (!ctx) return;
  const int symbol = db::WptSymbolIndex(wpt.type, wpt.key, nullptr);
  gfx::SymbolBox box{x, y, x, y};
  bool drawn = false;
  // Stays at the waypoint itself when runways are outlined; a drawn symbol moves the text to its
  // right edge.
  int32_t textX = x;
  if (wpt.type != db::WPT_AIRPORT || range > kRunwayRange) {
    drawn = gfx::DrawNavSymbol(ctx, x, y, colour, symbol, 3, 0, &box) != 0;
    textX = box.right;
  } else {
    int routeFlag = routeHasWaypoint ? routeHasWaypoint(wpt.lat, wpt.lon, wpt.type)
                                     : RouteHasWaypoint(wpt.lat, wpt.lon, wpt.type);
    // This context never shows route extras, whatever the lookup answered; between the outline
    // range and kRunwayRange its airports are therefore plain symbols.
    if (ctxIndex == kNoRouteContext) routeFlag = 0;
    if (MapDrawRunways(ctx, range, wpt.key, routeFlag) > 0) {
      drawn = true;
    } else {
      drawn = gfx::DrawNavSymbol(ctx, x, y, colour, symbol, 3, 0, &box) != 0;
      textX = box.right;
    }
  }
  // An ident is not written without a symbol or runway outline to belong to.
  if (!drawn) return;
  char ident[8] = {};
  std::snprintf(ident, sizeof ident, "%s", wpt.ident);
  ui::TrimRight(ident);
  char text[8] = {};
  MapIdentText(ident, text, sizeof text);
  gfx::TextStyle style{kIdentFont, colour, gfx::TS_SHADE_BOX, 0, 0};
  gfx::DrawString(ctx, textX, y - gfx::FontHeight(&style) / 2, text, &style);
}

}  // namespace map
