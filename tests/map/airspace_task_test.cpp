// The airspace module on the sample database and on small hand-built images: the map-scan lists
// and their caches, the airspace task on the virtual clock with the airway lists it publishes
// (common data item 11), and the grid altitude (item 23).
#include "map/airspace_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "database/db.h"
#include "database/db_format.h"
#include "database/nearest.h"
#include "database/test_image.h"
#include "graphics/context.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"
#include "support/sample_db.h"

namespace {

using dbtest::add16;
using dbtest::add32;
using dbtest::addText;
using dbtest::Bytes;

constexpr double kSemisPerDeg = 2147483648.0 / 180.0;
int32_t semis(double deg) { return static_cast<int32_t>(std::llround(deg * kSemisPerDeg)); }
double deg(int32_t semis) { return semis / kSemisPerDeg; }

// Great-circle distance in nautical miles on a sphere of the earth's mean radius.
double sphereNm(double lat1, double lon1, double lat2, double lon2) {
  const double r = M_PI / 180.0;
  const double a = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
  return 2 * std::asin(std::sqrt(a)) * 6371008.8 / 1852.0;
}

// The WGS-84 meridian arc in nautical miles from latitude 0 to lat (degrees), by Simpson's rule
// over the meridian's radius of curvature.
double meridianNm(double lat) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const int n = 2000;
  const double h = lat * M_PI / 180.0 / n;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double s = std::sin(i * h);
    const double m = a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
    sum += m * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
  }
  return sum * h / 3 / 1852.0;
}
// The latitude north of lat0 at nm along the meridian.
double latitudeNorthBy(double lat0, double nm) {
  double lo = lat0, hi = lat0 + nm / 50.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (meridianNm(mid) - meridianNm(lat0) < nm ? lo : hi) = mid;
  }
  return lo;
}

// ---------------------------------------------------------------- the database read directly
// Record header fields, from the image's bytes.
struct Rec {
  uint32_t key;
  uint16_t type;
  uint32_t length;
  int32_t lat, lon;
};
Rec recAt(uint32_t key) {
  const uint8_t* h = db::dbBytes(key, db::kRecHeaderBytes);
  if (!h) return {key, 0, 0, 0, 0};
  const uint16_t tl = db::getU16(h + 2);
  auto p24 = [](const uint8_t* p) { return static_cast<int32_t>((p[0] | p[1] << 8 | p[2] << 16) << 8); };
  return {key, static_cast<uint16_t>(tl >> 11), tl & 0x7FFu, p24(h + 4), p24(h + 7)};
}

// Every record of the cell index (six-byte rows: i8 lat cell, i8 lon cell, u32 first record; a
// cell's records run up to a type-0 header).
void eachRecord(const std::function<void(const Rec&)>& fn) {
  const db::DbSectionEntry& cells = db::dbSection(db::SEC_CELL_INDEX);
  const uint8_t* index = db::dbBytes(cells.key, cells.length);
  ASSERT_NE(index, nullptr);
  for (uint32_t at = 0; at + 6 <= cells.length; at += 6) {
    for (uint32_t key = db::getU32(index + at + 2);;) {
      const Rec r = recAt(key);
      if (r.type == 0 || r.length < db::kRecHeaderBytes) break;
      fn(r);
      key += r.length;
    }
  }
}

// The airway slots at the end of an intersection, VOR or NDB record, worked out from the record
// layouts: the fixed part is 7 bytes for an intersection, 10 plus the name length (bits 12-15 of
// the word at 8) for a VOR, 8 plus the name length (word at 6) for an NDB.
std::vector<uint32_t> slotsOf(const Rec& r) {
  const uint8_t* b = db::dbBytes(r.key, r.length);
  if (!b) return {};
  uint32_t fixed = db::kRecHeaderBytes;
  if (r.type == db::WPT_INTERSECTION) fixed += 7;
  else if (r.type == db::WPT_VOR) fixed += 10 + (db::getU16(b + 18) >> 12);
  else if (r.type == db::WPT_NDB) fixed += 8 + (db::getU16(b + 16) >> 12);
  else return {};
  if (r.length <= fixed) return {};
  const uint32_t n = b[fixed];
  if (r.length - fixed != 4 * n + 1 || n > 50) return {};
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < n; ++i) slots.push_back(db::getU32(b + fixed + 1 + 4 * i));
  return slots;
}

// ---------------------------------------------------------------- fixture
struct Scan {
  std::unique_ptr<db::NrstMapLists> lists = std::make_unique<db::NrstMapLists>();
  uint32_t counts[8] = {};
  uint32_t updated = 99, changed = 99;

  bool sameLists(const Scan& o) const {
    if (std::memcmp(counts, o.counts, sizeof counts) != 0) return false;
    for (int k = 0; k < 8; ++k)
      if (std::memcmp(lists->list[k], o.lists->list[k], counts[k] * sizeof(db::NrstEntry)) != 0) return false;
    return std::memcmp(lists->airspaces, o.lists->airspaces, counts[6] * sizeof(uint32_t)) == 0;
  }
};

