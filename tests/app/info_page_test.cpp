// The waypoint information page and its RAIM prediction view in the running unit: the waypoint it
// chooses by itself, the waypoints other pages hand it, the frequencies it hands to the radio
// pages, the runway list's cursor, the small map's range knob, Direct-To from the page, and the
// prediction request with its fields. The expected values come from the sample region's source
// data (frequencies, elevations) and from distances worked out here on a sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "../support/plan_builder.h"
#include "../support/signal_recorder.h"
#include "../support/startup_popups.h"
#include "../support/temp_dir.h"
#include "app/firmware.h"
#include "database/db.h"
#include "database/gridalt.h"
#include "database/magvar.h"
#include "database/userdb.h"
#include "flightplan/fp_ops.h"
#include "map/sim_ctl.h"
#include "navigation/p_positi.h"
#include "pages/p_info.h"
#include "pages/raim_page.h"
#include "pages/waypoint_info.h"
#include "planning/direct_page.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "support/needs.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace {

using namespace pages;


RaimRequest lastRequest;
int requests = 0;
// Stands for a receiver link that takes every request and never answers.
bool captureRequest(const RaimRequest& r) {
  lastRequest = r;
  ++requests;
  return true;
}

// A point `nm` nautical miles due north of a latitude, on a sphere of 60 nm a degree.
double northOf(double latDeg, double nm) { return latDeg + nm / 60.0; }
double deg(db::Semicircles s) { return s * (180.0 / 2147483648.0); }

class InfoPageInTheUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-info");
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    o.calendarStart = 1767225600;  // 2026-01-01 00:00 UTC
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    key(ui::KEY_CLR);  // the out-of-date database question
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    requests = 0;
    exclusive([] { RaimSetPredictHook(captureRequest); });
  }
  void TearDown() override {
    if (fw) {
      exclusive([] { RaimSetPredictHook(nullptr); });
      fw->stop();
    }
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  // A key value as the page receives it, sent as the panel sends it: a key byte, or a knob turn
  // as the prefix and its code (the knob values in turn).
  void key(uint8_t value, uint64_t settle = 300) {
    static const uint8_t kKnobCodes[8] = {ui::KNOB_LARGE_CCW, ui::KNOB_LARGE_CW, ui::KNOB_LARGE_CCW5,
                                          ui::KNOB_LARGE_CW5, ui::KNOB_SMALL_CCW, ui::KNOB_SMALL_CW,
                                          ui::KNOB_SMALL_CCW5, ui::KNOB_SMALL_CW5};
    if (value >= ui::KEY_LARGE_CCW && value <= ui::KEY_SMALL_CW5) {
      fw->postKeyByte(ui::KEY_PREFIX);
      fw->postKeyByte(kKnobCodes[value - ui::KEY_LARGE_CCW]);
    } else {
      fw->postKeyByte(value);
    }
    run(settle);
  }
  InfoPageState page() {
    InfoPageState copy;
    exclusive([&] { copy = InfoPage(); });
    return copy;
  }
  db::WptRec waypoint(const char* ident, uint16_t type) {
    db::WptRec w;
    exclusive([&] { w = fptest::wpt(ident, type); });
    return w;
  }
  // What another page does: the waypoint (66), optionally its arrival (67) and approach airport
  // (68), then the request for the information page (64 with mode 14).
  void handOver(const db::WptRec& w, const rt::RtcDateTime* eta = nullptr, db::DbKey approachAirport = 0,
                bool askForPage = true) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(35);
      db::WptRecPack(w, s + 10);
      rt::wrU32(s, 31, 0);
      rt::g2s_output(IFS_WAYPOINT, rt::kNrstProcess, rt::kInfoProcess, s);
      if (eta) {
        uint8_t* e = rt::g2s_alloc(18);
        e[10] = eta->hour;
        e[11] = eta->minute;
        e[12] = eta->second;
        e[13] = eta->day;
        e[14] = eta->month;
        rt::wrU16(e, 15, eta->year);
        e[17] = 0;
        rt::g2s_output(IFS_ETA, rt::kNrstProcess, rt::kInfoProcess, e);
      }
      if (approachAirport) {
        uint8_t* a = rt::g2s_alloc(14);
        rt::wrU32(a, 10, approachAirport);
        rt::g2s_output(IFS_APPR_AIRPORT, rt::kNrstProcess, rt::kInfoProcess, a);
      }
      if (askForPage) rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, rt::kNrstProcess, rt::kUiMainProcess, 14);
    });
    run(500);
  }
  void setSim(double lat, double lon, std::optional<double> altitude = std::nullopt) {
    map::SimSettings s;
    s.lat = lat;
    s.lon = lon;
    s.speed = 0;
    s.altitude = altitude;
    bool done = false;
    exclusive([&] { done = map::SimCtlSet(s); });
    ASSERT_TRUE(done);
    run(2000);
  }
  // LSZH -> KLO -> HOC -> LSGG made the Active plan (the aircraft is then put at its start).
  void activatePlan() {
    exclusive([&] {
      lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
      lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT);
      klo = fptest::wpt("KLO", db::WPT_VOR);
      const fp::PlanRecord r = fptest::planRecord(lszh, {klo, fptest::wpt("HOC", db::WPT_VOR)}, lsgg);
      ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST, reinterpret_cast<const uint8_t*>(&r)));
      fp::FpActivateLib(fp::FP_LIB_FIRST);
    });
    run(2000);
  }
  // The frequencies handed to the COM or NAV page, read off the signal tap: the text and the
  // active/standby word as they were sent.
  struct Tune {
    std::string text;
    uint32_t active;
  };
  std::vector<Tune> tuned(int type) {
    std::vector<Tune> out;
    const uint32_t signal = type == int(rt::processType(rt::kComProcess)) ? uint32_t(rt::COMS_TUNE) : uint32_t(rt::NVS_TUNE);
    for (const auto& s : signals.sent(signal, static_cast<uint32_t>(type))) {
      const char* text = reinterpret_cast<const char*>(s.payload.data());
      out.push_back({std::string(text, strnlen(text, std::min<std::size_t>(42, s.payload.size()))),
                     rt::rdU32(s.payload.data(), 42)});
    }
    return out;
  }
  std::string menuItem(int i) {
    ui::MenuRecord m;
    exclusive([&] { ui::MenuGet(&m); });
    return m.items[i];
  }

  std::filesystem::path drive;
  testsupport::SignalRecorder signals;
  std::unique_ptr<app::Firmware> fw;
  db::WptRec lszh, lsgg, klo;
};

