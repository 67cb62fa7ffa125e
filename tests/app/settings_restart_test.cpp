// The settings of a whole unit across restarts: a settings file that is gone while its second
// copy is whole (what a kill at the wrong moment used to leave) gives the unit its last save and is
// written back; stored values beyond what their fields take give the start values, said once.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/sysmode.h"
#include "support/file_io.h"
#include "support/unit_fixture.h"

namespace {

using testsupport::ReadFile;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SettingsAcrossRestarts : public testsupport::UnitFixture {
 protected:
  void SetUp() override { settings = testsupport::FreshTempDir("navsim-settings-restart") / "settings.ini"; }
  void TearDown() override {
    UnitFixture::TearDown();
    profile.reset();
    std::filesystem::remove_all(settings.parent_path());
  }
  // Starts the unit (again) on the settings file, on a fresh drive; what it said on stderr.
  std::string start() {
    if (fw) stop();
    if (!drive.empty()) std::filesystem::remove_all(drive);
    ::testing::internal::CaptureStderr();
    profile = std::make_unique<rt::FileProfile>(settings);
    const bool started = startOnMap("navsim-settings-unit", profile.get());
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (!started) throw std::runtime_error("no sample database");
    return said;
  }
  // Closes the unit as the window does: the settings are flushed and the store closed.
  void stop() {
    fw->stop();
    fw.reset();
    profile.reset();
  }
  uint16_t squawk() {
    uint16_t v = 0;
    exclusive([&] { rt::E2PromRead(&v, rt::XPDR_SQUAWK); });
    return v;
  }
  rt::SysModeType sysMode() {
    rt::SysModeType s{};
    uint8_t element[45] = {};
    exclusive([&] { rt::E2PromRead(element, rt::SYSTEM_CONFIG); });
    std::memcpy(&s, element, rt::kSysModeStored);
    return s;
  }

  std::filesystem::path settings;
  std::unique_ptr<rt::FileProfile> profile;
};

TEST_F(SettingsAcrossRestarts, ALostSettingsFileIsTakenFromItsCopyAndWrittenBack) {
  try {
    start();
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the sample database has not been built";
  }
  const uint16_t code = 4721;
  exclusive([&] { ASSERT_EQ(rt::E2PromWrite(&code, rt::XPDR_SQUAWK), 0); });
  ASSERT_EQ(squawk(), 4721);
  stop();
  ASSERT_NE(ReadFile<std::string>(settings).find("XPDR_SQUAWK=4721\n"), std::string::npos);
  std::filesystem::remove(settings);

  const std::string said = start();
  EXPECT_EQ(count(said, "settings file"), 1) << said;
  EXPECT_EQ(count(said, "settings.ini is missing; its second copy used"), 1) << said;
  EXPECT_EQ(squawk(), 4721) << "the last save";
  EXPECT_NE(ReadFile<std::string>(settings).find("XPDR_SQUAWK=4721\n"), std::string::npos) << "written back at start-up's flush";
  EXPECT_EQ(ReadFile<std::string>(settings), ReadFile<std::string>(settings.string() + ".copy"));

  EXPECT_EQ(count(start(), "settings file"), 0) << "whole again";
  EXPECT_EQ(squawk(), 4721);
}

TEST_F(SettingsAcrossRestarts, StoredValuesOutOfRangeGiveTheStartValuesOnEveryStart) {
  std::filesystem::create_directories(settings.parent_path());
  std::ofstream(settings) << "[Settings]\nSysModeTypefuel_reserve=3000000000\nSysModeTypebaro=3000000000\n"
                             "SysModeTypemsg_tone=256\nXPDR_SQUAWK=70000\n";
  std::string said;
  try {
    said = start();
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the sample database has not been built";
  }
  for (const char* value : {"SysModeTypefuel_reserve=3000000000 is out of range",
                            "SysModeTypebaro=3000000000 is out of range", "SysModeTypemsg_tone=256 is out of range",
                            "XPDR_SQUAWK=70000 is out of range"})
    EXPECT_EQ(count(said, value), 1) << value << " in: " << said;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "after a restart");
    const rt::SysModeType s = sysMode();
    EXPECT_EQ(s.fuel_reserve, 0.0f);
    EXPECT_EQ(s.baro, 29.92f);
    EXPECT_EQ(s.msg_tone, 0);
    EXPECT_EQ(squawk(), 1200);
    if (run == 0) start();
  }
}

}  // namespace
