// The waypoint data behind the information pages: one set of unpacked database texts for the
// waypoint a page shows (intersection, airport with its runways, frequencies and sun times, VOR,
// NDB or user waypoint), its bearing and distance from the present position, whether the aircraft
// is in the terminal area of its departure or destination airport, and two small text routines
// of the pages. The waypoint information and RAIM prediction pages draw from what is held here;
// the procedures page asks for the terminal area.
//
// Everything runs on the caller's task and keeps no lock: one page process uses the module at a
// time (the information process owns it; the procedures page only reads the terminal area).
// The waypoint record of a key for every page is db::GetWaypoint; the knob stepping and the
// day-of-month clamp of date fields are rt::CursorStepWrap (src/runtime/cursor_step.h) and db::ClampDayOfMonth.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "database/texts.h"
#include "database/userdb.h"
#include "graphics/context.h"
#include "runtime/gps_data.h"

namespace pages {

// Common data reader number of the module's copy of the GPS data (item 0).
constexpr uint32_t kInfoGpsReader = 11;

// Terminal area radius in tenths of a nautical mile: within means at most this far.
constexpr uint32_t kTerminalRadiusTenths = 300;

// Rows kept of an airport.
constexpr int kInfoMaxRunways = 15;
constexpr int kInfoMaxFreqs = 60;

// Waypoint classes: the layout a page chooses.
enum InfoClass : uint8_t {
  INFO_AIRPORT = 0,
  INFO_VOR = 1,
  INFO_NDB = 2,
  INFO_NONE = 3,  // no information
  INFO_INTERSECTION = 4,
  INFO_USER = 5,
};
InfoClass InfoWptClass(uint16_t wptType);

// The unpacked waypoint. Each slot is cleared before it is filled.
struct InfoData {
  gfx::DrawContext* ctx = nullptr;  // the information page's context
  rt::GpsData gps{};                // the present-position copy (reader 11)
  uint32_t gpsRegistered = 0;

  db::IntersInfo inters{};
  db::LfacRec lfac{};
  db::LfacDetails details{};
  db::LfacInfo lfacInfo{};
  db::LfacRwy runways[kInfoMaxRunways]{};
  db::LfacFreq freqs[kInfoMaxFreqs]{};
  uint32_t ifr = 0;  // the airport has an instrument procedure record
  int16_t riseHour = 0, riseMinute = 0, setHour = 0, setMinute = 0;  // universal time
  db::VorInfo vor{};
  db::NdbInfo ndb{};
  db::UserWptText user{};

  int32_t distance = 0;  // tenths of the display distance unit
  int16_t bearing = 0;   // whole degrees 0..359
};
const InfoData& InfoState();

// Stores the page context and registers the present-position copy (item 0, reader 11).
void InfoInit(gfx::DrawContext* ctx);
// Refreshes the present-position copy; true when it holds a valid position.
bool InfoHavePpos();

// The same record as db::GetWaypoint (key 0 is traced as "GetWaypoint key is zero." and gives a
// record with key 0); the information process uses it for its map inset request.
db::WptRec GetWaypointByKey(db::DbKey key);

// 1 when the aircraft (the position of the last InfoHavePpos) is in the terminal area of the
// origin, 2 when in that of the destination, 0 otherwise; within both areas the nearer airport
// wins and a tie goes to the destination. Either key 0: traced, 0.
uint8_t InfoIsInTerminal(db::DbKey origin, db::DbKey destination);

// Unpacks the record of the waypoint into the slot of its type. A record without a key is found by
// identifier, type and position first. False for a type without information (1, 2, 3, 4 and 30
// have it; all slots then stay as they were) or when no record is found.
bool InfoGetWptInfo(db::WptRec wpt);
uint8_t InfoRwyCount();   // the airport's runway count (the low 4 bits of its count byte)
uint8_t InfoFreqCount();  // the airport frequency rows (at most kInfoMaxFreqs)

// Bearing and distance of the unpacked waypoint of a class from the present position (for a VOR
// the bearing to the station), the distance in tenths of the display distance unit.
void InfoCalcBrgDist(uint8_t infoClass);

// Brings a time of day that may lie outside 0:00 .. 23:59 (a minute below 0 or above 59, an hour
// outside 0..23) into the day, carrying whole hours: 5 h -3 min is 4:57, 5 h 61 min is 6:01, 24 h
// is 0:00.
void InfoNormaliseClock(int16_t* hour, int16_t* minute);

// The sunrise and sunset routine the module calls (the drawing library's by default); tests put
// their own in. Null restores the default.
using SunTimesFn = void (*)(int32_t lat, int32_t lon, int month, int day, int16_t* riseMinute, int16_t* riseHour,
                            int16_t* setMinute, int16_t* setHour);
void InfoUseSunTimes(SunTimesFn fn);

// Every '_' placeholder of the identifier, comment, frequency, elevation and runway texts of a
// user waypoint becomes a blank.
void UserWptTextBlanks(db::UserWptText* text);
// Every '&' of a text becomes '^'.
void TextAmpToCaret(char* text);

// Back to power-on state.
void InfoReset();

}  // namespace pages
