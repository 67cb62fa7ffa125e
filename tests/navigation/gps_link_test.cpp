// The GPS receiver link on byte buffers: commands framed byte for byte, messages received one byte
// at a time and decoded into the record, the time-out task's rounds, the SBAS upkeep, the console
// and the shutdown. Recording drivers stand behind the port; no task runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "navigation/gps_link.h"
#include "navigation/p_navexe.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/console.h"
#include "runtime/device_config.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

namespace {

using G = rt::GpsData;
using Bytes = std::vector<uint8_t>;

// One write that reached a recording driver: which of the two devices took it, and a copy of its
// bytes.
struct Written {
  std::string device;
  Bytes bytes;
};
// The drivers are plain function pointers and cannot reach the fixture, so their log lives in this
// one function-local static. It outlasts each test, which is why SetUp clears it.
std::vector<Written>& writes() {
  static std::vector<Written> w;
  return w;
}
// The callback is given no device name, so each device gets its own instance: 0 records as "Hi", 1
// as "Lo". The bytes are copied, so the log does not depend on the caller's buffer, and the status
// is OK so that the link sees a successful write.
template <int Which>
void portWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  writes().push_back({Which == 0 ? "Hi" : "Lo", Bytes(p, p + length)});
  *status = rt::CIO_OK;
}

// A frame as the receiver sends it, checksum worked out here.
Bytes frame(const char* id, const Bytes& payload) {
  // The two '@' are left out of the checksum, which starts from the two identifier letters and is
  // XORed with each payload byte. An empty payload therefore gives just the XOR of the letters:
  // "Wc" gives 0x57 ^ 0x63 = 0x34.
  Bytes f = {'@', '@', static_cast<uint8_t>(id[0]), static_cast<uint8_t>(id[1])};
  uint8_t sum = static_cast<uint8_t>(id[0] ^ id[1]);
  for (uint8_t b : payload) {
    f.push_back(b);
    sum ^= b;
  }
  f.push_back(sum);
  f.push_back('\r');
  f.push_back('\n');
  return f;
}
// Appends the low `width` bytes of v, most significant first: 258 with width 2 gives 01 02.
// Negative values must be cast to the unsigned type of the same width by the caller, as the
// longitude and the vertical speed are below.
void be(Bytes& b, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A "Wt" solution: 47.5 N, 8.25 W, 500 m above the ellipsoid, the given speed and track.
Bytes solution(uint16_t speedCms, uint16_t track, uint8_t status = 0) {
  // The payload is 41 bytes and the order of the pushes is its layout. The latitude starts at
  // payload offset 11, which the out-of-range case patches by position, so a field added before it
  // would move that patch to the wrong bytes.
  Bytes p;
  p.push_back(3);    // month
  p.push_back(14);   // day
  be(p, 2026, 2);
  p.push_back(12);
  p.push_back(34);
  p.push_back(56);
  be(p, 250000000, 4);
  // Angles travel in milliarcseconds, 3,600,000 to the degree: 47.5 * 3600000 = 171000000, and
  // -8.25 * 3600000 = -29700000.
  be(p, static_cast<uint32_t>(171000000), 4);               // 47.5 degrees
  be(p, static_cast<uint32_t>(static_cast<int32_t>(-29700000)), 4);  // -8.25 degrees
  be(p, 50000, 4);  // cm
  be(p, 0, 4);
  be(p, speedCms, 2);
  be(p, track, 2);
  be(p, static_cast<uint16_t>(static_cast<int16_t>(-50)), 2);
  p.push_back(status);
  be(p, 0x1111, 2);
  be(p, 0x2222, 2);
  p.push_back(0x33);
  be(p, 0, 2);
  return frame("Wt", p);
}

// A "Wc" status message: the 32-bit status word, then a 32-bit address that appears in the text of
// the fault report.
Bytes receiverStatus(uint32_t word, uint32_t address) {
  Bytes p;
  be(p, word, 4);
  be(p, address, 4);
  return frame("Wc", p);
}

// Sets the link up on a virtual clock and drives it by direct calls. Bytes go in through feed,
// time-out rounds through tick, and results come out of the write log, the process queues, the
// record and the console text. The helpers that touch the link do so inside the scheduler's
// exclusive section.
class GpsLink : public ::testing::Test {
 protected:
  // The order matters: the runtime is reset first, then the common data, the queues and the
  // drivers are put in place, and GpsInit comes last because it needs them. The hook sits just
  // before it, so a derived fixture can change the configuration after its reset and before the
  // link reads it.
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::diagnosticsReset();
    rt::ConsoleReset();
    rt::DeviceConfigReset();
    rt::setSched(&sched);
    writes().clear();
    console.clear();
    rt::ConsoleSetSink([this](const char* t) { console += t; });
    sched.runExclusive([this] {
      rt::cioInit();
      rt::IndicatorDriversRegister();
      rt::CommonDataInit();
      for (rt::ProcessId p : {rt::kPositiProcess, rt::kMsgProcess, rt::kInfoProcess})
        rt::osQueueCreate("q", rt::processQueue(p), 1000, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::cioRegisterDriver("InternalGPS_Hi", 0, nullptr, nullptr, nullptr, nullptr, portWrite<0>, nullptr);
      rt::cioRegisterDriver("InternalGPS_Lo", 0, nullptr, nullptr, nullptr, nullptr, portWrite<1>, nullptr);
      beforeInit();
      nav::GpsReset();
      nav::GpsInit();
    });
  }
  // Blocks still waiting are taken off the queues and freed while the queues exist; osReset has to
  // come after that. The console sink holds `this`, so it is removed before the fixture goes away.
  void TearDown() override {
    sched.shutdown();
    for (rt::ProcessId p : {rt::kPositiProcess, rt::kMsgProcess, rt::kInfoProcess}) signals(p);
    rt::osQueueDrain(nav::kGpsRxQueue, [](const rt::QWord*, uint32_t) {});
    nav::GpsReset();
    rt::ConsoleSetSink(nullptr);
    rt::ConsoleReset();
    rt::cioReset();
    rt::osReset();
    rt::DeviceConfigReset();
    rt::setSched(nullptr);
  }
  // Hook for derived fixtures, called after the device configuration is reset and before GpsInit.
  virtual void beforeInit() {}

  // Stands in for the receive task: each byte goes to the link's receive step with a success
  // status, so a message may be cut or joined at any point between calls.
  void feed(const Bytes& bytes) {
    sched.runExclusive([&] {
      for (uint8_t b : bytes) nav::GpsRxStep(rt::OS_SUCCESS, b);
    });
  }
  // One round is 200 ms of virtual time and one call of the time-out step, so 5 rounds make a
  // second and 30 make 6 seconds.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      sched.advance(200);
      sched.runExclusive([] { nav::GpsTimeoutTick(); });
    }
  }
  // The signals waiting for a process (whole blocks, taken off its queue).
  std::vector<Bytes> signals(rt::ProcessId to) {
    std::vector<Bytes> out;
    sched.runExclusive([&] {
      rt::QWord w = 0;
      // A queue entry is one word holding the address of a signal block. The block is copied by
      // its own size and then freed, so a second call returns only what was posted since the
      // first.
      while (rt::osQueueReceive(rt::processQueue(to), 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        auto* s = reinterpret_cast<uint8_t*>(w);
        out.emplace_back(s, s + rt::g2s_size(s));
        rt::g2s_free(s);
      }
    });
    return out;
  }
  // Returns a copy taken in the exclusive section; a test must call it again to see later changes.
  G record() {
    G g{};
    sched.runExclusive([&] { g = nav::GpsLinkRecord(); });
    return g;
  }
  nav::GpsLinkView state() {
    nav::GpsLinkView v;
    sched.runExclusive([&] { v = nav::GpsLinkState(); });
    return v;
  }
  // Runs a call into the link in the exclusive section, for the tests that use its functions
  // directly.
  template <class F>
  void unit(F fn) {
    sched.runExclusive(fn);
  }
  // The identifiers of what was written, in order.
  std::string ids() const {
    // Bytes 2 and 3 of a frame, after the two '@', are its identifier.
    std::string s;
    for (const Written& w : writes()) s += std::string(w.bytes.begin() + 2, w.bytes.begin() + 4) + " ";
    return s;
  }

  // Virtual time moves only when a test advances it, which makes the one-second and six-second
  // rules exact.
  rt::Scheduler sched{rt::ClockMode::Virtual};
  std::string console;
};

