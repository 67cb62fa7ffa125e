// The transponder driver on recording devices: what it writes, byte for byte, and what it makes of
// what the transponder sends. The expected frames and checksums were worked out by hand (byte sums
// of the characters, two's complements), not with the driver's own routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "radios/xpdr_driver.h"
#include "radios/xpdr_relay.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "support/signal_recorder.h"

namespace radio {
namespace {

constexpr uint32_t kMsgQueue = rt::processQueue(rt::kMsgProcess);
constexpr uint32_t kReader = 50;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

struct Wire {
  std::vector<std::string> port;   // writes to the transponder
  std::vector<std::string> xlink;  // writes to the cross-link
};
Wire& wire() {
  static Wire w;
  return w;
}
void portWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  wire().port.emplace_back(static_cast<const char*>(buffer), length);
  *status = rt::CIO_OK;
}
void xlinkWrite(const uint8_t* b, size_t n) { wire().xlink.emplace_back(reinterpret_cast<const char*>(b), n); }
void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

// A driver started on the device of one transponder type, with the message process's queue and a
// reader of item 1. The receive task gets no thread: the tests hand bytes to the receiver.
class XpdrDriver : public ::testing::TestWithParam<int> {
 protected:
  void start(const char* device) {
    rt::osReset();
    rt::cioReset();
    rt::diagnosticsReset();
    rt::setSched(&sched);
    wire() = Wire{};
    sched.runExclusive([&] {
      rt::cioInit();
      rt::IndicatorDriversRegister();
      rt::CommonDataInit();
      rt::osQueueCreate("msg", kMsgQueue, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::cioRegisterDriver(device, 0, nullptr, nullptr, nullptr, nullptr, portWrite, nullptr);
      XpdrDriverReset();
      XpdrCrossLinkWriteHook = xlinkWrite;
      initResult = XpdrInit(&type);
      rt::AccessCommonData(rt::CD_XPDR, kReader, item);
    });
  }
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(kMsgQueue, freeBlock);
    XpdrDriverReset();
    XpdrCrossLinkWriteHook = nullptr;
    rt::cioReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  template <class F>
  void unit(F fn) {
    sched.runExclusive(fn);
  }
  void feed(const std::string& b) {
    unit([&] {
      for (char c : b) XpdrRxByte(static_cast<uint8_t>(c));
    });
  }
  // Item 1 as a reader gets it: true when something new was published since the last look (the
  // reader's copy is marked first, and only a newer update overwrites it).
  bool fresh() {
    std::memset(item, 0xEE, sizeof item);
    unit([&] { rt::GetCommonData(rt::CD_XPDR, kReader); });
    return item[XpdrData::kMode] != 0xEE;
  }
  const XpdrData& rec() { return XpdrRecord(); }
  std::string all(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x;
    return s;
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  int type = -1, initResult = -1;
  uint8_t item[XpdrData::kBytes] = {};
};

TEST_F(XpdrDriver, WithoutAnyDeviceInitFindsNoTransponderAndStartsNoTask) {
  start("NOTHING");
  EXPECT_EQ(initResult, 0);
  EXPECT_TRUE(wire().port.empty());
}

TEST_F(XpdrDriver, TextTransponderIsSentItsSquawkInStandbyAtStartAndTheUnitsMessages) {
  start("XPDR");
  ASSERT_EQ(initResult, 1);
  EXPECT_EQ(type, XPDR_TEXT);
  ASSERT_EQ(wire().port.size(), 1u);
  EXPECT_EQ(wire().port[0], "#MD O,-,12006B\r");
  EXPECT_FALSE(XpdrPortOwner()) << "the port is given back after the first message";
  EXPECT_EQ(rt::DiscreteState(kXpdrDiscrete), 0);

  // Text output is off until enabled, and goes to the cross-link while the other unit owns the port.
  unit([] { XpdrSendAltitude(1500.0f); });
  EXPECT_TRUE(wire().xlink.empty());
  unit([] {
    XpdrEnableText();
    XpdrSendAltitude(-9981.0f);
  });
  ASSERT_EQ(wire().xlink.size(), 1u);
  EXPECT_EQ(wire().xlink[0], "#AL -09981T+00E7\r");

  wire() = Wire{};
  unit([] {
    XpdrTakePort();
    XpdrSendAltitude(1500.7f);  // whole feet
    const char digits[4] = {'7', '7', '0', '0'};
    EXPECT_EQ(XpdrSetMode('C', 'I', digits), 7700);
    XpdrRequestVersion();
    XpdrRequestState();  // nothing for the text protocol
    TkrSendSpeed(50.0f, 1);
  });
  EXPECT_EQ(rt::DiscreteState(kXpdrDiscrete), 1);
  EXPECT_EQ(wire().port, (std::vector<std::string>{"#AL +01500T+00D0\r", "#MD C,I,770086\r", "#SWCD\r"}));
  EXPECT_TRUE(wire().xlink.empty());
}

TEST_F(XpdrDriver, TextMessagesFromTheTransponderArePublished) {
  start("XPDR");
  feed("#AL +01500T+00D0\r");
  ASSERT_TRUE(fresh());
  float ft = 0, m = 0;
  std::memcpy(&ft, item + XpdrData::kAltitudeFt, 4);
  std::memcpy(&m, item + XpdrData::kAltitudeM, 4);
  EXPECT_EQ(ft, 1500.0f);
  EXPECT_NEAR(m, 457.2f, 0.01f);
  EXPECT_EQ(rt::rdU32(item, XpdrData::kAltitudeValid), 1u);

  feed("#AL -09981T+00E7\r");
  ASSERT_TRUE(fresh());
  EXPECT_EQ(rt::rdU32(item, XpdrData::kAltitudeValid), 0u) << "Possible Hardware Problem";

  // A reply field follows the squawk in a long MD message.
  feed("#MD A,-,123442CA\r");
  ASSERT_TRUE(fresh());
  EXPECT_EQ(item[XpdrData::kMode], 'A');
  EXPECT_EQ(item[XpdrData::kIdent], '-');
  EXPECT_EQ(rt::rdU16(item, XpdrData::kSquawk), 1234);
  EXPECT_EQ(item[XpdrData::kReply], 0x42);
  feed("#MD C,I,770086\r");
  ASSERT_TRUE(fresh());
  EXPECT_EQ(item[XpdrData::kMode], 'C');
  EXPECT_EQ(item[XpdrData::kIdent], 'I');
  EXPECT_EQ(rt::rdU16(item, XpdrData::kSquawk), 7700);
  EXPECT_EQ(item[XpdrData::kReply], 0);

  feed("#RC   257F\r");
  ASSERT_TRUE(fresh());
  EXPECT_EQ(rt::rdU16(item, XpdrData::kReplyCount), 25);
  feed("#C1 123,45B24\r");
  ASSERT_TRUE(fresh());
  EXPECT_EQ(item[XpdrData::kVersion], 12);
  EXPECT_EQ(item[XpdrData::kVersion + 1], 3);
  EXPECT_EQ(item[XpdrData::kVersion + 2], 4);
  EXPECT_EQ(item[XpdrData::kVersion + 3], 5);
  EXPECT_EQ(item[XpdrData::kVersionLetter], 'B');

  // A bad checksum, and an unknown id ("#ZZ" sums to 0xD7) after noise, publish nothing.
  feed("xx#AL +01500T+00D1\r");
  feed("#ZZD7\r");
  EXPECT_FALSE(fresh());
}

// The checksum sits in the two characters before the last byte: a frame shorter than its id's
// fields must not be read (before, "#\r" read in front of the buffer and a short "MD" took the
// previous message's leftovers as its ident and squawk).
TEST_F(XpdrDriver, ShortTextFramesAreDroppedBeforeAnyFieldIsRead) {
  start("XPDR");
  feed("#MD A,-,123442CA\r");
  ASSERT_TRUE(fresh());
  // "#MD O" sums to 0x23+0x4D+0x44+0x20+0x4F = 0x123: checksum "23".
  for (const char* frame : {"#\r", "^\r", "#A\r", "#MD O23\r", "#C1 1\r"}) feed(frame);
  EXPECT_FALSE(fresh());
  EXPECT_EQ(rec().b[XpdrData::kMode], 'A');
  EXPECT_EQ(rec().b[XpdrData::kIdent], '-');
  EXPECT_EQ(rt::rdU16(rec().b, XpdrData::kSquawk), 1234);
  // "#AH" sums to 0x23+0x41+0x48 = 0xAC: the shortest whole message is six bytes, and is taken.
  feed("#AHAC\r");
  EXPECT_TRUE(fresh());
}

TEST_F(XpdrDriver, AMessageThatFillsTheBufferWithoutCarriageReturnIsTakenWhole) {
  start("XPDR");
  // "#RC   25" and 189 blanks: the sum 0x1BF + 189 * 0x20 = 0x191F, checksum "1F", then an
  // unterminated byte that the checksum sits in front of.
  std::string m = "#RC   25" + std::string(189, ' ');
  m += "1FZ";
  ASSERT_EQ(m.size(), kXpdrRxBufferBytes);
  feed(m);
  ASSERT_TRUE(fresh());
  EXPECT_EQ(rt::rdU16(item, XpdrData::kReplyCount), 25);
}

TEST_F(XpdrDriver, AFailedStatusAsksForAResetOnceThenPostsUnableToCommand) {
  start("XPDR");
  testsupport::SignalRecorder rec;
  unit([] {
    XpdrEnableText();
    XpdrTakePort();
  });
  wire().port.clear();
  feed("#SS 7800B8\r");  // status_hi 0x78: all four bits
  EXPECT_FALSE(XpdrUnableToCommand());
  EXPECT_EQ(XpdrRecord().b[XpdrData::kStatusHi], 0x78);
  feed("#SS 0000A9\r");
  EXPECT_TRUE(XpdrUnableToCommand());
  EXPECT_EQ(all(wire().port), "#RSC8\r");
  EXPECT_TRUE(rec.sent(rt::MSG_SIG_POST).empty());
  feed("#SS 0000A9\r");
  const auto posts = rec.sent(rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].payload.at(0), rt::SLOT_XPDR_UNABLE);
  EXPECT_EQ(posts[0].payload.at(2), 1);
  feed("#SS 7800B8\r");
  EXPECT_FALSE(XpdrUnableToCommand());
  // A setup/test-mode message posts the slot and publishes nothing.
  fresh();
  feed("#XSCE\r");  // 0x23+0x58+0x53 = 0xCE
  EXPECT_FALSE(fresh());
  EXPECT_EQ(rec.sent(rt::MSG_SIG_POST).size(), 2u);
}

TEST(XpdrFrames, TkrFramesAreStuffedAndChecked) {
  struct Case {
    uint8_t id;
    std::vector<uint8_t> data;
    std::string frame;
  };
  const Case cases[] = {
      {9, {0x32}, bytes({0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03})},
      {32, {0x10}, bytes({0x10, 0x20, 0x01, 0x10, 0x10, 0xCF, 0x10, 0x03})},        // 0x10 in the data
      {9, {0xE6}, bytes({0x10, 0x09, 0x01, 0xE6, 0x10, 0x10, 0x10, 0x03})},         // checksum 0x10
      {254, {}, bytes({0x10, 0xFE, 0x00, 0x02, 0x10, 0x03})},
  };
  for (const Case& c : cases) {
    uint8_t out[32];
    const size_t n = TkrFrameBuild(c.id, c.data.data(), c.data.size(), out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.frame) << int(c.id);
  }
  uint8_t big[400];
  std::vector<uint8_t> tooLong(151, 1);
  EXPECT_EQ(TkrFrameBuild(1, tooLong.data(), tooLong.size(), big, sizeof big), 0u);

  // "*GT" around the first frame: 2A 47 54 0A and the frame sum to 0x2F2: "F2".
  uint8_t frame[7] = {0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03}, gt[16];
  ASSERT_EQ(XpdrGtFrame(frame, 7, gt, sizeof gt), 14u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(gt), 14), "*GT\x0A" + bytes({0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03}) + "F2\r");
  // "*GR" of message 75 with 34 12: 2A+47+52+06+4B+34+12 = 0x15A: "5A".
  const uint8_t crc[2] = {0x34, 0x12};
  uint8_t gr[16];
  ASSERT_EQ(XpdrGrFrame(75, crc, 2, gr, sizeof gr), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(gr), 10), "*GR\x06\x4B\x34\x12" "5A\r");
}

