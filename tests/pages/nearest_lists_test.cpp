// The nearest lists over the sample database: distances and bearings checked against an
// independent WGS-84 inverse (Vincenty, written here), the order and the range of a list, the
// runway limits as they filter the airports, and the checks applied when the stored limits load.
#include "pages/nearest_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../support/geodesic_reference.h"
#include "../support/sample_db.h"
#include "database/texts.h"
#include "flightplan/fp_test_plans.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/sysmode.h"

namespace {

double degrees(db::Semicircles s) { return s * (180.0 / 2147483648.0); }
db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::llround(deg * 2147483648.0 / 180.0)); }

double angleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

class NearestLists : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(&profile), 0);
    pages::NrstListReset();
    rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore.b, sizeof gps.b, 0);
    pages::NrstListInit(nullptr);
    rt::SysModeInit(&sysMode);
    sysMode.distance_units = 0;
    // Any airport passes until a test sets limits.
    db::NrstSetAirportCriteria({2, 0, 0});
  }
  void TearDown() override {
    pages::NrstListReset();
    db::NrstSetAirportCriteria({});
    rt::SysModeReset();
    rt::E2PromReset();
    SampleDatabaseTest::TearDown();
  }
  void aircraftAt(double lat, double lon) {
    gps.setU32(rt::GpsData::kValid, 1);
    gps.setI32(rt::GpsData::kLat, semis(lat));
    gps.setI32(rt::GpsData::kLon, semis(lon));
    rt::UpdateCommonData(rt::CD_GPS);
    ASSERT_TRUE(pages::NrstPosValid());
    pages::NrstSetReference(db::WptRec{}, 0);
  }
  // Every entry's distance and bearing against the independent inverse; the list in order.
  void checkAgainstReference(uint32_t type, double lat, double lon) {
    const uint32_t n = pages::NrstListCount();
    double last = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const pages::NrstListEntry* e = pages::NrstListAt(i);
      double nm = 0, az = 0;
      testsupport::VincentyInverse(lat, lon, degrees(e->found.lat), degrees(e->found.lon), &nm, &az);
      SCOPED_TRACE(std::string(e->ident) + " at " + std::to_string(nm) + " nm");
      // Tenths of a nautical mile; nearby points are measured with the unit's flat formula,
      // which is good to about half a percent.
      EXPECT_NEAR(e->distanceNmTenths / 10.0, nm, 0.06 + nm * 6e-3);
      EXPECT_LE(nm, pages::kNrstRangeNm + 0.1);
      EXPECT_GE(nm + 0.05, last) << "sorted by distance";
      last = nm;
      if (nm > 0.5) {
        if (type == pages::NRST_VOR) {
          // Seen from the VOR the aircraft lies on the reciprocal of the bearing to it.
          double back = 0, azFromVor = 0;
          testsupport::VincentyInverse(degrees(e->found.lat), degrees(e->found.lon), lat, lon, &back, &azFromVor);
          EXPECT_LE(angleApart(e->trueBearing, azFromVor + 180), 1.0);
        } else {
          EXPECT_LE(angleApart(e->trueBearing, az), 1.0);
        }
      }
    }
  }

  rt::GpsData gps{}, gpsStore{};
  rt::SysModeType sysMode{};
  rt::MemoryProfile profile;
};

TEST_F(NearestLists, ListsMatchAnIndependentGeodesicAndAreSortedWithinRange) {
  const double lat = 47.10, lon = 8.20;  // central Switzerland
  ASSERT_NO_FATAL_FAILURE(aircraftAt(lat, lon));
  for (uint32_t type : {pages::NRST_APT, pages::NRST_VOR, pages::NRST_NDB, pages::NRST_INT}) {
    SCOPED_TRACE(type);
    const uint32_t n = pages::NrstUpdateList(type);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, pages::kNrstListMax);
    pages::NrstComputeDistBrg(type);
    checkAgainstReference(type, lat, lon);
  }
}

