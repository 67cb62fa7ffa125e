// The ARINC 429 output of the whole unit with a transmitter behind "ARINC429_TX1" (the unit has
// none): the output process finds it, and from the start-up's end sends the unit's own position,
// ground speed and equipment words on their schedule. Without a transmitter the process ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "avionics/p_gamaef.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "runtime/cio.h"
#include "runtime/device_config.h"
#include "runtime/port/scheduler.h"
#include "support/signal_recorder.h"

namespace {

using sim::SimDriver;

struct Sent {
  uint64_t ms;
  uint32_t word;
};
std::mutex sentLock;
std::vector<Sent> sent;

uint32_t txOpen(uint32_t, rt::CioReceiveCallback, rt::CioStatus* st) {
  *st = rt::CIO_OK;
  return 0;
}
void txWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* st) {
  *st = length == 4 ? rt::CIO_OK : rt::CIO_WRITE_ERROR;
  if (length != 4) return;
  uint32_t w;
  std::memcpy(&w, buffer, 4);
  std::lock_guard<std::mutex> lock(sentLock);
  sent.push_back({rt::sched()->nowMs(), w});
}

// Labels in bus order, by hand.
constexpr uint32_t kL310 = 0x13, kL311 = 0x93, kL312 = 0x53, kL377 = 0xFF, kL012 = 0x50;

class ArincOutput : public ::testing::Test {
 protected:
  // `rows`: device configuration rows written over the rows of the same transmitter or receiver
  // before the unit reads them (as the installation's configuration names them).
  static sim::SimOptions options(bool transmitter, std::vector<std::pair<const char*, const char*>> rows = {}) {
    {
      std::lock_guard<std::mutex> lock(sentLock);
      sent.clear();
    }
    sim::SimOptions o;
    if (transmitter)
      o.registerDevices = [rows] {
        rt::cioRegisterDriver("ARINC429_TX1", 0, txOpen, nullptr, nullptr, nullptr, txWrite, nullptr);
        for (const auto& [device, text] : rows) {
          char* row = rt::DeviceConfigFindRow(device);
          ASSERT_NE(row, nullptr) << device;
          std::memset(row, 0, rt::kDeviceConfigRowWidth);
          std::strncpy(row, text, rt::kDeviceConfigRowWidth - 1);
        }
      };
    return o;
  }
  // The words of a label written in [fromMs, fromMs + forMs).
  static std::vector<Sent> words(uint32_t label, uint64_t fromMs = 0, uint64_t forMs = UINT64_MAX / 2) {
    std::lock_guard<std::mutex> lock(sentLock);
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if ((s.word & 0xFFu) == label && s.ms >= fromMs && s.ms < fromMs + forMs) out.push_back(s);
    return out;
  }
  static double degrees(uint32_t word) { return (static_cast<int32_t>(word << 3) >> 11) * 180.0 / 1048576.0; }
};

TEST_F(ArincOutput, TheUnitsPositionGoesOutOnTheTransmitter) {
  testsupport::SignalRecorder rec;
  SimDriver d(options(true));
  ASSERT_TRUE(sim::passStartUp(d)) << "the sample database has not been built";
  map::SimSettings s;
  s.lat = 46.8;
  s.lon = 7.5;
  s.speed = 0.0;
  ASSERT_TRUE(d.setSim(s));
  d.wait(5'000);
  const auto pos = d.position();
  ASSERT_TRUE(pos) << "no position published";
  const uint64_t from = d.nowMs();
  d.wait(1'000);

  const avionics::GamaefData* st = nullptr;
  d.firmware().scheduler().runExclusive([&] { st = &avionics::GamaefState(); });
  EXPECT_EQ(st->tx[0].kind, avionics::GAMA_ARINC429);
  EXPECT_EQ(st->tx[1].kind, avionics::GAMA_NONE);
  // The start-up's indicator tests and its end, and the message process's annunciator state.
  for (uint32_t n : {7u, 8u, 41u, 20u}) EXPECT_FALSE(rec.sent(n, avionics::kGamaefProcType).empty()) << n;
  EXPECT_EQ(st->selfTest, 0u);

  // Each second: 312 every tick, 310 and 311 every 200 ms, 377 once.
  EXPECT_EQ(words(kL312, from, 1000).size(), 20u);
  const auto lat = words(kL310, from, 1000), lon = words(kL311, from, 1000);
  ASSERT_EQ(lat.size(), 5u);
  ASSERT_EQ(lon.size(), 5u);
  EXPECT_EQ(lat[1].ms - lat[0].ms, 200u);
  EXPECT_EQ(lat.back().word & 0x60000000u, 0x60000000u) << "a usable fix";
  EXPECT_NEAR(degrees(lat.back().word), pos->lat, 180.0 / 1048576.0);
  EXPECT_NEAR(degrees(lon.back().word), pos->lon, 180.0 / 1048576.0);
  EXPECT_NEAR(pos->lat, 46.8, 1e-3);
  const auto id = words(kL377, from, 1000);
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(id[0].word, 0x600008FFu);
}

TEST_F(ArincOutput, WithoutATransmitterTheProcessEnds) {
  SimDriver d(options(false));
  d.wait(5'000);
  int state = -1, inUse = -1;
  d.firmware().scheduler().runExclusive([&] {
    state = avionics::GamaefProc().state;
    inUse = avionics::GamaefProc().inUse;
  });
  EXPECT_EQ(state, 0);
  EXPECT_EQ(inUse, 0);
  EXPECT_TRUE(words(kL377).empty());
}


// The installation's configuration reaches the running unit: the transmitter's SDI is that of its
// configuration row. The ground speed's BCD word carries the tenths of the speed as the unit holds
// it.
TEST_F(ArincOutput, ConfiguredSdiAndTheGroundSpeedsTenths) {
  SimDriver d(options(true, {{"A429_TX0", "[ARINC429_TX1]:A429_TX0      Port=0, Speed=Lo, SDI=2"}}));
  ASSERT_TRUE(sim::passStartUp(d)) << "the sample database has not been built";
  map::SimSettings s;
  s.lat = 46.8;
  s.lon = 7.5;
  s.speed = 4.2;
  ASSERT_TRUE(d.setSim(s));
  d.wait(5'000);
  const uint64_t from = d.nowMs();
  d.wait(1'000);
  const auto id = words(kL377, from, 1000);
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(id[0].word, 0x60000AFFu) << "SDI 2 in bits 8-9";
  // 012: 4.2 kt as hundreds, tens, units, tenths 0, 0, 4, 2 in bits 22-25, 18-21, 14-17, 10-13.
  const auto speed = words(kL012, from, 1000);
  ASSERT_FALSE(speed.empty());
  EXPECT_EQ(speed.back().word & 0x03FFFC00u, 4u << 14 | 2u << 10) << std::hex << speed.back().word;
}

}  // namespace
