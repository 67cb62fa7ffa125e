// The navigation alerts through the whole running unit: the simulated aircraft flies the Active
// plan in automatic track mode, and the advisories, the arrival and parallel-track alerts, the
// GPS status and the approach's vertical guidance reach the message process and the screen.
// Plans are made of user waypoints placed so that the geometry is known: A, B 6 nm north of A,
// C 6 nm east of B (a right turn of 90 degrees at B), flown at 120 kt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "database/procs.h"
#include "driver/sim_driver.h"
#include "support/geodesic_reference.h"
#include "driver/text_finder.h"
#include "rnav14_start.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "map/sim_ctl.h"
#include "navigation/gps_status.h"
#include "navigation/hold_wind.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "radios/radio_link.h"
#include "radios/radio_sentences.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "support/test_output.h"
#include "navigation/cdi_output.h"
#include "pages/p_sys.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "ui/p_cdi.h"
#include "ui/p_msg.h"

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kALat = 46.80, kALon = 7.50, kLegNm = 6.0;
constexpr double kBLat = kALat + kLegNm / 60.0;
double cLon() { return kALon + kLegNm / (60.0 * std::cos(kBLat * kPi / 180.0)); }

struct Post {
  uint64_t t;
  int slot, kind, action;
  std::string line1;
};

class NavAlerts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < 120 && !screen("DB Not Current - Press CLR"); ++s) d.wait(1000);
    d.key("CLR");
    d.wait(15'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }
  bool screen(const char* text) { return textOnScreen(d.frame(), text); }
  std::string texts() { return describeScreenTexts(d.frame()); }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  // A -> B -> C as the Active plan; the aircraft at A on 000 at 120 kt, following the plan.
  void flyAbc(double altitude = 3000.0) {
    exclusive([&] {
      const db::WptRec a = testsupport::MakeUserWaypoint("#WPTA ", kALat, kALon);
      const db::WptRec b = testsupport::MakeUserWaypoint("#WPTB ", kBLat, kALon);
      const db::WptRec c = testsupport::MakeUserWaypoint("#WPTC ", kBLat, cLon());
      fp::FpClearMod();
      fp::SetOrigin(fp::FP_MOD, a);
      fp::SetDestination(fp::FP_MOD, c);
      fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, b);
      fp::FpExecMod();
    });
    d.wait(1000);
    map::SimSettings s;
    s.lat = kALat;
    s.lon = kALon;
    s.track = 0.0;
    s.speed = 120.0;
    s.altitude = altitude;
    s.autoTrack = 1;
    ASSERT_TRUE(d.setSim(s));
  }
  // Geneva to Zurich with the RNAV (GPS) 14 approach (a glide path from the approach's data
  // block: LPV) through AMIKI, the leg AMIKI - KLO12 active and the aircraft on it 3 nm short of
  // KLO12 at 4500 ft, 120 kt, following the plan.
  void loadLpv14() { loadApproach(db::APPR_ALL, "RNAV(GPS) 14", 4500); }
  // Geneva to Zurich with the approach of that name (in the navaid list `filter`) through AMIKI,
  // flown as above at `altitude` feet.
  void loadApproach(uint8_t filter, const char* name, double altitude) {
    Rnav14Fixes f;
    StartRnav14AtKlo12(d, filter, name, altitude, &f);
    amiki = f.amiki;
    klo12 = f.klo12;
    klo08 = f.klo08;
    klo04 = f.klo04;
    rw14 = f.rw14;
  }
  static double deg(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }
  db::WptRec amiki, klo12, klo08, klo04, rw14;

  // The messages posted so far (by any process), oldest first.
  std::vector<Post> posts(int slot = -1) const {
    std::vector<Post> out;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST)) {
      if (s.payload.size() < 4) continue;
      if (slot >= 0 && s.payload[0] != slot) continue;
      std::string line(reinterpret_cast<const char*>(s.payload.data() + 3),
                       strnlen(reinterpret_cast<const char*>(s.payload.data() + 3), s.payload.size() - 3));
      out.push_back({s.timeMs, s.payload[0], s.payload[1], s.payload[2], line});
    }
    return out;
  }
  ui::MsgSlot slotState(int slot) {
    ui::MsgSlot out{};
    exclusive([&] { out = ui::MsgProcState().slots[slot]; });
    return out;
  }

  // The nav radio's data as its receiver publishes them: the radio's sentences for the deviation's
  // flag word (V21) and the active and standby frequencies (V28), handed to the radio link's parser.
  void tuneRadio(uint32_t hz, uint32_t flags) {
    std::string flagSentence = "21";
    for (uint8_t v : {uint8_t{0}, uint8_t{0}, static_cast<uint8_t>(flags)}) {
      char pair[2];
      radio::NibblePairChars(v, pair);
      flagSentence.append(pair, 2);
    }
    char code[2];
    radio::RadioFreqCodeChars(hz, code);
    std::string freqSentence = "28";
    freqSentence.append(code, 2).append(code, 2).push_back('N');
    exclusive([&] {
      radio::NavSentenceParse(flagSentence.data(), flagSentence.size());
      radio::NavSentenceParse(freqSentence.data(), freqSentence.size());
    });
  }

  testsupport::SignalRecorder signals;
  SimDriver d;
};

