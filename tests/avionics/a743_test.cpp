// The ARINC 743 output: the block's words worked out by hand, the rounding of the time with its
// carries into the date, and the once-a-second send decision on a recording "ARINC743" device.
#include <gtest/gtest.h>

#include <vector>

#include "avionics/a429_words.h"
#include "avionics/a743.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"

namespace {

using G = rt::GpsData;

// A valid fix with a valid time. The other fields stay zero, so a test sets just those whose words
// it checks.
rt::GpsData fix(uint16_t year, uint8_t month, uint8_t day, uint8_t h, uint8_t m, uint8_t s, uint32_t ns) {
  rt::GpsData g{};
  g.setU32(G::kValid, 1);
  g.setU32(G::kTimeValid, 1);
  g.setU16(G::kYear, year);
  g.setU8(G::kMonth, month);
  g.setU8(G::kDay, day);
  g.setU8(G::kHour, h);
  g.setU8(G::kMinute, m);
  g.setU8(G::kSecond, s);
  g.setU32(G::kNanoseconds, ns);
  return g;
}

// The left shift drops bits 29-31 and brings bit 28 to the sign position; the arithmetic right
// shift then extends that sign. With lo 13, 0x7FFE006E becomes 0xFFF00370 and then -16.
int32_t bnrData(uint32_t word, int lo) { return static_cast<int32_t>(word << 3) >> (3 + lo); }

// Halves go up: 300 ms becomes 400 ms and 900 ms becomes the next second, while 99999999 ns falls
// back to 0. The carry has to run through second, minute, hour, day and month into the year.
TEST(A743Time, RoundsToTheNearestFifthOfASecondWithCarries) {
  struct Case {
    uint16_t y; uint8_t mo, d, h, mi, s; uint32_t ns;
    // The r fields are the expected result for the inputs above them.
    uint16_t ry; uint8_t rmo, rd, rh, rmi, rs; uint32_t rns;
  };
  const Case cases[] = {
      {2025, 12, 31, 23, 59, 59, 950000000, 2026, 1, 1, 0, 0, 0, 0},         // into the new year
      {2023, 2, 28, 23, 59, 59, 900000000, 2023, 3, 1, 0, 0, 0, 0},          // no leap day
      {2024, 2, 28, 23, 59, 59, 900000000, 2024, 2, 29, 0, 0, 0, 0},         // leap day
      {2024, 6, 10, 12, 30, 15, 300000000, 2024, 6, 10, 12, 30, 15, 400000000},
      {2024, 6, 10, 12, 30, 15, 99999999, 2024, 6, 10, 12, 30, 15, 0},
  };
  for (const Case& c : cases) {
    rt::GpsData g = fix(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns);
    avionics::A743RoundTime(g);
    EXPECT_EQ(g.u16(G::kYear), c.ry);
    EXPECT_EQ(g.u8(G::kMonth), c.rmo);
    EXPECT_EQ(g.u8(G::kDay), c.rd);
    EXPECT_EQ(g.u8(G::kHour), c.rh);
    EXPECT_EQ(g.u8(G::kMinute), c.rmi);
    EXPECT_EQ(g.u8(G::kSecond), c.rs);
    EXPECT_EQ(g.u32(G::kNanoseconds), c.rns) << c.y << "-" << int(c.mo) << "-" << int(c.d);
  }
  rt::GpsData noTime = fix(2024, 6, 10, 12, 30, 15, 950000000);
  // With no valid time the fix must stay as it is; these 950 ms would otherwise have carried into
  // the next second.
  noTime.setU32(G::kTimeValid, 0);
  avionics::A743RoundTime(noTime);
  EXPECT_EQ(noTime.u32(G::kNanoseconds), 950000000u);
}

// The block is indexed by position, in the order of kA743Labels. Each input is chosen so that its
// scaled value can be checked by hand, including rounding, sign and clamping.
TEST(A743Block, WordsWorkedByHand) {
  rt::GpsData g = fix(2026, 1, 1, 13, 45, 30, 0);
  g.setF32(G::kVelNorth, -1.0f);
  g.setF32(G::kVelEast, 2.0f);           // 2 x 1.943844 / 0.125 = 31.1 -> 31
  g.setF32(G::kAltitudeFt, 200000.0f);   // clamped
  g.setF32(G::kHeightFt, -100.0f);       // -800
  g.setU16(G::kTrueTrack, 900);          // 90 degrees -> 16384
  g.setF32(G::kGroundSpeedKt, 100.0f);   // 800
  g.setI32(G::kLat, 1 << 29);            // 45 N
  g.setU8(G::kSatsTracked, 17);
  g.setU8(G::kSatsVisible, 9);
  g.setU32(G::kVpl, 70);                 // 35 m vertical: 35 / 0.3048 x 8 = 918.6 -> 919 (1/8 ft)
  g.setU16(G::kEpu, 10);                 // 10 m horizontal: 10 x 16384 / 1852 = 88.5 -> 88
  const auto w = avionics::A743BuildBlock(g, true);
  ASSERT_EQ(w.size(), 25u);
  EXPECT_EQ(w[14], 0x60000000u | 919u << 10 | 0x7Au) << "136, the vertical figure of merit";
  EXPECT_EQ(w[18], 0x60000000u | 88u << 10 | 0xE5u) << "247, the horizontal figure of merit";
  EXPECT_EQ(w[24], 0x60002CFFu);                      // 377
  // -1 m/s x 1.943844 / 0.125 = -15.55, rounded to -16.
  EXPECT_EQ(w[16], 0x7FFE006Eu);                      // 166, -16
  EXPECT_EQ(bnrData(w[16], 13), -16);
  EXPECT_EQ(bnrData(w[17], 13), 31);
  // 200000 ft x 8 = 1600000 exceeds 20 bits, so the value stops at 2^20 - 1. Without the clamp it
  // would run into the sign bit.
  EXPECT_EQ(w[2] & 0x1FFFFF00u, 0x0FFFFF00u);         // 076, 1048575
  EXPECT_EQ(bnrData(w[11], 8), -800);
  // In bits 13-28, 180 degrees is 32768, so 90 degrees is half of that.
  EXPECT_EQ(bnrData(w[5], 13), 16384);
  EXPECT_EQ(bnrData(w[8], 13), 800);
  EXPECT_EQ(bnrData(w[6], 8), 262144);
  // Year digits are at bits 14 and 10, month units at 18 and day units at 23: 2 << 14 | 6 << 10 |
  // 1 << 18 | 1 << 23 = 0x00849800, plus the label 0x0D.
  EXPECT_EQ(w[19], 0x0084980Du);                      // 260: 26, 01, 01 in BCD, SSM 0
  // 125: 30 s = 5 tenths of a minute, 45 and 13 in BCD; label 125 = 0b01010101 reversed = 0xAA.
  EXPECT_EQ(w[20], 0xAAu | (5u << 10) | (0x45u << 14) | (0x13u << 22));
  // 273: tracked 17 = 0b10001 (bit 4 in bit 10, low 1 in 15-18), visible 9 in 19-22.
  EXPECT_EQ(w[0] & ~0xFFu, (1u << 10) | (1u << 11) | (1u << 13) | (1u << 15) | (9u << 19));
  // 140: 0.5 s -> 524500; an unrounded 0.9999999 s stays below the sign bit at the top code.
  EXPECT_EQ(avionics::A743BuildBlock(fix(2026, 1, 1, 0, 0, 0, 500000000), true)[21] >> 8 & 0x1FFFFFu, 524500u);
  // 0.5 s as 524500 means about 1049000 steps a second, more than 2^20 - 1 = 1048575, so a
  // fraction close to a whole second needs the clamp. Building a block doesn't round the time;
  // that is left to A743RoundTime.
  EXPECT_EQ(avionics::A743BuildBlock(fix(2026, 1, 1, 0, 0, 0, 999999999), true)[21] >> 8 & 0x1FFFFFu, 0xFFFFFu);
  // Not usable: BNR words with SSM 0, BCD words with SSM 1; the identifier keeps SSM 3.
  const auto bad = avionics::A743BuildBlock(g, false);
  EXPECT_EQ(bad[16] & 0x60000000u, 0u);
  EXPECT_EQ(bad[19] & 0x60000000u, 0x20000000u);
  EXPECT_EQ(bad[24], 0x60002CFFu);
}

// A recording "ARINC743" device.
std::vector<uint32_t>& written() {
  // The driver entries are plain functions without access to the fixture, so what they record
  // lives in statics. SetUp must clear it, or words from one test would count in the next.
  static std::vector<uint32_t> words;
  return words;
}
bool& opens() {
  static bool ok = true;
  return ok;
}
uint32_t deviceOpen(uint32_t, rt::CioReceiveCallback, rt::CioStatus* status) {
  *status = opens() ? rt::CIO_OK : rt::CIO_OPEN_ERROR;
  // The handle is 1 even when the open fails: the status alone carries the failure.
  return 1;
}
void deviceWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  // Each word is its own four-byte write, so a block arrives as 25 writes.
  EXPECT_EQ(length, 4u);
  written().push_back(rt::rdU32(static_cast<const uint8_t*>(buffer), 0));
  *status = rt::CIO_OK;
}

