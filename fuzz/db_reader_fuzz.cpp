// Fuzz target: arbitrary bytes read as the aviation database image. The section setup runs on
// them, then every record the directory's indexes point at (identifier lists, grid cells,
// airspaces, approach blocks) is unpacked and turned into its texts, and a whole background CRC
// pass runs. Whatever the bytes, nothing may be read outside the image.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "database/db.h"
#include "database/records.h"
#include "database/texts.h"
#include "runtime/cdts.h"
#include "runtime/crc32.h"
#include "runtime/util.h"

namespace {

constexpr uint32_t kMaxPerList = 64;

uint32_t u32At(db::DbKey key) {
  uint8_t b[4];
  db::dbReadAt(b, key, 4);
  return db::getU32(b);
}

void unpackRecord(db::DbKey key, db::LfacDetails* details, db::ProcLegList* legs) {
  db::WptInfo info;
  db::GenUnpk(&key, &info);
  db::WptRec rec;
  db::GetWaypoint(&rec, key);
  int32_t symbol;
  db::WptSymbolIndex(info.type, key, &symbol);
  switch (info.type) {
    case db::WPT_INTERSECTION:
    case db::WPT_INTERSECTION_B: {
      db::IntersInfo x;
      db::IntersUnpk(&key, &x, 1);
      break;
    }
    case db::WPT_VOR: {
      db::VorInfo v;
      db::VorUnpk(&key, &v, 1);
      break;
    }
    case db::WPT_NDB: {
      db::NdbInfo n;
      db::NdbUnpk(&key, &n, 1);
      break;
    }
    case db::WPT_COMM_A:
    case db::WPT_COMM_B: {
      db::EcomInfo e;
      db::EcomUnpk(&key, &e);
      break;
    }
    case db::WPT_AIRPORT: {
      db::LfacRec a;
      db::LfacUnpk(&key, &a);
      db::LfacUnpkDetails(&a, details, db::LFAC_FLAGS | db::LFAC_RUNWAY_ENDS | db::LFAC_FREQS);
      db::LfacInfo li;
      db::LfacInfoPlaceholders(&li);
      db::LfacInfoText(&li, details->flags);
      for (uint32_t j = 0; j < details->runwayCount(); ++j) {
        db::LfacRwy rw;
        db::LfacRwyText(details, j, &rw);
      }
      for (uint32_t i = 0; i <= details->freqCount; ++i) {
        db::LfacFreq f;
        db::LfacFreqText(details, i, &f);
      }
      for (uint8_t kind = 4; kind <= 6; ++kind) {
        const db::DbKey procs = db::LfacSubRecKey(&a, kind);
        db::ProcLegUnpk(procs ? u32At(procs) : 0, legs, kind == 4);
      }
      break;
    }
    default: break;
  }
}

// Stores in the last CRC row the CRC of the bytes it covers, so that damaged contents get past the
// validity check and reach the record readers. False when the image has no such row.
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

void readEverything() {
  auto details = std::make_unique<db::LfacDetails>();
  auto legs = std::make_unique<db::ProcLegList>();

  // Records of the identifier lists.
  for (uint32_t c = 0; c < db::dbIdentCategoryCount(); ++c) {
    const db::DbIdentCategory* cat = db::dbIdentCategory(c);
    for (uint32_t r = 0; r < cat->rangeCount; ++r)
      for (uint32_t i = 0; i < cat->ranges[r].length / 4 && i < kMaxPerList; ++i)
        unpackRecord(u32At(cat->ranges[r].list + 4 * i), details.get(), legs.get());
  }
  // Records of the grid cells.
  const db::DbSectionEntry& cells = db::dbSection(db::SEC_CELL_INDEX);
  for (uint32_t row = 0; row < cells.length / db::kCellRowBytes && row < kMaxPerList; ++row) {
    db::DbKey key = u32At(cells.key + row * db::kCellRowBytes + 2);
    for (uint32_t n = 0; n < kMaxPerList; ++n) {
      const db::DbRecHeader h = db::ReadRecHeader(key);
      if (h.type() == 0 || h.length() == 0) break;
      unpackRecord(key, details.get(), legs.get());
      key += h.length();
    }
  }
  // Airspaces, approach blocks, coded texts, airway altitudes.
  for (uint32_t n = 0; n < kMaxPerList; ++n) {
    db::AirspaceText t;
    db::AirspaceInfoText(n, &t);
    uint8_t block[db::kApprBlockBytes];
    db::GetApprDataBlock(n, block);
    char text[64];
    db::DbCodeText(n, text, sizeof text);
    const auto word = static_cast<uint16_t>(u32At(n * 2));
    db::AirwayAltText(text, &word);
  }
  // A whole background pass.
  if (db::dbHasCrcRow()) {
    for (uint64_t i = 0; i <= (uint64_t(db::dbCrcPosition()) + 1) / 1024; ++i) db::DbCrcStep();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    rt::CommonDataInit();
    db::dbRegisterRuntimeHooks();
    return true;
  }();
  (void)once;
  // The image in a block of exactly its size, so that the sanitizer sees any read past its end.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  db::dbReset();
  db::dbUseMemoryImage(image.get(), size);
  db::dbSectionSetup();
  readEverything();
  // Once more with the CRC made to match the damaged bytes.
  if (!db::DatabaseValid() && forgeCrc(image.get(), size)) {
    db::dbReset();
    db::dbUseMemoryImage(image.get(), size);
    db::dbSectionSetup();
    readEverything();
  }
  db::dbReset();
  return 0;
}
