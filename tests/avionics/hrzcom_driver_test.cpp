// The cross-link driver on a recording device: the messages it writes, byte for byte, and what
// the receive side makes of the other unit's bytes, over the flight-plan manager and the sample
// database.
#include "avionics/hrzcom_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "database/userdb.h"
#include "navigation/p_navexe.h"
#include "flightplan/fp_test_env.h"
#include "flightplan/hrzcom_hold.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/port/db_map.h"
#include "runtime/port/hw.h"
#include "support/signal_recorder.h"

namespace {

using avionics::HRZComData;

std::vector<std::string>& written() {
  static std::vector<std::string> w;
  return w;
}
uint32_t hrzOpen(uint32_t, rt::CioReceiveCallback, rt::CioStatus* status) {
  *status = rt::CIO_OK;
  return 1;
}
void hrzWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  written().emplace_back(static_cast<const char*>(buffer), length);
  *status = rt::CIO_OK;
}

// A frame as the other unit sends it: '*', id and fields, the two hex digits of the 8-bit sum of
// everything before them, CR (worked out here apart from the driver).
std::string frame(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum += static_cast<uint8_t>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return body + hex + "\r";
}

std::string u32le(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// "*FP" of a kind: kind, stamp, flight, chunk, CRC, 400 data bytes.
std::string planBody(uint8_t kind, uint32_t stamp, uint8_t flight, uint8_t chunk, uint32_t crc,
                     const uint8_t* data = nullptr) {
  std::string b = "*FP";
  b += static_cast<char>(kind);
  b += u32le(stamp);
  b += static_cast<char>(flight);
  b += static_cast<char>(chunk);
  b += u32le(crc);
  b += data ? std::string(reinterpret_cast<const char*>(data), 400) : std::string(400, '\0');
  return b;
}

class HrzComDriver : public fptest::SamplePlanTest {
 protected:
  void SetUp() override {
    fptest::SamplePlanTest::SetUp();
    if (IsSkipped()) return;
    written().clear();
    rt::cioReset();
    rt::cioInit();
    rt::cioRegisterDriver("HRZCOM", 0, hrzOpen, nullptr, nullptr, nullptr, hrzWrite, nullptr);
    avionics::HrzComReset();
    fp::HrzComHoldRx();
    ASSERT_EQ(avionics::HrzComInit(), 1);
    EXPECT_EQ(fp::HrzComHold, 0u) << "the start clears the hold";
    rt::AccessCommonData(rt::CD_XLINK, 50, xlink.b);
  }
  void TearDown() override {
    avionics::HrzComReset();
    fp::HrzComReleaseRx();
    rt::cioReset();
    fptest::SamplePlanTest::TearDown();
  }
  // Bytes as the receive task takes them; returns the number of frames taken as correct.
  int feed(const std::string& bytes) {
    int frames = 0;
    for (char c : bytes) {
      if (avionics::HrzComRxByte(static_cast<uint8_t>(c))) {
        ++frames;
        avionics::HrzComDispatch();
      }
      while (avionics::HrzComRxPending()) {
        if (avionics::HrzComRxReplay()) {
          ++frames;
          avionics::HrzComDispatch();
        }
      }
    }
    return frames;
  }
  std::string last() { return written().empty() ? std::string() : written().back(); }
  // The whole flight record in its 14 chunks, as the other unit sends it.
  void sendPlan(uint8_t flight, const uint8_t* record, uint32_t stamp = 77) {
    const uint32_t crc = rt::crc32(0, record, avionics::kHrzComPlanBytes);
    for (uint8_t c = 0; c < avionics::kHrzComChunks; ++c)
      ASSERT_EQ(feed(frame(planBody(0, stamp, flight, c, crc, record + c * 400))), 1);
  }
  // A record of a plan LSZH -> KLO -> LSGG built in the Modified slot.
  std::vector<uint8_t> someRecord() {
    lookUpFixes();
    plan(f.lszh, {f.klo}, &f.lsgg, mod);
    std::vector<uint8_t> r(avionics::kHrzComPlanBytes);
    fp::FpGetRecord(fp::FP_MOD, r.data());
    fp::FpClearMod();
    return r;
  }
  void lookUpFixes() { f.lookUpFixes(); }

  HRZComData xlink{};
  fptest::Fixes f;
  testsupport::SignalRecorder rec;
};

// ---------------------------------------------------------------- sending

TEST_F(HrzComDriver, MessagesAreWrittenByteForByte) {
  avionics::HrzComSendAK();
  EXPECT_EQ(last(), "*AKB6\r");
  avionics::HrzComSendAL(1500.0f, 1520.0f, 1);
  EXPECT_EQ(last(), "*AL +01500,+01520,AB4\r");
  avionics::HrzComSendBC(29.92f, 0);
  EXPECT_EQ(last(), "*BC 29.92,P4F\r");
  // Halves away from zero; the source letters.
  struct Case {
    float pres, baro;
    uint8_t source;
    const char* fields;
  };
  for (const Case& c : {Case{-12.5f, 12.5f, 2, "-00013,+00013,E"}, Case{-0.4f, 99999.4f, 3, "+00000,+99999,X"},
                        Case{0.5f, -1.5f, 9, "+00001,-00002,I"}}) {
    avionics::HrzComSendAL(c.pres, c.baro, c.source);
    EXPECT_EQ(last(), frame(std::string("*AL ") + c.fields)) << c.fields;
  }
  // The heartbeat: 25 bytes, the serial number (ten '0' when element 3 cannot be read) and the
  // status bytes raw; 42+72+66+32 + 10 x 48 + 2 = 694 = 0x2B6.
  avionics::HrzComSendHB(1, 0, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(last(), std::string("*HB 0000000000\x01\0\0\0\0\0\x01\0B6\r", 25));
}

TEST_F(HrzComDriver, PlanChunksCarryTheRecordAndItsCrc) {
  const std::vector<uint8_t> record = someRecord();
  plan(f.lszh, {f.hoc}, &f.lszb);
  std::vector<uint8_t> act(avionics::kHrzComPlanBytes);
  fp::FpGetRecord(fp::FP_ACT, act.data());
  const uint32_t crc = rt::crc32(0, act.data(), act.size());
  for (uint8_t c = 0; c < 14; ++c) {
    ASSERT_EQ(avionics::HrzComSendFP(5, avionics::FP_KIND_DATA, fp::FP_ACT, c), 0);
    EXPECT_EQ(last(), frame(planBody(0, 5, 0, c, crc, act.data() + c * 400))) << int(c);
  }
  written().clear();
  EXPECT_EQ(avionics::HrzComSendFP(5, avionics::FP_KIND_DATA, fp::FP_ACT, 14), 1);
  EXPECT_TRUE(written().empty());
  // A flight that is no flight sends nothing.
  EXPECT_EQ(avionics::HrzComSendFP(5, avionics::FP_KIND_DATA, 200, 0), 1);
  EXPECT_TRUE(written().empty());
}

// A transfer cut short (the link lost after chunk 3) leaves the record it fetched; the next
// transfer of the same flight starts from the plan as it is now, not from that copy.
TEST_F(HrzComDriver, ATransferStartsFromThePlanAsItIsNow) {
  lookUpFixes();
  plan(f.lszh, {f.hoc}, &f.lszb);
  ASSERT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF HOC", "TF LSZB"}));
  for (uint8_t c = 0; c < 4; ++c) ASSERT_EQ(avionics::HrzComSendFP(5, avionics::FP_KIND_DATA, fp::FP_ACT, c), 0);
  plan(f.lsgg, {f.klo}, &f.lszh);
  ASSERT_EQ(legs(), (std::vector<std::string>{"IF LSGG", "TF KLO", "TF LSZH"}));
  std::vector<uint8_t> now(avionics::kHrzComPlanBytes);
  fp::FpGetRecord(fp::FP_ACT, now.data());
  const uint32_t crc = rt::crc32(0, now.data(), now.size());
  for (uint8_t c = 0; c < 14; ++c) {
    ASSERT_EQ(avionics::HrzComSendFP(6, avionics::FP_KIND_DATA, fp::FP_ACT, c), 0);
    EXPECT_EQ(last(), frame(planBody(0, 6, 0, c, crc, now.data() + c * 400))) << int(c);
  }
}

TEST_F(HrzComDriver, BulkWaypointTransferWalksTheUsedSlots) {
  db::UserDbLoad(1);
  // Used slots 0, 5 and 7 written straight into the table.
  uint8_t* table = rt::dbUserWaypointBlock();
  ASSERT_NE(table, nullptr);
  for (uint32_t slot : {0u, 5u, 7u}) {
    uint8_t* r = table + slot * db::kUserWptRecBytes;
    rt::wrU16(r, db::kUwrClassAt, 0xFFFF);
    rt::wrU16(r, db::kUwrTypeLenAt, static_cast<uint16_t>(30 << 11 | db::kUwrLength));
    std::memcpy(r + db::kUwrIdentAt, slot == 0 ? "AAA  " : slot == 5 ? "BBB  " : "CCC  ", 5);
    rt::wrU16(r, db::kUwrElevAt, 1);
  }
  std::vector<std::string> idents;
  for (uint32_t code : {avionics::WP_BULK_START, avionics::WP_BULK_NEXT, avionics::WP_BULK_AGAIN,
                        avionics::WP_BULK_NEXT}) {
    ASSERT_EQ(avionics::HrzComSendWP(9, code, nullptr), 0);
    const std::string m = last();
    ASSERT_EQ(m.size(), 38u);
    EXPECT_EQ(m[7], 0) << "sent as an add";
    idents.push_back(m.substr(8 + db::kUwrIdentAt, 3));
  }
  EXPECT_EQ(idents, (std::vector<std::string>{"AAA", "BBB", "BBB", "CCC"}));
  written().clear();
  EXPECT_EQ(avionics::HrzComSendWP(9, avionics::WP_BULK_NEXT, nullptr), 1);
  EXPECT_TRUE(written().empty());
}

// ---------------------------------------------------------------- receiving

TEST_F(HrzComDriver, FramesAreCollectedFromTheirStartAndChecked) {
  EXPECT_EQ(avionics::HrzComMsgLength('H', 'B', 0), 21u);
  EXPECT_EQ(avionics::HrzComMsgLength('F', 'P', 0), 413u);
  EXPECT_EQ(avionics::HrzComMsgLength('G', 'T', 12), 12u);
  EXPECT_EQ(avionics::HrzComMsgLength('Q', 'Q', 12), 0u);
  // Noise before the start, then an acknowledgement.
  EXPECT_EQ(feed("xx\r\n*AKB6\r"), 1);
  EXPECT_EQ(rec.sent(avionics::HRZ_SIG_ACK).size(), 1u);
  // A wrong sum, and sum characters that are no hexadecimal digits, drop the frame.
  EXPECT_EQ(feed("*AKB7\r"), 0);
  EXPECT_EQ(feed("*AKG6\r"), 0);
  EXPECT_EQ(feed("*AK\x01\x02\r"), 0);
  // '#' 'x' 'p' sum to 0x10B: "B?" is no pair of digits, though its first one is the sum's.
  EXPECT_EQ(feed("#xpB?\r"), 0);
  EXPECT_EQ(feed("#xp0B\r"), 1);
  EXPECT_EQ(rec.sent(avionics::HRZ_SIG_ACK).size(), 1u);
  // A '#' frame ends at its CR, whatever its length; one too short to hold an id and a sum is
  // dropped without reading before its start.
  EXPECT_EQ(feed("#\r"), 0);
  EXPECT_EQ(feed("#5\r"), 0);
  EXPECT_EQ(feed(frame("#RS")), 1);
  EXPECT_EQ(feed(frame("#MD O,-,12006B")), 1);
  // After a dropped frame the next one is taken.
  EXPECT_EQ(feed("*AKB6\r"), 1);
}

// A broken frame costs only itself: the collector starts again at the next start byte after it,
// so the frames that follow are all taken (not swallowed until the buffer fills).
TEST_F(HrzComDriver, TheFramesAfterABrokenOneAreTaken) {
  const std::string al = frame("*AL +01000,+01020,A"), bc = frame("*BC 29.92,P"), ak = "*AKB6\r";
  const std::string hb = frame(std::string("*HB 0000000009") + std::string(8, '\0'));
  // Five frames, 91 bytes, six times: more than a plan frame's length, so that even the bytes
  // kept for a plan frame cut short are found to hold these frames.
  std::string good;
  for (int i = 0; i < 6; ++i) good += hb + al + bc + ak + al;
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 16);
  }
  noise += "**##*\r#\r*FP*HB";
  std::string garbled = al;
  garbled[7] = '9';
  const std::string record(400, 'p');
  struct Case {
    const char* what;
    std::string broken;
  } cases[] = {
      {"cut from 23 to 18 bytes", al.substr(0, 18)},
      {"cut before its sum", hb.substr(0, 22)},
      {"garbled (wrong sum)", garbled},
      {"CR lost", al.substr(0, al.size() - 1)},
      {"no such id", frame("*QQ 1234")},
      {"relay length below a frame", frame(std::string("*GT\x02", 4))},
      {"burst of noise", noise},
      {"plan chunk cut short", frame(planBody(0, 1, 0, 3, 0, reinterpret_cast<const uint8_t*>(record.data()))).substr(0, 300)},
      {"transponder frame without its CR", "#MD O,-,1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t acks = rec.sent(avionics::HRZ_SIG_ACK).size();
    EXPECT_EQ(feed(c.broken + good), 30);
    EXPECT_EQ(rec.sent(avionics::HRZ_SIG_ACK).size(), acks + 6);
    // Doubled: a whole frame twice is two frames.
    EXPECT_EQ(feed(ak + ak), 2);
  }
}

// Bytes handed over while the receive task is behind: past the queue's 1024 they wait in the
// spill and are taken after the queue's, in the order they came, also those handed over while
// the spill holds some; past the spill's room they are dropped (said once), and once the task
// has caught up the next frames are taken whole again.
TEST_F(HrzComDriver, BytesTheQueueCannotHoldAreTakenInOrderAfterIt) {
  const auto give = [](const std::string& bytes) {
    avionics::HrzComRxCallback(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0);
  };
  // Every byte waiting, as the task would take them.
  const auto takeAll = [] {
    std::string out;
    uint8_t b = 0;
    while (avionics::HrzComRxNext(&b)) out += static_cast<char>(b);
    return out;
  };
  std::string first, second;
  for (int i = 0; i < 3000; ++i) first += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 500; ++i) second += static_cast<char>('0' + i % 10);
  give(first);
  uint8_t b = 0;
  ASSERT_TRUE(avionics::HrzComRxNext(&b));  // one taken from the queue: room for one there
  EXPECT_EQ(b, 'a');
  give(second);
  EXPECT_EQ(takeAll(), first.substr(1) + second);

  // Past the spill's room.
  const int reports = rt::errReportCount();
  const std::string fill(1024 + avionics::kHrzComSpillBytes, '.');
  give(fill);
  give("*AKB6\r*AKB6\r");
  EXPECT_EQ(rt::errReportCount(), reports + 1) << "the overrun said once";
  EXPECT_EQ(takeAll(), fill) << "what came past the room is dropped";
  give("*AKB6\r");
  EXPECT_EQ(takeAll(), "*AKB6\r");
  EXPECT_EQ(feed("*AKB6\r"), 1);
}