TEST_F(GpsLink, CommandsAreFramedByteForByte) {
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing. In the first case
    // 258 goes out as 00 00 01 02, and 'A' ^ 'd' = 0x25, ^ 0x01 ^ 0x02 = 0x26.
    void (*send)();
    Bytes expected;
  } cases[] = {
      {[] { nav::GpsSetInitLat(258); }, {0x40, 0x40, 0x41, 0x64, 0x00, 0x00, 0x01, 0x02, 0x26, 0x0D, 0x0A}},
      {[] { nav::GpsRequestStatus(); }, {0x40, 0x40, 0x57, 0x63, 0x34, 0x0D, 0x0A}},
      // 'A'^'c' = 0x22, ^3 = 0x21, ^14 = 0x2F, ^0x07 = 0x28, ^0xEA = 0xC2
      {[] { nav::GpsSetDate(2026, 3, 14); }, {0x40, 0x40, 'A', 'c', 3, 14, 0x07, 0xEA, 0xC2, 0x0D, 0x0A}},
      // -100 cm is FF FF FF 9C, height type 1: 'A'^'f' = 0x27, ^FF^FF^FF = 0xD8, ^0x9C = 0x44, ^1 = 0x45
      {[] { nav::GpsSetInitHeight(-100); }, {0x40, 0x40, 'A', 'f', 0xFF, 0xFF, 0xFF, 0x9C, 1, 0x45, 0x0D, 0x0A}},
      // Any non-zero flag is 255 with the mode 65535: 'W'^'A' = 0x16 ^ FF ^ FF ^ FF = 0xE9
      {[] { nav::GpsSetSbas(3, 1); }, {0x40, 0x40, 'W', 'A', 0xFF, 0xFF, 0xFF, 0xE9, 0x0D, 0x0A}},
  };
  for (const Case& c : cases) {
    writes().clear();
    unit(c.send);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].bytes, c.expected);
    EXPECT_EQ(writes()[0].device, "Hi");
  }
}

