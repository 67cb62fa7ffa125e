// Library plans the pilots of two linked units store in the same place at once, with the second
// unit played by the test on a pseudo-terminal, in the order where the other unit had the whole of
// this unit's plan before its own last chunk went out: it answered this unit's last chunk first.
// The other unit then keeps its plan at the place and sends this unit's back from its highest free
// place, so this unit takes the other's plan at the place, whether the answer is read on its own or
// in one read with the other's last chunk, and whichever serial number is the higher. Both units
// end holding both plans at the same places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_peer.h"

namespace {

using namespace testsupport;

constexpr int kChunks = kXlinkPlanChunks;

class TwoUnitsCrossedAnswer : public LibraryPlacePeerTest {
 protected:
  TwoUnitsCrossedAnswer() : LibraryPlacePeerTest("navsim-two-units-crossed-answer") {}
  static std::string chunk(uint8_t flight, uint8_t c, const std::vector<uint8_t>& rec) {
    return xlinkPlanChunk(0, flight, c, rec);
  }
};

// The pilot stores OWN; the other unit's THEIRS, for the same place, comes in its first 13 chunks
// before OWN is stored or between OWN's chunks; once OWN's last chunk is out, the other unit's
// answer to it comes, then THEIRS's last chunk: both read at once and handed to the receiver
// before the process takes the answer, or one after the other. The other unit holds THEIRS at the place and OWN at its highest free place (its library
// is empty but for the place), and sends OWN from there.
TEST_F(TwoUnitsCrossedAnswer, TheOthersPlanAfterItsAnswerTakesThePlaceAndOwnComesBackFromTheFreePlace) {
  struct Row {
    bool firstChunksBefore;  // THEIRS's first 13 chunks before OWN is stored
    bool oneRead;            // the answer and THEIRS's last chunk read at once
    const char* serial;
  };
  const Row rows[] = {
      {false, true, "0000000001"}, {true, true, "0000000001"}, {false, true, "9999999999"},
      {false, false, "0000000001"}, {false, false, "9999999999"},
  };
  powerOn();
  ASSERT_TRUE(sim::WaitForPlans(*d));
  const std::vector<uint8_t> theirs = othersPlanTheirs();
  ASSERT_FALSE(theirs.empty());
  ASSERT_TRUE(link());
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("THEIRS's first chunks ") + (r.firstChunksBefore ? "before the store" : "between OWN's") +
                 ", its last " + (r.oneRead ? "read at once with the answer" : "after the answer") +
                 ", the other unit " + r.serial);
    serial = r.serial;
    run(1000);
    // OWN stored, the cross-link told of it once THEIRS's first chunks are here in that row.
    const uint8_t place = storeLibraryPlan("LSZB", "OWN", false);
    ASSERT_NE(place, fp::FP_NONE);
    // The other unit's highest free place, its library empty but for the place.
    const uint8_t freePlace = place == fp::FP_LIB_LAST ? fp::FP_LIB_LAST - 1 : fp::FP_LIB_LAST;
    const std::vector<uint8_t> own = record(place);
    if (r.firstChunksBefore)
      for (uint8_t c = 0; c + 1 < kChunks; ++c) peer(chunk(place, c, theirs));
    read([&] {
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, place);
      return 0;
    });
    std::vector<std::string> frames = run(1500, kChunks - 1);
    if (!r.firstChunksBefore)
      for (uint8_t c = 0; c + 1 < kChunks; ++c) peer(chunk(place, c, theirs));
    const std::vector<std::string> more = run(1500, kChunks - 1);
    frames.insert(frames.end(), more.begin(), more.end());
    ASSERT_EQ(lastChunk(frames, place), kChunks - 1) << "OWN's last chunk is out, unanswered";
    ASSERT_EQ(flightOf("THEIRS"), fp::FP_NONE);
    if (r.oneRead) {
      // Both frames read at once and handed to the receiver before the process takes the answer
      // (as a reader that caught up with the line does).
      const std::string both = xlinkFrame("*AK") + chunk(place, kChunks - 1, theirs);
      read([&] {
        for (char c : both) avionics::HrzComRxDispatchByte(static_cast<uint8_t>(c));
        return 0;
      });
      d->settle();
    } else {
      peer(xlinkFrame("*AK"));
      run(1000);
      peer(chunk(place, kChunks - 1, theirs));
    }
    frames = run(1000);
    // The other unit sends OWN from its free place.
    for (uint8_t c = 0; c < kChunks; ++c) peer(chunk(freePlace, c, own));
    const std::vector<std::string> after = run(8000);
    frames.insert(frames.end(), after.begin(), after.end());
    EXPECT_EQ(flightOf("THEIRS"), place);
    EXPECT_EQ(flightOf("OWN"), freePlace);
    EXPECT_EQ(chunksOf(frames, place) + chunksOf(frames, freePlace), 0) << "nothing goes out again";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    if (HasFailure()) return;
    // The next row from an empty library, as the other unit's (not told).
    dropUnseen({place, freePlace});
  }
}

}  // namespace
