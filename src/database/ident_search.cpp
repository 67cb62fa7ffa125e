// Identifier search and matching over the identifier index.
#include "database/ident_search.h"

#include <algorithm>
#include <cstring>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"

namespace db {

namespace {

// Finds waypoints by identifier or name in the database's sorted lists and keeps the state of
// waypoint entry. Public searches first rebuild the rows from the database, then searchIndex picks
// a row and finds the first slot with the text, and walkRun visits the neighbouring slots with an
// equal text to tell duplicates apart. A slot is the address of a four-byte list entry that holds
// the key of a record. All functions share this one state object, so a selection made by one call
// is seen by the next.
WptEntryState st;

// The text blank-padded (a NUL ends it early) to length characters, at most 16.
uint16_t padText(const char* text, uint16_t length, char out[kNameFieldLength + 1]) {
  const uint16_t n = std::min<uint16_t>(length, kNameFieldLength);
  bool ended = text == nullptr;
  for (uint16_t i = 0; i < n; ++i) {
    if (!ended && text[i] == 0) ended = true;
    out[i] = ended ? ' ' : text[i];
  }
  out[n] = 0;
  return n;
}

// The field text of a record without unpacking more than the field needs.
uint16_t fieldTextOf(DbKey key, int field, char text[kNameFieldLength + 1]) {
  if (field == 0) {
    GetWptIdent(&key, text);
    return kIdentFieldLength;
  }
  return WptFieldText(key, field, text, nullptr);
}

// Such a row is left out of rowsActive when it is the last one.
bool rowIsUserEmpty(const WptIndexRow& r) { return r.type == WPT_USER && r.fields[0].indexBytes == 0; }

struct Found {
  uint8_t row = kNoRow;
  DbKey slot = 0;
  uint16_t compareLength = 0;
  char text[kNameFieldLength + 1] = {};
};

// The search of IdentSearchIndex, also giving the (possibly lowered) compare length and the
// padded text, for the walks over a run of equal texts.
int searchIndex(uint16_t type, const char* text, uint16_t length, int field, Found* out) {
  out->row = kNoRow;
  if (!dbInitialised() || !text) return 0;
  int r = -1;
  if (st.allList) {
    // In the all-list a leading '#' sends the search to the user row; other texts use the last
    // WPT_ALL row whatever type was asked for. Without such a row the search falls back to the
    // first row of the type.
    if (text[0] == '#') {
      type = WPT_USER;
    } else {
      for (int i = st.rowsActive - 1; i >= 0; --i)
        if (st.rows[i].type == WPT_ALL) {
          r = i;
          break;
        }
    }
  }
  if (r < 0)
    for (int i = 0; i < st.rowsActive; ++i)
      if (st.rows[i].type == type) {
        r = i;
        break;
      }
  if (r < 0) return 0;
  out->row = static_cast<uint8_t>(r);
  const WptIndexRow& row = st.rows[r];
  if (field < 0 || field >= row.fieldCount || field >= kWptFields) return 0;
  const WptIndexField& f = row.fields[field];
  uint16_t len = padText(text, length, out->text);
  const uint32_t n = f.indexBytes / 4;
  char got[kNameFieldLength + 1];
  // The first slot whose text is not below the searched one. A record's field shorter than the
  // compare length lowers it for the rest of the search.
  auto compareAt = [&](uint32_t i) {
    const uint16_t have = fieldTextOf(WptSlotRecord(f.index + 4 * i), field, got);
    if (have < len) len = have;
    return IdentCompare(out->text, got, len);
  };
  // Moving hi down on an equal text leads to the first of several duplicates. With ABC, KLM, KLM,
  // XYZ a search for KLM probes slots 2, 1 and 0 and ends at slot 1.
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (compareAt(mid) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The loop only proves that the slots before lo are below the text, so lo may lie past the end
  // or hold a larger text.
  if (lo >= n || compareAt(lo) != 0) return 0;
  out->slot = f.index + 4 * lo;
  // The length may have been lowered by this last comparison too; walkRun must use the same one to
  // recognise the same run.
  out->compareLength = len;
  return 1;
}

// The slots of the run of equal texts that starts at found.slot, up to the list's last slot.
template <typename Visit>
uint32_t walkRun(const Found& found, int field, Visit visit) {
  const WptIndexField& f = st.rows[found.row].fields[field];
  const uint64_t end = uint64_t(f.index) + f.indexBytes;
  uint32_t count = 0;
  char got[kNameFieldLength + 1];
  for (uint64_t s = found.slot; s + 4 <= end; s += 4) {
    const DbKey key = WptSlotRecord(static_cast<DbKey>(s));
    fieldTextOf(key, field, got);
    if (IdentCompare(found.text, got, found.compareLength) != 0) break;
    ++count;
    if (!visit(static_cast<DbKey>(s), key)) break;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------- the rows

void WptEntryRefreshRows() {
  const int total = dbInitialised() ? static_cast<int>(std::min<uint32_t>(dbIdentCategoryCount(), kWptRows)) : 0;
  for (int i = 0; i < kWptRows; ++i) {
    WptIndexRow& row = st.rows[i];
    const DbIdentCategory* c = i < total ? dbIdentCategory(static_cast<uint32_t>(i)) : nullptr;
    if (!c) {
      row = WptIndexRow{};
      continue;
    }
    row.type = c->type;
    std::memset(row.label, 0, sizeof row.label);
    // Copies at most one byte less than the label holds; the cleared buffer supplies the closing
    // NUL.
    std::memcpy(row.label, c->label, std::min(std::strlen(c->label), sizeof row.label - 1));
    row.fieldCount = std::min<uint8_t>(c->rangeCount, kWptFields);
    for (int f = 0; f < kWptFields; ++f) {
      WptIndexField& fld = row.fields[f];
      if (f >= row.fieldCount) {
        fld = WptIndexField{};
        continue;
      }
      const DbIdentRange& range = c->ranges[f];
      fld.index = range.list;
      fld.indexBytes = range.length;
      fld.length = range.width;
      // A slot outside the current list, or not on a four-byte boundary of it, falls back to the
      // first entry, and the duplicate mark that belonged to it is dropped.
      if (!WptFieldHasSlot(fld, fld.selected)) {
        fld.selected = fld.index;
        fld.hasMore = 0;
      }
    }
  }
  st.rowsTotal = static_cast<int8_t>(total);
  st.rowsActive = st.rowsTotal;
  // rowsTotal still counts the hidden user row, while searches and the cursor limits below use
  // rowsActive.
  if (total > 0 && rowIsUserEmpty(st.rows[total - 1])) --st.rowsActive;
  if (st.row >= st.rowsActive) st.row = static_cast<int8_t>(std::max(0, st.rowsActive - 1));
  if (st.row < 0) st.row = 0;
  if (st.savedRow >= st.rowsActive) st.savedRow = static_cast<uint8_t>(std::max(0, st.rowsActive - 1));
}

// The reference is to the shared state, so later calls change what the caller sees through it.
WptEntryState& WptEntry() {
  WptEntryRefreshRows();
  return st;
}

DbKey WptSlotRecord(DbKey slot) {
  const uint8_t* p = dbBytes(slot, 4);
  return p ? getU32(p) : 0;
}

// The whole slot must fit: a list at 100 with 12 bytes accepts 100, 104 and 108, but not 102 or
// 112.
bool WptFieldHasSlot(const WptIndexField& f, DbKey slot) {
  return f.indexBytes >= 4 && slot >= f.index && uint64_t(slot) + 4 <= uint64_t(f.index) + f.indexBytes &&
         (slot - f.index) % 4 == 0;
}

int WptCursorStart(int field) {
  return field == 0 && st.row >= 0 && st.row < kWptRows && st.rows[st.row].type == WPT_USER && !st.allList ? 1 : 0;
}

// ---------------------------------------------------------------- searching

uint16_t WptFieldText(DbKey key, int field, char* text, WptInfo* info) {
  WptInfo local;
  WptInfo* unpacked = info ? info : &local;
  GenUnpk(&key, unpacked);
  if (!text) return 0;
  text[0] = 0;
  if (field < 0 || field > 2) return 0;
  WptInfoPickText(field, text, unpacked);
  return field == 0 ? kIdentFieldLength : kNameFieldLength;
}

// *row is written on a miss as well, but *slot keeps its old value unless there is a hit.
int IdentSearchIndex(uint16_t type, const char* text, uint16_t length, int field, uint8_t* row, DbKey* slot) {
  WptEntryRefreshRows();
  Found found;
  const int hit = searchIndex(type, text, length, field, &found);
  if (row) *row = found.row;
  if (hit && slot) *slot = found.slot;
  return hit;
}

int SelectWptInIndex(const char* text, uint16_t type, int field, Semicircles lat, Semicircles lon) {
  WptEntryRefreshRows();
  Found found;
  if (!searchIndex(type, text, field == 0 ? kIdentFieldLength : kNameFieldLength, field, &found)) return 0;
  // The row moves as soon as the text is found, even if no record then matches the type and
  // position and the result is 0.
  st.row = static_cast<int8_t>(found.row);
  WptIndexField& f = st.rows[found.row].fields[field];
  int result = 0;
  const uint32_t count = walkRun(found, field, [&](DbKey s, DbKey key) {
    WptInfo info;
    GenUnpk(&key, &info);
    if (info.type == type && info.lat == lat && info.lon == lon) {
      f.selected = s;
      st.info = info;
      result = 1;
    }
    // Going on after a match lets count cover the whole run, which hasMore needs. If several
    // records match, the last one is selected.
    return true;
  });
  f.hasMore = count > 1 ? 1 : 0;
  return result;
}

// Matches by record key instead of position, and leaves st.row alone. A text that is empty or
// starts with a blank is not searched.
int SyncFieldSelection(int field, DbKey key, const WptInfo* info) {
  if (!info || field < 0 || field > 2) return 0;
  WptEntryRefreshRows();
  char text[kNameFieldLength + 1] = {};
  WptInfoPickText(field, text, info);
  if (text[0] == ' ' || text[0] == 0) return 0;
  Found found;
  if (!searchIndex(info->type, text, field == 0 ? kIdentFieldLength : kNameFieldLength, field, &found)) return 0;
  WptIndexField& f = st.rows[found.row].fields[field];
  int result = 0;
  const uint32_t count = walkRun(found, field, [&](DbKey s, DbKey k) {
    if (k == key) {
      f.selected = s;
      GenUnpk(&k, &st.info);
      result = 1;
    }
    return true;
  });
  f.hasMore = count > 1 ? 1 : 0;
  return result;
}

int FindWptNear(const char* ident, uint16_t type, Semicircles lat, Semicircles lon, DbKey* key) {
  WptEntryRefreshRows();
  Found found;
  if (!searchIndex(type, ident, kIdentFieldLength, 0, &found)) return 0;
  int result = 0;
  walkRun(found, 0, [&](DbKey, DbKey k) {
    Semicircles la = 0, lo = 0;
    // The run can hold other types, as the all-list search ignores the requested one, so each
    // record's own type is checked.
    if (GetWptIdentPos(&k, nullptr, &la, &lo) != type) return true;
    float distance = 0, course = 0;
    DistBrgFlat(lat, lon, la, lo, &distance, &course);
    if (distance < kFindNearRadiusNm) {
      if (key) *key = k;
      result = 1;
      // The first record inside the radius in list order is taken, which need not be the nearest.
      // *key stays unchanged when none qualifies.
      return false;
    }
    return true;
  });
  return result;
}

// Drops selections and cursor positions too; the rows stay at their defaults until the next
// refresh.
void WptEntryReset() { st = WptEntryState{}; }

}  // namespace db