constexpr double kZurichLat = 47.45, kZurichLon = 8.55;
constexpr uint32_t kTestReader = 14;

class Airspace : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    testsupport::SampleDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::taskTableReset();
    rt::setSched(&sched);
    rt::taskBodies().airspaceBody = map::airspaceTask;
    map::AirspaceReset();
    sched.runExclusive([&] {
      db::NrstInit();
      map::AirspaceInit();
      rt::ShareCommonData(rt::CD_GPS, gpsPub, gpsStore, sizeof gpsPub, 0);
      rt::AccessCommonData(rt::CD_AIRWAY_LIST, kTestReader, airways.get());
      rt::AccessCommonData(rt::CD_AIRSPACE, kTestReader, grid);
    });
  }
  void TearDown() override {
    sched.shutdown();
    rt::setSched(nullptr);
    rt::taskTableReset();
    testsupport::SampleDatabaseTest::TearDown();
  }

  // A list request from the caller that holds the processor, and one made from outside.
  static Scan ask(uint32_t kind, double lat, double lon, float radius = 60.0f) {
    Scan s;
    map::GetMapScanList(semis(lat), semis(lon), kind, s.lists.get(), s.counts, radius, &s.updated, &s.changed);
    return s;
  }
  Scan request(uint32_t kind, double lat, double lon, float radius = 60.0f) {
    Scan s;
    sched.runExclusive([&] { s = ask(kind, lat, lon, radius); });
    return s;
  }
  // Lets the firmware run until every task waits, without moving the clock.
  void settle() { sched.runUntilIdle(); }
  uint32_t waitingRequests() {
    uint32_t n = 0;
    sched.runExclusive([&] { rt::osQueueInfo(nullptr, map::kAirspaceQueue, &n); });
    return n;
  }
  // True when item 11 was published since the last look (the reader's copy is refreshed once per
  // publication; a count of 0xFFFF cannot come from the task). The copy is then built as a reader
  // that draws it builds it; publishedOwed says whether it came owed.
  bool airwaysPublished() {
    bool fresh = false;
    sched.runExclusive([&] {
      for (uint16_t& c : airways->counts) c = 0xFFFF;
      fresh = rt::GetCommonData(rt::CD_AIRWAY_LIST, kTestReader) == 1 && airways->counts[0] != 0xFFFF;
      publishedOwed = fresh && map::AirwayListOwed(*airways);
      map::AirwayListComplete(airways.get());
    });
    return fresh;
  }
  bool publishedOwed = false;
  // True when the reader's item 11 is current (published within its timeout); its copy is kept.
  bool airwaysCurrent() {
    bool current = false;
    sched.runExclusive([&] { current = rt::GetCommonData(rt::CD_AIRWAY_LIST, kTestReader) == 1; });
    return current;
  }
  void setPosition(double lat, double lon, bool valid = true) {
    sched.runExclusive([&] {
      std::memset(gpsPub, 0, sizeof gpsPub);
      db::putU32(gpsPub, valid ? 1 : 0);
      db::putU32(gpsPub + 20, static_cast<uint32_t>(semis(lat)));
      db::putU32(gpsPub + 24, static_cast<uint32_t>(semis(lon)));
      rt::UpdateCommonData(rt::CD_GPS);
    });
  }
  struct Grid {
    float feet, metres;
    uint32_t valid, cleared;
  };
  Grid publishGrid() {
    Grid g{};
    sched.runExclusive([&] {
      std::memset(grid, 0xEE, sizeof grid);
      map::PublishGridAltitude();
      rt::GetCommonData(rt::CD_AIRSPACE, kTestReader);
      std::memcpy(&g.feet, grid + 0, 4);
      std::memcpy(&g.metres, grid + 4, 4);
      g.valid = db::getU32(grid + 8);
      g.cleared = db::getU32(grid + 20);
    });
    return g;
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  uint8_t gpsPub[420] = {};
  uint8_t gpsStore[420] = {};
  std::unique_ptr<db::AirwayList> airways = std::make_unique<db::AirwayList>();
  uint8_t grid[24] = {};
};