TEST(XpdrFrames, GillhamCodes) {
  // v = Gray code of the 500-ft count << 4 | the 100-ft code; worked by hand from the table:
  // H = T[code * 2 + parity of the Gray code], F = the Gray code as a binary number.
  struct Case {
    uint16_t v;
    int32_t feet;
  } cases[] = {
      {0x02, -1000},   // Gray 0: F 0, even; code 2: H 0
      {0x12, -500},    // Gray 1: F 1, odd; code 2: H 5: 500 + 500 - 1500
      {0x11, -300},    // odd, code 1: H 7
      {0x13, -400},    // odd, code 3: H 6
      {0x34, 200},     // Gray 3: F 2, even; code 4: H 2: 200 + 1000 - 1000
      {0x31, -200},    // even, code 1: H 8, F 2: 800 + 1000 - 2000
      {0x30, -10000},  // code 0 names nothing
      {0x01, -10000},  // H 8 with F below 2
      {0x05, -10000},  // code 5 names nothing
  };
  for (const Case& c : cases) EXPECT_EQ(gillhamToFeet(c.v), c.feet) << std::hex << c.v;
}

TEST_F(XpdrDriver, TkrTransponderIsAskedForItsStateAndInstallationUntilBothCame) {
  start("TKR33");
  ASSERT_EQ(initResult, 1);
  EXPECT_EQ(type, XPDR_TKR33);
  EXPECT_TRUE(wire().port.empty()) << "nothing is sent before the port is taken";
  unit([] {
    XpdrTakePort();
    XpdrRequestState();
  });
  EXPECT_EQ(all(wire().port), bytes({0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03}));
  wire().port.clear();

  // Message 75 (CRC data 0x1234): answered with both requests, nothing published yet.
  // id 75 + len 2 + 34 + 12 = 0x93: checksum 0x6D.
  fresh();
  feed(bytes({0x10, 0x4B, 0x02, 0x34, 0x12, 0x6D, 0x10, 0x03}));
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kCrcData), 0x1234);
  EXPECT_FALSE(fresh());
  EXPECT_EQ(all(wire().port), bytes({0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03}) +
                                  bytes({0x10, 0x09, 0x01, 0x40, 0xB6, 0x10, 0x03}));
  // The state it asked for is taken: squawk 1200, flight "ABC123  ", mode C, VFR code 1200.
  feed(bytes({0x10, 0x32, 0x0F, 0xB0, 0x04, 0x41, 0x42, 0x43, 0x31, 0x32, 0x33, 0x20, 0x20, 0x00, 0x01, 0x00,
              0xB0, 0x04, 0xBA, 0x10, 0x03}));
  EXPECT_EQ(XpdrRecord().b[XpdrData::kMode], 'C');
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kSquawk), 1200);
  EXPECT_STREQ(reinterpret_cast<const char*>(XpdrRecord().b + XpdrData::kFlightId), "ABC123  ");
  // Installation data with ICAO address 0x4B1234: both parts there, item 1 is published.
  // id 58 + len 9 + 34 12 4B 00 00 00 05 00 00 = 0xD9: checksum 0x27.
  feed(bytes({0x10, 0x3A, 0x09, 0x34, 0x12, 0x4B, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x27, 0x10, 0x03}));
  EXPECT_TRUE(fresh());
  EXPECT_EQ(item[XpdrData::kInstall + 6], 5);

  // An unrequested state reaching the owner is answered with the unit's own.
  wire().port.clear();
  unit([] {
    const char digits[4] = {'4', '5', '6', '7'};
    XpdrSetMode('A', '-', digits);
  });
  wire().port.clear();
  feed(bytes({0x10, 0x32, 0x0F, 0xB0, 0x04, 0x41, 0x42, 0x43, 0x31, 0x32, 0x33, 0x20, 0x20, 0x00, 0x01, 0x00,
              0xB0, 0x04, 0xBA, 0x10, 0x03}));
  EXPECT_EQ(XpdrRecord().b[XpdrData::kMode], 'A');
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kSquawk), 4567);
  // 32 {0}: 0x20 + 1 = 0x21 -> DF; 50: 4567 = 0x11D7 -> D7 11, "ABC123  ", 0, mode 0, 0, VFR 1200.
  // sum 0x32 + 0x0F + D7 + 11 + 0x1C7 (flight) + B0 + 04 = 0x379 -> checksum 0x87.
  EXPECT_EQ(all(wire().port), bytes({0x10, 0x20, 0x01, 0x00, 0xDF, 0x10, 0x03}) +
                                  bytes({0x10, 0x32, 0x0F, 0xD7, 0x11, 0x41, 0x42, 0x43, 0x31, 0x32, 0x33, 0x20,
                                         0x20, 0x00, 0x00, 0x00, 0xB0, 0x04, 0x87, 0x10, 0x03}));
}

