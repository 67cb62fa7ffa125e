/*
 * Decides which map layers a page shows and draws them from lists of nearby database entries. The
 * packed display word becomes a MapLayers set, MapDeclutterByRange thins it for the range, and the
 * drawing functions read it from the NearbyPicture they are given. Entries and records are
 * parallel arrays: index i is the same object in both. Range tests and projection use the shared
 * map projection, so viewport, scale and centre have to be set before a layer is drawn.
 */
#include "map/map_layers.h"

#include <algorithm>
#include <unordered_map>

#include "database/db.h"
#include "database/db_format.h"
#include "database/gridalt.h"
#include "database/records.h"
#include "graphics/symbols.h"
#include "graphics/text.h"
#include "map/airspace_task.h"
#include "map/airspace_types.h"
#include "map/map_airways.h"
#include "map/map_projection.h"
#include "map/map_symbols.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "runtime/port/hw.h"

namespace map {

namespace {

constexpr const char* kSource = "navmap";

// Symbol placement: centred on the point; the medium symbol set.
constexpr int kCentred = 3;
constexpr int kMediumSet = 255;

// Declutter steps (nm).
constexpr double kDeclutterVorLabels = 150.0;
constexpr double kDeclutterWaypoints = 100.0;
constexpr double kDeclutterLabels = 50.0;
constexpr double kDeclutterIntersectionLabels = 20.0;

// Airspace records: flag bit of the header word drawn at every range, the class byte's bit that
// marks an airspace for the far ranges only, where the boundary follows the record's head.
constexpr uint32_t kAirspaceAlwaysShown = 1u << 20;
constexpr uint8_t kAirspaceFarOnly = 0x80;
constexpr double kAirspaceFarRange = 50.0;
constexpr uint32_t kAirspaceBoxAt = 6;
constexpr uint32_t kAirspaceVertexBytes = 6;
// The low 12 bits of the header word hold the vertex count, up to 4095; a count of 0 marks a
// circle.
constexpr uint32_t kAirspaceVertexMask = 0x0FFF;

// Describes the latest MapDrawAirspaces call only, which resets it on entry.
AirspaceStats airspaceStats;

// An airspace's head as the drawing reads it: the record (AirspaceGetRec) and its address.
struct AirspaceHead {
  uint8_t rec[db::kAirspaceRecBytes];
  db::DbKey at;
};

// The heads of the airspaces drawn, kept while the scans are told of no change (the database
// stays the same): a picture draws the same airspaces as the one before it.
const AirspaceHead& airspaceHead(uint32_t number) {
  // With the caches off, each call on a thread refills this one slot, so a returned head is good
  // only until the next call.
  static thread_local AirspaceHead fresh;
  if (!gfx::DrawCaches()) {
    db::AirspaceGetRec(number, fresh.rec);
    fresh.at = db::AirspaceRecAddr(number);
    return fresh;
  }
  static thread_local std::unordered_map<uint32_t, AirspaceHead> kept;
  static thread_local uint32_t keptInvalidations = 0;
  const uint32_t invalidations = AirspaceListInvalidations();
  // A changed invalidation count means the stored heads may be out of date. The size limit keeps
  // the table from growing without end as the aircraft travels. Clearing ends the life of
  // references handed out earlier, so a caller should hold one head at a time.
  if (invalidations != keptInvalidations || kept.size() >= 20000) {
    kept.clear();
    keptInvalidations = invalidations;
  }
  const auto it = kept.find(number);
  if (it != kept.end()) return it->second;
  AirspaceHead h{};
  db::AirspaceGetRec(number, h.rec);
  h.at = db::AirspaceRecAddr(number);
  return kept.emplace(number, h).first->second;
}

// Takes away only the labels: a layer that is off stays off, and one with symbols stays as it is.
uint8_t unlabel(uint8_t state) { return state == kLayerLabels ? static_cast<uint8_t>(kLayerSymbols) : state; }

// A value above kLayerSymbols is no known state; it is traced and the layer is treated as off.
uint8_t layerField(uint32_t word, MapField f) {
  const uint32_t v = MapFieldGet(word, f);
  if (v > kLayerSymbols) {
    rt::dbgTrace(3, "F000", kSource, __LINE__, "Unexpected ANSWER.");
    return kLayerOff;
  }
  return static_cast<uint8_t>(v);
}

// The 24 bits become the top of a 32-bit semicircle value, which puts their sign bit in place:
// 0x400000 gives 0x40000000, 90 degrees, and 0xC00000 gives -90. The resolution is 256
// semicircles.
db::Semicircles unpack24(const uint8_t* p) { return static_cast<db::Semicircles>(db::getU24(p) << 8); }

gfx::TextStyle labelStyle() {
  gfx::TextStyle s;
  s.font = kMapLabelFont;
  s.colour = kMapLabelColour;
  return s;
}

// y is the middle of the text, not its top, so a label lines up with the centre of its symbol.
void drawLabel(gfx::DrawContext* ctx, int x, int y, const char* ident) {
  gfx::TextStyle style = labelStyle();
  gfx::DrawStringPlain(ctx, x, y - gfx::FontHeight(&style) / 2, ident, &style);
}

uint8_t navaidState(const MapLayers& l, uint32_t list) {
  switch (list) {
    case kListUser: return l.userWpts;
    case kListIntersection: return l.intersections;
    case kListVor: return l.vors;
    case kListNdb: return l.ndbs;
    default: return kLayerOff;
  }
}

// Most entries of a long list lie outside the box of the radius (or of the viewport) and take no
// range test, and many drawn lie well inside the circle.
struct Visibility {
  double radius;
  // The two boxes have to stay apart: range belongs to the circle and can prove that a point is
  // inside it, while drawn may be cut down to the viewport and can only rule points out.
  MapRangeBox range, drawn;
  Visibility(double r, bool viewport)
      : radius(r), range(MapRangeBoxOf(r)), drawn(viewport ? range.within(MapWindowBox()) : range) {}
  // The exact distance is worked out only for points between the two quick answers, near the edge
  // of the circle.
  bool operator()(const db::NrstEntry& e) const {
    if (!drawn.mayContain(e.lat, e.lon)) return false;
    return range.surelyWithin(e.lat, e.lon) || MapWithinRange(e.lat, e.lon, radius) != 0;
  }
};

}  // namespace

MapLayers MapLayerStatesOf(uint32_t word) {
  MapLayers l;
  l.userWpts = layerField(word, kUserWptsDisplay);
  l.intersections = layerField(word, kIntersectsDisplay);
  l.airports = layerField(word, kAirportsDisplay);
  l.vors = layerField(word, kVorsDisplay);
  l.ndbs = layerField(word, kNdbsDisplay);
  l.lowAirways = layerField(word, kLoAirwayDisplay);
  l.airspace = layerField(word, kAirspaceDisplay);
  l.highAirways = layerField(word, kHiAirwayDisplay);
  l.declutter = MapFieldGet(word, kAutoDeclutterDisplay) != 0;
  l.flightPlan = MapFieldGet(word, kFlightPlanDisplay) != 0;
  return l;
}

MapLayers MapLayerStates(int page) { return MapLayerStatesOf(NavmapViewSettings(page).display); }

// The limits are exclusive: at exactly 100 nm waypoints and airways keep their symbols and lose
// their labels, just above it they go. VORs stay at every range and lose their labels above 150
// nm. At 20 nm or less nothing changes. The declutter flag is not looked at here, so the caller
// decides whether to thin, and airspace has its own rule in MapDrawAirspaces.
void MapDeclutterByRange(MapLayers* l, double r) {
  if (!l) return;
  if (r > kDeclutterWaypoints) {
    l->userWpts = l->intersections = l->airports = l->ndbs = l->lowAirways = l->highAirways = kLayerOff;
    if (r > kDeclutterVorLabels) l->vors = unlabel(l->vors);
  } else if (r > kDeclutterLabels) {
    l->intersections = kLayerOff;
    l->userWpts = unlabel(l->userWpts);
    l->airports = unlabel(l->airports);
    l->ndbs = unlabel(l->ndbs);
    l->lowAirways = unlabel(l->lowAirways);
    l->highAirways = unlabel(l->highAirways);
  } else if (r > kDeclutterIntersectionLabels) {
    l->intersections = unlabel(l->intersections);
  }
}

// With the flight plan shown, every marked point is left to the route drawing; without it, just
// the active one is.
bool MapLeftToRoute(uint8_t mark, bool flightPlan) { return flightPlan ? mark != kMarkNone : mark == kMarkActive; }

// Returns 1 when the symbol was drawn. On 0 the label is left out too, so no ident stands without
// its symbol.
int MapDrawNearbySymbol(gfx::DrawContext* ctx, gfx::PointF point, bool labels, const NearbyRecord& rec) {
  if (!ctx) return 0;
  const int x = static_cast<int>(point.x), y = static_cast<int>(point.y);
  gfx::SymbolBox box{x, y, x, y};
  if (!gfx::DrawNavSymbol(ctx, x, y, kMapSymbolColour, static_cast<int>(rec.kind), kCentred, kMediumSet, &box))
    return 0;
  // The label begins at the right edge of the box that was passed to the symbol drawing.
  if (labels && rec.ident[0]) drawLabel(ctx, box.right, y, rec.ident);
  return 1;
}

void MapDrawAirwayFixes(const NearbyPicture& pic, const db::NrstEntry* entries, const NearbyRecord* records,
                        uint32_t count) {
  if (!pic.ctx || !entries || !records) return;
  const bool low = pic.layers.lowAirways != kLayerOff, high = pic.layers.highAirways != kLayerOff;
  // A fix is drawn within the radius and inside the viewport.
  const Visibility visible(kMapVisibleRanges * pic.visible, true);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t level = records[i].airwayLevel();
    // A fix on both airway levels passes without a look at either layer; MapDrawNavaids calls this
    // only when at least one of them is on.
    if (!((level == kAirwayLow && low) || (level == kAirwayHigh && high) || level == kAirwayBoth)) continue;
    if (!visible(entries[i]) || MapLeftToRoute(records[i].routeMark(), pic.layers.flightPlan)) continue;
    gfx::PointF p{};
    if (MapProjectSemi(&p, entries[i].lat, entries[i].lon)) MapDrawNearbySymbol(pic.ctx, p, false, records[i]);
  }
}

