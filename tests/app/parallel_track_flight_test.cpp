// A parallel track flown by the whole unit on the virtual clock: the simulated aircraft in
// automatic track mode flies the Active plan A -> B -> C -> D (B 20 nm north of A, C 20 nm east of
// B, D 20 nm east of C) and a 5 nm offset to the left is activated on the first leg. The published
// position must then follow the offset path: 5 nm west of the leg A-B, round the corner north-west
// of B, and 5 nm north of the legs B-C and C-D. The path is worked out here on the local tangent plane at B
// (east and north in nautical miles): the legs are a meridian and (over 20 nm) a parallel, so
// their offsets are the lines x = -5 and y = +5, meeting at the corner (-5, 5).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/firmware.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "map/p_navmap.h"
#include "map/route_draw.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "runtime/port/screen.h"
#include "support/plan_builder.h"
#include "support/unit_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLegNm = 20.0, kOffsetNm = 5.0;
constexpr double kALat = 46.60, kALon = 7.40;
constexpr double kBLat = kALat + kLegNm / 60.0;
double cosB() { return std::cos(kBLat * kPi / 180.0); }
double lonEast(double nm) { return kALon + nm / (60.0 * cosB()); }

struct Xy {
  double x, y;
};
Xy local(double lat, double lon) { return {(lon - kALon) * 60.0 * cosB(), (lat - kBLat) * 60.0}; }
double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

class ParallelTrackFlight : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-ptk-flight")) GTEST_SKIP() << "the sample database has not been built";
  }
  db::WptRec userWaypoint(const char* ident, double lat, double lon) {
    const db::WptRec w = testsupport::MakeUserWaypoint(ident, lat, lon);
    EXPECT_NE(w.key, 0u) << ident;
    return w;
  }
  void flyPlan() {
    exclusive([&] {
      const db::WptRec a = userWaypoint("#PTKA ", kALat, kALon), b = userWaypoint("#PTKB ", kBLat, kALon),
                       c = userWaypoint("#PTKC ", kBLat, lonEast(kLegNm)),
                       d = userWaypoint("#PTKD ", kBLat, lonEast(2 * kLegNm));
      fp::FpClearMod();
      ASSERT_NE(fp::SetOrigin(fp::FP_MOD, a), fp::kNoLeg);
      ASSERT_NE(fp::SetDestination(fp::FP_MOD, d), fp::kNoLeg);
      const uint8_t at = fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, b);
      ASSERT_LT(at, fp::kUiLegs);
      ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, at, c), fp::kUiLegs);
      fp::FpExecMod();
    });
    run(1000);  // the map page moves the aircraft to A and restarts the plans
    map::SimSettings s;
    s.track = 0.0;
    s.speed = 240.0;
    s.altitude = 5000.0;
    s.autoTrack = 1;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
  }
  // The published position, east and north of B.
  Xy position() {
    Xy p{};
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      p = local(degrees(g.lat()), degrees(g.lon()));
    });
    return p;
  }
  // Positions every two seconds for `seconds`.
  std::vector<Xy> fly(double seconds) {
    std::vector<Xy> out;
    for (int i = 0; i < seconds / 2; ++i) {
      run(2000);
      out.push_back(position());
    }
    return out;
  }
};

TEST_F(ParallelTrackFlight, TheAircraftFliesTheOffsetPathFiveMilesLeft) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(46);  // 3 nm up the first leg
  const Xy start = position();
  ASSERT_NEAR(start.x, 0.0, 0.1);
  ASSERT_GT(start.y, -kLegNm + 1.5);
  uint32_t on = 0;
  exclusive([&] { on = fp::FpPtkOn(static_cast<int8_t>(-kOffsetNm)); });
  ASSERT_NE(on, 0u) << "parallel track refused on the leg A-B";
  exclusive([&] { EXPECT_EQ(static_cast<int8_t>(fp::FpPtkIsOn()), -5); });

  // 12 minutes at 240 kt: 48 nm, round the corner and along the offset of B-C.
  std::vector<Xy> track = fly(3 * 60);
  // Three minutes on, on the offset of A-B with the corner some 11 nm ahead: the map (track up,
  // 50 nm, the aircraft at (210, 141) on the screen) shows the active leg straight ahead in magenta.
  const rt::Frame frame = rt::screen().snapshot();
  int magentaRows = 0;
  for (int y = 141 - 24; y <= 141 - 8; ++y) {
    bool magenta = false;
    for (int x = 207; x <= 213; ++x) magenta = magenta || frame[static_cast<size_t>(y * rt::kScreenWidth + x)] == 251;
    magentaRows += magenta;
  }
  EXPECT_GE(magentaRows, 15) << "of 17 rows";
  const std::vector<Xy> rest = fly(9 * 60);
  track.insert(track.end(), rest.begin(), rest.end());
  double worstNorth = 0, worstEast = 0;
  int onNorth = 0, onEast = 0;
  bool cornerPassed = false;
  for (const Xy& p : track) {
    // North-bound, from 8 nm after the activation (the intercept) to 2 nm before the corner.
    if (p.y > start.y + 8.0 && p.y < kOffsetNm - 2.0 && p.x < -2.0) {
      worstNorth = std::max(worstNorth, std::fabs(p.x + kOffsetNm));
      ++onNorth;
    }
    // East-bound, from 3 nm after the corner on.
    if (p.x > -kOffsetNm + 3.0 && p.y > 2.0) {
      worstEast = std::max(worstEast, std::fabs(p.y - kOffsetNm));
      ++onEast;
      cornerPassed = true;
    }
  }
  EXPECT_GT(onNorth, 60);  // at least 2 minutes on the offset of A-B
  ASSERT_TRUE(cornerPassed) << "last position " << track.back().x << " " << track.back().y;
  EXPECT_GT(onEast, 60);
  EXPECT_LT(worstNorth, 0.2);
  EXPECT_LT(worstEast, 0.2);

  // The map's route follows the offset too: its active waypoint, ahead on the offset of B-C-D, is
  // an offset fix 5 nm north of the plan's own.
  map::RouteDrawRecord rec;
  int32_t built = -1;
  Xy now{};
  exclusive([&] {
    built = map::Navmap().routeBuilt;
    if (built >= 0) rec = *map::RouteRecordAt(static_cast<uint32_t>(built));
  });
  now = position();
  ASSERT_GE(built, 0);
  ASSERT_EQ(rec.activeFlag, 1);
  const Xy active = local(rec.active.latDeg, rec.active.lonDeg);
  EXPECT_NEAR(active.y, kOffsetNm, 0.1);
  EXPECT_GT(active.x, now.x);
  EXPECT_NEAR(std::fmod(active.x + 0.05, kLegNm), 0.05, 0.1) << active.x;
}

}  // namespace
