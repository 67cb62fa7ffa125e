// The configuration rows of the system pages: the record loaded into the rows and back, the unit
// conversions (checked against hand-computed values), the rows that follow other rows, the
// cursor's stops and the knob edits, and the database date text of the version page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pages/p_sys.h"
#include "pages/sys_config.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"

namespace {

using namespace pages;

rt::SysModeType defaults() {
  rt::SysModeType m{};
  m.baro = 29.92f;
  m.manual_magvar = 1;
  m.vfr_squawk = 640;  // 1200
  m.max_cdi_fsd = 20;
  m.autoswitch_cdi = 1;
  m.enable_waas = 1;
  return m;
}

class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    SysConfigInit(&c);
    c.altSource = 4;
    c.ilsCdiAllowed = 1;
    c.dbValid = 1;
    SysConfigLoad(&c, m);
  }
  std::string textOf(int row) {
    char t[64];
    SysRowValueText(c.rows[row], t, sizeof t);
    return t;
  }
  // An option chosen as the knob would while editing, and the rows derived again.
  void choose(int row, int steps) {
    c.cursor = row;
    for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) SysConfigStep(&c, steps < 0 ? 149 : 150);
    SysConfigDerive(&c, m);
  }

  rt::SysModeType m = defaults();
  SysConfig c;
};

TEST_F(Config, MillibarsShowTheStoredInchesWithTheirOwnLimitsAndStep) {
  EXPECT_EQ(textOf(SR_BARO), "29.92 inch");
  choose(SR_PRESSURE, 1);
  EXPECT_EQ(textOf(SR_BARO), "1013.21 mB");  // 29.92 x 33.86388 = 1013.2073
  EXPECT_EQ(c.rows[SR_BARO].minimum, 914.0f);
  EXPECT_EQ(c.rows[SR_BARO].maximum, 1117.0f);
  EXPECT_EQ(c.rows[SR_BARO].step, 1.0f);
  // Applying without an edit leaves the stored inches alone.
  EXPECT_FALSE(SysConfigApply(&c, &m));
  EXPECT_EQ(m.pressure_units, 1);
  EXPECT_EQ(m.baro, 29.92f);
  // Ten millibars down (code 151) and clamped at the bottom of the range.
  c.cursor = SR_BARO;
  SysConfigStep(&c, 151);
  EXPECT_TRUE(SysConfigApply(&c, &m));
  EXPECT_NEAR(m.baro, 1003.21f / 33.86388f, 1e-4f);  // 29.6247
  for (int i = 0; i < 20; ++i) SysConfigStep(&c, 151);
  EXPECT_EQ(c.rows[SR_BARO].value, 914.0f);
}

TEST_F(Config, FuelIsShownInEachUnitAndStoredInGallons) {
  m.fuel_full = 50;
  m.fuel_reserve = 10;
  SysConfigDerive(&c, m);
  // fuel units, fuel type, what 50 US gallons show as (computed by hand).
  const struct {
    uint32_t units, type;
    const char* full;
  } cases[] = {
      {0, 0, "50 USG"}, {1, 0, "42 IMG"},  // 41.63
      {2, 0, "189 L"},                     // 189.27
      {3, 0, "290 LBS"}, {3, 1, "336 LBS"},  // 335.5
      {3, 2, "325 LBS"}, {4, 0, "132 KG"},   // 50 x 5.8 x 0.45359236 = 131.54
      {4, 2, "147 KG"},                      // 147.42
  };
  for (const auto& k : cases) {
    c.rows[SR_FUEL_UNITS].optionIndex = k.units;
    c.rows[SR_FUEL_TYPE].optionIndex = k.type;
    SysConfigDerive(&c, m);
    EXPECT_EQ(textOf(SR_FUEL_FULL), k.full) << k.units << "/" << k.type;
    rt::SysModeType back = m;
    SysConfigApply(&c, &back);
    EXPECT_NEAR(back.fuel_full, 50.0f, 1e-3f) << k.units << "/" << k.type;
    EXPECT_NEAR(back.fuel_reserve, 10.0f, 1e-3f);
  }
}

TEST_F(Config, AnEditedFuelAmountShowsWhatWasDialledAfterTheRoundTripThroughGallons) {
  // 1 pound is 1 / 5.8 gallon, which times 5.8 comes back a hair under 1 in single precision.
  c.rows[SR_FUEL_UNITS].optionIndex = 3;  // LBS of AVGAS
  SysConfigDerive(&c, m);
  c.editing = 1;
  c.cursor = SR_FUEL_FULL;
  for (int i = 1; i <= 7; ++i) {
    SysConfigStep(&c, 150);
    SysConfigApply(&c, &m);
    SysConfigDerive(&c, m);
    EXPECT_EQ(textOf(SR_FUEL_FULL), std::to_string(i) + " LBS");
  }
}

