// The settings of a whole unit across restarts: a settings file that is gone or damaged (emptied,
// zeroed by a power cut, cut in its first line) while its second copy is whole gives the unit its
// last save and is written back; stored values beyond what their fields take, or that name
// nothing, give the start values, said once; a settings folder the unit cannot write is said once.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
  void setBaro(float baro) {
    uint8_t element[45] = {};
    exclusive([&] {
      ASSERT_EQ(rt::E2PromRead(element, rt::SYSTEM_CONFIG), 0);
      std::memcpy(element, &baro, sizeof baro);
      ASSERT_EQ(rt::E2PromWrite(element, rt::SYSTEM_CONFIG), 0);
    });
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
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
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
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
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

// The baro saved, then the settings file damaged as a power cut or a full disk leaves it while its
// second copy is whole: the unit starts on the saved baro, says so once, keeps the damaged bytes
// and writes the file whole again.
TEST_F(SettingsAcrossRestarts, ADamagedSettingsFileBesideAWholeCopyGivesTheSavedBaro) {
  try {
    start();
  } catch (const std::runtime_error&) {
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  setBaro(30.05f);
  ASSERT_EQ(sysMode().baro, 30.05f);
  stop();
  const std::string good = ReadFile<std::string>(settings);
  ASSERT_NE(good.find("SysModeTypebaro=3005\n"), std::string::npos) << good;
  const std::pair<const char*, std::string> damages[] = {
      {"zero-filled", std::string(good.size(), '\0')},
      {"emptied", std::string()},
      {"cut in its first line", good.substr(0, 20)},
  };
  for (const auto& [what, damaged] : damages) {
    SCOPED_TRACE(what);
    std::filesystem::remove(settings.string() + ".bad");
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << damaged;
    const std::string said = start();
    EXPECT_EQ(count(said, "settings file"), 1) << said;
    EXPECT_EQ(count(said, "settings.ini is damaged"), 1) << said;
    EXPECT_EQ(count(said, "its second copy used"), 1) << said;
    EXPECT_EQ(sysMode().baro, 30.05f) << "the saved baro, not the default 29.92";
    if (!damaged.empty()) {
      EXPECT_EQ(ReadFile<std::string>(settings.string() + ".bad"), damaged);
    }
    const std::string whole = ReadFile<std::string>(settings);
    EXPECT_NE(whole.find("SysModeTypebaro=3005\n"), std::string::npos) << "written back at start-up";
    EXPECT_EQ(ReadFile<std::string>(settings.string() + ".copy"), whole);
    stop();
  }
}

TEST_F(SettingsAcrossRestarts, StoredValuesThatNameNothingGiveTheStartValuesToldOnce) {
  std::filesystem::create_directories(settings.parent_path());
  std::ofstream(settings) << "[Settings]\nSysModeTypedistance_units=200\nSysModeTypepressure_units=9\n"
                             "SysModeTypefuel_units=5\nMAX_CDI_FSD=30\nSysModeTypealtitude_units=1\n";
  std::string said;
  try {
    said = start();
  } catch (const std::runtime_error&) {
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  for (const char* value : {"SysModeTypedistance_units=200 is none of its values",
                            "SysModeTypepressure_units=9 is none of its values",
                            "SysModeTypefuel_units=5 is none of its values", "MAX_CDI_FSD=30 is none of its values"})
    EXPECT_EQ(count(said, value), 1) << value << " in: " << said;
  EXPECT_EQ(count(said, "altitude_units"), 0) << said;
  const rt::SysModeType s = sysMode();
  EXPECT_EQ(s.distance_units, 0);
  EXPECT_EQ(s.pressure_units, 0);
  EXPECT_EQ(s.fuel_units, 0);
  EXPECT_EQ(s.altitude_units, 1) << "a value that names something stays";
  uint8_t scale = 0;
  exclusive([&] { rt::E2PromRead(&scale, rt::MAX_CDI_FSD); });
  EXPECT_EQ(scale, 20);
}

// The settings file in a folder the unit cannot write (a path whose parent is a regular file: run
// as root, permissions stop nothing): said once, with the system's reason, however long it runs.
TEST_F(SettingsAcrossRestarts, ASettingsFolderThatCannotBeWrittenIsToldOnceWithItsReason) {
  const std::filesystem::path folder = settings.parent_path();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "blocker") << "a regular file where the settings folder should be";
  settings = folder / "blocker" / "settings.ini";
  std::string said;
  try {
    said = start();
  } catch (const std::runtime_error&) {
    settings = folder / "settings.ini";
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  ::testing::internal::CaptureStderr();
  const uint16_t code = 4721;
  for (int second = 0; second < 20; ++second) {
    exclusive([&] { rt::E2PromWrite(&code, rt::XPDR_SQUAWK); });  // a save a second
    run(1000);
  }
  said += ::testing::internal::GetCapturedStderr();
  settings = folder / "settings.ini";  // what the fixture removes
  EXPECT_EQ(count(said, "cannot write settings file"), 1) << said;
  EXPECT_EQ(count(said, "blocker/settings.ini: Not a directory"), 1) << said;
  EXPECT_EQ(squawk(), 4721) << "kept while the unit runs";
}

}  // namespace
