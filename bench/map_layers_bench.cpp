// The database layers of one map picture at 50 nm over Zurich with every waypoint layer and the
// airspace labelled: the nearby lists (served from the scan cache after the first picture), the
// draw records (read once), the airspace outlines, the navaid, intersection, user waypoint and
// airport symbols with their identifiers. Goal: under 2 ms. NAVSIM_SAMPLE_DB names another
// database file (a world-size one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "bench_cli.h"
#include "sample_database.h"
#include "database/db.h"
#include "graphics/context.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/map_projection.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The database layers of one map picture at 50 nm over Zurich with every waypoint layer\n"
    "and the airspace labelled (goal: under 2 ms), and at 300 nm.\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to draw (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program); a world-size\n"
    "                         one shows the cost over a dense region\n";

namespace {

bool openDatabase(const std::filesystem::path& file) {
  rt::osReset();
  rt::CommonDataInit();
  rt::dbMapReset();
  rt::dbSetFile(file);
  rt::findDatabase();
  db::dbReset();
  db::dbSectionSetup();
  return db::DatabaseValid() == 1;
}

void BM_MapNearbyLayers(benchmark::State& state) {
  const double range = static_cast<double>(state.range(0));
  if (!openDatabase(sampleDatabase())) {
    state.SkipWithError(sampleDatabaseMissing(sampleDatabase()).c_str());
    return;
  }
  map::AirspaceReset();
  map::MapNearbyReset();
  map::NavmapReset();
  map::Navmap().mapView = 1;
  uint32_t w = 0;
  for (map::MapField f : {map::kAirportsDisplay, map::kVorsDisplay, map::kNdbsDisplay, map::kIntersectsDisplay,
                          map::kUserWptsDisplay, map::kAirspaceDisplay})
    w = map::MapFieldSet(w, f, 1);
  map::NavmapViewSettings(1).display = w;
  gfx::DrawContext ctx{};
  gfx::CtxAlloc(220, 196, &ctx);
  ctx.flags = gfx::kCtxClip;
  const db::Semicircles lat = static_cast<db::Semicircles>(47.4647 / 180.0 * 2147483648.0);
  const db::Semicircles lon = static_cast<db::Semicircles>(8.5492 / 180.0 * 2147483648.0);
  for (auto _ : state) {
    map::MapLockGuard lock;
    map::MapSetViewport(110, 141, 127, 220, 196);
    map::MapSetScale(lat, range, 0.0f);
    map::MapSetCenter(lat, lon);
    gfx::CtxClear(&ctx, 232);
    map::MapDrawNearby(&ctx, 0, range, range, lat, lon, map::kNearbyMapPage, 0, 1);
    benchmark::DoNotOptimize(ctx.draw[0]);
  }
  gfx::CtxFree(&ctx);
}
BENCHMARK(BM_MapNearbyLayers)->Arg(50)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