TEST_F(HrzComDriver, RelayLengthsBelowAFrameAreNoMessage) {
  // "GT" with the length byte 2 would relay a frame of -1 bytes: it has no length, so the frame
  // never completes and is dropped when the buffer is full.
  std::string gt = "*GT";
  gt += '\x02';
  EXPECT_EQ(feed(frame(gt)), 0);
  EXPECT_EQ(feed(std::string(420, 'z')), 0);
  // A proper one (one byte of frame) is taken.
  std::string ok = "*GT";
  ok += '\x04';
  ok += 'A';
  EXPECT_EQ(feed(frame(ok)), 1);
  EXPECT_EQ(feed("*AKB6\r"), 1);
}

TEST_F(HrzComDriver, HeartbeatsPublishTheOtherUnitAndItsNewerState) {
  auto hb = [](const char* serial, uint8_t counter, uint8_t status, uint8_t page) {
    std::string b = std::string("*HB ") + serial;
    const uint8_t s[8] = {counter, 1, 3, 1, 0xF0, 0, status, page};
    b.append(reinterpret_cast<const char*>(s), 8);
    return frame(b);
  };
  avionics::HrzComSendHB(250, 0, 0, 0, 0, 0, 1, 0);  // own counter 250, status 1
  ASSERT_EQ(feed(hb("0000000009", 3, 1, 1)), 1);
  ASSERT_EQ(rt::GetCommonData(rt::CD_XLINK, 50), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xlink.b + HRZComData::kOtherSerial), 10), "0000000009");
  EXPECT_EQ(xlink.u32(HRZComData::kSerialOrder), 0u) << "own serial lower";
  // Counter 3 after an own 250 is newer (wrap-around): the state goes to the process and the
  // parallel-track and CDI values to their processes.
  auto beats = rec.sent(avionics::HRZ_SIG_HEARTBEAT);
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_EQ(beats[0].payload[0], 3);
  EXPECT_EQ(rt::rdU32(beats[0].payload.data(), 5), 0xFFFFFFF0u) << "byte 18 sign-extended";
  EXPECT_EQ(rec.sent(rt::PT_REMOTE_ON).size(), 1u);
  EXPECT_EQ(rec.sent(nav::NAVEXE_SIG_SEQ_MODE).size(), 1u);
  EXPECT_EQ(rec.sent(rt::PLS_REMOTE_EDIT).at(0).payload[0], 1);
  // Held: the shared state is not applied; 12 after an own 250 is not newer.
  fp::HrzComHoldRx();
  avionics::HrzComSendHB(3, 0, 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(feed(hb("0000000009", 4, 1, 0)), 1);
  EXPECT_EQ(rec.sent(avionics::HRZ_SIG_HEARTBEAT).size(), 2u);
  EXPECT_EQ(rec.sent(rt::PT_REMOTE_ON).size(), 1u);
  avionics::HrzComSendHB(250, 0, 0, 0, 0, 0, 1, 0);
  ASSERT_EQ(feed(hb("0000000009", 12, 1, 0)), 1);
  EXPECT_EQ(rec.sent(avionics::HRZ_SIG_HEARTBEAT).size(), 2u);
  EXPECT_EQ(rec.sent(rt::PLS_REMOTE_EDIT).size(), 3u) << "every heartbeat reports the page flag";
}