TEST_F(InfoPageInTheUnit, WithoutWaypointOrPlanThePageHasNoInformation) {
  key(ui::KEY_INFO);
  const InfoPageState p = page();
  EXPECT_EQ(p.state, IS_SHOWN);
  EXPECT_EQ(p.valid, 0u);
  // Nothing to choose from the menu, and the line keys do nothing.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(menuItem(i), "") << i;
  key(ui::KEY_LINE3);
  key(ui::KEY_SOFT2);
  EXPECT_EQ(page().view, IV_MAIN);
  // INFO again goes back to the page shown before.
  key(ui::KEY_INFO, 1000);
  EXPECT_EQ(page().state, IS_HIDDEN);
  uint8_t mode = 0;
  exclusive([&] { mode = static_cast<uint8_t>(ui::UiMaiState().currentMode); });
  EXPECT_EQ(mode, 15);
}

TEST_F(InfoPageInTheUnit, ChoosesThePlansAirportInWhoseTerminalAreaTheAircraftIs) {
  activatePlan();
  // 35 nm north of Zurich, outside both areas: the waypoint flown to (the first leg goes to KLO).
  setSim(northOf(deg(lszh.lat), 35.0), deg(lszh.lon));
  key(ui::KEY_INFO);
  EXPECT_EQ(page().wpt.key, klo.key);
  EXPECT_EQ(page().cls, INFO_VOR);
  key(ui::KEY_INFO, 1000);
  // 29 nm north of Zurich: the origin.
  setSim(northOf(deg(lszh.lat), 29.0), deg(lszh.lon));
  key(ui::KEY_INFO);
  EXPECT_EQ(page().wpt.key, lszh.key);
  EXPECT_EQ(page().cls, INFO_AIRPORT);
  key(ui::KEY_INFO, 1000);
  // 29 nm north of Geneva, far from Zurich: the destination.
  setSim(northOf(deg(lsgg.lat), 29.0), deg(lsgg.lon));
  key(ui::KEY_INFO);
  EXPECT_EQ(page().wpt.key, lsgg.key);
  EXPECT_EQ(menuItem(0), "Airprt");
  EXPECT_EQ(menuItem(4), "Rwys");
}

