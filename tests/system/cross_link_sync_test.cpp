// The library sync of the cross-link with the test as the other unit on a pseudo-terminal: a
// transfer into the unit that is cut at any moment (the link cut, the other unit stopped, the unit
// switched off) leaves the unit with the other's stamp untaken and is taken up again at the next
// negotiation until the whole set is there, a change made on the partial library meanwhile
// included; the same for the other unit's user waypoints, which come again whole; a sync of any
// number of deletions puts one on the line at a time; a lost link ends the other unit's edit on
// every page; the X-Link status taken from the other unit is kept as the unit's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "planning/direct_page.h"
#include "planning/plan_page.h"
#include "planning/proc_page.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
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

constexpr char kPeerSerial[] = "0000000001";
constexpr int kPlanTransferElement = 58, kWptTransferElement = 56;
const uint32_t kOwnStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);

using Plan = testsupport::LibraryPlan;

class CrossLinkSync : public ::testing::Test {
 protected:
  CrossLinkSync() {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1234567890");
    p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(kOwnStamp));
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
    p.flush();
    rt::setDeviceReportListener([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMutex);
      lines.push_back(line);
    });
    powerOn();
  }
  ~CrossLinkSync() override {
    hrz.stop();
    d.reset();
    rt::setDeviceReportListener({});
  }
  void powerOn() {
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<SimDriver>(o);
    // The flight plan page starts the link once the database is ready.
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
  }
  // Switched off and on again on the same drive and settings.
  void powerCycle() {
    hrz.stop();
    d.reset();
    hrz.drain();
    powerOn();
  }
  template <class F>
  void unit(F fn) {
    d->firmware().scheduler().runExclusive(fn);
  }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // What `fn` returns, read inside the unit.
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    unit([&] { v = fn(); });
    return v;
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  uint32_t planStamp() { return read([] { return avionics::HrzComOwnPlanStamp(); }); }
  uint8_t transferFlag() { return read([] { return element(kPlanTransferElement); }); }
  uint32_t wptStamp() { return read([] { return avionics::HrzComOwnWptStamp(); }); }
  uint8_t wptTransferFlag() { return read([] { return element(kWptTransferElement); }); }
  std::vector<std::string> waypoints() { return read([] { return userWptIdents(); }); }
  static uint8_t element(int number) {
    uint8_t f = 0;
    rt::E2PromRead(&f, number);
    return f;
  }
  std::string library() { return read([] { return libraryCrcs(); }); }
  int unfinishedLines(const char* what = "cross-link: the other unit's library plans came in part only") {
    std::lock_guard<std::mutex> lock(linesMutex);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(what) == 0;
    }));
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms; the frames the unit wrote.
  std::vector<std::string> beat(uint64_t ms) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(kPeerSerial));
      d->wait(500);
      for (auto& f : xlinkFrames(hrz.drain(1))) seen.push_back(std::move(f));
    }
    return seen;
  }
  // The other unit goes quiet until this one has lost the link.
  void quiet() {
    d->wait(6000);
    hrz.drain();
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
  static bool isTable(const std::string& f) { return f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE; }
  static bool isAck(const std::string& f) { return f.compare(1, 2, "AK") == 0; }
  static bool isDeletion(const std::string& f) {
    return f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DELETE;
  }
  // The other unit offers its stamps (user waypoints 0, plans `stamp`) and its acknowledgement;
  // the plan table the unit then sends, empty when none came within 5 s.
  std::string offer(uint32_t stamp) {
    peer(xlinkHeartbeat(kPeerSerial));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, stamp, 0, 0, 0));
    for (int i = 0; i < 10; ++i)
      for (const auto& f : beat(500))
        if (isTable(f)) return f;
    return {};
  }
  // The other unit offers its stamps (user waypoints `stamp`, plans 0) and its acknowledgement;
  // true when the unit then asks for all of its waypoints within 5 s.
  bool offerWaypoints(uint32_t stamp) {
    peer(xlinkHeartbeat(kPeerSerial));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(stamp, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, 0, 0, 0, 0));
    for (int i = 0; i < 10; ++i)
      for (const auto& f : beat(500))
        if (f.compare(1, 2, "WP") == 0 && f[7] == avionics::WP_SYNC) return true;
    return false;
  }
  // The flights a plan table lists as "flight:crc" words (the CRC as the unit's libraryCrcs()).
  static std::string tableWords(const std::string& table) {
    std::string out;
    for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f) {
      const size_t at = 14 + f * 5u;
      if (table[at] == 0) continue;
      uint32_t crc = 0;
      std::memcpy(&crc, table.data() + at + 1, 4);
      char w[24];
      std::snprintf(w, sizeof w, "%u:%08X", f, crc);
      out += (out.empty() ? "" : " ") + std::string(w);
    }
    return out;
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
  void sendPlan(const Plan& p, uint32_t stamp) {
    for (uint8_t c = 0; c < 14; ++c) peer(xlinkPlan(0, stamp, p.flight, c, p.crc, p.record.data() + c * 400));
    d->wait(100);
  }
  // The library plans the unit holds (their records and CRC-32s, worked out here), then taken out
  // of its library with no word to the cross-link: the other unit's set of the tests.
  std::vector<Plan> takePlansAway() {
    std::vector<Plan> plans;
    unit([&] { plans = takeLibraryPlans(); });
    return plans;
  }

  std::filesystem::path dir = FreshTempDir("navsim-xlink-sync");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<SimDriver> d;
  std::mutex linesMutex;
  std::vector<std::string> lines;
};

