// The map's stored choices through the settings elements and the profile: start values, masking,
// values beyond the map's tables, and a save that comes back after a restart.
#include "map/map_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/sdl.h"

namespace {

using namespace map;

// Checks that map settings survive the trip between the profile's "Settings" text and the records
// and blocks the map uses. A test writes raw strings into an in-memory profile, calls start() to
// initialise the settings store from it, then loads and compares fields. The last test runs the
// path the other way: it changes loaded values, saves them, starts again on the same profile and
// expects equal data.
void silence(const char*) {}

class MapSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::E2PromReset();
    rt::E2PromSetWarningHook(silence);
  }
  void TearDown() override {
    rt::E2PromReset();
    rt::E2PromSetWarningHook(nullptr);
  }
  // Doubles as the simulated restart: the reset drops the store's state, while the profile object
  // keeps its strings.
  void start() {
    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(&profile), 0);
  }
  void set(const char* key, const char* value) { profile.writeString("Settings", key, value); }
  void load() { MapSettingsLoad(&rec[0], &rec[1], &rec[2], &rec[3], &rec[4]); }
  // Cells are 32-bit values in row order: with six columns, row 2, column 4 is read at byte (2 * 6
  // + 4) * 4 = 64.
  uint32_t code(const uint8_t* block, int row, int column) {
    return rt::rdU32(block, static_cast<uint32_t>((row * kRadioNavColumns + column) * 4));
  }

  rt::MemoryProfile profile;
  // The index follows the key prefix: MAP0 to MAP3 fill records 0 to 3, and NAV fills record 4.
  MapSettingsRecord rec[kMapRecords] = {};
};

TEST_F(MapSettings, StartValuesOfEveryRecordAndTheFlightPlanLayerOfTheFirstPage) {
  set("MAP0FlightPlanDisplayState", "0");
  set("MAP1FlightPlanDisplayState", "0");
  start();
  load();
  struct Field {
    MapField f;
    uint32_t value;
  } fields[] = {{kAirportsDisplay, 1},   {kVorsDisplay, 1},        {kNdbsDisplay, 1},         {kIntersectsDisplay, 1},
                {kUserWptsDisplay, 1},   {kAirspaceDisplay, 1},    {kLoAirwayDisplay, 0},     {kHiAirwayDisplay, 0},
                {kTrafficDisplay, 0},    {kAutoDeclutterDisplay, 1}, {kTrackHistoryDisplay, 0}, {kNavDataDisplay, 0},
                {kSelDataDisplay, 0},    {kRangeIndex, 14}};
  for (int r = 0; r < kMapRecords; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rec[r].trackHistoryLength, 600000u);
    for (const Field& f : fields) EXPECT_EQ(MapFieldGet(rec[r].display, f.f), f.value) << int(f.f.shift);
    // No field may spill into the top three bits of the display word.
    EXPECT_EQ(rec[r].display >> 29, 0u);
  }
  // The first page always draws the flight plan; the others keep what was stored.
  EXPECT_EQ(MapFieldGet(rec[0].display, kFlightPlanDisplay), 1u);
  EXPECT_EQ(MapFieldGet(rec[1].display, kFlightPlanDisplay), 0u);
  // Nothing was stored for this page, so its 1 is the start value, unlike the forced 1 of record
  // 0.
  EXPECT_EQ(MapFieldGet(rec[2].display, kFlightPlanDisplay), 1u);
}

TEST_F(MapSettings, StoredValuesAreMaskedAndARangeIndexBeyondTheTablesTakesItsStartValue) {
  set("MAP1AirportsDisplayState", "7");  // 7 & 3 = 3, no layer state: the start value 1
  set("MAP1RangeIndex", "40");  // 40 & 31 = 8
  set("MAP2RangeIndex", "20");  // the last entry: automatic range
  set("MAP3RangeIndex", "21");  // one beyond the 21 entries
  set("NAVRangeIndex", "31");
  set("NAVTrackHistoryDisplayState", "2");  // one bit: 0
  start();
  load();
  EXPECT_EQ(MapFieldGet(rec[1].display, kAirportsDisplay), 1u);
  EXPECT_EQ(MapFieldGet(rec[1].display, kRangeIndex), 8u);
  EXPECT_EQ(MapFieldGet(rec[2].display, kRangeIndex), 20u);
  EXPECT_EQ(MapFieldGet(rec[3].display, kRangeIndex), kMapRangeIndexDefault);
  // 31 passes the five-bit mask unchanged, so only the check against the 21 entries turns it into
  // the default.
  EXPECT_EQ(MapFieldGet(rec[4].display, kRangeIndex), kMapRangeIndexDefault);
  EXPECT_EQ(MapFieldGet(rec[4].display, kTrackHistoryDisplay), 0u);
}

