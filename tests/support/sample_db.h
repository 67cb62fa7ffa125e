// Set-up shared by the tests: the sample database the build makes, mapped and readied as at
// power-on, and a temporary drive with the file system started on it. Tests over the sample
// database skip while it has not been built (fail under CI: support/needs.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database/db.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/pwrf.h"
#include "runtime/util.h"
#include "support/needs.h"
#include "support/temp_dir.h"

namespace testsupport {

// The program's data folder the build fills (empty when it is not there).
inline std::filesystem::path dataDirectory() {
  const std::filesystem::path dir(NAVSIM_TEST_DATA_DIR);
  return std::filesystem::exists(dir) ? dir : std::filesystem::path();
}

// The sample database the build makes (empty when it has not been built).
inline std::filesystem::path sampleDatabase() {
  const std::filesystem::path p = std::filesystem::path(NAVSIM_TEST_DATA_DIR) / "Database" / "sample.bin";
  return std::filesystem::exists(p) ? p : std::filesystem::path();
}

// Maps a database file and readies its sections and the special characters of its texts; the
// file must be a valid database.
inline void openDatabase(const std::filesystem::path& file) {
  rt::dbMapReset();
  rt::dbSetFile(file);
  rt::findDatabase();
  ASSERT_TRUE(rt::dbPresent());
  db::dbReset();
  db::dbSectionSetup();
  ASSERT_EQ(db::DatabaseValid(), 1u);
  rt::setSpecialCharReader(db::dbSpecialChar);
}

// Takes down what openDatabase set up (harmless when nothing is open).
inline void closeDatabase() {
  rt::setSpecialCharReader(nullptr);
  db::dbReset();
  rt::dbMapReset();
  rt::dbSetFile({});
}

// A test over the sample database: the operating system and the common data start afresh and
// the database is open until TearDown. A fixture built on it returns from its own SetUp when
// IsSkipped().
class SampleDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path file = sampleDatabase();
    if (file.empty()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    rt::osReset();
    rt::CommonDataInit();
    ASSERT_NO_FATAL_FAILURE(openDatabase(file));
  }
  void TearDown() override {
    closeDatabase();
    rt::osReset();
  }
};

// A temporary folder holding a drive, with the file system started on it: its messages dropped,
// its writes not synced (a killed process loses nothing the kernel has) and the power-fail state
// clear. stop() takes the file system down and removes the folder.
struct TempDrive {
  // name: the folder's name, before its random suffix (see FreshTempDir).
  void start(const char* name) {
    root = FreshTempDir(name);
    rt::fsReset();
    rt::fsSetDirectories(root / "drive", {});
    rt::fsSetMessageHook([](const char*) {});
    rt::fsSetSyncWrites(false);
    ASSERT_EQ(rt::fileSystemStart(), 0);
    rt::pwrfReset();
  }
  void stop() {
    rt::fsSetSyncWrites(true);
    rt::fsSetMessageHook(nullptr);
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    if (!root.empty()) std::filesystem::remove_all(root);
    root.clear();
  }

  std::filesystem::path root;
};

}  // namespace testsupport
