// The Direct-To page's views: the leg list, the identifier entry, the course-to and course-from
// set-ups with their map inset and course line, the hold set-up with its racetrack, the message
// boxes and the title; and the knob and cursor keys inside each view.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database/geodesy.h"
#include "flightplan/fp_ops.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "planning/direct_page.h"
#include "planning/plan_list_draw.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"
#include "ui/ident_entry.h"
#include "ui/map_picture.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace planning {

namespace {

constexpr uint8_t kBackground = 3;
constexpr uint32_t kListRefreshMs = 1000;
// GuidanceData: the desired track, magnetic (tenths of a degree), and its valid word.
constexpr uint32_t kGuidanceTrackMag = 36, kGuidanceTrackValid = 42;
// The insets' map window and their centre.
constexpr int kMapWindow = 29;
constexpr int kInsetX = 110, kInsetY = 132;
// The minimum and maximum distance of a set-up's map.
constexpr double kMinMapNm = 20.0, kMaxMapNm = 300.0;
// The course-from line does not reach for the aircraft, so its length is this constant and not the
// distance that DirectCourseMapRange returns.
constexpr double kCourseFromNm = 100.0;

double degrees(db::Semicircles s) { return s * db::kDegPerSemicircle; }

// C++ keeps the sign of the dividend in %, so 360 is added and the remainder taken again: -10
// gives -10, then 350. The result is 0 to 359 for negative input too.
int wrap360(int v) { return ((v % 360) + 360) % 360; }

// Bit 31 is the sign bit of the word, so a value below zero after the cast means that the bit is
// set.
bool variationUnknown() { return static_cast<int32_t>(DirectPage().variationStatus) < 0; }

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void text(int x, int y, const char* t, gfx::TextStyle s) { gfx::DrawString(DirectPage().ctx, x, y, t, &s); }

void fill(int x, int y, int w, int h, uint8_t colour) {
  gfx::CtxFillRect(DirectPage().ctx, x, y, w, h, gfx::DrawStyle{gfx::kModeSolid, 1, colour, 0});
}

void separator(int y) { gfx::DrawLine(DirectPage().ctx, 1, y, 218, y, DirectPage().lineStyle); }

// ---------------------------------------------------------------- title and message boxes
void drawTitle() {
  DirectPageState& d = DirectPage();
  // The set-up views write their own heading in the top rows, so the title is left to the list and
  // entry views.
  if (d.view != DV_LIST && d.view != DV_WAYPOINT) return;
  text(50, 2, "-Direct", d.titleStyle);
  text(104, 2, "|", d.titleStyle);
}

void messageBox(int x, int y, int w, int h, std::initializer_list<std::pair<const char*, int>> lines) {
  // The second fill lies 2 pixels inside the first, which leaves a frame of colour 31. The lines
  // are centred on x = 82, the middle of a box at x = 2 with width 160, so a box of another place
  // or width needs another centre.
  fill(x, y, w, h, 31);
  fill(x + 2, y + 2, w - 4, h - 4, 19);
  for (const auto& [t, ly] : lines) text(82, ly, t, style(2, 31, gfx::TS_CENTRE_X));
}

void drawMessages() {
  const DirectPageState& d = DirectPage();
  // Each flag is tested by itself, so several boxes can be raised together. They overlap, and the
  // one drawn last, DMSG_NOT_ALLOWED, ends on top.
  if (d.message[DMSG_NO_OBS]) messageBox(2, 93, 160, 50, {{"No valid OBS input", 98}, {"detected", 118}});
  if (d.message[DMSG_NOT_ACTIVATED])
    messageBox(2, 93, 160, 70, {{"The selected leg", 98}, {"cannot be activated", 118}, {"CLR to exit.", 138}});
  if (d.message[DMSG_NO_NAVIGABLE])
    messageBox(2, 73, 160, 90,
               {{"The selected leg", 78}, {"has no navigable", 98}, {"waypoint", 118}, {"CLR to exit.", 138}});
  if (d.message[DMSG_NO_POSITION])
    messageBox(2, 93, 160, 70, {{"Cannot direct", 98}, {"without POS", 118}, {"CLR to exit.", 138}});
  if (d.message[DMSG_NOT_ALLOWED])
    messageBox(2, 73, 160, 90,
               {{"The selected leg is", 78}, {"not allowed for", 98}, {"direct destination", 118}, {"CLR to exit.", 138}});
}

// ---------------------------------------------------------------- leg list and entry field
void drawList() {
  DirectPageState& d = DirectPage();
  if (d.hasRows) {
    // Without the time column: the line-key labels stand where it would be, and the rows keep
    // every column left of them.
    DrawFlightPlan(nullptr, static_cast<int>(d.state), d.rows, d.rowCount, static_cast<uint8_t>(d.selected), 1, d.ctx,
                   0);
  } else {
    text(82, 98, "No Waypoints in", style(2, 31, gfx::TS_CENTRE_X));
    text(82, 118, "Flight Plan", style(2, 31, gfx::TS_CENTRE_X));
  }
  // Each drawing of the list starts the timer again, with rows or without, so the one-second wait
  // counts from the latest drawing. Without a process of this type no timer is started.
  if (rt::SdlProcess* p = rt::sdlProcessOfType(kDirectType)) rt::sdlTimerStart(*p, DTS_T_LIST, kListRefreshMs);
}

void drawEntry() {
  DirectPageState& d = DirectPage();
  // This starts the entry field from the target. Later keys go through entryKnob, which passes
  // them to the running entry without coming back here.
  ui::EnterWptStart(d.ctx, &d.target, d.entryBlank ? 0 : 1);
}

// ---------------------------------------------------------------- set-up views
// The projection of the inset, the database layers and the route, then `draw` for the set-up's
// own lines, and the target's symbol on top.
template <class F>
void drawInset(F draw) {
  DirectPageState& d = DirectPage();
  const ui::MapPictureHooks& map = ui::MapPicture();
  // If the map cannot begin, the inset is left out, end() is not called, and the caller still
  // draws the rest of its view. Centre and range are those DirectCourseMapRange stored when the
  // set-up opened.
  if (!map.begin()) return;
  map.setViewport(110, 134, 108, 220, 217);
  map.setScale(d.mapLat, d.range, 0.0f);
  map.setCenter(d.mapLat, d.mapLon);
  map.drawNearby(d.ctx, kMapWindow, d.range * 1.5);
  map.drawRoute(d.ctx, kMapWindow, d.range * 1.5, &d.target);
  draw(map);
  map.drawWaypoint(d.ctx, kMapWindow, d.range, d.target, kInsetX, kInsetY, 11);
  map.end();
}

void drawRangeAndNorth(int rangeY, int northY, int nY) {
  DirectPageState& d = DirectPage();
  char range[rt::kRangeTextSize];
  // The three heights come from the caller because the headings differ in depth: the hold's band
  // ends at 68 and the course's at 51, so its figures all stand 17 pixels lower.
  rt::FormatRangeText(static_cast<float>(d.range), d.sysMode.distance_units, range);
  text(218, rangeY, range, style(1, 11, gfx::TS_RIGHT_X | gfx::TS_SHADE_BOX));
  gfx::TextStyle north = style(8, 11, gfx::TS_CENTRE_X | gfx::TS_SHADE_BOX);
  gfx::DrawChar(d.ctx, 210, northY, 0x84, &north);
  text(210, nY, "N", north);
}

void drawCourseView() {
  DirectPageState& d = DirectPage();
  const bool to = d.view == DV_COURSE_TO;
  drawInset([&](const ui::MapPictureHooks& map) {
    // From the target back along the course to it, or out along the course from it.
    const double trueCourse = to ? d.course + 180.0 - d.variation : d.course - static_cast<double>(d.variation);
    double lat = 0, lon = 0;
    // Variation is west positive, so true is magnetic minus variation. With course 90 and
    // variation 10, a course-from line leaves the target on 80 true, and a course-to line runs
    // back from it on 260 true.
    db::RadialPointDeg(degrees(d.target.lat), degrees(d.target.lon), trueCourse, d.legDistance, &lat, &lon);
    const auto endLat = static_cast<db::Semicircles>(std::llround(lat * db::kSemicirclesPerDeg));
    const auto endLon = static_cast<db::Semicircles>(std::llround(lon * db::kSemicirclesPerDeg));
    // The line is drawn twice: first broad in the background colour 3, then narrower in colour 15,
    // so that an edge sets the course off from the map beneath it.
    map.drawLatLonLine(d.ctx, d.target.lat, d.target.lon, endLat, endLon, gfx::DrawStyle{0, 4, 3, 0});
    map.drawLatLonLine(d.ctx, d.target.lat, d.target.lon, endLat, endLon, gfx::DrawStyle{0, 2, 15, 0});
  });
  drawRangeAndNorth(54, 69, 88);
  // The heading band is cleared after the inset, because the map's viewport takes in the top of
  // the page and its lines could run through the text.
  fill(0, 0, 220, 51, kBackground);
  const gfx::TextStyle head = style(5, 7);
  text(40, 5, "Fly course", head);
  const gfx::TextStyle digit = style(5, 7, gfx::TS_BOX);
  // Three digits are shown with leading zeros: 7 gives 0, 0, 7, and 285 gives 2, 8, 5.
  const int c = wrap360(d.course);
  const char digits[3] = {static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                          static_cast<char>('0' + c % 10)};
  for (int i = 0; i < 3; ++i) gfx::DrawChar(d.ctx, 145 + 10 * i, 5, static_cast<unsigned char>(digits[i]), &digit);
  const gfx::TextStyle mark = style(8, 7);
  // The width DrawChar returns places the T right after the mark. The T appears only while no
  // variation is known.
  const int w = gfx::DrawChar(d.ctx, 176, 4, 0x40, &mark);
  if (variationUnknown()) gfx::DrawChar(d.ctx, 176 + w, 4, 'T', &mark);
  text(to ? 90 : 70, 25, to ? "to" : "from", head);
  char ident[8];
  std::snprintf(ident, sizeof ident, "%s", d.target.ident);
  text(120, 25, ident, style(5, 15));
  separator(51);
}

void drawHoldView() {
  DirectPageState& d = DirectPage();
  drawInset([&](const ui::MapPictureHooks& map) {
    // The 128 pixels stand for the whole range, so a range of 32 nm gives 4 pixels to the mile. A
    // range of zero gives a pattern of length zero instead of a division by zero.
    const float pxPerNm = d.range > 0 ? static_cast<float>(128.0 / d.range) : 0.0f;
    // A timed leg is turned into miles as minutes / 60 x 170 before scaling: 1.0 minute is about
    // 2.8 nm, or some 11 pixels at 4 pixels to the mile.
    const float pixels = d.lengthIsTime ? d.holdLength / 60.0f * pxPerNm * 170.0f : d.holdLength * pxPerNm;
    map.drawHoldPattern(d.ctx, kInsetX, kInsetY, static_cast<float>(d.inboundCourse - d.variation), pixels, d.turnLeft,
                        gfx::DrawStyle{0, 2, 15, 0});
  });
  drawRangeAndNorth(71, 86, 105);
  fill(0, 0, 220, 68, kBackground);
  char ident[8];
  std::snprintf(ident, sizeof ident, "%s", d.target.ident);
  for (int i = 6; i > 0 && (ident[i] == ' ' || ident[i] == 0); --i) ident[i] = 0;
  char line[48];
  const gfx::TextStyle plain = style(2, 7);
  const gfx::TextStyle turnStyle = style(2, 7, d.holdCursor == 0 ? gfx::TS_BOX : 0);
  const char* turn = d.turnLeft ? "LEFT" : "RIGHT";
  // "turns" keeps clear of a turn word wider than its place.
  const auto turnLine = [&](int turnX, int turnsX) {
    text(turnX, 25, turn, turnStyle);
    text(std::max(turnsX, turnX + gfx::StringWidth(turn, &turnStyle) + 4), 25, "turns", plain);
  };
  // When the fix came from the target, the text says that the aircraft first flies direct to it.
  // Otherwise only the hold is named, and the turn words shift to suit the shorter line.
  if (d.courseSource == DCS_TARGET) {
    std::snprintf(line, sizeof line, "Fly direct to ;7%s", ident);
    text(110, 5, line, d.pageStyle);
    text(25, 25, "Hold with", plain);
    turnLine(125, 155);
  } else {
    std::snprintf(line, sizeof line, "Hold at ;7%s", ident);
    text(110, 5, line, d.pageStyle);
    text(38, 25, "with", plain);
    turnLine(100, 130);
  }
  // Without a variation the mark after the course is wider by a T. The digits then move 5 pixels
  // left and all that follows moves 5 right to make room for it.
  const int s = variationUnknown() ? 5 : 0;
  auto field = [&](int f) { return style(2, 7, d.holdCursor == f ? gfx::TS_BOX : 0); };
  // The course is shown as entered, not wrapped, because the knob works on single digits and may
  // pass through values such as 369. DirectHoldValues wraps it for the manager.
  const int c = d.inboundCourse;
  const int courseDigits[3] = {c / 100 % 10, c / 10 % 10, c % 10};
  for (int i = 0; i < 3; ++i) {
    const gfx::TextStyle st = field(1 + i);
    gfx::DrawChar(d.ctx, 15 - s + 10 * i, 45, '0' + courseDigits[i], &st);
  }
  if (s)
    text(42, 45, "&T,", plain);
  else
    text(47, 45, "&,", plain);
  // Rounding to whole tenths keeps a float just under its value from showing a digit too low. A
  // length of 12.5 becomes 125 and shows as 1, 2 and 5.
  const long tenths = std::lround(d.holdLength * 10.0f);
  const int lengthDigits[3] = {static_cast<int>(tenths / 100 % 10), static_cast<int>(tenths / 10 % 10),
                               static_cast<int>(tenths % 10)};
  const int lengthX[3] = {65, 75, 90};
  for (int i = 0; i < 3; ++i) {
    const gfx::TextStyle st = field(4 + i);
    gfx::DrawChar(d.ctx, lengthX[i] + s, 45, '0' + lengthDigits[i], &st);
  }
  text(86 + s, 45, ".", plain);
  const char* unit = d.lengthIsTime ? "MIN"
                     : d.sysMode.distance_units == 0 ? "NM"
                     : d.sysMode.distance_units == 1 ? "SM"
                                                      : "KM";
  text(122 + s, 45, unit, style(2, 7, gfx::TS_CENTRE_X | (d.holdCursor == 7 ? gfx::TS_BOX : 0)));
  text(145 + s, 45, "inbound", plain);
  separator(68);
}

// ---------------------------------------------------------------- knobs
void listKnob(uint8_t key) {
  DirectPageState& d = DirectPage();
  if (!d.hasRows) return;
  if (key == ui::KEY_LARGE_CCW || key == ui::KEY_LARGE_CCW5) {
    // Row 0 is the heading row, so the cursor stays between 1 and rowCount - 1 and does not wrap.
    // A fast turn moves one row, like a slow one.
    if (d.selected > 1) --d.selected;
  } else if (key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5) {
    if (d.selected < d.rowCount - 1) ++d.selected;
  } else {
    return;
  }
  DirectRedraw();
}

void entryKnob(uint8_t key) {
  DirectPageState& d = DirectPage();
  // The key goes to the entry before the context is tested, so the entry takes it even when the
  // page has nothing to draw on.
  if (!ui::EnterWptKey(key) || !d.ctx) return;
  // The target follows the entry after each key it accepts. The picture is presented here and not
  // through DirectRedraw, which would start the entry anew.
  ui::EnterWptResult(&d.target);
  drawTitle();
  gfx::CtxSwap(d.ctx);
  gfx::CtxShow(d.ctx);
}

void courseKnob(uint8_t key) {
  DirectPageState& d = DirectPage();
  int step = 0;
  switch (key) {
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: step = -1; break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: step = 1; break;
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: step = 10; break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: step = -10; break;
    default: return;
  }
  // Small steps are 1 degree and large ones 10, and both run across north: 355 + 10 gives 5, and 3
  // - 10 gives 353.
  d.course = static_cast<int16_t>(wrap360(d.course + step));
  DirectRedraw();
}

// One digit of a field: up or down within 0 .. top, no wrap.
int stepDigit(int digit, bool up, int top) { return up ? std::min(digit + 1, top) : std::max(digit - 1, 0); }

void holdKnob(uint8_t key) {
  DirectPageState& d = DirectPage();
  // The push must leave here, since the last branch takes each key that is not a small clockwise
  // turn as a step down.
  if (key == ui::KEY_CRSR) return;
  if (key == ui::KEY_LARGE_CCW || key == ui::KEY_LARGE_CCW5) {
    if (d.holdCursor > 0) --d.holdCursor;
  } else if (key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5) {
    if (d.holdCursor < kHoldFields - 1) ++d.holdCursor;
  } else {
    const bool up = key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5;
    const uint8_t f = d.holdCursor;
    // The turn and the unit have two values each, so a turn of the knob in either direction swaps
    // them.
    if (f == 0) {
      d.turnLeft = d.turnLeft ? 0 : 1;
    } else if (f == 7) {
      d.lengthIsTime = d.lengthIsTime ? 0 : 1;
    } else if (f <= 3) {
      // One digit changes and nothing carries: with 359 and the cursor on the tens, a step up
      // gives 369. The hundreds stop at 3 and the others at 9, so 399 is the most that can be
      // entered.
      const int weight = f == 1 ? 100 : f == 2 ? 10 : 1;
      const int digit = d.inboundCourse / weight % 10;
      const int next = stepDigit(digit, up, f == 1 ? 3 : 9);
      d.inboundCourse = static_cast<int16_t>(d.inboundCourse + (next - digit) * weight);
    } else {
      // The length is edited in whole tenths so that repeated steps gather no float error. From
      // 1.0 (10 tenths), a step up on the units adds 10 and gives 2.0. Values up to 99.9 can be
      // entered here; DirectHoldValues applies the cap.
      const long weight = f == 4 ? 100 : f == 5 ? 10 : 1;  // in tenths
      long tenths = std::lround(d.holdLength * 10.0f);
      const int digit = static_cast<int>(tenths / weight % 10);
      const int next = stepDigit(digit, up, 9);
      tenths += (next - digit) * weight;
      d.holdLength = static_cast<float>(tenths) / 10.0f;
    }
  }
  DirectRedraw();
}

// The set-ups' common opening: BACK on slot 1, the line keys hidden, the view remembered.
void openSetupView(uint8_t view) {
  DirectPageState& d = DirectPage();
  DirectSendSoftKey(1, ui::KEY_BACK, 0, "BACK");
  d.menu = DM_NONE;
  ui::MenuHide();
  // The old view must be saved before the new one is set. Nothing is drawn here: the openers still
  // have to work out their values.
  d.previousView = d.view;
  d.view = view;
}

// The course from the present position to the target (magnetic, whole degrees).
int16_t courseToTarget() {
  const DirectPageState& d = DirectPage();
  // The stored bearing runs from the target to the aircraft, so 180 turns it round, the variation
  // makes it magnetic and the remaining 0.5 rounds. A bearing of 270.4 with variation 10 gives
  // 460.9, floored to 460 and wrapped to 100.
  return static_cast<int16_t>(wrap360(static_cast<int>(std::floor(d.variation + d.bearingToPpos + 180.5))));
}

}  // namespace

