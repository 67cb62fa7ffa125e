// The map page process on the virtual clock, alone with the queues of the processes it talks to:
// its start and settling, the simulator controls (dialogs, knob edits, accepting, the track mode
// key), the signals of the information page and the timers page, its views and page keys.
#include "map/p_navmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "map/data_fields.h"
#include "map/map_menu.h"
#include "map/map_draw.h"
#include "map/map_projection.h"
#include "map/p_pan.h"
#include "map/p_traf.h"
#include "map/sim_ctl.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"
#include "support/test_output.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace {

using namespace map;
using G = rt::GpsData;

// Queues of the processes the map page signals.
constexpr uint32_t kQueueNavmap = rt::processQueue(rt::kNavmapProcess),
                   kQueueUiMain = rt::processQueue(rt::kUiMainProcess),
                   kQueueKey = rt::processQueue(rt::kKeyProcess),
                   kQueuePan = rt::processQueue(rt::kPanProcess),
                   kQueueTraffic = rt::processQueue(rt::kTrafProcess),
                   kQueuePlan = rt::processQueue(rt::kPlanProcess),
                   kQueueInfo = rt::processQueue(rt::kInfoProcess),
                   kQueueMsg = rt::processQueue(rt::kMsgProcess),
                   kQueueNavexe = rt::processQueue(rt::kNavexeProcess);
constexpr uint32_t kReceivers[] = {kQueueUiMain, kQueueKey,  kQueuePan, kQueueTraffic, kQueuePlan,
                                   kQueueInfo,   kQueueMsg, kQueueNavexe};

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
    ui::MenuReset();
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
      rt::ShareCommonData(rt::CD_GUIDANCE, guidance.b, guidanceStore.b, sizeof guidance.b, 0);
      rt::osQueueCreate("navmap", kQueueNavmap, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      for (uint32_t q : kReceivers) rt::osQueueCreate("rx", q, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      NavmapProcCreate();
      // A task of the task table, so that it may own the menu.
      rt::osTaskCreate("navmap", [] { NavmapProcMain(); }, kQueueNavmap, 150);
      ui::MenuSetOwner(kNavmapType);
    });
    for (const rt::TaskTableRow& row : rt::TaskTable())
      if (std::string_view(row.name) == "navmap") sched.resume(row.schedTask);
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
    ui::MenuReset();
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
  void signal(uint32_t number, std::vector<uint8_t> payload = {}, rt::ProcessId from = rt::kInfoProcess) {
    sched.runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
      if (!payload.empty()) std::memcpy(s + 10, payload.data(), payload.size());
      rt::g2s_output(number, from, rt::kNavmapProcess, s);
    });
    sched.runUntilIdle();
  }
  void keys(std::initializer_list<uint8_t> ks) {
    for (uint8_t k : ks) signal(NM_KEY, {k}, rt::kUiMainProcess);
  }
  void run(uint64_t ms) { sched.advance(ms); }
  template <typename F>
  void setGuidance(F f) {
    sched.runExclusive([&] {
      f(guidance);
      rt::UpdateCommonData(rt::CD_GUIDANCE);
    });
  }
  // The map page as the screen shows it: the map context and the four corners on black; written
  // out as a PNG to look at.
  rt::Frame mapScreen(const char* png = nullptr) {
    rt::Frame f{};
    sched.runExclusive([&] {
      gfx::FbClear(0);
      for (int i = gfx::CTX_MAP; i <= gfx::CTX_SECORNER; ++i) gfx::FbBlitContext(gfx::CtxGet(i));
      std::memcpy(f.data(), gfx::FrameBuffer(), f.size());
    });
    if (png) {
      const auto dir = testsupport::TestOutputDir("navmap");
      EXPECT_EQ(sim::writeIndexedPng(dir / png, f.data(), rt::kScreenWidth, rt::kScreenHeight, gfx::Palette()), "");
    }
    return f;
  }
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

  // The screen as the refresh composes the visible contexts of these indexes.
  rt::Frame screen(std::initializer_list<int> contexts) {
    rt::Frame f{};
    sched.runExclusive([&] {
      gfx::FbClear(0);
      for (int i : contexts)
        if (gfx::CtxGet(i)->visible) gfx::FbBlitContext(gfx::CtxGet(i));
      std::memcpy(f.data(), gfx::FrameBuffer(), f.size());
    });
    return f;
  }
  rt::Frame boxes() { return screen({gfx::CTX_COM_INNER, gfx::CTX_VOR_INNER, gfx::CTX_XPDR_INNER}); }
  // Data boxes on for map view 2, with these fields in its six slots; then that view is shown.
  void view2WithFields(std::array<uint32_t, 6> fields) {
    sched.runExclusive([&] {
      MapSettingsRecord& r = NavmapViewSettings(2);
      r.display = MapFieldSet(r.display, kNavDataDisplay, 1);
      for (int slot = 1; slot <= 6; ++slot) DataFieldPut(2, slot, fields[slot - 1]);
      MapSwitchPage(1, 2);
    });
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  rt::MemoryProfile profile;
  G gps{}, gpsStore{};
  nav::GuidanceData guidance{}, guidanceStore{};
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
  keys({ui::KEY_MAP, ui::KEY_SPD});
  EXPECT_EQ(d().state, NM_ST_WAIT_STARTUP);
  EXPECT_FALSE(SimCtlDialogOpen());
  EXPECT_TRUE(take(kQueueKey).empty());

  // Start-up ends while other signals are still coming: each is answered, a stale answer does
  // not end the settling, and the process comes to rest running.
  sched.runExclusive([&] {
    rt::g2s_create_output(NM_STARTUP_DONE, rt::kStartupProcess, rt::kNavmapProcess);
    for (uint32_t n : {uint32_t(NM_LOI_LABEL), uint32_t(NM_ALT_LABEL), uint32_t(NM_CDI_SOURCE), uint32_t(NM_TRAFFIC_STATUS)})
      rt::g2s_create_output(n, rt::kNavexeProcess, rt::kNavmapProcess);
  });
  sched.runUntilIdle();
  EXPECT_EQ(d().state, NM_ST_RUNNING);
  run(1000);
  EXPECT_EQ(d().state, NM_ST_RUNNING);
  // The traffic page hears the first page's traffic layer, then the tracks every 200 ms, and
  // with each map picture the aircraft's pixel and the range.
  const auto traffic = take(kQueueTraffic);
  ASSERT_GE(traffic.size(), 5u);
  EXPECT_EQ(traffic[0].number, map::TR_MAP_TRAFFIC);
  EXPECT_EQ(traffic[1].number, map::TR_TRACK);
  std::vector<Sig> tracks, ownship, ranges;
  for (const Sig& t : traffic)
    (t.number == map::TR_TRACK ? tracks : t.number == map::TR_OWNSHIP ? ownship : ranges).push_back(t);
  ASSERT_FALSE(tracks.empty());
  EXPECT_FLOAT_EQ(tracks.back().f32(10), 90.0f);
  EXPECT_FLOAT_EQ(tracks.back().f32(14), 87.0f);
  EXPECT_EQ(tracks.back().u32(18), 1u);
  ASSERT_FALSE(ownship.empty());
  EXPECT_EQ(ownship.back().u32(10), 110u);
  EXPECT_EQ(ownship.back().u32(14), 141u);
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back().number, 53u);
  double range = 0;
  std::memcpy(&range, ranges.back().bytes.data() + 10, sizeof range);
  EXPECT_EQ(range, 50.0);  // the default index 14
}

