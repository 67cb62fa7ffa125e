#include "map/map_arcs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "map/map_projection.h"
#include "runtime/util.h"

namespace map {

const char* const kCompassLabels[12] = {"N", "3", "6", "E", "12", "15", "S", "21", "24", "W", "30", "33"};

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kUnitToRad = 2.0 * kPi / kArcUnitsPerTurn;
constexpr gfx::TextStyle kCompassLabelStyle{1, 7, 0, 0, 0};

int32_t roundAway(double v) { return static_cast<int32_t>(v < 0.0 ? v - 0.5 : v + 0.5); }

// Degrees into [0, 360).
double degrees360(double a) {
  a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  return a >= 360.0 ? 0.0 : a;
}

int32_t degToUnits(double a) { return static_cast<int32_t>(degrees360(a) * kArcUnitsPerTurn / 360.0); }

// A pixel or two of pen about each point of a circle: a circle whose box lies this far outside
// the context cannot mark it.
constexpr double kArcReachSlack = 8.0;
// 2^31: the first pixel coordinate beyond the 32-bit range.
constexpr double kPixelRangeEnd = 2147483648.0;

bool insidePen(const gfx::DrawContext* ctx, int64_t x, int64_t y, const gfx::DrawStyle& style) {
  return x >= 1 && x < ctx->width - style.pen && y >= 1 && y < ctx->height - style.pen;
}

}  // namespace

void PolarPointUnits(int32_t radius, int32_t angle, int32_t* x, int32_t* y) {
  const double a = angle * kUnitToRad;
  if (x) *x = roundAway(radius * std::cos(a));
  if (y) *y = roundAway(-radius * std::sin(a));
}

namespace {

// Walks the circle of the radius from the start angle (units) through the sweep to the end,
// anticlockwise on the screen (x right, Y = -y up), one pixel at a time, each step to the
// neighbour along the tangent whose x^2 + Y^2 - r^2 is smallest, until the angle walked reaches
// the sweep; gives each pixel to mark, relative to the centre, and last the end point when the
// walk missed it.
template <typename Mark>
void walkArc(int32_t start, int32_t end, int32_t radius, Mark mark) {
  int32_t x = 0, y = 0, ex = 0, ey = 0;
  PolarPointUnits(radius, start, &x, &y);
  PolarPointUnits(radius, end, &ex, &ey);
  const uint32_t sweepUnits = (static_cast<uint32_t>(end) - static_cast<uint32_t>(start)) & (kArcUnitsPerTurn - 1);
  const double sweep = sweepUnits * kUnitToRad;
  const int64_t r2 = int64_t{radius} * radius;
  int64_t X = x, Y = -y;
  double walked = 0.0;
  double angle = std::atan2(static_cast<double>(Y), static_cast<double>(X));
  const int64_t maxSteps = 8 * int64_t{radius} + 16;
  mark(X, -Y);
  for (int64_t step = 0; step < maxSteps && walked < sweep; ++step) {
    const int64_t dx = Y > 0 ? -1 : (Y < 0 ? 1 : 0);  // sign of the tangent (-Y, X)
    const int64_t dy = X > 0 ? 1 : (X < 0 ? -1 : 0);
    int64_t bestX = X + dx, bestY = Y + dy;
    int64_t bestErr = -1;
    const int64_t cand[3][2] = {{X + dx, Y}, {X, Y + dy}, {X + dx, Y + dy}};
    for (const auto& c : cand) {
      if (c[0] == X && c[1] == Y) continue;
      const int64_t err = std::llabs(c[0] * c[0] + c[1] * c[1] - r2);
      if (bestErr < 0 || err < bestErr) {
        bestErr = err;
        bestX = c[0];
        bestY = c[1];
      }
    }
    X = bestX;
    Y = bestY;
    const double next = std::atan2(static_cast<double>(Y), static_cast<double>(X));
    double delta = next - angle;
    if (delta < -kPi) delta += 2.0 * kPi;
    if (delta > kPi) delta -= 2.0 * kPi;
    walked += delta;
    angle = next;
    if (walked <= sweep) mark(X, -Y);
  }
  if (X != ex || -Y != ey) mark(ex, ey);
}

// The walks of the last arcs drawn, by radius and angles: a route's halo and its line, and the
// same turn in the next picture, mark the same pixels about their centres.
struct ArcWalk {
  int32_t start = 0, end = 0, radius = 0;
  uint64_t used = 0;
  std::vector<int32_t> points;  // x, y relative to the centre, in the order marked
};
struct ArcWalks {
  std::vector<ArcWalk> walks;
  uint64_t clock = 0;
};
constexpr std::size_t kArcWalks = 32;
// Longer walks (arcs of a radius beyond the window's few hundred pixels) are not kept.
constexpr int32_t kArcWalkRadiusLimit = 2048;

const std::vector<int32_t>& arcWalkOf(int32_t start, int32_t end, int32_t radius) {
  thread_local ArcWalks kept;
  ++kept.clock;
  for (ArcWalk& w : kept.walks)
    if (w.start == start && w.end == end && w.radius == radius) {
      w.used = kept.clock;
      return w.points;
    }
  ArcWalk* w = nullptr;
  if (kept.walks.size() < kArcWalks) {
    w = &kept.walks.emplace_back();
  } else {
    w = &*std::min_element(kept.walks.begin(), kept.walks.end(),
                           [](const ArcWalk& a, const ArcWalk& b) { return a.used < b.used; });
  }
  w->start = start;
  w->end = end;
  w->radius = radius;
  w->used = kept.clock;
  w->points.clear();
  walkArc(start, end, radius, [&](int64_t px, int64_t py) {
    w->points.push_back(static_cast<int32_t>(px));
    w->points.push_back(static_cast<int32_t>(py));
  });
  return w->points;
}

}  // namespace

