#include "map/map_nearby.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "database/db.h"
#include "database/db_format.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/layer_cache.h"
#include "map/map_airways.h"
#include "map/map_lock.h"
#include "map/map_projection.h"
#include "map/map_symbols.h"
#include "map/p_navmap.h"
#include "map/route_draw.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace map {

namespace {

constexpr const char* kSource = "navmap";
constexpr uint32_t kRecordLists = 5;  // lists 0..4 have draw records
constexpr uint32_t kRecLengthMask = 0x07FF;
constexpr uint16_t kUserType = db::WPT_USER;

// VOR class word: TACAN part, DME, co-located.
constexpr uint16_t kVorTacan = 0x4000, kVorDme = 0x2000, kVorCoLocated = 0x8000;
constexpr uint16_t kInterFlagged = 0x0200;

struct TypeRecords {
  NearbyRecord rec[kRecordLists][db::kNrstMaxCount];
  // What the records were built from: each list's keys (a key names one record, at one place),
  // and whether the airway levels were read; a list's generation counts its builds.
  std::vector<db::DbKey> keys[kRecordLists];
  uint64_t generation[kRecordLists] = {};
  uint32_t count[kRecordLists] = {};
  bool built = false;
  bool withAirways = false;
  uint32_t invalidations = 0;  // AirspaceListInvalidations when built
  // What the route marks were last set from, and how many times they were set.
  bool marked = false;
  uint64_t markGeneration = 0;
  std::vector<uint8_t> markInputs, markScratch;
};

// Draw records read from the database, by list and key, with and without airway levels (without
// route marks): a scan a few miles on lists mostly the records of the last one. Dropped when the
// scans are told of a change or when it grows large.
struct RecordMemo {
  std::unordered_map<db::DbKey, NearbyRecord> kept[kRecordLists][2];
  uint32_t invalidations = 0;
  std::size_t size = 0;
};
constexpr std::size_t kRecordMemoLimit = 50000;

struct State {
  db::NrstMapLists lists;
  RecordMemo memo;
  LayerCache layer;  // the own map's nearby layer as last drawn
  uint32_t layerHits = 0;
  uint32_t counts[8] = {};
  TypeRecords types[kNearbyUpdateTypes];
  RouteMarkList route;
  uint32_t builds = 0;
  uint32_t drawMs = 0;
};

std::unique_ptr<State> st;
RouteMarkSourceFn routeSource = nullptr;

State& state() {
  if (!st) st = std::make_unique<State>();
  return *st;
}

void identOf(db::DbKey key, NearbyRecord* r) {
  char ident[7] = {};
  MapRecordIdent(key, ident);
  MapIdentText(ident, r->ident, sizeof r->ident);
}

NearbyRecord readRecord(uint32_t list, db::DbKey key, bool airways) {
  if (list == kListAirport || list == kListUser) {
    NearbyRecord r;
    r.kind = list == kListAirport ? gfx::NAV_AIRPORT : gfx::NAV_USER;
    identOf(key, &r);
    return r;
  }
  return MapNearbyRecordOf(list, key, airways);
}

// The record of a key of a database list (not the user waypoints, renamed under their keys).
NearbyRecord recordOf(State& s, uint32_t list, db::DbKey key, bool airways, uint32_t invalidations) {
  if (!gfx::DrawCaches() || list == kListUser) return readRecord(list, key, airways);
  RecordMemo& m = s.memo;
  if (m.invalidations != invalidations || m.size >= kRecordMemoLimit) {
    for (auto& perList : m.kept)
      for (auto& kept : perList) kept.clear();
    m.invalidations = invalidations;
    m.size = 0;
  }
  auto& kept = m.kept[list][airways ? 1 : 0];
  const auto it = kept.find(key);
  if (it != kept.end()) return it->second;
  ++m.size;
  return kept.emplace(key, readRecord(list, key, airways)).first->second;
}

// Rebuilds the records of one update type whose lists differ from those they were built from;
// true when any list was rebuilt (its route marks are gone).
bool rebuildRecords(State& s, TypeRecords& t, bool airways) {
  bool rebuilt = false;
  // Without the caches every picture reads its records afresh; with them, a change the scans were
  // told of (a user waypoint, the database) reads them again.
  const uint32_t invalidations = AirspaceListInvalidations();
  const bool redoAll = !gfx::DrawCaches() || !t.built || t.withAirways != airways || t.invalidations != invalidations;
  for (uint32_t list : {kListIntersection, kListVor, kListNdb, kListAirport, kListUser}) {
    const uint32_t n = std::min<uint32_t>(s.counts[list], db::kNrstMaxCount);
    const db::NrstEntry* e = s.lists.list[list];
    std::vector<db::DbKey>& built = t.keys[list];
    bool same = !redoAll && n == t.count[list] && built.size() == n;
    for (uint32_t i = 0; same && i < n; ++i) same = e[i].key == built[i];
    // A user waypoint keeps its key when renamed, and the second unit renames without a word:
    // their identifiers are read again (a few, from memory).
    for (uint32_t i = 0; same && list == kListUser && i < n; ++i) {
      NearbyRecord r;
      r.kind = gfx::NAV_USER;
      identOf(e[i].key, &r);
      same = r.kind == t.rec[list][i].kind && std::memcmp(r.ident, t.rec[list][i].ident, sizeof r.ident) == 0;
    }
    if (same) continue;
    built.resize(n);
    for (uint32_t i = 0; i < n; ++i) built[i] = e[i].key;
    for (uint32_t i = 0; i < n; ++i) t.rec[list][i] = recordOf(s, list, e[i].key, airways, invalidations);
    ++t.generation[list];
    t.count[list] = n;
    ++s.builds;
    rebuilt = true;
  }
  t.built = true;
  t.withAirways = airways;
  t.invalidations = invalidations;
  return rebuilt;
}

bool markFirst(State& s, TypeRecords& t, uint32_t list, const RouteMarkWpt& w, uint8_t mark, bool unmarkedOnly) {
  const uint32_t n = std::min<uint32_t>(s.counts[list], db::kNrstMaxCount);
  for (uint32_t i = 0; i < n; ++i) {
    const db::NrstEntry& e = s.lists.list[list][i];
    if (e.lat != w.lat || e.lon != w.lon) continue;
    NearbyRecord& r = t.rec[list][i];
    if (unmarkedOnly && r.routeMark() != kMarkNone) continue;
    r.marks = static_cast<uint8_t>((r.marks & ~3u) | mark);
    return true;
  }
  return false;
}

// The list of a route waypoint's type (a user waypoint's type 30 reads as 0); -1 for others.
int listOfType(uint16_t type) {
  if (type == kUserType) return kListUser;
  return type <= kListNdb ? static_cast<int>(type) : -1;
}

void markRoute(State& s, TypeRecords& t, bool routeMarks, bool rebuilt) {
  const bool marks = routeMarks && NavmapPlan().length() != 0;
  RouteMarkList& r = s.route;
  if (marks) {
    r = RouteMarkList{};
    if (routeSource)
      routeSource(&r);
    else
      RouteMarkWaypoints(&r);
  }
  // The marks follow the lists, the route's waypoints and the destination: with the same, the
  // records hold the marks they would be given again.
  std::vector<uint8_t>& in = t.markScratch;
  in.clear();
  auto add = [&in](const void* p, std::size_t n) { AppendKeyBytes(in, p, n); };
  add(&marks, sizeof marks);
  for (uint32_t list = 0; list < kRecordLists; ++list) {
    add(&t.count[list], sizeof t.count[list]);
    add(&t.generation[list], sizeof t.generation[list]);
  }
  if (marks) {
    add(&r.remainderStart, sizeof r.remainderStart);
    add(&r.count, sizeof r.count);
    for (int32_t i = 0; i < std::min<int32_t>(r.count, static_cast<int32_t>(kRouteMarkMax)); ++i) {
      add(&r.wpts[i].lat, sizeof r.wpts[i].lat);
      add(&r.wpts[i].lon, sizeof r.wpts[i].lon);
      add(&r.wpts[i].type, sizeof r.wpts[i].type);
    }
    add(&r.hasActive, sizeof r.hasActive);
    add(&r.active.lat, sizeof r.active.lat);
    add(&r.active.lon, sizeof r.active.lon);
    add(&r.active.type, sizeof r.active.type);
    const db::WptRec& dest = Navmap().summary.destination;
    add(&dest.type, sizeof dest.type);
    add(&dest.lat, sizeof dest.lat);
    add(&dest.lon, sizeof dest.lon);
  }
  if (!rebuilt && t.marked && in == t.markInputs) return;
  t.markInputs.swap(in);
  t.marked = true;
  ++t.markGeneration;
  for (uint32_t list = 0; list < kRecordLists; ++list)
    for (uint32_t i = 0; i < db::kNrstMaxCount; ++i) t.rec[list][i].marks &= static_cast<uint8_t>(~3u);
  if (!marks) return;
  const int32_t last = std::min<int32_t>(r.count, static_cast<int32_t>(kRouteMarkMax));
  for (int32_t i = r.remainderStart < 0 ? last : r.remainderStart; i < last; ++i) {
    const int list = listOfType(r.wpts[i].type);
    rt::dbgTrace(4, "MARK", kSource, __LINE__, "S:%d L:%d", static_cast<int>(r.remainderStart), static_cast<int>(i));
    if (list >= 0) markFirst(s, t, static_cast<uint32_t>(list), r.wpts[i], kMarkRoute, false);
  }
  if (r.hasActive) {
    const int list = listOfType(r.active.type);
    if (list >= 0) markFirst(s, t, static_cast<uint32_t>(list), r.active, kMarkActive, false);
  }
  const db::WptRec& dest = Navmap().summary.destination;
  if (dest.type == db::WPT_AIRPORT) markFirst(s, t, kListAirport, RouteMarkWpt{dest.lat, dest.lon, dest.type},
                                              kMarkDestination, true);
}

}  // namespace

