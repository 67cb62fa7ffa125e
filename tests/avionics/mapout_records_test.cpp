// The records of the two map outputs, against texts and bytes written out by hand: the no-fix
// forms, position and speed scaling, cross-track sides and limits, the packed position bytes, the
// route and nearest records, the radio sentences with their checksums (worked out by hand from
// the byte sums), the leg list's check bytes, and the display's baro message.
#include "avionics/mapout_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace avionics {
namespace {

// The int32_t range spans -180 to just under 180 degrees, so 90 degrees is 2^30. An input of
// exactly 180 gives 2^31, one more than int32_t holds, so pass angles below 180.
constexpr double kSemi = 2147483648.0 / 180.0;  // semicircles per degree

// The cast cuts toward zero, so half a unit is added away from zero first to round to nearest:
// -1.6 becomes -2.1 and then -2.
int32_t semi(double deg) { return static_cast<int32_t>(deg * kSemi + (deg < 0 ? -0.5 : 0.5)); }

db::WptRec fix(const char* ident, uint16_t type, double lat, double lon) {
  db::WptRec w;
  w.type = type;
  // The format pads short idents with blanks and cuts long ones at six characters, so "FIX01" gets
  // one trailing blank and "" gives blanks throughout. The size argument keeps the write inside
  // the field.
  std::snprintf(w.ident, sizeof w.ident, "%-6.6s", ident);
  w.key = 0;
  w.lat = semi(lat);
  w.lon = semi(lon);
  return w;
}

// A plan of `n` TF legs to FIX01 .. FIXnn (intersections), `active` the active leg.
std::unique_ptr<fp::NavPlan> tfPlan(int n, int active) {
  auto p = std::make_unique<fp::NavPlan>();
  // Tests set just the leg fields they care about and rely on the rest, such as leg flags, reading
  // as zero.
  std::memset(p.get(), 0, sizeof *p);
  p->setLength(static_cast<uint8_t>(n));
  // The index is signed because -1 stands for a plan with no active leg; several tests switch to
  // that later.
  p->setActiveLeg(static_cast<int16_t>(active));
  for (int i = 0; i < n; ++i) {
    char id[8];
    // The remainder keeps the number to two digits, so the ident with its terminator takes six of
    // the eight bytes.
    std::snprintf(id, sizeof id, "FIX%02d", (i + 1) % 100);
    p->leg[i].setType(i == 0 ? fp::NL_IF : fp::NL_TF);
    // Latitudes climb by 0.1 degree along one meridian. Leg 0 therefore sits on exactly 46 N 7 E,
    // with zero minutes, which the tests of packed bytes write out by hand.
    p->leg[i].setTo(fix(id, 1, 46.0 + i * 0.1, 7.0));
  }
  return p;
}

// Owns the records that `in` points to. Do not copy or move an instance: the pointers in the copy
// would still lead to the members of the first one. The plan and the freshness flags are left for
// each test to set.
struct Inputs {
  rt::GpsData gps{};
  rt::AltitudeData alt{};
  nav::GuidanceData guid{};
  nav::CdiRecord cdi{};
  uint8_t io[kIoBytes] = {};
  MapInputs in;
  Inputs() {
    in.gps = &gps;
    in.alt = &alt;
    in.guidance = &guid;
    in.cdi = &cdi;
    in.io = io;
  }
  // A fix at 47 30'45" N, 8 05'06" E, track 359.5, 51.44 m/s, variation 2.6 E.
  void fixValid() {
    // Freshness and the record's own valid word are separate conditions. A test that wants a
    // usable position needs both, and a mode other than dead reckoning.
    in.gpsFresh = true;
    gps.setU32(rt::GpsData::kValid, 1);
    gps.setU8(rt::GpsData::kLatDeg, 47), gps.setU8(rt::GpsData::kLatMin, 30), gps.setU8(rt::GpsData::kLatSec, 45);
    gps.setU8(rt::GpsData::kLatHemisphere, 'N');
    gps.setU16(rt::GpsData::kLonDeg, 8), gps.setU8(rt::GpsData::kLonMin, 5), gps.setU8(rt::GpsData::kLonSec, 6);
    gps.setU8(rt::GpsData::kLonHemisphere, 'E');
    // Track and variation are in tenths of a degree and speed is in cm/s, so 3595 is 359.5 degrees
    // and 26 is 2.6 degrees.
    gps.setU16(rt::GpsData::kTrueTrack, 3595);
    gps.setU16(rt::GpsData::kGroundSpeedCms, 5144);
    gps.setU16(rt::GpsData::kMagVar, 26);
    gps.setU8(rt::GpsData::kMagVarSide, 'E');
  }
};

TEST(MapNavRecords, NoFixGivesTheDashForms) {
  Inputs t;
  std::string out;
  MapNavRecords(t.in, out);
  EXPECT_EQ(out, "A---------\rB----------\rC---\rD---\rE-----\rG-----\rI----\rL----\rQ----\rT---A-----\r");
  // A fix in dead reckoning is not sent either.
  t.fixValid();
  // The valid word is still 1 from fixValid(), so the mode alone must hold the position back.
  t.gps.setU32(rt::GpsData::kMode, rt::GPS_MODE_DEAD_RECKONING);
  out.clear();
  MapNavRecords(t.in, out);
  // The first four records take 11 + 12 + 5 + 5 = 33 characters, carriage returns included.
  EXPECT_EQ(out.substr(0, 33), "A---------\rB----------\rC---\rD---\r");
}

TEST(MapNavRecords, PositionTrackSpeedAndVariation) {
  Inputs t;
  t.fixValid();
  std::string out;
  MapNavRecords(t.in, out);
  // 45 s = 75 hundredths of a minute, 6 s = 10; (3595 + 5) / 10 mod 360 = 0; 51.44 m/s = 100.0 kt.
  EXPECT_EQ(out, "AN 47 3075\rBE 008 0510\rC000\rD100\rE-----\rG-----\rI----\rL----\rQE003\rT---------\r");
}

TEST(MapNavRecords, GuidanceRecordsNeedAnActiveLeg) {
  auto plan = tfPlan(3, 1);
  // Exactly six characters are copied over the ident, with no terminator. The leading '#' is what
  // marks a user waypoint here.
  std::memcpy(plan->leg[1].toIdent(), "#USR12", 6);
  Inputs t;
  t.in.plan = plan.get();
  t.in.guidanceFresh = true;
  t.guid.setU32(nav::GuidanceData::kWptBearingValid, 1);
  t.guid.setU16(nav::GuidanceData::kWptBearingMag, 1234);
  t.guid.setU32(nav::GuidanceData::kWptDistValid, 1);
  t.guid.setF32(nav::GuidanceData::kWptDist, 12.34f);
  t.guid.setU32(nav::GuidanceData::kDtkValid, 1);
  t.guid.setU16(nav::GuidanceData::kDtkMag, 45);
  t.guid.setU32(nav::GuidanceData::kXtkValid, 1);
  // Negative cross-track gives R, and zero or positive gives L. The number is in hundredths,
  // rounded and capped at 9999: 120.0 would be 12000 and is cut to 9999, 0.004 is 0.4 and gives 0,
  // -0.006 is 0.6 and gives 1.
  struct Case {
    float xtk;
    const char* record;
  } cases[] = {{-0.5f, "GR0050\r"}, {120.0f, "GL9999\r"}, {0.0f, "GL0000\r"}, {0.004f, "GL0000\r"},
               {-0.006f, "GR0001\r"}, {-99.99f, "GR9999\r"}};
  for (const Case& c : cases) {
    t.guid.setF32(nav::GuidanceData::kXtk, c.xtk);
    std::string out;
    MapNavRecords(t.in, out);
    EXPECT_NE(out.find(c.record), std::string::npos) << c.xtk << ": " << out;
  }
  t.guid.setF32(nav::GuidanceData::kXtk, -0.5f);
  std::string out;
  MapNavRecords(t.in, out);
  // 12.34 nm in tenths = 123 (+0.5 rounds 123.4 down); the user waypoint without its '#'.
  EXPECT_EQ(out, "A---------\rB----------\rC---\rD---\rE00123\rGR0050\rI0045\rKUSR12\rL1234\rQ----\rT---A-----\r");
  // The validity words stay at 1, yet distance and cross-track fall back to dashes and the K
  // record disappears, since these need a leg. Desired track and bearing are still sent.
  plan->setActiveLeg(-1);
  out.clear();
  MapNavRecords(t.in, out);
  EXPECT_NE(out.find("E-----\rG-----\rI0045\rL1234\r"), std::string::npos) << out;
}

TEST(MapIndicationRecords, StaleAndSetValues) {
  Inputs t;
  std::string out;
  MapIndicationRecords(t.in, out);
  EXPECT_EQ(out, "hX000\ra------\rc-C000\rp-----\rv-C000\r");

  t.fixValid();
  t.in.guidanceFresh = t.in.cdiFresh = t.in.altFresh = t.in.ioFresh = true;
  t.guid.setU32(nav::GuidanceData::kWptBearingValid, 1);
  // A negative command gives L, in tenths: -12.34 becomes L123. The route distance is also in
  // tenths and is rounded, so 123.46 is 1234.6 and gives 001235.
  t.guid.setF32(nav::GuidanceData::kRollCommand, -12.34f);
  t.guid.setU32(nav::GuidanceData::kRollValid, 1);
  t.guid.setU32(nav::GuidanceData::kRouteDistValid, 1);
  t.guid.setF32(nav::GuidanceData::kRouteDist, 123.46f);
  // Word A bits 2 and 16, word B bits 2 and 8: lamps O O B - B.
  rt::wrU32(t.io, kIoWordA, 2 | 16);
  rt::wrU32(t.io, kIoWordB, 2 | 8);
  // The two valid flags turn the '-' after c and v into 'v', and the from flag supplies the F that
  // ends the lamp record.
  t.cdi.b[nav::CdiRecord::kFlags] = nav::kCdiFlagLatValid | nav::kCdiFlagVertValid | nav::kCdiFlagFrom;
  t.cdi.setI8(nav::CdiRecord::kLatPercent, -37);
  t.cdi.setI8(nav::CdiRecord::kVertPercent, 5);
  t.alt.setU8(rt::AltitudeData::kSource, rt::ALT_SRC_ENCODER);
  // Pressure altitude goes out in tens of feet. -125 is -12.5 tens and gives -0012, so the half is
  // not rounded away from zero.
  t.alt.setF32(rt::AltitudeData::kPresAltFt, -125.0f);
  out.clear();
  MapIndicationRecords(t.in, out);
  EXPECT_EQ(out, "hL123\rl001235\raOOB-BF\rcvL037\rp-0012\rvvD005\r");
  // Roll steering not valid (past the route's end, no usable fix): no command, whatever the word
  // still holds.
  t.guid.setU32(nav::GuidanceData::kRollValid, 0);
  out.clear();
  MapIndicationRecords(t.in, out);
  EXPECT_EQ(out.substr(0, 6), "hX000\r");
  t.guid.setU32(nav::GuidanceData::kRollValid, 1);
  // The altitude is still fresh and its value still stored; having no source is enough to give
  // dashes.
  t.alt.setU8(rt::AltitudeData::kSource, rt::ALT_SRC_NONE);
  out.clear();
  MapIndicationRecords(t.in, out);
  EXPECT_NE(out.find("\rp-----\r"), std::string::npos);
}

TEST(MapPosBytes, DegreesMinutesAndHundredthsWithSides) {
  uint8_t b[7];
  // South sets the top bit of the latitude degrees: 33 + 128 = 0xA1. Longitude degrees can pass
  // 127 and need all eight bits, so west has a byte of its own, 0x80, ahead of them.
  MapPosBytes(semi(-33.5), semi(-70.25), b);
  // The explicit length matters because the packed bytes contain zeros, at which a plain string
  // literal would end. The same form is used for the other binary records below.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 7), std::string("\xA1\x1E\x00\x80\x46\x0F\x00", 7));
  // 47.123456 = 47 deg 7.40736' ; 179.999 E = 179 deg 59.94'.
  MapPosBytes(semi(47.123456), semi(179.999), b);
  // Hundredths are rounded: 7.40736 minutes leaves 40.7, which is sent as 41 (0x29).
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 7), std::string("\x2F\x07\x29\x00\xB3\x3B\x5E", 7));
}

