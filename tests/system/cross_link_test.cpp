// The cross-link of the whole unit with the test as the second unit on a pseudo-terminal
// ("HRZCOM"): the test gives the link's receive task its thread (the unit has none for it),
// reads what the unit writes and answers as the other unit would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
#include "navigation/p_positi.h"
#include "runtime/crc32.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;
using sim::SimDriver;

constexpr char kPeerSerial[] = "0000000001";

class CrossLink : public ::testing::Test {
 protected:
  explicit CrossLink(uint32_t planStamp = 0) {
    const auto dir = FreshTempDir("navsim-xlink");
    {
      rt::FileProfile p(dir / "settings.ini");
      p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1234567890");
      p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(planStamp));
      p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
      p.flush();
    }
    sim::SimOptions o;
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<SimDriver>(o);
    // The flight plan page starts the link once the database is ready.
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
  }
  ~CrossLink() override {
    hrz.stop();
    d.reset();
  }
  template <class F>
  void unit(F fn) {
    d->firmware().scheduler().runExclusive(fn);
  }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Lets ms pass with the other unit's heartbeat twice a second (the link stays up); what the
  // unit writes meanwhile is read and dropped, so that the line never fills up.
  void beat(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(kPeerSerial));
      d->wait(500);
      hrz.drain(1);
    }
  }
  int state() {
    int s = 0;
    unit([&] { s = avionics::HrzComProcState(); });
    return s;
  }
  uint32_t hold() {
    uint32_t h = 0;
    unit([&] { h = fp::HrzComHold; });
    return h;
  }
  // Negotiation from the other unit's stamps. On linking the unit may send its Active plan: every
  // plan chunk is acknowledged, and once linked one more "AK" ends the unit's stamp offers.
  // Returns the frames the unit wrote meanwhile.
  std::vector<std::string> link(uint32_t wptStamp = 0, uint32_t planStamp = 0) {
    peer(xlinkHeartbeat(kPeerSerial));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(wptStamp, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, planStamp, 0, 0, 0));
    std::vector<std::string> seen;
    for (int i = 0; i < 50; ++i) {
      d->wait(100);
      if (i % 5 == 0) peer(xlinkHeartbeat(kPeerSerial));
      for (const std::string& f : xlinkFrames(hrz.drain())) {
        seen.push_back(f);
        if (planChunk(f)) peer(xlinkFrame("*AK"));
      }
    }
    if (state() == avionics::HRZ_ST_LINKED) {
      peer(xlinkFrame("*AK"));
      d->wait(100);
      hrz.drain();
    }
    return seen;
  }
  static bool planChunk(const std::string& f) { return f.compare(1, 2, "FP") == 0 && f[3] == 0; }
  static int count(const std::vector<std::string>& frames, uint8_t kind, uint8_t flight) {
    int n = 0;
    for (const auto& f : framesWithId(frames, "FP")) n += f[3] == kind && f[8] == flight;
    return n;
  }
  std::string activeFields() {
    std::string f;
    unit([&] { f = activePlanFields(); });
    return f;
  }

  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<SimDriver> d;
};

TEST_F(CrossLink, TheUnitBeatsAndOffersItsStampsUntilTheOtherAnswers) {
  ASSERT_TRUE(hrz.opened());
  hrz.drain();
  d->wait(3000);
  const auto frames = xlinkFrames(hrz.drain());
  const auto beats = framesWithId(frames, "HB");
  ASSERT_GE(beats.size(), 2u);
  EXPECT_EQ(beats[0].size(), 25u);
  EXPECT_EQ(beats[0].substr(0, 14), "*HB 1234567890");
  EXPECT_EQ(beats[0][20], 1) << "cross-link status (element 59)";
  EXPECT_EQ(beats[0], xlinkFrame(beats[0].substr(0, 22))) << "its sum";
  EXPECT_GE(framesWithId(frames, "AL").size(), 2u);
  EXPECT_GE(framesWithId(frames, "BC").size(), 2u);
  // Negotiating: both stamps once a second, no acknowledgement yet.
  const auto stamps = framesWithId(frames, "WP");
  ASSERT_GE(stamps.size(), 2u);
  EXPECT_EQ(stamps[0][7], 2);
  EXPECT_GE(framesWithId(frames, "FP").size(), 2u);
  EXPECT_TRUE(framesWithId(frames, "AK").empty());
  EXPECT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);

  // The other unit's heartbeat is published with the serial order: own serial higher.
  peer(xlinkHeartbeat(kPeerSerial));
  avionics::HRZComData x{};
  unit([&] {
    x = avionics::HrzComData();
  });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.b + avionics::HRZComData::kOtherSerial), 10), kPeerSerial);
  EXPECT_EQ(x.u32(avionics::HRZComData::kSerialOrder), 2u);
}

