/*
 * Converts the edit fields of a waypoint page to database texts and back, and passes local changes
 * on to a cross-linked unit. Local create, modify and delete change the table through the user
 * database and send the packed records concerned. Received records end in the same create and
 * delete functions with sending switched off, so a change does not echo between the units. A
 * reference calculation derives position from radial and distance or the reverse, and the
 * remaining functions keep the shared identifier-entry state in step with the table.
 */
#include "database/userwpt_ops.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/ident_search.h"
#include "database/magvar.h"
#include "runtime/sysmode.h"

namespace db {

// Null until a function is installed; UwptClearPageFlags does nothing in that case.
void (*UwptClearFlagsHook)() = nullptr;

namespace {

constexpr double kFeetPerMetre = 0.3048;  // metres per foot, as the conversions use it
constexpr double kStatutePerNm = 1.150779356061;
constexpr double kKmPerNm = 1.852;
constexpr double kNmPerRadian = 3437.746770784939;

char reference[kUwptRefLen + 1] = {};
// Nonzero after a user waypoint has been selected; it lets UwptRefreshSelection reset the row once
// when the table becomes empty, instead of on each call.
int32_t selectionMark = 0;

// Copies at most len characters of src (up to its end) and terminates at len.
void setField(char* dst, const char* src, int len) {
  const std::size_t n = strnlen(src, static_cast<std::size_t>(len));
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, static_cast<std::size_t>(len) + 1 - n);
}

int truncToInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// A field's value with '_' read as '0', as "%f".
double fieldDouble(const char* text, int len) {
  std::string s(text, strnlen(text, static_cast<std::size_t>(len)));
  std::replace(s.begin(), s.end(), '_', '0');
  const double v = std::strtod(s.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}

// |value| right-aligned in width characters over underscores; '-' in the first position when
// the value is negative and withSign is set. Digits that do not fit are cut at the left.
void rightAligned(char* dst, int width, int64_t value, bool withSign) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value < 0 ? -value : value));
  std::memset(dst, '_', static_cast<std::size_t>(width));
  const int n = static_cast<int>(std::strlen(digits));
  const int take = std::min(n, width);
  std::memcpy(dst + width - take, digits + n - take, static_cast<std::size_t>(take));
  if (withSign && value < 0) dst[0] = '-';
  dst[width] = 0;
}

Semicircles degToSemis(double deg) {
  const double s = deg * kSemicirclesPerDeg;
  // Going through 64 bits and then unsigned makes a longitude beyond 180 degrees wrap to its
  // negative counterpart, because 2^32 semicircles are a full turn; a direct cast to 32 bits would
  // be undefined there.
  const int64_t v = std::isfinite(s) ? static_cast<int64_t>(std::clamp(s, -4e9, 4e9)) : 0;
  return static_cast<Semicircles>(static_cast<uint32_t>(v));
}

}  // namespace

// ================================================================ text helpers