int threeWest(const db::WptRec&) { return 3; }

TEST(MapRouteRecords, ThirtyLegsGiveTwentyRecordsTheLastMarked) {
  auto plan = tfPlan(30, 1);
  std::string w, t;
  MapRouteRecords(plan.get(), threeWest, w, t);
  // A record has 19 bytes: 'w', two digits, flags, five of ident, seven of position, two of
  // variation and the return. The size is asserted first because rec() cuts by fixed offsets and
  // would throw on a short string.
  ASSERT_EQ(w.size(), 20u * 19u);
  EXPECT_EQ(t, "t" + std::string(20, 'i') + "\r");
  auto rec = [&](int k) { return w.substr(static_cast<size_t>(k) * 19, 19); };
  // Leg 0 (FIX01): position 1, flags (1) + 1 = 2; 46 N 7 E; 3 W x -16 = -48 = 0xFFD0.
  EXPECT_EQ(rec(0), std::string("w01\x02" "FIX01" "\x2E\x00\x00\x00\x07\x00\x00" "\xFF\xD0\r", 19));
  // Leg 1 is active: (2 | 32) + 1 = 35.
  EXPECT_EQ(rec(1)[3], 35);
  EXPECT_EQ(rec(1).substr(4, 5), "FIX02");
  // Position 20 is the last listed: (20 | 64) + 1 = 85.
  EXPECT_EQ(rec(19).substr(0, 9), std::string("w20\x55" "FIX20", 9));
}

