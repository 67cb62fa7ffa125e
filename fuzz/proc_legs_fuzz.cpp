// Fuzz target: arbitrary bytes read as the aviation database image, then the procedures of its
// airports: every departure, arrival and approach list is built, every entry picked into a
// ProcData and found again, its name formed, and every part's chain of packed legs read into
// navigation legs, together with the runway points the legs name. Whatever the counts, indexes
// and keys in the file, nothing may be read outside the image or written outside the lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "database/db.h"
#include "database/proc_legs.h"
#include "database/proc_names.h"
#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp_proc_legs.h"
#include "runtime/cdts.h"
#include "runtime/crc32.h"

namespace {

constexpr uint32_t kMaxAirportsScanned = 4096;
constexpr uint32_t kMaxAirportsRead = 32;
// Procedures picked and loaded per input (damaged counts can ask for millions).
constexpr uint32_t kMaxPicks = 400;
uint32_t gPicks = 0;
bool budget() { return gPicks < kMaxPicks; }

fp::NavPlan& plan() {
  static auto* p = new fp::NavPlan();
  return *p;
}

uint32_t u32At(db::DbKey key) {
  uint8_t b[4];
  db::dbReadAt(b, key, 4);
  return db::getU32(b);
}

// Reads the parts of a ProcData (appending, as the flight-plan manager does) and finds it again.
void loadParts(db::DbKey airport, const db::ProcData& d) {
  ++gPicks;
  fp::NavPlan& p = plan();
  p.setLength(0);
  for (db::DbKey key : {d.key1, d.key2, d.key3}) fp::GetProcLegs(airport, key, 1, &p);
  char name[40];
  db::GetProcName(d, name);
  db::ProcData again;
  db::FindSelectProc(d, &again);
}

void departures(db::DbKey airport) {
  const uint8_t runways = db::ProcGetSIDRwy(airport, 0, nullptr, nullptr);
  for (int8_t r = 0; r < static_cast<int8_t>(std::min<uint8_t>(runways, 31)); ++r) {
    const uint8_t sids = db::ProcGetSIDs(r, nullptr, nullptr, nullptr, 0);
    for (int8_t s = 0; s < static_cast<int8_t>(std::min<uint8_t>(sids, 127)) && budget(); ++s) {
      const uint8_t trans = db::ProcGetSIDTrans(r, s, 0, nullptr, nullptr);
      for (int8_t t = 0; t <= static_cast<int8_t>(std::min<uint8_t>(trans, 31)) && budget(); ++t) {
        db::ProcData d;  // FindSelectProc (in loadParts) leaves the lists as they were
        db::ProcGetProcData(&d, db::PROC_DEPARTURE, s, r, t, 0);
        loadParts(airport, d);
      }
    }
  }
  char rows[4][7];
  for (uint8_t first = 0; first < 36; first += 3) db::ProcListPage(first, rows[0], rows[1], rows[2], rows[3], 1);
}

void arrivals(db::DbKey airport) {
  const uint8_t stars = db::ProcGetSTARs(airport, 0, nullptr, nullptr);
  for (int8_t a = 0; a < static_cast<int8_t>(std::min<uint8_t>(stars, 127)) && budget(); ++a) {
    const uint8_t trans = db::ProcGetSTARtrans(a, 0, nullptr, nullptr);
    const uint8_t runways = db::ProcGetSTARRwy(a, 0, nullptr, nullptr);
    for (int8_t t = 0; t <= static_cast<int8_t>(std::min<uint8_t>(trans, 31)) && budget(); ++t)
      for (int8_t r = 0; r <= static_cast<int8_t>(std::min<uint8_t>(runways, 31)) && budget(); ++r) {
        db::ProcData d;
        db::ProcGetProcData(&d, db::PROC_ARRIVAL, a, r, t, 0);
        loadParts(airport, d);
      }
  }
}

void approaches(db::DbKey airport) {
  for (uint8_t filter = 0; filter <= db::APPR_NONE + 1; ++filter) {
    const uint8_t n = db::ProcGetApprs(airport, filter, 0, nullptr, nullptr);
    for (int8_t i = 0; i < static_cast<int8_t>(std::min<uint8_t>(n, 127)) && budget(); ++i) {
      db::ProcGetApprs(airport, filter, 0, nullptr, nullptr);
      const db::ApprRecCopy* rec = db::ProcApprRec(static_cast<uint32_t>(i));
      if (rec) {
        for (uint32_t t = 0; t < rec->transCount; ++t) fp::GetProcLegs(airport, rec->transKey[t], 0, &plan());
        int32_t lat, lon;
        uint16_t geoid;
        db::GetRunwayThreshold(airport, rec->head, &lat, &lon, &geoid);
      }
      const uint8_t trans = db::ProcGetApprTrans(i, 0, nullptr, nullptr);
      for (int8_t t = 0; t < static_cast<int8_t>(std::min<uint8_t>(trans, 31)) && budget(); ++t) {
        db::GetTransAddr(db::PROC_APPROACH, t);
        db::ProcData d;
        db::ProcGetProcData(&d, db::PROC_APPROACH, i, 0, t, filter);
        loadParts(airport, d);
      }
    }
  }
}

void runwayPoints(db::DbKey airport) {
  for (uint8_t code = 0; code < 32; ++code) {
    db::WptRec w;
    db::GetRunwayPoint(airport, code, &w);
  }
  for (const char* ident : {"RW09", "RW27L", "RW1", "RW"}) {
    int32_t lat, lon;
    uint16_t brg;
    db::GetRunwayLatLon(airport, ident, &lat, &lon, &brg);
  }
  db::GetLfacMagVar(airport);
}

void readProcedures() {
  uint32_t scanned = 0, read = 0;
  for (uint32_t c = 0; c < db::dbIdentCategoryCount(); ++c) {
    const db::DbIdentCategory* cat = db::dbIdentCategory(c);
    if (cat->type != db::WPT_AIRPORT || cat->rangeCount == 0) continue;
    const db::DbIdentRange& range = cat->ranges[0];
    for (uint32_t i = 0; i < range.length / 4 && scanned < kMaxAirportsScanned && read < kMaxAirportsRead;
         ++i, ++scanned) {
      db::DbKey airport = u32At(range.list + 4 * i);
      if (!db::IsWptAirport(airport)) continue;
      db::LfacRec lfac;
      db::LfacUnpk(&airport, &lfac);
      if (!db::LfacSubRecKey(&lfac, db::SUB_PROC_A) && !db::LfacSubRecKey(&lfac, db::SUB_PROC_B) &&
          !db::LfacSubRecKey(&lfac, db::SUB_PROC_C))
        continue;
      ++read;
      departures(airport);
      arrivals(airport);
      approaches(airport);
      runwayPoints(airport);
    }
  }
}

// Stores in the last CRC row the CRC of the bytes it covers, so that damaged contents get past the
// validity check and reach the procedure readers. False when the image has no such row.
bool forgeCrc(uint8_t* image, size_t size) {
  if (size < db::kHeaderBytes || image[0] != 0) return false;
  const uint64_t dir = db::getU32(image + db::kHeaderDirKeyAt);
  const uint64_t length = std::min<uint64_t>(db::getU32(image + db::kHeaderDirLengthAt), db::kDirectoryReach);
  uint64_t crcRow = 0;
  for (uint64_t at = 0; at + db::kRowBytes <= length && dir + at + db::kRowBytes <= size; at += db::kRowBytes)
    if (image[dir + at] == db::SEC_CRC) crcRow = dir + at;
  if (crcRow == 0) return false;
  db::putU32(image + crcRow + 1, rt::crc32(0, image, crcRow + 1));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    rt::CommonDataInit();
    return true;
  }();
  (void)once;
  // The image in a block of exactly its size, so that the sanitizer sees any read past its end.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  forgeCrc(image.get(), size);
  gPicks = 0;
  db::dbReset();
  db::ProcReset();
  db::dbUseMemoryImage(image.get(), size);
  db::dbSectionSetup();
  if (db::DatabaseValid()) readProcedures();
  db::ProcReset();
  db::dbReset();
  return 0;
}
