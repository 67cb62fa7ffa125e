// The airspace task in the running unit: start-up creates its queue and task, and a list request
// of the own map gets the airway list around the position published.
#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/firmware.h"
#include "database/db.h"
#include "database/nearest.h"
#include "map/airspace_task.h"
#include "runtime/cdts.h"
#include "runtime/os.h"

namespace {

constexpr uint32_t kReader = 50;  // a reader number no process of the unit uses for item 11

class AirspaceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-airspace-run");
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    fw->scheduler().advance(10'000);
    bool valid = false;
    fw->scheduler().runExclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  std::unique_ptr<app::Firmware> fw;
  std::filesystem::path drive;
};

TEST_F(AirspaceRun, AnOwnMapRequestGetsTheAirwaysAroundPublished) {
  rt::QueueInfo queue{};
  auto airways = std::make_unique<db::AirwayList>();
  int fresh = -1;
  fw->scheduler().runExclusive([&] {
    rt::osQueueDetails(map::kAirspaceQueue, &queue);
    rt::AccessCommonData(rt::CD_AIRWAY_LIST, kReader, airways.get());
    fresh = rt::GetCommonData(rt::CD_AIRWAY_LIST, kReader);
  });
  EXPECT_STREQ(queue.name, "AIRSPACE");
  EXPECT_EQ(queue.sizeWords, 10u);
  EXPECT_EQ(queue.messageSize, 1u);
  EXPECT_EQ(queue.messageType, rt::OS_FIXED_SIZE);
  EXPECT_EQ(queue.suspendedTasks, 1u) << "the task waits for a request";
  EXPECT_EQ(fresh, 0) << "nothing published before a request";

  auto lists = std::make_unique<db::NrstMapLists>();
  uint32_t counts[8] = {}, updated = 0, changed = 0;
  const auto semis = [](double d) { return static_cast<int32_t>(std::llround(d * 2147483648.0 / 180.0)); };
  fw->scheduler().runExclusive([&] {
    map::GetMapScanList(semis(47.45), semis(8.55), map::kScanMapPage, lists.get(), counts, 600.0f, &updated, &changed);
  });
  EXPECT_EQ(changed, 1u);
  fw->scheduler().advance(10);
  fw->scheduler().runExclusive([&] {
    fresh = rt::GetCommonData(rt::CD_AIRWAY_LIST, kReader);
    map::AirwayListComplete(airways.get());  // as the map builds a list it draws
  });
  ASSERT_EQ(fresh, 1);
  EXPECT_GT(airways->counts[0] + airways->counts[1], 100);
  // Level 1 entries at the scanned waypoints: within the scan's reach of the position.
  for (uint32_t i = 0; i < airways->counts[0]; ++i) {
    const float lat = airways->level1[i].lat, lon = airways->level1[i].lon;
    EXPECT_LT(std::hypot(lat - 47.45f, (lon - 8.55f) * 0.68f), 10.0f) << i;
  }
}

}  // namespace
