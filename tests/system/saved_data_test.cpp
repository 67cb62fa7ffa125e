// Every kind of file the unit saves, in the whole unit: two saves made through the unit's own
// pages and calls, one fault put on the drive, a restart. The unit then holds the last save that
// survived (read back by named fields, and on the COM page's screen), says what happened in one
// message, and the record it took stays on the drive through the next save.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "database/userdb.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "radios/p_nav.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "support/file_io.h"
#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/temp_dir.h"
#include "user_data_kinds.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::vector<std::string> messages;
void captureMessage(const char* line) { messages.emplace_back(line); }

std::vector<std::string> userFileMessages() {
  std::vector<std::string> out;
  for (const auto& m : messages)
    if (m.rfind("User file", 0) == 0) out.push_back(m);
  return out;
}

// Three flipped bits, as a failing drive leaves them.
void flipBits(const fs::path& p) {
  Bytes bytes = ReadFile(p);
  ASSERT_GT(bytes.size(), 90u) << p;
  bytes[5] ^= 0x01;
  bytes[bytes.size() / 2] ^= 0x20;
  bytes[bytes.size() - 6] ^= 0x80;
  WriteFile(p, bytes);
}

// ---------------------------------------------------------------- user waypoints
void saveWaypoint(SimDriver& d, int) { addUserWaypoint(d); }

std::string heldWaypoints(SimDriver& d) {
  uint32_t count = 0;
  exclusive(d, [&] { count = db::UserDbCount(); });
  return std::to_string(count) + " waypoints";
}

// ---------------------------------------------------------------- COM user channels
// Save n: the standby tuned to 118 + n .100, saved under the offered name "NEW".
void saveCom(SimDriver& d, int n) { saveComChannel(d, 118 + n); }

// The list's rows, and whether the user list page shows rows or "User List Empty".
std::string heldCom(SimDriver& d) {
  if (!showComUserList(d) || !textOnScreen(d.frame(), "USER LIST")) return "the user list did not open";
  std::string out;
  for (const std::string& row : comUserRows(d)) out += row + ", ";
  return out + (textOnScreen(d.frame(), "User List Empty") ? "User List Empty" : "rows shown");
}

// ---------------------------------------------------------------- NAV user channels
// Save n: the offered name "NEW" with its first letter stepped n - 1 times. The first save after a
// start (saves 1 and 3) opens the page and its user list.
void saveNav(SimDriver& d, int n) { saveNavChannel(d, n - 1, n != 2); }

std::string heldNav(SimDriver& d) {
  const std::vector<std::string> rows = navUserRows(d);
  std::string out;
  for (const std::string& row : rows) out += row + ", ";
  return out + std::to_string(rows.size()) + " channels";
}