void MapDrawArcUnits(gfx::DrawContext* ctx, int32_t cx, int32_t cy, int32_t start, int32_t end, int32_t radius,
                     gfx::DrawStyle style) {
  if (!ctx || !ctx->draw || radius <= 0) return;
  // A circle whose box misses the context leaves no pixel in it: not walked at all.
  const int64_t r = radius;
  if (int64_t{cx} + r < 0 || int64_t{cx} - r >= ctx->width || int64_t{cy} + r < 0 || int64_t{cy} - r >= ctx->height)
    return;
  // Points relative to the centre; their sums with it are taken in 64 bits and only points
  // inside the context (so within int) are plotted.
  auto plot = [&](int64_t px, int64_t py) {
    const int64_t at = int64_t{cx} + px, row = int64_t{cy} + py;
    if (gfx::DashNextPixel(1, style) && insidePen(ctx, at, row, style))
      gfx::CtxPlotPen(ctx, static_cast<int>(at), static_cast<int>(row), style);
  };
  if (gfx::DrawCaches() && radius <= kArcWalkRadiusLimit) {
    const std::vector<int32_t>& points = arcWalkOf(start, end, radius);
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) plot(points[i], points[i + 1]);
    return;
  }
  walkArc(start, end, radius, plot);
}

void MapDrawArc(gfx::DrawContext* ctx, int32_t cx, int32_t cy, float start, float end, float radius,
                gfx::DrawStyle style) {
  if (!(radius > 0.0f) || !(radius < static_cast<float>(kPixelRangeEnd))) return;
  const double s = degrees360(start), e = degrees360(end);
  const auto r = static_cast<int32_t>(radius);
  if (e >= s) {
    MapDrawArcUnits(ctx, cx, cy, degToUnits(s), degToUnits(e), r, style);
    return;
  }
  if (s <= kArcLastDegree) MapDrawArcUnits(ctx, cx, cy, degToUnits(s), degToUnits(kArcLastDegree), r, style);
  MapDrawArcUnits(ctx, cx, cy, 0, degToUnits(e), r, style);
}

