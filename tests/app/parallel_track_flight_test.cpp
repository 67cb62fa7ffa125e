// A parallel track flown by the whole unit on the virtual clock: the simulated aircraft in
// automatic track mode flies the Active plan A -> B -> C -> D (B 20 nm north of A, C 20 nm east of
// B, D 20 nm east of C) and a 5 nm offset to the left is activated on the first leg. The published
// position must then follow the offset path: 5 nm west of the leg A-B, round the corner north-west
// of B, and 5 nm north of the legs B-C and C-D. The path is worked out here on the local tangent plane at B
// (east and north in nautical miles): the legs are a meridian and (over 20 nm) a parallel, so
// their offsets are the lines x = -5 and y = +5, meeting at the corner (-5, 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "database/db.h"
#include "database/magvar.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_rows.h"
#include "map/p_navmap.h"
#include "map/route_draw.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "runtime/port/screen.h"
#include "navigation/gps_status.h"
#include "navigation/leg_advisories.h"
#include "navigation/p_navgui.h"
#include "support/geodesic_reference.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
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
    if (!startOnMap("navsim-ptk-flight")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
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

// ---------------------------------------------------------------- corners, refusals, direct-to
// Plans of user waypoints laid out with the independent geodesic: from A north, then legs whose
// courses turn by the given angles (positive right). Positions are checked against great-circle
// cross-track distances worked out here (spherical, from the Vincenty distances and azimuths).
constexpr double kNmRadius = 3440.065;

using Fix = testsupport::GeoPoint;
using testsupport::CourseTo;
using testsupport::NmApart;
using testsupport::PointAlong;
// Cross-track of p from the great circle a -> b (nm, positive right) and the distance along it.
double crossTrack(Fix a, Fix b, Fix p) {
  const double d13 = NmApart(a, p) / kNmRadius, t = (CourseTo(a, p) - CourseTo(a, b)) * kPi / 180.0;
  return std::asin(std::sin(d13) * std::sin(t)) * kNmRadius;
}
double alongTrack(Fix a, Fix b, Fix p) {
  const double d13 = NmApart(a, p) / kNmRadius, x = crossTrack(a, b, p) / kNmRadius;
  const double along = std::acos(std::min(1.0, std::cos(d13) / std::cos(x))) * kNmRadius;
  return std::cos((CourseTo(a, p) - CourseTo(a, b)) * kPi / 180.0) < 0 ? -along : along;
}
Fix fixOf(const db::WptRec& w) { return {degrees(w.lat), degrees(w.lon)}; }

// The route A, then one fix per leg: each leg `nm` long, turned by turns[i] from the one before.
std::vector<Fix> route(const std::vector<double>& nm, const std::vector<double>& turns) {
  std::vector<Fix> out{{kALat, kALon}};
  double course = 0.0;
  for (size_t i = 0; i < nm.size(); ++i) {
    if (i > 0) {
      course = CourseTo(out[i], out[i - 1]) + 180.0 + turns[i - 1];  // on at the fix
      course = std::fmod(course + 720.0, 360.0);
    }
    out.push_back(PointAlong(out.back(), course, nm[i]));
  }
  return out;
}

class OffsetFlight : public ParallelTrackFlight {
 protected:
  // The route as the Active plan of user waypoints, its first leg active with the aircraft at A.
  void makeActive(const std::vector<Fix>& fixes, uint32_t* made = nullptr) {
    std::vector<testsupport::UserFix> f;
    static const char* const kIdents[] = {"#OFFA ", "#OFFB ", "#OFFC ", "#OFFD ", "#OFFE "};
    for (size_t i = 0; i < fixes.size(); ++i) f.push_back({kIdents[i], fixes[i].lat, fixes[i].lon});
    bool ok = false;
    int activated = -1;
    exclusive([&] {
      for (const char* id : kIdents) {
        db::UserWptText t;
        std::memcpy(t.ident, id, 6);
        db::DbKey key = 0;
        db::UserWptFind(&t, &key);
        if (key) db::UwptDelete(key, 1);
      }
      fp::FpPtkOff();
      std::vector<db::WptRec> w;
      ok = testsupport::MakeUserActivePlan(f, &w);
      if (!ok) return;
      // The leg A-B made active.
      activated = testsupport::ActivateLegTo(w[1]);
    });
    if (made) *made = ok ? 1u : 0u;
    ASSERT_TRUE(ok);
    ASSERT_GE(activated, 0);
    run(1000);
  }
  Fix here() {
    Fix p{};
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      p = {degrees(g.lat()), degrees(g.lon())};
    });
    return p;
  }
  // The offset list's legs from the active one up to its rejoin leg (from, to).
  std::vector<std::pair<Fix, Fix>> offsetLegs() {
    std::vector<std::pair<Fix, Fix>> out;
    exclusive([&] {
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      if (plan.parallelEnd() == 0) return;
      for (int i = plan.activeLeg(); i >= 0 && i < plan.parallelEnd(); ++i)
        out.push_back({fixOf(plan.leg[i].from()), fixOf(plan.leg[i].to())});
    });
    return out;
  }
};