// ---------------------------------------------------------------- the scan
TEST_F(Airspace, AScanHoldsEveryWaypointAndAirspaceAroundThePosition) {
  const Scan s = request(map::kScanMapPage, kZurichLat, kZurichLon, 60.0f);
  EXPECT_EQ(s.updated, 1u);
  const uint16_t mask = db::dbRecordClassMask();
  std::set<uint32_t> listed[8];
  for (uint32_t k = 1; k <= 4; ++k)
    for (uint32_t i = 0; i < s.counts[k]; ++i) listed[k].insert(s.lists->list[k][i].key);
  const std::set<uint32_t> airspaces(s.lists->airspaces, s.lists->airspaces + s.counts[6]);
  uint32_t checked = 0;
  eachRecord([&](const Rec& r) {
    const uint8_t* h = db::dbBytes(r.key, r.length);
    if ((db::getU16(h) & mask) == 0) return;
    if (sphereNm(kZurichLat, kZurichLon, deg(r.lat), deg(r.lon)) > 59.0) return;
    if (r.type == db::WPT_INTERSECTION || r.type == db::WPT_VOR || r.type == db::WPT_NDB) {
      EXPECT_TRUE(listed[r.type].count(r.key)) << "type " << r.type << " record " << r.key;
      ++checked;
    } else if (r.type == db::WPT_AIRSPACE_BOUNDARY) {
      for (uint32_t at = db::kRecHeaderBytes; at + 2 <= r.length; at += 2)
        EXPECT_TRUE(airspaces.count(db::getU16(h + at))) << "airspace " << db::getU16(h + at);
    }
  });
  EXPECT_GT(checked, 200u);
  EXPECT_GT(s.counts[6], 0u);
  EXPECT_GT(s.counts[7], 0u);
  // Each entry: its record's position, and its distance from the position in thousandths.
  for (uint32_t k : {1u, 3u, 4u}) {
    for (uint32_t i = 0; i < s.counts[k]; ++i) {
      const db::NrstEntry& e = s.lists->list[k][i];
      const Rec r = recAt(e.key);
      ASSERT_EQ(r.type, k);
      EXPECT_EQ(e.lat, r.lat);
      EXPECT_EQ(e.lon, r.lon);
      const double nm = sphereNm(kZurichLat, kZurichLon, deg(r.lat), deg(r.lon));
      EXPECT_NEAR(e.distance / 1000.0, nm, 0.01 * nm + 0.1) << "record " << e.key;
    }
  }
}

// The own map's lists come in the order the scan walked the cells: nearest cell first (by the
// distance of its first record), each cell's records in their order there; not in key order.
TEST_F(Airspace, TheOwnMapsListsComeInWalkOrder) {
  // Each record's cell, by its first record's key.
  std::map<uint32_t, uint32_t> cellOf;
  const db::DbSectionEntry& cells = db::dbSection(db::SEC_CELL_INDEX);
  const uint8_t* index = db::dbBytes(cells.key, cells.length);
  ASSERT_NE(index, nullptr);
  for (uint32_t at = 0; at + 6 <= cells.length; at += 6) {
    const uint32_t first = db::getU32(index + at + 2);
    for (uint32_t key = first;;) {
      const Rec r = recAt(key);
      if (r.type == 0 || r.length < db::kRecHeaderBytes) break;
      cellOf[key] = first;
      key += r.length;
    }
  }
  const double lat = 47.40, lon = 8.05;
  for (const bool keep : {false, true}) {
    sched.advance(1000);  // a new cycle: the next request scans
    Scan s;
    sched.runExclusive([&] {
      map::GetMapScanList(semis(lat), semis(lon), map::kScanMapPage, s.lists.get(), s.counts, 60.0f, &s.updated,
                          &s.changed, keep);
    });
    ASSERT_EQ(s.updated, 1u);
    for (const uint32_t k : {1u, 3u, 4u, 7u}) {
      ASSERT_GT(s.counts[k], 3u) << "list " << k;
      bool keyOrder = true;
      for (uint32_t i = 1; i < s.counts[k]; ++i) {
        const uint32_t a = s.lists->list[k][i - 1].key, b = s.lists->list[k][i].key;
        ASSERT_TRUE(cellOf.count(a) && cellOf.count(b));
        keyOrder = keyOrder && a < b;
        if (cellOf[a] == cellOf[b]) {
          EXPECT_LT(a, b) << "list " << k << " entry " << i << ": within a cell in record order";
          continue;
        }
        const Rec ca = recAt(cellOf[a]), cb = recAt(cellOf[b]);
        const double nmA = sphereNm(lat, lon, deg(ca.lat), deg(ca.lon));
        const double nmB = sphereNm(lat, lon, deg(cb.lat), deg(cb.lon));
        EXPECT_LE(nmA, nmB * 1.005 + 0.1) << "list " << k << " entry " << i << ": the nearer cell first";
      }
      EXPECT_FALSE(keyOrder) << "list " << k << " is in key order";
    }
  }
}

// ---------------------------------------------------------------- the caches
TEST_F(Airspace, TheOwnMapReusesItsScanWithinAHundredMiles) {
  const Scan first = request(map::kScanMapPage, kZurichLat, kZurichLon);
  ASSERT_EQ(first.changed, 1u);
  // Moved north along the meridian: a scan from there would measure every distance anew.
  const Scan near = request(map::kScanMapPage, latitudeNorthBy(kZurichLat, 99.99), kZurichLon);
  EXPECT_TRUE(near.sameLists(first)) << "99.99 nm: served from the cache";
  EXPECT_EQ(near.changed, 0u);
  const Scan far = request(map::kScanMapPage, latitudeNorthBy(kZurichLat, 100.01), kZurichLon);
  EXPECT_FALSE(far.sameLists(first)) << "100.01 nm: scanned again";
  EXPECT_EQ(far.updated, 1u);
  EXPECT_EQ(far.changed, 1u);
}

