// The executive's GPS status, integrity alarm, arrival alert and approach label on a prepared
// state; what they send is recorded by a sink in place of the message process and the map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/test_image.h"
#include "flightplan/fp_proc_legs.h"
#include "navigation/cdi_output.h"
#include "navigation/gps_status.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/path_types.h"

namespace {

struct Posted {
  int slot, kind, action;
  std::string l1, l2;
};
struct Sent {
  uint32_t number;
  rt::ProcessId to;
  uint32_t value;  // the first u32 of the payload
  std::vector<uint8_t> payload;
};

class RecordingSink : public nav::AlertSink {
 public:
  void post(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char*) override {
    posts.push_back({slot, kind, action, l1, l2});
  }
  void signal(uint32_t number, rt::ProcessId to, const uint8_t* payload, uint32_t bytes) override {
    signals.push_back({number, to, bytes >= 4 ? rt::rdU32(payload, 0) : payload[0], {payload, payload + bytes}});
  }
  void discrete(uint16_t number, uint8_t state) override { discretes.push_back({number, state}); }
  std::vector<Sent> sent(uint32_t number) const {
    std::vector<Sent> out;
    for (const Sent& s : signals)
      if (s.number == number) out.push_back(s);
    return out;
  }
  void clear() { posts.clear(), signals.clear(), discretes.clear(); }
  std::vector<Posted> posts;
  std::vector<Sent> signals;
  std::vector<std::pair<uint16_t, uint8_t>> discretes;
};

class NavAlertsState : public ::testing::Test {
 public:
  void SetUp() override {
    d = std::make_unique<nav::NavexeData>();
    d->plan.setFawpLeg(-1);
    d->plan.setMawpLeg(-1);
    usableFix();
  }
  void usableFix() {
    rt::GpsData& g = d->gps;
    g.setU32(rt::GpsData::kValid, 1);
    g.setU32(rt::GpsData::kMode, rt::GPS_MODE_SIMULATOR);
    g.setU32(rt::GpsData::kHplValid, 1);
    g.setU32(rt::GpsData::kHpl, 50);
    g.setU16(rt::GpsData::kHal, 3703);
    g.setU8(rt::GpsData::kIntegrityPhase, 6);
  }
  void cycle() {
    nav::IntegrityAlarmUpdate(*d, sink);
    nav::GpsStatusUpdate(*d, sink);
  }
  std::unique_ptr<nav::NavexeData> d;
  RecordingSink sink;
};

TEST_F(NavAlertsState, EachStatusHasItsMessageAndTheLostLinkWinsOverAnInvalidFix) {
  cycle();  // the first usable fix: status 1 -> 0 clears slot 44
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 44);
  EXPECT_EQ(sink.posts[0].action, 0);
  EXPECT_EQ(sink.sent(nav::GUID_SIG_GPS_STATUS).back().value, 0u);
  struct Case {
    const char* what;
    uint32_t at, value;
    uint32_t status;
    const char *l1, *l2;
  };
  const Case cases[] = {
      {"no fix", rt::GpsData::kValid, 0, 1, "Insufficient Sats", ""},
      {"dead reckoning", rt::GpsData::kMode, rt::GPS_MODE_DEAD_RECKONING, 1, "Insufficient Sats", ""},
      {"position error", rt::GpsData::kIntegrityAlert, 1, 2, "Position Error", ""},
      {"link lost", rt::GpsData::kCommLost, 1, 3, "GPS Communications", "Failure"},
  };
  for (const Case& c : cases) {
    usableFix();
    cycle();
    sink.clear();
    d->gps.setU32(c.at, c.value);
    if (c.status == 3) d->gps.setU32(rt::GpsData::kValid, 0);  // the fix goes too
    cycle();
    EXPECT_EQ(d->gpsStatus, c.status) << c.what;
    ASSERT_FALSE(sink.posts.empty()) << c.what;
    const Posted& p = sink.posts.back();
    EXPECT_EQ(p.slot, 44) << c.what;
    EXPECT_EQ(p.action, 1) << c.what;
    EXPECT_EQ(p.l1, c.l1) << c.what;
    EXPECT_EQ(p.l2, c.l2) << c.what;
    EXPECT_EQ(sink.sent(nav::GUID_SIG_GPS_STATUS).back().value, c.status) << c.what;
    d->gps.setU32(c.at, c.at == rt::GpsData::kValid ? 1 : 0);
    d->gps.setU32(rt::GpsData::kCommLost, 0);
    d->gps.setU32(rt::GpsData::kMode, rt::GPS_MODE_SIMULATOR);
    d->gps.setU32(rt::GpsData::kValid, 1);
    sink.clear();
    cycle();
    ASSERT_FALSE(sink.posts.empty()) << c.what;
    EXPECT_EQ(sink.posts.back().slot, 44);
    EXPECT_EQ(sink.posts.back().action, 0) << c.what << ": cleared when usable again";
    // No change, no post.
    sink.clear();
    cycle();
    EXPECT_TRUE(sink.posts.empty()) << c.what;
  }
}