void DirectRedraw() {
  DirectPageState& d = DirectPage();
  // The shared context is held only while the page is shown or away, so a redraw in another state
  // does nothing.
  if (!d.ctx) return;
  // This refreshes the page's copy of the system mode, from which the set-up views take the
  // distance unit.
  rt::GetCommonData(rt::CD_SYSMODE, kDirectReader);
  gfx::CtxClear(d.ctx, kBackground);
  switch (d.view) {
    case DV_LIST: drawList(); break;
    case DV_WAYPOINT: drawEntry(); break;
    case DV_COURSE_TO:
    case DV_COURSE_FROM: drawCourseView(); break;
    case DV_HOLD: drawHoldView(); break;
    default: break;
  }
  // The boxes come after the view so that they cover it, and the picture is swapped in only once
  // it is complete.
  drawMessages();
  drawTitle();
  gfx::CtxSwap(d.ctx);
  gfx::CtxShow(d.ctx);
}

void DirectKnobKey(uint8_t key) {
  switch (DirectPage().view) {
    case DV_LIST: listKnob(key); break;
    case DV_WAYPOINT: entryKnob(key); break;
    case DV_COURSE_TO:
    case DV_COURSE_FROM: courseKnob(key); break;
    case DV_HOLD: holdKnob(key); break;
    default: break;
  }
}

