// The map pan page in the running unit: CRSR on the map opens it on the aircraft, the knobs move
// the pan point, INFO hands the waypoint to the information page, and the map's range and a
// return to the map re-centre it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "support/signal_recorder.h"
#include "support/unit_fixture.h"

#include "app/firmware.h"
#include "database/db.h"
#include "map/p_pan.h"
#include "map/sim_ctl.h"
#include "planning/direct_page.h"

namespace {

constexpr double kSemiPerDeg = 2147483648.0 / 180.0;

class PanPageUnit : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-pan-page")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    map::SimSettings s;
    s.lat = 47.0;
    s.lon = 8.0;
    s.track = 0.0;
    s.speed = 0.0;
    s.altitude = 3000.0;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    run(2000);
  }
  void press(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) fw->postKeyByte(b);
    run(500);
  }
  map::PanData pan() {
    map::PanData p;
    exclusive([&] { p = map::Pan(); });
    return p;
  }
};

TEST_F(PanPageUnit, OpensFromTheMapMovesWithTheKnobsAndHandsTheWaypointOver) {
  press({ui::KEY_CRSR});  // CRSR on the map
  map::PanData p = pan();
  ASSERT_EQ(p.state, map::PAN_ST_SHOWN);
  EXPECT_NEAR(p.panLat / kSemiPerDeg, 47.0, 1e-4);
  EXPECT_NEAR(p.panLon / kSemiPerDeg, 8.0, 1e-4);
  EXPECT_DOUBLE_EQ(p.displayRange, 50.0) << "the map page's range";
  // The knob five steps up (key 152): three tenths of 50 nm north, 15 nm = 0.25 degree.
  press({ui::KEY_PREFIX, ui::KNOB_SMALL_CW5});
  p = pan();
  EXPECT_NEAR(p.panLat / kSemiPerDeg, 47.25, 0.003);
  EXPECT_NEAR(p.panLon / kSemiPerDeg, 8.0, 1e-4);
  const uint32_t draws = p.draws;
  run(1000);
  EXPECT_GE(pan().draws, draws + 9) << "redrawn every 100 ms";

  // INFO: the named waypoint goes to the information page.
  ASSERT_GT(p.candidateCount, 0u);
  const db::WptRec shown = p.current;
  testsupport::SignalRecorder recorder;
  press({ui::KEY_INFO});
  EXPECT_EQ(pan().state, map::PAN_ST_UNDER_INFO);
  bool handed = false;
  for (const testsupport::SentSignal& r : recorder.sent(rt::IFS_WAYPOINT, rt::processType(rt::kInfoProcess))) {
    if (r.payload.size() < 21) continue;
    const db::WptRec w = db::WptRecUnpack(r.payload.data());
    handed = w.key == shown.key && w.type == shown.type;
  }
  EXPECT_TRUE(handed);

  // Back on the map one range step down (40 nm); CRSR again: re-centred at the map's range.
  press({ui::KEY_MAP});
  run(1000);
  press({ui::KEY_PREFIX, ui::KNOB_SMALL_CCW});
  run(1000);
  press({ui::KEY_CRSR});
  p = pan();
  ASSERT_EQ(p.state, map::PAN_ST_SHOWN);
  EXPECT_NEAR(p.panLat / kSemiPerDeg, 47.0, 1e-4);
  EXPECT_DOUBLE_EQ(p.displayRange, 40.0);

  // DTO: the named waypoint is the Direct-To page's target.
  ASSERT_GT(p.candidateCount, 0u);
  press({ui::KEY_DTO});
  EXPECT_EQ(pan().state, map::PAN_ST_HIDDEN);
  db::WptRec target;
  exclusive([&] { target = planning::DirectPage().target; });
  EXPECT_EQ(target.key, p.current.key);
  EXPECT_EQ(target.type, p.current.type);
}

}  // namespace