// The turn at B is announced 10 s ahead and "now" where the fly-by turn starts (a standard-rate
// turn at 120 kt: radius 0.637 nm, begun that far before B for 90 degrees); the arrival at C is
// counted down and stays on the message page.
TEST_F(NavAlerts, TheTurnAndTheArrivalAreAnnouncedAndTheArrivalIsOnTheMessagePage) {
  ASSERT_NO_FATAL_FAILURE(flyAbc());
  const auto saysNow = [&] {
    for (const Post& p : posts(nav::ADV_SLOT_TURN))
      if (p.action == 1 && p.line1.find(" now") != std::string::npos) return true;
    return false;
  };
  std::optional<SimDriver::Position> turnStart;
  for (int s = 0; s < 400 && !turnStart; ++s) {
    d.wait(1000);
    if (saysNow()) turnStart = d.position();
  }
  ASSERT_TRUE(turnStart) << "no turn advisory";
  const double radius = 120.0 * 120.0 / 3600.0 / (2.0 * kPi);
  EXPECT_NEAR(testsupport::NmApart(turnStart->lat, turnStart->lon, kBLat, kALon), radius, 0.12);
  const std::vector<Post> turn = posts(nav::ADV_SLOT_TURN);
  ASSERT_GE(turn.size(), 10u);
  EXPECT_EQ(turn[0].kind, 2);  // also shown on the prompt line
  EXPECT_NE(turn[0].line1.find("Right to"), std::string::npos) << turn[0].line1;
  EXPECT_NE(turn[0].line1.find(" in 10 s"), std::string::npos) << turn[0].line1;
  // Cleared once the leg is sequenced.
  d.wait(30'000);
  EXPECT_EQ(posts(nav::ADV_SLOT_TURN).back().action, 0);

  d.key("SOFT1");  // MSG
  d.wait(1000);
  EXPECT_TRUE(screen("No New Messages")) << texts();
  // On to C: 10 s out " in 10 sec", at C "Arrival" alone.
  std::optional<SimDriver::Position> arrived;
  for (int s = 0; s < 400 && !arrived; ++s) {
    d.wait(1000);
    const std::vector<Post> a = posts(nav::ADV_SLOT_ARRIVAL);
    if (!a.empty() && a.back().action == 1 && a.back().line1.empty()) arrived = d.position();
  }
  ASSERT_TRUE(arrived) << "no arrival";
  EXPECT_LT(testsupport::NmApart(arrived->lat, arrived->lon, kBLat, cLon()), 0.1);
  EXPECT_EQ(posts(nav::ADV_SLOT_ARRIVAL).front().line1, " in 10 sec");
  // Without a parallel track there is no end of one to announce.
  EXPECT_TRUE(posts(nav::SLOT_ARRIVAL).empty());
  // On the message page, opened (MSG) while the aircraft was on its way to C.
  EXPECT_TRUE(screen("CLR to exit")) << texts();
  EXPECT_TRUE(screen("Arrival")) << texts();
  d.screenshot(testsupport::TestOutputDir("nav_alerts") / "nav_alerts_arrival.png");
}

// A parallel track 2 nm to the side ends where the offset legs rejoin the plan: the alert starts
// when the time left falls below the lead time (2 nm x 7200 / 120 kt = 120 s), counts in minutes
// above a minute and in seconds from 60 s.
TEST_F(NavAlerts, TheEndOfAParallelTrackIsAnnouncedInMinutesThenSeconds) {
  ASSERT_NO_FATAL_FAILURE(flyAbc());
  d.wait(2000);
  uint32_t on = 0;
  exclusive([&] { on = fp::FpPtkOn(2); });
  ASSERT_EQ(on, 1u);
  d.key("SOFT1");  // the message page
  for (int s = 0; s < 400 && posts(nav::SLOT_ARRIVAL).empty(); ++s) d.wait(1000);
  d.wait(1000);
  EXPECT_TRUE(screen("Parallel Track")) << texts();
  EXPECT_TRUE(screen("ending within")) << texts();
  EXPECT_TRUE(screen("2 minutes")) << texts();
  d.screenshot(testsupport::TestOutputDir("nav_alerts") / "nav_alerts_ptk.png");
  d.wait(200'000);
  std::vector<std::pair<std::string, std::string>> lines;
  for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST)) {
    if (s.payload.size() < 64 || s.payload[0] != nav::SLOT_ARRIVAL || s.payload[2] != 1) continue;
    lines.emplace_back(reinterpret_cast<const char*>(s.payload.data() + 3),
                       std::string(reinterpret_cast<const char*>(s.payload.data() + 45), 19).c_str());
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), (std::pair<std::string, std::string>{" within", "2 minutes"}));
  bool sixty = false, lastMinute = false;
  for (const auto& l : lines) {
    sixty = sixty || l == std::pair<std::string, std::string>{" in", "60 seconds"};
    lastMinute = lastMinute || l == std::pair<std::string, std::string>{" within", "2 minutes"};
  }
  EXPECT_TRUE(sixty);
  EXPECT_TRUE(lastMinute);
  EXPECT_EQ(lines.back().first, " in");
  // The parallel track's leg ends with its own advisory, and the alert is cleared.
  EXPECT_FALSE(posts(nav::ADV_SLOT_PTK_END).empty());
  EXPECT_EQ(posts(nav::SLOT_ARRIVAL).back().action, 0);
}