// Legs of 18 nm with a 150-degree right turn, 2 nm to the right: the corner between the offset
// legs lies where both offset lines cross, 2 / tan 15 = 7.46 nm before B and 7.73 nm from it,
// and after the turn the aircraft flies 2.0 nm right of B-C all along.
TEST_F(OffsetFlight, ACornerOfAHundredAndFiftyDegreesIsIntersectedAndFlownParallel) {
  const std::vector<Fix> r = route({18, 18, 10}, {150, -60});
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, 180.0));
  run(20'000);
  uint32_t on = 0;
  exclusive([&] { on = fp::FpPtkOn(2); });
  ASSERT_EQ(on, 1u);
  const std::vector<std::pair<Fix, Fix>> legs = offsetLegs();
  ASSERT_GE(legs.size(), 2u);
  const Fix corner = legs[0].second;
  EXPECT_NEAR(crossTrack(r[0], r[1], corner), 2.0, 0.02);
  EXPECT_NEAR(crossTrack(r[1], r[2], corner), 2.0, 0.02);
  EXPECT_NEAR(NmApart(r[1], corner), 2.0 / std::cos(75.0 * kPi / 180.0), 0.02);
  EXPECT_NEAR(alongTrack(r[0], r[1], corner), 18.0 - 2.0 / std::tan(15.0 * kPi / 180.0), 0.03);
  EXPECT_EQ(legs[1].first.lat, corner.lat);

  // Round the corner and on: past the roll-out (a turn of 150 degrees at 180 kt anticipates some
  // 3.8 nm) the aircraft holds 2.0 nm right of B-C until it nears the abeam of C.
  double worst = 0;
  int on2 = 0;
  bool turned = false;  // past the corner, 7.7 nm from B
  for (int i = 0; i < 420; ++i) {
    run(1000);
    const Fix p = here();
    const double along = alongTrack(r[1], r[2], p);
    turned = turned || NmApart(r[1], p) < 9.0;
    if (turned && along > 12.5 && along < 17.0) {
      worst = std::max(worst, std::fabs(crossTrack(r[1], r[2], p) - 2.0));
      ++on2;
    }
    if (turned && along > 17.0) break;
  }
  EXPECT_GT(on2, 60) << "the aircraft never flew the offset of B-C";
  EXPECT_LT(worst, 0.1);
}

// Every offset the page offers, on routes that turn by 30 to 170 degrees either way on short
// (6 nm) and long (30 nm) legs: the offset is refused, or every offset leg runs the way its
// route leg does (within a few degrees) and lies the offset away from it.
TEST_F(OffsetFlight, EveryOffsetLegKeepsItsRouteLegsDirectionOrTheOffsetIsRefused) {
  int refused = 0, taken = 0;
  for (double legNm : {6.0, 30.0})
    for (double turn : {30.0, 60.0, 90.0, 120.0, 150.0, 170.0})
      for (double sign : {1.0, -1.0}) {
        const std::vector<Fix> r = route({legNm, legNm, legNm}, {sign * turn, -sign * turn});
        ASSERT_NO_FATAL_FAILURE(makeActive(r));
        for (int offset : {1, 2, 3, 5, 10})
          for (int side : {1, -1}) {
            const int8_t o = static_cast<int8_t>(side * offset);
            uint32_t ok = 0;
            exclusive([&] {
              fp::FpPtkOff();
              ok = fp::FpPtkOn(o);
            });
            const std::string what = std::to_string(legNm) + " nm legs, turn " + std::to_string(sign * turn) +
                                     ", offset " + std::to_string(o);
            if (!ok) {
              ++refused;
              uint8_t now = 1;
              exclusive([&] { now = fp::FpPtkIsOn(); });
              EXPECT_EQ(now, 0u) << what;
              continue;
            }
            ++taken;
            const std::vector<std::pair<Fix, Fix>> legs = offsetLegs();
            ASSERT_EQ(legs.size(), 3u) << what;
            for (size_t i = 0; i < legs.size(); ++i) {
              const double want = CourseTo(r[i], r[i + 1]);
              const double got = CourseTo(legs[i].first, legs[i].second);
              const double diff = std::fabs(std::remainder(got - want, 360.0));
              EXPECT_LT(diff, 3.0) << what << ", leg " << i;
              EXPECT_NEAR(crossTrack(r[i], r[i + 1], legs[i].second), o, 0.05) << what << ", leg " << i;
            }
          }
        // Worked by hand: 10 nm beside 6 nm legs turning 90 degrees cannot be held.
        if (legNm == 6.0 && turn == 90.0) {
          uint32_t ok = 1;
          exclusive([&] {
            fp::FpPtkOff();
            ok = fp::FpPtkOn(static_cast<int8_t>(sign * 10));
          });
          EXPECT_EQ(ok, 0u) << "10 nm on the inside of a 90-degree turn between 6 nm legs";
        }
      }
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
}

