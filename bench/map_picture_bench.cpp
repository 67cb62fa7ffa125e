// One picture of the map page as its timers draw it: the own-page picture (range choice,
// projection set-up, layers, compass arc with its labels, track box, title, aircraft, label) and
// the four corner fields, at 50 nm with the aircraft valid at 47 N 8 E and its track turning from
// picture to picture. Goal: under 1 ms. The database layers are drawn by the layer module; while
// it draws nothing, the picture reads no database and its cost does not depend on its size.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "graphics/context.h"
#include "graphics/display.h"
#include "map/map_corners.h"
#include "map/map_draw.h"
#include "map/p_navmap.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

namespace {

void BM_MapPageOnePicture(benchmark::State& state) {
  rt::SinCosTableInit();
  rt::videoMemAlloc(gfx::kVideoMemorySize);
  gfx::GfxContextsCreate();
  map::NavmapReset();
  map::NavmapData& d = map::Navmap();
  for (int i = 0; i < 5; ++i) d.ctx[i] = gfx::CtxGet(i);
  d.mapView = 1;
  d.MapActive = 1;
  d.mapTimerShown = 1;
  map::MapFieldStylesInit();
  d.gps.setU32(rt::GpsData::kValid, 1);
  d.gps.setU32(rt::GpsData::kMode, rt::GPS_MODE_SIMULATOR);
  d.gps.setI32(rt::GpsData::kLatMas, 47 * 3600000);
  d.gps.setI32(rt::GpsData::kLonMas, 8 * 3600000);
  d.gps.setI32(rt::GpsData::kLat, static_cast<int32_t>(47.0 / 180.0 * 2147483648.0));
  d.gps.setI32(rt::GpsData::kLon, static_cast<int32_t>(8.0 / 180.0 * 2147483648.0));
  d.gps.setF32(rt::GpsData::kGroundSpeedKt, 120.0f);
  d.settings[0].display = map::MapFieldSet(d.settings[0].display, map::kRangeIndex, 14);
  int track = 0;
  for (auto _ : state) {
    track = (track + 7) % 360;
    d.trueTrack = static_cast<float>(track);
    d.magTrack = static_cast<float>((track + 357) % 360);
    map::MapRedraw();
    map::MapDrawCorners();
    benchmark::DoNotOptimize(d.ctx[0]->draw[0]);
  }
  map::NavmapReset();
  gfx::ContextsReset();
  rt::videoMemFree();
}
BENCHMARK(BM_MapPageOnePicture)->Unit(benchmark::kMicrosecond);

}  // namespace
