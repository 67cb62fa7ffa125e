// The cross-link between the unit and a second one played by the test on a pseudo-terminal, where
// the moment each frame arrives matters: the X-Link status the pilot switches while the other
// unit's heartbeats, sent before it saw the change, cross it on the line; a part of the other
// unit's library and the pilot's changes made while it came, across a switch-off and a third
// unit on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/e2prom_text.h"
#include "support/plan_builder.h"
#include "planning/plan_page.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;
using sim::SimDriver;

constexpr char kPeerSerial[] = "0000000001", kThirdSerial[] = "0000000003";
const uint32_t kOwnStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);
const uint32_t kPeerStamp = avionics::HrzComStampOf(2025, 7, 1, 12, 0, 0);

using Plan = testsupport::LibraryPlan;

// The other unit's side of the shared heartbeat state, as a unit keeps it: a heartbeat whose
// counter is newer than its own brings the sender's status.
struct PeerBeat {
  uint8_t counter = 100, status = 1;
  void hear(const std::string& f) {
    if (f.compare(1, 2, "HB") != 0) return;
    const uint8_t c = static_cast<uint8_t>(f[14]);
    if (c > counter) {
      counter = c;
      status = static_cast<uint8_t>(f[20]);
    }
  }
  std::string frame() const { return xlinkHeartbeat(kPeerSerial, counter, status); }
};

