// The lock that keeps a drive to one running unit: a second holder, in this process or another, is
// refused with the line that says what to do; a holder that lets go or is killed leaves nothing
// that blocks the next one.
#include "runtime/port/drive_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/port/fs_port.h"
#include "support/file_io.h"
#include "support/fork_alone.h"
#include "support/needs.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// What the refusal says, or "taken" when the drive was had.
std::string tryDrive(const fs::path& drive) {
  try {
    DriveLock lock(drive);
    return "taken";
  } catch (const DriveInUse& e) {
    return e.what();
  }
}

std::string refusal(const fs::path& drive) {
  return "the drive " + drive.string() + " is in use by another unit that is running; give each unit its own --drive";
}

class DriveLockTest : public ::testing::Test {
 protected:
  fs::path dir = testsupport::FreshTempDir("drive-lock");
  fs::path drive = dir / "drive";
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST_F(DriveLockTest, ASecondHolderInThisProcessIsRefusedUntilTheFirstLetsGo) {
  auto first = std::make_unique<DriveLock>(drive);
  ASSERT_TRUE(fs::is_directory(drive)) << "a missing drive folder is made";
  ASSERT_TRUE(fs::exists(drive / kDriveLockFile));
  // The same folder however it is spelled: with a trailing separator, through "." and "..", and
  // through a symbolic link to it.
  fs::create_directory_symlink(drive, dir / "link");
  for (const fs::path& spelling : {drive, fs::path(drive.string() + "/"), dir / "." / ".." / dir.filename() / "drive",
                                   dir / "link"}) {
    SCOPED_TRACE(spelling.string());
    const std::string said = tryDrive(spelling);
    EXPECT_NE(said.find("give each unit its own --drive"), std::string::npos) << said;
  }
  EXPECT_EQ(tryDrive(dir / "link"), refusal(dir / "link")) << "the folder named as it was given";
  EXPECT_EQ(tryDrive(drive.string() + "/"), refusal(drive));
  EXPECT_EQ(tryDrive(drive), refusal(drive));
  EXPECT_TRUE(fs::exists(drive / kDriveLockFile)) << "a refused holder leaves the lock as it was";

  first.reset();
  EXPECT_FALSE(fs::exists(drive / kDriveLockFile)) << "letting go removes the lock file";
  EXPECT_EQ(tryDrive(drive), "taken");
  EXPECT_EQ(tryDrive(drive), "taken") << "and again, after the second let go";
  EXPECT_TRUE(fs::is_empty(drive)) << "nothing is left on the drive";
}

// A drive named through a symbolic link followed by "..": the folder held is the one the system
// finds there (where the unit's files go), not the one the name would spell without the link; a
// second holder naming that folder plainly is refused, no other folder is made, and the folder
// moved away is noticed at the next write.
TEST_F(DriveLockTest, ADriveNamedThroughALinkAndDotDotIsTheFolderTheSystemFinds) {
  fs::create_directories(dir / "elsewhere" / "sub");
  fs::create_directory_symlink(dir / "elsewhere" / "sub", dir / "link");
  fs::create_directory_symlink(dir / "link", dir / "link2");
  const struct {
    fs::path given;
    fs::path real;
  } rows[] = {
      {dir / "link" / ".." / "drive", dir / "elsewhere" / "drive"},
      {dir / "link2" / ".." / "drive", dir / "elsewhere" / "drive"},
      {dir / "link" / ".." / "sub" / ".." / ".." / "drive", dir / "drive"},
      {dir / "link" / "." / ".." / "drive" / "", dir / "elsewhere" / "drive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given.string());
    std::error_code ec;
    fs::remove_all(dir / "drive", ec);
    fs::remove_all(dir / "elsewhere" / "drive", ec);
    fs::remove_all(dir / "moved", ec);
    auto held = std::make_unique<DriveLock>(row.given);
    EXPECT_TRUE(fs::is_directory(row.real)) << "the folder the system finds is made";
    EXPECT_EQ(fs::exists(dir / "drive"), row.real == dir / "drive") << "no other folder is made";
    EXPECT_TRUE(fs::exists(row.real / kDriveLockFile));
    EXPECT_EQ(tryDrive(row.real), refusal(row.real));
    const std::string said = tryDrive(row.given);
    EXPECT_NE(said.find("give each unit its own --drive"), std::string::npos) << said;
    EXPECT_EQ(held->follow(), 0);
    fs::rename(row.real, dir / "moved");
    EXPECT_EQ(held->follow(), ENOENT) << "the folder moved away is noticed";
    fs::rename(dir / "moved", row.real);
    EXPECT_EQ(held->follow(), 0);
    held.reset();
    EXPECT_FALSE(fs::exists(row.real / kDriveLockFile));
    EXPECT_EQ(tryDrive(row.real), "taken");
  }
}

TEST_F(DriveLockTest, AnotherProcessHoldingTheDriveRefusesItAndItsKillLetsItGo) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = testsupport::ForkAlone();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other unit: holds the drive until it is killed.
    ::close(ready[0]);
    try {
      DriveLock held(drive);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(1);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other process took the drive";
  ::close(ready[0]);

  EXPECT_EQ(tryDrive(drive), refusal(drive));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(drive / kDriveLockFile)) << "the killed process left its lock file";
  EXPECT_EQ(tryDrive(drive), "taken");
}

TEST_F(DriveLockTest, ALockFileLeftBehindDoesNotBlock) {
  // Left by a unit killed on another boot, with whatever it held.
  fs::create_directories(drive);
  std::ofstream(drive / kDriveLockFile) << "12345\n";
  EXPECT_EQ(tryDrive(drive), "taken");
  EXPECT_FALSE(fs::exists(drive / kDriveLockFile));
}

TEST_F(DriveLockTest, ADriveThatCannotHoldTheLockIsAnErrorNotARefusal) {
  // A plain file where the drive folder should be.
  std::ofstream(drive) << "x";
  try {
    DriveLock lock(drive);
    FAIL() << "a file taken for a drive";
  } catch (const DriveInUse& e) {
    FAIL() << "refused as in use: " << e.what();
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(drive.string()), std::string::npos) << e.what();
  }
}