TEST_F(GpsLink, BaudCodesFollowTheReceiversTable) {
  // Zero and negative rates get code 14, the same as 38400, and 230400 shares code 16 with 115200.
  const std::pair<int32_t, int> cases[] = {{4800, 5},  {9600, 7},   {19200, 11}, {38400, 14}, {57600, 15},
                                           {115200, 16}, {230400, 16}, {600, 1},    {0, 14},     {-9600, 14}};
  for (const auto& [rate, code] : cases) EXPECT_EQ(nav::GpsBaudCode(rate), code) << rate;
  EXPECT_EQ(state().highRate, 38400);
  EXPECT_EQ(state().lowRate, 9600);
  EXPECT_EQ(state().baudCode, 14);
}

// The configuration gives a rate the receiver cannot have: the link keeps its defaults.
class GpsLinkBadRates : public GpsLink {
  void beforeInit() override {
    for (const char* device : {"InternalGPS_Hi", "InternalGPS_Lo"}) {
      char* row = rt::DeviceConfigFindRow(device);
      ASSERT_NE(row, nullptr);
      char* baud = std::strstr(row, "Baud=");
      // Exactly 11 characters are overwritten, without a terminating zero, so the rest of the row
      // stays readable and its fields stay where they were.
      std::memcpy(baud, "Baud=-600, ", 11);
    }
  }
};
TEST_F(GpsLinkBadRates, AnUnusableConfiguredRateGivesTheDefaults) {
  EXPECT_EQ(state().highRate, 38400);
  EXPECT_EQ(state().lowRate, 9600);
  EXPECT_EQ(state().baudCode, 14);
}

TEST_F(GpsLink, TheFirstGoodMessageSendsTheConfigurationInOrder) {
  sched.advance(500);
  feed(receiverStatus(0x13, 0));
  EXPECT_EQ(ids(), "Cj AF Wt Wx Wm Wh Bd AH Wb WA Yl ");
  // The payloads stand in the same order as the identifiers above. Four header bytes and three
  // closing bytes (checksum, CR, LF) are cut off each frame before the comparison.
  const Bytes payloads[] = {{}, {0, 50}, {0, 10}, {0, 50}, {0, 10}, {1}, {1}, {6}, {0, 0, 7}, {0, 0, 1}, {0, 1}};
  ASSERT_EQ(writes().size(), std::size(payloads));
  for (size_t i = 0; i < writes().size(); ++i) {
    const Bytes& w = writes()[i].bytes;
    EXPECT_EQ(Bytes(w.begin() + 4, w.end() - 3), payloads[i]) << i;
  }
  EXPECT_EQ(state().linkState, 3);
  EXPECT_EQ(state().lock, 2);
  // Until the receiver identifies itself the sequence is repeated, at most once a second.
  writes().clear();
  // 500 ms after the first sequence nothing is sent; another 600 ms makes 1100 ms, past the
  // one-second limit, and the 11 commands go out again.
  sched.advance(500);
  feed(receiverStatus(0x13, 0));
  EXPECT_TRUE(writes().empty());
  sched.advance(600);
  feed(receiverStatus(0x13, 0));
  EXPECT_EQ(writes().size(), 11u);
}

TEST_F(GpsLink, AReceiverFaultIsReportedOnItsThirdStatusMessage) {
  // Four faulty words give a single report, so the fourth does not repeat it.
  for (int i = 0; i < 4; ++i) feed(receiverStatus(0x100, 0x1234));
  auto posts = signals(rt::kMsgProcess);
  std::vector<Bytes> slot12;
  // A message signal has a 10-byte header; byte 10 is the message number, byte 12 is 1 to set and
  // 0 to clear, and three text fields start at 13, 55 and 97, 42 bytes apart.
  for (const Bytes& s : posts)
    if (s[10] == 12) slot12.push_back(s);
  ASSERT_EQ(slot12.size(), 1u);
  EXPECT_EQ(slot12[0][12], 1);  // set
  EXPECT_STREQ(reinterpret_cast<const char*>(&slot12[0][13]), "Code: 00000100");
  EXPECT_STREQ(reinterpret_cast<const char*>(&slot12[0][55]), "Addr: 00001234");
  EXPECT_STREQ(reinterpret_cast<const char*>(&slot12[0][97]), "");
  EXPECT_EQ(record().u32(G::kReceiverStatus), 0x100u);
  // A good word resets the count: two faults more are not yet reported.
  feed(receiverStatus(0x13, 0));
  EXPECT_EQ(state().faultCount, 0);
  feed(receiverStatus(0x200, 0));
  feed(receiverStatus(0x200, 0));
  // The earlier report was already taken off the queue, so a message 12 found here could only come
  // from the two new faults.
  for (const Bytes& s : signals(rt::kMsgProcess)) EXPECT_NE(s[10], 12);
  // Bits 0 and 1 raise message 13 once, and clear it once.
  EXPECT_EQ(record().u32(G::kSelfTestGood), 1u);
}

TEST_F(GpsLink, SelfTestBitsRaiseAndClearMessage13) {
  feed(receiverStatus(0x21, 0));  // bit 5: self test failed; bit 0: message 13
  // Bit 0 is still set but message 13 is already raised, so this adds no second "+". The next word
  // clears the bit and gives the "-".
  feed(receiverStatus(0x01, 0));
  feed(receiverStatus(0x00, 0));
  EXPECT_EQ(record().u32(G::kSelfTestGood), 1u);
  std::string actions;
  for (const Bytes& s : signals(rt::kMsgProcess))
    if (s[10] == 13) actions += s[12] ? "+" : "-";
  EXPECT_EQ(actions, "+-");
}