// Zurich's RNAV (GPS) 14 with its LPV glide path: once the aircraft is established on the final
// approach fix's leg the vertical deviation is valid, the aircraft comes down on the 3-degree path
// and reaches the missed approach point on it. The receiver's protection levels (25 and 35 m in
// the simulator) are within the approach's 40 and 50 m limits, so it stays an LPV approach.
TEST_F(NavAlerts, AnLpvApproachIsFlownDownItsGlidePathToTheMissedApproachPoint) {
  ASSERT_NO_FATAL_FAILURE(loadLpv14());
  struct Sample {
    double toThreshold;
    float altitude;
    uint32_t valid, flightMode;
    int leg, mawp;
  };
  std::vector<Sample> samples;
  for (int i = 0; i < 120; ++i) {
    d.wait(5000);
    Sample s{};
    exclusive([&] {
      const rt::GpsData& gps = nav::PositiState().published;
      s.toThreshold = testsupport::NmApart(deg(gps.lat()), deg(gps.lon()), deg(rw14.lat), deg(rw14.lon));
      s.altitude = gps.altitudeFt();
      s.valid = nav::NavguiState().guidance.u32(nav::GuidanceData::kVertDevValid);
      s.flightMode = nav::NavexeState().flightMode;
      s.leg = nav::NavexeState().plan.activeLeg();
      s.mawp = nav::NavexeState().plan.mawpLeg();
    });
    samples.push_back(s);
    if (s.leg > s.mawp && s.mawp > 0) break;
  }
  // The final: past the final approach fix up to the missed approach point.
  std::vector<Sample> final;
  for (const Sample& s : samples)
    if (s.leg == s.mawp) final.push_back(s);
  ASSERT_GE(final.size(), 30u) << "the aircraft never flew the final";
  for (const Sample& s : final) {
    EXPECT_EQ(s.valid, 1u) << s.toThreshold << " nm out";
    EXPECT_EQ(s.flightMode, nav::FM_APPROACH_VERT) << s.toThreshold << " nm out";
  }
  // Down the path: the height above the threshold's level plane (which the earth falls away
  // below) grows by tan 3 degrees with the distance from the path's intercept point, 0.157 nm
  // past the threshold for a 50 ft crossing height.
  const auto pathFeet = [](double nm) {
    const double m = (nm + 0.157) * 1852.0;
    return (m * std::tan(3.0 * kPi / 180.0) + m * m / (2 * 6371000.0)) / 0.3048;
  };
  const Sample& far = final.front();
  const Sample& near = final.back();
  ASSERT_GT(far.toThreshold - near.toThreshold, 4.0);
  EXPECT_NEAR(far.altitude - near.altitude, pathFeet(far.toThreshold) - pathFeet(near.toThreshold), 15.0);
  // At the missed approach point the aircraft crosses at the procedure's 1460 ft.
  EXPECT_LT(near.toThreshold, 0.2);
  EXPECT_NEAR(near.altitude - pathFeet(near.toThreshold) + pathFeet(0), 1460.0, 40.0);
  // The CDI got the deviation with its valid bits; the map the LPV label; the message process
  // the approach phase between the fixes.
  bool cdiValid = false;
  for (const testsupport::SentSignal& s : signals.sent(rt::CDI_SIG_DRIVE))
    cdiValid = cdiValid || (s.payload.size() >= 20 && (rt::rdU32(s.payload.data(), 16) & 0x30) == 0x30);
  EXPECT_TRUE(cdiValid);
  bool lpv = false;
  for (const testsupport::SentSignal& s : signals.sent(rt::NM_NAV_TEXT))
    lpv = lpv || std::string(reinterpret_cast<const char*>(s.payload.data())) == ";4LPV";
  EXPECT_TRUE(lpv);
  bool between = false;
  for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_NAV_PHASE))
    between = between || (rt::rdU32(s.payload.data(), 0) == 1 && rt::rdU32(s.payload.data(), 4) == 1);
  EXPECT_TRUE(between);
  // Past the missed approach point the indicator is flagged.
  EXPECT_EQ(samples.back().valid, 0u);
  // From the final approach fix to the missed approach point the full scale is the angular one,
  // narrowing towards the point: it never widens from one drive to the next (a drive's full scale
  // in hundredths of a nm at payload 4, its angular word at payload 31). The pause after the fix
  // is sequenced does not drop it to the floor (0.0576 nm) and back.
  int angular = 0, widened = 0;
  uint32_t last = 0;
  bool inRun = false;
  for (const testsupport::SentSignal& s : signals.sent(rt::CDI_SIG_DRIVE)) {
    if (s.payload.size() < 35) continue;
    const bool a = rt::rdU32(s.payload.data(), 31) != 0;
    const uint32_t x100 = rt::rdU32(s.payload.data(), 4);
    if (a) {
      ++angular;
      if (inRun && x100 > last + 1) ++widened;
      last = x100;
    }
    inRun = a;
  }
  EXPECT_GT(angular, 100);
  EXPECT_EQ(widened, 0);
}

// With the augmentation setting off the receiver cannot give the LPV approach: it is flown as LNAV
// (the label the map shows, the approach mode without vertical guidance), no glide path is given.
TEST_F(NavAlerts, WithTheAugmentationOffTheLpvApproachIsFlownAsLnav) {
  exclusive([&] {
    const uint8_t off = 0;
    rt::E2PromWrite(&off, rt::ENABLE_WAAS);
  });
  d.restart();
  SetUp();
  ASSERT_NO_FATAL_FAILURE(loadLpv14());
  bool pastFaf = false, vertMode = false, vertValid = false;
  for (int i = 0; i < 60 && !pastFaf; ++i) {
    d.wait(5000);
    exclusive([&] {
      const nav::NavexeData& x = nav::NavexeState();
      pastFaf = x.plan.fawpLeg() >= 0 && x.plan.activeLeg() > x.plan.fawpLeg();
    });
  }
  ASSERT_TRUE(pastFaf);
  for (int i = 0; i < 30; ++i) {
    d.wait(1000);
    exclusive([&] {
      vertMode = vertMode || nav::NavexeState().flightMode == nav::FM_APPROACH_VERT;
      vertValid = vertValid || nav::NavguiState().guidance.u32(nav::GuidanceData::kVertDevValid) != 0;
      EXPECT_EQ(nav::NavexeState().flightMode, nav::FM_APPROACH);
    });
  }
  EXPECT_FALSE(vertMode);
  EXPECT_FALSE(vertValid);
  std::vector<std::string> labels;
  for (const testsupport::SentSignal& s : signals.sent(rt::NM_NAV_TEXT))
    labels.emplace_back(reinterpret_cast<const char*>(s.payload.data()));
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), ";4LNAV");
  for (const std::string& l : labels) EXPECT_NE(l, ";4LPV");
}