// The simulated aircraft is placed while start-up still runs; the plans' restart that the
// placement asks for is kept until the page runs, then done.
TEST_F(NavmapProcess, ThePlansRestartAskedBeforeStartUpEndsIsDoneOnceRunning) {
  sched.runExclusive([&] {
    d().databaseValid = 1;
    d().simSyncDone = 1;
    rt::sdlTimerStart(NavmapProc(), NM_T_RESTART_PLANS, 500);
  });
  run(600);
  EXPECT_EQ(d().state, NM_ST_WAIT_STARTUP);
  EXPECT_EQ(d().simSyncDone, 1u);
  ready();
  EXPECT_EQ(d().state, NM_ST_RUNNING);
  EXPECT_EQ(d().simSyncDone, 0u);
}

// ------------------------------------------------------------------ simulator controls

TEST_F(NavmapProcess, TheMapKeyOffersTheSimulatorSoftKeysOnlyWithASimulatedPosition) {
  ready();
  keys({ui::KEY_MAP});
  auto soft = take(kQueueKey, ui::SIG_SOFT_KEY_REQUEST);
  ASSERT_EQ(soft.size(), 3u);
  struct Key {
    uint8_t slot, code, highlighted;
    const char* label;
  } expected[] = {{1, ui::KEY_ATK, 1, "ATK"}, {2, ui::KEY_PPOS, 0, "PPOS"}, {3, ui::KEY_SPD, 0, "SPD"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(soft[i].bytes.size(), 55u);
    EXPECT_EQ(soft[i].bytes[10], expected[i].slot);
    EXPECT_EQ(soft[i].bytes[11], expected[i].code);
    EXPECT_EQ(soft[i].bytes[12], expected[i].highlighted);
    EXPECT_STREQ(reinterpret_cast<const char*>(soft[i].bytes.data() + 13), expected[i].label);
  }
  setGps([](G& g) { g.setU32(G::kMode, rt::GPS_MODE_RECEIVER); });
  keys({ui::KEY_MAP});
  EXPECT_TRUE(take(kQueueKey, ui::SIG_SOFT_KEY_REQUEST).empty());
}

TEST_F(NavmapProcess, TrackSpeedAndAltitudeAreSteppedWrappedAndLimited) {
  ready();
  keys({ui::KEY_ATK});  // manual: track, speed and altitude can be set
  keys({ui::KEY_SPD});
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
      {0, 0, ui::KEY_SMALL_CCW, 359},      {0, 5, ui::KEY_SMALL_CCW5, 355},    {0, 359, ui::KEY_SMALL_CW, 0},     {0, 355, ui::KEY_SMALL_CW5, 5},
      {1, 995, ui::KEY_SMALL_CW, 0},        {1, 990, ui::KEY_SMALL_CW5, 10},     {1, 0, ui::KEY_SMALL_CCW, 995},   {1, 10, ui::KEY_SMALL_CCW5, 990},
      {1, 997, ui::KEY_SMALL_CW, 0},        {2, 99950, ui::KEY_SMALL_CW, 100000}, {2, 100000, ui::KEY_SMALL_CW5, 100000},
      {2, -900, ui::KEY_SMALL_CCW5, -1000}, {2, 5000, ui::KEY_SMALL_CCW, 4900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << int(c.field) << " from " << c.start << " key " << int(c.key));
    sched.runExclusive([&] {
      sim().trkField = c.field;
      // The track fields take whole degrees; altitudes beyond them only go to the other fields.
      if (c.field == 0) sim().entryTrueTrack = sim().entryMagTrack = static_cast<uint16_t>(c.start);
      sim().entrySpeed = sim().entryAltitude = c.start;
    });
    keys({c.key});
    const float got = c.field == 0 ? sim().entryTrueTrack : c.field == 1 ? sim().entrySpeed : sim().entryAltitude;
    EXPECT_FLOAT_EQ(got, c.result);
    if (c.field == 0) {
      EXPECT_EQ(sim().entryMagTrack, sim().entryTrueTrack);
    }
  }
  // The large knob moves between the three fields, round both ways.
  sched.runExclusive([&] { sim().trkField = 0; });
  keys({ui::KEY_LARGE_CCW});
  EXPECT_EQ(sim().trkField, 2);
  keys({ui::KEY_LARGE_CW, ui::KEY_LARGE_CW});
  EXPECT_EQ(sim().trkField, 1);
}

TEST_F(NavmapProcess, AutomaticTrackModeEditsOnlyTheSpeed) {
  ready();
  keys({ui::KEY_SPD});
  ASSERT_TRUE(sim().trkSpdAltOpen);
  EXPECT_EQ(sim().trkField, 1);
  keys({ui::KEY_LARGE_CCW, ui::KEY_LARGE_CW, ui::KEY_LARGE_CCW5, ui::KEY_LARGE_CW5});
  EXPECT_EQ(sim().trkField, 1);
  EXPECT_TRUE(dialogShows("AUTO"));
  keys({ui::KEY_SMALL_CW});
  EXPECT_FLOAT_EQ(sim().entrySpeed, 125.0f);
}

TEST_F(NavmapProcess, AcceptingConvertsFromTheDisplayUnits) {
  ready();
  setUnits(2, 1);  // km/h and metres
  keys({ui::KEY_ATK, ui::KEY_SPD});
  EXPECT_FLOAT_EQ(sim().entrySpeed, 222.0f);  // 222.2 km/h, to the whole number
  EXPECT_FLOAT_EQ(sim().entryAltitude, 1524.0f);
  const uint8_t trackCount = published().trackCount();
  sched.runExclusive([&] {
    sim().entryAltitude = 5000.0f;
    sim().entrySpeed = 370.4f;
    sim().entryTrueTrack = 45;
  });
  keys({ui::KEY_ENTER});
  EXPECT_FALSE(SimCtlDialogOpen());
  EXPECT_EQ(d().MapActive, 2);
  nav::SimData s = published();
  EXPECT_FLOAT_EQ(s.altitude(), static_cast<float>(5000.0 / 0.3048));
  EXPECT_NEAR(s.speed(), 200.0f, 1e-3f);
  EXPECT_FLOAT_EQ(s.track(), 45.0f);
  EXPECT_EQ(s.trackCount(), static_cast<uint8_t>(trackCount + 1));

  // Statute miles per hour; the same track again is no new track.
  setUnits(1, 0);
  keys({ui::KEY_SPD});
  sched.runExclusive([&] {
    sim().entrySpeed = 115.0779356061f;
    sim().entryTrueTrack = 45;
  });
  keys({ui::KEY_ENTER});
  s = published();
  EXPECT_NEAR(s.speed(), 100.0f, 1e-3f);
  EXPECT_EQ(s.trackCount(), static_cast<uint8_t>(trackCount + 1));

  // A fast aircraft is offered at most 999.
  setGps([](G& g) { g.setF32(G::kGroundSpeedMph, 1234.6f); });
  keys({ui::KEY_SPD});
  EXPECT_FLOAT_EQ(sim().entrySpeed, 999.0f);
  // CLR closes without taking anything.
  sched.runExclusive([&] { sim().entrySpeed = 500.0f; });
  keys({ui::KEY_CLR});
  EXPECT_FALSE(SimCtlDialogOpen());
  EXPECT_NEAR(published().speed(), 100.0f, 1e-3f);
}

