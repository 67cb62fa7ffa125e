/*
 * Converts the recent list, user channel list and VOR test log between their fixed byte layouts
 * and working structs, and steps the values that the page edits. Data is loaded or decoded,
 * changed in place by the insert, delete, promote and step routines, then stored or encoded at the
 * same offsets. The caller owns all of the data and nothing is kept between calls. For the test
 * log, NavTestLogPosition turns a cursor position into the item and character that NavTestLogStep
 * expects.
 */
#include "radios/nav_lists.h"

#include <cstdio>
#include <cstring>

#include "database/geometry.h"
#include "radios/radio_sentences.h"
#include "ui/menu.h"
#include "runtime/sdl.h"

namespace radio {

namespace {
constexpr uint32_t kHzPerMHz = 1000000u;
constexpr uint32_t kNavSpanHz = 10 * kHzPerMHz;

// Copies a record field that may lack a terminator, cutting it to size - 1 characters so that the
// result has one.
void copyText(char* out, size_t size, const uint8_t* from, size_t length) {
  const size_t n = length < size - 1 ? length : size - 1;
  std::memcpy(out, from, n);
  out[n] = 0;
  out[strnlen(out, n)] = 0;
}
}  // namespace

// The list is filled while it is checked, so one entry out of range replaces all eight with the
// defaults.
bool NavRecentLoad(const uint8_t raw[kNavRecentBytes], uint16_t list[kNavRecentCount]) {
  bool good = true;
  for (int i = 0; i < kNavRecentCount; ++i) {
    list[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    const uint32_t hz = StoredFreqHz(list[i]);
    if (hz < kNavLowHz || hz >= 118 * kHzPerMHz) good = false;
  }
  if (good) return true;
  for (int i = 0; i < kNavRecentCount; ++i) list[i] = StoredFreqFromHz(kNavLowHz + static_cast<uint32_t>(i) * kHzPerMHz);
  return false;
}

void NavRecentStore(const uint16_t list[kNavRecentCount], uint8_t raw[kNavRecentBytes]) {
  for (int i = 0; i < kNavRecentCount; ++i) rt::wrU16(raw, static_cast<uint32_t>(2 * i), list[i]);
}

void NavRecentPromote(uint16_t list[kNavRecentCount], uint16_t stored) {
  // A value not in the list counts as sitting in the last place, so the same shift serves both
  // cases and overwrites the last entry. With the value at index 2, A B C becomes C A B and the
  // rest stay.
  int at = kNavRecentCount - 1;
  for (int i = 0; i < kNavRecentCount; ++i)
    if (list[i] == stored) {
      at = i;
      break;
    }
  for (int i = at; i > 0; --i) list[i] = list[i - 1];
  list[0] = stored;
}

bool NavFreqValid(uint32_t hz) { return hz >= kNavLowHz && hz <= kNavHighHz && hz % 50000u == 0; }

uint32_t NavStepMhz(uint32_t hz, int mhz) {
  // Signed 64-bit arithmetic lets a step go below the band before it is wrapped: 108.00 down 1 is
  // 107.00, then 117.00; 117.95 up 1 is 118.95, then 108.95.
  int64_t r = static_cast<int64_t>(hz) + static_cast<int64_t>(mhz) * kHzPerMHz;
  while (r > kNavHighHz) r -= kNavSpanHz;
  while (r < kNavLowHz) r += kNavSpanHz;
  return static_cast<uint32_t>(r);
}

uint32_t NavStepKhz(uint32_t hz, int32_t khz) {
  return static_cast<uint32_t>(static_cast<int64_t>(hz) + KhzStepWrap(hz, khz * 1000));
}

// Tenths of a degree: 900 gives 2700, 1801 gives 1, and 1800 gives 3600, which the last modulo
// turns into 0.
uint16_t NavRadialTo(uint16_t fromTenths) {
  const uint16_t from = static_cast<uint16_t>(fromTenths % 3600u);
  return static_cast<uint16_t>(from >= 1801 ? from - 1800 : (from + 1800) % 3600);
}

// The list is emptied before the count is checked. Rows are 15 bytes from offset 2, with six name
// characters at 0 and six frequency characters at 7, so row 1 starts at 17 and 25 rows end at 377.
bool NavUserListDecode(const uint8_t record[kNavUserRecordBytes], NavUserList* list) {
  *list = NavUserList{};
  const uint16_t count = rt::rdU16(record, 0);
  if (count > kNavUserRows) return false;
  list->count = count;
  for (int i = 0; i < count; ++i) {
    const uint8_t* row = record + 2 + kNavUserRowBytes * static_cast<size_t>(i);
    copyText(list->rows[i].name, sizeof list->rows[i].name, row, 6);
    copyText(list->rows[i].freq, sizeof list->rows[i].freq, row + 7, 6);
  }
  return true;
}

void NavUserListEncode(const NavUserList& list, uint8_t record[kNavUserRecordBytes]) {
  // The cleared record supplies the zero after each six-character text and the row bytes that no
  // field fills.
  std::memset(record, 0, kNavUserRecordBytes);
  rt::wrU16(record, 0, list.count);
  for (int i = 0; i < list.count && i < kNavUserRows; ++i) {
    uint8_t* row = record + 2 + kNavUserRowBytes * static_cast<size_t>(i);
    std::memcpy(row, list.rows[i].name, strnlen(list.rows[i].name, 6));
    std::memcpy(row + 7, list.rows[i].freq, strnlen(list.rows[i].freq, 6));
  }
}

// Depends on the rows already being in name order. An equal name goes after those present. `name`
// and `freq` must not point into the list, because rows are moved and the new one blanked before
// they are read.
int NavUserListInsert(NavUserList* list, const char* name, const char* freq) {
  if (list->count >= kNavUserRows) return -1;
  int at = 0;
  while (at < list->count && std::strncmp(list->rows[at].name, name, 6) <= 0) ++at;
  for (int i = list->count; i > at; --i) list->rows[i] = list->rows[i - 1];
  NavUserRow& r = list->rows[at];
  r = NavUserRow{};
  std::snprintf(r.name, sizeof r.name, "%.6s", name);
  std::snprintf(r.freq, sizeof r.freq, "%.6s", freq);
  ++list->count;
  return at;
}

bool NavUserListDelete(NavUserList* list, int i) {
  if (i < 0 || i >= list->count) return false;
  for (int k = i; k + 1 < list->count; ++k) list->rows[k] = list->rows[k + 1];
  --list->count;
  // Blanks the freed slot, so no old text stays beyond the count.
  list->rows[list->count] = NavUserRow{};
  return true;
}

void NavFreqDigitStep(char text[7], int group, bool up) {
  auto cycle = [up](char& c, char low, char high, int step) {
    // Stepping down adds span - step instead of subtracting, which keeps the remainder from going
    // negative: '0' down is (0 + 9) % 10, so '9'.
    const int span = high - low + step;
    c = static_cast<char>(low + ((c - low) + (up ? step : span - step)) % span);
  };
  switch (group) {
    // With just two values, up and down are the same toggle; the last digit in group 3 works
    // alike.
    case 0: {
      const bool ten = text[1] == '0';
      text[0] = '1';
      text[1] = ten ? '1' : '0';
      break;
    }
    case 1: cycle(text[2], '0', '9', 1); break;
    case 2: cycle(text[4], '0', '9', 1); break;
    case 3: text[5] = text[5] == '0' ? '5' : '0'; break;
    default: break;
  }
}

bool NavTestLogDecode(const uint8_t record[kNavTestLogBytes], NavTestLog* log) {
  // Checked before anything is written, which leaves the caller's log as it was on failure. Day
  // and year are taken unchecked.
  if (record[0] < 1 || record[0] > 12 || record[4] > 2) return false;
  log->month = record[0];
  log->day = record[1];
  log->year = rt::rdU16(record, 2);
  log->type = record[4];
  log->bearingError = static_cast<int16_t>(rt::rdU16(record, 5));
  copyText(log->name, sizeof log->name, record + 7, kNavTestLogText);
  copyText(log->location, sizeof log->location, record + 49, kNavTestLogText);
  return true;
}

void NavTestLogEncode(const NavTestLog& log, uint8_t record[kNavTestLogBytes]) {
  std::memset(record, 0, kNavTestLogBytes);
  record[0] = log.month;
  record[1] = log.day;
  rt::wrU16(record, 2, log.year);
  record[4] = log.type;
  rt::wrU16(record, 5, static_cast<uint16_t>(log.bearingError));
  // At most 41 characters are written, so the last byte of each 42-byte text field stays zero.
  std::memcpy(record + 7, log.name, strnlen(log.name, kNavTestLogText - 1));
  std::memcpy(record + 49, log.location, strnlen(log.location, kNavTestLogText - 1));
}

const char* NavTestTypeText(uint8_t type) {
  static const char* const kTypes[] = {"Ground", "Air", "Differential"};
  return type < 3 ? kTypes[type] : "";
}

// Values wrap at both ends, so a bearing error of 180 goes up to -180. Only month and year reach
// the clamp at the end: 31 January stepped to February 2001 becomes the 28th.
void NavTestLogStep(NavTestLog* log, int item, int charPos, bool up) {
  const int d = up ? 1 : -1;
  auto wrap = [](int v, int low, int high) { return v < low ? high : v > high ? low : v; };
  switch (item) {
    case NTL_MONTH: log->month = static_cast<uint8_t>(wrap(log->month + d, 1, 12)); break;
    case NTL_DAY: {
      uint8_t days = 31;
      db::GetDaysInMonth(0, 0, log->month, log->year, &days);
      log->day = static_cast<uint8_t>(wrap(log->day + d, 1, days));
      return;
    }
    case NTL_YEAR:
      log->year = static_cast<uint16_t>(wrap(log->year + d, kNavTestLogYearFirst, kNavTestLogYearLast));
      break;
    case NTL_TYPE: log->type = static_cast<uint8_t>(wrap(log->type + d, 0, 2)); return;
    case NTL_BEARING:
      log->bearingError =
          static_cast<int16_t>(wrap(log->bearingError + d, -kNavTestLogBearingLimit, kNavTestLogBearingLimit));
      return;
    case NTL_LOCATION:
    case NTL_NAME:
      if (charPos >= 0 && charPos < kNavTestLogEditChars)
        ui::EditCycleChar(charPos, up ? 0 : 1, 0, item == NTL_NAME ? log->name : log->location);
      return;
    default: return;
  }
  db::ClampDayOfMonth(&log->day, log->month, log->year);
}

void NavTestLogPosition(int pos, int* item, int* charPos) {
  *charPos = 0;
  // The first four positions equal their enum values, so the enum order matters. Location takes 4
  // to 23, bearing 24 and name 25 to 44; position 30 is name character 5. Positions outside are
  // held at the month or the last name character.
  if (pos < NTL_LOCATION) {
    *item = pos < 0 ? NTL_MONTH : pos;
  } else if (pos < NTL_LOCATION + kNavTestLogEditChars) {
    *item = NTL_LOCATION;
    *charPos = pos - NTL_LOCATION;
  } else if (pos == NTL_LOCATION + kNavTestLogEditChars) {
    *item = NTL_BEARING;
  } else {
    *item = NTL_NAME;
    const int c = pos - NTL_LOCATION - kNavTestLogEditChars - 1;
    *charPos = c < kNavTestLogEditChars ? c : kNavTestLogEditChars - 1;
  }
}

// A text of nothing but blanks becomes empty.
void NavTestLogTrim(NavTestLog* log) {
  for (char* t : {log->name, log->location}) {
    size_t n = strnlen(t, kNavTestLogText - 1);
    t[n] = 0;
    while (n > 0 && t[n - 1] == ' ') t[--n] = 0;
  }
}

void MonthName(int, int, int month, char* buffer) {
  static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // The limit is the buffer size the caller has to provide, however short the name.
  std::snprintf(buffer, 42, "%s", month >= 1 && month <= 12 ? kMonths[month - 1] : "");
}

}  // namespace radio