bool MapArcCentre(const gfx::DrawContext* ctx, double x, double y, double radius, int32_t* cx, int32_t* cy) {
  if (!ctx || !cx || !cy || !(radius >= 0.0)) return false;
  const double reach = radius + kArcReachSlack;
  // Written so that a centre that is not a number fails too.
  if (!(x + reach >= 0.0 && x - reach < ctx->width && y + reach >= 0.0 && y - reach < ctx->height)) return false;
  if (!(std::fabs(x) < kPixelRangeEnd && std::fabs(y) < kPixelRangeEnd)) return false;
  *cx = static_cast<int32_t>(x);
  *cy = static_cast<int32_t>(y);
  return true;
}

void MapDrawCompassLabels(gfx::DrawContext* ctx, int32_t yOffset, float heading) {
  const float cy = static_cast<float>(yOffset + kCompassCentreDy);
  const int32_t highest = 100 - (yOffset - 11);
  for (int i = 0; i < 12; ++i) {
    const double angle = degrees360(i * 30.0 - heading);
    const rt::PointF32 p =
        rt::PolarOffset(static_cast<float>(kCompassCentreX), cy, kCompassLabelRadius, roundAway(angle * 10.0));
    if (!(p.y < static_cast<float>(highest))) continue;
    gfx::TextStyle style = kCompassLabelStyle;
    // Turned clockwise by its angle, so that the label's top points away from the compass centre.
    gfx::DrawStringRotated(ctx, static_cast<int>(p.x), static_cast<int>(p.y), static_cast<float>(degrees360(-angle)),
                           kCompassLabels[i], &style);
  }
}