TEST_F(CrossLink, EqualStampsLinkWithOneAcknowledgement) {
  SignalRecorder rec;
  hrz.drain();
  const auto frames = link();
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(framesWithId(frames, "AK").size(), 1u);
  const auto linked = rec.sent(rt::PLS_XLINK_AVAILABLE, rt::processType(rt::kPlanProcess));
  ASSERT_FALSE(linked.empty());
  EXPECT_EQ(linked.back().payload[0], 1) << "the flight plan page is told the link is up";
}

// With the status on, the Active plan at link-up is the chosen unit's: the unit whose plans are
// newer, with equal stamps the one with the higher serial number (this unit's, against the other's
// 0000000001). Chosen, it sends its plan, all 14 chunks; chosen without a plan, it asks for the
// other's (an "FP" request for flight 0); not chosen, it sends neither.
TEST_F(CrossLink, OnlyTheChosenUnitOffersItsActivePlanAtLinkUp) {
  struct Case {
    const char* what;
    bool withPlan;
    uint32_t otherPlanStamp;
    int chunks, requests;
  } cases[] = {
      {"chosen by serial number, with a plan", true, 0, 14, 0},
      {"chosen by serial number, without a plan", false, 0, 0, 1},
      // The unit takes the other's stamp with its plans: the next newer one is newer still.
      {"the other's plans newer, with a plan", true, 900, 0, 0},
      {"the other's plans newer, without a plan", false, 1800, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withPlan) {
      ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), {}));
      ASSERT_EQ(activeFields(), "LSZH LSGG 4");
    } else {
      unit([] { fp::FpClearAct(); });
      ASSERT_EQ(activeFields(), "- - 0");
    }
    hrz.drain();
    auto frames = link(0, c.otherPlanStamp);
    // Taking the other's newer plans: its plan table is answered with an empty library.
    if (state() == avionics::HRZ_ST_RECV_PLANS) {
      peer(xlinkFrame("*AK"));
      beat(1000);
      for (const auto& f : xlinkFrames(hrz.drain())) frames.push_back(f);
    }
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    int chunks = 0;
    for (const auto& f : frames) chunks += planChunk(f) && f[8] == fp::FP_ACT;
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(count(frames, avionics::FP_KIND_REQUEST, fp::FP_ACT), c.requests);
    // The link goes, to come up anew with the next case.
    d->wait(6000);
    hrz.drain();
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
}

// An empty Active plan never takes the place of one: the other unit's (as a unit of an older
// version sends it at link-up) is acknowledged and dropped, and with the status on this unit's
// own is not sent.
TEST_F(CrossLink, AnEmptyActivePlanNeverTakesThePlaceOfOne) {
  ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), {}));
  link();
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  ASSERT_EQ(activeFields(), "LSZH LSGG 4");
  fp::PlanRecord empty;
  fp::FpRecordInitNew(&empty);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&empty);
  const uint32_t crc = rt::crc32(0, bytes, sizeof empty);
  hrz.drain();
  for (uint8_t c = 0; c < 14; ++c) peer(xlinkPlan(0, 0, fp::FP_ACT, c, crc, bytes + c * 400));
  d->wait(200);
  EXPECT_EQ(framesWithId(xlinkFrames(hrz.drain()), "AK").size(), 14u) << "every chunk acknowledged";
  EXPECT_EQ(activeFields(), "LSZH LSGG 4");

  // Its own Active plan cleared (here without the delete a page sends), a change of it sends nothing.
  unit([] {
    fp::FpClearAct();
    fp::HrzComHoldRx();
    rt::g2s_send_u8(avionics::HRZ_IN_FLIGHT, 0, rt::kHrzcomProcess, fp::FP_ACT);
  });
  ASSERT_EQ(activeFields(), "- - 0");
  beat(1000);
  for (const auto& f : xlinkFrames(hrz.drain())) EXPECT_FALSE(planChunk(f));
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(hold(), 0u) << "released, as after a transfer";
}