double DirectCourseMapRange() {
  DirectPageState& d = DirectPage();
  d.mapLat = d.target.lat;
  d.mapLon = d.target.lon;
  double distance = 0, bearing = 0;
  db::DistBrgDeg(degrees(d.target.lat), degrees(d.target.lon), degrees(d.gps.lat()), degrees(d.gps.lon()), &distance,
                 &bearing);
  // The bearing is kept exactly as computed; only the distance is limited below. The course
  // defaults read it, so this function must run before them.
  d.bearingToPpos = bearing;
  // At 5 nm the result is 20 and the range is the step above 20. At 450 nm both become 300, and
  // the ladder is not asked for a step beyond its top.
  if (distance < kMinMapNm) distance = kMinMapNm;
  if (distance < kMaxMapNm) {
    d.range = rt::MapRangeStepAbove(distance);
  } else {
    distance = kMaxMapNm;
    d.range = kMaxMapNm;
  }
  return distance;
}

// The remainder keeps its sign, so 540 is added before the second one to bring the difference into
// one turn. For track 350 and bearing 10: 340, 880, 160, and after subtracting 180 the difference
// is -20.
int16_t DirectCourseFromDefault(double bearingFromTarget, double trackDeg, int16_t variation) {
  // The track's difference from the bearing, in -180 .. 180 across north.
  const double diff = std::fmod(std::fmod(trackDeg - bearingFromTarget, 360.0) + 540.0, 360.0) - 180.0;
  // A difference of exactly 90 still counts as within. With the -20 above the base is 10 + 180 =
  // 190.
  const double base = std::fabs(diff) <= 90.0 ? bearingFromTarget + 180.0 : bearingFromTarget;
  // Adding the west-positive variation makes the course magnetic, and floor with 0.5 rounds it. A
  // base of 190 with variation 10 gives 200.
  return static_cast<int16_t>(wrap360(static_cast<int>(std::floor(variation + base + 0.5))));
}

