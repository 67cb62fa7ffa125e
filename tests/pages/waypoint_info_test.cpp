// The waypoint data of the information pages over the sample database: the terminal area of the
// departure and destination airports, the unpacked records with their runways and sun times, the
// bearing and distance in each distance unit, and the page text routines. Positions are put where
// an independent WGS-84 direct geodesic says, never where the module's own routines would.
#include "pages/waypoint_info.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../support/geodesic_reference.h"
#include "../support/sample_db.h"
#include "database/magvar.h"
#include "flightplan/fp_test_plans.h"
#include "runtime/cdts.h"
#include "runtime/sysmode.h"

namespace {

using pages::InfoState;

double degrees(db::Semicircles s) { return s * (180.0 / 2147483648.0); }
db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::llround(deg * 2147483648.0 / 180.0)); }

class WaypointInfo : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    pages::InfoReset();
    rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore.b, sizeof gps.b, 0);
    pages::InfoInit(nullptr);
    rt::SysModeInit(&sysMode);
    sysMode.distance_units = 0;
  }
  void TearDown() override {
    pages::InfoReset();
    rt::SysModeReset();
    SampleDatabaseTest::TearDown();
  }
  // Puts the aircraft `nm` from the waypoint on the true course `course` (WGS-84) and lets the
  // module read it.
  void aircraftFrom(const db::WptRec& w, double course, double nm) {
    double lat = 0, lon = 0, az = 0;
    testsupport::VincentyDirect(degrees(w.lat), degrees(w.lon), course, nm * 1852.0, &lat, &lon, &az);
    gps.setU32(rt::GpsData::kValid, 1);
    gps.setI32(rt::GpsData::kLat, semis(lat));
    gps.setI32(rt::GpsData::kLon, semis(lon));
    rt::UpdateCommonData(rt::CD_GPS);
    ASSERT_TRUE(pages::InfoHavePpos());
  }

  rt::GpsData gps{}, gpsStore{};
  rt::SysModeType sysMode{};
};

// Within means at most 30.0 nm, in rounded tenths: 30.04 nm is within, 30.06 nm is not. In both
// areas the nearer airport wins, a tie goes to the destination; a zero key answers 0.
TEST_F(WaypointInfo, TerminalAreaOfOriginAndDestination) {
  const db::WptRec lszh = fptest::wpt("LSZH", db::WPT_AIRPORT), lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT),
                   lszk = fptest::wpt("LSZK", db::WPT_AIRPORT);
  // North-east of Zurich, away from Geneva.
  aircraftFrom(lszh, 45, 30.04);
  EXPECT_EQ(pages::InfoIsInTerminal(lszh.key, lsgg.key), 1);
  EXPECT_EQ(pages::InfoIsInTerminal(lsgg.key, lszh.key), 2);
  aircraftFrom(lszh, 45, 30.06);
  EXPECT_EQ(pages::InfoIsInTerminal(lszh.key, lsgg.key), 0);
  EXPECT_EQ(pages::InfoIsInTerminal(lsgg.key, lszh.key), 0);
  // Zurich and Speck lie about 10 nm apart: over Speck both are within, Speck is nearer.
  aircraftFrom(lszk, 0, 0);
  EXPECT_EQ(pages::InfoIsInTerminal(lszk.key, lszh.key), 1);
  EXPECT_EQ(pages::InfoIsInTerminal(lszh.key, lszk.key), 2);
  aircraftFrom(lszh, 200, 12.0);
  EXPECT_EQ(pages::InfoIsInTerminal(lszh.key, lszh.key), 2) << "equal distances go to the destination";
  EXPECT_EQ(pages::InfoIsInTerminal(0, lszh.key), 0);
  EXPECT_EQ(pages::InfoIsInTerminal(lszh.key, 0), 0);
}

// The sun times as the airport record keeps them: out-of-day minutes and hours carry whole hours
// (5 h 61 min is 6:01, not 4:01); the fake sees the airport's position and the present date.
int16_t fakeRise[2], fakeSet[2];
int fakeMonth, fakeDay;
db::Semicircles fakeLat;
void fakeSunTimes(int32_t lat, int32_t, int month, int day, int16_t* rm, int16_t* rh, int16_t* sm, int16_t* sh) {
  fakeLat = lat;
  fakeMonth = month;
  fakeDay = day;
  *rh = fakeRise[0];
  *rm = fakeRise[1];
  *sh = fakeSet[0];
  *sm = fakeSet[1];
}