TEST_F(InfoPageInTheUnit, AHandedOverWaypointIsShownAndAPendingOneIsNotReplaced) {
  const db::WptRec kloVor = waypoint("KLO", db::WPT_VOR), hoc = waypoint("HOC", db::WPT_VOR);
  handOver(kloVor, nullptr, 0, false);
  handOver(hoc, nullptr, 0, true);  // the first is still pending: it stays
  InfoPageState p = page();
  EXPECT_EQ(p.state, IS_SHOWN);
  EXPECT_EQ(p.wpt.key, kloVor.key);
  EXPECT_EQ(p.lastReceived.key, hoc.key);
  EXPECT_EQ(p.valid, 1u);
  EXPECT_EQ(menuItem(0), "VOR");
  EXPECT_EQ(menuItem(1), "MAP");
  // Leaving makes the next hand-over count.
  key(ui::KEY_INFO, 1000);
  handOver(hoc);
  EXPECT_EQ(page().wpt.key, hoc.key);
}

TEST_F(InfoPageInTheUnit, AWaypointHandedOverWhileThePageIsUpIsShownWithItsOwnData) {
  key(ui::KEY_INFO);
  ASSERT_EQ(page().valid, 0u);
  handOver(waypoint("KLO", db::WPT_VOR), nullptr, 0, false);
  run(1500);
  const InfoPageState p = page();
  EXPECT_EQ(p.cls, INFO_VOR);
  EXPECT_EQ(p.valid, 1u);
  EXPECT_STREQ(p.handoff, "114.85");
  EXPECT_EQ(menuItem(0), "VOR");
}

// The arrow beside the bearing points at the waypoint as seen along the track: straight up for
// one dead ahead, right for one abeam on the right, down for one behind, whatever the variation
// (about 10 degrees west over Iceland). Its direction is read off the page's pixels: the arrow's
// head puts the middle of its pixels on the tip's side of the centre.
TEST_F(InfoPageInTheUnit, TheBearingArrowPointsAtTheWaypointRelativeToTheTrack) {
  constexpr double kLat = 64.0, kLon = -20.0, kTrack = 40.0, kNm = 20.0;
  double declination = 0;
  exclusive([&] { declination = db::MagModelDeclination(kLat, kLon); });
  ASSERT_GT(std::fabs(declination), 5.0) << "a place with several degrees of variation";
  setSim(kLat, kLon);
  map::SimSettings s;
  s.track = kTrack;
  s.speed = 30.0;
  s.autoTrack = 0;
  exclusive([&] { ASSERT_TRUE(map::SimCtlSet(s)); });
  run(30'000);  // the turn to the track is flown
  key(ui::KEY_CLR, 1000);  // CLR: the manual track mode's notice
  constexpr int kCx = 51, kCy = 56 + 13;  // the arrow's centre, below the header
  int n = 0;
  for (double rel : {0.0, 90.0, 180.0}) {
    // The waypoint kNm away on the true bearing track + rel, from where the aircraft is now (on a
    // sphere; the unit's ellipsoid differs by far less than the tolerance).
    double lat = 0, lon = 0, track = 0;
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      lat = deg(g.lat());
      lon = deg(g.lon());
      track = g.trueTrack() / 10.0;
    });
    ASSERT_NEAR(track, kTrack, 1.0);
    const double r = M_PI / 180.0, dist = kNm / 60.0 * r, brg = (kTrack + rel) * r;
    const double lat2 = std::asin(std::sin(lat * r) * std::cos(dist) + std::cos(lat * r) * std::sin(dist) * std::cos(brg));
    const double lon2 = lon * r + std::atan2(std::sin(brg) * std::sin(dist) * std::cos(lat * r),
                                             std::cos(dist) - std::sin(lat * r) * std::sin(lat2));
    db::WptRec w;
    const std::string ident = "#ARW" + std::to_string(n++);
    exclusive([&] { w = testsupport::MakeUserWaypoint(ident.c_str(), lat2 / r, lon2 / r); });
    ASSERT_NE(w.key, 0u);
    handOver(w);
    run(1500);
    ASSERT_EQ(page().cls, INFO_USER) << ident;
    // The arrow's pixels about its centre (a line of pen width 2 about (51, 69) covers 51..52 and
    // 69..70): the line's axis from their spread, its tip on the side the head's barbs weigh.
    std::vector<std::pair<double, double>> px;
    exclusive([&] {
      const gfx::DrawContext* c = InfoPage().ctx;
      for (int y = kCy - 12; y <= kCy + 12; ++y)
        for (int x = kCx - 12; x <= kCx + 12; ++x)
          if (c->shown[y * c->width + x] == 11) px.emplace_back(x - (kCx + 0.5), y - (kCy + 0.5));
    });
    ASSERT_GT(px.size(), 10u) << "the arrow is drawn at " << rel;
    double sxx = 0, syy = 0, sxy = 0;
    for (const auto& [x, y] : px) {
      sxx += x * x;
      syy += y * y;
      sxy += x * y;
    }
    const double axis = 0.5 * std::atan2(2 * sxy, sxx - syy);
    double ux = std::cos(axis), uy = std::sin(axis), along = 0;
    for (const auto& [x, y] : px) along += x * ux + y * uy;
    if (along < 0) ux = -ux, uy = -uy;
    const double pointing = std::fmod(std::atan2(ux, -uy) / r + 360.0, 360.0);
    const double off = std::fabs(std::remainder(pointing - rel, 360.0));
    EXPECT_LT(off, 4.0) << "waypoint at " << rel << " degrees points at " << pointing;
    key(ui::KEY_INFO, 1000);  // leave the page
  }
}