// The lines the drive lock tells (through the file lines' hook).
std::vector<std::string> toldLines;
void keepLine(const char* line) { toldLines.emplace_back(line); }

// The drive folder moved away or removed while a unit holds it: while the path names no folder the
// unit is refused and makes none; once a folder is there again (put back by the user, or made by
// another unit taking it) the unit follows the path, and holds what it names alone; while another
// unit holds that, the unit is refused (told once) until that one lets go. Letting go removes the
// lock file of the folder held, wherever that is now.
TEST_F(DriveLockTest, AFolderMovedAwayWhileHeldIsFollowedToTheOneThePathNamesNow) {
  const fs::path moved = dir / "moved";
  const fs::path other = dir / "other";
  struct Way {
    const char* what;
    std::function<void()> apply;
    bool keptAside;  // the held folder is still there, at `moved`
  };
  const Way ways[] = {
      {"renamed", [&] { fs::rename(drive, moved); }, true},
      {"renamed and made anew", [&] {
         fs::rename(drive, moved);
         fs::create_directories(drive);
       }, true},
      {"removed", [&] { fs::remove_all(drive); }, false},
      {"removed and made anew", [&] {
         fs::remove_all(drive);
         fs::create_directories(drive);
       }, false},
      {"renamed, a link to another folder in its place", [&] {
         fs::rename(drive, moved);
         fs::create_directories(other);
         fs::create_directory_symlink(other, drive);
       }, true},
  };
  fsSetMessageHook(keepLine);
  for (const Way& way : ways) {
    for (const bool anotherFirst : {false, true}) {
      SCOPED_TRACE(std::string(way.what) + (anotherFirst ? ", another holder first" : ""));
      std::error_code ec;
      for (const fs::path& p : {drive, moved, other}) fs::remove_all(p, ec);
      toldLines.clear();
      auto held = std::make_unique<DriveLock>(drive);
      way.apply();
      if (anotherFirst) {
        auto another = std::make_unique<DriveLock>(drive);
        EXPECT_EQ(held->follow(), EBUSY);
        EXPECT_EQ(held->follow(), EBUSY);
        ASSERT_EQ(toldLines.size(), 1u) << "the refusal is told once";
        EXPECT_NE(toldLines[0].find("another unit that is running holds the folder there now"), std::string::npos)
            << toldLines[0];
        EXPECT_NE(toldLines[0].find(drive.string()), std::string::npos) << toldLines[0];
        another.reset();
      } else if (!fs::exists(drive)) {
        EXPECT_EQ(held->follow(), ENOENT);
        EXPECT_FALSE(fs::exists(drive)) << "the unit made its drive folder again";
        fs::create_directories(drive);
      }
      toldLines.clear();
      EXPECT_EQ(held->follow(), 0);
      ASSERT_EQ(toldLines.size(), 1u) << "taking the other folder is told once";
      EXPECT_NE(toldLines[0].find("is another folder now"), std::string::npos) << toldLines[0];
      EXPECT_EQ(tryDrive(drive), refusal(drive)) << "the folder the path names is held";
      EXPECT_TRUE(fs::exists(drive / kDriveLockFile));
      if (way.keptAside) {
        EXPECT_FALSE(fs::exists(moved / kDriveLockFile)) << "the folder moved away is let go";
        EXPECT_EQ(tryDrive(moved), "taken");
      }
      EXPECT_EQ(held->follow(), 0) << "and again";
      EXPECT_EQ(toldLines.size(), 1u);
      held.reset();
      EXPECT_FALSE(fs::exists(drive / kDriveLockFile)) << "letting go removes the lock file";
      EXPECT_EQ(tryDrive(drive), "taken");
    }
  }
  fsSetMessageHook(nullptr);
}