TEST_F(NavmapProcess, LatitudeAndLongitudeFieldsWrapAndSouthAndWestAreNegative) {
  ready();
  keys({ui::KEY_PPOS});
  ASSERT_TRUE(sim().latLonOpen);
  // Preloaded from the published degrees, minutes and seconds (30" = 50 hundredths).
  EXPECT_EQ(sim().latDeg, 47);
  EXPECT_EQ(sim().latMin, 15);
  EXPECT_EQ(sim().latHund, 50);
  EXPECT_EQ(sim().lonHund, 75);
  EXPECT_TRUE(dialogShows("Set Lat/Lon"));
  keys({ui::KEY_LARGE_CCW});
  EXPECT_EQ(sim().latLonField, 7);
  struct Case {
    uint8_t field, start, key, result;
  } cases[] = {{0, 0, ui::KEY_SMALL_CCW, 89},  {0, 87, ui::KEY_SMALL_CW5, 2},  {1, 59, ui::KEY_SMALL_CW, 0},    {2, 3, ui::KEY_SMALL_CCW5, 98},
               {4, 179, ui::KEY_SMALL_CW, 0},   {4, 2, ui::KEY_SMALL_CCW5, 177}, {5, 0, ui::KEY_SMALL_CCW, 59}, {6, 99, ui::KEY_SMALL_CW, 0}};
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
  keys({ui::KEY_SMALL_CW5});
  sched.runExclusive([&] { sim().latLonField = 7; });
  keys({ui::KEY_SMALL_CCW});
  EXPECT_EQ(sim().latHemi, 'S');
  EXPECT_EQ(sim().lonHemi, 'W');
  const uint8_t positionCount = published().positionCount();
  keys({ui::KEY_ENTER});
  const nav::SimData s = published();
  EXPECT_FLOAT_EQ(s.latitude(), static_cast<float>(-(33 + 52.0 / 60)));
  EXPECT_FLOAT_EQ(s.longitude(), static_cast<float>(-(151 + 12.3 / 60)));
  EXPECT_EQ(s.positionCount(), static_cast<uint8_t>(positionCount + 1));
}

TEST_F(NavmapProcess, TheTrackModeKeyTwicePostsBothNoticesAndEndsAsItBegan) {
  ready();
  const uint8_t trackCount = published().trackCount();
  keys({ui::KEY_ATK});
  nav::SimData s = published();
  EXPECT_EQ(s.trackMode(), 0u);
  EXPECT_FLOAT_EQ(s.track(), 90.0f);  // the present true track
  EXPECT_EQ(s.trackCount(), static_cast<uint8_t>(trackCount + 1));
  keys({ui::KEY_ATK});
  EXPECT_EQ(published().trackMode(), 1u);
  const auto posts = take(kQueueMsg, rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 4u);
  const uint8_t expected[4][2] = {{34, 1}, {34, 0}, {33, 1}, {33, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(posts[i].bytes[10], expected[i][0]) << i;
    EXPECT_EQ(posts[i].bytes[11], 0) << i;
    EXPECT_EQ(posts[i].bytes[12], expected[i][1]) << i;
    EXPECT_EQ(posts[i].bytes[13], 0) << i;
  }
  // The soft keys follow each change: "ATK" highlighted again in automatic mode.
  const auto soft = take(kQueueKey, ui::SIG_SOFT_KEY_REQUEST);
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
    uint8_t index, taken, afterDown;  // the information page hears the index after one step down
  } cases[] = {{7, 7, 6}, {20, 20, 19}, {21, kMapRangeIndexDefault, 13}, {255, kMapRangeIndexDefault, 13}};
  for (const Case& c : cases) {
    std::vector<uint8_t> p(27, 0);
    p[0] = gfx::CTX_INFOMAP;
    p[25] = c.index;
    signal(NM_ASSIST_REQUEST, p);
    EXPECT_EQ(d().MapAssist, 1);
    EXPECT_EQ(d().OtherMapRangeIndex, c.taken) << int(c.index);
    signal(NM_ASSIST_KEY, {ui::KEY_SMALL_CCW});
    const auto back = take(kQueueInfo, rt::IFS_INSET_RANGE);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].bytes[10], c.afterDown);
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
  keys({ui::KEY_MAP});
  EXPECT_EQ(d().mapView, 3);  // once: only redrawn
  EXPECT_EQ(d().MapActive, 2);
  keys({ui::KEY_MAP});
  EXPECT_EQ(d().mapView, 1);
  EXPECT_EQ(d().lastMapView, 3);
  keys({ui::KEY_NAV});
  EXPECT_EQ(d().mapView, kNavView);
  EXPECT_EQ(d().prevMapView, 1);
  keys({ui::KEY_MAP});
  EXPECT_EQ(d().mapView, 1);
  EXPECT_EQ(take(kQueuePan, map::PAN_RECENTRE).size(), 4u);
}

TEST_F(NavmapProcess, CursorAsksForThePanPageUnlessADialogIsOpen) {
  ready();
  keys({ui::KEY_SPD, ui::KEY_CRSR});
  EXPECT_TRUE(take(kQueueUiMain, ui::UIM_PAGE_REQUEST).empty());
  keys({ui::KEY_CLR});
  EXPECT_FALSE(SimCtlDialogOpen());
  keys({ui::KEY_CRSR});
  const auto req = take(kQueueUiMain, ui::UIM_PAGE_REQUEST);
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

// ------------------------------------------------------------------ data-field boxes

TEST_F(NavmapProcess, DataBoxesStandOnlyWhereTheViewAndTheTransponderWindowLeaveRoom) {
  ready();
  // Map 1 at start: the boxes are off and the transponder window stands over box 2.
  run(400);
  EXPECT_FALSE(DataBoxShown(0) || DataBoxShown(1) || DataBoxShown(2));
  EXPECT_TRUE(sim::textsOnScreen(boxes()).empty());

  // View 2 with its boxes on: a tall field in slot 1 takes slot 2, its value on slot 2's line.
  view2WithFields({FLD_DIST_TO_DEST, FLD_ETE, FLD_GS, FLD_GPS_ALT, FLD_TRK, FLD_UTC});
  run(200);
  const rt::Frame f = boxes();
  const auto label = sim::findText(f, "DIST TO Dest");
  ASSERT_TRUE(label) << sim::describeScreenTexts(f);
  EXPECT_FALSE(sim::textOnScreen(f, "ETE"));  // slot 2 is taken
  const auto blank = sim::findText(f, "--.-");  // no route: no distance
  ASSERT_TRUE(blank);
  EXPECT_GT(blank->y, label->y + 15);
  EXPECT_TRUE(sim::textOnScreen(f, "GS")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, "120"));
  EXPECT_TRUE(sim::textOnScreen(f, "5000"));
  EXPECT_TRUE(sim::textOnScreen(f, "87@"));  // magnetic: the variation comes from the model
  EXPECT_TRUE(sim::textOnScreen(f, "--:--:--"));
  const std::filesystem::path dir = testsupport::TestOutputDir("navsim-map");
  EXPECT_EQ(sim::writeIndexedPng(dir / "data_boxes.png", f.data(), 320, 240, gfx::Palette()), "");

  // A slow aircraft blanks the ground speed.
  setGps([](G& g) { g.setF32(G::kGroundSpeedKt, 5.4f); });
  EXPECT_FALSE(sim::textOnScreen(boxes(), "120"));
  EXPECT_TRUE(sim::textOnScreen(boxes(), "---"));

  // Back on map 1 (boxes off there) all three go while the transponder window stands; when it goes,
  // box 2 shows map 1's sixth field.
  sched.runExclusive([] { MapSwitchPage(2, 1); });
  EXPECT_FALSE(DataBoxShown(0) || DataBoxShown(1) || DataBoxShown(2));
  sched.runExclusive([&] { DataFieldPut(1, 6, FLD_GPS_ALT); });
  signal(NM_XPDR_WINDOW, {0, 0, 0, 0});
  EXPECT_FALSE(DataBoxShown(0));
  EXPECT_TRUE(DataBoxShown(2));
  run(200);
  EXPECT_TRUE(sim::textOnScreen(boxes(), "5000"));
  EXPECT_FALSE(sim::textOnScreen(boxes(), "GS"));
}