// An entered 399 goes out as 39, and a length of 30.0 as 25.5, which is 255 tenths, the largest
// value of a byte.
void DirectHoldValues(int16_t course, float length, uint16_t* courseOut, float* lengthOut) {
  *courseOut = static_cast<uint16_t>(wrap360(course));
  *lengthOut = std::clamp(length, 0.0f, kHoldLengthMax);
}

void DirectCourseToSetup() {
  DirectPageState& d = DirectPage();
  openSetupView(DV_COURSE_TO);
  // The map range comes first, because courseToTarget reads the bearing it stores. The line gets
  // the limited distance: for an aircraft 5 nm away it is still 20 nm long.
  d.legDistance = DirectCourseMapRange();
  d.course = courseToTarget();
}

void DirectCourseFromSetup() {
  DirectPageState& d = DirectPage();
  openSetupView(DV_COURSE_FROM);
  // Called for the map and the bearing only; the distance it returns is not used. The track below
  // is in tenths of a degree, hence the division.
  DirectCourseMapRange();
  d.legDistance = kCourseFromNm;
  d.course = DirectCourseFromDefault(d.bearingToPpos, d.gps.trueTrack() / 10.0, d.variation);
}

void DirectHoldSetup() {
  DirectPageState& d = DirectPage();
  DirectSendSoftKey(1, ui::KEY_BACK, 0, "BACK");
  // The guidance copy is fetched first because it may supply the course further down, and only a
  // fresh copy is used.
  const bool guidanceFresh = rt::GetCommonData(rt::CD_GUIDANCE, kDirectReader) != 0;
  // The value -1 stands for no course found yet. The plan's own course for the fix is tried first,
  // then the desired track from guidance, and at last 0 is taken.
  int course = -1;
  const uint8_t leg = d.hasRows ? fp::FpFindWpt(d.target) : fp::kNoLeg;
  if (leg != fp::kNoLeg) {
    uint8_t count = 0, revision = 0;
    // The rows are built into lookRows so that the list on the page stays as it is. The first leg
    // row is not used, and ang1 is in tenths of a degree: 1275 gives 127.
    const uint8_t row = fp::FpBuildRows(fp::FP_ACT, d.lookRows, &count, &revision, leg, 1, 0, d.handedLegParam, 0);
    // A row without a course (0xFFFF) gives no default.
    if (row > 1 && row < count && d.lookRows[row].ang1 <= 3600) course = d.lookRows[row].ang1 / 10;
  }
  if (course < 0 && guidanceFresh && d.guidance.u32(kGuidanceTrackValid) != 0)
    course = rt::rdU16(d.guidance.b, kGuidanceTrackMag) / 10;
  d.inboundCourse = static_cast<int16_t>(course < 0 ? 0 : wrap360(course));
  openSetupView(DV_HOLD);
  d.holdCursor = 1;
  d.turnLeft = 0;
  d.holdLength = 1.0f;
  // The leg starts as one minute while the GPS data is fresh and valid, and otherwise as one unit
  // of distance.
  d.lengthIsTime = d.gpsFresh && d.gps.valid() ? 1 : 0;
  DirectCourseMapRange();
}

}  // namespace planning
