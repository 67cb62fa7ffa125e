// The sample database's arc and turn approaches flown through the whole unit on the virtual clock:
// each is loaded on the procedures page into a plan to its airport and executed, the pilot goes
// direct to its initial approach fix from 3 nm out on the first leg's course, and the simulated
// aircraft flies it in automatic track mode at 150 kt to the end of the missed approach (brought
// down to 1000 ft at the missed approach point and climbing after it, so that the climb leg is
// flown). Once a second the position, the active leg, the CDI full scale and the flight mode are
// sampled.
//
// Reference values, worked out with an independent WGS-84 geodesic (Vincenty's inverse method)
// from the open data's positions, not from the unit's routines:
//   LOWL VOR 09: the Linz VOR at 48.229711 N 14.103156 E, the arc's radius 10.0 nm (its fixes
//   LNZ10, radial 020.0, and HAMAG, radial 266.8, lie 10.0068 nm out), flown left;
//   EDRY RNAV 17: the centre fix FM053 at 49.447944 N 8.326422 E, the radius 2.5096 nm (to the
//   arc's end FM050, radial 077.9; its start FM045 lies 2.5126 nm out on radial 335.0), flown
//   right; the final from FM050 to the threshold of 17 at 49.308108 N 8.449028 E;
//   LFST NDB 23: the beacon SE at 48.58829 N 7.714723 E, 3.917 nm from the threshold of 23 at
//   48.545491 N 7.640529 E on 229.03 true.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "../support/geodesic_reference.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "plan_drive.h"
#include "support/needs.h"

