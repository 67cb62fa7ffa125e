#include "map/airspace_task.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/records.h"
#include "graphics/context.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace map {

namespace {

constexpr const char* kSource = "AIRSPACE";

// GpsData (item 0): the valid word and the position in Semicircles.
constexpr uint32_t kGpsBytes = 420;
constexpr uint32_t kGpsValidAt = 0;
constexpr uint32_t kGpsLatAt = 20;
constexpr uint32_t kGpsLonAt = 24;
// Item 8: the grid-altitude section row (u8 type, u32 key, u32 length).
constexpr uint32_t kSectionRowBytes = 9;

constexpr uint32_t kScanLimit = 1000;  // entries per list of one scan
constexpr uint32_t kNoKind = 1000;     // no kind asked yet

// The last scan of one kind: where it was made and whether it is due for a fresh one.
struct Request {
  db::Semicircles lat = 0;
  db::Semicircles lon = 0;
  uint32_t cycleFlag = 0;    // set by the task at the start of each cycle
  uint32_t invalidFlag = 0;  // set by InvalidateAirspaceLists
};

struct ScanCache {
  db::NrstMapLists lists;
  uint32_t counts[8];
  uint64_t generation = 0;  // a new number for every scan copied in
};

struct State {
  Request request[kMapScanKinds];
  uint32_t lastKind = kNoKind;  // 0 or 3 once one of them was asked
  ScanCache cacheA;             // kind 0
  ScanCache cacheB;             // kinds 1 and 3
  ScanCache cacheC;             // kind 2
  db::AirwayList workA;         // built from cache A
  db::AirwayList workB;         // built from cache B
  uint32_t aRebuilt = 0;        // a new scan waits in cache A (B) for its airway lists
  uint32_t bRebuilt = 0;
  db::NrstMapScanTrace traceA;  // what cache A's scan was made of
  std::unique_ptr<db::NrstMapLists> completeScan;  // AirwayListComplete's scan, made when first needed
  uint64_t generations = 0;     // scans copied into a cache since power-on
  uint64_t served[kMapScanKinds] = {};  // the generation of the lists each kind was last served
  uint32_t currentA = 0;        // item 11 is published from work list A (1) or B (0)
  // What each work list was built from (see buildWorkList); empty: built from nothing yet.
  std::vector<uint32_t> builtFromA;
  std::vector<uint32_t> builtFromB;
  // Builds of each work list, and what item 11 was last published from (the list and its build).
  uint64_t buildsA = 0;
  uint64_t buildsB = 0;
  bool published = false;
  uint32_t publishedA = 0;
  uint64_t publishedBuild = 0;
  // Common data: item 11 and item 23 (publisher buffer and store copy), items 0 and 8 as read.
  db::AirwayList airways;
  db::AirwayList airwaysStore;
  GridAltitudeData grid;
  GridAltitudeData gridStore;
  uint8_t gps[kGpsBytes];
  uint8_t section[kSectionRowBytes];
  bool gpsReader = false;
  bool sectionReader = false;
  bool gridPublisher = false;
};

// About 1.5 MB: on the heap, value-initialised (all zero but the defaults above).
std::unique_ptr<State> st;
// Resets and InvalidateAirspaceLists calls since the program started (see AirspaceListInvalidations).
uint32_t listEpochs = 0;

State& state() {
  if (!st) AirspaceReset();
  return *st;
}

// A copy moves the entries each list holds (counts[6] is the airspace list's), not the unused
// room behind them: the lists are read only up to their counts.
void copyLists(db::NrstMapLists* to, const db::NrstMapLists* from, const uint32_t counts[8]) {
  for (uint32_t k = 0; k < 8; ++k)
    std::memcpy(to->list[k], from->list[k], std::min(counts[k], db::kNrstMaxCount) * sizeof(db::NrstEntry));
  std::memcpy(to->airspaces, from->airspaces, std::min(counts[6], db::kNrstMaxCount) * sizeof(uint32_t));
}
void copyScan(ScanCache& to, const db::NrstMapLists* lists, const uint32_t counts[8]) {
  copyLists(&to.lists, lists, counts);
  std::memcpy(to.counts, counts, sizeof to.counts);
  to.generation = ++state().generations;
}
void copyScan(db::NrstMapLists* lists, uint32_t counts[8], const ScanCache& from) {
  copyLists(lists, &from.lists, from.counts);
  std::memcpy(counts, from.counts, sizeof from.counts);
}

// Tells the task to publish item 11 (again); a full queue already holds a request.
void postListRequest() {
  const rt::QWord message = kAirspaceListRequest;
  (void)rt::osQueueSend(kAirspaceQueue, &message, 1, rt::OS_NO_SUSPEND);
}

// The scan radius in whole nautical miles (a negative or unusable radius scans nothing around).
uint32_t wholeMiles(float radiusNm) {
  if (!(radiusNm > 0.0f)) return 0;
  if (radiusNm >= 65535.0f) return 65535;
  return static_cast<uint32_t>(radiusNm);
}

double degrees(db::Semicircles v) { return v * db::kDegPerSemicircle; }

// Adds the airway segments of the waypoint record at key, seen at (lat, lon).
void collectWaypoint(db::DbKey key, db::Semicircles lat, db::Semicircles lon, db::AirwayList* list) {
  db::DbKeyList keys;
  if (db::WptAirwayKeyList(key, &keys)) db::NrstCollectAirways(lat, lon, &keys, list);
}

// What a work list built from this scan depends on: the keys and positions of the intersections,
// VORs and NDBs, and the keys of the crossing-airway references (with the database, which only
// changes with InvalidateAirspaceLists or a reset).
void airwayInputs(const ScanCache& scan, std::vector<uint32_t>* out) {
  out->clear();
  for (const uint32_t k : {uint32_t{db::WPT_INTERSECTION}, uint32_t{db::WPT_VOR}, uint32_t{db::WPT_NDB}, 7u}) {
    const uint32_t n = std::min(scan.counts[k], db::kNrstMaxCount);
    out->push_back(n);
    for (uint32_t i = 0; i < n; ++i) {
      const db::NrstEntry& e = scan.lists.list[k][i];
      out->push_back(e.key);
      if (k == 7) continue;
      out->push_back(static_cast<uint32_t>(e.lat));
      out->push_back(static_cast<uint32_t>(e.lon));
    }
  }
}

// A list not built yet: its first count reads kOwed, and the words of its inputs (their number
// first) lie where its level-1 entries would. No build gives that count (at most 4000 entries).
constexpr uint16_t kOwed = 0xFFFE;
static_assert(sizeof(db::AirwayEntry) * 4000 >= 4 * (1 + 4 + 3 * 3 * db::kNrstMaxCount + db::kNrstMaxCount),
              "the inputs of the largest scan fit in the level-1 entries");

void owe(const std::vector<uint32_t>& inputs, db::AirwayList* list) {
  list->counts[0] = kOwed;
  list->counts[1] = list->counts[2] = 0;
  const auto words = static_cast<uint32_t>(inputs.size());
  auto* at = reinterpret_cast<uint8_t*>(list->level1);
  std::memcpy(at, &words, 4);
  std::memcpy(at + 4, inputs.data(), inputs.size() * 4);
}

// Builds a work list from a scan, unless (with the caches) it was last built from a scan with the
// same inputs in the same order: then it holds what the build would give already. A scan a
// second after the last one, a few miles on, usually finds the same waypoints in the same order.
// With the caches the list is owed, not built: the reader that draws it builds it from the inputs
// it carries (AirwayListComplete), so a map without an airway layer builds none.
void buildWorkList(const ScanCache& scan, db::AirwayList* work, std::vector<uint32_t>* builtFrom, uint64_t* builds) {
  std::vector<uint32_t> inputs;
  airwayInputs(scan, &inputs);
  if (gfx::DrawCaches() && !builtFrom->empty() && inputs == *builtFrom) return;
  if (gfx::DrawCaches())
    owe(inputs, work);
  else
    BuildAirwayLists(&scan.lists, scan.counts, work);
  *builtFrom = std::move(inputs);
  ++*builds;
}

bool airwayWaypointType(uint16_t type) {
  return type == db::WPT_INTERSECTION || type == db::WPT_VOR || type == db::WPT_NDB;
}

void registerCommonData(State& s) {
  if (!s.gpsReader) s.gpsReader = rt::AccessCommonData(rt::CD_GPS, kAirspaceReader, s.gps) == 1;
  if (!s.sectionReader) s.sectionReader = rt::AccessCommonData(rt::CD_DATABASE2, kAirspaceReader, s.section) == 1;
  if (!s.gridPublisher)
    s.gridPublisher = rt::ShareCommonData(rt::CD_AIRSPACE, &s.grid, &s.gridStore, sizeof s.grid, kGridAltitudeTimeoutMs) == 1;
}

}  // namespace