TEST(MapRouteRecords, WalkSkipsLegsWithoutFixAndStopsBeforeTheNext) {
  auto plan = tfPlan(8, 2);
  // The list starts one leg before the leg at which the walk stops, so the active leg need not be
  // in it. Here leg 2 is active and the first record is leg 3.
  plan->leg[2].setType(fp::NL_CA);  // active: a climb leg
  plan->leg[3].setType(fp::NL_HM);
  plan->leg[6].setType(fp::NL_VM);  // stops the list after leg 5
  plan->leg[4].setLegFlags(fp::NLF_IAF);
  plan->leg[5].setLegFlags(fp::NLF_FAF);
  std::string w, t;
  MapRouteRecords(plan.get(), nullptr, w, t);
  // The walk passes 2 and 3 and stops at leg 4: the list is legs 3, 4, 5.
  ASSERT_EQ(w.size(), 3u * 19u);
  EXPECT_EQ(w.substr(4, 5), "FIX04");
  EXPECT_EQ(w[19 + 19 + 3], ((3 | 64) + 1));
  EXPECT_EQ(t, "tiIF\r");
  // No active leg: only the empty type record.
  plan->setActiveLeg(-1);
  w.clear(), t.clear();
  MapRouteRecords(plan.get(), nullptr, w, t);
  EXPECT_EQ(w, "");
  EXPECT_EQ(t, "t\r");
}