// An approach with a glide path flown without its vertical guidance is flown as LNAV: between the
// final approach fix and the missed approach point its full scale is the lateral one, tan 2 deg x
// (the distance to go to the missed approach point + 1.6457885 nm), between 0.0576026 and 0.3 nm
// (1.06 nm out 0.0945, where the vertical rule gives 0.16), with the angular word set. Worked out
// here from the Vincenty distance to the runway (the aircraft on the final course). Zurich's
// RNAV (GPS) 14 (LPV, its glide path from its data block) with the augmentation off from the
// start, and lost on the final (the system page's setting switched off 3 nm from RW14: the
// vertical mode until then, the lateral rule from then on); Zurich's RNAV (GPS) 28 (its path
// angle from the database) with the augmentation off, flown from 4 nm before its final approach
// fix ZH502.
TEST_F(NavAlerts, AnApproachFlownAsLnavTakesTheLateralFullScaleOnTheFinal) {
  constexpr double kTan2 = 0.03492076949174773, kExt = 1.6457884684539381, kFloor = 0.057602596395887835;
  struct Case {
    const char* what;
    bool rnav28, offFromStart;
  };
  const Case cases[] = {
      {"RNAV (GPS) 14, the augmentation off from the start", false, true},
      {"RNAV (GPS) 14, the augmentation lost on the final", false, false},
      {"RNAV (GPS) 28, the augmentation off from the start", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exclusive([&] {
      const uint8_t v = c.offFromStart ? 0 : 1;
      rt::E2PromWrite(&v, rt::ENABLE_WAAS);
    });
    d.restart();
    SetUp();
    db::WptRec runway;
    if (c.rnav28) {
      db::WptRec zh504, zh502;
      exclusive([&] {
        const db::WptRec lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT), lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
        fp::FpClearMod();
        fp::SetOrigin(fp::FP_MOD, lsgg);
        fp::SetDestination(fp::FP_MOD, lszh);
        ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lszh, db::APPR_ALL, "RNAV(GPS) 28", ""));
        fp::FpExecMod();
      });
      ASSERT_FALSE(HasFatalFailure());
      d.wait(10'000);
      int activated = -1;
      uint32_t level = 0;
      exclusive([&] {
        const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
        for (int i = 0; i < plan.length(); ++i) {
          const db::WptRec to = plan.leg[i].to();
          if (std::strncmp(to.ident, "ZH504", 5) == 0) zh504 = to;
          if (std::strncmp(to.ident, "ZH502", 5) == 0) zh502 = to;
          if (std::strncmp(to.ident, "RW28", 4) == 0) runway = to;
        }
        level = plan.appr().level;
        activated = testsupport::ActivateLegTo(zh502);
      });
      ASSERT_EQ(level, 2u);
      ASSERT_GE(activated, 0);
      const double course = testsupport::CourseDeg(deg(zh504.lat), deg(zh504.lon), deg(zh502.lat), deg(zh502.lon));
      double lat = 0, lon = 0, az = 0;
      testsupport::VincentyDirect(deg(zh502.lat), deg(zh502.lon), std::fmod(course + 180.0, 360.0), 4 * 1852.0, &lat,
                                  &lon, &az);
      map::SimSettings s;
      s.lat = lat;
      s.lon = lon;
      s.track = course;
      s.speed = 120;
      s.altitude = 4600;
      s.autoTrack = 1;
      ASSERT_TRUE(d.setSim(s));
    } else {
      ASSERT_NO_FATAL_FAILURE(loadLpv14());
      runway = rw14;
    }
    int lateral = 0, vertical = 0, onFinal = 0, switchedAt = -1;
    double nearest = 1e9;
    for (int t = 0; t < 900; ++t) {
      d.wait(1000);
      double lat = 0, lon = 0;
      int mode = 0, x100 = 0, angular = 0, leg = 0, faf = 0, map = 0;
      exclusive([&] {
        const rt::GpsData& gps = nav::PositiState().published;
        lat = deg(gps.lat());
        lon = deg(gps.lon());
        const nav::NavexeData& x = nav::NavexeState();
        mode = x.flightMode;
        x100 = static_cast<int>(x.cdiScaleX100);
        angular = static_cast<int>(x.cdiAngular);
        leg = x.plan.activeLeg();
        faf = x.plan.fawpLeg();
        map = x.plan.mawpLeg();
      });
      if (map > 0 && leg > map) break;
      if (faf < 0 || leg > map || leg <= faf) {
        onFinal = 0;
        continue;
      }
      // A few seconds on each leg of the final first: the mode follows its once-a-second update,
      // the scale is held through the sequencing.
      if (++onFinal < 4) continue;
      const double toGo = testsupport::NmApart(lat, lon, deg(runway.lat), deg(runway.lon));
      const std::string at = "t " + std::to_string(t) + ", " + std::to_string(toGo) + " nm to go";
      if (!c.offFromStart && switchedAt < 0) {
        EXPECT_EQ(mode, nav::FM_APPROACH_VERT) << at;
        ++vertical;
        if (toGo < 3.0) {
          exclusive([] {
            pages::SysPage().sysMode.enable_waas = 0;
            rt::UpdateCommonData(rt::CD_SYSMODE);
          });
          switchedAt = t;
        }
        continue;
      }
      if (switchedAt >= 0 && t < switchedAt + 3) continue;
      EXPECT_EQ(mode, nav::FM_APPROACH) << at;
      EXPECT_NEAR(x100 / 100.0, std::clamp(kTan2 * (toGo + kExt), kFloor, 0.3), 0.006) << at;
      EXPECT_EQ(angular, 1) << at;
      nearest = std::min(nearest, toGo);
      ++lateral;
    }
    EXPECT_GT(lateral, c.offFromStart ? 60 : 30);
    EXPECT_LT(nearest, 0.2) << "the final was not flown down to the missed approach point";
    if (!c.offFromStart) {
      EXPECT_GT(vertical, 30);
      EXPECT_GE(switchedAt, 0);
    }
  }
}