TEST_F(GpsLink, AOneBitChecksumErrorDropsTheFrameAndInvalidatesThePosition) {
  Bytes bad = receiverStatus(0x100, 0x1234);
  // The third byte from the end is the checksum, so the identifier and payload are intact and only
  // the check can reject the frame.
  bad[bad.size() - 3] ^= 0x01;
  feed(bad);
  EXPECT_EQ(record().u32(G::kReceiverStatus), 0u) << "not decoded";
  EXPECT_TRUE(writes().empty()) << "no configuration on a bad frame";
  // A bad frame moves the counter straight to 6, so the very next round posts an invalid record.
  // From a start at 0, silence takes six rounds to get there.
  EXPECT_EQ(state().timeoutCounter, 6);
  tick();
  const auto fixes = signals(rt::kPositiProcess);
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(rt::rdU32(fixes[0].data(), 10 + G::kValid), 0u);
  EXPECT_EQ(rt::rdU32(fixes[0].data(), 10 + G::kCommLost), 1u);
}

TEST_F(GpsLink, UnknownIdentifiersAndNoiseAreSkipped) {
  // The lone '@' before the good frame makes three in a row, "@@@Wc". The receiver must keep
  // looking for the identifier after the extra one, or it would lose the good frame.
  Bytes stream = {'@', '@', 'Z', 'z', 1, 2, 3, '@', 'x', '@'};
  const Bytes good = receiverStatus(0x00000100, 7);
  stream.insert(stream.end(), good.begin(), good.end());
  feed(stream);
  EXPECT_EQ(record().u32(G::kReceiverStatus), 0x100u);
}

TEST_F(GpsLink, SolutionsAreDecodedAndTheSixthIsTheFirstValid) {
  // 101 cm/s is just under the speed threshold, and track 900 is 90.0 degrees, which the sixth
  // message's velocity components depend on.
  for (int i = 0; i < 5; ++i) {
    feed(solution(101, 900));
    EXPECT_EQ(record().u32(G::kValid), 0u) << i;
  }
  G g = record();
  // Below 102 cm/s every speed field is 0.
  for (uint32_t off = G::kGroundSpeedCms; off < G::kGroundSpeedKt; ++off) EXPECT_EQ(g.u8(off), 0) << off;
  EXPECT_FLOAT_EQ(g.f32(G::kGroundSpeedKt), 0.0f);
  feed(solution(1000, 1800));
  g = record();
  EXPECT_EQ(g.u32(G::kValid), 1u);
  EXPECT_EQ(g.u32(G::kPositionValid), 1u);
  EXPECT_EQ(g.u8(G::kSolutionBits) & 0x80, 0x80);
  EXPECT_EQ(g.i32(G::kLatMas), 171000000);
  // 47.5 degrees and -8.25 degrees in Semicircles (2^31 / 180 a degree), truncated.
  EXPECT_NEAR(g.i32(G::kLat), 47.5 * 2147483648.0 / 180.0, 1.0);
  EXPECT_NEAR(g.i32(G::kLon), -8.25 * 2147483648.0 / 180.0, 1.0);
  EXPECT_EQ(g.u8(G::kLatDeg), 47);
  EXPECT_EQ(g.u8(G::kLatMin), 30);
  EXPECT_EQ(g.u8(G::kLatHemisphere), 'N');
  EXPECT_EQ(g.u16(G::kLonDeg), 8);
  EXPECT_EQ(g.u8(G::kLonMin), 15);
  EXPECT_EQ(g.u8(G::kLonHemisphere), 'W');
  EXPECT_EQ(g.u16(G::kYear), 2026);
  EXPECT_EQ(g.u8(G::kMonth), 3);
  EXPECT_EQ(g.u8(G::kDay), 14);
  EXPECT_EQ(g.u8(G::kHour), 12);
  EXPECT_EQ(g.u32(G::kTimeValid), 1u);
  // 1000 cm/s is 10 m/s, hence 19.438 knots and 36 km/h.
  EXPECT_EQ(g.u16(G::kGroundSpeedCms), 1000);
  EXPECT_NEAR(g.f32(G::kGroundSpeedKt), 19.4384449, 1e-4);
  EXPECT_NEAR(g.f32(G::kGroundSpeedKmh), 36.0, 1e-4);
  // The components use the track held before this message: 90.0 degrees, all east.
  EXPECT_NEAR(g.f32(G::kVelNorth), 0.0, 1e-4);
  EXPECT_NEAR(g.f32(G::kVelEast), 10.0, 1e-4);
  EXPECT_EQ(g.u16(G::kTrueTrack), 1800);
  EXPECT_FLOAT_EQ(g.f32(G::kHeightM), 500.0f);
  EXPECT_NEAR(g.f32(G::kHeightFt), 1640.415, 1e-2);
  EXPECT_EQ(static_cast<int16_t>(g.u16(G::kVertVelRaw)), -50);
  EXPECT_NEAR(g.f32(G::kVertVelMetric), -1.0, 1e-6);
  // The two words are stored in the opposite order to their arrival: 0x1111 comes first in the
  // message and ends in the second field.
  EXPECT_EQ(g.u16(G::kSolutionA), 0x2222);
  EXPECT_EQ(g.u16(G::kSolutionB), 0x1111);
  EXPECT_EQ(g.u8(G::kSolutionC), 0x33);
  // A position word beyond a half turn (a receiver's garbage) is held at the Semicircles' limits,
  // not wrapped to the other hemisphere.
  Bytes wild = solution(1000, 1800);
  // Skips 4 header bytes and 11 payload bytes to reach the latitude and makes it 7F FF FF FF, the
  // largest positive 32-bit value.
  for (int i = 0; i < 4; ++i) wild[4 + 11 + i] = i == 0 ? 0x7F : 0xFF;
  // The checksum is rebuilt from zero over the identifier and payload; without this the frame
  // would be dropped and the limit never tried.
  wild[wild.size() - 3] = 0;
  for (size_t i = 2; i < wild.size() - 3; ++i) wild[wild.size() - 3] ^= wild[i];
  feed(wild);
  EXPECT_EQ(record().i32(G::kLatMas), 0x7FFFFFFF);
  EXPECT_EQ(record().i32(G::kLat), 0x7FFFFFFF);
  // Status bit 2 makes the solution invalid again.
  feed(solution(1000, 1800, 0x04));
  EXPECT_EQ(record().u32(G::kValid), 0u);
}

