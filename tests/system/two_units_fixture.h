// Two whole units on one cross-link: A here (a SimDriver with its end of a pseudo-terminal pair
// bound as HRZCOM, as a user binds it) and B in a process of its own (xlink-unit, UnitProcess) on
// the other end. Each unit's drive and settings are made first (its library, Active plan and
// stamps), then the units are started and stepped together on their virtual clocks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "plan_drive.h"
#include "support/cross_link_frames.h"
#include "support/pty.h"
#include "support/temp_dir.h"
#include "unit_process.h"

namespace testsupport {

inline const uint32_t kTwoUnitsOlder = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);
inline const uint32_t kTwoUnitsNewer = avionics::HrzComStampOf(2025, 7, 1, 12, 0, 0);

// `n` library plans LSZB>LSGG, each with its own comment: WORD10, WORD11 ...
inline std::vector<sim::PlanSpec> LibraryFills(int n, const char* word) {
  std::vector<sim::PlanSpec> plans;
  for (int i = 0; i < n; ++i) plans.push_back({"LSZB", {}, "LSGG", "", word + std::to_string(10 + i)});
  return plans;
}

// The plans as libraryPlanFields and xlink-unit's "plans" list them: ORIGIN>DEST:COMMENT ...
inline std::string LibraryFields(const std::vector<sim::PlanSpec>& plans) {
  std::string s;
  for (const auto& p : plans) s += (s.empty() ? "" : " ") + p.origin + ">" + p.destination + ":" + p.comment;
  return s;
}

class TwoUnitsFixture : public ::testing::Test {
 protected:
  explicit TwoUnitsFixture(const char* folder) : dir(FreshTempDir(folder)) {}
  ~TwoUnitsFixture() override {
    b.reset();
    a.reset();
  }

  // The drive and settings of unit `name` (a, b ...): `library`, `active` (none by default) and
  // what `more` puts there, then the settings get the stamps (the drive's own changes stamp them).
  bool prepare(const char* name, const char* serial, const std::vector<sim::PlanSpec>& library, uint32_t planStamp,
               const sim::PlanSpec& active = {}, uint32_t wptStamp = kTwoUnitsOlder,
               const std::function<void(sim::SimDriver&)>& more = {}) {
    WriteLinkProfile(profileOf(name), serial, wptStamp, planStamp);
    {
      sim::SimOptions o;
      o.drive = driveOf(name);
      o.profile = profileOf(name);
      sim::SimDriver d(o);
      if (!sim::WaitForPlans(d)) return false;
      EXPECT_TRUE(sim::PreparePlans(d, active, library));
      if (more) more(d);
      // Long enough for the plan (and waypoint) files to be written.
      d.wait(more ? 2000 : 500);
    }
    WriteLinkProfile(profileOf(name), serial, wptStamp, planStamp);
    return true;
  }
  void startA(const char* name = "a") {
    sim::SimOptions o;
    o.drive = driveOf(name);
    o.profile = profileOf(name);
    o.devices = {{"HRZCOM", pty.path}};
    a = std::make_unique<sim::SimDriver>(o);
  }
  void startB(const char* name = "b") {
    const int fd = ::dup(pty.master);
    b = std::make_unique<UnitProcess>(driveOf(name), profileOf(name), fd);
    ::close(fd);
    ASSERT_TRUE(b->running());
  }
  // Both units on by `ms` of virtual time, 100 ms at a time (A alone while there is no B).
  void step(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      if (b) b->send("wait 100");
      a->wait(100);
      if (b) {
        ASSERT_EQ(b->answer(), "ok");
      }
    }
  }
  template <class F>
  auto onA(F fn) {
    decltype(fn()) v{};
    a->firmware().scheduler().runExclusive([&] { v = fn(); });
    return v;
  }
  std::string libraryA() {
    return onA([] { return libraryPlanFields(); });
  }
  int stateA() {
    return onA([] { return avionics::HrzComProcState(); });
  }
  int stateB() { return std::stoi("0" + b->ask("state")); }
  bool bothLinked() { return stateA() == avionics::HRZ_ST_LINKED && stateB() == avionics::HRZ_ST_LINKED; }
  // Steps until both units are linked and idle with these libraries; false after `ms`.
  bool settleLibraries(const std::string& wantA, const std::string& wantB, uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 500) {
      step(500);
      if (HasFatalFailure()) return false;
      if (bothLinked() && libraryA() == wantA && b->ask("plans") == wantB) return true;
    }
    return false;
  }
  std::string describe() {
    return "A: state " + std::to_string(stateA()) + " [" + libraryA() + "]\nB: state " + std::to_string(stateB()) +
           " [" + b->ask("plans") + "]";
  }
  std::filesystem::path driveOf(const char* name) const { return dir / (std::string(name) + "-drive"); }
  std::filesystem::path profileOf(const char* name) const { return dir / (std::string(name) + ".ini"); }

  std::filesystem::path dir;
  Pty pty;
  std::unique_ptr<sim::SimDriver> a;
  std::unique_ptr<UnitProcess> b;
};

}  // namespace testsupport
