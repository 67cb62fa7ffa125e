// Drawing a flight plan list: 100 rows of fixes of the sample database (VORs on airways), the
// list drawn into the flight plan page's 220 x 217 context with the selected row in the middle,
// and for every row the airway look-up the editor makes (can an airway be flown from its fix).
// Goal: under 1 ms. Also the airway and exit lists of one fix, as the airway selection builds
// them.
//
// The sample database is looked for beside the program (../share/navsim/Database/sample.bin, or
// NAVSIM_SAMPLE_DB).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_cli.h"
#include "sample_database.h"
#include "database/db.h"
#include "database/records.h"
#include "flightplan/fp_rows.h"
#include "graphics/context.h"
#include "planning/airway_lookup.h"
#include "planning/plan_list_draw.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "Drawing a 100-row flight plan list with the airway look-up of every row (goal: under\n"
    "1 ms), and the airway and exit lists of one fix.\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n";

namespace {

// The sample database opened, and the VORs on airways found in it.
struct Sample {
  bool open = false;
  std::vector<db::DbKey> fixes;

  Sample() {
    rt::osReset();
    rt::CommonDataInit();
    const std::filesystem::path file = sampleDatabase();
    if (file.empty() || !std::filesystem::exists(file)) return;
    rt::dbMapReset();
    rt::dbSetFile(file);
    rt::findDatabase();
    db::dbReset();
    db::dbSectionSetup();
    open = db::DatabaseValid() == 1;
    if (!open) return;
    for (uint32_t i = 0; i < db::dbIdentCategoryCount(); ++i) {
      const db::DbIdentCategory* c = db::dbIdentCategory(i);
      if (c->type != db::WPT_VOR) continue;
      const db::DbIdentRange& r = c->ranges[0];
      for (uint32_t k = 0; k < r.length / 4; ++k) {
        uint8_t b[4];
        db::dbReadAt(b, r.list + 4 * k, 4);
        db::DbKey key = db::getU32(b);
        if (planning::WptHasAirways(&key)) fixes.push_back(key);
      }
    }
  }
  ~Sample() {
    db::dbReset();
    rt::dbMapReset();
    rt::dbSetFile({});
  }
};

// 100 track-to-fix rows over the fixes.
std::vector<fp::FpRow> rowsOver(const std::vector<db::DbKey>& fixes) {
  std::vector<fp::FpRow> rows(100);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fp::FpRow& r = rows[i];
    fp::FpRowClear(&r);
    r.uiLeg = static_cast<uint8_t>(7 + i);
    r.frmt = i == 0 ? fp::FR_ORGN : fp::FR_WPT;
    r.wptKey = fixes[i % fixes.size()];
    db::DbKey k = r.wptKey;
    char ident[7];
    db::GetWptIdent(&k, ident);
    std::memcpy(r.fix1, ident, 6);
    r.ang1 = static_cast<uint16_t>((i * 370) % 3600);
    r.leng = static_cast<uint32_t>(1000 + 37 * i);
    r.ete = static_cast<uint32_t>(300 + 11 * i);
    r.cumltv = static_cast<uint32_t>(5000 + 1000 * i);
    r.total = static_cast<uint32_t>(1500 + 300 * i);
    r.activ = i == 49 ? 1 : 0;
  }
  return rows;
}

void PlanList100WithAirwayLookups(benchmark::State& state) {
  Sample sample;
  if (!sample.open || sample.fixes.empty()) {
    state.SkipWithError("no sample database with airways");
    return;
  }
  const std::vector<fp::FpRow> rows = rowsOver(sample.fixes);
  gfx::DrawContext ctx;
  if (!gfx::CtxAlloc(220, 217, &ctx)) {
    state.SkipWithError("no context memory");
    return;
  }
  ctx.flags = gfx::kCtxClip | gfx::kCtxRowFill;
  int onAirways = 0;
  for (auto _ : state) {
    gfx::CtxClear(&ctx, 3);
    planning::DrawFlightPlan(nullptr, 0, rows.data(), static_cast<uint8_t>(rows.size()), 50, 0, &ctx, 1);
    onAirways = 0;
    for (const fp::FpRow& r : rows) {
      db::DbKey k = r.wptKey;
      onAirways += planning::WptHasAirways(&k);
    }
    benchmark::DoNotOptimize(ctx.draw);
    benchmark::DoNotOptimize(onAirways);
  }
  state.counters["fixes_on_airways"] = onAirways;
  gfx::CtxFree(&ctx);
}
BENCHMARK(PlanList100WithAirwayLookups)->Unit(benchmark::kMicrosecond);

// The airway list of a fix and the exit list of each of its airways.
void AirwayAndExitLists(benchmark::State& state) {
  Sample sample;
  if (!sample.open || sample.fixes.empty()) {
    state.SkipWithError("no sample database with airways");
    return;
  }
  // The fix with the most airways.
  db::DbKey hub = sample.fixes[0];
  int most = 0;
  for (db::DbKey k : sample.fixes) {
    const int n = planning::AirwayListAtWpt(k);
    if (n > most) {
      most = n;
      hub = k;
    }
  }
  int exits = 0;
  for (auto _ : state) {
    const int n = planning::AirwayListAtWpt(hub);
    exits = 0;
    for (int i = 0; i < n; ++i) exits += planning::AirwayExitList(i);
    benchmark::DoNotOptimize(exits);
  }
  state.counters["airways"] = most;
  state.counters["exits"] = exits;
}
BENCHMARK(AirwayAndExitLists)->Unit(benchmark::kMicrosecond);

}  // namespace