enum class Cut { Link, OtherStopped, SwitchOff };

// The other unit, whose plans are newer, sends its four; the transfer is cut after 0, 1, 2 (half),
// 3 (all but one) or all 4 plans (before its "done"), by the link cut, by the other unit stopped
// (it comes back negotiating, with no answer to the unit's table) or by the unit switched off.
// Until the whole set is there the unit keeps its own stamp and the transfer flag (kept across the
// switch-off) says it holds a part; a cut after a plan is said once; at the next negotiation the
// unit asks again, its table lists exactly what came, and with the rest it takes the other's stamp.
TEST_F(CrossLinkSync, ATransferCutAtAnyMomentIsTakenUpAgainUntilTheWholeSetIsThere) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, {}, sim::CatalogueLibraryPlans()));
  const std::vector<Plan> theirs = takePlansAway();
  ASSERT_EQ(theirs.size(), 4u);
  ASSERT_EQ(library(), "");
  ASSERT_EQ(planStamp(), kOwnStamp);

  uint32_t stamp = kOwnStamp;
  int said = 0;
  for (Cut cut : {Cut::Link, Cut::OtherStopped, Cut::SwitchOff}) {
    for (size_t after : {0u, 1u, 2u, 3u, 4u}) {
      SCOPED_TRACE("cut " + std::to_string(static_cast<int>(cut)) + " after " + std::to_string(after));
      // Each row starts with the unit's library empty and the other unit's plans newer still.
      if (library() != "") {
        unit([&] {
          for (const Plan& p : theirs) fp::FpLibDelete(p.flight);
        });
      }
      ASSERT_EQ(library(), "");
      const uint32_t before = planStamp();
      stamp += 3600;
      std::string table = offer(stamp);
      ASSERT_FALSE(table.empty()) << "the unit asks for the other's plans";
      ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
      ASSERT_EQ(tableWords(table), "");
      for (size_t i = 0; i < after; ++i) sendPlan(theirs[i], stamp);
      const std::vector<Plan> came(theirs.begin(), theirs.begin() + static_cast<long>(after));
      ASSERT_EQ(library(), words(came));
      EXPECT_EQ(planStamp(), before) << "the other's stamp is kept aside";
      EXPECT_EQ(transferFlag(), after > 0 ? 1 : 0);

      switch (cut) {
        case Cut::Link:
          quiet();
          break;
        case Cut::OtherStopped:
          // Back, the other unit negotiates: its stamps and beats, no answer to the unit's table.
          for (int i = 0; i < 25; ++i) {
            peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
            peer(xlinkPlan(3, stamp, 0, 0, 0));
            beat(1000);
          }
          ASSERT_NE(state(), avionics::HRZ_ST_RECV_PLANS) << "the transfer left unanswered ends";
          break;
        case Cut::SwitchOff:
          powerCycle();
          ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
          break;
      }
      said += after > 0;
      EXPECT_EQ(unfinishedLines(), said) << "said once";
      EXPECT_EQ(planStamp(), before);
      EXPECT_EQ(transferFlag() != 0, after > 0) << "the part still marked";
      EXPECT_EQ(library(), words(came));

      table = offer(stamp);
      ASSERT_FALSE(table.empty()) << "taken up again at the next negotiation";
      EXPECT_EQ(tableWords(table), words(came));
      for (size_t i = after; i < theirs.size(); ++i) sendPlan(theirs[i], stamp);
      peer(xlinkFrame("*AK"));
      beat(1000);
      EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
      EXPECT_EQ(library(), words(theirs));
      EXPECT_EQ(planStamp(), stamp) << "the whole set is there";
      EXPECT_EQ(transferFlag(), 0);
      EXPECT_EQ(unfinishedLines(), said) << "nothing more said";
      quiet();
    }
  }
}

