#include "map/map_nearby.h"

#include <cstring>
#include <memory>

#include "database/db.h"
#include "database/db_format.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/map_airways.h"
#include "map/map_lock.h"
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
  // What the records were built from: a digest of each list's keys and positions, and whether
  // the airway levels were read.
  uint64_t digest[kRecordLists] = {};
  uint32_t count[kRecordLists] = {};
  bool built = false;
  bool withAirways = false;
};

struct State {
  db::NrstMapLists lists;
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

// Word by word: the lists are long (up to a thousand entries) and digested at every picture.
uint64_t digestOf(const db::NrstEntry* e, uint32_t n) {
  uint64_t h = 1469598103934665603ull ^ n;
  auto mix = [&h](uint32_t v) {
    h ^= v;
    h *= 1099511628211ull;
    h ^= h >> 29;
  };
  for (uint32_t i = 0; i < n; ++i) {
    mix(e[i].key);
    mix(static_cast<uint32_t>(e[i].lat));
    mix(static_cast<uint32_t>(e[i].lon));
  }
  return h;
}

void identOf(db::DbKey key, NearbyRecord* r) {
  char ident[7] = {};
  MapRecordIdent(key, ident);
  MapIdentText(ident, r->ident, sizeof r->ident);
}

// Rebuilds the records of one update type whose lists differ from those they were built from;
// true when any list was rebuilt (its route marks are gone).
bool rebuildRecords(State& s, TypeRecords& t, bool airways) {
  bool rebuilt = false;
  const bool redoAll = !t.built || t.withAirways != airways;
  for (uint32_t list : {kListIntersection, kListVor, kListNdb, kListAirport, kListUser}) {
    const uint32_t n = std::min<uint32_t>(s.counts[list], db::kNrstMaxCount);
    const uint64_t d = digestOf(s.lists.list[list], n);
    if (!redoAll && d == t.digest[list] && n == t.count[list]) continue;
    for (uint32_t i = 0; i < n; ++i) {
      const db::DbKey key = s.lists.list[list][i].key;
      if (list == kListAirport || list == kListUser) {
        NearbyRecord r;
        r.kind = list == kListAirport ? gfx::NAV_AIRPORT : gfx::NAV_USER;
        identOf(key, &r);
        t.rec[list][i] = r;
      } else {
        t.rec[list][i] = MapNearbyRecordOf(list, key, airways);
      }
    }
    t.digest[list] = d;
    t.count[list] = n;
    ++s.builds;
    rebuilt = true;
  }
  t.built = true;
  t.withAirways = airways;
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

void markRoute(State& s, TypeRecords& t, bool routeMarks) {
  for (uint32_t list = 0; list < kRecordLists; ++list)
    for (uint32_t i = 0; i < db::kNrstMaxCount; ++i) t.rec[list][i].marks &= static_cast<uint8_t>(~3u);
  if (!routeMarks || NavmapPlan().length() == 0) return;
  RouteMarkList& r = s.route;
  r = RouteMarkList{};
  if (routeSource)
    routeSource(&r);
  else
    RouteMarkWaypoints(&r);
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
  GetMapScanList(lat, lon, updateType, &s.lists, s.counts, kNearbyScanRadiusNm, &listChanged, &airwayChanged);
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
    markRoute(s, t, routeMarks != 0);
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
  MapDrawAirspaces(pic, s.lists.airspaces, count(kListAirspace));
  for (uint32_t list : {kListNdb, kListIntersection, kListVor})
    MapDrawNavaids(pic, list, s.lists.list[list], t.rec[list], count(list));
  MapDrawUserWpts(pic, s.lists.list[kListUser], t.rec[kListUser], count(kListUser));
  MapDrawAirports(pic, s.lists.list[kListAirport], t.rec[kListAirport], count(kListAirport));
  if (pic.airways) MapDrawAirwayLayer(pic, NavmapAirways());
  s.drawMs = rt::osTicks() - start;
}

const db::NrstMapLists& MapNearbyLists() { return state().lists; }
const uint32_t* MapNearbyCounts() { return state().counts; }
const NearbyRecord* MapNearbyRecords(uint32_t updateType, uint32_t list) {
  if (updateType >= kNearbyUpdateTypes || list >= kRecordLists) return nullptr;
  return state().types[updateType].rec[list];
}
uint32_t MapNearbyRecordBuilds() { return state().builds; }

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
  const AirwayStats w = AirwayStatsGet(NavmapAirways());
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "Airways L:%d/%d H:%d/%d B:%d/%d", static_cast<int>(w.drawn[0]),
               static_cast<int>(w.entries[0]), static_cast<int>(w.drawn[1]), static_cast<int>(w.entries[1]),
               static_cast<int>(w.drawn[2]), static_cast<int>(w.entries[2]));
  rt::dbgTrace(4, "STATS", kSource, __LINE__, "Cross track error: Valid:%d Value:%f",
               static_cast<int>(d.guidance.u32(nav::GuidanceData::kXtkValid)),
               static_cast<double>(d.guidance.f32(nav::GuidanceData::kXtk)));
}

void MapNearbyReset() { st.reset(); }

}  // namespace map
