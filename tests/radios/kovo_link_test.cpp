#include "radios/kovo_link.h"

#include <gtest/gtest.h>

#include <string>

#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "support/signal_recorder.h"

namespace radio {
namespace {

std::string answer(int32_t distance, float speed, bool speedValid) {
  char out[kKovoAnswerLength + 1] = {};
  const size_t n = KovoAnswerSentence(distance, speed, speedValid, out);
  return std::string(out, n);
}

// The answers, framed by hand (checksum: byte sum of the characters from "41" on).
TEST(KovoAnswer, FieldsAsTheRadioReadsThem) {
  const struct {
    const char* what;
    int32_t distance;
    float speed;
    bool speedValid;
    const char* sentence;
  } cases[] = {
      {"25.0 nm at 150 kt: 10 minutes", 250, 150.0f, true, "$PQTWV41025015001053\r\n"},
      {"no station", -1, 150.0f, true, "$PQTWV41----150---36\r\n"},
      // 1234.5 nm at 150 kt: 493.8 minutes, given although the distance is not.
      {"distance beyond 999.9 nm", 12345, 150.0f, true, "$PQTWV41----1508144<\r\n"},
      {"speed 0: no time", 250, 0.0f, true, "$PQTWV410250000---43\r\n"},
      {"speed not valid", 250, 150.0f, false, "$PQTWV410250------3:\r\n"},
      {"speed rounds to 999", -1, 998.6f, true, "$PQTWV41----------27\r\n"},
      {"speed 998", -1, 998.4f, true, "$PQTWV41----998---4:\r\n"},
      {"599.4 minutes", 9990, 100.0f, true, "$PQTWV41999010095978\r\n"},
  };
  for (const auto& c : cases) {
    const std::string s = answer(c.distance, c.speed, c.speedValid);
    EXPECT_EQ(s, c.sentence) << c.what;
    EXPECT_EQ(s.size(), kKovoAnswerLength) << c.what;
  }
}

// 14.9 nm at 15 kt is 59.6 minutes: rounded before the split it reads one hour, not "000".
TEST(KovoAnswer, MinutesAreRoundedBeforeTheHoursAreTaken) {
  EXPECT_EQ(answer(149, 15.0f, true), "$PQTWV4101490151005:\r\n");
  // 600 minutes and more have no time field.
  EXPECT_EQ(answer(9999, 100.0f, true).substr(15, 3), "---");
}

// The link on a recording "KOVO" device with the GPS record published by the test; no database,
// so no station is ever found and the distance reads "----".
class KovoLink : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::diagnosticsReset();
    rt::setSched(&sched);
    gps = rt::GpsData{};
    sched.runExclusive([&] {
      rt::cioInit();
      rt::CommonDataInit();
      rt::cioRegisterDriver("KOVO", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore.b, rt::GpsData::kBytes, 2000);
      KOVOReset();
      KOVOInit();
    });
  }
  void TearDown() override {
    sched.shutdown();
    KOVOReset();
    rt::cioReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  void publishGps(bool valid, float speedKt) {
    sched.runExclusive([&] {
      gps.setU32(rt::GpsData::kValid, valid ? 1 : 0);
      gps.setU32(rt::GpsData::kVelocityValid, 1);
      gps.setF32(rt::GpsData::kGroundSpeedKt, speedKt);
      rt::UpdateCommonData(rt::CD_GPS);
    });
  }
  void feed(const std::string& bytes) {
    sched.runExclusive([&] {
      for (char c : bytes) KOVORxByte(static_cast<uint8_t>(c));
    });
  }
  std::vector<std::string> answers() const {
    std::vector<std::string> out;
    for (const auto& s : rec.sent(rt::MAPCOM_SIG_ANSWER)) {
      EXPECT_EQ(s.to, rt::kMapcomProcess);
      EXPECT_EQ(rt::rdU32(s.tail.data(), 0), kKovoAnswerLength);
      out.emplace_back(s.payload.begin(), s.payload.begin() + kKovoAnswerLength);
    }
    return out;
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  rt::GpsData gps{}, gpsStore{};
  testsupport::SignalRecorder rec;
};

TEST_F(KovoLink, EveryIdentifierReportIsAnswered) {
  publishGps(true, 120.2f);
  feed("$PQTWV28>0EV73\r\n");        // 110.00 / 117.95: remembered
  char active[2], standby[2];
  KovoLastCodes(active, standby);
  EXPECT_EQ(std::string(active, 2), ">0");
  EXPECT_EQ(std::string(standby, 2), "EV");
  EXPECT_TRUE(answers().empty());
  feed("$PQTWV25VZUE  ?1\r\n");
  feed("$PQTWV25NABCDE04\r\n");       // marked invalid: still answered
  const auto a = answers();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], "$PQTWV41----120---33\r\n");
  EXPECT_EQ(a[1], a[0]);
}

TEST_F(KovoLink, NoAnswerWithoutAValidFix) {
  publishGps(false, 120.0f);
  feed("$PQTWV25VZUE  ?1\r\n");
  EXPECT_TRUE(answers().empty());
}

TEST_F(KovoLink, BadSentencesAreDroppedAndTheNextOneIsTaken) {
  publishGps(true, 120.2f);
  feed("$PQTWV25VZUE  ?2\r\n");                         // checksum
  feed("$GPGGA,1\r\n");                                 // prefix
  feed("$PQTWV25V\r\n");                                // too short to hold an identifier
  // 25 bytes without LF are checked and dropped; the rest of that line then fails its prefix.
  feed(std::string("$PQTWV25VZUE") + std::string(30, ' ') + "\n");
  EXPECT_TRUE(answers().empty());
  feed("$PQTWV25VZUE  ?1\r\n");
  EXPECT_EQ(answers().size(), 1u);
}

}  // namespace
}  // namespace radio
