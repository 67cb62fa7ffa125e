// Finding waypoints by text in the database's sorted search indexes.
//
// Each row of the identifier entry state stands for one category of the identifier index
// (db.h): airports, VORs, NDBs, intersections, the combined list and the user waypoints. A row
// has up to five search fields (0 identifier, 1 first name, 2 second name), each with an index:
// an array of u32 record DbKeys sorted by the field's text in identifier order (digits after
// letters). These routines find the first slot of a text, select a record in a row's fields and
// find a record again from its identifier and position; the identifier entry field (ui) and the
// pages that must find a waypoint again use them.
//
// The rows follow the identifier index: every routine brings them up to date first (the user
// category grows and shrinks with the user waypoints; a row whose list is empty drops out of the
// active rows). Nothing is found while the database has not been initialised.
//
// One entry state exists; it is used by whichever page holds the entry field, in that page's
// task only.
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "database/records.h"

namespace db {

constexpr int kWptRows = 10;
constexpr int kWptFields = 5;
constexpr uint8_t kNoRow = 255;
// Identifier and name compare lengths of the searches.
constexpr uint16_t kIdentFieldLength = 6;
constexpr uint16_t kNameFieldLength = 16;
// FindWptNear's radius, nautical miles.
constexpr float kFindNearRadiusNm = 0.0823f;

struct WptIndexField {
  uint32_t hasMore = 0;   // 1 when more than one record carries the selected text ("dup")
  uint16_t length = 0;    // compare and display length: the category's field width
  DbKey selected = 0;     // the index slot (a DbKey into the index array) of the selected record
  DbKey index = 0;        // DbKey of the field's sorted u32 DbKey array
  uint32_t indexBytes = 0;  // 4 per record
};

struct WptIndexRow {
  uint8_t type = 0;       // WptType of the row's records (16 the combined list, 30 user waypoints)
  char label[15] = {};    // the row's name; 8 characters are shown
  uint8_t fieldCount = 0;  // 1 to 5
  WptIndexField fields[kWptFields];
};

struct WptEntryState {
  DbKey key = 0;          // the waypoint shown
  WptInfo info;           // its unpacked record
  uint32_t allList = 0;   // 1 while the combined row is chosen
  uint8_t savedRow = 0;   // the combined row, to return to from a row found by a search
  uint32_t listMode = 0;  // 0 character entry, 1 list scrolling
  int8_t field = 0;       // current search field; -1 the row selector
  int8_t cursor = 0;      // character position in the field
  int8_t rowsTotal = 0;   // rows of the identifier index
  int8_t rowsActive = 0;  // rows in use (the user row drops out while it is empty)
  int8_t row = 0;         // current row
  WptIndexRow rows[kWptRows];
  uint32_t drawOn = 0;    // redraw after each key
  uint32_t stuck = 0;     // the last dialled character found no other record than before
  uint32_t lastKey = 0;   // slot found by the last dialled character
};

// The one entry state, its rows brought up to date with the identifier index.
WptEntryState& WptEntry();
// Brings the rows up to date: type, label, field count and widths, lists and their lengths from
// the identifier index; a selection outside its list goes back to the list's first slot; the
// current row is kept within the active rows.
void WptEntryRefreshRows();

// The record DbKey held in an index slot (0 when the slot does not lie in the image).
DbKey WptSlotRecord(DbKey slot);
// Whether a row's field has a slot: the selected slot lies in its list.
bool WptFieldHasSlot(const WptIndexField& f, DbKey slot);
// The identifier field starts after the '#' on the user row (not reached through the combined
// row): 1 there, else 0.
int WptCursorStart(int field);

// The text of a record's search field (field 0 identifier, 6 characters; 1 first name and 2
// second name, 16 characters; any other field length 0) into text (17 bytes), with the record
// unpacked into info (may be null). Returns the length.
uint16_t WptFieldText(DbKey key, int field, char* text, WptInfo* info);

// The first index slot whose record's field text starts with text (compared over length
// characters, at most the field's own length). Row choice: with the combined row chosen, a text
// beginning with '#' is searched among the user waypoints and any other in the last combined
// row; otherwise (and when that finds no row) the first active row of the type. 1 with the row
// and slot; 0 with row kNoRow when no row has that type, 0 when the field is out of range or the
// text is not found.
int IdentSearchIndex(uint16_t type, const char* text, uint16_t length, int field, uint8_t* row, DbKey* slot);

// Selects, in the current entry state, the record of that type, text (in field `field`) and
// exact position: the current row becomes the row found, the field's selected slot and the
// state's info are set (a later equal record replaces an earlier). 0 when there is none.
int SelectWptInIndex(const char* text, uint16_t type, int field, Semicircles lat, Semicircles lon);

// Selects, in the given field's index, the slot that holds key, found by info's text of that
// field, and copies its record into the state's info. 0 for a blank text or when not found.
int SyncFieldSelection(int field, DbKey key, const WptInfo* info);

// The record of that type and identifier lying within kFindNearRadiusNm of the position (the
// first such in index order): 1 and *key, else 0.
int FindWptNear(const char* ident, uint16_t type, Semicircles lat, Semicircles lon, DbKey* key);

// Back to power-on state.
void WptEntryReset();

}  // namespace db