TEST_F(Config, SquawkDigitsLoadAndPackAsOctal) {
  EXPECT_EQ(textOf(SR_SQUAWK1), "1");
  EXPECT_EQ(textOf(SR_SQUAWK2), "2");
  EXPECT_EQ(textOf(SR_SQUAWK3), "0");
  c.rows[SR_SQUAWK1].value = 7;
  c.rows[SR_SQUAWK2].value = 0;
  c.rows[SR_SQUAWK3].value = 3;
  c.rows[SR_SQUAWK4].value = 5;
  SysConfigApply(&c, &m);
  EXPECT_EQ(+m.vfr_squawk, 7 * 512 + 0 * 64 + 3 * 8 + 5);  // a copy: the record is packed
}

TEST_F(Config, TheCursorStopsOnlyWhereItMay) {
  // Part rows of the squawk only while editing.
  c.cursor = SR_SHIP_ICON;
  SysConfigMoveCursor(&c, true);
  EXPECT_EQ(c.cursor, SR_SQUAWK1);
  SysConfigMoveCursor(&c, true);
  EXPECT_EQ(c.cursor, SR_WAAS);
  c.cursor = SR_SQUAWK1;
  c.editing = 1;
  for (int row : {SR_SQUAWK2, SR_SQUAWK3, SR_SQUAWK4, SR_WAAS}) {
    SysConfigMoveCursor(&c, true);
    EXPECT_EQ(c.cursor, row);
  }
  c.editing = 0;
  // Wraps from the last row to the first and back; "Baro Correct." only with the pilot's source.
  SysConfigMoveCursor(&c, true);
  EXPECT_EQ(c.cursor, SR_BARO);
  EXPECT_EQ(c.firstShown, 0);
  c.altSource = 2;
  SysConfigDerive(&c, m);
  c.cursor = SR_PRESSURE;
  SysConfigMoveCursor(&c, false);
  EXPECT_EQ(c.cursor, SR_WAAS);
  EXPECT_EQ(c.firstShown, 11);
  // "Currently" with the automatic variation, "Min Bright" with manual brightness.
  c.cursor = SR_MAGVAR_MODE;
  SysConfigMoveCursor(&c, true);
  EXPECT_EQ(c.cursor, SR_CDI_SCALE);
  c.rows[SR_BRIGHTNESS].optionIndex = 1;
  SysConfigDerive(&c, m);
  c.cursor = SR_BRIGHTNESS;
  SysConfigMoveCursor(&c, true);
  EXPECT_EQ(c.cursor, SR_MSG_TONE);
  EXPECT_EQ(c.firstShown, SR_MSG_TONE - 6);
}

TEST_F(Config, ListsWrapAndNumbersStepByOneOrTenWithinTheirLimits) {
  c.cursor = SR_DISTANCE;
  EXPECT_TRUE(SysConfigStep(&c, 149));
  EXPECT_EQ(textOf(SR_DISTANCE), "KM");
  EXPECT_TRUE(SysConfigStep(&c, 152));
  EXPECT_EQ(textOf(SR_DISTANCE), "NM");
  c.cursor = SR_FUEL_LOW;
  SysConfigStep(&c, 152);
  SysConfigStep(&c, 150);
  EXPECT_EQ(textOf(SR_FUEL_LOW), "11 min");
  for (int i = 0; i < 6; ++i) SysConfigStep(&c, 152);
  EXPECT_EQ(textOf(SR_FUEL_LOW), "59 min");
  // The owner row is text, the knob does nothing there.
  c.cursor = SR_OWNER;
  EXPECT_FALSE(SysConfigStep(&c, 150));
  // A row the cursor may not stop on is not changed either.
  c.cursor = SR_MAGVAR;
  EXPECT_FALSE(SysConfigStep(&c, 150));
}

TEST_F(Config, VariationShowsTheReceiversValueOrTheStoredOne) {
  EXPECT_EQ(textOf(SR_MAGVAR), "-- &");
  c.gpsVarValid = 1;
  c.gpsVar = -3.0f;  // 3 degrees east
  SysConfigDerive(&c, m);
  EXPECT_EQ(textOf(SR_MAGVAR), "3 & E");
  m.magvar = static_cast<uint16_t>(int16_t{12});
  choose(SR_MAGVAR_MODE, -1);  // MANUAL
  EXPECT_EQ(textOf(SR_MAGVAR), "12 & W");
  EXPECT_TRUE(c.rows[SR_MAGVAR].selectable);
  c.cursor = SR_MAGVAR;
  for (int i = 0; i < 3; ++i) SysConfigStep(&c, 151);  // 12 - 30 = -18
  SysConfigApply(&c, &m);
  SysConfigDerive(&c, m);
  EXPECT_EQ(static_cast<int16_t>(m.magvar), -18);
  EXPECT_EQ(m.manual_magvar, 0);
  EXPECT_EQ(textOf(SR_MAGVAR), "18 & E");
}

