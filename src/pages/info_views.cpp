// The information page's views: the header of every view, the waypoint page of each class, the
// airport's position page, frequency list and runway list, the small map's request, and the soft
// keys and map-field requests that go with each view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/gridalt.h"
#include "database/magvar.h"
#include "graphics/lines.h"
#include "graphics/symbols.h"
#include "graphics/text.h"
#include "pages/p_info.h"
#include "pages/raim_page.h"
#include "pages/waypoint_info.h"
#include "runtime/ctime.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"
#include "runtime/util.h"
#include "ui/p_key.h"

namespace pages {

namespace {

constexpr uint8_t kBackground = 3;
constexpr uint8_t kText = 7, kLabel = 47, kSelected = 11;
constexpr int kRight = 155;
constexpr int kLine = 20;
constexpr char kDegree = '@';     // the degree sign of the text fonts
constexpr int kFeetGlyph = 0xA1;  // font 9: "FT" after an altitude
constexpr int kMoreBelow = '~', kMoreAbove = 0x7f;  // font 7
constexpr double kMetresPerFoot = 0.3048;
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Starts from a default TextStyle and sets three fields, so nothing carries over from a text drawn
// before.
gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// Looks the context up in the page state at each call, which is why the drawing helpers below take
// no context argument.
gfx::DrawContext* C() { return InfoPage().ctx; }

void text(int x, int y, const char* t, gfx::TextStyle s) { gfx::DrawString(C(), x, y, t, &s); }
void value(int x, int y, const char* t, uint8_t colour = kText) { text(x, y, t, style(2, colour)); }
void valueRight(int x, int y, const char* t, uint8_t colour = kText) {
  text(x, y, t, style(2, colour, gfx::TS_RIGHT_X));
}
void label(int x, int y, const char* t) { text(x, y, t, style(1, kLabel)); }
void glyph(int x, int y, int font, int c, uint8_t colour = kText) {
  gfx::TextStyle s = style(static_cast<uint8_t>(font), colour);
  gfx::DrawChar(C(), x, y, c, &s);
}

// A text of a record without its trailing blanks.
std::string trimmed(const char* t, std::size_t n) {
  // strnlen stops at the field's size, so a record field filled to its last byte without a NUL is
  // still read within bounds. A field of blanks alone gives an empty string, which callers use to
  // leave a line out or put "Unkn" in its place.
  std::string s(t, strnlen(t, n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool metres() { return rt::SysModeAltUnits() == 1; }

// A height in feet: "%dm" converted, or the number and the feet glyph.
void height(int xRight, int y, int feet, uint8_t colour = kText) {
  // The conversion cuts toward zero: 1000 feet is 304.8 and shows as "304m". In feet the number
  // ends 14 pixels further left, which leaves the glyph its room, so both forms keep to the same
  // right edge.
  char t[16];
  if (metres()) {
    std::snprintf(t, sizeof t, "%dm", static_cast<int>(feet * kMetresPerFoot));
    valueRight(xRight, y, t, colour);
  } else {
    std::snprintf(t, sizeof t, "%d", feet);
    valueRight(xRight - 14, y, t, colour);
    glyph(xRight - 13, y + 2, 9, kFeetGlyph, colour);
  }
}

void separator(int y) { gfx::DrawLine(C(), 2, y, kRight, y, gfx::DrawStyle{0, 1, kLabel, 0}); }

// An arrow of radius r centred at (x, y) pointing at a bearing (degrees, up = 0).
void arrow(int x, int y, double bearing, int r = 9) {
  // Screen y grows downwards, hence the minus before the cosine: bearing 0 gives (0, -1), straight
  // up, and bearing 90 gives (1, 0), to the right. The shaft runs from the mirrored point through
  // the centre to the tip, so it is 2r long.
  const double a = bearing * M_PI / 180.0;
  const double dx = std::sin(a), dy = -std::cos(a);
  const gfx::DrawStyle s{0, 2, kSelected, 0};
  const int tipX = x + static_cast<int>(std::lround(dx * r)), tipY = y + static_cast<int>(std::lround(dy * r));
  gfx::DrawLine(C(), x - static_cast<int>(std::lround(dx * r)), y - static_cast<int>(std::lround(dy * r)), tipX, tipY, s);
  for (double side : {-1.0, 1.0}) {
    // Each barb starts at the tip and runs 6 pixels back along the shaft's direction, turned 0.5
    // radian (about 29 degrees) to either side.
    const double b = a + M_PI + side * 0.5;
    gfx::DrawLine(C(), tipX, tipY, tipX + static_cast<int>(std::lround(std::sin(b) * 6)),
                  tipY - static_cast<int>(std::lround(std::cos(b) * 6)), s);
  }
}

// The direction of a waypoint relative to the aircraft's track (degrees, 0 ahead, clockwise):
// both true, so that the variation plays no part.
int InfoRelativeBearing(int trueBearing, uint16_t trueTrackTenths) {
  // The remainder of a negative number is negative in C++, so 360 is added and the remainder taken
  // again. Bearing 10 with track 3500 tenths: 10 - 350 = -340, plus 360 is 20 degrees to the
  // right.
  return ((trueBearing - trueTrackTenths / 10) % 360 + 360) % 360;
}

const InfoData& D() { return InfoState(); }

// The coordinates come from the unpacked record of the shown class; a class without a case here
// falls back to the waypoint record the page was given.
void shownPosition(db::Semicircles* lat, db::Semicircles* lon) {
  const InfoData& d = D();
  switch (InfoPage().cls) {
    case INFO_AIRPORT: *lat = d.lfac.lat; *lon = d.lfac.lon; break;
    case INFO_VOR: *lat = d.vor.lat; *lon = d.vor.lon; break;
    case INFO_NDB: *lat = d.ndb.lat; *lon = d.ndb.lon; break;
    case INFO_INTERSECTION: *lat = d.inters.lat; *lon = d.inters.lon; break;
    case INFO_USER: *lat = d.user.lat; *lon = d.user.lon; break;
    default: *lat = InfoPage().wpt.lat; *lon = InfoPage().wpt.lon; break;
  }
}

// The variation at the shown waypoint (west positive) and its kind (the code of MagVarAtPosition).
uint32_t variation(int16_t* var) {
  db::Semicircles lat = 0, lon = 0;
  shownPosition(&lat, &lon);
  // A VOR's key goes along so that its own declination can be found; the other classes pass 0. The
  // callers tell the two cases apart by the returned kind, kMagVarVor among them.
  db::DbKey key = InfoPage().cls == INFO_VOR ? InfoPage().wpt.key : 0;
  *var = 0;
  return db::MagVarAtPosition(lat, lon, &key, 1, var) & 0xFF;
}

// ---------------------------------------------------------------- blocks
// Bearing and distance from the present position; two lines from y.
void drawBrgDist(int y) {
  InfoPageState& p = InfoPage();
  label(1, y + 2, "FROM");
  label(1, y + 16, "PPOS");
  if (!p.havePpos) {
    value(96, y + 4, "No Ppos");
    return;
  }
  // Has to come before the distance and bearing are read below, and after the check for a present
  // position, which it works from.
  InfoCalcBrgDist(p.cls);
  const InfoData& d = D();
  char t[24];
  // The distance is in tenths of the shown unit. 456 prints as " 45.6", 1234 drops its tenth and
  // prints as "123", and 12345 prints as "1234".
  const int whole = d.distance / 10;
  if (whole >= 1000)
    std::snprintf(t, sizeof t, "%d", whole);
  else if (whole >= 100)
    std::snprintf(t, sizeof t, "%3d", whole);
  else
    std::snprintf(t, sizeof t, "%3d.%1d", whole, static_cast<int>(d.distance % 10));
  valueRight(kRight - 16, y, t);
  // Indexed by the distance unit; the min keeps a unit value above 2 inside the table by showing
  // the last glyph.
  static const int kUnitGlyph[3] = {0x2c, 0x2d, 0x2e};
  glyph(kRight - 14, y - 3, 6, kUnitGlyph[std::min<int>(rt::SysModeDistUnits(), 2)]);
  int16_t var = 0;
  const uint32_t kind = variation(&var);
  // West variation is positive, so it is added to the true bearing: 350 with 15 west gives 365,
  // shown as 5. Without a known variation the same sum is the true bearing, as variation() left
  // var at 0, and it is marked "T".
  const int brg = ((d.bearing + 360 + var) % 360 + 360) % 360;
  if (kind == db::kMagVarNone)
    std::snprintf(t, sizeof t, "%3dT", brg);
  else
    std::snprintf(t, sizeof t, "%3d%c", brg, kDegree);
  valueRight(kRight, y + kLine, t);
  // The arrow takes the true bearing, not brg, because the track it is compared with is true as
  // well. Below 3 knots it is left out, since a GPS track says little about direction when the
  // aircraft hardly moves.
  if (whole < 1000 && d.gps.groundSpeedKt() >= 3.0f)
    arrow(51, y + 13, InfoRelativeBearing(d.bearing, d.gps.trueTrack()));
}

// Variation and coordinates; three lines from y.
void drawVarCoords(int y) {
  InfoPageState& p = InfoPage();
  int16_t var = 0;
  const uint32_t kind = variation(&var);
  label(1, y + 2, kind == db::kMagVarVor ? "STN" : "MAG");
  label(1, y + 16, kind == db::kMagVarVor ? "DECL" : "VAR");
  char t[24];
  // The airport record's own declination text wins over the computed value. Otherwise the sign
  // picks the letter: -12 shows as 12 E, 12 as 12 W, and 0 counts as west.
  if (p.cls == INFO_AIRPORT && D().lfacInfo.decl[0])
    std::snprintf(t, sizeof t, "%s", D().lfacInfo.decl);
  else if (kind == db::kMagVarNone)
    std::snprintf(t, sizeof t, "----");
  else if (var < 0)
    std::snprintf(t, sizeof t, "%d%c E", -var, kDegree);
  else
    std::snprintf(t, sizeof t, "%d%c W", var, kDegree);
  value(38, y + 4, t);
  text(kRight, y, "COORDINATES", style(1, kLabel, gfx::TS_RIGHT_X));
  db::Semicircles lat = 0, lon = 0;
  shownPosition(&lat, &lon);
  char latText[db::kLatLonFieldSize] = {}, lonText[db::kLatLonFieldSize] = {};
  db::LatLonToText(lat, lon, latText, lonText);
  valueRight(kRight, y + 14, latText);
  valueRight(kRight, y + 14 + kLine, lonText);
}

// ---------------------------------------------------------------- pages of the classes
void drawAirportMain(int y) {
  const InfoData& d = D();
  label(1, y + 4, "FACILITY");
  valueRight(kRight, y, d.lfacInfo.use);
  label(1, y + kLine + 4, "ELEVATION");
  // Read as a signed 16-bit number so that fields below sea level come out negative: 0xFFCE is -50
  // feet.
  height(kRight, y + kLine, static_cast<int16_t>(d.details.flags[1]));
  label(1, y + 2 * kLine + 4, "TYPE");
  // The surface of the airport's first runway.
  valueRight(kRight, y + 2 * kLine, InfoRwyCount() ? trimmed(d.runways[0].surface, sizeof d.runways[0].surface).c_str() : "Unkn");
  label(1, y + 3 * kLine + 4, "FUEL");
  valueRight(kRight, y + 3 * kLine, d.lfacInfo.fuel);
}

void drawAirportPos(int y) {
  const InfoData& d = D();
  drawBrgDist(y);
  y += 2 * kLine + 2;
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  char t[32];
  // The clamp keeps the table index within 0 .. 11 whatever the clock returns: month 0 shows as
  // "Jan", month 13 as "Dec".
  std::snprintf(t, sizeof t, "%2d %s", now.day, kMonths[std::clamp<int>(now.month, 1, 12) - 1]);
  value(1, y + kLine / 2, t);
  // Writes into the same buffer as the date, so the date must be drawn before the first call.
  // Minutes below 10 get a leading zero by hand: hour 6, minute 5 gives "6 : 05".
  auto sun = [&](int ly, const char* name, int16_t h, int16_t m) {
    label(70, ly + 4, name);
    if (m < 10)
      std::snprintf(t, sizeof t, "%hd : 0%1d", h, static_cast<int>(m));
    else
      std::snprintf(t, sizeof t, "%hd : %hd", h, m);
    valueRight(kRight, ly, t);
  };
  sun(y, "RISE", d.riseHour, d.riseMinute);
  sun(y + kLine, "SET", d.setHour, d.setMinute);
  drawVarCoords(y + 2 * kLine + 2);
}

void drawVor(int y) {
  InfoPageState& p = InfoPage();
  drawBrgDist(y);
  y += 2 * kLine + 2;
  label(1, y + 4, "FREQUENCY");
  valueRight(kRight, y, D().vor.freq);
  // The hand-off text holds the frequency without trailing blanks. InfoRedraw empties it before
  // each view, so a view that sets nothing offers nothing.
  std::snprintf(p.handoff, sizeof p.handoff, "%s", trimmed(D().vor.freq, sizeof D().vor.freq).c_str());
  drawVarCoords(y + kLine + 2);
}

// Sets no hand-off text, and InfoRedraw leaves the tuning keys off for this class.
void drawNdb(int y) {
  drawBrgDist(y);
  y += 2 * kLine + 2;
  label(1, y + 4, "FREQUENCY");
  valueRight(kRight, y, D().ndb.freq);
  drawVarCoords(y + kLine + 2);
}

void drawUser(int y) {
  InfoPageState& p = InfoPage();
  // A copy, because UserWptTextBlanks edits the texts in place and the page's own record must stay
  // as it was read.
  db::UserWptText u = D().user;
  UserWptTextBlanks(&u);
  drawBrgDist(y);
  y += 2 * kLine + 2;
  drawVarCoords(y);
  y += 3 * kLine - 2;
  label(1, y, "FREQUENCY");
  value(1, y + 12, trimmed(u.comment, sizeof u.comment).c_str());
  valueRight(kRight, y + 12, u.freq);
  std::snprintf(p.handoff, sizeof p.handoff, "%.7s", u.freq);
  y += 12 + kLine;
  label(1, y, "RUNWAY");
  text(kRight, y, "ELEVATION", style(1, kLabel, gfx::TS_RIGHT_X));
  char left[16], right[16];
  if (metres()) {
    std::snprintf(left, sizeof left, "%dm", static_cast<int>(std::atoi(u.runway) * 100 * kMetresPerFoot));
    // atoi gives 0 for a text without a number, so a blank elevation shows as "0m" here. "1200" is
    // 365.76 and shows as "365m".
    std::snprintf(right, sizeof right, "%dm", static_cast<int>(std::atoi(u.elev) * kMetresPerFoot));
    value(1, y + 12, left);
    valueRight(kRight, y + 12, right);
  } else {
    const std::string rw = trimmed(u.runway, sizeof u.runway), el = trimmed(u.elev, sizeof u.elev);
    value(1, y + 12, rw.c_str());
    // The number is left-aligned, so the place of its feet glyph has to be measured; the
    // right-aligned elevation can use fixed offsets.
    gfx::TextStyle s = style(2, kText);
    glyph(1 + gfx::StringWidth(rw.c_str(), &s) + 1, y + 14, 9, kFeetGlyph);
    valueRight(kRight - 14, y + 12, el.c_str());
    glyph(kRight - 13, y + 14, 9, kFeetGlyph);
  }
}

// ---------------------------------------------------------------- lists
// The airport frequency list or the selected frequency's detail; the selected index or 255.
uint8_t drawFreqList(int y) {
  // Works in two modes. The list shows up to kFreqRows rows from p.top; with p.freqDetail set, the
  // selected frequency fills the view. Both fill the hand-off text, and 255 tells InfoRedraw that
  // there is nothing to tune.
  InfoPageState& p = InfoPage();
  const InfoData& d = D();
  const uint8_t count = InfoFreqCount();
  if (count == 0) {
    value(1, y + 4, "No frequencies");
    return 255;
  }
  // Keeps a cursor left over from a longer list inside this one: top 4 and row 3 in a list of 6
  // select index 5, not 7. The empty list has returned already, so count - 1 is not negative.
  const uint8_t selected = static_cast<uint8_t>(std::min<int>(p.top + p.row, count - 1));
  std::snprintf(p.handoff, sizeof p.handoff, "%s", trimmed(d.freqs[selected].freq, sizeof d.freqs[selected].freq).c_str());
  if (p.freqDetail) {
    const db::LfacFreq& f = d.freqs[selected];
    value(1, y, f.use, kSelected);
    valueRight(150, y, f.freq, kSelected);
    label(1, y + kLine + 4, "BRG");
    char t[32] = {};
    // A bearing of 0 counts as not given. Two bearings print as a range, a single one alone
    // whichever side it is on, and with neither the zeroed buffer draws as an empty text.
    const int from = f.values[0], to = f.values[1];
    if (from != 0 && to != 0)
      std::snprintf(t, sizeof t, "%03d%c - %03d%c", from, kDegree, to, kDegree);
    else if (from != 0 || to != 0)
      std::snprintf(t, sizeof t, "%03d%c", from ? from : to, kDegree);
    valueRight(150, y + kLine, t);
    label(1, y + 2 * kLine + 4, "NARRATIVE");
    for (int l = 0; l < 5; ++l) {
      // The record's lines are 16 bytes with no promise of a NUL; the 17th byte ends the copy.
      // TextAmpToCaret then changes this copy and not the record.
      char line[17] = {};
      std::memcpy(line, f.lines[l], 16);
      TextAmpToCaret(line);
      text(1, y + 2 * kLine + 18 + l * 14, line, style(1, kText));
    }
    // In the detail the marks stand for a next and a previous frequency; in the list below they
    // stand for rows outside the window.
    if (selected + 1 < count) glyph(165, 198, 7, kMoreBelow);
    if (selected > 0) glyph(165, 19, 7, kMoreAbove);
    return selected;
  }
  const int last = std::min<int>(p.top + kFreqRows, count);
  for (int i = p.top; i < last; ++i) {
    const db::LfacFreq& f = d.freqs[i];
    const uint8_t colour = i == selected ? kSelected : kText;
    const int ly = y + (i - p.top) * 19;
    char use[12];
    // The star marks an entry with at least one of its first three values set. The blanks are
    // trimmed first so that the star stands next to the text, and snprintf cuts what exceeds the
    // buffer.
    std::snprintf(use, sizeof use, (f.values[0] || f.values[1] || f.values[2]) ? "%s *" : "%s",
                  trimmed(f.use, sizeof f.use).c_str());
    value(1, ly, use, colour);
    valueRight(150, ly, f.freq, colour);
  }
  if (last < count) glyph(165, 198, 7, kMoreBelow);
  if (p.top > 0) glyph(165, 19, 7, kMoreAbove);
  return selected;
}

// The runway list; the selected runway or 255. The hand-off text is the ILS frequency of the end
// under the cursor.
uint8_t drawRwyList(int y) {
  InfoPageState& p = InfoPage();
  const InfoData& d = D();
  const uint8_t count = InfoRwyCount();
  if (count == 0) {
    value(1, y + 4, "No runways");
    return 255;
  }
  const int last = std::min<int>(p.top + kRwyRowsShown, count);
  uint8_t selected = 255;
  for (int j = p.top; j < last; ++j) {
    const db::LfacRwy& r = d.runways[j];
    // Each runway takes three lines of 17 pixels: one for each end, then length, surface and
    // lighting.
    const int ly = y + (j - p.top) * 3 * 17;
    for (uint8_t end = 0; end < 2; ++end) {
      // The cursor counts runway ends, not runways: with top 0, row 3 is the second end of the
      // second runway (1 * 2 + 1).
      const bool under = p.row == (j - p.top) * 2 + end;
      const uint8_t colour = under ? kSelected : kText;
      const int ey = ly + end * 17;
      value(1, ey, trimmed(end == 0 ? r.end1 : r.end2, end == 0 ? sizeof r.end1 : sizeof r.end2).c_str(), colour);
      char ils[8];
      if (InfoRwyEndIls(static_cast<uint8_t>(j), end, ils)) {
        text(40, ey + 4, "ILS", style(1, kLabel));
        valueRight(kRight, ey, ils, colour);
      }
      if (under) {
        selected = static_cast<uint8_t>(j);
        // InfoRwyEndIls empties ils even when it finds nothing, so an end without an ILS leaves
        // the hand-off text empty. InfoRedraw relies on this to switch the tuning keys off.
        std::snprintf(p.handoff, sizeof p.handoff, "%s", ils);
      }
    }
    char t[32];
    // The first byte of the runway record counts hundreds of feet: 50 is 5000 feet, or "1524m".
    const int feet = d.details.runways[j][0] * 100;
    if (metres())
      std::snprintf(t, sizeof t, "%dm", static_cast<int>(feet * kMetresPerFoot));
    else
      std::snprintf(t, sizeof t, "%d", feet);
    const std::string surface = trimmed(r.surface, sizeof r.surface), light = trimmed(r.lighted, sizeof r.lighted);
    char kind[24];
    if (!light.empty())
      std::snprintf(kind, sizeof kind, "%s, %s", surface.empty() ? "Unkn" : surface.c_str(), light.c_str());
    else
      std::snprintf(kind, sizeof kind, "%s", surface.empty() ? "Unkn" : surface.c_str());
    gfx::TextStyle s = style(1, kText);
    gfx::DrawString(C(), 12, ly + 36, t, &s);
    const int w = gfx::StringWidth(t, &s);
    if (!metres()) glyph(12 + w + 1, ly + 33, 9, kFeetGlyph);
    text(kRight, ly + 36, kind, style(1, kText, gfx::TS_RIGHT_X));
  }
  if (last < count) glyph(165, 198, 7, kMoreBelow);
  if (p.top > 0) glyph(165, 19, 7, kMoreAbove);
  return selected;
}

void sendInsetRequest() {
  InfoPageState& p = InfoPage();
  // When no message buffer is free the request is dropped without a retry, and the map waits for
  // the next redraw. The packed waypoint has bytes 14 to 34; the range index and a 1 fill the last
  // two of the 37.
  if (uint8_t* s = rt::g2s_alloc(37)) {
    rt::wrU32(s, 10, gfx::CTX_INFOMAP);
    db::WptRecPack(GetWaypointByKey(p.wpt.key), s + 14);
    s[35] = p.rangeIndex;
    s[36] = 1;
    rt::g2s_output(rt::NM_ASSIST_REQUEST, p.self, rt::kNavmapProcess, s);
  }
}

// State 0 offers the two keys and state 3 turns them off, as with the RAIM key in InfoRedraw. Each
// view branch there calls this, so no state lingers from the view shown before.
void tuneKeys(bool on) {
  static const char kActive[2] = {static_cast<char>(0x88), 0}, kStandby[2] = {static_cast<char>(0x89), 0};
  InfoSendSoftKey(3, ui::KEY_STBY, on ? 0 : 3, kStandby);
  InfoSendSoftKey(4, ui::KEY_FLIP, on ? 0 : 3, kActive);
}

}  // namespace

// `out` is emptied before any check, so it holds a valid text on every return. `end` 0 is the
// runway's first end, any other value its second.
bool InfoRwyEndIls(uint8_t runway, uint8_t end, char out[8]) {
  out[0] = 0;
  const InfoData& d = D();
  if (runway >= InfoRwyCount()) return false;
  const uint8_t* rw = d.details.runways[runway];
  // The end's instrument records: their count in the runway's third byte, their keys after the
  // fixed part; the first with a key is the end's ILS.
  const uint32_t n = end == 0 ? (rw[3] >> 3) & 3 : (rw[3] >> 5) & 3;
  // Each end has room for three 4-byte keys, so the second end's begin at 25 + 12 = 37. The
  // two-bit count cannot exceed 3, which keeps the first end's loop out of them.
  const uint32_t keysAt = end == 0 ? 25 : 37;
  for (uint32_t i = 0; i < n; ++i) {
    if (rt::rdU32(rw, keysAt + 4 * i) == 0) continue;
    const uint8_t* rec = end == 0 ? d.details.endsA[runway][i] : d.details.endsB[runway][i];
    const uint32_t code = rt::rdU32(rec, 4) >> 24;
    // The code counts steps of 0.05 MHz above 108.00: 30 gives 150 + 10800 = 10950, printed as
    // "109.50". The largest byte, 255, gives "120.75", so the text fits its 8 bytes.
    std::snprintf(out, 8, "%5.2f", (code * 5 + 10800) / 100.0);
    return true;
  }
  return false;
}

// Returns the y at which the view's body starts, 4 pixels below the rule; the body functions take
// it as their first line.
int InfoDrawHeader() {
  InfoPageState& p = InfoPage();
  const InfoData& d = D();
  std::string ident, line1, line2;
  int symbol = gfx::NAV_NONE;
  switch (p.cls) {
    case INFO_AIRPORT:
      ident = trimmed(d.lfac.ident, sizeof d.lfac.ident);
      line1 = trimmed(d.lfac.name1, sizeof d.lfac.name1);
      line2 = trimmed(d.lfac.name2, sizeof d.lfac.name2);
      symbol = gfx::NAV_AIRPORT;
      break;
    case INFO_VOR:
      ident = trimmed(d.vor.ident, sizeof d.vor.ident);
      line1 = trimmed(d.vor.name, sizeof d.vor.name);
      line2 = trimmed(d.vor.text, sizeof d.vor.text);
      // The bits are tested in order, so a record with both set gets symbol 1.
      symbol = (d.vor.a & 0x4000) ? 1 : (d.vor.a & 0x2000) ? 3 : 0;
      break;
    case INFO_NDB:
      ident = trimmed(d.ndb.ident, sizeof d.ndb.ident);
      line1 = trimmed(d.ndb.name, sizeof d.ndb.name);
      line2 = trimmed(d.ndb.text, sizeof d.ndb.text);
      symbol = 5;
      break;
    case INFO_INTERSECTION:
      ident = trimmed(d.inters.ident, sizeof d.inters.ident);
      line1 = trimmed(d.inters.text, sizeof d.inters.text);
      symbol = d.inters.flag10 ? gfx::NAV_INTERSECTION_FLAGGED : gfx::NAV_INTERSECTION;
      break;
    case INFO_USER: {
      const std::string id = trimmed(d.user.ident, sizeof d.user.ident);
      // User identifiers are shown with a leading '#', added when the record lacks it: "HOME"
      // becomes "#HOME", "#HOME" stays as it is.
      ident = !id.empty() && id[0] == '#' ? id : "#" + id;
      symbol = gfx::NAV_USER;
      break;
    }
    default:
      ident = trimmed(p.wpt.ident, sizeof p.wpt.ident);
      break;
  }
  gfx::TextStyle s = style(2, kText);
  gfx::DrawString(C(), 1, 2, ident.c_str(), &s);
  const int w = gfx::StringWidth(ident.c_str(), &s);
  if (symbol != gfx::NAV_NONE) {
    gfx::SymbolBox box{};
    gfx::DrawNavSymbol(C(), 1 + w + 20, 12, kText, symbol, 3, 1, &box);
  }
  if (p.cls == INFO_AIRPORT) value(85, 2, D().ifr ? "IFR" : "VFR", kSelected);
  if (!line1.empty()) text(1, 24, line1.c_str(), style(1, kText));
  if (!line2.empty()) text(1, 37, line2.c_str(), style(1, kText));
  separator(52);
  return 56;
}

// Every position of the database is on WGS-84. (The airport's flag bit that the database passes on
// marks a tower where the database builder sets it, not another datum.)
void InfoDrawDatum() { text(kRight, 2, ";2W84", style(2, kText, gfx::TS_RIGHT_X)); }

// Clears the context, draws the chosen view and swaps at the end. The RAIM view leaves first and
// does its own drawing. Keys and field requests are sent after the list views are drawn, because
// they depend on the hand-off text those leave behind.
void InfoRedraw() {
  InfoPageState& p = InfoPage();
  if (p.view == IV_RAIM) {
    RaimDraw();
    return;
  }
  gfx::CtxClear(p.ctx, kBackground);
  p.handoff[0] = 0;
  InfoSendSoftKey(1, ui::KEY_BACK, 3, "");
  if (!p.valid) {
    InfoSendSoftKey(2, ui::KEY_RAIM, 3, "");
    tuneKeys(false);
    value(85, 95, "No info available");
    gfx::CtxSwap(p.ctx);
    return;
  }
  InfoSendSoftKey(2, ui::KEY_RAIM, 0, "RAIM");
  const bool airport = p.cls == INFO_AIRPORT;
  switch (p.view) {
    case IV_SECOND:
      // The second view is the position page for an airport; the other classes have none and go on
      // to the map.
      if (airport) {
        tuneKeys(false);
        const int y = InfoDrawHeader();
        drawAirportPos(y);
        InfoDrawDatum();
        break;
      }
      [[fallthrough]];
    case IV_MAP:
      tuneKeys(false);
      // Nothing is drawn here: the context is swapped cleared, and the map itself is requested
      // from the navmap process.
      sendInsetRequest();
      break;
    case IV_FREQS: {
      const int y = InfoDrawHeader();
      InfoDrawDatum();
      if (drawFreqList(y) != 255) {
        tuneKeys(true);
        // The length tells the frequency formats apart: "118.025" has seven characters, "110.30"
        // six. The two kinds send the same pair of requests with the second arguments exchanged.
        if (std::strlen(p.handoff) == 7) {
          InfoSendDataBox(1, 0);
          InfoSendDataBox(0, 1);
        } else {
          InfoSendDataBox(1, 1);
          InfoSendDataBox(0, 0);
        }
      } else {
        tuneKeys(false);
        InfoSendDataBox(0, 3);
      }
      break;
    }
    case IV_RUNWAYS: {
      const int y = InfoDrawHeader();
      InfoDrawDatum();
      drawRwyList(y);
      // Decided by the hand-off text and not by the list's result, since a runway can be selected
      // whose end has no ILS.
      if (p.handoff[0]) {
        tuneKeys(true);
        InfoSendDataBox(1, 1);
      } else {
        tuneKeys(false);
        InfoSendDataBox(0, 1);
      }
      break;
    }
    default: {
      const int y = InfoDrawHeader();
      InfoDrawDatum();
      switch (p.cls) {
        case INFO_AIRPORT: drawAirportMain(y); break;
        case INFO_VOR: drawVor(y); break;
        case INFO_NDB: drawNdb(y); break;
        case INFO_INTERSECTION:
          drawBrgDist(y);
          drawVarCoords(y + 2 * kLine + 2);
          break;
        case INFO_USER: drawUser(y); break;
        default: break;
      }
      // Goes by class: the VOR and user pages are the ones in this branch that fill the hand-off
      // text.
      const bool tuneable = p.cls == INFO_VOR || p.cls == INFO_USER;
      tuneKeys(tuneable);
      if (p.cls == INFO_VOR) InfoSendDataBox(1, 1);
      break;
    }
  }
  gfx::CtxSwap(p.ctx);
}

}  // namespace pages