void MapSetRouteMarkSource(RouteMarkSourceFn fn) { routeSource = fn; }

NearbyRecord MapNearbyRecordOf(uint32_t list, db::DbKey key, bool airways) {
  NearbyRecord r;
  uint8_t head[db::kRecHeaderBytes] = {};
  db::dbReadAt(head, key, sizeof head);
  const uint32_t length = db::getU16(head + 2) & kRecLengthMask;
  uint8_t part[10] = {};
  uint32_t partLength = 0;
  switch (list) {
    case kListVor: {
      db::dbReadAt(part, key + db::kRecHeaderBytes, 10);
      partLength = 10u + (db::getU16(part + 8) >> 12);
      const uint16_t a = db::getU16(part + 4);
      r.kind = (a & kVorTacan)                                     ? gfx::NAV_VORTAC
               : ((a & kVorDme) && (a & kVorCoLocated)) ? gfx::NAV_VOR_DME
                                                                   : gfx::NAV_VOR;
      break;
    }
    case kListNdb:
      db::dbReadAt(part, key + db::kRecHeaderBytes, 8);
      partLength = 8u + (db::getU16(part + 6) >> 12);
      r.kind = gfx::NAV_NDB;
      break;
    case kListIntersection:
      db::dbReadAt(part, key + db::kRecHeaderBytes, 7);
      partLength = 7;
      r.kind = (db::getU16(part + 5) & kInterFlagged) ? gfx::NAV_INTERSECTION_FLAGGED : gfx::NAV_INTERSECTION;
      break;
    default:
      return r;
  }
  identOf(key, &r);
  if (airways && partLength + db::kRecHeaderBytes < length) {
    const uint32_t size = std::min<uint32_t>(length - partLength - db::kRecHeaderBytes, db::kKeyListMaxBytes);
    uint8_t rest[db::kKeyListMaxBytes] = {};
    if (db::dbReadAt(rest, key + db::kRecHeaderBytes + partLength, size) && 4u * rest[0] + 1u == size) {
      const uint32_t level = AirwayLevelOf(rest, size);
      r.marks = static_cast<uint8_t>((level & 3u) << 2);
    }
  }
  return r;
}

