// xlink-unit, the second unit of the two-unit tests, asked about its plans from the first line
// on: before the unit's flight-plan manager has read the plans it says so, and answers once it
// has.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/pty.h"
#include "support/temp_dir.h"
#include "unit_process.h"

namespace {

TEST(XLinkUnit, AskedAboutThePlansBeforeTheyAreReadItSaysSoAndAnswersOnceTheyAre) {
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-xlink-unit");
  testsupport::Pty line;  // the cross-link, with nobody at the other end
  const int fd = ::dup(line.master);
  testsupport::UnitProcess unit(dir / "drive", dir / "unit.ini", fd);
  ::close(fd);
  ASSERT_TRUE(unit.running());

  for (const char* command : {"plan", "active", "library"})
    EXPECT_EQ(unit.ask(command), "plans not ready") << command;
  ASSERT_FALSE(unit.ask("state").empty()) << "the unit is gone";

  std::string plan = "plans not ready";
  for (int s = 0; s < 60 && plan == "plans not ready"; ++s) {
    ASSERT_EQ(unit.ask("wait 1000"), "ok");
    plan = unit.ask("plan");
  }
  EXPECT_EQ(plan, "- - 0") << "a fresh drive's empty Active plan";
  EXPECT_EQ(unit.ask("active").size(), 8u);
  EXPECT_EQ(unit.ask("library"), "");
  unit.quit();
  std::filesystem::remove_all(dir);
}

}  // namespace