TEST_F(Config, StoredChoicesOutsideTheirListsLeaveTheRowsAsTheyWere) {
  rt::SysModeType bad = m;
  bad.fuel_units = 9;
  bad.max_cdi_fsd = 7;
  bad.distance_units = 2;
  SysConfigLoad(&c, bad);
  EXPECT_EQ(textOf(SR_FUEL_UNITS), "USG");
  EXPECT_EQ(textOf(SR_CDI_SCALE), "2.0 NM Max");
  EXPECT_EQ(textOf(SR_DISTANCE), "KM");
  SysConfigApply(&c, &bad);
  EXPECT_EQ(bad.fuel_units, 0);
  EXPECT_EQ(bad.max_cdi_fsd, 20);
  // The CDI scale's value is the full scale in tenths.
  choose(SR_CDI_SCALE, 1);
  EXPECT_EQ(c.rows[SR_CDI_SCALE].value, 3.0f);
  SysConfigApply(&c, &bad);
  EXPECT_EQ(bad.max_cdi_fsd, 3);
}

TEST(SysDatabaseText, ShowsThePrimaryDatesOrThatNoneIsThere) {
  uint8_t info[rt::kDbInfoBytes] = {};
  char text[64];
  bool valid = true;
  SysDatabaseText(info, text, sizeof text, &valid);
  EXPECT_STREQ(text, "Missing or Corrupt");
  EXPECT_FALSE(valid);
  info[2] = 1;
  info[17] = 1;   // present
  info[21] = 1;   // valid
  info[29] = 2025 & 0xFF;
  info[30] = 2025 >> 8;
  info[31] = 1;
  info[32] = 23;
  info[33] = 2025 & 0xFF;
  info[34] = 2025 >> 8;
  info[35] = 2;
  info[36] = 19;
  SysDatabaseText(info, text, sizeof text, &valid);
  EXPECT_STREQ(text, "1 1/23/2025-2/19/2025");
  EXPECT_TRUE(valid);
  // A valid secondary database is shown in its place.
  info[37] = 1;
  info[41] = 1;
  info[45] = 2026 & 0xFF;
  info[46] = 2026 >> 8;
  info[47] = 3;
  info[48] = 1;
  info[49] = 2026 & 0xFF;
  info[50] = 2026 >> 8;
  info[51] = 3;
  info[52] = 29;
  SysDatabaseText(info, text, sizeof text, &valid);
  EXPECT_STREQ(text, " 3/01/2026-3/29/2026");
}

// Every value the rows accept comes back the same after the record is stored in the settings and
// the unit starts again: fuel in each unit (stored as US gallons) and the minimum brightness.
TEST(ConfigStored, RowValuesComeBackExactlyAfterARestart) {
  struct Case {
    uint32_t units, type;
    int row;
    float value;
    const char* shown;
  } cases[] = {
      {3, 0, SR_FUEL_FULL, 105, "105 LBS"},     {3, 0, SR_FUEL_RESERVE, 17, "17 LBS"},
      {2, 0, SR_FUEL_FULL, 100, "100 L"},       {2, 1, SR_FUEL_RESERVE, 9, "9 L"},
      {4, 1, SR_FUEL_FULL, 47, "47 KG"},        {4, 2, SR_FUEL_RESERVE, 99999, "99999 KG"},
      {1, 0, SR_FUEL_FULL, 33, "33 IMG"},       {0, 0, SR_FUEL_FULL, 53, "53 USG"},
      {0, 0, SR_MIN_BRIGHT, 0.3f, "0.30 FL"},  {0, 0, SR_MIN_BRIGHT, 0.2f, "0.20 FL"},
      {0, 0, SR_MIN_BRIGHT, 129.9f, "129.90 FL"},
  };
  rt::MemoryProfile profile;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(&profile), 0);
    rt::SysModeType m = defaults();
    SysConfig c;
    SysConfigInit(&c);
    SysConfigLoad(&c, m);
    c.rows[SR_FUEL_TYPE].optionIndex = k.type;
    c.rows[SR_FUEL_UNITS].optionIndex = k.units;
    c.rows[k.row].value = k.value;
    SysConfigApply(&c, &m);
    rt::SysModeWrite(&m);

    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(&profile), 0);
    rt::SysModeType back{};
    rt::SysModeRead(&back);
    SysConfig after;
    SysConfigInit(&after);
    SysConfigLoad(&after, back);
    char text[64];
    SysRowValueText(after.rows[k.row], text, sizeof text);
    EXPECT_STREQ(text, k.shown);
  }
  rt::E2PromReset();
}

// The hand-entered variation is held at 0 only once the database is known not to be valid; while
// its state is unknown (at start) or with a valid database it is applied as set.
TEST_F(Config, TheVariationIsHeldAtZeroOnlyWithoutAValidDatabase) {
  c.rows[SR_MAGVAR_MODE].optionIndex = 0;
  struct Case {
    uint32_t known, valid;
    int16_t applied;
  } cases[] = {{0, 0, -5}, {1, 1, -5}, {1, 0, 0}};
  for (const Case& k : cases) {
    c.dbKnown = k.known;
    c.dbValid = k.valid;
    c.rows[SR_MAGVAR].value = -5;
    SysConfigApply(&c, &m);
    EXPECT_EQ(static_cast<int16_t>(m.magvar), k.applied) << k.known << k.valid;
  }
}

}  // namespace
