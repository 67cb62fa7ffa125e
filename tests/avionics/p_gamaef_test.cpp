// The ARINC 429/GAMA output: the waypoint transfer blocks worked out by hand, and the process run
// on a thread of its own with recording transmitters: which transmitters open, the words of each
// kind's schedule and how often they go, the waypoint blocks in their ticks, and the self-test
// values sent until the start-up is done.
#include "avionics/p_gamaef.h"

#include <gtest/gtest.h>

#include <map>

#include "avionics_env.h"
#include "navigation/cdi_output.h"

namespace {

using avionics::GamaefBlock;

// Label bits in bus order, by hand (octal digits reversed over 8 bits).
constexpr uint32_t kL074 = 0x3C, kL075 = 0xBC, kL303 = 0xC3, kL304 = 0x23, kL305 = 0xA3, kL306 = 0x63,
                   kL307 = 0xE3, kL300 = 0x03, kL113 = 0xD2, kL173 = 0xDE, kL174 = 0x3E, kL222 = 0x49,
                   kL034 = 0x38, kL035 = 0xB8, kL100 = 0x02, kL371 = 0x9F, kL377 = 0xFF, kL116 = 0x72,
                   kL114 = 0x32;
constexpr uint32_t kSsm3 = 0x60000000u, kSsm1 = 0x20000000u;

uint32_t blockSum(const GamaefBlock& b) {
  uint32_t sum = 0;
  for (uint32_t w : b) sum += (w >> 8) & 0x1FFFFFu;
  return sum & 0x1FFFFFu;
}

TEST(GamaefBlocks, VorBlockWorkedByHand) {
  db::WptRec w;
  std::strcpy(w.ident, "ABC");
  w.lat = 1 << 29;     // 45 N: 2^29 / 2^11 = 262144
  w.lon = -(1 << 29);  // 45 W
  // F: bit 13 set, class bits 10-11 = 2; D: 3.0 degrees (30 tenths in bits 6 up), kind 1 (west).
  const GamaefBlock b = avionics::GamaefWaypointBlock(w, 2, 3, 0x2800, 30 << 6 | 1 << 4);
  EXPECT_EQ(b[0], 0x600267C3u);  // 303: 7, class 6 (VOR), sequence 2
  EXPECT_EQ(b[1], 0x70E14123u);  // 304: 'A' 'B' 'C'
  EXPECT_EQ(b[2], 0x681020A3u);  // 305: three blanks after a three-letter identifier
  EXPECT_EQ(b[3], 0x64000063u);  // 306
  EXPECT_EQ(b[4], 0x7C0000E3u);  // 307: -262144 in 21 bits
  EXPECT_EQ(b[5], 0x6BFD4003u);  // 300: bit 14, -3 (0xFD), bit 24, bit 25, class 01
  EXPECT_EQ(b[6] & 0xE00000FFu, kSsm3 | kL113);
  EXPECT_EQ(blockSum(b), 0u);
  // East declination is not negated; kinds 0 and 3 give none.
  EXPECT_EQ((avionics::GamaefWaypointBlock(w, 2, 3, 0x2800, 30 << 6 | 2 << 4)[5] >> 16) & 0xFFu, 3u);
  EXPECT_EQ((avionics::GamaefWaypointBlock(w, 2, 3, 0x2800, 30 << 6 | 3 << 4)[5] >> 16) & 0xFFu, 0u);
  // A negative flags word clears bit 14; another type of waypoint has no 300 data.
  EXPECT_EQ(avionics::GamaefWaypointBlock(w, 2, 3, -1, 0)[5] & (1u << 14), 0u);
  const GamaefBlock apt = avionics::GamaefWaypointBlock(w, 1, 1, 0, 0);
  EXPECT_EQ(apt[0], 0x60017700u | kL303);  // class 7, sequence 1
  EXPECT_EQ(apt[5], kSsm1 | kL300);
  EXPECT_EQ(blockSum(apt), 0u);
}

TEST(GamaefBlocks, FixedBlocksAndTheirChecksums) {
  const GamaefBlock a = avionics::GamaefFixedBlock(true), b = avionics::GamaefFixedBlock(false);
  EXPECT_EQ(a[0], kSsm3 | 1u << 25 | 1u << 16 | 5u << 12 | 7u << 8 | kL303);
  EXPECT_EQ(b[0], kSsm3 | 2u << 16 | 5u << 12 | 7u << 8 | kL303);
  for (const GamaefBlock* k : {&a, &b}) {
    EXPECT_EQ((*k)[1], kSsm3 | 0x20u << 22 | 0x20u << 15 | 0x20u << 8 | kL304);
    EXPECT_EQ((*k)[2], kSsm3 | 0x20u << 22 | 0x20u << 15 | 0x20u << 8 | kL305);
    EXPECT_EQ((*k)[5], kSsm1 | kL300);
    EXPECT_EQ(blockSum(*k), 0u);
  }
  EXPECT_NE(a[4], b[4]) << "two positions";
}

class GamaefProcess : public avtest::ProcessEnv {
 protected:
  void start(std::vector<std::string> tx) {
    transmitters = std::move(tx);
    boot(avionics::kGamaefProcType, avionics::GamaefProcCreate, avionics::GamaefProcMain, {});
  }
  void beforeCreate() override {
    for (const auto& n : transmitters) avtest::setConfig(n, "SDI", 2);
  }
  static std::vector<uint32_t>& words(const std::string& n) { return avtest::dev().written[n]; }
  static std::map<uint32_t, int> countByLabel(const std::vector<uint32_t>& ws) {
    std::map<uint32_t, int> c;
    for (uint32_t w : ws) ++c[w & 0xFFu];
    return c;
  }
};

TEST_F(GamaefProcess, VorIlsTransmitterOnlyOnTheSecondPort) {
  start({"VORILS_TX2"});
  run(499);
  EXPECT_TRUE(words("VORILS_TX2").empty());
  run(1000);  // ticks at 500, 550 ... 1450: one second
  EXPECT_EQ(avionics::GamaefState().tx[0].kind, avionics::GAMA_NONE);
  EXPECT_EQ(avionics::GamaefState().tx[1].kind, avionics::GAMA_VORILS);
  const auto c = countByLabel(words("VORILS_TX2"));
  const std::map<uint32_t, int> expected = {{kL173, 20}, {kL174, 20}, {kL222, 10}, {kL034, 5},
                                            {kL035, 5},  {kL100, 5},  {kL371, 1},  {kL377, 1}};
  EXPECT_EQ(c, expected);
  // 377 on a VOR/ILS port without a localizer: bits 10-13 = 1, bits 14-17 = 1, SDI 2.
  for (uint32_t w : words("VORILS_TX2")) {
    if ((w & 0xFFu) == kL377) {
      EXPECT_EQ(w, kSsm3 | 1u << 14 | 1u << 10 | 2u << 8 | kL377);
    }
  }
}

TEST_F(GamaefProcess, GamaTransmitterSendsItsWaypointBlocks) {
  start({"GAMANOFP_TX1"});
  run(1499);
  const auto& ws = words("GAMANOFP_TX1");
  const auto& ts = avtest::dev().times["GAMANOFP_TX1"];
  std::size_t at074 = ws.size();
  for (std::size_t i = 0; i < ws.size(); ++i)
    if ((ws[i] & 0xFFu) == kL074) at074 = i;
  ASSERT_LT(at074 + 9, ws.size());
  EXPECT_EQ(ws[at074], kSsm3 | 1u << 9 | kL074);
  EXPECT_EQ(ws[at074 + 1], kSsm3 | 1u << 24 | 2u << 20 | 1u << 10 | kL075) << "no OBS leg";
  GamaefBlock a{};
  for (std::size_t i = 0; i < 7; ++i) a[i] = ws[at074 + 2 + i];
  const uint32_t order[7] = {kL303, kL304, kL305, kL306, kL307, kL300, kL113};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(a[i] & 0xFFu, order[i]);
  EXPECT_EQ(blockSum(a), 0u);
  EXPECT_EQ(ts[at074], 550u) << "phase20 = 1: the second tick";
  EXPECT_EQ(ts[at074 + 8], 550u);
  // Block B two ticks later.
  std::size_t atB = 0;
  for (std::size_t i = at074 + 9; i < ws.size() && !atB; ++i)
    if ((ws[i] & 0xFFu) == kL303) atB = i;
  ASSERT_NE(atB, 0u);
  EXPECT_EQ(ts[atB], 650u);
  EXPECT_EQ((ws[atB] >> 16) & 0x7Fu, 2u);
  // The port's SDI goes into the navigation words, and 377 is the GAMA equipment identifier.
  for (uint32_t w : ws) {
    if ((w & 0xFFu) == kL114) {
      EXPECT_EQ((w >> 8) & 3u, 2u);
    }
    if ((w & 0xFFu) == kL377) {
      EXPECT_EQ(w, kSsm3 | 2u << 10 | 2u << 8 | kL377);
    }
  }
}

TEST_F(GamaefProcess, SelfTestCrossTrackUntilTheStartUpIsDone) {
  start({"ARINC429_TX1"});
  auto last116 = [] {
    uint32_t w = 0;
    for (uint32_t x : words("ARINC429_TX1"))
      if ((x & 0xFFu) == kL116) w = x;
    return w;
  };
  run(600);
  EXPECT_EQ(last116() & 0x60000000u, kSsm1) << "self-test with the cross-track test flag 1";
  // The start-up's CDI test: 0.1 nm (1280000 / 1.28e7 x 128 nm), flag 0.
  send(avionics::kGamaefXtkTest, 0x010001, cat(cat(u32(1280000), u32(0)), {0}));
  run(100);
  uint32_t w = last116();
  EXPECT_EQ(w & 0x60000000u, kSsm3);
  EXPECT_EQ(static_cast<int32_t>(w << 3) >> 16, -3277) << "negated, 1/256 nm: -3276.8 away from zero";
  send(avionics::kGamaefStartupDone, 0x010001, {1});
  run(100);
  EXPECT_EQ(last116() & 0x60000000u, kSsm1) << "live data: no guidance";
  // 377 on an ARINC 429 port with SDI 2.
  int seen377 = 0;
  for (uint32_t x : words("ARINC429_TX1")) {
    if ((x & 0xFFu) == kL377) {
      ++seen377;
      EXPECT_EQ(x, 0x60000AFFu);
    }
  }
  EXPECT_EQ(seen377, 1) << "once a second";
}

TEST_F(GamaefProcess, WithoutTransmittersTheInstanceEnds) {
  start({});
  run(1000);
  EXPECT_EQ(avionics::GamaefProc().state, 0);
  EXPECT_EQ(avionics::GamaefProc().inUse, 0);
  EXPECT_EQ(avionics::GamaefState().ticks, 0u);
}

}  // namespace

