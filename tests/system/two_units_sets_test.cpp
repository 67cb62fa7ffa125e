// Two whole units linking, A here and B in a process of its own (xlink-unit), for every kind of
// data the link brings into line (user waypoints, library plans, the Active plan) in every
// situation: empty on A, empty on B, empty on both, on neither, A's newer, B's newer, and changed
// on A while A had no link at all. The kind a row is about differs between the units; the other
// kinds are the same on both. After link-up each unit's data is read by its fields and compared
// with what the row says, worked out by hand; both units must be linked and idle (no transfer
// left running) and stay so, but for the Active plan a unit may offer at link-up, which must end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "database/userwpt_ops.h"
#include "driver/sim_driver.h"
#include "navigation/p_positi.h"
#include "plan_drive.h"
#include "planning/plan_page.h"
#include "runtime/process_ids.h"
#include "support/cross_link_frames.h"
#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

// Crossed: every kind differs at once, each with its own winner (see crossedRow).
enum class Kind { Waypoints, Library, Active, Crossed };
enum class Situation { EmptyOnA, EmptyOnB, BothEmpty, Neither, ANewer, BNewer, ChangedOnAUnbound };

// What both units hold afterwards: A's set, B's set, each its own, none, or A's set with the
// change A made while it had no link.
enum class Outcome { A, B, Own, None, AChanged };

// Worked out by hand. With the sets on both sides the unit with the newer stamp wins (waypoints and
// library whole); with equal stamps each keeps its waypoints and library, and the Active plan is
// that of the unit with the higher serial number (B). An empty set never takes the place of one,
// whatever its stamp. A change made with no link is newer than anything stamped before.
Outcome expected(Kind k, Situation s) {
  switch (s) {
    case Situation::EmptyOnA: return Outcome::B;
    case Situation::EmptyOnB: return Outcome::A;
    case Situation::BothEmpty: return Outcome::None;
    case Situation::Neither: return k == Kind::Active ? Outcome::B : Outcome::Own;
    case Situation::ANewer: return Outcome::A;
    case Situation::BNewer: return Outcome::B;
    case Situation::ChangedOnAUnbound: return Outcome::AChanged;
  }
  return Outcome::None;
}

struct Wpt {
  const char* ident;
  double lat, lon;
};

db::UwptFields fieldsOf(const Wpt& w) { return userWptFields(("#" + std::string(w.ident)).c_str(), w.lat, w.lon); }

// One unit's data.
struct Data {
  std::vector<Wpt> waypoints;
  std::vector<sim::PlanSpec> library;
  sim::PlanSpec active;  // none when its origin is empty
};

// The sets of each kind: A's, B's, the one both hold of a kind a row is not about, and what A
// adds (or makes its Active plan) while it has no link. Each with its fields as the units list
// them: identifiers; "ORIGIN>DESTINATION:COMMENT" sorted; "ORIGIN DESTINATION LEGS".
const std::vector<Wpt> kWptsA = {{"ALPHA", 46.8, 7.5}, {"BRAVO", 46.9, 7.6}};
const std::vector<Wpt> kWptsB = {{"WPTA", 46.8, 7.5}, {"WPTB", 46.9, 7.5}, {"WPTC", 46.9, 7.65}};
const std::vector<Wpt> kWptsBoth = {{"SAME", 47.0, 8.0}};
const Wpt kWptAdded = {"DELTA", 47.1, 7.4};
const char* const kWptFieldsA = "ALPHA BRAVO";
const char* const kWptFieldsB = "WPTA WPTB WPTC";
const char* const kWptFieldsBoth = "SAME";
const char* const kWptFieldsAChanged = "ALPHA BRAVO DELTA";

