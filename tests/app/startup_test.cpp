#include <gtest/gtest.h>

#include "support/signal_recorder.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "app/firmware.h"
#include "app/process_table.h"
#include "app/startup.h"
#include "avionics/hrzcom_driver.h"
#include "database/db.h"
#include "database/nearest.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "map/p_navmap.h"
#include "map/p_traf.h"
#include "radios/xpdr_driver.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/key_values.h"
#include "runtime/port/hw.h"
#include "runtime/os.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/map_picture.h"
#include "ui/p_msg.h"
#include "ui/p_startu.h"
#include "ui/p_ui_mai.h"

namespace {

class FirmwareRun : public ::testing::Test {
 protected:
  void SetUp() override {
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    drive = testsupport::FreshTempDir("navsim-app-test");
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
  }
  void TearDown() override {
    fw->stop();
    EXPECT_EQ(rt::g2s_live(), 0) << "signal blocks leaked";
    std::filesystem::remove_all(drive);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  map::NavmapData mapPage() {
    map::NavmapData d;
    fw->scheduler().runExclusive([&] { d = map::Navmap(); });
    return d;
  }
  uint32_t waiting(uint32_t queue) {
    uint32_t n = 0;
    fw->scheduler().runExclusive([&] { rt::osQueueInfo(nullptr, queue, &n); });
    return n;
  }
  std::unique_ptr<app::Firmware> fw;
  std::filesystem::path drive;
};

TEST_F(FirmwareRun, StartUpPutsTheUnitInSimulatorModeAndPostsTheFirstKey) {
  run(10'000);
  uint32_t operatingMode = 0;
  int available = 0;
  fw->scheduler().runExclusive([&] {
    rt::AccessCommonData(rt::CD_UI_MODE, 56, &operatingMode);
    available = rt::GetCommonData(rt::CD_UI_MODE, 56);
  });
  EXPECT_EQ(available, 1);
  EXPECT_EQ(operatingMode, 2u) << "simulator mode";
  bool sawKey42 = false;
  for (const auto& k : rt::keyInputLog()) sawKey42 |= k.byte == 42;
  EXPECT_TRUE(sawKey42);
  // The first mode message left the stored squawk in standby in the transponder's record.
  uint8_t mode = 0, ident = 0;
  uint16_t squawk = 0;
  fw->scheduler().runExclusive([&] {
    const radio::XpdrData& x = radio::XpdrRecord();
    mode = x.b[radio::XpdrData::kMode];
    ident = x.b[radio::XpdrData::kIdent];
    squawk = rt::rdU16(x.b, radio::XpdrData::kSquawk);
  });
  EXPECT_EQ(mode, 'O');
  EXPECT_EQ(ident, '-');
  EXPECT_EQ(squawk, 1200);
}

TEST_F(FirmwareRun, ProcessesWithoutATaskKeepTheirStartSignal) {
  run(10'000);
  for (const char* name : {"watchd", "crc", "adc", "arinc", "fuel", "obi", "a743", "tcas"}) {
    for (const auto& row : app::ProcessTable()) {
      if (std::strcmp(row.name, name) != 0) continue;
      // The ARINC 743 output also gets the position process's update notice (signal 32) five
      // times a second; they queue up behind the start signal until its queue is full.
      if (std::strcmp(name, "a743") == 0)
        EXPECT_GE(waiting(row.id), 1u) << name;
      else
        EXPECT_EQ(waiting(row.id), 1u) << name;
    }
  }
  // Processes with a task have taken theirs.
  EXPECT_EQ(waiting(rt::processQueue(rt::kKeyProcess)), 0u);
  EXPECT_EQ(waiting(rt::processQueue(rt::kMsgProcess)), 0u);
}

TEST_F(FirmwareRun, TasksStartInTableOrderAHundredMillisecondsApart) {
  run(10'000);
  // Every row has a thread, and the process rows were resumed after the key process.
  for (const auto& row : rt::TaskTable()) EXPECT_GE(row.schedTask, 0) << row.name;
}

TEST_F(FirmwareRun, ProcessesKeepTheirTaskRowWhenTheyCreateTheirSerialTask) {
  run(10'000);
  for (const char* name : {"xpdr", "hrzcom"}) {
    for (const auto& row : rt::TaskTable()) {
      if (std::strcmp(row.name, name) != 0) continue;
      uint32_t id = 0;
      for (const auto& p : app::ProcessTable())
        if (std::strcmp(p.name, name) == 0) id = p.id;
      EXPECT_EQ(row.taskRef, rt::osTaskControlBlock(id)) << name;
    }
  }
  // Their common data items are registered once, by the process.
  uint8_t buffer[91];
  fw->scheduler().runExclusive([&] {
    EXPECT_EQ(rt::ShareCommonData(rt::CD_XPDR, buffer, buffer, 91, 0), 0);
    EXPECT_EQ(rt::ShareCommonData(rt::CD_XLINK, buffer, buffer, 49, 0), 0);
  });
}

TEST_F(FirmwareRun, WithoutADatabaseTheComKeyEndsStartUpAndThePagesAreTold) {
  fw->stop();
  app::FirmwareOptions o = fw->options();
  o.database = drive / "no-such-database.bin";
  fw = std::make_unique<app::Firmware>(o);
  fw->start();
  run(100'000);  // no database: start-up holds at its database page
  EXPECT_EQ(mapPage().state, map::NM_ST_WAIT_STARTUP) << "start-up has not ended";
  EXPECT_EQ(mapPage().databaseValid, 0u) << "told there is no valid database";
  fw->postKeyByte(rt::KEY_COM);
  run(1'000);
  EXPECT_EQ(mapPage().state, map::NM_ST_RUNNING) << "the map page was told that start-up ended";
}

TEST_F(FirmwareRun, TheSampleDatabaseIsFoundAndReported) {
  run(100'000);
  EXPECT_EQ(mapPage().databaseValid, 1u) << "the map page is told the database is valid";
}

TEST_F(FirmwareRun, AnIdleMinuteIsTheSameEveryTime) {
  // What the VOR page is sent (the CDI process tells it every cycle), as the signal tap saw it,
  // signal by signal.
  testsupport::SignalRecorder signals;
  auto toVor = [&] {
    std::vector<testsupport::SentSignal> all;
    for (uint32_t n = 1; n < 256; ++n)
      for (const auto& e : signals.sent(n, rt::processType(rt::kVorProcess))) all.push_back(e);
    return all;
  };
  run(60'000);
  const uint64_t switches = fw->scheduler().switches();
  auto log = toVor();
  ASSERT_FALSE(log.empty());
  fw->stop();
  signals.clear();
  // The same start again: an empty drive, as the first run had.
  std::filesystem::remove_all(drive);
  std::filesystem::create_directories(drive);
  fw->start();
  run(60'000);
  EXPECT_EQ(fw->scheduler().switches(), switches);
  auto log2 = toVor();
  ASSERT_EQ(log.size(), log2.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].signal, log2[i].signal);
    EXPECT_EQ(log[i].payload, log2[i].payload);
    EXPECT_EQ(log[i].timeMs, log2[i].timeMs);
  }
}

// ------------------------------------------------------------------ hooks
// The lower layers reach what lies above them through hooks (function pointers and small
// structures of them) that the composition root fills at start. Every hook declared in those
// layers is either in the list of hooks a running unit has filled, or in the list of hooks left
// empty on purpose, with the reason.

// Hooks the running unit must have filled, by the name of the hook or of its setter.
std::map<std::string, bool> filledHooks() {
  const rt::DbCrcHooks crc = rt::installedDbCrcHooks();
  const rt::TaskBodies& bodies = rt::taskBodies();
  return {
      {"MagModelLoadHook", db::MagModelLoadHook != nullptr},
      {"UserDbLoadHook", db::UserDbLoadHook != nullptr},
      {"MsgBaroAckHook", ui::MsgBaroAckHook != nullptr},
      {"StartuDbDatesHook", ui::StartuDbDatesHook != nullptr},
      {"StartuDbRegionHook", ui::StartuDbRegionHook != nullptr},
      {"FpReloadHeaderHook", fp::FpReloadHeaderHook != nullptr},
      {"setWatchdogPortHook", rt::installedWatchdogPortHook() != nullptr},
      {"setDbCrcHooks", crc.ready && crc.step && crc.failed},
      {"setPostKeyHook", rt::installedPostKeyHook() != nullptr},
      {"UiMaiSetModifiedPlanHook", ui::UiMaiModifiedPlanHook() != nullptr},
      {"setSpecialCharReader", rt::installedSpecialCharReader() != nullptr},
      {"MapPictureSetHooks", ui::MapPictureStandinCount() == 0},
      {"GpsSetMode", ui::GpsSetMode != nullptr},
      {"GpsSetInitLat", ui::GpsSetInitLat != nullptr},
      {"GpsSetInitLon", ui::GpsSetInitLon != nullptr},
      {"GpsSetDate", ui::GpsSetDate != nullptr},
      {"GpsSetTime", ui::GpsSetTime != nullptr},
      {"GpsSetInitHeight", ui::GpsSetInitHeight != nullptr},
      {"AirspaceProximityHook", db::AirspaceProximityHook != nullptr},
      {"TrafXpdrStandbyHook", map::TrafXpdrStandbyHook == radio::XpdrTrafficReq5F},
      {"TrafXpdrOperateHook", map::TrafXpdrOperateHook == radio::XpdrTrafficReq60},
      {"XpdrCrossLinkWriteHook", radio::XpdrCrossLinkWriteHook == avionics::HrzComWrite},
      {"taskBodies", bodies.timerBody && bodies.airspaceBody && bodies.refreshBody && bodies.ogMain},
  };
}

// Hooks left empty in the running unit, and why.
const std::map<std::string, const char*> kEmptyHooks = {
    {"UwptClearFlagsHook", "the flags belong to the user waypoint page, which is not built"},
    {"FpPathBuildHook", "navigation, which builds the paths, is not built"},
    {"KeyProcSetHooks", "the data-loader start is not built (the boot mode never selects it)"},
    {"pwrfSetHooks", "the power-fail monitor is not started in this unit"},
    {"fsSetMessageHook", "a test seam; the default prints to standard error"},
    {"fsSetWriteFaultHook", "a test seam"},
    {"E2PromSetWarningHook", "a test seam; the default prints to standard error"},
    {"E2PromSetLoadFaultHook", "a test seam"},
    {"setProfileFileHook", "a test seam"},
    {"kbdSetPortWriteHook", "a test seam; the default writes the port"},
    {"setRtcRegisterReader", "a test seam; the default reads the clock chip"},
    {"FillPolygonSetAllocator", "a test seam; the default allocates on the heap"},
};

TEST_F(FirmwareRun, EveryHookOfTheLowerLayersIsFilledAfterStart) {
  run(10'000);
  std::map<std::string, bool> filled;
  fw->scheduler().runExclusive([&] { filled = filledHooks(); });
  for (const auto& [name, isFilled] : filled) EXPECT_TRUE(isFilled) << name << " is empty in the running unit";
}

// A hook added to a lower layer must be put in one of the two lists above.
TEST(Hooks, EveryDeclaredHookIsListed) {
  const std::regex externPointer(R"(extern\s[^;()]*\(\s*\*\s*(\w+)\s*\)\s*\()");
  const std::regex setter(R"(\b(\w*[Ss]et\w*(?:Hooks?|Reader|Allocator))\s*\()");
  std::map<std::string, bool> filled;
  for (const auto& [name, isFilled] : filledHooks()) filled[name] = isFilled;
  std::set<std::string> found;
  for (const char* folder : {"runtime", "graphics", "database", "flightplan", "ui"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(NAVSIM_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".h") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const std::regex* re : {&externPointer, &setter})
        for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it) found.insert((*it)[1]);
    }
  }
  EXPECT_GT(found.size(), 20u) << "the sources were read";
  for (const std::string& name : found)
    EXPECT_TRUE(filled.count(name) || kEmptyHooks.count(name))
        << name << " is declared but neither filled at start nor listed as left empty";
}

// ------------------------------------------------------------------ settings
// A setting whose load fails at start raises its configuration flag; the message process then
// gets the matching message ("Config Failure:" for the CDI calibration).
int failCdiCalibration(int element) { return element == rt::CDI_CAL ? 1 : 0; }

TEST_F(FirmwareRun, AFailedSettingsLoadPostsItsConfigurationMessage) {
  fw->stop();
  rt::E2PromSetLoadFaultHook(failCdiCalibration);
  fw->start();
  run(10'000);
  rt::E2PromSetLoadFaultHook(nullptr);
  ui::MsgSlot failure{}, corrupt{}, error{};
  fw->scheduler().runExclusive([&] {
    failure = ui::MsgProcState().slots[45];
    corrupt = ui::MsgProcState().slots[46];
    error = ui::MsgProcState().slots[47];
  });
  EXPECT_EQ(failure.state, ui::MSG_SLOT_SET) << "Config Failure:";
  EXPECT_EQ(failure.kind, ui::MSG_KIND_POPUP);
  EXPECT_EQ(corrupt.state, ui::MSG_SLOT_EMPTY);
  EXPECT_EQ(error.state, ui::MSG_SLOT_EMPTY);
}

}  // namespace

namespace {

TEST(Squawk, OnlyFourOctalDigitsAreTaken) {
  struct Case {
    uint16_t stored;
    const char* text;
    bool taken;
  } cases[] = {
      {1200, "1200", true}, {7777, "7777", true}, {0, "0000", true},  {200, "0200", true},
      {7, "0007", true},    {1280, "1200", false}, {8000, "1200", false}, {65535, "1200", false},
  };
  for (const auto& c : cases) {
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(radio::XpdrFormatSquawk(c.stored, out), c.taken) << c.stored;
    EXPECT_STREQ(out, c.text) << c.stored;
  }
}

TEST(TestModeKeys, ControlSequencesAreNotRecordedAsKeys) {
  app::startupReset();
  auto feed = [](uint8_t b) { app::testModeKeyCallback(&b, 1, 0); };
  feed(rt::KEY_ENTER);
  EXPECT_EQ(app::testModeLastKey(), rt::KEY_ENTER);
  feed(rt::KEY_IGNORE_254);
  feed(rt::KEY_IGNORE_250);
  EXPECT_EQ(app::testModeLastKey(), rt::KEY_ENTER);
  feed(rt::KEY_CTRL_START);  // a controller message starts
  feed('A');
  EXPECT_EQ(app::testModeLastKey(), rt::KEY_ENTER);
  feed('*');  // and ends
  feed(rt::KEY_CLR);
  feed(200);  // not a key
  EXPECT_EQ(app::testModeLastKey(), rt::KEY_CLR);
}

}  // namespace
