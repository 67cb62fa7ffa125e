// Lines: one Bresenham line routine with pen shapes and dash patterns, and Cohen-Sutherland
// clipping. Clipping contexts cut lines to the context less a margin of 3 pixels.
#pragma once

#include <cstdint>

#include "graphics/context.h"

namespace gfx {

struct PointF {
  float x, y;
};

void CtxPlotPen(DrawContext* ctx, int x, int y, DrawStyle style);
void DrawLine(DrawContext* ctx, int x0, int y0, int x1, int y1, DrawStyle style);
void DrawLineF(DrawContext* ctx, float x0, float y0, float x1, float y1, DrawStyle style);
int ClipLine(float xmin, float ymin, float xmax, float ymax, PointF* p0, PointF* p1);
int Outcode(float x, float y, float xmin, float xmax, float ymin, float ymax);
void DashReset();
int DashNextPixel(int advance, DrawStyle style);
int PenDashTest(int x0, int y0, int x, int y, DrawStyle style);
// Dash state back to power-on (dash bit 1, counter 0); the square-root table stays built.
void LinesReset();

}  // namespace gfx
