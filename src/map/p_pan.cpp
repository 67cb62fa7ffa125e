/*
 * Runs the pan page as a state machine: panTransition takes the signals and acts by d.state, which
 * goes from start through the wait for the database to hidden, shown or under the information
 * page. Key handlers change the shared record d and restart the redraw timer at 0, so the new
 * picture comes with the next tick. PanDraw then rebuilds the page from d: nearest waypoints, soft
 * key, projection, map layers, texts. initialise has to register the common data buffers in d
 * before they are fetched, and the GPS copy has to be fetched before PanDraw, which does not fetch
 * it.
 */
#include "map/p_pan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/geodesy.h"
#include "database/magvar.h"
#include "database/nearest.h"
#include "map/map_arcs.h"
#include "map/route_draw.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/map_projection.h"
#include "map/map_range.h"
#include "map/map_symbols.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/util.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"
#include "ui/soft_key_request.h"

namespace map {

namespace {

constexpr const char* kSource = "p_pan";
constexpr uint8_t kMenuColour = 47;
constexpr uint8_t kSysModeDistUnits = 8;  // byte of the SysModeType copy

// The window: the map's centre and round clip, the pan cross on the centre, the text lines.
constexpr int kCentreX = 110, kCentreY = 129, kClipRadius = 127, kWindowWidth = 220, kWindowHeight = 196;
constexpr uint8_t kBackColour = 3, kTextColour = 7, kNoFixColour = 31, kLineColour = 11, kWaypointColour = 255;
constexpr int kTextLeft = 5, kTextRight = 215, kDistBrgY = 178, kLatLonY = 198, kUnitGlyphGap = 6;

// Soft-key slots and states.
constexpr uint8_t kSlotNext = 1, kSlotBlank2 = 2, kSlotBlank3 = 3, kSlotMark = 4;
constexpr uint8_t kSoftKeyNormal = 0, kSoftKeyBlank = 3;

const uint32_t kTimers[] = {PAN_T_REDRAW, 0};

rt::SdlProcess proc;
// The gps, nav and sysMode members are copies that change when GetCommonData runs, so code reading
// them sees the values of the last fetch, not live data.
PanData d;

void unexpected(int line) { rt::dbgTrace(2, "F000", kSource, line, "Unexpected ANSWER."); }

void requestMode(uint8_t mode) { rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, proc.self, rt::kUiMainProcess, mode); }

void softKey(uint8_t slot, uint8_t key, uint8_t state, const char* label) {
  ui::SendSoftKeyRequest(proc.self, slot, key, state, label);
}

// Reads the local copy: fetch CD_SYSMODE first, as updateRange and PanDraw do, or the unit of an
// earlier fetch is used.
uint8_t distUnit() { return d.sysMode[kSysModeDistUnits]; }

bool positionValid() { return d.gps.valid(); }

db::Semicircles clampLat(db::Semicircles lat) { return std::clamp(lat, -kPanLatLimit, kPanLatLimit); }

// A semicircle count of 2^31 stands for 180 degrees, so 2^30 gives 90.0 and the pan limit
// 954437176 gives 80.0.
double semiToDeg(db::Semicircles s) { return s * (180.0 / 2147483648.0); }

// ------------------------------------------------------------------ range

void updateRange() {
  // Callers may step the index past either end and rely on this clamp: 0 stepped down is -1 and
  // comes back as 0, 18 stepped up is 19 and comes back as 18. The ladder does not wrap.
  d.rangeIndex = std::clamp<int32_t>(d.rangeIndex, 0, kPanRangeSteps - 1);
  rt::GetCommonData(rt::CD_SYSMODE, kPanReader);
  // One index yields two values. The display value follows the distance unit, which is why the
  // system mode is fetched first; the projection value is read with unit 0 and so stays in
  // nautical miles.
  d.displayRange = PanRangeValue(distUnit(), d.rangeIndex);
  d.projectionRange = PanRangeValue(0, d.rangeIndex);
}

// ------------------------------------------------------------------ pan point

// Takes the present position as the pan point when a re-centre is asked for. Without a position
// the request stays, so that the first fix centres the page instead of leaving it at 0 N 0 E.
void recentre() {
  if (!d.recentre) return;
  d.cursorMode = 0;
  d.currentCandidate = 1;
  d.candidateCount = 0;
  // The fix is fetched before the validity test, so a request that has been waiting sees a
  // position as soon as there is one.
  rt::GetCommonData(rt::CD_GPS, kPanReader);
  rt::GetCommonData(rt::CD_NAV, kPanReader);
  if (!positionValid()) return;
  d.panLat = clampLat(d.gps.lat());
  d.panLon = d.gps.lon();
  // The request is cleared after both coordinates are stored. The early return above leaves it
  // set, and the redraw tick then tries again.
  d.recentre = 0;
}

// A knob step of the pan point: a twentieth or three tenths of the display range (taken as
// nautical miles) along a course relative to the map rotation.
void panMove(uint8_t key) {
  // The small knob moves the point along the map's up and down direction, the large knob sideways.
  // At a display range of 40 a plain step is 2 miles and a "5" step 12; with the map rotated by 90
  // degrees, KEY_LARGE_CW moves on course 180.
  double share = 0.0, turn = 0.0;
  switch (key) {
    case ui::KEY_SMALL_CCW: share = 0.05; turn = 180.0; break;
    case ui::KEY_SMALL_CCW5: share = 0.3; turn = 180.0; break;
    case ui::KEY_SMALL_CW: share = 0.05; turn = 0.0; break;
    case ui::KEY_SMALL_CW5: share = 0.3; turn = 0.0; break;
    case ui::KEY_LARGE_CCW: share = 0.05; turn = 270.0; break;
    case ui::KEY_LARGE_CCW5: share = 0.3; turn = 270.0; break;
    case ui::KEY_LARGE_CW: share = 0.05; turn = 90.0; break;
    case ui::KEY_LARGE_CW5: share = 0.3; turn = 90.0; break;
    default: unexpected(__LINE__); return;
  }
  db::Semicircles lat = d.panLat, lon = d.panLon;
  RadialPointSemi(d.panLat, d.panLon, share * d.displayRange, static_cast<float>(d.rotation + turn), &lat, &lon);
  // The limit is applied to the result of the move, so a step north from 79.9 degrees ends at 80
  // while the longitude still takes its new value.
  d.panLat = clampLat(lat);
  d.panLon = lon;
}

// Steps the ladder by one place for the plain and the "5" codes alike. The large knob has no use
// while the range cursor is on, so it returns before updateRange and without a trace.
void rangeStep(uint8_t key) {
  switch (key) {
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: --d.rangeIndex; break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: ++d.rangeIndex; break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CCW5: case ui::KEY_LARGE_CW5: return;
    default: unexpected(__LINE__); return;
  }
  updateRange();
}

// ------------------------------------------------------------------ candidates

// The nearest record of each candidate type within the display range (whole nm, at least 1) of
// the pan point; then only the types at the smallest rounded distance stay.
void findNearest() {
  // Results of the previous search are wiped before the position test, so losing the fix leaves a
  // count of 0 and no stale flags.
  std::fill(std::begin(d.candidateFlags), std::end(d.candidateFlags), uint16_t{0});
  d.candidateCount = 0;
  if (!positionValid()) return;
  // The cast drops the fraction: 2.5 searches 2 nm, and 0.5 becomes 0 and is raised to 1.
  const uint32_t radius = std::max<uint32_t>(1, static_cast<uint32_t>(d.displayRange));
  uint32_t nearest = UINT32_MAX;
  for (int slot = 0; slot < static_cast<int>(std::size(kPanCandidateTypes)); ++slot) {
    db::NrstEntry entry;
    uint32_t count = 0;
    db::NrstFind(kPanCandidateTypes[slot], d.panLat, d.panLon, radius, 1, &entry, &count);
    // The grid search walks whole cells: a record beyond the radius may come back.
    if (count == 0 || entry.distance > radius * 1000u) continue;
    // The test above compares thousandths of a nautical mile, 40000 for a radius of 40. The
    // distance stored below is the rounded one in tenths, so that records at nearly the same place
    // can tie.
    PanCandidate& c = d.candidates[slot];
    c.key = entry.key;
    c.lat = entry.lat;
    c.lon = entry.lon;
    uint16_t degrees = 0;
    db::DistBrgRounded(d.panLat, d.panLon, entry.lat, entry.lon, &c.distance, &degrees);
    d.candidateFlags[slot] = 1;
    nearest = std::min(nearest, c.distance);
  }
  // Works out the ties. With stored distances of 12, 12 and 15 the nearest is 12, two flags stay
  // and the count is 2, which is what brings up the NEXT key. This needs a second pass because the
  // smallest distance is not known until the types have been searched.
  for (int slot = 0; slot < kPanCandidateSlots; ++slot) {
    if (d.candidateFlags[slot] && d.candidates[slot].distance != nearest) d.candidateFlags[slot] = 0;
    d.candidateCount = static_cast<uint16_t>(d.candidateCount + d.candidateFlags[slot]);
  }
}

// The current candidate (1-based, in slot order) becomes the current waypoint; the other slots
// are unflagged. Without candidates there is no current waypoint.
void selectCandidate() {
  if (d.candidateCount == 0) {
    // An empty record replaces the waypoint of the previous picture, so nothing later in the
    // drawing can pick it up.
    d.current = db::WptRec{};
    return;
  }
  // The count can shrink between two pictures as the point moves: candidate 3 of a new total of 2
  // falls back to 1. The same test catches the 0 set by initialise.
  if (d.currentCandidate < 1 || d.currentCandidate > d.candidateCount) d.currentCandidate = 1;
  uint16_t n = 0;
  // n counts flagged slots, not slot numbers. With flags in slots 0, 2 and 3 and candidate 2
  // wanted, slot 2 is taken and the flags of 0 and 3 are cleared. candidateCount stays at 3,
  // because KEY_NEXT needs the number of ties to wrap.
  for (int slot = 0; slot < kPanCandidateSlots; ++slot) {
    if (!d.candidateFlags[slot]) continue;
    if (++n != d.currentCandidate) {
      d.candidateFlags[slot] = 0;
      continue;
    }
    db::WptRec w;
    w.key = d.candidates[slot].key;
    // The slot number indexes the type table directly. That table has five entries against eight
    // slots, which holds because findNearest sets flags for the first five slots and no others.
    w.type = kPanCandidateTypes[slot];
    db::GetWptIdentPos(&w.key, w.ident, &w.lat, &w.lon);
    d.current = w;
  }
}

// The count dates from the last search while the position is tested now, so a lost fix removes the
// waypoint without waiting for a new search.
bool hasCandidate() { return positionValid() && d.candidateCount > 0; }

bool sameWaypoint(const db::WptRec& a, const db::WptRec& b) {
  // The comparison of the identifiers is bounded by the array size, so an identifier that fills
  // its array without a terminator is not read past its end.
  return a.key == b.key && a.type == b.type && a.lat == b.lat && a.lon == b.lon &&
         std::strncmp(a.ident, b.ident, sizeof a.ident) == 0;
}

// The identifier entry starts from the shown waypoint (seeded again only when it changes).
void seedEntry() {
  // openPage and keyUnderInfo drop seededValid, so the first waypoint drawn after the page comes
  // up is seeded even when it equals the previous one. Without the test each redraw would seed the
  // entry again.
  if (d.seededValid && sameWaypoint(d.seeded, d.current)) return;
  ui::EnterWptByValue(d.current);
  d.seeded = d.current;
  d.seededValid = true;
}

// ------------------------------------------------------------------ drawing

void nextSoftKey(uint8_t key, uint8_t state) {
  // The key value alone decides whether to send, so a given key must go with one state, as it does
  // in PanDraw. The start value -1 equals no uint8_t key, which makes the first call after a page
  // opening send.
  if (d.nextKeySent == key) return;
  softKey(kSlotNext, key, state, "NEXT");
  d.nextKeySent = key;
}

void setupMap(gfx::DrawContext* ctx) {
  // Viewport, scale and centre come before the position test, so the projection is set for this
  // page even when no map is drawn. The drawing below and the MapProjectSemi call in PanDraw
  // depend on it.
  MapSetViewport(kCentreX, kCentreY, kClipRadius, kWindowWidth, kWindowHeight);
  MapSetScale(d.panLat, d.projectionRange, d.rotation);
  MapSetCenter(d.panLat, d.panLon);
  if (!positionValid()) return;
  // The layers and the route go by the range in nautical miles, as the projection does.
  MapDrawNearby(ctx, gfx::CTX_PAN, d.projectionRange, d.projectionRange, d.panLat, d.panLon, kNearbyPan, 1, 1);
  const bool marked = d.candidateCount > 0;
  // Without candidates the route gets a null pointer and a 0 flag rather than an empty waypoint
  // record.
  MapDrawRoute(ctx, gfx::CTX_PAN, d.projectionRange, d.rotation, marked ? 1 : 0, marked ? &d.current : nullptr);
  const db::Semicircles lat = d.gps.lat(), lon = d.gps.lon();
  // Drawn twice: a wider line in the background colour, then a narrower one on top, which keeps
  // the line readable over the map layers. In the opposite order the second pass would cover the
  // first.
  MapDrawGreatCircleSemi(ctx, d.panLat, d.panLon, lat, lon, gfx::DrawStyle{0, 4, kBackColour, 0}, d.projectionRange);
  MapDrawGreatCircleSemi(ctx, d.panLat, d.panLon, lat, lon, gfx::DrawStyle{0, 2, kLineColour, 0}, d.projectionRange);
}

void drawCursor(gfx::DrawContext* ctx, int x, int y) {
  // The style loop is the outer one, so the dark edges of both arms are down before either bright
  // arm is drawn; otherwise the second arm's edge would cut through the first arm.
  for (const gfx::DrawStyle style : {gfx::DrawStyle{0, 5, kBackColour, 0}, gfx::DrawStyle{0, 3, kTextColour, 0}}) {
    gfx::DrawLine(ctx, x - 8, y, x + 8, y, style);
    gfx::DrawLine(ctx, x, y - 7, x, y + 8, style);
  }
}

void drawDistBrg(gfx::DrawContext* ctx) {
  double distance = 0.0, course = 0.0;
  // The aircraft is given first, so the course runs from the aircraft to the pan point. Swapping
  // the pairs would turn the shown bearing round.
  db::DistBrgDeg(semiToDeg(d.gps.lat()), semiToDeg(d.gps.lon()), semiToDeg(d.panLat), semiToDeg(d.panLon), &distance,
                 &course);
  char text[24];
  PanDistanceText(distance, distUnit(), text, sizeof text);
  gfx::TextStyle value{2, kTextColour, 0, 0, 0};
  gfx::DrawString(ctx, kTextLeft, kDistBrgY, text, &value);
  static constexpr char kUnitGlyphs[3] = {',', '-', '.'};
  // The unit is held to 2 to keep the index inside the three glyphs.
  const char glyph[2] = {kUnitGlyphs[std::min<uint8_t>(distUnit(), 2)], '\0'};
  gfx::TextStyle unit{6, kTextColour, 0, 0, 0};
  // The glyph is placed by the measured width of the number, which differs between texts such as
  // 9.9 and 123.4.
  gfx::DrawString(ctx, kTextLeft + gfx::StringWidth(text, &value) + kUnitGlyphGap, kDistBrgY, glyph, &unit);
  int32_t magnetic = 0;
  // The conversion uses the aircraft's position because the bearing is taken from there. A course
  // of 359.6 rounds to 360, and PanBearingText brings such values back into 0 to 359.
  db::TrueToMagnetic(d.gps.lat(), d.gps.lon(), nullptr, static_cast<int32_t>(std::lround(course)), &magnetic);
  PanBearingText(distance, magnetic, text, sizeof text);
  value.flags = gfx::TS_RIGHT_X;
  gfx::DrawString(ctx, kTextRight, kDistBrgY, text, &value);
}

void drawTexts(gfx::DrawContext* ctx) {
  char text[24];
  rt::FormatRangeText(static_cast<float>(d.displayRange), distUnit(), text);
  gfx::TextStyle range{1, kTextColour, d.cursorMode == 1 ? gfx::TS_BOX : 0u, 0, 0};
  gfx::DrawString(ctx, 2, 0, text, &range);
  // The range text above is shown with or without a fix. What follows depends on the aircraft's
  // position, so it gives way to one notice.
  if (!positionValid()) {
    gfx::TextStyle noFix{1, kNoFixColour, gfx::TS_CENTRE_X, 0, 0};
    gfx::DrawString(ctx, kCentreX, kLatLonY, "NO POSITION FIX", &noFix);
    return;
  }
  gfx::TextStyle latLon{8, kTextColour, 0, 0, 0};
  rt::FormatLatText(d.panLat, text);
  gfx::DrawString(ctx, kTextLeft, kLatLonY, text, &latLon);
  rt::FormatLonText(d.panLon, text);
  latLon.flags = gfx::TS_RIGHT_X;
  gfx::DrawString(ctx, kTextRight, kLatLonY, text, &latLon);
  drawDistBrg(ctx);
  drawCursor(ctx, kCentreX, kCentreY);
}

// ------------------------------------------------------------------ page

void startTimer(uint32_t ms) { rt::sdlTimerStart(proc, PAN_T_REDRAW, ms); }

void sendPageSoftKeys() {
  softKey(kSlotBlank2, ui::KEY_NONE, kSoftKeyBlank, "");
  softKey(kSlotBlank3, ui::KEY_NONE, kSoftKeyBlank, "");
  softKey(kSlotMark, ui::KEY_MARK, kSoftKeyNormal, "MRK");
  d.nextKeySent = -1;  // the "NEXT" key goes with the next picture
}

void showMenu() {
  ui::MenuSet(kMenuColour, "Range", "", "", "", "");
  ui::MenuSetItemFlag(0, static_cast<uint8_t>(d.cursorMode));
  ui::MenuShow();
}

void openPage() {
  // A page opened from hidden lies under no radio window, whatever covered it when it was left.
  d.radioWindow = 0;
  showMenu();
  recentre();
  // Set a second time because recentre may have put cursorMode back to 0 after showMenu had sent
  // the old value.
  ui::MenuSetItemFlag(0, static_cast<uint8_t>(d.cursorMode));
  sendPageSoftKeys();
  d.seededValid = false;
  gfx::CtxShow(d.ctx);
  PanDraw();
  startTimer(kPanRedrawMs);
  d.state = PAN_ST_SHOWN;
}

void hidePage() {
  ui::MenuHide();
  gfx::CtxHide(d.ctx);
  // With the tick cancelled the redraw chain ends. A tick that still arrives is discarded in the
  // hidden state and does not restart the timer.
  rt::sdlTimerCancel(proc, PAN_T_REDRAW);
  d.state = PAN_ST_HIDDEN;
}

void handOver(rt::ProcessId to) {
  // Nothing to hand over without a waypoint on the page: the other page opens on its own.
  if (!hasCandidate()) return;
  // The packed waypoint starts at byte 10 and a zero word fills bytes 31 to 34, which gives the
  // size of 35. When no signal can be allocated the hand-over is dropped, and the caller still
  // asks for the other page.
  if (uint8_t* s = rt::g2s_alloc(35)) {
    db::WptRecPack(d.current, s + 10);
    rt::wrU32(s, 31, 0);
    const uint32_t signal = to == rt::kDirectProcess ? uint32_t(rt::DTS_WAYPOINT) : uint32_t(rt::IFS_WAYPOINT);
    rt::g2s_output(signal, proc.self, to, s);
  }
}

void markPoint() {
  if (!positionValid()) return;
  if (uint8_t* s = rt::g2s_alloc(18)) {
    // The casts keep the bit pattern, so southern latitudes and western longitudes travel as two's
    // complement values.
    rt::wrU32(s, 10, static_cast<uint32_t>(d.panLat));
    rt::wrU32(s, 14, static_cast<uint32_t>(d.panLon));
    rt::g2s_output(rt::UWS_PAN_POSITION, proc.self, rt::kUserwpProcess, s);
  }
  requestMode(kPanModeUserWpt);
}

bool isModeKey(uint8_t key) {
  uint32_t flag = 0;
  rt::KeyClassTest(0, 0, key, &flag);
  return flag != 0;
}

void keyShown(uint8_t key) {
  switch (key) {
    case ui::KEY_PAN:
      if (!d.radioWindow) {
        recentre();
        sendPageSoftKeys();
      } else {
        // The cover is removed and the range cursor returns as it was. This branch neither
        // re-centres nor resends the soft keys.
        d.cursorMode = d.rangeCursorRemembered;
        d.radioWindow = 0;
      }
      ui::MenuSetItemFlag(0, static_cast<uint8_t>(d.cursorMode));
      startTimer(0);
      return;
    case ui::KEY_NEXT:
      if (d.candidateCount >= 2) {
        // The new number takes effect in the next PanDraw, where the search sets the flags again
        // and selectCandidate picks by it. After candidate 3 of 3 comes 1.
        ++d.currentCandidate;
        if (d.currentCandidate > d.candidateCount) d.currentCandidate = 1;
        startTimer(0);
      }
      return;
    case ui::KEY_MARK:
      markPoint();
      return;
    case ui::KEY_DTO:
      // The waypoint goes out before the page request and before the page is hidden.
      handOver(rt::kDirectProcess);
      ui::MenuHide();
      gfx::CtxHide(d.ctx);
      rt::sdlTimerCancel(proc, PAN_T_REDRAW);
      requestMode(kPanModeDirect);
      d.state = PAN_ST_HIDDEN;
      return;
    case ui::KEY_INFO:
      handOver(rt::kInfoProcess);
      requestMode(kPanModeInfo);
      // The context is not hidden here, so the last picture stays under the information page,
      // frozen because its timer is stopped.
      rt::sdlTimerCancel(proc, PAN_T_REDRAW);
      d.state = PAN_ST_UNDER_INFO;
      return;
    case ui::KEY_LINE1:
      d.cursorMode = d.cursorMode ? 0 : 1;
      ui::MenuSetItemFlag(0, static_cast<uint8_t>(d.cursorMode));
      startTimer(0);
      return;
    case ui::KEY_CRSR:
      requestMode(kPanModeMap);
      return;
    case ui::KEY_COM:
    case ui::KEY_VOR:
    case ui::KEY_XPDR:
      if (!d.radioWindow) {
        d.radioWindow = 1;
        // Remembered on the first radio key alone. A second one would otherwise store the 0 that
        // this branch has just set, and the range cursor could not be restored.
        d.rangeCursorRemembered = d.cursorMode == 1 ? 1 : 0;
        d.cursorMode = 0;
        startTimer(0);
      }
      return;
    case ui::KEY_ENTER:
      return;
    default:
      break;
  }
  // Relies on the eight knob codes being consecutive from KEY_LARGE_CCW to KEY_SMALL_CW5. A key
  // added between them would reach rangeStep or panMove and be traced as unexpected.
  if (key >= ui::KEY_LARGE_CCW && key <= ui::KEY_SMALL_CW5) {
    if (d.cursorMode == 1) {
      rangeStep(key);
    } else if (positionValid()) {
      panMove(key);
    } else {
      return;  // no pan point to move without a position
    }
    startTimer(0);
    return;
  }
  // Tested after the switch, so keys with handling of their own, such as KEY_DTO and KEY_INFO, do
  // not end up in the plain hide.
  if (isModeKey(key)) {
    hidePage();
    return;
  }
  unexpected(__LINE__);
}

void keyUnderInfo(uint8_t key) {
  if (key == ui::KEY_PAN) {
    // Returns without recentre, so the pan point and range the pilot had before opening the
    // information page are kept.
    showMenu();
    sendPageSoftKeys();
    d.seededValid = false;
    gfx::CtxShow(d.ctx);
    PanDraw();
    startTimer(kPanRedrawMs);
    d.state = PAN_ST_SHOWN;
  } else if (key != ui::KEY_INFO && isModeKey(key)) {
    hidePage();
  }
}

void initialise() {
  d.ctx = gfx::CtxGet(gfx::CTX_PAN);
  d.cursorMode = 0;
  d.currentCandidate = 0;
  d.candidateCount = 0;
  d.rangeIndex = kPanRangeIndexStart;
  d.displayRange = kPanDisplayRangeStart;
  // Until the map page tells its range the projection is drawn at the display range.
  d.projectionRange = kPanDisplayRangeStart;
  d.recentre = 1;
  // These calls tie the reader to buffers inside d. clearData assigns to d in place, so the
  // addresses stay the same.
  rt::AccessCommonData(rt::CD_NAV, kPanReader, d.nav.b);
  rt::AccessCommonData(rt::CD_GPS, kPanReader, d.gps.b);
  rt::AccessCommonData(rt::CD_SYSMODE, kPanReader, d.sysMode);
  d.state = PAN_ST_DATABASE;
}

rt::Outcome panTransition(rt::SdlProcess&, uint8_t* sig) {
  using rt::Outcome;
  const uint32_t n = rt::sigNumber(sig);
  switch (d.state) {
    case PAN_ST_START:
      if (n != PAN_START) return Outcome::Discarded;
      initialise();
      return Outcome::Consumed;
    case PAN_ST_DATABASE:
      if (n == PAN_DB_READY) {
        // The value is stored, but the page becomes usable whatever it is.
        d.databaseValid = rt::sigPayloadU8(sig, 10);
        d.state = PAN_ST_HIDDEN;
        return Outcome::Consumed;
      }
      if (n == PAN_KEY && rt::sigPayloadU8(sig, 10) == ui::KEY_PAN) {
        requestMode(kPanModeMap);
        return Outcome::Consumed;
      }
      return Outcome::Discarded;
    case PAN_ST_HIDDEN:
      switch (n) {
        case PAN_KEY:
          if (rt::g2s_size(sig) >= 11 && sig[10] == ui::KEY_PAN) openPage();
          return Outcome::Consumed;
        case PAN_RANGE:
          if (rt::g2s_size(sig) < 11) return Outcome::Discarded;
          // The map page counts from 1, this page from 0: byte 14 becomes index 13. A byte of 0
          // gives -1, which updateRange lifts to 0. The signal is taken in the hidden state and
          // discarded while shown, so it does not override the pilot's own range.
          d.rangeIndex = static_cast<int32_t>(sig[10]) - 1;
          updateRange();
          return Outcome::Consumed;
        case PAN_RECENTRE:
          // Just noted here; the point moves when the page opens or at a later tick.
          d.recentre = 1;
          return Outcome::Consumed;
        case PAN_TRACK:
          // Two four-byte floats after the ten header bytes make 18, so a shorter signal is
          // refused before either is read.
          if (rt::g2s_size(sig) < 18) return Outcome::Discarded;
          d.rotation = rt::rdF32(sig, 10);
          d.heading = rt::rdF32(sig, 14);
          return Outcome::Consumed;
        default:
          return Outcome::Discarded;
      }
    case PAN_ST_SHOWN:
      switch (n) {
        case PAN_KEY:
          if (rt::g2s_size(sig) < 11) return Outcome::Discarded;
          keyShown(sig[10]);
          return Outcome::Consumed;
        case PAN_TRACK:
          if (rt::g2s_size(sig) < 18) return Outcome::Discarded;
          d.rotation = rt::rdF32(sig, 10);
          d.heading = rt::rdF32(sig, 14);
          return Outcome::Consumed;
        case PAN_T_REDRAW:
          rt::GetCommonData(rt::CD_GPS, kPanReader);
          recentre();  // a page opened before the first fix centres on it
          PanDraw();
          // Restarted after the drawing, so the 100 ms are a pause between pictures and a slow one
          // does not pile up ticks.
          startTimer(kPanRedrawMs);
          return Outcome::Consumed;
        default:
          return Outcome::Discarded;
      }
    case PAN_ST_UNDER_INFO:
      if (n != PAN_KEY || rt::g2s_size(sig) < 11) return Outcome::Discarded;
      keyUnderInfo(sig[10]);
      return Outcome::Consumed;
    default:
      return Outcome::Discarded;
  }
}

void clearData() { d = PanData{}; }

}  // namespace