// ---------------------------------------------------------------- VOR test log
// Save n: the log's editor (menu, line 5), its month stepped once, ENTER. The first save after a
// start opens the page.
void saveTestLog(SimDriver& d, int n) {
  if (n != 2) {
    openNavPage(d);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  d.key("INFO");
  d.wait(300);
  d.key("LINE5");  // the test log
  d.wait(500);
  ASSERT_EQ(navView(d), radio::NVV_TESTLOG);
  d.key("SMALL_CW");
  d.wait(300);
  d.key("ENT");
  d.wait(500);
  ASSERT_EQ(navView(d), radio::NVV_WINDOW);
}

std::string heldTestLog(SimDriver& d) {
  radio::NavTestLog log;
  exclusive(d, [&] { log = radio::NavPageState().testLog; });
  return "month " + std::to_string(log.month);
}

// ---------------------------------------------------------------- checklists
// The error every write to the drive fails with (0: none); see failBelowDrive.
std::atomic<int> driveError{0};

void saveChecklist(SimDriver& d, int n) {
  static const char* const kNames[] = {"", "PREFLIGHT", "TAXI", "LANDING"};
  addChecklist(d, kNames[n], driveError != 0 ? 1 : 0);
}

std::string heldChecklists(SimDriver& d) {
  const std::vector<std::string> names = checklistNames(d);
  std::string out;
  for (const std::string& name : names) out += name + ", ";
  return out + std::to_string(names.size()) + " lists";
}

// ---------------------------------------------------------------- plans
std::string planText(const fp::PlanRecord& r) {
  std::string out;
  uint8_t n = fp::UI_ORIGIN;
  for (int steps = 0; n != fp::kNoLeg && n < fp::kUiLegs && steps < fp::kUiLegs; ++steps, n = r.next[n]) {
    if (r.leg[n].kind() == fp::UL_EMPTY) continue;
    char ident[7];
    r.leg[n].ident(ident);
    out += (out.empty() ? "" : " ") + trimmed(ident);
  }
  return out.empty() ? "empty" : out;
}

// Save n: the Active plan LSZH to LSGG made in the Modified plan and executed; the second
// through KLO, the third through HOC. The flight plan page writes it a second after the Exec (a
// save still pending would be written by the restart's power-down).
void saveActive(SimDriver& d, int n) {
  exclusive(d, [&] {
    std::vector<std::string> via;
    if (n > 1) via.push_back(n == 2 ? "KLO" : "HOC");
    fp::FpClearMod();
    ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSZH", via, "LSGG"));
    fp::FpExecMod();
  });
  d.wait(2'000);
}

std::string heldActive(SimDriver& d) {
  std::string out;
  exclusive(d, [&] {
    out = "Active " + planText(fp::FpActRecord()) + "; Modified " +
          (fp::FpModPending() ? planText(fp::FpModRecord()) : std::string("none"));
  });
  return out;
}

// The plan the library hands out first on a fresh drive: its free list is a stack filled from
// plan 0 up.
constexpr int kLibIndex = 49;

// Save n: a library plan LSZH to LSGG stored, then its comment changed and saved again.
void saveLibrary(SimDriver& d, int n) {
  static const char* const kComments[] = {"", "FIRST", "SECOND", "THIRD"};
  if (n == 1) {
    addLibraryPlan(d, kComments[n]);
    if (::testing::Test::HasFatalFailure()) return;
    exclusive(d, [] { ASSERT_FALSE(fp::FpLibIsFree(kLibIndex)) << "the first plan handed out"; });
    return;
  }
  exclusive(d, [&] {
    fp::FpLibSetComment(fp::FP_LIB_FIRST + kLibIndex, kComments[n]);
    fp::FpSaveLib(fp::FP_LIB_FIRST + kLibIndex);
  });
}

std::string heldLibrary(SimDriver& d) {
  std::string out;
  exclusive(d, [&] {
    const fp::PlanRecord& r = fp::FpLibrary().plan[kLibIndex];
    out = fp::FpLibIsFree(kLibIndex) ? std::string("free")
                                     : planText(r) + " \"" + planComment(r) + "\"";
  });
  return out;
}

// ---------------------------------------------------------------- the table
struct Kind {
  const char* name;
  int type;
  const char* hostBase;  // below the drive: the single file BASE.DAT; for two copies the selector
  bool twoCopies;
  void (*save)(SimDriver& d, int n);
  std::string (*held)(SimDriver& d);
  const char* nothing;  // held with no save
  const char* first;    // after save 1
  const char* second;   // after save 2
  // Held when the older copy takes the place of a damaged newest one, and how the message ends.
  const char* older;
  const char* olderSaid;
  // The older copy is only offered to the pilot, whose next save of this kind is acting on it.
  bool olderOffered;
  const char* third;  // after save 3, following save 2
  const char* said;   // the kind as the unit's lines name it
};

const Kind kKinds[] = {
    {"Waypoints", rt::FILE_WAYPNT, "USER/WAYPNT", true, saveWaypoint, heldWaypoints, "0 waypoints", "1 waypoints",
     "2 waypoints", "1 waypoints", "older copy used", false, "3 waypoints", "user waypoints"},
    {"ComChannels", rt::FILE_COM, "USER/OM", true, saveCom, heldCom, "User List Empty", "NEW 119.100, rows shown",
     "NEW 119.100, NEW 120.100, rows shown", "NEW 119.100, rows shown", "older copy used", false,
     "NEW 119.100, NEW 120.100, NEW 121.100, rows shown", "COM channels"},
    {"NavChannels", rt::FILE_NAV, "USER/NAV", true, saveNav, heldNav, "0 channels", "NEW 108.05, 1 channels",
     "NEW 108.05, OEW 108.05, 2 channels", "NEW 108.05, 1 channels", "older copy used", false,
     "NEW 108.05, OEW 108.05, PEW 108.05, 3 channels", "NAV channels"},
    {"TestLog", rt::FILE_TESTLOG, "USER/TESTLOG", false, saveTestLog, heldTestLog, "month 1", "month 2", "month 3",
     nullptr, nullptr, false, "month 4", "the VOR test log"},
    {"Checklists", rt::FILE_CHKLST, "USER/CHKLST", true, saveChecklist, heldChecklists, "0 lists",
     "PREFLIGHT, 1 lists", "PREFLIGHT, TAXI, 2 lists", "PREFLIGHT, 1 lists", "older copy used", false,
     "PREFLIGHT, TAXI, LANDING, 3 lists", "checklists"},
    {"LibraryPlan", rt::FILE_FP, "FP/FP49", false, saveLibrary, heldLibrary, "free", "LSZH LSGG \"FIRST\"",
     "LSZH LSGG \"SECOND\"", nullptr, nullptr, false, "LSZH LSGG \"THIRD\"", "flight plans"},
    {"ActivePlan", rt::FILE_ACTIVE, "FP/ACTIVE", true, saveActive, heldActive, "Active empty; Modified none",
     "Active LSZH LSGG; Modified none", "Active LSZH KLO LSGG; Modified none", "Active empty; Modified LSZH LSGG",
     "older copy offered as the Modified plan", true, "Active LSZH HOC LSGG; Modified none", "the Active flight plan"},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

enum Fault { NewestDamaged, SelectorDamaged, MainFileMissing, BothDamaged };
const char* const kFaultNames[] = {"newest damaged", "selector damaged", "main file missing", "both damaged"};

class SavedData : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { rt::fsSetMessageHook(captureMessage); }
  void TearDown() override { rt::fsSetMessageHook(nullptr); }

  // A fresh unit past its start-up, empty of the kind, and the kind's first save: held after it.
  // Skips the test when the sample database has not been built.
  static void startAndSaveOnce(SimDriver& d, const Kind& k) {
    d.wait(30'000);
    bool database = false;
    exclusive(d, [&] { database = testsupport::FindWaypoint("LSZH").key != 0; });
    if (!database) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_EQ(k.held(d), k.nothing) << "a fresh drive holds nothing";
    k.save(d, 1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(k.held(d), k.first);
  }
};

TEST_P(SavedData, TheLastSaveThatSurvivedIsHeldAndToldOnce) {
  const Kind& k = GetParam();
  for (Fault fault : {NewestDamaged, SelectorDamaged, MainFileMissing, BothDamaged}) {
    if (!k.twoCopies && (fault == SelectorDamaged || fault == BothDamaged)) continue;  // no selector, no copies
    SCOPED_TRACE(kFaultNames[fault]);
    SimDriver d;
    startAndSaveOnce(d, k);
    if (IsSkipped() || HasFatalFailure()) return;
    k.save(d, 2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(k.held(d), k.second);

    // The files as the two saves left them.
    int current = 0;
    exclusive(d, [&] { current = rt::FileCurrentCopy(k.type); });
    const fs::path single = d.drive() / (std::string(k.hostBase) + ".DAT");
    const fs::path newest = k.twoCopies ? d.drive() / (k.hostBase + std::to_string(current) + ".DAT") : single;
    const fs::path older = d.drive() / (k.hostBase + std::to_string(current ^ 1) + ".DAT");
    const Bytes newestBytes = ReadFile(newest), olderBytes = ReadFile(older);
    ASSERT_FALSE(newestBytes.empty());

    // The fault, and what the unit holds after a restart and must keep through the next save.
    std::string held, said;
    const fs::path* kept = nullptr;
    const Bytes* keptBytes = nullptr;
    switch (fault) {
      case NewestDamaged:
        flipBits(newest);
        held = k.twoCopies ? k.older : k.nothing;
        said = std::string("CRC error; kept as ") + newest.string() + ".bad, " +
               (k.twoCopies ? k.olderSaid : "defaults used");
        if (k.twoCopies) {
          kept = &older;
          keptBytes = &olderBytes;
        }
        break;
      case SelectorDamaged:
        WriteFile(single, {7});
        held = k.second;
        said = "copy selector holds 7 instead of 0 or 1; kept as " + single.string() + ".bad, the newer copy";
        kept = &newest;
        keptBytes = &newestBytes;
        break;
      case MainFileMissing:
        fs::remove(single);
        held = k.twoCopies ? k.second : k.nothing;
        said = k.twoCopies ? "(copy selector) is missing; the newer copy" : "is missing; an empty one made";
        if (k.twoCopies) {
          kept = &newest;
          keptBytes = &newestBytes;
        }
        break;
      case BothDamaged:
        flipBits(newest);
        flipBits(older);
        held = k.nothing;
        said = "; older copy ";
        break;
    }
    ASSERT_FALSE(HasFatalFailure());
    const Bytes damaged = ReadFile(newest);
    messages.clear();
    d.restart();
    d.wait(30'000);
    EXPECT_EQ(k.held(d), held);
    const std::vector<std::string> told = userFileMessages();
    std::string all;
    for (const auto& m : told) all += "\n  " + m;
    ASSERT_EQ(told.size(), 1u) << all;
    EXPECT_NE(told[0].find(said), std::string::npos) << told[0];
    if (fault == BothDamaged) {
      EXPECT_NE(told[0].find("defaults used"), std::string::npos) << told[0];
    }
    if (fault == NewestDamaged || fault == BothDamaged) {
      EXPECT_EQ(ReadFile(newest.string() + ".bad"), damaged) << "the damaged file kept as it was";
    }

    // The next save goes elsewhere: the record the unit took is still on the drive.
    if (kept && fault == NewestDamaged && k.olderOffered) {
      // The plan offered is kept in FP/OFFERED as it was saved (its legs and links), and the
      // empty Active plan saved over the damaged copy at once.
      const Bytes selector = ReadFile(d.drive() / "FP" / "OFFERED.DAT");
      ASSERT_EQ(selector.size(), 1u);
      const Bytes offered = ReadFile(d.drive() / "FP" / (std::string("OFFERED") + char('0' + selector[0]) + ".DAT"));
      const std::size_t legs = 8, tail = 5551;  // the legs, links and owners of a plan record
      ASSERT_EQ(offered.size(), keptBytes->size());
      EXPECT_TRUE(std::equal(offered.begin() + legs, offered.begin() + tail, keptBytes->begin() + legs))
          << "the recovered plan kept";
    } else if (kept) {
      EXPECT_EQ(ReadFile(*kept), *keptBytes) << "before the next save";
    }
    k.save(d, 3);
    ASSERT_FALSE(HasFatalFailure());
    if (kept && !(fault == NewestDamaged && k.olderOffered)) {
      EXPECT_EQ(ReadFile(*kept), *keptBytes) << "after the next save";
    }
  }
}

// ---------------------------------------------------------------- saves that fail
// What the window shows: the lines of its listener, as they come from the unit's threads.
std::mutex windowMutex;
std::vector<std::string> windowLines;
std::vector<std::string> savingLines() {
  std::lock_guard<std::mutex> lock(windowMutex);
  std::vector<std::string> out;
  for (const auto& line : windowLines)
    if (line.rfind("Saving", 0) == 0) out.push_back(line);
  return out;
}
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += "\n  " + line;
  return all;
}

// Every write below the faulty drive fails half way with the drive's error (driveError, 0: none).
fs::path faultyDrive;
int failBelowDrive(const fs::path& p) {
  const fs::path below = p.lexically_relative(faultyDrive);
  return !below.empty() && *below.begin() != ".." ? driveError.load() : 0;
}

const struct DriveFault {
  const char* name;
  int error;
  const char* reason;
} kDriveFaults[] = {{"full", ENOSPC, "No space left on device"}, {"read-only", EROFS, "Read-only file system"}};

// A full and a read-only drive: the save that fails is told in the window once, with its reason;
// the unit keeps what the pilot entered; closing the unit once the drive takes files again writes
// it and says that saving works again; the next start has the last save that worked, also when
// the drive still fails as the unit closes.
TEST_P(SavedData, ASaveThatFailsIsToldInTheWindowAndTheLastSaveThatWorkedIsKept) {
  const Kind& k = GetParam();
  rt::fsSetMessageListener([](const std::string& line) {
    std::lock_guard<std::mutex> lock(windowMutex);
    windowLines.push_back(line);
  });
  rt::fsSetWriteFaultHook(failBelowDrive);
  struct Undo {
    ~Undo() {
      rt::fsSetWriteFaultHook(nullptr);
      rt::fsSetMessageListener({});
      driveError = 0;
    }
  } undo;
  for (const DriveFault& fault : kDriveFaults) {
    SCOPED_TRACE(std::string("a ") + fault.name + " drive");
    {
      std::lock_guard<std::mutex> lock(windowMutex);
      windowLines.clear();
    }
    driveError = 0;
    SimDriver d;
    faultyDrive = d.drive();
    startAndSaveOnce(d, k);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(savingLines(), std::vector<std::string>{});

    driveError = fault.error;
    k.save(d, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(k.held(d), k.second) << "what the pilot entered stays";
    std::vector<std::string> said = savingLines();
    ASSERT_EQ(said.size(), 1u) << joined(said);
    const std::string failed = std::string("Saving failed for ") + k.said + ": C:\\";
    EXPECT_EQ(said[0].rfind(failed, 0), 0u) << said[0];
    EXPECT_NE(said[0].find(" could not be written on the drive " + d.drive().string() + ": " + fault.reason + ";"),
              std::string::npos)
        << said[0];

    // Room again: closing the unit writes what was entered.
    driveError = 0;
    d.restart();
    d.wait(30'000);
    said = savingLines();
    ASSERT_EQ(said.size(), 2u) << joined(said);
    EXPECT_EQ(said[1].rfind(std::string("Saving works again for ") + k.said + ": C:\\", 0), 0u) << said[1];
    EXPECT_EQ(k.held(d), k.second);

    // Failing again after a start, told again; the drive still fails as the unit closes, which
    // is not told twice, and the start after it has the save before.
    driveError = fault.error;
    k.save(d, 3);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(k.held(d), k.third);
    said = savingLines();
    ASSERT_EQ(said.size(), 3u) << joined(said);
    EXPECT_EQ(said[2].rfind(failed, 0), 0u) << said[2];
    EXPECT_NE(said[2].find(fault.reason), std::string::npos) << said[2];
    d.restart();
    d.wait(30'000);
    driveError = 0;
    EXPECT_EQ(k.held(d), k.second) << "the last save that worked";
    EXPECT_EQ(savingLines().size(), 3u) << joined(savingLines());
    for (const auto& entry : fs::recursive_directory_iterator(d.drive()))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// The drive folder removed while the unit runs: the next save is not made into a new, empty
// folder but told as failed, with the reason; the pilot's entries stay in the unit and reach the
// drive, with the line that saving works again, once the folder is back. Whoever writes while the
// folder is gone (the settings store too, its file beside the drive, in it or in a folder below
// it, saving the unit's clock minute by minute) makes no drive folder again.
TEST(DriveTakenAway, ASaveIntoARemovedDriveFolderIsToldAndWrittenOnceTheFolderIsBack) {
  rt::fsSetMessageHook(captureMessage);
  struct Undo {
    ~Undo() { rt::fsSetMessageHook(nullptr); }
  } undo;
  const fs::path dir = testsupport::FreshTempDir("drive-taken-away");
  for (const char* settings : {"profile.ini", "drive/profile.ini", "drive/SETTINGS/profile.ini"}) {
    SCOPED_TRACE(std::string("settings file ") + settings);
    std::error_code ec;
    fs::remove_all(dir / "drive", ec);
    fs::remove_all(dir / "profile.ini", ec);
    SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / settings;
    SimDriver d(o);
    d.wait(30'000);
    addUserWaypoint(d, "ONE");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(heldWaypoints(d), "1 waypoints");
    const fs::path moved = d.drive().string() + ".moved";
    fs::rename(d.drive(), moved);
    messages.clear();
    d.wait(130'000);
    addUserWaypoint(d, "TWO");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(heldWaypoints(d), "2 waypoints") << "what the pilot entered stays";
    EXPECT_FALSE(fs::exists(d.drive())) << "no new drive folder";
    std::vector<std::string> said;
    for (const auto& m : messages)
      if (m.rfind("Saving", 0) == 0) said.push_back(m);
    if (fs::path(settings).has_parent_path()) {
      const std::string settingsLine = "cannot write settings file " + o.profile.string() + ": No such file or directory";
      EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                              [&](const std::string& m) { return m.rfind(settingsLine, 0) == 0; }),
                1)
          << joined(messages);
    }
    ASSERT_EQ(said.size(), 1u) << joined(said);
    EXPECT_EQ(said[0].rfind("Saving failed for user waypoints: C:\\USER\\WAYPNT", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(" on the drive " + d.drive().string() + ": No such file or directory;"),
              std::string::npos)
        << said[0];

    fs::rename(moved, d.drive());
    messages.clear();
    d.restart();
    d.wait(30'000);
    said.clear();
    for (const auto& m : messages)
      if (m.rfind("Saving", 0) == 0) said.push_back(m);
    ASSERT_EQ(said.size(), 1u) << joined(said);
    EXPECT_EQ(said[0].rfind("Saving works again for user waypoints", 0), 0u) << said[0];
    EXPECT_EQ(heldWaypoints(d), "2 waypoints");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(EveryFileKind, SavedData, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim
