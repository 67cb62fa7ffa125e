// The user waypoint page's operations: moving one waypoint between the page's ten text fields
// (UwptFields), the text form UserWptText and the user waypoint database; position from a
// reference waypoint, radial and distance, or radial and distance from a position; keeping the
// identifier-entry field on the user row; and offering every local change to a cross-linked
// second unit (UwptSync), while the second unit's changes are applied without being echoed.
//
// Fields hold text; an underscore marks an empty character position and reads as '0' in
// numbers. Runway length and elevation are shown in metres when the altitude unit is 1, else in
// feet; distances in nm, statute miles or km by the distance unit (0, 1, 2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/records.h"
#include "database/userdb.h"

namespace db {

// The page's record of ten terminated text fields (464 bytes).
struct UwptFields {
  char ident[42] = {};    // '#' and the identifier (6 characters)
  char lat[42] = {};      // latitude text (10)
  char lon[42] = {};      // longitude text (10)
  char ref[42] = {};      // reference waypoint identifier (6)
  char dist[42] = {};     // distance from the reference (6), empty "____._"
  char radial[43] = {};   // magnetic radial from the reference (3), empty "___"
  char comment[42] = {};  // (6)
  char freq[43] = {};     // "%6.3f" (7)
  char runway[42] = {};   // right-aligned (5), empty "_____"
  char elev[84] = {};     // right-aligned, '-' first when negative (6), empty "______"
};
static_assert(sizeof(UwptFields) == 464, "UwptFields is 464 bytes");

// Field lengths (characters before the terminator).
constexpr int kUwptIdentLen = 6, kUwptLatLen = 10, kUwptLonLen = 10, kUwptRefLen = 6, kUwptDistLen = 6,
              kUwptRadialLen = 3, kUwptCommentLen = 6, kUwptFreqLen = 7, kUwptRunwayLen = 5, kUwptElevLen = 6;

// ---------------------------------------------------------------- database operations
// Status of UserWptStore; a stored local waypoint is sent as UwptSync operation 0. *pKey (when
// given) receives the key.
int UwptCreate(UwptFields fields, int replace, int fromRemote, DbKey* pKey = nullptr);
// Sends UwptSync operation 1 with the slot's current record (when key addresses a slot) and
// operation 0 with the new one, then returns the status of UserWptUpdate.
int UwptModify(DbKey* pKey, UwptFields fields, int replace);
// Offers the deletion (unless fromRemote), deletes, and sends the identifier-entry field back to
// its first row when the table is then empty.
void UwptDelete(DbKey key, int fromRemote);
// A record received from the second unit: stored with replace / deleted by identifier, no echo.
// A record that is not a used user waypoint with a printable identifier is refused (-1).
int UwptCreateRemote(const UserWptRec* rec);
int UwptDeleteRemote(const UserWptRec* rec);
// The cross-link process's signals 269 (add) and 270 (delete), `size` bytes with the header and
// the record at byte 14: 1 when applied, 0 when the message is not one of them, too short or
// refused.
int UwptRemoteMessage(uint32_t signal, const uint8_t* msg, std::size_t size);

// ---------------------------------------------------------------- fields
void UwptLoadFields(DbKey key, UwptFields* fields);
void UwptRecToFields(const UserWptText* text, UwptFields* fields);
// The fields' text form (runway length and elevation in feet).
void UwptFieldsToText(const UwptFields* fields, UserWptText* text);
void UwptTermFields(UwptFields* fields);
// fromRadial: latitude and longitude from the reference, radial and distance; else radial,
// distance and the reference identifier from the position.
void UwptCalcRefFields(const WptRec* ref, UwptFields* fields, int fromRadial);
// LatLonToText, each text cut to 10 characters (11 bytes each): the longitude text's length.
int UwptFormatLatLon(Semicircles lat, Semicircles lon, char* latText, char* lonText);

// ---------------------------------------------------------------- identifier-entry field
// After a change: with user waypoints, the entry field's current row becomes the user row (the
// last one), its first waypoint in identifier order is shown and the selection mark is set to 1;
// without any, when the mark is set, the first row is chosen and the mark cleared.
void UwptRefreshSelection();
void UwptSetPageState(int n);  // the mark := n - 1
// The entry field's cursor where the page's list has its own: on the identifier at position pos
// (1-based, the '#' at 1), dialling characters while the page's cursor is on, scrolling the list
// while it is off. A cursor put somewhere new may dial again (a character that found nothing new
// at the old place no longer holds the knob).
void UwptSetEntryCursor(int pos, int cursorOn);
int32_t UwptSelectionMark();
// Clears the page flags of the identifier-entry field through a hook that the composition root
// fills (the flags belong to the field's owner; null: nothing to clear).
void UwptClearPageFlags();
extern void (*UwptClearFlagsHook)();

// ---------------------------------------------------------------- text helpers
// A copy of the text with '_' read as '0', as "%d"; 0 when there is no text or no number.
int FieldTextToInt(const char* text);
// before = the first pos characters, at = the character at pos, after = the rest behind it (each
// terminated; before holds pos + 1 bytes, at 2, after the text's length + 1).
void SplitAtCursor(const char* text, int pos, char* before, char* at, char* after);

// Power-on state: no reference, mark 0 (the hook is kept).
void UwptReset();

}  // namespace db
