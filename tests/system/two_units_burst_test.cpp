// A unit that took its line late (stopped, or starved of the processor, while the other unit went
// on sending), the test playing the other unit on a pseudo-terminal: what the line held comes in
// at once, far more than the receive queue's 1024 bytes, and every frame of it is taken, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "plan_drive.h"
#include "support/cross_link_frames.h"
#include "support/cross_link_peer.h"

namespace {

using namespace testsupport;

const uint32_t kBurstStamp = avionics::HrzComStampOf(2025, 9, 1, 12, 0, 0);

class TwoUnitsBurst : public LibraryPlacePeerTest {
 protected:
  TwoUnitsBurst() : LibraryPlacePeerTest("navsim-two-units-burst") {}
  uint32_t framesTaken() {
    return read([] { return avionics::HrzComFramesReceived(); });
  }
};

// Rows: the burst as the line holds it after a few seconds (heartbeats around one library plan),
// and after a minute (40 more heartbeats each side, about 6 KB of plan among 2 KB of beats). The
// plan is stored whole and answered chunk by chunk; every heartbeat is counted.
TEST_F(TwoUnitsBurst, WhatTheLineHeldIsTakenWhole) {
  powerOn();
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(link());
  const std::vector<uint8_t> theirs = othersPlanTheirs();
  ASSERT_FALSE(theirs.empty());
  const std::string hb = xlinkHeartbeat(serial, 100, 0);

  struct Row {
    const char* what;
    int beatsAround;
    uint8_t flight;
  } rows[] = {{"a few seconds held", 4, 6}, {"a minute held", 44, 11}};
  uint32_t stamp = kBurstStamp;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    stamp += 60;
    std::string burst;
    for (int i = 0; i < row.beatsAround; ++i) burst += hb;
    for (uint8_t c = 0; c < kXlinkPlanChunks; ++c) burst += xlinkPlanChunk(stamp, row.flight, c, theirs);
    for (int i = 0; i < row.beatsAround; ++i) burst += hb;
    ASSERT_GT(burst.size(), 4 * 1024u);

    const uint32_t before = framesTaken();
    ASSERT_TRUE(hrz.send(burst));
    d->settle();
    const uint32_t taken = framesTaken() - before;
    const std::vector<std::string> frames = run(1000);
    EXPECT_EQ(taken, static_cast<uint32_t>(2 * row.beatsAround + kXlinkPlanChunks)) << "frames of the burst taken";
    EXPECT_EQ(framesWithId(frames, "AK").size(), kXlinkPlanChunks) << "each chunk answered";
    EXPECT_EQ(record(row.flight), theirs) << "the plan stored whole";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  }
}

}  // namespace