// A waypoint placed by the independent direct problem is the first entry, at that distance and
// bearing; the distance follows the unit of the system settings.
TEST_F(NearestLists, AnAirportPlacedByTheDirectProblemComesFirstInEachUnit) {
  const db::WptRec lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
  ASSERT_NE(lszh.key, 0u);
  double lat = 0, lon = 0, az = 0;
  // 1.5 nm from the airport on a course of 250 degrees: the airport bears 070 from there.
  testsupport::VincentyDirect(degrees(lszh.lat), degrees(lszh.lon), 250.0, 1.5 * 1852.0, &lat, &lon, &az);
  ASSERT_NO_FATAL_FAILURE(aircraftAt(lat, lon));
  ASSERT_GT(pages::NrstUpdateList(pages::NRST_APT), 0u);
  const struct {
    uint8_t unit;
    int32_t tenths;
  } cases[] = {{0, 15}, {1, 17}, {2, 27}};  // 1.5 nm = 1.73 sm = 2.78 km (tenths, truncated)
  for (const auto& c : cases) {
    sysMode.distance_units = c.unit;
    pages::NrstComputeDistBrg(pages::NRST_APT);
    const pages::NrstListEntry* first = pages::NrstListAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->ident, "LSZH");
    EXPECT_EQ(first->distance, c.tenths) << int(c.unit);
    EXPECT_LE(angleApart(first->trueBearing, az + 180.0), 1.0);
  }
  db::WptRec out{};
  pages::NrstEntryWptRec(&out, pages::NRST_APT, 0);
  EXPECT_EQ(out.key, lszh.key);
  pages::NrstEntryWptRec(&out, pages::NRST_AIRSPACE, 0);
  EXPECT_EQ(out.key, 0u) << "no waypoint record for an airspace entry";
}

// Far out in the Atlantic nothing of the sample region lies within 600 nm; around a chosen
// waypoint the list is built from the waypoint, not from the aircraft.
TEST_F(NearestLists, NothingBeyondTheRangeAndAChosenReference) {
  ASSERT_NO_FATAL_FAILURE(aircraftAt(40.0, -30.0));
  EXPECT_EQ(pages::NrstUpdateList(pages::NRST_APT), 0u);
  EXPECT_EQ(pages::NrstUpdateList(pages::NRST_VOR), 0u);
  const db::WptRec lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT);
  pages::NrstSetReference(lsgg, 1);
  EXPECT_FALSE(pages::NrstReferenceIsPpos());
  ASSERT_GT(pages::NrstUpdateList(pages::NRST_APT), 0u);
  pages::NrstComputeDistBrg(pages::NRST_APT);
  EXPECT_STREQ(pages::NrstListAt(0)->ident, "LSGG");
  EXPECT_EQ(pages::NrstListAt(0)->distanceNmTenths, 0u);
  checkAgainstReference(pages::NRST_APT, degrees(lsgg.lat), degrees(lsgg.lon));
}

// A flight service station starts on its first frequency; the small knob steps within its
// frequencies and stops at either end.
TEST_F(NearestLists, FacilityFrequenciesStepWithinTheirList) {
  ASSERT_NO_FATAL_FAILURE(aircraftAt(47.45, 8.55));
  const uint32_t n = pages::NrstUpdateList(pages::NRST_FSS);
  uint32_t index = n;
  for (uint32_t i = 0; i < n && index == n; ++i)
    if (pages::NrstListAt(i)->freqCount > 1) index = i;
  ASSERT_LT(index, n) << "no facility with more than one frequency near Zurich";
  const pages::NrstListEntry* e = pages::NrstListAt(index);
  EXPECT_EQ(e->freqIndex, 1);
  EXPECT_STREQ(e->freq, e->freqs[0]);
  pages::NrstStepEcomFreq(index, 0);
  EXPECT_EQ(e->freqIndex, 1) << "not below the first";
  for (uint32_t k = 0; k < e->freqCount + 2u; ++k) pages::NrstStepEcomFreq(index, 1);
  EXPECT_EQ(e->freqIndex, e->freqCount) << "not past the last";
  EXPECT_STREQ(e->freq, e->freqs[e->freqCount - 1]);
  pages::NrstStepEcomFreq(index, 0);
  EXPECT_STREQ(e->freq, e->freqs[e->freqCount - 2]);
  pages::NrstStepEcomFreq(n + 1, 1);  // beyond the list: nothing
}

