// Nearest-waypoint search on hand-built grid databases (every record placed in a chosen cell)
// and on the sample database: the grid, polar and user waypoint searches and their limits, the
// airport criteria, the map scan, the nearest airspaces, the VOR declination, the tuned station
// and the airway list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/nearest.h"
#include "database/records.h"
#include "database/userdb.h"
#include "database/test_image.h"
#include "graphics/context.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"

#include "../support/sample_db.h"

namespace {

using dbtest::add16;
using dbtest::add24;
using dbtest::add32;
using dbtest::addText;
using dbtest::Bytes;

int32_t deg(double d) { return static_cast<int32_t>(std::llround(d * db::kSemicirclesPerDeg)); }
// A position given in cells (1.40625 degrees): cell number plus the fraction inside it.
int32_t cells(double c) { return static_cast<int32_t>(std::llround(c * 16777216.0)); }
// The position a record keeps (24 bits).
int32_t stored(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) >> 8 << 8); }

uint32_t trueDist(int32_t lat0, int32_t lon0, int32_t lat, int32_t lon) {
  float d = 0, c = 0;
  db::DistBrg(lat0, lon0, stored(lat), stored(lon), &d, &c);
  return static_cast<uint32_t>(std::floor(d * 1000.0 + 0.5));
}

// ---------------------------------------------------------------- a grid database built by hand
struct Runway {
  uint8_t hundredsFt;
  uint8_t surface;  // 0 hard, 3 water, 6 grass
  uint8_t lights;   // bit 1 edge, bit 3 approach
};

struct GridImage {
  struct Rec {
    uint16_t type;
    int32_t lat, lon;
    Bytes body;
    uint16_t cls;
    std::string name;
  };
  dbtest::TestImage img;
  std::vector<Rec> recs;
  std::map<std::string, uint32_t> key;  // record keys by name, after build()
  std::vector<Bytes> airspaces;         // airspace records by number
  uint16_t mask = 1;

  void add(const std::string& name, uint16_t type, int32_t lat, int32_t lon, Bytes body, uint16_t cls = 1) {
    recs.push_back({type, lat, lon, std::move(body), cls, name});
  }
  void airport(const std::string& name, int32_t lat, int32_t lon, const std::vector<Runway>& runways = {{50, 0, 2}}) {
    uint32_t subKey = 0;
    if (!runways.empty()) {
      Bytes rw{static_cast<uint8_t>(runways.size() | 13 << 4)};
      for (const Runway& r : runways) {
        Bytes fixed(13, 0);
        fixed[0] = r.hundredsFt;
        fixed[3] = r.surface;
        fixed[4] = r.lights;
        rw.insert(rw.end(), fixed.begin(), fixed.end());
      }
      const uint32_t rwKey = img.add(rw);
      Bytes subs{1, db::SUB_RUNWAYS};
      add32(subs, rwKey);
      subKey = img.add(subs);
    }
    Bytes b;
    addText(b, (name + "    ").substr(0, 4));
    add32(b, subKey);
    b.push_back(0);
    add(name, db::WPT_AIRPORT, lat, lon, b);
  }
  // VOR with frequency code and declination word B.
  void vor(const std::string& name, int32_t lat, int32_t lon, uint8_t code = 10, uint16_t B = 0) {
    Bytes b;
    addText(b, (name + "    ").substr(0, 4));
    add16(b, 0);
    add16(b, B);
    add16(b, code);
    add(name, db::WPT_VOR, lat, lon, b);
  }
  void ndb(const std::string& name, int32_t lat, int32_t lon) {
    Bytes b;
    addText(b, (name + "    ").substr(0, 4));
    add16(b, 0);
    add16(b, 250);
    add(name, db::WPT_NDB, lat, lon, b);
  }
  void fix(const std::string& name, int32_t lat, int32_t lon, const std::vector<uint32_t>& keyList = {}) {
    Bytes b;
    addText(b, (name + "     ").substr(0, 5));
    add16(b, 0);
    if (!keyList.empty()) {
      b.push_back(static_cast<uint8_t>(keyList.size()));
      for (uint32_t k : keyList) add32(b, k);
    }
    add(name, db::WPT_INTERSECTION, lat, lon, b);
  }
  // Tunable navaid: T = notOnly | class << 4 | code << 20.
  void navaid(const std::string& name, int32_t lat, int32_t lon, uint8_t code, uint32_t cls, bool notOnly = false) {
    Bytes b;
    addText(b, (name + "    ").substr(0, 4));
    add32(b, (notOnly ? 1u : 0u) | cls << 4 | uint32_t(code) << 20);
    add(name, db::WPT_NAVAID, lat, lon, b);
  }
  void boundary(const std::string& name, int32_t lat, int32_t lon, const std::vector<uint16_t>& numbers) {
    Bytes b;
    for (uint16_t n : numbers) add16(b, n);
    add(name, db::WPT_AIRSPACE_BOUNDARY, lat, lon, b);
  }
  // Airspace records: a circle (centre, radius in nm) or a polygon.
  static Bytes airspaceHead(uint32_t vertices) {
    Bytes r;
    add32(r, vertices | 8u << 12 | 3u << 16);  // type 8, a name of 4 bytes
    add16(r, 0);
    for (int i = 0; i < 4; ++i) add24(r, 0);
    addText(r, "ZONE");
    return r;
  }
  void circleAirspace(int32_t lat, int32_t lon, double radiusNm) {
    Bytes r = airspaceHead(0);
    const auto rad = static_cast<uint32_t>(std::lround(radiusNm * 10));
    add32(r, (static_cast<uint32_t>(lat) & ~0xFFu) | (rad & 0xFF));
    add32(r, (static_cast<uint32_t>(lon) >> 8 & 0xFFFFFF) | (rad >> 8 & 0xF) << 24);
    airspaces.push_back(r);
  }
  void polygonAirspace(const std::vector<std::pair<int32_t, int32_t>>& points) {
    Bytes r = airspaceHead(static_cast<uint32_t>(points.size()));
    for (auto [la, lo] : points) {
      add24(r, static_cast<uint32_t>(la) >> 8);
      add24(r, static_cast<uint32_t>(lo) >> 8);
    }
    airspaces.push_back(r);
  }

  Bytes build() {
    img.section(db::SEC_CLASS_MASK, Bytes{static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)});
    if (!airspaces.empty()) {
      Bytes index;
      for (const Bytes& a : airspaces) add32(index, img.add(a));
      img.section(db::SEC_AIRSPACE_INDEX, index);
    }
    auto cellOf = [](const Rec& r) { return std::pair<int, int>(r.lat >> 24, r.lon >> 24); };
    std::stable_sort(recs.begin(), recs.end(), [&](const Rec& a, const Rec& b) { return cellOf(a) < cellOf(b); });
    Bytes index;
    for (size_t i = 0; i < recs.size();) {
      const auto cell = cellOf(recs[i]);
      index.push_back(static_cast<uint8_t>(static_cast<int8_t>(cell.first)));
      index.push_back(static_cast<uint8_t>(static_cast<int8_t>(cell.second)));
      add32(index, static_cast<uint32_t>(img.bytes.size()));
      for (; i < recs.size() && cellOf(recs[i]) == cell; ++i) {
        const Rec& r = recs[i];
        Bytes rec = dbtest::recHeader(r.type, static_cast<uint32_t>(r.body.size()) + db::kRecHeaderBytes, r.lat, r.lon, r.cls);
        rec.insert(rec.end(), r.body.begin(), r.body.end());
        key[r.name] = img.add(rec);
      }
      img.add(Bytes(db::kRecHeaderBytes, 0));
    }
    img.section(db::SEC_CELL_INDEX, index);
    img.finish();
    return img.bytes;
  }
};

