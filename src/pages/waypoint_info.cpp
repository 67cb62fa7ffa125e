/*
 * Holds the data behind the information page in one shared state, created on first use. A waypoint
 * record is resolved to a database key and unpacked into the slot for its type; bearing and
 * distance are then worked out between that slot and the GPS position. InfoInit comes first, as it
 * ties the state's GPS buffer to the common data, and InfoHavePpos asks for new GPS data, which
 * the other routines use without asking again. Load a waypoint before measuring to it, because the
 * slots of other types keep what they held before.
 */
#include "pages/waypoint_info.h"

#include <algorithm>

#include "database/geodesy.h"
#include "database/ident_search.h"
#include "graphics/transform.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"

namespace pages {

namespace {

constexpr const char* kSource = "ui\\info";

InfoData* state = nullptr;
// Replaceable through InfoUseSunTimes; InfoReset puts the standard routine back.
SunTimesFn sunTimes = gfx::SunRiseSet;

InfoData& S() {
  if (!state) state = new InfoData{};
  return *state;
}

// Needs the airport's position in s.lfac, so it runs after the unpacking. The date is the one in
// the GPS buffer. The results are normalised because they may fall outside 0:00 to 23:59.
void sunriseSunset(InfoData& s) {
  s.riseHour = s.riseMinute = s.setHour = s.setMinute = 0;
  const int month = s.gps.u8(rt::GpsData::kMonth), day = s.gps.u8(rt::GpsData::kDay);
  sunTimes(s.lfac.lat, s.lfac.lon, month, day, &s.riseMinute, &s.riseHour, &s.setMinute, &s.setHour);
  InfoNormaliseClock(&s.riseHour, &s.riseMinute);
  InfoNormaliseClock(&s.setHour, &s.setMinute);
}

// The order matters: the details are unpacked from the airport record, and the runway and
// frequency counts are read from those details through the shared state. Each part is cleared
// first, so a smaller airport shows nothing of the one before it.
void unpackAirport(InfoData& s, db::DbKey key) {
  s.lfac = db::LfacRec{};
  s.details = db::LfacDetails{};
  db::LfacUnpk(&key, &s.lfac);
  s.ifr = db::LfacSubRecKey(&s.lfac, 6) != 0 ? 1 : 0;
  db::LfacUnpkDetails(&s.lfac, &s.details, db::LFAC_FLAGS | db::LFAC_RUNWAYS | db::LFAC_RUNWAY_ENDS | db::LFAC_FREQS);
  s.lfacInfo = db::LfacInfo{};
  db::LfacInfoPlaceholders(&s.lfacInfo);
  db::LfacInfoText(&s.lfacInfo, s.details.flags);
  std::fill(std::begin(s.runways), std::end(s.runways), db::LfacRwy{});
  std::fill(std::begin(s.freqs), std::end(s.freqs), db::LfacFreq{});
  for (uint32_t j = 0; j < InfoRwyCount(); ++j) db::LfacRwyText(&s.details, j, &s.runways[j]);
  for (uint32_t i = 0; i < InfoFreqCount(); ++i) db::LfacFreqText(&s.details, i, &s.freqs[i]);
  sunriseSunset(s);
}

// Stops at the end of the text or of the field, whichever comes first, so a field filled to its
// last character is not overrun.
void replaceAll(char* text, std::size_t size, char from, char to) {
  for (std::size_t i = 0; i < size && text[i]; ++i)
    if (text[i] == from) text[i] = to;
}

}  // namespace

InfoClass InfoWptClass(uint16_t wptType) {
  switch (wptType) {
    case db::WPT_AIRPORT: return INFO_AIRPORT;
    case db::WPT_VOR: return INFO_VOR;
    case db::WPT_NDB: return INFO_NDB;
    case db::WPT_INTERSECTION: return INFO_INTERSECTION;
    case db::WPT_USER: return INFO_USER;
    default: return INFO_NONE;
  }
}

const InfoData& InfoState() { return S(); }

void InfoInit(gfx::DrawContext* ctx) {
  InfoData& s = S();
  s.ctx = ctx;
  // Registers once. If that fails the flag stays 0 and the next InfoInit tries again.
  if (!s.gpsRegistered) s.gpsRegistered = rt::AccessCommonData(rt::CD_GPS, kInfoGpsReader, s.gps.b) == 1 ? 1 : 0;
}

bool InfoHavePpos() {
  InfoData& s = S();
  rt::GetCommonData(rt::CD_GPS, kInfoGpsReader);
  return s.gps.valid();
}

db::WptRec GetWaypointByKey(db::DbKey key) {
  db::WptRec w;
  db::GetWaypoint(&w, key);
  return w;
}

// Returns 1 near the origin, 2 near the destination, 0 near neither or when a key is zero. Inside
// both circles the nearer one wins and a tie goes to the destination. It measures from the GPS
// position already in the state, so call InfoHavePpos first.
uint8_t InfoIsInTerminal(db::DbKey origin, db::DbKey destination) {
  if (origin == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "InfoIsInTerminal origin key is zero.");
    return 0;
  }
  if (destination == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "InfoIsInTerminal destination key is zero.");
    return 0;
  }
  const InfoData& s = S();
  const db::WptRec o = GetWaypointByKey(origin), d = GetWaypointByKey(destination);
  uint32_t toOrigin = 0, toDest = 0;
  uint16_t brg = 0;
  db::DistBrgRounded(s.gps.lat(), s.gps.lon(), o.lat, o.lon, &toOrigin, &brg);
  db::DistBrgRounded(s.gps.lat(), s.gps.lon(), d.lat, d.lon, &toDest, &brg);
  rt::dbgTrace(3, "F000", kSource, __LINE__, "InfoIsInTerminal %d %d", int(toOrigin), int(toDest));
  const bool inOrigin = toOrigin <= kTerminalRadiusTenths, inDest = toDest <= kTerminalRadiusTenths;
  if (inOrigin && !inDest) return 1;
  if (inDest && !inOrigin) return 2;
  if (!inOrigin) return 0;
  return toOrigin >= toDest ? 2 : 1;
}