TEST_F(NavAlertsState, WhileTheApproachWarningStandsTheLossOfNavigationStaysAndItsStatusRepeats) {
  cycle();
  d->apprWarnPosted = 1;
  d->gps.setU32(rt::GpsData::kIntegrityAlert, 1);
  cycle();
  ASSERT_EQ(d->gpsStatus, 2u);
  d->gps.setU32(rt::GpsData::kIntegrityAlert, 0);
  sink.clear();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_TRUE(sink.posts.empty());
  EXPECT_EQ(d->gpsStatus, 2u);
  ASSERT_EQ(sink.sent(nav::GUID_SIG_GPS_STATUS).size(), 3u);
  EXPECT_EQ(sink.sent(nav::GUID_SIG_GPS_STATUS).back().value, 2u);
  d->apprWarnPosted = 0;  // acknowledged
  cycle();
  EXPECT_EQ(d->gpsStatus, 0u);
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].action, 0);
}

TEST_F(NavAlertsState, TheIntegrityAlarmGoesToTheMapTheDiscreteAndTheMessages) {
  cycle();  // alarm 1 -> 0 at the first usable fix: nothing was posted for it
  EXPECT_EQ(d->alerts.integrityAlarm, 0u);
  EXPECT_EQ(sink.sent(rt::NM_LOI_LABEL).back().value, 0u);
  EXPECT_EQ(sink.discretes.back(), (std::pair<uint16_t, uint8_t>{7, 0}));
  sink.clear();
  // Protection level 3704 m against a 3703 m limit: 7408 half-metres.
  d->gps.setU32(rt::GpsData::kHpl, 7408);
  cycle();
  EXPECT_EQ(d->alerts.integrityAlarm, 1u);
  EXPECT_EQ(sink.discretes.back(), (std::pair<uint16_t, uint8_t>{7, 1}));
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 42);
  EXPECT_EQ(sink.posts[0].action, 1);
  sink.clear();
  d->gps.setU32(rt::GpsData::kHpl, 7406);  // 3703 m: within
  cycle();
  EXPECT_EQ(d->alerts.integrityAlarm, 0u);
  ASSERT_EQ(sink.posts.size(), 2u);
  EXPECT_EQ(sink.posts[0].slot, 42);
  EXPECT_EQ(sink.posts[0].action, 0);
  EXPECT_EQ(sink.posts[1].slot, 43);
  EXPECT_EQ(sink.posts[1].action, 2);
  EXPECT_EQ(sink.posts[1].kind, 1);
}

TEST_F(NavAlertsState, TheArrivalAlertCountsMinutesAboveAMinuteAndSecondsUpToIt) {
  // Parallel track off: the alert starts 30 s out and then follows the value.
  nav::ArrivalAlert(*d, sink, 31.0 * 120 / 3600, 120);
  EXPECT_TRUE(sink.posts.empty());
  nav::ArrivalAlert(*d, sink, 29.5 * 120 / 3600, 120);
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].l1, " in");
  EXPECT_EQ(sink.posts[0].l2, "29 seconds");
  nav::ArrivalAlert(*d, sink, 61.5 * 120 / 3600, 120);
  EXPECT_EQ(sink.posts.back().l1, " within");
  EXPECT_EQ(sink.posts.back().l2, "2 minutes");
  nav::ArrivalAlert(*d, sink, 60.5 * 120 / 3600, 120);
  EXPECT_EQ(sink.posts.back().l1, " in");
  EXPECT_EQ(sink.posts.back().l2, "60 seconds");
  EXPECT_EQ(sink.posts.back().slot, 14);
  EXPECT_EQ(sink.posts.back().action, 1);
  const size_t before = sink.posts.size();
  nav::ArrivalAlert(*d, sink, 60.7 * 120 / 3600, 120);  // still 60
  EXPECT_EQ(sink.posts.size(), before);
  // No place where the track ends (the distance is not known): cleared, once.
  nav::ArrivalAlert(*d, sink, -1, 120);
  nav::ArrivalAlert(*d, sink, -1, 120);
  EXPECT_EQ(sink.posts.size(), before + 1);
  EXPECT_EQ(sink.posts.back().action, 0);
  EXPECT_EQ(d->alerts.arrivalAlertSeconds, -1);
}