void AirspaceReset() {
  ++listEpochs;
  st.reset(new State());
  // No cache holds a scan yet: the first request of every kind scans.
  for (Request& r : st->request) r.invalidFlag = 1;
}

void AirspaceInit() {
  State& s = state();
  if (rt::ShareCommonData(rt::CD_AIRWAY_LIST, &s.airways, &s.airwaysStore, sizeof s.airways, kAirwayListTimeoutMs) != 1)
    rt::errReport(1, 0, "F060", kSource, __LINE__, "Unable to share AirwayList");
  const rt::Status status =
      rt::osQueueCreate("AIRSPACE", kAirspaceQueue, kAirspaceQueueEntries, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  if (status != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F060", kSource, __LINE__, "Unable to create airspace queue %X", static_cast<unsigned>(status));
  rt::osTaskCreate("AIRSPACE", airspaceTask, kAirspaceTaskId, kAirspacePriority);
}

void airspaceTask() {
  State& s = state();
  registerCommonData(s);
  for (Request& r : s.request) r.cycleFlag = 1;
  rt::QWord message = 0;
  if (rt::osQueueReceive(kAirspaceQueue, 1, &message, rt::OS_SUSPEND) != rt::OS_SUCCESS) return;
  if (message != kAirspaceListRequest) return;
  if (s.aRebuilt) {
    s.aRebuilt = 0;
    buildWorkList(s.cacheA, &s.workA, &s.builtFromA, &s.buildsA);
  }
  if (s.bRebuilt) {
    s.bRebuilt = 0;
    buildWorkList(s.cacheB, &s.workB, &s.builtFromB, &s.buildsB);
  }
  // With the caches, the list published last and still well within its timeout is not copied and
  // published again: every reader holds it already and finds it current (the item stays fresh
  // for the timeout after a publication, and a request comes with every map picture).
  const uint64_t build = s.currentA ? s.buildsA : s.buildsB;
  if (gfx::DrawCaches() && s.published && s.publishedA == s.currentA && s.publishedBuild == build &&
      rt::CommonDataAgeOf(rt::CD_AIRWAY_LIST) > kAirwayListTimeoutMs / 2)
    return;
  // The copy and the publication run without a blocking point: no reader sees the item half
  // written (the unit raised the task's priority around them for the same end).
  std::memcpy(&s.airways, s.currentA ? &s.workA : &s.workB, sizeof s.airways);
  rt::UpdateCommonData(rt::CD_AIRWAY_LIST);
  s.published = true;
  s.publishedA = s.currentA;
  s.publishedBuild = build;
}

void GetMapScanList(db::Semicircles lat, db::Semicircles lon, uint32_t kind, db::NrstMapLists* lists,
                    uint32_t counts[8], float radiusNm, uint32_t* listUpdated, uint32_t* airwayChanged,
                    bool keep) {
  uint32_t updated = 0, changed = 0;
  auto answer = [&] {
    if (listUpdated) *listUpdated = updated;
    if (airwayChanged) *airwayChanged = changed;
  };
  if (kind >= kMapScanKinds || !lists || !counts) return answer();
  State& s = state();
  updated = s.lastKind == kind ? 1 : 0;
  bool kindChanged = false;
  if ((kind == kScanMapPage || kind == kScanPan) && kind != s.lastKind) {
    rt::dbgTrace(3, "FAST", kSource, __LINE__, "type:%d lastType:%d", static_cast<int>(kind),
                 static_cast<int>(s.lastKind));
    kindChanged = true;
    s.lastKind = kind;
  }
  Request& r = s.request[kind];
  // The own map keeps its scan into the next cycle while a fresh one would list the same records.
  // It answers as that scan would: the lists served again, and item 11 published again (from the
  // work list it would be built into), so the map is drawn again when it comes as without it.
  if (kind == kScanMapPage && keep && r.cycleFlag && !r.invalidFlag && s.traceA.dist == wholeMiles(radiusNm) &&
      db::NrstMapScanRepeats(s.traceA, lat, lon)) {
    r.cycleFlag = 0;
    r.lat = lat;
    r.lon = lon;
    copyScan(lists, counts, s.cacheA);
    s.served[kind] = s.cacheA.generation;
    s.currentA = 1;
    postListRequest();
    updated = 1;
    changed = 1;
    return answer();
  }
  if (r.cycleFlag || r.invalidFlag) {
    r.cycleFlag = 0;
    r.invalidFlag = 0;
  } else {
    double nm = 0, course = 0;
    db::DistBrgDegWgs(degrees(r.lat), degrees(r.lon), degrees(lat), degrees(lon), &nm, &course);
    if (nm < kMapScanReuseNm && kind != kScanOwnCache) {
      if (kind == kScanMapPage) {
        copyScan(lists, counts, s.cacheA);
        s.served[kind] = s.cacheA.generation;
        s.currentA = 1;
      } else {
        copyScan(lists, counts, s.cacheB);
        s.served[kind] = s.cacheB.generation;
        if (kind == kScanPan) s.currentA = 0;
      }
      if (kindChanged) {
        postListRequest();
        changed = 1;
      }
      return answer();
    }
    if (kind == kScanOwnCache && nm == 0.0) {
      copyScan(lists, counts, s.cacheC);
      s.served[kind] = s.cacheC.generation;
      return answer();
    }
  }

  updated = 1;
  uint32_t limits[8];
  for (uint32_t& l : limits) l = kScanLimit;
  db::NrstMapScan(lat, lon, wholeMiles(radiusNm), limits, lists, counts);
  r.lat = lat;
  r.lon = lon;
  switch (kind) {
    case kScanMapPage:
      // The lists stay in the order the scan walked its cells: the airways are collected and
      // joined in that order, and the map draws the records in it. A scan that finds what the
      // cache held, in the same order, builds no new work list (see buildWorkList).
      s.traceA = db::NrstLastMapScan();
      copyScan(s.cacheA, lists, counts);
      s.currentA = 1;
      s.aRebuilt = 1;
      postListRequest();
      changed = 1;
      break;
    case kScanOwnCache:
      copyScan(s.cacheC, lists, counts);
      break;
    default:  // kinds 1 and 3
      copyScan(s.cacheB, lists, counts);
      if (kind == kScanPan) {
        s.bRebuilt = 1;
        s.currentA = 0;
        postListRequest();
        changed = 1;
      }
      break;
  }
  s.served[kind] = (kind == kScanMapPage ? s.cacheA : kind == kScanOwnCache ? s.cacheC : s.cacheB).generation;
  answer();
}

uint64_t MapScanGeneration(uint32_t kind) { return kind < kMapScanKinds ? state().served[kind] : 0; }

void InvalidateAirspaceLists() {
  State& s = state();
  for (Request& r : s.request) r.invalidFlag = 1;
  ++listEpochs;
  // The database may have changed under the same keys: the next scans build their airways anew.
  s.builtFromA.clear();
  s.builtFromB.clear();
  s.published = false;
}

uint32_t AirspaceListInvalidations() {
  state();
  return listEpochs;
}

void AirspaceListReaderCleared() { state().published = false; }

void PublishGridAltitude() {
  State& s = state();
  const bool gpsFresh = rt::GetCommonData(rt::CD_GPS, kAirspaceReader) == 1;
  const bool sectionFresh = rt::GetCommonData(rt::CD_DATABASE2, kAirspaceReader) == 1;
  uint32_t valid = 0;
  if (gpsFresh && db::getU32(s.gps + kGpsValidAt) != 0 && sectionFresh) {
    const db::DbSectionEntry section{s.section[0], db::getU32(s.section + 1), db::getU32(s.section + 5)};
    uint16_t value = db::kGridAltNone;
    db::GridAltAtPos(static_cast<db::Semicircles>(db::getU32(s.gps + kGpsLatAt)),
                     static_cast<db::Semicircles>(db::getU32(s.gps + kGpsLonAt)), &value, section);
    const float feet = static_cast<float>(value) * 100.0f;
    const auto metres = static_cast<float>(feet * 0.3048);
    std::memcpy(s.grid.b + GridAltitudeData::kFeet, &feet, 4);
    std::memcpy(s.grid.b + GridAltitudeData::kMetres, &metres, 4);
    valid = value != db::kGridAltNone ? 1 : 0;
  }
  db::putU32(s.grid.b + GridAltitudeData::kValid, valid);
  db::putU32(s.grid.b + GridAltitudeData::kCleared, 0);
  rt::UpdateCommonData(rt::CD_AIRSPACE);
}

void BuildAirwayLists(const db::NrstMapLists* scan, const uint32_t counts[8], db::AirwayList* list) {
  if (!scan || !counts || !list) return;
  for (uint16_t& c : list->counts) c = 0;
  for (const uint32_t k : {db::WPT_INTERSECTION, db::WPT_VOR, db::WPT_NDB}) {
    const uint32_t n = std::min(counts[k], db::kNrstMaxCount);
    for (uint32_t i = 0; i < n; ++i) {
      const db::NrstEntry& e = scan->list[k][i];
      collectWaypoint(e.key, e.lat, e.lon, list);
    }
  }
  // Type-8 records name an airway waypoint of a nearby cell that holds a crossing airway.
  const uint32_t n7 = std::min(counts[7], db::kNrstMaxCount);
  for (uint32_t i = 0; i < n7; ++i) {
    uint8_t ref[4];
    if (!db::dbReadAt(ref, scan->list[7][i].key + db::kRecIdentAt, 4)) continue;
    const db::DbKey key = db::getU32(ref);
    if (db::NrstListHasIdent(scan, i, key)) continue;
    const db::DbRecHeader header = db::ReadRecHeader(key);
    const uint16_t type = header.type();
    if (!airwayWaypointType(type) || db::NrstListHasKey(scan, counts, type, key)) continue;
    db::Semicircles lat = 0, lon = 0;
    db::RecHeaderLatLon(header, &lat, &lon);
    collectWaypoint(key, lat, lon, list);
  }
  db::NrstFinishAirways(list);
}

bool AirwayListOwed(const db::AirwayList& list) { return list.counts[0] == kOwed; }

void AirwayListComplete(db::AirwayList* list) {
  if (!list || !AirwayListOwed(*list)) return;
  State& s = state();
  if (!s.completeScan) s.completeScan = std::make_unique<db::NrstMapLists>();
  db::NrstMapLists& scan = *s.completeScan;
  uint32_t counts[8] = {};
  // The inputs as airwayInputs wrote them: for lists 1, 3, 4 and 7 the count, then each entry's
  // key (and for 1, 3, 4 its place).
  const auto* at = reinterpret_cast<const uint8_t*>(list->level1);
  uint32_t words = 0;
  std::memcpy(&words, at, 4);
  words = std::min<uint32_t>(words, sizeof list->level1 / 4 - 1);
  std::vector<uint32_t> in(words);
  std::memcpy(in.data(), at + 4, std::size_t{words} * 4);
  std::size_t i = 0;
  auto next = [&]() { return i < in.size() ? in[i++] : 0u; };
  for (const uint32_t k : {uint32_t{db::WPT_INTERSECTION}, uint32_t{db::WPT_VOR}, uint32_t{db::WPT_NDB}, 7u}) {
    counts[k] = std::min(next(), db::kNrstMaxCount);
    for (uint32_t n = 0; n < counts[k]; ++n) {
      db::NrstEntry& e = scan.list[k][n];
      e = db::NrstEntry{};
      e.key = next();
      if (k == 7) continue;
      e.lat = static_cast<db::Semicircles>(next());
      e.lon = static_cast<db::Semicircles>(next());
    }
  }
  BuildAirwayLists(&scan, counts, list);
}

}  // namespace map