// The other unit lost the link while this one did not: its stamps arrive at a linked unit, which
// answers them (its stamps, then "AK") and stays linked; with a newer plan stamp it negotiates
// again itself and takes the other's plans, without a new link-up (no new Active plan sent, the
// plan page not told the link went).
TEST_F(CrossLink, ALinkedUnitAnswersANegotiatingOne) {
  link();
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  beat(1000);
  SignalRecorder rec;
  peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, 0, 0, 0, 0));
  d->wait(200);
  auto frames = xlinkFrames(hrz.drain());
  std::string ids;
  for (const auto& f : frames)
    if (f.compare(1, 2, "HB") != 0 && f.compare(1, 2, "AL") != 0 && f.compare(1, 2, "BC") != 0) ids += f.substr(1, 2) + " ";
  EXPECT_EQ(ids, "WP FP AK ");
  ASSERT_EQ(framesWithId(frames, "WP").size(), 1u);
  EXPECT_EQ(framesWithId(frames, "WP")[0][7], 2) << "the waypoint stamp";
  EXPECT_EQ(framesWithId(frames, "FP")[0][3], 3) << "the plan stamp";
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);

  // Newer plans on the other side: stamps only, and this unit negotiates, then asks for them.
  peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, 500, 0, 0, 0));
  d->wait(200);
  frames = xlinkFrames(hrz.drain());
  EXPECT_TRUE(framesWithId(frames, "AK").empty());
  EXPECT_EQ(framesWithId(frames, "FP").size(), 1u);
  EXPECT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  peer(xlinkHeartbeat(kPeerSerial));
  peer(xlinkFrame("*AK"));
  d->wait(1200);
  EXPECT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
  frames = xlinkFrames(hrz.drain());
  bool table = false;
  for (const auto& f : framesWithId(frames, "FP")) table |= f[3] == 4;
  EXPECT_TRUE(table) << "the plan table goes out";
  for (const auto& f : frames) EXPECT_FALSE(planChunk(f)) << "no Active plan sent";
  EXPECT_TRUE(rec.sent(rt::PLS_XLINK_AVAILABLE, rt::processType(rt::kPlanProcess)).empty());
  for (const auto& m : rec.sent(rt::MSG_SIG_POST))
    EXPECT_FALSE(m.payload[0] == rt::SLOT_XLINK_LOST && m.payload[2] == 1) << "no caution";
}