// The other unit, whose user waypoints are newer, sends its three; the transfer is cut after 0, 1
// or 2 of them, by the link cut, by the other unit stopped or by the unit switched off. From the
// first that came until the other's "done" the unit holds part of the other's set: its own stamp is
// kept, the transfer flag (kept across the switch-off) says so, and the cut is said once. A
// waypoint made on the part meanwhile is stamped with the unit's time, newer than the other's, yet
// at the next negotiation the unit asks for all of the other's again and ends with exactly them
// and their stamp.
TEST_F(CrossLinkSync, AUserWaypointTransferCutAtAnyMomentIsTakenUpAgainWhole) {
  const std::vector<std::string> ids = {"OTH1", "OTH2", "OTH3"};
  std::vector<db::UserWptRec> theirs(ids.size());
  unit([&] {
    for (size_t i = 0; i < ids.size(); ++i)
      ASSERT_EQ(db::UwptCreate(userWptFields(("#" + ids[i]).c_str(), 46.5 + 0.1 * i, 7.2), 0, 0), db::USERDB_STORED);
    for (size_t i = 0; i < ids.size(); ++i) db::UserWptGetRec(db::UserDbIndexKey(static_cast<uint32_t>(i)), &theirs[i]);
  });
  ASSERT_EQ(waypoints(), ids);
  const char* const unfinished = "cross-link: the other unit's user waypoints came in part only";

  uint32_t stamp = kOwnStamp;
  int said = 0;
  for (Cut cut : {Cut::Link, Cut::OtherStopped, Cut::SwitchOff}) {
    for (size_t after : {0u, 1u, 2u}) {
      SCOPED_TRACE("cut " + std::to_string(static_cast<int>(cut)) + " after " + std::to_string(after));
      // Each row starts with no waypoint on the unit, the other unit's newer.
      unit([&] {
        while (db::UserDbCount() > 0) db::UwptDelete(db::UserDbIndexKey(0), 0);
      });
      d->wait(200);
      ASSERT_TRUE(waypoints().empty());
      const uint32_t before = wptStamp();
      stamp += 3600;
      ASSERT_TRUE(offerWaypoints(stamp)) << "the unit asks for the other's waypoints";
      ASSERT_EQ(state(), avionics::HRZ_ST_RECV_WPTS);
      for (size_t i = 0; i < after; ++i) {
        peer(xlinkWaypoint(stamp, avionics::WP_ADD, theirs[i]));
        d->wait(100);
      }
      ASSERT_EQ(waypoints(), std::vector<std::string>(ids.begin(), ids.begin() + static_cast<long>(after)));
      EXPECT_EQ(wptStamp(), before) << "the other's stamp is kept aside";
      EXPECT_EQ(wptTransferFlag(), after > 0 ? 1 : 0);

      switch (cut) {
        case Cut::Link:
          quiet();
          break;
        case Cut::OtherStopped:
          for (int i = 0; i < 25; ++i) {
            peer(xlinkWaypoint(stamp, 2, db::UserWptRec{}));
            peer(xlinkPlan(3, 0, 0, 0, 0));
            beat(1000);
          }
          ASSERT_NE(state(), avionics::HRZ_ST_RECV_WPTS) << "the transfer left unanswered ends";
          quiet();
          break;
        case Cut::SwitchOff:
          powerCycle();
          ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
          break;
      }
      said += after > 0;
      EXPECT_EQ(unfinishedLines(unfinished), said) << "said once";
      EXPECT_EQ(wptTransferFlag() != 0, after > 0) << "the part still marked";
      EXPECT_EQ(wptStamp(), before);
      if (after > 0) {
        unit([&] { ASSERT_EQ(db::UwptCreate(userWptFields("#MINE", 46.1, 7.9), 0, 0), db::USERDB_STORED); });
        d->wait(500);
        ASSERT_GT(wptStamp(), stamp) << "the new waypoint is stamped with the unit's time";
      }

      ASSERT_TRUE(offerWaypoints(stamp)) << "taken up again at the next negotiation";
      for (const db::UserWptRec& rec : theirs) {
        peer(xlinkWaypoint(stamp, avionics::WP_ADD, rec));
        d->wait(100);
      }
      peer(xlinkFrame("*AK"));
      beat(1000);
      EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
      EXPECT_EQ(waypoints(), ids);
      EXPECT_EQ(wptStamp(), stamp) << "the whole set is there";
      EXPECT_EQ(wptTransferFlag(), 0);
      EXPECT_EQ(unfinishedLines(unfinished), said) << "nothing more said";
      quiet();
    }
  }
}