// The longest runway of an airport in feet, read from its runway texts.
int longestRunwayFt(db::DbKey key) {
  auto lfac = std::make_unique<db::LfacRec>();
  auto details = std::make_unique<db::LfacDetails>();
  db::LfacUnpk(&key, lfac.get());
  db::LfacUnpkDetails(lfac.get(), details.get(), db::LFAC_RUNWAYS | db::LFAC_FLAGS);
  int longest = 0;
  for (uint32_t j = 0; j < details->runwayCount(); ++j) {
    db::LfacRwy r;
    db::LfacRwyText(details.get(), j, &r);
    longest = std::max(longest, std::atoi(r.length));
  }
  return longest;
}

// A minimum length keeps only airports with a runway that long; a saved limit is stored in
// element 53 and applied to the search at once.
TEST_F(NearestLists, RunwayLengthLimitFiltersTheAirports) {
  ASSERT_NO_FATAL_FAILURE(aircraftAt(47.10, 8.20));
  pages::NrstSaveRwyLimits(2, 0, 8000);
  const uint32_t n = pages::NrstUpdateList(pages::NRST_APT);
  ASSERT_GT(n, 0u);
  for (uint32_t i = 0; i < n; ++i)
    EXPECT_GE(longestRunwayFt(pages::NrstListAt(i)->found.key), 8000) << pages::NrstListAt(i)->ident;
  uint8_t stored[12] = {};
  ASSERT_EQ(rt::E2PromRead(stored, rt::RWY_LIMITS), 0);
  EXPECT_EQ(rt::rdU32(stored, 0), 2u);
  EXPECT_EQ(rt::rdU32(stored, 4), 0u);
  EXPECT_EQ(rt::rdU32(stored, 8), 8000u);
  const uint32_t farthest = pages::NrstListAt(n - 1)->found.distance;
  pages::NrstSaveRwyLimits(2, 0, 0);
  const uint32_t all = pages::NrstUpdateList(pages::NRST_APT);
  ASSERT_GE(all, n);
  EXPECT_LT(pages::NrstListAt(all - 1)->found.distance, farthest) << "without a minimum length nearer airports qualify";
}

// What the stored element holds is checked as it loads.
TEST_F(NearestLists, StoredLimitsAreCheckedWhenTheyLoad) {
  const struct {
    uint32_t surface, lighting, length;
    uint32_t wantSurface, wantLighting, wantLength;
  } cases[] = {
      {0, 1, 0, 0, 1, 0},       {2, 0, 9500, 2, 0, 9500}, {1, 1, 500, 1, 1, 500},
      {3, 1, 1000, 0, 1, 1000},  // an unknown surface is "Hard"
      {1, 7, 1000, 1, 1, 1000},  // an unknown lighting is "Required"
      {0, 0, 9750, 0, 0, 0},     // above 9500: "All length"
      {0, 0, 750, 0, 0, 0},      // not a multiple of 500
      {0, 0, 10000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    uint8_t buffer[12] = {};
    rt::wrU32(buffer, 0, c.surface);
    rt::wrU32(buffer, 4, c.lighting);
    rt::wrU32(buffer, 8, c.length);
    ASSERT_EQ(rt::E2PromWrite(buffer, rt::RWY_LIMITS), 0);
    pages::NrstLoadRwyLimits();
    const pages::RwyLimits l = pages::NrstGetRwyLimits();
    SCOPED_TRACE(std::to_string(c.surface) + " " + std::to_string(c.lighting) + " " + std::to_string(c.length));
    EXPECT_EQ(l.surface, c.wantSurface);
    EXPECT_EQ(l.lighting, c.wantLighting);
    EXPECT_EQ(l.length, c.wantLength);
    const db::NrstAirportCriteria& applied = db::NrstGetAirportCriteria();
    EXPECT_EQ(applied.surface, c.wantSurface);
    EXPECT_EQ(applied.lighting, c.wantLighting);
    EXPECT_EQ(applied.minRunwayFt, c.wantLength);
  }
  char text[16];
  pages::NrstLengthText(0, text);
  EXPECT_STREQ(text, "All length");
  pages::NrstLengthText(4500, text);
  EXPECT_STREQ(text, "4500");
}

}  // namespace