void MapDrawNavaids(const NearbyPicture& pic, uint32_t list, const db::NrstEntry* entries,
                    const NearbyRecord* records, uint32_t count) {
  if (!pic.ctx || !entries || !records) return;
  // A list that is switched off can still put symbols on the map: its fixes that lie on a shown
  // airway are drawn, without labels.
  const uint8_t state = navaidState(pic.layers, list);
  if (state == kLayerOff) {
    if (pic.airways && (pic.layers.lowAirways != kLayerOff || pic.layers.highAirways != kLayerOff))
      MapDrawAirwayFixes(pic, entries, records, count);
    return;
  }
  // A symbol is drawn within the radius and inside the viewport.
  const Visibility visible(kMapVisibleRanges * pic.visible, true);
  for (uint32_t i = 0; i < count; ++i) {
    // The range and route tests come before the projection, so entries that are not drawn cost no
    // projection.
    if (!visible(entries[i]) || MapLeftToRoute(records[i].routeMark(), pic.layers.flightPlan)) continue;
    gfx::PointF p{};
    if (MapProjectSemi(&p, entries[i].lat, entries[i].lon))
      MapDrawNearbySymbol(pic.ctx, p, state == kLayerLabels, records[i]);
  }
}

void MapDrawUserWpts(const NearbyPicture& pic, const db::NrstEntry* entries, const NearbyRecord* records,
                     uint32_t count) {
  MapDrawNavaids(pic, kListUser, entries, records, count);
}

