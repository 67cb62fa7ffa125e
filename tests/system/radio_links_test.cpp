// The radio links of the whole unit with peers on pseudo-terminals: the NAV/COM radio on "NavComm",
// the serial DME on "SERIALDME" and the distance-and-speed radio on "KOVO". The test gives the two
// receive tasks their thread (the unit has none for them) and plays the radios.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/sim_driver.h"
#include "radios/kovo_link.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"
#include "radios/radio_link.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"

namespace {

using sim::SimDriver;
using testsupport::PtyDevice;

// ZURICH EAST VOR-DME of the sample database: 110.05 MHz.
constexpr double kZueLat = 47.592167, kZueLon = 8.817667;

// The byte sum of the characters from the id on, as two characters '0' + nibble: worked out here
// as the radio does, apart from the unit's own routine.
std::string framed(const std::string& classAndFields) {
  unsigned sum = 0;
  for (size_t i = 1; i < classAndFields.size(); ++i) sum += static_cast<uint8_t>(classAndFields[i]);
  sum &= 0xFF;
  return "$PQTW" + classAndFields + char('0' + (sum >> 4)) + char('0' + (sum & 15)) + "\r\n";
}

class RadioLinks : public ::testing::Test {
 protected:
  RadioLinks() : d(options()) { d.wait(3000); }
  ~RadioLinks() override {
    navComm.stop();
    dme.stop();
    kovo.stop();
  }
  sim::SimOptions options() {
    sim::SimOptions o;
    o.registerDevices = [this] {
      navComm.registerDriver();
      dme.registerDriver();
      kovo.registerDriver();
    };
    o.deviceTasks = {"NAVCOMM_RX_TASK", "KOVO"};
    return o;
  }
  // The peer sends; the unit takes the bytes before the clock moves on.
  void peer(PtyDevice& device, const std::string& bytes) {
    ASSERT_TRUE(device.send(bytes)) << device.name();
    d.settle();
  }
  template <class F>
  void unit(F fn) {
    d.firmware().scheduler().runExclusive(fn);
  }

  PtyDevice navComm{"NavComm"}, dme{"SERIALDME"}, kovo{"KOVO"};
  SimDriver d;
};

TEST_F(RadioLinks, WhatTheRadioReportsIsPublished) {
  ASSERT_TRUE(navComm.opened());
  // Split anywhere, with another talker's line in between.
  const std::string c01 = framed("C01IDF0R0");  // 121.500 / 118.000, receiving
  peer(navComm, "$GPRMC,0*00\r\n" + c01.substr(0, 7));
  peer(navComm, c01.substr(7));
  peer(navComm, framed("V28>2EVN") + framed("V25VZUE  ") + framed("V23V0900"));
  // The first NAV state tunes the serial DME to the radio's frequency: 110.05 is n = 0 with the
  // 50 kHz bit.
  EXPECT_EQ(dme.receive(2), std::string("\x01\x00", 2));

  radio::ComRadioData com{};
  radio::NavRadioData nav{};
  uint32_t comAge = 0, navAge = 0;
  unit([&] {
    com = radio::ComRadioPublished();
    nav = radio::NavRadioPublished();
    comAge = rt::CommonDataAgeOf(radio::kComRadioItem);
    navAge = rt::CommonDataAgeOf(radio::kNavRadioItem);
  });
  EXPECT_EQ(comAge, radio::kComRadioTimeoutMs);
  EXPECT_EQ(navAge, radio::kNavRadioTimeoutMs);
  EXPECT_EQ(com.u32(radio::ComRadioData::kActive), 121500000u);
  EXPECT_EQ(com.u32(radio::ComRadioData::kStandby), 118000000u);
  EXPECT_EQ(com.u32(radio::ComRadioData::kStatus), 1u);
  EXPECT_EQ(nav.u32(radio::NavRadioData::kActive), 110050000u);
  EXPECT_EQ(nav.u32(radio::NavRadioData::kStandby), 117950000u);
  EXPECT_EQ(nav.u8(radio::NavRadioData::kMonitor), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nav.b + radio::NavRadioData::kIdent)), "ZUE");
  EXPECT_EQ(nav.u16(radio::NavRadioData::kRadial), 900);

  // An empty sentence whose sum "00" matches is no C01 again.
  peer(navComm, "$PQTWC00\r\n" + framed("C01"));
  unit([&] { com = radio::ComRadioPublished(); });
  EXPECT_EQ(com.u32(radio::ComRadioData::kActive), 121500000u);
}