// A hold at B flown from A, straight in: the hold entry is announced ("Hold Direct Ahead"); in
// the hold the executive samples the ground speed per track sector, and in the simulator's
// still air the wind it estimates is nil, so the racetrack is flown at the ground speed.
TEST_F(NavAlerts, AHoldAheadIsAnnouncedAndItsWindIsEstimatedFromTheGroundSpeeds) {
  ASSERT_NO_FATAL_FAILURE(flyAbc());
  d.wait(2000);
  int leg = -1;
  exclusive([&] { leg = fp::FpHoldAtWpt(testsupport::MakeUserWaypoint("#WPTB ", kBLat, kALon), 0, 1.0f, 1, 0); });
  ASSERT_GE(leg, 0);
  // The entry is announced 30 s (1 nm at 120 kt) before the turn at B begins: the turn is
  // anticipated as a fly-by of 120 degrees at most, r tan 60 before B (r = 0.637 nm at
  // standard rate). It is on the prompt line too.
  std::optional<SimDriver::Position> announced;
  for (int s = 0; s < 400 && !announced; ++s) {
    d.wait(1000);
    if (!posts(nav::ADV_SLOT_HOLD).empty()) announced = d.position();
  }
  ASSERT_TRUE(announced) << "no hold entry announced";
  const double radius = 120.0 * 120.0 / 3600.0 / (2.0 * kPi);
  EXPECT_NEAR(testsupport::NmApart(announced->lat, announced->lon, kBLat, kALon),
              1.0 + radius * std::tan(60.0 * kPi / 180.0), 0.08);
  EXPECT_EQ(posts(nav::ADV_SLOT_HOLD).front().line1, "Direct");
  d.wait(500);
  EXPECT_TRUE(screen("Hold Direct Ahead")) << texts();
  d.screenshot(testsupport::TestOutputDir("nav_alerts") / "nav_alerts_hold.png");
  // Round the racetrack until most sectors have samples.
  bool inHold = false;
  int sectors = 0;
  uint32_t estimated = 0, legDist = 0;
  uint16_t dir = 0, speed = 0;
  for (int s = 0; s < 900 && !(inHold && sectors >= 30); ++s) {
    d.wait(1000);
    exclusive([&] {
      inHold = nav::NavexeState().inHold != 0;
      legDist = nav::NavexeState().holdLegDist;
      sectors = 0;
      for (const nav::WindSector& w : nav::SharedWindSamples().sector) sectors += w.count > 0 ? 1 : 0;
      estimated = nav::EstimateWind(nav::SharedWindSamples(), &dir, &speed);
    });
  }
  ASSERT_TRUE(inHold);
  ASSERT_GE(sectors, 30);
  EXPECT_EQ(estimated, 1u);
  EXPECT_LE(speed, 10) << "a wind of " << speed / 10.0 << " kt in still air";
  EXPECT_NEAR(legDist, 200, 1);  // one minute at 120 kt: 2.00 nm
}

