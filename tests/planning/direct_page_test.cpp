// The Direct-To page's process over the sample database and the unit's own flight-plan manager:
// the page gets its signals as its task would (start, database ready, keys, hand-overs, timer
// expiries) and its picture, soft keys, page requests, cross-link signals and the plans it leaves
// behind are read back.
#include "planning/direct_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/geodesic_reference.h"
#include "database/magvar.h"
#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "flightplan/fp_page_fixture.h"
#include "flightplan/hrzcom_hold.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "runtime/g2_timer.h"
#include "runtime/port/key_panel.h"
#include "runtime/process_ids.h"
#include "runtime/sysmode.h"
#include "ui/ident_entry.h"
#include "ui/map_picture.h"
#include "ui/p_key.h"

namespace {

using namespace planning;

// 2^31 semicircles make 180 degrees, so 2^30 comes out as 90.0 and a negative value stays negative
// (south or west).
double degrees(db::Semicircles s) { return s * (180.0 / 2147483648.0); }
// The inverse of degrees(). It rounds to the nearest unit rather than cutting off, so 90.0 gives
// exactly 2^30 and a round trip does not drift towards zero.
db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::llround(deg * 2147483648.0 / 180.0)); }

// One soft-key signal as the key process would get it. softKeys() fills the fields from bytes 10,
// 11 and 12 of the signal and takes the label from the text at byte 13.
struct SoftKey {
  int slot, key, flag;
  std::string label;
  // Memberwise equality lets a test compare a whole std::vector of keys at once, order included.
  bool operator==(const SoftKey&) const = default;
};
// Lets gtest print the keys field by field when such a comparison fails.
std::ostream& operator<<(std::ostream& os, const SoftKey& k) {
  return os << "{" << k.slot << "," << k.key << "," << k.flag << ",\"" << k.label << "\"}";
}

// What the map routines were asked to draw (the stand-ins replaced for the test).
struct MapCalls {
  // The lambdas installed in SetUp write here. Values are overwritten by later calls while the
  // counters add up, so after two lines have been drawn `lines` is 2 and lineLat2/lineLon2 hold
  // the end of the second one.
  double scaleRange = 0;
  int lines = 0;
  db::Semicircles lineLat2 = 0, lineLon2 = 0;
  int holds = 0;
  float holdCourse = 0, holdPixels = 0;
  uint32_t holdLeft = 0;
} mapCalls;

