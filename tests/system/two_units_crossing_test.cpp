// Library plans the pilots of two linked units store in the same place at once, neither unit having
// the other's, with the second unit played by the test on a pseudo-terminal: the moment the other's
// plan comes (while the unit's own is still going out, or once its last chunk is on the line) and
// whose serial number is the higher decide which plan keeps the place; neither plan is lost. The
// other unit's deletion of a plan the pilot changed here, while the change is on its way, deletes
// nothing: the other unit takes the plan as it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;

class TwoUnitsCrossing : public ::testing::Test {
 protected:
  void powerOn() {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "5000000000");
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "0");
    p.flush();
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<sim::SimDriver>(o);
  }
  ~TwoUnitsCrossing() override {
    hrz.stop();
    d.reset();
  }
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    d->firmware().scheduler().runExclusive([&] { v = fn(); });
    return v;
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms, answering the unit's plan chunks below
  // `answerBelow`; the frames the unit wrote.
  std::vector<std::string> run(uint64_t ms, int answerBelow = 99) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 100) {
      if (t % 500 == 0) peer(xlinkHeartbeat(serial, 100, 0));
      d->wait(100);
      for (auto& f : xlinkFrames(hrz.drain(1))) {
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[9] < answerBelow) peer(xlinkFrame("*AK"));
        seen.push_back(std::move(f));
      }
    }
    return seen;
  }
  // Neither unit has plans or stamps: linked, nothing taken.
  bool link() {
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
    peer(xlinkHeartbeat(serial, 100, 0));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, 0, 0, 0, 0));
    for (int i = 0; i < 30 && state() != avionics::HRZ_ST_LINKED; ++i) run(200);
    run(2000);
    return state() == avionics::HRZ_ST_LINKED;
  }
  // A plan LSZH>`dest` with this comment in the first free library place; its flight, or FP_NONE.
  uint8_t store(const char* dest, const char* comment, bool tell) {
    return read([&] {
      const fp::FlightId f = fp::FpLibAlloc();
      if (f == fp::FP_NONE || !BuildPlan(f, "LSZH", {}, dest)) return static_cast<uint8_t>(fp::FP_NONE);
      fp::FpLibSetComment(f, comment);
      fp::FpSaveLib(f);
      if (tell) rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
      return static_cast<uint8_t>(f);
    });
  }
  // The flight holding the plan with this comment, FP_NONE when none.
  uint8_t flightOf(const char* comment) {
    return read([&] { return libraryFlightOf(comment); });
  }
  // The highest chunk of `flight` among `frames`, -1 when none.
  static int lastChunk(const std::vector<std::string>& frames, uint8_t flight) {
    int c = -1;
    for (const auto& f : frames)
      if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[8] == flight) c = std::max<int>(c, f[9]);
    return c;
  }
  static int chunksOf(const std::vector<std::string>& frames, uint8_t flight) {
    int n = 0;
    for (const auto& f : frames) n += f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[8] == flight;
    return n;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-crossing");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> d;
  const char* serial = "0000000001";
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
  // THEIRS as the other unit holds it: built here, then taken out of the library unseen.
  const uint8_t at = store("LSZG", "THEIRS", false);
  ASSERT_NE(at, fp::FP_NONE);
  std::vector<uint8_t> theirs(fp::kPlanRecordBytes);
  read([&] {
    fp::FpGetRecord(at, theirs.data());
    fp::FpLibDelete(at);
    return 0;
  });
  const uint32_t crc = rt::crc32(0, theirs.data(), theirs.size());
  ASSERT_TRUE(link());
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("THEIRS after ") + std::to_string(r.answered) + " chunks, the other unit " + r.serial);
    serial = r.serial;
    run(1000);
    const uint8_t place = store("LSZB", "OWN", true);
    ASSERT_NE(place, fp::FP_NONE);
    std::vector<std::string> frames = run(r.answered * 300 + 1500, r.answered);
    ASSERT_EQ(lastChunk(frames, place), r.answered) << "the unit waits for the next answer";
    ASSERT_EQ(flightOf("THEIRS"), fp::FP_NONE);
    for (uint8_t c = 0; c < 14; ++c) peer(xlinkPlan(0, 0, place, c, crc, theirs.data() + c * 400));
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
    read([&] {
      fp::FpLibDelete(own);
      fp::FpLibDelete(other);
      return 0;
    });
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
    const uint8_t place = store("LSZB", "OWN", true);
    ASSERT_NE(place, fp::FP_NONE);
    std::vector<std::string> frames = run(answered * 300 + 1500, answered);
    ASSERT_EQ(lastChunk(frames, place), answered) << "the unit waits for the next answer";
    peer(xlinkPlan(1, 0, place, 0, 0));
    frames = run(8000);
    EXPECT_EQ(flightOf("OWN"), place);
    EXPECT_EQ(lastChunk(frames, place), 13) << "OWN goes out whole";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    read([&] {
      fp::FpLibDelete(place);
      return 0;
    });
  }
}

}  // namespace