// The flight scenarios' route (6 nm north, then 6 nm east) with the page's 10 nm RIGHT at the
// start: the corner would fall 4 nm behind A, so the offset is refused (the page says "Cannot
// Activate") and the aircraft flies on up the plan; 2 nm RIGHT is taken.
TEST_F(OffsetFlight, AnOffsetTheLegsCannotHoldIsRefusedByThePage) {
  const std::vector<Fix> r = route({6, 6}, {90});
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, 120.0));
  run(5000);
  uint32_t ok = 1;
  exclusive([&] { ok = fp::FpPtkOn(10); });
  EXPECT_EQ(ok, 0u);
  run(100'000);
  const Fix p = here();
  EXPECT_GT(alongTrack(r[0], r[1], p), 2.5) << "the aircraft went on up the plan";
  EXPECT_NEAR(crossTrack(r[0], r[1], p), 0.0, 0.1);
  exclusive([&] { ok = fp::FpPtkOn(2); });
  EXPECT_EQ(ok, 1u);
  EXPECT_EQ(offsetLegs().size(), 2u);
}

// A direct-to C from beside the route, then 2 nm right: the direct-to's course line is shifted
// as a track's, so the CDI reads 2.0 nm at once and the aircraft flies 2.0 nm right of the
// direct course (the line from where it flew the course to C).
TEST_F(OffsetFlight, ADirectToLegIsOffsetBesideItsCourse) {
  const std::vector<Fix> r = route({20, 20}, {90});
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, 240.0));
  run(40'000);
  int result = -1;
  db::WptRec c;
  exclusive([&] {
    db::UserWptText t;
    std::memcpy(t.ident, "#OFFC ", 6);
    db::DbKey key = 0;
    db::UserWptFind(&t, &key);
    db::GetWaypoint(&c, key);
    result = fp::FpDirectToWpt(c);
  });
  ASSERT_GE(result, 0);
  run(60'000);  // turned onto the direct course
  const Fix onCourse = here();
  run(10'000);
  const Fix course0 = here();
  const Fix to = fixOf(c);
  // On the course: the line through these two points runs to C.
  ASSERT_NEAR(crossTrack(onCourse, to, course0), 0.0, 0.05);
  uint32_t on = 0;
  exclusive([&] { on = fp::FpPtkOn(2); });
  ASSERT_EQ(on, 1u);
  run(1000);
  float xtk = 0;
  exclusive([&] { xtk = nav::NavguiState().guidance.f32(nav::GuidanceData::kXtk); });
  EXPECT_NEAR(std::fabs(xtk), 2.0, 0.05) << "the CDI at activation";
  double worst = 0;
  int samples = 0;
  for (int i = 1; i <= 180; ++i) {
    run(1000);
    if (i < 90) continue;  // the intercept of the offset line
    const Fix p = here();
    if (NmApart(p, to) < 3.0) break;
    worst = std::max(worst, std::fabs(crossTrack(onCourse, to, p) - 2.0));
    ++samples;
  }
  EXPECT_GT(samples, 40);
  EXPECT_LT(worst, 0.1);
}

// The end of a parallel track is announced on slot 14: "Parallel Track" / "ending within" /
// "N minutes", then "ending in" / "N seconds". Worked by hand: 5 nm right at 300 kt gives a lead
// of 5 x 7200 / 300 = 120 s; the rejoin point is where the offset leg ends, 5 nm south of B-C,
// so the alert starts 10 nm before it with "within 2 minutes" (119 s / 60 + 1), says "in 60
// seconds" 5 nm before it, and each value is the time left at 300 kt from where the aircraft is.
TEST_F(OffsetFlight, TheEndOfTheParallelTrackIsCountedDownToTheRejoinPoint) {
  testsupport::SignalRecorder signals;
  const std::vector<Fix> r = route({8, 20}, {90});
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, 300.0));
  run(2000);
  exclusive([&] { ASSERT_EQ(fp::FpPtkOn(5), 1u); });
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::pair<Fix, Fix>> legs = offsetLegs();
  ASSERT_EQ(legs.size(), 2u);
  // The rejoin point lies on the offset line of B-C: a square turn back to C does not fit 5 nm at
  // 300 kt, so the offset ends before abeam C.
  const Fix rejoin = legs[1].second;
  EXPECT_NEAR(crossTrack(r[1], r[2], rejoin), 5.0, 0.02);
  EXPECT_LE(alongTrack(r[1], r[2], rejoin), alongTrack(r[1], r[2], r[2]) + 0.02);
  struct Sample {
    uint64_t t;
    double left;  // seconds to the rejoin point at 300 kt
  };
  std::vector<Sample> samples;
  for (int i = 0; i < 400; ++i) {
    run(1000);
    const Fix p = here();
    samples.push_back({fw->scheduler().nowMs(), NmApart(p, rejoin) / 300.0 * 3600.0});
    if (alongTrack(legs[1].first, rejoin, p) > NmApart(legs[1].first, rejoin) + 1.0) break;
  }
  struct Alert {
    double left;
    std::string line2, line3;
  };
  std::vector<Alert> alerts;
  bool cleared = false;
  for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST)) {
    if (s.payload.size() < 64 || s.payload[0] != nav::SLOT_ARRIVAL) continue;
    if (s.payload[2] == 0) {
      cleared = !alerts.empty();
      continue;
    }
    double left = samples.back().left;
    for (const Sample& x : samples)
      if (x.t >= s.timeMs) {
        left = x.left;
        break;
      }
    alerts.push_back({left, reinterpret_cast<const char*>(s.payload.data() + 3),
                      std::string(reinterpret_cast<const char*>(s.payload.data() + 45), 19).c_str()});
  }
  ASSERT_GE(alerts.size(), 30u);
  EXPECT_EQ(alerts.front().line2, " within");
  EXPECT_EQ(alerts.front().line3, "2 minutes");
  EXPECT_NEAR(alerts.front().left, 120.0, 2.0);
  bool sixty = false;
  for (const Alert& a : alerts) {
    int n = 0;
    if (a.line2 == " in") {
      ASSERT_EQ(std::sscanf(a.line3.c_str(), "%d seconds", &n), 1) << a.line3;
      EXPECT_LE(n, 60);
      EXPECT_NEAR(n, a.left, 2.0) << a.line3;
      if (n == 60) {
        sixty = true;
        EXPECT_NEAR(a.left, 60.0, 2.0);
      }
    } else {
      ASSERT_EQ(a.line2, " within");
      ASSERT_EQ(std::sscanf(a.line3.c_str(), "%d minutes", &n), 1) << a.line3;
      EXPECT_EQ(n, 2);
      EXPECT_GT(a.left, 59.0);
    }
  }
  EXPECT_TRUE(sixty);
  EXPECT_TRUE(cleared) << "the alert is taken down once the track has ended";
}