class TwoUnitsPeer : public ::testing::Test {
 protected:
  void powerOn(const char* xlinkStatus = nullptr) {
    if (xlinkStatus) {
      rt::FileProfile p(dir / "settings.ini");
      p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1234567890");
      p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(kOwnStamp));
      p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", xlinkStatus);
      p.flush();
    }
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<SimDriver>(o);
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
  }
  void powerCycle() {
    hrz.stop();
    d.reset();
    hrz.drain();
    powerOn();
  }
  ~TwoUnitsPeer() override {
    hrz.stop();
    d.reset();
  }
  template <class F>
  void unit(F fn) {
    d->firmware().scheduler().runExclusive(fn);
  }
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    unit([&] { v = fn(); });
    return v;
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  int shownStatus() { return read([] { return static_cast<int>(planning::PlanPage().xlinkOn); }); }
  uint32_t planStamp() { return read([] { return avionics::HrzComOwnPlanStamp(); }); }
  uint8_t transferFlag() {
    return read([] {
      uint8_t f = 0;
      rt::E2PromRead(&f, rt::FLIGHT_PLAN_TRANSFER);
      return f;
    });
  }
  std::string library() { return read([] { return libraryCrcs(); }); }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms`; the frames the unit wrote, each plan chunk answered.
  std::vector<std::string> run(uint64_t ms) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 100) {
      d->wait(100);
      for (auto& f : xlinkFrames(hrz.drain(1))) {
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA) peer(xlinkFrame("*AK"));
        seen.push_back(std::move(f));
      }
    }
    return seen;
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms; the frames the unit wrote.
  std::vector<std::string> beats(uint64_t ms) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(serial));
      for (auto& f : run(500)) seen.push_back(std::move(f));
    }
    return seen;
  }
  // The other unit offers equal stamps (none) and its acknowledgement; true once linked.
  bool link() {
    peer(beat.frame());
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, 0, 0, 0, 0));
    for (int i = 0; i < 60 && state() != avionics::HRZ_ST_LINKED; ++i) {
      for (const auto& f : run(200)) beat.hear(f);
      if (i % 3 == 0) peer(beat.frame());
    }
    return state() == avionics::HRZ_ST_LINKED;
  }
  // The other unit (`serial`) offers its plan stamp and its acknowledgement; the plan table the
  // unit then sends for the other's plans, empty when none came within 5 s.
  std::string offer(uint32_t stamp) {
    peer(xlinkHeartbeat(serial));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, stamp, 0, 0, 0));
    for (int i = 0; i < 10; ++i)
      for (const auto& f : beats(500))
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE) return f;
    return {};
  }
  void sendPlan(const Plan& p, uint32_t stamp) {
    for (uint8_t c = 0; c < 14; ++c) peer(xlinkPlan(0, stamp, p.flight, c, p.crc, p.record.data() + c * 400));
    d->wait(100);
  }
  // As the other unit's library sync answers the unit's table: each of `plans` the table lacks,
  // a deletion for each flight it lists beyond them, then "done"; the frames the unit wrote after
  // the "done".
  std::vector<std::string> syncFrom(const std::vector<Plan>& plans, const std::string& table, uint32_t stamp) {
    sendLibrary(plans, table, stamp);
    peer(xlinkFrame("*AK"));
    return beats(3000);
  }
  // The plans and deletions of syncFrom, without the "done".
  void sendLibrary(const std::vector<Plan>& plans, const std::string& table, uint32_t stamp) {
    for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f) {
      const size_t at = 14 + f * 5u;
      uint32_t crc = 0;
      std::memcpy(&crc, table.data() + at + 1, 4);
      const auto mine = std::find_if(plans.begin(), plans.end(), [&](const Plan& p) { return p.flight == f; });
      if (mine != plans.end() && (table[at] == 0 || crc != mine->crc)) {
        sendPlan(*mine, stamp);
      } else if (mine == plans.end() && table[at] != 0) {
        peer(xlinkPlan(1, stamp, f, 0, 0));
      } else {
        continue;
      }
      beats(500);
    }
  }
  // The library plans the unit holds, then taken out of its library with no word to the
  // cross-link: the other unit's set of the tests.
  std::vector<Plan> takePlansAway() {
    std::vector<Plan> plans;
    unit([&] { plans = takeLibraryPlans(); });
    return plans;
  }
  // The pilot stores a plan LSZH>LSZB as the catalogue does; its flight (FP_NONE when refused).
  uint8_t pilotStores(const char* comment) {
    uint8_t id = fp::FP_NONE;
    unit([&] {
      const fp::FlightId f = fp::FpLibAlloc();
      if (f == fp::FP_NONE || !BuildPlan(f, "LSZH", {}, "LSZB")) return;
      fp::FpLibSetComment(f, comment);
      fp::FpSaveLib(f);
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
      id = f;
    });
    return id;
  }
  // The flight holding the library plan with this comment, FP_NONE when none.
  uint8_t flightOf(const char* comment) {
    return read([&] { return libraryFlightOf(comment); });
  }
  static std::string words(const std::vector<Plan>& plans) {
    std::string out;
    for (const Plan& p : plans) {
      char w[24];
      std::snprintf(w, sizeof w, "%u:%08X", p.flight, p.crc);
      out += (out.empty() ? "" : " ") + std::string(w);
    }
    return out;
  }
  // As the catalogue's X-Link line key switches the status.
  void pilotSwitches(uint8_t status) {
    unit([&] {
      planning::PlanPage().xlinkOn = status;
      rt::g2s_send_u8(rt::HRZ_IN_STATUS, rt::kPlanProcess, rt::kHrzcomProcess, status);
    });
  }
  // The status byte of the last heartbeat among `frames`, -1 when none.
  static int lastStatus(const std::vector<std::string>& frames) {
    int s = -1;
    for (const auto& f : frames)
      if (f.compare(1, 2, "HB") == 0) s = static_cast<uint8_t>(f[20]);
    return s;
  }
  static int count(const std::vector<std::string>& frames, uint8_t kind, uint8_t flight) {
    int n = 0;
    for (const auto& f : frames) n += f.compare(1, 2, "FP") == 0 && f[3] == kind && f[8] == flight;
    return n;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-peer");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<SimDriver> d;
  PeerBeat beat;
  const char* serial = kPeerSerial;
};

// The pilot switches X-Link off or on while the other unit's heartbeat, sent before it saw the
// change (its counter moved on meanwhile by none, one or two of its own changes), is on the line:
// it arrives before or after the unit's heartbeat with the change went out. The other unit's
// heartbeats never take the change back; the other unit takes it, and both end with the pilot's.
TEST_F(TwoUnitsPeer, TheXLinkStatusThePilotSwitchesIsNotTakenBackByACrossingHeartbeat) {
  powerOn("1");
  ASSERT_TRUE(link());
  ASSERT_EQ(shownStatus(), 1);
  for (bool before : {true, false}) {
    for (uint8_t bumps : {0, 1, 2}) {
      for (uint8_t value : {0, 1}) {
        SCOPED_TRACE(std::string("switched ") + (value ? "on" : "off") + ", the crossing heartbeat " +
                     (before ? "before" : "after") + " the unit's, the other's counter " + std::to_string(bumps) +
                     " on");
        ASSERT_EQ(beat.status, 1 - value) << "the row starts from the other value";
        ASSERT_EQ(shownStatus(), 1 - value);
        beat.counter = static_cast<uint8_t>(beat.counter + bumps);
        pilotSwitches(value);
        std::vector<std::string> unheard;
        if (before) {
          peer(beat.frame());
        } else {
          unheard = run(1500);
          ASSERT_EQ(lastStatus(unheard), value) << "the change went out";
          peer(beat.frame());
        }
        for (const auto& f : unheard) beat.hear(f);
        for (int i = 0; i < 8; ++i) {
          for (const auto& f : run(500)) beat.hear(f);
          peer(beat.frame());
        }
        EXPECT_EQ(lastStatus(run(1500)), value) << "the unit's heartbeat";
        EXPECT_EQ(shownStatus(), value) << "the catalogue's X-Link";
        EXPECT_EQ(beat.status, value) << "the other unit took the change";
        ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
        if (HasFailure()) return;
      }
    }
  }
}

// An other unit that never takes the change (its heartbeats keep the old status under a counter
// as new as the unit's): after a few of them the unit follows the other's status again, so the
// two never stay apart.
TEST_F(TwoUnitsPeer, AnXLinkChangeTheOtherUnitNeverTakesGivesWayAfterAFewHeartbeats) {
  powerOn("1");
  ASSERT_TRUE(link());
  ASSERT_EQ(shownStatus(), 1);
  pilotSwitches(0);
  std::vector<std::string> frames = run(1500);
  ASSERT_EQ(lastStatus(frames), 0);
  EXPECT_EQ(shownStatus(), 0) << "the pilot's change stands at first";
  for (int i = 0; i < 12; ++i) {
    for (const auto& f : frames)
      if (f.compare(1, 2, "HB") == 0) beat.counter = std::max<uint8_t>(beat.counter, static_cast<uint8_t>(f[14]));
    peer(beat.frame());
    frames = run(500);
  }
  EXPECT_EQ(shownStatus(), 1);
  EXPECT_EQ(lastStatus(run(1500)), 1);
}

// The other unit, linked already, answers stamps the unit offered while negotiating once more
// (its stamps, then "AK") after the unit has begun to take its plans: that "AK" is no "done". The
// transfer goes on; its own "done" ends it with all 4 plans and the other's stamp.
TEST_F(TwoUnitsPeer, AStampsAnswerArrivingInATransferDoesNotEndIt) {
  powerOn("0");
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, {}, sim::CatalogueLibraryPlans()));
  const std::vector<Plan> theirs = takePlansAway();
  ASSERT_EQ(theirs.size(), 4u);
  const std::string table = offer(kPeerStamp);
  ASSERT_FALSE(table.empty());
  ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
  peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, kPeerStamp, 0, 0, 0));
  peer(xlinkFrame("*AK"));
  beats(1000);
  EXPECT_EQ(state(), avionics::HRZ_ST_RECV_PLANS) << "still taking the other's plans";
  EXPECT_EQ(planStamp(), kOwnStamp);
  syncFrom(theirs, table, kPeerStamp);
  EXPECT_EQ(library(), words(theirs));
  EXPECT_EQ(planStamp(), kPeerStamp);
}

// The other unit's 4 plans (its stamp the newer) come into the unit, which has none.
class TwoUnitsPeerTransfer : public TwoUnitsPeer {
 protected:
  void SetUp() override {
    powerOn("0");
    ASSERT_TRUE(sim::WaitForPlans(*d));
    ASSERT_TRUE(sim::PreparePlans(*d, {}, sim::CatalogueLibraryPlans()));
    theirs = takePlansAway();
    ASSERT_EQ(theirs.size(), 4u);
    table = offer(kPeerStamp);
    ASSERT_FALSE(table.empty()) << "the unit asks for the other's plans";
    sendPlan(theirs[0], kPeerStamp);
    ASSERT_EQ(library(), words({theirs[0]}));
  }
  std::vector<Plan> theirs;
  std::string table;
};

// The unit holds 1 of the other unit's 4 plans and is switched off. A third unit (no library, the
// newest stamp) on the line gives nothing and answers "done" at once: the part stays marked, the
// unit's stamp its own. With the first unit back the rest comes and its stamp is taken.
TEST_F(TwoUnitsPeerTransfer, APartStaysMarkedAgainstAThirdUnitAfterASwitchOff) {
  powerCycle();
  ASSERT_NE(transferFlag(), 0) << "a part after the switch-off";
  serial = kThirdSerial;
  table = offer(avionics::HrzComStampOf(2025, 8, 1, 12, 0, 0));
  ASSERT_FALSE(table.empty()) << "the unit asks the third unit for its plans";
  peer(xlinkFrame("*AK"));  // as a unit without plans answers
  beats(2000);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_NE(transferFlag(), 0) << "the third unit's done does not end the part";
  EXPECT_EQ(planStamp(), kOwnStamp);

  d->wait(6000);  // the third unit goes; the first comes back
  hrz.drain();
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  serial = kPeerSerial;
  table = offer(kPeerStamp);
  ASSERT_FALSE(table.empty());
  syncFrom(theirs, table, kPeerStamp);
  EXPECT_EQ(library(), words(theirs));
  EXPECT_EQ(transferFlag(), 0);
  EXPECT_EQ(planStamp(), kPeerStamp);
}

// The pilot stores a plan in the place the next of the other's plans takes, and the unit is
// switched off before the rest has come. At the next link-up the rest comes: the pilot's plan
// moves aside and is kept, and goes out to the other unit once all is here.
TEST_F(TwoUnitsPeerTransfer, APlanStoredDuringATransferSurvivesASwitchOff) {
  const uint8_t own = pilotStores("OWN");
  ASSERT_EQ(own, theirs[1].flight) << "the place the next of the other's plans takes";
  beats(1000);
  powerCycle();
  table = offer(kPeerStamp);
  ASSERT_FALSE(table.empty());
  const std::vector<std::string> after = syncFrom(theirs, table, kPeerStamp);
  const uint8_t moved = flightOf("OWN");
  ASSERT_NE(moved, fp::FP_NONE) << "the pilot's plan is kept: " << library();
  EXPECT_NE(moved, own);
  EXPECT_GT(count(after, avionics::FP_KIND_DATA, moved), 0) << "it goes out once the rest is here";
  EXPECT_EQ(transferFlag(), 0);
}

// The pilot stores a plan in the place the next of the other's plans takes and edits its comment
// as the catalogue does; when that plan comes the pilot's moves aside. After the "done" it goes
// out from its new place with its new comment, and no comment goes to the place it left.
TEST_F(TwoUnitsPeerTransfer, ACommentEditedDuringATransferGoesWithItsPlan) {
  const uint8_t own = pilotStores("OWN");
  ASSERT_EQ(own, theirs[1].flight);
  beats(500);
  unit([&] {
    fp::FpLibSetComment(own, "EDITED");
    uint8_t* s = rt::g2s_alloc(53);
    s[10] = own;
    std::snprintf(reinterpret_cast<char*>(s + 11), 42, "%s", "EDITED");
    rt::g2s_output(rt::HRZ_IN_COMMENT, rt::kPlanProcess, rt::kHrzcomProcess, s);
    fp::FpSaveLib(own);
    rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, own);
  });
  const std::vector<std::string> after = syncFrom(theirs, table, kPeerStamp);
  const uint8_t moved = flightOf("EDITED");
  ASSERT_NE(moved, fp::FP_NONE) << library();
  EXPECT_NE(moved, own);
  EXPECT_EQ(count(after, avionics::FP_KIND_COMMENT, own), 0) << "no comment for the place the plan left";
  EXPECT_GT(count(after, avionics::FP_KIND_DATA, moved), 0);
}

// Once a plan has come the other unit has the unit's table: while the rest comes (the next plan
// slow to start) the table is not put on the line again.
TEST_F(TwoUnitsPeerTransfer, OnceAPlanHasComeTheTableIsNotSentAgain) {
  const std::vector<std::string> frames = beats(7000);
  ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                          [](const std::string& f) { return f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE; }),
            0);
}

// Marks of a transfer left in the settings without its flag (a reset of the settings took the
// flag, or the transfer is done): read back at power-on they would send the plans at those places
// to the other unit as the pilot's changes after the next transfer. They are cleared, not read.
TEST_F(TwoUnitsPeer, TransferMarksWithoutTheTransferFlagAreClearedAtPowerOn) {
  {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1234567890");
    p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_CHANGES", "5 9");
    p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_SOURCE", "30303030303030303031");
    p.flush();
  }
  powerOn();
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  ASSERT_EQ(transferFlag(), 0);
  EXPECT_EQ(read([] { return avionics::HrzComLocalChanges(); }), 0u);
  EXPECT_EQ(read([] { return rt::E2PromReadText("FLIGHT_PLAN_CHANGES"); }), "");
  EXPECT_EQ(read([] { return rt::E2PromReadText("FLIGHT_PLAN_SOURCE"); }), "");
}

// The other unit's 50 plans (the whole library) come into the unit, which has none; after the
// first the pilot stores one. The pilot's plan moves aside as each of the other's comes for its
// place, until no place is left: it stays, the last of the other's is not stored and that is
// said, and once all is here the pilot's plan goes to the other unit.
TEST_F(TwoUnitsPeer, APlanStoredWhileAWholeLibraryComesIsKeptAndTheRefusedPlanSaid) {
  std::mutex m;
  std::vector<std::string> lines;
  rt::setDeviceReportListener([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(line);
  });
  struct Unlisten {
    ~Unlisten() { rt::setDeviceReportListener({}); }
  } unlisten;
  powerOn("0");
  ASSERT_TRUE(sim::WaitForPlans(*d));
  std::vector<sim::PlanSpec> specs;
  for (int i = 0; i < 50; ++i) specs.push_back({"LSZB", {}, "LSGG", "", "P" + std::to_string(10 + i)});
  ASSERT_TRUE(sim::PreparePlans(*d, {}, specs));
  const std::vector<Plan> theirs = takePlansAway();
  ASSERT_EQ(theirs.size(), 50u);
  const std::string table = offer(kPeerStamp);
  ASSERT_FALSE(table.empty());
  sendPlan(theirs[0], kPeerStamp);
  ASSERT_EQ(library(), words({theirs[0]}));
  const uint8_t own = pilotStores("OWN");
  ASSERT_EQ(own, theirs[1].flight);
  beats(500);
  ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
  const std::vector<std::string> after = syncFrom(theirs, table, kPeerStamp);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  const uint8_t kept = flightOf("OWN");
  ASSERT_NE(kept, fp::FP_NONE) << "the pilot's plan is kept: " << library();
  EXPECT_EQ(kept, theirs.back().flight) << "the place the last of the other's plans was for";
  std::vector<Plan> stored(theirs.begin(), theirs.end() - 1);
  const std::string lib = library();
  EXPECT_EQ(lib.substr(0, lib.rfind(' ')), words(stored)) << "the other's 49 before it";
  EXPECT_GT(count(after, avionics::FP_KIND_DATA, kept), 0) << "the pilot's plan goes out";
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "cross-link: library full, the other unit's flight plan LSZB>LSGG was not stored; the plan "
                       "stored here stays"),
            1);
}

// X-Link on, the unit linked to the other unit. The pilots change the Active plan on both units
// and the two changes cross on the line: each unit's plan goes with the time of its change, and
// both units end with the later (at the same second, that of the unit with the higher serial
// number). The other unit is played by the test, which keeps its plan by that rule from what
// the unit sends.
TEST_F(TwoUnitsPeer, ActivePlansChangedOnBothUnitsEndWithTheLaterChange) {
  powerOn("1");
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans()));
  const std::vector<Plan> theirs = takePlansAway();
  ASSERT_EQ(theirs.size(), 4u);
  ASSERT_TRUE(link());
  beats(8000);  // the unit's Active plan at link-up
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  enum Cross { kDuring, kRightAfter, kNoTransfer };
  enum Later { kUnit, kOther, kSameSecondUnitHigher, kSameSecondOtherHigher };
  uint32_t libraryStamp = avionics::HrzComStampOf(2030, 1, 1, 0, 0, 0);
  int row = 0;
  for (Cross cross : {kDuring, kRightAfter, kNoTransfer}) {
    for (Later later : {kUnit, kOther, kSameSecondUnitHigher, kSameSecondOtherHigher}) {
      SCOPED_TRACE("crossing " + std::string(cross == kDuring ? "during a transfer" : cross == kRightAfter ? "right after a transfer" : "with no transfer") +
                   ", the later change " + (later == kUnit ? "the unit's" : later == kOther ? "the other's" : later == kSameSecondUnitHigher ? "none (same second, the unit's serial number higher)" : "none (same second, the other's serial number higher)"));
      serial = later == kSameSecondOtherHigher ? "9999999999" : kPeerSerial;
      peer(xlinkHeartbeat(serial));
      const Plan& othersPlan = theirs[static_cast<size_t>(row++ % 4)];
      std::string table;
      if (cross != kNoTransfer) {
        // The link lost and back: the other's library, the newer, comes again whole.
        d->wait(6000);
        hrz.drain();
        ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
        takePlansAway();
        libraryStamp += 100;
        table = offer(libraryStamp);
        ASSERT_FALSE(table.empty());
        sendPlan(theirs[0], libraryStamp);
        beats(1000);
        ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
      }
      if (cross == kRightAfter) {
        sendLibrary(theirs, table, libraryStamp);
        peer(xlinkFrame("*AK"));
        beats(2000);
        ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      }
      // The pilot's change here, as the catalogue makes one (holding the other's Active plan
      // off until its own has gone).
      const bool route = row % 2 == 0;
      ASSERT_TRUE(read([&] {
        fp::HrzComHoldRx();
        if (!MakeActivePlan(route ? "LSGG" : "LSZG", {}, route ? "LSZG" : "LSGG")) return false;
        rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
        return true;
      }));
      d->settle();
      const std::string ownCrc = read([] { return activeCrc(); });
      const std::string ownFields = read([] { return activePlanFields(); });
      const uint32_t ownStamp = read([] { return avionics::HrzComActiveStamp(); });
      ASSERT_NE(ownStamp, 0u);
      // The other unit's change, sent at once (after its transfer's end).
      const uint32_t othersStamp = later == kUnit ? ownStamp - 1 : later == kOther ? ownStamp + 1 : ownStamp;
      std::vector<std::string> frames;
      if (cross == kDuring) {
        beats(1000);
        ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
        sendLibrary(theirs, table, libraryStamp);
        peer(xlinkFrame("*AK"));
      }
      // Chunk by chunk, each once answered; one left unanswered goes again 2 s later.
      for (uint8_t c = 0; c < 14; ++c) {
        const std::string chunk = xlinkPlan(0, othersStamp, fp::FP_ACT, c, othersPlan.crc, othersPlan.record.data() + c * 400);
        bool answered = false;
        for (int t = 0; t < 100 && !answered; ++t) {
          if (t % 20 == 0) peer(chunk);
          for (auto& f : run(100)) {
            answered |= f.compare(1, 2, "AK") == 0;
            frames.push_back(std::move(f));
          }
          if (t % 5 == 4) peer(xlinkHeartbeat(serial));
        }
        ASSERT_TRUE(answered) << "chunk " << int{c};
      }
      for (auto& f : beats(12000)) frames.push_back(std::move(f));
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      // The other unit: a whole Active plan of the unit's from a later change takes the place of
      // its own; from the same second, when the unit's serial number is the higher.
      bool othersKeptOwn = true;
      uint32_t keptStamp = othersStamp;
      for (const auto& f : frames) {
        if (f.compare(1, 2, "FP") != 0 || f[3] != avionics::FP_KIND_DATA || f[8] != fp::FP_ACT || f[9] != 13) continue;
        uint32_t stamp = 0, crc = 0;
        std::memcpy(&stamp, f.data() + 4, 4);
        std::memcpy(&crc, f.data() + 10, 4);
        if (stamp > keptStamp || (stamp == keptStamp && later != kSameSecondOtherHigher)) {
          char w[16];
          std::snprintf(w, sizeof w, "%08X", crc);
          ASSERT_EQ(w, ownCrc) << "the unit sends only its own plan";
          othersKeptOwn = false;
          keptStamp = stamp;
        }
      }
      const bool unitsWins = later == kUnit || later == kSameSecondUnitHigher;
      fp::PlanRecord others;
      std::memcpy(&others, othersPlan.record.data(), sizeof others);
      EXPECT_EQ(read([] { return activePlanFields(); }), unitsWins ? ownFields : planFields(others)) << "the unit";
      EXPECT_EQ(othersKeptOwn, !unitsWins) << "the other unit";
      if (HasFailure()) return;
    }
  }
}

// The other unit's pilot switches X-Link on, and the other unit's heartbeat that says so is no
// newer than the unit's own (both counters moved on at once, as after one of the units was
// stopped a while). The unit takes the status and the other unit's Active plan, which comes
// next; its own Active plan does not go out to cross it (the two would swap plans).
TEST_F(TwoUnitsPeer, XLinkSwitchedOnByTheOtherUnderAnEqualCounterBringsTheOthersActivePlan) {
  powerOn("0");
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans()));
  const std::vector<Plan> theirs = takePlansAway();
  ASSERT_FALSE(theirs.empty());
  beat.status = 0;
  ASSERT_TRUE(link());
  for (int i = 0; i < 6; ++i) {
    for (const auto& f : run(500)) beat.hear(f);
    peer(beat.frame());
  }
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  ASSERT_EQ(shownStatus(), 0);
  const std::string own = read([] { return activePlanFields(); });
  beat.status = 1;  // under the counter the unit's last heartbeat carried
  peer(beat.frame());
  sendPlan({fp::FP_ACT, theirs[0].record, theirs[0].crc}, avionics::HrzComStampOf(2026, 1, 1, 0, 30, 0));
  std::vector<std::string> frames;
  for (int i = 0; i < 16; ++i) {
    for (auto& f : run(500)) {
      beat.hear(f);
      frames.push_back(std::move(f));
    }
    peer(beat.frame());
  }
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(shownStatus(), 1);
  EXPECT_EQ(lastStatus(frames), 1);
  EXPECT_EQ(count(frames, avionics::FP_KIND_DATA, fp::FP_ACT), 0) << "the unit's own Active plan went out";
  fp::PlanRecord others;
  std::memcpy(&others, theirs[0].record.data(), sizeof others);
  EXPECT_EQ(read([] { return activePlanFields(); }), planFields(others)) << "the unit's own was " << own;
}

}  // namespace
