// The map pan page over the sample database, alone with the queues of the processes it talks to:
// the pan point moved by the knobs, the range cursor and the range ladders, the page without a
// position, the nearest waypoints at equal distance and "NEXT", and the hand-over of the waypoint
// and the pan point to the other pages.
#include "map/p_pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/ident_search.h"
#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/p_navmap.h"
#include "runtime/g2_timer.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "support/sample_db.h"
#include "support/test_output.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace {

using namespace map;
using G = rt::GpsData;

constexpr double kPi = 3.14159265358979323846;
constexpr double kSemiPerDeg = 2147483648.0 / 180.0;

db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::lround(deg * kSemiPerDeg)); }
double degrees(db::Semicircles s) { return s / kSemiPerDeg; }

// Great-circle distance (nm) and initial course (degrees) by the haversine formula on a sphere
// of 1 nm per arc minute: an independent check of the pan steps (which go on the ellipsoid).
void haversine(double lat1, double lon1, double lat2, double lon2, double* nm, double* course) {
  const double p1 = lat1 * kPi / 180, p2 = lat2 * kPi / 180, dl = (lon2 - lon1) * kPi / 180;
  const double a = std::pow(std::sin((p2 - p1) / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
  *nm = 2 * std::asin(std::sqrt(a)) * 180 / kPi * 60;
  *course = std::fmod(std::atan2(std::sin(dl) * std::cos(p2),
                                 std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)) *
                              180 / kPi +
                          360,
                      360);
}

struct Sent {
  uint32_t number;
  std::vector<uint8_t> bytes;  // from byte 10
};

void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }

class PanPage : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleDatabaseTest::SetUp());
    if (IsSkipped()) return;
    rt::fsSetDirectories(std::filesystem::path(::testing::TempDir()), NAVSIM_TEST_DATA_DIR);
    gfx::SymbolsReset();
    gfx::LoadNavSymbols();
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    ui::MenuReset();
    AirspaceReset();
    MapNearbyReset();
    NavmapReset();
    MapLockReset();
    Navmap().mapView = 1;
    PanReset();
    rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore.b, G::kBytes, 0);
    rt::ShareCommonData(rt::CD_NAV, nav.b, navStore.b, sizeof nav.b, 0);
    rt::ShareCommonData(rt::CD_SYSMODE, sysMode, sysModeStore, sizeof sysMode, 0);
    for (rt::ProcessId p : {rt::kPanProcess, rt::kUiMainProcess, rt::kKeyProcess, rt::kDirectProcess, rt::kInfoProcess, rt::kUserwpProcess})
      rt::osQueueCreate("rx", rt::processQueue(p), 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    rt::osQueueCreate("timer", rt::kTimerQueueId, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    setPosition(47.0, 8.0);
    PanProcCreate();
    pump();
    send(PAN_DB_READY, {1, 0, 0, 0});
    ASSERT_EQ(Pan().state, PAN_ST_HIDDEN);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    for (rt::ProcessId p : {rt::kPanProcess, rt::kUiMainProcess, rt::kKeyProcess, rt::kDirectProcess, rt::kInfoProcess, rt::kUserwpProcess})
      rt::osQueueDrain(rt::processQueue(p), freeBlock);
    rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
    rt::sdlReset();
    PanReset();
    ui::EnterWptReset();
    MapNearbyReset();
    AirspaceReset();
    NavmapReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    gfx::SymbolsReset();
    rt::fsSetDirectories({}, {});
    SampleDatabaseTest::TearDown();
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // ---- input
  void setPosition(double lat, double lon, bool valid = true) {
    gps.setU32(G::kValid, valid ? 1 : 0);
    gps.setI32(G::kLat, semis(lat));
    gps.setI32(G::kLon, semis(lon));
    rt::UpdateCommonData(rt::CD_GPS);
  }
  void setUnit(uint8_t unit) {
    sysMode[8] = unit;
    rt::UpdateCommonData(rt::CD_SYSMODE);
  }
  void pump() {
    rt::QWord word = 0;
    while (rt::osQueueReceive(rt::processQueue(rt::kPanProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
      rt::sdlProcessDispatch(PanProc(), reinterpret_cast<uint8_t*>(word));
  }
  void send(uint32_t number, std::vector<uint8_t> payload, rt::ProcessId from = rt::kNavmapProcess) {
    uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
    std::copy(payload.begin(), payload.end(), s + 10);
    rt::g2s_output(number, from, rt::kPanProcess, s);
    pump();
  }
  void key(uint8_t k) { send(PAN_KEY, {k}, rt::kUiMainProcess); }
  // The map page's range index (1..19) and its track (map rotation and heading).
  void mapRange(uint8_t index) { send(PAN_RANGE, {index}); }
  void mapTrack(float rotation, float heading) {
    std::vector<uint8_t> p(8);
    rt::wrF32(p.data(), 0, rotation);
    rt::wrF32(p.data(), 4, heading);
    send(PAN_TRACK, p);
  }
  // The redraw timer's expiry, as the timer service delivers it.
  void tick() {
    rt::TimerHandle* t = rt::sdlTimerHandle(PanProc(), PAN_T_REDRAW);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->active, 1u) << "the redraw timer runs while the page is shown";
    std::vector<uint8_t> p(4);
    rt::wrU32(p.data(), 0, t->sequence);
    send(PAN_T_REDRAW, p, 0);
  }
  void open() {
    key(ui::KEY_PAN);
    ASSERT_EQ(Pan().state, PAN_ST_SHOWN);
  }
  void panTo(double lat, double lon) {
    Pan().panLat = semis(lat);
    Pan().panLon = semis(lon);
    tick();
  }

  // ---- output
  static std::vector<Sent> sent(rt::ProcessId to) {
    std::vector<Sent> out;
    rt::QWord word = 0;
    while (rt::osQueueReceive(rt::processQueue(to), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
      auto* s = reinterpret_cast<uint8_t*>(word);
      out.push_back({rt::sigNumber(s), std::vector<uint8_t>(s + 10, s + rt::g2s_size(s))});
      rt::g2s_free(s);
    }
    return out;
  }
  // The pan window as the screen shows it; written out as a PNG to look at.
  static rt::Frame screen(const char* png = nullptr) {
    rt::Frame f{};
    gfx::FbClear(0);
    gfx::FbBlitContext(gfx::CtxGet(gfx::CTX_PAN));
    std::memcpy(f.data(), gfx::FrameBuffer(), f.size());
    if (png) {
      const auto dir = testsupport::TestOutputDir("pan");
      EXPECT_EQ(sim::writeIndexedPng(dir / png, f.data(), rt::kScreenWidth, rt::kScreenHeight, gfx::Palette()), "");
    }
    return f;
  }
  static bool onScreen(const char* text) { return sim::textOnScreen(screen(), text); }
  static std::string texts() { return sim::describeScreenTexts(screen()); }

  G gps{}, gpsStore{};
  rt::NavData nav{}, navStore{};
  uint8_t sysMode[36] = {}, sysModeStore[36] = {};
};

TEST_F(PanPage, OpensOnTheAircraftAndTheKnobsMoveThePanPointByAShareOfTheRange) {
  mapRange(19);  // 300 nm
  open();
  EXPECT_EQ(Pan().panLat, semis(47.0));
  EXPECT_EQ(Pan().panLon, semis(8.0));
  EXPECT_DOUBLE_EQ(Pan().displayRange, 300.0);
  EXPECT_TRUE(onScreen("300nm")) << texts();
  EXPECT_TRUE(onScreen("47&00.00'N")) << texts();
  EXPECT_TRUE(onScreen("008&00.00'E")) << texts();

  struct Step {
    uint8_t key;
    double nm, course;
  };
  // North up: the far steps are three tenths of 300 nm, the near ones a twentieth.
  for (const Step& s : {Step{ui::KEY_SMALL_CW5, 90, 0}, Step{ui::KEY_SMALL_CCW5, 90, 180}, Step{ui::KEY_SMALL_CW, 15, 0}, Step{ui::KEY_SMALL_CCW, 15, 180},
                        Step{ui::KEY_LARGE_CW5, 90, 90}, Step{ui::KEY_LARGE_CCW5, 90, 270}, Step{ui::KEY_LARGE_CW, 15, 90},
                        Step{ui::KEY_LARGE_CCW, 15, 270}}) {
    Pan().panLat = semis(47.0);
    Pan().panLon = semis(8.0);
    key(s.key);
    double nm = 0, course = 0;
    haversine(47.0, 8.0, degrees(Pan().panLat), degrees(Pan().panLon), &nm, &course);
    EXPECT_NEAR(nm, s.nm, s.nm * 0.005) << int(s.key);  // sphere against ellipsoid
    EXPECT_NEAR(std::remainder(course - s.course, 360.0), 0.0, 0.5) << int(s.key);
  }
  // The steps turn with the map: track 90 up, "north" on the knob goes east.
  mapTrack(90.0f, 88.0f);
  Pan().panLat = semis(47.0);
  Pan().panLon = semis(8.0);
  key(ui::KEY_SMALL_CW5);
  double nm = 0, course = 0;
  haversine(47.0, 8.0, degrees(Pan().panLat), degrees(Pan().panLon), &nm, &course);
  EXPECT_NEAR(nm, 90.0, 0.5);
  EXPECT_NEAR(course, 90.0, 1.0);
  // The picture follows at the next tick: the new position, and the bearing and distance from the
  // aircraft (magnetic, under 8 degrees of east variation here).
  tick();
  EXPECT_FALSE(onScreen("47&00.00'N")) << texts();
  char distance[16];
  std::snprintf(distance, sizeof distance, "%.1f", nm);
  EXPECT_TRUE(onScreen(distance)) << texts();
}

TEST_F(PanPage, ThePanPointStopsAtEightyDegrees) {
  mapRange(19);
  setPosition(79.5, 20.0);
  open();
  key(ui::KEY_SMALL_CW5);
  EXPECT_EQ(Pan().panLat, kPanLatLimit);
  key(ui::KEY_SMALL_CW5);
  EXPECT_EQ(Pan().panLat, kPanLatLimit);
  EXPECT_NEAR(degrees(Pan().panLat), 80.0, 1e-6);
  setPosition(-79.9, 20.0);
  Pan().panLat = semis(-79.9);
  key(ui::KEY_SMALL_CCW5);
  EXPECT_EQ(Pan().panLat, -kPanLatLimit);
}

TEST_F(PanPage, TheRangeCursorStepsTheLaddersWithinTheirEnds) {
  mapRange(1);  // index 0
  open();
  key(ui::KEY_LINE1);
  EXPECT_EQ(Pan().cursorMode, 1u);
  tick();
  const auto boxed = sim::findText(screen(), "0.25nm");
  ASSERT_TRUE(boxed) << texts();
  EXPECT_TRUE(boxed->boxed) << "the range is inverted while the cursor is on it";
  const db::Semicircles lat = Pan().panLat;
  key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(Pan().rangeIndex, 0);
  key(ui::KEY_LARGE_CCW5);  // the side knob changes nothing
  EXPECT_EQ(Pan().panLat, lat);
  for (int i = 0; i < 20; ++i) key(ui::KEY_SMALL_CW5);
  EXPECT_EQ(Pan().rangeIndex, 18);
  EXPECT_DOUBLE_EQ(Pan().displayRange, 300.0);
  // Kilometres: the km ladder, the nm ladder for the projection.
  setUnit(2);
  struct Case {
    int32_t index;
    double km, nm;
    const char* text;
  };
  for (const Case& c : {Case{3, 1.5, 0.75, "1.50km"}, Case{1, 0.5, 0.25, "0.5km"}, Case{19, 550, 300, "550km"}}) {
    key(ui::KEY_DTO);
    mapRange(static_cast<uint8_t>(c.index));
    open();
    EXPECT_DOUBLE_EQ(Pan().displayRange, c.km);
    EXPECT_DOUBLE_EQ(Pan().projectionRange, c.nm);
    tick();
    EXPECT_TRUE(sim::textOnScreen(screen((std::string("pan_") + c.text + ".png").c_str()), c.text)) << texts();
  }
  // The cursor off again: the knobs move the pan point.
  key(ui::KEY_LINE1);
  EXPECT_EQ(Pan().cursorMode, 0u);
  key(ui::KEY_SMALL_CW);
  EXPECT_GT(Pan().panLat, lat);
}

TEST_F(PanPage, WithoutAPositionOnlyTheRangeWorks) {
  setPosition(47.0, 8.0, false);
  mapRange(14);
  open();
  EXPECT_TRUE(sim::textOnScreen(screen("pan_no_fix.png"), "NO POSITION FIX")) << texts();
  key(ui::KEY_SMALL_CW5);
  EXPECT_EQ(Pan().panLat, 0);
  key(ui::KEY_MARK);
  EXPECT_TRUE(sent(rt::kUserwpProcess).empty());
  key(ui::KEY_DTO);
  EXPECT_TRUE(sent(rt::kDirectProcess).empty()) << "no waypoint to hand over";
  open();
  key(ui::KEY_LINE1);
  key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(Pan().rangeIndex, 12);
  // The first fix centres the page that opened without one.
  setPosition(46.5, 7.5);
  tick();
  EXPECT_EQ(Pan().panLat, semis(46.5));
  EXPECT_FALSE(onScreen("NO POSITION FIX")) << texts();
}

TEST_F(PanPage, DistanceAndBearingTexts) {
  struct Dist {
    double nm;
    uint8_t unit;
    const char* text;
  };
  char t[24];
  for (const Dist& c : {Dist{10.0, 0, "10.0"}, Dist{10.0, 1, "11.5"}, Dist{10.0, 2, "18.5"}, Dist{0.004, 0, "0.0"}}) {
    PanDistanceText(c.nm, c.unit, t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.nm << " " << int(c.unit);
  }
  struct Brg {
    double nm;
    int32_t deg;
    const char* text;
  };
  for (const Brg& c : {Brg{0.004, 123, "---"}, Brg{0.01, 5, "005&"}, Brg{12, -5, "355&"}, Brg{12, 360, "000&"}}) {
    PanBearingText(c.nm, c.deg, t, sizeof t);
    EXPECT_STREQ(t, c.text) << c.nm << " " << c.deg;
  }
  // On the page: the pan point on the aircraft shows no bearing.
  open();
  EXPECT_TRUE(onScreen("---")) << texts();
}

TEST_F(PanPage, EqualDistancesKeepEveryTypeAndNextCyclesThem) {
  // The NDB AVI and the intersection AVINB lie within a tenth of a mile of each other.
  db::DbKey ndb = 0;
  ASSERT_TRUE(db::FindWptNear("AVI", db::WPT_NDB, semis(45.924444), semis(12.428611), &ndb));
  db::Semicircles lat = 0, lon = 0;
  db::GetWptPos(&ndb, &lat, &lon);
  setPosition(45.9, 12.4);
  mapRange(5);  // 2 nm
  open();
  Pan().panLat = lat;
  Pan().panLon = lon;
  sent(rt::kKeyProcess);
  tick();
  ASSERT_EQ(Pan().candidateCount, 2u);
  auto keys = sent(rt::kKeyProcess);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].bytes[0], 1);        // slot 1
  EXPECT_EQ(keys[0].bytes[1], ui::KEY_NEXT);  // active
  EXPECT_EQ(keys[0].bytes[2], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(keys[0].bytes.data() + 3), "NEXT");
  // Slot order: the intersection before the NDB; "NEXT" goes 1, 2, 1.
  EXPECT_EQ(Pan().current.type, db::WPT_INTERSECTION);
  EXPECT_STREQ(Pan().current.ident, "AVINB ");  // blank-padded as the records give it
  key(ui::KEY_NEXT);
  tick();
  EXPECT_EQ(Pan().currentCandidate, 2);
  EXPECT_EQ(Pan().current.type, db::WPT_NDB);
  EXPECT_EQ(Pan().current.key, ndb);
  key(ui::KEY_NEXT);
  tick();
  EXPECT_EQ(Pan().currentCandidate, 1);
  EXPECT_STREQ(Pan().current.ident, "AVINB ");  // blank-padded as the records give it
  EXPECT_TRUE(sent(rt::kKeyProcess).empty()) << "the soft key is sent again only when it changes";

  // On the VOR KLO only the VOR is that near, and "NEXT" is sent blank.
  Pan().panLat = semis(47.457139);
  Pan().panLon = semis(8.545583);
  tick();
  EXPECT_EQ(Pan().candidateCount, 1u);
  keys = sent(rt::kKeyProcess);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].bytes[1], ui::KEY_NONE);
  EXPECT_EQ(keys[0].bytes[2], 3);
  key(ui::KEY_NEXT);
  EXPECT_EQ(Pan().currentCandidate, 1);
  // Every candidate lies within the display range.
  for (int i = 0; i < kPanCandidateSlots; ++i)
    if (Pan().candidateFlags[i]) {
      EXPECT_LE(Pan().candidates[i].distance, 20u);
    }
}

TEST_F(PanPage, NothingBeyondTheRangeIsNamed) {
  // 0.25 nm: a search radius of 1 nm. 5 nm north of the NDB AVI lies nothing that near.
  mapRange(1);
  setPosition(45.9, 12.4);
  open();
  panTo(45.924444 + 5.0 / 60.0, 12.428611);
  for (int i = 0; i < kPanCandidateSlots; ++i)
    if (Pan().candidateFlags[i]) {
      EXPECT_LE(Pan().candidates[i].distance, 10u) << i;
    }
}

TEST_F(PanPage, TheWaypointAndThePanPointAreHandedOver) {
  db::DbKey ndb = 0;
  ASSERT_TRUE(db::FindWptNear("AVI", db::WPT_NDB, semis(45.924444), semis(12.428611), &ndb));
  setPosition(45.9, 12.4);
  mapRange(5);
  open();
  db::GetWptPos(&ndb, &Pan().panLat, &Pan().panLon);
  tick();
  key(ui::KEY_NEXT);
  tick();
  ASSERT_EQ(Pan().current.key, ndb);
  sent(rt::kUiMainProcess);
  // MRK: the pan point to the user waypoint page, and its mode.
  key(ui::KEY_MARK);
  auto u = sent(rt::kUserwpProcess);
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].number, rt::UWS_PAN_POSITION);
  ASSERT_EQ(u[0].bytes.size(), 8u);
  EXPECT_EQ(static_cast<db::Semicircles>(rt::rdU32(u[0].bytes.data(), 0)), Pan().panLat);
  EXPECT_EQ(static_cast<db::Semicircles>(rt::rdU32(u[0].bytes.data(), 4)), Pan().panLon);
  auto m = sent(rt::kUiMainProcess);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].bytes, std::vector<uint8_t>{kPanModeUserWpt});
  // INFO: the waypoint to the information page; the page stays under it and comes back.
  key(ui::KEY_INFO);
  EXPECT_EQ(Pan().state, PAN_ST_UNDER_INFO);
  auto i = sent(rt::kInfoProcess);
  ASSERT_EQ(i.size(), 1u);
  EXPECT_EQ(i[0].number, rt::IFS_WAYPOINT);
  ASSERT_EQ(i[0].bytes.size(), 25u);
  const db::WptRec w = db::WptRecUnpack(i[0].bytes.data());
  EXPECT_EQ(w.key, ndb);
  EXPECT_EQ(w.type, db::WPT_NDB);
  EXPECT_STREQ(w.ident, "AVI   ");
  EXPECT_EQ(rt::rdU32(i[0].bytes.data(), 21), 0u);
  EXPECT_EQ(sent(rt::kUiMainProcess)[0].bytes, std::vector<uint8_t>{kPanModeInfo});
  key(ui::KEY_INFO);
  EXPECT_EQ(Pan().state, PAN_ST_UNDER_INFO);
  key(ui::KEY_PAN);
  EXPECT_EQ(Pan().state, PAN_ST_SHOWN);
  // DTO: the same waypoint to the Direct-To page, which takes the screen.
  key(ui::KEY_DTO);
  EXPECT_EQ(Pan().state, PAN_ST_HIDDEN);
  auto t = sent(rt::kDirectProcess);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(db::WptRecUnpack(t[0].bytes.data()).key, ndb);
  EXPECT_EQ(sent(rt::kUiMainProcess)[0].bytes, std::vector<uint8_t>{kPanModeDirect});
}