TEST_F(XpdrDriver, TkrReceiverResynchronisesAndDropsBadFrames) {
  start("TKR32");
  ASSERT_EQ(type, XPDR_TKR32);
  // Message 34 with Gillham word 0x1C (v = 0x34: 200 ft) and a stuffed DLE elsewhere: message 53
  // with count 0x10 (16 x 20 replies). 53 + 1 + 0x10 = 0x46 -> 0xBA.
  feed(bytes({0x10, 0x35, 0x01, 0x10, 0x10, 0xBA, 0x10, 0x03}));
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kReplyCount), 320);
  // 34 + 2 + 1C = 0x40 -> 0xC0; a length above 150 first, then a bad checksum, then the good one.
  feed(bytes({0x10, 0x22, 0x97, 0x10, 0x22, 0x02, 0x1C, 0x00, 0xC1, 0x10, 0x03}));
  EXPECT_EQ(rt::rdU32(XpdrRecord().b, XpdrData::kAltitudeValid), 0u);
  feed(bytes({0x10, 0x22, 0x02, 0x1C, 0x00, 0xC0, 0x10, 0x03}));
  EXPECT_EQ(rt::rdU32(XpdrRecord().b, XpdrData::kAltitudeValid), 1u);
  float ft = 0;
  std::memcpy(&ft, XpdrRecord().b + XpdrData::kAltitudeFt, 4);
  EXPECT_EQ(ft, 200.0f);
  // A DLE followed by another byte in the data starts a new frame with that byte as the id.
  feed(bytes({0x10, 0x35, 0x01, 0x10, 0x35, 0x01, 0x01, 0xC9, 0x10, 0x03}));  // 53 + 1 + 1 -> 0xC9
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kReplyCount), 340);
  // A message shorter than its fields is dropped.
  feed(bytes({0x10, 0x36, 0x01, 0x01, 0xC8, 0x10, 0x03}));  // 54 with one byte
  EXPECT_EQ(XpdrRecord().b[XpdrData::kModeStatus], 0);
}