// Older user waypoints are replaced by the other unit's: the unit asks for them all, keeps its
// own until the first of the other's arrives, then holds exactly the other's and their stamp.
// Should the other unit have none to give (only its "AK" comes), the unit keeps its own.
TEST_F(CrossLink, OlderUserWaypointsAreReplacedByTheOtherUnits) {
  db::UserWptRec theirs{};
  unit([&] {
    ASSERT_EQ(db::UwptCreate(userWptFields("#OTHER", 46.9, 7.4), 0, 0), db::USERDB_STORED);
    db::UserWptGetRec(db::UserDbIndexKey(0), &theirs);
    db::UwptDelete(db::UserDbIndexKey(0), 0);
    ASSERT_EQ(db::UwptCreate(userWptFields("#MINE", 46.8, 7.5), 0, 0), db::USERDB_STORED);
  });
  auto idents = [&] {
    std::vector<std::string> v;
    unit([&] { v = userWptIdents(); });
    return v;
  };
  uint32_t own = 0;
  unit([&] { own = avionics::HrzComOwnWptStamp(); });
  for (const bool theyHaveSome : {false, true}) {
    SCOPED_TRACE(theyHaveSome ? "the other unit sends one" : "the other unit has none");
    hrz.drain();
    // The other unit's waypoints are newer than these, stamped with the unit's own clock (2026).
    const uint32_t theirStamp = avionics::HrzComStampOf(2030, 1, 1, 0, 0, 0);
    const auto frames = link(theirStamp);
    ASSERT_EQ(state(), avionics::HRZ_ST_RECV_WPTS);
    const auto sync = framesWithId(frames, "WP");
    ASSERT_FALSE(sync.empty());
    EXPECT_EQ(sync.back()[7], 3) << "asks for all of the other unit's waypoints";
    EXPECT_EQ(idents(), std::vector<std::string>{"MINE"}) << "kept until the first of the other's comes";

    if (theyHaveSome) {
      // Each waypoint received is acknowledged; the other unit's "AK" ends the transfer.
      peer(xlinkWaypoint(theirStamp, 0, theirs));
      d->wait(100);
      EXPECT_EQ(framesWithId(xlinkFrames(hrz.drain()), "AK").size(), 1u);
    }
    peer(xlinkFrame("*AK"));
    beat(500);
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    uint32_t stamp = 0;
    unit([&] { stamp = avionics::HrzComOwnWptStamp(); });
    EXPECT_EQ(idents(), theyHaveSome ? std::vector<std::string>{"OTHER"} : std::vector<std::string>{"MINE"});
    EXPECT_EQ(stamp, theyHaveSome ? theirStamp : own);
    // The link goes, to come up anew with the next case.
    d->wait(6000);
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
}

// The unit tells the other the stamp of its user waypoints only while it has some: without any
// (the last one deleted here) it offers 0, so that it is the one to take the other's whatever its
// stamp.
TEST_F(CrossLink, AUnitWithoutUserWaypointsOffersTheStampZero) {
  auto offered = [&] {
    hrz.drain();
    d->wait(2100);
    const auto wp = framesWithId(xlinkFrames(hrz.drain()), "WP");
    EXPECT_FALSE(wp.empty());
    return wp.empty() ? 0xFFFFFFFFu : rt::rdU32(reinterpret_cast<const uint8_t*>(wp.back().data()), 3);
  };
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  unit([&] { ASSERT_EQ(db::UwptCreate(userWptFields("#MINE", 46.8, 7.5), 0, 0), db::USERDB_STORED); });
  d->wait(100);
  uint32_t stamp = 0;
  unit([&] { stamp = avionics::HrzComOwnWptStamp(); });
  ASSERT_NE(stamp, 0u);
  EXPECT_EQ(offered(), stamp);
  unit([&] {
    db::UwptDelete(db::UserDbIndexKey(0), 0);
    ASSERT_EQ(db::UserDbCount(), 0u);
  });
  d->wait(100);
  unit([&] { stamp = avionics::HrzComOwnWptStamp(); });
  ASSERT_NE(stamp, 0u) << "the delete is a change, stamped";
  EXPECT_EQ(offered(), 0u);
}

// A local change is stamped from the unit's time while it is valid, never older than the stored
// stamp; a record whose time is not valid keeps the stored stamp (a unit without a fix never takes
// its data for older than it is).
class CrossLinkStamped : public CrossLink {
 protected:
  CrossLinkStamped() : CrossLink(avionics::HrzComStampOf(2030, 6, 1, 0, 0, 0)) {}
};

// The other unit, older, asks for this unit's library (sends its plan table) and has plans where
// this unit has none (its one plan taken out after the link-up): the unit deletes none of them. It
// ends the other's transfer ("AK") and asks for them itself (its own, empty, table), keeping its
// stamp; the plans it then gets are stored.
TEST_F(CrossLinkStamped, AnEmptyLibraryAsksForTheOthersPlansInsteadOfDeletingThem) {
  const uint32_t older = avionics::HrzComStampOf(2025, 1, 1, 0, 0, 0);
  // One plan of the catalogue: the unit's library at the link-up, then the other unit's (flights
  // 4 and 9).
  fp::PlanRecord plan;
  unit([&] { ASSERT_TRUE(StoreLibraryPlan("LSZH", {"KLO"}, "LSZB", "", "MORNING")); });
  link(0, older);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  uint32_t own = 0;
  unit([&] { own = avionics::HrzComOwnPlanStamp(); });
  unit([&] {
    fp::FlightListRow rows[fp::kFlightListRows];
    uint8_t count = 0;
    fp::FpListFlights(rows, &count, fp::FP_NONE);
    for (uint8_t i = 0; i < count; ++i) {
      if (!fp::FpIsLibId(rows[i].id)) continue;
      fp::FpGetRecord(rows[i].id, reinterpret_cast<uint8_t*>(&plan));
      fp::FpLibDelete(rows[i].id);
    }
  });
  ASSERT_EQ(plan.comment(), std::string("MORNING"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&plan);
  const uint32_t crc = rt::crc32(0, bytes, sizeof plan);
  std::string table(270, '\0');
  for (uint8_t f : {4, 9}) {
    table[f * 5] = 1;
    std::memcpy(&table[f * 5 + 1], &crc, 4);
  }
  hrz.drain();
  peer(xlinkPlan(4, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(table.data()), table.size()));
  d->wait(200);
  auto frames = xlinkFrames(hrz.drain());
  EXPECT_EQ(count(frames, avionics::FP_KIND_DELETE, 4) + count(frames, avionics::FP_KIND_DELETE, 9), 0);
  EXPECT_EQ(framesWithId(frames, "AK").size(), 1u) << "the other unit's transfer ends";
  std::string ownTable;
  for (const auto& f : framesWithId(frames, "FP"))
    if (f[3] == avionics::FP_KIND_TABLE) ownTable = f.substr(14, 270);
  ASSERT_EQ(ownTable.size(), 270u) << "asks for the other's plans with its table";
  EXPECT_EQ(ownTable.substr(fp::FP_LIB_FIRST * 5), std::string(270 - fp::FP_LIB_FIRST * 5, '\0')) << "no library";
  ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);

  // The other unit sends its two plans, then its "AK": both are stored, the stamp stays.
  for (uint8_t f : {4, 9}) {
    for (uint8_t c = 0; c < 14; ++c) peer(xlinkPlan(0, own, f, c, crc, bytes + c * 400));
    d->wait(100);
  }
  peer(xlinkFrame("*AK"));
  beat(500);
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  std::string lib;
  uint32_t stamp = 0;
  unit([&] {
    lib = libraryPlanFields();
    stamp = avionics::HrzComOwnPlanStamp();
  });
  EXPECT_EQ(lib, "LSZH>LSZB:MORNING LSZH>LSZB:MORNING");
  EXPECT_EQ(stamp, own);
}

// The other unit asks for this unit's Active plan (as a unit does at link-up when it has none)
// while this unit is still negotiating: the plan goes once linked, and asking changes nothing, so
// the unit's plan stamp stays (a new one would make its library the newer and take the other's).
TEST_F(CrossLink, AskedForItsActivePlanTheUnitSendsItWithoutANewStamp) {
  ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), {}));
  uint32_t before = 0;
  bool timeValid = false;
  unit([&] {
    before = avionics::HrzComOwnPlanStamp();
    timeValid = nav::PositiState().published.u32(rt::GpsData::kTimeValid) == 1;
  });
  ASSERT_TRUE(timeValid) << "a change now would take a new stamp";
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  hrz.drain();
  peer(xlinkPlan(5, 0, fp::FP_ACT, 0, 0));
  const auto frames = link(0, before);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  uint32_t after = 0;
  unit([&] { after = avionics::HrzComOwnPlanStamp(); });
  EXPECT_EQ(after, before);
  int chunks = 0;
  for (const auto& f : frames) chunks += planChunk(f) && f[8] == fp::FP_ACT;
  EXPECT_GE(chunks, 14) << "the Active plan sent";
}

