// Airspace proximity on hand-made airspace records in a memory image: distances and bearings of
// the flat formula, the circle and polygon boundaries, the predicted entry, the vertical limits,
// and a boundary scan that the database's busy flag stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/db.h"
#include "database/db_format.h"
#include "map/airspace_proximity.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthNm = 3438.145;  // the flat formula's earth radius

int32_t semis(double deg) { return static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0)); }
// A position on the database's 24-bit grid (low 8 bits clear), as boundary vertices are.
int32_t grid(double deg) { return semis(deg) & ~0xFF; }
// Degrees of latitude for a north-south distance in nm, by the flat formula's earth radius.
double latDeg(double nm) { return nm / kEarthNm * 180.0 / kPi; }
// Degrees of longitude for an east-west distance at latitude lat.
double lonDeg(double nm, double lat) { return latDeg(nm) / std::cos(lat * kPi / 180.0); }

enum Kind : uint32_t { AGL = 0, MSL = 1, UNL = 2, SFC = 3, FL = 4 };

// Writes an airspace record at `at`: head word 0 (vertex count, type 5, name length), the upper
// limit's value in bits 22-31 with its kind in the next word's bits 10-12, the lower limit's value
// in bits 0-9 with its kind in bits 13-15; the name "TEST"; then the boundary.
void putRecord(std::vector<uint8_t>& img, uint32_t at, uint32_t vertices, uint32_t upper, uint32_t upperKind,
               uint32_t lower, uint32_t lowerKind, const std::vector<uint8_t>& boundary) {
  const char* name = "TEST";
  const uint32_t h0 = vertices | 5u << 12 | (static_cast<uint32_t>(std::strlen(name)) - 1) << 16 | upper << 22;
  const uint32_t h1 = lower | upperKind << 10 | lowerKind << 13;
  db::putU32(&img[at], h0);
  img[at + 4] = static_cast<uint8_t>(h1);
  img[at + 5] = static_cast<uint8_t>(h1 >> 8);
  std::memcpy(&img[at + db::kAirspaceHead], name, std::strlen(name));
  std::memcpy(&img[at + db::kAirspaceHead + std::strlen(name)], boundary.data(), boundary.size());
}

std::vector<uint8_t> circle(int32_t lat, int32_t lon, uint32_t radiusTenths) {
  std::vector<uint8_t> b(8);
  db::putU32(b.data(), (static_cast<uint32_t>(lat) & ~0xFFu) | (radiusTenths & 0xFF));
  db::putU32(b.data() + 4, ((static_cast<uint32_t>(lon) >> 8) & 0xFFFFFF) | ((radiusTenths >> 8) & 0x0F) << 24);
  return b;
}

std::vector<uint8_t> polygon(const std::vector<std::pair<int32_t, int32_t>>& v) {
  std::vector<uint8_t> b;
  for (auto [lat, lon] : v) {
    for (int32_t w : {lat, lon}) {
      const uint32_t u = static_cast<uint32_t>(w) >> 8;
      b.push_back(static_cast<uint8_t>(u));
      b.push_back(static_cast<uint8_t>(u >> 8));
      b.push_back(static_cast<uint8_t>(u >> 16));
    }
  }
  return b;
}

// The circle: centre 46.72 N 8.05 E, radius 5 nm, surface to FL200. The square: 10 nm a side
// centred on 47 N 9 E, its corners south-west, south-east, north-east, north-west; 5000 ft msl
// to unlimited.
constexpr double kCLat = 46.72, kCLon = 8.05, kSLat = 47.0, kSLon = 9.0;
constexpr uint32_t kCircleKey = 64, kSquareKey = 256, kAglKey = 512;

class AirspaceProximityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    img.assign(1024, 0);
    putRecord(img, kCircleKey, 0, 200, FL, 0, SFC, circle(semis(kCLat), semis(kCLon), 50));
    const double dLat = latDeg(5.0), dLon = lonDeg(5.0, kSLat);
    s = grid(kSLat - dLat), n = grid(kSLat + dLat), w = grid(kSLon - dLon), e = grid(kSLon + dLon);
    putRecord(img, kSquareKey, 4, 0, UNL, 50, MSL, polygon({{s, w}, {s, e}, {n, e}, {n, w}}));
    putRecord(img, kAglKey, 0, 0, UNL, 50, AGL, circle(semis(kCLat), semis(kCLon), 50));
    db::dbUseMemoryImage(img.data(), img.size());
  }
  void TearDown() override {
    db::dbSetBusy(0);
    db::dbUseMemoryImage(nullptr, 0);
  }
  // Evaluates a fresh row of the airspace at key.
  db::AirspaceAlert eval(uint32_t key, int32_t lat, int32_t lon, int32_t alt, uint32_t altValid, int16_t speed,
                         uint16_t track) {
    db::AirspaceAlert a = map::AlertNewEntry(key, 1);
    map::AirspaceProximity(&a, lat, lon, alt, altValid, speed, track);
    return a;
  }
  // The circle seen from `nm` south of its centre.
  db::AirspaceAlert southOfCircle(double nm, int16_t speed, uint16_t track, int32_t alt = 0, uint32_t altValid = 0) {
    return eval(kCircleKey, semis(kCLat - latDeg(nm)), semis(kCLon), alt, altValid, speed, track);
  }
  std::vector<uint8_t> img;
  int32_t s = 0, n = 0, w = 0, e = 0;
};

TEST(AirspaceGeometry, DistanceAndBearingInTenthsAgainstTheFlatFormula) {
  int32_t d = 0, b = 0;
  // One degree of latitude is 3438.145 x pi / 180 = 60.0069 nm.
  map::DistBrgTenths(semis(10.0), semis(20.0), semis(11.0), semis(20.0), &d, &b);
  EXPECT_EQ(d, 600);
  EXPECT_EQ(b, 0);
  map::DistBrgTenths(semis(0.0), semis(20.0), semis(0.0), semis(19.0), &d, &b);
  EXPECT_EQ(d, 600);
  EXPECT_EQ(b, 2700);
  // 3 nm north and 4 nm east at the equator: 5 nm at atan(4/3) = 53.13 degrees.
  map::DistBrgTenths(0, 0, semis(latDeg(3.0)), semis(latDeg(4.0)), &d, &b);
  EXPECT_EQ(d, 50);
  EXPECT_EQ(b, 531);
  // A bearing of 359.96 degrees rounds to 360.0: north, not 3600.
  map::DistBrgTenths(0, 0, semis(1.0), semis(-std::tan(0.04 * kPi / 180.0)), &d, &b);
  EXPECT_EQ(b, 0);

  const struct {
    int32_t a, b, diff;
  } cases[] = {{0, 3599, 1}, {3599, 0, 1}, {0, 1800, 1800}, {100, 2000, 1700}, {3000, 500, 1100}, {900, 900, 0}};
  for (const auto& c : cases) EXPECT_EQ(map::AngleDiffTenths(c.a, c.b), c.diff) << c.a << " " << c.b;
}

TEST_F(AirspaceProximityTest, CircleDistancesStatesAndPredictedEntry) {
  const struct {
    double nm;        // south of the centre
    int16_t speed;
    uint16_t track;
    int32_t distance;
    uint32_t state;
  } cases[] = {
      {5.0, 0, 0, 0, map::ASA_INSIDE},        // on the boundary: inside
      {2.0, 0, 0, 30, map::ASA_INSIDE},       // 3 nm inside the boundary
      {7.1, 0, 0, 21, map::ASA_NEAR},         // 2.1 nm out
      {7.2, 0, 0, 22, map::ASA_NONE},         // 2.2 nm out, standing
      {7.2, 120, 0, 22, map::ASA_ENTERING},   // 4 nm look-ahead, heading in
      {7.2, 120, 1800, 22, map::ASA_NONE},    // heading away
      {7.2, 29, 0, 22, map::ASA_NONE},        // 29 kt: no look-ahead
      {8.9, 120, 0, 39, map::ASA_ENTERING},   // 3.9 nm to go
      {9.0, 120, 0, 40, map::ASA_NONE},       // 4.0 nm to go: not within
      {7.2, 120, 900, 22, map::ASA_NONE},     // crossing track
      // Off the centre line: the track passes 7.2 sin(30) = 3.6 nm from the centre (in), and
      // 7.2 sin(45) = 5.09 nm (out).
      {7.2, 120, 300, 22, map::ASA_ENTERING},
      {7.2, 120, 3300, 22, map::ASA_ENTERING},
      {7.2, 120, 450, 22, map::ASA_NONE},
  };
  for (const auto& c : cases) {
    const db::AirspaceAlert a = southOfCircle(c.nm, c.speed, c.track);
    EXPECT_EQ(map::AlertDistance(a), c.distance) << c.nm << " nm, track " << c.track;
    EXPECT_EQ(map::AlertDistanceNm(a), (c.distance + 5) / 10) << c.nm;
    EXPECT_EQ(map::AlertState(a), c.state) << c.nm << " nm, " << c.speed << " kt, track " << c.track;
    EXPECT_EQ(map::AlertVerticalDistance(a), 0);
  }
}