// Sixteen data bytes make a length byte of 0x10, which goes on the wire once: only data bytes and
// the checksum are doubled. The unit's own frame and the transponder's are the same bytes, and the
// receiver takes them. Message 255, version 0x0110 (272: 2.72) and "TKR33 v2.72 ab":
// FF + 10 + 10 + 01 + the text's bytes (0x399) = 0x4B9 -> checksum 0x47.
TEST_F(XpdrDriver, ASixteenByteMessageHasOneLengthByteBothWays) {
  const std::string text = "TKR33 v2.72 ab";
  const std::string wireBytes = bytes({0x10, 0xFF, 0x10, 0x10, 0x10, 0x01}) + text + bytes({0x47, 0x10, 0x03});
  std::vector<uint8_t> data = {0x10, 0x01};
  data.insert(data.end(), text.begin(), text.end());
  ASSERT_EQ(data.size(), 16u);
  uint8_t out[64];
  const size_t n = TkrFrameBuild(255, data.data(), data.size(), out, sizeof out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), wireBytes);

  start("TKR33");
  ASSERT_EQ(type, XPDR_TKR33);
  feed(wireBytes);
  EXPECT_EQ(XpdrRecord().b[XpdrData::kVersion], 2);
  EXPECT_EQ(XpdrRecord().b[XpdrData::kVersion + 1], 72);
  // The receiver is back at rest: a short frame after it is taken too (53 + 1 + 1 -> 0xC9).
  feed(bytes({0x10, 0x35, 0x01, 0x01, 0xC9, 0x10, 0x03}));
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kReplyCount), 20);
}

