// Nearest-waypoint search over a world-size database: the nearest 25 airports, and the nearest of
// each kind (VORs, NDBs, intersections, user waypoints), from points where aircraft fly (the
// positions of airports of the database). Goal: under 50 us per query.
//
// The database is the benchmarks' world-size one (world_db.h), built when the benchmark starts;
// NAVSIM_NRST_GENERATED=1 takes the generated data even when the open data is installed.
//
// Each search benchmark also times a brute-force scan (every record of the kind in the search
// index, a spherical distance each, the nearest kept) over the same points in the same run and
// reports brute_ratio = brute-force time / search time, how often the two disagree on the nearest
// record's distance by more than 1 % (first_differs), and how often the search found nothing where
// the scan has a record within the search distance (none_found).
//
// NearestAirportListDrawn is the nearest pages' airport list around a point as the page makes it
// every time it opens: the 600 nm search of 20 airports within the runway limits, each airport's
// texts and frequency unpacked, distances, bearings and variation, and the rows drawn into a page
// context. Goal: under 2 ms on the sample database (NAVSIM_WORLD_DB=<the sample.bin of the
// build> with --benchmark_filter=NearestAirportListDrawn).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_cli.h"
#include "database/db.h"
#include "database/geodesy.h"
#include "database/nearest.h"
#include "database/records.h"
#include "database/userdb.h"
#include "database/magvar.h"
#include "graphics/context.h"
#include "pages/nearest_lists.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "world_db.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "Nearest-waypoint search over a world-size database: the nearest 25 airports and the\n"
    "nearest of each kind (goal: under 50 us per query), each against a brute-force scan\n"
    "(brute_ratio, first_differs, none_found); also the nearest pages' airport list built and drawn.\n"
    "Environment:\n"
    "  NAVSIM_WORLD_DB=FILE   a world-size database to use; unset, one is built when the program\n"
    "                         starts, from /usr/share/games/flightgear when installed, else from\n"
    "                         generated data\n"
    "  NAVSIM_NRST_GENERATED=1  build the world-size database from generated data even where the\n"
    "                         open data is installed\n";

namespace fs = std::filesystem;

namespace {

using benchworld::drawPosition;
using benchworld::identOf;
using benchworld::Rng;

// ---------------------------------------------------------------- the world database
struct World {
  bool ok = false;
  std::string source;
  std::string error;
  fs::path tmp;
  fs::path file;
  std::vector<std::pair<int32_t, int32_t>> points;       // middle latitudes
  std::vector<std::pair<int32_t, int32_t>> polarPoints;  // above 58 degrees
  ~World() {
    db::dbReset();
    rt::dbMapReset();
    if (!tmp.empty()) {
      std::error_code ec;
      fs::remove_all(tmp, ec);
    }
  }
};

World& world() {
  static World w;
  static bool made = false;
  if (made) return w;
  made = true;
  const auto t0 = std::chrono::steady_clock::now();
  if (!std::getenv("NAVSIM_WORLD_DB"))
    w.tmp = fs::temp_directory_path() / ("navsim-nrst-bench-" + std::to_string(getpid()));
  const char* forceGen = std::getenv("NAVSIM_NRST_GENERATED");
  benchworld::WorldSource src;
  const bool built = benchworld::BuildWorldDatabase(w.tmp, forceGen && *forceGen == '1', &src);
  w.file = src.file;
  w.source = src.source;
  if (!built) {
    w.error = src.error;
    return w;
  }
  rt::osReset();
  rt::CommonDataInit();
  rt::dbMapReset();
  rt::dbSetFile(w.file);
  rt::findDatabase();
  db::dbReset();
  db::dbSectionSetup();
  if (db::DatabaseValid() != 1) {
    w.error = "not a valid database: " + w.file.string();
    return w;
  }
  db::NrstInit();
  // Query points: every 97th airport of the identifier index.
  for (uint32_t i = 0; i < db::dbIdentCategoryCount(); ++i) {
    const db::DbIdentCategory* c = db::dbIdentCategory(i);
    if (c->type != db::WPT_AIRPORT) continue;
    for (uint32_t j = 0; j < c->ranges[0].length / 4; j += 97) {
      uint8_t b[4];
      db::dbReadAt(b, c->ranges[0].list + 4 * j, 4);
      const db::DbKey k = db::getU32(b);
      int32_t lat = 0, lon = 0;
      db::GetWptPos(&k, &lat, &lon);
      (db::NrstIsPolar(lat) ? w.polarPoints : w.points).push_back({lat, lon});
    }
    break;
  }
  // 500 user waypoints, half of them near the query points.
  std::vector<uint8_t> users(db::kUserDbFileBytes, 0);
  Rng r;
  for (uint32_t i = 0; i < db::kUserSlots; ++i) {
    double lat = 0, lon = 0;
    if (i % 2 == 0 && !w.points.empty()) {
      const auto& p = w.points[i % w.points.size()];
      lat = p.first * db::kDegPerSemicircle + r.uniform() - 0.5;
      lon = p.second * db::kDegPerSemicircle + r.uniform() - 0.5;
    } else {
      drawPosition(r, &lat, &lon);
    }
    uint8_t* rec = users.data() + i * db::kUserWptRecBytes;
    db::putU16(rec + db::kUwrClassAt, 0xFFFF);
    db::putU16(rec + db::kUwrTypeLenAt, db::recTypeLen(db::WPT_USER, db::kUwrLength));
    db::putU24(rec + db::kUwrLatAt, static_cast<uint32_t>(std::lround(lat * db::kSemicirclesPerDeg)) >> 8);
    db::putU24(rec + db::kUwrLonAt, static_cast<uint32_t>(std::lround(lon * db::kSemicirclesPerDeg)) >> 8);
    const std::string id = identOf(i, 5, true);
    std::memcpy(rec + db::kUwrIdentAt, id.data(), 5);
    db::putU16(rec + db::kUwrElevAt, 1 | 1000 << 1);
    db::putU16(rec + db::kUwrFreqAt, 200);
    std::memset(rec + db::kUwrCommentAt, ' ', db::kUwrCommentBytes);
  }
  db::UserDbLoadRecord(users.data());
  w.ok = !w.points.empty();
  if (!w.ok) w.error = "no airports in the database";
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "nearest_bench: %s, %.1f MB, ready in %.1f s; %zu query points, %zu polar\n", w.source.c_str(),
               static_cast<double>(fs::file_size(w.file)) / 1e6, secs, w.points.size(), w.polarPoints.size());
  return w;
}