// An offset that runs to the end of the plan: the route of the flight scenarios (6 nm north, then
// 6 nm east, at 120 kt) with the offset set on its first or on its last leg. Past the point abeam
// the last fix the rejoin leg takes the aircraft back to that fix, where the arrival is announced
// as on a plan flown without an offset, and plan and offset end there. Cancelled while on that
// rejoin leg, the offset gives way to a direct-to the last fix: the aircraft gets there just the
// same. Distances are the test's own Vincenty figures.
struct EndCase {
  const char* what;
  int8_t offset;
  bool onLastLeg, cancelOnRejoin;
  double knots;
  double legNm = 6.0;  // each of the two legs
};
// 1 nm is shorter than a square turn at 120 kt needs (twice its 0.49 nm radius); at 250 kt
// (a 2.15 nm radius) 2 nm inside the corner and 3 nm set on the last leg leave no room for the
// turns, 2 nm outside the corner and 1 nm on the last leg do. The last three leave offset legs
// far shorter than their turns: 1 nm inside the corner at 300 kt leaves 5 nm of the 6 nm leg for
// two turns of 3.09 nm radius, 5 nm at 250 kt leaves 1 nm for two of 2.15 nm, and 10 nm set on
// the last leg with 5 nm of it left is never reached; nor are 10 and 99 nm set on the last of
// two 11 nm legs at 300 kt, where the aircraft meets the rejoin leg far beside it, 10 nm or less
// from the last fix.
const EndCase kEndCases[] = {
    {"2 nm right from the first leg", 2, false, false, 120},
    {"5 nm right from the first leg", 5, false, false, 120},
    {"2 nm left, set on the last leg", -2, true, false, 120},
    {"2 nm right, cancelled on the rejoin leg", 2, false, true, 120},
    {"1 nm right from the first leg", 1, false, false, 120},
    {"1 nm left, set on the last leg", -1, true, false, 120},
    {"1 nm right, cancelled on the rejoin leg", 1, false, true, 120},
    {"2 nm right from the first leg at 250 kt", 2, false, false, 250},
    {"3 nm left, set on the last leg at 250 kt", -3, true, false, 250},
    {"1 nm left, set on the last leg at 250 kt", -1, true, false, 250},
    {"2 nm left from the first leg at 250 kt", -2, false, false, 250},
    {"1 nm right from the first leg at 300 kt", 1, false, false, 300},
    {"5 nm right from the first leg at 250 kt", 5, false, false, 250},
    {"10 nm left, set on the last leg at 180 kt", -10, true, false, 180},
    {"99 nm right, set on the last of two 11 nm legs at 300 kt", 99, true, false, 300, 11.0},
    {"10 nm right, set on the last of two 11 nm legs at 300 kt", 10, true, false, 300, 11.0},
};