TEST_F(XpdrDriver, CrossLinkRelayBetweenPortOwnerAndOtherUnit) {
  start("TKR33");
  // Not the owner: frames go out as "*GT".
  unit([] { XpdrRequestState(); });
  ASSERT_EQ(wire().xlink.size(), 1u);
  EXPECT_EQ(wire().xlink[0], "*GT\x0A" + bytes({0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03}) + "F2\r");
  EXPECT_TRUE(wire().port.empty());
  // The owner's relayed state answer is taken as if received.
  wire().xlink.clear();
  const std::string state = bytes({0x32, 0xB0, 0x04, 0x41, 0x42, 0x43, 0x31, 0x32, 0x33, 0x20, 0x20, 0x00, 0x02, 0x00,
                                   0xB0, 0x04});
  unit([&] { XpdrHrzComReply(reinterpret_cast<const uint8_t*>(state.data()), state.size()); });
  EXPECT_EQ(XpdrRecord().b[XpdrData::kMode], 'O');
  EXPECT_TRUE(wire().xlink.size() <= 2u) << "the requests still missing go to the owner";

  // A relayed command: requests other than 0x51, ident and state reach the transponder; the unit
  // that finds nobody driving it takes the port first.
  wire() = Wire{};
  const std::string req = bytes({0x10, 0x09, 0x01, 0x32, 0xC4, 0x10, 0x03});
  const std::string alt = bytes({0x10, 0x09, 0x01, 0x51, 0xA5, 0x10, 0x03});
  const std::string speed = bytes({0x10, 0x4A, 0x01, 0x00, 0xB5, 0x10, 0x03});
  unit([&] {
    for (const std::string* f : {&alt, &speed, &req})
      XpdrHrzComCmd(reinterpret_cast<const uint8_t*>(f->data()), f->size());
  });
  EXPECT_TRUE(XpdrPortOwner()) << "Both Slave?";
  EXPECT_EQ(wire().port, std::vector<std::string>{req});

  // The owner relays message 75 back as "*GR", and a relayed answer reaching an owner runs the
  // master/slave check.
  static int checks = 0;
  XpdrMasterCheckHook = [] { ++checks; };
  feed(bytes({0x10, 0x4B, 0x02, 0x34, 0x12, 0x6D, 0x10, 0x03}));
  ASSERT_FALSE(wire().xlink.empty());
  EXPECT_EQ(wire().xlink[0], "*GR\x06\x4B\x34\x12" "5A\r");
  unit([&] { XpdrHrzComReply(reinterpret_cast<const uint8_t*>(state.data()), state.size()); });
  EXPECT_EQ(checks, 1);
}