TEST(MapRouteRecords, DirectToStartsAtPresentPosition) {
  auto plan = tfPlan(2, 1);
  plan->leg[1].setType(fp::NL_DF);
  // The start of the direct leg stands in for the leg before it: the first record is named PPOS,
  // has type d, and takes its position from here, not from FIX01.
  plan->leg[1].setFrom(fix("", 0, 10.5, -20.25));
  std::string w, t;
  MapRouteRecords(plan.get(), nullptr, w, t);
  ASSERT_EQ(w.size(), 2u * 19u);
  // The comparison ends after the position, leaving out the two variation bytes and the return.
  EXPECT_EQ(w.substr(0, 16), std::string("w01\x02PPOS \x0A\x1E\x00\x80\x14\x0F\x00", 16));
  EXPECT_EQ(t, "tdi\r");
}

TEST(MapNearestRecord, EmptyListAndLastEntry) {
  std::string out;
  // An empty list is sent as a short record with 0xFF in place of the entry number, and the null
  // ident is accepted.
  MapNearestRecord('a', 0, 0, nullptr, 0, 0, out);
  EXPECT_EQ(out, std::string("Z\xFF" "a\r", 4));
  out.clear();
  MapNearestRecord('v', 0, 3, "ZUE  ", semi(47.5), semi(8.5), out);
  EXPECT_EQ(out, std::string("Z\x01vZUE  \x2F\x1E\x00\x00\x08\x1E\x00\r", 16));
  out.clear();
  MapNearestRecord('v', 2, 3, "ZUE  ", 0, 0, out);
  // The byte is the entry number counted from 1, with the top bit set on the last entry: 3 + 128 =
  // 0x83. The cast is needed because char may be signed, which would make the value negative.
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 0x83);
  out.clear();
  MapNearestRecord('i', 19, 60, "ABCDE", 0, 0, out);
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 0x94) << "the twentieth entry is the last sent";
}