void MapDrawAirports(const NearbyPicture& pic, const db::NrstEntry* entries, const NearbyRecord* records,
                     uint32_t count) {
  const uint8_t state = pic.layers.airports;
  if (!pic.ctx || !entries || !records || state == kLayerOff) return;
  const bool labels = state == kLayerLabels;
  const bool fp = pic.layers.flightPlan;
  const double range = pic.range;
  // The box of the largest radius an airport is tested with.
  const MapRangeBox box = MapRangeBoxOf(range <= kMapRunwayRange
                                            ? std::max(kMapVisibleRanges * pic.visible, kMapAirportMinCircleNm)
                                            : kMapVisibleRanges * pic.visible);
  for (uint32_t i = 0; i < count; ++i) {
    const db::NrstEntry& e = entries[i];
    if (!box.mayContain(e.lat, e.lon)) continue;
    const NearbyRecord& rec = records[i];
    const uint8_t mark = rec.routeMark();
    // An airport on the route, seen at near range, does not get the widened circle below and is
    // held to the ordinary radius.
    const bool near = mark != kMarkNone && range <= kMapAirportNearRange;
    double radius = kMapVisibleRanges * pic.visible;
    if (range <= kMapRunwayRange && !near) radius = std::max(radius, kMapAirportMinCircleNm);
    if (!MapWithinRange(e.lat, e.lon, radius)) continue;
    const int routeFlag = mark != kMarkNone ? 1 : 0;
    // With the flight plan shown, unmarked airports and the destination pass; without it, all but
    // the active one do.
    const bool passes = fp ? (mark == kMarkNone || mark == kMarkDestination) : mark != kMarkActive;
    gfx::PointF p{};
    const bool inWindow = MapProjectSemi(&p, e.lat, e.lon) != 0;
    if (!passes) {
      // The symbol of an airport that does not pass is left out here, but its runways are still
      // drawn at near range.
      if (range <= kMapAirportNearRange) MapDrawRunways(pic.ctx, range, e.key, routeFlag);
      continue;
    }
    if (range <= kMapRunwayRange || (mark == kMarkDestination && fp)) {
      // Drawn runways take the place of the symbol and leave just the ident to add. When none were
      // drawn, the symbol is used instead, provided the airport projects into the window.
      if (MapDrawRunways(pic.ctx, range, e.key, routeFlag) > 0) {
        if (labels && rec.ident[0]) drawLabel(pic.ctx, static_cast<int>(p.x), static_cast<int>(p.y), rec.ident);
      } else if (inWindow) {
        MapDrawNearbySymbol(pic.ctx, p, labels, rec);
      }
    } else {
      // The symbol follows the runways so that it lies on top of them.
      if (range <= kMapAirportNearRange) MapDrawRunways(pic.ctx, range, e.key, routeFlag);
      if (inWindow) MapDrawNearbySymbol(pic.ctx, p, labels, rec);
    }
  }
}

