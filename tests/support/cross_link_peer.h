// A whole unit with its cross-link port on a pseudo-terminal, the test playing the other unit:
// the frames it sends written to the line, what the unit writes read back and cut into frames
// (support/cross_link_frames.h), the unit's state read under its processor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "database/records.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/hrzcom_hold.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace testsupport {

// Stores `f` as a user waypoint that came from the other unit (no word to the cross-link); the
// waypoint, or an empty record when the user database refused it (run under the unit's
// processor).
inline db::WptRec storeUserFix(const UserFix& f) {
  db::DbKey key = 0;
  db::WptRec w;
  if (db::UwptCreate(userWptFields(f.ident, f.lat, f.lon), 1, 1, &key) == db::USERDB_STORED) db::GetWaypoint(&w, key);
  return w;
}

// A plan record made in the Modified plan: `origin`, the user waypoints `via` stored as the other
// unit's (their records to `stored` when given), `dest`; the Modified plan left empty. Empty when
// the plan refuses a leg (run under the unit's processor).
inline std::vector<uint8_t> planRecordThrough(const char* origin, const std::vector<UserFix>& via, const char* dest,
                                              std::vector<db::UserWptRec>* stored = nullptr) {
  std::vector<uint8_t> plan(fp::kPlanRecordBytes);
  fp::FpClearMod();
  if (fp::SetOrigin(fp::FP_MOD, FindWaypoint(origin)) == fp::kNoLeg ||
      fp::SetDestination(fp::FP_MOD, FindWaypoint(dest)) == fp::kNoLeg)
    return {};
  if (stored) stored->assign(via.size(), db::UserWptRec{});
  uint8_t at = fp::UI_ORIGIN;
  for (size_t i = 0; i < via.size(); ++i) {
    const db::WptRec w = storeUserFix(via[i]);
    if (stored) db::UserWptGetRec(w.key, &(*stored)[i]);
    at = fp::InsertWaypoint(fp::FP_MOD, at, w);
    if (at >= fp::kUiLegs) return {};
  }
  fp::FpGetRecord(fp::FP_MOD, plan.data());
  fp::FpClearMod();
  return plan;
}

class CrossLinkPeerTest : public ::testing::Test {
 protected:
  // Plan chunks the other unit answers: below this chunk number, all or none.
  static constexpr int kAnswerAll = 99, kAnswerNone = 0;

  // The unit's drive and settings go to a fresh folder of this name.
  explicit CrossLinkPeerTest(const char* dirName) : dir(FreshTempDir(dirName)) {}
  ~CrossLinkPeerTest() override {
    hrz.stop();
    d.reset();
  }