// A transfer that the other unit never answers (here: taking the other's plans, whose unit goes
// on offering its stamps as one still negotiating does) does not hold the unit for good: after
// 20 s without an answer it negotiates again, and once the other unit answers the plans come.
TEST_F(CrossLink, AnUnansweredTransferEndsAndTheUnitsNegotiateAgain) {
  const uint32_t theirs = avionics::HrzComStampOf(2030, 1, 1, 0, 0, 0);
  hrz.drain();
  link(0, theirs);
  ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
  uint64_t waited = 0;
  for (; waited < 60000 && state() == avionics::HRZ_ST_RECV_PLANS; waited += 500) {
    peer(xlinkHeartbeat(kPeerSerial));
    if (waited % 1000 == 0) {
      peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
      peer(xlinkPlan(3, theirs, 0, 0, 0));
    }
    d->wait(500);
    hrz.drain(1);
  }
  // (It has waited about 2 s already, in link().)
  EXPECT_GE(waited, 15000u);
  EXPECT_LE(waited, 22000u);
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  // Its stamps go out again; the other unit answers: the transfer starts anew and ends.
  std::string out;
  for (int i = 0; i < 3; ++i) {
    peer(xlinkHeartbeat(kPeerSerial));
    d->wait(500);
    out += hrz.drain(1);
  }
  bool stamps = false;
  for (const auto& f : framesWithId(xlinkFrames(out), "FP")) stamps |= f[3] == avionics::FP_KIND_STAMP;
  EXPECT_TRUE(stamps);
  peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
  peer(xlinkPlan(3, theirs, 0, 0, 0));
  peer(xlinkFrame("*AK"));
  beat(1500);
  ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
  peer(xlinkFrame("*AK"));
  beat(500);
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  uint32_t stamp = 0;
  unit([&] { stamp = avionics::HrzComOwnPlanStamp(); });
  EXPECT_EQ(stamp, theirs);
}