TEST_F(MapSettings, DataFieldCodesBeyondTheCatalogueTakeTheirCellsStartValue) {
  set("RND_1_3", "40");     // start value 8
  set("RND_2_4", "31");     // the last code of the catalogue: kept
  set("RND_3_0", "-1");     // 0xFFFFFFFF; start value 2
  set("RND_SUP_2", "99");   // start value 19
  start();
  uint8_t block[kRadioNavDataBytes];
  RadioNavDataSettingsLoad(block);
  // Rows follow the first number of the key and the last row is RND_SUP. Cells with no stored
  // string show their start values, so the table also proves that a rejected code leaves its
  // neighbours alone.
  const uint32_t expected[kRadioNavRows][kRadioNavColumns] = {{24, 24, 24, 24, 24, 24},
                                                              {0, 9, 19, 8, 26, 24},
                                                              {0, 16, 17, 22, 31, 24},
                                                              {2, 11, 5, 3, 25, 24},
                                                              {0, 9, 19, 8, 26, 24}};
  for (int r = 0; r < kRadioNavRows; ++r)
    for (int c = 0; c < kRadioNavColumns; ++c) EXPECT_EQ(code(block, r, c), expected[r][c]) << r << "," << c;
}

TEST_F(MapSettings, SavedChoicesComeBackAfterARestart) {
  start();
  load();
  rec[1].display = MapFieldSet(rec[1].display, kRangeIndex, 3);
  rec[1].display = MapFieldSet(rec[1].display, kLoAirwayDisplay, 2);
  rec[3].trackHistoryLength = 3600000;
  rec[4].display = MapFieldSet(rec[4].display, kNavDataDisplay, 1);
  rec[4].reserved = 77;  // carried, never stored
  MapSettingsSave(rec[0], rec[1], rec[2], rec[3], rec[4]);
  uint8_t block[kRadioNavDataBytes];
  RadioNavDataSettingsLoad(block);
  // Row 2, column 5 is byte 68; the next write, row 4, column 0, is byte 96, stored under
  // RND_SUP_0.
  rt::wrU32(block, (2 * kRadioNavColumns + 5) * 4, 12);
  rt::wrU32(block, (4 * kRadioNavColumns + 0) * 4, 7);
  RadioNavDataSettingsSave(block);
  FuelFlowEngineSave(1);
  // Reading the profile before the restart shows that the saves reached it as decimal text.
  EXPECT_EQ(profile.readString("Settings", "MAP1RangeIndex"), "3");
  EXPECT_EQ(profile.readString("Settings", "RND_SUP_0"), "7");

  start();
  // Fresh zeroed records, so values left in rec cannot make the comparison pass.
  MapSettingsRecord again[kMapRecords] = {};
  MapSettingsLoad(&again[0], &again[1], &again[2], &again[3], &again[4]);
  for (int r = 0; r < kMapRecords; ++r) {
    EXPECT_EQ(again[r].trackHistoryLength, rec[r].trackHistoryLength) << r;
    // Comparing the whole word also catches changes to fields the test never set.
    EXPECT_EQ(again[r].display, rec[r].display) << r;
  }
  EXPECT_EQ(again[4].reserved, 0u);
  uint8_t back[kRadioNavDataBytes];
  RadioNavDataSettingsLoad(back);
  EXPECT_EQ(std::memcmp(back, block, sizeof back), 0);
  uint8_t engine[4] = {};
  FuelFlowEngineLoad(engine);
  EXPECT_EQ(rt::rdU32(engine, 0), 1u);
}

}  // namespace