TEST_F(NavmapProcess, TheKnobsPickSlotsAndFieldsAndTheChoiceIsStored) {
  ready();
  view2WithFields({FLD_ALT, FLD_BRG, FLD_GS, FLD_ETE, FLD_DTK, FLD_XTE});
  sched.runExclusive([&] {
    MapSettingsRecord& r = NavmapViewSettings(2);
    r.display = MapFieldSet(r.display, kSelDataDisplay, 1);
    d().dataFieldCursor = 1;
  });
  auto stored = [&](int slot) {
    uint8_t b[96] = {};
    sched.runExclusive([&] { rt::E2PromRead(b, rt::RADIO_NAV_DATA_SETTINGS); });
    return rt::rdU32(b, static_cast<uint32_t>((6 + slot - 1) * 4));
  };
  // Slot 1 steps through the kinds in the labels' alphabetical order, each choice stored at once.
  keys({ui::KEY_SMALL_CW});
  EXPECT_EQ(DataFieldAt(2, 1), FLD_BRG);
  EXPECT_EQ(stored(1), FLD_BRG);
  keys({ui::KEY_SMALL_CCW, ui::KEY_SMALL_CCW});
  EXPECT_EQ(DataFieldAt(2, 1), FLD_XTE);  // wraps
  // Slot 1 takes a tall field; the next slot key passes over the slot it covers.
  sched.runExclusive([] { DataFieldPut(2, 1, FLD_DIST); });
  keys({ui::KEY_SMALL_CW});
  EXPECT_EQ(DataFieldAt(2, 1), FLD_DIST_TO_DEST);
  keys({ui::KEY_LARGE_CW});
  EXPECT_EQ(d().dataFieldCursor, 3);
  keys({ui::KEY_LARGE_CCW});
  EXPECT_EQ(d().dataFieldCursor, 1);
  keys({ui::KEY_LARGE_CCW});
  EXPECT_EQ(d().dataFieldCursor, 6);
  // Slot 6 never offers a tall field: from "FUEL" "ENDUR" forward it goes to "GPS" "ALT".
  sched.runExclusive([] { DataFieldPut(2, 6, FLD_FUEL_ENDUR); });
  keys({ui::KEY_SMALL_CW5});
  EXPECT_EQ(DataFieldAt(2, 6), FLD_GPS_ALT);
  keys({ui::KEY_SMALL_CCW});
  EXPECT_EQ(DataFieldAt(2, 6), FLD_FUEL_ENDUR);
  // The highlighted label is boxed.
  run(200);
  const auto hit = sim::findText(boxes(), "ENDUR");
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->boxed);
  // A page key ends the selection; the layout is stored.
  keys({ui::KEY_MAP});
  EXPECT_EQ(d().dataFieldCursor, 0);
  EXPECT_EQ(MapFieldGet(NavmapViewSettings(2).display, kSelDataDisplay), 0u);
  EXPECT_EQ(stored(1), FLD_DIST_TO_DEST);
  EXPECT_EQ(stored(6), FLD_FUEL_ENDUR);
  // Without a cursor the knobs are the range keys again: no field changes.
  keys({ui::KEY_SMALL_CW});
  EXPECT_EQ(DataFieldAt(2, 6), FLD_FUEL_ENDUR);
}

TEST_F(NavmapProcess, TheSingleEngineSettingDecidesTheFuelFlowLabelAndTheRightEngineField) {
  ready();
  const int flow = DataFieldIndex(FLD_FUEL_FLOW);
  EXPECT_STREQ(DataFieldEntry(flow).label1, "FUEL FLOW L");
  // The setting as the map page's start reads it.
  sched.runExclusive([&] {
    FuelFlowEngineSave(1);
    FuelFlowEngineLoad(d().singleEngine);
    DataFieldsInit();
  });
  EXPECT_STREQ(DataFieldEntry(flow).label1, "FUEL FLOW");
  view2WithFields({FLD_FUEL_FLOW, FLD_BRG, FLD_FUEL_FLOW_R, FLD_ETE, FLD_DTK, FLD_XTE});
  // With no right engine's flow the field falls back to the left one's.
  run(200);
  EXPECT_EQ(DataFieldAt(2, 3), FLD_FUEL_FLOW);
  sched.runExclusive([&] {
    MapSettingsRecord& r = NavmapViewSettings(2);
    r.display = MapFieldSet(r.display, kSelDataDisplay, 1);
    d().dataFieldCursor = 1;
  });
  keys({ui::KEY_SMALL_CW});
  EXPECT_EQ(DataFieldAt(2, 1), FLD_FUEL_REM);  // passes over "FUEL FLOW R"
}

// Item 22 as its publisher lays it out, 104 bytes: each quantity's five units and its valid word,
// the endurance as u16 hours, u8 minutes and a valid word. A field shows its own block while that
// block is valid; the hours are unsigned (the publisher stops them at 65535 h 59 min).
TEST_F(NavmapProcess, FuelFieldsReadEachBlockByItsOwnValidWord) {
  uint8_t fuel[104] = {}, fuelStore[104] = {};
  auto block = [&](uint32_t at, std::initializer_list<float> five, uint32_t valid) {
    uint32_t i = 0;
    for (float v : five) rt::wrF32(fuel, at + 4 * i++, v);
    rt::wrU32(fuel, at + 20, valid);
  };
  block(0, {30.0f, 24.98f, 113.56f, 201.3f, 91.31f}, 1);   // on board
  block(24, {-2.0f, -1.67f, -7.57f, -13.4f, -6.09f}, 0);    // left at the destination: none
  block(48, {12.0f, 9.99f, 45.42f, 80.5f, 36.52f}, 1);      // to the destination
  block(80, {4.5f, 3.75f, 17.03f, 30.2f, 13.70f}, 1);       // to the active waypoint
  rt::wrU16(fuel, 72, 65535);
  fuel[74] = 59;
  rt::wrU32(fuel, 76, 1);
  sched.runExclusive([&] {
    rt::ShareCommonData(rt::CD_FUEL, fuel, fuelStore, sizeof fuel, 0);
    rt::UpdateCommonData(rt::CD_FUEL);
  });
  ready();
  view2WithFields({FLD_FUEL_REM, FLD_BRG, FLD_FUEL_TO_WPT, FLD_ETE, FLD_FUEL_ENDUR, FLD_XTE});
  run(400);
  rt::Frame f = boxes();
  EXPECT_TRUE(sim::textOnScreen(f, "30.0")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, "4.5"));
  EXPECT_TRUE(sim::textOnScreen(f, "99:59")) << "65535 hours are the most the field shows, not a negative time";
  view2WithFields({FLD_DEST_FUEL_REM, FLD_BRG, FLD_FUEL_TO_DEST, FLD_ETE, FLD_FUEL_ENDUR, FLD_XTE});
  // In litres (fuel unit 2).
  sched.runExclusive([&] {
    sysMode[11] = 2;
    rt::UpdateCommonData(rt::CD_SYSMODE);
  });
  run(400);
  f = boxes();
  EXPECT_TRUE(sim::textOnScreen(f, "45.4")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, "-----.-")) << "a negative remainder is not valid";
  EXPECT_FALSE(sim::textOnScreen(f, "-7.6"));
}