TEST_F(HrzComDriver, AltitudesAndBaroOfTheOtherUnit) {
  ASSERT_EQ(feed(frame("*AL -00013,+01520,E")), 1);
  ASSERT_EQ(feed(frame("*BC 30.01,S")), 1);
  ASSERT_EQ(rt::GetCommonData(rt::CD_XLINK, 50), 1);
  EXPECT_FLOAT_EQ(xlink.f32(HRZComData::kOtherPresAltFt), -13.0f);
  EXPECT_FLOAT_EQ(xlink.f32(HRZComData::kOtherBaroAltM), 1520.0f * 0.3048f);
  EXPECT_EQ(xlink.u8(HRZComData::kOtherAltSource), 2);
  EXPECT_FLOAT_EQ(xlink.f32(HRZComData::kOtherBaro), 30.01f);
  EXPECT_EQ(xlink.u32(HRZComData::kOtherBaroSource), 1u);
  // Digits that are none leave the values as they were.
  ASSERT_EQ(feed(frame("*AL -0x013,+01520,E")), 1);
  rt::GetCommonData(rt::CD_XLINK, 50);
  EXPECT_FLOAT_EQ(xlink.f32(HRZComData::kOtherPresAltFt), -13.0f);
}

TEST_F(HrzComDriver, WaypointMessagesReachTheProcess) {
  std::string entry(27, '\0');
  entry[db::kUwrIdentAt] = 'W';
  for (uint8_t code : {0, 1, 2, 3}) {
    std::string b = "*WP" + u32le(1234);
    b += static_cast<char>(code);
    ASSERT_EQ(feed(frame(b + entry)), 1);
  }
  const auto add = rec.sent(avionics::HRZ_SIG_WP_ADD), del = rec.sent(avionics::HRZ_SIG_WP_DELETE),
             stamp = rec.sent(avionics::HRZ_SIG_WP_STAMP), sync = rec.sent(avionics::HRZ_SIG_WP_SYNC);
  ASSERT_EQ(add.size(), 1u);
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(rt::rdU32(add[0].payload.data(), 0), 1234u);
  EXPECT_EQ(add[0].payload[4 + db::kUwrIdentAt], 'W');
  EXPECT_EQ(stamp.size(), 1u);
  EXPECT_EQ(sync.size(), 1u);
}

