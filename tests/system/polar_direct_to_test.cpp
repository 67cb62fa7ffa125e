// A Direct-To near the North Pole through the whole unit on the virtual clock, on a database built
// from the hand-written data folder data/polar: the aircraft flies north at 200 kt in the
// simulator's automatic track mode (or stands still), and the pilot sends it Direct-To an airport
// 20 NM behind it, 10 degrees right of its tail. The unit turns right at once: a roll-in on the
// present track, an arc, and the great circle from the arc's end to the airport. The cross-track
// the unit shows must be measured against that path: near the aircraft at ENTER (it stands at the
// start of its own path) and all along the flight, at every latitude.
//
// The paths below were worked out apart from the unit, on the WGS-84 ellipsoid with an
// independent geodesic library: the roll-in (23 degrees of bank reached at 5 degrees a second, or
// the bank of a standard-rate turn at 150 kt for an aircraft standing still), the arc's centre
// square to the track from the roll-in's end, and the point of the circle whose tangent runs
// through the airport. The test measures against them with its own geodesic (Vincenty).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "../support/geodesic_reference.h"
#include "database/records.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "navigation/guidance_data.h"
#include "navigation/p_navgui.h"
#include "planning/direct_page.h"
#include "runtime/port/scheduler.h"
#include "ui/ident_entry.h"

namespace sim {
namespace {

struct Row {
  const char* ident;     // the airport flown to
  double lat, lon;       // where the aircraft is put, degrees
  int speedKt;           // 0: standing still
  double enterLat, enterLon;  // where it is at ENTER (two seconds later when it flies)
  double cLat, cLon, radius;  // the arc's centre and radius (NM)
  double tLat, tLon;          // the arc's end, where the straight to the airport starts
  double aLat, aLon;          // the airport
  double atEnter;             // the cross-track at ENTER (NM): outside the arc by the roll-in
  double bP, bT;              // bearings (true, at the centre) of the arc's start and end
};

// One row per airport of the test data, 83 to 89.5 degrees north, and a row near New York that
// flies the same turn.
const Row kRows[] = {
    {"NPAA", 83.5, 20.0, 200, 83.50184257, 20.0, 83.50604070, 20.20143722, 1.37393, 83.50674333, 20.40278916,
     83.17313134, 20.48446684, 0.0236, 270.200, 88.133},
    {"NPAB", 84.0, 40.0, 200, 84.00184254, 40.0, 84.00603724, 40.21816991, 1.37393, 84.00672982, 40.43625115,
     83.67311846, 40.52257509, 0.0236, 270.217, 88.150},
    {"NPAC", 84.5, 60.0, 200, 84.50184251, 60.0, 84.50603318, 60.23795442, 1.37393, 84.50671390, 60.47581679,
     84.17310180, 60.56723795, 0.0236, 270.237, 88.169},
    {"NPAD", 86.0, 80.0, 200, 86.00184243, 80.0, 86.00601514, 80.32708020, 1.37393, 86.00664252, 80.65406066,
     85.67301766, 80.76327423, 0.0236, 270.326, 88.259},
    {"NPAE", 89.5, 100.0, 200, 89.50184234, 100.0, 89.50555463, 102.64082967, 1.37393, 89.50480244, 105.27751314,
     89.17141381, 103.98528748, 0.0236, 272.641, 90.573},
    {"NPAF", 84.2, -30.0, 0, 84.2, -30.0, 84.20306666, -29.86935819, 0.79577, 84.20426288, -29.73924097, 83.87311230,
     -29.46043617, 0.0214, 270.130, 84.734},
    {"NPAG", 89.0, -60.0, 0, 89.0, -60.0, 89.00299401, -59.24166473, 0.79577, 89.00397399, -58.48506858, 88.67216716,
     -57.51421158, 0.0214, 270.758, 85.363},
    {"NYTA", 40.7, -74.0, 200, 40.70185305, -74.0, 40.70611114, -73.96989006, 1.37393, 40.70692598, -73.93979898,
     40.37148397, -73.92426767, 0.0236, 270.020, 87.952},
};

// Rows are named by their airport in test names and failures.
void PrintTo(const Row& r, std::ostream* os) { *os << r.ident; }

double degrees(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }

// The path's cross-track of a point (NM, positive left of the path, as the unit shows it): outside
// the right-hand arc while the point lies abeam the arc or its roll-in (seen from the centre,
// clockwise from the arc's start to its end, or at most 45 degrees short of the start), then off
// the great circle from the arc's end to the airport.
double pathXtk(const Row& r, double lat, double lon) {
  double dC = 0, bX = 0;
  testsupport::VincentyInverse(r.cLat, r.cLon, lat, lon, &dC, &bX);
  const double past = std::fmod(bX - r.bP + 720.0, 360.0), sweep = std::fmod(r.bT - r.bP + 720.0, 360.0);
  if (past <= sweep || past >= 315.0) return dC - r.radius;
  double dT = 0, azX = 0, dA = 0, azA = 0;
  testsupport::VincentyInverse(r.tLat, r.tLon, lat, lon, &dT, &azX);
  testsupport::VincentyInverse(r.tLat, r.tLon, r.aLat, r.aLon, &dA, &azA);
  const double delta = (azX - azA) * M_PI / 180.0;
  return -std::asin(std::sin(dT / 3437.7468) * std::sin(delta)) * 3437.7468;
}

class PolarDirectTo : public ::testing::TestWithParam<Row> {
 protected:
  PolarDirectTo() : d(options()) {}
  static SimOptions options() {
    SimOptions o;
    o.database = POLAR_DB;
    return o;
  }
  template <class F>
  auto exclusive(F f) {
    decltype(f()) out{};
    d.firmware().scheduler().runExclusive([&] { out = f(); });
    return out;
  }
  std::string entryIdent() {
    return exclusive([] {
      db::WptRec w;
      ui::EnterWptResult(&w);
      return std::string(w.ident);
    });
  }
  // Dials the identifier into the Direct-To page's field (airports when it opens): the small knob
  // steps the character under the cursor, the large one moves the cursor right.
  void dial(const std::string& ident) {
    for (std::size_t i = 0; i < ident.size(); ++i) {
      for (int n = 0; n < 60 && entryIdent()[i] != ident[i]; ++n) {
        d.key("SMALL_CW");
        d.wait(300);
      }
      ASSERT_EQ(entryIdent()[i], ident[i]) << entryIdent();
      if (i + 1 < ident.size()) {
        d.key("LARGE_CW");
        d.wait(300);
      }
    }
  }
  // The guidance's cross-track and the fix it was measured from.
  struct Reading {
    float xtk;
    double lat, lon;
  };
  Reading reading() {
    return exclusive([] {
      const nav::NavguiData& g = nav::NavguiState();
      return Reading{g.guidance.f32(nav::GuidanceData::kXtk), degrees(g.fix.lat), degrees(g.fix.lon)};
    });
  }