TEST(MapRadioSentences, FramesAndChecksums) {
  std::string out;
  MapAirportIdentSentence(0, "LSZH", out);
  // The check sum starts after "$PQTWC" and keeps the low eight bits. Each half is sent as a
  // character 48 above its value: "040LSZH" adds up to 469 = 0x1D5, so D gives '=' and 5 gives
  // '5'.
  EXPECT_EQ(out, "$PQTWC040LSZH=5\r\n");
  EXPECT_EQ(out.size(), 17u);
  out.clear();
  MapAirportFreqSentence(0, 'T', "118.3", out);  // 118 - 48 = 'F', 300 / 25 + 48 = '<'
  EXPECT_EQ(out, "$PQTWC050TF<6;\r\n");
  out.clear();
  // Text that is not a frequency produces no sentence at all, so `out` is still empty for the next
  // call.
  MapAirportFreqSentence(0, 'T', "ERROR", out);
  EXPECT_EQ(out, "");
  MapVorSentence("ZUE", 110050000, out);
  // The frequency is packed as for airports: 110 - 48 is '>' and 50 kHz / 25 + 48 is '2'. The sum
  // of "20ZUE >2" is 486 = 0x1E6, sent as ">6".
  EXPECT_EQ(out, "$PQTWV20ZUE >2>6\r\n");
  EXPECT_EQ(out.size(), 18u);
  out.clear();
  MapVorEndSentence(out);
  EXPECT_EQ(out, "$PQTWV2163\r\n");
}

TEST(ZrMainRecords, NoFixAndRange) {
  Inputs t;
  std::string out;
  // The range is sent in hundredths, so 40.0 becomes 04000. It does not depend on a fix and is
  // present while the other records are dashes.
  ZrMainRecords(t.in, 40.0f, out);
  EXPECT_EQ(out,
            "A---------\rB----------\rC---\rD---\rU------\rW----\rG-----\rE-----\rI----\rL----\rQ----\rT---A-----\r"
            "p-----\rr----\rg------\ru----\rb----\rm-----\rn-----\rz04000\r");
}

TEST(ZrMainRecords, FixDateTimeBaroAndIntegrity) {
  Inputs t;
  t.fixValid();
  t.gps.setU8(rt::GpsData::kMonth, 7), t.gps.setU8(rt::GpsData::kDay, 4), t.gps.setU16(rt::GpsData::kYear, 2026);
  t.gps.setU8(rt::GpsData::kHour, 9), t.gps.setU8(rt::GpsData::kMinute, 5), t.gps.setU8(rt::GpsData::kSecond, 3);
  // GPS altitude is rounded to whole feet, so -12.7 gives -00013, while pressure altitude goes out
  // in tens: 4500 gives +0450.
  t.gps.setF32(rt::GpsData::kAltitudeFt, -12.7f);
  t.gps.setU16(rt::GpsData::kSolutionA, 12), t.gps.setU16(rt::GpsData::kSolutionB, 34);
  t.gps.setU32(rt::GpsData::kHpl, 56), t.gps.setU32(rt::GpsData::kVpl, 78);
  // The alert fills the five places of the G record with I, where the test without a fix has
  // dashes.
  t.gps.setU32(rt::GpsData::kIntegrityAlert, 1);
  t.in.altFresh = true;
  t.alt.setU8(rt::AltitudeData::kSource, rt::ALT_SRC_ENCODER);
  t.alt.setF32(rt::AltitudeData::kPresAltFt, 4500.0f);
  t.alt.setF32(rt::AltitudeData::kBaro, 29.92f);
  t.alt.setU32(rt::AltitudeData::kBaroSource, rt::BARO_SRC_AIR_DATA);
  std::string out;
  ZrMainRecords(t.in, 0.25f, out);
  EXPECT_EQ(out,
            "AN 47 3075\rBE 008 0510\rC000\rD100\ri07/04/26\rj09:05:03\rGIIIII\rE-----\rI----\rL----\rQE003\r"
            "T---------\rp+0450\rr2992\rg-00013\ru00012\rb00034\rm00056\rn00078\rz00025\r");
  // A setting made by hand on the unit is not the display's to show.
  t.alt.setU32(rt::AltitudeData::kBaroSource, rt::BARO_SRC_PILOT);
  out.clear();
  ZrMainRecords(t.in, 0.25f, out);
  EXPECT_NE(out.find("\rr----\r"), std::string::npos);
}