// A plan of TF legs of known lengths; the guidance 2 NM from the end of leg 1.
TEST_F(NavAlertsState, TheRouteDistanceSumsTheLegsAndBridgesADiscontinuity) {
  fp::NavPlan& p = d->plan;
  p.setLength(5);
  p.setActiveLeg(1);
  const float lengths[] = {0, 4, 5, 7, 3};
  for (int i = 0; i < 5; ++i) {
    p.leg[i].setType(fp::NL_TF);
    p.leg[i].setLegDst(lengths[i]);
  }
  d->fix.valid = 1;
  d->guidance.setF32(nav::GuidanceData::kWptDist, 2.0f);
  d->guidance.setU32(nav::GuidanceData::kWptDistValid, 1);
  float total = 0, toEnd = 0;
  nav::RouteDistance(*d, &total, &toEnd);
  EXPECT_FLOAT_EQ(total, 2 + 5 + 7 + 3);
  EXPECT_FLOAT_EQ(toEnd, -1);  // no parallel track
  p.setParallelEnd(3);
  nav::RouteDistance(*d, &total, &toEnd);
  EXPECT_FLOAT_EQ(toEnd, 2 + 5);
  // Leg 3 a discontinuity: from the end of leg 2 (at the equator, 0.5 degree east) to the start
  // of leg 4 (1 degree east) is 30 NM of the equator's great circle.
  const auto at = [](double deg) { return static_cast<int32_t>(deg * 11930464.711111); };
  db::putU32(p.leg[2].b + fp::NavLeg::kToFix + 13, 0);
  db::putU32(p.leg[2].b + fp::NavLeg::kToFix + 17, static_cast<uint32_t>(at(0.5)));
  db::putU32(p.leg[3].b + fp::NavLeg::kFromFix + 13, 0);
  db::putU32(p.leg[3].b + fp::NavLeg::kFromFix + 17, static_cast<uint32_t>(at(1.0)));
  nav::BeginPath(p.leg[3]).setTransType(nav::TT_DISCO);
  p.leg[3].setLegDst(0);
  db::putU32(p.leg[4].b + fp::NavLeg::kFromFix + 13, 0);
  db::putU32(p.leg[4].b + fp::NavLeg::kFromFix + 17, static_cast<uint32_t>(at(1.0)));
  p.setParallelEnd(0);
  nav::RouteDistance(*d, &total, &toEnd);
  EXPECT_NEAR(total, 2 + 5 + 30.0 + 3, 0.2);
}

TEST_F(NavAlertsState, AtOneKnotTheTimeToGoIsNotComputedAndTheAlertIsCleared) {
  fp::NavPlan& p = d->plan;
  p.setLength(2);
  p.setActiveLeg(1);
  p.leg[1].setType(fp::NL_TF);
  d->seqMsg.leg = 1;
  d->fix.valid = 1;
  d->fix.groundSpeed = 10;
  d->alerts.arrivalAlertSeconds = 20;
  nav::ArrivalUpdate(*d, sink);
  ASSERT_EQ(sink.sent(nav::GUID_SIG_ROUTE_TIME).size(), 1u);
  EXPECT_EQ(sink.sent(nav::GUID_SIG_ROUTE_TIME)[0].value, 1u);  // the distance is valid
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 14);
  EXPECT_EQ(sink.posts[0].action, 0);
}

TEST_F(NavAlertsState, TheLabelFormChangesAtOnceAfterFiveUpdatesElseTheFirstRequestWaits) {
  EXPECT_EQ(nav::ApproachLabelAlert(*d, 1), 1u);  // first: at once
  EXPECT_EQ(nav::ApproachLabelAlert(*d, 0), 1u);  // 2nd update since: stored
  EXPECT_EQ(nav::ApproachLabelAlert(*d, 1), 1u);
  EXPECT_EQ(nav::ApproachLabelAlert(*d, 1), 1u);
  EXPECT_EQ(nav::ApproachLabelAlert(*d, 1), 0u);  // 5th: the stored request, whatever the condition
  for (int i = 0; i < 4; ++i) EXPECT_EQ(nav::ApproachLabelAlert(*d, 0), 0u);
  EXPECT_EQ(nav::ApproachLabelAlert(*d, 1), 1u);  // 5 since the last change: at once
}

