// Circles, discs, half discs, polygons and the point tests of shapes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/context.h"

namespace gfx {

struct PointI {
  int32_t x, y;
};

enum HalfDiscSide : int { HALF_LEFT = 0, HALF_RIGHT = 1, HALF_LOWER = 2, HALF_UPPER = 3 };

void DrawCircle(DrawContext* ctx, int cx, int cy, int r, DrawStyle style);
// Always filled, whatever the style's mode; a side outside HalfDiscSide draws nothing.
void DrawHalfDisc(DrawContext* ctx, int cx, int cy, int r, DrawStyle style, int side);
void DrawPolygon(DrawContext* ctx, int n, const PointI* points, DrawStyle style);
// Scan-line fill; only the context's rows 0 .. height - 1 and columns 0 .. width - 1 are written,
// whatever the context's flags.
void FillPolygon(DrawContext* ctx, int n, const PointI* points, DrawStyle style);
// points: n pairs of floats (x, y).
int PointInPolygon(const float* points, int n, float px, float py);
int PointSector(float px, float py, float cx, float cy);
// Where the polygon filler takes its edge records from (memory it frees with std::free; nullptr
// means no memory, and the fill then draws nothing). Returns the previous allocator; nullptr
// restores the default (std::malloc).
using EdgeAllocFn = void* (*)(std::size_t bytes);
EdgeAllocFn FillPolygonSetAllocator(EdgeAllocFn fn);
// The extreme coordinate of n points (0 when n <= 0).
int MinX(int n, const PointI* points);
int MinY(int n, const PointI* points);
int MaxX(int n, const PointI* points);
int MaxY(int n, const PointI* points);

}  // namespace gfx
