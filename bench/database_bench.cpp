// What opening the aviation database costs, and finding a record by its identifier.
//
// The sample database is looked for beside the program (../share/navsim/Database/sample.bin, or
// NAVSIM_SAMPLE_DB); a world-size database is opened when NAVSIM_WORLD_DB names one (for example
// one made with `dbbuild --from /usr/share/games/flightgear -o world.bin`), else that benchmark
// is skipped. Opening maps the file and validates it: header, directory, every section's bounds
// and the CRC of everything up to the CRC row. Goal for the sample: under 5 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_cli.h"
#include "sample_database.h"
#include "database/db.h"
#include "database/records.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "Opening the aviation database (mapping the file and checking its header, directory,\n"
    "sections and CRC; goal for the sample: under 5 ms) and finding a record by its identifier.\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n"
    "  NAVSIM_WORLD_DB=FILE   a world-size database (e.g. dbbuild --from /usr/share/games/flightgear\n"
    "                         -o world.bin); unset, its cases are skipped and say so\n";

namespace {

// Maps and validates the file; false when it is not a valid database.
bool openDatabase(const std::filesystem::path& file) {
  rt::dbMapReset();
  rt::dbSetFile(file);
  rt::findDatabase();
  db::dbReset();
  db::dbSectionSetup();
  return db::DatabaseValid() == 1;
}

void closeDatabase() {
  db::dbReset();
  rt::dbMapReset();
  rt::dbSetFile({});
}

// The world-size database NAVSIM_WORLD_DB names ("" when it names none), and what to report then.
std::filesystem::path worldDatabase() {
  const char* env = std::getenv("NAVSIM_WORLD_DB");
  return env ? env : "";
}
std::string worldDatabaseMissing(const std::filesystem::path& file) {
  if (file.empty())
    return "no world database: NAVSIM_WORLD_DB=FILE names one (e.g. made with dbbuild --from "
           "/usr/share/games/flightgear -o world.bin)";
  return "no valid world database at NAVSIM_WORLD_DB='" + file.string() + "'";
}

// Why the database cannot be opened: the sample's or the world's message.
std::string missing(const std::filesystem::path& file, bool world) {
  return world ? worldDatabaseMissing(file) : sampleDatabaseMissing(file);
}

void Open(benchmark::State& state, const std::filesystem::path& file, bool world) {
  rt::osReset();
  rt::CommonDataInit();
  if (file.empty() || !std::filesystem::exists(file)) {
    state.SkipWithError(missing(file, world).c_str());
    return;
  }
  for (auto _ : state) {
    if (!openDatabase(file)) {
      state.SkipWithError(missing(file, world).c_str());
      break;
    }
  }
  if (state.error_occurred()) return;  // e.g. a folder: it has no file size
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["crc_span_MB"] = (db::dbCrcPosition() + 1.0) / 1e6;
  closeDatabase();
}

void DatabaseOpenSample(benchmark::State& state) { Open(state, sampleDatabase(), false); }
BENCHMARK(DatabaseOpenSample)->Unit(benchmark::kMillisecond);

void DatabaseOpenWorld(benchmark::State& state) { Open(state, worldDatabase(), true); }
BENCHMARK(DatabaseOpenWorld)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- lookup by identifier

// Identifier order of the search indexes: digits after letters.
int identOrder(const char* a, const char* b) {
  for (int i = 0; i < 6; ++i) {
    auto key = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= '0' && u <= '9' ? u + 0x31u : static_cast<unsigned>(u);
    };
    const unsigned x = key(a[i]), y = key(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

uint32_t listKey(const db::DbIdentRange& r, uint32_t slot) {
  uint8_t b[4];
  db::dbReadAt(b, r.list + 4 * slot, 4);
  return db::getU32(b);
}

// Binary search of an identifier list: the first record with the identifier, or 0.
db::DbKey findIdent(const db::DbIdentRange& r, const char* want) {
  uint32_t lo = 0, hi = r.length / 4;
  char got[7];
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const db::DbKey k = listKey(r, mid);
    db::GetWptIdent(&k, got);
    if (identOrder(got, want) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == r.length / 4) return 0;
  const db::DbKey k = listKey(r, lo);
  db::GetWptIdent(&k, got);
  return identOrder(got, want) == 0 ? k : 0;
}

// Finds airports by identifier and unpacks each (the identifier field's work per dialled
// character is one such search and one unpacking).
void DatabaseLookupByIdentifier(benchmark::State& state) {
  rt::osReset();
  rt::CommonDataInit();
  const bool world = state.range(0) != 0;
  const std::filesystem::path file = world ? worldDatabase() : sampleDatabase();
  if (file.empty() || !std::filesystem::exists(file) || !openDatabase(file)) {
    state.SkipWithError(missing(file, world).c_str());
    closeDatabase();
    return;
  }
  const db::DbIdentRange* airports = nullptr;
  for (uint32_t i = 0; i < db::dbIdentCategoryCount(); ++i)
    if (db::dbIdentCategory(i)->type == db::WPT_AIRPORT) airports = &db::dbIdentCategory(i)->ranges[0];
  if (!airports || airports->length < 4) {
    state.SkipWithError("no airport list");
    closeDatabase();
    return;
  }
  // Identifiers spread over the list.
  std::vector<std::string> idents;
  const uint32_t count = airports->length / 4;
  for (uint32_t i = 0; i < 64; ++i) {
    const db::DbKey k = listKey(*airports, static_cast<uint32_t>(uint64_t(i) * count / 64));
    char ident[7];
    db::GetWptIdent(&k, ident);
    idents.emplace_back(ident);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const db::DbKey key = findIdent(*airports, idents[next].c_str());
    next = (next + 1) % idents.size();
    db::WptInfo info;
    db::GenUnpk(&key, &info);
    benchmark::DoNotOptimize(info);
  }
  state.counters["airports"] = count;
  closeDatabase();
}
BENCHMARK(DatabaseLookupByIdentifier)->Arg(0)->Arg(1)->ArgName("world")->Unit(benchmark::kMicrosecond);

}  // namespace
