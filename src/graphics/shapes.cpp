// Circles, discs, half discs, the scan-line polygon filler, the point tests and the bounding-box
// helpers. All circle and disc arithmetic is integer and discs and polygons are drawn by whole
// spans. Every span is cut to the context before it reaches CtxHLine, so a disc or polygon
// reaching past the edge of a context without the clip flag still writes only inside its buffer.
#include "graphics/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "graphics/lines.h"

namespace gfx {

namespace {

// Fills row y from column x0 up to, not including, x1, cut to the context.
void Span(DrawContext* ctx, int64_t x0, int64_t y, int64_t x1, uint8_t colour) {
  if (y < 0 || y >= ctx->height) return;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, ctx->width);
  if (x1 <= x0) return;
  CtxHLine(ctx, static_cast<int>(x0), static_cast<int>(y), static_cast<int>(x1), colour);
}

// ---------------------------------------------------------------- circles and discs

// Outline by the integer midpoint walk; the dash pattern continues from the last dashed figure.
// The guarded variant keeps points off the context's outer columns and bottom rows.
void CircleOutline(DrawContext* ctx, int cx, int cy, int r, DrawStyle style, bool guarded) {
  int64_t d = 3 - 2 * int64_t{r};
  int x = 0;
  int y = r;
  while (x <= y) {
    if (DashNextPixel(1, style)) {
      const int px[8] = {cx + x, cx - x, cx + x, cx - x, cx + y, cx - y, cx + y, cx - y};
      const int py[8] = {cy + y, cy + y, cy - y, cy - y, cy + x, cy + x, cy - x, cy - x};
      for (int i = 0; i < 8; ++i) {
        if (guarded && !(px[i] > 0 && px[i] < ctx->width && py[i] > 0 && py[i] < ctx->height - 1)) continue;
        CtxPlotPen(ctx, px[i], py[i], style);
      }
    }
    if (d >= 0) {
      d += 4 - 4 * int64_t{y};
      y -= 1;
    }
    d += 4 * int64_t{x} + 6;
    x += 1;
  }
}

// Which part of a disc is drawn: a whole disc or one of the four halves.
constexpr int kWholeDisc = -1;

// One span of a disc, limited to the half being drawn: the other half's columns or rows land on
// the centre column or row.
void DiscSpan(DrawContext* ctx, int cx, int cy, int64_t x0, int64_t y, int64_t x1, uint8_t colour, int side) {
  switch (side) {
    case HALF_LEFT: x1 = std::min<int64_t>(x1, cx); break;
    case HALF_RIGHT: x0 = std::max<int64_t>(x0, cx); break;
    case HALF_LOWER: y = std::max<int64_t>(y, cy); break;
    case HALF_UPPER: y = std::min<int64_t>(y, cy); break;
    default: break;
  }
  Span(ctx, x0, y, x1, colour);
}

// Midpoint disc with second differences; each span stops one column before its end column.
void Disc(DrawContext* ctx, int cx, int cy, int r, uint8_t colour, int side) {
  int x = r;
  int y = 0;
  int64_t d = 1 - int64_t{r};
  int64_t dE = 3;
  int64_t dSE = 5 - 2 * int64_t{r};
  while (y <= x) {
    DiscSpan(ctx, cx, cy, int64_t{cx} - x, int64_t{cy} - y, int64_t{cx} + x, colour, side);
    if (y > 0) DiscSpan(ctx, cx, cy, int64_t{cx} - x, int64_t{cy} + y, int64_t{cx} + x, colour, side);
    if (d < 0) {
      d += dE;
      dE += 2;
      dSE += 2;
    } else {
      if (y != x) {
        DiscSpan(ctx, cx, cy, int64_t{cx} - y, int64_t{cy} - x, int64_t{cx} + y, colour, side);
        DiscSpan(ctx, cx, cy, int64_t{cx} - y, int64_t{cy} + x, int64_t{cx} + y, colour, side);
      }
      d += dSE;
      dE += 2;
      dSE += 4;
      x -= 1;
    }
    y += 1;
  }
}

// ---------------------------------------------------------------- polygon fill

constexpr int kFrac = 18;
constexpr int64_t kOne = int64_t{1} << kFrac;

// One non-horizontal edge of the polygon being filled. x, step and extra are fixed point with
// 18 fraction bits; extra is how far the edge runs sideways within one row beyond one pixel.
struct Edge {
  int64_t firstRow;
  int64_t lastRow;
  int64_t x;
  int64_t step;
  int64_t extra;
  Edge* previous;
  Edge* next;
};

// The edge's middle within its current row: the sort key of the active list.
int64_t Middle(const Edge* e) { return e->x + (e->extra + e->step) / 2; }

void* DefaultEdgeAlloc(std::size_t bytes) { return std::malloc(bytes); }
EdgeAllocFn edgeAlloc = DefaultEdgeAlloc;

}  // namespace