// ---------------------------------------------------------------- approach frequency and CDI source
// An ILS approach with a final course due north: the intermediate fix 10 NM south of the missed
// approach point, the final approach fix 5 NM south of it (the localizer on 108.30 MHz, byte 6;
// the first frequency byte 127: 114.35 MHz), the missed approach point at 47 N 8 E, then the
// missed approach leg. The aircraft flies the final approach fix leg northbound at 120 kt, 8 NM
// south of the missed approach point, 3 NM from the final approach fix; the radio is on the
// localizer with a valid deviation and the CDI shows GPS.
class ApproachAlerts : public NavAlertsState {
 public:
  static constexpr double kMapLat = 47.0, kMapLon = 8.0;
  static constexpr double kPi = 3.14159265358979323846;
  static int32_t semi(double deg) { return static_cast<int32_t>(std::lround(deg * (2147483648.0 / 180.0))); }
  // A point `south` NM south of the missed approach point and `east` NM east of the final course.
  static void point(double south, double east, int32_t* lat, int32_t* lon) {
    const double la = kMapLat - south / 60.0;
    *lat = semi(la);
    *lon = semi(kMapLon + east / (60.0 * std::cos(la * kPi / 180.0)));
  }
  static db::WptRec fix(const char* ident, double south) {
    db::WptRec w;
    w.type = 1;
    std::snprintf(w.ident, sizeof w.ident, "%-6s", ident);
    point(south, 0, &w.lat, &w.lon);
    return w;
  }
  void SetUp() override {
    NavAlertsState::SetUp();
    sink.clear();
    fp::NavPlan& p = d->plan;
    p.setLength(4);
    p.setApprType(2);
    p.setFawpLeg(1);
    p.setMawpLeg(2);
    p.setActiveLeg(1);
    p.setDestination(fix("LSXX", 0));
    const db::WptRec ifx = fix("IF10", 10), faf = fix("FAF05", 5), map = fix("RW36", 0);
    const struct {
      uint32_t type, phase, flags;
      db::WptRec from, to;
    } legs[] = {{fp::NL_IF, fp::PH_IMA, 0, ifx, ifx},
                {fp::NL_TF, fp::PH_IMA, fp::NLF_FAF, ifx, faf},
                {fp::NL_TF, fp::PH_FNL, fp::NLF_MAP, faf, map},
                {fp::NL_CA, fp::PH_MSA, 0, map, map}};
    for (int i = 0; i < 4; ++i) {
      fp::NavLeg& l = p.leg[i];
      l.setType(legs[i].type);
      l.setBasePhase(legs[i].phase);
      l.setLegFlags(legs[i].flags);
      l.setFrom(legs[i].from);
      l.setTo(legs[i].to);
      l.setCourse(fp::kCourseTrue | 0);
    }
    p.leg[1].b[fp::NavLeg::kNavaid1] = 127;
    p.leg[1].b[fp::NavLeg::kNavaid2] = 6;
    at(8, 0);
    d->fix.track = 0;
    d->fix.groundSpeed = 1200;
    d->gpsStatus = 0;
    guidance(3.0f, 0);
    d->guidance.setU32(nav::GuidanceData::kRollValid, 1);
    radio(108'300'000, 0x80);
    d->sysMode[34] = 1;
    d->cdiSelectUse = 1;
    d->cdiSource = 0;
  }
  void at(double south, double east) {
    d->fix.valid = 1;
    point(south, east, &d->fix.lat, &d->fix.lon);
  }
  void guidance(float toFix, uint16_t bearing) {
    d->guidance.setF32(nav::GuidanceData::kWptDist, toFix);
    d->guidance.setU32(nav::GuidanceData::kWptDistValid, 1);
    rt::wrU16(d->guidance.b, nav::GuidanceData::kWptBearing, bearing);
  }
  void radio(uint32_t hz, uint32_t flags) {
    rt::wrU32(d->navRadio, nav::NavRadioRecord::kActiveFreq, hz);
    rt::wrU32(d->navRadio, nav::NavRadioRecord::kFlags, flags);
    d->navRadioFresh = 1;
  }
  std::string text(const Sent& s) const {
    return std::string(reinterpret_cast<const char*>(s.payload.data()), strnlen(reinterpret_cast<const char*>(s.payload.data()), s.payload.size()));
  }
};