// The unit's user waypoints are the newer, its plans the older. It answers first ("AK", linked),
// for the other unit takes its waypoints first and does not answer a plan table meanwhile; once
// the other unit has them (it offers the same waypoint stamp) the unit asks for the other's plans.
TEST_F(CrossLinkSync, NewerWaypointsAndOlderPlansAreGivenBeforeThePlansAreAskedFor) {
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  unit([&] { ASSERT_EQ(db::UwptCreate(userWptFields("#MINE", 46.8, 7.5), 0, 0), db::USERDB_STORED); });
  d->wait(500);
  const uint32_t own = wptStamp();
  ASSERT_GT(own, kOwnStamp + 3600) << "the waypoint is stamped with the unit's time";
  const uint32_t plans = kOwnStamp + 3600;

  std::vector<std::string> frames;
  peer(xlinkHeartbeat(kPeerSerial));
  peer(xlinkFrame("*AK"));
  peer(xlinkWaypoint(kOwnStamp, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, plans, 0, 0, 0));
  for (int i = 0; i < 4; ++i)
    for (auto& f : beat(1000)) frames.push_back(std::move(f));
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED) << "the unit answers; it does not wait for the other's plans";
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), isAck));
  EXPECT_FALSE(std::any_of(frames.begin(), frames.end(), isTable));

  // The other unit, with the waypoints, offers its stamps while linked (every second, as it
  // does); the unit negotiates and, answered, asks for the plans.
  frames.clear();
  for (int i = 0; i < 3; ++i) {
    peer(xlinkWaypoint(own, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, plans, 0, 0, 0));
    beat(1000);
  }
  peer(xlinkFrame("*AK"));
  for (int i = 0; i < 4; ++i)
    for (auto& f : beat(1000)) frames.push_back(std::move(f));
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), isTable)) << "the other's plans are asked for";
  EXPECT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
}