// ---------------------------------------------------------------- brute force
struct Keys {
  uint16_t type = 0;
  std::vector<db::DbKey> keys;
};

// Every key of the kind: the identifier index's category, or the user table.
const std::vector<db::DbKey>& keysOf(uint16_t type) {
  static std::vector<Keys> cache;
  for (const Keys& k : cache)
    if (k.type == type) return k.keys;
  Keys k;
  k.type = type;
  if (type == db::WPT_USER) {
    for (uint32_t i = 0; i < db::UserDbCount(); ++i) k.keys.push_back(db::UserDbIndexKey(i));
  } else {
    for (uint32_t i = 0; i < db::dbIdentCategoryCount(); ++i) {
      const db::DbIdentCategory* c = db::dbIdentCategory(i);
      if (c->type != type) continue;
      for (uint32_t j = 0; j < c->ranges[0].length / 4; ++j) {
        uint8_t b[4];
        db::dbReadAt(b, c->ranges[0].list + 4 * j, 4);
        k.keys.push_back(db::getU32(b));
      }
      break;
    }
  }
  cache.push_back(std::move(k));
  return cache.back().keys;
}

// The nearest `count` records of the kind by a spherical distance over all of them; returns the
// key of the nearest.
db::DbKey bruteForce(uint16_t type, int32_t lat, int32_t lon, uint32_t count, std::vector<std::pair<double, db::DbKey>>& buf) {
  const auto& keys = keysOf(type);
  buf.clear();
  const double la0 = lat * db::kDegPerSemicircle * db::kDegToRad, lo0 = lon * db::kDegPerSemicircle * db::kDegToRad;
  const double c0 = std::cos(la0);
  for (db::DbKey k : keys) {
    const uint8_t* h = db::dbBytes(k, db::kRecHeaderBytes);
    if (!h) continue;
    const double la = static_cast<int32_t>(db::getU24(h + db::kRecLatAt) << 8) * db::kDegPerSemicircle * db::kDegToRad;
    const double lo = static_cast<int32_t>(db::getU24(h + db::kRecLonAt) << 8) * db::kDegPerSemicircle * db::kDegToRad;
    const double s1 = std::sin((la - la0) / 2), s2 = std::sin((lo - lo0) / 2);
    const double a = s1 * s1 + c0 * std::cos(la) * s2 * s2;
    buf.push_back({2 * std::asin(std::sqrt(std::min(1.0, a))), k});
  }
  const size_t n = std::min<size_t>(count, buf.size());
  std::partial_sort(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), buf.end());
  return n ? buf.front().second : 0;
}

