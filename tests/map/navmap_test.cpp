// The map page process on the virtual clock, alone with the queues of the processes it talks to:
// its start and settling, the simulator controls (dialogs, knob edits, accepting, the track mode
// key), the signals of the information page and the timers page, its views and page keys.
#include "map/p_navmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "graphics/display.h"
#include "map/sim_ctl.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"

namespace {

using namespace map;
using G = rt::GpsData;

// Queues of the processes the map page signals.
constexpr uint32_t kQueueNavmap = 14, kQueueUiMain = 12, kQueueKey = 13, kQueuePan = 15, kQueueTraffic = 18,
                   kQueuePlan = 25, kQueueInfo = 27, kQueueMsg = 29, kQueueNavexe = 33;
constexpr uint32_t kReceivers[] = {kQueueUiMain, kQueueKey,  kQueuePan, kQueueTraffic, kQueuePlan,
                                   kQueueInfo,   kQueueMsg, kQueueNavexe};
constexpr rt::ProcessId kUiMain = 0x20000;

// Keys.
constexpr uint8_t kEnter = 28, kClr = 75, kCrsr = 14, kMap = 82, kNavPage = 170, kPrev = 145, kNext = 146,
                  kDown = 149, kUp = 150, kDown5 = 151, kUp5 = 152;

struct Sig {
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  uint32_t u32(uint32_t off) const { return rt::rdU32(bytes.data(), off); }
  float f32(uint32_t off) const { return rt::rdF32(bytes.data(), off); }
};

void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }
void silence(const char*) {}

class NavmapProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::E2PromReset();
    rt::E2PromSetWarningHook(silence);
    rt::TaskWdReset();
    rt::setSched(&sched);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    NavmapReset();
    sched.runExclusive([&] {
      rt::E2PromInit(&profile);
      rt::CommonDataInit();
      rt::TaskWdInit();
      rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore.b, G::kBytes, 0);
      sysMode[5] = 1;  // the magnetic variation from the model
      rt::ShareCommonData(rt::CD_SYSMODE, sysMode, sysModeStore, sizeof sysMode, 0);
      rt::UpdateCommonData(rt::CD_SYSMODE);
      rt::ShareCommonData(rt::CD_TIMERS, timers, timersStore, sizeof timers, 0);
      rt::osQueueCreate("navmap", kQueueNavmap, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      for (uint32_t q : kReceivers) rt::osQueueCreate("rx", q, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      NavmapProcCreate();
    });
    sched.resume(sched.createTask("navmap", 150, [] { NavmapProcMain(); }));
    sched.runUntilIdle();
    // A simulated aircraft at 47 N 8 E, 120 kt on true track 90 (magnetic 87), 5000 ft.
    setGps([](G& g) {
      g.setU32(G::kValid, 1);
      g.setU32(G::kMode, rt::GPS_MODE_SIMULATOR);
      g.setU32(G::kVelocityValid, 1);
      g.setU16(G::kGroundSpeedCms, 6173);
      g.setF32(G::kGroundSpeedKt, 120.0f);
      g.setF32(G::kGroundSpeedMph, 138.1f);
      g.setF32(G::kGroundSpeedKmh, 222.2f);
      g.setU16(G::kTrueTrack, 900);
      g.setU16(G::kMagTrack, 870);
      g.setF32(G::kAltitudeFt, 5000.0f);
      g.setF32(G::kAltitudeM, 1524.0f);
      g.setU8(G::kLatDeg, 47);
      g.setU8(G::kLatMin, 15);
      g.setU8(G::kLatSec, 30);
      g.setU8(G::kLatHemisphere, 'N');
      g.setU16(G::kLonDeg, 8);
      g.setU8(G::kLonMin, 30);
      g.setU8(G::kLonSec, 45);
      g.setU8(G::kLonHemisphere, 'E');
    });
  }
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(kQueueNavmap, freeBlock);
    for (uint32_t q : kReceivers) rt::osQueueDrain(q, freeBlock);
    rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
    rt::sdlReset();
    rt::g2t_service_reset();
    rt::setSched(nullptr);
    rt::osReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    NavmapReset();
    fp::FpReset();
    rt::E2PromReset();
    rt::E2PromSetWarningHook(nullptr);
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // ---- input
  template <typename F>
  void setGps(F f) {
    sched.runExclusive([&] {
      f(gps);
      rt::UpdateCommonData(rt::CD_GPS);
    });
    run(200);  // read on the next redraw tick
  }
  void setUnits(uint8_t distance, uint8_t altitude) {
    sched.runExclusive([&] {
      sysMode[8] = distance;
      sysMode[9] = altitude;
      rt::UpdateCommonData(rt::CD_SYSMODE);
    });
    run(200);
  }
  void signal(uint32_t number, std::vector<uint8_t> payload = {}, rt::ProcessId from = 0x110000) {
    sched.runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
      if (!payload.empty()) std::memcpy(s + 10, payload.data(), payload.size());
      rt::g2s_output(number, from, kNavmapProcId, s);
    });
    sched.runUntilIdle();
  }
  void keys(std::initializer_list<uint8_t> ks) {
    for (uint8_t k : ks) signal(NM_KEY, {k}, kUiMain);
  }
  void run(uint64_t ms) { sched.advance(ms); }
  // Start-up finished and settled, receivers emptied.
  void ready() {
    signal(NM_STARTUP_DONE, {0});
    run(200);
    drainAll();
  }

  // ---- output
  std::vector<Sig> take(uint32_t queue, uint32_t number = 0) {
    std::vector<Sig> out;
    sched.runExclusive([&] {
      rt::QWord w = 0;
      while (rt::osQueueReceive(queue, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        auto* b = reinterpret_cast<uint8_t*>(w);
        if (number == 0 || rt::sigNumber(b) == number)
          out.push_back({rt::sigNumber(b), std::vector<uint8_t>(b, b + rt::g2s_size(b))});
        rt::g2s_free(b);
      }
    });
    return out;
  }
  void drainAll() {
    for (uint32_t q : kReceivers) take(q);
  }
  NavmapData& d() { return Navmap(); }
  SimCtlState& sim() { return SimCtl(); }
  nav::SimData published() {
    nav::SimData s{};
    sched.runExclusive([&] { std::memcpy(s.b, sim().store.b, sizeof s.b); });
    return s;
  }
  // The dialog as the screen would show it (context 6 alone on black).
  bool dialogShows(const char* text) {
    gfx::FbClear(0);
    gfx::DrawContext* ctx = gfx::CtxGet(gfx::CTX_SIMSETTINGS);
    if (!ctx->visible) return false;
    gfx::FbBlitContext(ctx);
    rt::Frame f{};
    std::memcpy(f.data(), gfx::FrameBuffer(), f.size());
    return sim::textOnScreen(f, text);
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  rt::MemoryProfile profile;
  G gps{}, gpsStore{};
  uint8_t sysMode[36] = {}, sysModeStore[36] = {};
  uint8_t timers[10] = {}, timersStore[10] = {};
};

// ------------------------------------------------------------------ start and settling

TEST_F(NavmapProcess, KeysBeforeStartUpDoNothingAndABurstOfSignalsStillSettles) {
  EXPECT_EQ(d().state, NM_ST_WAIT_STARTUP);
  // The controls are published at once with their start values.
  const nav::SimData s = published();
  EXPECT_FLOAT_EQ(s.speed(), 120.0f);
  EXPECT_FLOAT_EQ(s.track(), 0.0f);
  EXPECT_FLOAT_EQ(s.altitude(), 5000.0f);
  EXPECT_EQ(s.trackMode(), 1u);
  keys({kMap, kKeySpd});
  EXPECT_EQ(d().state, NM_ST_WAIT_STARTUP);
  EXPECT_FALSE(SimCtlDialogOpen());
  EXPECT_TRUE(take(kQueueKey).empty());

  // Start-up ends while other signals are still coming: each is answered, a stale answer does
  // not end the settling, and the process comes to rest running.
  sched.runExclusive([&] {
    rt::g2s_create_output(NM_STARTUP_DONE, 0x10000, kNavmapProcId);
    for (uint32_t n : {NM_LOI_LABEL, NM_ALT_LABEL, NM_CDI_SOURCE, NM_TRAFFIC_STATUS})
      rt::g2s_create_output(n, 0x170000, kNavmapProcId);
  });
  sched.runUntilIdle();
  EXPECT_EQ(d().state, NM_ST_RUNNING);
  run(1000);
  EXPECT_EQ(d().state, NM_ST_RUNNING);
  // The traffic page hears the first page's traffic layer, then the tracks every 200 ms.
  const auto traffic = take(kQueueTraffic);
  ASSERT_GE(traffic.size(), 5u);
  EXPECT_EQ(traffic[0].number, kSigTrafficPage);
  EXPECT_EQ(traffic[1].number, kSigTrafficTrack);
  EXPECT_FLOAT_EQ(traffic.back().f32(10), 90.0f);
  EXPECT_FLOAT_EQ(traffic.back().f32(14), 87.0f);
  EXPECT_EQ(traffic.back().u32(18), 1u);
}

// ------------------------------------------------------------------ simulator controls

TEST_F(NavmapProcess, TheMapKeyOffersTheSimulatorSoftKeysOnlyWithASimulatedPosition) {
  ready();
  keys({kMap});
  auto soft = take(kQueueKey, kSigSoftKey);
  ASSERT_EQ(soft.size(), 3u);
  struct Key {
    uint8_t slot, code, highlighted;
    const char* label;
  } expected[] = {{1, kKeyAtk, 1, "ATK"}, {2, kKeyPpos, 0, "PPOS"}, {3, kKeySpd, 0, "SPD"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(soft[i].bytes.size(), 55u);
    EXPECT_EQ(soft[i].bytes[10], expected[i].slot);
    EXPECT_EQ(soft[i].bytes[11], expected[i].code);
    EXPECT_EQ(soft[i].bytes[12], expected[i].highlighted);
    EXPECT_STREQ(reinterpret_cast<const char*>(soft[i].bytes.data() + 13), expected[i].label);
  }
  setGps([](G& g) { g.setU32(G::kMode, rt::GPS_MODE_RECEIVER); });
  keys({kMap});
  EXPECT_TRUE(take(kQueueKey, kSigSoftKey).empty());
}

TEST_F(NavmapProcess, TrackSpeedAndAltitudeAreSteppedWrappedAndLimited) {
  ready();
  keys({kKeyAtk});  // manual: track, speed and altitude can be set
  keys({kKeySpd});
  ASSERT_TRUE(sim().trkSpdAltOpen);
  EXPECT_EQ(sim().trkField, 0);
  EXPECT_EQ(sim().entryTrueTrack, 90);
  EXPECT_EQ(sim().entryMagTrack, 87);
  EXPECT_TRUE(dialogShows("Set Trk/Spd/Alt"));
  EXPECT_TRUE(dialogShows("87"));  // the magnetic track while the variation comes from the model
  EXPECT_FALSE(dialogShows("90"));
  struct Case {
    uint8_t field;
    float start;
    uint8_t key;
    float result;
  } cases[] = {
      {0, 0, kDown, 359},      {0, 5, kDown5, 355},    {0, 359, kUp, 0},     {0, 355, kUp5, 5},
      {1, 995, kUp, 0},        {1, 990, kUp5, 10},     {1, 0, kDown, 995},   {1, 10, kDown5, 990},
      {1, 997, kUp, 0},        {2, 99950, kUp, 100000}, {2, 100000, kUp5, 100000},
      {2, -900, kDown5, -1000}, {2, 5000, kDown, 4900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << int(c.field) << " from " << c.start << " key " << int(c.key));
    sched.runExclusive([&] {
      sim().trkField = c.field;
      sim().entryTrueTrack = sim().entryMagTrack = static_cast<uint16_t>(c.start);
      sim().entrySpeed = sim().entryAltitude = c.start;
    });
    keys({c.key});
    const float got = c.field == 0 ? sim().entryTrueTrack : c.field == 1 ? sim().entrySpeed : sim().entryAltitude;
    EXPECT_FLOAT_EQ(got, c.result);
    if (c.field == 0) {
      EXPECT_EQ(sim().entryMagTrack, sim().entryTrueTrack);
    }
  }
  // The small knob moves between the three fields, round both ways.
  sched.runExclusive([&] { sim().trkField = 0; });
  keys({kPrev});
  EXPECT_EQ(sim().trkField, 2);
  keys({kNext, kNext});
  EXPECT_EQ(sim().trkField, 1);
}

TEST_F(NavmapProcess, AutomaticTrackModeEditsOnlyTheSpeed) {
  ready();
  keys({kKeySpd});
  ASSERT_TRUE(sim().trkSpdAltOpen);
  EXPECT_EQ(sim().trkField, 1);
  keys({kPrev, kNext, 147, 148});
  EXPECT_EQ(sim().trkField, 1);
  EXPECT_TRUE(dialogShows("AUTO"));
  keys({kUp});
  EXPECT_FLOAT_EQ(sim().entrySpeed, 125.0f);
}

TEST_F(NavmapProcess, AcceptingConvertsFromTheDisplayUnits) {
  ready();
  setUnits(2, 1);  // km/h and metres
  keys({kKeyAtk, kKeySpd});
  EXPECT_FLOAT_EQ(sim().entrySpeed, 222.0f);  // 222.2 km/h, to the whole number
  EXPECT_FLOAT_EQ(sim().entryAltitude, 1524.0f);
  const uint8_t trackCount = published().trackCount();
  sched.runExclusive([&] {
    sim().entryAltitude = 5000.0f;
    sim().entrySpeed = 370.4f;
    sim().entryTrueTrack = 45;
  });
  keys({kEnter});
  EXPECT_FALSE(SimCtlDialogOpen());
  EXPECT_EQ(d().MapActive, 2);
  nav::SimData s = published();
  EXPECT_FLOAT_EQ(s.altitude(), static_cast<float>(5000.0 / 0.3048));
  EXPECT_NEAR(s.speed(), 200.0f, 1e-3f);
  EXPECT_FLOAT_EQ(s.track(), 45.0f);
  EXPECT_EQ(s.trackCount(), static_cast<uint8_t>(trackCount + 1));

  // Statute miles per hour; the same track again is no new track.
  setUnits(1, 0);
  keys({kKeySpd});
  sched.runExclusive([&] {
    sim().entrySpeed = 115.0779356061f;
    sim().entryTrueTrack = 45;
  });
  keys({kEnter});
  s = published();
  EXPECT_NEAR(s.speed(), 100.0f, 1e-3f);
  EXPECT_EQ(s.trackCount(), static_cast<uint8_t>(trackCount + 1));

  // A fast aircraft is offered at most 999.
  setGps([](G& g) { g.setF32(G::kGroundSpeedMph, 1234.6f); });
  keys({kKeySpd});
  EXPECT_FLOAT_EQ(sim().entrySpeed, 999.0f);
  // CLR closes without taking anything.
  sched.runExclusive([&] { sim().entrySpeed = 500.0f; });
  keys({kClr});
  EXPECT_FALSE(SimCtlDialogOpen());
  EXPECT_NEAR(published().speed(), 100.0f, 1e-3f);
}

TEST_F(NavmapProcess, LatitudeAndLongitudeFieldsWrapAndSouthAndWestAreNegative) {
  ready();
  keys({kKeyPpos});
  ASSERT_TRUE(sim().latLonOpen);
  // Preloaded from the published degrees, minutes and seconds (30" = 50 hundredths).
  EXPECT_EQ(sim().latDeg, 47);
  EXPECT_EQ(sim().latMin, 15);
  EXPECT_EQ(sim().latHund, 50);
  EXPECT_EQ(sim().lonHund, 75);
  EXPECT_TRUE(dialogShows("Set Lat/Lon"));
  keys({kPrev});
  EXPECT_EQ(sim().latLonField, 7);
  struct Case {
    uint8_t field, start, key, result;
  } cases[] = {{0, 0, kDown, 89},  {0, 87, kUp5, 2},  {1, 59, kUp, 0},    {2, 3, kDown5, 98},
               {4, 179, kUp, 0},   {4, 2, kDown5, 177}, {5, 0, kDown, 59}, {6, 99, kUp, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << int(c.field) << " from " << int(c.start));
    sched.runExclusive([&] {
      sim().latLonField = c.field;
      uint8_t* f[] = {&sim().latDeg, &sim().latMin, &sim().latHund, nullptr,
                      &sim().lonDeg, &sim().lonMin, &sim().lonHund};
      *f[c.field] = c.start;
    });
    keys({c.key});
    const uint8_t got[] = {sim().latDeg, sim().latMin, sim().latHund, 0, sim().lonDeg, sim().lonMin, sim().lonHund};
    EXPECT_EQ(got[c.field], c.result);
  }
  // Any value key turns the hemisphere.
  sched.runExclusive([&] {
    sim().latLonField = 3;
    sim().latDeg = 33, sim().latMin = 52, sim().latHund = 0;
    sim().lonDeg = 151, sim().lonMin = 12, sim().lonHund = 30;
  });
  keys({kUp5});
  sched.runExclusive([&] { sim().latLonField = 7; });
  keys({kDown});
  EXPECT_EQ(sim().latHemi, 'S');
  EXPECT_EQ(sim().lonHemi, 'W');
  const uint8_t positionCount = published().positionCount();
  keys({kEnter});
  const nav::SimData s = published();
  EXPECT_FLOAT_EQ(s.latitude(), static_cast<float>(-(33 + 52.0 / 60)));
  EXPECT_FLOAT_EQ(s.longitude(), static_cast<float>(-(151 + 12.3 / 60)));
  EXPECT_EQ(s.positionCount(), static_cast<uint8_t>(positionCount + 1));
}

TEST_F(NavmapProcess, TheTrackModeKeyTwicePostsBothNoticesAndEndsAsItBegan) {
  ready();
  const uint8_t trackCount = published().trackCount();
  keys({kKeyAtk});
  nav::SimData s = published();
  EXPECT_EQ(s.trackMode(), 0u);
  EXPECT_FLOAT_EQ(s.track(), 90.0f);  // the present true track
  EXPECT_EQ(s.trackCount(), static_cast<uint8_t>(trackCount + 1));
  keys({kKeyAtk});
  EXPECT_EQ(published().trackMode(), 1u);
  const auto posts = take(kQueueMsg, kSigMsgPost);
  ASSERT_EQ(posts.size(), 4u);
  const uint8_t expected[4][2] = {{34, 1}, {34, 0}, {33, 1}, {33, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(posts[i].bytes[10], expected[i][0]) << i;
    EXPECT_EQ(posts[i].bytes[11], 0) << i;
    EXPECT_EQ(posts[i].bytes[12], expected[i][1]) << i;
    EXPECT_EQ(posts[i].bytes[13], 0) << i;
  }
  // The soft keys follow each change: "ATK" highlighted again in automatic mode.
  const auto soft = take(kQueueKey, kSigSoftKey);
  ASSERT_EQ(soft.size(), 6u);
  EXPECT_EQ(soft[0].bytes[12], 0);
  EXPECT_EQ(soft[3].bytes[12], 1);
}

TEST_F(NavmapProcess, ANewPositionIsPublishedOnlyWhenItDiffersUnlessForced) {
  ready();
  const int32_t lat = 0x21555555, lon = 0x05B05B06;  // about 46.875 N, 8.0 E
  auto move = [&](int force) { sched.runExclusive([&] { ChangeSimPOS(lat, lon, force); }); };
  move(0);
  nav::SimData s = published();
  EXPECT_NEAR(s.latitude(), lat * 180.0 / 2147483648.0, 1e-5);
  EXPECT_NEAR(s.longitude(), lon * 180.0 / 2147483648.0, 1e-5);
  const uint8_t count = s.positionCount();
  move(0);
  EXPECT_EQ(published().positionCount(), count);
  move(1);
  EXPECT_EQ(published().positionCount(), static_cast<uint8_t>(count + 1));

  // 500 ms later the plans start again from their first leg, once the database is valid.
  run(600);
  EXPECT_TRUE(take(kQueueNavexe).empty());
  signal(NM_DB_READY, {1, 0, 0, 0});
  run(600);
  EXPECT_FALSE(take(kQueueNavexe).empty()) << "the executive heard of the restarted plan";
}

// ------------------------------------------------------------------ other pages' signals

TEST_F(NavmapProcess, TheAssistMapTakesOnlyARangeIndexOfTheTables) {
  ready();
  struct Case {
    uint8_t index, taken;
  } cases[] = {{7, 7}, {20, 20}, {21, kMapRangeIndexDefault}, {255, kMapRangeIndexDefault}};
  for (const Case& c : cases) {
    std::vector<uint8_t> p(27, 0);
    p[0] = gfx::CTX_INFOMAP;
    p[25] = c.index;
    signal(NM_ASSIST_REQUEST, p);
    EXPECT_EQ(d().MapAssist, 1);
    EXPECT_EQ(d().OtherMapRangeIndex, c.taken) << int(c.index);
    signal(NM_ASSIST_KEY, {kDown});
    const auto back = take(kQueueInfo, kSigAssistRange);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].bytes[10], c.taken);
  }
}

TEST_F(NavmapProcess, ATimerEventBlinksTheMapTimerOnlyWhileTheTimerRuns) {
  ready();
  signal(NM_TIMER_EVENT);
  EXPECT_EQ(d().mapTimerShown, 0u);
  sched.runExclusive([&] {
    rt::wrU32(timers, 6, 1);
    rt::UpdateCommonData(rt::CD_TIMERS);
  });
  signal(NM_TIMER_EVENT);
  EXPECT_EQ(d().mapTimerShown, 1u);
  EXPECT_EQ(d().mapTimerBlinks, 10);
  run(500 * 11 + 100);
  EXPECT_EQ(d().mapTimerBlinks, 0);
  EXPECT_EQ(d().mapTimerShown, 0u);
}

// ------------------------------------------------------------------ views and page keys

TEST_F(NavmapProcess, TheMapKeyTwiceReturnsToTheFirstPageAndLeavesTheNavPage) {
  ready();
  sched.runExclusive([&] { d().mapView = 3; });
  keys({kMap});
  EXPECT_EQ(d().mapView, 3);  // once: only redrawn
  EXPECT_EQ(d().MapActive, 2);
  keys({kMap});
  EXPECT_EQ(d().mapView, 1);
  EXPECT_EQ(d().lastMapView, 3);
  keys({kNavPage});
  EXPECT_EQ(d().mapView, kNavView);
  EXPECT_EQ(d().prevMapView, 1);
  keys({kMap});
  EXPECT_EQ(d().mapView, 1);
  EXPECT_EQ(take(kQueuePan, kSigPanRecentre).size(), 4u);
}

TEST_F(NavmapProcess, CursorAsksForThePanPageUnlessADialogIsOpen) {
  ready();
  keys({kKeySpd, kCrsr});
  EXPECT_TRUE(take(kQueueUiMain, kSigModeRequest).empty());
  keys({kClr});
  EXPECT_FALSE(SimCtlDialogOpen());
  keys({kCrsr});
  const auto req = take(kQueueUiMain, kSigModeRequest);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].bytes[10], 3);
  EXPECT_EQ(d().MapActive, 0);
}

TEST_F(NavmapProcess, AirwaysOnThePageSlowTheMapDrawingToOnceASecond) {
  ready();
  run(1000);
  const uint32_t fast = d().redrawCount;
  sched.runExclusive([&] {
    NavmapViewSettings(1).display = MapFieldSet(NavmapViewSettings(1).display, kLoAirwayDisplay, 1);
  });
  run(400);  // the next draw takes the new period
  const uint32_t before = d().redrawCount;
  run(3000);
  EXPECT_GE(fast, 4u);
  EXPECT_EQ(d().drawPeriod, 1000u);
  EXPECT_EQ(d().redrawCount - before, 3u);
}

}  // namespace