namespace {

void drawCompassArc(gfx::DrawContext* ctx, int32_t yOffset, int32_t heading, uint32_t valid) {
  if (yOffset > 0) gfx::CtxFillRect(ctx, 0, 0, ctx->width - 1, yOffset, gfx::DrawStyle{gfx::kModeSolid, 1, kCompassBandColour, 0});
  gfx::DrawArcImage(ctx, yOffset);
  if (!valid) return;
  MapDrawCompassLabels(ctx, yOffset, static_cast<float>(heading) / 10.0f);
  const gfx::DrawStyle tick{0, 2, kCompassTickColour, 0};
  const float cx = static_cast<float>(kCompassCentreX), cy = static_cast<float>(yOffset + kCompassCentreDy);
  const int32_t offset = heading % 100;
  for (int32_t a = 2900 - offset; a < 4500 - offset; a += 100) {
    const int32_t t = a % 3600;
    if (!(t < 590 || t > 3010)) continue;
    const rt::PointF32 outer = rt::PolarOffset(cx, cy, kCompassTickOuter, t);
    const rt::PointF32 inner = rt::PolarOffset(cx, cy, kCompassTickInner, t);
    gfx::DrawLine(ctx, static_cast<int>(outer.x), static_cast<int>(outer.y), static_cast<int>(inner.x),
                  static_cast<int>(inner.y), tick);
  }
}

// The compass band as last drawn: the pixels it wrote, as runs of the context's buffer. The band
// only writes pixels (fills, the arc image's opaque pixels, glyphs, ticks), never reads them, so
// the same inputs on a context of the same size write the same pixels over any picture beneath.
struct CompassInputs {
  int32_t width = 0, height = 0;
  uint32_t flags = 0;
  int32_t yOffset = 0, heading = 0;
  uint32_t valid = 0;
  uint32_t layout = 0;  // the stored arc image is made anew with the contexts
  bool operator==(const CompassInputs&) const = default;
};

struct CompassRun {
  uint32_t at = 0, length = 0;
};

struct CompassBand {
  CompassInputs inputs;
  std::vector<CompassRun> runs;
  std::vector<uint8_t> values;
  uint64_t used = 0;  // when last written, for the one to give up
};

// A few bands are kept (a track wavering between two tenths of a degree shows two); a band is
// kept the second time its inputs come within the last few pictures, so a turning compass is
// drawn once a picture and never twice.
constexpr std::size_t kCompassBands = 8, kCompassSeen = 8;

struct CompassCache {
  std::vector<CompassBand> bands;
  CompassInputs seen[kCompassSeen];
  std::size_t seenCount = 0, seenNext = 0;
  uint64_t clock = 0;
  uint32_t hits = 0;
  std::vector<uint8_t> other;  // the copy of the context a band is kept from
};

CompassCache& compassCache() {
  static CompassCache c;
  return c;
}

// Notes the inputs; true when they came before within the last few bands drawn.
bool seenBefore(CompassCache& c, const CompassInputs& in) {
  for (std::size_t i = 0; i < c.seenCount; ++i)
    if (c.seen[i] == in) return true;
  c.seen[c.seenNext] = in;
  c.seenNext = (c.seenNext + 1) % kCompassSeen;
  c.seenCount = std::min(c.seenCount + 1, kCompassSeen);
  return false;
}

// Draws the band onto the context and onto a copy of it with every pixel changed: a pixel the
// band wrote holds the same value in both, every other pixel differs.
CompassBand& keepCompassArc(CompassCache& c, gfx::DrawContext* ctx, const CompassInputs& in) {
  const std::size_t pixels = static_cast<std::size_t>(ctx->width) * static_cast<std::size_t>(ctx->height);
  c.other.resize(pixels);
  {
    const uint8_t* __restrict from = ctx->draw;
    uint8_t* __restrict to = c.other.data();
    for (std::size_t i = 0; i < pixels; ++i) to[i] = static_cast<uint8_t>(~from[i]);
  }
  drawCompassArc(ctx, in.yOffset, in.heading, in.valid);
  gfx::DrawContext scratch = *ctx;
  scratch.draw = scratch.shown = c.other.data();
  drawCompassArc(&scratch, in.yOffset, in.heading, in.valid);
  CompassBand* band = nullptr;
  if (c.bands.size() < kCompassBands) {
    band = &c.bands.emplace_back();
  } else {
    band = &*std::min_element(c.bands.begin(), c.bands.end(),
                              [](const CompassBand& a, const CompassBand& b) { return a.used < b.used; });
  }
  band->inputs = in;
  band->runs.clear();
  band->values.clear();
  band->used = ++c.clock;
  const uint8_t* a = ctx->draw;
  const uint8_t* b = c.other.data();
  std::size_t i = 0;
  auto sameWord = [&](std::size_t at) {
    uint64_t x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  auto noneSame = [&](std::size_t at) {
    uint64_t x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    const uint64_t v = x ^ y;  // a byte of 0 where the pixel was written
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) == 0;
  };
  while (i < pixels) {
    // Eight pixels at a time where none or all were written.
    if (i + 8 <= pixels && noneSame(i)) {
      i += 8;
      continue;
    }
    if (a[i] != b[i]) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i + 8 <= pixels && sameWord(i)) i += 8;
    while (i < pixels && a[i] == b[i]) ++i;
    band->runs.push_back(CompassRun{static_cast<uint32_t>(start), static_cast<uint32_t>(i - start)});
    band->values.insert(band->values.end(), a + start, a + i);
  }
  return *band;
}

void writeCompassArc(CompassCache& c, CompassBand& band, gfx::DrawContext* ctx) {
  const uint8_t* v = band.values.data();
  for (const CompassRun& r : band.runs) {
    std::memcpy(ctx->draw + r.at, v, r.length);
    v += r.length;
  }
  band.used = ++c.clock;
  // The ticks are lines, and a line starts the dash pattern afresh.
  if (band.inputs.valid) gfx::DashReset();
}

}  // namespace