// ---------------------------------------------------------------- benchmarks
void Search(benchmark::State& state, uint16_t type, uint32_t count, uint32_t maxDist, bool polar) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  const auto& points = polar ? w.polarPoints : w.points;
  if (points.empty()) {
    state.SkipWithError("no query points");
    return;
  }
  std::vector<db::NrstEntry> list(count);
  size_t i = 0;
  uint64_t cells = 0, records = 0, found = 0;
  for (auto _ : state) {
    const auto& p = points[i++ % points.size()];
    uint32_t n = 0;
    db::NrstFind(type, p.first, p.second, maxDist, count, list.data(), &n);
    benchmark::DoNotOptimize(list.data());
    cells += db::NrstLastSearch().cells;
    records += db::NrstLastSearch().records;
    found += n;
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["cells"] = cells / iters;
  state.counters["records"] = records / iters;
  state.counters["found"] = found / iters;

  // The same points searched and brute-forced, timed here in the same run.
  std::vector<std::pair<double, db::DbKey>> buf;
  const size_t sample = std::min<size_t>(points.size(), 200);
  uint32_t differs = 0, missing = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int rep = 0; rep < 5; ++rep)
    for (size_t k = 0; k < sample; ++k) {
      uint32_t n = 0;
      db::NrstFind(type, points[k].first, points[k].second, maxDist, count, list.data(), &n);
      benchmark::DoNotOptimize(list.data());
    }
  auto t1 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < sample; ++k) {
    const db::DbKey nearest = bruteForce(type, points[k].first, points[k].second, count, buf);
    if (!nearest) continue;
    uint32_t n = 0;
    db::NrstFind(type, points[k].first, points[k].second, maxDist, count, list.data(), &n);
    const double nearestNm = buf.front().first * db::kFlatEarthRadiusNm;
    if (n == 0) {
      if (nearestNm < maxDist) ++missing;
    } else if (list[0].key != nearest && std::fabs(list[0].distance / 1000.0 - nearestNm) > 0.01 * nearestNm + 0.1) {
      ++differs;
    }
  }
  auto t2 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < sample; ++k) benchmark::DoNotOptimize(bruteForce(type, points[k].first, points[k].second, count, buf));
  auto t3 = std::chrono::steady_clock::now();
  const double search = std::chrono::duration<double>(t1 - t0).count() / (5.0 * sample);
  const double brute = std::chrono::duration<double>(t3 - t2).count() / sample;
  state.counters["search_us"] = search * 1e6;
  state.counters["brute_us"] = brute * 1e6;
  state.counters["brute_ratio"] = brute / search;
  state.counters["first_differs"] = differs;
  state.counters["none_found"] = missing;
}

void NearestAirports25(benchmark::State& s) { Search(s, db::WPT_AIRPORT, 25, 200, false); }
void NearestVors25(benchmark::State& s) { Search(s, db::WPT_VOR, 25, 200, false); }
void NearestNdbs25(benchmark::State& s) { Search(s, db::WPT_NDB, 25, 200, false); }
void NearestIntersections25(benchmark::State& s) { Search(s, db::WPT_INTERSECTION, 25, 200, false); }
void NearestUserWaypoints25(benchmark::State& s) { Search(s, db::WPT_USER, 25, 200, false); }
void NearestAirports25Polar(benchmark::State& s) { Search(s, db::WPT_AIRPORT, 25, 200, true); }
BENCHMARK(NearestAirports25)->Unit(benchmark::kMicrosecond);
BENCHMARK(NearestVors25)->Unit(benchmark::kMicrosecond);
BENCHMARK(NearestNdbs25)->Unit(benchmark::kMicrosecond);
BENCHMARK(NearestIntersections25)->Unit(benchmark::kMicrosecond);
BENCHMARK(NearestUserWaypoints25)->Unit(benchmark::kMicrosecond);
BENCHMARK(NearestAirports25Polar)->Unit(benchmark::kMicrosecond);

// The moving-map scan of everything within 60 nm (a map range), for scale.
void MapScan60nm(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  auto lists = std::make_unique<db::NrstMapLists>();
  const uint32_t limits[8] = {100, 1001, 1001, 1001, 1001, 1001, 1001, 1001};
  uint32_t counts[8];
  size_t i = 0;
  double records = 0;
  for (auto _ : state) {
    const auto& p = w.points[i++ % w.points.size()];
    db::NrstMapScan(p.first, p.second, 60, limits, lists.get(), counts);
    benchmark::DoNotOptimize(lists.get());
    records += db::NrstLastSearch().records;
  }
  state.counters["records"] = records / static_cast<double>(state.iterations());
}
BENCHMARK(MapScan60nm)->Unit(benchmark::kMicrosecond);

void NearestAirportListDrawn(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  gfx::DrawContext ctx;
  if (!gfx::CtxAlloc(220, 217, &ctx)) {
    state.SkipWithError("no context memory");
    return;
  }
  ctx.flags = gfx::kCtxClip | gfx::kCtxRowFill;
  db::MagVarLoadModel(db::dbModelYear());
  db::NrstSetAirportCriteria({0, 1, 0});  // the unit's default limits: hard, lighted, any length
  pages::NrstListInit(&ctx);
  char freq[42];
  size_t i = 0;
  double entries = 0;
  for (auto _ : state) {
    const auto& p = w.points[i++ % w.points.size()];
    db::WptRec ref;
    ref.lat = p.first;
    ref.lon = p.second;
    pages::NrstSetReference(ref, 1);
    entries += pages::NrstUpdateList(pages::NRST_APT);
    pages::NrstComputeDistBrg(pages::NRST_APT);
    gfx::CtxClear(&ctx, 3);
    pages::NrstDrawList(pages::NRST_APT, 0, 0, freq);
    benchmark::DoNotOptimize(ctx.draw);
  }
  state.counters["entries"] = entries / static_cast<double>(state.iterations());
  pages::NrstListReset();
  db::NrstSetAirportCriteria({});
  gfx::CtxFree(&ctx);
}
BENCHMARK(NearestAirportListDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace
