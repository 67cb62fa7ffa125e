#include "graphics/lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace gfx {

namespace {

constexpr uint8_t kPatternA = 0x33;
constexpr uint8_t kPatternB = 0x55;
constexpr int kSqrtEntries = 100000;
constexpr int64_t kSqrtTableLimit = 50000;  // squared distances below this come from the table
constexpr float kDashStep = 4.0f;
constexpr float kClipMargin = 3.0f;

// The dash state, one set for every line and circle of the system.
uint32_t dashBit = 1;
uint32_t dashCounter = 0;
float nextDashDistance = 0.0f;
uint32_t sqrtTableNotBuilt = 1;
float sqrtTable[kSqrtEntries];  // entry i = sqrt(i / 2)

void buildSqrtTable() {
  for (int i = 0; i < kSqrtEntries; ++i) sqrtTable[i] = std::sqrt(static_cast<float>(i) / 2.0f);
  sqrtTableNotBuilt = 0;
}

uint8_t patternOf(DrawStyle style) { return style.pattern == 1 ? kPatternB : kPatternA; }

// The Bresenham walk from (x0, y0) towards (x1, y1) along the major axis; the end point itself
// is not visited.
template <typename Plot>
void walkLine(int x0, int y0, int x1, int y1, Plot plot) {
  const int64_t dx = std::llabs(int64_t{x1} - x0);
  const int64_t dy = std::llabs(int64_t{y1} - y0);
  const int sx = x1 > x0 ? 1 : (x1 < x0 ? -1 : 0);
  const int sy = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
  int x = x0, y = y0;
  if (dx >= dy) {
    int64_t err = 2 * dy - dx;
    while (x != x1) {
      plot(x, y);
      if (err >= 0) {
        y += sy;
        err -= 2 * dx;
      }
      x += sx;
      err += 2 * dy;
    }
  } else {
    int64_t err = 2 * dx - dy;
    while (y != y1) {
      plot(x, y);
      if (err >= 0) {
        x += sx;
        err -= 2 * dy;
      }
      y += sy;
      err += 2 * dx;
    }
  }
}

// The pen's reach around its point: columns and rows x - before .. x + after (pens 1 to 5).
constexpr int kPenBefore[6] = {0, 0, 0, 1, 1, 2}, kPenAfter[6] = {0, 0, 1, 1, 2, 2};

// The pen of size Pen at `at`, wholly inside a buffer of row width w: what CtxPlotPen writes there.
template <int Pen>
inline void plotInside(uint8_t* at, ptrdiff_t w, uint8_t c) {
  if constexpr (Pen == 1) {
    at[0] = c;
  } else if constexpr (Pen == 2) {
    at[0] = at[1] = at[w] = at[w + 1] = c;
  } else if constexpr (Pen == 3) {
    at[-w] = at[-1] = at[0] = at[1] = at[w] = c;
  } else if constexpr (Pen == 4) {
    for (ptrdiff_t j = -1; j <= 2; ++j) std::memset(at + j * w - 1, c, 4);
  } else {
    at[-2 * w] = at[2 * w] = c;
    std::memset(at - w - 1, c, 3);
    std::memset(at - 2, c, 5);
    std::memset(at + w - 1, c, 3);
  }
}

template <int Pen>
void penLineInside(DrawContext* ctx, int x0, int y0, int x1, int y1, uint8_t c) {
  uint8_t* const draw = ctx->draw;
  const ptrdiff_t w = ctx->width;
  walkLine(x0, y0, x1, y1, [&](int x, int y) { plotInside<Pen>(draw + static_cast<ptrdiff_t>(y) * w + x, w, c); });
}

void thinLine(DrawContext* ctx, int x0, int y0, int x1, int y1, DrawStyle style) {
  // The walk stays within the box of its ends: a pen wholly inside the buffer there is written
  // at every point without a test.
  if (ctx && ctx->draw && style.pen >= 1 && style.pen <= 5) {
    const int before = kPenBefore[style.pen], after = kPenAfter[style.pen];
    if (std::min(x0, x1) >= before && std::min(y0, y1) >= before && std::max(x0, x1) + after < ctx->width &&
        std::max(y0, y1) + after < ctx->height) {
      switch (style.pen) {
        case 1: penLineInside<1>(ctx, x0, y0, x1, y1, style.colour); return;
        case 2: penLineInside<2>(ctx, x0, y0, x1, y1, style.colour); return;
        case 3: penLineInside<3>(ctx, x0, y0, x1, y1, style.colour); return;
        case 4: penLineInside<4>(ctx, x0, y0, x1, y1, style.colour); return;
        default: penLineInside<5>(ctx, x0, y0, x1, y1, style.colour); return;
      }
    }
  }
  walkLine(x0, y0, x1, y1, [&](int x, int y) { CtxPlotPen(ctx, x, y, style); });
}

// Dashed by distance from the start; keeps the pen one pixel and its width inside the context.
void patternedLine(DrawContext* ctx, int x0, int y0, int x1, int y1, DrawStyle style) {
  nextDashDistance = kDashStep;
  const int p = style.pen;
  walkLine(x0, y0, x1, y1, [&](int x, int y) {
    if (PenDashTest(x0, y0, x, y, style) && x >= 1 && x < ctx->width - p && y >= 1 && y < ctx->height - p)
      CtxPlotPen(ctx, x, y, style);
  });
}

// Rounds by adding 0.5 and truncating; values far outside any context are held at a bound so
// that the conversion stays defined.
int roundCoord(float v) {
  constexpr float kLimit = 1.0e9f;
  if (!(v > -kLimit)) v = -kLimit;  // also NaN
  if (v > kLimit) v = kLimit;
  return static_cast<int>(v + 0.5f);
}

}  // namespace