TEST_F(NavmapProcess, StatusLabelsFollowThePositionSourceAndTheExecutive) {
  ready();
  auto map = [&] { return screen({gfx::CTX_MAP}); };
  run(200);
  EXPECT_TRUE(sim::textOnScreen(map(), "SIM"));
  setGps([](G& g) { g.setU32(G::kMode, rt::GPS_MODE_DEAD_RECKONING); });
  run(200);
  EXPECT_TRUE(sim::textOnScreen(map(), "DR"));
  EXPECT_FALSE(sim::textOnScreen(map(), "SIM"));
  setGps([](G& g) { g.setU32(G::kMode, rt::GPS_MODE_RECEIVER); });
  signal(NM_LOI_LABEL, {1, 0, 0, 0}, rt::kNavexeProcess);
  signal(NM_ALT_LABEL, {1, 0, 0, 0}, rt::kNavexeProcess);
  const char text[] = "Hold NOMAD";
  signal(NM_NAV_TEXT, std::vector<uint8_t>(text, text + sizeof text), rt::kNavexeProcess);
  run(200);
  const rt::Frame f = map();
  const auto loi = sim::findText(f, "LOI"), alt = sim::findText(f, "ALT");
  ASSERT_TRUE(loi && alt) << sim::describeScreenTexts(f);
  gfx::TextStyle label;
  label.font = 2;
  EXPECT_EQ(loi->x, 100);  // x 0 of the map, its bottom at y 162
  EXPECT_NEAR(loi->y, 162 - gfx::FontHeight(&label), 1);
  EXPECT_EQ(alt->x, 100);  // both at once: ALT above LOI
  EXPECT_LT(alt->y, loi->y);
  const auto nav = sim::findText(f, "Hold NOMAD");
  ASSERT_TRUE(nav);
  EXPECT_NEAR(nav->x + nav->width / 2, 100 + 110, 2);
  EXPECT_FALSE(sim::textOnScreen(f, "DR"));
}

TEST_F(NavmapProcess, TheMapTimerBoxShowsTheRunningTimer) {
  ready();
  auto timerBox = [&] { return screen({gfx::CTX_MAPTIMER}); };
  run(200);
  EXPECT_FALSE(gfx::CtxGet(gfx::CTX_MAPTIMER)->visible);
  sched.runExclusive([&] {
    rt::wrU16(timers, 0, 0);
    rt::wrU16(timers, 2, 5);
    rt::wrU16(timers, 4, 7);
    rt::wrU32(timers, 6, 1);
    rt::UpdateCommonData(rt::CD_TIMERS);
  });
  run(400);
  EXPECT_TRUE(sim::textOnScreen(timerBox(), "TMR"));
  EXPECT_TRUE(sim::textOnScreen(timerBox(), "05:07")) << sim::describeScreenTexts(timerBox());
  sched.runExclusive([&] {
    rt::wrU16(timers, 0, 2);
    rt::wrU16(timers, 2, 15);
    rt::UpdateCommonData(rt::CD_TIMERS);
  });
  run(400);
  EXPECT_TRUE(sim::textOnScreen(timerBox(), "02:15"));
  const std::filesystem::path dir = testsupport::TestOutputDir("navsim-map");
  EXPECT_EQ(sim::writeIndexedPng(dir / "map_timer.png", timerBox().data(), 320, 240, gfx::Palette()), "");
  // Blinking after a timer event, with the timer stopped: hidden first, then every other call.
  sched.runExclusive([&] {
    rt::wrU32(d().timers, 6, 0);
    d().mapTimerShown = 1;
    d().mapTimerBlinkOn = 0;
    MapTimerBoxDraw();
  });
  EXPECT_FALSE(gfx::CtxGet(gfx::CTX_MAPTIMER)->visible);
  sched.runExclusive([] { MapTimerBoxDraw(); });
  EXPECT_TRUE(gfx::CtxGet(gfx::CTX_MAPTIMER)->visible);
  sched.runExclusive([] { MapTimerBoxDraw(); });
  EXPECT_FALSE(gfx::CtxGet(gfx::CTX_MAPTIMER)->visible);
}

TEST_F(NavmapProcess, TheAssistMapTitleIsBoxedUnlessTheInformationPageStandsInTheRadioStack) {
  gfx::DrawContext ctx{};
  ASSERT_EQ(gfx::CtxAlloc(320, 240, &ctx), 1);
  auto title = [&](const char* text) {
    std::memset(ctx.draw, 0, 320 * 240);
    MapAssistTitle(&ctx, text);
    rt::Frame f;
    std::memcpy(f.data(), ctx.draw, f.size());
    return sim::findText(f, "A50nm");
  };
  d().InfoInRadioStack = 0;
  auto hit = title("A50nm");
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->boxed);
  EXPECT_EQ(hit->x + hit->width, 159);
  d().InfoInRadioStack = 1;
  hit = title("A50nm");
  ASSERT_TRUE(hit);
  EXPECT_FALSE(hit->boxed);
  EXPECT_FALSE(title(nullptr));
  EXPECT_FALSE(title(""));
  gfx::CtxFree(&ctx);
}

// ------------------------------------------------------------------ the map picture and its fields

TEST_F(NavmapProcess, TheFirstMapPageShowsItsTitleRangeCornerFieldsTrackBoxAndLabel) {
  ready();
  run(1000);
  const rt::Frame f = mapScreen("map1.png");
  // No route: distance, bearing and time blank; the ground speed from the fix; the magnetic
  // track in the box.
  for (const char* text : {"Map 1", "50nm", "DIST", "BRG", "GS", "ETE", "--.-", "---@", "120", "--:--", "87@", "SIM"})
    EXPECT_TRUE(sim::textOnScreen(f, text)) << text << "\n" << sim::describeScreenTexts(f);
  EXPECT_GT(d().redrawCount, 0u);

  // A route: distance 12.345 nm, magnetic bearing 123.4, 3599 s to go.
  setGuidance([](nav::GuidanceData& g) {
    g.setU16(nav::GuidanceData::kWptBearing, 1254);
    g.setU16(nav::GuidanceData::kWptBearingMag, 1234);
    g.setU32(nav::GuidanceData::kWptBearingValid, 1);
    g.setF32(nav::GuidanceData::kWptDist, 12.345f);
    g.setU32(nav::GuidanceData::kWptDistValid, 1);
    g.setU32(nav::GuidanceData::kTimeToGo, 3599);
  });
  run(400);
  const rt::Frame g = mapScreen("map1_route.png");
  for (const char* text : {"12.3", "123@", "59:59"})
    EXPECT_TRUE(sim::textOnScreen(g, text)) << text << "\n" << sim::describeScreenTexts(g);
  // A ground speed of exactly 5.4 kt blanks the speed and the time.
  setGps([](G& p) { p.setF32(G::kGroundSpeedKt, 5.4f); });
  const rt::Frame h = mapScreen();
  EXPECT_TRUE(sim::textOnScreen(h, "---")) << sim::describeScreenTexts(h);
  EXPECT_FALSE(sim::textOnScreen(h, "59:59"));
  EXPECT_TRUE(sim::textOnScreen(h, "12.3"));
}