TEST_F(WaypointInfo, AirportRecordWithRunwaysAndSunTimes) {
  const db::WptRec lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
  gps.setU8(rt::GpsData::kMonth, 6);
  gps.setU8(rt::GpsData::kDay, 21);
  aircraftFrom(lszh, 0, 5);
  pages::InfoUseSunTimes(fakeSunTimes);
  struct Case {
    int16_t rise[2], set[2];
    int16_t riseWant[2], setWant[2];
  };
  constexpr Case kCases[] = {
      {{5, 61}, {19, 30}, {6, 1}, {19, 30}},   // a minute past the hour carries one hour up
      {{5, -3}, {24, 0}, {4, 57}, {0, 0}},     // below 0 borrows one hour; hour 24 is 0
      {{0, -1}, {23, 120}, {23, 59}, {1, 0}},  // across midnight both ways
      {{-2, 0}, {12, 0}, {22, 0}, {12, 0}},
  };
  for (const Case& c : kCases) {
    std::memcpy(fakeRise, c.rise, sizeof fakeRise);
    std::memcpy(fakeSet, c.set, sizeof fakeSet);
    ASSERT_TRUE(pages::InfoGetWptInfo(lszh));
    const pages::InfoData& s = InfoState();
    EXPECT_EQ(s.riseHour, c.riseWant[0]) << c.rise[0] << ":" << c.rise[1];
    EXPECT_EQ(s.riseMinute, c.riseWant[1]) << c.rise[0] << ":" << c.rise[1];
    EXPECT_EQ(s.setHour, c.setWant[0]) << c.set[0] << ":" << c.set[1];
    EXPECT_EQ(s.setMinute, c.setWant[1]) << c.set[0] << ":" << c.set[1];
  }
  EXPECT_EQ(fakeLat, lszh.lat);
  EXPECT_EQ(fakeMonth, 6);
  EXPECT_EQ(fakeDay, 21);

  // Zurich has three runways (16/34, 14/32, 10/28) and instrument procedures.
  const pages::InfoData& s = InfoState();
  EXPECT_STREQ(s.lfac.ident, "LSZH  ");
  EXPECT_EQ(pages::InfoRwyCount(), 3);
  EXPECT_EQ(s.details.runwayByte & 0x0F, 3);
  EXPECT_NE(s.runways[0].end1[0], 0);
  EXPECT_EQ(s.runways[3].end1[0], 0) << "no row past the runway count";
  EXPECT_GT(pages::InfoFreqCount(), 0);
  EXPECT_EQ(s.ifr, 1u);
}

// VOR, intersection-less lookups by identifier, and refusals.
TEST_F(WaypointInfo, RecordsByTypeAndKeylessLookup) {
  db::WptRec zue = fptest::wpt("ZUE", db::WPT_VOR);
  ASSERT_TRUE(pages::InfoGetWptInfo(zue));
  EXPECT_STREQ(InfoState().vor.ident, "ZUE   ");
  EXPECT_EQ(InfoState().vor.lat, zue.lat);

  // Without a key the record is found by identifier, type and position.
  db::WptRec lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT);
  lsgg.key = 0;
  ASSERT_TRUE(pages::InfoGetWptInfo(lsgg));
  EXPECT_STREQ(InfoState().lfac.ident, "LSGG  ");

  // Nothing there: no record.
  db::WptRec nowhere = lsgg;
  nowhere.lat = semis(-40);
  EXPECT_FALSE(pages::InfoGetWptInfo(nowhere));
  // A type without information leaves every slot as it was.
  db::WptRec other = zue;
  other.type = db::WPT_NAVAID;
  EXPECT_FALSE(pages::InfoGetWptInfo(other));
  EXPECT_STREQ(InfoState().vor.ident, "ZUE   ");
  EXPECT_STREQ(InfoState().lfac.ident, "LSGG  ");
  EXPECT_EQ(pages::InfoWptClass(db::WPT_NAVAID), pages::INFO_NONE);
}

// Bearing to the waypoint from the aircraft; for a VOR the bearing to the station from the radial
// the aircraft is on. 20.0 nm in each unit: 200, 230 (statute miles), 370 (km) tenths.
TEST_F(WaypointInfo, BearingAndDistanceInEachUnit) {
  const db::WptRec lszh = fptest::wpt("LSZH", db::WPT_AIRPORT), zue = fptest::wpt("ZUE", db::WPT_VOR);
  ASSERT_TRUE(pages::InfoGetWptInfo(lszh));
  ASSERT_TRUE(pages::InfoGetWptInfo(zue));
  aircraftFrom(lszh, 180, 20.0);  // due south: the airport lies due north
  pages::InfoCalcBrgDist(pages::INFO_AIRPORT);
  EXPECT_EQ(InfoState().bearing, 0);
  EXPECT_EQ(InfoState().distance, 200);
  aircraftFrom(zue, 90, 20.0);  // on the 090 radial: the station lies on 270
  for (auto [unit, tenths] : {std::pair{0, 200}, std::pair{1, 230}, std::pair{2, 370}}) {
    sysMode.distance_units = static_cast<uint8_t>(unit);
    pages::InfoCalcBrgDist(pages::INFO_VOR);
    EXPECT_EQ(InfoState().bearing, 270);
    EXPECT_EQ(InfoState().distance, tenths) << "unit " << unit;
  }
}

TEST(PageTexts, PlaceholdersBecomeBlanksAndAmpersandsCarets) {
  db::UserWptText t{};
  std::strcpy(t.ident, "#AB___");
  std::strcpy(t.comment, "__X___");
  std::strcpy(t.freq, "___.___");
  std::strcpy(t.elev, "1_2");
  std::strcpy(t.runway, "____");
  std::strcpy(t.latText, "N__");
  pages::UserWptTextBlanks(&t);
  EXPECT_STREQ(t.ident, "#AB   ");
  EXPECT_STREQ(t.comment, "  X   ");
  EXPECT_STREQ(t.freq, "   .   ");
  EXPECT_STREQ(t.elev, "1 2");
  EXPECT_STREQ(t.runway, "    ");
  EXPECT_STREQ(t.latText, "N__") << "the position texts keep their placeholders";
  char text[] = "TWR & GND&";
  pages::TextAmpToCaret(text);
  EXPECT_STREQ(text, "TWR ^ GND^");
}

}  // namespace