TEST_F(GpsLink, TheIntegrityMessagePostsTheRecordOnce) {
  // Six solutions are needed before the position counts as valid, so the posted record can show
  // its valid flags set.
  for (int i = 0; i < 6; ++i) feed(solution(1000, 100));
  Bytes p = {8};      // phase
  be(p, 556, 2);      // HAL
  be(p, 50, 2);       // VAL
  // With this bit set the HPL is read from payload offset 12, value 60, and not from offset 8,
  // value 111.
  p.push_back(0x10);  // S: bit 4 (HPL at j 12)
  be(p, 0, 2);
  be(p, 111, 2);      // HPL when bit 4 is clear
  be(p, 80, 2);       // VPL
  be(p, 60, 2);       // HPL when bit 4 is set
  be(p, 42, 2);       // EPU, half-metres
  be(p, 0xAAAA, 2);
  be(p, 0xBBBB, 2);
  be(p, 0, 2);
  feed(frame("Wm", p));
  const auto fixes = signals(rt::kPositiProcess);
  ASSERT_EQ(fixes.size(), 1u);
  // 10 header bytes and the 420-byte record. EPU 42 arrives in half-metres and is stored as 21.
  ASSERT_EQ(fixes[0].size(), 430u);
  const uint8_t* r = fixes[0].data() + 10;
  EXPECT_EQ(r[G::kIntegrityPhase], 8);
  EXPECT_EQ(rt::rdU16(r, G::kHal), 556);
  EXPECT_EQ(rt::rdU32(r, G::kHpl), 60u);
  EXPECT_EQ(rt::rdU32(r, G::kVpl), 80u);
  EXPECT_EQ(rt::rdU16(r, G::kEpu), 21);
  EXPECT_EQ(rt::rdU32(r, G::kIntegrityOk), 1u);
  EXPECT_EQ(rt::rdU32(r, G::kPositionValid), 1u);
  EXPECT_EQ(rt::rdU16(r, G::kIntegrityA), 0xAAAA);
  // After posting, the group flags are cleared; the position's own flag stays.
  EXPECT_EQ(record().u32(G::kPositionValid), 0u);
  EXPECT_EQ(record().u32(G::kValid), 1u);
  EXPECT_EQ(record().u8(G::kSolutionBits) & 0x80, 0);
}

TEST_F(GpsLink, TheIdentificationIsPrintedAsAWholeTextOfAtMost285Characters) {
  // Two leading bytes and 285 characters of text. The version fields lie at text offsets 78 and
  // 106, hence the added 2, and are copied without their terminating zeros so that the text is not
  // cut short.
  Bytes p(287, 'x');
  p[0] = p[1] = 0;
  const char* major = "  3";
  const char* minor = " 12 7";
  std::memcpy(&p[2 + 78], major, 3);
  std::memcpy(&p[2 + 106], minor, 5);
  feed(frame("Cj", p));
  EXPECT_EQ(console.size(), 285u) << "the text ends at its own end, not past it";
  EXPECT_EQ(console.substr(0, 3), "xxx");
  EXPECT_TRUE(state().cjReceived);
  ASSERT_FALSE(writes().empty());
  const Bytes& last = writes().back().bytes;
  EXPECT_EQ(std::string(last.begin() + 2, last.begin() + 4), "Wc") << "the status is asked for";
}

