// The leg advisories of the whole unit on the virtual clock: the simulated aircraft in automatic
// track mode flies the Active plan, and the advisories it raises are read from the message
// signals the guidance sends. Times are checked against the distance to the fix worked out here
// with an independent geodesic (Vincenty) from the published position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "database/magvar.h"
#include "database/procs.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp_rows.h"
#include "flightplan/frm_to_nxt.h"
#include "map/sim_ctl.h"
#include "navigation/gps_status.h"
#include "navigation/leg_advisories.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "runtime/msg_slots.h"
#include "support/geodesic_reference.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "support/unit_fixture.h"

namespace {

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

struct Post {
  uint64_t t;
  int slot, action;
  std::string line1;
};

class AdvisoryFlight : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-advisory-flight")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  std::vector<Post> posts(int slot) const {
    std::vector<Post> out;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST)) {
      if (s.payload.size() < 4 || s.payload[0] != slot) continue;
      const char* l = reinterpret_cast<const char*>(s.payload.data() + 3);
      out.push_back({s.timeMs, s.payload[0], s.payload[2], std::string(l, strnlen(l, s.payload.size() - 3))});
    }
    return out;
  }
  uint64_t now() { return fw->scheduler().nowMs(); }
  // The published position, degrees.
  void position(double* lat, double* lon) {
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      *lat = degrees(g.lat());
      *lon = degrees(g.lon());
    });
  }
  testsupport::SignalRecorder signals;
};