TEST_F(Airspace, KindTwoReusesItsScanOnlyAtTheSamePosition) {
  const Scan first = request(map::kScanOwnCache, kZurichLat, kZurichLon);
  EXPECT_EQ(first.updated, 1u);
  const Scan again = request(map::kScanOwnCache, kZurichLat, kZurichLon);
  EXPECT_EQ(again.updated, 0u);
  EXPECT_TRUE(again.sameLists(first));
  const Scan moved = request(map::kScanOwnCache, kZurichLat + 1e-6, kZurichLon);
  EXPECT_EQ(moved.updated, 1u) << "any movement scans again";
  EXPECT_EQ(waitingRequests(), 0u) << "no airway list for kind 2";
}

TEST_F(Airspace, TheDirectToScanIsSharedWithThePanMap) {
  const Scan pan = request(map::kScanPan, kZurichLat, kZurichLon);
  // The Direct-To map far away overwrites the shared cache ...
  const Scan direct = request(map::kScanDirectTo, 46.2, 6.1);
  EXPECT_EQ(direct.updated, 1u);
  EXPECT_FALSE(direct.sameLists(pan));
  // ... and the pan map, near its own last scan, gets that content.
  const Scan panAgain = request(map::kScanPan, kZurichLat, kZurichLon + 0.2);
  EXPECT_TRUE(panAgain.sameLists(direct));
}

TEST_F(Airspace, AfterInvalidationEveryKindScansAfresh) {
  const double lat[4] = {kZurichLat, 46.2, 46.9, 47.0};
  const double lon[4] = {kZurichLon, 6.1, 7.4, 9.0};
  Scan first[4];
  uint64_t generation[4] = {};
  for (uint32_t kind = 0; kind < 4; ++kind) {
    first[kind] = request(kind, lat[kind], lon[kind]);
    generation[kind] = map::MapScanGeneration(kind);
    for (uint32_t k = 0; k < kind; ++k) EXPECT_NE(generation[kind], generation[k]) << "kinds " << k << ", " << kind;
  }
  // Asked again where they were, in the same order, each kind is served from a cache (its update
  // flag stays 0: kinds 0 and 3 alternate), the lists of the same generation ...
  auto again = [&](uint32_t kind) { return request(kind, lat[kind], lon[kind]); };
  for (uint32_t kind = 0; kind < 4; ++kind) {
    EXPECT_EQ(again(kind).updated, 0u) << "kind " << kind;
    // (Kinds 1 and 3 share a cache: kind 3's scan replaced kind 1's, and kind 1 near its own
    // place is served kind 3's lists.)
    EXPECT_EQ(map::MapScanGeneration(kind), generation[kind == 1 ? 3 : kind]) << "kind " << kind;
  }
  // ... and after the invalidation each scans its own place afresh: the same lists, but a new
  // generation.
  sched.runExclusive([] { map::InvalidateAirspaceLists(); });
  for (uint32_t kind = 0; kind < 4; ++kind) {
    const Scan s = again(kind);
    EXPECT_EQ(s.updated, 1u) << "kind " << kind;
    EXPECT_TRUE(s.sameLists(first[kind])) << "kind " << kind;
    EXPECT_GT(map::MapScanGeneration(kind), generation[3]) << "kind " << kind;
  }
}

TEST_F(Airspace, AKindOutsideTheFourGetsNothing) {
  Scan s;
  s.counts[0] = 7;
  sched.runExclusive([&] {
    map::GetMapScanList(semis(kZurichLat), semis(kZurichLon), 4, s.lists.get(), s.counts, 60.0f, &s.updated, &s.changed);
  });
  EXPECT_EQ(s.updated, 0u);
  EXPECT_EQ(s.changed, 0u);
  EXPECT_EQ(s.counts[0], 7u);
}

