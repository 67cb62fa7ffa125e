// The projection and compass part of one map picture: viewport, scale and centre set, the map
// context cleared, the compass arc band with labels and ticks, three range circles and a
// great-circle line, at 50 nm over Switzerland with the heading turning from picture to picture;
// and the cost of projecting positions (the nearby layers project one per waypoint). Goal for a
// whole picture: under 1 ms. None of this reads the database, so its size changes nothing here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_cli.h"
#include "graphics/context.h"
#include "map/map_arcs.h"
#include "map/map_lock.h"
#include "map/map_projection.h"
#include "runtime/util.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The projection and compass part of one map picture at 50 nm (goal: under 1 ms for a\n"
    "whole picture), and projecting positions.\n"
    "Environment: none read.\n";

namespace {

struct MapContext {
  MapContext() {
    rt::SinCosTableInit();
    gfx::CtxAlloc(220, 196, &ctx);
    ctx.flags = gfx::kCtxClip;
  }
  ~MapContext() { gfx::CtxFree(&ctx); }
  gfx::DrawContext ctx{};
};

void setUp(int32_t latMs, int32_t lonMs, float track) {
  map::MapSetViewport(110, 141, 127, 220, 196);
  map::MapSetScaleMs(latMs, 50.0, track);
  map::MapSetCenterMs(latMs, lonMs);
}

void BM_MapPictureProjectionAndCompass(benchmark::State& state) {
  MapContext m;
  int32_t heading = 0;
  for (auto _ : state) {
    map::MapLockGuard lock;
    heading = (heading + 37) % 3600;
    setUp(47 * 3600000 + 1700000, 8 * 3600000 + 500000, static_cast<float>(heading) / 10.0f);
    gfx::CtxClear(&m.ctx, map::kCompassBandColour);
    for (uint32_t tenths : {125u, 250u, 500u})
      map::MapDrawRangeCircle(&m.ctx, 110.0f, 141.0f, tenths, gfx::DrawStyle{gfx::kModePattern, 1, 255, 0}, 50.0);
    map::MapDrawGreatCircle(&m.ctx, 46.0, 6.0, 48.5, 10.5, gfx::DrawStyle{0, 2, 11, 0}, 50.0);
    map::MapDrawCompassArc(&m.ctx, 11, heading, 1);
    benchmark::DoNotOptimize(m.ctx.draw[0]);
  }
}
BENCHMARK(BM_MapPictureProjectionAndCompass);

// Positions on a grid of 1.5 x 2 degrees about the centre (a 50-nm picture's surroundings).
void BM_MapProjectPositions(benchmark::State& state) {
  const bool polar = state.range(0) != 0;
  const double lat0 = polar ? 86.0 : 47.0;
  std::vector<std::pair<double, double>> positions;
  for (int i = 0; i < 1000; ++i) positions.emplace_back(lat0 - 0.75 + (i % 40) * 1.5 / 40, 6.0 + (i / 40) * 4.0 / 25);
  setUp(static_cast<int32_t>(lat0 * 3600000), 8 * 3600000, 30.0f);
  int visible = 0;
  for (auto _ : state) {
    for (const auto& p : positions) {
      gfx::PointF out{};
      visible += map::MapProjectDeg(&out, p.first, p.second);
    }
  }
  benchmark::DoNotOptimize(visible);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_MapProjectPositions)->Arg(0)->Arg(1);

}  // namespace