TEST_F(GpsLink, ChannelsHealthSbasAndRaimAnswersAreTaken) {
  // Channel groups are 8 bytes each from offset 11, and they fill the channels downwards: group 0
  // goes to channel 14, group 1 to channel 13.
  Bytes x(132, 0);
  x[9] = 9;
  x[10] = 7;
  // Group 0 fills channel 14: satellite 21, status 5, level 44, flags 0x01020304.
  const Bytes group = {21, 5, 44, 1, 2, 3, 4, 0};
  std::copy(group.begin(), group.end(), x.begin() + 11);
  x[11 + 8 + 1] = 3;  // group 1 (channel 13) searching
  x[131] = 0;
  feed(frame("Wx", x));
  Bytes h(92, 0);
  // This entry names satellite 21, which channel 14 holds from the "Wx" message before it, so the
  // elevation and azimuth appear in that channel. The azimuth is 0x010E = 270.
  h[1] = 21;
  h[4] = 45;
  h[5] = 0x01;
  h[6] = 0x0E;  // 270
  feed(frame("Wh", h));
  Bytes y;
  be(y, 821, 2);
  be(y, 2, 2);
  be(y, 3, 2);
  // The same answer is fed twice to show that an unchanged one does not post message 41 again.
  feed(frame("Yl", y));
  feed(frame("Yl", y));
  feed(frame("WA", {0, 0, 1}));
  Bytes cl(29, 0);
  cl[0] = 1;
  cl[2] = 0x07;
  cl[3] = 0xEA;
  cl[28] = 200;
  feed(frame("Cl", cl));

  const G g = record();
  EXPECT_EQ(g.u8(G::kSatsVisible), 9);
  EXPECT_EQ(g.u8(G::kSatsTracked), 7);
  const uint8_t* ch = g.channel(14);
  EXPECT_EQ(ch[G::kChNumber], 21);
  EXPECT_EQ(ch[G::kChStatus], 5);
  EXPECT_EQ(ch[G::kChLevel], 44);
  EXPECT_EQ(rt::rdU32(ch, G::kChFlags), 0x01020304u);
  EXPECT_EQ(rt::rdU16(ch, G::kChElevation), 45);
  EXPECT_EQ(rt::rdU16(ch, G::kChAzimuth), 270);
  EXPECT_EQ(rt::rdU32(ch, G::kChKnown), 1u);
  EXPECT_EQ(g.u8(G::kChannelsTracking), 1);
  EXPECT_EQ(g.u8(G::kChannelsSearching), 1);
  EXPECT_EQ(g.u32(G::kSbasNotInUse), 0u);
  EXPECT_EQ(static_cast<int16_t>(g.u16(G::kHealthA)), 821);
  EXPECT_EQ(g.u8(G::kSbasMode), 1);
  int health = 0;
  for (const Bytes& s : signals(rt::kMsgProcess)) health += s[10] == 41;
  EXPECT_EQ(health, 1) << "posted once";
  const auto raim = signals(rt::kInfoProcess);
  ASSERT_EQ(raim.size(), 1u);
  // 10 header bytes and the 29-byte payload. The year at payload offset 2 is read at 12, and the
  // last four payload bytes, 25 to 28, are read as one number, 200; both have been turned from the
  // wire's byte order.
  ASSERT_EQ(raim[0].size(), 39u);
  EXPECT_EQ(rt::rdU32(raim[0].data(), 0), 0u);  // sender 0
  EXPECT_EQ(rt::rdU32(raim[0].data(), 4), 4u);
  EXPECT_EQ(rt::rdU16(raim[0].data(), 12), 2026);
  EXPECT_EQ(rt::rdU32(raim[0].data(), 10 + 25), 200u);
}

TEST_F(GpsLink, SilencePostsEmptyRecordsAndOrdersARehuntEvery6Seconds) {
  unit([] { nav::GpsTimeoutTick(); });  // the task starts its counter at 5; here it is 0 at start
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_TRUE(signals(rt::kPositiProcess).empty());
  tick();
  auto fixes = signals(rt::kPositiProcess);
  ASSERT_EQ(fixes.size(), 1u);
  for (uint32_t off = 0; off < G::kBytes; ++off) {
    // The two flags are 32-bit words with the low byte first, so a value of 1 shows at the offset
    // itself and the three bytes after it are 0.
    const uint8_t expected = off == G::kCommLost || off == G::kSbasNotInUse ? 1 : 0;
    ASSERT_EQ(fixes[0][10 + off], expected) << off;
  }
  tick(23);
  EXPECT_FALSE(state().rehunt);
  tick();  // 30 rounds: 6 s
  EXPECT_TRUE(state().rehunt);
  EXPECT_STREQ(rt::lastTraceText(), "GPS Communications Timeout.");
  // Rounds 7 to 30 each post one empty record, 24 in all; the one from round 6 was taken above.
  EXPECT_EQ(signals(rt::kPositiProcess).size(), 24u);
}

TEST_F(GpsLink, SbasIsKeptAsTheUserSetIt) {
  rt::SysModeType mode{};
  rt::SysModeType store{};
  // The user has SBAS enabled, so the mode 0 requests below come from the inhibit alone.
  mode.enable_waas = 1;
  unit([&] {
    rt::ShareCommonData(rt::CD_SYSMODE, &mode, &store, sizeof mode, 0);
    rt::UpdateCommonData(rt::CD_SYSMODE);
    nav::GpsSetSbasInhibit(1);  // inhibited: the receiver is asked for mode 0
  });
  const Bytes modeZero = frame("WA", {0, 0, 0});
  const Bytes modeOne = frame("WA", {0, 0, 1});
  // Solutions keep coming, so the record is not emptied by the time-out rounds.
  auto round = [&](int n) {
    for (int i = 0; i < n; ++i) {
      feed(solution(1000, 0));
      tick();
    }
  };
  sched.advance(500);
  feed(solution(1000, 0));
  // Without this the solutions fed below would set off the 11-command configuration again each
  // second and spoil the write counts.
  feed(frame("Cj", Bytes(287, ' ')));  // identified: the configuration is not repeated
  writes().clear();
  round(1);  // the record still holds the start value 7
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].bytes, modeZero);
  // Four more rounds bring the time since the request to 800 ms; the fifth makes a full second and
  // the request is repeated.
  round(4);
  EXPECT_EQ(writes().size(), 1u);
  round(1);  // unconfirmed: again after a second
  EXPECT_EQ(writes().size(), 2u);
  feed(frame("WA", {0, 0, 0}));  // confirmed

  writes().clear();
  round(10);
  EXPECT_TRUE(writes().empty()) << ids();
  // The record now holds the confirmed mode 0 while the user's setting asks for 1, so the next
  // round sends the new mode.
  unit([] { nav::GpsSetSbasInhibit(0); });
  round(1);
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].bytes, modeOne);
}