TEST_F(ApproachAlerts, TheApproachFrequencyComesFromTheFinalApproachFixLegsByteOfItsType) {
  const struct {
    uint32_t type;
    uint8_t first, second;
    uint32_t hz;
  } cases[] = {
      {5, 127, 6, 114'350'000},  // VOR: the first byte
      {2, 127, 6, 108'300'000},  // ILS, LOC, LOC back course: the second
      {3, 127, 6, 108'300'000}, {4, 127, 6, 108'300'000},
      {2, 127, 0, 0},  // 0: none
      {5, 0, 6, 0},    {1, 127, 6, 0},  // RNAV
      {6, 127, 6, 0},  // other (NDB)
  };
  for (const auto& c : cases) {
    d->plan.setApprType(c.type);
    d->plan.leg[1].b[fp::NavLeg::kNavaid1] = c.first;
    d->plan.leg[1].b[fp::NavLeg::kNavaid2] = c.second;
    EXPECT_EQ(nav::ApproachFrequency(*d), c.hz) << c.type << " " << int(c.first) << " " << int(c.second);
  }
  d->plan.setApprType(2);
  d->plan.setFawpLeg(-1);
  EXPECT_EQ(nav::ApproachFrequency(*d), 0u) << "no final approach fix";
}

TEST_F(ApproachAlerts, TheApproachFrequencyIsOfferedOnceInTheTerminalAreaAndWithdrawnPastTheMissedApproachPoint) {
  radio(110'500'000, 0x80);
  at(32, 0);  // 32 NM from the destination
  nav::ApproachFreqUpdate(*d, sink);
  EXPECT_TRUE(sink.posts.empty());
  EXPECT_TRUE(sink.signals.empty());
  at(30, 0);
  nav::ApproachFreqUpdate(*d, sink);
  ASSERT_EQ(sink.sent(rt::NVS_FREQ_FROM_NAV).size(), 1u);
  EXPECT_EQ(sink.sent(rt::NVS_FREQ_FROM_NAV)[0].to, rt::kVorProcess);
  EXPECT_EQ(sink.sent(rt::NVS_FREQ_FROM_NAV)[0].payload.size(), 42u);
  EXPECT_EQ(text(sink.sent(rt::NVS_FREQ_FROM_NAV)[0]), "108.30");
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 49);
  EXPECT_EQ(sink.posts[0].kind, 0);  // a pop-up, whose ENTER flips the frequency to active
  EXPECT_EQ(sink.posts[0].action, 2);
  EXPECT_EQ(sink.posts[0].l1, "108.30");
  nav::ApproachFreqUpdate(*d, sink);
  EXPECT_EQ(sink.posts.size(), 1u) << "offered once";
  // Past the missed approach point: withdrawn, and not offered again.
  sink.clear();
  d->plan.setActiveLeg(3);
  nav::ApproachFreqUpdate(*d, sink);
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 49);
  EXPECT_EQ(sink.posts[0].action, 0);
  d->plan.setActiveLeg(1);
  nav::ApproachFreqUpdate(*d, sink);
  EXPECT_EQ(sink.posts.size(), 1u);
  // Another approach is offered afresh.
  d->plan.appr();
  fp::ApprBlock a = d->plan.appr();
  a.ident[0] = 9;
  d->plan.setAppr(a);
  nav::ApproachChange(*d, sink);
  sink.clear();
  nav::ApproachFreqUpdate(*d, sink);
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 49);
  EXPECT_EQ(sink.posts[0].action, 2);
}

TEST_F(ApproachAlerts, ARadioOnTheApproachFrequencyIsNotOfferedIt) {
  at(20, 0);
  nav::ApproachFreqUpdate(*d, sink);
  EXPECT_TRUE(sink.posts.empty());
  EXPECT_TRUE(sink.sent(rt::NVS_FREQ_FROM_NAV).empty());
}

TEST_F(ApproachAlerts, TheVlocReminderStandsFrom30SecondsBeforeTheFinalApproachFixToTheMissedApproachPoint) {
  d->cdiSource = 0;
  nav::VlocReminderUpdate(*d, sink);  // 3 NM at 120 kt: 90 s
  EXPECT_TRUE(sink.posts.empty());
  guidance(1.1f, 0);  // 33 s
  nav::VlocReminderUpdate(*d, sink);
  EXPECT_TRUE(sink.posts.empty());
  guidance(0.95f, 0);  // 28.5 s
  nav::VlocReminderUpdate(*d, sink);
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 48);
  EXPECT_EQ(sink.posts[0].kind, 1);
  EXPECT_EQ(sink.posts[0].action, 2);
  EXPECT_EQ(sink.posts[0].l1, "ILS");
  d->plan.setActiveLeg(2);  // on to the missed approach point: it stands
  nav::VlocReminderUpdate(*d, sink);
  EXPECT_EQ(sink.posts.size(), 1u);
  d->plan.setActiveLeg(3);
  nav::VlocReminderUpdate(*d, sink);
  ASSERT_EQ(sink.posts.size(), 2u);
  EXPECT_EQ(sink.posts[1].slot, 48);
  EXPECT_EQ(sink.posts[1].action, 0);
}

TEST_F(ApproachAlerts, TheVlocReminderNamesTheReceiverAndIsNotGivenWhenTheCdiNeedsNoReminding) {
  d->plan.setActiveLeg(2);
  const struct {
    uint32_t type, hz;
    const char* text;
  } types[] = {{2, 108'300'000, "ILS"}, {3, 108'300'000, "LOC"}, {4, 108'300'000, "LOC"},
               {5, 114'350'000, "VOR"}, {6, 108'300'000, nullptr}, {1, 108'300'000, nullptr}};
  for (const auto& t : types) {
    d->alerts.vlocState = 0;
    sink.clear();
    d->plan.setApprType(t.type);
    radio(t.hz, 0x80);
    nav::VlocReminderUpdate(*d, sink);
    if (!t.text) {
      EXPECT_TRUE(sink.posts.empty()) << t.type;
      continue;
    }
    ASSERT_EQ(sink.posts.size(), 1u) << t.type;
    EXPECT_EQ(sink.posts[0].l1, t.text);
  }
  d->plan.setApprType(2);
  const struct {
    const char* what;
    void (*change)(nav::NavexeData&);
  } blocks[] = {
      {"the CDI on the nav receiver", [](nav::NavexeData& x) { x.cdiSource = 1; }},
      {"switched automatically", [](nav::NavexeData& x) { x.alerts.cdiSwitchState = 1; }},
      {"no CDI source selection", [](nav::NavexeData& x) { x.cdiSelectUse = 0; }},
      {"the radio elsewhere", [](nav::NavexeData& x) { rt::wrU32(x.navRadio, nav::NavRadioRecord::kActiveFreq, 109'300'000); }},
  };
  for (const auto& b : blocks) {
    SetUp();
    d->plan.setActiveLeg(2);
    b.change(*d);
    nav::VlocReminderUpdate(*d, sink);
    EXPECT_TRUE(sink.posts.empty()) << b.what;
  }
}

