// The moving-map output: one block (navigation, nearest, indication and route records with the
// radio records of the rotation) with a 30-leg route, from a valid fix and valid guidance over the
// sample database. Goal: under 100 us per block.
//
// MovingMapBlock runs the rotation as the process does (the nearest list is searched on every
// twentieth block or when a kind changes); MovingMapBlockWithNearestSearch searches the 600 nm
// airport list on every block, the slowest block of the rotation. MapDisplayFifthBlock is the
// map display's main records, procedure and radio records and the 31-record leg list.
//
// The sample database is looked for beside the program (../share/navsim/Database/sample.bin, or
// NAVSIM_SAMPLE_DB).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_cli.h"
#include "sample_database.h"
#include "avionics/mapout_records.h"
#include "avionics/p_mapcom.h"
#include "database/db.h"
#include "database/magvar.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The moving-map output: one block with a 30-leg route (goal: under 100 us), the block\n"
    "that searches the nearest airports, and the map display's fifth block.\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n";

namespace {

int32_t semi(double deg) { return static_cast<int32_t>(deg * 2147483648.0 / 180.0); }

struct Scene {
  bool ok = false;
  rt::GpsData gps{};
  rt::AltitudeData alt{};
  nav::GuidanceData guid{};
  nav::CdiRecord cdi{};
  uint8_t io[avionics::kIoBytes] = {};
  std::unique_ptr<fp::NavPlan> plan = std::make_unique<fp::NavPlan>();
  avionics::MapInputs in;

  Scene() {
    rt::osReset();
    rt::CommonDataInit();
    const std::filesystem::path file = sampleDatabase();
    if (file.empty() || !std::filesystem::exists(file)) return;
    rt::dbMapReset();
    rt::dbSetFile(file);
    rt::findDatabase();
    db::dbReset();
    db::dbSectionSetup();
    if (db::DatabaseValid() != 1) return;
    db::MagVarLoadModel(2026.0);
    const double lat = 47.45, lon = 8.55;
    gps.setU32(rt::GpsData::kValid, 1);
    gps.setI32(rt::GpsData::kLat, semi(lat));
    gps.setI32(rt::GpsData::kLon, semi(lon));
    gps.setU8(rt::GpsData::kLatDeg, 47), gps.setU8(rt::GpsData::kLatMin, 27), gps.setU8(rt::GpsData::kLatHemisphere, 'N');
    gps.setU16(rt::GpsData::kLonDeg, 8), gps.setU8(rt::GpsData::kLonMin, 33), gps.setU8(rt::GpsData::kLonHemisphere, 'E');
    gps.setU16(rt::GpsData::kGroundSpeedCms, 6173);
    guid.setU32(nav::GuidanceData::kWptBearingValid, 1);
    guid.setU32(nav::GuidanceData::kWptDistValid, 1);
    guid.setF32(nav::GuidanceData::kWptDist, 12.3f);
    guid.setU32(nav::GuidanceData::kXtkValid, 1);
    guid.setF32(nav::GuidanceData::kXtk, -0.5f);
    guid.setU32(nav::GuidanceData::kRouteDistValid, 1);
    guid.setF32(nav::GuidanceData::kRouteDist, 310.0f);
    cdi.b[nav::CdiRecord::kFlags] = nav::kCdiFlagLatValid | nav::kCdiFlagTo;
    std::memset(plan.get(), 0, sizeof *plan);
    plan->setLength(30);
    plan->setActiveLeg(1);
    for (int i = 0; i < 30; ++i) {
      db::WptRec w;
      w.type = 1;
      std::snprintf(w.ident, sizeof w.ident, "FX%03d ", i);
      w.lat = semi(lat + 0.2 * i);
      w.lon = semi(lon - 0.1 * i);
      plan->leg[i].setTo(w);
      plan->leg[i].setType(i == 0 ? fp::NL_IF : fp::NL_TF);
    }
    in.gps = &gps, in.gpsFresh = true;
    in.alt = &alt, in.altFresh = true;
    in.guidance = &guid, in.guidanceFresh = true;
    in.cdi = &cdi, in.cdiFresh = true;
    in.io = io;
    in.plan = plan.get();
    ok = true;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void count(void* bytes, const std::string& part) { *static_cast<size_t*>(bytes) += part.size(); }

void MovingMapBlock(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) return state.SkipWithError(sampleDatabaseMissing(sampleDatabase()).c_str());
  avionics::MapcomState m;
  size_t bytes = 0;
  for (auto _ : state) avionics::MapcomBuildCycle(s.in, m, count, &bytes);
  state.counters["bytes_per_block"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(MovingMapBlock)->Unit(benchmark::kMicrosecond);

void MovingMapBlockWithNearestSearch(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) return state.SkipWithError(sampleDatabaseMissing(sampleDatabase()).c_str());
  avionics::MapcomState m;
  size_t bytes = 0;
  for (auto _ : state) {
    m.nearestType = 2, m.nearestLetter = 'a', m.nearestIndex = 0;
    m.radioSlot = 4;  // the slot without radio records
    avionics::MapcomBuildCycle(s.in, m, count, &bytes);
  }
}
BENCHMARK(MovingMapBlockWithNearestSearch)->Unit(benchmark::kMicrosecond);

void MapDisplayFifthBlock(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) return state.SkipWithError(sampleDatabaseMissing(sampleDatabase()).c_str());
  fp::FlightSummary summary{};
  radio::NavRadioData radio{};
  std::string records[fp::kNavLegs];
  for (auto _ : state) {
    std::string out;
    avionics::ZrMainRecords(s.in, 40.0f, out);
    avionics::ZrProcRecords(summary, out);
    avionics::ZrRadioRecords(radio, false, nullptr, out);
    avionics::ZrLegHeader(*s.plan, out);
    int n = 0;
    avionics::ZrLegRecords(*s.plan, records, &n, fp::kNavLegs);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(records[n - 1]);
  }
}
BENCHMARK(MapDisplayFifthBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