TEST_F(GpsLink, TheConsoleCommands) {
  EXPECT_TRUE(rt::ConsoleHasCommand("gps"));
  unit([] { rt::ConsoleDispatch("gps HELP"); });
  EXPECT_NE(console.find("STATUS       ON/OFF        Turns Satellite Display On or Off"), std::string::npos);
  console.clear();
  unit([] { rt::ConsoleDispatch("gps MODE 3"); });
  EXPECT_EQ(console, "Issuing Mode Command 3 to GPS Engine.\r\n");
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].bytes, frame("WR", {3}));
  console.clear();
  unit([] { rt::ConsoleDispatch("gps SOL OFF"); });
  EXPECT_EQ(console, "Safety of Life Disabled\r\n");
  EXPECT_EQ(writes().back().bytes, frame("Wb", {0, 0, 0}));
  EXPECT_FALSE(state().safetyOfLife);
  console.clear();
  unit([] { rt::ConsoleDispatch("gps STATUS ON"); });
  EXPECT_TRUE(state().statusDisplay);
  unit([] { rt::ConsoleDispatch("gps"); });
  // The console text was not cleared after STATUS ON, so this also shows that command printed
  // nothing.
  EXPECT_EQ(console, "No Command.\r\n");
  console.clear();
  unit([] { rt::ConsoleDispatch("gps FOO"); });
  EXPECT_EQ(console, "\n\rCommand 'FOO' is not recognized - enter 'HELP' for help\n\r");
}

TEST_F(GpsLink, ShutdownClosesThePortAndSilencesTheLink) {
  unit([] { nav::GpsShutdown(); });
  EXPECT_EQ(rt::DiscreteState(19), 1);
  EXPECT_FALSE(state().portOpen);
  const int reports = rt::errReportCount();
  unit([] {
    nav::GpsSetMode(3);
    nav::GpsSetInitLat(1);
  });
  // 40 rounds are 8 seconds, well past both the sixth round, where an open link posts an empty
  // record, and the thirtieth, where it orders a rehunt.
  tick(40);
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(signals(rt::kPositiProcess).empty());
  EXPECT_EQ(rt::errReportCount(), reports) << "no write error after the shutdown";
}

// The navigation executive's side of the link: an RNAV approach with GPS guidance (HAL 40 m,
// VAL 50 m) flown on its leg 2 of 4, the receiver still on its en-route limits.
std::unique_ptr<nav::NavexeData> onApproach(uint32_t legPhase) {
  auto d = std::make_unique<nav::NavexeData>();
  d->plan.setApprType(1);
  d->plan.setLength(4);
  // Leg numbers count from 0: leg[2] is the active one, leg[3] the next and last.
  d->plan.setActiveLeg(2);
  for (int i = 0; i < 4; ++i) d->plan.leg[i].setPhase(legPhase);
  fp::ApprBlock a;
  a.hal = 40;
  a.val = 50;
  d->plan.setAppr(a);
  d->gps.setU16(G::kHal, 3703);
  d->gps.setU16(G::kVal, 0);
  return d;
}

TEST_F(GpsLink, WithVerticalGuidanceTheApproachAlertLimitsGoToTheReceiver) {
  // 'A' ^ 'I' = 0x08, ^ 0x00 ^ 0x28 = 0x20;  'W' ^ 'd' = 0x33, ^ 0x00 ^ 0x32 = 0x01.
  const Bytes hal = {0x40, 0x40, 'A', 'I', 0x00, 0x28, 0x20, 0x0D, 0x0A};
  const Bytes val = {0x40, 0x40, 'W', 'd', 0x00, 0x32, 0x01, 0x0D, 0x0A};
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t unavailable;
    uint16_t receiverHal, receiverVal;
    std::vector<Bytes> expected;
  } cases[] = {
      {"phase 8, both differ", nav::FM_APPROACH_VERT, 0, 3703, 0, {hal, val}},
      {"phase 8, the HAL already taken", nav::FM_APPROACH_VERT, 0, 40, 0, {val}},
      {"phase 8, both taken", nav::FM_APPROACH_VERT, 0, 40, 50, {}},
      {"phase 7", nav::FM_APPROACH, 0, 3703, 0, {}},
      {"phase 8, approach unavailable", nav::FM_APPROACH_VERT, 1, 3703, 0, {}},
  };
  // Each limit is compared with the receiver's own value and sent only if it differs, HAL before
  // VAL. The plan is built anew for each case, so none inherits another's state.
  for (const Case& c : cases) {
    auto d = onApproach(7);
    d->apprUnavailable = c.unavailable;
    d->gps.setU16(G::kHal, c.receiverHal);
    d->gps.setU16(G::kVal, c.receiverVal);
    writes().clear();
    unit([&] { nav::AlertLimitsUpdate(*d, c.mode); });
    ASSERT_EQ(writes().size(), c.expected.size()) << c.name << ": " << ids();
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(writes()[i].bytes, c.expected[i]) << c.name;
  }
}