void MapDrawAirspaces(const NearbyPicture& pic, const uint32_t* numbers, uint32_t count) {
  // Reset before the early returns, so a layer that is off reports the count in range and nothing
  // drawn.
  airspaceStats = AirspaceStats{};
  airspaceStats.inRange = count;
  const uint8_t state = pic.layers.airspace;
  if (!pic.ctx || !numbers || state == kLayerOff) return;
  // Far-only airspaces can replace the ordinary ones only above 50 nm and with declutter on.
  const bool far = pic.range > kAirspaceFarRange && pic.layers.declutter;
  const double viewRange = MapViewState().range;
  for (uint32_t i = 0; i < count && i < db::kNrstMaxCount; ++i) {
    const AirspaceHead& head = airspaceHead(numbers[i]);
    const uint8_t* rec = head.rec;
    const uint32_t h0 = db::getU32(rec);
    const db::DbKey at = head.at;
    // A zero header or address means there is no record to draw from.
    if (h0 == 0 || at == 0) continue;
    const bool always = (h0 & kAirspaceAlwaysShown) != 0;
    const bool farOnly = (rec[db::kAirspaceExtraAt] & kAirspaceFarOnly) != 0;
    // In the symbols state only the always-shown and far-only airspaces appear, at any range. In
    // the other state shown, at 100 nm with declutter on the far-only ones are drawn and the
    // ordinary ones left out; at 30 nm it is the other way round.
    const bool shown = state == kLayerSymbols ? (always || farOnly) : (always || (farOnly ? far : !far));
    if (!shown) continue;
    const gfx::DrawStyle style{0, 1, AirspaceTypeAlerts(rec) ? kAirspaceAlertColour : kAirspaceColour, 0};
    // The boundary lies behind a part of variable length, given by bits 16 to 19 of the header.
    // With h0 = 0x00030005 the shape starts 4 past the fixed head and has 5 vertices.
    const db::DbKey shape = at + db::kAirspaceHead + 1 + ((h0 >> 16) & 0x0F);
    const uint32_t vertices = h0 & kAirspaceVertexMask;
    if (vertices == 0) {
      uint8_t c[8];
      if (!db::dbReadAt(c, shape, sizeof c)) continue;
      const uint32_t w0 = db::getU32(c), w1 = db::getU32(c + 4);
      const auto lat = static_cast<db::Semicircles>(w0 & ~0xFFu);
      const auto lon = static_cast<db::Semicircles>((w1 & 0xFFFFFFu) << 8);
      // The radius in tenths of a nautical mile is split over both words: 4 high bits in w1, the
      // low byte in w0. High bits of 1 and a low byte of 44 give 300, which is 30.0 nm.
      const uint32_t tenths = ((w1 >> 24) & 0x0Fu) * 256u + (w0 & 0xFFu);
      // The circle's own radius is added, so one centred out of range is still drawn when its edge
      // can reach into the picture.
      if (!MapWithinRange(lat, lon, kMapVisibleRanges * pic.visible + tenths / 10.0)) continue;
      double la = 0, lo = 0;
      MapNormaliseSemi(lat, lon, &la, &lo);
      gfx::PointF p{};
      MapProjectDegF(&p, la, lo);
      MapDrawRangeCircle(pic.ctx, p.x, p.y, tenths, style, viewRange);
      ++airspaceStats.circles;
      continue;
    }
    const uint8_t* box = rec + kAirspaceBoxAt;
    // The second and third stored values change places on the way into MapBoxInView. Shapes whose
    // box is out of view are dropped before their vertices are read.
    if (!MapBoxInView(unpack24(box), unpack24(box + 6), unpack24(box + 3), unpack24(box + 9))) continue;
    const uint8_t* pts = db::dbBytes(shape, vertices * kAirspaceVertexBytes);
    if (!pts) continue;
    db::Semicircles lat0 = 0, lon0 = 0;
    db::UnpkLatLon6(pts, &lat0, &lon0);
    db::Semicircles la = lat0, lo = lon0;
    // The loop runs once for each side. On the last pass no vertex is read and the end stays the
    // first point, which closes the shape: 4 vertices give 1-2, 2-3, 3-4 and 4-1.
    for (uint32_t k = 1; k <= vertices; ++k) {
      db::Semicircles lb = lat0, ob = lon0;
      if (k < vertices) db::UnpkLatLon6(pts + k * kAirspaceVertexBytes, &lb, &ob);
      airspaceStats.segments += static_cast<uint32_t>(MapDrawGreatCircleSemi(pic.ctx, la, lo, lb, ob, style, viewRange));
      la = lb;
      lo = ob;
    }
    ++airspaceStats.shapes;
  }
}

void MapDrawAirwayLayer(const NearbyPicture& pic, const db::AirwayList& list) {
  if (!pic.ctx || !pic.airways) return;
  const bool low = pic.layers.lowAirways != kLayerOff, high = pic.layers.highAirways != kLayerOff;
  if (!low && !high) return;
  // At least one layer is on here, so the last case can only mean high airways alone.
  const uint32_t level = low && high ? kAirwayBoth : low ? kAirwayLow : kAirwayHigh;
  MapDrawAirways(pic.ctx, level, pic.range, pic.layers.lowAirways, pic.layers.highAirways,
                 pic.layers.declutter ? 1 : 0, list);
}

const AirspaceStats& MapAirspaceStats() { return airspaceStats; }

}  // namespace map