EdgeAllocFn FillPolygonSetAllocator(EdgeAllocFn fn) {
  EdgeAllocFn old = edgeAlloc;
  edgeAlloc = fn ? fn : DefaultEdgeAlloc;
  return old;
}

void DrawCircle(DrawContext* ctx, int cx, int cy, int r, DrawStyle style) {
  if (!ctx) return;
  if (style.mode & kModeSolid) {
    Disc(ctx, cx, cy, r, style.colour, kWholeDisc);
    return;
  }
  if (!(ctx->flags & kCtxClip)) {
    CircleOutline(ctx, cx, cy, r, style, false);
    return;
  }
  const int64_t left = int64_t{cx} - r, right = int64_t{cx} + r;
  const int64_t top = int64_t{cy} - r, bottom = int64_t{cy} + r;
  if (left > ctx->width || right < 0 || bottom < 0 || top > ctx->height) return;
  const int p = style.pen;
  const bool inside = right <= ctx->width - 1 - p && left >= p && bottom <= ctx->height - 1 - p && top >= p;
  CircleOutline(ctx, cx, cy, r, style, !inside);
}

void DrawHalfDisc(DrawContext* ctx, int cx, int cy, int r, DrawStyle style, int side) {
  if (!ctx || side < HALF_LEFT || side > HALF_UPPER) return;
  Disc(ctx, cx, cy, r, style.colour, side);
}

void DrawPolygon(DrawContext* ctx, int n, const PointI* points, DrawStyle style) {
  if (!ctx || !points || n <= 0) return;
  if (style.mode & kModeSolid) {
    FillPolygon(ctx, n, points, style);
    return;
  }
  for (int i = 0; i + 1 < n; ++i) DrawLine(ctx, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, style);
  DrawLine(ctx, points[n - 1].x, points[n - 1].y, points[0].x, points[0].y, style);
}

