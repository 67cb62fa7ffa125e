// The GPS receiver link end to end with a peer on pseudo-terminals that plays the receiver: the
// port at the high rate is "InternalGPS_Hi", at the low rate "InternalGPS_Lo" (one pty each, so the
// peer sees which rate the unit talks at). The test gives the receive and time-out tasks the
// threads the unit does not give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "driver/sim_driver.h"
#include "navigation/gps_link.h"
#include "navigation/p_positi.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/console.h"
#include "runtime/device_config.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "runtime/task_table.h"
#include "support/pty_device.h"

namespace {

using testsupport::PtyDevice;
using G = rt::GpsData;

// A frame as the receiver sends it; the checksum worked out here.
std::string frame(const char* id, const std::string& payload) {
  std::string f = std::string("@@") + id[0] + id[1] + payload;
  uint8_t sum = static_cast<uint8_t>(id[0] ^ id[1]);
  for (char c : payload) sum ^= static_cast<uint8_t>(c);
  return f + static_cast<char>(sum) + "\r\n";
}
std::string be(uint32_t v, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
  return s;
}
std::string solution() {
  return std::string("\x03\x0E", 2) + be(2026, 2) + std::string(3, '\0') + be(0, 4) + be(171000000, 4) +
         be(30000000, 4) + be(50000, 4) + be(0, 4) + be(5000, 2) + be(900, 2) + be(0, 2) + std::string(1, '\0') +
         be(0, 2) + be(0, 2) + std::string(3, '\0');
}
// "WY" with the baud code of 38400 (14): 'W' ^ 'Y' ^ 0 ^ 14 = 0.
const std::string kBaudCommand("@@WY\x00\x0E\x00\r\n", 9);

struct Fix {
  uint64_t ms;
  uint32_t valid, commLost;
};
std::mutex fixMutex;
std::vector<Fix> fixes;
void tap(const uint8_t* s, uint32_t size, rt::ProcessId) {
  if (rt::sigNumber(s) != nav::POSITI_SIG_GPS_FIX || size < 430) return;
  std::lock_guard<std::mutex> lock(fixMutex);
  fixes.push_back({rt::sched()->nowMs(), rt::rdU32(s, 10 + G::kValid), rt::rdU32(s, 10 + G::kCommLost)});
}

// What the unit wrote on one port, and when (to the 100 ms step in which it was read).
struct Heard {
  uint64_t ms;
  std::string device, bytes;
};

// The link alone on a virtual clock: kernel, character devices, common data and the two tasks.
class GpsLinkPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::ConsoleReset();
    rt::DeviceConfigReset();
    nav::GpsReset();
    {
      std::lock_guard<std::mutex> lock(fixMutex);
      fixes.clear();
    }
    rt::setSched(&sched);
    rt::g2s_set_tap(tap);
    sched.runExclusive([this] {
      rt::cioInit();
      rt::IndicatorDriversRegister();
      hi.registerDriver();
      lo.registerDriver();
      rt::CommonDataInit();
      for (rt::ProcessId p : {rt::kPositiProcess, rt::kMsgProcess, rt::kInfoProcess})
        rt::osQueueCreate("q", rt::processQueue(p), 1000, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      sysMode.enable_waas = 1;
      rt::ShareCommonData(rt::CD_SYSMODE, &sysMode, &sysModeStore, sizeof sysMode, 0);
      rt::UpdateCommonData(rt::CD_SYSMODE);
      rt::taskTableAddRow("GPS_RX");
      rt::taskTableAddRow("GPS_TO");
      nav::GpsInit();
    });
  }
  void TearDown() override {
    hi.stop();
    lo.stop();
    sched.shutdown();
    rt::g2s_set_tap(nullptr);
    for (rt::ProcessId p : {rt::kPositiProcess, rt::kMsgProcess, rt::kInfoProcess})
      rt::osQueueDrain(rt::processQueue(p), [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
    rt::osQueueDrain(nav::kGpsRxQueue, [](const rt::QWord*, uint32_t) {});
    nav::GpsReset();
    rt::ConsoleReset();
    rt::cioReset();
    rt::taskTableReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  // Lets `ms` of virtual time run in 100 ms steps, reading what the unit writes on both ports.
  void run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      sched.advance(100);
      listen();
    }
  }
  void listen() {
    for (PtyDevice* p : {&hi, &lo}) {
      const std::string got = p->receive(100000, 2);
      if (!got.empty()) heard.push_back({sched.nowMs(), p->name(), got});
    }
  }
  void peer(PtyDevice& device, const std::string& bytes) {
    ASSERT_TRUE(device.send(bytes)) << device.name();
    sched.advance(0);
    listen();
  }
  // The times at which a port got the frame `f`.
  std::vector<uint64_t> when(const std::string& device, const std::string& f) const {
    std::vector<uint64_t> out;
    for (const Heard& h : heard)
      for (size_t at = h.bytes.find(f); h.device == device && at != std::string::npos; at = h.bytes.find(f, at + 1))
        out.push_back(h.ms);
    return out;
  }
  std::vector<Fix> fixesSoFar() {
    std::lock_guard<std::mutex> lock(fixMutex);
    return fixes;
  }

  PtyDevice hi{"InternalGPS_Hi"}, lo{"InternalGPS_Lo"};
  rt::Scheduler sched{rt::ClockMode::Virtual};
  rt::SysModeType sysMode{}, sysModeStore{};
  std::vector<Heard> heard;
};

TEST_F(GpsLinkPeer, ASilentReceiverIsHuntedAtBothRatesWithGrowingWaits) {
  run(19000);
  // Hi at start, then Lo, Hi, Lo, Hi: each switch when a queue wait ends after the last switch
  // plus the wait (2000 ms twice at first, then 2400 twice).
  std::vector<std::pair<uint64_t, std::string>> switches;
  for (const char* d : {"InternalGPS_Hi", "InternalGPS_Lo"})
    for (uint64_t t : when(d, kBaudCommand)) switches.push_back({t, d});
  std::sort(switches.begin(), switches.end());
  ASSERT_EQ(switches.size(), 5u);
  const char* order[] = {"InternalGPS_Hi", "InternalGPS_Lo", "InternalGPS_Hi", "InternalGPS_Lo", "InternalGPS_Hi"};
  const uint64_t expected[] = {0, 4000, 8000, 12800, 17600};
  for (size_t i = 0; i < switches.size(); ++i) {
    EXPECT_EQ(switches[i].second, order[i]) << i;
    EXPECT_NEAR(static_cast<double>(switches[i].first), static_cast<double>(expected[i]), 150.0) << i;
  }
  EXPECT_GT(switches[3].first - switches[2].first, switches[2].first - switches[1].first + 600);
}

TEST_F(GpsLinkPeer, WithoutSolutionsAnEmptyRecordGoesOutEvery200ms) {
  run(2000);
  const std::vector<Fix> f = fixesSoFar();
  ASSERT_GE(f.size(), 9u);
  EXPECT_NEAR(static_cast<double>(f[0].ms), 200.0, 5.0);
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].valid, 0u);
    EXPECT_EQ(f[i].commLost, 1u);
    if (i > 0) {
      EXPECT_NEAR(static_cast<double>(f[i].ms - f[i - 1].ms), 200.0, 2.0);
    }
  }
  // SBAS is on in the settings and the record says off: "WA" mode 1 once a second.
  run(4000);
  const auto sbas = [&] {
    auto t = when("InternalGPS_Hi", frame("WA", std::string("\0\0\x01", 3)));
    auto l = when("InternalGPS_Lo", frame("WA", std::string("\0\0\x01", 3)));
    t.insert(t.end(), l.begin(), l.end());
    return t.size();
  }();
  EXPECT_GE(sbas, 5u);
  EXPECT_LE(sbas, 7u);
  EXPECT_TRUE(nav::GpsLinkState().rehunt) << "6 s without a solution";
}