TEST_F(NavmapProcess, WithoutAFixTheMapKeepsItsFrameAndTheLastAutomaticRange) {
  ready();
  // Automatic range (index 0) 30 nm from the waypoint: 40 x 0.75 = 30 is not above 30, so 50 nm.
  sched.runExclusive([&] {
    MapSettingsRecord& r = NavmapViewSettings(1);
    r.display = MapFieldSet(r.display, kRangeIndex, 0);
  });
  setGuidance([](nav::GuidanceData& g) { g.setF32(nav::GuidanceData::kWptDist, 30.0f); });
  run(400);
  EXPECT_STREQ(MapDrawStateGet().rangeText, "A50nm");
  EXPECT_TRUE(sim::textOnScreen(mapScreen(), "A50nm"));
  // The fix is lost and the waypoint comes near: the range stays, the box shows dashes.
  setGuidance([](nav::GuidanceData& g) { g.setF32(nav::GuidanceData::kWptDist, 0.0f); });
  setGps([](G& p) { p.setU32(G::kValid, 0); });
  run(400);
  EXPECT_STREQ(MapDrawStateGet().rangeText, "A50nm");
  const rt::Frame f = mapScreen("map1_nofix.png");
  EXPECT_TRUE(sim::textOnScreen(f, "Map 1")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, "---@"));
  // Back with a fix at the waypoint: the smallest range.
  setGps([](G& p) { p.setU32(G::kValid, 1); });
  run(400);
  EXPECT_STREQ(MapDrawStateGet().rangeText, "A0.25nm");
  EXPECT_DOUBLE_EQ(MapDrawStateGet().rangeNm, 0.25);
}

TEST_F(NavmapProcess, TheRangeComesFromTheTableOfTheDistanceUnit) {
  ready();
  struct Case {
    uint8_t units;
    uint8_t index;
    float distance;  // nm
    const char* text;
    double rangeNm;
  };
  const Case cases[] = {
      {0, 2, 0.0f, "0.5nm", 0.5},
      {0, 1, 0.0f, "0.25nm", 0.25},
      {0, 9, 0.0f, "10nm", 10.0},
      {2, 3, 0.0f, "1.5km", 1.5 / 1.852},
      {1, 14, 0.0f, "50sm", 50.0 / 1.150779356061},
      // Automatic at both ends of the table; 300 nm or more stays at the top step.
      {0, 20, 500.0f, "A300nm", 300.0},
      {0, 0, 3.0f, "A5nm", 5.0},             // 3 is not below 0.75 x 4
      {0, 0, 2.99f, "A4nm", 4.0},            // but 2.99 is
      {2, 0, 10.0f, "A30km", 30.0 / 1.852},  // 18.52 km: below 0.75 x 40, not below 0.75 x 20
      // A distance below zero still gives the smallest range, never the automatic entry.
      {0, 0, -5.0f, "A0.25nm", 0.25},
  };
  for (const Case& c : cases) {
    setUnits(c.units, 0);
    sched.runExclusive([&] {
      MapSettingsRecord& r = NavmapViewSettings(1);
      r.display = MapFieldSet(r.display, kRangeIndex, c.index);
    });
    setGuidance([&](nav::GuidanceData& g) { g.setF32(nav::GuidanceData::kWptDist, c.distance); });
    drainAll();
    run(400);
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(MapDrawStateGet().rangeText, c.text);
    EXPECT_NEAR(MapDrawStateGet().rangeNm, c.rangeNm, 1e-9);
    // The pan page and the map output hear the index used.
    const auto pan = take(kQueuePan, map::PAN_RANGE);
    ASSERT_FALSE(pan.empty());
    EXPECT_EQ(pan.back().bytes[10], MapDrawStateGet().indexUsed);
  }
  EXPECT_TRUE(sim::textOnScreen(mapScreen(), "A0.25nm"));
}

TEST_F(NavmapProcess, TheNavPageDrawsItsRoseAndFieldsAndNeverTheMapPicture) {
  ready();
  setGuidance([](nav::GuidanceData& g) {
    g.setU16(nav::GuidanceData::kDtk, 2000);
    g.setU16(nav::GuidanceData::kDtkMag, 1970);
    g.setU32(nav::GuidanceData::kDtkValid, 1);
  });
  keys({ui::KEY_NAV});
  run(400);
  const uint32_t pictures = d().redrawCount;
  run(2000);
  EXPECT_EQ(d().redrawCount, pictures);
  const rt::Frame f = mapScreen("nav_page.png");
  for (const char* text : {"TRK", "DTK", "197@", "DIST", "BRG", "GS", "ETE", "120", "SIM"})
    EXPECT_TRUE(sim::textOnScreen(f, text)) << text << "\n" << sim::describeScreenTexts(f);
  EXPECT_FALSE(sim::textOnScreen(f, "Map 1"));
  // The CDI on the radio, which sends no course: "CRS" and dashes.
  signal(NM_CDI_SOURCE, {1}, rt::kNavexeProcess);
  run(400);
  const rt::Frame g = mapScreen("nav_page_radio.png");
  EXPECT_TRUE(sim::textOnScreen(g, "CRS")) << sim::describeScreenTexts(g);
  EXPECT_FALSE(sim::textOnScreen(g, "DTK"));
  // Back to a map page: its title again, the corners drawn.
  keys({ui::KEY_MAP});
  run(400);
  const rt::Frame h = mapScreen();
  EXPECT_TRUE(sim::textOnScreen(h, "Map 1")) << sim::describeScreenTexts(h);
  EXPECT_TRUE(sim::textOnScreen(h, "DIST"));
}

TEST_F(NavmapProcess, TheAssistMapIsDrawnIntoTheAskingPagesContextWithItsOwnRange) {
  ready();
  std::vector<uint8_t> request(27, 0);
  rt::wrU32(request.data(), 0, gfx::CTX_INFOMAP);
  db::WptRec w{};
  w.lat = static_cast<int32_t>(47.0 / 180.0 * 2147483648.0);
  w.lon = static_cast<int32_t>(8.0 / 180.0 * 2147483648.0);
  std::memcpy(w.ident, "TEST", 4);
  db::WptRecPack(w, request.data() + 4);
  request[25] = 5;  // 2 nm
  const uint32_t before = d().redrawCount;
  signal(NM_ASSIST_REQUEST, request);
  EXPECT_EQ(d().redrawCount, before + 1);
  EXPECT_STREQ(MapDrawStateGet().rangeText, "2nm");
  EXPECT_NEAR(MapViewState().range, 2.0 * 1.24, 1e-9);
  EXPECT_DOUBLE_EQ(MapViewState().rotation, 0.0);
  rt::Frame f{};
  sched.runExclusive([&] {
    gfx::FbClear(0);
    gfx::FbBlitContext(gfx::CtxShow(gfx::CtxGet(gfx::CTX_INFOMAP)));
    std::memcpy(f.data(), gfx::FrameBuffer(), f.size());
  });
  for (const char* text : {"2nm", "TEST", "N"})
    EXPECT_TRUE(sim::textOnScreen(f, text)) << text << "\n" << sim::describeScreenTexts(f);
  // Above the "N" the north arrow: the glyph of character 132 (the symbol font's tenth),
  // right-aligned at 158 from row 15, in the text colour (11 - 3 + intensity); both on their shade
  // box (colour 9).
  sched.runExclusive([&] {
    const gfx::DrawContext* c = gfx::CtxGet(gfx::CTX_INFOMAP);
    const gfx::FontRecord& symbols = gfx::FontTable[7];
    const int k = 132 - 123, w = symbols.width[k], x0 = 158 - w;
    int cells = 0, drawn = 0;
    for (int j = 0; j < symbols.height; ++j)
      for (int i = 0; i < w; ++i) {
        const uint8_t v = symbols.bitmap[j * symbols.pitch + symbols.offset[k] + i];
        if (v < 2) continue;
        ++cells;
        if (c->shown[(15 + j) * c->width + x0 + i] == 8 + v) ++drawn;
      }
    EXPECT_GT(cells, 10);
    EXPECT_EQ(drawn, cells) << "the north arrow's pixels";
    const gfx::FontRecord& font8 = gfx::FontTable[8];
    const int n = 'N' - 33, nx0 = 158 - font8.width[n];
    int shade = 0;
    for (int j = 0; j < font8.height; ++j)
      for (int i = 0; i < font8.width[n]; ++i)
        if (c->shown[(35 + j) * c->width + nx0 + i] == 9) ++shade;
    EXPECT_GT(shade, font8.width[n] * font8.height / 3) << "the N on its box";
  });
  // The own page's range is not touched; the next own-page picture is its own again.
  run(400);
  EXPECT_EQ(d().MapAssist, 1);
  keys({ui::KEY_MAP});
  run(400);
  EXPECT_EQ(d().MapAssist, 0);
  EXPECT_STREQ(MapDrawStateGet().rangeText, "50nm");
}