// A user waypoint slot in the stored form.
void userSlot(uint8_t* rec, const char* ident, int32_t lat, int32_t lon) {
  std::memset(rec, 0, db::kUserWptRecBytes);
  db::putU16(rec + db::kUwrClassAt, 0xFFFF);
  db::putU16(rec + db::kUwrTypeLenAt, db::recTypeLen(db::WPT_USER, db::kUwrLength));
  db::putU24(rec + db::kUwrLatAt, static_cast<uint32_t>(lat) >> 8);
  db::putU24(rec + db::kUwrLonAt, static_cast<uint32_t>(lon) >> 8);
  std::memset(rec + db::kUwrIdentAt, ' ', db::kUwrIdentBytes);
  std::memcpy(rec + db::kUwrIdentAt, ident, std::min<size_t>(std::strlen(ident), db::kUwrIdentBytes));
  db::putU16(rec + db::kUwrElevAt, 1 | 1000 << 1);
  db::putU16(rec + db::kUwrFreqAt, 200);
  std::memset(rec + db::kUwrCommentAt, ' ', db::kUwrCommentBytes);
}

class Nrst : public ::testing::Test {
 protected:
  void SetUp() override {
    // No database file: the mapping step still makes the user waypoint block.
    rt::dbMapReset();
    rt::dbSetFile("/nonexistent-navsim-test/none.bin");
    rt::findDatabase();
  }
  void TearDown() override {
    db::UserDbReset();
    db::NrstSetAirportCriteria({});
    db::AirspaceProximityHook = nullptr;
    db::dbReset();
    rt::dbMapReset();
    rt::dbSetFile({});
    rt::osReset();
    rt::CommonDataInit();  // drops the test's GPS buffers
  }
  void load(GridImage& g) {
    dbtest::load(g.build());
    ASSERT_EQ(db::DatabaseValid(), 1u);
    db::NrstInit();
    ASSERT_EQ(rt::ShareCommonData(rt::CD_GPS, gpsPub_, gpsStore_, sizeof gpsPub_, 1000), 1);
  }
  // A GPS data record: the valid word and the position mode (0 receiver, 2 simulator).
  void gps(int32_t lat, int32_t lon, bool valid = true, uint32_t mode = 0) {
    std::memset(gpsPub_, 0, sizeof gpsPub_);
    db::putU32(gpsPub_, valid ? 1 : 0);
    db::putU32(gpsPub_ + 4, mode);
    db::putU32(gpsPub_ + 20, static_cast<uint32_t>(lat));
    db::putU32(gpsPub_ + 24, static_cast<uint32_t>(lon));
    rt::UpdateCommonData(rt::CD_GPS);
  }
  void users(const std::vector<std::tuple<const char*, int32_t, int32_t>>& list) {
    std::vector<uint8_t> record(db::kUserDbFileBytes, 0);
    for (size_t i = 0; i < list.size(); ++i) {
      auto [ident, lat, lon] = list[i];
      userSlot(record.data() + i * db::kUserWptRecBytes, ident, lat, lon);
    }
    ASSERT_TRUE(db::UserDbLoadRecord(record.data()));
  }
  std::vector<db::NrstEntry> find(uint32_t type, int32_t lat, int32_t lon, uint32_t maxDist, uint32_t maxCount,
                                  uint32_t arg = 0) {
    std::vector<db::NrstEntry> list(maxCount + 1);
    uint32_t n = 12345;
    db::NrstFind(type, lat, lon, maxDist, maxCount, list.data(), &n, arg);
    EXPECT_LE(n, maxCount);
    list.resize(std::min(n, maxCount));
    return list;
  }
  // The names of the records of a list, in order.
  std::vector<std::string> names(const GridImage& g, const std::vector<db::NrstEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) {
      std::string name = "?";
      for (const auto& [n, k] : g.key)
        if (k == e.key) name = n;
      out.push_back(name);
    }
    return out;
  }

  uint8_t gpsPub_[420] = {};
  uint8_t gpsStore_[420] = {};
};

using Names = std::vector<std::string>;

// ---------------------------------------------------------------- tables and metric

TEST(NrstMetric, TablesRingsAndTheChoiceOfSearch) {
  EXPECT_EQ(db::NrstLonScale(0), 0);
  EXPECT_EQ(db::NrstLonScale(64), 1696);
  EXPECT_EQ(db::NrstLonScale(120), 37692);
  EXPECT_LT(db::NrstLonScale(122), 61439);
  for (uint32_t i = 123; i < 128; ++i) EXPECT_EQ(db::NrstLonScale(i), 61439) << i;
  for (uint32_t i = 1; i < 128; ++i) EXPECT_GE(db::NrstLonScale(i), db::NrstLonScale(i - 1)) << i;

  EXPECT_EQ(db::NrstRingWiden(0), 1.0);
  EXPECT_EQ(db::NrstRingWiden(62), 1.0);
  EXPECT_EQ(db::NrstRingWiden(63), 1.414);
  EXPECT_EQ(db::NrstRingWiden(80), 1.83);
  EXPECT_EQ(db::NrstRingWiden(120), 11.5);
  EXPECT_EQ(db::NrstRingWiden(125), 50.0);
  EXPECT_EQ(db::NrstRingWiden(126), 81.85);
  EXPECT_EQ(db::NrstRingWiden(127), 128.0);
  for (uint32_t i = 1; i < 128; ++i) EXPECT_GE(db::NrstRingWiden(i), db::NrstRingWiden(i - 1)) << i;

  const std::pair<uint32_t, uint32_t> rings[] = {{0, 2}, {10, 2}, {167, 2}, {168, 3}, {200, 3}, {1175, 14}, {1176, 15}, {2000, 15}};
  for (auto [dist, expected] : rings) EXPECT_EQ(db::NrstRings(dist), expected) << dist;

  EXPECT_FALSE(db::NrstIsPolar(deg(57.5)));
  EXPECT_FALSE(db::NrstIsPolar(deg(-57.5)));
  EXPECT_TRUE(db::NrstIsPolar(deg(58)));
  EXPECT_TRUE(db::NrstIsPolar(deg(-58)));
}

