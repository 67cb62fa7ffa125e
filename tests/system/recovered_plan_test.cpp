// The Active plan recovered from its older copy, in the whole unit: two plans executed and saved
// by the unit, the newest copy damaged on the drive, then power-on after power-on. The older plan
// is offered as the Modified plan (in the manager and as the catalogue's "Modified" row) at every
// start, said once each time, until the pilot executes it with the page's keys (it is then the
// Active plan, on the drive too) or deletes it (then it is gone, and nothing is said any more).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "plan_drive.h"
#include "planning/plan_page.h"
#include "runtime/crc32.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "runtime/util.h"
#include "support/file_io.h"
#include "support/needs.h"
#include "support/plan_builder.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr std::size_t kRecord = 5600;  // a plan record; its CRC-32 follows in the file

std::vector<std::string> messages;
void capture(const char* line) { messages.emplace_back(line); }
std::string said() {
  std::string out;
  for (const auto& m : messages) out += "\n  " + m;
  return out;
}

// The identifiers of a record's chain from its origin, blank-separated ("empty" for none).
std::string idents(const fp::PlanRecord& r) {
  std::string out;
  uint8_t n = fp::UI_ORIGIN;
  for (int steps = 0; n < fp::kUiLegs && steps < fp::kUiLegs; ++steps, n = r.next[n]) {
    if (r.leg[n].kind() == fp::UL_EMPTY) continue;
    char id[7];
    r.leg[n].ident(id);
    std::string s(id);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out += (out.empty() ? "" : " ") + s;
  }
  return out.empty() ? "empty" : out;
}

// The plan in a record file of the drive, read by its fields ("bad" when the CRC does not check).
std::string planInFile(const fs::path& p) {
  const Bytes b = ReadFile(p);
  if (b.size() != kRecord + 4 || rt::crc32(0, b.data(), kRecord) != rt::rdU32(b.data(), kRecord)) return "bad";
  fp::PlanRecord r;
  std::memcpy(&r, b.data(), kRecord);
  return idents(r);
}

class RecoveredPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.clear();
    rt::fsSetMessageHook(capture);
  }
  void TearDown() override { rt::fsSetMessageHook(nullptr); }

  template <typename F>
  void exclusive(F&& f) {
    d.firmware().scheduler().runExclusive(std::forward<F>(f));
  }
  // The manager up on the sample database: false (the test skips) without it.
  bool plansUp() {
    if (!WaitForPlans(d)) return false;
    bool database = false;
    exclusive([&] { database = testsupport::FindWaypoint("LSZH").key != 0; });
    return database;
  }
  // Switched off and on; the messages are those of this start.
  void powerCycle() {
    messages.clear();
    d.restart();
    ASSERT_TRUE(plansUp());
  }
  // A plan made in the Modified plan and executed; the page saves it a second later.
  void execute(const std::vector<std::string>& via) {
    exclusive([&] {
      fp::FpClearMod();
      ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSZH", via, "LSGG"));
      fp::FpExecMod();
    });
    d.wait(2000);
  }

  std::string active() {
    std::string out;
    exclusive([&] { out = idents(fp::FpActRecord()); });
    return out;
  }
  std::string offered() {
    std::string out;
    exclusive([&] { out = fp::FpModPending() ? idents(fp::FpModRecord()) : "none"; });
    return out;
  }
  // A two-copy type's files: the copy the unit reads first, and the other.
  fs::path copyFile(const char* base, bool newest) {
    int current = 0;
    exclusive([&] { current = rt::FileCurrentCopy(std::string(base) == "ACTIVE" ? rt::FILE_ACTIVE : rt::FILE_OFFERED); });
    return d.drive() / "FP" / (std::string(base) + std::to_string(newest ? current : current ^ 1) + ".DAT");
  }

  // The flight plan page's catalogue, past start-up.
  void toCatalogue() {
    ASSERT_TRUE(passStartUp(d, 12'000));
    d.key("SOFT3");  // FPL
    d.wait(1000);
    ASSERT_TRUE(textOnScreen(d.frame(), "Active")) << describeScreenTexts(d.frame());
  }
  planning::PlanPageState page() {
    planning::PlanPageState p;
    exclusive([&] { p = planning::PlanPage(); });
    return p;
  }
  std::vector<std::string> rows() {
    const planning::PlanPageState p = page();
    std::vector<std::string> out;
    for (int i = 0; i < p.rowCount; ++i) out.emplace_back(p.rows[i].name);
    return out;
  }
  void press(const char* key, int times = 1) {
    d.key(key, times);
    d.wait(500);
  }
  // The catalogue's cursor on its "Modified" row, second after "Active".
  void cursorOnModified() {
    ASSERT_EQ(rows(), (std::vector<std::string>{"Active", "Modified"}));
    ASSERT_TRUE(textOnScreen(d.frame(), "Modified")) << describeScreenTexts(d.frame());
    press("LARGE_CCW", 5);
    press("LARGE_CW");
    const planning::PlanPageState p = page();
    ASSERT_EQ(std::string(p.rows[p.cursor].name), "Modified");
  }

  // The drive as two executed plans leave it: the older copy LSZH KLO LSGG, the newest LSZH HOC
  // LSGG, nothing kept as recovered.
  void twoPlansSaved() {
    execute({"KLO"});
    execute({"HOC"});
    ASSERT_EQ(planInFile(copyFile("ACTIVE", true)), "LSZH HOC LSGG");
    ASSERT_EQ(planInFile(copyFile("ACTIVE", false)), "LSZH KLO LSGG");
  }
  // The first start after the damage: the older plan offered, said once.
  void firstStartOffers(const char* how) {
    ASSERT_NO_FATAL_FAILURE(powerCycle());
    EXPECT_EQ(active(), "empty");
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    ASSERT_EQ(messages.size(), 1u) << said();
    EXPECT_NE(messages[0].find(how), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("older copy offered as the Modified plan"), std::string::npos) << messages[0];
    d.wait(3000);  // the empty Active plan is saved a second into the start
    EXPECT_EQ(planInFile(copyFile("ACTIVE", true)), "empty");
    EXPECT_EQ(planInFile(copyFile("OFFERED", true)), "LSZH KLO LSGG");
  }
  // A later start: still offered, said again, shown as the catalogue's Modified row.
  void laterStartOffers(bool catalogue) {
    ASSERT_NO_FATAL_FAILURE(powerCycle());
    EXPECT_EQ(active(), "empty");
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    ASSERT_EQ(messages.size(), 1u) << said();
    EXPECT_NE(messages[0].find("Flight plan LSZH to LSGG, recovered at an earlier start from the older copy of "
                               "the Active plan, is still offered as the Modified plan"),
              std::string::npos)
        << messages[0];
    if (catalogue) {
      ASSERT_NO_FATAL_FAILURE(toCatalogue());
      EXPECT_EQ(rows(), (std::vector<std::string>{"Active", "Modified"}));
    }
  }

  SimDriver d;
};

TEST_F(RecoveredPlan, OfferedAtEveryPowerOnUntilThePilotExecutesIt) {
  if (!plansUp()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_NO_FATAL_FAILURE(twoPlansSaved());
  {
    Bytes b = ReadFile(copyFile("ACTIVE", true));
    b[kRecord + 2] ^= 0x04;  // a bit of the stored CRC
    WriteFile(copyFile("ACTIVE", true), b);
  }
  ASSERT_NO_FATAL_FAILURE(firstStartOffers("CRC error"));
  for (int start = 2; start <= 4; ++start) {
    SCOPED_TRACE("power-on " + std::to_string(start));
    ASSERT_NO_FATAL_FAILURE(laterStartOffers(start == 4));
  }

  // Exec on the Modified row, confirmed.
  ASSERT_NO_FATAL_FAILURE(cursorOnModified());
  press("LINE2");
  ASSERT_TRUE(textOnScreen(d.frame(), "Replace Active")) << describeScreenTexts(d.frame());
  press("ENT");
  EXPECT_EQ(active(), "LSZH KLO LSGG");
  EXPECT_EQ(offered(), "none");
  EXPECT_EQ(planInFile(copyFile("ACTIVE", true)), "LSZH KLO LSGG") << "on the drive at once";
  EXPECT_EQ(planInFile(copyFile("OFFERED", true)), "empty");

  for (int start = 0; start < 2; ++start) {
    ASSERT_NO_FATAL_FAILURE(powerCycle());
    EXPECT_EQ(active(), "LSZH KLO LSGG");
    EXPECT_EQ(offered(), "none");
    EXPECT_TRUE(messages.empty()) << said();
  }
}

TEST_F(RecoveredPlan, GoneForGoodOnceThePilotDeletesIt) {
  if (!plansUp()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_NO_FATAL_FAILURE(twoPlansSaved());
  {
    Bytes b = ReadFile(copyFile("ACTIVE", true));
    b.resize(2802);  // cut in the middle of the legs
    WriteFile(copyFile("ACTIVE", true), b);
  }
  ASSERT_NO_FATAL_FAILURE(firstStartOffers("2802 bytes where a record and its CRC take 5604"));
  ASSERT_NO_FATAL_FAILURE(laterStartOffers(true));

  // CLR on the Modified row, confirmed.
  ASSERT_NO_FATAL_FAILURE(cursorOnModified());
  press("CLR");
  ASSERT_TRUE(textOnScreen(d.frame(), "Modified Plan?")) << describeScreenTexts(d.frame());
  press("ENT");
  EXPECT_EQ(offered(), "none");
  EXPECT_EQ(rows(), (std::vector<std::string>{"Active"}));
  EXPECT_EQ(planInFile(copyFile("OFFERED", true)), "empty");

  for (int start = 0; start < 2; ++start) {
    ASSERT_NO_FATAL_FAILURE(powerCycle());
    EXPECT_EQ(active(), "empty");
    EXPECT_EQ(offered(), "none");
    EXPECT_TRUE(messages.empty()) << said();
  }
}

// The first start after each kind of damage, in the whole unit: the newest copy missing, cut at
// lengths from nothing to one byte short, its CRC wrong, or both copies damaged (nothing offered,
// one message). The second start offers it again (or still nothing).
TEST_F(RecoveredPlan, EachDamageOfTheNewestCopyOffersTheOlderPlan) {
  if (!plansUp()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  struct Case {
    const char* what;
    long cutTo;         // -1 none
    bool missing;
    bool crc;
    bool olderDamaged;
    const char* said;
  };
  const Case cases[] = {
      {"missing", -1, true, false, false, "is missing"},
      {"cut to 0", 0, false, false, false, "0 bytes where"},
      {"cut to 1", 1, false, false, false, "1 bytes where"},
      {"cut to 5599", 5599, false, false, false, "5599 bytes where"},
      {"cut to 5603", 5603, false, false, false, "5603 bytes where"},
      {"CRC", -1, false, true, false, "CRC error"},
      {"both damaged", 100, false, false, true, "defaults used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(twoPlansSaved());
    const fs::path newest = copyFile("ACTIVE", true), older = copyFile("ACTIVE", false);
    if (c.olderDamaged) {
      Bytes b = ReadFile(older);
      b[9] ^= 0x20;  // the origin's identifier
      WriteFile(older, b);
    }
    if (c.missing) fs::remove(newest);
    if (c.cutTo >= 0) {
      Bytes b = ReadFile(newest);
      b.resize(static_cast<std::size_t>(c.cutTo));
      WriteFile(newest, b);
    }
    if (c.crc) {
      Bytes b = ReadFile(newest);
      b[kRecord] ^= 0x80;
      WriteFile(newest, b);
    }
    const std::string expect = c.olderDamaged ? "none" : "LSZH KLO LSGG";
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE("power-on " + std::to_string(start));
      ASSERT_NO_FATAL_FAILURE(powerCycle());
      EXPECT_EQ(active(), "empty");
      EXPECT_EQ(offered(), expect);
      if (start == 1 || !c.olderDamaged) {
        ASSERT_EQ(messages.size(), 1u) << said();
        EXPECT_NE(messages[0].find(start == 1 ? c.said : "still offered"), std::string::npos) << messages[0];
      } else {
        EXPECT_TRUE(messages.empty()) << said();
      }
      d.wait(2000);
    }
    exclusive([] { fp::FpClearMod(); });  // deleted before the next case
  }
}

// The recovered plan offered, then the pilot does something else that writes the Active or the
// Modified plan. Each way that replaces the Active plan (a direct-to a new destination, a library
// or Remote plan activated, the Active plan cleared with the catalogue's keys, a direct-to and a
// hold flown in the new Active plan) leaves the recovered plan offered as it was, with nothing of
// the Active plan mirrored into it. The Modified slot taken for other work (a Modified plan made
// from the Active one, one received over the cross-link) leaves it kept on the drive, offered again
// at the next start. Either way the next start offers it, and executing it flies it as it was.
TEST_F(RecoveredPlan, ThePilotsOtherWorkNeverLosesTheRecoveredPlan) {
  if (!plansUp()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  struct Way {
    const char* what;
    std::function<void()> act;
    bool keys;           // done with the catalogue's keys
    bool offeredAfter;   // still the Modified plan in this session
  };
  auto libraryActive = [] {
    ASSERT_TRUE(testsupport::StoreLibraryPlan("LSZB", {"HOC"}, "LSGG", "", "LIB"));
    fp::FlightId id = fp::FP_NONE;
    for (int i = 0; i < 50 && id == fp::FP_NONE; ++i) {
      char comment[fp::kCommentBytes + 1] = "";
      const fp::FlightId lib = static_cast<fp::FlightId>(fp::FP_LIB_FIRST + i);
      if (fp::FpLibrary().plan[i].originKind() == fp::UL_EMPTY) continue;
      std::memcpy(comment, fp::FpLibrary().plan[i].comment(), fp::kCommentBytes);
      if (std::string(comment) == "LIB") id = lib;
    }
    ASSERT_NE(id, fp::FP_NONE);
    fp::FpActivateLib(id);
    fp::FpLibDelete(id);
  };
  const Way ways[] = {
      {"a direct-to a new destination", [] { fp::FpDirectNewPlan(testsupport::FindWaypoint("LSZB")); }, false, true},
      {"a library plan activated", libraryActive, false, true},
      {"a library plan activated, then a direct-to and a hold in it",
       [&] {
         libraryActive();
         fp::FpDirectToWpt(testsupport::FindWaypoint("HOC"));
         ASSERT_EQ(fp::FpActRecord().activeLeg(), fp::UI_DIRECT) << "the direct-to flown";
         fp::FpHoldAtWpt(testsupport::FindWaypoint("HOC"), 90, 1.0f, 1, 0);
         ASSERT_EQ(fp::FpActRecord().leg[fp::UI_HOLD].kind(), fp::UL_HOLD) << "the hold set";
       },
       false, true},
      {"a Remote plan activated",
       [] {
         ASSERT_TRUE(testsupport::BuildPlan(fp::FP_REM, "LSGG", {}, "LSZB"));
         fp::FpActivateRem();
       },
       false, true},
      {"the Active plan cleared", {}, true, true},
      {"a Modified plan made from the Active one", [] { fp::FpActToMod(); }, false, false},
      {"a Modified plan received over the cross-link",
       [] {
         fp::PlanRecord r;
         std::memset(&r, 0, sizeof r);
         fp::FpRecordInitNew(&r);
         fp::FpClearRem();
         ASSERT_TRUE(testsupport::BuildPlan(fp::FP_REM, "LSGG", {}, "LSZB"));
         std::memcpy(&r, fp::FpSlot(fp::FP_REM).rec, sizeof r);
         ASSERT_TRUE(fp::FpPutRecord(fp::FP_MOD, reinterpret_cast<const uint8_t*>(&r)));
       },
       false, false},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    ASSERT_NO_FATAL_FAILURE(twoPlansSaved());
    {
      Bytes b = ReadFile(copyFile("ACTIVE", true));
      b[kRecord + 1] ^= 0x10;  // a bit of the stored CRC
      WriteFile(copyFile("ACTIVE", true), b);
    }
    ASSERT_NO_FATAL_FAILURE(firstStartOffers("CRC error"));
    if (w.keys) {
      ASSERT_NO_FATAL_FAILURE(toCatalogue());
      ASSERT_EQ(rows(), (std::vector<std::string>{"Active", "Modified"}));
      press("LARGE_CCW", 5);
      ASSERT_EQ(std::string(page().rows[page().cursor].name), "Active");
      press("CLR");
      ASSERT_TRUE(textOnScreen(d.frame(), "Active Plan?")) << describeScreenTexts(d.frame());
      press("ENT");
    } else {
      exclusive([&] { w.act(); });
      ASSERT_FALSE(HasFatalFailure());
    }
    d.wait(2000);
    if (w.offeredAfter) {
      EXPECT_EQ(offered(), "LSZH KLO LSGG");
      exclusive([&] {
        EXPECT_TRUE(fp::FpOfferedPending());
        EXPECT_NE(fp::FpModRecord().activeLeg(), fp::UI_DIRECT) << "nothing of the Active plan is flown in it";
        EXPECT_EQ(fp::FpModRecord().directInPlan(), 0u);
        EXPECT_EQ(fp::FpModRecord().leg[fp::UI_DIRECT].kind(), fp::UL_EMPTY);
        EXPECT_EQ(fp::FpModRecord().leg[fp::UI_HOLD].kind(), fp::UL_EMPTY);
      });
    }
    EXPECT_EQ(planInFile(copyFile("OFFERED", true)), "LSZH KLO LSGG") << "kept on the drive";
    ASSERT_NO_FATAL_FAILURE(powerCycle());
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    ASSERT_EQ(messages.size(), 1u) << said();
    EXPECT_NE(messages[0].find("still offered as the Modified plan"), std::string::npos) << messages[0];
    exclusive([] { fp::FpExecMod(); });
    EXPECT_EQ(active(), "LSZH KLO LSGG");
    exclusive([] { EXPECT_NE(fp::FpActRecord().activeLeg(), fp::UI_DIRECT); });
    EXPECT_EQ(planInFile(copyFile("OFFERED", true)), "empty");
    d.wait(2000);
  }
}

}  // namespace
}  // namespace sim