void MapDrawNearby(gfx::DrawContext* ctx, int ctxIndex, double range1, double range2, db::Semicircles lat,
                   db::Semicircles lon, uint32_t updateType, int airways, int routeMarks) {
  if (updateType >= kNearbyUpdateTypes) {
    rt::dbgTrace(3, "F000", kSource, __LINE__, "Unexpected ANSWER.");
    return;
  }
  MapLockGuard lock;
  const uint32_t start = rt::osTicks();
  State& s = state();
  NavmapData& d = Navmap();
  uint32_t listChanged = 0, airwayChanged = 0;
  // The own map keeps its scan while a fresh one would list the same records.
  const bool keep = updateType == kNearbyMapPage && gfx::DrawCaches();
  GetMapScanList(lat, lon, updateType, &s.lists, s.counts, kNearbyScanRadiusNm, &listChanged, &airwayChanged,
                 keep);
  rt::dbgTrace(4, "FAST", kSource, __LINE__, "UpdateType:%d List:%d Airway:%d", static_cast<int>(updateType),
               static_cast<int>(listChanged), static_cast<int>(airwayChanged));
  if (airwayChanged) NavmapArmAirwayWatch();
  TypeRecords& t = s.types[updateType];
  // The records follow the lists they were built from: a list served again unchanged is not
  // read from the database a second time.
  const bool rebuilt = rebuildRecords(s, t, airways != 0);
  const bool routeFlag = updateType < 4 && d.routeChanged[updateType] && d.routeValid;
  if (listChanged || rebuilt || routeFlag) {
    rt::dbgTrace(4, "NEAR", kSource, __LINE__, "List:%d UpdateType:%d FPUpdate:%d FPDone:%d",
                 static_cast<int>(listChanged), static_cast<int>(updateType),
                 static_cast<int>(updateType < 4 ? d.routeChanged[updateType] : 0), static_cast<int>(d.routeValid));
    markRoute(s, t, routeMarks != 0, rebuilt);
    if (updateType < 4) d.routeChanged[updateType] = 0;
  }

  NearbyPicture pic;
  pic.ctx = ctx;
  pic.range = range1;
  pic.visible = range2;
  pic.airways = airways != 0;
  pic.layers = MapLayerStates(d.mapView);
  if (ctxIndex != 0) pic.layers.flightPlan = true;
  if (pic.layers.declutter) MapDeclutterByRange(&pic.layers, range1);

  auto count = [&s](uint32_t list) { return std::min<uint32_t>(s.counts[list], db::kNrstMaxCount); };
  // The own map's layer is drawn again only when what it is drawn from changed. Airways come
  // from another list and are always drawn.
  const bool airwayLayer =
      pic.airways && (pic.layers.lowAirways != kLayerOff || pic.layers.highAirways != kLayerOff);
  LayerCache& cache = s.layer;
  const bool cached = gfx::DrawCaches() && updateType == kNearbyMapPage && ctxIndex == gfx::CTX_MAP && !airwayLayer &&
                      ctx && ctx->draw && ctx->width > 0 && ctx->height > 0;
  if (cached) {
    // The inputs of the layer: the projection, the picture's ranges and layers, byte for byte;
    // the lists and their records by their generations (the scan the lists were served from, the
    // builds of the records and of their route marks).
    std::vector<uint8_t>& key = cache.newKey();
    const MapView& v = MapViewState();
    for (double x : {v.range, v.rotation, v.rotationSin, v.rotationCos, v.latSpan, v.lonSpan, v.cosRefLat,
                     v.centreLat, v.centreLon, v.centreLatRad, v.centreLonRad, v.cosCentreLat, v.sinCentreLat,
                     v.useRotationSin, v.useRotationCos, v.useLatSpan, v.useLonSpan, range1, range2})
      AppendKey(key, x);
    for (int64_t x : {int64_t{v.centreX}, int64_t{v.centreY}, int64_t{v.clipRadius}, int64_t{v.clipRadiusSq},
                      int64_t{v.width}, int64_t{v.height}, int64_t{ctx->width}, int64_t{ctx->height}})
      AppendKey(key, static_cast<uint64_t>(x));
    const MapLayers& l = pic.layers;
    for (uint8_t x : {l.userWpts, l.intersections, l.airports, l.vors, l.ndbs, l.lowAirways, l.airspace,
                      l.highAirways, static_cast<uint8_t>(l.declutter), static_cast<uint8_t>(l.flightPlan),
                      static_cast<uint8_t>(pic.airways)})
      AppendKey(key, uint64_t{x});
    // The records follow their lists' keys (and whether airway levels were read); their route
    // marks change only where they are set again.
    AppendKey(key, t.withAirways);
    AppendKey(key, t.markGeneration);
    AppendKey(key, MapScanGeneration(kScanMapPage));
    for (uint32_t list = 0; list < kRecordLists; ++list) AppendKey(key, t.generation[list]);
    if (cache.restore(ctx, MapDrawContent())) {
      ++s.layerHits;
      if (MapDrawContent() != 0) MapDrawContent() = cache.afterContent();
      s.drawMs = rt::osTicks() - start;
      return;
    }
  }
  // A picture that named what its context held gets the name of what the layer left.
  const bool named = cached && MapDrawContent() != 0;
  MapDrawContent() = 0;
  MapDrawAirspaces(pic, s.lists.airspaces, count(kListAirspace));
  for (uint32_t list : {kListNdb, kListIntersection, kListVor})
    MapDrawNavaids(pic, list, s.lists.list[list], t.rec[list], count(list));
  MapDrawUserWpts(pic, s.lists.list[kListUser], t.rec[kListUser], count(kListUser));
  MapDrawAirports(pic, s.lists.list[kListAirport], t.rec[kListAirport], count(kListAirport));
  // The airway list is built (when it came owed) only for a picture that shows it.
  if (airwayLayer) MapDrawAirwayLayer(pic, NavmapAirways());
  if (cached) {
    cache.keep(ctx);
    if (named) MapDrawContent() = cache.afterContent();
  }
  s.drawMs = rt::osTicks() - start;
}

