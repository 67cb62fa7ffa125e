// The executive's GPS status, integrity alarm, arrival alert and approach label on a prepared
// state; what they send is recorded by a sink in place of the message process and the map.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "navigation/gps_status.h"
#include "navigation/p_navexe.h"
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
};

class RecordingSink : public nav::AlertSink {
 public:
  void post(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char*) override {
    posts.push_back({slot, kind, action, l1, l2});
  }
  void signal(uint32_t number, rt::ProcessId to, const uint8_t* payload, uint32_t bytes) override {
    signals.push_back({number, to, bytes >= 4 ? rt::rdU32(payload, 0) : payload[0]});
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
 protected:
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
  EXPECT_EQ(sink.sent(218).back().value, 0u);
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
    EXPECT_EQ(sink.sent(218).back().value, c.status) << c.what;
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
  ASSERT_EQ(sink.sent(218).size(), 3u);
  EXPECT_EQ(sink.sent(218).back().value, 2u);
  d->apprWarnPosted = 0;  // acknowledged
  cycle();
  EXPECT_EQ(d->gpsStatus, 0u);
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].action, 0);
}

TEST_F(NavAlertsState, TheIntegrityAlarmGoesToTheMapTheDiscreteAndTheMessages) {
  cycle();  // alarm 1 -> 0 at the first usable fix: nothing was posted for it
  EXPECT_EQ(d->alerts.integrityAlarm, 0u);
  EXPECT_EQ(sink.sent(24).back().value, 0u);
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
  ASSERT_EQ(sink.sent(211).size(), 1u);
  EXPECT_EQ(sink.sent(211)[0].value, 1u);  // the distance is valid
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

}  // namespace