namespace {

// The Active plan's navigation list as the flight-plan manager keeps it, set by hand: its active
// leg an OBS leg to a waypoint, or a track to fix.
void activeLeg(uint32_t type) {
  fp::FlightSlot* act = fp::GetFlight(fp::FP_ACT);
  fp::NavPlan& p = act->nav();
  p.setRevision(static_cast<uint8_t>(p.revision() + 1));
  p.setLength(2);
  p.setActiveLeg(1);
  p.leg[1].setType(type);
  db::WptRec w;
  std::strcpy(w.ident, "OBSPT");
  w.lat = 1 << 29;
  w.lon = 1 << 28;
  p.leg[1].setTo(w);
  fp::ReleaseFlight(act);
}

class GamaefPlan : public GamaefProcess {
 protected:
  void TearDown() override {
    GamaefProcess::TearDown();
    fp::FpReset();
  }
  // The 074 and 075 words and the 303, 304 and 305 words of block B sent in the last second.
  struct Seen {
    uint32_t w074 = 0, w075 = 0, b303 = 0, b304 = 0, b305 = 0;
  };
  Seen lastSecond() {
    const auto& ws = words("GAMANOFP_TX1");
    const auto& ts = avtest::dev().times["GAMANOFP_TX1"];
    Seen s;
    const uint64_t from = sched.nowMs() - 1000;
    for (std::size_t i = 0; i < ws.size(); ++i) {
      if (ts[i] <= from) continue;
      const uint32_t l = ws[i] & 0xFFu;
      if (l == kL074) s.w074 = ws[i];
      if (l == kL075) s.w075 = ws[i];
      if (l == kL303 && ((ws[i] >> 16) & 0x7Fu) == 2) {
        s.b303 = ws[i];
        s.b304 = ws[i + 1];
        s.b305 = ws[i + 2];
      }
    }
    return s;
  }
};

TEST_F(GamaefPlan, AnObsLegIsTransferredAsBlockB) {
  start({"GAMANOFP_TX1"});
  run(1500);
  EXPECT_EQ(lastSecond().w074, kSsm3 | 1u << 9 | kL074);
  sched.runExclusive([] { activeLeg(fp::NL_OB); });
  send(avionics::kGamaefPlanChanged, 0x170001);
  run(1000);
  Seen s = lastSecond();
  EXPECT_EQ(s.w074, kSsm3 | 1u << 20 | 1u << 9 | kL074) << "the OBS state changed";
  // Bit 9: the variation lookup at the plan change found no data (there is no database here).
  EXPECT_EQ(s.w075, kSsm3 | 2u << 24 | 2u << 20 | 1u << 10 | 1u << 9 | 1u << 8 | kL075);
  EXPECT_EQ(s.b303 & 0x7Fu << 16, 2u << 16);
  EXPECT_EQ(s.b304, kSsm3 | uint32_t('S') << 22 | uint32_t('B') << 15 | uint32_t('O') << 8 | kL304);
  EXPECT_EQ(s.b305, kSsm3 | uint32_t(' ') << 22 | uint32_t('T') << 15 | uint32_t('P') << 8 | kL305);
  run(1000);
  EXPECT_EQ(lastSecond().w074, kSsm3 | 1u << 9 | kL074) << "bit 20 once";
  // Back to a track to fix: the fixed block B, and the change flagged again.
  sched.runExclusive([] { activeLeg(fp::NL_TF); });
  send(avionics::kGamaefPlanChanged, 0x170001);
  run(1000);
  s = lastSecond();
  EXPECT_EQ(s.w074 & 1u << 20, 1u << 20);
  EXPECT_EQ(s.w075 & (1u << 8 | 0xFu << 24), 1u << 24);
  EXPECT_EQ(s.b304, kSsm3 | 0x20u << 22 | 0x20u << 15 | 0x20u << 8 | kL304);
}


// An approach active: the executive's two approach words in the CDI item reach the status words
// 261 and 275, and 275 bit 24 follows the plan header's one-byte leg index (the destination leg),
// not the active leg.
class GamaefApproach : public GamaefPlan {
 protected:
  void beforeCreate() override {
    GamaefPlan::beforeCreate();
    rt::ShareCommonData(rt::CD_CDI, cdi.b, cdiStore.b, sizeof cdi.b, 0);
  }
  void publishCdi(uint32_t angular, uint32_t ramping, uint8_t flags) {
    sched.runExclusive([&] {
      cdi.setU32(nav::CdiRecord::kAngular, angular);
      cdi.setU32(nav::CdiRecord::kRamping, ramping);
      cdi.b[nav::CdiRecord::kFlags] = flags;
      rt::UpdateCommonData(rt::CD_CDI);
    });
  }
  void destinationLeg(uint8_t index) {
    sched.runExclusive([index] {
      activeLeg(fp::NL_TF);
      fp::FlightSlot* act = fp::GetFlight(fp::FP_ACT);
      act->nav().head[fp::NavPlan::kParallelEnd] = index;
      fp::ReleaseFlight(act);
    });
    send(avionics::kGamaefPlanChanged, 0x170001);
  }
  static uint32_t last(uint32_t labelBits) {
    uint32_t w = 0;
    for (uint32_t x : words("GAMANOFP_TX1"))
      if ((x & 0xFFu) == labelBits) w = x;
    return w;
  }
  nav::CdiRecord cdi{}, cdiStore{};
};

TEST_F(GamaefApproach, StatusWordsCarryBothApproachFlagsAndTheHeadersLegIndex) {
  constexpr uint32_t kL261 = 0x8D, kL275 = 0xBD;
  start({"GAMANOFP_TX1"});
  send(avionics::kGamaefStartupDone, 0x010001, {1});
  destinationLeg(0);  // active leg 1, destination leg index 0
  publishCdi(1, 1, 0x80);
  run(1500);
  uint32_t w261 = last(kL261), w275 = last(kL275);
  ASSERT_NE(w261, 0u);
  ASSERT_NE(w275, 0u);
  EXPECT_EQ(w261 & 7u << 20, 7u << 20) << "bit 20 first flag, bits 21 and 22 second flag";
  EXPECT_EQ(w275 & (0xFu << 13 | 1u << 20), 1u << 13 | 1u << 15 | 1u << 20) << "13, 15, 20 set, 14 clear";
  EXPECT_EQ(w275 & 1u << 24, 0u) << "the header's leg index is 0, whatever the active leg";
  EXPECT_EQ(w275 & 1u << 28, 1u << 28) << "bit 7 of the item's flag byte";
  // The ramp word cleared (first flag only), the destination leg index 3, bit 7 clear.
  destinationLeg(3);
  publishCdi(1, 0, 0x20);
  run(1000);
  w261 = last(kL261);
  w275 = last(kL275);
  EXPECT_EQ(w261 & 7u << 20, 1u << 20);
  EXPECT_EQ(w275 & (0xFu << 13 | 1u << 20), 0u);
  EXPECT_EQ(w275 & 1u << 24, 1u << 24);
  EXPECT_EQ(w275 & 1u << 28, 0u);
}

}  // namespace