TEST_F(RadioLinks, TheUnitsSentencesReachTheRadioByteForByte) {
  // What the COM and NAV pages sent since start; of the NAV page: the navigation source (GPS), its audio mode (none) and,
  // each second, the request for the radio's version.
  const std::string fromNavPage = navComm.drain();
  EXPECT_NE(fromNavPage.find(framed("V47G")), std::string::npos) << fromNavPage;
  EXPECT_NE(fromNavPage.find(framed("V310")), std::string::npos) << fromNavPage;
  EXPECT_NE(fromNavPage.find(framed("V2430000")), std::string::npos) << fromNavPage;
  unit([] {
    radio::RequestComVersion();
    radio::RequestComSignal();
    radio::SendComActive(136975000);
    radio::SendNavActive(117950000);
  });
  const std::string expected = std::string("$PQTWC060300059\r\n") + "$PQTWC06090005?\r\n" + "$PQTWC060901060\r\n" +
                               framed("C00XWN") + framed("V27EV0");
  EXPECT_EQ(navComm.receive(expected.size()), expected);
  EXPECT_EQ(dme.receive(2), std::string("\xF3\x00", 2));
}

// The NAV page with the radio answering: the simulated position puts it in local operation, so
// it keeps its own frequencies (108.00 active, 108.05 standby) and tunes the radio to them while
// the radio reports others; before start-up has ended the flip-flop switch does nothing.
TEST_F(RadioLinks, TheNavPageTunesTheRadioToItsFrequencies) {
  testsupport::SignalRecorder rec;
  auto flipSwitch = [&] {
    unit([] { rt::ioSetInputByte(888, 0x08); });
    d.wait(7000);
    unit([] { rt::ioSetInputByte(888, 0x00); });
  };
  // Before start-up has ended a press of the switch does nothing.
  flipSwitch();
  ASSERT_EQ(rec.sent(radio::NVS_REMOTE, rt::processType(rt::kVorProcess)).size(), 1u);
  navComm.drain();
  peer(navComm, framed("V28>2EVN"));  // 110.05 active, 117.95 standby
  d.wait(300);
  const std::string sent = navComm.drain();
  EXPECT_NE(sent.find(framed("V28<2N")), std::string::npos) << sent;  // 108.05 standby
  EXPECT_NE(sent.find(framed("V27<00")), std::string::npos) << sent;  // 108.00 active
  EXPECT_NE(sent.find(framed("V2429000")), std::string::npos) << "the mode asked for: " << sent;
  EXPECT_EQ(sent.find(framed("V28<0N")), std::string::npos) << "not exchanged: " << sent;
}