// ---------------------------------------------------------------- the task and item 11
TEST_F(Airspace, TheTaskBuildsTheAirwaysOfTheWaypointsAroundAndPublishesThem) {
  sched.advance(1000);  // the task's first cycle: it waits for a request
  const Scan s = request(map::kScanMapPage, kZurichLat, kZurichLon, 60.0f);
  settle();
  ASSERT_TRUE(airwaysPublished());
  // What the records say: every segment slot of the scanned waypoints, and of the waypoints that
  // the scan's type-8 records name when the scan does not hold them, at that waypoint.
  std::set<std::tuple<uint32_t, uint32_t, float, float>> expected;  // level, slot, lat, lon
  auto take = [&](const Rec& r) {
    for (uint32_t slot : slotsOf(r)) {
      const uint8_t* seg = db::dbBytes(db::getU32(db::dbBytes(slot, 4)), 4);
      ASSERT_NE(seg, nullptr);
      if (((seg[0] >> 4) & 3) == 0) continue;
      const uint32_t level = (db::getU16(seg + 2) & 3) ? (db::getU16(seg + 2) & 3) : 1;
      expected.insert({level, slot, static_cast<float>(deg(r.lat)), static_cast<float>(deg(r.lon))});
    }
  };
  std::set<uint32_t> scanned;
  for (uint32_t k : {1u, 3u, 4u})
    for (uint32_t i = 0; i < s.counts[k]; ++i) {
      take(recAt(s.lists->list[k][i].key));
      scanned.insert(s.lists->list[k][i].key);
    }
  const size_t fromScan = expected.size();
  for (uint32_t i = 0; i < s.counts[7]; ++i) {
    const Rec ref = recAt(db::getU32(db::dbBytes(s.lists->list[7][i].key + 10, 4)));
    if (!scanned.count(ref.key)) take(ref);
  }
  EXPECT_GT(fromScan, 100u);
  EXPECT_GT(expected.size(), fromScan) << "the type-8 records add waypoints beyond the scan";
  std::set<std::tuple<uint32_t, uint32_t, float, float>> got;
  for (uint32_t level = 1; level <= 3; ++level)
    for (uint32_t i = 0; i < airways->counts[level - 1]; ++i) {
      const db::AirwayEntry& e = db::AirwayLevel(airways.get(), level)[i];
      got.insert({level, +e.key, +e.lat, +e.lon});
    }
  for (const auto& want : expected)
    EXPECT_TRUE(got.count(want)) << "level " << std::get<0>(want) << " slot " << std::get<1>(want);
}

// The task takes one request a cycle: a request that comes while it waits is served at once, the
// others on its next cycles, each from the work list of the kind last asked.
TEST_F(Airspace, ItemElevenIsPublishedAfterANewOwnScanOrASwitchOfKind) {
  sched.advance(1000);  // the task waits
  const double bernLat = 46.9, bernLon = 7.4;
  Scan z, bern;
  sched.runExclusive([&] {  // one run of the map pages: the task cannot run in between
    z = ask(map::kScanMapPage, kZurichLat, kZurichLon);
    bern = ask(map::kScanPan, bernLat, bernLon);
  });
  EXPECT_EQ(z.changed, 1u);
  EXPECT_EQ(bern.changed, 1u);

  auto built = [](const Scan& s) {
    auto list = std::make_unique<db::AirwayList>();
    map::BuildAirwayLists(s.lists.get(), s.counts, list.get());
    return list;
  };
  auto sameAirways = [&](const db::AirwayList& a, const db::AirwayList& b) {
    if (std::memcmp(a.counts, b.counts, sizeof a.counts) != 0) return false;
    return std::memcmp(a.level1, b.level1, a.counts[0] * sizeof(db::AirwayEntry)) == 0 &&
           std::memcmp(a.level2, b.level2, a.counts[1] * sizeof(db::AirwayEntry)) == 0 &&
           std::memcmp(a.level3, b.level3, a.counts[2] * sizeof(db::AirwayEntry)) == 0;
  };
  const auto listA = built(z), listB = built(bern);
  ASSERT_FALSE(sameAirways(*listA, *listB)) << "two places, two airway lists";

  settle();  // the first request: both lists built, the pan map's (asked last) published
  ASSERT_TRUE(airwaysPublished());
  EXPECT_TRUE(sameAirways(*airways, *listB));
  EXPECT_EQ(waitingRequests(), 1u);
  // The own map again, within the same cycle: served from its cache; the switch of kind asks
  // for its list, which the task publishes without a new scan. No switch, no request.
  const Scan zAgain = request(map::kScanMapPage, kZurichLat, kZurichLon);
  EXPECT_TRUE(zAgain.sameLists(z));
  EXPECT_EQ(zAgain.changed, 1u);
  EXPECT_EQ(request(map::kScanMapPage, kZurichLat, kZurichLon).changed, 0u);
  settle();
  EXPECT_FALSE(airwaysPublished()) << "the task sleeps until its next cycle";
  sched.advance(1000);
  ASSERT_TRUE(airwaysPublished());
  EXPECT_TRUE(sameAirways(*airways, *listA));
  // The second request asks for the list just published: the reader holds it, and finds it
  // current.
  sched.advance(1000);
  EXPECT_FALSE(airwaysPublished()) << "the same list is not copied again";
  EXPECT_TRUE(airwaysCurrent());
  EXPECT_EQ(waitingRequests(), 0u);
  // The Direct-To map and kind 2 ask for no airway list.
  EXPECT_EQ(request(map::kScanDirectTo, 46.2, 6.1).changed, 0u);
  EXPECT_EQ(request(map::kScanOwnCache, 46.2, 6.1).changed, 0u);
  sched.advance(5000);
  EXPECT_FALSE(airwaysPublished()) << "no request, no publication";
  // Each cycle marks every cache due: the pan map at the same place scans again.
  EXPECT_EQ(request(map::kScanPan, bernLat, bernLon).updated, 1u);
}