TEST(ZrRange, IndexIsClampedToTheTable) {
  EXPECT_EQ(ZrRangeForIndex(kZrStartRangeIndex), 40.0f);
  EXPECT_EQ(ZrRangeForIndex(0), 0.0f);
  EXPECT_EQ(ZrRangeForIndex(19), 300.0f);
  // Index 19 is the last entry, so 20 is the first that would read past the table without the
  // clamp. Negative indexes go to entry 0.
  EXPECT_EQ(ZrRangeForIndex(20), 300.0f);
  EXPECT_EQ(ZrRangeForIndex(255), 300.0f);
  EXPECT_EQ(ZrRangeForIndex(-4), 0.0f);
}

TEST(ZrRadioRecords, ActiveAndStandby) {
  radio::NavRadioData r{};
  std::memset(r.b, 0, sizeof r.b);
  r.setU32(radio::NavRadioData::kActive, 114200000);
  r.setU32(radio::NavRadioData::kStandby, 110300000);
  std::string out;
  ZrRadioRecords(r, false, nullptr, out);
  // The twelve dashes cover three digits of radial, four characters of the looked-up value and
  // five of ident, so the record keeps its length when they are filled in below.
  EXPECT_EQ(out, "e114200V00------------\r");
  r.b[radio::NavRadioData::kStatus3] = 0x81;
  std::memcpy(r.b + radio::NavRadioData::kIdent, "ZUE", 3);
  r.setU32(radio::NavRadioData::kRadialValid, 1);
  // The radial is in tenths and is rounded: 270.5 gives 271.
  r.setU16(radio::NavRadioData::kRadial, 2705);
  out.clear();
  ZrRadioRecords(r, true, [](uint32_t, const char*) -> int32_t { return -2; }, out);
  EXPECT_EQ(out, "e114200V11271-002ZUE  \rs110300L0\r");
}

TEST(ZrLegList, HeaderAndRecordsWithCheckBytes) {
  auto plan = tfPlan(3, 1);
  plan->setSeqWord(0x01020304);
  std::string h;
  ZrLegHeader(*plan, h);
  // 'X', 3 legs, active 1 (01 00), change word 04 03 02 01; sum of 03 01 00 04 03 02 = 0x0D.
  EXPECT_EQ(h, std::string("X\x03\x01\x00\x04\x03\x02\x01\x0D\r", 10));
  // Eight is the capacity passed to the call, and `n` returns how many records were filled.
  std::string recs[8];
  int n = 0;
  ZrLegRecords(*plan, recs, &n, 8);
  ASSERT_EQ(n, 3);
  // Leg 0: record 1, "FIX01", 'i', flags 0; 46 N 7 E. Sum of 01 'F' 'I' 'X' '0' '1' 'i' 00 2E 00 00 00 07
  // = 1+70+73+88+48+49+105+46+7 = 487 = 0xE7 (the last position byte is not summed).
  EXPECT_EQ(recs[0], std::string("x\x01" "FIX01" "i\x00\x2E\x00\x00\x00\x07\x00\x00\xE7\r", 18));
  EXPECT_EQ(recs[1][8], 1) << "the active leg";
  EXPECT_EQ(recs[2][8], 2) << "the last leg";
  plan->leg[2].setType(fp::NL_HM);
  plan->setActiveLeg(2);
  // The strings are reused without clearing, so the call must replace their contents. The list
  // starts one leg before the active one, so moving it to leg 2 drops FIX01 and leaves two
  // records.
  ZrLegRecords(*plan, recs, &n, 8);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(recs[0].substr(2, 6), "FIX02i") << "the leg before the hold";
  EXPECT_EQ(recs[0][8], 1) << "the active hold marks the leg before it";
  EXPECT_EQ(recs[1].substr(2, 6), "hold x");
  // The hold is last (2) and a hold (4). The active bit is missing here because the leg before it
  // has it.
  EXPECT_EQ(recs[1][8], 2 | 4);
}

