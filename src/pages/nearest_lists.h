// The list side of the nearest pages: the reference position (the present position or a chosen
// waypoint), the nearest list of one waypoint type built with the database's nearest search, each
// entry's texts and frequency, distance and bearing from the reference, the drawing of the rows,
// and the runway limits that the nearest-airport search applies (settings element 53).
//
// Everything runs on the nearest page's task; one page uses the module at a time.
#pragma once

#include <cstdint>

#include "database/nearest.h"
#include "database/records.h"
#include "graphics/context.h"

namespace pages {

// Common data reader number of the module (items 0 and 14).
constexpr uint32_t kNrstReader = 13;
// Every list is searched within this range and holds at most this many entries.
constexpr uint32_t kNrstRangeNm = 600;
constexpr uint32_t kNrstListMax = 20;

// List types (WptType).
enum NrstListType : uint32_t {
  NRST_INT = 1, NRST_APT = 2, NRST_VOR = 3, NRST_NDB = 4, NRST_AIRSPACE = 6, NRST_ARTCC = 9, NRST_FSS = 10,
  NRST_USER = 30,
};

// One entry of the list.
struct NrstListEntry {
  db::NrstEntry found{};      // key, position (distance of the search)
  char ident[8] = {};         // identifier (types 1-4, 30)
  char name[31] = {};         // facility or airspace name (types 6, 9, 10)
  char second[31] = {};       // second text (types 9, 10), airspace limits (6)
  char freq[9] = {};          // shown frequency text ("" when none)
  char label[7] = {};         // airport frequency use, user waypoint label
  uint32_t airspace = 0;      // airspace number (type 6)
  uint8_t freqCount = 0;      // frequencies of a type-9/10 entry
  char freqs[db::kEcomMaxFreqs][8] = {};
  uint16_t freqIndex = 1;     // 1-based index of the shown one (types 9, 10)
  int32_t distance = 0;       // tenths of the display distance unit
  uint32_t distanceNmTenths = 0;
  int16_t trueBearing = 0;    // whole degrees
  int16_t variation = 0;
  uint32_t variationValid = 0;
  uint32_t magBearing = 0;
};

// The runway limits as the page edits them.
struct RwyLimits {
  uint8_t surface = 0;   // 0 "Hard", 1 "Hard/Soft", 2 "Hard/Soft/Water"
  uint8_t lighting = 1;  // 0 "Not required", 1 "Required"
  uint32_t length = 0;   // feet, 0 "All length", else a multiple of 500 up to 9500
};
constexpr uint32_t kRwyLengthStep = 500, kRwyLengthMax = 9500;

// Remembers the list context; registers as reader 13 of items 0 and 14.
void NrstListInit(gfx::DrawContext* ctx);
// Reads items 0 and 14: true when the GPS data item holds a valid position.
bool NrstPosValid();
// The database-valid flag.
bool NrstDbValid();
// flag 1: the waypoint becomes the reference; flag 0: the present position.
void NrstSetReference(db::WptRec wpt, int flag);
// Builds the list of that type around the reference; returns the count.
uint32_t NrstUpdateList(uint32_t type);
// Distance, bearings and variation of every entry; returns 1.
int NrstComputeDistBrg(uint32_t type);
// Draws the rows from entry `first` with the cursor on screen row `row`; the cursor row's
// frequency text goes to freqOut (at least 42 bytes, empty when none). Returns the absolute index
// of the cursor row.
uint32_t NrstDrawList(uint32_t type, uint32_t first, uint32_t row, char* freqOut);
// Steps the shown frequency of a type-9/10 entry up or down, within its frequencies.
void NrstStepEcomFreq(uint32_t index, int up);
// The WptRec of an entry (all zero for types other than 1, 2, 3, 4 and 30).
void NrstEntryWptRec(db::WptRec* out, uint32_t type, uint32_t index);
void NrstRefIdentText(db::WptRec wpt, char* out);
// "All length" for 0, else "%d".
void NrstLengthText(uint32_t length, char* out);

// Loads element 53 and mends what does not fit (surface 0..2, lighting 0..1, length a multiple
// of 500 up to 9500); a failed read writes the start values. The database's nearest-airport
// search takes the result.
void NrstLoadRwyLimits();
RwyLimits NrstGetRwyLimits();
// Stores element 53, hands the limits to the nearest-airport search and has the map's scans
// rebuilt (through the hook).
void NrstSaveRwyLimits(uint8_t surface, uint8_t lighting, uint32_t length);
// Filled by the composition root: the map's scans are rebuilt (a user waypoint or a nearest
// setting changed). Null: nothing to rebuild.
extern void (*NrstInvalidateScansHook)();

// What the module holds (for the page and the tests).
uint32_t NrstListCount();
const NrstListEntry* NrstListAt(uint32_t index);
bool NrstReferenceIsPpos();
// Rows a screen for a type: 3 for 6, 9, 10; else 4.
uint32_t NrstRowsPerScreen(uint32_t type);

// Back to power-on state.
void NrstListReset();

}  // namespace pages