// A holder whose folder was moved away lets go of that folder alone: the lock file of the one
// another holder took under the path stays.
TEST_F(DriveLockTest, LettingGoOfAFolderMovedAwayLeavesTheNewHoldersLockFile) {
  const fs::path moved = dir / "moved";
  auto first = std::make_unique<DriveLock>(drive);
  fs::rename(drive, moved);
  DriveLock second(drive);
  first.reset();
  EXPECT_FALSE(fs::exists(moved / kDriveLockFile)) << "the first's own lock file is removed";
  EXPECT_TRUE(fs::exists(drive / kDriveLockFile)) << "the second's lock file was removed";
}

// Whatever another program has put under the lock file's name, the drive is held, a second holder
// is refused, nothing outside the drive is made or changed, and the next holder has it once the
// first lets go.
TEST_F(DriveLockTest, WhateverLiesUnderTheLockFileNameTheDriveIsHeldAndNothingOutsideIsMade) {
  const fs::path outside = dir / "outside";
  const fs::path lockFile = drive / kDriveLockFile;
  struct Planted {
    const char* what;
    std::function<void()> make;
  };
  const Planted planted[] = {
      {"a folder", [&] { fs::create_directories(lockFile / "inside"); }},
      {"a link to a missing file outside", [&] { fs::create_symlink(outside, lockFile); }},
      {"a link to a file outside", [&] {
         std::ofstream(outside) << "theirs\n";
         fs::create_symlink(outside, lockFile);
       }},
      {"a link to a folder outside", [&] {
         fs::create_directories(outside);
         fs::create_directory_symlink(outside, lockFile);
       }},
      {"a read-only file", [&] {
         std::ofstream(lockFile) << "theirs\n";
         fs::permissions(lockFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0); }},
  };
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    std::error_code ec;
    fs::remove_all(drive, ec);
    fs::remove_all(outside, ec);
    fs::create_directories(drive);
    p.make();
    const bool outsideWasThere = fs::exists(fs::symlink_status(outside));
    const std::vector<uint8_t> outsideBefore =
        fs::is_regular_file(outside) ? testsupport::ReadFile(outside) : std::vector<uint8_t>{};
    {
      std::unique_ptr<DriveLock> first;
      try {
        first = std::make_unique<DriveLock>(drive);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the drive was not had: " << e.what();
        continue;
      }
      EXPECT_EQ(tryDrive(drive), refusal(drive));
      EXPECT_EQ(fs::exists(fs::symlink_status(outside)), outsideWasThere) << "made outside the drive";
      if (fs::is_regular_file(outside)) {
        EXPECT_EQ(testsupport::ReadFile(outside), outsideBefore);
      }
      if (fs::is_directory(outside)) {
        EXPECT_TRUE(fs::is_empty(outside)) << "made in the folder outside";
      }
    }
    EXPECT_EQ(tryDrive(drive), "taken") << "after the first let go";
    EXPECT_EQ(tryDrive(drive), "taken") << "and again";
    EXPECT_EQ(fs::exists(fs::symlink_status(outside)), outsideWasThere) << "made outside the drive";
  }
}

// Runs `body` in a child process: what it returns ("" when all held, "skip: WHY" when the child
// could not reach the state it tests).
std::string inChild(const std::function<std::string()>& body) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = testsupport::ForkAlone();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(result[0]);
    std::string said;
    try {
      said = body();
    } catch (const std::exception& e) {
      said = std::string("threw: ") + e.what();
    }
    [[maybe_unused]] ssize_t n = ::write(result[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally";
  return said;
}

// A read-only drive (a folder mounted read-only, with and without a lock file left on it) is held
// like any other: a unit starts on it, and a second is refused.
TEST_F(DriveLockTest, AReadOnlyDriveIsHeldAndRefusesASecondHolder) {
  for (const bool leftBehind : {false, true}) {
    SCOPED_TRACE(leftBehind ? "a lock file left behind" : "no lock file");
    std::error_code ec;
    fs::remove_all(drive, ec);
    fs::create_directories(drive);
    std::ofstream(drive / "kept") << "kept\n";
    if (leftBehind) std::ofstream(drive / kDriveLockFile) << "12345\n";
    const std::string said = inChild([&]() -> std::string {
      if (std::string why = testsupport::MakeFolderReadOnlyHere(drive); !why.empty()) return "skip: " + why;
      if (::access((drive / "new").c_str(), F_OK) == 0 || std::ofstream(drive / "new")) return "skip: still writable";
      std::string out;
      try {
        DriveLock first(drive);
        if (const std::string second = tryDrive(drive); second != refusal(drive)) out += "second: " + second + "; ";
      } catch (const std::exception& e) {
        return std::string("not had: ") + e.what();
      }
      if (const std::string next = tryDrive(drive); next != "taken") out += "next: " + next + "; ";
      return out;
    });
    if (said.rfind("skip: ", 0) == 0) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << said;
    EXPECT_EQ(said, "");
  }
}

}  // namespace
}  // namespace rt