class OffsetToTheEnd : public OffsetFlight, public ::testing::WithParamInterface<EndCase> {};

TEST_P(OffsetToTheEnd, TheRejoinLegLeadsToTheLastFixWhereTheArrivalIsAnnouncedOnce) {
  const EndCase& k = GetParam();
  SCOPED_TRACE(k.what);
  const std::vector<Fix> r = route({k.legNm, k.legNm}, {90});
  const Fix c = r[2];
  testsupport::SignalRecorder signals;
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  map::SimSettings at;
  at.lat = r[0].lat;
  at.lon = r[0].lon;
  bool moved = false;
  exclusive([&] { moved = map::SimCtlSet(at); });
  ASSERT_TRUE(moved);
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, k.knots));
  run(2000);
  ASSERT_LT(NmApart(here(), r[0]), 0.2);
  if (k.onLastLeg) {
    for (int i = 0; i < 400 && alongTrack(r[1], r[2], here()) < 1.0; ++i) run(1000);
    ASSERT_GT(alongTrack(r[1], r[2], here()), 0.9);
  }
  uint32_t on = 0;
  int end = -1, length = -1;
  exclusive([&] {
    on = fp::FpPtkOn(k.offset);
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    end = plan.parallelEnd();
    length = plan.length();
  });
  // An offset the aircraft cannot get onto before the turn back to the last fix begins (too far
  // beside its last leg for what is left of it, or that leg shorter than its turns at the speed)
  // is refused ("Cannot Activate"): the plain leg is flown on to the fix. Every offset at 120 kt
  // here is taken.
  const bool refused = on == 0;
  if (refused) {
    EXPECT_GT(k.knots, 120.0) << "refused at 120 kt";
    EXPECT_FALSE(k.cancelOnRejoin);
  } else {
    // The offset list's rejoin leg is its last one.
    ASSERT_GT(end, 0);
    ASSERT_EQ(end, length - 1);
  }
  double closest = 1e9;
  std::optional<Fix> arrived;
  bool rejoinFlown = false, cancelled = false;
  int after = 0, arrivals = 0;
  for (int i = 0; i < 600 && after < 30; ++i) {
    run(1000);
    const Fix p = here();
    closest = std::min(closest, NmApart(p, c));
    int active = -2;
    exclusive([&] {
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      active = plan.activeLeg();
      if (fp::FpPtkIsOn() != 0 && plan.parallelEnd() != 0 && active == plan.parallelEnd()) {
        rejoinFlown = true;
        if (k.cancelOnRejoin && !cancelled) {
          fp::FpPtkOff();
          cancelled = true;
        }
      }
    });
    arrivals = 0;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST))
      if (s.payload.size() > 3 && s.payload[0] == nav::ADV_SLOT_ARRIVAL && s.payload[2] == 1 && s.payload[3] == 0)
        ++arrivals;
    if (arrivals > 0 && !arrived) arrived = p;
    if (arrived) ++after;
  }
  EXPECT_EQ(arrivals, 1) << "the arrival is announced once";
  EXPECT_TRUE(rejoinFlown || refused) << "the rejoin leg was never the active leg";
  EXPECT_EQ(cancelled, k.cancelOnRejoin);
  // Within a tenth of a mile, half the roll-in (4.6 s to the bank limit) of a rejoin turn that
  // ends short of the fix, and half a second's flight between samples, wherever the offset path
  // put the aircraft (an offset leg shorter than its turns leaves it beside the rejoin leg, and
  // it is steered straight at the fix). The arrival comes at most a second after the nearest
  // pass.
  const double perSecond = k.knots / 3600.0;
  EXPECT_LT(closest, 0.1 + 4.6 * perSecond / 2 + perSecond / 2) << "the aircraft never came to the last fix";
  ASSERT_TRUE(arrived.has_value()) << "no arrival announced";
  EXPECT_LT(NmApart(*arrived, c) - closest, perSecond + 0.07);
}

INSTANTIATE_TEST_SUITE_P(Rows, OffsetToTheEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           std::string n;
                           for (const char* q = info.param.what; *q; ++q)
                             if (std::isalnum(static_cast<unsigned char>(*q))) n += *q;
                           return n;
                         });

// A direct-to from close in, at 120 kt: to the plan's last fix from 0.5 nm on its bearing 225,
// heading 000 (the fix inside the circle of the turn towards it), and to a fix off the plan, 3 nm
// east of that last fix, from 0.8 nm on its bearing 200, heading 060. The aircraft passes as
// near the fix as a turn at the bank limit allows, "Arrival" is announced once as it passes,
// after which the unit no longer guides onwards (lateral guidance invalid) and the aircraft does
// not come back round to the fix.
struct CloseInCase {
  const char* what;
  bool offPlan;
  double nm, bearing, heading;
};
const CloseInCase kCloseInCases[] = {
    {"to the last fix from 0.5 nm on 225 heading 000", false, 0.5, 225.0, 0.0},
    {"to a fix off the plan from 0.8 nm on 200 heading 060", true, 0.8, 200.0, 60.0},
};

class DirectToCloseIn : public OffsetFlight, public ::testing::WithParamInterface<CloseInCase> {};

TEST_P(DirectToCloseIn, TheAircraftArrivesAsItPassesTheFix) {
  const CloseInCase& k = GetParam();
  SCOPED_TRACE(k.what);
  testsupport::SignalRecorder signals;
  const std::vector<Fix> r = route({6, 6}, {90});
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  const Fix c = k.offPlan ? PointAlong(r[2], 90.0, 3.0) : r[2], start = PointAlong(c, k.bearing, k.nm);
  map::SimSettings at;
  at.lat = start.lat;
  at.lon = start.lon;
  bool moved = false;
  exclusive([&] { moved = map::SimCtlSet(at); });
  ASSERT_TRUE(moved);
  ASSERT_NO_FATAL_FAILURE(simFly(k.heading, 120.0));
  run(2000);
  ASSERT_NEAR(NmApart(here(), c), k.nm, 0.1);
  int result = -1;
  exclusive([&] {
    db::WptRec w;
    if (k.offPlan) {
      db::UserWptText t;
      std::memcpy(t.ident, "#OFFX ", 6);
      db::DbKey key = 0;
      db::UserWptFind(&t, &key);
      if (key) db::UwptDelete(key, 1);
      w = testsupport::MakeUserWaypoint("#OFFX ", c.lat, c.lon);
    } else {
      db::UserWptText t;
      std::memcpy(t.ident, "#OFFC ", 6);
      db::DbKey key = 0;
      db::UserWptFind(&t, &key);
      db::GetWaypoint(&w, key);
    }
    result = fp::FpDirectToWpt(w);
  });
  ASSERT_GE(result, 0);
  const Fix from = here();
  double closest = 1e9, atArrival = -1;
  int arrivals = 0;
  for (int i = 0; i < 300; ++i) {
    run(1000);
    const double dist = NmApart(here(), c);
    closest = std::min(closest, dist);
    arrivals = 0;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST))
      if (s.payload.size() > 3 && s.payload[0] == nav::ADV_SLOT_ARRIVAL && s.payload[2] == 1 && s.payload[3] == 0)
        ++arrivals;
    if (arrivals > 0 && atArrival < 0) atArrival = dist;
  }
  EXPECT_EQ(arrivals, 1);
  // No turn at the bank limit (radius 0.49 nm at 120 kt), begun after a roll-in of 4.6 s, comes
  // nearer the fix than the circle it flies: within a tenth of a mile of it, further by as much
  // as the fix lies inside it, by half the roll-out where the turn ends at the fix, and by half
  // a second's flight between samples.
  const double radius = 120.0 * 120.0 / (68625.0 * std::tan(23.0 * kPi / 180.0)), perSecond = 120.0 / 3600.0;
  const Fix rolledIn = PointAlong(from, k.heading, 4.6 * perSecond);
  const double relative = std::remainder(CourseTo(rolledIn, c) - k.heading, 360.0);
  const double inside = radius - NmApart(PointAlong(rolledIn, k.heading + (relative < 0 ? -90.0 : 90.0), radius), c);
  EXPECT_LT(closest, std::max(0.0, inside) + 0.1 + 4.6 * perSecond / 2 + perSecond / 2);
  EXPECT_LT(atArrival - closest, perSecond + 0.07);
  uint32_t lateral = 1;
  exclusive([&] { lateral = nav::NavguiState().guidance.u32(nav::GuidanceData::kLateralValid); });
  EXPECT_EQ(lateral, 0u);
  EXPECT_GT(NmApart(here(), c), 5.0) << "the aircraft flies on past the fix";
}

INSTANTIATE_TEST_SUITE_P(Rows, DirectToCloseIn, ::testing::ValuesIn(kCloseInCases),
                         [](const ::testing::TestParamInfo<CloseInCase>& info) {
                           std::string n;
                           for (const char* q = info.param.what; *q; ++q)
                             if (std::isalnum(static_cast<unsigned char>(*q))) n += *q;
                           return n;
                         });