namespace sim {
namespace {

using fptest::wpt;

std::string ident(const db::WptRec& w) {
  std::string s(w.ident, strnlen(w.ident, sizeof w.ident));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
double angleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// One approach to fly: where it is chosen on the page and where the flight starts.
struct Approach {
  const char* airport;
  const char* typeLine;  // the line key of the approach type (nullptr: the GPS approaches shown first)
  const char* iaf;       // the transition (the first entry after "Vectors") and the fix flown direct to
  double iafLat, iafLon;
  double firstCourse;    // true course of the approach's first leg at the fix
  int seconds;           // flown this long
};

// A leg as the navigation executive flies it.
struct Leg {
  uint32_t type;
  std::string to;
  bool operator==(const Leg&) const = default;
};

struct Sample {
  double lat, lon;
  Leg leg;
  uint32_t cdiX100;
  uint8_t mode;
  uint32_t phase = 0, segIndex = 0;  // the guidance's segment phase and index on the leg
};

class ApproachFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaitForPlans(d)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  bool waitForText(const char* text, uint64_t timeoutMs) {
    for (uint64_t t = 0; t <= timeoutMs; t += 1000) {
      if (textOnScreen(d.frame(), text)) return true;
      d.wait(1000);
    }
    return false;
  }
  void press(const char* key, int times = 1) {
    d.key(key, times);
    d.wait(300);
  }

  // Zurich to the approach's airport as the Active plan; the approach by its first transition
  // chosen on the procedures page, loaded and executed; direct to its initial approach fix.
  void load(const Approach& a) {
    exclusive([&] {
      fp::FpClearMod();
      ASSERT_NE(fp::SetOrigin(fp::FP_MOD, wpt("LSZH", db::WPT_AIRPORT)), fp::kNoLeg);
      ASSERT_NE(fp::SetDestination(fp::FP_MOD, wpt(a.airport, db::WPT_AIRPORT)), fp::kNoLeg);
      fp::FpExecMod();
    });
    ASSERT_TRUE(waitForText("DB Effective Dates", 120'000));
    d.key("CLR");
    ASSERT_TRUE(waitForText("DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
    press("SOFT2");  // PROC
    d.wait(1000);
    press("LINE4");  // the destination's approaches
    if (a.typeLine) press(a.typeLine);
    press("LARGE_CW");  // the transition field
    press("SMALL_CW");  // the first transition
    press("ENT");       // loaded into the Modified plan
    press("MAP");
    press("SOFT2");
    press("SOFT2");
    ASSERT_TRUE(textOnScreen(d.frame(), "Replace Active")) << describeScreenTexts(d.frame());
    press("ENT");
    d.wait(1000);

    // 3 nm out on the first leg's course, flown by hand until the direct-to.
    double lat = 0, lon = 0, az = 0;
    testsupport::VincentyDirect(a.iafLat, a.iafLon, std::fmod(a.firstCourse + 180, 360), 3 * 1852.0, &lat, &lon, &az);
    map::SimSettings sim;
    sim.lat = lat;
    sim.lon = lon;
    sim.track = a.firstCourse;
    sim.speed = 150;
    sim.altitude = 5000;
    sim.autoTrack = 0;
    ASSERT_TRUE(d.setSim(sim));
    d.wait(1000);
    int direct = -1;
    exclusive([&] {
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      db::WptRec iaf;
      for (int i = 0; i < plan.length() && !iaf.key; ++i)
        if (ident(plan.leg[i].to()) == a.iaf) iaf = plan.leg[i].to();
      static fp::FpRow rows[fp::kFpMaxRows];
      uint8_t count = 0, revision = 0;
      fp::FpBuildRows(fp::FP_ACT, rows, &count, &revision);
      int byOwner = 0;
      const uint8_t n = fp::FpFindWpt(iaf, &byOwner);
      direct = fp::FpDirectToLeg(n, byOwner, revision);
    });
    ASSERT_GE(direct, 0);
    map::SimSettings automatic;
    automatic.autoTrack = 1;
    ASSERT_TRUE(d.setSim(automatic));
  }

  // Flies on, a sample a second. At the missed approach point the aircraft is brought down to
  // 1000 ft; on the climb leg after it, it climbs.
  std::vector<Sample> fly(int seconds) {
    std::vector<Sample> out;
    bool low = false, climbing = false;
    for (int t = 0; t < seconds; ++t) {
      d.wait(1000);
      const auto p = d.position();
      EXPECT_TRUE(p);
      if (!p) break;
      Sample s{p->lat, p->lon, {}, 0, 0};
      bool atMap = false;
      exclusive([&] {
        const nav::NavexeData& n = nav::NavexeState();
        const int a = n.plan.activeLeg();
        if (a >= 0 && a < n.plan.length()) {
          const fp::NavLeg& l = n.plan.leg[a];
          s.leg = {l.type(), l.type() == fp::NL_CA ? "" : ident(l.to())};
          atMap = (l.legFlags() & fp::NLF_MAP) != 0;
        }
        s.cdiX100 = n.cdiScaleX100;
        s.mode = n.flightMode;
        s.phase = n.seqMsg.phase;
        s.segIndex = n.seqMsg.segIndex;
      });
      out.push_back(s);
      map::SimSettings alt;
      if (atMap && !low) {
        low = true;
        alt.altitude = 1000;
        EXPECT_TRUE(d.setSim(alt));
      } else if (s.leg.type == fp::NL_CA && !climbing) {
        climbing = true;
        alt.altitude = 6000;
        EXPECT_TRUE(d.setSim(alt));
      }
    }
    return out;
  }

  // The legs in the order they were active, each once.
  static std::vector<Leg> sequence(const std::vector<Sample>& samples) {
    std::vector<Leg> legs;
    for (const Sample& s : samples)
      if (legs.empty() || !(legs.back() == s.leg)) legs.push_back(s.leg);
    return legs;
  }

  SimDriver d;
};

// A DME arc: LNZ10 left round the Linz VOR at 10.0 nm to HAMAG, then in on the 267 radial over
// the VOR to runway 09; the missed approach climbs on the runway's course and goes back to the VOR.
TEST_F(ApproachFlight, TheDmeArcIsHeldOnItsRadiusAndEveryLegIsSequenced) {
  constexpr double kVorLat = 48.229711, kVorLon = 14.103156, kRadius = 10.0, kEndRadial = 266.8;
  // The arc's start tangent at LNZ10 (radial 020, turning left): 290 true.
  const Approach a{"LOWL", "LINE4", "LNZ10", 48.386293, 14.188734, 290, 1200};
  ASSERT_NO_FATAL_FAILURE(load(a));
  const std::vector<Sample> samples = fly(a.seconds);

  const std::vector<Leg> expected = {{fp::NL_DF, "LNZ10"}, {fp::NL_AF, "HAMAG"}, {fp::NL_TF, "LNZ"},
                                     {fp::NL_TF, "RW09"},  {fp::NL_CA, ""},      {fp::NL_DF, "LNZ"}};
  EXPECT_EQ(sequence(samples), expected);

  // On the arc, up to the fly-by turn onto the final at its end (about 5 degrees of arc at 150 kt):
  // within 0.05 nm of the radius.
  int onArc = 0;
  double first = -1, last = -1, worst = 0;
  for (const Sample& s : samples) {
    if (s.leg.type != fp::NL_AF) continue;
    double r = 0, radial = 0;
    testsupport::VincentyInverse(kVorLat, kVorLon, s.lat, s.lon, &r, &radial);
    if (first < 0) first = radial;
    last = radial;
    if (std::fmod(radial - kEndRadial + 360, 360.0) < 8) continue;
    worst = std::max(worst, std::fabs(r - kRadius));
    EXPECT_NEAR(r, kRadius, 0.05) << "radial " << radial;
    ++onArc;
  }
  // The arc leg is flown from its start to its end: 113 degrees, 19.7 nm, about 470 s.
  EXPECT_LT(angleApart(first, 20.0), 3.0) << first;
  EXPECT_LT(angleApart(last, kEndRadial), 3.0) << last;
  EXPECT_GT(onArc, 420);
  RecordProperty("arc_worst_nm", std::to_string(worst));

  // A VOR approach: the unit stays in terminal mode (approach mode is for RNAV approaches), with
  // a terminal full scale of at most 1.0 nm.
  for (const Sample& s : samples) {
    EXPECT_EQ(s.mode, nav::FM_TERMINAL);
    EXPECT_LE(s.cdiX100, 100u);
  }
}

// A radius-to-fix turn: FM045 right round FM053 to FM050 on the final of runway 17 (the final
// approach fix), down the final to the threshold, the climb on 163 and back to FM053.
TEST_F(ApproachFlight, TheRadiusToFixTurnIsHeldOnItsRadiusAndTheFinalScaleNarrows) {
  constexpr double kCentreLat = 49.447944, kCentreLon = 8.326422, kRadius = 2.5096;
  constexpr double kThrLat = 49.308108, kThrLon = 8.449028;
  // The arc's start tangent at FM045 (radial 335.0, turning right): 065 true.
  const Approach a{"EDRY", nullptr, "FM045", 49.48585, 8.29925, 65, 600};
  ASSERT_NO_FATAL_FAILURE(load(a));
  const std::vector<Sample> samples = fly(a.seconds);

  const std::vector<Leg> expected = {
      {fp::NL_DF, "FM045"}, {fp::NL_RF, "FM050"}, {fp::NL_TF, "RW17"}, {fp::NL_CA, ""}, {fp::NL_DF, "FM053"}};
  EXPECT_EQ(sequence(samples), expected);

  // The whole turn within 0.05 nm of its radius: it is tangent to the final, with no turn after it.
  int onArc = 0;
  double first = -1, last = -1, worst = 0;
  for (const Sample& s : samples) {
    if (s.leg.type != fp::NL_RF) continue;
    double r = 0, radial = 0;
    testsupport::VincentyInverse(kCentreLat, kCentreLon, s.lat, s.lon, &r, &radial);
    if (first < 0) first = radial;
    last = radial;
    worst = std::max(worst, std::fabs(r - kRadius));
    EXPECT_NEAR(r, kRadius, 0.05) << "radial " << radial;
    ++onArc;
  }
  // 103 degrees of a 2.51 nm radius: 4.5 nm, about 108 s.
  EXPECT_LT(angleApart(first, 335.0), 4.0) << first;
  EXPECT_LT(angleApart(last, 77.9), 4.0) << last;
  EXPECT_GT(onArc, 95);
  RecordProperty("rf_worst_nm", std::to_string(worst));

  // Between the final approach fix and the threshold (the missed approach point), a few seconds
  // past the fix: approach mode and the angular full scale, tan 2 degrees x (distance to the
  // threshold + 1.6458 nm), at most 0.30 nm. The final is 9.23 nm, so the scale is 0.30 down to
  // 6.95 nm out and 0.07 nm at the threshold.
  const double tan2 = std::tan(2.0 * M_PI / 180.0);
  int onFinal = 0, pastFaf = 0;
  for (const Sample& s : samples) {
    if (!(s.leg == Leg{fp::NL_TF, "RW17"})) continue;
    if (++pastFaf <= 3) continue;
    double toThr = 0, az = 0;
    testsupport::VincentyInverse(s.lat, s.lon, kThrLat, kThrLon, &toThr, &az);
    const double expected = std::min(0.30, tan2 * (toThr + 1.6457884684539381));
    EXPECT_EQ(s.mode, nav::FM_APPROACH) << toThr << " nm out";
    EXPECT_NEAR(s.cdiX100 / 100.0, expected, 0.011) << toThr << " nm out";
    ++onFinal;
  }
  EXPECT_GT(onFinal, 200);  // 9.2 nm at 150 kt: 221 s
  // Before the final approach fix and in the missed approach: not narrower than the approach's
  // 0.30 nm nor wider than the terminal 1.0 nm, and not in approach mode once the climb leg flies.
  for (const Sample& s : samples) {
    if (s.leg == Leg{fp::NL_TF, "RW17"}) continue;
    EXPECT_GE(s.cdiX100, 30u);
    EXPECT_LE(s.cdiX100, 100u);
    if (s.leg.type == fp::NL_CA || s.leg == Leg{fp::NL_DF, "FM053"}) {
      EXPECT_EQ(s.mode, nav::FM_TERMINAL);
    }
  }
}

// A procedure turn: out from the beacon SE on the reciprocal of the final course, the turn
// within its 10 nm limit, back in over SE on the final to runway 23.
TEST_F(ApproachFlight, TheProcedureTurnIsFlownWithinItsLimitAndLeftForTheFinal) {
  constexpr double kNdbLat = 48.58829, kNdbLon = 7.714723, kThrLat = 48.545491, kThrLon = 7.640529;
  constexpr double kFinal = 229.03;
  // From the south-west, over the runway, towards the beacon: on the outbound course already.
  const Approach a{"LFST", "LINE5", "SE", kNdbLat, kNdbLon, 49, 900};
  ASSERT_NO_FATAL_FAILURE(load(a));
  const std::vector<Sample> samples = fly(a.seconds);

  const std::vector<Leg> expected = {{fp::NL_DF, "SE"}, {fp::NL_PI, ""},      {fp::NL_CF, "SE"},
                                     {fp::NL_TF, "RW23"}, {fp::NL_CA, ""}, {fp::NL_DF, "SE"}};
  EXPECT_EQ(sequence(samples), expected);

  // The turn: out beyond the beacon on the side away from the runway, never past the limit.
  double farthest = 0;
  for (const Sample& s : samples) {
    if (s.leg.type != fp::NL_PI && !(s.leg == Leg{fp::NL_CF, "SE"})) continue;
    double r = 0, brg = 0;
    testsupport::VincentyInverse(kNdbLat, kNdbLon, s.lat, s.lon, &r, &brg);
    EXPECT_LT(r, 10.0);
    if (r > farthest) farthest = r;
    if (r > 1.0) {
      EXPECT_LT(angleApart(brg, kFinal - 180), 60.0) << r << " nm out on " << brg;
    }
  }
  EXPECT_GT(farthest, 2.0);

  // The pattern, worked out on a flat earth at 150 kt and a 23 degree bank (radius 0.772 nm) from the
  // final's own course (227 magnetic, made true by the unit's variation: the inbound track flown on
  // the course-to-fix leg from 2.5 to 1 nm before the beacon): one minute (2.5 nm) outbound on its
  // reciprocal, a left turn onto the reciprocal less 45 degrees for one more minute, then a right
  // turn of 165 degrees until the track is within 60 degrees of the final, where the intercept
  // takes over. Farthest point 5.74 nm from SE, 1.99 nm left of the outbound line; the limit is the
  // leg's 10 nm less 1 nm.
  constexpr double kRightTurn = 165.0, kFarthest = 5.74, kLeft = 1.99, kLimit = 9.0;
  const Sample *from = nullptr, *to = nullptr;
  for (const Sample& s : samples) {
    if (!(s.leg == Leg{fp::NL_CF, "SE"})) continue;
    double r = 0, brg = 0;
    testsupport::VincentyInverse(kNdbLat, kNdbLon, s.lat, s.lon, &r, &brg);
    if (r < 2.5 && r > 1.0) (from ? to : from) = &s;
  }
  ASSERT_TRUE(from && to);
  double inbound = 0, dist = 0;
  testsupport::VincentyInverse(from->lat, from->lon, to->lat, to->lon, &dist, &inbound);
  EXPECT_NEAR(inbound, 230.0, 1.5);  // 227 magnetic, about 3 degrees of east variation
  const double outbound = inbound - 180, away = outbound - 45;

  std::vector<uint32_t> steps;
  double left = 0, right = 0, turned = 0, patternFarthest = 0, prevTrack = 0;
  int awaySamples = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const Sample &s = samples[i], &p = samples[i - 1];
    if (s.leg.type != fp::NL_PI || s.phase != fp::SEG_END) continue;
    if (steps.empty() || steps.back() != s.segIndex) steps.push_back(s.segIndex);
    double r = 0, brg = 0, step = 0, track = 0;
    testsupport::VincentyInverse(kNdbLat, kNdbLon, s.lat, s.lon, &r, &brg);
    testsupport::VincentyInverse(p.lat, p.lon, s.lat, s.lon, &step, &track);
    const double off = r * std::sin((brg - outbound) * M_PI / 180.0);  // right of the outbound line
    left = std::max(left, -off);
    right = std::max(right, off);
    patternFarthest = std::max(patternFarthest, r);
    // The straight away from the outbound course, and from its end the turn to the final, summed
    // second by second (positive to the right).
    if (s.segIndex == 2 && angleApart(track, away) < 1.0) {
      ++awaySamples;
      turned = 0;
    } else if (s.segIndex >= 2 && awaySamples > 0) {
      turned += std::remainder(track - prevTrack, 360.0);
    }
    prevTrack = track;
  }
  EXPECT_EQ(steps, (std::vector<uint32_t>{1, 2, 3}));  // the 45-degree turn, the leg away, the 180
  EXPECT_GT(awaySamples, 30);  // seconds within 1 degree of it, of the 60 s less the turns at its ends
  EXPECT_NEAR(turned, kRightTurn, 4.0);  // to the right: positive
  EXPECT_NEAR(left, kLeft, 0.1);
  EXPECT_LT(right, 0.05);
  EXPECT_NEAR(patternFarthest, kFarthest, 0.1);
  EXPECT_LT(farthest, kLimit);

  // Left for the final: from 1 nm before the beacon (inbound) to the threshold, within 0.1 nm of
  // the line from SE to the threshold.
  int onFinal = 0;
  for (const Sample& s : samples) {
    if (!(s.leg == Leg{fp::NL_CF, "SE"}) && !(s.leg == Leg{fp::NL_TF, "RW23"})) continue;
    double r = 0, brg = 0, toThr = 0, az = 0;
    testsupport::VincentyInverse(kNdbLat, kNdbLon, s.lat, s.lon, &r, &brg);
    testsupport::VincentyInverse(s.lat, s.lon, kThrLat, kThrLon, &toThr, &az);
    if (r > 1.0 && s.leg.type == fp::NL_CF) continue;
    if (toThr < 0.3) continue;
    const double off = r * std::sin((brg - (s.leg.type == fp::NL_CF ? kFinal + 180 : kFinal)) * M_PI / 180.0);
    EXPECT_LT(std::fabs(off), 0.1) << r << " nm from SE on " << brg;
    ++onFinal;
  }
  EXPECT_GT(onFinal, 100);  // 4.9 nm at 150 kt: 118 s
  for (const Sample& s : samples) {
    EXPECT_EQ(s.mode, nav::FM_TERMINAL);
    EXPECT_LE(s.cdiX100, 100u);
  }
}

}  // namespace
}  // namespace sim