const std::vector<sim::PlanSpec> kLibA = {{"LSZH", {"KLO"}, "LSZB", "", "MORNING"}, {"LSGG", {}, "LSZH", "", "RETURN"}};
const std::vector<sim::PlanSpec> kLibB = {{"LSZH", {"KLO", "HOC"}, "LSGG", "", "WEST"}, {"LSZB", {}, "LSZH", "", "EVENING"}};
const std::vector<sim::PlanSpec> kLibBoth = {{"LSZB", {}, "LSGG", "", "SHARED"}};
const sim::PlanSpec kLibAdded = {"LSGG", {}, "LSZB", "", "LATE"};
const char* const kLibFieldsA = "LSGG>LSZH:RETURN LSZH>LSZB:MORNING";
const char* const kLibFieldsB = "LSZB>LSZH:EVENING LSZH>LSGG:WEST";
const char* const kLibFieldsBoth = "LSZB>LSGG:SHARED";
const char* const kLibFieldsAChanged = "LSGG>LSZB:LATE LSGG>LSZH:RETURN LSZH>LSZB:MORNING";

const sim::PlanSpec kActA = {"LSZH", {"KLO", "HOC"}, "LSGG", "", ""};
const sim::PlanSpec kActB = {"LSZB", {"KLO"}, "LSGG", "", ""};
const sim::PlanSpec kActBoth = {"LSGG", {}, "LSZH", "", ""};
const sim::PlanSpec kActChanged = {"LSZB", {}, "LSZH", "", ""};
const char* const kActFieldsA = "LSZH LSGG 4";
const char* const kActFieldsB = "LSZB LSGG 3";
const char* const kActFieldsBoth = "LSGG LSZH 2";
const char* const kActFieldsAChanged = "LSZB LSZH 2";
const char* const kActFieldsNone = "- - 0";

// Stamps: the older and the newer of a row, both before the unit's clock (2026-01-01), so that a
// change made on a running unit is newer than either.
const uint32_t kOlderStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);
const uint32_t kNewerStamp = avionics::HrzComStampOf(2025, 7, 1, 12, 0, 0);

struct Row {
  Kind kind;
  Situation situation;
  std::string name;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::vector<Row> allRows() {
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::Waypoints, "Waypoints"}, {Kind::Library, "Library"}, {Kind::Active, "Active"}};
  const std::pair<Situation, const char*> situations[] = {
      {Situation::EmptyOnA, "EmptyOnANewer"},   {Situation::EmptyOnB, "EmptyOnBNewer"},
      {Situation::BothEmpty, "BothEmpty"},      {Situation::Neither, "NeitherEmptyEqualStamps"},
      {Situation::ANewer, "ANewer"},            {Situation::BNewer, "BNewer"},
      {Situation::ChangedOnAUnbound, "ChangedOnAWithoutALink"}};
  std::vector<Row> rows;
  for (const auto& [k, kn] : kinds)
    for (const auto& [s, sn] : situations) rows.push_back({k, s, std::string(kn) + "_" + sn});
  // A newer in both stamps with no user waypoint and no Active plan, B older with all three: A's
  // library, B's waypoints and B's Active plan. (A unit asking for the other's Active plan at
  // link-up once made that unit's plans the newer, and A's newer library went.)
  rows.push_back({Kind::Crossed, Situation::ANewer, "Crossed_ANewerWithoutWaypointsAndActivePlan"});
  return rows;
}