// On false the state is untouched and still holds the previous waypoint. True means that a key was
// found and the unpacking was called; the results of the unpack calls are not checked.
bool InfoGetWptInfo(db::WptRec wpt) {
  InfoData& s = S();
  const uint16_t type = wpt.type;
  if (type != db::WPT_INTERSECTION && type != db::WPT_AIRPORT && type != db::WPT_VOR && type != db::WPT_NDB &&
      type != db::WPT_USER) {
    rt::cliPuts("Unkown waypoint data type\r\n");
    return false;
  }
  db::DbKey key = wpt.key;
  if (key == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "InfoGetWptInfo key is zero.");
    // A record without a key is looked up by ident, type and position; both a return of 1 and a
    // key other than zero are required.
    if (db::FindWptNear(wpt.ident, type, wpt.lat, wpt.lon, &key) != 1 || key == 0) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "InfoGetWptInfo No key found.");
      return false;
    }
  }
  switch (type) {
    case db::WPT_INTERSECTION:
      s.inters = db::IntersInfo{};
      db::IntersUnpk(&key, &s.inters, 0);
      break;
    case db::WPT_VOR:
      s.vor = db::VorInfo{};
      db::VorUnpk(&key, &s.vor, 0);
      break;
    case db::WPT_NDB:
      s.ndb = db::NdbInfo{};
      db::NdbUnpk(&key, &s.ndb, 0);
      break;
    case db::WPT_USER:
      s.user = db::UserWptText{};
      db::UserWptToText(&key, &s.user, 0);
      break;
    // Only airports get here, since other types were handled above or rejected at the start.
    default:
      unpackAirport(s, key);
      break;
  }
  return true;
}

