/*
 * Runs the system mode record against its real neighbours: the settings store, the common data
 * table and the error reports. A fixture test starts from a simulated power-on, which resets the
 * runtime and loads the store from an in-memory profile; SysModeInit then fills a record from that
 * store. The profile survives a further power-on, so a test can write, restart and look at what
 * comes back. The conversion tests call plain functions and need no fixture.
 */
#include "runtime/sysmode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"

namespace {

class SysMode : public ::testing::Test {
 protected:
  void SetUp() override { powerOn(); }
  void TearDown() override {
    rt::SysModeReset();
    rt::E2PromReset();
    rt::osReset();
  }
  // Power-on as start-up does it: settings, then common data.
  void powerOn() {
    // The resets leave the profile alone, so what a test stored in it is read again by the next
    // call. That makes a second powerOn a restart, not a blank unit.
    rt::SysModeReset();
    rt::E2PromReset();
    rt::osReset();
    rt::diagnosticsReset();
    rt::E2PromInit(&profile);
    rt::CommonDataInit();
  }
  // E2PromInit gets this address once and later writes still reach the profile, so it must outlive
  // them. TearDown resets the store before the members are destroyed.
  rt::MemoryProfile profile;
  rt::SysModeType record{};
};

TEST_F(SysMode, InitLoadsTheStartValuesAndPublishesItem12) {
  // Several expected values are 0, so the filler shows up a field that SysModeInit leaves
  // untouched.
  std::memset(&record, 0xEE, sizeof record);
  rt::SysModeInit(&record);
  EXPECT_FLOAT_EQ(+record.baro, 29.92f);
  EXPECT_EQ(+record.manual_magvar, 1);
  EXPECT_EQ(+record.vfr_squawk, 640);
  EXPECT_EQ(+record.distance_units, 0);
  EXPECT_EQ(+record.max_cdi_fsd, 20);
  EXPECT_EQ(+record.autoswitch_cdi, 1);
  EXPECT_EQ(+record.enable_waas, 1);
  EXPECT_EQ(rt::SysModeField33(), 200u);
  // Both start at values other than the expected ones, so a call that writes nothing fails.
  uint8_t manual = 0;
  uint16_t variation = 1;
  rt::SysModeMagVar(&manual, &variation);
  EXPECT_EQ(manual, 1);
  EXPECT_EQ(variation, 0);

  uint8_t copy[36] = {};
  ASSERT_EQ(rt::AccessCommonData(rt::CD_SYSMODE, 41, copy), 1);
  ASSERT_EQ(rt::GetCommonData(rt::CD_SYSMODE, 41), 1);
  EXPECT_EQ(std::memcmp(copy, &record, sizeof record), 0);
  EXPECT_EQ(rt::CommonDataSizeOf(rt::CD_SYSMODE), 36u);
  for (int i = 0; i < 20; ++i) rt::CommonDataAge();
  EXPECT_EQ(rt::GetCommonData(rt::CD_SYSMODE, 41), 1) << "never stale";

  rt::SysModeType second{};
  // Item 12 is already held by the first record, so this second start must end in the error
  // report.
  rt::SysModeInit(&second);
  EXPECT_NE(std::strstr(rt::lastErrReportText(), "Unable to share System Mode configuration data"), nullptr);
}

TEST_F(SysMode, AStoredBaroOutsideItsRangeStartsAsStandard) {
  const struct {
    const char* stored;
    float baro;
  } cases[] = {{"2699", 29.92f}, {"2700", 27.0f}, {"3299", 32.99f}, {"3300", 29.92f}, {"-5", 29.92f}};
  // 2699 and 3300 lie just outside the accepted range, 2700 and 3299 are its ends. The text counts
  // hundredths, so 3299 becomes 32.99.
  for (const auto& c : cases) {
    profile.writeString("Settings", "SysModeTypebaro", c.stored);
    // The new text reaches SysModeInit only through the store, which reads the profile at
    // power-on.
    powerOn();
    rt::SysModeInit(&record);
    EXPECT_EQ(+record.baro, c.baro) << c.stored;
    uint8_t config[45];
    rt::E2PromRead(config, rt::SYSTEM_CONFIG);
    float element;
    // The pressure occupies the first four bytes of the element as a float.
    std::memcpy(&element, config, 4);
    EXPECT_NE(element, 29.92f) << c.stored << ": the element itself is not rewritten";
  }
}

TEST_F(SysMode, WriteStoresEveryFieldInItsPlaceAndSurvivesARestart) {
  rt::SysModeInit(&record);
  record.baro = 30.05f;
  record.distance_units = 2;
  record.altitude_units = 1;
  // The two bytes differ, so a swapped order would show: 0x0102 must land as 0x02 at offset 6 and
  // 0x01 at offset 7, and as decimal 258 in the profile.
  record.magvar = 0x0102;
  record.fuel_full = 53.9f;
  record.vfr_squawk = 0x1234;
  record.min_bright = 0.3f;
  record.fd_enable_airspacealerts = 1;
  record.max_cdi_fsd = 10;
  record.autoswitch_cdi = 0;
  record.enable_waas = 0;
  EXPECT_EQ(rt::SysModeWrite(&record), 0);

  uint8_t config[45];
  rt::E2PromRead(config, rt::SYSTEM_CONFIG);
  EXPECT_EQ(config[6], 0x02);
  EXPECT_EQ(config[7], 0x01);
  EXPECT_EQ(config[8], 2);
  EXPECT_EQ(config[9], 1);
  EXPECT_EQ(config[25], 0x34);
  EXPECT_EQ(config[26], 0x12);
  EXPECT_EQ(config[31], 0x01);
  EXPECT_EQ(config[32], 0x00);
  for (int i = 33; i < 45; ++i) EXPECT_EQ(config[i], 0) << i;
  EXPECT_EQ(profile.readString("Settings", "SysModeTypemagvar").value_or(""), "258");
  EXPECT_EQ(profile.readString("Settings", "MAX_CDI_FSD").value_or(""), "10");

  powerOn();
  // A fresh zeroed record, so the values below can only come from the profile.
  rt::SysModeType after{};
  rt::SysModeInit(&after);
  // Exact comparison: the stored form must give back the very same float.
  EXPECT_EQ(+after.baro, 30.05f);
  EXPECT_EQ(+after.fuel_full, 53.9f) << "the fraction kept";
  EXPECT_EQ(+after.vfr_squawk, 0x1234);
  EXPECT_EQ(+after.fd_enable_airspacealerts, 1);
  EXPECT_EQ(+after.min_bright, 0.3f);
  EXPECT_EQ(+after.max_cdi_fsd, 10);
  EXPECT_EQ(+after.autoswitch_cdi, 0);
  EXPECT_EQ(+after.enable_waas, 0);
  EXPECT_EQ(rt::SysModeDistUnits(), 2);
  EXPECT_EQ(rt::SysModeAltUnits(), 1);
  EXPECT_EQ(rt::SysModeField33(), 100u);
}

TEST(BaroConversion, BaroToAltitudeCorrection) {
  const struct {
    int baro, corr;
  } cases[] = {{2992, 0}, {3050, 531}, {2971, -196}, {2800, -1824}, {3100, 983}, {2810, -1727},
               {3099, 974}, {2850, -1340}, {3000, 72}};
  // No single factor fits the table: 58 hundredths above 2992 give 531, about 9.2 each, while 192
  // below give -1824, which is 9.5 each.
  for (const auto& c : cases) EXPECT_EQ(rt::BaroToAltCorr(c.baro), c.corr) << c.baro;
  // Absurd settings do not overflow.
  EXPECT_LT(rt::BaroToAltCorr(-2000000000), -1000000);
  EXPECT_GT(rt::BaroToAltCorr(2000000000), 1000000);
}

TEST(BaroConversion, AltitudeDifferenceToBaro) {
  const struct {
    float a, b, baro;
  } cases[] = {{531, 0, 30.50f},   {0, 0, 29.92f},       {-2000, 0, 27.8178f}, {100, 100, 29.92f},
               {974, 0, 30.99f},   {1974, 1000, 30.99f}, {1064, 0, 31.09f},    {-1727, 0, 28.10f},
               {-196, 0, 29.71f}};
  // Only the difference counts: 1974 - 1000 gives 30.99 just as 974 - 0 does. This reverses the
  // table above, where 3050 gave 531 and 531 gives 30.50 here.
  for (const auto& c : cases) EXPECT_NEAR(rt::AltCorrToBaro(c.a, c.b), c.baro, 1e-4) << c.a << " - " << c.b;
  EXPECT_NEAR(rt::AltCorrToBaro(0.9f, 0), 29.92f, 1e-4) << "the difference is truncated";
  EXPECT_TRUE(std::isfinite(rt::AltCorrToBaro(1e30f, 0)));
  EXPECT_TRUE(std::isfinite(rt::AltCorrToBaro(NAN, 0)));
}

TEST_F(SysMode, OwnerTextRoundTrip) {
  rt::OwnerTextWrite("PAT SMITH");
  char name[40];
  rt::OwnerTextRead(name);
  EXPECT_STREQ(name, "PAT SMITH");
  EXPECT_EQ(profile.readString("Settings", "OWNERS_NAME").value_or(""), "PAT SMITH");
  const char full[] = "0123456789012345678901234567890123456789EXTRA";
  rt::OwnerTextWrite(full);
  rt::OwnerTextRead(name);
  // The text has 45 characters and the first 40 fill the buffer, leaving no room for a terminator,
  // so bytes are compared and not strings.
  EXPECT_EQ(std::memcmp(name, full, 40), 0);
}

}  // namespace