// Runs the output on a virtual clock. The context lives as long as the fixture, so the counter and
// last fraction carry over from one update to the next within a test.
class A743Output : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::setSched(&sched);
    written().clear();
    opens() = true;
  }
  // The scheduler is shut down first, while it is still installed, and the global pointer is
  // cleared before the member it points to is destroyed.
  void TearDown() override {
    sched.shutdown();
    rt::cioReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  // The driver has to be registered before A743Start, which needs to find the device by name. A
  // test that wants the open to fail must therefore clear opens() before calling this.
  void start() {
    sched.runExclusive([this] {
      rt::cioInit();
      rt::cioRegisterDriver("ARINC743", 0, deviceOpen, nullptr, nullptr, nullptr, deviceWrite, nullptr);
      avionics::A743Start(ctx);
    });
  }
  bool update(const rt::GpsData& g) {
    bool sent = false;
    sched.runExclusive([&] { sent = avionics::A743OnGpsUpdated(ctx, g, true); });
    return sent;
  }
  rt::Scheduler sched{rt::ClockMode::Virtual};
  avionics::A743Context ctx;
};

// Each fix is 30 ms late, as 0.23 s, and rounding brings it back to 0.2 s. Fixes 0, 5 and 10 round
// to a whole second, giving three blocks of 25 words.
TEST_F(A743Output, FiveFixesASecondSendOnTheWholeSecond) {
  start();
  std::vector<int> sentAt;
  for (int i = 0; i < 15; ++i) {  // 12:00:00.0 .. 12:00:02.8 by 0.2 s, slightly late
    const uint32_t ns = static_cast<uint32_t>(i % 5) * 200000000u + 30000000u;
    if (update(fix(2024, 6, 10, 12, 0, static_cast<uint8_t>(i / 5), ns))) sentAt.push_back(i);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{0, 5, 10}));
  ASSERT_EQ(written().size(), 75u);
  for (size_t i = 0; i < 25; ++i) EXPECT_EQ(written()[i] & 0xFFu, avionics::A429LabelBits(avionics::kA743Labels[i]));
  EXPECT_EQ(written()[24], 0x60002CFFu);
}