int FieldTextToInt(const char* text) {
  if (!text) return 0;
  std::string s(text);
  std::replace(s.begin(), s.end(), '_', '0');
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return 0;
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// "KJFK" at position 1 splits into "K", "J" and "FK". A negative position counts as 0, and one
// past the end puts the whole text in before and leaves the other two empty.
void SplitAtCursor(const char* text, int pos, char* before, char* at, char* after) {
  const std::size_t len = text ? std::strlen(text) : 0;
  const std::size_t p = std::min<std::size_t>(pos < 0 ? 0 : static_cast<std::size_t>(pos), len);
  if (before) {
    if (p) std::memcpy(before, text, p);
    before[p] = 0;
  }
  if (at) {
    at[0] = p < len ? text[p] : 0;
    at[1] = 0;
  }
  if (after) {
    const std::size_t from = std::min(p + 1, len);
    std::memcpy(after, text + from, len - from);
    after[len - from] = 0;
  }
}

// The caller's buffers need one byte more than kUwptLatLen and kUwptLonLen. The result is the
// length of the longitude text after cutting.
int UwptFormatLatLon(Semicircles lat, Semicircles lon, char* latText, char* lonText) {
  char la[kLatLonFieldSize] = {}, lo[kLatLonFieldSize] = {};
  LatLonToText(lat, lon, la, lo);
  setField(latText, la, kUwptLatLen);
  setField(lonText, lo, kUwptLonLen);
  return static_cast<int>(std::strlen(lonText));
}

// ================================================================ fields and text

void UwptTermFields(UwptFields* f) {
  if (!f) return;
  f->ident[kUwptIdentLen] = 0;
  f->lat[kUwptLatLen] = 0;
  f->lon[kUwptLonLen] = 0;
  f->ref[kUwptRefLen] = 0;
  f->dist[kUwptDistLen] = 0;
  f->radial[kUwptRadialLen] = 0;
  f->comment[kUwptCommentLen] = 0;
  f->freq[kUwptFreqLen] = 0;
  f->runway[kUwptRunwayLen] = 0;
  f->elev[kUwptElevLen] = 0;
}

// Neither pointer may be null. Reference, distance and radial are not carried over, as a stored
// waypoint has only its position.
void UwptFieldsToText(const UwptFields* f, UserWptText* t) {
  *t = UserWptText{};
  setField(t->ident, f->ident, kUwptIdentLen);
  for (std::size_t i = std::strlen(t->ident); i < kUwptIdentLen; ++i) t->ident[i] = ' ';
  setField(t->latText, f->lat, kUwptLatLen);
  setField(t->lonText, f->lon, kUwptLonLen);
  LatLonTextToSemis(t->latText, t->lonText, &t->lat, &t->lon);
  setField(t->comment, f->comment, kUwptCommentLen);
  setField(t->freq, f->freq, kUwptFreqLen);
  const bool metric = rt::SysModeAltUnits() == 1;
  auto toFeet = [metric](const char* field, int len) {
    char copy[16];
    setField(copy, field, len);
    const int v = FieldTextToInt(copy);
    // The database holds feet: 1000 metres is 3280.84 feet, and with the added half it truncates
    // to 3281.
    return metric ? truncToInt(v / kFeetPerMetre + 0.5) : v;
  };
  std::snprintf(t->runway, sizeof t->runway, "%d", toFeet(f->runway, kUwptRunwayLen));
  std::snprintf(t->elev, sizeof t->elev, "%d", toFeet(f->elev, kUwptElevLen));
}

void UwptRecToFields(const UserWptText* t, UwptFields* f) {
  if (!t || !f) return;
  setField(f->ident, t->ident, kUwptIdentLen);
  setField(f->lat, t->latText, kUwptLatLen);
  setField(f->lon, t->lonText, kUwptLonLen);
  setField(f->ref, reference, kUwptRefLen);
  setField(f->dist, "____._", kUwptDistLen);
  setField(f->radial, "___", kUwptRadialLen);
  setField(f->comment, t->comment, kUwptCommentLen);
  setField(f->freq, t->freq, kUwptFreqLen);
  const bool metric = rt::SysModeAltUnits() == 1;
  // The bounded copy supplies the terminator that FieldTextToInt needs, even if the array is
  // completely filled.
  int runway = FieldTextToInt(std::string(t->runway, strnlen(t->runway, sizeof t->runway)).c_str());
  if (metric) runway = truncToInt(runway * kFeetPerMetre + 0.5);
  rightAligned(f->runway, kUwptRunwayLen, runway, false);
  int elev = FieldTextToInt(std::string(t->elev, strnlen(t->elev, sizeof t->elev)).c_str());
  // Truncation goes toward zero, so the half must carry the sign of the value: -100 feet is -30.48
  // metres and gives -30.
  if (metric) elev = truncToInt(elev * kFeetPerMetre + (elev < 0 ? -0.5 : 0.5));
  rightAligned(f->elev, kUwptElevLen, elev, true);
}

void UwptLoadFields(DbKey key, UwptFields* f) {
  UserWptText t;
  UserWptToText(&key, &t, 0);
  UwptRecToFields(&t, f);
}

// With fromRadial the radial and distance fields produce the position; otherwise the position
// fields produce radial, distance and the reference identifier. The radial fields are magnetic
// while the geodesy works with true courses, so each direction converts at the reference point.
void UwptCalcRefFields(const WptRec* ref, UwptFields* f, int fromRadial) {
  if (!ref || !f) return;
  const uint8_t unit = rt::SysModeDistUnits();
  if (fromRadial) {
    char radialText[kUwptRadialLen + 1];
    setField(radialText, f->radial, kUwptRadialLen);
    int32_t trueCourse = 0;
    MagneticToTrue(ref->lat, ref->lon, &ref->key, FieldTextToInt(radialText), &trueCourse);
    double d = fieldDouble(f->dist, kUwptDistLen);
    if (unit == 1) d = d / kStatutePerNm + 0.05;
    else if (unit == 2) d = d / kKmPerNm + 0.05;
    double endCourse = 0, lat2 = 0, lon2 = 0;
    // The distance is passed as an angle in radians: 60 nautical miles is about 0.01745, or one
    // degree of arc.
    GeoDirect(ref->lat * kDegPerSemicircle, ref->lon * kDegPerSemicircle, d / kNmPerRadian, trueCourse * kDegToRad,
              &endCourse, &lat2, &lon2);
    UwptFormatLatLon(degToSemis(lat2), degToSemis(lon2), f->lat, f->lon);
  } else {
    Semicircles lat = 0, lon = 0;
    char latText[kUwptLatLen + 1], lonText[kUwptLonLen + 1];
    setField(latText, f->lat, kUwptLatLen);
    setField(lonText, f->lon, kUwptLonLen);
    LatLonTextToSemis(latText, lonText, &lat, &lon);
    float dist = 0, course = 0;
    DistBrg(ref->lat, ref->lon, lat, lon, &dist, &course);
    // The modulo keeps north at 0: a course of 359.7 rounds to 360, and 720 % 360 is 0.
    const int degrees = (truncToInt(course * kRadToDeg + 0.5) + 360) % 360;
    int32_t mag = 0;
    TrueToMagnetic(ref->lat, ref->lon, &ref->key, degrees, &mag);
    char text[24];
    if (mag >= 100) std::snprintf(text, sizeof text, "%3d", mag);
    else if (mag >= 10) std::snprintf(text, sizeof text, "_%2d", mag);
    else std::snprintf(text, sizeof text, "__%1d", mag);
    setField(f->radial, text, kUwptRadialLen);
    std::snprintf(text, sizeof text, "%s", ref->ident);
    setField(f->ref, text, kUwptRefLen);
    double d = dist;
    // Half a tenth is added because the conversion to tenths below truncates: 10 nautical miles is
    // 11.508 statute miles, 11.558 with the half, and shows as "__11.5".
    if (unit == 1) d = d * kStatutePerNm + 0.05;
    else if (unit == 2) d = d * kKmPerNm + 0.05;
    // The cap of 99999 tenths is 9999.9, the largest value that fits the six characters.
    const int tenths = std::min(truncToInt(d * 10), 99999);
    const int whole = tenths / 10, frac = tenths % 10;
    if (whole > 999) std::snprintf(text, sizeof text, "%4d.%1d", whole, frac);
    else if (whole > 99) std::snprintf(text, sizeof text, "_%3d.%1d", whole, frac);
    else if (whole >= 10) std::snprintf(text, sizeof text, "__%2d.%1d", whole, frac);
    else std::snprintf(text, sizeof text, "___%1d.%1d", whole, frac);
    setField(f->dist, text, kUwptDistLen);
  }
  UwptTermFields(f);
}

// ================================================================ database operations

int UwptCreate(UwptFields fields, int replace, int fromRemote, DbKey* pKey) {
  UserWptText t;
  UwptFieldsToText(&fields, &t);
  DbKey key = 0;
  const int status = UserWptStore(&t, &key, replace);
  // Only a stored waypoint is announced, and the record is read back so that the other unit gets
  // the packed bytes. A local name conflict sends nothing, and its key still reaches *pKey.
  if (status == USERDB_STORED && !fromRemote) {
    UserWptRec rec;
    UserWptGetRec(key, &rec);  // the packed text, as stored
    UwptSyncSend(UWPT_SYNC_ADD, &rec);
  }
  if (pKey) *pKey = key;
  return status;
}

int UwptModify(DbKey* pKey, UwptFields fields, int replace) {
  UserWptText t;
  UwptFieldsToText(&fields, &t);
  UserWptRec rec;
  // The old record is read before the update overwrites it, because the other unit finds the
  // waypoint to delete by its old identifier.
  if (pKey && UserWptGetRec(*pKey, &rec)) UwptSyncSend(UWPT_SYNC_DELETE, &rec);
  // rec holds the old slot bytes here, or zeros if the key addresses no slot, so the bits that
  // packing preserves are defined.
  UserWptPack(&t, &rec);
  UwptSyncSend(UWPT_SYNC_ADD, &rec);
  return UserWptUpdate(&t, pKey, replace);
}

void UwptDelete(DbKey key, int fromRemote) {
  if (!fromRemote) {
    UserWptRec rec;
    // The record has to be copied before the delete, which replaces the identifier with that of a
    // free slot.
    if (UserWptGetRec(key, &rec)) UwptSyncSend(UWPT_SYNC_DELETE, &rec);
  }
  UserWptDelete(&key);
  if (UserDbIsEmpty()) WptEntry().row = 0;
}

// A received waypoint replaces a local one of the same name. An unacceptable record gives -1,
// which is distinct from the store status codes.
int UwptCreateRemote(const UserWptRec* rec) {
  if (!UserWptRecAcceptable(rec)) return -1;
  UserWptText t;
  UserWptRecToText(rec, &t);
  UwptFields f;
  UwptRecToFields(&t, &f);
  return UwptCreate(f, 1, 1);
}

// Matches by identifier, since the same waypoint may occupy different slots in the two units.
// Returns 1 when found and handed to the delete, 0 when the name is unknown and -1 for an
// unacceptable record.
int UwptDeleteRemote(const UserWptRec* rec) {
  if (!UserWptRecAcceptable(rec)) return -1;
  UserWptText t;
  UserWptRecToText(rec, &t);
  DbKey key = 0;
  UserWptFind(&t, &key);
  if (key == 0) return 0;
  UwptDelete(key, 1);
  return 1;
}

int UwptRemoteMessage(uint32_t signal, const uint8_t* msg, std::size_t size) {
  if (signal != kSigUwptAdd && signal != kSigUwptDelete) return 0;
  UserWptRec rec;
  // The operation word is not read; the signal number alone decides between add and delete.
  if (!UwptSyncRead(msg, size, nullptr, &rec)) return 0;
  if (signal == kSigUwptAdd) return UwptCreateRemote(&rec) == USERDB_STORED ? 1 : 0;
  return UwptDeleteRemote(&rec) == 1 ? 1 : 0;
}

// ================================================================ identifier-entry field

void UwptRefreshSelection() {
  WptEntryState& s = WptEntry();
  const int last = s.rowsActive - 1;
  // With no active rows last is -1, so the range test must come before the row is accessed.
  if (!UserDbIsEmpty() && last >= 0 && s.rows[last].type == WPT_USER) {
    s.row = static_cast<int8_t>(last);
    s.allList = 0;
    selectionMark = 1;
    WptIndexField& f = s.rows[last].fields[0];
    // The selection follows the field's current index, and key and info are then reloaded from it
    // so that all three describe the same waypoint.
    f.selected = f.index;
    s.key = WptSlotRecord(f.selected);
    GenUnpk(&s.key, &s.info);
  } else if (UserDbIsEmpty() && selectionMark) {
    s.row = 0;
    selectionMark = 0;
  }
}

// n counts from 1, so 1 clears the mark and 2 sets it.
void UwptSetPageState(int n) { selectionMark = n - 1; }

void UwptSetEntryCursor(int pos, int cursorOn) {
  WptEntryState& s = WptEntry();
  const int8_t cursor = static_cast<int8_t>(pos - 1);
  const uint32_t listMode = cursorOn ? 0u : 1u;
  // The key-repeat state is dropped only on a real change; repeating the same position and mode
  // leaves stuck and lastKey alone.
  if (s.field != 0 || s.cursor != cursor || s.listMode != listMode) {
    s.stuck = 0;
    s.lastKey = 0;
  }
  s.field = 0;
  s.cursor = cursor;
  s.listMode = listMode;
}
int32_t UwptSelectionMark() { return selectionMark; }

void UwptClearPageFlags() {
  if (UwptClearFlagsHook) UwptClearFlagsHook();
}

// An installed hook stays in place.
void UwptReset() {
  reference[0] = 0;
  selectionMark = 0;
}

}  // namespace db
