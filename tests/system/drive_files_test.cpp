// A unit's files come from its drive. The program's data folder lends it images and sounds, and
// nothing else: user waypoints and flight plans found there under the drive's names are not the
// user's, so a unit on a fresh, empty drive starts without them and never writes them to its drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "support/cross_link_frames.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

TEST(DriveFiles, UserFilesInTheDataFolderAreNotTheDrives) {
  const fs::path root = testsupport::FreshTempDir("navsim-drive-files");
  const fs::path sample = NAVSIM_SAMPLE_DATABASE;
  const fs::path data = sample.parent_path().parent_path();
  const fs::path assets = root / "share";

  // User waypoints, their Active plan and the library plans, as a unit writes them to its drive,
  // put in a data folder that has the build's images and sounds.
  {
    SimOptions o;
    o.drive = root / "made";
    o.database = sample;
    SimDriver maker(o);
    ASSERT_TRUE(WaitForPlans(maker));
    ASSERT_TRUE(PrepareFlightPlan(maker));
    ASSERT_TRUE(PreparePlans(maker, {}, CatalogueLibraryPlans()));
  }
  fs::create_directories(assets);
  for (const char* folder : {"USER", "FP"}) {
    ASSERT_TRUE(fs::is_directory(root / "made" / folder)) << folder;
    fs::copy(root / "made" / folder, assets / folder, fs::copy_options::recursive);
  }
  for (const char* folder : {"IMAGES", "AUDIO"})
    if (fs::exists(data / folder)) fs::create_directory_symlink(data / folder, assets / folder);

  SimOptions o;
  o.drive = root / "fresh";
  o.database = sample;
  o.assets = assets;
  {
    SimDriver unit(o);
    ASSERT_TRUE(WaitForPlans(unit)) << "the flight-plan manager has read the drive's plans";
    unit.firmware().scheduler().runExclusive([&] {
      EXPECT_TRUE(testsupport::userWptIdents().empty()) << testing::PrintToString(testsupport::userWptIdents());
      EXPECT_EQ(fp::FpLibFreeCount(), fp::kLibPlans) << testsupport::libraryPlanFields();
      EXPECT_EQ(testsupport::activePlanFields(), "- - 0");
    });
    unit.wait(5000);
  }
  // Powered down: nothing of the data folder's user files is on the drive.
  for (const auto& entry : fs::recursive_directory_iterator(o.drive)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testsupport::ReadFile<std::string>(entry.path());
    EXPECT_EQ(bytes.find("WPTA"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("MORNING"), std::string::npos) << entry.path();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace sim