// The same crossed stamps, the other unit stopped for 14 s at a moment of the exchange: once the
// unit has answered, or once its first waypoint has gone. The unit loses the link; back, the other
// unit's stamps come late (copies it had sent before it stopped), and it still waits for the
// unit's waypoints, asking again every 2 s and answering no stamps. The unit gives them and says
// it is done, whatever state the late stamps left it in.
TEST_F(CrossLinkSync, AnOtherUnitStoppedInTheCrossedExchangeStillGetsTheNewerWaypoints) {
  unit([&] { ASSERT_EQ(db::UwptCreate(userWptFields("#MINE", 46.8, 7.5), 0, 0), db::USERDB_STORED); });
  d->wait(500);
  const uint32_t own = wptStamp();
  ASSERT_GT(own, kOwnStamp + 3600);
  const uint32_t plans = kOwnStamp + 3600;
  auto isWaypoint = [](const std::string& f) { return f.compare(1, 2, "WP") == 0 && f[7] == avionics::WP_ADD; };
  auto stamps = [&] {
    peer(xlinkWaypoint(kOwnStamp, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, plans, 0, 0, 0));
  };
  enum Moment { Answered, FirstWaypointSent };
  for (Moment m : {Answered, FirstWaypointSent}) {
    SCOPED_TRACE("stopped at moment " + std::to_string(m));
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
    peer(xlinkHeartbeat(kPeerSerial));
    peer(xlinkFrame("*AK"));
    stamps();
    beat(2000);
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED) << "the unit answers first";
    if (m == FirstWaypointSent) {
      peer(xlinkWaypoint(kOwnStamp, avionics::WP_SYNC, db::UserWptRec{}));
      const std::vector<std::string> frames = beat(1000);
      ASSERT_TRUE(std::any_of(frames.begin(), frames.end(), isWaypoint));
      ASSERT_EQ(state(), avionics::HRZ_ST_SEND_WPTS);
    }
    d->wait(14000);
    hrz.drain();
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING) << "the link lost while the other unit stopped";

    beat(1000);
    for (int i = 0; i < 3; ++i) {
      stamps();
      beat(1000);
    }
    bool given = false, done = false;
    for (int i = 0; i < 6 && !done; ++i) {
      if (!given) peer(xlinkWaypoint(kOwnStamp, avionics::WP_SYNC, db::UserWptRec{}));
      for (const std::string& f : beat(2000)) {
        if (isWaypoint(f)) {
          given = true;
          peer(xlinkFrame("*AK"));
        } else if (given && isAck(f)) {
          done = true;
        }
      }
    }
    EXPECT_TRUE(given) << "the waypoints asked for go";
    EXPECT_TRUE(done) << "and the unit says it is done";
    EXPECT_NE(state(), avionics::HRZ_ST_SEND_WPTS);
    quiet();
  }
}

// The unit switched off and on in the middle of a negotiation, with the other unit's plans newer
// or older: before the other's stamps came, with its stamps but not its acknowledgement, or with
// both (the unit then asking for the other's plans, or linked). On again, the unit negotiates from
// the start: it offers its stamps by itself, and the other unit's offer links it up as the stamps
// say (its plan table asked for, or its acknowledgement and linked). The unit holds plans: an
// empty library would take the other's whatever the stamps.
TEST_F(CrossLinkSync, AUnitSwitchedOffDuringTheNegotiationNegotiatesAgain) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, {}, sim::CatalogueLibraryPlans()));
  ASSERT_EQ(planStamp(), kOwnStamp);
  enum Moment { Nothing, StampsOnly, StampsAndAck };
  for (bool otherNewer : {true, false}) {
    for (Moment m : {Nothing, StampsOnly, StampsAndAck}) {
      SCOPED_TRACE(std::string(otherNewer ? "the other's plans newer" : "the unit's plans newer") + ", moment " +
                   std::to_string(m));
      const uint32_t stamp = otherNewer ? kOwnStamp + 3600 : kOwnStamp - 3600;
      ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
      peer(xlinkHeartbeat(kPeerSerial));
      if (m != Nothing) {
        peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
        peer(xlinkPlan(3, stamp, 0, 0, 0));
      }
      if (m == StampsAndAck) peer(xlinkFrame("*AK"));
      beat(1500);
      if (m == StampsAndAck)
        ASSERT_EQ(state(), otherNewer ? avionics::HRZ_ST_RECV_PLANS : avionics::HRZ_ST_LINKED);
      else
        ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);

      powerCycle();
      ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
      const std::vector<std::string> frames = beat(2000);
      const bool offered = std::any_of(frames.begin(), frames.end(), [](const std::string& f) {
        return f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_STAMP;
      });
      EXPECT_TRUE(offered) << "the unit offers its stamps";
      const std::string table = offer(stamp);
      if (otherNewer) {
        EXPECT_FALSE(table.empty()) << "the other's plans asked for";
        EXPECT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
      } else {
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
      }
      EXPECT_EQ(planStamp(), kOwnStamp);
      EXPECT_EQ(transferFlag(), 0);
      quiet();
    }
  }
  EXPECT_EQ(unfinishedLines(), 0) << "no plan came: nothing unfinished";
}