TEST_F(InfoPageInTheUnit, TheVorsFrequencyGoesToTheNavPageAndTheNdbOffersNone) {
  handOver(waypoint("KLO", db::WPT_VOR));
  EXPECT_STREQ(page().handoff, "114.85");  // KLOTEN VOR-DME 114.85 MHz
  key(ui::KEY_SOFT4);  // glyph 0x88: active
  key(ui::KEY_SOFT3);  // glyph 0x89: standby
  const auto nav = tuned(rt::processType(rt::kVorProcess));
  ASSERT_EQ(nav.size(), 2u);
  EXPECT_EQ(nav[0].text, "114.85");
  EXPECT_EQ(nav[0].active, 1u);
  EXPECT_EQ(nav[1].text, "114.85");
  EXPECT_EQ(nav[1].active, 0u);
  EXPECT_TRUE(tuned(rt::processType(rt::kComProcess)).empty());
  // The NAV page took both: 114.85 active (the old active now standby), then 114.85 in standby.
  uint32_t active = 0, standby = 0;
  exclusive([&] {
    active = radio::NavPageState().active;
    standby = radio::NavPageState().standby;
  });
  EXPECT_EQ(active, 114'850'000u);
  EXPECT_EQ(standby, 114'850'000u);
  key(ui::KEY_INFO, 1000);

  // An NDB: its frequency is shown but not handed over.
  db::WptRec ndb;
  exclusive([&] {
    uint8_t row = 0;
    db::DbKey slot = 0;
    // Any NDB of the region: the first in the identifier index.
    for (char c = 'A'; c <= 'Z' && ndb.key == 0; ++c) {
      const char ident[2] = {c, 0};
      if (db::IdentSearchIndex(db::WPT_NDB, ident, 1, 0, &row, &slot)) db::GetWaypoint(&ndb, db::WptSlotRecord(slot));
    }
  });
  ASSERT_NE(ndb.key, 0u);
  handOver(ndb);
  EXPECT_EQ(page().cls, INFO_NDB);
  EXPECT_STREQ(page().handoff, "");
  key(ui::KEY_SOFT4);
  EXPECT_EQ(tuned(rt::processType(rt::kVorProcess)).size(), 2u);
  EXPECT_TRUE(tuned(rt::processType(rt::kComProcess)).empty());
}

