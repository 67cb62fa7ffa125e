// The NAV console on a damaged plan copy: a length beyond the leg table and element counts beyond
// the five of a segment are listed only as far as the records go (the sanitizers watch the reads).
#include "navigation/nav_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/console.h"

namespace nav {
namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(NavConsole, ListingsStopAtTheLegTableAndTheFiveElements) {
  auto plan = std::make_unique<fp::NavPlan>();
  std::memset(plan.get(), 0xFF, sizeof *plan);  // every count and index at its largest
  plan->setLength(255);
  plan->setActiveLeg(3);
  fp::SequenceState seq;
  seq.phase = 7;
  auto leg = std::make_unique<GuidanceLeg>();
  NavConsoleInit(plan.get(), &seq, leg.get());
  EXPECT_TRUE(rt::ConsoleHasCommand("NAV"));

  const std::string act = NavConsoleRun("ACT 0 1000");
  EXPECT_EQ(count(act, "\r\n"), 1u + fp::kNavLegs + 1u) << "header, the 160 legs of the table, END OF PLAN";
  EXPECT_EQ(count(NavConsoleRun("DATA 150"), "\r\n"), 1u + 10u + 1u);
  EXPECT_EQ(count(NavConsoleRun("ACT 500 3"), "\r\n"), 2u) << "a start beyond the table lists no leg";
  // Begin and end segment: a line each, and two lines per element, at most five elements.
  EXPECT_EQ(count(NavConsoleRun("TRANS"), "\r\n"), 1u + 2u * (1u + 2u * 5u));
  EXPECT_EQ(count(NavConsoleRun("TRANS 3 2"), "\r\n"), 1u + 2u * (1u + 2u * 2u));
  EXPECT_EQ(NavConsoleRun("TRANS 160"), "No such leg\r\n");
  EXPECT_NE(NavConsoleRun("STATE").find("Phase ?"), std::string::npos);
  EXPECT_EQ(NavConsoleRun(""), "No Command\r\n");
  EXPECT_EQ(NavConsoleRun("ACTIVATE"), "\r\nCommand 'ACTIVATE' is not recognized - enter 'HELP' for help\r\n");
  NavConsoleInit(nullptr, nullptr, nullptr);  // the records go with this test
}

// Leg courses print in degrees, the true-course bit as " T" (a true 000 is 0x8000, not 3276.8).
TEST(NavConsole, ActPrintsLegCoursesInDegrees) {
  auto plan = std::make_unique<fp::NavPlan>();
  std::memset(plan.get(), 0, sizeof *plan);
  plan->setLength(3);
  plan->leg[0].setCourse(0x8000);
  plan->leg[1].setCourse(1234);
  plan->leg[2].setCourse(0x8000 | 3599);
  fp::SequenceState seq;
  auto leg = std::make_unique<GuidanceLeg>();
  NavConsoleInit(plan.get(), &seq, leg.get());
  const std::string act = NavConsoleRun("ACT 0 3");
  EXPECT_NE(act.find("Crs   0.0 T "), std::string::npos) << act;
  EXPECT_NE(act.find("Crs 123.4 "), std::string::npos) << act;
  EXPECT_NE(act.find("Crs 359.9 T "), std::string::npos) << act;
  EXPECT_EQ(act.find("3276"), std::string::npos) << act;
  NavConsoleInit(nullptr, nullptr, nullptr);
}

TEST(NavConsole, XyzGoesToTheEarthCentredFrameAndBack) {
  NavConsoleInit(nullptr, nullptr, nullptr);
  // On the equator at the prime meridian, 100 m up: X = a + 100, Y = Z = 0.
  const std::string out = NavConsoleRun("XYZ 0 0 100");
  EXPECT_NE(out.find("ECEF X: 6378237.0"), std::string::npos) << out;
  const size_t at = out.find("ECEF Lat: 0.000000 ECEF Lon: 0.000000 ECEF Ht: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NEAR(std::stod(out.substr(at + 47)), 100.0, 0.01);
  EXPECT_EQ(NavConsoleRun("ACT"), "") << "no plan handed over: nothing to list";
  EXPECT_EQ(NavConsoleRun("VNAV"), "VNAV not valid for active nav route\r\n");
}

}  // namespace
}  // namespace nav