// Scan-line fill with an edge table. Rows are top-inclusive and bottom-exclusive (an edge covers
// its upper end's row up to the row before its lower end). Only the rows 0 .. height - 1 of the
// context are filled; edges above the context are advanced to row 0 first.
void FillPolygon(DrawContext* ctx, int n, const PointI* points, DrawStyle style) {
  if (!ctx || !points || n < 2 || ctx->height <= 0) return;
  Edge* edges = static_cast<Edge*>(edgeAlloc(sizeof(Edge) * static_cast<std::size_t>(n)));
  if (!edges) return;

  // Edge table: a list sorted by first row, equal first rows in the order of the points.
  Edge* table = nullptr;
  Edge* tableTail = nullptr;
  int used = 0;
  const int64_t lastVisible = ctx->height - 1;
  for (int i = 0; i < n; ++i) {
    const PointI& a = points[i == 0 ? n - 1 : i - 1];
    const PointI& b = points[i];
    if (a.y == b.y) continue;
    const PointI& up = a.y < b.y ? a : b;
    const PointI& low = a.y < b.y ? b : a;
    Edge* e = &edges[used];
    const int64_t dy = int64_t{low.y} - up.y;
    e->firstRow = up.y;
    e->lastRow = int64_t{low.y} - 1;
    e->step = (int64_t{low.x} - up.x) * kOne / dy;
    e->x = int64_t{up.x} * kOne + 0x1FFFF;
    if (e->step < 0) e->x += std::min<int64_t>(e->step + kOne, 0);
    e->extra = std::max<int64_t>(std::abs(e->step) - kOne, 0);
    if (e->lastRow < 0 || e->firstRow > lastVisible) continue;  // wholly above or below
    if (e->firstRow < 0) {
      e->x += e->step * -e->firstRow;
      e->firstRow = 0;
    }
    ++used;
    Edge* after = tableTail;
    while (after && after->firstRow > e->firstRow) after = after->previous;
    e->previous = after;
    e->next = after ? after->next : table;
    if (e->next) e->next->previous = e; else tableTail = e;
    if (after) after->next = e; else table = e;
  }

  Edge* active = nullptr;  // sorted by middle
  const uint8_t colour = style.colour;
  int64_t y = table ? table->firstRow : 0;
  while (y <= lastVisible && (table || active)) {
    // Newly starting edges join the active list at their place.
    while (table && table->firstRow == y) {
      Edge* e = table;
      table = e->next;
      if (table) table->previous = nullptr;
      const int64_t key = Middle(e);
      Edge* before = nullptr;
      Edge* at = active;
      while (at && Middle(at) <= key) {
        before = at;
        at = at->next;
      }
      e->previous = before;
      e->next = at;
      if (at) at->previous = e;
      if (before) before->next = e; else active = e;
    }
    // Spans between pairs of active edges.
    for (Edge* e = active; e && e->next; e = e->next->next) {
      Span(ctx, e->x >> kFrac, y, (e->next->x + e->next->extra) >> kFrac, colour);
    }
    // Advance or retire each edge, keeping the list sorted.
    Edge* e = active;
    while (e) {
      Edge* following = e->next;
      // Unlink e.
      if (e->previous) e->previous->next = e->next; else active = e->next;
      if (e->next) e->next->previous = e->previous;
      if (y < e->lastRow) {
        e->x += e->step;
        const int64_t key = Middle(e);
        Edge* at = following;  // e goes back in before `following`, or further left
        Edge* before = at ? at->previous : nullptr;
        if (!at) {
          before = active;
          while (before && before->next) before = before->next;
        }
        while (before && Middle(before) > key) {
          at = before;
          before = before->previous;
        }
        e->previous = before;
        e->next = at;
        if (at) at->previous = e;
        if (before) before->next = e; else active = e;
      }
      e = following;
    }
    ++y;
    if (!active && table) y = table->firstRow;
  }
  std::free(edges);
}

int PointInPolygon(const float* points, int n, float px, float py) {
  if (!points || n <= 0) return 0;
  int crossings = 0;
  for (int i = 1; i <= n; ++i) {
    const float x1 = points[2 * (i - 1)], y1 = points[2 * (i - 1) + 1];
    const int j = i == n ? 0 : i;
    const float x2 = points[2 * j], y2 = points[2 * j + 1];
    if (py > std::trunc(std::min(y1, y2)) && py <= std::trunc(std::max(y1, y2)) && px <= std::trunc(std::max(x1, x2))) {
      if (x1 != x2) {
        const float xc = (py - y1) * (x2 - x1) / (y2 - y1) + x1;
        if (px <= xc) ++crossings;
      } else {
        ++crossings;
      }
    }
  }
  return crossings & 1;
}

int PointSector(float px, float py, float cx, float cy) {
  constexpr float h = 196.0f;
  const float top[6] = {cx - h, cy - h, cx + h, cy - h, cx, cy};
  const float right[6] = {cx + h, cy - h, cx + h, cy + h, cx, cy};
  const float bottom[6] = {cx + h, cy + h, cx - h, cy + h, cx, cy};
  if (PointInPolygon(top, 3, px, py)) return 0;
  if (PointInPolygon(right, 3, px, py)) return 1;
  if (PointInPolygon(bottom, 3, px, py)) return 2;
  return 3;
}

int MinX(int n, const PointI* points) {
  if (!points || n <= 0) return 0;
  int v = points[0].x;
  for (int i = 1; i < n; ++i) v = std::min<int>(v, points[i].x);
  return v;
}

int MinY(int n, const PointI* points) {
  if (!points || n <= 0) return 0;
  int v = points[0].y;
  for (int i = 1; i < n; ++i) v = std::min<int>(v, points[i].y);
  return v;
}

int MaxX(int n, const PointI* points) {
  if (!points || n <= 0) return 0;
  int v = points[0].x;
  for (int i = 1; i < n; ++i) v = std::max<int>(v, points[i].x);
  return v;
}

int MaxY(int n, const PointI* points) {
  if (!points || n <= 0) return 0;
  int v = points[0].y;
  for (int i = 1; i < n; ++i) v = std::max<int>(v, points[i].y);
  return v;
}

}  // namespace gfx
