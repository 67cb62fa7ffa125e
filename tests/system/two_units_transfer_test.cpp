// Two whole units, A here and B in a process of its own (xlink-unit), on a pseudo-terminal pair,
// with A's end bound as a user binds it (its line rate, its backlog, its outbox): a library sync
// of many deletions leaves both units with the same library and nothing dropped on the line; a
// library transfer into B cut by B switched off goes on when B is on again; B's plan edit, which
// holds A's Direct-To page back, ends for A as soon as the link is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "plan_drive.h"
#include "planning/direct_page.h"
#include "runtime/port/bound_devices.h"
#include "driver/text_finder.h"
#include "support/cross_link_frames.h"
#include "support/needs.h"
#include "support/pty.h"
#include "support/temp_dir.h"
#include "two_units_fixture.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

class TwoUnitsTransfer : public TwoUnitsFixture {
 protected:
  TwoUnitsTransfer() : TwoUnitsFixture("navsim-two-units-transfer") {
    rt::setDeviceReportListener([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(linesMutex);
      lines.push_back(line);
    });
  }
  ~TwoUnitsTransfer() override {
    b.reset();
    a.reset();
    rt::setDeviceReportListener({});
  }
  std::vector<std::string> linesWith(const std::string& text) {
    std::lock_guard<std::mutex> lock(linesMutex);
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }

  std::mutex linesMutex;
  std::vector<std::string> lines;
};

// A holds 20 plans with the older stamp, B 3 with the newer: B's sync deletes A's other 17
// (7 KB of frames, more than A's line holds for it at once) and sends its 3. Both end with B's 3,
// and no line of A's says a frame was dropped or that B does not read.
TEST_F(TwoUnitsTransfer, ASyncOfManyDeletionsEndsWithBothLibrariesEqual) {
  if (!prepare("a", "1111111111", LibraryFills(20, "A"), kTwoUnitsOlder))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(3, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsNewer));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  const std::string want = "LSZB>LSGG:B10 LSZB>LSGG:B11 LSZB>LSGG:B12";
  ASSERT_TRUE(settleLibraries(want, want, 120000)) << describe();
  for (int i = 0; i < 6; ++i) step(500);
  EXPECT_EQ(stateA(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(stateB(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(libraryA(), want);
  EXPECT_TRUE(linesWith("sends more than its line takes").empty());
  EXPECT_TRUE(linesWith("is not reading").empty());
}

// A holds 20 plans with the newer stamp, B none. B is switched off once plans have begun to come
// and switched on again on the same drive: it takes the rest, and both end with A's 20.
TEST_F(TwoUnitsTransfer, ATransferCutBySwitchingTheReceiverOffGoesOnWhenItIsOnAgain) {
  const std::vector<sim::PlanSpec> aPlans = LibraryFills(20, "A");
  if (!prepare("a", "1111111111", aPlans, kTwoUnitsNewer))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", {}, kTwoUnitsOlder));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string want;
  for (const auto& p : aPlans) want += (want.empty() ? "" : " ") + p.origin + ">" + p.destination + ":" + p.comment;
  ASSERT_EQ(libraryA(), want);
  std::string got;
  for (int t = 0; t < 600; ++t) {
    step(100);
    got = b->ask("plans");
    if (got.find(':') != std::string::npos) break;
  }
  const auto count = std::count(got.begin(), got.end(), ':');
  ASSERT_GE(count, 1) << got;
  ASSERT_LT(count, 20) << "cut before the whole set";
  b.reset();  // switched off
  a->wait(1000);
  startB();
  ASSERT_TRUE(settleLibraries(want, want, 180000)) << describe();
}

// B opens its Active plan in the editor with its keys (the flight plan page, Edit): A's Direct-To
// page refuses its Direct line key for B's edit. B is then switched off in the middle of it: as
// soon as A has lost the link, with no heartbeat of B's to say the edit ended, the edit is over
// for A, and (the lost link's caution acknowledged) A's Direct line key flies direct to the
// selected fix.
TEST_F(TwoUnitsTransfer, ALostLinkEndsTheOtherUnitsEditAtOnce) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsOlder, sim::CatalogueActivePlan()))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", {}, kTwoUnitsOlder, sim::CatalogueActivePlan()));
  startA();
  startB();
  // Both through the start-up pages together (B, whose screen is not read here, gets its keys at
  // A's moments, a second later).
  bool shown = false;
  for (int t = 0; t < 240 && !shown; ++t) {
    step(500);
    shown = sim::textOnScreen(a->frame(), "DB Effective Dates");
  }
  ASSERT_TRUE(shown);
  step(1000);
  a->key("CLR");
  ASSERT_EQ(b->ask("key CLR"), "ok");
  step(13000);
  a->key("CLR");  // "Database not Current"
  ASSERT_EQ(b->ask("key CLR"), "ok");
  step(1000);
  for (int t = 0; t < 60 && !(stateA() == avionics::HRZ_ST_LINKED && stateB() == avionics::HRZ_ST_LINKED); ++t)
    step(500);
  ASSERT_EQ(stateA(), avionics::HRZ_ST_LINKED);
  ASSERT_EQ(stateB(), avionics::HRZ_ST_LINKED);

  auto remoteEdit = [&] {
    uint8_t v = 0;
    a->firmware().scheduler().runExclusive([&] { v = planning::DirectPage().remoteEdit; });
    return v;
  };
  auto pageState = [&] {
    uint32_t v = 0;
    a->firmware().scheduler().runExclusive([&] { v = planning::DirectPage().state; });
    return v;
  };
  auto shows = [&](const char* text) { return sim::textOnScreen(a->frame(), text); };
  ASSERT_EQ(b->ask("key SOFT3"), "ok");  // FPL
  step(1000);
  ASSERT_EQ(b->ask("key LINE5"), "ok");  // Edit, on the Active plan's row
  for (int t = 0; t < 10 && remoteEdit() != 1; ++t) step(500);
  ASSERT_EQ(remoteEdit(), 1) << "A is told of B's edit";
  a->key("DTO");
  step(500);
  ASSERT_EQ(pageState(), planning::DS_SHOWN);
  a->key("LINE1");  // Direct
  step(500);
  ASSERT_TRUE(shows("Remote FP Edit")) << "refused while B edits";
  a->key("CLR");
  step(500);
  ASSERT_FALSE(shows("Remote FP Edit"));

  // B switched off in the middle of its edit: A hears nothing more of it, no heartbeat saying the
  // edit ended.
  b.reset();
  int waited = 0;
  for (; waited < 10000 && stateA() != avionics::HRZ_ST_NEGOTIATING; waited += 100) a->wait(100);
  ASSERT_EQ(stateA(), avionics::HRZ_ST_NEGOTIATING) << "A has lost the link";
  EXPECT_GE(waited, 4000) << "not before the link's quiet time";
  a->wait(100);
  EXPECT_EQ(remoteEdit(), 0);
  ASSERT_EQ(pageState(), planning::DS_SHOWN);
  // The caution of the lost link, acknowledged; the Direct-To page is still there.
  ASSERT_TRUE(shows("Communications lost"));
  a->key("CLR");
  a->wait(500);
  ASSERT_FALSE(shows("Communications lost"));
  ASSERT_EQ(pageState(), planning::DS_SHOWN);
  a->key("LINE1");  // Direct
  a->wait(500);
  EXPECT_FALSE(shows("Remote FP Edit"));
  EXPECT_EQ(pageState(), planning::DS_HIDDEN) << "gone direct: " << sim::describeScreenTexts(a->frame());
}

}  // namespace