TEST_F(ApproachAlerts, EstablishedOnTheFinalCourseHasItsLimits) {
  EXPECT_TRUE(nav::EstablishedOnFinal(*d));
  const struct {
    const char* what;
    bool established;
    void (*change)(ApproachAlerts&);
  } cases[] = {
      {"14.9 NM to the fix", true, [](ApproachAlerts& t) { t.guidance(14.9f, 0); }},
      {"15.0 NM to the fix", false, [](ApproachAlerts& t) { t.guidance(15.0f, 0); }},
      {"desired track 44.9 right", true, [](ApproachAlerts& t) { t.guidance(3.0f, 449); }},
      {"desired track 45.0 right", false, [](ApproachAlerts& t) { t.guidance(3.0f, 450); }},
      {"desired track 44.9 left", true, [](ApproachAlerts& t) { t.guidance(3.0f, 3151); }},
      {"desired track 45.0 left", false, [](ApproachAlerts& t) { t.guidance(3.0f, 3150); }},
      {"track 90.0 right", true, [](ApproachAlerts& t) { t.d->fix.track = 900; }},
      {"track 90.1 right", false, [](ApproachAlerts& t) { t.d->fix.track = 901; }},
      {"track 90.0 left", true, [](ApproachAlerts& t) { t.d->fix.track = 2700; }},
      {"1.1 NM east of the course", true, [](ApproachAlerts& t) { t.at(8, 1.1); }},
      {"1.3 NM east of the course", false, [](ApproachAlerts& t) { t.at(8, 1.3); }},
      {"1.3 NM west of the course", false, [](ApproachAlerts& t) { t.at(8, -1.3); }},
      {"a hold", false, [](ApproachAlerts& t) { t.d->plan.leg[1].setType(fp::NL_HM); }},
      {"a hold to a fix", false, [](ApproachAlerts& t) { t.d->plan.leg[1].setType(fp::NL_HF); }},
      {"a procedure turn", false, [](ApproachAlerts& t) { t.d->plan.leg[1].setType(fp::NL_PI); }},
      {"a holding path", false, [](ApproachAlerts& t) { nav::EndPath(t.d->plan.leg[1]).setTransType(nav::TT_HOLD); }},
      {"no fix", false, [](ApproachAlerts& t) { t.d->fix.valid = 0; }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.change(*this);
    EXPECT_EQ(nav::EstablishedOnFinal(*d), c.established) << c.what;
  }
}

TEST_F(ApproachAlerts, TheCdiIsSwitchedToTheLocalizerOnceEstablishedAndBackToGpsAfterTheMissedApproachPoint) {
  nav::CdiSourceSwitch(*d, sink);
  ASSERT_EQ(sink.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 1u);
  const Sent toNav = sink.sent(rt::CDI_SIG_SOURCE_REQUEST)[0];
  EXPECT_EQ(toNav.to, rt::kCdiProcess);
  ASSERT_EQ(toNav.payload.size(), 5u);
  EXPECT_EQ(toNav.payload[0], 5);
  EXPECT_EQ(rt::rdU32(toNav.payload.data(), 1), 2u);  // the approach type: ILS
  EXPECT_EQ(d->alerts.cdiSwitchState, 1u);
  // Sent once, even when the pilot takes the CDI back to GPS.
  d->cdiSource = 0;
  nav::CdiSourceSwitch(*d, sink);
  EXPECT_EQ(sink.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 1u);
  // Down the final on the localizer, then the missed approach: back to GPS, once.
  d->cdiSource = 1;
  d->plan.setActiveLeg(2);
  nav::CdiSourceSwitch(*d, sink);
  EXPECT_EQ(sink.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 1u);
  d->plan.setActiveLeg(3);
  nav::CdiSourceSwitch(*d, sink);
  nav::CdiSourceSwitch(*d, sink);
  ASSERT_EQ(sink.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 2u);
  EXPECT_EQ(sink.sent(rt::CDI_SIG_SOURCE_REQUEST)[1].payload[0], 4);
  EXPECT_EQ(rt::rdU32(sink.sent(rt::CDI_SIG_SOURCE_REQUEST)[1].payload.data(), 1), 2u);
  EXPECT_EQ(d->alerts.cdiSwitchState, 2u);
}

TEST_F(ApproachAlerts, TheCdiIsNotSwitchedWithoutAUsableLocalizerOrWhenNotAsked) {
  const struct {
    const char* what;
    void (*change)(ApproachAlerts&);
  } cases[] = {
      {"the radio's data stale", [](ApproachAlerts& t) { t.d->navRadioFresh = 0; }},
      {"no valid deviation", [](ApproachAlerts& t) { t.radio(108'300'000, 127); }},
      {"the radio elsewhere", [](ApproachAlerts& t) { t.radio(108'350'000, 0x80); }},
      {"no automatic switch", [](ApproachAlerts& t) { t.d->sysMode[34] = 0; }},
      {"no usable GPS", [](ApproachAlerts& t) { t.d->gpsStatus = 1; }},
      {"no roll steering", [](ApproachAlerts& t) { t.d->guidance.setU32(nav::GuidanceData::kRollValid, 0); }},
      {"a VOR approach", [](ApproachAlerts& t) { t.d->plan.setApprType(5); t.radio(114'350'000, 0x80); }},
      {"not established", [](ApproachAlerts& t) { t.d->fix.track = 1800; }},
      {"the CDI on the nav receiver", [](ApproachAlerts& t) { t.d->cdiSource = 1; }},
      {"an en-route leg", [](ApproachAlerts& t) { t.d->plan.leg[1].setBasePhase(fp::PH_ENR); }},
      {"a leg of no phase", [](ApproachAlerts& t) { t.d->plan.leg[1].setBasePhase(fp::PH_NPD); }},
      {"past the final approach fix", [](ApproachAlerts& t) { t.d->plan.setActiveLeg(2); }},
  };
  for (const auto& c : cases) {
    SetUp();
    d->alerts.cdiSwitchState = 2;
    c.change(*this);
    nav::CdiSourceSwitch(*d, sink);
    EXPECT_TRUE(sink.sent(rt::CDI_SIG_SOURCE_REQUEST).empty()) << c.what;
  }
  // A condition lost returns the switch to its start, so that it can act again.
  SetUp();
  d->alerts.cdiSwitchState = 1;
  d->navRadioFresh = 0;
  nav::CdiSourceSwitch(*d, sink);
  EXPECT_EQ(d->alerts.cdiSwitchState, 0u);
  d->navRadioFresh = 1;
  nav::CdiSourceSwitch(*d, sink);
  EXPECT_EQ(sink.sent(rt::CDI_SIG_SOURCE_REQUEST).size(), 1u);
}

TEST_F(ApproachAlerts, TheLocalizerAlignmentCueGoesOnAndOffWithinTwentyFiveMilesAndFiveDegrees) {
  const struct {
    double south, east;
    uint32_t aligned;
  } steps[] = {
      {26, 0, 0},                                   // too far: still off, nothing sent
      {24, 0, 1},                                   // on
      {20, 0, 1},                                   // no change
      {20, 20 * std::tan(4.0 * kPi / 180), 1},      // 4 degrees off the course
      {20, 20 * std::tan(6.0 * kPi / 180), 0},      // 6 degrees
      {20, -20 * std::tan(4.0 * kPi / 180), 1},
      {20, -20 * std::tan(6.0 * kPi / 180), 0},
  };
  uint32_t last = 0;
  size_t sent = 0;
  for (const auto& s : steps) {
    at(s.south, s.east);
    nav::LocAlignedUpdate(*d, sink);
    if (s.aligned != last) ++sent;
    last = s.aligned;
    ASSERT_EQ(sink.sent(rt::AUDIOM_SIG_LOC_ALIGNED).size(), sent) << s.south << " " << s.east;
    if (sent) {
      EXPECT_EQ(sink.sent(rt::AUDIOM_SIG_LOC_ALIGNED).back().to, rt::kAudiomProcess);
      EXPECT_EQ(sink.sent(rt::AUDIOM_SIG_LOC_ALIGNED).back().value, s.aligned);
    }
  }
  // Not on an ILS or localizer approach: off.
  at(20, 0);
  nav::LocAlignedUpdate(*d, sink);
  d->plan.setApprType(5);
  nav::LocAlignedUpdate(*d, sink);
  EXPECT_EQ(sink.sent(rt::AUDIOM_SIG_LOC_ALIGNED).back().value, 0u);
}

// ---------------------------------------------------------------- active waypoint notice
// The notice of the active leg's fixes over a hand-built database: the intersection ALPHA, the VOR
// ABC and the NDB NB carry the datum flag; BRAVO and MID do not; the airport KSPR has its flag bit
// set too (the tower mark of this database), the navaid TUN1 has no flag of its own.
class WaypointNotice : public NavAlertsState {
 protected:
  static void SetUpTestSuite() { image = new dbtest::RecordImage; }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    NavAlertsState::SetUp();
    dbtest::load(image->img.bytes);
    ASSERT_EQ(db::DatabaseValid(), 1u);
    d->plan.setLength(2);
    d->plan.setActiveLeg(1);
  }
  void TearDown() override { db::dbReset(); }
  void legFixes(uint32_t to, uint32_t from) {
    db::WptRec t, f;
    t.key = to;
    f.key = from;
    d->plan.leg[1].setTo(t);
    d->plan.leg[1].setFrom(f);
  }
  static dbtest::RecordImage* image;
};
dbtest::RecordImage* WaypointNotice::image = nullptr;