TEST_F(AirspaceProximityTest, AltitudeAgainstFloorAndCeiling) {
  const struct {
    uint32_t key;
    double nm;  // south of the centre
    int16_t speed;
    int32_t alt;
    uint32_t altValid;
    uint32_t state;
    int32_t vertical;
  } cases[] = {
      // Surface to FL200, inside laterally.
      {kCircleKey, 0, 0, 15000, 1, map::ASA_INSIDE, 0},
      {kCircleKey, 0, 0, 20530, 1, map::ASA_NEAR, 530},
      {kCircleKey, 0, 0, 20531, 1, map::ASA_ABOVE, 531},
      {kCircleKey, 0, 0, 40000, 0, map::ASA_INSIDE, 0},  // no valid altitude
      {kCircleKey, 0, 0, -2000, 1, map::ASA_INSIDE, 0},  // a surface floor has nothing below
      // Near the boundary: kept within the limits or the buffer, cancelled above it.
      {kCircleKey, 7.1, 0, 20500, 1, map::ASA_NEAR, 0},
      {kCircleKey, 7.1, 0, 21000, 1, map::ASA_NONE, 1000},
      // 5000 ft above ground to unlimited: the floor gives no height, so never below.
      {kAglKey, 0, 0, 0, 1, map::ASA_INSIDE, 0},
      {kAglKey, 0, 0, 90000, 1, map::ASA_INSIDE, 0},
      // Predicted entry into the circle at FL250, over its ceiling: cancelled.
      {kCircleKey, 7.2, 120, 25000, 1, map::ASA_NONE, 5000},
      {kCircleKey, 7.2, 120, 19000, 1, map::ASA_ENTERING, 0},
  };
  for (const auto& c : cases) {
    const db::AirspaceAlert a =
        eval(c.key, semis(kCLat - latDeg(c.nm)), semis(kCLon), c.alt, c.altValid, c.speed, 0);
    EXPECT_EQ(map::AlertState(a), c.state) << c.key << " " << c.nm << " nm at " << c.alt;
    EXPECT_EQ(map::AlertVerticalDistance(a), c.vertical) << c.key << " " << c.nm << " nm at " << c.alt;
  }
}