// The clamp comes before the +1, so reads stay within entries 1 to 19: index 13 reads entry 14,
// and -1 reads entry 1.
double PanRangeValue(uint8_t unit, int32_t index) {
  // The map's range tables hold the ladder at their indexes 1..19.
  return MapRangeTable(unit == 2 ? 2 : 0)[std::clamp<int32_t>(index, 0, kPanRangeSteps - 1) + 1];
}

void PanDistanceText(double nm, uint8_t unit, char* out, int size) {
  const double value = unit == 1 ? nm * kNmToSm : unit == 2 ? nm * kNmToKm : nm;
  std::snprintf(out, static_cast<size_t>(size), "%.1f", value);
}

void PanBearingText(double nm, int32_t magneticDeg, char* out, int size) {
  // So close to the aircraft the pan point has no meaningful direction, and dashes replace the
  // number.
  if (nm < 0.01) {
    std::snprintf(out, static_cast<size_t>(size), "---");
    return;
  }
  int32_t deg = magneticDeg % 360;
  // The remainder keeps the sign in C++: -5 stays -5 and becomes 355, while 360 has already become
  // 0 and prints as 000.
  if (deg < 0) deg += 360;
  std::snprintf(out, static_cast<size_t>(size), "%03d&", static_cast<int>(deg));
}

