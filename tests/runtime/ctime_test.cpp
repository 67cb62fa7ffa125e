/*
 * Checks how the unit gets its date and time and how it counts its starts and operating seconds.
 * Time comes from a published GPS block when that is marked valid, otherwise from the clock chip's
 * BCD registers, which most tests replace through fakeReader and setFake. The start of the clock
 * task turns that time into a history code in the E2PROM, and each later second adds to a total
 * split between the E2PROM and the clock's own memory. All of this state outlives a test, so the
 * Clock fixture resets it and starts the services again in a fixed order.
 */
#include "runtime/ctime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"

namespace rt {
namespace {

// The high digit counts tens: 0x59 gives 5 * 10 + 9 = 59.
int bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// The board's clock chip gives the host's local time in BCD with its valid bit set.
TEST(RtcBoard, RegistersAreBcdOfLocalTimeAndValid) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint8_t image[kRtcImageSize] = {};
    const std::time_t before = std::time(nullptr);
    rtcReadRegisters(image);
    if (std::time(nullptr) != before) continue;  // read across a second: try again
    std::tm local{};
    localtime_r(&before, &local);
    // Both digits are checked first because bcd would hide a bad one: 0x1A would pass as 20.
    for (int r : {0, 2, 4, 7, 8, 9}) {
      EXPECT_LE(image[r] & 0x0F, 9) << r;
      EXPECT_LE(image[r] >> 4, 9) << r;
    }
    // tm_sec may be 60 in a leap second, which is expected to read as 59.
    EXPECT_EQ(bcd(image[0]), std::min(local.tm_sec, 59));
    EXPECT_EQ(bcd(image[2]), local.tm_min);
    EXPECT_EQ(bcd(image[4]), local.tm_hour);
    EXPECT_EQ(bcd(image[7]), local.tm_mday);
    EXPECT_EQ(bcd(image[8]), local.tm_mon + 1);
    EXPECT_EQ(bcd(image[9]), (local.tm_year + 1900) % 100);
    EXPECT_EQ(image[kRtcStatusRegister] & kRtcTimeValid, kRtcTimeValid);
    return;
  }
  FAIL() << "no read within one second";
}

// ---------------------------------------------------------------- the clock service

uint8_t fakeImage[kRtcImageSize];
// Fills registers 0 to 13, so the status register is the last one copied.
void fakeReader(uint8_t* image) { std::memcpy(image, fakeImage, 14); }

// Takes the raw register bytes, so a caller passes 0x59 for 59 seconds; nothing is converted here.
void setFake(uint8_t sec, uint8_t min, uint8_t hour, uint8_t day, uint8_t month, uint8_t year, uint8_t status) {
  std::memset(fakeImage, 0, sizeof fakeImage);
  fakeImage[0] = sec;
  fakeImage[2] = min;
  fakeImage[4] = hour;
  fakeImage[7] = day;
  fakeImage[8] = month;
  fakeImage[9] = year;
  fakeImage[kRtcStatusRegister] = status;
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    osReset();
    taskTableReset();
    diagnosticsReset();
    E2PromReset();
    E2PromInit(nullptr);
    CommonDataInit();
    CtimeReset();
    CtimeInit();
    // The publisher joins after CtimeInit has registered its reader, so the reader must cope with
    // a block nobody publishes yet.
    ASSERT_EQ(ShareCommonData(CD_GPS, gps_, gpsStore_, sizeof gps_, 1000), 1);
  }
  void TearDown() override {
    CtimeReset();
    E2PromReset();
    osReset();
  }
  // Writes the fields at their byte offsets in the block; the two-byte year at 119 sits between
  // the hour and the day. A failed ASSERT here leaves this helper, not the test that called it.
  void publishGps(uint32_t valid, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t min, uint8_t sec) {
    wrU32(gps_, 108, valid);
    gps_[116] = sec;
    gps_[117] = min;
    gps_[118] = hour;
    wrU16(gps_, 119, year);
    gps_[121] = day;
    gps_[122] = month;
    ASSERT_EQ(UpdateCommonData(CD_GPS), 1);
  }
  static std::string text(const RtcDateTime& t) {
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d src %d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.source);
    return s;
  }
  uint8_t gps_[420] = {};
  uint8_t gpsStore_[420] = {};
};