TEST(NrstMetric, TheMetricHoldsLongSearchesAndWrapsAt180Degrees) {
  // 17 degrees apart in latitude and longitude: the sum of the squares passes 2^32.
  const int32_t lat0 = deg(0.5), lon0 = deg(0.5), lat = deg(17.5), lon = deg(17.5);
  const int64_t dLat = (int64_t(lat) - lat0) >> 12;
  const int64_t dLon = (int64_t(lon) - lon0) / (4096 + db::NrstLonScale(static_cast<uint32_t>((int64_t(lat0) + lat) >> 24)));
  const uint64_t m = db::NrstPlanarMetric(lat0, lon0, lat, lon);
  EXPECT_EQ(m, uint64_t(dLat * dLat + dLon * dLon));
  EXPECT_GT(m, uint64_t(1) << 32);
  // Across the 180-degree meridian the longitude difference is the short way round.
  EXPECT_LT(db::NrstPlanarMetric(0, deg(179.9), 0, deg(-179.9)), db::NrstPlanarMetric(0, 0, 0, deg(0.3)));
}

// ---------------------------------------------------------------- grid search

TEST_F(Nrst, NearestAirportsAreSortedAndMatchAScanOfAll) {
  GridImage g;
  const int32_t pLat = deg(46.9), pLon = deg(7.4);
  uint32_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0;
  };
  std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> all;
  for (int i = 0; i < 300; ++i) {
    const int32_t la = deg(46.9 + (rnd() - 0.5) * 8), lo = deg(7.4 + (rnd() - 0.5) * 8);
    const std::string name = std::string(1, 'A').append(std::to_string(i));
    g.airport(name, la, lo);
    all.push_back({name, {la, lo}});
  }
  for (int i = 0; i < 50; ++i) g.vor(std::string(1, 'V').append(std::to_string(i)), deg(46.9 + (rnd() - 0.5) * 2), deg(7.4 + (rnd() - 0.5) * 2));
  load(g);

  const auto list = find(db::WPT_AIRPORT, pLat, pLon, 200, 25);
  ASSERT_EQ(list.size(), 25u);
  std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
    return trueDist(pLat, pLon, a.second.first, a.second.second) < trueDist(pLat, pLon, b.second.first, b.second.second);
  });
  Names expected;
  for (size_t i = 0; i < 25; ++i) expected.push_back(all[i].first);
  EXPECT_EQ(names(g, list), expected);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& pos = all[i].second;
    EXPECT_EQ(list[i].lat, stored(pos.first));
    EXPECT_EQ(list[i].lon, stored(pos.second));
    EXPECT_EQ(list[i].distance, trueDist(pLat, pLon, pos.first, pos.second));
    if (i) {
      EXPECT_LE(list[i - 1].distance, list[i].distance);
    }
  }
  EXPECT_EQ(db::NrstLastSearch().polar, 0u);
}

TEST_F(Nrst, TheRingAfterTheListFillsIsSearchedAndNoMore) {
  // The point near the east edge of cell (8, 16): a record two cells east (ring 3) lies nearer
  // than the far corner of ring 1 to the west.
  GridImage g;
  const int32_t pLat = cells(8.5), pLon = cells(16.98);
  g.airport("NEAR1", cells(8.5), cells(16.9));
  g.airport("NEAR2", cells(8.4), cells(16.8));
  g.airport("NEAR3", cells(8.6), cells(16.7));
  g.airport("CORNER1", cells(9.98), cells(15.02));   // ring 1, about 2.5 cells away
  g.airport("CORNER2", cells(9.97), cells(15.03));   // ring 1
  g.airport("RING2", cells(8.5), cells(18.1));       // about 1.1 cells east
  g.airport("RING3", cells(8.5), cells(19.05));      // about 2.1 cells east, nearer than the corners
  load(g);

  // maxDist 10 sets 2 rings; the fifth airport is found in ring 1, so ring 2 is searched too.
  EXPECT_EQ(names(g, find(db::WPT_AIRPORT, pLat, pLon, 10, 5)), (Names{"NEAR1", "NEAR2", "NEAR3", "RING2", "CORNER2"}));
  EXPECT_EQ(db::NrstLastSearch().rings, 3u);
  // With room for more, 2 rings only: ring 2 and ring 3 are left out.
  EXPECT_EQ(names(g, find(db::WPT_AIRPORT, pLat, pLon, 10, 25)), (Names{"NEAR1", "NEAR2", "NEAR3", "CORNER2", "CORNER1"}));
  EXPECT_EQ(db::NrstLastSearch().rings, 2u);
  // The distance does not cut what the rings hold: the corners lie some 200 nm away.
  EXPECT_GT(find(db::WPT_AIRPORT, pLat, pLon, 10, 25).back().distance, 150000u);
  // 4 rings reach ring 3.
  EXPECT_EQ(find(db::WPT_AIRPORT, pLat, pLon, 300, 25).size(), 7u);
}

TEST_F(Nrst, FarSearchesUseAtMost15Rings) {
  GridImage g;
  const int32_t pLat = cells(8.5), pLon = cells(16.5);
  g.vor("R14", cells(8.5), cells(16.5 + 14));
  g.vor("R15", cells(8.5), cells(16.5 + 15));
  load(g);
  EXPECT_EQ(names(g, find(db::WPT_VOR, pLat, pLon, 2000, 25)), (Names{"R14"}));
  EXPECT_EQ(db::NrstLastSearch().rings, 15u);
  EXPECT_TRUE(find(db::WPT_VOR, pLat, pLon, 1000, 25).empty());  // 12 rings
}

TEST_F(Nrst, ALongSearchKeepsTheNearerOfTwoFarRecords) {
  // Both lie in ring 12; the farther one's metric passes 2^32 and would look nearest in 32 bits.
  GridImage g;
  const int32_t pLat = deg(0.7), pLon = deg(0.7);
  g.airport("DIAGONAL", deg(17.7), deg(17.7));
  g.airport("NORTH", deg(17.7), deg(0.7));
  load(g);
  EXPECT_EQ(names(g, find(db::WPT_AIRPORT, pLat, pLon, 2000, 1)), (Names{"NORTH"}));
}

TEST_F(Nrst, TheGridWrapsAtThe180DegreeMeridian) {
  GridImage g;
  g.airport("WEST1", deg(10), deg(-179.8));   // cell -128, the neighbour of cell 127
  g.airport("EAST1", deg(10), deg(179.0));
  g.airport("WEST2", deg(10), deg(-178.0));   // ring 2
  g.airport("EAST2", deg(10), deg(175.0));
  load(g);
  const int32_t pLat = deg(10), pLon = deg(179.8);
  const auto list = find(db::WPT_AIRPORT, pLat, pLon, 100, 10);
  EXPECT_EQ(names(g, list), (Names{"WEST1", "EAST1"}));
  ASSERT_FALSE(list.empty());
  EXPECT_NEAR(list[0].distance / 1000.0, 0.4 * 60 * std::cos(10 * db::kDegToRad), 0.3);
  EXPECT_EQ(names(g, find(db::WPT_AIRPORT, pLat, pLon, 300, 10)), (Names{"WEST1", "EAST1", "WEST2", "EAST2"}));
}