TEST_F(InfoPageInTheUnit, AUserWaypointsFrequencyGoesToTheComPage) {
  const db::WptRec gva = waypoint("LSGG", db::WPT_AIRPORT);
  db::WptRec user;
  exclusive([&] {
    db::UserWptText t;
    ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
    db::LatLonToText(gva.lat, gva.lon, t.latText, t.lonText);
    std::memcpy(t.comment, "LAKE  ", 6);
    std::snprintf(t.freq, sizeof t.freq, "%s", "122.500");
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&t, &key, 0), db::USERDB_STORED);
    db::GetWaypoint(&user, key);
  });
  handOver(user);
  EXPECT_EQ(page().cls, INFO_USER);
  EXPECT_EQ(menuItem(0), "USER");
  EXPECT_STREQ(page().handoff, "122.500");
  key(ui::KEY_SOFT4);
  const auto com = tuned(rt::processType(rt::kComProcess));
  ASSERT_EQ(com.size(), 1u);
  EXPECT_EQ(com[0].text, "122.500");
  EXPECT_EQ(com[0].active, 1u);
  EXPECT_TRUE(tuned(rt::processType(rt::kVorProcess)).empty());
  // The COM page made it its active frequency.
  uint32_t active = 0;
  exclusive([&] { active = radio::ComPage().active; });
  EXPECT_EQ(active, 122500000u);
}

TEST_F(InfoPageInTheUnit, AirportFrequenciesAndRunwayIlsGoToTheirRadioPages) {
  handOver(waypoint("LSGG", db::WPT_AIRPORT));
  key(ui::KEY_LINE3);  // Freqs
  InfoPageState p = page();
  EXPECT_EQ(p.view, IV_FREQS);
  EXPECT_EQ(menuItem(2), "Freq*");
  EXPECT_STREQ(p.handoff, "124.750");  // the first row: ATIS 124.750
  key(ui::KEY_SOFT3);
  // Down one row: the second ATIS.
  key(ui::KEY_LARGE_CW);
  EXPECT_STREQ(page().handoff, "135.575");
  key(ui::KEY_SOFT4);
  const auto com = tuned(rt::processType(rt::kComProcess));
  ASSERT_EQ(com.size(), 2u);
  EXPECT_EQ(com[0].text, "124.750");
  EXPECT_EQ(com[0].active, 0u);
  EXPECT_EQ(com[1].text, "135.575");
  EXPECT_EQ(com[1].active, 1u);
  // The detail toggle, and back to the list.
  key(ui::KEY_LINE3);
  EXPECT_EQ(page().freqDetail, 1);
  EXPECT_EQ(menuItem(2), "Freqs");
  key(ui::KEY_LINE3);
  EXPECT_EQ(page().freqDetail, 0);

  // Runways: 05/23 with an ILS at each end, 05L/23R without.
  key(ui::KEY_LINE5);
  p = page();
  EXPECT_EQ(p.view, IV_RUNWAYS);
  EXPECT_EQ(p.count, 2);
  EXPECT_STREQ(p.handoff, "110.90");
  key(ui::KEY_LARGE_CW);
  EXPECT_STREQ(page().handoff, "109.90");
  key(ui::KEY_SOFT4);
  key(ui::KEY_LARGE_CW);
  EXPECT_STREQ(page().handoff, "");  // 05L: no ILS
  key(ui::KEY_SOFT4);                       // nothing to hand over
  const auto nav = tuned(rt::processType(rt::kVorProcess));
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0].text, "109.90");
  EXPECT_EQ(nav[0].active, 1u);
}

TEST_F(InfoPageInTheUnit, TheRunwayCursorStaysOnTheEndsOfTheRunwaysShown) {
  // Two runways: four ends, no further.
  handOver(waypoint("LSGG", db::WPT_AIRPORT));
  key(ui::KEY_LINE5);
  for (int i = 0; i < 6; ++i) key(ui::KEY_LARGE_CW);
  EXPECT_EQ(page().row, 3);
  EXPECT_EQ(page().top, 0);
  key(ui::KEY_INFO, 1000);
  // One runway: its two ends.
  db::WptRec one;
  exclusive([&] { one = fptest::wpt("LSZD", db::WPT_AIRPORT); });
  handOver(one);
  key(ui::KEY_LINE5);
  ASSERT_EQ(page().count, 1);
  for (int i = 0; i < 4; ++i) key(ui::KEY_LARGE_CW);
  EXPECT_EQ(page().row, 1);
  EXPECT_EQ(page().top, 0);
}