void PanDraw() {
  gfx::DrawContext* ctx = d.ctx;
  if (!ctx) return;
  // Held until return, from setting the projection through its last use.
  MapLockGuard lock;
  gfx::CtxClear(ctx, kBackColour);
  rt::GetCommonData(rt::CD_SYSMODE, kPanReader);
  // The order matters from here: the search fills the flags, the count decides the NEXT key,
  // selectCandidate sets d.current, and setupMap passes that record to the route drawing.
  findNearest();
  if (d.candidateCount < 2) {
    nextSoftKey(ui::KEY_NONE, kSoftKeyBlank);
    d.currentCandidate = 1;
  } else {
    nextSoftKey(ui::KEY_NEXT, kSoftKeyNormal);
  }
  selectCandidate();
  setupMap(ctx);
  if (hasCandidate()) {
    gfx::PointF at{};
    const int inside = MapProjectSemi(&at, d.current.lat, d.current.lon);
    // An airport is drawn even when the projection reports it outside; other types must be inside.
    // The entry is seeded under the same condition, so it follows the waypoint that is drawn.
    if (inside || d.current.type == db::WPT_AIRPORT) {
      seedEntry();
      MapDrawWaypoint(ctx, gfx::CTX_PAN, d.projectionRange, d.current, static_cast<int32_t>(at.x),
                      static_cast<int32_t>(at.y), kWaypointColour);
    }
  }
  d.navFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_NAV, kPanReader));
  // The arc takes tenths of a degree: a heading of 123.5 is passed as 1235.
  if (positionValid())
    MapDrawCompassArc(ctx, 0, static_cast<int32_t>(d.heading * 10.0f), d.navFresh);
  else
    MapDrawCompassArc(ctx, 0, 0, 0);
  drawTexts(ctx);
  gfx::CtxSwap(ctx);
  // Showing the context is part of each picture, so calling PanDraw on a hidden page brings it up.
  gfx::CtxShow(ctx);
  ++d.draws;
}

void PanProcCreate() {
  proc.name = "pan";
  proc.type = kPanType;
  proc.transition = panTransition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void PanProcMain() { rt::sdlProcessMain(proc); }

// Replaces the process record too, so PanProcCreate has to run again before the process can be
// used.
void PanReset() {
  proc = rt::SdlProcess{};
  clearData();
}

rt::SdlProcess& PanProc() { return proc; }
PanData& Pan() { return d; }

}  // namespace map
