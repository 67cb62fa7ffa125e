// Library plans the pilots of two linked units store in the same place at once, neither unit having
// the other's, with the second unit played by the test on a pseudo-terminal: the moment the other's
// plan comes (while the unit's own is still going out, or once its last chunk is on the line) and
// whose serial number is the higher decide which plan keeps the place; neither plan is lost. The
// other unit's deletion of a plan the pilot changed here, while the change is on its way, deletes
// nothing: the other unit takes the plan as it comes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "support/cross_link_peer.h"

namespace {

using namespace testsupport;

class TwoUnitsCrossing : public LibraryPlacePeerTest {
 protected:
  TwoUnitsCrossing() : LibraryPlacePeerTest("navsim-two-units-crossing") {}
};

// The other unit's plan THEIRS for the place of the pilot's OWN comes once the unit has answered
// `answered` of OWN's 14 chunks. Still sending (fewer than 13): the other unit takes OWN at the
// place, so OWN keeps it here and THEIRS goes to a free place, and back to the other unit from
// there. Its last chunk out (13): the other unit is in the same case, and the plan of the unit with
// the higher serial number keeps the place on both, the other moves to the free place, and
// nothing goes out again.
TEST_F(TwoUnitsCrossing, BothPlansAreKeptAndTheSameOneHoldsThePlaceOnBothUnits) {
  struct Row {
    int answered;
    const char* serial;
    bool ownKeeps, sentBack;
  };
  const Row rows[] = {
      {0, "0000000001", true, true},   {5, "9999999999", true, true},
      {13, "0000000001", true, false}, {13, "9999999999", false, false},
  };
  powerOn();
  ASSERT_TRUE(sim::WaitForPlans(*d));
  const std::vector<uint8_t> theirs = othersPlanTheirs();
  ASSERT_FALSE(theirs.empty());
  ASSERT_TRUE(link());
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("THEIRS after ") + std::to_string(r.answered) + " chunks, the other unit " + r.serial);
    serial = r.serial;
    run(1000);
    const uint8_t place = storeLibraryPlan("LSZB", "OWN", true);
    ASSERT_NE(place, fp::FP_NONE);
    std::vector<std::string> frames = run(r.answered * 300 + 1500, r.answered);
    ASSERT_EQ(lastChunk(frames, place), r.answered) << "the unit waits for the next answer";
    ASSERT_EQ(flightOf("THEIRS"), fp::FP_NONE);
    sendRecord(place, theirs, 0);
    frames = run(8000);
    const uint8_t own = flightOf("OWN"), other = flightOf("THEIRS");
    ASSERT_NE(own, fp::FP_NONE);
    ASSERT_NE(other, fp::FP_NONE);
    EXPECT_EQ(r.ownKeeps ? own : other, place);
    EXPECT_NE(own, other);
    EXPECT_EQ(chunksOf(frames, r.ownKeeps ? other : own), r.sentBack ? 14 : 0) << "sent from the free place";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    if (HasFailure()) return;
    // The next row from an empty library, as the other unit's (not told).
    dropUnseen({own, other});
  }
}

// The pilot stores OWN; while it goes out (its first chunk or all but the last answered) the
// other unit's deletion of that place comes, sent before OWN had reached it: OWN stays, and all
// of it goes out.
TEST_F(TwoUnitsCrossing, TheOthersDeletionOfAPlanStillGoingOutDeletesNothing) {
  powerOn();
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(link());
  for (int answered : {0, 12}) {
    SCOPED_TRACE("the deletion after " + std::to_string(answered) + " chunks");
    const uint8_t place = storeLibraryPlan("LSZB", "OWN", true);
    ASSERT_NE(place, fp::FP_NONE);
    std::vector<std::string> frames = run(answered * 300 + 1500, answered);
    ASSERT_EQ(lastChunk(frames, place), answered) << "the unit waits for the next answer";
    peer(xlinkPlan(1, 0, place, 0, 0));
    frames = run(8000);
    EXPECT_EQ(flightOf("OWN"), place);
    EXPECT_EQ(lastChunk(frames, place), 13) << "OWN goes out whole";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    dropUnseen({place});
  }
}

}  // namespace