TEST_F(CrossLink, ALocalPlanChangeGoesOutInAcknowledgedChunksAndThenReleasesTheHold) {
  ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), {}));
  link();
  hrz.drain();
  unit([] {
    fp::HrzComHoldRx();
    rt::g2s_send_u8(avionics::HRZ_IN_FLIGHT, 0, rt::kHrzcomProcess, 0);
  });
  for (int c = 0; c < 14; ++c) {
    d->wait(50);
    std::vector<std::string> chunks;
    for (const auto& f : xlinkFrames(hrz.drain()))
      if (planChunk(f)) chunks.push_back(f);
    ASSERT_EQ(chunks.size(), 1u) << "chunk " << c << " (one chunk until it is acknowledged)";
    EXPECT_EQ(static_cast<uint8_t>(chunks[0][9]), c);
    EXPECT_EQ(chunks[0][8], 0) << "the Active plan";
    peer(xlinkFrame("*AK"));
  }
  d->wait(100);
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(hold(), 1u) << "held until 500 ms after the transfer";
  beat(1000);
  EXPECT_EQ(hold(), 0u);
}

// A page is changing the Active plan: the other unit's plan (from a later change than the unit's,
// which has none) is not stored, its last chunk left unanswered so that the other unit sends it
// again; once released, it comes in with that chunk.
TEST_F(CrossLink, WhileHeldALaterReceivedPlanWaitsForTheHoldsEnd) {
  ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), {}));
  std::vector<uint8_t> theirs(fp::kPlanRecordBytes);
  uint32_t crc = 0;
  unit([&] {
    fp::FpGetRecord(fp::FP_ACT, theirs.data());
    crc = rt::crc32(0, theirs.data(), theirs.size());
    fp::FpClearAct();
  });
  link();
  auto activeCrc = [&] {
    std::vector<uint8_t> r(fp::kPlanRecordBytes);
    unit([&] { fp::FpGetRecord(fp::FP_ACT, r.data()); });
    return rt::crc32(0, r.data(), r.size());
  };
  const uint32_t before = activeCrc();
  ASSERT_NE(before, crc);
  auto sendTheirs = [&] {
    hrz.drain();
    for (uint8_t c = 0; c < 14; ++c) peer(xlinkPlan(0, 700, fp::FP_ACT, c, crc, theirs.data() + c * 400));
    d->wait(200);
    return framesWithId(xlinkFrames(hrz.drain()), "AK").size();
  };
  unit([] { fp::HrzComHoldRx(); });
  EXPECT_EQ(sendTheirs(), 13u);
  EXPECT_EQ(activeCrc(), before);
  unit([] { fp::HrzComReleaseRx(); });
  hrz.drain();
  peer(xlinkPlan(0, 700, fp::FP_ACT, 13, crc, theirs.data() + 13 * 400));
  d->wait(200);
  EXPECT_EQ(framesWithId(xlinkFrames(hrz.drain()), "AK").size(), 1u);
  EXPECT_EQ(activeCrc(), crc);
}

// The hold is released whenever no transfer will follow the change: otherwise it stays set for
// good and every plan the other unit sends later is dropped.
TEST_F(CrossLink, TheHoldIsReleasedWhenNoTransferFollows) {
  // Not linked yet: the change has nowhere to go.
  unit([] {
    fp::HrzComHoldRx();
    rt::g2s_send_u8(avionics::HRZ_IN_FLIGHT, 0, rt::kHrzcomProcess, 0);
  });
  d->settle();
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  EXPECT_EQ(hold(), 0u) << "negotiating";

  // Linked: the edit ends without a plan sent.
  link();
  unit([] {
    fp::HrzComHoldRx();
    rt::g2s_send_u8(avionics::HRZ_IN_PAGE_FLAG, 0, rt::kHrzcomProcess, 1);
    rt::g2s_send_u8(avionics::HRZ_IN_PAGE_FLAG, 0, rt::kHrzcomProcess, 0);
  });
  beat(1000);
  EXPECT_EQ(hold(), 0u) << "edit ended";

  // The link is lost while a page holds.
  unit([] { fp::HrzComHoldRx(); });
  d->wait(6000);
  EXPECT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  EXPECT_EQ(hold(), 0u) << "link lost";
}