void CtxPlotPen(DrawContext* ctx, int x, int y, DrawStyle style) {
  const uint8_t c = style.colour;
  // A pen wholly inside the buffer (nearly every point of a line) is written at once; one at an
  // edge pixel by pixel with its test.
  if (ctx && ctx->draw && style.pen >= 1 && style.pen <= 5) {
    const int before = kPenBefore[style.pen], after = kPenAfter[style.pen];
    if (x >= before && y >= before && x + after < ctx->width && y + after < ctx->height) {
      const ptrdiff_t w = ctx->width;
      uint8_t* at = ctx->draw + static_cast<ptrdiff_t>(y) * w + x;
      switch (style.pen) {
        case 1: plotInside<1>(at, w, c); return;
        case 2: plotInside<2>(at, w, c); return;
        case 3: plotInside<3>(at, w, c); return;
        case 4: plotInside<4>(at, w, c); return;
        default: plotInside<5>(at, w, c); return;
      }
    }
  }
  switch (style.pen) {
    case 1:
      CtxPutPixel(ctx, x, y, c);
      return;
    case 2:
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) CtxPutPixel(ctx, x + i, y + j, c);
      return;
    case 3:
      CtxPutPixel(ctx, x, y, c);
      CtxPutPixel(ctx, x - 1, y, c);
      CtxPutPixel(ctx, x + 1, y, c);
      CtxPutPixel(ctx, x, y - 1, c);
      CtxPutPixel(ctx, x, y + 1, c);
      return;
    case 4:
      for (int j = -1; j <= 2; ++j)
        for (int i = -1; i <= 2; ++i) CtxPutPixel(ctx, x + i, y + j, c);
      return;
    case 5:
      for (int j = -2; j <= 2; ++j) {
        const int half = 2 - std::abs(j);
        for (int i = -half; i <= half; ++i) CtxPutPixel(ctx, x + i, y + j, c);
      }
      return;
    default: {
      const int w = style.pen;
      for (int j = y - w / 2; j <= y + w / 2 - 1; ++j)
        for (int i = x; i < x + w; ++i) CtxPutPixel(ctx, i, j, c);
      return;
    }
  }
}