TEST_F(Nrst, EachKindIsSearchedOnItsOwn) {
  GridImage g;
  const int32_t pLat = deg(47), pLon = deg(8);
  g.airport("APT1", deg(47.1), deg(8));
  g.vor("VOR1", deg(47.2), deg(8), 20);
  g.vor("VOR2", deg(47.1), deg(8.1), 30);
  g.ndb("NDB1", deg(47.3), deg(8));
  g.fix("FIX1", deg(47.05), deg(8));
  g.fix("FIX2", deg(46.9), deg(8), {});
  g.navaid("NAV1", deg(47.1), deg(8), 30, 1);
  g.navaid("NAV2", deg(47.0), deg(8.05), 31, 1);
  g.add("OTHER", db::WPT_AIRPORT, deg(47.01), deg(8), Bytes(9, 0), 2);  // a record class the mask leaves out
  load(g);
  EXPECT_EQ(names(g, find(db::WPT_AIRPORT, pLat, pLon, 100, 10)), (Names{"APT1"}));
  EXPECT_EQ(names(g, find(db::WPT_VOR, pLat, pLon, 100, 10)), (Names{"VOR2", "VOR1"}));
  EXPECT_EQ(names(g, find(db::WPT_VOR, pLat, pLon, 100, 10, 20)), (Names{"VOR1"}));
  EXPECT_EQ(names(g, find(db::WPT_NDB, pLat, pLon, 100, 10)), (Names{"NDB1"}));
  EXPECT_EQ(names(g, find(db::WPT_INTERSECTION, pLat, pLon, 100, 10)), (Names{"FIX1", "FIX2"}));
  EXPECT_EQ(names(g, find(db::WPT_NAVAID, pLat, pLon, 100, 10, 31)), (Names{"NAV2"}));
  EXPECT_TRUE(find(db::WPT_NAVAID, pLat, pLon, 100, 10, 32).empty());
  EXPECT_TRUE(find(db::WPT_AIRPORT, pLat, pLon, 100, 0).empty());
}

TEST_F(Nrst, AirportCriteria) {
  GridImage g;
  const int32_t pLat = deg(47), pLon = deg(8);
  g.airport("HARD", deg(47.1), deg(8), {{50, 0, 0x02}});                // 5000 ft hard, lit
  g.airport("SEA", deg(47.2), deg(8), {{40, 3, 0}});                    // water only
  g.airport("MIX", deg(47.3), deg(8), {{20, 6, 0}, {30, 3, 0x08}});     // grass, unlit; a lit water lane
  g.airport("BARE", deg(47.4), deg(8), {});                             // no runways
  load(g);
  struct Case {
    uint32_t surface, lighting, minFt;
    Names expected;
  };
  const Case cases[] = {
      {2, 0, 0, {"HARD", "SEA", "MIX", "BARE"}},
      {1, 0, 0, {"HARD", "MIX"}},        // water is left out, and an airport without runways
      {0, 0, 0, {"HARD"}},
      {2, 1, 0, {"HARD", "MIX", "BARE"}}, // the lit lane is any surface
      {1, 1, 0, {"HARD"}},                // the lit runway of MIX is water
      {2, 0, 3000, {"HARD", "SEA", "MIX"}},
      {2, 0, 4500, {"HARD"}},
      {2, 0, 5001, {}},
  };
  for (const Case& c : cases) {
    db::NrstSetAirportCriteria({c.surface, c.lighting, c.minFt});
    EXPECT_EQ(names(g, find(db::WPT_AIRPORT, pLat, pLon, 100, 10)), c.expected)
        << c.surface << " " << c.lighting << " " << c.minFt;
  }
}

// ---------------------------------------------------------------- polar search

TEST_F(Nrst, ThePolarSearchServesHighLatitudesAndCrossesThePole) {
  GridImage g;
  uint32_t seed = 99;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0;
  };
  std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> all;
  for (int i = 0; i < 120; ++i) {
    const int32_t la = deg(57.75 + (rnd() - 0.5) * 4), lo = deg(20 + (rnd() - 0.5) * 12);
    g.ndb(std::string(1, 'N').append(std::to_string(i)), la, lo);
    all.push_back({std::string(1, 'N').append(std::to_string(i)), {la, lo}});
  }
  g.airport("OVER", deg(89.6), deg(-170));  // across the pole from the second point
  g.airport("SAME", deg(88.5), deg(10));
  load(g);

  for (double lat : {57.5, 58.0}) {
    SCOPED_TRACE(lat);
    const int32_t pLat = deg(lat), pLon = deg(20);
    const auto list = find(db::WPT_NDB, pLat, pLon, 150, 10);
    EXPECT_EQ(db::NrstLastSearch().polar, lat > 57.7 ? 1u : 0u);
    std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
      return trueDist(pLat, pLon, a.second.first, a.second.second) < trueDist(pLat, pLon, b.second.first, b.second.second);
    });
    Names expected;
    for (size_t i = 0; i < 10; ++i) expected.push_back(all[i].first);
    EXPECT_EQ(names(g, list), expected);
  }
  // The polar search counts only what lies within maxDist.
  const auto few = find(db::WPT_NDB, deg(58), deg(20), 20, 200);
  for (const auto& e : few) EXPECT_LE(e.distance, 20000u);

  const auto pole = find(db::WPT_AIRPORT, deg(89.6), deg(10), 100, 5);
  EXPECT_EQ(names(g, pole), (Names{"OVER", "SAME"}));
  ASSERT_EQ(pole.size(), 2u);
  EXPECT_NEAR(pole[0].distance / 1000.0, 48.0, 0.5);
}

// ---------------------------------------------------------------- user waypoints

TEST_F(Nrst, UserWaypointsAcrossThe180DegreeMeridian) {
  GridImage g;
  g.airport("APT", deg(0), deg(0));
  load(g);
  const int32_t pLat = deg(0.5), pLon = deg(179.9);
  EXPECT_TRUE(find(db::WPT_USER, pLat, pLon, 100, 10).empty());  // the table is not loaded
  users({{"NEAR", deg(0.5), deg(179.5)},
         {"OVER", deg(0.5), deg(-179.9)},   // 12 nm away, in cell -128
         {"FAR", deg(3.5), deg(179.9)},     // 180 nm
         {"OVER2", deg(1.0), deg(-179.0)}});
  const auto list = find(db::WPT_USER, pLat, pLon, 100, 10);
  ASSERT_EQ(list.size(), 3u);
  char ident[7];
  std::vector<std::string> got;
  for (const auto& e : list) {
    db::GetWptIdent(&e.key, ident);
    got.emplace_back(ident);
  }
  EXPECT_EQ(got, (Names{"#OVER ", "#NEAR ", "#OVER2"}));
  EXPECT_NEAR(list[0].distance / 1000.0, 12.0, 0.2);
  EXPECT_EQ(find(db::WPT_USER, pLat, pLon, 100, 2).size(), 2u);
  EXPECT_EQ(find(db::WPT_USER, pLat, pLon, 300, 10).size(), 4u);
}

// ---------------------------------------------------------------- VOR declination, tuned station