// Zurich - KLO - WIL - Geneva with Geneva's ILS 05 (from BELKA) loaded: a discontinuity follows
// WIL. Flown from Zurich at 300 kt, the aircraft overshoots the short first leg and intercepts
// KLO-WIL. "DISCO Ahead" is counted down only over the last 20 s before WIL (1.67 nm), each
// count the time to WIL at 300 kt; at WIL the unit sequences into the discontinuity and posts
// "DISCONTINUITY" until a leg is made active again.
TEST_F(AdvisoryFlight, DiscoAheadCountsDownOverTheLastTwentySecondsAndTheDiscontinuityIsPosted) {
  db::WptRec wil, belka;
  exclusive([&] {
    fp::FpClearMod();
    ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSZH", {"KLO", "WIL"}, "LSGG"));
    const db::WptRec lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT);
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lsgg, db::APPR_ILS, "ILS 05", "BELKA"));
    fp::FpExecMod();
    wil = testsupport::FindWaypoint("WIL");
  });
  ASSERT_FALSE(HasFatalFailure());
  run(1000);  // the map page moves the aircraft to the origin and restarts the plans
  ASSERT_NO_FATAL_FAILURE(simFly(230.0, 300.0));

  // Once a second: the time to WIL at 300 kt by the independent geodesic, until WIL is passed.
  struct Sample {
    uint64_t t;
    double toWil;  // seconds
  };
  std::vector<Sample> samples;
  double closest = 1e9;
  for (int s = 0; s < 900; ++s) {
    run(1000);
    double lat = 0, lon = 0, nm = 0, az = 0;
    position(&lat, &lon);
    testsupport::VincentyInverse(lat, lon, degrees(wil.lat), degrees(wil.lon), &nm, &az);
    samples.push_back({now(), nm / 300.0 * 3600.0});
    closest = std::min(closest, nm);
    if (closest < 0.5 && nm > closest + 0.3) break;
  }
  ASSERT_LT(closest, 0.5) << "WIL was never reached";
  const auto toWilAt = [&](uint64_t t) {
    for (const Sample& s : samples)
      if (s.t >= t) return s.toWil;
    return samples.back().toWil;
  };
  const std::vector<Post> disco = posts(nav::ADV_SLOT_DISCO_AHEAD);
  ASSERT_FALSE(disco.empty()) << "no DISCO Ahead";
  EXPECT_EQ(disco.front().action, 1);
  EXPECT_GE(disco.front().t, samples.front().t + 200'000) << "raised " << disco.front().t / 1000 << " s in";
  int counts = 0, last = 100;
  for (const Post& p : disco) {
    if (p.action != 1) continue;
    int n = -1;
    if (std::sscanf(p.line1.c_str(), " in %d sec", &n) != 1) continue;
    ++counts;
    EXPECT_LE(n, 20);
    EXPECT_LT(n, last) << "not counted down";
    last = n;
    // The count is the time to WIL, within the second between samples and the turn's lead.
    EXPECT_NEAR(n, toWilAt(p.t), 2.0) << p.line1;
  }
  EXPECT_GE(counts, 15) << "a count for most of the last 20 s";

  // Past WIL: sequenced into the discontinuity, which is posted (once) and stays posted.
  run(5000);
  std::vector<Post> gap = posts(rt::ADV_SLOT_DISCONTINUITY);
  ASSERT_FALSE(gap.empty()) << "no DISCONTINUITY";
  EXPECT_EQ(gap.back().action, 1);
  run(30'000);
  EXPECT_EQ(posts(rt::ADV_SLOT_DISCONTINUITY).back().action, 1);
  // A leg made active again (direct to BELKA, the approach's first fix) clears it.
  int activated = -1;
  exclusive([&] {
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    for (int i = 0; i < plan.length(); ++i)
      if (std::strncmp(plan.leg[i].to().ident, "BELKA", 5) == 0) belka = plan.leg[i].to();
    activated = fp::FpDirectToWpt(belka);
  });
  ASSERT_GE(activated, 0);
  run(3000);
  gap = posts(rt::ADV_SLOT_DISCONTINUITY);
  EXPECT_EQ(gap.back().action, 0);
}

// A hold made at a waypoint of the Active plan from the Direct-To page, with its inbound course
// entered magnetic:
// where the variation is several degrees east or west, the plan row, the leg line (inbound and
// outbound) and the turn advisory all show the course entered.
struct HoldCase {
  const char* ident;
  double lat, lon;
  int west;  // the variation's sign there: 1 west, -1 east
  uint16_t inbound;
};
// The case by its fix (as ctest names it: the same on every build).
void PrintTo(const HoldCase& c, std::ostream* os) { *os << (c.ident + 1); }
class HoldCourse : public AdvisoryFlight, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldCourse, TheRowTheLegLineAndTheAdvisoryShowTheMagneticCourseEntered) {
  const HoldCase c = GetParam();
  exclusive([&] {
    // A plan of user waypoints through the hold's fix.
    const std::string tag(c.ident);
    const std::string a = tag + "A ", f = tag + "B ", z = tag + "C ";
    std::vector<db::WptRec> made;
    ASSERT_TRUE(testsupport::MakeUserActivePlan(
        {{a.c_str(), c.lat - 0.1, c.lon}, {f.c_str(), c.lat, c.lon}, {z.c_str(), c.lat, c.lon + 0.15}}, &made));
    const db::WptRec w = made[1];
    int16_t v = 0;
    db::MagVarAtPosition(w.lat, w.lon, &w.key, 1, &v);
    ASSERT_GE(v * c.west, 5) << "variation " << v << " at " << c.ident;
    ASSERT_GE(fp::FpHoldAtWpt(w, c.inbound, 1.0f, 1, 2), 0);

    fp::FlightSlot& slot = fp::FpSlot(fp::FP_ACT);
    const fp::NavPlan& plan = slot.nav();
    int hold = -1;
    for (int i = 0; i < plan.length(); ++i)
      if (plan.leg[i].type() == fp::NL_HM) hold = i;
    ASSERT_GT(hold, 0);

    // The plan row.
    static fp::FpRow rows[fp::kFpMaxRows];
    uint8_t count = 0, revision = 0;
    fp::FpBuildRows(fp::FP_ACT, rows, &count, &revision);
    int seen = 0;
    for (int i = 0; i < count; ++i)
      if (rows[i].frmt == fp::FR_HM) {
        ++seen;
        EXPECT_EQ(rows[i].trueCrs, 0u);
        EXPECT_EQ((rows[i].ang1 + 5) / 10 % 360, c.inbound) << "row course";
      }
    EXPECT_EQ(seen, 1);

    // The leg line with the hold active: outbound, then inbound.
    static fp::NavPlan copy;
    copy = plan;
    copy.setActiveLeg(static_cast<int16_t>(hold));
    char want[8];
    for (const uint8_t index : {uint8_t{1}, uint8_t{3}}) {
      fp::NavexeState st;
      st.phase = fp::SEG_END;
      st.segIndex = index;
      fp::FrmToNxtBuild(&copy, &st, nullptr);
      const fp::FrmToNxtLine& line = fp::FrmToNxtLastLine();
      const int shown = index == 1 ? (c.inbound + 180) % 360 : c.inbound;
      std::snprintf(want, sizeof want, "C%03d%c", shown, fp::FTN_DEG_MAG);
      EXPECT_EQ(std::string(line.from, strnlen(line.from, sizeof line.from)), want) << "segment " << +index;
    }

    // The advisory for the hold ahead.
    nav::AdvisoryState adv;
    nav::SetTurnTextData(adv, plan, hold - 1);
    EXPECT_EQ(adv.turn.shownCourse & 0x8000, 0);
    EXPECT_EQ((adv.turn.shownCourse + 5) / 10 % 360, c.inbound) << "advisory course";
  });
}

INSTANTIATE_TEST_SUITE_P(EastAndWest, HoldCourse,
                         ::testing::Values(HoldCase{"#HE1", 45.0, -121.0, -1, 357},
                                           HoldCase{"#HE2", 47.6, -122.3, -1, 117},
                                           HoldCase{"#HW1", 42.0, -70.0, 1, 3},
                                           HoldCase{"#HW2", 64.0, -20.0, 1, 250}));

}  // namespace
