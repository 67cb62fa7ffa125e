/*
 * Runs the traffic page and the advisory pop-up that can appear over another page. Sensor signals
 * are taken in every state after the start and update the shared data; drawing follows from the
 * TR_T_REFRESH timer, which re-arms itself in TR_ST_ACTIVE. Target lists from either kind of
 * signal end in popupCheck, which compares them with the marks of earlier advisories and may raise
 * the pop-up. Keys are split by state: keyActive handles page changes and passes the rest to
 * trafficKey, while keyIdle knows just a few. The source chosen in initialise decides how targets
 * are filtered and how standby is requested.
 */
#include "map/p_traf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/images.h"
#include "graphics/symbols.h"
#include "map/p_navmap.h"
#include "map/traffic_views.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/device_config.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

namespace map {

// Both are null until other code sets them; trafficKey tests before calling, so without a hook no
// request goes out.
TrafXpdrRequest TrafXpdrStandbyHook = nullptr;
TrafXpdrRequest TrafXpdrOperateHook = nullptr;

namespace {

constexpr const char* kSource = "p_traf";
constexpr uint8_t kMenuColour = 47;
constexpr uint8_t kModeDirect = 12, kModeInfo = 14, kModeTraffic = 18;
constexpr uint32_t kPulseMs = 100;

// Drawing.
constexpr uint8_t kBackground = 232, kTextColour = 7, kStatusColour = 31, kPopupColour = 31;

const uint32_t kTimers[] = {TR_T_REFRESH, TR_T_IDLE, TR_T_XPDR, 0};

rt::SdlProcess proc;
TrafData d;

gfx::TextStyle style(uint8_t colour, uint32_t flags) {
  gfx::TextStyle s;
  s.font = 8;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// Both processes get the same flag, and a raise has to be matched by a hide, or they are left with
// the pop-up marked as shown.
void sendPopup(uint32_t shown) {
  rt::g2s_send_u32(ui::MSG_SIG_POPUP_HOLD, proc.self, rt::kMsgProcess, shown);
  rt::g2s_send_u32(ui::UIM_MENU_CAPTURE, proc.self, rt::kUiMainProcess, shown);
}

void requestMode(uint8_t mode) { rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, proc.self, rt::kUiMainProcess, mode); }

// Holds up the whole process while it sleeps, so signals that arrive meanwhile wait in the queue.
void pulse(uint16_t discrete) {
  rt::DiscreteWrite(discrete, 1);
  rt::osSleep(kPulseMs - 1);
  rt::DiscreteWrite(discrete, 0);
}

bool advisorySensor() { return d.source == TRAF_SRC_ADVISORY; }

void setStatus(uint32_t status) {
  // The start time moves only on a real change, so the clock drawn for status 5 and 7 keeps
  // counting when the same status is reported again.
  if (status != d.status) d.statusSince = rt::osTicks();
  d.status = status;
}

void statusFromSensor(uint32_t status) {
  setStatus(status);
  d.test = status == 1 ? 1 : 0;
  d.failed = status == 2 ? 1 : 0;
  // Statuses other than 0, 2, 3 and 4 leave standby as it was, so the flag survives a self test
  // (status 1).
  if (status == 0 || status == 4) d.standby = 0;
  if (status == 2 || status == 3) d.standby = 1;
}

void setSoftKeys() {
  if (d.status == kTrafNotInstalled || !d.menuShown) {
    ui::MenuHide();
    return;
  }
  const char* second = d.standby ? "Oper" : "Stby";
  const char* third = advisorySensor() ? "Vert" : "";
  // The test key is offered only in standby, with an advisory sensor and no test running.
  const char* fifth = d.standby && advisorySensor() && !d.test ? "Test" : "";
  ui::MenuSet(kMenuColour, "", second, third, "", fifth);
  ui::MenuShow();
}

// The turn from the aircraft's heading to its track, for a track-up picture; 0 when either is
// unknown.
float headingToTrack() {
  if (!d.trackValid) return 0.0f;
  rt::GetCommonData(rt::CD_NAV, kTrafNavReader);
  // Heading minus track: with heading 90 and track 100 the turn is -10, so a target 30 degrees
  // right of the nose is drawn at 20. The navigation data is used only when both its heading flags
  // are set; otherwise the sensor's own heading serves.
  if (d.nav.u32(rt::NavData::kTrueHeadingValid) && d.nav.u32(rt::NavData::kMagHeadingValid))
    return d.nav.f32(rt::NavData::kTrueHeading) - d.trueTrack;
  if (d.sensorHeadingValid) return d.sensorHeading - d.trueTrack;
  return 0.0f;
}

float fold360(float deg) {
  // Rounds to tenths before folding, so 359.96 becomes 0.0 rather than 360.0, and -10 becomes
  // 350.0. The remainder keeps the sign of a negative angle, hence the added 3600.
  const long tenths = std::lround(deg * 10.0f) % 3600;
  return static_cast<float>(tenths < 0 ? tenths + 3600 : tenths) / 10.0f;
}

void drawStatus(gfx::DrawContext* ctx) {
  gfx::TextStyle corner = style(kTextColour, 0);
  gfx::TextStyle right = style(kTextColour, gfx::TS_RIGHT_X);
  gfx::TextStyle centre = style(kStatusColour, gfx::TS_CENTRE_X | gfx::TS_SHADE_BOX);
  const char* shortText = nullptr;
  const char* longText = nullptr;
  char timeText[16] = {};
  const uint32_t seconds = (rt::osTicks() - d.statusSince) / 1000;
  switch (d.status) {
    case 0: shortText = "FAIL"; longText = "Data Fail"; break;
    case 1: shortText = "TEST"; longText = "Self Test in Progress"; break;
    case 2: shortText = "FAIL"; longText = "Failed"; break;
    case 3: shortText = "STBY"; longText = "Standby"; break;
    case 4: break;
    case 5:
    case 7:
      shortText = d.status == 5 ? "RMVD" : "CST";
      // Minutes show one digit and start again after 9:59: 605 seconds print as 0:05.
      std::snprintf(timeText, sizeof timeText, "%01d:%02d", static_cast<int>(seconds / 60 % 10),
                    static_cast<int>(seconds % 60));
      longText = timeText;
      break;
    case 6: shortText = "N/A"; longText = "Not Available"; break;
    case kTrafNotInstalled:
      gfx::DrawString(ctx, kTrafficCentreX, 60, "Not Installed", &centre);
      return;
    default:
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      return;
  }
  gfx::DrawString(ctx, 4, 3, "TFC", &corner);
  if (shortText) gfx::DrawString(ctx, 4, 3 + gfx::FontHeight(&corner), shortText, &corner);
  if (d.status == 4) gfx::DrawString(ctx, 216, 3, "OPER", &right);
  if (longText) gfx::DrawString(ctx, kTrafficCentreX, 60, longText, &centre);
}

void drawPicture(gfx::DrawContext* ctx) {
  gfx::CtxClear(ctx, kBackground);
  const TrafRange& r = kTrafRanges[static_cast<std::size_t>(d.rangeIndex)];
  gfx::DrawRangeRings(ctx, r.inner, r.outer, 0, kTrafficCentreX, kTrafficCentreY, 0);
  gfx::DrawOwnshipIcon(ctx, kTrafficCentreX, kTrafficCentreY);
  if (advisorySensor()) {
    gfx::TextStyle band = style(kTextColour, gfx::TS_RIGHT_X);
    gfx::DrawString(ctx, 216, 18, kTrafBands[static_cast<std::size_t>(d.bandIndex)].label, &band);
  }
  drawStatus(ctx);
  TrafficLabelsReset();
  if (d.status == kTrafNotInstalled) return;
  const float turn = headingToTrack();
  const bool transponder = d.source == TRAF_SRC_XPDR;
  const TrafBand& band = kTrafBands[static_cast<std::size_t>(d.bandIndex)];
  // Counts down so that the lowest indexes are drawn last and end up on top.
  for (int i = d.count - 1; i >= 0; --i) {
    const TrafficTarget& t = d.targets[static_cast<std::size_t>(i)];
    if (!(t.flags & TT_VALID) || !TrafTargetInBand(t, band, transponder)) continue;
    const float bearing = fold360(t.bearing + turn);
    // With the transponder source aux carries the target's track as a signed 16-bit number, which
    // is turned like the bearing; other sources pass 0.
    const float track = transponder ? fold360(static_cast<float>(static_cast<int16_t>(t.aux)) + turn) : 0.0f;
    int x = 0, y = 0;
    // A target without both range and bearing skips the outer-ring test and goes to
    // TrafficDrawTarget at 0, 0.
    const bool placed = (t.flags & TT_RANGE_VALID) && (t.flags & TT_BEARING_VALID);
    if (placed) {
      // Beyond the outer ring the target has no place on the picture.
      if (t.range > static_cast<float>(r.outer)) continue;
      TrafTargetPoint(t.range, bearing, r.outer, &x, &y);
    }
    TrafficDrawTarget(ctx, t, x, y, track);
  }
}

void drawPopupTexts(gfx::DrawContext* ctx) {
  gfx::TextStyle s = style(kPopupColour, gfx::TS_CENTRE_X | gfx::TS_SHADE_BOX);
  gfx::DrawString(ctx, kTrafficCentreX, 160, "ENTER for TFC", &s);
  gfx::DrawString(ctx, kTrafficCentreX, 160 + gfx::FontHeight(&s) + 2, "CLR to exit", &s);
}

void draw() {
  ++d.draws;
  if (d.pageVisible && d.page) {
    drawPicture(d.page);
    gfx::CtxSwap(d.page);
  }
  if (d.popup && d.popupCtx) {
    drawPicture(d.popupCtx);
    drawPopupTexts(d.popupCtx);
    gfx::CtxSwap(d.popupCtx);
  }
}

void refresh() {
  // Keeps the cycle going. As transition calls this only in TR_ST_ACTIVE, an idle page stops
  // redrawing until it is active again and asks for a refresh.
  rt::sdlTimerStart(proc, TR_T_REFRESH, kTrafRefreshMs);
  rt::g2s_send_u32(map::NM_TRAFFIC_STATUS, proc.self, rt::kNavmapProcess, d.status);
  draw();
  if (d.pageVisible) setSoftKeys();
}

// Goes through the timer rather than drawing directly, so several requests made while one signal
// is handled lead to a single redraw.
void refreshNow() { rt::sdlTimerStart(proc, TR_T_REFRESH, 0); }

void hidePopup() {
  if (d.popupCtx) gfx::CtxHide(d.popupCtx);
  d.popup = 0;
  sendPopup(0);
}

void raisePopup() {
  // The first pop-up starts at range index 1; later ones keep the range last chosen.
  if (!d.rangeSetOnce) {
    d.rangeIndex = 1;
    d.rangeSetOnce = 1;
  }
  d.popup = 1;
  ++d.popupsRaised;
  sendPopup(1);
  if (d.popupCtx) {
    // Draws here at once, because the refresh timer draws nothing in TR_ST_IDLE, where a pop-up
    // can be raised too.
    gfx::CtxClear(d.popupCtx, kBackground);
    drawPicture(d.popupCtx);
    drawPopupTexts(d.popupCtx);
    gfx::CtxSwap(d.popupCtx);
    gfx::CtxShow(d.popupCtx);
  }
}

// A new advisory (TA or RA at a target index not yet announced) raises the pop-up. The mark of an
// index whose target is no longer an advisory is taken back, so that the next advisory there is
// announced again.
void popupCheck() {
  refreshNow();
  bool fresh = false;
  for (int i = 0; i < kTrafficTargets; ++i) {
    const TrafficTarget& t = d.targets[static_cast<std::size_t>(i)];
    const int threat = TrafficThreatOf(t.flags);
    // Entries at or beyond the count are leftovers, so they count as no advisory and lose their
    // mark.
    const bool advisory = i < d.count && (t.flags & TT_VALID) && (threat == THREAT_TA || threat == THREAT_RA);
    auto& mark = d.seen[static_cast<std::size_t>(i)];
    if (!advisory) {
      mark = 0;
    } else if (!mark) {
      mark = 1;
      fresh = true;
    }
  }
  // The marks are set above whether or not the pop-up may open, so an advisory that begins in
  // standby is not announced when standby ends; it has to lapse and return first.
  if (fresh && !d.popup && d.popupsAllowed && (d.pageSelected || d.mapTraffic) && !d.standby) raisePopup();
}

void takeList(const uint8_t* s) {
  // Checks for the full table before unpacking, since every entry is read whatever the count.
  if (rt::g2s_size(s) < 11 + kTrafficTargets * kTrafficTargetBytes) return;
  const int count = static_cast<int8_t>(s[10]);
  // The count is a signed byte, so 255 reads as -1 and becomes 0.
  d.count = count < 0 ? 0 : count > kTrafficTargets ? kTrafficTargets : count;
  for (int i = 0; i < kTrafficTargets; ++i)
    d.targets[static_cast<std::size_t>(i)] = TrafficTargetUnpack(s + 11 + i * kTrafficTargetBytes);
  popupCheck();
}

void takeXpdr(const uint8_t* s) {
  if (rt::g2s_size(s) < 10 + kXpdrTrafficBytes) return;
  // Each report of full length restarts this watchdog; a short one does not.
  rt::sdlTimerStart(proc, TR_T_XPDR, kTrafXpdrMs);
  const uint8_t state = s[10];
  setStatus(TrafXpdrStatus(state));
  d.standby = state == 0 ? 1 : 0;
  d.count = TrafXpdrTargets(s + 10, d.targets);
  popupCheck();
}

void showPage() {
  d.pageSelected = 1;
  d.pageVisible = 1;
  d.menuShown = 0;
  if (d.page) {
    gfx::CtxClear(d.page, kBackground);
    gfx::CtxShow(d.page);
  }
  d.state = TR_ST_ACTIVE;
  refreshNow();
}

void hidePage() {
  // The soft keys are hidden only if this page was up, since otherwise they may belong to another
  // page.
  if (d.pageVisible) ui::MenuHide();
  d.pageVisible = 0;
  d.menuShown = 0;
  // Left running, the timer would reach enter(), which acts on a pop-up as well as on the menu.
  rt::sdlTimerCancel(proc, TR_T_IDLE);
  if (d.page) gfx::CtxHide(d.page);
}

void overMap() {
  // Going to the map is what sets popupsAllowed, and leaving it does not clear the flag.
  d.popupsAllowed = 1;
  hidePage();
  d.state = TR_ST_ACTIVE;
  refreshNow();
}

// The soft keys open with an idle timer running; its expiry calls enter(), whose toggle closes
// them again.
void toggleMenu() {
  d.menuShown = d.menuShown ? 0 : 1;
  if (d.menuShown) rt::sdlTimerStart(proc, TR_T_IDLE, kTrafIdleMs);
  else rt::sdlTimerCancel(proc, TR_T_IDLE);
  setSoftKeys();
}

void enter() {
  // The pop-up takes precedence over the menu. The traffic page is not shown from here but
  // requested from the UI main process.
  if (d.popup) {
    hidePopup();
    requestMode(kModeTraffic);
    return;
  }
  if (d.pageVisible) toggleMenu();
}

void trafficKey(uint8_t key) {
  switch (key) {
    case ui::KEY_LINE2:
      // The transponder is asked through a hook that depends on the standby flag; other sources
      // get the same pulse on one discrete output in both directions.
      if (d.source == TRAF_SRC_XPDR) {
        // In standby the key asks for operation, else for standby.
        TrafXpdrRequest request = d.standby ? TrafXpdrOperateHook : TrafXpdrStandbyHook;
        if (request) request();
      } else {
        pulse(kDiscreteOperate);
      }
      rt::sdlTimerStart(proc, TR_T_IDLE, kTrafIdleMs);
      break;
    case ui::KEY_LINE5:
      // A test already running is not triggered again, but the idle time is extended all the same.
      if (!d.test) pulse(kDiscreteSelfTest);
      rt::sdlTimerStart(proc, TR_T_IDLE, kTrafIdleMs);
      break;
    case ui::KEY_LINE3:
      // The band wraps round to the first one, while the range below stops at both ends.
      if (advisorySensor()) d.bandIndex = (d.bandIndex + 1) % static_cast<int>(kTrafBands.size());
      rt::sdlTimerStart(proc, TR_T_IDLE, kTrafIdleMs);
      break;
    case ui::KEY_SMALL_CCW:
    case ui::KEY_SMALL_CCW5:
      if (d.rangeIndex > 0) --d.rangeIndex;
      break;
    case ui::KEY_SMALL_CW:
    case ui::KEY_SMALL_CW5:
      if (d.rangeIndex < static_cast<int>(kTrafRanges.size()) - 1) ++d.rangeIndex;
      break;
    case ui::KEY_ENTER:
      enter();
      break;
    case ui::KEY_CLR:
      if (d.popup) hidePopup();
      break;
    default:
      break;
  }
  refreshNow();
}

void keyActive(uint8_t key) {
  switch (key) {
    case ui::KEY_TFC:
      showPage();
      return;
    case ui::KEY_MAP:
      overMap();
      return;
    case ui::KEY_MSG:
      // Only a dismissed pop-up makes the state idle here; without one it stays active and the
      // refresh goes on.
      if (d.popup) {
        hidePopup();
        d.state = TR_ST_IDLE;
      }
      hidePage();
      return;
    // INFO and DTO reach the page as the owner of the screen, and the UI main process waits for
    // its request; over the map (or as a bystander of a mode change) the key is not the page's.
    case ui::KEY_INFO:
      if (d.pageVisible && !d.mapWindow && !d.popup) {
        hidePage();
        requestMode(kModeInfo);
      }
      return;
    case ui::KEY_DTO:
      if (d.pageVisible && !d.mapWindow) {
        hidePage();
        requestMode(kModeDirect);
      }
      return;
    case ui::KEY_COM:
    case ui::KEY_VOR:
    case ui::KEY_XPDR:
      // Takes away one of the two grounds for a pop-up; with mapTraffic set, advisories can still
      // be announced.
      d.pageSelected = 0;
      return;
    default:
      break;
  }
  uint32_t pageKey = 0;
  // Sorts the keys not handled above: a page key hides this page, and what is left goes to
  // trafficKey.
  rt::KeyClassTest(0, 0, key, &pageKey);
  if (pageKey) {
    // Another page takes the screen.
    hidePage();
    return;
  }
  trafficKey(key);
}

// Range, band and soft keys do nothing in this state, since trafficKey is reached only from
// keyActive.
void keyIdle(uint8_t key) {
  if (key == ui::KEY_TFC) showPage();
  else if (key == ui::KEY_MAP) overMap();
  else if (key == ui::KEY_MSG && d.popup) hidePopup();
}

void initialise() {
  d.page = gfx::CtxGet(gfx::CTX_40);
  d.popupCtx = gfx::CtxGet(gfx::CTX_41);
  // The first row found decides, so a unit with several of them configured uses the earliest in
  // this order.
  if (rt::DeviceConfigFindRow("TIS")) d.source = TRAF_SRC_TIS;
  else if (rt::DeviceConfigFindRow("SKYWATCH_RX") || rt::DeviceConfigFindRow("SKYWATCH_RX_NO_UI")) d.source = TRAF_SRC_ADVISORY;
  else if (rt::DeviceConfigFindRow("TKR33_TIS")) d.source = TRAF_SRC_XPDR;
  else d.source = TRAF_SRC_NONE;
  // An installed source starts at 0, drawn as a data failure, until its first report.
  d.status = d.source == TRAF_SRC_NONE ? kTrafNotInstalled : 0;
  d.statusSince = rt::osTicks();
  d.rangeIndex = 1;
  d.bandIndex = 1;
  // Names the buffer that headingToTrack later refreshes, so it has to come before any drawing.
  rt::AccessCommonData(rt::CD_NAV, kTrafNavReader, d.nav.b);
  if (d.source == TRAF_SRC_XPDR) rt::sdlTimerStart(proc, TR_T_XPDR, kTrafXpdrMs);
  d.state = TR_ST_IDLE;
}

// Signals taken in every state after the start.
bool anyState(uint32_t n, const uint8_t* s) {
  // A signal too short for its fields is still consumed and leaves the stored values alone. The
  // sizes include the 10 bytes ahead of the data: TR_TRACK needs 10 + 3 * 4 = 22.
  switch (n) {
    case TR_LIST:
      takeList(s);
      return true;
    case TR_STATUS:
      if (rt::g2s_size(s) >= 14) statusFromSensor(rt::rdU32(s, 10));
      return true;
    case TR_HEADING:
      if (rt::g2s_size(s) >= 18) {
        d.sensorHeading = rt::rdF32(s, 10);
        d.sensorHeadingValid = rt::rdU32(s, 14);
      }
      return true;
    case TR_RANGE:
      if (rt::g2s_size(s) >= 18) std::memcpy(&d.mapRange, s + 10, sizeof d.mapRange);
      refreshNow();
      return true;
    case TR_OWNSHIP:
      if (rt::g2s_size(s) >= 18) {
        d.ownX = static_cast<int32_t>(rt::rdU32(s, 10));
        d.ownY = static_cast<int32_t>(rt::rdU32(s, 14));
      }
      refreshNow();
      return true;
    case TR_MAP_TRAFFIC:
      if (rt::g2s_size(s) >= 14) d.mapTraffic = rt::rdU32(s, 10);
      return true;
    case TR_TRACK:
      if (rt::g2s_size(s) >= 22) {
        d.trueTrack = rt::rdF32(s, 10);
        d.magTrack = rt::rdF32(s, 14);
        d.trackValid = rt::rdU32(s, 18);
      }
      return true;
    case TR_WINDOW:
      if (rt::g2s_size(s) >= 14) d.mapWindow = rt::rdU32(s, 10);
      return true;
    case TR_XPDR:
      takeXpdr(s);
      return true;
    case TR_T_XPDR:
      // Silence from the transponder for kTrafXpdrMs counts as a data failure; the next report
      // sets the status again.
      setStatus(0);
      d.standby = 0;
      return true;
    default:
      return false;
  }
}

rt::Outcome transition(rt::SdlProcess&, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  // The state is kept in d, not in the process record, so clearData replaces it along with the
  // rest.
  if (d.state == TR_ST_START) {
    if (n != TR_START) return rt::Outcome::Discarded;
    initialise();
    return rt::Outcome::Consumed;
  }
  if (anyState(n, s)) return rt::Outcome::Consumed;
  switch (n) {
    case TR_KEY: {
      if (rt::g2s_size(s) < 11) return rt::Outcome::Discarded;
      if (d.state == TR_ST_ACTIVE) keyActive(s[10]);
      else keyIdle(s[10]);
      return rt::Outcome::Consumed;
    }
    case TR_T_REFRESH:
      if (d.state == TR_ST_ACTIVE) refresh();
      return rt::Outcome::Consumed;
    case TR_T_IDLE:
      if (d.state == TR_ST_ACTIVE) enter();
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() { d = TrafData{}; }

}  // namespace

bool TrafTargetInBand(const TrafficTarget& t, const TrafBand& band, bool transponder) {
  // Except with the transponder source, a TA passes whatever its altitude, so the chosen band
  // cannot hide it.
  if (!transponder && TrafficThreatOf(t.flags) == THREAT_TA) return true;
  // A target without an altitude cannot be placed in a band: it is shown.
  if (!(t.flags & TT_ALT_VALID)) return true;
  return t.relAltitude >= band.lower && t.relAltitude <= band.upper;
}

void TrafTargetPoint(float range, float bearing, int outerNm, int* x, int* y) {
  // Scales the range to the picture: 5 nm with an outer ring of 10 gives 0.5, half the outer
  // radius. An outer ring of 0 or less puts the point at the centre instead of dividing by zero.
  const float ratio = outerNm > 0 ? range / static_cast<float>(outerNm) : 0.0f;
  // The second radius is 1.1 times the first, and the bearing goes in as tenths of a degree: 45.0
  // becomes 450.
  const rt::PointF32 p = rt::EllipseOffset(kTrafficCentreX, kTrafficCentreY, kTrafficOuterRadius * ratio,
                                           kTrafficOuterRadius * 1.1f * ratio, static_cast<int32_t>(std::lround(bearing * 10.0f)));
  *x = static_cast<int>(p.x);
  *y = static_cast<int>(p.y);
}

void TrafProcCreate() {
  proc.name = "traf";
  proc.type = kTrafType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void TrafProcMain() { rt::sdlProcessMain(proc); }

void TrafReset() {
  // The two transponder hooks are not part of the data reset here and keep their values.
  proc = rt::SdlProcess{};
  clearData();
}

TrafData& Traf() { return d; }

}  // namespace map