// ------------------------------------------------------------------ the map menu and the knobs

using Labels = std::array<std::string, 5>;

class MapMenu : public NavmapProcess {
 protected:
  ui::MenuRecord record() {
    ui::MenuRecord r{};
    sched.runExclusive([&] { ui::MenuGet(&r); });
    return r;
  }
  Labels labels() {
    const ui::MenuRecord r = record();
    return {r.items[0], r.items[1], r.items[2], r.items[3], r.items[4]};
  }
  std::array<int, 5> flags() {
    const ui::MenuRecord r = record();
    return {r.flags[0], r.flags[1], r.flags[2], r.flags[3], r.flags[4]};
  }
  bool shown() { return record().shown != 0; }
  std::string stored(const char* key) { return profile.readString("Settings", key).value_or("(none)"); }
  uint32_t display(int view = 0) { return view ? NavmapViewSettings(view).display : NavmapViewSettings().display; }
  void setDisplay(int view, MapField f, uint32_t v) {
    sched.runExclusive([&] {
      MapSettingsRecord& r = NavmapViewSettings(view);
      r.display = MapFieldSet(r.display, f, v);
    });
  }
  // MENU unless the menu is open, then "More" until the page is reached.
  void openPage(int page) {
    if (d().menuPage == 0) keys({ui::KEY_ENTER});
    for (int i = 0; i < 4 && d().menuPage != page; ++i) keys({ui::KEY_LINE5});
    ASSERT_EQ(d().menuPage, page);
  }
};

TEST_F(MapMenu, MenuOpensTheLayerPagesAndStoresTheStatesWhenItCloses) {
  ready();
  EXPECT_FALSE(shown());
  setDisplay(1, kVorsDisplay, 2);
  keys({ui::KEY_ENTER});
  EXPECT_TRUE(shown());
  EXPECT_EQ(labels(), (Labels{"Airports", "VORs", "NDBs", "Intersects", "More"}));
  // The items' flags are the layer states: airports start at 1 and VORs were set to 2.
  EXPECT_EQ(flags(), (std::array<int, 5>{1, 2, 1, 1, 0}));
  EXPECT_TRUE(sim::textOnScreen(screen({gfx::CTX_RMENU}), "Intersects"));

  keys({ui::KEY_LINE1});
  EXPECT_EQ(MapFieldGet(display(1), kAirportsDisplay), 2u);
  EXPECT_EQ(record().flags[0], 2);
  EXPECT_NE(stored("MAP0AirportsDisplayState"), "2");  // stored only when the menu closes
  keys({ui::KEY_ENTER});
  EXPECT_FALSE(shown());
  EXPECT_EQ(d().menuPage, 0);
  EXPECT_EQ(d().MapActive, 2);
  EXPECT_EQ(stored("MAP0AirportsDisplayState"), "2");
  EXPECT_EQ(flags(), (std::array<int, 5>{0, 0, 0, 0, 0}));

  // Each layer key steps 0 -> 1 -> 2 -> 0, on both layer pages.
  struct Step {
    int page;
    uint8_t key;
    MapField field;
  } steps[] = {{1, ui::KEY_LINE2, kVorsDisplay},    {1, ui::KEY_LINE3, kNdbsDisplay},     {1, ui::KEY_LINE4, kIntersectsDisplay},
               {2, ui::KEY_LINE1, kUserWptsDisplay}, {2, ui::KEY_LINE2, kAirspaceDisplay}, {2, ui::KEY_LINE3, kLoAirwayDisplay},
               {2, ui::KEY_LINE4, kHiAirwayDisplay}};
  for (const Step& st : steps) {
    setDisplay(1, st.field, 0);
    openPage(st.page);
    for (uint32_t want : {1u, 2u, 0u}) {
      keys({st.key});
      EXPECT_EQ(MapFieldGet(display(1), st.field), want) << "page " << st.page << " key " << int(st.key);
    }
    keys({ui::KEY_ENTER});
  }
  // MENU opens the page it was closed on; the second page names the other layers.
  keys({ui::KEY_ENTER});
  EXPECT_EQ(d().menuPage, 2);
  EXPECT_EQ(labels(), (Labels{"User Wpts", "Airspace", "Lo Airway", "Hi Airway", "More"}));
  // Airways on the page slow the drawing once the picture is drawn.
  keys({ui::KEY_LINE3});
  run(400);
  EXPECT_EQ(d().drawPeriod, 1000u);
}

TEST_F(MapMenu, TheThirdPageOffersTheFlightPlanOffTheFirstMapAndTrafficOnlyWithASystem) {
  ready();
  openPage(3);
  EXPECT_EQ(labels(), (Labels{"", "Declutter", "", "", "More"}));
  const uint32_t before = display(1);
  keys({ui::KEY_LINE1, ui::KEY_LINE4});  // nothing stands there
  EXPECT_EQ(display(1), before);
  keys({ui::KEY_LINE2});
  EXPECT_EQ(MapFieldGet(display(1), kAutoDeclutterDisplay), 1 - MapFieldGet(before, kAutoDeclutterDisplay));
  EXPECT_EQ(record().flags[1], static_cast<int>(MapFieldGet(display(1), kAutoDeclutterDisplay)));

  // A traffic system reports: the item comes, and switching it tells the traffic page.
  signal(NM_TRAFFIC_STATUS, {0, 0, 0, 0});
  keys({ui::KEY_LINE5, ui::KEY_LINE5, ui::KEY_LINE5, ui::KEY_LINE5});  // round to page 3 again
  ASSERT_EQ(d().menuPage, 3);
  EXPECT_EQ(labels()[2], "Traffic");
  drainAll();
  const uint32_t traffic = MapFieldGet(display(1), kTrafficDisplay);
  keys({ui::KEY_LINE3});
  EXPECT_EQ(MapFieldGet(display(1), kTrafficDisplay), 1 - traffic);
  const auto told = take(kQueueTraffic, map::TR_MAP_TRAFFIC);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].u32(10), 1 - traffic);

  // Map 2 has the flight-plan item.
  keys({ui::KEY_ENTER, ui::KEY_LARGE_CW});
  ASSERT_EQ(d().mapView, 2);
  openPage(3);
  EXPECT_EQ(labels(), (Labels{"Flight Plan", "Declutter", "Traffic", "", "More"}));
  const uint32_t plan = MapFieldGet(display(2), kFlightPlanDisplay);
  keys({ui::KEY_LINE1});
  EXPECT_EQ(MapFieldGet(display(2), kFlightPlanDisplay), 1 - plan);
  EXPECT_EQ(record().flags[0], static_cast<int>(1 - plan));
}

