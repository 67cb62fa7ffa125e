// Sequencing held by the pilot (SUSP) in the turn at a fix on the way, through the whole unit and
// its keys on the virtual clock: the flight scenarios' Active plan WPTA -> WPTB -> WPTC (a right
// turn of 90 degrees at WPTB) flown by the simulator in automatic track mode. Positions are checked
// against the test's own Vincenty figures (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "flightplan/fp_ops.h"
#include "navigation/p_navexe.h"
#include "support/geodesic_reference.h"
#include "support/plan_flight.h"

namespace sim {
namespace {

using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

class HeldTurnFlight : public testsupport::PlanFlightTest {
 protected:
  std::string activeTo() {
    return exclusive([] {
      const nav::NavexeData& x = nav::NavexeState();
      const int a = x.plan.activeLeg();
      if (a < 0 || a >= x.plan.length()) return std::string();
      std::string id = x.plan.leg[a].to().ident;
      if (!id.empty() && id[0] == '#') id.erase(0, 1);
      while (!id.empty() && (id.back() == ' ' || id.back() == 0)) id.pop_back();
      return id;
    });
  }
  double track() {
    return exclusive([] { return nav::PositiState().published.trueTrack() / 10.0; });
  }
};

// At 140 kt on the leg to WPTB, the pilot presses SUSP in the turn onto the leg to WPTC, 0.4 nm
// from WPTB: held there, the aircraft goes by WPTB inside the turn (the corner a turn of 90 degrees
// at the bank limit cuts, 0.31 nm, and its roll-in) and is flown round to come back over it. SUSP
// pressed again 20 s later, on the way round: WPTB, come by as near as the turn onto the next leg
// passes it, is left at once (the leg to WPTC active within 3 s), not flown back to; WPTC is then
// flown to and arrived at.
TEST_F(HeldTurnFlight, AFixGoneByInTheTurnIsLeftAsSequencingResumes) {
  const double kt = 140;
  place(PointAlong(kB, 180.0, 4.0), 0.0, 0);
  d.key("DTO");
  d.wait(1500);
  ASSERT_TRUE(shows("FlyLeg")) << describeScreenTexts(d.frame());
  d.key("LARGE_CCW", 15);
  d.wait(300);
  d.key("LARGE_CW");  // the row of the leg to WPTB
  d.wait(500);
  d.key("LINE4");  // FlyLeg
  d.wait(1500);
  ASSERT_EQ(activeTo(), "WPTB");
  speed(kt);
  bool near = false;
  for (int i = 0; i < 2000 && !near; ++i) {
    d.wait(100);
    near = NmApart(here(), kB) <= 0.4;
  }
  ASSERT_TRUE(near) << "never 0.4 nm from WPTB";
  ASSERT_GT(track(), 8.0) << "not turning onto the leg to WPTC";
  ASSERT_EQ(activeTo(), "WPTB");
  d.key("SUSP");
  d.wait(200);
  ASSERT_EQ(seqMode(), nav::SEQ_SUSP);
  double closest = 1e9;
  for (int i = 0; i < 200; ++i) {
    d.wait(100);
    closest = std::min(closest, NmApart(here(), kB));
  }
  // The bound of a turn of 90 degrees at 140 kt: r (1 / cos 45 - 1), r the standard-rate radius
  // (0.74 nm, wider than 23 degrees of bank), the roll-in (4.6 s), a second's flight and 0.05 nm.
  const double r = kt / (60.0 * M_PI), bound = r * (std::sqrt(2.0) - 1.0) + kt / 3600.0 * 5.6 + 0.05;
  ASSERT_LT(closest, bound) << "WPTB not come by in the turn";
  ASSERT_EQ(activeTo(), "WPTB") << "WPTB left while held";
  d.key("SUSP");
  double leftS = -1;
  for (int i = 0; i < 600 && leftS < 0; ++i) {
    d.wait(100);
    if (activeTo() == "WPTC") leftS = (i + 1) / 10.0;
  }
  ASSERT_EQ(seqMode(), nav::SEQ_AUTO);
  ASSERT_GE(leftS, 0) << "WPTB not left in 60 s";
  EXPECT_LT(leftS, 3.0) << "WPTB, come by " << closest << " nm off, left " << leftS << " s after SUSP";
  // On to WPTC and 30 s past its countdown and arrival.
  int arrivalAt = -1;
  double closestC = 1e9;
  for (int i = 0; i < 400 && (arrivalAt < 0 || i < arrivalAt + 30); ++i) {
    d.wait(1000);
    closestC = std::min(closestC, NmApart(here(), kC));
    if (arrivalAt < 0 && shows("Arrival")) arrivalAt = i;
  }
  EXPECT_GE(arrivalAt, 0) << "no arrival at WPTC; nearest " << closestC << " nm";
  EXPECT_LT(closestC, 0.1);
}

}  // namespace
}  // namespace sim
