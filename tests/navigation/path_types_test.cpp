#include "navigation/path_types.h"
#include "navigation/sim_data.h"

#include <gtest/gtest.h>

namespace {

// The segments sit at their fixed places inside a nav leg, and their fields at their byte
// offsets, so that copies of whole legs carry them unchanged.
TEST(PathTypes, SegmentsAndElementsSitAtTheirByteOffsets) {
  fp::NavLeg leg{};
  nav::PathSegment& end = nav::EndPath(leg);
  end.setTransType(nav::TT_HOLD);
  EXPECT_EQ(leg.u32(fp::NavLeg::kPathTypeWord), 5u);

  nav::PathElement& e = nav::BeginPath(leg).element(0);
  e.setTurnDir(nav::TURN_RIGHT);
  EXPECT_EQ(leg.u32(85) & 3u, 2u);  // the first element's turn direction, as the leg texts read it

  nav::PathElement& e2 = nav::BeginPath(leg).element(2);
  e2.setTo(0x11223344, -5);
  EXPECT_EQ(leg.b[42 + 1 + 2 * 85 + 13], 0x44);
  EXPECT_EQ(nav::BeginPath(leg).element(2).toLon(), -5);
  e2.setDist(2.5f);
  EXPECT_EQ(sizeof(nav::SimData), 26u);
  EXPECT_FLOAT_EQ(e2.dist(), 2.5f);
  EXPECT_STREQ(nav::TransTypeName(nav::TT_PTKEND), "PTKEND");
  EXPECT_STREQ(nav::TransTypeName(16), "?");
}

}  // namespace