TEST_F(GpsLink, OnATerminalLegTheReceiverWorksToTheApproachIntegrity) {
  // 'A' ^ 'H' = 0x09, ^ 0x07 = 0x0E.
  const Bytes phase7 = {0x40, 0x40, 'A', 'H', 0x07, 0x0E, 0x0D, 0x0A};
  struct Case {
    const char* name;
    uint32_t activePhase, nextPhase;  // navigation phases of the active leg and the next
    uint32_t segmentPhase;            // of the last sequencing request
    uint8_t receiverPhase;
    bool terminal;
  } cases[] = {
      {"no phase, next no phase", fp::PH_NPD, fp::PH_NPD, fp::SEG_END, 6, true},
      {"no phase, next en route, not at the leg's end", fp::PH_NPD, fp::PH_ENR, 0, 6, true},
      {"no phase, next en route, at the leg's end", fp::PH_NPD, fp::PH_ENR, fp::SEG_END, 6, false},
      {"no phase, receiver already at 7", fp::PH_NPD, fp::PH_NPD, 0, 7, true},
      {"no phase, receiver at 8", fp::PH_NPD, fp::PH_NPD, 0, 8, true},
      {"en-route leg", fp::PH_ENR, fp::PH_NPD, 0, 6, false},
      {"approach leg", fp::PH_APR, fp::PH_NPD, 0, 6, false},
  };
  for (const Case& c : cases) {
    auto d = onApproach(7);
    d->plan.leg[2].setBasePhase(c.activePhase);
    d->plan.leg[3].setBasePhase(c.nextPhase);
    d->seqMsg.phase = c.segmentPhase;
    d->gps.setU8(G::kIntegrityPhase, c.receiverPhase);
    writes().clear();
    bool terminal = false;
    unit([&] { terminal = nav::TerminalLegIntegrity(*d); });
    EXPECT_EQ(terminal, c.terminal) << c.name;
    // A receiver at phase 8 is also told to go to 7; only one already at 7 is left alone.
    const bool told = c.terminal && c.receiverPhase != 7;
    ASSERT_EQ(writes().size(), told ? 1u : 0u) << c.name << ": " << ids();
    if (told) {
      EXPECT_EQ(writes()[0].bytes, phase7) << c.name;
    }
  }
  // The last leg of the plan has no next leg: terminal when it has no phase.
  auto d = onApproach(7);
  d->plan.setActiveLeg(3);
  d->plan.leg[3].setBasePhase(fp::PH_NPD);
  // SEG_END with an en-route next leg gave false above. Here there is no leg[4] to look at, so the
  // leg stays terminal even at its end.
  d->seqMsg.phase = fp::SEG_END;
  d->gps.setU8(G::kIntegrityPhase, 5);
  writes().clear();
  bool terminal = false;
  unit([&] { terminal = nav::TerminalLegIntegrity(*d); });
  EXPECT_TRUE(terminal);
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].bytes, phase7);
}

TEST_F(GpsLink, TheExecutiveInhibitsSbasOnTheApproachLegsThatAskForIt) {
  struct Case {
    const char* name;
    uint32_t apprType, legPhase, disableWaas, blockPresent;
    // The provider is in the upper four bits: 0x50 is provider 5 and 0xF0 is provider 15.
    uint8_t provider;  // the data block's first byte
    bool inhibited;
  } cases[] = {
      {"intermediate leg, augmentation off", 1, 4, 1, 0, 0x00, true},
      {"initial leg, augmentation off", 1, 5, 1, 0, 0x00, true},
      {"missed approach leg", 1, 6, 1, 0, 0x00, true},
      {"vectors to final", 1, 8, 1, 0, 0x00, true},
      {"final leg, provider 5 not accepted", 1, 9, 0, 1, 0x50, true},
      {"final leg, provider 15 accepted", 1, 9, 0, 1, 0xF0, false},
      {"final leg, provider 5 but no data block", 1, 9, 0, 0, 0x50, false},
      {"approach leg (phase 7)", 1, 7, 1, 0, 0x00, false},
      {"en-route leg", 1, 2, 1, 0, 0x00, false},
      {"an ILS approach", 2, 4, 1, 0, 0x00, false},
  };
  for (const Case& c : cases) {
    auto d = onApproach(c.legPhase);
    d->plan.setApprType(c.apprType);
    // A copy of the block, so the changes take effect only when it is written back with setAppr.
    fp::ApprBlock a = d->plan.appr();
    a.disableWaas = c.disableWaas;
    a.dataBlockPresent = c.blockPresent;
    a.dataBlock[0] = c.provider;
    d->plan.setAppr(a);
    EXPECT_EQ(nav::SbasInhibited(*d), c.inhibited) << c.name;
  }
  // No active leg: nothing is inhibited.
  auto d = onApproach(4);
  d->plan.setActiveLeg(-1);
  EXPECT_FALSE(nav::SbasInhibited(*d));
}

}  // namespace