// A list request for the list item 11 holds already publishes nothing while the item is well
// within its timeout and the caches are on; a new build, an item half way to its timeout, a reader
// that cleared its copy or the caches turned off publish it again.
TEST_F(Airspace, TheListPublishedLastIsPublishedAgainOnlyWhenAReaderNeedsIt) {
  struct CachesOn {
    ~CachesOn() { gfx::SetDrawCaches(true); }
  } restore;
  ASSERT_TRUE(gfx::DrawCaches());
  sched.advance(1000);
  auto ownMap = [&] {
    sched.advance(1000);
    request(map::kScanMapPage, kZurichLat, kZurichLon);
    settle();
    return airwaysPublished();
  };
  ASSERT_TRUE(ownMap()) << "the first list is published";
  const uint16_t level1 = airways->counts[0];
  ASSERT_GT(level1, 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(ownMap()) << i;
    EXPECT_TRUE(airwaysCurrent()) << i;
  }
  // Item 11's age runs down in steps of 100 ms: at 10.0 s left it is still well within.
  sched.runExclusive([] {
    while (rt::CommonDataAgeOf(rt::CD_AIRWAY_LIST) > map::kAirwayListTimeoutMs / 2 + 100) rt::CommonDataAge();
  });
  EXPECT_FALSE(ownMap()) << "just over half the timeout left";
  sched.runExclusive([] { rt::CommonDataAge(); });
  EXPECT_TRUE(ownMap()) << "half the timeout left";
  EXPECT_EQ(airways->counts[0], level1);
  EXPECT_EQ(rt::CommonDataAgeOf(rt::CD_AIRWAY_LIST), map::kAirwayListTimeoutMs);
  EXPECT_FALSE(ownMap());
  sched.runExclusive([] { map::AirspaceListReaderCleared(); });
  EXPECT_TRUE(ownMap()) << "a reader cleared its copy";
  EXPECT_FALSE(ownMap());
  sched.runExclusive([] { map::InvalidateAirspaceLists(); });
  EXPECT_TRUE(ownMap()) << "built anew after an invalidation";
  EXPECT_FALSE(ownMap());
  // Another place, another list.
  sched.advance(1000);
  request(map::kScanMapPage, 46.2, 6.1);
  settle();
  EXPECT_TRUE(airwaysPublished()) << "a new list";
  EXPECT_NE(airways->counts[0], level1);
  EXPECT_TRUE(publishedOwed) << "with the caches a list is published unbuilt";
  gfx::SetDrawCaches(false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ownMap()) << "without the caches every request publishes, " << i;
    EXPECT_FALSE(publishedOwed) << "built by the task, " << i;
  }
}

// ---------------------------------------------------------------- item 23
// The grid value at a point, looked up in section 31 directly: blocks of i8 latitude, u8 block
// number (bits 0-3) and full flag (bit 4), u8 first longitude offset (bits 3-7), then one byte
// per degree (0: none).
uint32_t gridValueAt(double lat, double lon) {
  const db::DbSectionEntry& sec = db::dbSection(db::SEC_GRID_ALT);
  const uint32_t count = sec.length / 4;
  const uint8_t* index = db::dbBytes(sec.key, sec.length);
  const int latD = static_cast<int>(std::floor(lat)), lonD = static_cast<int>(std::floor(lon));
  for (uint32_t i = 0; index && i < count; ++i) {
    const uint32_t key = db::getU32(index + 4 * i);
    const uint8_t* b = db::dbBytes(key, 3);
    const uint32_t length = (b[1] & 0x10) || i + 1 == count ? 33 : db::getU32(index + 4 * (i + 1)) - key;
    const int block = b[1] & 0x0F;
    const int start = 30 * block + (b[2] >> 3);
    if (static_cast<int8_t>(b[0]) != latD || lonD < start || lonD >= start + static_cast<int>(length) - 3) continue;
    const uint8_t v = db::dbBytes(key, length)[3 + lonD - start];
    return v ? v : 255;
  }
  return 255;
}

TEST_F(Airspace, TheGridAltitudeAtThePositionIsPublished) {
  sched.advance(1000);  // the task registers item 23 and its readers
  const uint32_t v = gridValueAt(kZurichLat, kZurichLon);
  ASSERT_NE(v, 255u) << "the sample database has a grid value there";
  setPosition(kZurichLat, kZurichLon);
  Grid g = publishGrid();
  EXPECT_FLOAT_EQ(g.feet, v * 100.0f);
  EXPECT_FLOAT_EQ(g.metres, static_cast<float>(v * 100.0 * 0.3048));
  EXPECT_EQ(g.valid, 1u);
  EXPECT_EQ(g.cleared, 0u);
  // No valid position: valid 0, the altitudes as they were.
  setPosition(kZurichLat, kZurichLon, false);
  g = publishGrid();
  EXPECT_EQ(g.valid, 0u);
  EXPECT_FLOAT_EQ(g.feet, v * 100.0f);
  EXPECT_EQ(g.cleared, 0u);
  // Outside the grid the value is 255: written, but not valid.
  setPosition(-30.0, 100.0);
  g = publishGrid();
  EXPECT_EQ(g.valid, 0u);
  EXPECT_FLOAT_EQ(g.feet, 25500.0f);
  EXPECT_FLOAT_EQ(g.metres, 7772.4f);
}

