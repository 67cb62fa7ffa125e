// Polygon fill and discs at map size: a 40-vertex star-shaped area spanning a 220 x 196 context.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_cli.h"
#include "graphics/context.h"
#include "graphics/shapes.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "Polygon fill and discs at map size: a 40-vertex star-shaped area in a 220 x 196 context.\n"
    "Environment: none read.\n";

namespace {

// With 40 vertices, point 0 lies at (110, -6) and point 10 at x = 228, both outside the 220 x 196
// context, so the fill meets edges that cross its border. The count must be even: with an odd one
// the last point and the first would both take the full radius.
std::vector<gfx::PointI> MapArea(int vertices) {
  std::vector<gfx::PointI> points;
  for (int i = 0; i < vertices; ++i) {
    const double a = 2.0 * 3.14159265358979 * i / vertices;
    const double r = (i % 2 == 0) ? 1.0 : 0.72;  // alternating radii: a concave outline
    points.push_back({static_cast<int32_t>(110 + 118 * r * std::sin(a)), static_cast<int32_t>(98 - 104 * r * std::cos(a))});
  }
  return points;
}

void BM_FillPolygonMapSized(benchmark::State& state) {
  gfx::DrawContext ctx;
  if (!gfx::CtxAlloc(220, 196, &ctx)) {
    state.SkipWithError("no context memory");
    return;
  }
  ctx.flags = gfx::kCtxClip;
  const std::vector<gfx::PointI> points = MapArea(40);
  const gfx::DrawStyle style{gfx::kModeSolid, 1, 11, 0};
  for (auto _ : state) {
    // Nothing is cleared between passes, so each one repeats the same call on the same context.
    gfx::FillPolygon(&ctx, static_cast<int>(points.size()), points.data(), style);
    benchmark::DoNotOptimize(ctx.draw);
  }
  gfx::CtxFree(&ctx);
}
BENCHMARK(BM_FillPolygonMapSized);

void BM_DiscRadius90(benchmark::State& state) {
  gfx::DrawContext ctx;
  if (!gfx::CtxAlloc(220, 196, &ctx)) {
    state.SkipWithError("no context memory");
    return;
  }
  ctx.flags = gfx::kCtxClip;
  const gfx::DrawStyle style{gfx::kModeSolid, 1, 11, 0};
  for (auto _ : state) {
    // Radius 90 about (110, 98) spans x 20 to 200 and y 8 to 188, so the whole disc lies inside
    // the context.
    gfx::DrawCircle(&ctx, 110, 98, 90, style);
    benchmark::DoNotOptimize(ctx.draw);
  }
  gfx::CtxFree(&ctx);
}
BENCHMARK(BM_DiscRadius90);

}  // namespace