  // The other unit's serial number, and the stamp of the unit's plans with X-Link on.
  static constexpr char kOtherSerial[] = "0000000001";
  static inline const uint32_t kUnitPlanStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);

  // Powers the unit on with this serial number, X-Link on or off and, when not 0, this stamp of
  // its plans.
  void powerOn(const char* serial, bool xlinkOn, uint32_t planStamp = 0) {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", serial);
    if (planStamp) p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(planStamp));
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", xlinkOn ? "1" : "0");
    p.flush();
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<sim::SimDriver>(o);
  }

  // The unit (serial number 1234567890) with X-Link on and its plans stamped kUnitPlanStamp.
  void powerOnWithXLink() { powerOn("1234567890", true, kUnitPlanStamp); }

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
  // Waits up to `ms`, 100 ms at a time, for the cross-link process to reach state `st`.
  bool waitForState(int st, uint64_t ms) {
    for (uint64_t t = 0; t < ms && state() != st; t += 100) d->wait(100);
    return state() == st;
  }

  // The other unit sends `bytes`; the unit has taken them in when this returns.
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms` in steps of 100 ms, the other unit sending `heartbeat` (none when empty) at the start
  // of every 500 ms and answering each plan chunk the unit writes numbered below `answerBelow`;
  // the frames the unit wrote.
  std::vector<std::string> exchange(uint64_t ms, const std::string& heartbeat, int answerBelow) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 100) {
      if (!heartbeat.empty() && t % 500 == 0) peer(heartbeat);
      d->wait(100);
      for (auto& f : xlinkFrames(hrz.drain(1))) {
        if (isPlanChunk(f) && f[9] < answerBelow) peer(xlinkFrame("*AK"));
        seen.push_back(std::move(f));
      }
    }
    return seen;
  }
  // The other unit says nothing for `ms`; what the unit wrote meanwhile is dropped.
  void quiet(uint64_t ms) {
    d->wait(ms);
    hrz.drain();
  }
  // The other unit sends the plan `record` for `flight` stamped `stamp`, its first `chunks` chunks.
  void sendRecord(uint8_t flight, const std::vector<uint8_t>& record, uint32_t stamp,
                  uint8_t chunks = kXlinkPlanChunks) {
    for (uint8_t c = 0; c < chunks; ++c) peer(xlinkPlanChunk(stamp, flight, c, record));
  }
  // The other unit sends its Active plan `record` stamped `stamp`; then 100 ms pass.
  void sendActive(const std::vector<uint8_t>& record, uint32_t stamp) {
    sendRecord(fp::FP_ACT, record, stamp);
    d->wait(100);
  }
  // The other unit links, beating `heartbeat` and answering the unit's plan chunks below
  // `answerBelow`, with its user waypoints stamped `wptStamp` (newer than the unit's) and its empty
  // library stamped `planStamp`; `afterHeartbeat`, when given, runs after its first heartbeat.
  // True once the unit asks for the other's waypoints.
  bool waypointsAsked(const std::string& heartbeat, uint32_t wptStamp, uint32_t planStamp, int answerBelow,
                      const std::function<void()>& afterHeartbeat = {}) {
    peer(heartbeat);
    if (afterHeartbeat) afterHeartbeat();
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(wptStamp, avionics::WP_STAMP, db::UserWptRec{}));
    peer(xlinkPlan(avionics::FP_KIND_STAMP, planStamp, avionics::HRZ_LIB_EMPTY, 0, 0));
    for (int i = 0; i < 10; ++i)
      for (const auto& f : exchange(500, heartbeat, answerBelow))
        if (f.compare(1, 2, "WP") == 0 && f[7] == avionics::WP_SYNC) return true;
    return false;
  }
  // A plan LSZH>`dest` with this comment in the first free library place, the cross-link told
  // when `tell`; its flight, or FP_NONE.
  uint8_t storeLibraryPlan(const char* dest, const char* comment, bool tell) {
    return read([&] {
      const fp::FlightId f = fp::FpLibAlloc();
      if (f == fp::FP_NONE || !BuildPlan(f, "LSZH", {}, dest)) return static_cast<uint8_t>(fp::FP_NONE);
      fp::FpLibSetComment(f, comment);
      fp::FpSaveLib(f);
      if (tell) rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
      return static_cast<uint8_t>(f);
    });
  }
  // The pilot makes a new Active plan `origin` to `dest` as the catalogue does (holding received
  // plans off until it has gone out).
  void pilotMakesActive(const char* origin, const char* dest) {
    unit([&] {
      fp::HrzComHoldRx();
      ASSERT_TRUE(MakeActivePlan(origin, {}, dest));
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
    });
    d->settle();
  }
  // The pilot switches X-Link off and on again within one heartbeat, as the catalogue's line key
  // does (on, the Active plan goes out): the status ends as the other unit has it.
  void pilotTogglesTwice() {
    unit([&] {
      rt::g2s_send_u8(rt::HRZ_IN_STATUS, rt::kPlanProcess, rt::kHrzcomProcess, 0);
      rt::g2s_send_u8(rt::HRZ_IN_STATUS, rt::kPlanProcess, rt::kHrzcomProcess, 1);
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
    });
    d->settle();
  }
  // The record of plan `flight`.
  std::vector<uint8_t> record(uint8_t flight) {
    std::vector<uint8_t> r(fp::kPlanRecordBytes);
    read([&] { return fp::FpGetRecord(flight, r.data()); });
    return r;
  }

  // A plan chunk (of any flight) the unit wrote.
  static bool isPlanChunk(const std::string& f) {
    return f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA;
  }
  // The chunks of `flight` among `frames`, and the highest of them (-1 when none).
  static int chunksOf(const std::vector<std::string>& frames, uint8_t flight) {
    int n = 0;
    for (const auto& f : frames) n += isPlanChunk(f) && static_cast<uint8_t>(f[8]) == flight;
    return n;
  }
  static int lastChunk(const std::vector<std::string>& frames, uint8_t flight) {
    int c = -1;
    for (const auto& f : frames)
      if (isPlanChunk(f) && static_cast<uint8_t>(f[8]) == flight) c = std::max<int>(c, f[9]);
    return c;
  }
  // Whole Active plans among `frames` (their last chunk).
  static int activeSent(const std::vector<std::string>& frames) {
    int n = 0;
    for (const auto& f : frames) n += isPlanChunk(f) && static_cast<uint8_t>(f[8]) == fp::FP_ACT && f[9] == 13;
    return n;
  }

  std::filesystem::path dir;
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> d;
};

// Two units whose pilots store library plans, neither holding plans or stamps at the link-up and
// X-Link off: the unit (serial number 5000000000) and the other unit, whose heartbeat gives
// `serial` and its page counter.
class LibraryPlacePeerTest : public CrossLinkPeerTest {
 protected:
  using CrossLinkPeerTest::CrossLinkPeerTest;

  void powerOn() { CrossLinkPeerTest::powerOn("5000000000", false); }
  // Runs `ms` with the other unit's heartbeat every 500 ms, answering the unit's plan chunks below
  // `answerBelow`; the frames the unit wrote.
  std::vector<std::string> run(uint64_t ms, int answerBelow = kAnswerAll) {
    return exchange(ms, xlinkHeartbeat(serial, 100, 0), answerBelow);
  }
  // Neither unit has plans or stamps: linked, nothing taken.
  bool link() {
    waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000);
    peer(xlinkHeartbeat(serial, 100, 0));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, 0, 0, 0, 0));
    for (int i = 0; i < 30 && state() != avionics::HRZ_ST_LINKED; ++i) run(200);
    run(2000);
    return state() == avionics::HRZ_ST_LINKED;
  }
  // The record of a plan LSZH>LSZG commented THEIRS as the other unit holds it: built here, then
  // taken out of the library unseen. Empty when it could not be built.
  std::vector<uint8_t> othersPlanTheirs() {
    const uint8_t at = storeLibraryPlan("LSZG", "THEIRS", false);
    if (at == fp::FP_NONE) return {};
    const std::vector<uint8_t> theirs = record(at);
    dropUnseen({at});
    return theirs;
  }
  // Takes these plans out of the library with no word to the cross-link.
  void dropUnseen(std::initializer_list<uint8_t> flights) {
    unit([&] {
      for (uint8_t f : flights) fp::FpLibDelete(f);
    });
  }
  // The flight holding the plan with this comment, FP_NONE when none.
  uint8_t flightOf(const char* comment) {
    return read([&] { return libraryFlightOf(comment); });
  }

  const char* serial = kOtherSerial;
};

}  // namespace testsupport