// The owner writes the other unit's state command; the transponder's report of that state is the
// pair's new state: taken (and relayed back), not answered with the owner's older one.
TEST_F(XpdrDriver, TheOwnerTakesTheStateTheOtherUnitCommanded) {
  start("TKR33");
  unit([] {
    XpdrTakePort();
    const char digits[4] = {'4', '5', '6', '7'};
    XpdrSetMode('A', '-', digits);
  });
  // The other unit's state: squawk 1200, "ABC123  ", mode C, VFR code 1200 (checksum as above).
  const std::string state = bytes({0x10, 0x32, 0x0F, 0xB0, 0x04, 0x41, 0x42, 0x43, 0x31, 0x32, 0x33, 0x20, 0x20, 0x00,
                                   0x01, 0x00, 0xB0, 0x04, 0xBA, 0x10, 0x03});
  wire() = Wire{};
  unit([&] { XpdrHrzComCmd(reinterpret_cast<const uint8_t*>(state.data()), state.size()); });
  EXPECT_EQ(wire().port, std::vector<std::string>{state});
  feed(state);
  EXPECT_EQ(XpdrRecord().b[XpdrData::kMode], 'C');
  EXPECT_EQ(rt::rdU16(XpdrRecord().b, XpdrData::kSquawk), 1200);
  // Only the installation request follows (its data are still missing): no ident or state.
  EXPECT_EQ(all(wire().port), state + bytes({0x10, 0x09, 0x01, 0x40, 0xB6, 0x10, 0x03}));
  ASSERT_FALSE(wire().xlink.empty());
  EXPECT_EQ(wire().xlink[0].substr(0, 5), "*GR\x13\x32") << "relayed back: 15 data bytes + 4";
}

TEST(XpdrFrames, SerialNumberOrder) {
  const uint8_t a[10] = {'0', '0', '0', '0', '0', '1', '2', '3', '4', '5'};
  uint8_t b[10];
  std::memcpy(b, a, 10);
  EXPECT_EQ(SerialNumCompare(a, b), 1);
  b[9] = '6';
  EXPECT_EQ(SerialNumCompare(a, b), 0);
  EXPECT_EQ(SerialNumCompare(b, a), 2);
  b[0] = '1';
  b[9] = '0';
  EXPECT_EQ(SerialNumCompare(a, b), 0) << "the first differing byte decides";
}

TEST(XpdrFrames, SquawkDigitEntry) {
  char d[4] = {'1', '2', '0', '0'};
  XpdrEditSquawkDigit(d, 1, 7);
  XpdrEditSquawkDigit(d, 2, 11);
  XpdrEditSquawkDigit(d, 3, 12);
  EXPECT_EQ(std::string(d, 4), "7370");
  d[3] = '7';
  XpdrEditSquawkDigit(d, 4, 11);
  EXPECT_EQ(d[3], '0');
}

}  // namespace
}  // namespace radio
