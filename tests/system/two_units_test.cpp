// Two whole units linked over a pseudo-terminal pair: unit A runs here, unit B in a process of its
// own (the firmware is global), each with its own drive, settings and serial number. Both clocks
// are virtual and move in step, 100 ms at a time, never ahead of the wall clock (each unit reads
// its line in wall time). B's user waypoints and plans carry the newer stamps, so A takes them;
// afterwards a plan deleted on A is deleted on B, and when B stops, A reports the loss of the link.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "plan_drive.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "support/cross_link_frames.h"
#include "support/needs.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"
#include "support/temp_dir.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

class TwoUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dir = FreshTempDir("navsim-two-units");
    // Unit B: the flight scenarios' user waypoints and Active plan and the catalogue's library
    // plans, made by a unit of its own before the test; its stamps are the newer ones.
    bDrive = dir / "b-drive";
    bProfile = dir / "b.ini";
    WriteLinkProfile(bProfile, "2222222222", 500, 600);
    {
      sim::SimOptions o;
      o.drive = bDrive;
      o.profile = bProfile;
      sim::SimDriver b(o);
      if (!sim::WaitForPlans(b)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
      ASSERT_TRUE(sim::PrepareFlightPlan(b));
      ASSERT_TRUE(sim::PreparePlans(b, sim::PlanSpec{}, sim::CatalogueLibraryPlans()));
      b.firmware().scheduler().runExclusive([&] {
        bWaypoints = userWptIdents();
        bLibrary = libraryCrcs();
      });
    }
    // The stamps of the test, in place of the one B's new waypoints took.
    WriteLinkProfile(bProfile, "2222222222", 500, 600);
    ASSERT_EQ(bWaypoints, (std::vector<std::string>{"WPTA", "WPTB", "WPTC"}));
    ASSERT_FALSE(bLibrary.empty());

    WriteLinkProfile(dir / "a.ini", "1111111111", 0, 0);
    sim::SimOptions o;
    o.drive = dir / "a-drive";
    o.profile = dir / "a.ini";
    o.registerDevices = [this] { line.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    o.wallTimePeer = true;  // B, in its own process
    a = std::make_unique<sim::SimDriver>(o);
    const int fd = ::dup(line.masterFd());  // without close-on-exec: B's end of the line
    b = std::make_unique<UnitProcess>(bDrive, bProfile, fd);
    ::close(fd);
    ASSERT_TRUE(b->running());
  }
  void TearDown() override {
    b.reset();
    line.stop();
    a.reset();
  }
  // Both clocks on by ms, 100 ms at a time.
  void step(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      b->send("wait 100");
      a->wait(100);
      ASSERT_EQ(b->answer(), "ok");
    }
  }
  template <class F>
  void onA(F fn) {
    a->firmware().scheduler().runExclusive(fn);
  }
  int aState() {
    int s = 0;
    onA([&] { s = avionics::HrzComProcState(); });
    return s;
  }
  // Steps until A is linked with B's waypoints and library, at most `ms`.
  bool inStep(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      step(1000);
      std::vector<std::string> w;
      std::string lib;
      onA([&] {
        w = userWptIdents();
        lib = libraryCrcs();
      });
      if (aState() == avionics::HRZ_ST_LINKED && w == bWaypoints && lib == bLibrary &&
          b->ask("state") == std::to_string(avionics::HRZ_ST_LINKED))
        return true;
    }
    return false;
  }

  std::filesystem::path bDrive, bProfile;
  std::vector<std::string> bWaypoints;
  std::string bLibrary;
  PtyDevice line{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> a;
  std::unique_ptr<UnitProcess> b;
};

TEST_F(TwoUnits, TheOlderUnitTakesTheNewerOnesDataAndTheyStayInStep) {
  ASSERT_TRUE(inStep(120000)) << "A: state " << aState() << ", B: state " << b->ask("state");
  uint32_t wptStamp = 0, planStamp = 0;
  avionics::HRZComData x{};
  onA([&] {
    wptStamp = avionics::HrzComOwnWptStamp();
    planStamp = avionics::HrzComOwnPlanStamp();
    x = avionics::HrzComData();
  });
  EXPECT_EQ(wptStamp, 500u);
  EXPECT_EQ(planStamp, 600u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.b + avionics::HRZComData::kOtherSerial), 10), "2222222222");
  EXPECT_EQ(x.u32(avionics::HRZComData::kSerialOrder), 0u) << "A's serial number is the lower";
  EXPECT_EQ(b->ask("uwpts"), "WPTA WPTB WPTC");

  // A library plan deleted on A, as the flight plan page does it, goes away on B too.
  const std::string first = bLibrary.substr(0, bLibrary.find(':'));
  const uint8_t flight = static_cast<uint8_t>(std::stoi(first));
  onA([&] {
    fp::FpLibDelete(flight);
    rt::g2s_send_u8(avionics::HRZ_IN_DELETED, 0, rt::kHrzcomProcess, flight);
  });
  step(2000);
  std::string aLibrary;
  onA([&] { aLibrary = libraryCrcs(); });
  EXPECT_EQ(aLibrary.find(first + ":"), std::string::npos);
  EXPECT_EQ(b->ask("library"), aLibrary);

  // B stops: within 5 s A raises the caution and negotiates again.
  SignalRecorder rec;
  b->quit();
  a->wait(6000);
  EXPECT_EQ(aState(), avionics::HRZ_ST_NEGOTIATING);
  bool caution = false;
  for (const auto& s : rec.sent(rt::MSG_SIG_POST))
    caution |= s.payload[0] == rt::SLOT_XLINK_LOST && s.payload[2] == 1;
  EXPECT_TRUE(caution) << "Communications lost with cross-linked unit";
}