// A sharp turn onto a short last leg: A, B 6 nm north, C half a mile on from B at 150 degrees
// right, flown at 200 kt. The aircraft passes C abeam on its way to B and can come no nearer
// after the turn at B than the circle of that turn (at the bank limit) allows; "Arrival" is
// announced once, where it is nearest C, and the unit then guides no further.
TEST_F(OffsetFlight, ASharpTurnOntoAShortLastLegArrivesOnceWhereTheAircraftIsNearestTheFix) {
  testsupport::SignalRecorder signals;
  const std::vector<Fix> r = route({6, 0.5}, {150});
  const Fix b = r[1], c = r[2];
  ASSERT_NO_FATAL_FAILURE(makeActive(r));
  map::SimSettings at;
  at.lat = r[0].lat;
  at.lon = r[0].lon;
  bool moved = false;
  exclusive([&] { moved = map::SimCtlSet(at); });
  ASSERT_TRUE(moved);
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, 200.0));
  run(2000);
  ASSERT_LT(NmApart(here(), r[0]), 0.2);
  double closest = 1e9, atArrival = -1;
  int arrivals = 0;
  for (int i = 0; i < 400; ++i) {
    run(1000);
    const double dist = NmApart(here(), c);
    closest = std::min(closest, dist);
    arrivals = 0;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST))
      if (s.payload.size() > 3 && s.payload[0] == nav::ADV_SLOT_ARRIVAL && s.payload[2] == 1 && s.payload[3] == 0)
        ++arrivals;
    if (arrivals > 0 && atArrival < 0) atArrival = dist;
  }
  EXPECT_EQ(arrivals, 1);
  const double radius = 200.0 * 200.0 / (68625.0 * std::tan(23.0 * kPi / 180.0)), perSecond = 200.0 / 3600.0;
  const double inside = radius - NmApart(PointAlong(b, 90.0, radius), c);
  EXPECT_LT(closest, std::max(0.0, inside) + 0.1 + 4.6 * perSecond / 2 + perSecond / 2);
  EXPECT_LT(atArrival - closest, perSecond + 0.07);
  uint32_t lateral = 1;
  exclusive([&] { lateral = nav::NavguiState().guidance.u32(nav::GuidanceData::kLateralValid); });
  EXPECT_EQ(lateral, 0u);
}

// Without parallel track the same flight posts no such alert.
// A hold at B after a parallel track that ends abeam B: A, B 24 nm north, C 6 nm east of B; the
// hold at B on the inbound course 000 with 2 nm legs, turns to the right or left; the offset set
// on A - B at 1, 2, 5, 10 or 20 nm to either side and the aircraft put on it 1.5 nm before the
// point abeam B, at 180 kt (and once the offset cancelled half way back to B). The unit flies the
// rejoin leg from there back to B, comes over B within the bank-limited pass bound of the 90
// degree turn onto the rejoin leg, and enters the hold there (the guidance tells the executive
// its entry): from then on it stays within the racetrack's protected area, a turn's diameter
// round the racetrack (its outline worked out here on the local plane at B: the inbound straight
// ending at B, the turns of the bank-limited radius to the hold's side), until it is back at B.
class HoldAfterTheRejoin : public OffsetFlight, public ::testing::WithParamInterface<double> {};