// Zurich's ILS 14 flown from 3 nm before KLO12 with the nav radio on another frequency: within
// 31 nm of Zurich the localizer's 108.30 MHz is offered to the radio (a pop-up after the one that
// says the approach is not flown on GPS). Tuned, but with no localizer received yet, the CDI is
// to be set to the nav receiver 30 s (1 nm at 120 kt) before KLO08; once the localizer is
// received, the CDI is switched to it on the final course, and back to GPS on the missed
// approach. The localizer alignment cue comes on on the localizer's course.
TEST_F(NavAlerts, AnIlsApproachOffersItsFrequencyRemindsOfTheCdiAndSwitchesItToTheLocalizerAndBack) {
  tuneRadio(110'500'000, 0);
  ASSERT_NO_FATAL_FAILURE(loadApproach(db::APPR_ILS, "ILS 14", 6000));
  for (int s = 0; s < 30 && signals.sent(rt::NVS_FREQ_FROM_NAV).empty(); ++s) d.wait(1000);
  ASSERT_EQ(signals.sent(rt::NVS_FREQ_FROM_NAV).size(), 1u) << "the frequency was not offered";
  const testsupport::SentSignal offer = signals.sent(rt::NVS_FREQ_FROM_NAV)[0];
  EXPECT_EQ(offer.to, rt::kVorProcess);
  EXPECT_STREQ(reinterpret_cast<const char*>(offer.payload.data()), "108.30");
  ASSERT_EQ(posts(nav::SLOT_APPR_FREQ).size(), 2u);  // cleared with the new approach, then set
  EXPECT_EQ(posts(nav::SLOT_APPR_FREQ)[1].action, 2);
  EXPECT_EQ(posts(nav::SLOT_APPR_FREQ)[1].line1, "108.30");
  for (const testsupport::SentSignal& p : signals.sent(rt::MSG_SIG_POST))
    if (p.payload[0] == nav::SLOT_APPR_FREQ && p.payload[2] == 2) {
      EXPECT_STREQ(reinterpret_cast<const char*>(p.payload.data() + 45), "ILS 14");
    }
  d.wait(500);
  d.key("CLR");  // the approach is not flown on GPS: acknowledged
  d.wait(1000);
  EXPECT_TRUE(screen("Standby VOR")) << texts();
  EXPECT_TRUE(screen("108.30 For Approach")) << texts();
  EXPECT_TRUE(screen("ENTER: Flip to Active")) << texts();
  d.screenshot(testsupport::TestOutputDir("nav_alerts") / "nav_alerts_ils_frequency.png");
  d.key("ENT");
  d.wait(500);
  EXPECT_FALSE(signals.sent(rt::NVS_FLIP_FLOP, rt::processType(rt::kVorProcess)).empty()) << "the flip to the nav radio page";
  tuneRadio(108'300'000, 0);  // flipped to active; no localizer yet

  // The reminder, 30 s before KLO08.
  std::optional<SimDriver::Position> reminded;
  for (int s = 0; s < 400 && !reminded; ++s) {
    d.wait(1000);
    tuneRadio(108'300'000, 0);
    if (!posts(nav::SLOT_VLOC_REMINDER).empty() && posts(nav::SLOT_VLOC_REMINDER).back().action == 2)
      reminded = d.position();
  }
  ASSERT_TRUE(reminded) << "no VLOC reminder";
  EXPECT_NEAR(testsupport::NmApart(reminded->lat, reminded->lon, deg(klo08.lat), deg(klo08.lon)), 1.0, 0.1);
  EXPECT_EQ(posts(nav::SLOT_VLOC_REMINDER).back().line1, "ILS");
  EXPECT_EQ(posts(nav::SLOT_VLOC_REMINDER).back().kind, 1);
  EXPECT_TRUE(signals.sent(rt::CDI_SIG_SOURCE_REQUEST).empty());
  d.key("SOFT1");  // MSG: the pop-up messages first, then the others
  d.wait(1000);
  for (int i = 0; i < 6 && !screen("CDI Selection"); ++i) {
    d.key("SMALL_CW");
    d.wait(500);
  }
  EXPECT_TRUE(screen("CDI Selection")) << texts();
  EXPECT_TRUE(screen("To ILS")) << texts();
  d.screenshot(testsupport::TestOutputDir("nav_alerts") / "nav_alerts_vloc.png");
  d.key("CLR");

  // The localizer received: switched to it while still before KLO08.
  tuneRadio(108'300'000, 0x80);
  std::optional<SimDriver::Position> switched;
  for (int s = 0; s < 30 && !switched; ++s) {
    d.wait(1000);
    tuneRadio(108'300'000, 0x80);
    if (!signals.sent(rt::CDI_SIG_SOURCE_REQUEST).empty()) switched = d.position();
  }
  ASSERT_TRUE(switched) << "the CDI was not switched";
  EXPECT_LT(testsupport::NmApart(switched->lat, switched->lon, deg(klo08.lat), deg(klo08.lon)), 1.0);
  const testsupport::SentSignal toNav = signals.sent(rt::CDI_SIG_SOURCE_REQUEST)[0];
  EXPECT_EQ(toNav.to, rt::kCdiProcess);
  ASSERT_EQ(toNav.payload.size(), 5u);
  EXPECT_EQ(toNav.payload[0], 5);
  EXPECT_EQ(rt::rdU32(toNav.payload.data(), 1), 2u);  // ILS
  d.wait(1000);
  ASSERT_FALSE(posts(62).empty());
  EXPECT_EQ(posts(62).back().line1, "ILS");  // the CDI: "Switching CDI to ILS"
  // The blend to the nav receiver takes 100 navigation cycles.
  for (int s = 0; s < 40; ++s) {
    d.wait(1000);
    tuneRadio(108'300'000, 0x80);
  }
  uint8_t source = 0;
  exclusive([&] { source = ui::CdiState().source; });
  EXPECT_EQ(source, ui::CDI_SRC_NAV);
  d.screenshot(testsupport::TestOutputDir("nav_alerts") / "nav_alerts_cdi_on_localizer.png");

  // On the localizer's course within 25 nm of the runway: the alignment cue is on.
  ASSERT_FALSE(signals.sent(rt::AUDIOM_SIG_LOC_ALIGNED).empty());
  EXPECT_EQ(signals.sent(rt::AUDIOM_SIG_LOC_ALIGNED)[0].to, rt::kAudiomProcess);
  EXPECT_EQ(rt::rdU32(signals.sent(rt::AUDIOM_SIG_LOC_ALIGNED)[0].payload.data(), 0), 1u);

  // Down to the missed approach point and on: the frequency's offer is withdrawn and the CDI
  // goes back to GPS, once.
  for (int s = 0; s < 600 && signals.sent(rt::CDI_SIG_SOURCE_REQUEST).size() < 2; ++s) {
    d.wait(1000);
    tuneRadio(108'300'000, 0x80);
  }
  ASSERT_EQ(signals.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 2u) << "the CDI was not switched back";
  const testsupport::SentSignal toGps = signals.sent(rt::CDI_SIG_SOURCE_REQUEST)[1];
  EXPECT_EQ(toGps.payload[0], 4);
  EXPECT_EQ(rt::rdU32(toGps.payload.data(), 1), 2u);
  for (int s = 0; s < 40; ++s) {
    d.wait(1000);
    tuneRadio(108'300'000, 0x80);
  }
  exclusive([&] { source = ui::CdiState().source; });
  EXPECT_EQ(source, ui::CDI_SRC_GPS);
  bool toldGps = false;
  for (const Post& p : posts(62)) toldGps = toldGps || (p.t >= toGps.timeMs && p.action == 1 && p.line1 == "GPS");
  EXPECT_TRUE(toldGps) << "no \"Switching CDI to GPS\"";
  EXPECT_EQ(signals.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 2u);
  // Past the missed approach point the offer is withdrawn and the reminder gone.
  EXPECT_EQ(posts(nav::SLOT_APPR_FREQ).back().action, 0);
  EXPECT_EQ(posts(nav::SLOT_VLOC_REMINDER).back().action, 0);
  int leg = 0, mawp = 0;
  exclusive([&] {
    leg = nav::NavexeState().plan.activeLeg();
    mawp = nav::NavexeState().plan.mawpLeg();
  });
  EXPECT_GT(leg, mawp);
  // No fix of this route carries a datum other than WGS-84: no waypoint notice.
  EXPECT_TRUE(posts(nav::SLOT_WPT_NOTICE).empty());
}