TEST_F(MapMenu, NavDataAndSelDataShowTheBoxesAndStartTheSelection) {
  ready();
  // Map 1 with the transponder window standing: nothing on the fourth page but "Main".
  openPage(4);
  EXPECT_EQ(labels(), (Labels{"", "", "", "", "Main"}));
  keys({ui::KEY_LINE3, ui::KEY_LINE4});
  EXPECT_EQ(d().dataFieldCursor, 0);
  keys({ui::KEY_ENTER});

  keys({ui::KEY_LARGE_CW});
  ASSERT_EQ(d().mapView, 2);
  sched.runExclusive([] {
    for (int slot = 1; slot <= 6; ++slot) DataFieldPut(2, slot, FLD_GS);
    DataFieldPut(2, 1, FLD_ALT);
  });
  openPage(4);
  EXPECT_EQ(labels(), (Labels{"", "", "Nav Data", "", "Main"}));
  keys({ui::KEY_LINE3});
  EXPECT_EQ(MapFieldGet(display(2), kNavDataDisplay), 1u);
  EXPECT_TRUE(DataBoxShown(0) && DataBoxShown(1) && DataBoxShown(2));
  EXPECT_EQ(labels(), (Labels{"", "", "Nav Data", "Sel Data", "Main"}));
  EXPECT_EQ(record().flags[2], 1);
  EXPECT_TRUE(sim::textOnScreen(boxes(), "ALT"));

  // "Sel Data" puts the cursor on the first slot: the knobs now choose fields, not the range.
  const uint32_t range = MapFieldGet(display(2), kRangeIndex);
  keys({ui::KEY_LINE4});
  EXPECT_EQ(d().dataFieldCursor, 1);
  EXPECT_EQ(MapFieldGet(display(2), kSelDataDisplay), 1u);
  EXPECT_EQ(d().MapActive, 1);
  EXPECT_EQ(record().flags[3], 1);
  keys({ui::KEY_SMALL_CW});
  EXPECT_EQ(DataFieldAt(2, 1), FLD_BRG);
  EXPECT_EQ(MapFieldGet(display(2), kRangeIndex), range);
  // The menu stays while the cursor is set.
  run(25000);
  EXPECT_TRUE(shown());
  // "Sel Data" again ends it.
  keys({ui::KEY_LINE4});
  EXPECT_EQ(d().dataFieldCursor, 0);
  EXPECT_EQ(MapFieldGet(display(2), kSelDataDisplay), 0u);
  EXPECT_EQ(d().MapActive, 2);
  // "More" from the fourth page ends a selection and goes to the first page.
  keys({ui::KEY_LINE4, ui::KEY_LINE5});
  EXPECT_EQ(d().menuPage, 1);
  EXPECT_EQ(d().dataFieldCursor, 0);
  // "Nav Data" off hides the boxes.
  openPage(4);
  keys({ui::KEY_LINE3});
  EXPECT_EQ(MapFieldGet(display(2), kNavDataDisplay), 0u);
  EXPECT_FALSE(DataBoxShown(0) || DataBoxShown(1) || DataBoxShown(2));
  EXPECT_EQ(labels()[3], "");
  // Without the cursor the menu closes by itself 20 s after it was last shown, storing the state.
  run(19800);
  EXPECT_TRUE(shown());
  run(400);
  EXPECT_FALSE(shown());
  EXPECT_EQ(d().menuLastPage, 4);
  EXPECT_EQ(stored("MAP1NavDataDisplayState"), "0");

  // Map 1 without the transponder window: the selection starts on its one box, slot 6.
  keys({ui::KEY_LARGE_CCW});
  signal(NM_XPDR_WINDOW, {0, 0, 0, 0});
  openPage(4);
  EXPECT_EQ(labels(), (Labels{"", "", "", "Sel Data", "Main"}));
  keys({ui::KEY_LINE4});
  EXPECT_EQ(d().dataFieldCursor, 6);
  // MENU ends the selection and closes.
  keys({ui::KEY_ENTER});
  EXPECT_EQ(d().dataFieldCursor, 0);
  EXPECT_FALSE(shown());
  // On the NAV page MENU opens the fourth page, without "Main", and "More" stays there.
  keys({ui::KEY_NAV, ui::KEY_ENTER});
  EXPECT_EQ(d().menuPage, 4);
  EXPECT_EQ(labels()[4], "");
  keys({ui::KEY_LINE5});
  EXPECT_EQ(d().menuPage, 4);
}

TEST_F(MapMenu, TheLargeKnobStepsTheRangeAndTheSmallOneThePage) {
  ready();
  setGuidance([](nav::GuidanceData& g) { g.setF32(nav::GuidanceData::kWptDist, 0.0f); });
  struct Case {
    uint32_t from;
    uint8_t key;
    uint32_t to;
    const char* text;
  } cases[] = {
      {14, ui::KEY_SMALL_CCW, 13, "40nm"},   {14, ui::KEY_SMALL_CW, 15, "75nm"},     {6, ui::KEY_SMALL_CW5, 11, "20nm"},    {18, ui::KEY_SMALL_CW5, 20, "A0.25nm"},
      {20, ui::KEY_SMALL_CW, 20, "A0.25nm"}, {0, ui::KEY_SMALL_CCW, 0, "A0.25nm"}, {3, ui::KEY_SMALL_CCW5, 0, "A0.25nm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
    setDisplay(1, kRangeIndex, c.from);
    keys({c.key});
    EXPECT_EQ(MapFieldGet(display(1), kRangeIndex), c.to);
    EXPECT_EQ(stored("MAP0RangeIndex"), std::to_string(c.to));
    EXPECT_STREQ(MapDrawStateGet().rangeText, c.text);  // drawn at once
  }
  // The automatic range is written in its own colour.
  const auto hit = sim::findText(mapScreen("map1_auto_range.png"), "A0.25nm");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->colour, 247);

  // The large knob changes the page and closes the menu, storing what it set.
  keys({ui::KEY_ENTER, ui::KEY_LINE2});
  keys({ui::KEY_LARGE_CCW});
  EXPECT_EQ(d().mapView, 1);  // nothing before map 1
  EXPECT_TRUE(shown());
  keys({ui::KEY_LARGE_CW});
  EXPECT_EQ(d().mapView, 2);
  EXPECT_FALSE(shown());
  EXPECT_NE(stored("MAP0VORsDisplayState"), "1");
  EXPECT_TRUE(sim::textOnScreen(mapScreen(), "Map 2"));
  keys({ui::KEY_LARGE_CW5, ui::KEY_LARGE_CW5, ui::KEY_LARGE_CW5});
  EXPECT_EQ(d().mapView, 4);  // nothing after map 4
  keys({ui::KEY_LARGE_CCW5});
  EXPECT_EQ(d().mapView, 3);
  // Each page has its own range.
  setDisplay(3, kRangeIndex, 9);
  keys({ui::KEY_SMALL_CCW});
  EXPECT_EQ(MapFieldGet(display(3), kRangeIndex), 8u);
  EXPECT_EQ(MapFieldGet(display(1), kRangeIndex), 0u);
  // On the NAV page neither knob does anything.
  keys({ui::KEY_NAV});
  const uint32_t nav = display(kNavView);
  keys({ui::KEY_SMALL_CW, ui::KEY_SMALL_CCW5, ui::KEY_LARGE_CCW, ui::KEY_LARGE_CW});
  EXPECT_EQ(d().mapView, kNavView);
  EXPECT_EQ(display(kNavView), nav);
}

}  // namespace