TEST_F(CrossLink, LosingTheLinkRaisesTheCautionAndTheNextFrameClearsIt) {
  // Start-up through to the map, where the caution pops up.
  auto onScreen = [&](const char* text) { return sim::textOnScreen(d->frame(), text); };
  for (int i = 0; i < 120 && !onScreen("DB Effective Dates"); ++i) beat(1000);
  d->key("CLR");
  beat(15000);
  ASSERT_TRUE(sim::acknowledgeNotCurrent(*d, 0));
  link();
  SignalRecorder rec;
  d->wait(6000);
  EXPECT_TRUE(onScreen("Communications lost"));
  EXPECT_TRUE(onScreen("with cross-linked"));
  const auto posts = rec.sent(rt::MSG_SIG_POST);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().payload[0], rt::SLOT_XLINK_LOST);
  EXPECT_EQ(posts.back().payload[2], 1) << "set";
  const auto linked = rec.sent(rt::PLS_XLINK_AVAILABLE, rt::processType(rt::kPlanProcess));
  ASSERT_FALSE(linked.empty());
  EXPECT_EQ(linked.back().payload[0], 0);
  EXPECT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  rec.clear();
  beat(1000);
  const auto cleared = rec.sent(rt::MSG_SIG_POST);
  ASSERT_FALSE(cleared.empty());
  EXPECT_EQ(cleared.back().payload[2], 0) << "cleared";
}

TEST_F(CrossLinkStamped, StampsAreTakenOnlyFromAValidTime) {
  const uint32_t stored = avionics::HrzComStampOf(2030, 6, 1, 0, 0, 0);
  uint32_t stamp = 0;
  unit([&] { stamp = avionics::HrzComOwnPlanStamp(); });
  ASSERT_EQ(stamp, stored);

  // The position process's record with its time marked not valid, published in the same instant
  // as the change (the next record comes 200 ms later).
  unit([] {
    // The position process's publisher buffer.
    rt::GpsData& record = const_cast<nav::PositiData&>(nav::PositiState()).published;
    record.setU32(rt::GpsData::kTimeValid, 0);
    rt::UpdateCommonData(rt::CD_GPS);
    rt::g2s_send_u8(avionics::HRZ_IN_FLIGHT, 0, rt::kHrzcomProcess, 5);
  });
  d->wait(100);
  unit([&] { stamp = avionics::HrzComOwnPlanStamp(); });
  EXPECT_EQ(stamp, stored);

  // With the simulator's valid time: the stamp of that moment (the unit's clock starts at
  // 2026-01-01 00:00:00 UTC).
  rt::GpsData g{};
  d->wait(300);  // a new record from the position process
  unit([&] { rt::g2s_send_u8(avionics::HRZ_IN_FLIGHT, 0, rt::kHrzcomProcess, 5); });
  d->wait(100);
  unit([&] {
    stamp = avionics::HrzComOwnPlanStamp();
    g = nav::PositiState().published;
  });
  ASSERT_EQ(g.u32(rt::GpsData::kTimeValid), 1u);
  ASSERT_LT(avionics::HrzComStampOf(g.u16(rt::GpsData::kYear), g.u8(rt::GpsData::kMonth), g.u8(rt::GpsData::kDay),
                                    g.u8(rt::GpsData::kHour), g.u8(rt::GpsData::kMinute),
                                    g.u8(rt::GpsData::kSecond)),
            stored)
      << "the unit's clock is behind the stored stamp";
  EXPECT_EQ(stamp, stored + 1) << "a change never makes the set older: the second after the stored stamp";
}

TEST(CrossLinkStamp, MonthsCountThirtyOneDays) {
  // 2026-01-01 00:00:00: 2 678 400 x (26 x 12 + 1) + 86 400 x 1.
  EXPECT_EQ(avionics::HrzComStampOf(2026, 1, 1, 0, 0, 0), 838339200u + 86400u);
  // One month later is 31 days later, also from February.
  EXPECT_EQ(avionics::HrzComStampOf(2026, 3, 1, 0, 0, 0) - avionics::HrzComStampOf(2026, 2, 1, 0, 0, 0), 2678400u);
  EXPECT_EQ(avionics::HrzComStampOf(2026, 2, 3, 4, 5, 6) - avionics::HrzComStampOf(2026, 2, 1, 0, 0, 0),
            2u * 86400u + 4u * 3600u + 5u * 60u + 6u);
}

}  // namespace