// Runs the page without its task: signals are dispatched straight into its process, and what it
// sends stays in the queues of the receiving processes until a test takes it out. Timers do not
// run out by themselves here, a test makes them expire with expire().
class DirectPageTest : public fptest::FpPageFixture {
 protected:
  // Called by the base fixture's set-up. The queues have to exist before SetUp creates the page,
  // because the page's start signal arrives through one of them and its output is read back from
  // the others.
  void services() override {
    FpPageFixture::services();
    for (rt::ProcessId p : {rt::kKeyProcess, rt::kUiMainProcess, rt::kInfoProcess, rt::kHrzcomProcess, rt::kDirectProcess}) openQueue(p, 400);
    // Messages of this queue are one word, a pointer to a signal, which is what drainTimers()
    // receives and frees.
    rt::osQueueCreate("G2_Timer", rt::kTimerQueueId, 400, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    // Registers the radio block without publishing it. ObsNeedsAFreshOBSInput relies on that:
    // until a test calls UpdateCommonData the page must find no NAV radio data at all.
    rt::ShareCommonData(rt::CD_NAV_RADIO, navRadio, navRadioStore, sizeof navRadio, 2000);
  }
  void SetUp() override {
    FpPageFixture::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be checked here before the rest builds on services that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    rt::SysModeInit(&sysMode);
    ui::EnterWptReset();
    ui::MapPictureReset();
    // mapCalls lives at file level and outlasts the fixture, so counts from the previous test
    // would otherwise be added to this one's.
    mapCalls = {};
    ui::MapPictureHooks h;
    // The hooks capture nothing and report through mapCalls. Only the arguments that some test
    // checks are kept.
    h.setScale = [](db::Semicircles, double range, float) { mapCalls.scaleRange = range; };
    h.drawLatLonLine = [](gfx::DrawContext*, db::Semicircles, db::Semicircles, db::Semicircles lat2,
                          db::Semicircles lon2, gfx::DrawStyle) {
      ++mapCalls.lines;
      mapCalls.lineLat2 = lat2;
      mapCalls.lineLon2 = lon2;
    };
    h.drawHoldPattern = [](gfx::DrawContext*, int32_t, int32_t, float course, float pixels, uint32_t left,
                           gfx::DrawStyle) {
      ++mapCalls.holds;
      mapCalls.holdCourse = course;
      mapCalls.holdPixels = pixels;
      mapCalls.holdLeft = left;
    };
    // The hooks go in after MapPictureReset and before the page exists, so that even its first
    // drawing is recorded.
    ui::MapPictureSetHooks(h);
    // Order matters: clear the page's state, create its process, then serve the start signal,
    // which leaves it in DS_WAIT_DB. The database signal after that brings it to DS_HIDDEN, the
    // state from which the tests open it.
    DirectPageReset();
    DirectProcCreate();
    serveOwnQueue();  // the start signal
    signal(DTS_DB_READY, {1, 0, 0, 0});
    lszh = wpt("LSZH", db::WPT_AIRPORT);
    lsgg = wpt("LSGG", db::WPT_AIRPORT);
    zue = wpt("ZUE", db::WPT_VOR);
    hoc = wpt("HOC", db::WPT_VOR);
    tra = wpt("TRA", db::WPT_VOR);
    // Gives the tests a valid position by default. Those that need another one, or none, call
    // aircraftFrom() or noPosition() before the key that depends on it.
    aircraftAt(47.30, 8.30);
  }
  void TearDown() override {
    // Timer messages still queued are allocated signals, so they are freed while the queue and the
    // signal pool are still in place.
    drainTimers();
    DirectPageReset();
    ui::MapPictureReset();
    ui::EnterWptReset();
    rt::SysModeReset();
    // A direct-to leaves this global at 1, since no cross-link runs here to release it. Without
    // the reset, WithoutAPositionNothingIsFlownAndOnlyClrRemovesTheBox could find it set by an
    // earlier test.
    fp::HrzComHold = 0;
    gfx::ContextsReset();
    FpPageFixture::TearDown();
  }

  // ---------------------------------------------------------------- the page's signals
  static DirectPageState& d() { return DirectPage(); }
  // Hands the signal to the page at once, bypassing its queue. The caller must not touch the
  // signal afterwards: the process may have released it or put it on its save list.
  static void dispatch(uint8_t* s) { rt::sdlProcessDispatch(DirectProc(), s); }
  // Dispatches whatever is waiting in the page's own queue and returns as soon as it is empty.
  // OS_NO_SUSPEND is needed because there is no other task that could wake a waiting receive.
  static void serveOwnQueue() {
    rt::QWord w = 0;
    while (rt::osQueueReceive(rt::processQueue(rt::kDirectProcess), 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
      dispatch(reinterpret_cast<uint8_t*>(w));
  }
  // Builds a signal as a sender would: the header, with the signal number at byte 4, followed
  // directly by the payload. An empty payload skips the copy, as the data pointer of an empty
  // vector may be null.
  static void signal(uint32_t number, const std::vector<uint8_t>& payload = {}) {
    uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(rt::kSignalHeader + payload.size()));
    rt::wrU32(s, 4, number);
    if (!payload.empty()) std::memcpy(s + rt::kSignalHeader, payload.data(), payload.size());
    dispatch(s);
  }
  static void key(uint8_t k) { signal(DTS_KEY, {k}); }
  static void keys(std::initializer_list<uint8_t> ks) {
    for (uint8_t k : ks) key(k);
  }
  // Throws away expiries nobody serves, freeing the signal behind each word.
  static void drainTimers() {
    rt::QWord w = 0;
    while (rt::osQueueReceive(rt::kTimerQueueId, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
      rt::g2s_free(reinterpret_cast<uint8_t*>(w));
  }
  // The expiry of a running timer of the page; false when it is not running.
  static bool expire(uint32_t timer) {
    // Older timer messages are dropped first, so the expiry built below is the one that counts.
    drainTimers();
    rt::TimerHandle* h = rt::sdlTimerHandle(DirectProc(), timer);
    // An unknown or stopped timer sends nothing. The result lets a test tell "not running" from
    // "expired without effect".
    if (!h || !h->active) return false;
    std::vector<uint8_t> p(4);
    // An expiry carries the sequence number of the run it belongs to, so the handle's current
    // number makes it count as the present run and not as a leftover of an earlier start. The
    // timer's identifier serves as the signal number.
    rt::wrU32(p.data(), 0, h->sequence);
    signal(timer, p);
    return true;
  }
  static void handWaypoint(const db::WptRec& w) {
    // A packed waypoint record takes 25 bytes, and WptRecPack writes straight into this buffer, so
    // its size has to follow the packed format.
    std::vector<uint8_t> p(25);
    db::WptRecPack(w, p.data());
    signal(DTS_WAYPOINT, p);
  }

  // ---------------------------------------------------------------- what the page sent
  static std::vector<SoftKey> softKeys() {
    // Taking the signals empties the queue, so a second call returns just the keys sent since the
    // first. Tests use this to look at one step at a time.
    std::vector<SoftKey> out;
    fptest::takeSignals(rt::kKeyProcess, [&](const uint8_t* s) {
      out.push_back({s[10], s[11], s[12], reinterpret_cast<const char*>(s + 13)});
    });
    return out;
  }
  // Page requests (signal 64) as their modes.
  static std::vector<int> pageRequests() {
    std::vector<int> out;
    // The page sends the main process nothing but page requests. Any other number fails the test
    // here, even when the caller ignores the result, as drainAll() does.
    fptest::takeSignals(rt::kUiMainProcess, [&](const uint8_t* s) {
      EXPECT_EQ(rt::sigNumber(s), 64u);
      out.push_back(s[10]);
    });
    return out;
  }
  // Cross-link signals as "12:0", "16:1" ...
  static std::vector<std::string> crossLink() {
    std::vector<std::string> out;
    fptest::takeSignals(rt::kHrzcomProcess,
                        [&](const uint8_t* s) { out.push_back(std::to_string(rt::sigNumber(s)) + ":" + std::to_string(s[10])); });
    return out;
  }
  // Called just before the step under test, so the signals of the set-up do not show up in the
  // comparisons that follow. The readers are used for their side effect of emptying the queues.
  static void drainAll() {
    softKeys();
    pageRequests();
    crossLink();
    fptest::takeSignals(rt::kInfoProcess, [](const uint8_t*) {});
  }

  // ---------------------------------------------------------------- the picture
  static rt::Frame shown(int ctxIndex = gfx::CTX_SHARED) {
    // The frame starts zeroed. A context that is missing or has no picture gives a blank frame in
    // which no text is found, and a context smaller than the screen fills only its top left part.
    rt::Frame f{};
    const gfx::DrawContext* c = gfx::CtxGet(ctxIndex);
    if (!c || !c->shown) return f;
    // Copied row by row because the context's line length may differ from the screen's. Both
    // bounds are clipped so that a larger context cannot write past the frame.
    for (int y = 0; y < c->height && y < rt::kScreenHeight; ++y)
      std::memcpy(f.data() + y * rt::kScreenWidth, c->shown + y * c->width, std::min(c->width, rt::kScreenWidth));
    return f;
  }
  static bool onPage(const std::string& t) { return sim::findText(shown(), t).has_value(); }
  static bool inConfirmBox(const std::string& t) {
    // The visible flag is checked as well as the text, because a hidden context may still hold the
    // picture it showed last.
    return gfx::CtxGet(gfx::CTX_CONFIRM)->visible && sim::findText(shown(gfx::CTX_CONFIRM), t).has_value();
  }
  // Streamed into failing expectations so that the log lists what the page really showed.
  static std::string pageTexts() { return sim::describeScreenTexts(shown()); }
  static void writePng(const std::string& name) {
    // Saves the picture in gtest's temporary directory for looking at. No reference image is
    // compared, and the test fails only when writing reports an error text.
    const rt::Frame f = shown();
    EXPECT_EQ(sim::writeIndexedPng(std::filesystem::path(testing::TempDir()) / name, f.data(), rt::kScreenWidth,
                                   rt::kScreenHeight, gfx::Palette()),
              "");
  }

  // ---------------------------------------------------------------- aircraft and plans
  void aircraftAt(double lat, double lon, double trackDeg = 0) {
    rt::wrU32(gps, rt::GpsData::kValid, 1);
    rt::wrU32(gps, rt::GpsData::kLat, static_cast<uint32_t>(semis(lat)));
    rt::wrU32(gps, rt::GpsData::kLon, static_cast<uint32_t>(semis(lon)));
    // The track is stored in tenths of a degree: 45.0 is written as 450.
    rt::wrU16(gps, rt::GpsData::kTrueTrack, static_cast<uint16_t>(std::lround(trackDeg * 10)));
    // Writing to gps changes only the local block, and this call publishes it. The read that
    // follows is made under the page's reader identity, so it is the page that counts as having
    // seen the new data.
    rt::UpdateCommonData(rt::CD_GPS);
    rt::GetCommonData(rt::CD_GPS, kDirectReader);  // what the page's 200 ms poll does
  }
  void aircraftFrom(const db::WptRec& w, double course, double nm) {
    // Places the aircraft on the given true bearing from the fix, so the course back to it is
    // roughly the reciprocal: 45 degrees and 60 nm lie north-east of it, and the course to it is
    // about 225. Nautical miles become metres with 1852.
    double lat = 0, lon = 0, az = 0;
    testsupport::VincentyDirect(degrees(w.lat), degrees(w.lon), course, nm * 1852.0, &lat, &lon, &az);
    aircraftAt(lat, lon);
  }
  void noPosition() {
    // Only the validity word is cleared. The old latitude and longitude stay in the block, so the
    // page has to go by the flag and not by the coordinates.
    rt::wrU32(gps, rt::GpsData::kValid, 0);
    rt::UpdateCommonData(rt::CD_GPS);
    rt::GetCommonData(rt::CD_GPS, kDirectReader);
  }
  // LSZH -> ZUE -> HOC -> LSGG, flying the leg to ZUE.
  void activePlan() {
    // These assertions end this helper, not the calling test. A failure here is recorded, but the
    // test goes on with whatever plan there is.
    ASSERT_EQ(plan(lszh, {zue, hoc}, &lsgg), fp::FP_EXPAND_OK);
    // The legs form a linked list: next[] of the origin is the first leg after it, here ZUE.
    // Activation takes the plan's current revision and returns the leg it made active.
    const uint8_t zueLeg = act->rec->next[fp::UI_ORIGIN];
    ASSERT_EQ(fp::FpActivateLeg(zueLeg, 0, act->nav().revision()), zueLeg);
  }
  uint8_t legOf(const db::WptRec& w) { return fp::FpFindWpt(w); }
  int rowOf(const char* ident) const {
    // Compares only as many characters as ident has, so trailing padding or text in fix1 does not
    // matter. The first matching row wins, and -1 means there is none.
    for (int i = 0; i < d().rowCount; ++i)
      if (std::strncmp(d().rows[i].fix1, ident, std::strlen(ident)) == 0) return i;
    return -1;
  }
  // As in activePlan(), a failed assertion here ends only the helper and the test carries on.
  void open() {
    key(ui::KEY_DTO);
    ASSERT_EQ(d().state, DS_SHOWN);
  }

  // The first array is what a test writes to, the second is the storage handed over for the shared
  // copy. A change reaches the page only after UpdateCommonData.
  uint8_t navRadio[kNavRadioBytes] = {}, navRadioStore[kNavRadioBytes] = {};
  rt::SysModeType sysMode{};
  db::WptRec lszh, lsgg, zue, hoc, tra;
};

// ------------------------------------------------------------------ opening
TEST_F(DirectPageTest, WithoutAPlanTheEntryFieldOpensWithDBHighlighted) {
  drainAll();
  open();
  EXPECT_EQ(d().view, DV_WAYPOINT);
  EXPECT_EQ(d().menu, DM_WPT_A);
  EXPECT_EQ(d().entryBlank, 1u);
  const std::vector<SoftKey> opened = {
      {1, ui::KEY_DIRECT_BLANK, 3, ""}, {2, ui::KEY_ACTFP, 0, "ActFP"}, {3, ui::KEY_DB, 1, "DB"}};
  EXPECT_EQ(softKeys(), opened);
  EXPECT_TRUE(onPage("Airport")) << pageTexts();
  writePng("direct_entry.png");

  // ActFP shows the empty list, which takes no line key but 63.
  key(ui::KEY_ACTFP);
  EXPECT_EQ(d().view, DV_LIST);
  const std::vector<SoftKey> list = {
      {1, ui::KEY_DIRECT_BLANK, 3, ""}, {2, ui::KEY_ACTFP, 1, "ActFP"}, {3, ui::KEY_DB, 0, "DB"}};
  EXPECT_EQ(softKeys(), list);
  EXPECT_TRUE(onPage("No Waypoints in")) << pageTexts();
  EXPECT_TRUE(onPage("Flight Plan"));
  // With no rows there is nothing to fly to, so these four must neither close the page nor
  // announce an edit on the cross-link.
  keys({ui::KEY_LINE1, ui::KEY_LINE2, ui::KEY_LINE3, ui::KEY_LINE4});
  EXPECT_EQ(d().state, DS_SHOWN);
  EXPECT_TRUE(crossLink().empty());
  EXPECT_EQ(d().menu, DM_LIST_A);
  // The fifth line key still works, as it merely switches to the second menu and needs no selected
  // row.
  key(ui::KEY_LINE5);
  EXPECT_EQ(d().menu, DM_LIST_B);
}

TEST_F(DirectPageTest, WithAPlanTheListOpensOnTheActiveLeg) {
  activePlan();
  drainAll();
  open();
  EXPECT_EQ(d().view, DV_LIST);
  EXPECT_EQ(d().menu, DM_LIST_A);
  EXPECT_EQ(d().hasRows, 1u);
  EXPECT_EQ(d().selected, rowOf("ZUE"));
  EXPECT_TRUE(d().rows[d().selected].activ);
  const std::vector<SoftKey> opened = {
      {1, ui::KEY_DIRECT_BLANK, 3, ""}, {2, ui::KEY_ACTFP, 1, "ActFP"}, {3, ui::KEY_DB, 0, "DB"}};
  EXPECT_EQ(softKeys(), opened);
  EXPECT_TRUE(onPage("HOC")) << pageTexts();
  writePng("direct_list.png");
  // The large knob walks the rows, not above the first leg row nor below the last.
  keys({ui::KEY_LARGE_CCW, ui::KEY_LARGE_CCW, ui::KEY_LARGE_CCW});
  // Three steps back end on row 1, so the knob cannot select row 0. The ten steps forward below
  // are more than the plan has rows and show the stop at the other end.
  EXPECT_EQ(d().selected, 1);
  for (int i = 0; i < 10; ++i) key(ui::KEY_LARGE_CW5);
  EXPECT_EQ(d().selected, d().rowCount - 1);
  // The list is rebuilt once a second while it is shown.
  EXPECT_TRUE(expire(DTS_T_LIST));
  // The expiry ended the one run of the timer, so finding it active again proves that serving it
  // redrew the list and started the next run.
  EXPECT_TRUE(rt::sdlTimerHandle(DirectProc(), DTS_T_LIST)->active) << "restarted by the drawing";
}

// Hand-overs from the other pages while the page is hidden.
TEST_F(DirectPageTest, AHandedWaypointOrLegChoosesTheView) {
  activePlan();
  handWaypoint(hoc);  // a fix of the plan: the list, on its row
  open();
  EXPECT_EQ(d().view, DV_LIST);
  EXPECT_EQ(d().selected, rowOf("HOC"));
  key(ui::KEY_NRST);  // any other page key leaves
  EXPECT_EQ(d().state, DS_HIDDEN);

  handWaypoint(tra);  // not in the plan: the entry field, seeded with it
  open();
  EXPECT_EQ(d().view, DV_WAYPOINT);
  EXPECT_EQ(d().entryBlank, 0u);
  db::WptRec shown;
  ui::EnterWptResult(&shown);
  EXPECT_STREQ(shown.ident, tra.ident);
  key(ui::KEY_NRST);

  std::vector<uint8_t> leg(5, 0);
  // The first payload byte is the leg's index and the rest stays zero.
  leg[0] = legOf(lsgg);
  signal(DTS_LEG, leg);  // a leg from the flight plan page
  open();
  EXPECT_EQ(d().view, DV_LIST);
  EXPECT_EQ(d().selected, rowOf("LSGG"));
  key(ui::KEY_NRST);

  // Signals 66 and 69 count only while the page is hidden.
  open();
  handWaypoint(tra);
  // The hand-over arrived while the page was shown and left nothing behind, so it cannot change
  // the view at the next opening.
  EXPECT_EQ(d().handedWpt, 0u);
}

TEST_F(DirectPageTest, WhileFlyingAnOffPlanDirectToThePageReopensOnItsWaypoint) {
  activePlan();
  // TRA is not in the plan, so no list row could stand for this target. That is why the entry
  // field is expected below, although a plan is there.
  ASSERT_LT(fp::FpDirectToWpt(tra), 255);
  open();
  EXPECT_EQ(d().view, DV_WAYPOINT);
  EXPECT_STREQ(d().target.ident, tra.ident);
  EXPECT_EQ(d().entryBlank, 0u);
}

TEST_F(DirectPageTest, WhileWaitingForTheDatabaseTheKeyAsksForTheMap) {
  // SetUp has already sent the database signal, so the page is created afresh and given its start
  // signal only, which puts it back to waiting.
  DirectPageReset();
  DirectProcCreate();
  serveOwnQueue();
  ASSERT_EQ(d().state, DS_WAIT_DB);
  drainAll();
  key(ui::KEY_DTO);
  EXPECT_EQ(d().state, DS_WAIT_DB);
  EXPECT_EQ(pageRequests(), std::vector<int>{15});
  // The Active plan's change is kept until the database is there.
  signal(DTS_NAV_CHANGED);
  // In this state the signal is saved and not dropped. The change of state makes it due again, and
  // serving one signal then empties the save list.
  EXPECT_NE(DirectProc().saveList, nullptr);
  signal(DTS_DB_READY, {1, 0, 0, 0});
  EXPECT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(d().dbValid, 1u);
  rt::sdlProcessServeOne(DirectProc());  // the kept signal comes again, and goes
  EXPECT_EQ(DirectProc().saveList, nullptr);
}

// ------------------------------------------------------------------ direct-to
TEST_F(DirectPageTest, EnterGoesDirectToTheEnteredWaypointAndCloses) {
  activePlan();
  handWaypoint(tra);
  open();
  // Clears the signals of opening the page, so the lists below hold exactly what ENTER sent.
  drainAll();
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(pageRequests(), std::vector<int>{15});
  EXPECT_EQ(crossLink(), (std::vector<std::string>{"12:0", "16:0"}));
  // Nothing in this test plays the cross-link's part, so the hold is still set when it is read
  // here.
  EXPECT_EQ(fp::HrzComHold, 1u) << "held until the cross-link has sent the plan";
  db::WptRec flown;
  uint8_t leg = 0;
  EXPECT_EQ(fp::FpGetDirectTarget(&flown, &leg), 0u);
  EXPECT_STREQ(flown.ident, tra.ident);
  EXPECT_EQ(act->rec->activeLeg(), fp::UI_DIRECT);
}

TEST_F(DirectPageTest, EnterOnTheListGoesDirectToTheSelectedLeg) {
  activePlan();
  open();
  key(ui::KEY_LARGE_CW);  // HOC
  ASSERT_EQ(d().selected, rowOf("HOC"));
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(act->rec->activeLeg(), fp::UI_DIRECT);
  // The direct leg is linked to HOC's own leg in the plan, so the rest of the route is still there
  // behind it. ZUE is simply passed over.
  EXPECT_EQ(act->rec->next[fp::UI_DIRECT], legOf(hoc));
}

TEST_F(DirectPageTest, WithoutAPositionNothingIsFlownAndOnlyClrRemovesTheBox) {
  activePlan();
  noPosition();
  handWaypoint(tra);
  open();
  drainAll();
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_SHOWN);
  EXPECT_EQ(d().message[DMSG_NO_POSITION], 1u);
  // The message is spread over several lines on the page, so each piece is searched for by itself.
  for (const char* t : {"Cannot direct", "without POS", "CLR to exit."}) EXPECT_TRUE(onPage(t)) << t << pageTexts();
  writePng("direct_no_position.png");
  EXPECT_TRUE(crossLink().empty());
  EXPECT_EQ(fp::HrzComHold, 0u);
  EXPECT_EQ(act->rec->activeLeg(), legOf(zue));
  // While the box is up it swallows keys of three kinds, ENTER included. The flag has to survive
  // all of them.
  keys({ui::KEY_ENTER, ui::KEY_LINE1, ui::KEY_SMALL_CW});
  EXPECT_EQ(d().message[DMSG_NO_POSITION], 1u);
  key(ui::KEY_CLR);
  EXPECT_EQ(d().message[DMSG_NO_POSITION], 0u);
  EXPECT_FALSE(onPage("Cannot direct"));
  // The waypoint menu's line keys need a position too.
  key(ui::KEY_LINE2);
  // Line key 2 would open the hold set-up. Without a position the box comes up instead and the
  // view stays as it was.
  EXPECT_EQ(d().message[DMSG_NO_POSITION], 1u);
  EXPECT_EQ(d().view, DV_WAYPOINT);
}

// ------------------------------------------------------------------ new destination
TEST_F(DirectPageTest, DestAsksBeforeReplacingTheActivePlan) {
  activePlan();
  open();
  key(ui::KEY_LARGE_CW);  // HOC
  // Keeps the order of the legs, to show after CLR that asking the question alone has not altered
  // the plan.
  const std::vector<std::string> before = chain(act);
  drainAll();
  key(ui::KEY_LINE3);
  EXPECT_EQ(d().confirmPending, 1u);
  // The edit is claimed on the cross-link with 16:1 when the question appears, before anything
  // changes. ENTER later ends it with 16:0.
  EXPECT_EQ(crossLink(), std::vector<std::string>{"16:1"});
  for (const char* t : {"Replace Active with", "New destination?", "ENTER for Yes,", "CLR for No"})
    EXPECT_TRUE(inConfirmBox(t)) << t;
  // CLR: nothing changes.
  key(ui::KEY_CLR);
  EXPECT_EQ(d().confirmPending, 0u);
  EXPECT_FALSE(gfx::CtxGet(gfx::CTX_CONFIRM)->visible);
  EXPECT_EQ(d().state, DS_SHOWN);
  EXPECT_EQ(chain(act), before);
  // ENTER: a new Active plan from the origin to HOC, flown direct.
  key(ui::KEY_LINE3);
  // Drops the claim sent by the second question, so that only the signals of ENTER are compared.
  drainAll();
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(pageRequests(), std::vector<int>{15});
  EXPECT_EQ(crossLink(), (std::vector<std::string>{"12:0", "16:0"}));
  // Six characters and room for one more. trimmed() looks at the six and drops the padding, so
  // idents of different lengths compare as plain text.
  char ident[7];
  act->rec->leg[fp::UI_DEST].ident(ident);
  EXPECT_EQ(trimmed(ident, 6), "HOC");
  act->rec->leg[fp::UI_ORIGIN].ident(ident);
  EXPECT_EQ(trimmed(ident, 6), "LSZH");
  EXPECT_EQ(act->rec->activeLeg(), fp::UI_DIRECT);
}

TEST_F(DirectPageTest, DestOnAProcedureRowIsNotAllowed) {
  ASSERT_EQ(plan(lszh, {zue}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "BELKA")), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  const uint8_t zueLeg = act->rec->next[fp::UI_ORIGIN];
  ASSERT_EQ(fp::FpActivateLeg(zueLeg, 0, act->nav().revision()), zueLeg);
  open();
  int procRow = -1;
  // The search does not stop at the first hit, so it ends on the last procedure row that may be
  // flown direct. The row must pass FpCanDirectLeg, or a refusal would say nothing about the
  // destination rule itself.
  for (int i = 1; i < d().rowCount; ++i)
    if (d().rows[i].prcdr && fp::FpCanDirectLeg(d().rows[i].uiLeg, d().rows[i].link, d().revision)) procRow = i;
  // Row 0 is outside the search, so a value above 0 means a row was found. With -1 the steps below
  // would test some other row.
  ASSERT_GT(procRow, 0);
  while (d().selected < procRow) key(ui::KEY_LARGE_CW);
  drainAll();
  key(ui::KEY_LINE3);
  EXPECT_EQ(d().confirmPending, 0u);
  EXPECT_EQ(d().message[DMSG_NOT_ALLOWED], 1u);
  for (const char* t : {"The selected leg is", "not allowed for", "direct destination"}) EXPECT_TRUE(onPage(t)) << t;
  EXPECT_TRUE(crossLink().empty()) << "no claim for a refused destination";
}

// ------------------------------------------------------------------ the cross-linked unit
TEST_F(DirectPageTest, WhileTheLinkedUnitEditsNoEditStarts) {
  activePlan();
  signal(DTS_REMOTE_EDIT, {1});
  open();
  drainAll();
  // CLR at the end of each round takes the notice away, so the next key is judged by itself and
  // not swallowed by a box left open.
  for (uint8_t k : {ui::KEY_LINE1, ui::KEY_LINE2, ui::KEY_LINE4}) {
    key(k);
    EXPECT_EQ(d().remoteNotice, 1u);
    EXPECT_TRUE(inConfirmBox("Remote FP Edit"));
    EXPECT_TRUE(inConfirmBox("in progress."));
    EXPECT_TRUE(crossLink().empty()) << "no claim";
    EXPECT_EQ(d().view, DV_LIST);
    key(ui::KEY_CLR);
    EXPECT_EQ(d().remoteNotice, 0u);
    EXPECT_FALSE(gfx::CtxGet(gfx::CTX_CONFIRM)->visible);
  }
  EXPECT_EQ(act->rec->activeLeg(), legOf(zue));
}

// ------------------------------------------------------------------ OBS
TEST_F(DirectPageTest, ObsNeedsAFreshOBSInput) {
  activePlan();
  open();
  key(ui::KEY_LINE5);  // More
  ASSERT_EQ(d().menu, DM_LIST_B);
  drainAll();
  key(ui::KEY_LINE3);  // OBS: the NAV radio has published nothing
  EXPECT_EQ(d().state, DS_SHOWN);
  EXPECT_EQ(d().message[DMSG_NO_OBS], 1u);
  EXPECT_TRUE(onPage("No valid OBS input")) << pageTexts();
  EXPECT_TRUE(onPage("detected"));
  // The claim goes out before the OBS input is looked at, so it is there although the attempt
  // failed.
  EXPECT_EQ(crossLink(), std::vector<std::string>{"16:1"});
  // Gone 5 s later.
  EXPECT_TRUE(expire(DTS_T_OBS));
  EXPECT_FALSE(onPage("No valid OBS input"));
  // Or with the next key.
  key(ui::KEY_LINE3);
  ASSERT_TRUE(onPage("No valid OBS input"));
  key(ui::KEY_SMALL_CW);
  EXPECT_FALSE(onPage("No valid OBS input"));

  // Published, but the OBS not valid.
  rt::UpdateCommonData(rt::CD_NAV_RADIO);
  // The block is fresh now, but navRadio is still all zero and so is its OBS validity word.
  // Freshness alone must not be enough.
  key(ui::KEY_LINE3);
  EXPECT_EQ(d().message[DMSG_NO_OBS], 1u);
  // A fresh and valid OBS input: the OBS leg to the selected fix.
  rt::wrU32(navRadio, kNavRadioObsValid, 1);
  // The word written above is only in the local array. Without publishing again the page would
  // still read the old block.
  rt::UpdateCommonData(rt::CD_NAV_RADIO);
  key(ui::KEY_LINE3);
  ASSERT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(act->rec->leg[fp::UI_DIRECT].kind(), fp::UL_OBS);
  EXPECT_EQ(act->rec->next[fp::UI_DIRECT], legOf(zue));
}

// ------------------------------------------------------------------ course set-ups
TEST_F(DirectPageTest, CourseToStartsOnTheCourseFromTheAircraftAndFliesIt) {
  activePlan();
  handWaypoint(tra);
  aircraftFrom(tra, 45.0, 60.0);  // north-east of TRA: the course to it is about 225 true
  open();
  key(ui::KEY_LINE5);  // More
  drainAll();
  key(ui::KEY_LINE1);  // CrsTo
  ASSERT_EQ(d().view, DV_COURSE_TO);
  EXPECT_EQ(softKeys(), (std::vector<SoftKey>{{1, ui::KEY_BACK, 0, "BACK"}}));
  EXPECT_EQ(crossLink(), std::vector<std::string>{"16:1"});
  int16_t var = 0;
  db::MagVarAtPosition(tra.lat, tra.lon, &tra.key, 1, &var);
  // Variation counts west as positive, so magnetic is true plus variation: with 3 the course is
  // 228, with -2 it is 223. Adding 360 before the remainder keeps the result from going negative.
  EXPECT_EQ(d().course, (225 + var + 360) % 360);
  EXPECT_NEAR(d().legDistance, 60.0, 0.3);
  // The map's range is larger than the leg so that both ends fit: 60 nm gives 75. The next test
  // covers both limits.
  EXPECT_EQ(d().range, 75.0);
  EXPECT_DOUBLE_EQ(mapCalls.scaleRange, 75.0);
  EXPECT_TRUE(onPage("Fly course")) << pageTexts();
  EXPECT_TRUE(onPage("75nm")) << pageTexts();
  writePng("direct_course_to.png");
  // The course line runs from TRA out towards the aircraft, over the leg distance.
  EXPECT_EQ(mapCalls.lines, 2);
  double lat = 0, lon = 0, az = 0;
  testsupport::VincentyDirect(degrees(tra.lat), degrees(tra.lon), 45.0, d().legDistance * 1852.0, &lat, &lon, &az);
  // At 60 nm one degree is about 1 nm sideways, so this bound allows for the course being held in
  // whole degrees but would catch a line off by a full degree.
  EXPECT_LT(testsupport::NmApart(lat, lon, degrees(mapCalls.lineLat2), degrees(mapCalls.lineLon2)), 0.5);

  // The knobs: 1 and 10 degrees, round through north.
  d().course = 2;
  // 2, 1, 0, 359: the fast detents (the keys ending in 5) count as one step like the slow ones.
  keys({ui::KEY_SMALL_CCW, ui::KEY_SMALL_CCW5, ui::KEY_SMALL_CCW});
  EXPECT_EQ(d().course, 359);
  keys({ui::KEY_LARGE_CW});
  // 359 + 10 = 369, which wraps to 9.
  EXPECT_EQ(d().course, 9);
  keys({ui::KEY_LARGE_CCW5, ui::KEY_SMALL_CW, ui::KEY_SMALL_CW5});
  // 9 - 10 wraps to 359, then two single steps go through 0 to 1.
  EXPECT_EQ(d().course, 1);
  d().course = 355;
  keys({ui::KEY_SMALL_CW, ui::KEY_SMALL_CW, ui::KEY_SMALL_CW, ui::KEY_SMALL_CW, ui::KEY_SMALL_CW});
  // 355 + 5 = 360 is kept as 0, so the course stays within 0 to 359.
  EXPECT_EQ(d().course, 0);
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_LARGE_CW);  // 030
  drainAll();
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(pageRequests(), std::vector<int>{15});
  EXPECT_EQ(act->rec->leg[fp::UI_DIRECT].kind(), fp::UL_CRSTO);
  const std::vector<fp::FpRow> rs = rows();
  ASSERT_FALSE(rs.empty());
  bool found = false;
  for (const fp::FpRow& r : rs)
    if (r.direct) {
      found = true;
      // Row angles are in tenths of a degree: 030 magnetic is 300. A row marked true has the
      // variation taken off again, so with 3 it would show 270.
      EXPECT_EQ(r.ang1, r.trueCrs ? (30 - var) * 10 : 300) << "the course to TRA as entered";
    }
  // Without this the loop could pass with no direct row in the list at all.
  EXPECT_TRUE(found);
}

TEST_F(DirectPageTest, TheSetUpMapLiesBetween20And300Nm) {
  handWaypoint(tra);
  aircraftFrom(tra, 90.0, 5.0);
  open();
  key(ui::KEY_LINE5);
  key(ui::KEY_LINE1);
  // The aircraft is 5 nm away, but the leg is drawn with at least 20 nm. At the far end, 350 nm is
  // cut to 300 and the range stops there too.
  EXPECT_DOUBLE_EQ(d().legDistance, 20.0);
  EXPECT_DOUBLE_EQ(d().range, 30.0);
  key(ui::KEY_BACK);
  EXPECT_EQ(d().view, DV_WAYPOINT);
  EXPECT_EQ(d().menu, DM_WPT_B);
  // The position is moved while the set-up is closed, since the distance is worked out when it
  // opens.
  aircraftFrom(tra, 90.0, 350.0);
  key(ui::KEY_LINE1);
  EXPECT_DOUBLE_EQ(d().legDistance, 300.0);
  EXPECT_DOUBLE_EQ(d().range, 300.0);
  // Course from: 100 nm whatever the distance.
  key(ui::KEY_BACK);
  key(ui::KEY_LINE2);
  EXPECT_EQ(d().view, DV_COURSE_FROM);
  EXPECT_DOUBLE_EQ(d().legDistance, 100.0);
  EXPECT_TRUE(onPage("from")) << pageTexts();
}

// The course-from default: outbound on the aircraft's bearing from the fix, or its reciprocal
// while the track lies within 90 degrees of that bearing (compared across north).
TEST(DirectCourseFrom, DefaultByTrack) {
  // Up to and including 90 degrees apart the reciprocal is used: bearing 90 with track 180 gives
  // 270, with track 181 it gives 90. The variation is added last and the result rounded and
  // wrapped: 359.6 becomes 360 and so 0, while 0.4 + 180 - 1 = 179.4 becomes 179.
  struct Case {
    double bearing, track;
    int16_t variation, course;
  } kCases[] = {
      {90, 90, 0, 270},   {90, 180, 0, 270},  {90, 181, 0, 90},   {90, 270, 0, 90},  {350, 10, 0, 170},
      {10, 350, 0, 190},  {10, 170, 0, 10},   {350, 190, 0, 350}, {90, 90, 3, 273},  {90, 270, -5, 85},
      {359.6, 200, 0, 0}, {0.4, 0.4, -1, 179},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(DirectCourseFromDefault(c.bearing, c.track, c.variation), c.course)
        << c.bearing << " " << c.track << " " << c.variation;
}

// ------------------------------------------------------------------ hold set-up
TEST_F(DirectPageTest, HoldFieldsStopAtTheirEnds) {
  handWaypoint(tra);
  open();
  key(ui::KEY_LINE2);  // Hold
  ASSERT_EQ(d().view, DV_HOLD);
  EXPECT_EQ(d().holdCursor, 1);
  EXPECT_FLOAT_EQ(d().holdLength, 1.0f);
  EXPECT_EQ(d().lengthIsTime, 0u) << "the GPS data was not fresh at the last poll";
  EXPECT_TRUE(onPage("inbound")) << pageTexts();
  writePng("direct_hold.png");
  for (int i = 0; i < 9; ++i) key(ui::KEY_LARGE_CW);
  // The cursor runs from 0 to 7 and stops at both ends without wrapping: turn direction, three
  // course digits, three length digits, and the unit of the length.
  EXPECT_EQ(d().holdCursor, 7);
  for (int i = 0; i < 9; ++i) key(ui::KEY_LARGE_CCW5);
  EXPECT_EQ(d().holdCursor, 0);
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(d().turnLeft, 1u);
  EXPECT_EQ(mapCalls.holdLeft, 1u);
  key(ui::KEY_LARGE_CW);  // course hundreds: stops at 3
  // Set directly so the digit checks start from a known course. Each digit stops at its end
  // without carrying into the next: 300, then 390, then 399, and back down to 390.
  d().inboundCourse = 0;
  for (int i = 0; i < 6; ++i) key(ui::KEY_SMALL_CW);
  EXPECT_EQ(d().inboundCourse, 300);
  key(ui::KEY_LARGE_CW);
  for (int i = 0; i < 12; ++i) key(ui::KEY_SMALL_CW5);
  EXPECT_EQ(d().inboundCourse, 390);
  key(ui::KEY_LARGE_CW);
  for (int i = 0; i < 12; ++i) key(ui::KEY_SMALL_CW);
  EXPECT_EQ(d().inboundCourse, 399);
  for (int i = 0; i < 12; ++i) key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(d().inboundCourse, 390);
  key(ui::KEY_LARGE_CW);  // length tens: 1.0 -> 91.0
  for (int i = 0; i < 12; ++i) key(ui::KEY_SMALL_CW);
  // Only the tens digit moves, so the 1 in the units stays: 1.0 becomes 91.0 after nine steps and
  // the other three do nothing.
  EXPECT_FLOAT_EQ(d().holdLength, 91.0f);
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_LARGE_CW);  // tenths
  for (int i = 0; i < 3; ++i) key(ui::KEY_SMALL_CW);
  EXPECT_FLOAT_EQ(d().holdLength, 91.3f);
  key(ui::KEY_LARGE_CW);  // minutes or distance
  key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(d().lengthIsTime, 1u);
  EXPECT_TRUE(onPage("MIN")) << pageTexts();
  key(ui::KEY_CRSR);
  // The cursor key does not move the field cursor, which is still on the last field.
  EXPECT_EQ(d().holdCursor, 7);
}

// The digit entry takes courses up to 399 and lengths up to 99.9; the hold leg keeps a course and
// at most 25.5 nm or minutes: 399 / 60.0 is flown as 039 / 25.5.
TEST_F(DirectPageTest, AnEnteredHoldOf399And60FliesAs039And25Point5) {
  activePlan();
  handWaypoint(tra);
  open();
  key(ui::KEY_LINE2);
  // Set directly instead of through the knobs, which HoldFieldsStopAtTheirEnds covers. ENTER has
  // to bring both values into range.
  d().inboundCourse = 399;
  d().holdLength = 60.0f;
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_HIDDEN);
  ASSERT_EQ(act->rec->leg[fp::UI_HOLD].kind(), fp::UL_HOLD);
  // The length is one byte in tenths, so 255 is the most it can hold and a longer entry is capped,
  // not wrapped.
  EXPECT_EQ(act->rec->leg[fp::UI_HOLD].b[11], 255) << "25.5 in tenths";
  // The hold leg keeps its course true: 039 magnetic less the variation at TRA (west positive).
  int16_t var = 0;
  db::MagVarAtPosition(tra.lat, tra.lon, &tra.key, 1, &var);
  EXPECT_EQ(act->rec->leg[fp::UI_HOLD].holdCourse(), (39 - var + 360) % 360);

  // The pairs sit on both sides of each limit: 359 stays and 360 becomes 0, 25.5 stays and 25.6 is
  // capped, and the smallest length of 0.1 passes unchanged.
  struct Case {
    int16_t course;
    float length;
    uint16_t courseOut;
    float lengthOut;
  } kCases[] = {{399, 60.0f, 39, 25.5f}, {360, 25.5f, 0, 25.5f}, {359, 25.6f, 359, 25.5f}, {0, 0.1f, 0, 0.1f},
                {270, 99.9f, 270, 25.5f}};
  for (const Case& c : kCases) {
    uint16_t course = 0;
    float length = 0;
    DirectHoldValues(c.course, c.length, &course, &length);
    EXPECT_EQ(course, c.courseOut) << c.course;
    EXPECT_FLOAT_EQ(length, c.lengthOut) << c.length;
  }
}

TEST_F(DirectPageTest, AHoldAtAPlanLegStartsOnThatLegsCourseAndShowsTheTrueMarkWithoutVariation) {
  activePlan();
  open();
  key(ui::KEY_LARGE_CW);  // HOC
  key(ui::KEY_LINE2);
  ASSERT_EQ(d().view, DV_HOLD);
  EXPECT_EQ(d().courseSource, DCS_ROW);
  EXPECT_STREQ(d().target.ident, hoc.ident);
  // Row angles are in tenths while the set-up takes whole degrees, and the integer division cuts
  // off: 2257 gives 225.
  EXPECT_EQ(d().inboundCourse, d().rows[rowOf("HOC")].ang1 / 10);
  EXPECT_TRUE(onPage("with")) << pageTexts();
  // Without a known variation the course is true: "&T," and the digits shifted.
  d().variationStatus = db::kMagVarNoData;
  // The status was changed behind the page's back, so no key or signal would trigger a new
  // picture.
  DirectRedraw();
  EXPECT_TRUE(onPage("&T,")) << pageTexts();
  EXPECT_TRUE(sim::findText(shown(), "&T,")->x == 42);
  // BACK: the list again, with its hold menu.
  key(ui::KEY_BACK);
  EXPECT_EQ(d().view, DV_LIST);
  EXPECT_EQ(d().menu, DM_LIST_A);
}

// Set-ups close after ENTER even when the manager refuses the leg.
TEST_F(DirectPageTest, SetUpsCloseAfterEnterEvenWhenRefused) {
  activePlan();
  open();
  key(ui::KEY_LINE5);
  key(ui::KEY_LINE1);  // CrsTo of ZUE's leg
  ASSERT_EQ(d().view, DV_COURSE_TO);
  // A leg request carries the revision the rows were built with, and one that differs from the
  // plan's makes the manager refuse it. The cast lets 255 go on to 0.
  d().revision = static_cast<uint8_t>(d().revision + 1);  // the rows are stale: the manager refuses
  drainAll();
  key(ui::KEY_ENTER);
  EXPECT_EQ(d().state, DS_HIDDEN);
  EXPECT_EQ(pageRequests(), std::vector<int>{15});
  EXPECT_EQ(act->rec->activeLeg(), legOf(zue)) << "refused: the plan is as it was";
}

// ------------------------------------------------------------------ the information page
TEST_F(DirectPageTest, InfoHandsTheWaypointOverAndDirectToComesBack) {
  activePlan();
  open();
  key(ui::KEY_LARGE_CW);  // HOC
  // Empties both queues, so the hand-over and the page request counted below can only come from
  // the INFO key.
  fptest::takeSignals(rt::kInfoProcess, [](const uint8_t*) {});
  pageRequests();
  key(ui::KEY_INFO);
  // DS_AWAY is not DS_HIDDEN: the page remembers where it was, so the direct-to key brings back
  // the list with HOC still selected.
  EXPECT_EQ(d().state, DS_AWAY);
  int handed = 0;
  fptest::takeSignals(rt::kInfoProcess, [&](const uint8_t* s) {
    ++handed;
    EXPECT_EQ(rt::sigNumber(s), 66u);
    // The packed waypoint starts at byte 10 of the signal, right where the other readers here find
    // their first payload byte.
    EXPECT_STREQ(db::WptRecUnpack(s + 10).ident, hoc.ident);
  });
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(pageRequests(), std::vector<int>{14});
  key(ui::KEY_DTO);
  EXPECT_EQ(d().state, DS_SHOWN);
  EXPECT_EQ(d().view, DV_LIST);
  EXPECT_EQ(d().selected, rowOf("HOC"));
  key(ui::KEY_INFO);
  key(ui::KEY_NRST);  // another page: left without an action
  // Leaving from the information page by another page key ends the visit for good, and the state
  // is DS_HIDDEN as after leaving the page itself.
  EXPECT_EQ(d().state, DS_HIDDEN);
}

}  // namespace
