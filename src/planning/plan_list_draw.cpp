// Flight plan list drawing: the row layouts by row format, the columns and the marks.
#include "planning/plan_list_draw.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "flightplan/frm_to_nxt.h"
#include "graphics/text.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"
#include "ui/cdi_draw.h"

namespace planning {

namespace {

// Draws the rows of a flight plan as a scrolled list, and separately a title line of two texts for
// an airway choice. For each visible row, DrawFlightPlan has planRow turn the row format into a
// RowPlan (texts, positions, flags), takes fonts and heights from stylesFor and rowHeight, and
// lets drawRow paint the result. Measuring comes before painting, so a row that would cross the
// list bottom ends the loop undrawn. No state is kept between calls; the unit settings are read
// from the system mode each time a value is formatted.
constexpr const char* kSource = "planning\\list";

// Font 6's unit marks, glyph 0x83 (left arrow), 0x84 (more above), 0x85 (more below).
constexpr char kGlyphLeft = '\x83', kGlyphAbove = '\x84', kGlyphBelow = '\x85';
constexpr char kActiveArrow = '{';
constexpr int kUnitFont = 6;
constexpr int kUnitMarkRaise = 3;  // font 6's marks have their ink from row 4

uint32_t minutesOf(uint32_t seconds) { return (seconds / 60) % 60; }

// Callers pass minutes already reduced to 0..59. From 100 hours up the text is pinned to 99:59,
// which keeps it at five characters in the 8-byte buffer and in its column.
void formatHhMm(uint32_t hours, uint32_t minutes, char out[8]) {
  if (hours >= 100) {
    std::strcpy(out, "99:59");
    return;
  }
  std::snprintf(out, 8, "%02u:%02u", hours, minutes);
}

gfx::TextStyle styleOf(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// Draws a text (colour escapes do not carry over) and returns its width.
int text(gfx::DrawContext* ctx, int x, int y, const std::string& t, const gfx::TextStyle& style) {
  gfx::TextStyle s = style;
  const int w = gfx::StringWidth(t.c_str(), &s);
  gfx::DrawString(ctx, x, y, t.c_str(), &s);
  return w;
}

// Here x is the right edge of the text, so numbers of different lengths line up in a column. The
// style is copied because the flag is added to it and the draw call takes a pointer.
void rightText(gfx::DrawContext* ctx, int right, int y, const std::string& t, const gfx::TextStyle& style) {
  gfx::TextStyle s = style;
  s.flags |= gfx::TS_RIGHT_X;
  gfx::DrawString(ctx, right, y, t.c_str(), &s);
}

// Reads at most 42 characters, so a row field filled to its end without a terminator is not
// overrun.
std::string field(const char* f) { return std::string(f, strnlen(f, 42)); }

std::string course(uint16_t tenths, uint32_t isTrue) {
  char c[8];
  FormatCourse(tenths, isTrue, c);
  return c;
}

std::string distance(uint32_t hundredths, int withUnit) {
  char d[16];
  FormatDistance(hundredths, withUnit, d);
  return d;
}

// Marks 0 to 3 have their own suffix and any higher value gives " h". The leading blank is part of
// the suffix, so callers append it directly to the fix name.
const char* approachSuffix(uint32_t mark) {
  switch (mark) {
    case 0: return "";
    case 1: return " i";
    case 2: return " f";
    case 3: return " m";
    default: return " h";
  }
}

// Fix1 with the approach suffix, in parentheses for a row flown as the row before it.
std::string fixText(const fp::FpRow& r) {
  const std::string t = field(r.fix1) + approachSuffix(r.aprch);
  return r.link ? "(" + t + ")" : t;
}

// Relies on the heading formats being consecutive in the enum: a format inserted between FR_HEAD
// and FR_APPR would take the heading colour and, in compact mode, lose the active-leg arrow.
bool isHeading(uint32_t f) { return f >= fp::FR_HEAD && f <= fp::FR_APPR; }

// How a row is laid out.
enum class Layout {
  Single,    // one line, no columns
  TwoLines,  // line 1 the leg, line 2 the fix (or a note) with the cumulative columns
  Vectors,   // "vectors", then a two-line row
};

// What one row draws.
struct RowPlan {
  // The defaults describe an ordinary leg, so planRow sets only what differs for a format.
  Layout layout = Layout::TwoLines;
  std::string line1;        // at line1X
  int line1X = kLegTextX;
  std::string line2;        // at line2X
  int line2X = kTextX;
  bool unitAfterLine2 = false;  // the distance unit mark follows line 2's text
  bool pilotNav = false;        // "pilot nav" instead of the leg columns
  bool legColumns = true;       // leg length and time on line 1
  bool headingTime = false;     // line 1 carries the heading's own time only
  uint8_t colour = kRowColour;
  std::string note;             // single line: a text at kNoteX
  bool activeGlyph = false;     // single line: the left arrow after the text
};

// Metres take precedence over the flight level form. Adding or subtracting 0.5 before the cast
// rounds to the nearest metre for either sign: 1000 ft is 304.8, then 305.3, shown as "305m".
// Flight levels are cut to whole hundreds, so 18000 gives "FL180".
std::string altitudeText(const fp::FpRow& r) {
  char t[24];
  const int32_t feet = static_cast<int32_t>(static_cast<uint32_t>(r.altd));
  if (rt::SysModeAltUnits() == 1)
    std::snprintf(t, sizeof t, "%dm", static_cast<int>(feet * 0.3048 + (feet >= 0 ? 0.5 : -0.5)));
  else if (r.altdFL)
    std::snprintf(t, sizeof t, "FL%03d", feet / 100);
  else
    std::snprintf(t, sizeof t, "%dft", feet);
  return t;
}

// The layout of a row; false for a format that has none.
bool planRow(const fp::FpRow& r, uint8_t compact, RowPlan* p) {
  const uint32_t f = r.frmt;
  const std::string crs = course(r.ang1, r.trueCrs);
  const int fixX = r.prcdr ? kProcTextX : kTextX;
  p->line2 = fixText(r);
  p->line2X = fixX;
  if (isHeading(f)) p->colour = kHeaderColour;
  switch (f) {
    case fp::FR_HEAD: {
      p->layout = Layout::Single;
      p->line1 = field(r.fix1) + "|" + field(r.fix2);
      if (r.fix3[0]) p->line1 += "(" + field(r.fix3) + ")";
      p->line1X = kTextX;
      return true;
    }
    case fp::FR_DPRT:
    case fp::FR_ARVL:
    case fp::FR_APPR: {
      p->line1X = kTextX;
      if (compact) {
        p->layout = Layout::Single;
        p->line1 = field(r.fix1) + " :";
        return true;
      }
      // The row is const and StripParens works on a character buffer, so the name goes through a
      // local copy; the 43rd byte guarantees a terminator.
      char name[43];
      std::memcpy(name, r.fix1, 42);
      name[42] = 0;
      if (f == fp::FR_APPR) ui::StripParens(name);
      p->line1 = name;
      p->legColumns = false;
      p->headingTime = true;
      p->line2 = field(r.fix2) + approachSuffix(r.aprch);
      p->line2X = kTextX;
      return true;
    }
    case fp::FR_ARWY:
      if (compact) {
        p->layout = Layout::Single;
        p->line1 = field(r.fix1) + "|" + field(r.fix3) + " :";
        p->line1X = kTextX;
        return true;
      }
      p->line1 = field(r.fix1);
      p->line2 = field(r.fix3) + approachSuffix(r.aprch);
      p->line2X = kTextX;
      return true;
    case fp::FR_ORGN:
    case fp::FR_IF:
      p->layout = Layout::Single;
      p->line1 = fixText(r);
      p->line1X = fixX;
      return true;
    case fp::FR_DISC:
      p->layout = Layout::Single;
      p->line1 = "discontinuity";
      p->colour = kWarnColour;
      // An active discontinuity gets its own left arrow after the text, because DrawFlightPlan
      // leaves this format out of the bracketed active-leg arrow.
      p->activeGlyph = r.activ != 0;
      return true;
    case fp::FR_INV:
    case fp::FR_IORG:
    case fp::FR_IDST:
      p->layout = Layout::Single;
      p->line1 = field(r.fix1) + approachSuffix(r.aprch);
      p->line1X = kTextX;
      p->colour = kWarnColour;
      p->note = "invalid";
      return true;
    case fp::FR_CF:
      p->line1 = "CRS " + crs;
      return true;
    case fp::FR_DF:
      p->line1 = std::string(1, fp::FTN_DIRECT) + crs;
      return true;
    case fp::FR_FM:
      p->line1 = field(r.fix1) + " " + crs;
      p->line2 = "vectors";
      p->line2X = kLegTextX;
      return true;
    case fp::FR_RF:
      p->line1 = std::string(1, r.turn == 1 ? fp::FTN_ARC_1 : fp::FTN_ARC_2) + crs;
      return true;
    case fp::FR_AF:
      // The arc: its turn and course; under it the fix and the arc's distance from its navaid.
      p->line1 = std::string(1, r.turn == 1 ? fp::FTN_ARC_1 : fp::FTN_ARC_2) + crs;
      p->line2 = fixText(r) + " " + distance(r.dist, 1);
      return true;
    case fp::FR_VTF:
      p->layout = Layout::Vectors;
      p->line1 = "CRS " + crs;
      return true;
    case fp::FR_CA:
    case fp::FR_HA:
    case fp::FR_VA:
    case fp::FR_FA:
      p->line1 = (f == fp::FR_VA ? "HDG " : "CRS ") + crs;
      p->line2 = altitudeText(r);
      // The hold glyph goes in front of the altitude, chosen by turn direction. Of these four
      // formats only FR_FA replaces the leg columns with "pilot nav".
      if (f == fp::FR_HA) p->line2 = std::string(1, r.turn == 1 ? fp::FTN_HOLD_1 : fp::FTN_HOLD_2) + p->line2;
      p->line2X = kLegTextX;
      p->pilotNav = f == fp::FR_FA;
      return true;
    case fp::FR_VM:
      p->line1 = "HDG " + crs;
      p->line2 = "vectors";
      p->line2X = kLegTextX;
      return true;
    case fp::FR_CI:
    case fp::FR_VI:
      p->line1 = (f == fp::FR_VI ? "HDG " : "CRS ") + crs;
      p->line2 = "intrcpt";
      p->line2X = kLegTextX;
      p->pilotNav = true;
      return true;
    case fp::FR_CD:
      p->line1 = "CRS " + crs;
      p->line2 = field(r.fix1) + " " + distance(r.dist, 0);
      p->unitAfterLine2 = true;
      p->pilotNav = true;
      return true;
    case fp::FR_CR:
    case fp::FR_VR:
      p->line1 = (f == fp::FR_VR ? "HDG " : "CRS ") + crs;
      p->line2 = field(r.fix1) + " " + course(r.ang2, r.trueCrs);
      p->pilotNav = true;
      return true;
    case fp::FR_FC:
    case fp::FR_FD:
      p->line1 = field(r.fix1) + " " + crs;
      p->line2 = (f == fp::FR_FD ? field(r.fix2) : std::string()) + distance(r.dist, 0);
      p->unitAfterLine2 = true;
      p->pilotNav = true;
      return true;
    case fp::FR_VD:
      p->line1 = "HDG " + crs;
      p->line2 = field(r.fix1) + distance(r.dist, 0);
      p->unitAfterLine2 = true;
      p->pilotNav = true;
      return true;
    case fp::FR_HF:
    case fp::FR_HM:
    case fp::FR_PI:
      p->layout = Layout::Single;
      // The course text ends in a blank unless it is a true course.
      p->line1 = "CRS " + crs;
      // A magnetic course such as "091@ " already ends in a blank, so "once" follows directly; a
      // true course "091@T" or the placeholder "---" needs the blank added.
      if (f == fp::FR_HF) p->line1 += crs.back() == ' ' ? "once" : " once";
      else if (f == fp::FR_HM) p->line1 += crs.back() == ' ' ? "manual" : " manual";
      else p->line1 += std::string(1, r.turn == 1 ? fp::FTN_PT_IN_1 : fp::FTN_PT_IN_2);
      return true;
    case fp::FR_OBS:
      p->layout = Layout::Single;
      p->line1 = "OBS " + field(r.fix1);
      return true;
    default:
      // Formats within the known range but without a case of their own are drawn as a bearing over
      // the preset fix. Values at or past kFpRowFormats return false, and the caller skips the
      // row.
      if (f >= fp::kFpRowFormats) return false;
      // Track to fix, en-route waypoints, the destination.
      p->line1 = "BRG " + crs;
      return true;
  }
}

struct Styles {
  gfx::TextStyle line1, line2, unit;
  int h1 = 0, h2 = 0;
};

Styles stylesFor(bool selected, uint8_t colour) {
  Styles s;
  const uint8_t c = selected ? kSelectedColour : colour;
  s.line1 = styleOf(selected ? 8 : 2, c);
  s.line2 = styleOf(1, c);
  s.unit = styleOf(kUnitFont, c);
  s.h1 = gfx::FontHeight(&s.line1);
  s.h2 = gfx::FontHeight(&s.line2);
  return s;
}

// Must match how far drawRow moves down for each layout; otherwise rows would overlap and the
// active-leg arrow, placed from the row bottoms, would drift.
int rowHeight(const RowPlan& p, const Styles& s) {
  switch (p.layout) {
    case Layout::Single: return s.h1;
    case Layout::TwoLines: return s.h1 + s.h2;
    case Layout::Vectors: return 2 * s.h1 + s.h2;
  }
  return s.h1;
}

void drawUnitMark(gfx::DrawContext* ctx, int x, int lineTop, const Styles& s) {
  const char mark[2] = {DistanceUnitMark(), 0};
  text(ctx, x, lineTop - kUnitMarkRaise, mark, s.unit);
}

// Leg length and time (line 1).
void DrawLegDistEte(gfx::DrawContext* ctx, int y, const fp::FpRow& r, const gfx::TextStyle& st, uint32_t showTime) {
  // A length of zero is shown as dashes, not as 0.0.
  rightText(ctx, kColumnRight, y, r.leng ? distance(r.leng, 0) : std::string("---"), st);
  if (showTime) {
    char t[8];
    FormatLegTime(r.ete, t);
    rightText(ctx, kTimeRight, y, t, st);
  }
}

// Distance and time from the present position (line 2).
void DrawLegCumulative(gfx::DrawContext* ctx, int y, const fp::FpRow& r, const Styles& s, uint32_t showTime) {
  rightText(ctx, kColumnRight, y, r.cumltv ? distance(r.cumltv, 0) : std::string("---"), s.line2);
  // The unit mark starts at the column's right edge, just after the right-aligned number, and is
  // drawn beside the dashes too.
  drawUnitMark(ctx, kColumnRight, y, s);
  if (showTime) {
    char t[8];
    FormatLegTime(r.total, t);
    rightText(ctx, kTimeRight, y, t, s.line2);
  }
}

// The active-leg mark: the arrow at the active row, a bracket up to the row before it.
void DrawActiveLegArrow(gfx::DrawContext* ctx, int bottom, int previousBottom) {
  const gfx::TextStyle arrow = styleOf(2, kMarkColour);
  const char a[2] = {kActiveArrow, 0};
  text(ctx, 97, bottom - 18, a, arrow);
  gfx::CtxFillRect(ctx, 108, bottom - 13, 6, 3, gfx::DrawStyle{gfx::kModeSolid, 1, kMarkStubColour, 0});
  const gfx::DrawStyle bar{gfx::kModeSolid, 1, kMarkColour, 0};
  // The bar runs between the same height in both rows, 13 above each bottom: with bottoms at 80
  // and 110 it covers 67 to 97. When no row has been drawn before this one, it starts near the top
  // of the list and has no upper arm.
  const int from = previousBottom > 0 ? previousBottom - 13 : kListTop + 1;
  if (bottom - 13 > from) gfx::CtxFillRect(ctx, 106, from, 3, bottom - 13 - from, bar);
  if (previousBottom > 0) gfx::CtxFillRect(ctx, 100, previousBottom - 13, 8, 3, bar);
}

// Paints one row from its top using the plan and styles already measured. Single rows return early
// and never show distance or time columns.
void drawRow(gfx::DrawContext* ctx, int top, const fp::FpRow& r, const RowPlan& p, const Styles& s,
             uint32_t showTime) {
  int y = top;
  if (p.layout == Layout::Single) {
    const int w = text(ctx, p.line1X, y, p.line1, s.line1);
    if (!p.note.empty()) text(ctx, kNoteX, y, p.note, s.line1);
    if (p.activeGlyph) {
      const char g[2] = {kGlyphLeft, 0};
      text(ctx, p.line1X + w + 4, y, g, styleOf(2, kMarkColour));
    }
    return;
  }
  if (p.layout == Layout::Vectors) {
    text(ctx, kLegTextX, y, "vectors", s.line1);
    y += s.h1;
  }
  text(ctx, p.line1X, y, p.line1, s.line1);
  if (p.pilotNav) {
    text(ctx, kNoteX, y, "pilot nav", s.line1);
  } else if (p.headingTime) {
    if (showTime) {
      char t[8];
      FormatHeaderTime(r.ete, t);
      rightText(ctx, kTimeRight, y, t, s.line1);
    }
  } else if (p.legColumns) {
    DrawLegDistEte(ctx, y, r, s.line1, showTime);
  }
  y += s.h1;
  const int w = text(ctx, p.line2X, y, p.line2, s.line2);
  if (p.unitAfterLine2) drawUnitMark(ctx, p.line2X + w, y, s);
  DrawLegCumulative(ctx, y, r, s, showTime);
}

}  // namespace

// Rounds tenths to whole degrees with halves up: 905 gives (905 + 5) / 10 = 91, so "091@ " or
// "091@T". Values above 3600 are treated as no course and give dashes.
void FormatCourse(uint16_t tenths, uint32_t isTrue, char out[8]) {
  if (tenths > 3600) {
    std::strcpy(out, "---");
    return;
  }
  std::snprintf(out, 8, "%03u@%s", (tenths + 5u) / 10u, isTrue ? "T" : " ");
}

// Takes hundredths of a nautical mile; out must hold 16 characters. The unit is converted before
// the format is chosen, so 9000 (90.00 nm) in statute miles becomes 103.57 and prints as "104sm",
// without a decimal. Below 100 one decimal is kept: 1234 in nautical miles gives "12.3".
void FormatDistance(uint32_t hundredths, int withUnit, char* out) {
  double v = hundredths;
  const char* unit = "nm";
  switch (rt::SysModeDistUnits()) {
    case 1:
      v *= 1.150779356061;
      unit = "sm";
      break;
    case 2:
      v *= 1.852;
      unit = "km";
      break;
    default:
      break;
  }
  v /= 100.0;
  if (!withUnit) unit = "";
  if (v < 100.0)
    std::snprintf(out, 16, "%3.1f%s", v, unit);
  else
    std::snprintf(out, 16, "%d%s", static_cast<int>(v + 0.5), unit);
}

// Zero means no time and gives dashes. Other values round to the nearest minute by adding 30
// seconds before splitting, so the carry reaches the hours: 3570 becomes 3600 and shows "01:00".
void FormatLegTime(uint32_t seconds, char out[8]) {
  if (seconds == 0) {
    std::strcpy(out, "--:--");
    return;
  }
  const uint32_t s = seconds + 30;
  formatHhMm(s / 3600, minutesOf(s), out);
}

// Unlike FormatLegTime this drops the seconds: 3599 shows "00:59" here but "01:00" there.
void FormatHeaderTime(uint32_t seconds, char out[8]) {
  if (seconds == 0) {
    std::strcpy(out, "--:--");
    return;
  }
  const uint32_t h = seconds / 3600;
  formatHhMm(h, (seconds - h * 3600) / 60, out);
}

// These characters are codes for font 6, where they appear as unit marks. The mode values must
// keep the same meaning as in FormatDistance, or the number and its mark would disagree.
char DistanceUnitMark() {
  switch (rt::SysModeDistUnits()) {
    case 1: return '-';
    case 2: return '.';
    default: return ',';
  }
}

// A selected index at or beyond count means no selection: the list then starts at its first row
// and no row is highlighted. An empty plan gives only the notice.
void DrawFlightPlan(const uint8_t* /*signal*/, int /*state*/, const fp::FpRow* rows, uint8_t count,
                    uint8_t selected, uint8_t compact, gfx::DrawContext* ctx, uint32_t showTime) {
  if (!ctx) return;
  if (count == 0 || !rows) {
    text(ctx, kTextX, kListTop, "Flight Plan Empty", styleOf(2, kWarnColour));
    return;
  }
  const bool hasSelection = selected < count;
  int first = 0;
  bool moreAbove = false, moreBelow = false;
  // Short lists and the first three rows do not scroll. Otherwise two rows are kept above the
  // cursor: with 8 rows and row 4 selected, drawing starts at row 2. The start is not pulled back
  // near the end, so selecting row 7 shows only rows 5 to 7.
  if (hasSelection && count >= 6 && selected >= 3) {
    first = selected - 2;
    moreAbove = true;
  }
  int top = kListTop;
  int previousBottom = 0;  // bottom of the row drawn before (0: none yet)
  for (int i = first; i < count; ++i) {
    const fp::FpRow& r = rows[i];
    RowPlan plan;
    // A row with an unknown format is traced and takes no space; previousBottom stays at the last
    // row really drawn, so the arrow bracket still joins visible rows.
    if (!planRow(r, compact, &plan)) {
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      continue;
    }
    const bool isSelected = hasSelection && i == selected;
    const Styles s = stylesFor(isSelected, plan.colour);
    const int height = rowHeight(plan, s);
    const int bottom = top + height;
    // A row is drawn whole or not at all; one ending exactly at kListBottom still fits. The first
    // that does not fit ends the list and turns on the "more below" mark.
    if (bottom > kListBottom) {
      moreBelow = true;
      break;
    }
    // In compact mode a heading stands as a one-line title, so the arrow is withheld from it even
    // when the row is marked active.
    const bool title = compact && isHeading(r.frmt);
    if (r.activ && !title && r.frmt != fp::FR_DISC) DrawActiveLegArrow(ctx, bottom, previousBottom);
    drawRow(ctx, top, r, plan, s, showTime);
    // Updated only after the arrow call, which needs the bottom of the row above.
    previousBottom = bottom;
    top = bottom;
  }
  const gfx::TextStyle marks = styleOf(8, kSelectedColour);
  if (moreAbove) text(ctx, 148, kListBottom, std::string(1, kGlyphAbove), marks);
  if (moreBelow) text(ctx, 158, kListBottom, std::string(1, kGlyphBelow), marks);
}

// The field number picks what is boxed: 1 the first text, 2 the whole second text, 3 the middle
// part of the second; other values box nothing. Null texts are drawn as empty.
void DrawAirwayTitle(const char* first, const char* second, int fieldNo, gfx::DrawContext* ctx) {
  if (!ctx) return;
  const gfx::TextStyle plain = styleOf(8, 39);
  gfx::TextStyle boxed = plain;
  boxed.flags |= gfx::TS_BOX;
  constexpr int kY = 25, kArrowX = 80, kSecondX = 100;
  const std::string a = first ? first : "", b = second ? second : "";
  // The first text ends left of the arrow.
  gfx::TextStyle firstStyle = fieldNo == 1 ? boxed : plain;
  firstStyle.flags |= gfx::TS_RIGHT_X;
  gfx::TextStyle fs = firstStyle;
  gfx::DrawString(ctx, kArrowX - 3, kY, a.c_str(), &fs);
  text(ctx, kArrowX, kY, "{", plain);
  if (fieldNo == 3) {
    const std::size_t p1 = b.find(' '), p2 = b.rfind(' ');
    // Needs two separate blanks. In "A B C" they are at 1 and 3, so "A " and " C" are drawn plain
    // and "B" boxed between them, each piece starting where the last one ended. With one blank or
    // none there is no middle part, and the whole text is boxed.
    if (p1 != std::string::npos && p2 != p1) {
      int x = kSecondX;
      x += text(ctx, x, kY, b.substr(0, p1 + 1), plain);
      x += text(ctx, x, kY, b.substr(p1 + 1, p2 - p1 - 1), boxed);
      text(ctx, x, kY, b.substr(p2), plain);
    } else {
      text(ctx, kSecondX, kY, b, boxed);
    }
  } else {
    text(ctx, kSecondX, kY, b, fieldNo == 2 ? boxed : plain);
  }
  // The rule's position follows the height of the title font, so a font change moves it along with
  // the text.
  const int ruleY = kY + gfx::FontHeight(&plain) + 3;
  gfx::CtxFillRect(ctx, 0, ruleY, ctx->width, 2, gfx::DrawStyle{gfx::kModeSolid, 1, 39, 0});
}

}  // namespace planning
