// One drive, two units. While a unit runs, every other program that would start a unit on its
// drive is refused with one line that names the drive and says what to do, and touches nothing
// there; the running unit keeps all it saves. One after the other, both units' saves of every
// kind of user file end up on the drive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "runtime/port/drive_lock.h"
#include "runtime/port/fs_port.h"
#include "support/cross_link_frames.h"
#include "support/file_io.h"
#include "support/fork_alone.h"
#include "support/needs.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"
#include "user_data_kinds.h"

extern char** environ;

namespace sim {
namespace {

namespace fs = std::filesystem;

std::string joined(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// A program of the project in a process of its own, standard output and error to a file; its exit
// status (-1 when it has not ended within two minutes) and what it printed.
struct Ran {
  int status = -1;
  std::string output;
};
Ran runProgram(const char* program, const std::vector<std::string>& args, const fs::path& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  Ran r;
  const bool spawned = posix_spawn(&pid, program, &fa, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&fa);
  if (!spawned) return r;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  r.output = s.str();
  return r;
}

// Every file below the drive folder and its bytes.
std::map<std::string, std::vector<uint8_t>> driveContents(const fs::path& drive) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(drive))
    if (e.is_regular_file()) out[fs::relative(e.path(), drive).string()] = testsupport::ReadFile(e.path());
  return out;
}

std::string refusal(const char* program, const fs::path& drive) {
  return std::string(program) + ": the drive " + drive.string() +
         " is in use by another unit that is running; give each unit its own --drive\n";
}

// ---------------------------------------------------------------- the kinds of file
// Save i (0 and 1 are unit A's, 2 and 3 unit B's) through the unit's own pages and calls; `first`
// when it is the first save since the unit started.

// The kind's name for save i: the unit's letter and the save's number, "A1" ... "B2".
std::string saveName(int i) { return std::string(1, char('A' + i / 2)) + char('1' + i % 2); }

void saveWaypoint(SimDriver& d, int i, bool) { addUserWaypoint(d, "WPT" + saveName(i)); }

std::string heldWaypoints(SimDriver& d) {
  std::vector<std::string> idents;
  exclusive(d, [&] { idents = testsupport::userWptIdents(); });
  return joined(idents);
}

// The standby tuned to 119.100 + i MHz, saved under the offered name.
void saveCom(SimDriver& d, int i, bool) { saveComChannel(d, 119 + i); }

std::string heldCom(SimDriver& d) {
  if (!showComUserList(d)) return "the user list did not open";
  return joined(comUserRows(d));
}

std::string heldNav(SimDriver& d) { return joined(navUserRows(d)); }

void saveChecklist(SimDriver& d, int i, bool) { addChecklist(d, "LIST " + saveName(i)); }

std::string heldChecklists(SimDriver& d) { return joined(checklistNames(d)); }

// A library plan LSZH to LSGG under the comment "PLAN A1" ... "PLAN B2".
void savePlan(SimDriver& d, int i, bool) { addLibraryPlan(d, "PLAN " + saveName(i)); }

std::string heldPlans(SimDriver& d) {
  std::vector<std::string> comments;
  exclusive(d, [&] {
    for (int k = 0; k < fp::kLibPlans; ++k)
      if (!fp::FpLibIsFree(static_cast<uint8_t>(k))) comments.push_back(planComment(fp::FpLibrary().plan[k]));
  });
  return joined(comments);
}

struct Kind {
  const char* name;
  void (*save)(SimDriver& d, int i, bool first);
  std::string (*held)(SimDriver& d);
  const char* unitA;  // held after A's two saves
  const char* both;   // held after A's and B's
};

const Kind kKinds[] = {
    {"Waypoints", saveWaypoint, heldWaypoints, "WPTA1, WPTA2", "WPTA1, WPTA2, WPTB1, WPTB2"},
    {"ComChannels", saveCom, heldCom, "NEW 119.100, NEW 120.100", "NEW 119.100, NEW 120.100, NEW 121.100, NEW 122.100"},
    {"NavChannels", saveNavChannel, heldNav, "NEW 108.05, OEW 108.05", "NEW 108.05, OEW 108.05, PEW 108.05, QEW 108.05"},
    {"Checklists", saveChecklist, heldChecklists, "LIST A1, LIST A2", "LIST A1, LIST A2, LIST B1, LIST B2"},
    {"LibraryPlans", savePlan, heldPlans, "PLAN A1, PLAN A2", "PLAN A1, PLAN A2, PLAN B1, PLAN B2"},
};

enum class When { AtOnce, OneAfterTheOther };

struct Case {
  Kind kind;
  When when;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.kind.name << (c.when == When::AtOnce ? " at once" : " one after the other");
}

std::vector<Case> allCases() {
  std::vector<Case> out;
  for (const Kind& k : kKinds)
    for (When w : {When::AtOnce, When::OneAfterTheOther}) out.push_back({k, w});
  return out;
}

class SharedDrive : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!fs::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    std::ofstream(scenario) << "wait 1s\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  SimOptions unit(const char* profile) {
    SimOptions o;
    o.drive = drive;
    o.profile = dir / profile;
    return o;
  }
  // A unit started on the drive, past its start-up.
  static void started(SimDriver& d) { d.wait(30'000); }

  fs::path dir = testsupport::FreshTempDir("shared-drive");
  fs::path drive = dir / "drive";
  fs::path scenario = dir / "short.scn";
};

TEST_P(SharedDrive, EachUnitKeepsWhatItSaved) {
  const Kind& k = GetParam().kind;
  if (GetParam().when == When::AtOnce) {
    SimDriver a(unit("a.ini"));
    started(a);
    ASSERT_EQ(k.held(a), "") << "a fresh drive holds nothing";
    k.save(a, 0, true);
    ASSERT_FALSE(HasFatalFailure());

    // Unit B, in a program of its own, while A runs.
    const auto before = driveContents(drive);
    const Ran b = runProgram(HEADLESS_SIM, {"--drive", drive.string(), "--profile", (dir / "b.ini").string(),
                                            scenario.string()},
                             dir / "b.log");
    EXPECT_EQ(b.status, 3);
    EXPECT_EQ(b.output, refusal("headless-sim", drive));
    EXPECT_TRUE(driveContents(drive) == before) << "the refused unit touched the drive";

    k.save(a, 1, false);
    ASSERT_FALSE(HasFatalFailure());
    a.restart();
    started(a);
    EXPECT_EQ(k.held(a), k.unitA);
  } else {
    {
      SimDriver a(unit("a.ini"));
      started(a);
      k.save(a, 0, true);
      ASSERT_FALSE(HasFatalFailure());
      k.save(a, 1, false);
      ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_FALSE(fs::exists(drive / ".navsim-drive.lock")) << "the stopped unit let the drive go";
    SimDriver b(unit("b.ini"));
    started(b);
    ASSERT_EQ(k.held(b), k.unitA) << "B starts with what A saved";
    k.save(b, 2, true);
    ASSERT_FALSE(HasFatalFailure());
    k.save(b, 3, false);
    ASSERT_FALSE(HasFatalFailure());
    b.restart();
    started(b);
    EXPECT_EQ(k.held(b), k.both);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFileKind, SharedDrive, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.kind.name) +
                                  (info.param.when == When::AtOnce ? "AtOnce" : "OneAfterTheOther");
                         });

// Every program that starts a unit refuses a drive in use, with its line and its exit status,
// before it touches anything there; once the running unit stops, the drive serves the next.
TEST(SharedDriveProgram, EveryProgramRefusesADriveInUse) {
  const fs::path dir = testsupport::FreshTempDir("shared-drive-programs");
  const fs::path drive = dir / "drive";
  const fs::path scenario = dir / "short.scn";
  std::ofstream(scenario) << "wait 1s\n";
  const std::string profile = (dir / "b.ini").string();
  struct Program {
    const char* path;
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Program programs[] = {
      {HEADLESS_SIM, "headless-sim", {"--drive", drive.string(), "--profile", profile, scenario.string()}, 3},
      {XLINK_UNIT, "xlink-unit", {"--drive", drive.string(), "--profile", profile, "--fd", "0"}, 3},
      {PLAN_DRIVE, "plan-drive", {drive.string()}, 1},
  };
  {
    SimOptions o;
    o.drive = drive;
    o.profile = dir / "a.ini";
    SimDriver a(o);
    a.wait(5'000);
    const auto before = driveContents(drive);
    ASSERT_FALSE(before.empty());
    for (const Program& p : programs) {
      SCOPED_TRACE(p.name);
      const Ran r = runProgram(p.path, p.args, dir / "b.log");
      EXPECT_EQ(r.status, p.status);
      EXPECT_EQ(r.output, refusal(p.name, drive));
      EXPECT_TRUE(driveContents(drive) == before) << "the refused unit touched the drive";
    }
  }
  // A after its stop; the next program has the drive.
  const Ran r = runProgram(HEADLESS_SIM, programs[0].args, dir / "b.log");
  EXPECT_EQ(r.status, 0) << r.output;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A unit restarted (as the scenarios' "restart" does) holds its drive from the old unit to the
// new one: another program trying the drive all the while never has it, and every restart starts.
TEST(SharedDriveProgram, ARestartKeepsTheDriveFromOtherUnits) {
  const fs::path dir = testsupport::FreshTempDir("shared-drive-restart");
  const fs::path drive = dir / "drive";
  fs::create_directories(drive);
  // The other program: once told to go, tries the drive over and over and says each time it had it.
  int go[2], had[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(had), 0);
  const pid_t other = testsupport::ForkAlone();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::close(go[1]);
    ::close(had[0]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(1);
    for (;;) {
      try {
        rt::DriveLock lock(drive);
        if (::write(had[1], "x", 1) != 1) ::_exit(1);
      } catch (const rt::DriveInUse&) {
      }
    }
  }
  ::close(go[0]);
  ::close(had[1]);
  int restarts = 0;
  {
    SimOptions o;
    o.drive = drive;
    o.profile = dir / "a.ini";
    SimDriver a(o);
    a.wait(2'000);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    for (; restarts < 30; ++restarts) {
      try {
        a.restart();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "restart " << restarts + 1 << " did not start: " << e.what();
        break;
      }
    }
    ASSERT_EQ(::kill(other, SIGKILL), 0);
  }
  ::waitpid(other, nullptr, 0);
  ::close(go[1]);
  ::fcntl(had[0], F_SETFL, O_NONBLOCK);
  char byte = 0;
  EXPECT_LE(::read(had[0], &byte, 1), 0) << "the other program had the drive during a restart";
  ::close(had[0]);
  EXPECT_EQ(restarts, 30);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The drive folder moved away or removed under a running unit: its next save makes no folder but
// fails and is told. A folder then put under the path by the user is taken by the unit at its next
// write, after which a second program on the path is refused as before; one made by another unit
// taking it first is left alone (the save kept and told) until that one lets go. Either way the
// unit's saves end up under the path, and nothing of it lands in a folder another unit holds.
TEST(SharedDriveProgram, ADriveFolderMadeAnewUnderARunningUnitIsStillKeptToOneUnit) {
  if (!fs::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const fs::path dir = testsupport::FreshTempDir("shared-drive-made-anew");
  const fs::path drive = dir / "drive";
  const fs::path moved = dir / "moved";
  const fs::path scenario = dir / "short.scn";
  std::ofstream(scenario) << "wait 1s\n";
  std::mutex linesMutex;
  std::vector<std::string> lines;
  rt::fsSetMessageListener([&](const std::string& line) {
    std::lock_guard<std::mutex> lk(linesMutex);
    lines.push_back(line);
  });
  for (const bool removed : {false, true}) {
    for (const bool anotherFirst : {false, true}) {
      SCOPED_TRACE(std::string(removed ? "removed" : "renamed") + (anotherFirst ? ", another unit first" : ""));
      std::error_code ec;
      fs::remove_all(drive, ec);
      fs::remove_all(moved, ec);
      SimOptions o;
      o.drive = drive;
      o.profile = dir / "a.ini";
      SimDriver a(o);
      a.wait(30'000);
      saveWaypoint(a, 0, true);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      ASSERT_EQ(heldWaypoints(a), "WPTA1");
      if (removed) fs::remove_all(drive);
      else fs::rename(drive, moved);
      {
        std::lock_guard<std::mutex> lk(linesMutex);
        lines.clear();
      }
      if (anotherFirst) {
        auto another = std::make_unique<rt::DriveLock>(drive);
        const auto before = driveContents(drive);
        saveWaypoint(a, 1, false);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        a.wait(2'000);
        EXPECT_TRUE(driveContents(drive) == before) << "the unit wrote in a folder another unit holds";
        {
          std::lock_guard<std::mutex> lk(linesMutex);
          std::string all;
          for (const std::string& l : lines) all += l + "\n";
          EXPECT_NE(all.find("another unit that is running holds the folder there now"), std::string::npos) << all;
          EXPECT_NE(all.find("Saving failed for user waypoints"), std::string::npos) << all;
        }
        another.reset();
      } else {
        saveWaypoint(a, 1, false);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        a.wait(2'000);
        EXPECT_FALSE(fs::exists(drive)) << "a save made the drive folder again";
        {
          std::lock_guard<std::mutex> lk(linesMutex);
          std::string all;
          for (const std::string& l : lines) all += l + "\n";
          EXPECT_NE(all.find("Saving failed for user waypoints"), std::string::npos) << all;
        }
        // The user puts a folder there; the power-down of the restart writes the kept save into it.
        fs::create_directories(drive);
        a.restart();
        a.wait(30'000);
        const Ran b = runProgram(HEADLESS_SIM, {"--drive", drive.string(), "--profile", (dir / "b.ini").string(),
                                                scenario.string()},
                                 dir / "b.log");
        EXPECT_EQ(b.status, 3);
        EXPECT_EQ(b.output, refusal("headless-sim", drive));
      }
      a.restart();
      a.wait(30'000);
      EXPECT_EQ(heldWaypoints(a), "WPTA1, WPTA2") << "the unit's saves are under the path";
    }
  }
  rt::fsSetMessageListener({});
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// headless-sim holds its drive from the first scenario to the last: another program trying the
// drive all the while never has it, and every scenario runs.
TEST(SharedDriveProgram, ARunOfScenariosKeepsTheDriveFromOtherUnitsBetweenThem) {
  const fs::path dir = testsupport::FreshTempDir("shared-drive-scenarios");
  const fs::path drive = dir / "drive";
  fs::create_directories(drive);
  const fs::path scenario = dir / "short.scn";
  std::ofstream(scenario) << "wait 1s\n";
  // The other program: once the drive is held, tries it over and over, and holds it a while each
  // time it has it.
  const pid_t other = testsupport::ForkAlone();
  ASSERT_GE(other, 0);
  if (other == 0) {
    while (!fs::exists(drive / rt::kDriveLockFile)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    for (;;) {
      try {
        rt::DriveLock lock(drive);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      } catch (const rt::DriveInUse&) {
      }
    }
  }
  std::vector<std::string> args{"--drive", drive.string(), "--profile", (dir / "a.ini").string()};
  constexpr int kScenarios = 5;
  for (int i = 0; i < kScenarios; ++i) args.push_back(scenario.string());
  const Ran r = runProgram(HEADLESS_SIM, args, dir / "a.log");
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), kScenarios) << r.output;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A read-only drive (a folder mounted read-only) starts its unit with what the drive holds, and
// is still kept to that one unit: a second program on it is refused with its line.
TEST(SharedDriveProgram, AReadOnlyDriveStartsItsUnitAndRefusesASecond) {
  if (!fs::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const fs::path dir = testsupport::FreshTempDir("shared-drive-read-only");
  const fs::path drive = dir / "drive";
  const fs::path scenario = dir / "short.scn";
  std::ofstream(scenario) << "wait 1s\n";
  SimOptions o;
  o.drive = drive;
  o.profile = dir / "a.ini";
  {
    SimDriver a(o);
    a.wait(30'000);
    saveWaypoint(a, 0, true);
    saveWaypoint(a, 1, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  constexpr int kSkipped = 77;
  const pid_t child = testsupport::ForkAlone();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The drive read-only for this process and what it starts; failures are printed here and
    // counted in the exit status.
    if (const std::string why = testsupport::MakeFolderReadOnlyHere(drive); !why.empty()) {
      std::printf("%s\n", why.c_str());
      ::_exit(kSkipped);
    }
    if (std::ofstream(drive / "written")) ::_exit(kSkipped);
    try {
      o.profile = dir / "b.ini";
      SimDriver b(o);
      b.wait(30'000);
      EXPECT_EQ(heldWaypoints(b), "WPTA1, WPTA2") << "the unit has what the drive holds";
      const Ran second = runProgram(HEADLESS_SIM, {"--drive", drive.string(), "--profile", (dir / "c.ini").string(),
                                                   scenario.string()},
                                    dir / "c.log");
      EXPECT_EQ(second.status, 3);
      EXPECT_EQ(second.output, refusal("headless-sim", drive));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the unit did not start on the read-only drive: " << e.what();
    }
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkipped) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "no read-only mount here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unit on the read-only drive (its failures above)";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace sim
