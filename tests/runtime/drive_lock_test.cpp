// The lock that keeps a drive to one running unit: a second holder, in this process or another, is
// refused with the line that says what to do; a holder that lets go or is killed leaves nothing
// that blocks the next one.
#include "runtime/port/drive_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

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

TEST_F(DriveLockTest, AnotherProcessHoldingTheDriveRefusesItAndItsKillLetsItGo) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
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

}  // namespace
}  // namespace rt