// What a unit holds, by fields.
struct Held {
  std::string waypoints, library, active;
  bool operator==(const Held&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Held& h) {
  return os << "waypoints [" << h.waypoints << "], library [" << h.library << "], Active [" << h.active << "]";
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

Held heldHere() {
  return {joined(userWptIdents()), libraryPlanFields(), activePlanFields()};
}

// What the row's outcome means for the row's kind, by fields; the other kinds stay as both had them.
Held expectedHeld(Kind k, Outcome o, bool forA) {
  if (k == Kind::Crossed) {
    if (o == Outcome::Own)
      return forA ? Held{"", kLibFieldsA, kActFieldsNone} : Held{kWptFieldsB, kLibFieldsB, kActFieldsB};
    return {kWptFieldsB, kLibFieldsA, kActFieldsB};
  }
  Held h{kWptFieldsBoth, kLibFieldsBoth, kActFieldsBoth};
  const char* a = k == Kind::Waypoints ? kWptFieldsA : k == Kind::Library ? kLibFieldsA : kActFieldsA;
  const char* b = k == Kind::Waypoints ? kWptFieldsB : k == Kind::Library ? kLibFieldsB : kActFieldsB;
  const char* changed =
      k == Kind::Waypoints ? kWptFieldsAChanged : k == Kind::Library ? kLibFieldsAChanged : kActFieldsAChanged;
  const char* none = k == Kind::Active ? kActFieldsNone : "";
  const char* v = o == Outcome::A ? a : o == Outcome::B ? b : o == Outcome::AChanged ? changed
                : o == Outcome::None ? none : forA ? a : b;
  (k == Kind::Waypoints ? h.waypoints : k == Kind::Library ? h.library : h.active) = v;
  return h;
}

class TwoUnitsSets : public ::testing::TestWithParam<Row> {
 protected:
  void TearDown() override {
    b.reset();
    line.stop();
    a.reset();
  }

  // The data of one unit for the row: the row's kind from the unit's own set (none when `empty`),
  // the other kinds the set both hold.
  Data dataFor(bool isA, bool empty) const {
    const Kind k = GetParam().kind;
    Data d;
    if (k == Kind::Crossed) return isA ? Data{{}, kLibA, {}} : Data{kWptsB, kLibB, kActB};
    d.waypoints = k != Kind::Waypoints ? kWptsBoth : empty ? std::vector<Wpt>{} : isA ? kWptsA : kWptsB;
    d.library = k != Kind::Library ? kLibBoth : empty ? std::vector<sim::PlanSpec>{} : isA ? kLibA : kLibB;
    d.active = k != Kind::Active ? kActBoth : empty ? sim::PlanSpec{} : isA ? kActA : kActB;
    return d;
  }

  // A drive holding `data`, made by a unit of its own with no link; then the settings get the
  // row's stamps (the kind the row is not about: equal stamps on both). False without the sample
  // database.
  bool prepare(const std::filesystem::path& drive, const std::filesystem::path& profile, const char* serial,
               const Data& data, const Held& own, uint32_t stamp) {
    WriteLinkProfile(profile, serial, kOlderStamp, kOlderStamp);
    {
      sim::SimOptions o;
      o.drive = drive;
      o.profile = profile;
      sim::SimDriver d(o);
      if (!sim::WaitForPlans(d)) return false;
      bool ok = true;
      d.firmware().scheduler().runExclusive([&] {
        for (const Wpt& w : data.waypoints)
          ok = ok && db::UwptCreate(fieldsOf(w), 0, 0) == db::USERDB_STORED;
      });
      EXPECT_TRUE(ok) << "user waypoints made";
      EXPECT_TRUE(sim::PreparePlans(d, data.active, data.library));
      d.wait(500);
      Held h;
      d.firmware().scheduler().runExclusive([&] { h = heldHere(); });
      EXPECT_EQ(h, own) << "the drive holds the row's data";
    }
    const Kind k = GetParam().kind;
    WriteLinkProfile(profile, serial, k == Kind::Waypoints || k == Kind::Crossed ? stamp : kOlderStamp,
                     k != Kind::Waypoints ? stamp : kOlderStamp);
    return true;
  }

  // A, run with no link (HRZCOM bound to nothing), adds a user waypoint or a library plan or makes
  // a new Active plan, as the pages do it (the flight plan page tells the cross-link process of a
  // stored plan). Returns the stamp of the row's kind before and after.
  std::pair<uint32_t, uint32_t> changeWithoutALink(const std::filesystem::path& drive,
                                                   const std::filesystem::path& profile) {
    const Kind k = GetParam().kind;
    sim::SimOptions o;
    o.drive = drive;
    o.profile = profile;
    sim::SimDriver d(o);
    EXPECT_TRUE(sim::WaitForPlans(d));
    auto stamp = [&] {
      uint32_t s = 0;
      d.firmware().scheduler().runExclusive(
          [&] { s = k == Kind::Waypoints ? avionics::HrzComOwnWptStamp() : avionics::HrzComOwnPlanStamp(); });
      return s;
    };
    // The unit's time is valid once the position process publishes a fix.
    bool timeValid = false;
    for (int i = 0; i < 600 && !timeValid; ++i) {
      d.wait(100);
      d.firmware().scheduler().runExclusive(
          [&] { timeValid = nav::PositiState().published.u32(rt::GpsData::kTimeValid) == 1; });
    }
    EXPECT_TRUE(timeValid);
    int state = -1;
    d.firmware().scheduler().runExclusive([&] { state = avionics::HrzComProcState(); });
    EXPECT_EQ(state, avionics::HRZ_ST_STOPPED) << "no link";
    const uint32_t before = stamp();
    d.firmware().scheduler().runExclusive([&] {
      switch (k) {
        case Kind::Waypoints:
          EXPECT_EQ(db::UwptCreate(fieldsOf(kWptAdded), 0, 0), db::USERDB_STORED);
          break;
        case Kind::Library: {
          auto listed = [] {
            std::vector<uint8_t> ids;
            fp::FlightListRow rows[fp::kFlightListRows];
            uint8_t count = 0;
            fp::FpListFlights(rows, &count, fp::FP_NONE);
            for (uint8_t i = 0; i < count; ++i)
              if (fp::FpIsLibId(rows[i].id)) ids.push_back(rows[i].id);
            return ids;
          };
          const std::vector<uint8_t> before = listed();
          ASSERT_TRUE(StoreLibraryPlan(kLibAdded.origin, kLibAdded.waypoints, kLibAdded.destination, "",
                                       kLibAdded.comment));
          for (uint8_t id : listed())
            if (std::find(before.begin(), before.end(), id) == before.end())
              rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, id);
          break;
        }
        case Kind::Active:
          ASSERT_TRUE(MakeActivePlan(kActChanged.origin, kActChanged.waypoints, kActChanged.destination));
          rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
          break;
        case Kind::Crossed:
          break;
      }
    });
    d.wait(1000);
    return {before, stamp()};
  }

  void step(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      b->send("wait 100");
      a->wait(100);
      ASSERT_EQ(b->answer(), "ok");
    }
  }
  Held heldA() {
    Held h;
    a->firmware().scheduler().runExclusive([&] { h = heldHere(); });
    return h;
  }
  Held heldB() { return {b->ask("uwpts"), b->ask("plans"), b->ask("plan")}; }
  int stateA() {
    int s = 0;
    a->firmware().scheduler().runExclusive([&] { s = avionics::HrzComProcState(); });
    return s;
  }
  int stateB() { return std::stoi("0" + b->ask("state")); }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-sets");
  PtyDevice line{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> a;
  std::unique_ptr<UnitProcess> b;
};

TEST_P(TwoUnitsSets, AfterLinkUpEachUnitHoldsWhatTheRowSaysAndNeitherIsLeftInATransfer) {
  const Row& r = GetParam();
  const bool emptyA = r.situation == Situation::EmptyOnA || r.situation == Situation::BothEmpty;
  const bool emptyB = r.situation == Situation::EmptyOnB || r.situation == Situation::BothEmpty;
  const uint32_t stampA = r.situation == Situation::EmptyOnA || r.situation == Situation::BothEmpty ||
                                  r.situation == Situation::ANewer
                              ? kNewerStamp
                              : kOlderStamp;
  const uint32_t stampB = r.situation == Situation::EmptyOnB || r.situation == Situation::BNewer ? kNewerStamp : kOlderStamp;
  const bool crossed = r.kind == Kind::Crossed;
  if (!prepare(dir / "a-drive", dir / "a.ini", "1111111111", dataFor(true, emptyA),
               expectedHeld(r.kind, crossed ? Outcome::Own : emptyA ? Outcome::None : Outcome::A, true), stampA))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare(dir / "b-drive", dir / "b.ini", "2222222222", dataFor(false, emptyB),
                      expectedHeld(r.kind, crossed ? Outcome::Own : emptyB ? Outcome::None : Outcome::B, false),
                      stampB));
  ASSERT_FALSE(HasFailure());
  if (r.situation == Situation::ChangedOnAUnbound) {
    const auto [before, after] = changeWithoutALink(dir / "a-drive", dir / "a.ini");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(before, kOlderStamp);
    EXPECT_GT(after, kNewerStamp) << "the change made with no link carries the unit's time";
  }

