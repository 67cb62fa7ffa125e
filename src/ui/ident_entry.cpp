// The identifier entry field.
#include "ui/ident_entry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/userdb.h"
#include "graphics/symbols.h"
#include "graphics/text.h"
#include "graphics/transform.h"
#include "runtime/cdts.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "ui/p_key.h"

namespace ui {

// The index in this string is the dial position: dialCharacter steps through it by arithmetic, so
// reordering it changes what the knob offers next.
const char kEnterWptAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 #~&'(),-./";
static_assert(sizeof kEnterWptAlphabet - 1 == kEnterWptAlphabetSize, "the dial alphabet and its size agree");
const char kEnterWptDefaultIdent[] = "#ZUL";

namespace {

constexpr const char* kSource = "db\\enterwpt";
// The default user waypoint's position: Zurich, degrees.
constexpr double kDefaultLatDeg = 47.4582;
constexpr double kDefaultLonDeg = 8.5481;

// Layout of the drawing.
constexpr int kLineStep = 23;
constexpr int kColumnStep = 10;
constexpr int kMargin = 4;
constexpr int kLabelColumn = 9;
constexpr int kPositionLineDrop = 6;
constexpr int kSymbolX = 83, kSymbolY = 23;
constexpr uint8_t kBackground = 3;
constexpr uint8_t kTextColour = 7;
constexpr uint8_t kAccentColour = 39;

// The drawing side of the entry: the page's context, the text last filled in and the GPS copy.
// Row, field, cursor and selection live in db::WptEntry() instead. The address of gps.b is handed
// to AccessCommonData, so this object has to stay where it is.
struct Field {
  gfx::DrawContext* ctx = nullptr;
  char lines[kEnterWptLines][kEnterWptColumns + 1] = {};
  gfx::TextStyle style;
  rt::GpsData gps = {};
  bool readerRegistered = false;
};
Field fd;

db::WptEntryState& S() { return db::WptEntry(); }

db::WptIndexRow* currentRow() {
  db::WptEntryState& s = S();
  // Callers must expect nullptr: the row index is checked against the rows active now, which may
  // be none.
  if (s.row < 0 || s.row >= s.rowsActive) return nullptr;
  return &s.rows[s.row];
}

int fieldLength(int field) {
  const db::WptIndexRow* r = currentRow();
  return r && field >= 0 && field < r->fieldCount ? r->fields[field].length : 0;
}

// The record in the selected slot of the current row's field; 0 when it has none.
db::DbKey selectedRecord(int field) {
  const db::WptIndexRow* r = currentRow();
  if (!r || field < 0 || field >= r->fieldCount) return 0;
  const db::WptIndexField& f = r->fields[field];
  // A selection outside the field's own slots counts as no record, so a stale slot is not read.
  return db::WptFieldHasSlot(f, f.selected) ? db::WptSlotRecord(f.selected) : 0;
}

// key := the record selected in the field; info := its record.
void takeSelected(int field) {
  db::WptEntryState& s = S();
  s.key = selectedRecord(field);
  // Without a record the info is cleared as well, so key 0 does not keep the previous waypoint's
  // text.
  if (s.key)
    db::GenUnpk(&s.key, &s.info);
  else
    s.info = db::WptInfo{};
}

// Makes (or finds) the default user waypoint; false when the user waypoint table cannot take it.
bool defaultUserWaypoint(db::WptRec* out) {
  db::UserWptText t;
  if (db::UserWptDefault(&t) != db::USERDB_STORED) return false;
  // Padded with blanks to six characters, "#ZUL" becoming "#ZUL" and two blanks.
  std::snprintf(t.ident, sizeof t.ident, "%-6s", kEnterWptDefaultIdent);
  const auto lat = static_cast<db::Semicircles>(kDefaultLatDeg * db::kSemicirclesPerDeg);
  const auto lon = static_cast<db::Semicircles>(kDefaultLonDeg * db::kSemicirclesPerDeg);
  char latText[db::kLatLonFieldSize], lonText[db::kLatLonFieldSize];
  db::LatLonToText(lat, lon, latText, lonText);
  std::snprintf(t.latText, sizeof t.latText, "%s", latText);
  std::snprintf(t.lonText, sizeof t.lonText, "%s", lonText);
  db::DbKey key = 0;
  const int status = db::UserWptStore(&t, &key, 0);
  // An entry that exists already is as good as a new one: the record is read back through the key
  // in both cases.
  if (status != db::USERDB_STORED && status != db::USERDB_EXISTS) return false;
  db::GetWaypoint(out, key);
  return true;
}

void dialRow(int d) {
  db::WptEntryState& s = S();
  if (s.rowsActive <= 0) return;
  // While ALL is chosen, dialCharacter may have moved s.row to the row of the record it found. The
  // turn therefore starts from the saved ALL row, not from that one.
  if (s.allList) s.row = static_cast<int8_t>(s.savedRow);
  // The second remainder keeps the index positive: with 5 rows, -1 from row 0 gives (-1 + 5) % 5 =
  // 4.
  s.row = static_cast<int8_t>(((s.row + d) % s.rowsActive + s.rowsActive) % s.rowsActive);
  s.allList = s.rows[s.row].type == db::WPT_ALL ? 1 : 0;
  if (s.allList) s.savedRow = static_cast<uint8_t>(s.row);
}

// Puts the next alphabet character that leads to a record at the cursor.
void dialCharacter(int d, int n) {
  // Keeps the selected record's text up to the cursor and tries other characters there, asking
  // IdentSearchIndex whether an entry starts with the result. With the cursor on the second letter
  // of "ZRH", a clockwise step tries "ZS", then "ZT" and so on. When no try succeeds, the
  // selection stays as it was.
  db::WptEntryState& s = S();
  db::WptIndexRow* r = currentRow();
  if (!r || s.field >= r->fieldCount || s.cursor < 0 || s.cursor >= db::kNameFieldLength) return;
  char text[db::kNameFieldLength + 1] = {};
  db::WptInfoPickText(s.field, text, &s.info);
  // A terminator is looked up as a blank, since strchr would otherwise find the alphabet's own
  // terminator at index 47.
  const char* at = std::strchr(kEnterWptAlphabet, text[s.cursor] ? text[s.cursor] : ' ');
  // A character outside the alphabet counts as standing just before its first (or after its last).
  int pos = at ? static_cast<int>(at - kEnterWptAlphabet) : (d > 0 ? -1 : kEnterWptAlphabetSize);
  // A fast turn skips n - 1 places without searching, and the loop makes the last step. From "A"
  // with n = 6 the first character tried is "G"; if nothing matches, "H" follows.
  pos += d * (n - 1);
  const uint16_t type = r->type;
  // As many tries as there are characters, so a single step can come round to the character it
  // started from.
  for (int i = 0; i < kEnterWptAlphabetSize; ++i) {
    pos = ((pos + d) % kEnterWptAlphabetSize + kEnterWptAlphabetSize) % kEnterWptAlphabetSize;
    text[s.cursor] = kEnterWptAlphabet[pos];
    uint8_t row = db::kNoRow;
    db::DbKey slot = 0;
    if (db::IdentSearchIndex(type, text, static_cast<uint16_t>(s.cursor + 1), s.field, &row, &slot)) {
      // A single step that finds the same slot as the turn before has nowhere else to go. The flag
      // makes dial ignore further character turns until a large knob key, KEY_CRSR or
      // EnterWptStart clears it.
      if (slot == s.lastKey && n == 1) s.stuck = 1;
      s.lastKey = slot;
      // The row has to be set first, because EnterWptNearest works on the current row.
      s.row = static_cast<int8_t>(row);
      EnterWptNearest(slot);
      return;
    }
  }
}

void scrollList(int d, int n) {
  db::WptIndexRow* r = currentRow();
  db::WptEntryState& s = S();
  if (!r || s.field >= r->fieldCount) return;
  db::WptIndexField& f = r->fields[s.field];
  // ListCycle works on pointers, the field on database offsets: the distance from the first slot
  // converts between them, so a cursor 8 bytes past `first` becomes f.index + 8.
  const uint8_t* first = db::dbBytes(f.index, f.indexBytes);
  if (!first || !db::WptFieldHasSlot(f, f.selected)) return;
  gfx::ListCursor c{first + (f.selected - f.index), first, f.indexBytes};
  if (gfx::ListCycle(&c, d > 0 ? 1 : 0, n)) f.selected = f.index + static_cast<db::DbKey>(c.current - first);
}

// One turn of the small knob: on the row selector it changes the category (n is not used there),
// in character mode the character at the cursor, in list mode the slot by n entries. Afterwards
// the other fields of the row are brought to the same record.
void dial(int d, int n) {
  db::WptEntryState& s = S();
  if (s.field < 0)
    dialRow(d);
  else if (s.listMode == 0) {
    if (!s.stuck) dialCharacter(d, n);
  } else {
    scrollList(d, n);
  }
  // The record now selected, and the same record in every field of its row.
  const int field = s.field < 0 ? 0 : s.field;
  const db::WptIndexRow* r = currentRow();
  // With nothing selected, the key and info of the last record are left standing.
  if (!r || !selectedRecord(field)) return;
  takeSelected(field);
  // Held in locals and written back after the loop, so the result is the record just dialled
  // whatever the sync calls leave in the shared state.
  const db::DbKey key = s.key;
  const db::WptInfo info = s.info;
  const int fields = r->fieldCount;
  for (int f = 0; f < fields; ++f) db::SyncFieldSelection(f, key, &info);
  s.key = key;
  s.info = info;
}

void cursorRight() {
  db::WptEntryState& s = S();
  const db::WptIndexRow* r = currentRow();
  const int fields = r ? r->fieldCount : 0;
  if (s.listMode == 0 && s.field >= 0) {
    // The cursor is stepped before the test: in a field of length 6 it goes from 5 to 6 and so
    // moves on to the next field's start.
    if (++s.cursor >= fieldLength(s.field)) {
      ++s.field;
      s.cursor = static_cast<int8_t>(db::WptCursorStart(s.field));
    }
  } else {
    ++s.field;
    s.cursor = static_cast<int8_t>(db::WptCursorStart(s.field));
  }
  // Past the last field comes the row selector, field -1. Without a current row `fields` is 0, and
  // the cursor ends up there at once.
  if (s.field >= fields) {
    s.field = -1;
    s.cursor = 0;
  }
}

void cursorLeft() {
  db::WptEntryState& s = S();
  const db::WptIndexRow* r = currentRow();
  const int fields = r ? r->fieldCount : 0;
  if (s.listMode == 0) {
    // The lower limit is the field's start column, which need not be 0; going below it enters the
    // previous field at its last character.
    if (--s.cursor < db::WptCursorStart(s.field)) {
      --s.field;
      if (s.field >= 0) s.cursor = static_cast<int8_t>(fieldLength(s.field) - 1);
    }
  } else {
    --s.field;
    s.cursor = 0;
  }
  // Left of the row selector the cursor wraps to the last character of the last field. Without a
  // row this yields field -1 and cursor 0, the selector again.
  if (s.field < -1) {
    s.field = static_cast<int8_t>(fields - 1);
    s.cursor = static_cast<int8_t>(fields > 0 ? fieldLength(s.field) - 1 : 0);
  } else if (s.field == -1) {
    s.cursor = 0;
  }
}

// ---------------------------------------------------------------- drawing

void put(int line, int column, const char* text, int n) {
  // Stops at the text's end or at column 15, so the blanks filled in beforehand remain and the
  // line's terminator is not overwritten.
  for (int i = 0; i < n && text[i] && column + i < kEnterWptColumns; ++i) fd.lines[line][column + i] = text[i];
}

// A 16-character line is drawn as one string; the other pieces character by character.
bool wholeLine(int line) {
  // A range test: it relies on the db::WPT_ values from intersection to NDB being consecutive.
  // EnterWptDraw and columnX both ask here, so that the cursor follows the way the line was drawn.
  const uint16_t type = S().info.type;
  return (line == 1 || line == 2) && type >= db::WPT_INTERSECTION && type <= db::WPT_NDB;
}

int lineY(int line) { return (line + 1) * kLineStep + kMargin; }

// x of a column: at 10-pixel steps, or within a line drawn as one string.
int columnX(int line, int column, const gfx::TextStyle* style) {
  if (!wholeLine(line)) return column * kColumnStep + kMargin;
  char prefix[kEnterWptColumns + 1] = {};
  // The width of the text before the column gives the x; `column` must not exceed 16, the size of
  // the prefix.
  std::memcpy(prefix, fd.lines[line], static_cast<size_t>(column));
  return kMargin + gfx::StringWidth(prefix, style);
}

// Draws a piece one character per column step. Each glyph is centred in its step: the glyphs of a
// proportional font are narrower than the step, and drawn from its left edge a heading such as
// "POSITION" would read unevenly.
void drawPiece(int line, int column, const char* text, int n, gfx::TextStyle* style, int drop = 0) {
  for (int i = 0; i < n && text[i]; ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    const int advance = gfx::DrawGlyph(nullptr, 0, 0, c, style, 0);  // measured, not drawn
    // A glyph 6 pixels wide is moved in by 2; one wider than the step starts at its left edge.
    const int inset = std::max(0, (kColumnStep - advance) / 2);
    gfx::DrawChar(fd.ctx, (column + i) * kColumnStep + kMargin + inset, lineY(line) + drop, c, style);
  }
}

int symbolOf(const db::WptEntryState& s) {
  switch (s.info.type) {
    case db::WPT_INTERSECTION: return s.info.value ? gfx::NAV_INTERSECTION_FLAGGED : gfx::NAV_INTERSECTION;
    case db::WPT_AIRPORT: return gfx::NAV_AIRPORT;
    case db::WPT_VOR: {
      uint8_t a[2] = {};
      db::dbReadAt(a, s.key + db::kVorAAt, 2);
      const uint16_t flags = static_cast<uint16_t>(a[0] | a[1] << 8);
      // Bit 0x4000 is tested first, so it wins when both bits are set. The bytes start as zero,
      // and a read that fills nothing gives the plain VOR symbol.
      return flags & 0x4000 ? gfx::NAV_VORTAC : flags & 0x2000 ? gfx::NAV_VOR_DME : gfx::NAV_VOR;
    }
    case db::WPT_NDB: return gfx::NAV_NDB;
    case db::WPT_USER: return gfx::NAV_USER;
    default: return gfx::NAV_NONE;
  }
}

}  // namespace

// ---------------------------------------------------------------- interfaces

void EnterWptInit() {
  // The flag is set just when registration succeeds, so a later call tries again after a failure
  // and does nothing after a success.
  if (!fd.readerRegistered) fd.readerRegistered = rt::AccessCommonData(rt::CD_GPS, kEnterWptReader, fd.gps.b) == 1;
}

void EnterWptStart(gfx::DrawContext* ctx, const db::WptRec* seed, int useSeed) {
  fd.ctx = ctx;
  while (!db::dbInitialised()) rt::osSleep(10);
  // The steps below need this order: the database is ready before the entry state is used, and the
  // GPS copy is fresh before a waypoint is looked up.
  db::WptEntryState& s = S();
  s.drawOn = 1;
  s.lastKey = 0;
  s.stuck = 0;
  // Knob keys do not read the GPS data again, so "nearest" is measured from the position taken
  // here.
  rt::GetCommonData(rt::CD_GPS, kEnterWptReader);
  if (useSeed && seed) {
    EnterWptLookup(seed->ident, seed->type, seed->lat, seed->lon);
  } else {
    // Without a seed, the record already selected is looked up like one. It is taken before the
    // field is reset, because it comes from the field the cursor was in.
    takeSelected(s.field < 0 ? 0 : s.field);
    s.field = 0;
    s.cursor = static_cast<int8_t>(db::WptCursorStart(0));
    s.listMode = 0;
    // A copy, because EnterWptLookup takes the identifier by pointer and rewrites s.info itself.
    const db::WptInfo info = s.info;
    EnterWptLookup(info.ident, info.type, info.lat, info.lon);
  }
  EnterWptDraw();
}

void EnterWptByValue(db::WptRec seed) { EnterWptLookup(seed.ident, seed.type, seed.lat, seed.lon); }

void EnterWptLookup(const char* ident, uint16_t type, db::Semicircles lat, db::Semicircles lon) {
  db::WptEntryState& s = S();
  char id[7] = {};
  // At most six characters are kept; a null identifier becomes an empty one.
  std::snprintf(id, sizeof id, "%s", ident ? ident : "");
  // With no active row there is nothing to select, so the default user waypoint is made and
  // replaces the request. If that fails too, the lookup goes on with the values given.
  if (s.rowsActive == 0) {
    db::WptRec made;
    if (defaultUserWaypoint(&made)) {
      std::snprintf(id, sizeof id, "%s", made.ident);
      type = db::WPT_USER;
      lat = made.lat;
      lon = made.lon;
      db::WptEntry();  // the user row is active now
    }
  }
  s.field = 0;
  s.listMode = 0;
  s.cursor = 0;
  db::DbKey found = 0;
  if (db::FindWptNear(id, type, lat, lon, &found)) {
    // Selected at the position of the record found, which may lie a little off the one asked.
    db::Semicircles la = 0, lo = 0;
    db::GetWptPos(&found, &la, &lo);
    // Field 0 comes first, and its success decides about the others: each further field is then
    // searched by its own text from the same record.
    if (db::SelectWptInIndex(id, type, 0, la, lo)) {
      const db::WptInfo info = s.info;
      const db::WptIndexRow* r = currentRow();
      for (int f = 1; r && f < r->fieldCount; ++f) {
        char text[db::kNameFieldLength + 1] = {};
        db::WptInfoPickText(f, text, &info);
        // A field whose text is empty or starts with a blank has nothing to search for and keeps
        // its selection.
        if (text[0] != ' ' && text[0] != 0) db::SelectWptInIndex(text, type, f, la, lo);
      }
    }
  }
  s.cursor = static_cast<int8_t>(db::WptCursorStart(0));
  // Also runs when nothing was found, so key and info match whatever field 0 has selected.
  takeSelected(0);
}

int EnterWptKey(uint32_t key) {
  db::WptEntryState& s = S();
  const bool drawOn = s.drawOn != 0;
  switch (key) {
    case KEY_SMALL_CCW:
    case KEY_SMALL_CW:
    case KEY_SMALL_CCW5:
    case KEY_SMALL_CW5: {
      const int d = key == KEY_SMALL_CW || key == KEY_SMALL_CW5 ? 1 : -1;
      // Fast small knob keys count as six steps. The fast large knob keys below move the cursor by
      // one, like the slow ones.
      const int n = key == KEY_SMALL_CCW5 || key == KEY_SMALL_CW5 ? 6 : 1;
      dial(d, n);
      break;
    }
    case KEY_LARGE_CW:
    case KEY_LARGE_CW5:
      // A new cursor place offers other characters, so the record of the last turn and the block
      // it may have caused are dropped.
      s.lastKey = 0;
      s.stuck = 0;
      cursorRight();
      break;
    case KEY_LARGE_CCW:
    case KEY_LARGE_CCW5:
      s.lastKey = 0;
      s.stuck = 0;
      cursorLeft();
      break;
    case KEY_CRSR:
      s.lastKey = 0;
      s.stuck = 0;
      s.listMode = s.listMode ? 0 : 1;
      break;
    default:
      rt::dbgTrace(1, "F000", kSource, __LINE__, "Unexpected Keypress: %02X", key);
      // An unknown key leaves the entry unchanged and does not redraw.
      return 0;
  }
  if (drawOn) EnterWptDraw();
  return 1;
}

void EnterWptResult(db::WptRec* out) {
  if (!out) return;
  const db::WptEntryState& s = S();
  *out = db::WptRec{};
  out->type = s.info.type;
  std::memcpy(out->ident, s.info.ident, sizeof out->ident);
  // Terminates the identifier whatever the six bytes before hold.
  out->ident[6] = 0;
  out->key = s.key;
  out->lat = s.info.lat;
  out->lon = s.info.lon;
}

void EnterWptNearest(db::DbKey slot) {
  db::WptEntryState& s = S();
  db::WptIndexRow* r = currentRow();
  if (!r || s.field < 0 || s.field >= r->fieldCount) return;
  db::WptIndexField& f = r->fields[s.field];
  // The scan relies on equal texts standing next to each other in the index. It runs forward from
  // `slot`, so equal entries before that slot are not considered.
  if (!db::WptFieldHasSlot(f, slot)) return;
  db::Semicircles lat = 0, lon = 0;
  EnterWptPosition(&lat, &lon);
  char text[db::kNameFieldLength + 1] = {}, other[db::kNameFieldLength + 1] = {};
  db::WptFieldText(db::WptSlotRecord(slot), s.field, text, nullptr);
  // Computed in 64 bits, so that an index near the top of the 32-bit range cannot wrap round.
  const uint64_t end = uint64_t(f.index) + f.indexBytes;
  uint32_t count = 0, best = UINT32_MAX;
  db::DbKey bestSlot = slot;
  for (uint64_t at = slot; at + 4 <= end; at += 4) {
    db::WptInfo info;
    db::WptFieldText(db::WptSlotRecord(static_cast<db::DbKey>(at)), s.field, other, &info);
    // The first different text ends the run; only the field's own length is compared.
    if (db::IdentCompare(text, other, f.length) != 0) break;
    ++count;
    uint32_t tenths = 0;
    uint16_t degrees = 0;
    db::DistBrgRounded(lat, lon, info.lat, info.lon, &tenths, &degrees);
    // On equal distances the earlier slot stays: with 520, 87 and 87 the second slot is chosen.
    if (tenths < best) {
      best = tenths;
      bestSlot = static_cast<db::DbKey>(at);
    }
  }
  f.selected = bestSlot;
  f.hasMore = count > 1 ? 1 : 0;
}

void EnterWptDraw() {
  db::WptEntryState& s = S();
  // The lines are rebuilt completely on each call, so shorter texts leave nothing of the previous
  // waypoint.
  for (auto& line : fd.lines) {
    std::memset(line, ' ', kEnterWptColumns);
    line[kEnterWptColumns] = 0;
  }
  const db::WptInfo& info = s.info;
  const db::WptIndexRow* r = currentRow();
  char label[9] = {};
  // In the ALL category the label stays "ALL", even when s.row points at the row of the record
  // found.
  const char* name = s.allList ? "ALL" : r ? r->label : "";
  std::memcpy(label, name, strnlen(name, sizeof label - 1));
  put(0, 0, info.ident, 6);
  put(0, kLabelColumn, label, 8);
  char latText[32] = {}, lonText[32] = {};
  char rwText[12] = {};
  int rwColumn = 0;
  if (info.type >= db::WPT_INTERSECTION && info.type <= db::WPT_NDB) {
    put(1, 0, info.text1, 16);
    put(2, 0, info.text2, 16);
    put(3, 0, info.table, 6);
    db::LatLonToText(info.lat, info.lon, latText, lonText);
    // The marker belongs to the field under the cursor, whose number is also its line. It is left
    // out on the row selector and when that line starts with a blank.
    if (r && s.field >= 0 && s.field < r->fieldCount && r->fields[s.field].hasMore && s.field < kEnterWptLines &&
        fd.lines[s.field][0] != ' ')
      put(3, 12, "dup", 3);
  } else if (info.type == db::WPT_USER) {
    db::UserWptText t;
    db::UserWptToText(&s.key, &t, 0);
    std::snprintf(latText, sizeof latText, "%s", t.latText);
    std::snprintf(lonText, sizeof lonText, "%s", t.lonText);
    put(1, 11, "Rwlen", 5);
    // Stays 0 when the runway text holds no number.
    int feet = 0;
    std::sscanf(t.runway, "%d", &feet);
    if (rt::SysModeAltUnits() == 1) {
      // Both forms end in column 15: six characters from column 10 in metres, seven from column 9
      // in feet. 3000 ft gives 914.4 + 0.5, cut to 914 m.
      std::snprintf(rwText, sizeof rwText, "%5dm", static_cast<int>(feet * 0.3048 + 0.5));
      rwColumn = 10;
    } else {
      std::snprintf(rwText, sizeof rwText, "%5dft", feet);
      rwColumn = 9;
    }
    put(2, rwColumn, rwText, static_cast<int>(std::strlen(rwText)));
  }
  put(4, 0, "POSITION", 8);
  put(5, 0, latText, 16);
  put(6, 0, lonText, 16);
  // The lines are filled even without a context, so EnterWptLine works before a page has supplied
  // one.
  if (!fd.ctx) return;

  gfx::DrawContext* ctx = fd.ctx;
  gfx::CtxClear(ctx, kBackground);
  gfx::TextStyle text;
  text.font = 5;
  text.colour = kTextColour;
  // Line 0: the identifier and the row label.
  drawPiece(0, 0, fd.lines[0], 6, &text);
  drawPiece(0, kLabelColumn, label, 8, &text);
  if (wholeLine(1)) {
    gfx::DrawString(ctx, kMargin, lineY(1), fd.lines[1], &text);
    gfx::DrawString(ctx, kMargin, lineY(2), fd.lines[2], &text);
  } else {
    drawPiece(1, 0, fd.lines[1], kEnterWptColumns, &text);
    drawPiece(2, 0, fd.lines[2], kEnterWptColumns, &text);
    if (rwColumn) drawPiece(2, rwColumn, rwText, static_cast<int>(std::strlen(rwText)), &text);
  }
  drawPiece(3, 0, fd.lines[3], kEnterWptColumns, &text);
  gfx::TextStyle heading;
  heading.font = 1;
  heading.colour = kAccentColour;
  drawPiece(4, 0, fd.lines[4], 8, &heading, kPositionLineDrop);
  gfx::TextStyle position;
  position.font = 2;
  position.colour = kTextColour;
  position.flags = gfx::TS_RIGHT_X;
  // Right edge of the sixteen columns, x = 164; both coordinates are aligned to it.
  const int right = kEnterWptColumns * kColumnStep + kMargin;
  gfx::DrawString(ctx, right, lineY(5), latText, &position);
  gfx::DrawString(ctx, right, lineY(6), lonText, &position);
  const int symbol = symbolOf(s);
  if (symbol != gfx::NAV_NONE) {
    gfx::SymbolBox box{};
    // Medium size, centred on x: between the identifier and the row label, above line 1.
    gfx::DrawNavSymbol(ctx, kSymbolX, kSymbolY, kAccentColour, symbol, 1, 1, &box);
  }
  // The cursor, drawn inverse.
  gfx::TextStyle inverse = text;
  // Copied from the text style, so the font is the same and the inverse characters cover those
  // already drawn. This must come after the lines themselves.
  inverse.flags = gfx::TS_BOX | gfx::TS_SPACE_DIGIT;
  if (s.field < 0) {
    drawPiece(0, kLabelColumn, label, static_cast<int>(std::strlen(label)), &inverse);
  } else if (s.field < kEnterWptLines) {
    const int line = s.field;
    if (s.listMode == 0) {
      if (s.cursor >= 0 && s.cursor < kEnterWptColumns) {
        // Measured with the style the line was drawn in, so the box lands on the character in a
        // proportional line too.
        gfx::DrawChar(ctx, columnX(line, s.cursor, &text), lineY(line),
                      static_cast<unsigned char>(fd.lines[line][s.cursor]), &inverse);
      }
    } else {
      // Limited to the line width, which is also what `part` can hold.
      const int n = std::min(fieldLength(s.field), kEnterWptColumns);
      if (wholeLine(line)) {
        char part[kEnterWptColumns + 1] = {};
        std::memcpy(part, fd.lines[line], static_cast<size_t>(n));
        gfx::DrawString(ctx, kMargin, lineY(line), part, &inverse);
      } else {
        drawPiece(line, 0, fd.lines[line], n, &inverse);
      }
    }
  }
}

const char* EnterWptLine(int r) { return r >= 0 && r < kEnterWptLines ? fd.lines[r] : nullptr; }

void EnterWptPosition(db::Semicircles* lat, db::Semicircles* lon) {
  if (lat) *lat = fd.gps.lat();
  if (lon) *lon = fd.gps.lon();
}

void EnterWptReset() {
  // Drops the context and the registration flag as well: EnterWptInit then registers again, and
  // EnterWptDraw just fills the lines until EnterWptStart supplies a context.
  fd = Field{};
  db::WptEntryReset();
}

}  // namespace ui