// At link-up with the cross-link status on, the two units come to hold one Active plan: the one of
// the unit with the newer plans (with equal stamps, of the unit with the higher serial number, B
// here). When that unit has no Active plan it asks for the other's instead. An empty Active plan
// never takes the place of a plan.
struct ActivePlanCase {
  const char* name;
  const sim::PlanSpec* onA;  // none: no Active plan
  uint32_t aPlanStamp;
  const sim::PlanSpec* onB;
  uint32_t bPlanStamp;
  char held;  // whose plan both hold afterwards: 'A', 'B', or '-' for none
};

void PrintTo(const ActivePlanCase& c, std::ostream* os) { *os << c.name; }

const sim::PlanSpec kPlanOfB{"LSZB", {"KLO"}, "LSGG", "", ""};

// "ORIGIN DESTINATION LEGS" of a plan as the unit reads its fields: the origin, the waypoints and
// the destination are its legs.
std::string fieldsOf(const sim::PlanSpec* p) {
  if (!p) return "- - 0";
  return p->origin + " " + p->destination + " " + std::to_string(p->waypoints.size() + 2);
}

class TwoUnitsActivePlan : public ::testing::TestWithParam<ActivePlanCase> {
 protected:
  // A drive with the given Active plan and plan stamp, made by a unit of its own before the test.
  // False without the sample database.
  static bool prepare(const std::filesystem::path& drive, const std::filesystem::path& profile, const char* serial,
                      uint32_t planStamp, const sim::PlanSpec* plan) {
    WriteLinkProfile(profile, serial, 0, planStamp);
    sim::SimOptions o;
    o.drive = drive;
    o.profile = profile;
    sim::SimDriver d(o);
    if (!sim::WaitForPlans(d)) return false;
    if (plan) {
      EXPECT_TRUE(sim::PreparePlans(d, *plan, {}));
    }
    std::string fields;
    d.firmware().scheduler().runExclusive([&] { fields = activePlanFields(); });
    EXPECT_EQ(fields, fieldsOf(plan)) << "the drive holds the plan of the case";
    return true;
  }
  void TearDown() override {
    b.reset();
    line.stop();
    a.reset();
    std::filesystem::remove_all(dir);
  }
  void step(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      b->send("wait 100");
      a->wait(100);
      ASSERT_EQ(b->answer(), "ok");
    }
  }
  std::string aPlan() {
    std::string f;
    a->firmware().scheduler().runExclusive([&] { f = activePlanFields(); });
    return f;
  }
  int aState() {
    int s = 0;
    a->firmware().scheduler().runExclusive([&] { s = avionics::HrzComProcState(); });
    return s;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-active");
  PtyDevice line{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> a;
  std::unique_ptr<UnitProcess> b;
};

TEST_P(TwoUnitsActivePlan, BothHoldTheChosenUnitsPlanAndNoneIsWiped) {
  const ActivePlanCase& c = GetParam();
  if (!prepare(dir / "a-drive", dir / "a.ini", "1111111111", c.aPlanStamp, c.onA))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare(dir / "b-drive", dir / "b.ini", "2222222222", c.bPlanStamp, c.onB));
  ASSERT_FALSE(HasFailure());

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

  const std::string expected = fieldsOf(c.held == 'A' ? c.onA : c.held == 'B' ? c.onB : nullptr);
  const std::string linked = std::to_string(avionics::HRZ_ST_LINKED);
  bool done = false;
  for (uint64_t t = 0; t < 60000 && !done; t += 1000) {
    step(1000);
    done = aState() == avionics::HRZ_ST_LINKED && b->ask("state") == linked && aPlan() == expected &&
           b->ask("plan") == expected;
  }
  ASSERT_TRUE(done) << "A: state " << aState() << ", " << aPlan() << "; B: state " << b->ask("state") << ", "
                    << b->ask("plan") << "; expected " << expected;
  // Nothing comes after it that takes its place.
  step(5000);
  EXPECT_EQ(aPlan(), expected);
  EXPECT_EQ(b->ask("plan"), expected);
}

const ActivePlanCase kActivePlanCases[] = {
    {"OnAOnly", &sim::CatalogueActivePlan(), 600, nullptr, 600, 'A'},
    {"OnBOnly", nullptr, 600, &kPlanOfB, 600, 'B'},
    {"DifferentOnBoth", &sim::CatalogueActivePlan(), 600, &kPlanOfB, 600, 'B'},
    {"OnNeither", nullptr, 600, nullptr, 600, '-'},
    {"DifferentOnBothANewer", &sim::CatalogueActivePlan(), 700, &kPlanOfB, 600, 'A'},
    {"OnBOnlyANewer", nullptr, 700, &kPlanOfB, 600, 'B'},
};

INSTANTIATE_TEST_SUITE_P(Cases, TwoUnitsActivePlan, ::testing::ValuesIn(kActivePlanCases),
                         [](const ::testing::TestParamInfo<ActivePlanCase>& i) { return std::string(i.param.name); });

}  // namespace