void MapDrawCompassArc(gfx::DrawContext* ctx, int32_t yOffset, int32_t heading, uint32_t valid) {
  if (!ctx) return;
  heading %= 3600;
  if (heading < 0) heading += 3600;
  if (!gfx::DrawCaches() || !ctx->draw || ctx->width <= 0 || ctx->height <= 0) {
    drawCompassArc(ctx, yOffset, heading, valid);
    return;
  }
  CompassCache& c = compassCache();
  const CompassInputs in{ctx->width, ctx->height, ctx->flags,
                         yOffset, valid ? heading : 0, valid,
                         gfx::CtxLayoutVersion()};
  for (CompassBand& band : c.bands) {
    if (!(band.inputs == in)) continue;
    writeCompassArc(c, band, ctx);
    ++c.hits;
    return;
  }
  if (!seenBefore(c, in)) {
    drawCompassArc(ctx, yOffset, heading, valid);
    return;
  }
  keepCompassArc(c, ctx, in);
}

uint32_t MapCompassArcHits() { return compassCache().hits; }

void MapCompassArcReset() { compassCache() = CompassCache{}; }

void DrawHoldPattern(gfx::DrawContext* ctx, int32_t x, int32_t y, float course, float scale, uint32_t leftTurn,
                     gfx::DrawStyle* style) {
  if (!style) return;
  double c = std::fmod(static_cast<double>(course), 360.0);
  if (c < 0.0) c += 360.0;
  // Unit points: the fix, the far end of the inbound leg, the two ends of the outbound leg, and
  // the centres of the two turns; y runs against the course, x to the side of the turns.
  static constexpr double kUnit[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0.5, 0}, {0.5, 1}};
  const double cs = std::cos(c * kPi / 180.0), sn = std::sin(c * kPi / 180.0);
  int32_t px[6], py[6];
  for (int i = 0; i < 6; ++i) {
    const double ux = leftTurn ? -kUnit[i][0] : kUnit[i][0], uy = kUnit[i][1];
    px[i] = x + roundAway((ux * cs - uy * sn) * scale);
    py[i] = y + roundAway((ux * sn + uy * cs) * scale);
  }
  const float turn1 = static_cast<float>(360.0 - c);
  const float turn2 = static_cast<float>(degrees360(360.0 - c + 180.0));
  const float half = scale / 2.0f;
  auto turns = [&](const gfx::DrawStyle& s) {
    MapDrawArc(ctx, px[4], py[4], turn1, static_cast<float>(degrees360(turn1 + 180.0)), half, s);
    MapDrawArc(ctx, px[5], py[5], turn2, static_cast<float>(degrees360(turn2 + 180.0)), half, s);
  };

  gfx::DrawStyle outline = *style;
  outline.pen = static_cast<uint8_t>(outline.pen + 2);
  outline.colour = 3;
  outline.pattern = 0;
  gfx::DrawLine(ctx, px[0], py[0], px[1], py[1], outline);
  gfx::DrawLine(ctx, px[2], py[2], px[3], py[3], outline);
  turns(outline);

  gfx::DrawLine(ctx, px[0], py[0], px[1], py[1], *style);
  style->mode = gfx::kModePattern;
  style->pattern = 1;
  gfx::DashReset();
  MapDrawArc(ctx, px[4], py[4], turn1, static_cast<float>(degrees360(turn1 + 180.0)), half, *style);
  gfx::DrawLine(ctx, px[2], py[2], px[3], py[3], *style);
  gfx::DashReset();
  MapDrawArc(ctx, px[5], py[5], turn2, static_cast<float>(degrees360(turn2 + 180.0)), half, *style);
  style->mode = 0;
}

void MapDrawCourseLine(gfx::DrawContext* ctx, const fp::NavLeg& leg, const db::WptRec& wpt, float rotation,
                       gfx::DrawStyle style) {
  const uint16_t stored = leg.course();
  double course = (stored & 0x8000) ? (stored & 0x7FFF) : static_cast<double>(stored) - leg.magVar();
  const double screen = degrees360(course / 10.0 - rotation);
  gfx::PointF p{};
  MapProjectSemi(&p, wpt.lat, wpt.lon);
  const rt::PointF32 e = rt::PolarOffset(p.x, p.y, 2.0f * MapClipRadius(), roundAway(screen * 10.0));
  gfx::DrawLineF(ctx, p.x, p.y, e.x, e.y, style);
}

}  // namespace map
