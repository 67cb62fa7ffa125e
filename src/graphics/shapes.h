// Circles, discs, half discs, polygons and the point tests of shapes.
#pragma once

#include <cstdint>

#include "graphics/context.h"

namespace gfx {

struct PointI {
  int32_t x, y;
};

enum HalfDiscSide : int { HALF_LEFT = 0, HALF_RIGHT = 1, HALF_LOWER = 2, HALF_UPPER = 3 };

void DrawCircle(DrawContext* ctx, int cx, int cy, int r, DrawStyle style);
void DrawHalfDisc(DrawContext* ctx, int cx, int cy, int r, DrawStyle style, int side);
void DrawPolygon(DrawContext* ctx, int n, const PointI* points, DrawStyle style);
void FillPolygon(DrawContext* ctx, int n, const PointI* points, DrawStyle style);
// points: n pairs of floats (x, y).
int PointInPolygon(const float* points, int n, float px, float py);
int PointSector(float px, float py, float cx, float cy);
int MinX(int n, const PointI* points);
int MinY(int n, const PointI* points);
int MaxX(int n, const PointI* points);
int MaxY(int n, const PointI* points);

}  // namespace gfx