TEST_F(Nrst, VorDeclination) {
  GridImage g;
  g.vor("WST", deg(47.1), deg(8), 117, 1 << 4 | 53 << 6);   // 5.3 degrees west
  g.vor("EST", deg(47.2), deg(8), 118, 2 << 4 | 120 << 6);  // 12.0 east
  g.vor("NON", deg(47.3), deg(8), 119, 0 << 4 | 40 << 6);   // no kind
  g.vor("TRU", deg(47.4), deg(8), 120, 3 << 4 | 40 << 6);   // true
  load(g);
  gps(deg(47), deg(8));
  // freq in 10 kHz: code = (freq - 10800) / 5.
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 117, "WST"), 5);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 118, "EST"), -12);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 119, "NON"), 0);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 120, "TRU"), 0);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 118, "WST"), db::kNrstNoMagVar);  // another frequency

  // A found value is kept; a miss is not: far from the VOR, then near it again.
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 118, "EST"), -12);
  gps(deg(52), deg(8));
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 118, "EST"), -12);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 117, "WST"), db::kNrstNoMagVar);
  gps(deg(47), deg(8));
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 117, "WST"), 5);
  gps(deg(47), deg(8), false);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 119, "NON"), db::kNrstNoMagVar);
  // A valid simulated position is as good as a receiver fix.
  gps(deg(47), deg(8), true, 2);
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 118, "EST"), -12);
}

TEST_F(Nrst, TunedStation) {
  GridImage g;
  g.navaid("ONE", deg(47.5), deg(8), 40, 1);                 // 30 nm north
  g.navaid("DUPA", deg(47.1), deg(8), 50, 2);
  g.navaid("DUPB", deg(47.2), deg(8), 50, 2);
  g.navaid("SOLO", deg(47.3), deg(8), 60, 0, true);          // never the only candidate
  g.navaid("LOC", deg(48.45), deg(8), 22, 0);                // 109.10, a localizer, 87 nm
  load(g);
  // Tenths of a nm from the aircraft to a station.
  auto tenths = [](int32_t lat, int32_t lon, int32_t sLat, int32_t sLon) {
    uint32_t t = 0;
    uint16_t d = 0;
    db::DistBrgRounded(lat, lon, stored(sLat), stored(sLon), &t, &d);
    return static_cast<int32_t>(t);
  };
  const int32_t lat = deg(47), lon = deg(8);
  gps(lat, lon);
  const uint32_t f40 = 10800 + 5 * 40, f50 = 10800 + 5 * 50, f60 = 10800 + 5 * 60, loc = 10800 + 5 * 22;
  EXPECT_EQ(db::NrstTunedStation(f40, "", 0, 0), tenths(lat, lon, deg(47.5), deg(8)));
  EXPECT_EQ(db::NrstTunedClass(0), 1);
  EXPECT_EQ(db::NrstTunedStation(f50, "", 0, 0), -1);  // two candidates
  EXPECT_EQ(db::NrstTunedStation(f50, "DUPB", 1, 0), tenths(lat, lon, deg(47.2), deg(8)));
  EXPECT_EQ(db::NrstTunedStation(f50, "DUPA", 1, 0), tenths(lat, lon, deg(47.1), deg(8)));
  EXPECT_EQ(db::NrstTunedStation(f50, "", 0, 0), -1);
  EXPECT_EQ(db::NrstTunedStation(f60, "", 0, 1), -1);
  EXPECT_EQ(db::NrstTunedStation(f60, "SOLO", 1, 1), tenths(lat, lon, deg(47.3), deg(8)));
  EXPECT_EQ(db::NrstTunedStation(loc, "", 0, 1), -1);  // a localizer is received to 60 nm
  EXPECT_EQ(db::NrstTunedStation(loc, "LOC", 1, 1), tenths(lat, lon, deg(48.45), deg(8)));
  // Beyond 30 nm from the last search the candidates are searched again.
  gps(deg(48.1), lon);
  EXPECT_EQ(db::NrstTunedStation(loc, "", 0, 1), tenths(deg(48.1), lon, deg(48.45), deg(8)));
  EXPECT_EQ(db::NrstTunedStation(f40, "", 0, 2), -1);  // no third receiver
  gps(lat, lon, false);
  EXPECT_EQ(db::NrstTunedStation(f40, "", 0, 0), -1);
}

// ---------------------------------------------------------------- airspaces and the map scan

TEST_F(Nrst, NearestAirspacesAreListedByBoundaryDistance) {
  GridImage g;
  const int32_t pLat = deg(47), pLon = deg(8);
  g.circleAirspace(deg(47) + deg(20.0 / 60), deg(8), 5.0);    // 0: boundary 15 nm north
  g.polygonAirspace({{deg(46.9), deg(7.9)}, {deg(47.1), deg(7.9)}, {deg(47.1), deg(8.1)}, {deg(46.9), deg(8.1)}});  // 1: around
  g.polygonAirspace({{deg(30), deg(8)}, {deg(30.1), deg(8)}, {deg(30.1), deg(8.1)}});  // 2: 1000 nm away
  g.polygonAirspace({{deg(46), deg(9)}, {deg(46), deg(10)}, {deg(45), deg(10)}, {deg(45), deg(9)}});  // 3
  g.boundary("B1", deg(47.2), deg(8.2), {0, 1, 2});
  g.boundary("B2", deg(46.2), deg(9.2), {3, 1});
  load(g);
  db::NrstAirspaceState state;
  db::AirspaceAlert out[10];
  uint32_t count = 99;
  int steps = 0;
  do {
    db::NrstAirspaceList(pLat, pLon, &state, out, 10, &count);
  } while (state.state != 2 && ++steps < 10);
  EXPECT_EQ(state.count, 2u);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(out[0].record(), db::AirspaceRecAddr(1));
  EXPECT_EQ(out[0].number(), 1);
  EXPECT_EQ(out[0].distance(), 0);
  EXPECT_EQ(out[1].record(), db::AirspaceRecAddr(0));
  EXPECT_EQ(out[1].number(), 0);
  EXPECT_EQ(out[2].number(), 3);
  EXPECT_NEAR(out[1].distance(), 150, 2);
  EXPECT_EQ(out[2].record(), db::AirspaceRecAddr(3));
  EXPECT_NEAR(out[2].distance(), 10 * std::hypot(60.0, 60 * std::cos(47 * db::kDegToRad)), 10);  // to (46, 9)

  // At most max rows, the nearest kept; the hook answers for the airspace task.
  db::AirspaceProximityHook = [](uint32_t n, int32_t, int32_t, db::AirspaceAlert* row) {
    *row = db::AirspaceAlert{};
    row->setRecord(db::AirspaceRecAddr(n));
    row->setDistance(static_cast<int32_t>(100 - n));
  };
  state = {};
  steps = 0;
  do {
    db::NrstAirspaceList(pLat, pLon, &state, out, 2, &count);
  } while (state.state != 2 && ++steps < 10);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(out[0].distance(), 97);
  EXPECT_EQ(out[0].number(), 3) << "the row names its airspace whoever evaluated it";
  EXPECT_EQ(out[1].distance(), 98);
}