// One second of the flight: where the aircraft was and what the executive set.
struct ScaleSample {
  int t;
  double lat, lon;
  float altitude;
  int mode, scaleX100, leg, faf, map, angular;
  char to[8];
};

// Munich to Zurich's RNAV (GPS) 14 through AMIKI (an LPV approach: vertical guidance), flown at
// 120 kt from en route through the final approach fix to the missed approach: the flight mode and
// the CDI full scale once a second against the rules worked out by hand for this flight (the long
// straight stretches to AMIKI and to KLO12 are cut short by moving the aircraft along its leg).
//
// The hand table (python3, Vincenty on WGS-84):
// - en route (more than 31 nm from the missed approach point, RW14): mode 5, the scale ramps up
//   120 / 18000 nm a cycle, 5 cycles a second: 1/30 nm a second, to 2.0;
// - inside 31 nm on the en-route leg: mode 6, the scale ramps down 1/30 nm a second to 1.0;
// - the approach transition AMIKI - KLO12 (initial approach): mode 6, 1.00 (no 0.3 pinned on it);
// - the leg to the final approach fix KLO08: mode 7 once lined up; within 2 nm of KLO08 the ramp
//   (1 - f) d / 2 + f with f = min(0.3, tan 3 deg x 9.8735 nm (KLO08 to the reference point A)) =
//   0.3: d 2.0 -> 1.000, 1.5 -> 0.825, 1.0 -> 0.650, 0.5 -> 0.475, 0.0 -> 0.300;
// - the final (KLO08 - RW14): mode 8; above 1050.7 ft (305 m + the 15.24 m crossing height) over
//   the threshold, tan 3 deg x the distance to A, at most 0.3 (A, 305 m beyond the far end of
//   runway 14/32 on its course 137.3: 47.45928182 N, 8.56719998 E; 0.3 reached 5.7243 nm from A):
//   5.0 nm -> 0.2620, 4.5 -> 0.2358, 4.0 -> 0.2096; lower, 0.30;
// - the missed approach (past RW14): mode 6, 1.00.
TEST_F(NavAlerts, TheFullScaleAndTheFlightModeFollowTheFlightFromEnRouteToTheMissedApproach) {
  db::WptRec amikiFix;
  exclusive([&] {
    const db::WptRec eddm = fptest::wpt("EDDM", db::WPT_AIRPORT), lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
    amikiFix = fptest::wpt("AMIKI", db::WPT_INTERSECTION);
    fp::FpClearMod();
    fp::SetOrigin(fp::FP_MOD, eddm);
    fp::SetDestination(fp::FP_MOD, lszh);
    fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, amikiFix);
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lszh, db::APPR_ALL, "RNAV(GPS) 14", "AMIKI"));
    fp::FpExecMod();
  });
  ASSERT_FALSE(HasFatalFailure());
  d.wait(10'000);
  int activated = -1;
  exclusive([&] { activated = testsupport::ActivateLegTo(amikiFix); });
  ASSERT_GE(activated, 0);
  // 14 nm before AMIKI on the course from Munich (about 33.7 nm from RW14).
  const double aLat = deg(amikiFix.lat), aLon = deg(amikiFix.lon);
  double lat = 0, lon = 0, az = 0;
  testsupport::VincentyDirect(aLat, aLon, testsupport::CourseDeg(aLat, aLon, 48.353783, 11.786086), 14 * 1852.0, &lat,
                              &lon, &az);
  map::SimSettings sim;
  sim.lat = lat;
  sim.lon = lon;
  sim.track = std::fmod(az + 180.0, 360.0);
  sim.speed = 120;
  sim.altitude = 4500;
  sim.autoTrack = 1;
  ASSERT_TRUE(d.setSim(sim));
  // The long stretches are cut short: once the scale has come down to 1.0 the aircraft is put
  // 1.5 nm before AMIKI, and after a minute on the transition 3 nm before KLO12 (on their legs).
  const auto putOnLeg = [&](double fixLat, double fixLon, double fromLat, double fromLon, double nm) {
    const double course = testsupport::CourseDeg(fixLat, fixLon, fromLat, fromLon);
    double pLat = 0, pLon = 0, pAz = 0;
    testsupport::VincentyDirect(fixLat, fixLon, course, nm * 1852.0, &pLat, &pLon, &pAz);
    map::SimSettings moved = sim;
    moved.lat = pLat;
    moved.lon = pLon;
    moved.track = std::fmod(pAz + 180.0, 360.0);
    return d.setSim(moved);
  };
  std::vector<ScaleSample> samples;
  int pastMap = 0, atOne = 0, onTransition = 0;
  for (int t = 0; t < 2400 && pastMap < 30; ++t) {
    if (atOne == 5) {
      ASSERT_TRUE(putOnLeg(aLat, aLon, 48.353783, 11.786086, 1.5));
    }
    if (onTransition == 60) {
      ASSERT_TRUE(putOnLeg(47.639047, 8.326219, aLat, aLon, 3.0));
    }
    d.wait(1000);
    ScaleSample s{};
    s.t = t;
    exclusive([&] {
      const rt::GpsData& gps = nav::PositiState().published;
      s.lat = deg(gps.lat());
      s.lon = deg(gps.lon());
      s.altitude = gps.altitudeFt();
      const nav::NavexeData& x = nav::NavexeState();
      s.mode = x.flightMode;
      s.scaleX100 = static_cast<int>(x.cdiScaleX100);
      s.angular = static_cast<int>(x.cdiAngular);
      s.leg = x.plan.activeLeg();
      s.faf = x.plan.fawpLeg();
      s.map = x.plan.mawpLeg();
      if (s.leg >= 0) std::memcpy(s.to, x.plan.leg[s.leg].to().ident, 6);
    });
    samples.push_back(s);
    if (s.map > 0 && s.leg > s.map) ++pastMap;
    if (s.mode == nav::FM_TERMINAL && s.scaleX100 == 100 && std::string(s.to).rfind("AMIKI", 0) == 0) ++atOne;
    if (std::string(s.to).rfind("KLO12", 0) == 0) ++onTransition;
  }
  ASSERT_EQ(pastMap, 30) << "the missed approach was never reached";
  constexpr double kKlo08Lat = 47.581125, kKlo08Lon = 8.404119, kRw14Lat = 47.48308100, kRw14Lon = 8.53472500;
  constexpr double kALat = 47.45928182, kALon = 8.56719998, kTan3 = 0.05240777928304121;
  constexpr double kSwitchFt = 1416.0 + 1050.7;  // the airport's elevation + 305 m + the crossing height
  const auto scale = [](const ScaleSample& s) { return s.scaleX100 / 100.0; };
  const auto at = [](const ScaleSample& s) { return "t " + std::to_string(s.t) + " to " + s.to; };
  std::vector<int> modes;  // the modes in the order flown
  int enroute = 0, terminal = 0, transition = 0, ramp = 0, angular = 0, low = 0, missed = 0;
  int firstTerminal = -1;
  bool afterMap = false, lined = false;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const ScaleSample& s = samples[i];
    const ScaleSample& prev = samples[i - 1];
    if (modes.empty() || modes.back() != s.mode) modes.push_back(s.mode);
    const std::string to = s.to;
    afterMap = afterMap || (s.map > 0 && s.leg > s.map);
    if (to.rfind("AMIKI", 0) == 0) {
      // Around 31 nm the figure depends on the point taken for the runway and on which second
      // the once-a-second update falls: 0.15 nm either side is left out.
      const double dest = testsupport::NmApart(s.lat, s.lon, kRw14Lat, kRw14Lon);
      if (s.mode == nav::FM_TERMINAL && firstTerminal < 0) firstTerminal = s.t;
      if (dest > 31.15) {
        EXPECT_EQ(s.mode, nav::FM_ENROUTE) << at(s);
        EXPECT_NEAR(scale(s), std::min(2.0, scale(samples[0]) + s.t / 30.0), 0.011) << at(s);
        ++enroute;
      } else if (dest < 30.85 && firstTerminal >= 0) {
        EXPECT_EQ(s.mode, nav::FM_TERMINAL) << at(s);
        // Down 1/30 nm a second from 2.0, starting within the second before this sample.
        const double down = 2.0 - (s.t - firstTerminal) / 30.0;
        EXPECT_LE(scale(s), std::max(1.0, down) + 0.006) << at(s);
        EXPECT_GE(scale(s), std::max(1.0, down - 1.0 / 30.0) - 0.006) << at(s);
        ++terminal;
      }
    } else if (to.rfind("KLO12", 0) == 0) {
      EXPECT_EQ(s.mode, nav::FM_TERMINAL) << at(s);
      EXPECT_EQ(s.scaleX100, 100) << at(s);
      ++transition;
    } else if (to.rfind("KLO08", 0) == 0) {
      // Terminal through the turn at KLO12, then the approach once lined up.
      if (s.mode == nav::FM_APPROACH) lined = true;
      EXPECT_EQ(s.mode, lined ? nav::FM_APPROACH : nav::FM_TERMINAL) << at(s);
      const double dist = testsupport::NmApart(s.lat, s.lon, kKlo08Lat, kKlo08Lon);
      if (s.mode == nav::FM_APPROACH && dist < 1.99) {
        EXPECT_NEAR(scale(s), 0.7 * dist / 2.0 + 0.3, 0.012) << at(s);
        ++ramp;
      } else if (dist > 2.01) {
        EXPECT_EQ(s.scaleX100, 100) << at(s);
      }
    } else if (to.rfind("RW14", 0) == 0) {
      // The executive's mode follows its once-a-second update: one second of 7 after the fix.
      if (prev.leg == s.leg) {
        EXPECT_EQ(s.mode, nav::FM_APPROACH_VERT) << at(s);
      }
      const double toA = testsupport::NmApart(s.lat, s.lon, kALat, kALon);
      if (s.altitude > kSwitchFt + 30) {
        EXPECT_NEAR(scale(s), std::min(0.3, kTan3 * toA), 0.006) << at(s) << " " << toA << " nm from A";
        EXPECT_EQ(s.angular, 1) << at(s);
        ++angular;
      } else if (s.altitude < kSwitchFt - 30) {
        EXPECT_EQ(s.scaleX100, 30) << at(s);
        ++low;
      }
    } else if (afterMap && prev.leg == s.leg) {
      EXPECT_EQ(s.mode, nav::FM_TERMINAL) << at(s);
      EXPECT_EQ(s.scaleX100, 100) << at(s);
      ++missed;
    }
  }
  EXPECT_EQ(modes, (std::vector<int>{nav::FM_ENROUTE, nav::FM_TERMINAL, nav::FM_APPROACH, nav::FM_APPROACH_VERT,
                                     nav::FM_TERMINAL}));
  // Every part of the table was flown for a while.
  EXPECT_GT(enroute, 60);
  EXPECT_GE(firstTerminal, 0);
  EXPECT_GT(terminal, 30);
  EXPECT_GT(transition, 50);
  EXPECT_GT(ramp, 40);
  EXPECT_GT(angular, 100);
  EXPECT_GT(low, 60);
  EXPECT_GT(missed, 20);
}

}  // namespace
}  // namespace sim
