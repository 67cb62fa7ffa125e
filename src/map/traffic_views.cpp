/*
 * Turns decoded traffic targets into drawing calls. A target with valid range and bearing becomes
 * a symbol with an altitude tag; a TA or RA lacking either goes to a two-line text list, and other
 * traffic lacking either is not drawn. The list is file-wide state that collects lines from call
 * to call, so it has to be reset before each picture. The outline tables are shared too:
 * TrafficInit fills them and TrafficInOutline tests points against them.
 */
#include "map/traffic_views.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/shapes.h"
#include "graphics/symbols.h"
#include "map/traffic_console.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

namespace map {

namespace {

constexpr int kLabelRight = 220, kLabelBaseY = 197, kLabelWidth = 12;
constexpr int kAltitudeFont = 5;
constexpr int kTextRightLimit = 217;
// The arc view's circle and the part of the display it may use.
constexpr int kArcCentreX = 110, kArcCentreY = 141, kArcRadius = 127;
constexpr int kArcLeft = 42, kArcRight = 219, kArcBottom = 178;

// Index 0 is the large ellipse, 1 the small one, 2 the arc view's circle; TrafficInOutline relies
// on this order.
TrafficOutline outlines[3];
TrafficLabels labels;

void buildEllipse(TrafficOutline& o, float cx, float cy, float rx, float ry) {
  for (int a = 0; a < 360; ++a) {
    // The angle goes in as tenths of a degree, hence the factor 10.
    const rt::PointF32 p = rt::EllipseOffset(cx, cy, rx, ry, a * 10);
    o.xy[static_cast<std::size_t>(2 * a)] = p.x;
    o.xy[static_cast<std::size_t>(2 * a + 1)] = p.y;
  }
}

void buildOutlines() {
  buildEllipse(outlines[0], kTrafficCentreX, kTrafficCentreY, 90.0f, 99.0f);
  buildEllipse(outlines[1], kTrafficCentreX, kTrafficCentreY, 60.0f, 66.0f);
  buildEllipse(outlines[2], kArcCentreX, kArcCentreY, kArcRadius, kArcRadius);
  // The circle reaches beyond the usable area (x -17 to 237, y down to 268), so its points are
  // pulled onto the left, right and bottom limits. The table keeps its 360 points, several of them
  // coinciding at the corners. The top, y 14, needs no limit.
  for (int a = 0; a < 360; ++a) {
    float& x = outlines[2].xy[static_cast<std::size_t>(2 * a)];
    float& y = outlines[2].xy[static_cast<std::size_t>(2 * a + 1)];
    x = std::fmin(std::fmax(x, static_cast<float>(kArcLeft)), static_cast<float>(kArcRight));
    y = std::fmin(y, static_cast<float>(kArcBottom));
  }
}

gfx::TextStyle altitudeStyle(uint8_t colour) {
  gfx::TextStyle s;
  s.font = kAltitudeFont;
  s.colour = colour;
  return s;
}

int lineY(int line, const gfx::TextStyle* style) { return kLabelBaseY - (line + 1) * gfx::FontHeight(style); }

void drawLine(gfx::DrawContext* ctx, int line, const gfx::TextStyle* style) {
  gfx::TextStyle s = *style;
  // The stored colour replaces the caller's, because a line moved down by a newer one may belong
  // to a target of another threat type.
  s.colour = labels.colours[line];
  gfx::DrawString(ctx, kLabelRight, lineY(line, style), labels.lines[line], &s);
}

}  // namespace

TrafficSymbol TrafficSymbolOf(uint32_t flags) {
  const int threat = TrafficThreatOf(flags);
  // The advisory receiver has just two symbols, so a TA, an RA and proximate traffic look alike
  // here.
  if (TrafficSensorOf(flags) == kTrafficSensorAdvisory) return threat == THREAT_OTHER ? TrafficSymbol{1, 39} : TrafficSymbol{2, 31};
  switch (threat) {
    case THREAT_TA: return {27, 31};
    case THREAT_RA: return {28, 72};
    case THREAT_PROX: return {29, 39};
    default: return {30, 39};
  }
}

void TrafficInit() {
  TrafficConsoleRegister();
  buildOutlines();
}

bool TrafficInOutline(int x, int y, bool small, bool arc) {
  const TrafficOutline& o = outlines[arc ? 2 : small ? 1 : 0];
  return gfx::PointInPolygon(o.xy.data(), 360, static_cast<float>(x), static_cast<float>(y)) != 0;
}

std::array<char, 21> TrafficLabelText(const TrafficTarget& t) {
  std::array<char, 21> text{};
  const int threat = TrafficThreatOf(t.flags);
  if (threat != THREAT_TA && threat != THREAT_RA) return text;
  int n = std::snprintf(text.data(), text.size(), "%s", threat == THREAT_TA ? "TA" : "RA");
  if (t.flags & TT_RANGE_VALID) n += std::snprintf(text.data() + n, text.size() - n, " %0.1f", t.range);
  if (t.flags & TT_ALT_VALID) {
    // Zero is written without a sign; otherwise the width of 3 includes the sign, so 3 gives "+03"
    // and -12 gives "-12".
    if (t.relAltitude == 0) n += std::snprintf(text.data() + n, text.size() - n, " 00");
    else n += std::snprintf(text.data() + n, text.size() - n, " %+03d", static_cast<int>(t.relAltitude));
    const uint32_t trend = TrafficTrendOf(t.flags);
    // The mark is added only where a terminating zero still fits behind it.
    if ((trend == 1 || trend == 2) && n < static_cast<int>(text.size()) - 1) text[static_cast<std::size_t>(n++)] = trend == 1 ? kTrendUp : kTrendDown;
  }
  return text;
}

void TrafficLabelsReset() { labels.count = 0; }

// With a null context the list is updated but nothing is drawn.
void TrafficDrawLabel(const TrafficTarget& t, gfx::DrawContext* ctx, gfx::TextStyle* style) {
  const std::array<char, 21> text = TrafficLabelText(t);
  if (!text[0]) return;
  int line = labels.count;
  if (labels.count >= 2) {
    std::memcpy(labels.lines[0], labels.lines[1], sizeof labels.lines[0]);
    labels.colours[0] = labels.colours[1];
    if (ctx) drawLine(ctx, 0, style);
    line = 1;
  }
  std::snprintf(labels.lines[line], sizeof labels.lines[line], "%-*s", kLabelWidth, text.data());
  labels.colours[line] = style->colour;
  // Counts the lines added since the reset, not those kept, and stops at 255 so that it cannot
  // wrap to 0 and restart the list.
  if (labels.count < 255) ++labels.count;
  if (ctx) drawLine(ctx, line, style);
}

void TrafficDrawTarget(gfx::DrawContext* ctx, const TrafficTarget& t, int x, int y, float track) {
  const TrafficSymbol sym = TrafficSymbolOf(t.flags);
  if (!(t.flags & TT_RANGE_VALID) || !(t.flags & TT_BEARING_VALID)) {
    gfx::TextStyle s;
    s.font = kAltitudeFont;
    s.colour = sym.colour;
    s.flags = gfx::TS_RIGHT_X | gfx::TS_SHADE_BOX;
    TrafficDrawLabel(t, ctx, &s);
    return;
  }
  gfx::SymbolBox box{};
  gfx::DrawSymbol(&box, ctx, x, y, track, sym.kind, 0, kTrafficCentreX, kTrafficCentreY);
  char text[12];
  if (!(t.flags & TT_ALT_VALID)) std::snprintf(text, sizeof text, "---");
  else if (t.relAltitude == 0) std::snprintf(text, sizeof text, "00");
  else std::snprintf(text, sizeof text, "%+03d", static_cast<int>(t.relAltitude));
  gfx::TextStyle s = altitudeStyle(sym.colour);
  const int width = gfx::StringWidth(text, &s);
  const int height = gfx::FontHeight(&s);
  const bool above = (t.flags & TT_ALT_VALID) && t.relAltitude >= 0;
  const int ty = above ? box.top - height - 1 : box.bottom + 2;
  int left = x - width / 2;
  const uint32_t trend = TrafficTrendOf(t.flags);
  const int markWidth = trend == 1 || trend == 2 ? 8 : 0;
  // Text and trend mark together must end by x 217. At x 210 with a width of 18 and a mark, left
  // is first 201, would end at 227, and becomes 191.
  if (left + width + markWidth > kTextRightLimit) left = kTextRightLimit - width - markWidth;
  gfx::DrawString(ctx, left, ty, text, &s);
  if (markWidth) gfx::DrawChar(ctx, left + width + 1, ty, static_cast<uint8_t>(trend == 1 ? kTrendUp : kTrendDown), &s);
}

const TrafficLabels& TrafficLabelState() { return labels; }

void TrafficViewsReset() {
  labels = TrafficLabels{};
  // This empties the outlines as well, so TrafficInit has to run again before TrafficInOutline is
  // used.
  for (TrafficOutline& o : outlines) o = TrafficOutline{};
  TrafficConsoleReset();
}

}  // namespace map