TEST_F(InfoPageInTheUnit, TheMapInsetsKnobChangesTheRangeOfTheNextRequest) {
  handOver(waypoint("LSGG", db::WPT_AIRPORT));
  key(ui::KEY_LINE4, 1000);  // MAP
  EXPECT_EQ(page().insetShown, 1u);
  auto insets = signals.sent(rt::NM_ASSIST_REQUEST, rt::processType(rt::kNavmapProcess));
  ASSERT_FALSE(insets.empty());
  EXPECT_EQ(rt::rdU32(insets.back().payload.data(), 0), uint32_t{gfx::CTX_INFOMAP});
  EXPECT_EQ(insets.back().payload[25], 8);
  key(ui::KEY_SMALL_CW, 500);
  ASSERT_EQ(signals.sent(rt::NM_ASSIST_KEY, rt::processType(rt::kNavmapProcess)).size(), 1u);
  const uint8_t range = page().rangeIndex;
  EXPECT_NE(range, 8);
  // Back to the inset: the new range goes with the request.
  key(ui::KEY_LINE1);
  key(ui::KEY_LINE4, 1000);
  insets = signals.sent(rt::NM_ASSIST_REQUEST, rt::processType(rt::kNavmapProcess));
  EXPECT_EQ(insets.back().payload[25], range);
  // Leaving hides the inset and gives the map its fields back.
  key(ui::KEY_INFO, 1000);
  EXPECT_EQ(page().insetShown, 0u);
  const auto boxes = signals.sent(rt::NM_DATA_BOX, rt::processType(rt::kNavmapProcess));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(rt::rdU32(boxes.back().payload.data(), 0), 0u);
  EXPECT_EQ(rt::rdU32(boxes.back().payload.data(), 4), 3u);
}

TEST_F(InfoPageInTheUnit, DirectToFromThePageFliesTheShownWaypoint) {
  const db::WptRec hoc = waypoint("HOC", db::WPT_VOR);
  handOver(hoc);
  key(ui::KEY_DTO, 1000);
  EXPECT_EQ(page().state, IS_HIDDEN);
  db::WptRec target;
  uint32_t state = 0;
  exclusive([&] {
    target = planning::DirectPage().target;
    state = planning::DirectPage().state;
  });
  EXPECT_EQ(target.key, hoc.key);
  EXPECT_EQ(state, planning::DS_SHOWN);
}

TEST_F(InfoPageInTheUnit, RaimPredictionOfAnAirportIsAnApproachRequest) {
  const db::WptRec gva = waypoint("LSGG", db::WPT_AIRPORT);
  handOver(gva);
  key(ui::KEY_SOFT2);
  EXPECT_EQ(page().view, IV_RAIM);
  EXPECT_EQ(page().raim.approach, 1);
  EXPECT_EQ(page().raim.cursor, 6);
  key(ui::KEY_ENTER);
  ASSERT_EQ(requests, 1);
  EXPECT_EQ(lastRequest.halM, 1111);
  // (1410 ft + 1340 ft) x 0.3048 = 838.2 m.
  EXPECT_EQ(lastRequest.altitudeM, 838);
  EXPECT_EQ(lastRequest.fifty, 50);
  EXPECT_EQ(lastRequest.day, 1);
  EXPECT_EQ(lastRequest.month, 1);
  EXPECT_EQ(lastRequest.year, 2026);
  EXPECT_NEAR(lastRequest.latMas / 3600000.0, deg(gva.lat), 1e-6);
  EXPECT_NEAR(lastRequest.lonMas / 3600000.0, deg(gva.lon), 1e-6);
  // The receiver does not answer: the view keeps "Computing...".
  run(30'000);
  EXPECT_EQ(page().raim.status, 1);
  // An answer while the view is up: available.
  auto answer = [&](uint32_t available) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(39);
      std::memset(s + 10, 0, 29);
      rt::wrU32(s, 35, available);
      rt::g2s_output(IFS_RAIM_RESULT, rt::kNavexeProcess, rt::kInfoProcess, s);
    });
    run(300);
  };
  answer(1);
  EXPECT_EQ(page().raim.status, 2);
  // BACK to the view it came from.
  key(ui::KEY_SOFT1);
  EXPECT_EQ(page().view, IV_MAIN);
  // A result while the page is hidden is lost; the next showing starts at "Compute RAIM?".
  key(ui::KEY_SOFT2);
  key(ui::KEY_ENTER);
  key(ui::KEY_INFO, 1000);
  answer(0);
  handOver(gva);
  EXPECT_EQ(page().raim.status, 0);
}