// A plan deleted on the unit while it holds part of the other unit's library takes a new stamp,
// newer than the other's, yet the unit still counts as the older at the next negotiation: it asks
// for the other's plans, gets the rest (the deleted one too) and ends with the other's set whole
// and the other's stamp.
TEST_F(CrossLinkSync, AChangeMadeOnAPartialLibraryIsOverwrittenByTheRest) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, {}, sim::CatalogueLibraryPlans()));
  const std::vector<Plan> theirs = takePlansAway();
  ASSERT_EQ(theirs.size(), 4u);
  const uint32_t stamp = kOwnStamp + 3600;
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  ASSERT_FALSE(offer(stamp).empty());
  sendPlan(theirs[0], stamp);
  sendPlan(theirs[1], stamp);
  quiet();
  ASSERT_NE(transferFlag(), 0) << "the part marked";
  ASSERT_EQ(library(), words({theirs[0], theirs[1]}));

  unit([&] {
    fp::FpLibDelete(theirs[0].flight);
    rt::g2s_send_u8(rt::HRZ_IN_DELETED, rt::kPlanProcess, rt::kHrzcomProcess, theirs[0].flight);
  });
  d->wait(500);
  ASSERT_GT(planStamp(), stamp) << "the deletion is stamped with the unit's time";
  EXPECT_NE(transferFlag(), 0) << "still marked";

  const std::string table = offer(stamp);
  ASSERT_FALSE(table.empty()) << "still the older: it asks for the other's plans";
  EXPECT_EQ(tableWords(table), words({theirs[1]}));
  for (const Plan& p : {theirs[0], theirs[2], theirs[3]}) sendPlan(p, stamp);
  peer(xlinkFrame("*AK"));
  beat(1000);
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(library(), words(theirs));
  EXPECT_EQ(planStamp(), stamp);
  EXPECT_EQ(transferFlag(), 0);
}

// The unit's plans are the newer; the other unit lists n flights the unit does not have (n from 1
// to 49: the unit keeps one plan, and an empty library would take the other's instead). Each
// deletion waits for its answer before the next goes; one not answered is sent again, not
// skipped (looked at for every twelfth n); after the last the unit says it is done. The deletions are the n flights, in order.
TEST_F(CrossLinkSync, ASyncOfAnyNumberOfDeletionsPutsOneOnTheLineAtATime) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_TRUE(sim::PreparePlans(*d, {}, {sim::CatalogueLibraryPlans()[0]}));
  uint8_t own = 0;
  uint32_t ownCrc = 0;
  unit([&] {
    fp::FlightListRow rows[fp::kFlightListRows];
    uint8_t count = 0;
    fp::FpListFlights(rows, &count, fp::FP_NONE);
    for (uint8_t i = 0; i < count && own == 0; ++i) {
      if (!fp::FpIsLibId(rows[i].id)) continue;
      own = rows[i].id;
      std::vector<uint8_t> record(fp::kPlanRecordBytes);
      fp::FpGetRecord(own, record.data());
      ownCrc = rt::crc32(0, record.data(), record.size());
    }
  });
  ASSERT_NE(own, 0);
  // Linked, the unit's stamp the newer.
  peer(xlinkHeartbeat(kPeerSerial));
  peer(xlinkFrame("*AK"));
  peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, 0, 0, 0, 0));
  beat(2000);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);

  for (int n = 1; n <= 49; ++n) {
    SCOPED_TRACE("deletions: " + std::to_string(n));
    std::string table(270, '\0');
    table[own * 5] = 1;
    std::memcpy(table.data() + own * 5 + 1, le32(ownCrc).data(), 4);
    std::vector<uint8_t> want;
    for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST && static_cast<int>(want.size()) < n; ++f) {
      if (f == own) continue;
      table[f * 5] = 1;
      want.push_back(f);
    }
    peer(xlinkPlan(avionics::FP_KIND_TABLE, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(table.data()), 270));
    std::vector<uint8_t> got;
    bool done = false;
    for (int step = 0; step < 4 * n + 20 && !done; ++step) {
      d->wait(100);
      std::vector<std::string> frames = xlinkFrames(hrz.drain(1));
      std::vector<std::string> deletions;
      for (const auto& f : frames) {
        if (isDeletion(f)) deletions.push_back(f);
        done = done || isAck(f);
      }
      ASSERT_LE(deletions.size(), 1u) << "one deletion on the line at a time";
      if (deletions.empty()) continue;
      ASSERT_FALSE(done) << "the unit said it was done with a deletion unanswered";
      const uint8_t f = static_cast<uint8_t>(deletions[0][8]);
      // The first of each is answered only once it has gone again unanswered.
      if (got.empty() || got.back() != f) {
        got.push_back(f);
        if (got.size() == 1 && n % 12 == 1) {
          d->wait(2500);
          const auto again = xlinkFrames(hrz.drain(1));
          int resent = 0;
          for (const auto& g : again) {
            ASSERT_FALSE(isDeletion(g) && static_cast<uint8_t>(g[8]) != f) << "the next one waits";
            resent += isDeletion(g);
          }
          ASSERT_EQ(resent, 1) << "not answered, it goes again";
        }
      }
      peer(xlinkFrame("*AK"));
      if (step % 5 == 0) peer(xlinkHeartbeat(kPeerSerial));
    }
    ASSERT_TRUE(done) << got.size() << " deletions, no end";
    EXPECT_EQ(got, want);
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  }
}

