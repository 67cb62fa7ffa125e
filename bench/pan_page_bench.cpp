// The pan page's picture after a knob step, as its next 100 ms tick draws it: the nearest
// candidates of the five waypoint types round the pan point, the projection set-up, the database
// layers, the route and the line to the aircraft, the candidate's symbol, the compass arc and the
// texts; at 50 nm over the sample database near Zurich with every waypoint layer labelled, the
// pan point stepping a twentieth of the range north and south. Goal: under 2 ms.
// NAVSIM_SAMPLE_DB names another database file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_cli.h"
#include "database/db.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/map_projection.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "map/p_pan.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The map pan page's picture after a knob step at 50 nm near Zurich with every waypoint\n"
    "layer labelled (goal: under 2 ms).\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n";

namespace {

std::filesystem::path shareDirectory() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return std::filesystem::path(self).parent_path().parent_path() / "share" / "navsim";
}

std::filesystem::path databaseFile() {
  const char* env = std::getenv("NAVSIM_SAMPLE_DB");
  return env ? std::filesystem::path(env) : shareDirectory() / "Database" / "sample.bin";
}

bool openDatabase() {
  rt::osReset();
  rt::CommonDataInit();
  rt::dbMapReset();
  rt::dbSetFile(databaseFile());
  rt::findDatabase();
  db::dbReset();
  db::dbSectionSetup();
  return db::DatabaseValid() == 1;
}

db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(deg / 180.0 * 2147483648.0); }

void BM_PanPageKnobStep(benchmark::State& state) {
  if (!openDatabase()) {
    const std::string why = "no valid sample database at '" + databaseFile().string() +
                            "': build it (the whole build makes it) or name one with NAVSIM_SAMPLE_DB=FILE";
    state.SkipWithError(why.c_str());
    return;
  }
  rt::SinCosTableInit();
  rt::fsSetDirectories(std::filesystem::temp_directory_path(), shareDirectory());
  gfx::SymbolsReset();
  gfx::LoadNavSymbols();
  rt::videoMemAlloc(gfx::kVideoMemorySize);
  gfx::GfxContextsCreate();
  map::AirspaceReset();
  map::MapNearbyReset();
  map::NavmapReset();
  map::MapLockReset();
  map::Navmap().mapView = 1;
  uint32_t w = 0;
  for (map::MapField f : {map::kAirportsDisplay, map::kVorsDisplay, map::kNdbsDisplay, map::kIntersectsDisplay,
                          map::kUserWptsDisplay, map::kAirspaceDisplay})
    w = map::MapFieldSet(w, f, 1);
  map::NavmapViewSettings(1).display = w;
  map::PanReset();
  map::PanData& d = map::Pan();
  d.ctx = gfx::CtxGet(gfx::CTX_PAN);
  d.state = map::PAN_ST_SHOWN;
  d.rangeIndex = 13;
  d.displayRange = d.projectionRange = 50.0;
  d.gps.setU32(rt::GpsData::kValid, 1);
  d.gps.setI32(rt::GpsData::kLat, semis(47.4647));
  d.gps.setI32(rt::GpsData::kLon, semis(8.5492));
  d.panLat = semis(47.4647);
  d.panLon = semis(8.5492);
  const db::Semicircles step = semis(2.5 / 60.0);
  int i = 0;
  for (auto _ : state) {
    d.panLat += (i++ / 4) % 2 ? -step : step;
    map::PanDraw();
    benchmark::DoNotOptimize(d.ctx->draw[0]);
  }
  map::PanReset();
  map::NavmapReset();
  map::MapNearbyReset();
  map::AirspaceReset();
  gfx::ContextsReset();
  rt::videoMemFree();
  gfx::SymbolsReset();
}
BENCHMARK(BM_PanPageKnobStep)->Unit(benchmark::kMicrosecond);

}  // namespace
