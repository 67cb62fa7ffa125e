// The ARINC 743 output process run on a thread of its own, driven by the position process's
// update signal five times a second with a GPS time that advances 0.2 s each time; its instances,
// each with a context of its own, and the signals that find none.
#include "avionics/p_a743.h"

#include <gtest/gtest.h>

#include <set>

#include "avionics_env.h"
#include "runtime/process_ids.h"

namespace {

using G = rt::GpsData;

class A743Process : public avtest::ProcessEnv {
 protected:
  static constexpr rt::ProcessId kPositi = 0x270001;
  void SetUp() override {
    transmitters = {"ARINC743"};
    boot(avionics::kA743ProcType, avionics::A743ProcCreate, avionics::A743ProcMain, {});
  }
  void TearDown() override {
    ProcessEnv::TearDown();
    avionics::A743Reset();
  }
  void beforeCreate() override { rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore, G::kBytes, 0); }
  // One fix at `ns` nanoseconds past 12:00:`second`.
  void fix(uint8_t second, uint32_t ns, rt::ProcessId to = rt::kA743Process) {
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
    send(rt::A743_SIG_GPS_UPDATED, kPositi, {}, to);
    run(200);
  }
  rt::ProcessId start() {
    rt::ProcessId pid = 0;
    sched.runExclusive([&] { pid = avionics::A743ProcStart(); });
    sched.runUntilIdle();
    return pid;
  }
  const avionics::A743Context* instance(uint16_t n) {
    const avionics::A743Context* c = nullptr;
    sched.runExclusive([&] { c = avionics::A743Instance(n); });
    return c;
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
  send(rt::A743_SIG_GPS_UPDATED, kPositi, {}, rt::kA743Process);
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

TEST_F(A743Process, EachInstanceHasAContextOfItsOwn) {
  const avionics::A743Context* first = instance(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->state, 1u) << "the created instance ran its start";
  EXPECT_EQ(first->pid, 0x250001u);
  EXPECT_EQ(start(), 0x250002u);
  const avionics::A743Context* second = instance(2);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->state, 1u);
  EXPECT_EQ(avionics::A743SlotAt(2).instance, 2);
  // A whole second addressed to instance 2 goes out from it alone.
  fix(10, 50000000, 0x250002);
  ASSERT_EQ(words().size(), 1u * avionics::kA743Words);
  EXPECT_EQ((words()[23] >> 11) & 0x3Fu, 10u) << "the second instance reads the GPS data too";
  EXPECT_EQ(static_cast<int32_t>(words()[16] << 3) >> 16, -16);
  EXPECT_EQ(second->blocksSent, 1u);
  EXPECT_EQ(second->lastFraction, 0u);
  EXPECT_EQ(first->blocksSent, 0u);
  EXPECT_EQ(first->counter, 0) << "instance 1 saw nothing";
  EXPECT_EQ(second->counter, 1);
}

TEST_F(A743Process, TheEleventhStartFailsAndLeavesTheTenAlone) {
  std::set<rt::ProcessId> pids = {0x250001};
  for (int i = 0; i < 9; ++i) pids.insert(start());
  ASSERT_EQ(pids.size(), 10u);
  EXPECT_EQ(*pids.begin(), 0x250001u);
  EXPECT_EQ(*pids.rbegin(), 0x25000Au);
  const long blocks = rt::g2s_live();
  const int reports = rt::errReportCount();
  EXPECT_EQ(start(), 0u);
  EXPECT_EQ(rt::g2s_live(), blocks) << "no signal 1 for an instance that does not exist";
  EXPECT_EQ(rt::errReportCount(), reports);
  EXPECT_EQ(avionics::A743SlotAt(0).context, nullptr);
  for (uint16_t n = 1; n <= 10; ++n) {
    ASSERT_NE(instance(n), nullptr) << n;
    EXPECT_EQ(instance(n)->state, 1u) << n;
    EXPECT_EQ(avionics::A743SlotAt(n).instance, n);
  }
}

TEST_F(A743Process, ASignalForAnInstanceThatDoesNotExistIsDropped) {
  // 7 has no context; 12 lands on slot 1 (12 modulo 11), which holds instance 1.
  for (rt::ProcessId to : {0x250007u, 0x25000Cu}) {
    const long blocks = rt::g2s_live();
    const int traces = rt::dbgTraceCount();
    fix(10, 50000000, to);
    EXPECT_EQ(rt::g2s_live(), blocks) << std::hex << to;
    EXPECT_EQ(rt::dbgTraceCount(), traces + 1) << std::hex << to;
    EXPECT_EQ(words().size(), 0u) << std::hex << to;
  }
  EXPECT_EQ(instance(1)->counter, 0);
  fix(11, 50000000, 0x250001);
  EXPECT_EQ(words().size(), 1u * avionics::kA743Words) << "instance 1 runs on";
}

}  // namespace