TEST_F(HrzComDriver, AReceivedPlanIsStoredAndAcknowledgedChunkByChunk) {
  const std::vector<uint8_t> record = someRecord();
  // Own status 1: flight 0 is stored as the Active plan.
  avionics::HrzComSendHB(0, 0, 0, 0, 0, 0, 1, 0);
  written().clear();
  sendPlan(fp::FP_ACT, record.data());
  EXPECT_EQ(written(), std::vector<std::string>(14, "*AKB6\r"));
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF LSGG"}));
  EXPECT_EQ(rec.sent(rt::PLS_RELIST).size(), 1u);
  EXPECT_FALSE(rec.sent(rt::NAVEXE_SIG_FP_CHANGED).empty()) << "the guidance is told";
  EXPECT_TRUE(rec.sent(avionics::HRZ_SIG_FP_STORED).empty()) << "flight 0 takes no stamp";
  // A library flight is stored with its stamp.
  sendPlan(10, record.data(), 4321);
  const auto stored = rec.sent(avionics::HRZ_SIG_FP_STORED);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(rt::rdU32(stored[0].payload.data(), 0), 4321u);
  std::vector<uint8_t> lib(avionics::kHrzComPlanBytes);
  fp::FpGetRecord(10, lib.data());
  EXPECT_EQ(lib, record);
}

