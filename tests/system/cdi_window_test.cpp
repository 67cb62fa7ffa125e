// The CDI window and the CDI/VDI outputs in the whole unit on the virtual clock, as the simulated
// aircraft flies the Active plan LSZH KLO HOC LSGG in automatic track mode and then off its course
// by hand; the CDI key between GPS and the NAV radio; and the guidance's NAV console typed at the
// running unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/sim_ctl.h"
#include "navigation/cdi_output.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "plan_drive.h"
#include "runtime/cio.h"
#include "runtime/console.h"
#include "support/signal_recorder.h"
#include "support/test_output.h"
#include "ui/p_cdi.h"

namespace sim {
namespace {


class CdiWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WaitForPlans(d)) << "the sample database has not been built";
    ASSERT_TRUE(PreparePlans(d, CatalogueActivePlan(), {}));
    ASSERT_TRUE(waitForText("DB Effective Dates", 120'000));
    d.key("CLR");
    d.wait(20'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }
  bool waitForText(const char* text, uint64_t timeoutMs) {
    for (uint64_t t = 0; t <= timeoutMs; t += 1000) {
      if (screen(text)) return true;
      d.wait(1000);
    }
    return false;
  }
  bool screen(const char* text) { return textOnScreen(d.frame(), text); }
  void fly(double track, int autoTrack) {
    map::SimSettings s;
    s.track = track;
    s.speed = 150.0;
    s.altitude = 4000.0;
    s.autoTrack = autoTrack;
    ASSERT_TRUE(d.setSim(s));
  }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  nav::CdiRecord shown() {
    nav::CdiRecord r{};
    exclusive([&] { r = ui::CdiState().item25; });
    return r;
  }
  void look(const char* name) {
    const std::filesystem::path dir = testsupport::TestOutputDir("navsim-cdi");
    d.screenshot(dir / name);
  }

  testsupport::SignalRecorder signals;
  SimDriver d;
};

TEST_F(CdiWindow, TheWindowFollowsTheFlightAndTheIndicatorWordFollowsTheRecord) {
  fly(0.0, 1);
  d.wait(60'000);
  // Near the origin: terminal, on course, the deviation bar with TO.
  EXPECT_TRUE(screen("GPS")) << describeScreenTexts(d.frame());
  EXPECT_TRUE(screen("TERM"));
  nav::CdiRecord r = shown();
  EXPECT_EQ(r.flags() & 0x88, 0x88) << "lateral valid, TO";
  EXPECT_EQ(rt::CdiVdiLastWord() >> 24, 2u) << "TO on the indicator";
  EXPECT_NE(rt::CdiVdiLastWord() & (1u << 16), 0u);
  look("cdi_on_course.png");

  // Off the course by hand: 40 degrees to the right of it for two minutes.
  float xtk = 0;
  uint16_t dtk = 0;
  exclusive([&] { dtk = nav::NavguiState().guidance.u16(nav::GuidanceData::kDtk); });
  fly(std::fmod(dtk / 10.0 + 40.0, 360.0), 0);
  d.wait(2000);
  d.key("CLR");  // the map page's notice of the manual track mode
  d.wait(120'000);
  exclusive([&] {
    r = ui::CdiState().item25;
    xtk = nav::NavguiState().guidance.f32(nav::GuidanceData::kXtk);
  });
  const uint32_t word = rt::CdiVdiLastWord();
  ASSERT_GT(std::fabs(xtk), 0.3f) << "the aircraft is off its course";
  // The record carries the guidance's cross-track in thousandths of a NM (a cycle may lie between).
  EXPECT_NEAR(r.i32(nav::CdiRecord::kLatDev) / 1000.0, xtk, 0.05);
  // Deflection percent and pointer byte, worked out from the record as the indicator reads them.
  const int32_t dev = r.i32(nav::CdiRecord::kLatDev), scale = r.i32(nav::CdiRecord::kLatFullScale);
  ASSERT_GT(scale, 0);
  const long percent = std::lround(std::trunc(std::clamp(dev * 10.0 / scale, -100.0, 100.0)));
  EXPECT_EQ(r.i8(nav::CdiRecord::kLatPercent), percent);
  EXPECT_EQ(word >> 8 & 0xFF, static_cast<uint32_t>(128 + std::trunc(-percent * 1.2)));
  // The read-out in hundredths (either neighbour of a distance that ends in a half).
  char low[16], high[16];
  std::snprintf(low, sizeof low, "%d.%02d", std::abs(dev) / 1000, std::abs(dev) / 10 % 100);
  std::snprintf(high, sizeof high, "%d.%02d", (std::abs(dev) + 9) / 1000, (std::abs(dev) + 9) / 10 % 100);
  EXPECT_TRUE(screen(low) || screen(high)) << low << ": " << describeScreenTexts(d.frame());
  look("cdi_off_course.png");

  // The CDI key: the NAV radio drives the window (no radio data here: flagged), then GPS again.
  signals.clear();
  d.key("CDI");
  d.wait(1000);
  auto told = signals.sent(nav::NAVEXE_SIG_CDI_SOURCE, rt::processType(rt::kNavexeProcess));
  ASSERT_EQ(told.size(), 1u) << describeScreenTexts(d.frame());
  EXPECT_EQ(told[0].payload.at(0), ui::CDI_SRC_NAV);
  EXPECT_TRUE(screen("FLAGGED")) << describeScreenTexts(d.frame());
  EXPECT_FALSE(screen("GPS"));
  look("cdi_nav_source.png");
  d.key("CDI");
  d.wait(1000);
  told = signals.sent(nav::NAVEXE_SIG_CDI_SOURCE, rt::processType(rt::kNavexeProcess));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].payload.at(0), ui::CDI_SRC_GPS);
  EXPECT_TRUE(screen("GPS"));
}

// The NAV console answers from the guidance's own plan copy; no command holds the unit up,
// whatever its parameters.
TEST_F(CdiWindow, TheNavConsolePrintsTheGuidancesRouteAndNoCommandHoldsTheUnit) {
  fly(0.0, 1);
  d.wait(30'000);
  std::string out;
  rt::ConsoleSetSink([&](const char* t) { out += t; });
  d.firmware().consoleLine("NAV ACT");
  EXPECT_NE(out.find("Route Length"), std::string::npos) << out;
  EXPECT_NE(out.find("END OF PLAN"), std::string::npos) << out;
  EXPECT_NE(out.find("KLO"), std::string::npos) << "the active leg goes to KLO: " << out;
  out.clear();
  d.firmware().consoleLine("nav state");
  EXPECT_NE(out.find("Phase MAIN"), std::string::npos) << out;
  for (const char* line : {"NAV ACT 0 0xFFFFFFFF", "NAV DATA 4294967295 4294967295", "NAV TRANS 0 99",
                           "NAV TRANS 077777777777", "NAV SEQ", "NAV VNAV", "NAV XYZ", "NAV XYZ 91 0 0",
                           "NAV XYZ nan inf 1e308", "NAV", "NAV WHATEVER", "NAV HELP"}) {
    out.clear();
    const uint64_t before = d.nowMs();
    d.firmware().consoleLine(line);
    EXPECT_FALSE(out.empty()) << line;
    EXPECT_LT(d.nowMs() - before, 1000u) << line << " answered at once";
  }
  out.clear();
  d.firmware().consoleLine("NAV XYZ 46.5 7.25 500");
  EXPECT_NE(out.find("ECEF Lat: 46.5"), std::string::npos) << out;
  rt::ConsoleSetSink(nullptr);
  // The unit flies on.
  const auto before = d.position();
  d.wait(10'000);
  const auto after = d.position();
  ASSERT_TRUE(before && after);
  EXPECT_NE(before->lat, after->lat);
}

}  // namespace
}  // namespace sim