TEST_F(Nrst, TheMapScanListsEachKindAndTheAirspaceNumbersOnce) {
  GridImage g;
  const int32_t pLat = deg(47), pLon = deg(8);
  for (int i = 0; i < 5; ++i) g.airport(std::string(1, 'A').append(std::to_string(i)), deg(47 + 0.1 * i), deg(8));
  g.vor("V1", deg(47), deg(8.3));
  g.ndb("N1", deg(47), deg(8.4));
  g.fix("F1", deg(47), deg(8.5));
  g.boundary("B1", deg(47.2), deg(8.2), {4, 5});
  g.boundary("B2", deg(46.2), deg(9.2), {5, 6});
  Bytes ref;
  add32(ref, 0x41424344);
  g.add("M1", db::WPT_MAP_SCAN, deg(47.1), deg(8.1), ref);
  g.airport("FARAWAY", deg(52), deg(8));
  load(g);
  users({{"U1", deg(47.05), deg(8)}});
  auto lists = std::make_unique<db::NrstMapLists>();
  const uint32_t limits[8] = {10, 10, 3, 10, 10, 10, 10, 10};
  uint32_t counts[8];
  db::NrstMapScan(pLat, pLon, 100, limits, lists.get(), counts);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(counts[2], 3u);  // the limit
  EXPECT_EQ(counts[3], 1u);
  EXPECT_EQ(counts[4], 1u);
  EXPECT_EQ(counts[6], 3u);
  EXPECT_EQ(counts[7], 1u);
  std::vector<uint32_t> numbers(lists->airspaces, lists->airspaces + counts[6]);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_TRUE(db::NrstListHasKey(lists.get(), counts, 6, 5));
  EXPECT_FALSE(db::NrstListHasKey(lists.get(), counts, 6, 7));
  EXPECT_TRUE(db::NrstListHasKey(lists.get(), counts, 3, g.key["V1"]));
  EXPECT_FALSE(db::NrstListHasKey(lists.get(), counts, 2, g.key["FARAWAY"]));
  EXPECT_TRUE(db::NrstListHasIdent(lists.get(), 1, 0x41424344));
  EXPECT_FALSE(db::NrstListHasIdent(lists.get(), 1, 0x41424345));
  EXPECT_NEAR(lists->list[3][0].distance / 1000.0, trueDist(pLat, pLon, deg(47), deg(8.3)) / 1000.0, 0.3);
}

// A scan repeats only while the same user waypoints are the nearest: one just inside the scan's
// distance drops out when the position moves away from it.
TEST_F(Nrst, AMapScanRepeatsOnlyWithTheSameUserWaypoints) {
  GridImage g;
  g.vor("V1", deg(47), deg(8.3));
  load(g);
  const int32_t pLat = deg(47), pLon = deg(8);
  users({{"NEAR", deg(47.1), deg(8)}, {"EDGE", deg(47) + deg(99.0 / 60), deg(8)}});
  auto lists = std::make_unique<db::NrstMapLists>();
  const uint32_t limits[8] = {10, 10, 10, 10, 10, 10, 10, 10};
  uint32_t counts[8];
  db::NrstMapScan(pLat, pLon, 100, limits, lists.get(), counts);
  ASSERT_EQ(counts[0], 2u);
  ASSERT_EQ(counts[3], 1u);
  const db::NrstMapScanTrace trace = db::NrstLastMapScan();
  EXPECT_TRUE(db::NrstMapScanRepeats(trace, pLat, pLon));
  EXPECT_TRUE(db::NrstMapScanRepeats(trace, pLat + deg(0.5 / 60), pLon)) << "half a mile north: EDGE still in";
  EXPECT_FALSE(db::NrstMapScanRepeats(trace, pLat - deg(2.0 / 60), pLon)) << "two miles south: EDGE beyond 100 nm";
  db::NrstMapScan(pLat - deg(2.0 / 60), pLon, 100, limits, lists.get(), counts);
  EXPECT_EQ(counts[0], 1u) << "a fresh scan from there lists NEAR alone";
  EXPECT_FALSE(db::NrstMapScanRepeats(db::NrstMapScanTrace{}, pLat, pLon)) << "no scan traced";
}

// A user waypoint moved keeps its slot and so its key: the scan from the same place does not
// repeat, by however little it moved (a record holds positions in steps of 256 Semicircles),
// and repeats again once it is back.
TEST_F(Nrst, AMapScanDoesNotRepeatWhenAUserWaypointMovedUnderItsKey) {
  GridImage g;
  g.vor("V1", deg(47), deg(8.3));
  load(g);
  const int32_t pLat = deg(47), pLon = deg(8);
  const int32_t nearLat = deg(47.1), nearLon = deg(8);
  users({{"NEAR", nearLat, nearLon}, {"OTHER", deg(47.2), deg(8.1)}});
  auto lists = std::make_unique<db::NrstMapLists>();
  const uint32_t limits[8] = {10, 10, 10, 10, 10, 10, 10, 10};
  uint32_t counts[8];
  db::NrstMapScan(pLat, pLon, 100, limits, lists.get(), counts);
  ASSERT_EQ(counts[0], 2u);
  const db::NrstMapScanTrace trace = db::NrstLastMapScan();
  const std::vector<db::NrstEntry> before = find(db::WPT_USER, pLat, pLon, 100, 10);
  struct Move {
    int32_t dLat, dLon;
  };
  constexpr int32_t kStep = 256;
  for (const Move m : {Move{kStep, 0}, Move{-kStep, 0}, Move{0, kStep}, Move{0, -kStep}, Move{kStep, kStep},
                       Move{deg(0.5), 0}, Move{0, deg(-0.5)}}) {
    users({{"NEAR", nearLat + m.dLat, nearLon + m.dLon}, {"OTHER", deg(47.2), deg(8.1)}});
    const std::vector<db::NrstEntry> after = find(db::WPT_USER, pLat, pLon, 100, 10);
    ASSERT_EQ(after.size(), before.size());
    std::vector<db::DbKey> keysBefore, keysAfter;
    for (const auto& e : before) keysBefore.push_back(e.key);
    for (const auto& e : after) keysAfter.push_back(e.key);
    std::sort(keysBefore.begin(), keysBefore.end());
    std::sort(keysAfter.begin(), keysAfter.end());
    ASSERT_EQ(keysAfter, keysBefore) << "the same keys";
    EXPECT_FALSE(db::NrstMapScanRepeats(trace, pLat, pLon)) << "moved by " << m.dLat << ", " << m.dLon;
  }
  users({{"NEAR", nearLat, nearLon}, {"OTHER", deg(47.2), deg(8.1)}});
  EXPECT_TRUE(db::NrstMapScanRepeats(trace, pLat, pLon)) << "back where it was";
}

// ---------------------------------------------------------------- airway list