// A unit whose stored cross-link status is on.
class HrzComDriverLinkOn : public HrzComDriver {
 protected:
  void SetUp() override {
    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(nullptr), 0);
    const uint8_t on = 1;
    ASSERT_EQ(rt::E2PromWrite(&on, rt::XLINK_STATUS), 0);
    HrzComDriver::SetUp();
  }
  void TearDown() override {
    HrzComDriver::TearDown();
    rt::E2PromReset();
  }
};

// The other unit may send its Active plan before this unit's first heartbeat went out: with the
// stored status on it is the Active plan, not the Remote one.
TEST_F(HrzComDriverLinkOn, BeforeTheFirstHeartbeatTheStoredStatusPlacesAPlan) {
  const std::vector<uint8_t> record = someRecord();
  ASSERT_TRUE(legs().empty());
  sendPlan(fp::FP_ACT, record.data());
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF LSGG"}));
  EXPECT_EQ(fp::FpSlot(fp::FP_REM).rec->leg[fp::UI_ORIGIN].kind(), fp::UL_EMPTY);
}

// While a page changes the Active plan (the hold), the other unit's plan is not stored. One from
// an older change than this unit's is answered and dropped; one from a later change has its last
// chunk left unanswered, and comes in when that chunk comes again after the hold.
TEST_F(HrzComDriver, WhileHeldAnOlderPlanIsDroppedAndALaterOneWaitsForTheHoldsEnd) {
  const std::vector<uint8_t> record = someRecord();
  avionics::HrzComSendHB(0, 0, 0, 0, 0, 0, 1, 0);
  plan(f.lszh, {f.hoc}, &f.lszb);
  const std::vector<std::string> own{"IF LSZH", "TF HOC", "TF LSZB"};
  avionics::HrzComSetActiveStamp(100);
  fp::HrzComHoldRx();
  written().clear();
  sendPlan(fp::FP_ACT, record.data(), 99);
  EXPECT_EQ(written(), std::vector<std::string>(14, "*AKB6\r")) << "older";
  EXPECT_EQ(legs(), own);
  written().clear();
  sendPlan(fp::FP_ACT, record.data(), 101);
  EXPECT_EQ(written(), std::vector<std::string>(13, "*AKB6\r")) << "later";
  EXPECT_EQ(legs(), own);
  EXPECT_TRUE(rec.sent(rt::PLS_RELIST).empty());
  // A delete of the Active plan is not applied under a page's change either.
  ASSERT_EQ(feed(frame(planBody(1, 102, fp::FP_ACT, 0, 0))), 1);
  EXPECT_EQ(legs(), own);
  fp::HrzComReleaseRx();
  written().clear();
  const uint32_t crc = rt::crc32(0, record.data(), avionics::kHrzComPlanBytes);
  ASSERT_EQ(feed(frame(planBody(0, 101, fp::FP_ACT, 13, crc, record.data() + 13 * 400))), 1);
  EXPECT_EQ(written(), std::vector<std::string>(1, "*AKB6\r"));
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF LSGG"}));
  EXPECT_EQ(avionics::HrzComActiveStamp(), 101u);
}