void DrawLine(DrawContext* ctx, int x0, int y0, int x1, int y1, DrawStyle style) {
  if (!ctx || (x0 == x1 && y0 == y1)) return;
  DashReset();
  if (style.mode & kModePattern) {
    patternedLine(ctx, x0, y0, x1, y1, style);
    return;
  }
  if (!(ctx->flags & kCtxClip)) {
    thinLine(ctx, x0, y0, x1, y1, style);
    return;
  }
  PointF p0{static_cast<float>(x0), static_cast<float>(y0)};
  PointF p1{static_cast<float>(x1), static_cast<float>(y1)};
  if (!ClipLine(kClipMargin, kClipMargin, static_cast<float>(ctx->width) - kClipMargin,
                static_cast<float>(ctx->height) - kClipMargin, &p0, &p1))
    return;
  thinLine(ctx, roundCoord(p0.x), roundCoord(p0.y), roundCoord(p1.x), roundCoord(p1.y), style);
}

void DrawLineF(DrawContext* ctx, float x0, float y0, float x1, float y1, DrawStyle style) {
  DrawLine(ctx, roundCoord(x0), roundCoord(y0), roundCoord(x1), roundCoord(y1), style);
}

int Outcode(float x, float y, float xmin, float xmax, float ymin, float ymax) {
  int code = 0;
  if (y > ymax) code |= 1;
  if (y < ymin) code |= 2;
  if (x > xmax) code |= 4;
  if (x < xmin) code |= 8;
  return code;
}

int ClipLine(float xmin, float ymin, float xmax, float ymax, PointF* p0, PointF* p1) {
  PointF a = *p0, b = *p1;
  int c0 = Outcode(a.x, a.y, xmin, xmax, ymin, ymax);
  int c1 = Outcode(b.x, b.y, xmin, xmax, ymin, ymax);
  // Each point loses at most one bit per step; the bound only guards against rounding cycles.
  for (int steps = 0; c0 | c1; ++steps) {
    if ((c0 & c1) || steps > 16) return 0;
    const int c = c0 ? c0 : c1;
    float x, y;
    if (c & 1) {
      y = ymax;
      x = a.x + (b.x - a.x) * (ymax - a.y) / (b.y - a.y);
    } else if (c & 2) {
      y = ymin;
      x = a.x + (b.x - a.x) * (ymin - a.y) / (b.y - a.y);
    } else if (c & 4) {
      x = xmax;
      y = a.y + (b.y - a.y) * (xmax - a.x) / (b.x - a.x);
    } else {
      x = xmin;
      y = a.y + (b.y - a.y) * (xmin - a.x) / (b.x - a.x);
    }
    if (c == c0) {
      a = {x, y};
      c0 = Outcode(x, y, xmin, xmax, ymin, ymax);
    } else {
      b = {x, y};
      c1 = Outcode(x, y, xmin, xmax, ymin, ymax);
    }
  }
  *p0 = a;
  *p1 = b;
  return 1;
}

void DashReset() {
  if (sqrtTableNotBuilt) buildSqrtTable();
  dashBit = 0;
  dashCounter = 0;
}

int DashNextPixel(int advance, DrawStyle style) {
  if (!(style.mode & kModePattern)) return 1;
  dashBit = (patternOf(style) >> (dashCounter / 4)) & 1u;
  if (advance && ++dashCounter > 31) dashCounter = 0;
  return static_cast<int>(dashBit);
}

int PenDashTest(int x0, int y0, int x, int y, DrawStyle style) {
  if (sqrtTableNotBuilt) buildSqrtTable();
  const int64_t dx = int64_t{x} - x0, dy = int64_t{y} - y0;
  const int64_t d2 = dx * dx + dy * dy;
  const float distance = d2 < kSqrtTableLimit ? sqrtTable[2 * d2] : static_cast<float>(std::sqrt(static_cast<double>(d2)));
  if (distance > nextDashDistance) {
    nextDashDistance += kDashStep;
    dashBit = (patternOf(style) >> dashCounter) & 1u;
    if (++dashCounter > 7) dashCounter = 0;
  }
  return static_cast<int>(dashBit);
}

void LinesReset() {
  dashBit = 1;
  dashCounter = 0;
  nextDashDistance = 0.0f;
}

}  // namespace gfx