const db::NrstMapLists& MapNearbyLists() { return state().lists; }
const uint32_t* MapNearbyCounts() { return state().counts; }
const NearbyRecord* MapNearbyRecords(uint32_t updateType, uint32_t list) {
  if (updateType >= kNearbyUpdateTypes || list >= kRecordLists) return nullptr;
  return state().types[updateType].rec[list];
}
uint32_t MapNearbyRecordBuilds() { return state().builds; }
uint32_t MapNearbyLayerHits() { return state().layerHits; }

void MapDrawStatistics() {
  NavmapData& d = Navmap();
  if (d.drawCount != 0) return;
  const State& s = state();
  const uint32_t* c = s.counts;
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "N:%d I:%d V:%d D:%d U:%d L:%d S:%d A:%d", static_cast<int>(c[4]),
               static_cast<int>(c[1]), static_cast<int>(c[3]), static_cast<int>(c[5]), static_cast<int>(c[0]),
               static_cast<int>(c[2]), static_cast<int>(c[6]), static_cast<int>(c[7]));
  const AirspaceStats& a = MapAirspaceStats();
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "SUAS In Range:%d", static_cast<int>(a.inRange));
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "Total S:%d C:%d/%d R:%dmsec", static_cast<int>(a.segments),
               static_cast<int>(a.circles), static_cast<int>(a.shapes), static_cast<int>(s.drawMs));
  // A list no picture drew is not built for the trace: its entries read 0.
  AirwayStats w{};
  if (!NavmapAirwaysOwed()) w = AirwayStatsGet(NavmapAirways());
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "Airways L:%d/%d H:%d/%d B:%d/%d", static_cast<int>(w.drawn[0]),
               static_cast<int>(w.entries[0]), static_cast<int>(w.drawn[1]), static_cast<int>(w.entries[1]),
               static_cast<int>(w.drawn[2]), static_cast<int>(w.entries[2]));
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "Cross track error: Valid:%d Value:%f",
               static_cast<int>(d.guidance.u32(nav::GuidanceData::kXtkValid)),
               static_cast<double>(d.guidance.f32(nav::GuidanceData::kXtk)));
}

void MapNearbyReset() { st.reset(); }

}  // namespace map