TEST_F(AirspaceProximityTest, SquareDistancesInsideAndPredictedEntry) {
  const double dLon = lonDeg(5.0, kSLat);
  // Positions by their distance south of the south edge, on the centre line.
  const auto south = [&](double nm) { return s - semis(latDeg(nm)); };
  const int32_t mid = semis(kSLon);
  const struct {
    int32_t lat, lon;
    int16_t speed;
    uint16_t track;
    int32_t distance;
    uint32_t state;
  } cases[] = {
      {semis(kSLat), mid, 0, 0, 50, map::ASA_INSIDE},             // centre: 5 nm to each edge
      {semis(kSLat + latDeg(3.0)), mid, 0, 0, 20, map::ASA_INSIDE},  // 2 nm inside the north edge
      {south(2.0), mid, 0, 0, 20, map::ASA_NEAR},
      {south(3.0), mid, 0, 0, 30, map::ASA_NONE},
      {south(3.0), mid, 120, 0, 30, map::ASA_ENTERING},             // 3 nm to the edge, 4 nm look-ahead
      {south(3.0), mid, 120, 1800, 30, map::ASA_NONE},
      {south(5.0), mid, 120, 0, 50, map::ASA_NONE},                 // 5 nm: beyond the look-ahead
      // South-west of the south-west corner, 3 nm each way: 4.24 nm to the corner.
      {south(3.0), semis(kSLon - dLon - lonDeg(3.0, kSLat)), 0, 0, 42, map::ASA_NONE},
      // East of the east edge by 2 nm.
      {semis(kSLat), semis(kSLon + dLon + lonDeg(2.0, kSLat)), 0, 0, 20, map::ASA_NEAR},
  };
  for (const auto& c : cases) {
    const db::AirspaceAlert a = eval(kSquareKey, c.lat, c.lon, 0, 0, c.speed, c.track);
    EXPECT_NEAR(map::AlertDistance(a), c.distance, 1) << c.lat << " " << c.lon;
    EXPECT_EQ(map::AlertState(a), c.state) << c.lat << " " << c.lon << " track " << c.track;
  }
  // Below the floor (5000 ft msl) inside laterally: by more than 530 ft, then within the buffer.
  EXPECT_EQ(map::AlertState(eval(kSquareKey, semis(kSLat), mid, 4469, 1, 0, 0)), map::ASA_BELOW);
  const db::AirspaceAlert near = eval(kSquareKey, semis(kSLat), mid, 4470, 1, 0, 0);
  EXPECT_EQ(map::AlertState(near), map::ASA_NEAR);
  EXPECT_EQ(map::AlertVerticalDistance(near), -530);
  // A predicted entry 1000 ft below the floor is cancelled.
  EXPECT_EQ(map::AlertState(eval(kSquareKey, south(3.0), mid, 4000, 1, 120, 0)), map::ASA_NONE);
}

TEST_F(AirspaceProximityTest, ATrackAlongAnEdgesLineLeavingTheAirspaceIsNoEntry) {
  // On the south edge's line, 3 nm west of the south-west corner, flying west: both corners lie
  // straight behind, and the track never meets the square.
  const int32_t lon = w - semis(lonDeg(3.0, kSLat));
  const db::AirspaceAlert away = eval(kSquareKey, s, lon, 0, 0, 120, 2700);
  EXPECT_EQ(map::AlertDistance(away), 30);
  EXPECT_EQ(map::AlertState(away), map::ASA_NONE);
  // Flying east along the same line it reaches the corner in 3 nm: the west edge tells.
  EXPECT_EQ(map::AlertState(eval(kSquareKey, s, lon, 0, 0, 120, 900)), map::ASA_ENTERING);
}

TEST_F(AirspaceProximityTest, AScanStoppedByTheBusyDatabaseKeepsTheRowsLastResult) {
  db::AirspaceAlert a = eval(kSquareKey, s - semis(latDeg(2.0)), semis(kSLon), 0, 0, 0, 0);
  ASSERT_EQ(map::AlertState(a), map::ASA_NEAR);
  db::dbSetBusy(1);
  // Now inside, at the centre: the stopped scan would have counted no crossing at all.
  map::AirspaceProximity(&a, semis(kSLat), semis(kSLon), 20000, 1, 0, 0);
  EXPECT_EQ(map::AlertState(a), map::ASA_NEAR);
  EXPECT_EQ(map::AlertDistance(a), 20);
  // A row never evaluated stays unknown: no alert, far away.
  db::AirspaceAlert fresh = map::AlertNewEntry(kSquareKey, 2);
  map::AirspaceProximity(&fresh, semis(kSLat), semis(kSLon), 0, 0, 120, 0);
  EXPECT_EQ(map::AlertState(fresh), map::ASA_NONE);
  EXPECT_EQ(map::AlertDistance(fresh), map::kAirspaceUnknownDistance);
  db::dbSetBusy(0);
  map::AirspaceProximity(&a, semis(kSLat), semis(kSLon), 20000, 1, 0, 0);
  EXPECT_EQ(map::AlertState(a), map::ASA_INSIDE);
}

}  // namespace
