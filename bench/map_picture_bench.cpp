// One picture of the map page as its timers draw it: the own-page picture (range choice,
// projection set-up, layers, route, compass arc with its labels, track box, title, aircraft,
// label) and the four corner fields, with the aircraft valid and its track turning from picture to
// picture.
//
// BM_MapPageOnePicture: at 50 nm at 47 N 8 E with no database open and no route (the frame
// alone). Goal: under 1 ms.
// BM_MapPageFullPicture: every layer on (airports, VORs, NDBs, intersections, user waypoints,
// airspace, both airway levels, the flight plan) and an active route of 16 legs with their turns
// round the aircraft: /50 at 50 nm over Zurich on the sample database (goal under 2 ms); /300 at
// 300 nm over central Europe on the world-size database of world_db.h (goal under 10 ms), which is
// built first (its build time is printed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_cli.h"
#include "sample_database.h"
#include "database/db.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "map/airspace_task.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/route_draw.h"
#include "navigation/route_path.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "world_db.h"

#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/symbols.h"
#include "map/map_corners.h"
#include "map/map_draw.h"
#include "map/p_navmap.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "One picture of the map page with its corner fields: the frame alone at 50 nm (goal under\n"
    "1 ms), and every layer with a 16-leg route at 50 nm on the sample database (goal under 2 ms)\n"
    "and at 300 nm on a world-size database (goal under 10 ms).\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n"
    "  NAVSIM_WORLD_DB=FILE   a world-size database to use; unset, one is built when the program\n"
    "                         starts, from /usr/share/games/flightgear when installed, else from\n"
    "                         generated data\n";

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

namespace fs = std::filesystem;

bool openDatabase(const fs::path& file) {
  rt::osReset();
  rt::CommonDataInit();
  rt::dbMapReset();
  rt::dbSetFile(file);
  rt::findDatabase();
  db::dbReset();
  db::dbSectionSetup();
  return db::DatabaseValid() == 1;
}

// The world-size database, built once; removed at exit.
struct World {
  fs::path tmp;
  benchworld::WorldSource src;
  bool ok = false;
  ~World() {
    std::error_code ec;
    if (!tmp.empty()) fs::remove_all(tmp, ec);
  }
};
World& world() {
  static World w;
  static bool made = false;
  if (made) return w;
  made = true;
  if (!std::getenv("NAVSIM_WORLD_DB"))
    w.tmp = fs::temp_directory_path() / ("navsim-map-bench-" + std::to_string(getpid()));
  const auto t0 = std::chrono::steady_clock::now();
  w.ok = benchworld::BuildWorldDatabase(w.tmp, false, &w.src);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (w.ok)
    std::fprintf(stderr, "map_picture_bench: world database from %s, %.1f MB, built in %.1f s\n", w.src.source.c_str(),
                 static_cast<double>(fs::file_size(w.src.file)) / 1e6, secs);
  return w;
}

db::Semicircles semi(double deg) { return static_cast<db::Semicircles>(std::lround(deg / 180.0 * 2147483648.0)); }

// A zigzag route of 16 legs through the picture, its paths laid out, leg 4 active; it becomes the
// map page's copy of the active plan with its drawing record.
void installRoute(double lat, double lon, double rangeNm) {
  auto plan = std::make_unique<fp::NavPlan>();
  std::memset(static_cast<void*>(plan.get()), 0, sizeof *plan);
  const double cosLat = std::cos(lat * 3.14159265358979323846 / 180.0);
  for (int i = 0; i < 16; ++i) {
    const double north = (-0.8 + 1.6 * i / 15.0) * rangeNm / 60.0;
    const double east = ((i % 2) ? 0.3 : -0.3) * rangeNm / 60.0 / cosLat;
    db::WptRec w;
    w.type = db::WPT_INTERSECTION;
    std::snprintf(w.ident, sizeof w.ident, "RT%02d", i);
    w.lat = semi(lat + north);
    w.lon = semi(lon + east);
    fp::NavLeg& leg = plan->leg[i];
    leg.setType(i == 0 ? fp::NL_IF : fp::NL_TF);
    if (i > 0) leg.setFrom(plan->leg[i - 1].to());
    else {
      db::WptRec none;
      none.type = 0xFF;
      leg.setFrom(none);
    }
    leg.setTo(w);
  }
  plan->setLength(16);
  plan->setActiveLeg(4);
  nav::BuildRoutePath(plan.get(), nav::NavFix{});
  std::memcpy(static_cast<void*>(&const_cast<fp::NavPlan&>(map::NavmapPlan())), plan.get(), sizeof *plan);
  map::RouteBuildDrawList(map::NavmapPlan(), map::RouteRecordAt(0));
  map::Navmap().routeBuilt = 0;
}

