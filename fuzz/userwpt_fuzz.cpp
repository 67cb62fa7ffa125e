// Fuzz target: the user waypoint file and the cross-link's user waypoint messages.
//
// Input: a first byte, then the rest.
//   Even first byte: the rest is the stored record of "C:\USER\WAYPNT" (repeated to its 13500
//   bytes): it is loaded into the table, every waypoint is read back through the database readers
//   and found by its identifier, and a store, an update and a delete run on the table.
//   Odd first byte: the rest is a run of cross-link messages [u8 kind][41 bytes], applied to a
//   table holding a few waypoints: kind bit 0 picks signal 232 (add) or 233 (delete); with bit 1
//   set the message is cut to (kind >> 2) % 41 bytes.
// After each step the table must be consistent: the used slots first in identifier order, the
// free ones after them in slot order, and the count equal to the number of used slots.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "database/db.h"
#include "database/gridalt.h"
#include "database/records.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "runtime/cdts.h"
#include "runtime/port/db_map.h"
#include "repeat_fill.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void checkTable() {
  const uint32_t count = db::UserDbCount();
  check(count <= db::kUserSlots);
  bool seen[db::kUserSlots] = {};
  uint32_t used = 0;
  int32_t previousFree = -1;
  db::UserWptRec prev;
  for (uint32_t i = 0; i < db::kUserSlots; ++i) {
    int32_t slot = 0;
    check(db::UserKeySlot(db::UserDbIndexKey(i), &slot));
    check(!seen[slot]);
    seen[slot] = true;
    db::UserWptRec rec;
    check(db::UserWptGetRec(db::UserDbIndexKey(i), &rec));
    const bool isUsed = db::UserWptRecUsed(&rec);
    check(isUsed == (i < count));
    if (isUsed) {
      ++used;
      if (i > 0)
        check(db::IdentCompare(reinterpret_cast<const char*>(prev.bytes + db::kUwrIdentAt),
                               reinterpret_cast<const char*>(rec.bytes + db::kUwrIdentAt), 5) <= 0);
    } else {
      check(slot > previousFree);
      previousFree = slot;
    }
    prev = rec;
  }
  check(used == count);
}

// Every waypoint reads back through the database readers and is found by its identifier.
void readBack() {
  for (uint32_t i = 0; i < db::UserDbCount(); ++i) {
    const db::DbKey key = db::UserDbIndexKey(i);
    db::WptRec w;
    db::GetWaypoint(&w, key);
    check(w.type == db::WPT_USER);
    db::WptInfo info;
    db::DbKey k = key;
    db::GenUnpk(&k, &info);
    db::UserWptText t;
    db::UserWptToText(&key, &t, 0);
    check(std::strlen(t.ident) == 6 && std::strlen(t.comment) <= 6);
    db::DbKey found = 0;
    db::UserWptFind(&t, &found);
    db::UserWptRec a, b;
    db::UserWptGetRec(found, &a);
    db::UserWptGetRec(key, &b);
    check(found != 0 && std::memcmp(a.bytes + db::kUwrIdentAt, b.bytes + db::kUwrIdentAt, 5) == 0);
    db::UwptFields f;
    db::UwptLoadFields(key, &f);
  }
}

// A table of a few waypoints as the start of every run of messages.
const std::vector<uint8_t>& baseline() {
  static const std::vector<uint8_t> record = [] {
    std::vector<uint8_t> r(db::kUserDbFileBytes);
    db::UserWptRec rec;
    const char* ids[] = {"HOME ", "AB9  ", "ABC  ", "ZZ1  "};
    for (int i = 0; i < 4; ++i) {
      db::UserWptText t;
      db::LatLonToText((i + 1) << 24, -((i + 3) << 24), t.latText, t.lonText);
      t.ident[0] = '#';
      std::memcpy(t.ident + 1, ids[i], 5);
      std::memcpy(t.freq, "121.500", 8);
      std::memcpy(t.elev, "1200", 5);
      std::memcpy(t.runway, "2400", 5);
      db::UserWptPack(&t, &rec);
      std::memcpy(r.data() + (i * 7) * db::kUserWptRecBytes, rec.bytes, db::kUserWptRecBytes);
    }
    return r;
  }();
  return record;
}

void setUp() {
  static bool done = [] {
    rt::CommonDataInit();
    rt::findDatabase();  // no database: the placeholder image and the user waypoint block
    db::dbSectionSetup();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setUp();
  const uint8_t mode = data[0];
  ++data;
  --size;
  if ((mode & 1) == 0) {
    std::vector<uint8_t> record(db::kUserDbFileBytes);
    FuzzFillRepeated(record.data(), record.size(), data, size);
    check(db::UserDbLoadRecord(record.data()));
    checkTable();
    readBack();
    db::UserWptText t;
    if (db::UserWptDefault(&t) == db::USERDB_STORED) {
      db::DbKey key = 0;
      check(db::UserWptStore(&t, &key, 1) == db::USERDB_STORED);
      checkTable();
      std::memcpy(t.ident + 1, "FUZZ ", 5);
      check(db::UserWptUpdate(&t, &key, 0) != db::USERDB_BAD_KEY);
      checkTable();
      check(db::UserWptUpdate(&t, &key, 1) == db::USERDB_STORED);
      checkTable();
    }
    if (!db::UserDbIsEmpty()) {
      const db::DbKey first = db::UserDbIndexKey(0);
      db::UserWptDelete(&first);
      db::UserWptDelete(&first);
      checkTable();
    }
    return 0;
  }

  check(db::UserDbLoadRecord(baseline().data()));
  constexpr std::size_t kChunk = 1 + db::kUwptSyncBytes;
  for (std::size_t at = 0; at + kChunk <= size; at += kChunk) {
    const uint8_t kind = data[at];
    const uint8_t* msg = data + at + 1;
    const std::size_t n = (kind & 2) ? (kind >> 2) % db::kUwptSyncBytes : db::kUwptSyncBytes;
    uint32_t op = 0;
    db::UserWptRec rec;
    check(db::UwptSyncRead(msg, n, &op, &rec) == (n >= db::kUwptSyncBytes));
    db::UwptRemoteMessage((kind & 1) ? db::kSigUwptDelete : db::kSigUwptAdd, msg, n);
    checkTable();
  }
  readBack();
  return 0;
}