TEST_F(Clock, InitMakesSemaphoreAndReader) {
  bool found = false;
  for (uint32_t i = 0; i < 64; ++i) found = found || std::string(osSemName(i)) == "CTIME";
  EXPECT_TRUE(found);
  uint8_t other[420];
  // Registering the same reader number again returns 0, which shows that CtimeInit already did it;
  // the refusal must not count as an error.
  EXPECT_EQ(AccessCommonData(CD_GPS, kCtimeReader, other), 0);  // already registered
  EXPECT_EQ(errReportCount(), 0);
}

TEST_F(Clock, BoardClockGivesLocalDate) {
  RtcDateTime t;
  const std::time_t now = std::time(nullptr);
  RtcReadDateTime(&t);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(t.source, kTimeSourceRtc);
  EXPECT_EQ(RtcClockValid(), 1u);
  // The chip keeps two digits of the year, so the century is taken as 2000.
  EXPECT_EQ(t.year, 2000 + (local.tm_year + 1900) % 100);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

// The registers are packed BCD; bit 7 of register 13 and a whole valid BCD time make them valid.
TEST_F(Clock, DecodesBcdAndDefinesValidity) {
  setRtcRegisterReader(fakeReader);
  struct Case {
    uint8_t sec, min, hour, day, month, year, status;
    const char* expected;
  } cases[] = {
      {0x59, 0x07, 0x23, 0x31, 0x12, 0x99, 0x80, "2099-12-31 23:07:59 src 2"},
      {0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x8F, "2000-01-01 00:00:00 src 2"},
      {0x15, 0x30, 0x12, 0x04, 0x07, 0x03, 0x80, "2003-07-04 12:30:15 src 2"},
      {0x15, 0x30, 0x12, 0x04, 0x07, 0x03, 0x00, "untouched"},  // valid bit clear
      {45, 0x30, 0x12, 0x04, 0x07, 0x03, 0x80, "untouched"},    // a plain number: 0x2D
      {0x15, 0x60, 0x12, 0x04, 0x07, 0x03, 0x80, "untouched"},  // minute 60
      {0x15, 0x30, 0x24, 0x04, 0x07, 0x03, 0x80, "untouched"},  // hour 24
      {0x15, 0x30, 0x12, 0x00, 0x07, 0x03, 0x80, "untouched"},  // day 0
      {0x15, 0x30, 0x12, 0x04, 0x13, 0x03, 0x80, "untouched"},  // month 13
      {0x15, 0x30, 0x12, 0x04, 0x07, 0xA3, 0x80, "untouched"},  // not a BCD digit
  };
  for (const Case& c : cases) {
    setFake(c.sec, c.min, c.hour, c.day, c.month, c.year, c.status);
    RtcDateTime t;
    // Marks that no valid read would give: after an invalid one the source must become none while
    // the hour keeps its 77.
    t.hour = 77;
    t.source = 9;
    RtcReadDateTime(&t);
    const bool valid = std::string(c.expected) != "untouched";
    if (valid) {
      EXPECT_EQ(text(t), c.expected);
    } else {
      EXPECT_EQ(t.source, kTimeSourceNone) << c.expected;
      EXPECT_EQ(t.hour, 77);
    }
    EXPECT_EQ(RtcClockValid(), valid ? 1u : 0u) << c.expected;
  }
}

// GPS time wins and sets the clock; with GPS lost the clock runs on from it (here with a chip whose
// own time is invalid), year from its two digits.
TEST_F(Clock, GpsTimeSetsTheClock) {
  // With a virtual clock, time moves when the test advances it, so the seconds below are exact.
  Scheduler sched{ClockMode::Virtual};
  setSched(&sched);
  // Declared after sched and so destroyed before it: the global pointer is cleared while the
  // scheduler still exists, also when the test ends early.
  struct Unset {
    ~Unset() { setSched(nullptr); }
  } unset;
  setRtcRegisterReader(fakeReader);
  setFake(0x15, 0x30, 0x12, 0x04, 0x07, 0x03, 0x00);
  publishGps(1, 2024, 2, 29, 23, 59, 30);
  RtcDateTime t;
  RtcReadDateTime(&t);
  EXPECT_EQ(text(t), "2024-02-29 23:59:30 src 1");
  EXPECT_EQ(RtcClockValid(), 1u);

  publishGps(0, 2024, 2, 29, 23, 59, 30);
  RtcDateTime c;
  RtcReadDateTime(&c);
  EXPECT_EQ(text(c), "2024-02-29 23:59:30 src 2");
  // 31 seconds after 23:59:30 is 00:00:01 of the next day, and 2024 is a leap year, so 29 February
  // rolls over to 1 March.
  sched.advance(31000);
  RtcReadDateTime(&c);
  EXPECT_EQ(text(c), "2024-03-01 00:00:01 src 2");
  uint8_t image[kRtcImageSize];
  RtcReadRegisterFile(image);
  EXPECT_EQ(image[9], 0x24);
  EXPECT_EQ(image[8], 0x03);
  EXPECT_EQ(image[kRtcStatusRegister] & kRtcTimeValid, kRtcTimeValid);
}

TEST_F(Clock, NoPublisherAndNoValidClockGiveNoTime) {
  setRtcRegisterReader(fakeReader);
  setFake(0, 0, 0, 0, 0, 0, 0);
  RtcDateTime t;
  RtcReadDateTime(&t);
  EXPECT_EQ(t.source, kTimeSourceNone);
  // A date the chip cannot hold is not written.
  RtcWriteDateTime(RtcDateTime{10, 0, 0, 31, 13, 2024, 1});
  RtcReadDateTime(&t);
  EXPECT_EQ(t.source, kTimeSourceNone);
  // Nor one whose fields only look valid in their last two digits (month 112, hour 120).
  RtcWriteDateTime(RtcDateTime{10, 0, 0, 31, 112, 2024, 1});
  RtcWriteDateTime(RtcDateTime{120, 0, 0, 31, 12, 2024, 1});
  RtcReadDateTime(&t);
  EXPECT_EQ(t.source, kTimeSourceNone);
  // A valid date is taken after the refused ones. It was written with source 1 but reads back as
  // 2, since it now comes from the clock.
  RtcWriteDateTime(RtcDateTime{10, 0, 0, 31, 12, 2024, 1});
  RtcReadDateTime(&t);
  EXPECT_EQ(text(t), "2024-12-31 10:00:00 src 2");
}

// ---------------------------------------------------------------- power-up statistics

uint32_t readU32(int element) {
  uint8_t b[4] = {};
  // EXPECT, because an ASSERT cannot return from a function that yields a value.
  EXPECT_EQ(E2PromRead(b, element), 0);
  return rdU32(b, 0);
}
void writeU32(int element, uint32_t v) {
  uint8_t b[4];
  wrU32(b, 0, v);
  ASSERT_EQ(E2PromWrite(b, element), 0);
}

TEST_F(Clock, HistoryCode) {
  // Months count as 31 days and the year from its last two digits: ((3 * 12 + 7) * 31 + 4) = 1337
  // days, plus 45015 seconds for 12:30:15, less 5, makes 115561810.
  EXPECT_EQ(PowerupHistoryCode(RtcDateTime{12, 30, 15, 4, 7, 2003, 1}), ((3u * 12 + 7) * 31 + 4) * 86400 + 45015 - 5);
  EXPECT_EQ(PowerupHistoryCode(RtcDateTime{0, 0, 5, 1, 1, 2100, 2}), ((0u * 12 + 1) * 31 + 1) * 86400);
}

TEST_F(Clock, StatisticsReportAndClear) {
  writeU32(POWERUP_COUNT, 42);
  // 86400 + 3600 + 60 + 1, one of each unit in the report.
  writeU32(POWERUP_TIME, 90061);
  uint8_t history[40] = {};
  wrU32(history, 0, PowerupHistoryCode(RtcDateTime{12, 30, 15, 4, 7, 2003, 1}));
  // The last day of 99 gives 37231 * 86400 and more, about 3.2 billion: it fits 32 bits unsigned
  // but not signed.
  wrU32(history, 4, PowerupHistoryCode(RtcDateTime{23, 59, 59, 31, 12, 2099, 1}));
  // Taking 5 off midnight puts the code into the day before, so the report must add the 5 back
  // before it splits the code into a date.
  wrU32(history, 8, PowerupHistoryCode(RtcDateTime{0, 0, 0, 1, 1, 2000, 1}));
  ASSERT_EQ(E2PromWrite(history, POWERUP_HISTORY), 0);

  std::string expected =
      "Power-up Statistics:\r\n"
      "   Count:  42\r\n"
      "   Time:  1 Days, 1:01:01 (H:MM:SS)\r\n"
      "   History (YY/MM/DD HH:MM:SS):  \r\n"
      "            03/07/04 12:30:15\r\n"
      "            99/12/31 23:59:59\r\n"
      "            00/01/01 00:00:00\r\n";
  // An unused slot holds 0 and prints as all zeros, without the 5 seconds added.
  for (int i = 3; i < 10; ++i) expected += "            00/00/00 00:00:00\r\n";
  EXPECT_EQ(PowerupStats(0), expected);

  EXPECT_EQ(PowerupStats(1), "Powerup history cleared.\r\n");
  EXPECT_EQ(readU32(POWERUP_COUNT), 0u);
  EXPECT_EQ(readU32(POWERUP_TIME), 0u);
  uint8_t after[40];
  ASSERT_EQ(E2PromRead(after, POWERUP_HISTORY), 0);
  EXPECT_EQ(std::memcmp(after, std::string(40, '\0').data(), 40), 0);
}

TEST_F(Clock, TaskCountsTheStartAndKeepsTheTime) {
  setRtcRegisterReader(fakeReader);
  setFake(0x15, 0x30, 0x12, 0x04, 0x07, 0x03, 0x80);
  writeU32(POWERUP_COUNT, 6);
  writeU32(POWERUP_TIME, 1000);
  uint8_t history[40] = {};
  // Each slot gets its own number, so the shift by one place can be followed.
  for (int i = 0; i < 10; ++i) wrU32(history, 4 * i, 100 + i);
  ASSERT_EQ(E2PromWrite(history, POWERUP_HISTORY), 0);
  const uint8_t pending[4] = {20, 0, 0, 0};
  RtcMemoryWrite(kRtcPendingSeconds, pending, 4);

  CtimeTaskStart();
  EXPECT_EQ(readU32(POWERUP_COUNT), 7u);
  // 1000 stored, 20 pending in the clock's memory and 5 for the start itself.
  EXPECT_EQ(CtimeOperatingSeconds(), 1025u);
  ASSERT_EQ(E2PromRead(history, POWERUP_HISTORY), 0);
  EXPECT_EQ(rdU32(history, 0), PowerupHistoryCode(RtcDateTime{12, 30, 15, 4, 7, 2003, 2}));
  // Each older entry moves down one slot: 100 goes to slot 1 and 108 to slot 9, while 109 drops
  // out.
  for (int i = 1; i < 10; ++i) EXPECT_EQ(rdU32(history, 4 * i), 100u + i - 1) << i;

  auto pendingNow = [] {
    uint8_t b[4];
    RtcMemoryRead(kRtcPendingSeconds, b, 4);
    return rdU32(b, 0);
  };
  for (int s = 1; s <= 15; ++s) CtimeTaskSecond();
  EXPECT_EQ(pendingNow(), 40u);  // 1040 seconds, 1000 of them stored
  EXPECT_EQ(readU32(POWERUP_TIME), 1000u);
  // After 600 seconds the whole total, 1025 + 600 = 1625, is in the E2PROM and the pending part
  // starts again from 0, so no second is counted twice.
  for (int s = 16; s <= 600; ++s) CtimeTaskSecond();
  EXPECT_EQ(readU32(POWERUP_TIME), 1625u);
  EXPECT_EQ(pendingNow(), 0u);
  for (int s = 601; s <= 615; ++s) CtimeTaskSecond();
  EXPECT_EQ(pendingNow(), 15u);
}

TEST_F(Clock, StartWithoutTimeLeavesHistory) {
  setRtcRegisterReader(fakeReader);
  setFake(0, 0, 0, 0, 0, 0, 0);
  uint8_t history[40] = {};
  wrU32(history, 0, 1234);
  ASSERT_EQ(E2PromWrite(history, POWERUP_HISTORY), 0);
  // The start and its 5 seconds are counted even without a time, but the history must not shift,
  // as there is no date to put in front.
  CtimeTaskStart();
  EXPECT_EQ(readU32(POWERUP_COUNT), 1u);
  EXPECT_EQ(CtimeOperatingSeconds(), 5u);
  ASSERT_EQ(E2PromRead(history, POWERUP_HISTORY), 0);
  EXPECT_EQ(rdU32(history, 0), 1234u);
  EXPECT_EQ(rdU32(history, 4), 0u);
}

}  // namespace
}  // namespace rt