TEST_P(HoldAfterTheRejoin, TheHoldIsEnteredAtItsFix) {
  constexpr double knots = 180.0, holdLegNm = 2.0;
  const double r = std::max(knots * knots / (68625.0 * std::tan(23.0 * kPi / 180.0)), knots / (3.0 * kPi / 180.0 * 3600.0));
  const double perSecond = knots / 3600.0;
  const double rollIn = std::min(knots / 5.0, 30.0) / 3.0;  // to the bank limit at 3 degrees a second
  const double passBound = r * (1.0 / std::cos(kPi / 4) - 1.0) + perSecond * (rollIn + 1.0) + 0.05;
  const std::vector<Fix> rt3 = route({24, 6}, {90});
  const Fix b = rt3[1];
  struct Row {
    double nm;
    int side;  // -1 left, 1 right
    uint32_t turnLeft;
    bool cancel;  // the offset cancelled half way along the rejoin leg
  };
  std::vector<Row> rows;
  for (const int side : {-1, 1})
    for (const uint32_t turnLeft : {0u, 1u}) rows.push_back({GetParam(), side, turnLeft, false});
  if (GetParam() == 10.0) rows.push_back({10.0, -1, 0u, true});
  for (const Row& row : rows) {
    const double nm = row.nm;
    const int side = row.side;
    const uint32_t turnLeft = row.turnLeft;
    SCOPED_TRACE(::testing::Message() << nm << " nm " << (side < 0 ? "left" : "right") << ", "
                                      << (turnLeft ? "left" : "right") << " turns" << (row.cancel ? ", cancelled" : ""));
    ASSERT_NO_FATAL_FAILURE(makeActive(rt3));
    ASSERT_NO_FATAL_FAILURE(simFly(0.0, knots));
    testsupport::SignalRecorder signals;
    double inbound = -1;
    uint32_t on = 0;
    exclusive([&] {
      db::WptRec w{};
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      for (int i = 0; i < plan.length(); ++i)
        if (plan.leg[i].type() == fp::NL_TF && NmApart(fixOf(plan.leg[i].to()), b) < 0.01) w = plan.leg[i].to();
      int16_t var = 0;  // whole degrees, west positive: magnetic = true + var
      db::MagVarAtPosition(w.lat, w.lon, nullptr, 1, &var);
      ASSERT_GE(fp::FpHoldAtWpt(w, static_cast<uint16_t>((var + 360) % 360), static_cast<float>(holdLegNm), 0, turnLeft), 0);
      on = fp::FpPtkOn(static_cast<int8_t>(side * nm));
      for (int i = 0; i < plan.length(); ++i)
        if (plan.leg[i].type() == fp::NL_HM) inbound = (plan.leg[i].course() & 0x7FFF) / 10.0;
    });
    ASSERT_EQ(on, 1u) << "the offset was refused";
    ASSERT_NEAR(std::remainder(inbound, 360.0), 0.0, 1.0) << "the hold's inbound course";
    const std::vector<std::pair<Fix, Fix>> legs = offsetLegs();
    ASSERT_EQ(legs.size(), 1u);
    const Fix abeam = legs[0].second;
    ASSERT_NEAR(NmApart(abeam, b), nm, 0.05) << "the offset ends abeam B";
    map::SimSettings at;
    const Fix start = PointAlong(abeam, CourseTo(abeam, legs[0].first), 1.5);
    at.lat = start.lat;
    at.lon = start.lon;
    bool moved = false;
    exclusive([&] { moved = map::SimCtlSet(at); });
    ASSERT_TRUE(moved);
    ASSERT_NO_FATAL_FAILURE(simFly(CourseTo(start, abeam), knots));

    // Local plane at B: u along the inbound course (B at 0), v across it to the hold's side.
    const double hs = turnLeft ? -1.0 : 1.0;
    const double kLat = 60.0, kLon = 60.0 * std::cos(b.lat * kPi / 180.0);
    const auto uv = [&](Fix p) { return std::pair<double, double>{(p.lat - b.lat) * kLat, hs * (p.lon - b.lon) * kLon}; };
    const auto offRacetrack = [&](Fix p) {
      const auto [u, v] = uv(p);
      const double cu = std::clamp(u, -holdLegNm, 0.0);
      return std::fabs(std::hypot(u - cu, v - r) - r);
    };
    // To B: 1.5 nm, the turn and the rejoin leg, with a minute to spare; then the entry and
    // back to B.
    const int toB = static_cast<int>((1.5 + nm + 2 * r) / perSecond) + 60;
    double nearest = 1e9, worst = 0;
    int reached = -1, back = -1;
    bool away = false;
    for (int i = 0; i < toB + 600 && back < 0; ++i) {
      run(1000);
      const Fix p = here();
      const double dB = NmApart(p, b);
      if (row.cancel && dB < nm / 2) {
        exclusive([] {
          if (fp::FpPtkIsOn() != 0) fp::FpPtkOff();
        });
      }
      if (reached < 0) {
        nearest = std::min(nearest, dB);
        if (nearest < passBound && dB > nearest + 0.05) reached = i;
        if (i > toB) break;
        continue;
      }
      worst = std::max(worst, offRacetrack(p));
      if (dB > 2.0) away = true;
      if (away && dB < passBound) back = i;
    }
    ASSERT_GE(reached, 0) << "B never reached; nearest " << nearest << " nm";
    EXPECT_LT(nearest, passBound);
    // The plain list's hold is the active leg, the offset over.
    uint32_t activeType = 0, offset = 1;
    exclusive([&] {
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      if (plan.activeLeg() >= 0) activeType = plan.leg[plan.activeLeg()].type();
      offset = fp::FpPtkIsOn();
    });
    EXPECT_EQ(activeType, static_cast<uint32_t>(fp::NL_HM));
    EXPECT_EQ(offset, 0u);
    // The guidance chose an entry as it came to B and told the executive.
    bool entry = false;
    for (const auto& st : signals.sent(nav::NAVEXE_SIG_GUIDANCE_STATE, rt::processType(rt::kNavexeProcess)))
      entry = entry || fp::SequenceStateRead(st.payload.data()).entryInProgress != 0;
    EXPECT_TRUE(entry) << "the hold was joined without an entry";
    EXPECT_GE(back, 0) << "not back at B after the entry";
    EXPECT_LT(worst, 2 * r) << "outside the racetrack's protected area";
    exclusive([] { fp::FpPtkOff(); });
  }
}

INSTANTIATE_TEST_SUITE_P(OffsetNm, HoldAfterTheRejoin, ::testing::Values(1.0, 2.0, 5.0, 10.0, 20.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(info.param)) + "nm";
                         });

TEST_F(OffsetFlight, WithoutParallelTrackNoEndIsAnnounced) {
  testsupport::SignalRecorder signals;
  ASSERT_NO_FATAL_FAILURE(makeActive(route({8, 20}, {90})));
  ASSERT_NO_FATAL_FAILURE(simFly(0.0, 300.0));
  run(300'000);
  for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST))
    EXPECT_FALSE(s.payload.size() > 2 && s.payload[0] == nav::SLOT_ARRIVAL && s.payload[2] == 1);
}

}  // namespace