// Counts the runways of the airport last unpacked, capped at kInfoMaxRunways before narrowing to 8
// bits, so that a large count cannot wrap.
uint8_t InfoRwyCount() { return static_cast<uint8_t>(std::min<uint32_t>(S().details.runwayCount(), kInfoMaxRunways)); }

uint8_t InfoFreqCount() { return static_cast<uint8_t>(std::min<uint32_t>(S().details.freqCount, kInfoMaxFreqs)); }

// The class must be that of the waypoint last loaded, or an older slot is measured. An unknown
// class leaves bearing and distance as they were.
void InfoCalcBrgDist(uint8_t infoClass) {
  InfoData& s = S();
  db::Semicircles lat = 0, lon = 0;
  switch (infoClass) {
    case INFO_AIRPORT: lat = s.lfac.lat; lon = s.lfac.lon; break;
    case INFO_VOR: lat = s.vor.lat; lon = s.vor.lon; break;
    case INFO_NDB: lat = s.ndb.lat; lon = s.ndb.lon; break;
    case INFO_INTERSECTION: lat = s.inters.lat; lon = s.inters.lon; break;
    case INFO_USER: lat = s.user.lat; lon = s.user.lon; break;
    default: return;
  }
  uint32_t tenths = 0;
  uint16_t brg = 0;
  if (infoClass == INFO_VOR) {
    // Measured from the station; the page shows the bearing to it.
    db::DistBrgRounded(lat, lon, s.gps.lat(), s.gps.lon(), &tenths, &brg);
    // Turns the direction around: 270 from the station becomes (270 + 180) % 360 = 90 towards it.
    s.bearing = static_cast<int16_t>((brg + 180) % 360);
  } else {
    db::DistBrgRounded(s.gps.lat(), s.gps.lon(), lat, lon, &tenths, &brg);
    // Brings a rounded bearing of 360 to 0, so the result is 0 to 359.
    s.bearing = static_cast<int16_t>((brg + 360) % 360);
  }
  // The distance stays in tenths and the fraction is cut off: 100 tenths of a nautical mile give
  // 115 in statute miles and 185 in kilometres.
  switch (rt::SysModeDistUnits()) {
    case 1: s.distance = static_cast<int32_t>(tenths * 1.150779356061); break;
    case 2: s.distance = static_cast<int32_t>(tenths * 1.852); break;
    default: s.distance = static_cast<int32_t>(tenths); break;
  }
}

void InfoNormaliseClock(int16_t* hour, int16_t* minute) {
  constexpr int kDay = 24 * 60;
  // The remainder of a negative number is negative in C++, hence the added day and second
  // remainder: -1:30 is -30 minutes, which becomes 1410, or 23:30. Likewise 25:10 becomes 1:10.
  const int total = ((*hour * 60 + *minute) % kDay + kDay) % kDay;
  *hour = static_cast<int16_t>(total / 60);
  *minute = static_cast<int16_t>(total % 60);
}

// Takes effect at the next airport unpacked; times already in the state are not recomputed.
void InfoUseSunTimes(SunTimesFn fn) { sunTimes = fn ? fn : gfx::SunRiseSet; }

void UserWptTextBlanks(db::UserWptText* t) {
  if (!t) return;
  replaceAll(t->ident, sizeof t->ident, '_', ' ');
  replaceAll(t->comment, sizeof t->comment, '_', ' ');
  replaceAll(t->freq, sizeof t->freq, '_', ' ');
  replaceAll(t->elev, sizeof t->elev, '_', ' ');
  replaceAll(t->runway, sizeof t->runway, '_', ' ');
}

// Works in place and keeps the length; the text must end with a zero.
void TextAmpToCaret(char* text) {
  if (!text) return;
  for (char* c = text; *c; ++c)
    if (*c == '&') *c = '^';
}

// References obtained from InfoState are dangling after this. The next use creates an empty state,
// so InfoInit has to run again to set the drawing context and register the GPS buffer.
void InfoReset() {
  delete state;
  state = nullptr;
  sunTimes = gfx::SunRiseSet;
}

}  // namespace pages