// The other unit edits a plan (its heartbeat's page flag 1): the flight plan, procedures and
// Direct-To pages refuse edits; the link lost, all three take edits again at once, with no
// heartbeat to say the edit ended.
TEST_F(CrossLinkSync, ALostLinkEndsTheOtherUnitsEditOnEveryPage) {
  peer(xlinkHeartbeat(kPeerSerial));
  peer(xlinkFrame("*AK"));
  peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, 0, 0, 0, 0));
  beat(2000);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  for (int i = 0; i < 4; ++i) {
    peer(xlinkHeartbeat(kPeerSerial, 0, 1, 1));
    d->wait(500);
  }
  auto flags = [&] {
    std::string s;
    unit([&] {
      s = std::to_string(planning::PlanPage().remoteEditing) + std::to_string(planning::DirectPage().remoteEdit) +
          std::to_string(planning::procpage::ProcPage().remoteEdit);
    });
    return s;
  };
  ASSERT_EQ(flags(), "111") << "plan, Direct-To and procedures pages: the other unit edits";
  d->wait(4000);
  EXPECT_EQ(flags(), "111") << "quiet for less than the link's 5 s";
  d->wait(2000);
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING) << "the link lost";
  EXPECT_EQ(flags(), "000");
}

// The other unit's pilot switches X-Link off, then on again; the unit takes the status from the
// other's heartbeat and keeps it as its own: switched off and on, it comes back with the status
// both units had, not with the one it had stored before.
TEST_F(CrossLinkSync, TheXLinkStatusTakenFromTheOtherUnitIsKeptAcrossASwitchOff) {
  auto stored = [&] { return static_cast<int>(read([] { return element(rt::XLINK_STATUS); })); };
  auto shown = [&] { return static_cast<int>(read([] { return planning::PlanPage().xlinkOn; })); };
  // The status byte of the heartbeats the unit sent within `ms`, "" when none.
  auto sentStatus = [&](uint64_t ms) {
    d->wait(ms);
    std::string s;
    for (const std::string& f : xlinkFrames(hrz.drain(1)))
      if (f.compare(1, 2, "HB") == 0) s = std::to_string(static_cast<int>(f[20]));
    return s;
  };
  ASSERT_EQ(stored(), 1);
  uint8_t counter = 100;
  for (uint8_t status : {0, 1}) {
    SCOPED_TRACE("the other unit's status " + std::to_string(status));
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
    peer(xlinkHeartbeat(kPeerSerial, counter, 1 - status));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, 0, 0, 0, 0));
    // Linked; with the status off each unit sends its Active plan, answered chunk by chunk.
    for (int i = 0; i < 60 && state() != avionics::HRZ_ST_LINKED; ++i) {
      d->wait(200);
      for (const std::string& f : xlinkFrames(hrz.drain(1)))
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA) peer(xlinkFrame("*AK"));
    }
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    counter += 10;
    peer(xlinkHeartbeat(kPeerSerial, counter, status));
    ASSERT_EQ(sentStatus(2000), std::to_string(status)) << "the unit takes the other's status";
    EXPECT_EQ(shown(), status);

    powerCycle();
    EXPECT_EQ(stored(), status) << "switched off and on";
    EXPECT_EQ(sentStatus(2000), std::to_string(status));
  }
}

}  // namespace