// ---------------------------------------------------------------- airway blocks by hand
// Waypoints with airway blocks of every kind, in an image of their own: a good block, one of 60
// keys (more than a record's block may hold), one whose count byte does not match, a VOR and an
// NDB with names before their blocks, and type-8 records naming waypoints in and out of the scan.
class AirwayBlocks : public ::testing::Test {
 protected:
  void TearDown() override {
    db::dbReset();
    rt::osReset();
  }
  static Bytes segment(uint16_t kind, uint16_t level, const char* name, uint32_t fixKey = 0) {
    Bytes s;
    add16(s, static_cast<uint16_t>(1 | kind << 4));
    add16(s, level);
    add32(s, fixKey);
    addText(s, name);
    add16(s, 0);
    return s;
  }
  static Bytes record(uint16_t type, int32_t lat, int32_t lon, const Bytes& body) {
    Bytes r = dbtest::recHeader(type, static_cast<uint32_t>(body.size()) + db::kRecHeaderBytes, lat, lon);
    r.insert(r.end(), body.begin(), body.end());
    return r;
  }
  static Bytes block(const std::vector<uint32_t>& slots, int countByte = -1) {
    Bytes b{static_cast<uint8_t>(countByte < 0 ? slots.size() : countByte)};
    for (uint32_t s : slots) add32(b, s);
    return b;
  }
  static Bytes fix(const char* ident, const Bytes& tail) {
    Bytes b;
    addText(b, ident);
    add16(b, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  }
  static Bytes mapRef(uint32_t key) {
    Bytes b;
    add32(b, key);
    return b;
  }

  void build() {
    dbtest::TestImage img;
    img.section(db::SEC_CLASS_MASK, Bytes{1, 0});
    const uint32_t seg1 = img.add(segment(1, 1, "A1   "));
    const uint32_t seg2 = img.add(segment(3, 2, "B2   "));
    const uint32_t seg3 = img.add(segment(3, 1, "C3   "));
    const uint32_t seg4 = img.add(segment(3, 2, "D4   "));
    slot1 = img.add(mapRef(seg1));
    slot2 = img.add(mapRef(seg2));
    slot3 = img.add(mapRef(seg3));
    slot4 = img.add(mapRef(seg4));
    good = img.add(record(db::WPT_INTERSECTION, semis(47), semis(8), fix("GOOD ", block({slot1}))));
    oversized = img.add(record(db::WPT_INTERSECTION, semis(47.1), semis(8), fix("BIG  ", block(std::vector<uint32_t>(60, slot2)))));
    mismatched = img.add(record(db::WPT_INTERSECTION, semis(47.2), semis(8), fix("ODD  ", block({slot2, slot2}, 3))));
    Bytes vorBody;
    addText(vorBody, "VOR ");
    add16(vorBody, 0);
    add16(vorBody, 0);
    add16(vorBody, static_cast<uint16_t>(10 | 5 << 12));
    addText(vorBody, "NAMED");
    const Bytes vorBlock = block({slot3});
    vorBody.insert(vorBody.end(), vorBlock.begin(), vorBlock.end());
    vor = img.add(record(db::WPT_VOR, semis(46.5), semis(7.5), vorBody));
    Bytes ndbBody;
    addText(ndbBody, "NDB ");
    add16(ndbBody, 0);
    add16(ndbBody, static_cast<uint16_t>(250 | 3 << 12));
    addText(ndbBody, "NAM");
    const Bytes ndbBlock = block({slot4});
    ndbBody.insert(ndbBody.end(), ndbBlock.begin(), ndbBlock.end());
    ndb = img.add(record(db::WPT_NDB, semis(46.6), semis(7.6), ndbBody));
    refVor1 = img.add(record(db::WPT_MAP_SCAN, semis(46.4), semis(7.4), mapRef(vor)));
    refVor2 = img.add(record(db::WPT_MAP_SCAN, semis(46.3), semis(7.3), mapRef(vor)));
    refGood = img.add(record(db::WPT_MAP_SCAN, semis(46.2), semis(7.2), mapRef(good)));
    refBig = img.add(record(db::WPT_MAP_SCAN, semis(46.1), semis(7.1), mapRef(oversized)));
    img.section(db::SEC_CELL_INDEX, Bytes{});
    img.finish();
    dbtest::load(img.bytes);
    ASSERT_EQ(db::DatabaseValid(), 1u);
  }
  void put(uint32_t list, uint32_t key) {
    const Rec r = recAt(key);
    scan->list[list][counts[list]++] = db::NrstEntry{key, 0, r.lat, r.lon};
  }
  // The (level, slot, lat, lon) of every entry built, and of a slot at a waypoint.
  using E = std::tuple<uint32_t, uint32_t, float, float>;
  std::vector<E> entries() {
    std::vector<E> out;
    for (uint32_t level = 1; level <= 3; ++level)
      for (uint32_t i = 0; i < list->counts[level - 1]; ++i) {
        const db::AirwayEntry& e = db::AirwayLevel(list.get(), level)[i];
        out.push_back({level, +e.key, +e.lat, +e.lon});
      }
    return out;
  }
  static E at(uint32_t level, uint32_t slot, uint32_t waypoint) {
    const Rec r = recAt(waypoint);
    return {level, slot, static_cast<float>(deg(r.lat)), static_cast<float>(deg(r.lon))};
  }

  uint32_t slot1 = 0, slot2 = 0, slot3 = 0, slot4 = 0;
  uint32_t good = 0, oversized = 0, mismatched = 0, vor = 0, ndb = 0;
  uint32_t refVor1 = 0, refVor2 = 0, refGood = 0, refBig = 0;
  std::unique_ptr<db::NrstMapLists> scan = std::make_unique<db::NrstMapLists>();
  uint32_t counts[8] = {};
  std::unique_ptr<db::AirwayList> list = std::make_unique<db::AirwayList>();
};

TEST_F(AirwayBlocks, OnlyBlocksThatFitTheirCountAndTheLimitAreCollected) {
  ASSERT_NO_FATAL_FAILURE(build());
  put(1, good);
  put(1, oversized);
  put(1, mismatched);
  put(3, vor);
  put(4, ndb);
  list->counts[0] = 77;  // left over from an earlier build
  map::BuildAirwayLists(scan.get(), counts, list.get());
  EXPECT_EQ(entries(), (std::vector<E>{at(1, slot1, good), at(1, slot3, vor), at(2, slot4, ndb)}));
}

TEST_F(AirwayBlocks, TypeEightRecordsAddEachNamedWaypointOnceAtItsOwnPosition) {
  ASSERT_NO_FATAL_FAILURE(build());
  put(1, good);
  for (uint32_t ref : {refVor1, refVor2, refGood, refBig}) put(7, ref);
  map::BuildAirwayLists(scan.get(), counts, list.get());
  // GOOD once (the scan holds it), the VOR once (named twice), nothing of the oversized block.
  EXPECT_EQ(entries(), (std::vector<E>{at(1, slot1, good), at(1, slot3, vor)}));
}

// Two airways that lead from two waypoints to the same fix are one segment on the map, labelled
// with both: the waypoint collected first owns it and the other is joined into it, so the order
// of the scan's lists decides which is drawn.
TEST_F(AirwayBlocks, TheWaypointCollectedFirstOwnsASegmentTwoAirwaysShare) {
  dbtest::TestImage img;
  img.section(db::SEC_CLASS_MASK, Bytes{1, 0});
  constexpr uint32_t kFix = 0x4321;  // the fix both airways lead to
  const uint32_t x1 = img.add(segment(1, 2, "X1   ")), x1Next = img.add(segment(1, 2, "X1   ", kFix));
  const uint32_t x2 = img.add(segment(1, 2, "X2   ")), x2Next = img.add(segment(1, 2, "X2   ", kFix));
  const uint32_t slotX1 = img.add(mapRef(x1));
  img.add(mapRef(x1Next));
  const uint32_t slotX2 = img.add(mapRef(x2));
  img.add(mapRef(x2Next));
  const uint32_t wa = img.add(record(db::WPT_INTERSECTION, semis(47), semis(8), fix("WA   ", block({slotX1}))));
  const uint32_t wb = img.add(record(db::WPT_INTERSECTION, semis(47.1), semis(8.1), fix("WB   ", block({slotX2}))));
  img.section(db::SEC_CELL_INDEX, Bytes{});
  img.finish();
  dbtest::load(img.bytes);
  ASSERT_EQ(db::DatabaseValid(), 1u);
  struct Case {
    uint32_t first, second;
    uint32_t ownerSlot, joinedSlot, joinedSegment;
  };
  for (const Case& c : {Case{wa, wb, slotX1, slotX2, x2}, Case{wb, wa, slotX2, slotX1, x1}}) {
    counts[1] = 0;
    put(1, c.first);
    put(1, c.second);
    map::BuildAirwayLists(scan.get(), counts, list.get());
    ASSERT_EQ(list->counts[1], 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      const db::AirwayEntry& e = list->level2[i];
      const uint32_t joins = e.flags >> db::kAirwayJoinCountShift;
      if (e.key == c.ownerSlot) {
        EXPECT_FALSE(e.flags & db::kAirwayJoined) << "the first collected owns the segment";
        ASSERT_EQ(joins, 1u);
        EXPECT_EQ(+e.joins[0], c.joinedSegment);
      } else {
        EXPECT_EQ(+e.key, c.joinedSlot);
        EXPECT_TRUE(e.flags & db::kAirwayJoined);
        EXPECT_EQ(joins, 0u);
      }
    }
  }
}

}  // namespace