// The other unit's Active plan lands in the Remote plan with the status off, also when it is empty
// (the other has none). With the status on an empty one never takes the place of the Active plan:
// acknowledged, and nothing changes, the Remote plan neither.
TEST_F(HrzComDriver, AnEmptyActivePlanTakesOnlyThePlaceOfTheRemotePlan) {
  const std::vector<uint8_t> record = someRecord();
  std::vector<uint8_t> empty(avionics::kHrzComPlanBytes);
  fp::FpRecordInitNew(reinterpret_cast<fp::PlanRecord*>(empty.data()));
  plan(f.lszh, {f.hoc}, &f.lszb);
  const std::vector<std::string> own{"IF LSZH", "TF HOC", "TF LSZB"};
  ASSERT_EQ(legs(), own);
  const fp::PlanRecord& remote = *fp::FpSlot(fp::FP_REM).rec;

  avionics::HrzComSendHB(0, 0, 0, 0, 0, 0, 0, 0);
  sendPlan(fp::FP_ACT, record.data());
  ASSERT_EQ(remote.leg[fp::UI_ORIGIN].kind(), fp::UL_ORGIN) << "the other's plan, as the Remote plan";
  sendPlan(fp::FP_ACT, empty.data());
  EXPECT_EQ(remote.leg[fp::UI_ORIGIN].kind(), fp::UL_EMPTY) << "the other has none";
  EXPECT_EQ(legs(), own);

  sendPlan(fp::FP_ACT, record.data());
  avionics::HrzComSendHB(0, 0, 0, 0, 0, 0, 1, 0);
  written().clear();
  rec.clear();
  sendPlan(fp::FP_ACT, empty.data());
  EXPECT_EQ(written(), std::vector<std::string>(14, "*AKB6\r"));
  EXPECT_EQ(legs(), own);
  EXPECT_EQ(remote.leg[fp::UI_ORIGIN].kind(), fp::UL_ORGIN) << "not emptied either";
  EXPECT_TRUE(rec.sent(rt::PLS_RELIST).empty());
  EXPECT_TRUE(rec.sent(rt::NAVEXE_SIG_FP_CHANGED).empty());
}

