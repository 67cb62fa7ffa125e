// The nearest airspace page of the whole unit and the airspace alerts agree: both measure the
// sample's restricted area "LS-R8 AXALP" (a circle of 5 nm about 46.72 N 8.05 E) with the same
// geometry. The aircraft stands still south of the centre, outside and then inside; the distances
// to the boundary are worked out here from the distance to the centre.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "../support/temp_dir.h"
#include "database/texts.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "graphics/text.h"
#include "map/airspace_proximity.h"
#include "map/p_sua.h"
#include "pages/nearest_lists.h"
#include "pages/p_nrst.h"
#include "runtime/port/profile.h"
#include "support/needs.h"
#include "support/test_output.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAxalpLat = 46.72, kAxalpLon = 8.05;

// Degrees of latitude for nm on a sphere of 3438.145 nm.
double latDeg(double nm) { return nm / 3438.145 * 180.0 / kPi; }

class NearestAirspace : public ::testing::Test {
 protected:
  static sim::SimOptions options(const std::filesystem::path& settings) {
    {
      rt::FileProfile profile(settings);
      profile.writeString("Settings", "SysModeTypefd_enable_airspacealerts", "1");
      profile.flush();
    }
    sim::SimOptions o;
    o.profile = settings;
    return o;
  }
  void SetUp() override {
    if (!std::filesystem::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_TRUE(sim::passStartUp(d)) << "start-up did not end on a page without a pop-up: "
                                   << sim::describeScreenTexts(d.frame());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  // The aircraft standing `nm` south of the centre; then past the next alert check (every 15 s).
  void standSouth(double nm) {
    map::SimSettings s;
    s.lat = kAxalpLat - latDeg(nm);
    s.lon = kAxalpLon;
    s.speed = 0.0;
    s.altitude = 10000.0;
    ASSERT_TRUE(d.setSim(s));
    d.wait(16'000);
  }
  // The AXALP row of the page's list and of the alert list (distances in tenths of a nm).
  std::optional<pages::NrstListEntry> pageRow() {
    std::optional<pages::NrstListEntry> out;
    exclusive([&] {
      for (uint32_t i = 0; i < pages::NrstPage().count; ++i)
        if (const pages::NrstListEntry* e = pages::NrstListAt(i); e && std::strcmp(e->name, "LS-R8 AXALP") == 0) {
          out = *e;
          index = i;
        }
    });
    return out;
  }
  std::optional<int32_t> alertDistance() {
    std::optional<int32_t> out;
    exclusive([&] {
      const map::SuaData& s = map::Sua();
      for (int16_t i = 0; i < s.count; ++i) {
        db::AirspaceText t;
        db::AirspaceInfoText(map::AlertNumber(s.list[i]), &t);
        if (std::strncmp(t.name, "LS-R8 AXALP", 11) == 0) out = map::AlertDistance(s.list[i]);
      }
    });
    return out;
  }

  std::filesystem::path dir = testsupport::FreshTempDir("navsim-nrst-airspace");
  sim::SimDriver d{options(dir / "settings.ini")};
  uint32_t index = 0;
};

TEST_F(NearestAirspace, ThePageAndTheAlertsMeasureTheSameBoundary) {
  standSouth(8.5);
  // NRST, the list menu, airspaces.
  for (const char* k : {"NRST", "LINE5", "LINE2"}) {
    d.key(k);
    d.wait(400);
  }
  d.wait(1500);
  uint32_t listType = 0;
  exclusive([&] { listType = pages::NrstPage().listType; });
  ASSERT_EQ(listType, static_cast<uint32_t>(pages::NRST_AIRSPACE));
  auto row = pageRow();
  ASSERT_TRUE(row) << sim::describeScreenTexts(d.frame());
  // 8.5 nm to the centre, 5 nm radius: 3.5 nm outside.
  EXPECT_EQ(row->distanceNmTenths, 35u);
  EXPECT_EQ(row->distance, 35);
  EXPECT_EQ(alertDistance(), 35);
  if (index < pages::NrstRowsPerScreen(pages::NRST_AIRSPACE)) {
    // The name whole left of the distance column.
    EXPECT_TRUE(sim::textOnScreen(d.frame(), "LS-R8 AXALP")) << sim::describeScreenTexts(d.frame());
    EXPECT_TRUE(sim::textOnScreen(d.frame(), "3.5"));
  }
  d.screenshot(testsupport::TestOutputDir("nearest") / "nearest_airspace_outside.png");

  // Inside, 1.5 nm from the centre: 3.5 nm to the boundary, on the page as in the alerts.
  standSouth(1.5);
  row = pageRow();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->distanceNmTenths, 35u);
  EXPECT_EQ(alertDistance(), 35);
  d.screenshot(testsupport::TestOutputDir("nearest") / "nearest_airspace_inside.png");
}

// At 47.46 N 8.55 E, inside the Zurich control zone: the three airspace rows on the screen with
// every name and both limits whole (the limits in hundreds of feet as the database's texts give
// them). Names too wide for the room left of the distance are drawn in the smaller label font.
// The other lists' labels end at their x (the context stands at x 100 of the screen) with the
// frequency after them.
TEST_F(NearestAirspace, RowsShowNamesAndLimitsWholeAndLabelsStandAtTheirPlaces) {
  map::SimSettings s;
  s.lat = 47.46;
  s.lon = 8.55;
  s.speed = 0.0;
  s.altitude = 3000.0;
  ASSERT_TRUE(d.setSim(s));
  d.wait(16'000);
  d.key("NRST");
  d.wait(1500);
  const rt::Frame apt = d.frame();
  // The nearest airport (LSZH): its frequency's label ends at 43, the frequency starts at 44.
  uint32_t count = 0;
  std::string label, freq;
  exclusive([&] {
    count = pages::NrstPage().count;
    if (const pages::NrstListEntry* e = pages::NrstListAt(0)) {
      label = e->label;
      freq = e->freq;
    }
  });
  ASSERT_GT(count, 0u);
  ASSERT_FALSE(label.empty()) << "the nearest airport has a labelled frequency";
  while (!label.empty() && label.back() == ' ') label.pop_back();
  const auto labelHit = sim::findText(apt, label), freqHit = sim::findText(apt, freq);
  ASSERT_TRUE(labelHit && freqHit) << label << " " << freq << ": " << sim::describeScreenTexts(apt);
  EXPECT_EQ(labelHit->x + labelHit->width, 100 + 43) << label;
  EXPECT_EQ(labelHit->font, 1);
  EXPECT_EQ(freqHit->x, 100 + 44) << freq;
  // VORs: "VOR " ends at 45, the frequency starts at 47.
  d.key("LINE2");
  d.wait(1500);
  const rt::Frame vor = d.frame();
  const auto vorHit = sim::findText(vor, "VOR");
  ASSERT_TRUE(vorHit) << sim::describeScreenTexts(vor);
  EXPECT_EQ(vorHit->font, 1);
  gfx::TextStyle f1;
  f1.font = 1;
  EXPECT_EQ(vorHit->x + gfx::StringWidth("VOR ", &f1), 100 + 45);

  // NRST, the list menu's second page, airspaces.
  d.key("LINE5");
  d.wait(400);
  d.key("LINE2");
  d.wait(1500);
  uint32_t listType = 0;
  exclusive([&] { listType = pages::NrstPage().listType; });
  ASSERT_EQ(listType, static_cast<uint32_t>(pages::NRST_AIRSPACE));
  const rt::Frame f = d.frame();
  d.screenshot(testsupport::TestOutputDir("nearest") / "nearest_airspaces_zurich.png");
  for (const char* t : {"ZURICH CTR", "SFC- 45", "ZURICH TMA 1", "45'msl-FL195", "BASEL C OUTER", "40'msl-FL130"})
    EXPECT_TRUE(sim::textOnScreen(f, t)) << t << ": " << sim::describeScreenTexts(f);
}

}  // namespace