  SimDriver d;
};

TEST_P(PolarDirectTo, TheCrossTrackIsMeasuredFromThePathFlown) {
  const Row& r = GetParam();
  ASSERT_TRUE(waitForText(d, "DB Regions", 120'000)) << describeScreenTexts(d.frame());
  d.wait(15'000);
  map::SimSettings s;
  s.lat = r.lat, s.lon = r.lon, s.track = 0, s.speed = 0, s.autoTrack = 1;
  ASSERT_TRUE(d.setSim(s));
  d.wait(2000);
  d.key("DTO");
  d.wait(1000);
  ASSERT_EQ(exclusive([] { return planning::DirectPage().state; }), planning::DS_SHOWN);
  dial(r.ident);
  map::SimSettings go;
  go.speed = r.speedKt;
  ASSERT_TRUE(d.setSim(go));
  d.wait(2000);
  const auto enter = d.position();
  ASSERT_TRUE(enter);
  ASSERT_LT(testsupport::NmApart(enter->lat, enter->lon, r.enterLat, r.enterLon), 0.005)
      << enter->lat << " " << enter->lon;
  d.key("ENT");
  d.wait(1000);
  ASSERT_EQ(exclusive([] { return planning::DirectPage().state; }), planning::DS_HIDDEN);

  // Just after ENTER the aircraft is on its roll-in, short of the arc by at most the roll-in:
  // the cross-track is that small distance outside the arc, not the miles to the straight beyond.
  Reading first = reading();
  EXPECT_GE(first.xtk, -0.002f);
  EXPECT_LE(first.xtk, r.atEnter + 0.002);
  EXPECT_NEAR(first.xtk, pathXtk(r, first.lat, first.lon), 0.005);

  // Along the flight (the turn takes about 80 s, then the straight): the cross-track shown is the
  // fix's own distance from the path, and the aircraft flies that path.
  const int seconds = r.speedKt ? 150 : 30;
  for (int t = 5; t <= seconds; t += 5) {
    d.wait(5000);
    const Reading g = reading();
    EXPECT_NEAR(g.xtk, pathXtk(r, g.lat, g.lon), 0.01) << t << " s after ENTER at " << g.lat << " " << g.lon;
    const auto at = d.position();
    ASSERT_TRUE(at);
    EXPECT_LT(std::fabs(pathXtk(r, at->lat, at->lon)), 0.05) << t << " s after ENTER at " << at->lat << " " << at->lon;
    if (r.speedKt == 0) {
      EXPECT_NEAR(g.xtk, r.atEnter, 0.002) << t << " s after ENTER";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NearThePole, PolarDirectTo, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.ident); });

}  // namespace
}  // namespace sim
