// The ARINC 743 output process run on a thread of its own, driven by the position process's
// update signal five times a second with a GPS time that advances 0.2 s each time.
#include "avionics/p_a743.h"

#include <gtest/gtest.h>

#include "avionics_env.h"

namespace {

using G = rt::GpsData;

class A743Process : public avtest::ProcessEnv {
 protected:
  static constexpr rt::ProcessId kPositi = 0x270001;
  void SetUp() override {
    transmitters = {"ARINC743"};
    boot(avionics::kA743ProcType, avionics::A743ProcCreate, avionics::A743ProcMain, {});
  }
  void beforeCreate() override { rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore, G::kBytes, 0); }
  // One fix at `ns` nanoseconds past 12:00:`second`.
  void fix(uint8_t second, uint32_t ns) {
    sched.runExclusive([&] {
      gps.setU32(G::kValid, 1);
      gps.setU32(G::kTimeValid, 1);
      gps.setU16(G::kYear, 2026);
      gps.setU8(G::kMonth, 1);
      gps.setU8(G::kDay, 1);
      gps.setU8(G::kHour, 12);
      gps.setU8(G::kSecond, second);
      gps.setU32(G::kNanoseconds, ns);
      gps.setF32(G::kVelNorth, -1.0f);
      rt::UpdateCommonData(rt::CD_GPS);
    });
    send(avionics::kGpsUpdatedSignal, kPositi, {}, avionics::kA743ProcId);
    run(200);
  }
  static std::vector<uint32_t>& words() { return avtest::dev().written["ARINC743"]; }
  G gps{};
  uint8_t gpsStore[G::kBytes] = {};
};

TEST_F(A743Process, OneBlockEachWholeSecond) {
  // Fixes 0.05 s past each fifth of a second: only the one near the whole second sends.
  const uint32_t offsets[] = {50000000, 250000000, 450000000, 650000000, 850000000};
  for (uint8_t s = 10; s < 13; ++s)
    for (uint32_t ns : offsets) fix(s, ns);
  ASSERT_EQ(words().size(), 3u * avionics::kA743Words);
  EXPECT_EQ(words()[24], 0x60002CFFu);                              // 377, the last word
  EXPECT_EQ(static_cast<int32_t>(words()[16] << 3) >> 16, -16);     // 166, north -1 m/s
  // 150, UTC: the seconds of each block (bits 11-16).
  for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ((words()[b * 25 + 23] >> 11) & 0x3Fu, 10u + b);
  // 23:59:59.95 on the last day of the year rounds into the next year, and the block goes.
  words().clear();
  sched.runExclusive([&] {
    gps.setU16(G::kYear, 2025);
    gps.setU8(G::kMonth, 12);
    gps.setU8(G::kDay, 31);
    gps.setU8(G::kHour, 23);
    gps.setU8(G::kMinute, 59);
    gps.setU8(G::kSecond, 59);
    gps.setU32(G::kNanoseconds, 950000000);
    rt::UpdateCommonData(rt::CD_GPS);
  });
  send(avionics::kGpsUpdatedSignal, kPositi, {}, avionics::kA743ProcId);
  ASSERT_EQ(words().size(), 25u);
  EXPECT_EQ(words()[19] & 0x1FFFFC00u, (0x26u << 10) | (0x01u << 18) | (0x01u << 23));  // 260: 26-01-01 BCD
}

TEST_F(A743Process, ATimeThatStandsStillSendsEveryFifthUpdate) {
  // 0.3 s rounds to 0.4 s, no whole second: the block goes when the counter comes round to 0
  // with the same fraction, at the 6th and the 11th update.
  for (int i = 0; i < 5; ++i) fix(10, 300000000);
  EXPECT_EQ(words().size(), 0u);
  fix(10, 300000000);
  EXPECT_EQ(words().size(), 1u * avionics::kA743Words);
  for (int i = 0; i < 5; ++i) fix(10, 300000000);
  EXPECT_EQ(words().size(), 2u * avionics::kA743Words);
}

}  // namespace