TEST_F(InfoPageInTheUnit, RaimFieldsStepWithTheKnobsAndTheDayFollowsTheMonth) {
  const rt::RtcDateTime eta{23, 58, 0, 31, 1, 2026, 0};
  handOver(waypoint("HOC", db::WPT_VOR), &eta);
  key(ui::KEY_SOFT2);
  InfoPageState p = page();
  EXPECT_EQ(p.raim.approach, 0);
  EXPECT_EQ(p.raim.when.day, 31);
  EXPECT_EQ(p.raim.when.minute, 58);
  key(ui::KEY_CRSR);  // the minute
  EXPECT_EQ(page().raim.cursor, 4);
  key(ui::KEY_SMALL_CW5);  // + 5: 58 -> 3
  EXPECT_EQ(page().raim.when.minute, 3);
  EXPECT_EQ(page().raim.when.hour, 23);
  key(ui::KEY_LARGE_CCW);  // the hour
  key(ui::KEY_SMALL_CW);  // 23 -> 0
  EXPECT_EQ(page().raim.when.hour, 0);
  key(ui::KEY_LARGE_CCW);  // the year: two years only
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(page().raim.when.year, 2027);
  key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(page().raim.when.year, 2026);
  key(ui::KEY_SMALL_CW5);
  EXPECT_EQ(page().raim.when.year, 2027);
  key(ui::KEY_LARGE_CCW);  // the month: January -> February, day 31 stays until the cursor moves
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(page().raim.when.month, 2);
  EXPECT_EQ(page().raim.when.day, 31);
  key(ui::KEY_LARGE_CCW);
  EXPECT_EQ(page().raim.cursor, 0);
  EXPECT_EQ(page().raim.when.day, 28);  // February 2027
  key(ui::KEY_LARGE_CCW);  // from the day back round to the status line
  EXPECT_EQ(page().raim.cursor, 5);
  // An edit resets a computed status; an en-route request of a VOR at the aircraft's altitude.
  setSim(47.0, 8.0, 5000.0);
  key(ui::KEY_ENTER);
  ASSERT_EQ(requests, 1);
  EXPECT_EQ(lastRequest.halM, 7408);
  EXPECT_NEAR(lastRequest.altitudeM, 5000 * 0.3048, 1.0);
  EXPECT_EQ(page().raim.status, 1);
  key(ui::KEY_CRSR);
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(page().raim.status, 0);
  // Above 18000 ft the request goes with altitude 0.
  setSim(47.0, 8.0, 20000.0);
  key(ui::KEY_ENTER);
  EXPECT_EQ(lastRequest.altitudeM, 0);
}

TEST_F(InfoPageInTheUnit, AnApproachFixUsesTheElevationOfTheAirportOfItsApproach) {
  const db::WptRec gva = waypoint("LSGG", db::WPT_AIRPORT);
  handOver(waypoint("KLO", db::WPT_VOR), nullptr, gva.key);
  key(ui::KEY_SOFT2);
  EXPECT_EQ(page().raim.approach, 1);
  key(ui::KEY_ENTER);
  ASSERT_EQ(requests, 1);
  EXPECT_EQ(lastRequest.halM, 1111);
  EXPECT_EQ(lastRequest.altitudeM, 838);
}

}  // namespace