  sim::SimOptions o;
  o.drive = dir / "a-drive";
  o.profile = dir / "a.ini";
  o.registerDevices = [this] { line.registerDriver(); };
  o.deviceTasks = {"hrzcom"};
  o.wallTimePeer = true;
  a = std::make_unique<sim::SimDriver>(o);
  const int fd = ::dup(line.masterFd());
  b = std::make_unique<UnitProcess>(dir / "b-drive", dir / "b.ini", fd);
  ::close(fd);
  ASSERT_TRUE(b->running());

  const Outcome outcome = crossed ? Outcome::A : expected(r.kind, r.situation);
  const Held wantA = expectedHeld(r.kind, outcome, true), wantB = expectedHeld(r.kind, outcome, false);
  const auto t0 = std::chrono::steady_clock::now();
  bool done = false;
  // Start-up, negotiation and the transfers: well within 40 s.
  for (uint64_t t = 0; t < 40000 && !done; t += 500) {
    step(500);
    done = stateA() == avionics::HRZ_ST_LINKED && stateB() == avionics::HRZ_ST_LINKED && heldA() == wantA &&
           heldB() == wantB;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(done) << "A: state " << stateA() << ", " << heldA() << "\nB: state " << stateB() << ", " << heldB()
                    << "\nexpected A: " << wantA << "\nexpected B: " << wantB;
  // Nothing comes after it but the Active plan a unit may offer at link-up: no transfer is left
  // running (a plan table that goes out again every 3 s), none is given up unanswered (the unit
  // negotiates again), and nothing takes the place of what both hold. A transfer seen running is
  // followed to its end on the virtual clock: chunk by chunk, each answered by the other unit, it
  // takes the longer the busier the machine is.
  constexpr uint64_t kTransferEndMs = 30000;  // beyond the 20 s after which one is given up
  auto inTransfer = [](int s) { return s >= avionics::HRZ_ST_SEND_WPTS && s <= avionics::HRZ_ST_RECV_PLANS; };
  int transfersA = 0, transfersB = 0;
  for (int i = 0; i < 8; ++i) {
    step(500);
    int sa = stateA(), sb = stateB();
    transfersA += sa != avionics::HRZ_ST_LINKED;
    transfersB += sb != avionics::HRZ_ST_LINKED;
    for (uint64_t t = 0; t < kTransferEndMs && (sa != avionics::HRZ_ST_LINKED || sb != avionics::HRZ_ST_LINKED);
         t += 100) {
      ASSERT_TRUE(sa == avionics::HRZ_ST_LINKED || inTransfer(sa)) << "A in state " << sa << " at " << i;
      ASSERT_TRUE(sb == avionics::HRZ_ST_LINKED || inTransfer(sb)) << "B in state " << sb << " at " << i;
      step(100);
      sa = stateA();
      sb = stateB();
    }
    ASSERT_EQ(sa, avionics::HRZ_ST_LINKED) << i;
    ASSERT_EQ(sb, avionics::HRZ_ST_LINKED) << i;
  }
  EXPECT_LE(transfersA, 1) << "transfers of A seen after both were in line";
  EXPECT_LE(transfersB, 1) << "transfers of B seen after both were in line";
  EXPECT_EQ(heldA(), wantA);
  EXPECT_EQ(heldB(), wantB);
  std::printf("%s: linked and in line after %.1f s\n", r.name.c_str(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Rows, TwoUnitsSets, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