TEST(ZrLegImage, LengthAndCheckByte) {
  auto plan = tfPlan(2, 1);
  uint8_t image[kZrImageBytes];
  const size_t n = ZrLegImage(*plan, 1, image);
  // No path elements: 2 + 1 + (1 + 1) x 2 + 16 + 1 + 16 + 1 + 2 = 43 bytes.
  ASSERT_EQ(n, 43u);
  EXPECT_EQ(rt::rdU16(image, 0), 43);
  EXPECT_EQ(image[2], 1);
  std::string rec;
  ZrImageRecord(image, n, rec);
  // The three extra bytes are one in front of the image, the check byte at n + 1 and one that ends
  // the record.
  ASSERT_EQ(rec.size(), n + 3);
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += image[i];
  // Both sides are cut to eight bits: the sum may exceed 255, and char may be signed.
  EXPECT_EQ(static_cast<uint8_t>(rec[n + 1]), static_cast<uint8_t>(sum));
  // Valid indexes in a plan of two legs are 0 and 1; index 2 gives length 0.
  EXPECT_EQ(ZrLegImage(*plan, 2, image), 0u);
}

float feedAll(ZrBaroReader& r, const std::string& bytes, int* accepted) {
  // -1 lies outside the accepted settings, so it can only mean that nothing was accepted.
  float last = -1;
  *accepted = 0;
  for (char c : bytes) {
    float v = 0;
    if (r.feed(static_cast<uint8_t>(c), &v)) {
      ++*accepted;
      last = v;
    }
  }
  return last;
}

TEST(ZrBaroReader, AcceptsSettingsInRangeOnly) {
  // The accepted settings run from 27.00 to 32.99, both ends included. The nan case matters
  // because NaN makes every ordered comparison false, so a test for "too low or too high" would
  // let it through. The leading zeros in the last two rows leave the number unchanged, so length
  // alone decides.
  struct Case {
    std::string bytes;
    int accepted;
    float value;
  } cases[] = {
      {"\x02r2992\x03", 1, 29.92f},
      {"\x02r2700\x03", 1, 27.00f},
      {"\x02r3299\x03", 1, 32.99f},
      {"\x02r2699\x03", 0, -1},
      {"\x02r3300\x03", 0, -1},
      {"\x02r-2992\x03", 0, -1},
      {"\x02rnan\x03", 0, -1},
      {"\x02x2992\x03", 0, -1},
      {"\x02r\x03", 0, -1},
      {"r2992\x03", 0, -1},                     // no STX: dropped
      {"\x02r1234\x02r3001\x03", 1, 30.01f},   // a new STX starts again
      {"\x02r2992" + std::string(40, '0') + "\x03", 0, -1},  // longer than the buffer
      {"\x02r" + std::string(29, '0') + "2992\x03", 0, -1},  // 34 bytes: too long as well
      {"\x02r" + std::string(26, '0') + "2992\x03", 1, 29.92f},  // 31 bytes: kept whole
  };
  for (const Case& c : cases) {
    // Each case gets a new reader, since one that ends in an unfinished or overlong message would
    // leave its state to the next.
    ZrBaroReader r;
    int n = 0;
    const float v = feedAll(r, c.bytes, &n);
    EXPECT_EQ(n, c.accepted) << c.bytes;
    if (c.accepted) {
      EXPECT_FLOAT_EQ(v, c.value) << c.bytes;
    }
  }
}

}  // namespace
}  // namespace avionics

namespace avionics {
namespace {

TEST(ZrProcRecords, NoProceduresGiveDashesOfTheFieldWidths) {
  fp::FlightSummary none{};
  std::string out;
  ZrProcRecords(none, out);
  // The pieces join into 25 dashes; they are written apart to show the field widths of 6, 3 and
  // 16. An empty record is thus as wide as its fields.
  const std::string dashes = "------" "---" "----------------";
  EXPECT_EQ(out, "dA" + dashes + "\rdD" + dashes + "\rdV" + dashes + "\r");
}

}  // namespace
}  // namespace avionics