// With the status off the other unit's Active plan is this unit's Remote plan, which no page
// changes: a page's hold on the Active plan does not drop it, and the Active plan stays.
TEST_F(HrzComDriver, UnderAPagesHoldTheOtherUnitsPlanStillBecomesTheRemotePlan) {
  const std::vector<uint8_t> record = someRecord();
  plan(f.lszh, {f.hoc}, &f.lszb);
  const std::vector<std::string> own{"IF LSZH", "TF HOC", "TF LSZB"};
  ASSERT_EQ(legs(), own);
  const fp::PlanRecord& remote = *fp::FpSlot(fp::FP_REM).rec;
  ASSERT_EQ(remote.leg[fp::UI_ORIGIN].kind(), fp::UL_EMPTY);
  avionics::HrzComSendHB(0, 0, 0, 0, 0, 0, 0, 0);
  fp::HrzComHoldRx();
  written().clear();
  sendPlan(fp::FP_ACT, record.data());
  EXPECT_EQ(written(), std::vector<std::string>(14, "*AKB6\r")) << "every chunk answered";
  EXPECT_EQ(remote.leg[fp::UI_ORIGIN].kind(), fp::UL_ORGIN) << "the other's plan, as the Remote plan";
  EXPECT_EQ(legs(), own) << "the Active plan is the page's";
  EXPECT_EQ(fp::HrzComHold, 1u) << "the hold is the page's to end";
}