void BM_MapPageFullPicture(benchmark::State& state) {
  const int rangeNm = static_cast<int>(state.range(0));
  const bool worldSize = rangeNm > 100;
  fs::path file = sampleDatabase();
  double lat = 47.4647, lon = 8.5492;  // Zurich
  if (worldSize) {
    World& w = world();
    if (!w.ok) {
      state.SkipWithError(w.src.error.c_str());
      return;
    }
    file = w.src.file;
    lat = 49.0;
    lon = 10.0;
  }
  if (!openDatabase(file)) {
    const std::string why = worldSize ? "no valid world database at '" + file.string() + "' (" + world().src.source + ")"
                                      : sampleDatabaseMissing(file);
    state.SkipWithError(why.c_str());
    return;
  }
  rt::SinCosTableInit();
  rt::videoMemAlloc(gfx::kVideoMemorySize);
  gfx::GfxContextsCreate();
  gfx::SymbolsReset();
  gfx::LoadNavSymbols();
  map::AirspaceReset();
  map::MapNearbyReset();
  map::MapLockReset();
  map::NavmapReset();
  map::NavmapData& d = map::Navmap();
  for (int i = 0; i < 5; ++i) d.ctx[i] = gfx::CtxGet(i);
  d.mapView = 1;
  d.MapActive = 1;
  d.mapTimerShown = 1;
  map::MapFieldStylesInit();
  d.gps.setU32(rt::GpsData::kValid, 1);
  d.gps.setU32(rt::GpsData::kMode, rt::GPS_MODE_SIMULATOR);
  d.gps.setI32(rt::GpsData::kLatMas, static_cast<int32_t>(std::lround(lat * 3600000.0)));
  d.gps.setI32(rt::GpsData::kLonMas, static_cast<int32_t>(std::lround(lon * 3600000.0)));
  d.gps.setI32(rt::GpsData::kLat, semi(lat));
  d.gps.setI32(rt::GpsData::kLon, semi(lon));
  d.gps.setF32(rt::GpsData::kGroundSpeedKt, 120.0f);
  uint32_t word = 0;
  for (map::MapField f : {map::kAirportsDisplay, map::kVorsDisplay, map::kNdbsDisplay, map::kIntersectsDisplay,
                          map::kUserWptsDisplay, map::kAirspaceDisplay, map::kLoAirwayDisplay, map::kHiAirwayDisplay})
    word = map::MapFieldSet(word, f, 1);
  word = map::MapFieldSet(word, map::kFlightPlanDisplay, 1);
  word = map::MapFieldSet(word, map::kRangeIndex, rangeNm == 50 ? 14 : 19);
  d.settings[0].display = word;
  installRoute(lat, lon, rangeNm);
  int track = 0;
  for (auto _ : state) {
    track = (track + 7) % 360;
    d.trueTrack = static_cast<float>(track);
    d.magTrack = static_cast<float>((track + 357) % 360);
    map::MapRedraw();
    map::MapDrawCorners();
    benchmark::DoNotOptimize(d.ctx[0]->draw[0]);
  }
  state.counters["range_nm"] = map::MapDrawStateGet().rangeNm;
  const uint32_t* counts = map::MapNearbyCounts();
  state.counters["nearby"] = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
  map::NavmapReset();
  map::AirspaceReset();
  map::MapNearbyReset();
  gfx::SymbolsReset();
  gfx::ContextsReset();
  rt::videoMemFree();
  db::dbReset();
  rt::dbMapReset();
}
BENCHMARK(BM_MapPageFullPicture)->Arg(50)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
