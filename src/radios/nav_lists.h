// The NAV page's lists and records: the recent list kept in NAV_RECENT_LIST, the user NAV list
// ("C:\USER\NAV"), the VOR test log ("C:\USER\TESTLOG"), and the frequency steps and radial of the
// VOR window. Pure routines on the page's data; the process (p_nav.*) reads and writes the store.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radio {

// NAV frequencies, Hz.
constexpr uint32_t kNavLowHz = 108000000u;
constexpr uint32_t kNavHighHz = 117950000u;

// ---------------------------------------------------------------- recent list (element 39)
constexpr int kNavRecentCount = 8;
constexpr size_t kNavRecentBytes = 16;
// The list read from the element's 16 bytes (each entry the stored form, low byte first):
// accepted when every entry is a channel of 108.000 to 117.999 MHz, else the defaults 108.00,
// 109.00 ... 115.00. Returns true when the stored list was accepted.
bool NavRecentLoad(const uint8_t raw[kNavRecentBytes], uint16_t list[kNavRecentCount]);
void NavRecentStore(const uint16_t list[kNavRecentCount], uint8_t raw[kNavRecentBytes]);
// Moves `stored` to the top: entries above it move down one place; one not in the list pushes
// every entry down and the last drops out.
void NavRecentPromote(uint16_t list[kNavRecentCount], uint16_t stored);

// A NAV channel: 108.00 to 117.95 MHz on a 50 kHz step.
bool NavFreqValid(uint32_t hz);

// ---------------------------------------------------------------- knob steps and radials
// The standby frequency stepped by whole MHz, kept inside 108.00 to 117.95 MHz (a result above
// loses 10 MHz, one below gains 10 MHz).
uint32_t NavStepMhz(uint32_t hz, int mhz);
// The standby frequency stepped by kHz with the MHz part kept.
uint32_t NavStepKhz(uint32_t hz, int32_t khz);
// The radial to the station in tenths from the radial from it (1801 and above lose 1800, the rest
// gain 1800; 3600 counts as 0).
uint16_t NavRadialTo(uint16_t fromTenths);

// ---------------------------------------------------------------- user NAV list
constexpr int kNavUserRows = 25;
constexpr size_t kNavUserRowBytes = 15;
constexpr size_t kNavUserRecordBytes = 377;
struct NavUserRow {
  char name[7];  // six characters and end of text
  char freq[7];  // "108.05" and end of text
};
struct NavUserList {
  uint16_t count = 0;
  NavUserRow rows[kNavUserRows]{};
};
// The list of a record; a count above 25 gives an empty list (false).
bool NavUserListDecode(const uint8_t record[kNavUserRecordBytes], NavUserList* list);
void NavUserListEncode(const NavUserList& list, uint8_t record[kNavUserRecordBytes]);
// Inserts a row before the first whose name compares greater over six characters; the index, or
// -1 when the list is full.
int NavUserListInsert(NavUserList* list, const char* name, const char* freq);
// Removes row i; false when there is no such row.
bool NavUserListDelete(NavUserList* list, int i);
// Frequency text "ddd.dd" in the channel editor: one step of group 0 (the first two digits, 10
// and 11), 1 (the MHz units digit), 2 (the 100 kHz digit) or 3 (the last digit, 0 or 5). Each
// group wraps on its own, so the text may name no channel (108.00 down in group 1 is 107.00).
void NavFreqDigitStep(char text[7], int group, bool up);

// ---------------------------------------------------------------- VOR test log
constexpr size_t kNavTestLogBytes = 91;
constexpr size_t kNavTestLogText = 42;
struct NavTestLog {
  uint8_t month = 1;  // 1..12
  uint8_t day = 1;
  uint16_t year = 2000;
  uint8_t type = 0;   // 0 "Ground", 1 "Air", 2 "Differential"
  int16_t bearingError = 0;
  char name[kNavTestLogText]{};
  char location[kNavTestLogText]{};
};
// The log of a record; false (log untouched) when the record names no month 1..12 or no check
// type 0..2: such a record is damaged.
bool NavTestLogDecode(const uint8_t record[kNavTestLogBytes], NavTestLog* log);
void NavTestLogEncode(const NavTestLog& log, uint8_t record[kNavTestLogBytes]);
// "Ground", "Air", "Differential" ("" for another value).
const char* NavTestTypeText(uint8_t type);
// The test log's editor: the items in the order the page steps through them, and one step of an
// item's value. The texts step their character `charPos` (blank, 0-9, A-Z); the day keeps to the
// days of the month, and a change of month or year pulls a day past the month's end back to it.
enum NavTestLogItem : int {
  NTL_MONTH, NTL_DAY, NTL_YEAR, NTL_TYPE, NTL_LOCATION, NTL_BEARING, NTL_NAME, NTL_ITEMS
};
constexpr int kNavTestLogEditChars = 20;  // characters of a text that the editor reaches
constexpr int kNavTestLogYearFirst = 2000, kNavTestLogYearLast = 2099;
constexpr int kNavTestLogBearingLimit = 180;
void NavTestLogStep(NavTestLog* log, int item, int charPos, bool up);
// The editor's cursor runs through month, day, year, type, each character of the location,
// the bearing error and each character of the name: position `pos` of kNavTestLogPositions as
// item and character (0 for the items that are no text).
constexpr int kNavTestLogPositions = 5 + 2 * kNavTestLogEditChars;
void NavTestLogPosition(int pos, int* item, int* charPos);
// The texts without their trailing blanks, as the log is kept.
void NavTestLogTrim(NavTestLog* log);

// "JAN" ... "DEC" for month 1..12 into a 42-byte buffer ("" for another month).
void MonthName(int unused1, int unused2, int month, char* buffer);

}  // namespace radio