// The raw fraction is not zero in either fix. 950 ms rounds up to a whole second and is sent, and
// the block must carry the rounded date, not 31 December.
TEST_F(A743Output, RoundingDecidesTheSend) {
  start();
  EXPECT_FALSE(update(fix(2024, 6, 10, 12, 0, 0, 300000000)));  // 0.4 s
  EXPECT_TRUE(update(fix(2025, 12, 31, 23, 59, 59, 950000000)));
  ASSERT_EQ(written().size(), 25u);
  EXPECT_EQ(written()[19], 0x0084980Du);  // 1 January 2026
  EXPECT_EQ(written()[23] & ~0xFFu, 0x60000000u | (1u << 10));  // 00:00:00, time valid
}

// The fraction stays at 0.4 s, so a whole second never comes and the count of signals has to
// trigger the send. Signal 0 sends nothing, then signals 1 to 5 and 6 to 10 each end in one.
TEST_F(A743Output, FrozenTimeSendsEveryFifthSignal) {
  start();
  std::vector<int> sentAt;
  for (int i = 0; i < 11; ++i)
    if (update(fix(2024, 6, 10, 12, 0, 0, 400000000))) sentAt.push_back(i);
  EXPECT_EQ(sentAt, (std::vector<int>{5, 10}));
}

// These fixes are on a whole second and would be sent if the device had opened. The bookkeeping in
// the context must go on without it.
TEST_F(A743Output, NoDeviceWritesNothingButKeepsCounting) {
  opens() = false;
  start();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(update(fix(2024, 6, 10, 12, 0, 0, 0)));
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(ctx.counter, 0);  // five signals: back to 0
  EXPECT_EQ(ctx.lastFraction, 0u);
}

}  // namespace