TEST_F(PanPage, TheMapAsksForARecentreAndAPageKeyLeaves) {
  open();
  key(ui::KEY_SMALL_CW);
  key(ui::KEY_LINE1);
  key(ui::KEY_CRSR);  // back to the map
  auto m = sent(rt::kUiMainProcess);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].bytes, std::vector<uint8_t>{kPanModeMap});
  key(ui::KEY_MAP);  // MAP: a mode key hides the page
  EXPECT_EQ(Pan().state, PAN_ST_HIDDEN);
  // Reopened without a request: where it was, the cursor as it was.
  setPosition(46.0, 7.0);
  open();
  EXPECT_GT(Pan().panLat, semis(47.0));
  EXPECT_EQ(Pan().cursorMode, 1u);
  key(ui::KEY_MAP);
  send(PAN_RECENTRE, {});
  open();
  EXPECT_EQ(Pan().panLat, semis(46.0));
  EXPECT_EQ(Pan().panLon, semis(7.0));
  EXPECT_EQ(Pan().cursorMode, 0u);
  // A radio window keeps the range cursor for the page's return.
  key(ui::KEY_LINE1);
  key(ui::KEY_COM);
  EXPECT_EQ(Pan().cursorMode, 0u);
  key(ui::KEY_PAN);
  EXPECT_EQ(Pan().cursorMode, 1u);
  EXPECT_EQ(Pan().radioWindow, 0u);
  // Left while a window covered it, the page opens again uncovered.
  key(ui::KEY_VOR);
  key(ui::KEY_MAP);
  open();
  EXPECT_EQ(Pan().radioWindow, 0u);
}

}  // namespace