TEST_F(WaypointNotice, TheToFixOrElseTheFromFixWithTheDatumFlagIsNoticed) {
  const dbtest::RecordImage& r = *image;
  const struct {
    const char* what;
    uint32_t to, from;
    const char* text;
  } cases[] = {
      {"a flagged to-fix", r.inter, r.vor, "ALPHA "},
      {"an unflagged to-fix, a flagged from-fix", r.vor20, r.ndb, "NB    "},
      {"no to-fix key, a flagged from-fix", 0, r.vor, "ABC   "},
      {"neither flagged", r.vor20, r.interBadList, nullptr},
      {"no keys", 0, 0, nullptr},
      {"an airport with its tower mark", r.airport, 0, nullptr},
      {"a tunable navaid", r.navaid, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Standing with another text: each case posts once, a set or a clear.
    d->alerts.wptNotice = 1;
    std::strcpy(d->alerts.wptNoticeText, "OTHER");
    sink.clear();
    legFixes(c.to, c.from);
    nav::ActiveWaypointNotice(*d, sink);
    ASSERT_EQ(sink.posts.size(), 1u) << c.what;
    const Posted& p = sink.posts[0];
    EXPECT_EQ(p.slot, 66) << c.what;
    EXPECT_EQ(p.kind, 1) << c.what;
    EXPECT_EQ(p.action, c.text ? 1 : 0) << c.what;
    if (c.text) {
      EXPECT_EQ(p.l1, c.text) << c.what;
    }
    // On a change only.
    nav::ActiveWaypointNotice(*d, sink);
    EXPECT_EQ(sink.posts.size(), 1u) << c.what;
  }
}

TEST_F(WaypointNotice, NoActiveLegOrNoDatabaseClearsTheNotice) {
  legFixes(image->inter, 0);
  nav::ActiveWaypointNotice(*d, sink);
  ASSERT_EQ(sink.posts.size(), 1u);
  d->plan.setActiveLeg(-1);
  nav::ActiveWaypointNotice(*d, sink);
  ASSERT_EQ(sink.posts.size(), 2u);
  EXPECT_EQ(sink.posts[1].action, 0);
  // Without a database the unpacking gives no record, and no flag.
  d->plan.setActiveLeg(1);
  db::dbReset();
  nav::ActiveWaypointNotice(*d, sink);
  EXPECT_EQ(sink.posts.size(), 2u);
}

}  // namespace