TEST_F(Nrst, AirwayListCollectsJoinsAndFinishes) {
  GridImage g;
  // Airway A1 through P1, P2, P3 and airway B2 from Q to P2. Segment records: u16 word 0 (layout
  // 1, kind), u16 level, u32 the point's record, 5-character name, u16 minimum altitude.
  auto segment = [](uint16_t kind, uint32_t point, const char* name, uint16_t alt) {
    Bytes s;
    add16(s, static_cast<uint16_t>(1 | kind << 4));
    add16(s, 1);
    add32(s, point);
    addText(s, name);
    add16(s, alt);
    return s;
  };
  // Keys are known only after the layout: build twice, the second time with the keys of the first.
  std::map<std::string, uint32_t> keys;
  uint32_t slotA = 0, slotB = 0;
  Bytes image;
  for (int pass = 0; pass < 2; ++pass) {
    g = GridImage{};
    const uint32_t s1 = g.img.add(segment(1, keys["P1"], "A1   ", 50 << 6));
    const uint32_t s2 = g.img.add(segment(2, keys["P2"], "A1   ", 60 << 6));
    const uint32_t s3 = g.img.add(segment(3, keys["P3"], "A1   ", 0));
    const uint32_t t1 = g.img.add(segment(1, keys["Q"], "B2   ", 50 << 6));
    const uint32_t t2 = g.img.add(segment(3, keys["P2"], "B2   ", 0));
    Bytes slots;
    for (uint32_t s : {s1, s2, s3}) add32(slots, s);
    slotA = g.img.add(slots);
    slots.clear();
    for (uint32_t s : {t1, t2}) add32(slots, s);
    slotB = g.img.add(slots);
    g.fix("P1", deg(47), deg(8), {slotA});
    g.fix("P2", deg(47.5), deg(8), {slotA + 4, slotB + 4});
    g.fix("P3", deg(48), deg(8), {slotA + 8});
    g.fix("Q", deg(47.5), deg(9), {slotB});
    image = g.build();
    keys = g.key;
  }
  dbtest::load(image);
  ASSERT_EQ(db::DatabaseValid(), 1u);
  auto list = std::make_unique<db::AirwayList>();
  auto collect = [&](const char* name) {
    const db::DbKey k = keys[name];
    db::IntersInfo info;
    db::IntersUnpk(&k, &info, 1);
    ASSERT_EQ(info.listPresent, 1u) << name;
    db::NrstCollectAirways(info.lat, info.lon, &info.list, list.get());
  };
  collect("P1");
  collect("P3");
  collect("Q");
  ASSERT_EQ(+list->counts[0], 3u);
  const db::AirwayEntry* e = list->level1;
  EXPECT_EQ(+e[0].key, slotA);
  EXPECT_FLOAT_EQ(+e[0].lat, 47.0f);
  EXPECT_EQ(+e[0].next, db::getU32(&image[slotA + 4]));
  EXPECT_EQ(+e[1].key, slotA + 8);
  EXPECT_EQ(+e[1].next, 0u);  // the end of A1
  EXPECT_EQ(+e[2].key, slotB);
  const uint32_t qSegment = e[2].segment;

  db::NrstFinishAirways(list.get());
  // Q's segment leads to P2 like P1's: joined into P1's entry.
  EXPECT_TRUE(e[3].flags & db::kAirwayJoined);
  EXPECT_EQ(e[0].flags >> db::kAirwayJoinCountShift, 1);
  EXPECT_EQ(+e[0].joins[0], qSegment);
  // The gap at P2 is filled; A1 is one chain from P1 to P3.
  ASSERT_EQ(+list->counts[0], 4u);
  EXPECT_EQ(+e[0].key, slotA);
  EXPECT_EQ(+e[1].key, slotA + 4);
  EXPECT_FLOAT_EQ(+e[1].lat, 47.5f);
  EXPECT_EQ(+e[2].key, slotA + 8);
  EXPECT_EQ(+e[3].key, slotB);
  auto ends = [&](int i) { return (e[i].flags & db::kAirwayEndMask) >> db::kAirwayEndShift; };
  EXPECT_EQ(ends(0), 2);
  EXPECT_EQ(ends(1), 0);
  EXPECT_EQ(ends(2), 1);
  EXPECT_EQ(ends(3), 3);
  // Altitudes 5000 and 6000 labelled; the end segment has none.
  EXPECT_TRUE(e[0].flags & db::kAirwayAltLabel);
  EXPECT_TRUE(e[1].flags & db::kAirwayAltLabel);
  EXPECT_FALSE(e[2].flags & db::kAirwayAltLabel);
}

// ---------------------------------------------------------------- without a database

TEST_F(Nrst, NothingWithoutAValidDatabase) {
  GridImage g;
  g.airport("APT", deg(47), deg(8));
  g.vor("VOR", deg(47), deg(8), 117, 1 << 4 | 53 << 6);
  Bytes image = g.build();
  image[image.size() - 9] ^= 1;  // the stored CRC
  dbtest::load(image);
  ASSERT_EQ(db::DatabaseValid(), 0u);
  db::NrstInit();
  ASSERT_EQ(rt::ShareCommonData(rt::CD_GPS, gpsPub_, gpsStore_, sizeof gpsPub_, 1000), 1);
  gps(deg(47), deg(8));
  EXPECT_TRUE(find(db::WPT_AIRPORT, deg(47), deg(8), 100, 10).empty());
  EXPECT_EQ(db::NrstVorMagVar(10800 + 5 * 117, "VOR"), db::kNrstNoMagVar);
  EXPECT_EQ(db::NrstTunedStation(11700, "", 0, 0), -1);
}

// ---------------------------------------------------------------- the sample database