TEST_F(HrzComDriver, PlanMessagesForFlightsThatAreNoneAreRefused) {
  const std::vector<uint8_t> record = someRecord();
  // Flights 1 to 3 (Modified, Remote, scratch) and above 53 are nothing the other unit may set.
  for (uint8_t flight : {1, 2, 3, 54, 200}) {
    sendPlan(flight, record.data());
    ASSERT_EQ(feed(frame(planBody(1, 9, flight, 0, 0))), 1);
  }
  EXPECT_TRUE(rec.sent(rt::PLS_RELIST).empty());
  EXPECT_TRUE(rec.sent(avionics::HRZ_SIG_FP_STORED).empty());
  EXPECT_EQ(fp::FpSlot(fp::FP_MOD).rec->leg[fp::UI_ORIGIN].kind(), fp::UL_EMPTY);
  // A library flight's delete is done and stamped.
  ASSERT_EQ(feed(frame(planBody(1, 9, 12, 0, 0))), 1);
  EXPECT_EQ(rec.sent(avionics::HRZ_SIG_FP_STORED).size(), 1u);
}

TEST_F(HrzComDriver, ChunksPastTheRecordAreDropped) {
  ASSERT_EQ(rt::GetCommonData(rt::CD_XLINK, 50), 1);
  const HRZComData before = xlink;
  std::vector<uint8_t> junk(400, 0xAB);
  written().clear();
  for (uint8_t chunk : {14, 15, 255}) ASSERT_EQ(feed(frame(planBody(0, 1, 4, chunk, 0, junk.data()))), 1);
  EXPECT_EQ(written(), std::vector<std::string>(3, "*AKB6\r")) << "answered, as every plan chunk";
  rt::GetCommonData(rt::CD_XLINK, 50);
  EXPECT_EQ(std::memcmp(before.b, xlink.b, sizeof xlink.b), 0) << "nothing written past the collection buffer";
}

TEST_F(HrzComDriver, CommentsAndRequests) {
  std::string b = planBody(2, 55, 6, 0, 0);
  std::memcpy(&b[14], "MY TRIP", 7);
  written().clear();
  ASSERT_EQ(feed(frame(b)), 1);
  EXPECT_EQ(last(), "*AKB6\r");
  fp::PlanRecord lib;
  fp::FpGetRecord(6, reinterpret_cast<uint8_t*>(&lib));
  EXPECT_EQ(trimmed(lib.comment(), 17), "MY TRIP");
  ASSERT_EQ(feed(frame(planBody(5, 0, 7, 0, 0))), 1);
  ASSERT_EQ(feed(frame(planBody(5, 0, 2, 0, 0))), 1);
  const auto req = rec.sent(avionics::HRZ_SELF_SEND_FLIGHT);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].payload[0], 7);
}

}  // namespace