TEST_F(GpsLinkPeer, AReceiverThatStopsSolvingIsHuntedAgainAfter6Seconds) {
  run(300);
  const size_t atStart = fixesSoFar().size();  // the empty record of the first 200 ms
  peer(hi, frame("Wt", solution()));
  ASSERT_EQ(when("InternalGPS_Hi", frame("Cj", "")).size(), 1u) << "configuration sent";
  peer(hi, frame("Cj", std::string(287, ' ')));
  for (int i = 0; i < 10; ++i) {
    peer(hi, frame("Wt", solution()));
    run(200);
  }
  const uint64_t lastSolution = sched.nowMs() - 200;
  EXPECT_EQ(fixesSoFar().size(), atStart) << "solutions keep the empty records away";
  // Status messages go on, solutions do not.
  while (sched.nowMs() < lastSolution + 8000 && when("InternalGPS_Lo", kBaudCommand).empty()) {
    peer(hi, frame("Wc", be(0x13, 4) + be(0, 4)));
    run(300);
  }
  const auto f = fixesSoFar();
  ASSERT_GT(f.size(), atStart);
  // Six rounds of 200 ms after the last solution (the rounds' phase: up to 200 ms less).
  EXPECT_GE(f[atStart].ms - lastSolution, 1000u);
  EXPECT_LE(f[atStart].ms - lastSolution, 1200u);
  EXPECT_EQ(f[atStart].commLost, 1u);
  const auto lowRate = when("InternalGPS_Lo", kBaudCommand);
  ASSERT_EQ(lowRate.size(), 1u);
  EXPECT_GE(lowRate[0], lastSolution + 6000);
  EXPECT_LE(lowRate[0], lastSolution + 7000);
}

TEST_F(GpsLinkPeer, AfterTheShutdownNothingMoreIsWritten) {
  run(300);
  peer(hi, frame("Wt", solution()));
  sched.runExclusive([] { nav::GpsShutdown(); });
  const size_t fixCount = fixesSoFar().size();
  heard.clear();
  run(10000);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(fixesSoFar().size(), fixCount);
  EXPECT_FALSE(hi.opened());
  int discrete = -1;
  sched.runExclusive([&] { discrete = rt::DiscreteState(19); });
  EXPECT_EQ(discrete, 1);
}

// In the whole unit the position process shuts the link down as the simulator starts: until then
// the link hunts for its receiver and keeps SBAS up on the port; afterwards it writes nothing.
TEST(GpsLinkInTheUnit, TheSimulatorShutsTheReceiverLinkDown) {
  PtyDevice hi{"InternalGPS_Hi"};
  sim::SimOptions o;
  o.registerDevices = [&] { hi.registerDriver(); };
  o.deviceTasks = {"GPS_RX", "GPS_TO"};
  sim::SimDriver d(o);
  int discrete = -1;
  bool console = false;
  for (int waited = 0; waited < 60 && discrete != 1; ++waited) {
    d.wait(1000);
    d.firmware().scheduler().runExclusive([&] {
      discrete = rt::DiscreteState(19);
      console = rt::ConsoleHasCommand("gps");
    });
  }
  ASSERT_EQ(discrete, 1);
  EXPECT_TRUE(console);
  EXPECT_FALSE(hi.opened());
  EXPECT_EQ(hi.drain(20).substr(0, kBaudCommand.size()), kBaudCommand) << "the link ran until then";
  d.wait(10000);
  EXPECT_TRUE(hi.drain(20).empty());
  hi.stop();
}

}  // namespace