class NrstSample : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleDatabaseTest::SetUp());
    if (IsSkipped()) return;
    db::NrstInit();
  }
  void TearDown() override {
    SampleDatabaseTest::TearDown();
    rt::CommonDataInit();
  }
  // Every record of a search category, nearest first.
  static std::vector<std::pair<uint32_t, db::DbKey>> byDistance(uint16_t type, int32_t lat, int32_t lon) {
    std::vector<std::pair<uint32_t, db::DbKey>> out;
    for (uint32_t i = 0; i < db::dbIdentCategoryCount(); ++i) {
      const db::DbIdentCategory* c = db::dbIdentCategory(i);
      if (c->type != type) continue;
      for (uint32_t j = 0; j < c->ranges[0].length / 4; ++j) {
        uint8_t b[4];
        db::dbReadAt(b, c->ranges[0].list + 4 * j, 4);
        const db::DbKey k = db::getU32(b);
        int32_t la = 0, lo = 0;
        db::GetWptPos(&k, &la, &lo);
        out.push_back({trueDist(lat, lon, la, lo), k});
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The grid search stops one ring after the list fills, so it finds for certain only what lies
// within the square of cells it walked; beyond that, a nearer record in the next ring may be left
// out. Up to that reach the list is the true one, but for entries of nearly equal distance.
TEST_F(NrstSample, Nearest25AirportsAndEachKindMatchAScanOfTheCategory) {
  const int32_t lat = deg(47.3769), lon = deg(8.5417);  // Zurich
  struct Kind {
    uint16_t type;
    uint32_t count;
  };
  for (const Kind k : {Kind{db::WPT_AIRPORT, 25}, Kind{db::WPT_VOR, 10}, Kind{db::WPT_NDB, 10}, Kind{db::WPT_INTERSECTION, 25}}) {
    SCOPED_TRACE(k.type);
    std::vector<db::NrstEntry> list(k.count);
    uint32_t n = 0;
    db::NrstFind(k.type, lat, lon, 200, k.count, list.data(), &n);
    ASSERT_EQ(n, k.count);
    // Nautical miles from the point to the edge of the square of cells walked.
    const double r = db::NrstLastSearch().rings - 1.0;
    const double cLat = (lat >> 24) * 1.40625, cLon = (lon >> 24) * 1.40625;
    const double pLat = lat * db::kDegPerSemicircle, pLon = lon * db::kDegPerSemicircle;
    const double north = cLat + (r + 1) * 1.40625, south = cLat - r * 1.40625;
    const double east = cLon + (r + 1) * 1.40625, west = cLon - r * 1.40625;
    const double reach = 60 * std::min({north - pLat, pLat - south,
                                        (std::min(east - pLon, pLon - west)) * std::cos(north * db::kDegToRad)});
    const auto all = byDistance(k.type, lat, lon);
    ASSERT_GE(all.size(), n);
    uint32_t checked = 0;
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(db::GetWptType(&list[i].key), k.type);
      int32_t la = 0, lo = 0;
      db::GetWptPos(&list[i].key, &la, &lo);
      EXPECT_EQ(list[i].distance, trueDist(lat, lon, la, lo));
      if (i) {
        EXPECT_LE(list[i - 1].distance, list[i].distance);
      }
      // The planar metric that chooses the entries may swap two of nearly equal distance.
      if (all[i].first < reach * 1000) {
        EXPECT_NEAR(list[i].distance, all[i].first, all[i].first / 200.0) << i;
        ++checked;
      }
    }
    EXPECT_GE(checked, k.count / 2);
  }
}

// Along a flight across the sample database, with the map's limits (lists run full) and with a
// scan that holds everything: wherever a scan is said to repeat, a fresh scan from there lists
// the same records in each list; and the flight meets both answers.
TEST_F(NrstSample, AMapScanThatRepeatsListsTheSameRecordsAsAFreshOne) {
  auto keysOf = [](const db::NrstMapLists& l, const uint32_t counts[8]) {
    std::vector<std::vector<uint32_t>> keys(8);
    for (uint32_t k = 0; k < 8; ++k) {
      for (uint32_t i = 0; i < counts[k]; ++i) keys[k].push_back(k == 6 ? l.airspaces[i] : l.list[k][i].key);
      std::sort(keys[k].begin(), keys[k].end());
    }
    return keys;
  };
  auto kept = std::make_unique<db::NrstMapLists>();
  auto fresh = std::make_unique<db::NrstMapLists>();
  for (const uint32_t limit : {1000u, 100u}) {
    SCOPED_TRACE(limit);
    uint32_t limits[8];
    for (uint32_t& l : limits) l = limit;
    uint32_t keptCounts[8], freshCounts[8];
    // Geneva to Zurich and on to the north-east in steps of about 0.3 nm.
    const double lat0 = 46.24, lon0 = 6.11, lat1 = 47.9, lon1 = 9.9;
    const int steps = 800;
    db::NrstMapScan(deg(lat0), deg(lon0), 600, limits, kept.get(), keptCounts);
    db::NrstMapScanTrace trace = db::NrstLastMapScan();
    auto keptKeys = keysOf(*kept, keptCounts);
    bool ranFull = false;
    for (uint32_t k = 1; k < 8; ++k) ranFull = ranFull || keptCounts[k] >= limit;
    EXPECT_TRUE(ranFull) << "a list runs full";
    int repeats = 0, fresh_scans = 0;
    for (int i = 1; i <= steps; ++i) {
      const int32_t lat = deg(lat0 + (lat1 - lat0) * i / steps), lon = deg(lon0 + (lon1 - lon0) * i / steps);
      const bool repeat = db::NrstMapScanRepeats(trace, lat, lon);
      db::NrstMapScan(lat, lon, 600, limits, fresh.get(), freshCounts);
      const auto freshKeys = keysOf(*fresh, freshCounts);
      if (repeat) {
        ++repeats;
        for (uint32_t k = 0; k < 8; ++k) ASSERT_EQ(freshKeys[k], keptKeys[k]) << "step " << i << " list " << k;
      } else {
        ++fresh_scans;
        trace = db::NrstLastMapScan();
        keptKeys = freshKeys;
      }
    }
    EXPECT_GT(repeats, steps / 2);
    EXPECT_GT(fresh_scans, 0);
  }
}

// With the drawing caches the cells a check found the same are kept while the point stays within
// the distance that keeps them: along a flight in small steps, over a cell edge of the database
// grid (7.03125 E) and back, every check answers as the check without the caches.
TEST_F(NrstSample, TheRepeatCheckAnswersAsWithoutTheCachesAlongAFlight) {
  auto lists = std::make_unique<db::NrstMapLists>();
  uint32_t limits[8], counts[8];
  for (uint32_t& l : limits) l = 100;
  const double lat0 = 46.90, lon0 = 6.95, lat1 = 47.05, lon1 = 7.10;
  db::NrstMapScan(deg(lat0), deg(lon0), 600, limits, lists.get(), counts);
  db::NrstMapScanTrace trace = db::NrstLastMapScan();
  const uint32_t kept = db::NrstMapScanRepeatsKept();
  int repeats = 0, changes = 0;
  const int steps = 300;
  for (int i = 0; i <= 2 * steps; ++i) {
    const int at = i <= steps ? i : 2 * steps - i;  // out and back
    const int32_t lat = deg(lat0 + (lat1 - lat0) * at / steps), lon = deg(lon0 + (lon1 - lon0) * at / steps);
    const bool withCaches = db::NrstMapScanRepeats(trace, lat, lon);
    gfx::SetDrawCaches(false);
    const bool without = db::NrstMapScanRepeats(trace, lat, lon);
    gfx::SetDrawCaches(true);
    ASSERT_EQ(withCaches, without) << "step " << i;
    if (without) {
      ++repeats;
    } else {
      ++changes;
      db::NrstMapScan(lat, lon, 600, limits, lists.get(), counts);
      trace = db::NrstLastMapScan();
    }
  }
  EXPECT_GT(changes, 0);
  EXPECT_GT(repeats, steps);
  EXPECT_GT(db::NrstMapScanRepeatsKept() - kept, static_cast<uint32_t>(repeats / 5));
}

TEST_F(NrstSample, KlotenDeclination) {
  uint8_t pub[420] = {}, store[420] = {};
  ASSERT_EQ(rt::ShareCommonData(rt::CD_GPS, pub, store, sizeof pub, 1000), 1);
  db::putU32(pub, 1);
  db::putU32(pub + 20, static_cast<uint32_t>(deg(47.38)));
  db::putU32(pub + 24, static_cast<uint32_t>(deg(8.54)));
  rt::UpdateCommonData(rt::CD_GPS);
  const int32_t v = db::NrstVorMagVar(11485, "KLO");
  EXPECT_NE(v, db::kNrstNoMagVar);
  EXPECT_LE(v, 0);  // easterly in Switzerland
  EXPECT_GE(v, -5);
  EXPECT_EQ(db::NrstVorMagVar(11485, "XXX"), db::kNrstNoMagVar);
}

}  // namespace