// The unit keeps running and answering when nobody has read its sentences for 100 s: then the
// radio reports, and the NAV page's ID key and a press of the flip-flop switch reach it. The peer
// answers every half second and reads everything the unit writes.
TEST_F(RadioLinks, AfterALongUnreadSpellTheNavPageKeysAndTheSwitchReachTheRadio) {
  d.wait(100000);
  d.key("CLR");  // the out-of-date database question ends start-up
  d.wait(20000);
  ASSERT_TRUE(sim::acknowledgeNotCurrent(d, 1000));
  navComm.drain();
  std::string sent;
  auto play = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      peer(navComm, framed("V28<0<2N"));  // 108.00 active, 108.05 standby: the page's own
      d.wait(500);
      sent += navComm.drain(5);
    }
  };
  play(2);
  EXPECT_EQ(sent.find(framed("V27<00")), std::string::npos) << "the radio already has them: " << sent;
  d.key("VOR");
  d.key("SOFT1");  // "ID": ident
  play(1);
  EXPECT_NE(sent.find(framed("V31I")), std::string::npos) << sent;

  sent.clear();
  unit([] { rt::ioSetInputByte(888, 0x08); });
  play(14);
  unit([] { rt::ioSetInputByte(888, 0x00); });
  play(2);
  // Flipped: 108.05 active, 108.00 standby, sent to the radio that still reports the old pair.
  EXPECT_NE(sent.find(framed("V27<20")), std::string::npos) << sent;
  EXPECT_NE(sent.find(framed("V28<0N")), std::string::npos) << sent;
}

// The distance-and-speed radio reports its station; the unit answers through the map channels'
// process with the distance from the GPS position to that station, the speed and the time.
TEST_F(RadioLinks, IdentifierReportsAreAnsweredWithDistanceSpeedAndTime) {
  double lat = 0, lon = 0, az = 0;
  testsupport::VincentyDirect(kZueLat, kZueLon, 0.0, 25.0 * 1852.0, &lat, &lon, &az);
  map::SimSettings s;
  s.lat = lat;
  s.lon = lon;
  s.track = 180.0;
  s.speed = 150.0;
  ASSERT_TRUE(d.setSim(s));
  d.wait(3000);
  testsupport::SignalRecorder rec;
  peer(kovo, framed("V28>2EV") + framed("V25VZUE  "));
  const auto answers = rec.sent(rt::MAPCOM_SIG_ANSWER);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].to, rt::kMapcomProcess);
  EXPECT_EQ(rt::rdU32(answers[0].tail.data(), 0), 22u);
  const std::string sentence(answers[0].payload.begin(), answers[0].payload.begin() + 22);

  // The expected fields from the published position, by the reference geodesic.
  const auto at = d.position();
  ASSERT_TRUE(at);
  double nm = 0, course = 0;
  testsupport::VincentyInverse(at->lat, at->lon, kZueLat, kZueLon, &nm, &course);
  const int tenths = static_cast<int>(std::lround(nm * 10));
  const int minutes = static_cast<int>(std::lround(tenths / 10.0 / 150.0 * 60.0));
  char fields[40];
  std::snprintf(fields, sizeof fields, "V41%04d150%d%02d", tenths, minutes / 60, minutes % 60);
  EXPECT_EQ(sentence, framed(fields));
  EXPECT_NEAR(tenths, 245, 6);  // about 25 nm, flying towards the station
}

// The switches are read from the port every 2000 ms; a switch held through three polls sends once.
TEST_F(RadioLinks, RemoteSwitchesArePolledEveryTwoSeconds) {
  testsupport::SignalRecorder rec;
  d.wait(10000);
  EXPECT_TRUE(rec.sent(radio::COMS_REMOTE).empty());  // the unit's port reads 0
  const uint64_t pressed = d.nowMs();
  unit([] { rt::ioSetInputByte(888, 0x08); });
  d.wait(10000);
  const auto nav = rec.sent(radio::NVS_REMOTE, rt::processType(rt::kVorProcess));
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0].payload.at(0), 1);
  EXPECT_GT(nav[0].timeMs - pressed, 4000u);
  EXPECT_LE(nav[0].timeMs - pressed, 6000u);
  unit([] { rt::ioSetInputByte(888, 0x02); });
  d.wait(10000);
  const auto com = rec.sent(radio::COMS_REMOTE, rt::processType(rt::kComProcess));
  ASSERT_EQ(com.size(), 1u);
  EXPECT_EQ(com[0].payload.at(0), 3);
}

}  // namespace
