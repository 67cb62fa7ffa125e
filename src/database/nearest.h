// Nearest-waypoint search: the database records of one WptType around a point, for the nearest
// lists, the moving-map scan, the nearest airspaces, the declination of a VOR, the navaid tuned on
// a NAV receiver, and the airway lists of the airspace task (common data item 11).
//
// Every record belongs to the grid cell of its position: a cell is (lat >> 24, lon >> 24) of
// Semicircles, a square of 1.40625 degrees; the cell index (section 32) gives the first record of
// each cell and a cell's records follow one another. At middle latitudes the search walks square
// rings of cells around the point's cell with a planar metric (no trigonometry per record) and
// computes true distances for the final list only; above 57.65625 degrees it walks a list of
// nearby cells sorted by distance, with true distances per record. User waypoints (type 30) are
// searched in the user waypoint table, through its key index.
//
// Distances in the lists callers receive are thousandths of a nautical mile. While no valid
// database is loaded every search returns nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "database/db_format.h"
#include "database/records.h"

namespace db {

// ---------------------------------------------------------------- lists
struct NrstEntry {
  DbKey key = 0;
  uint32_t distance = 0;  // thousandths of a nautical mile
  Semicircles lat = 0;
  Semicircles lon = 0;
};
static_assert(sizeof(NrstEntry) == 16);

// Search limits.
constexpr uint32_t kNrstCellNm = 84;        // one cell of latitude, nautical miles
constexpr uint32_t kNrstMinRings = 2;
constexpr uint32_t kNrstMaxRings = 15;
constexpr uint32_t kNrstPolarCells = 600;   // cells in the polar search's list
constexpr uint32_t kNrstPolarMarginNm = 80; // a cell is kept when its first record lies within maxDist + 80
constexpr uint32_t kNrstMaxCount = 1001;    // longest list a search fills (the map scan's)

// Rings of cells searched for a distance: maxDist / 84 + 1, limited to 2..15.
uint32_t NrstRings(uint32_t maxDistNm);
// True when the polar search serves a point at this latitude (2 x (|lat| >> 24) > 80).
bool NrstIsPolar(Semicircles lat);
// The planar metric of the middle-latitude search between (lat0, lon0) and (lat, lon): dLat =
// (lat - lat0) >> 12, dLon = (lon - lon0, wrapped) / (4096 + T[i]) with i the magnitude of the top
// byte of lat0 + lat; dLat^2 + dLon^2, in 64 bits (a long search does not fit 32).
uint64_t NrstPlanarMetric(Semicircles lat0, Semicircles lon0, Semicircles lat, Semicircles lon);
// T[i] = 4096 / cos(i x 0.703125 degrees) - 4096, truncated, capped at 61439 (i 0..127).
uint16_t NrstLonScale(uint32_t i);
// Ring widening factor W[i] (i = |2 x latitude cell|, 0..127): 1.0 up to 62, then rising to 128.
double NrstRingWiden(uint32_t i);

// ---------------------------------------------------------------- record filter
// The nearest-airport criteria, kept for the nearest pages: surface 0 hard only, 1 any but water,
// 2 any; lighting 0 any, 1 lighted only; minimum runway length in feet (0 none).
struct NrstAirportCriteria {
  uint32_t surface = 2;
  uint32_t lighting = 0;
  uint32_t minRunwayFt = 0;
};
void NrstSetAirportCriteria(const NrstAirportCriteria& criteria);
const NrstAirportCriteria& NrstGetAirportCriteria();

// Whether the record at *pKey passes the filter of a search for `type`: airports by the criteria
// (a runway long enough, of an accepted surface and lighting; an airport without runways only with
// no minimum length and any surface), VORs by frequency code when arg is not 0, type 5 by the
// frequency code in bits 20-27 of its word at byte 14; other types pass.
bool NrstRecOk(const DbKey* pKey, uint32_t type, uint32_t arg);

// ---------------------------------------------------------------- searches
// The nearest records of one type around (lat, lon), sorted by distance, at most maxCount (and at
// most kNrstMaxCount); maxDist in nautical miles sets the rings of the grid search and bounds the
// polar and the user waypoint searches. arg goes to the record filter (a frequency code for types
// 3 and 5). *pCount gets the number of entries written.
void NrstFind(uint32_t type, Semicircles lat, Semicircles lon, uint32_t maxDist, uint32_t maxCount, NrstEntry* list,
              uint32_t* pCount, uint32_t arg = 0);

// What the last search walked (for the tests and the benchmark).
struct NrstSearchStats {
  uint32_t cells = 0;    // cells walked
  uint32_t records = 0;  // records looked at
  uint32_t rings = 0;    // grid search: rings walked
  uint32_t polar = 0;    // 1 when the polar search ran
};
const NrstSearchStats& NrstLastSearch();

// ---------------------------------------------------------------- moving-map scan
// Lists of the map scan: list[t] for t 1..5 the records of that type (in walk order), list[7] the
// type-8 records, list[0] the nearest user waypoints (sorted); list 6 is the airspace numbers of
// the type-7 records, held in `airspaces`.
struct NrstMapLists {
  NrstEntry list[8][kNrstMaxCount];
  uint32_t airspaces[kNrstMaxCount];
};
// Scans the cells within dist nautical miles of (lat, lon): records of types 1-5 that pass the
// filter go to their lists while below limits[type], new airspace numbers of type-7 records to the
// airspace list while below limits[6], type-8 records to list 7 while below limits[7]; then list 0
// gets the nearest user waypoints (at most limits[0]). counts[k] gets the length of list k.
void NrstMapScan(Semicircles lat, Semicircles lon, uint32_t dist, const uint32_t limits[8], NrstMapLists* lists,
                 uint32_t counts[8]);
// What a map scan's lists were made of: the cells in the order walked up to the last one where a
// list ran full (the order decides what a full list holds), the others as a set (they add to the
// lists that did not run full whatever their order), and the user waypoints found (their keys
// and places: a user waypoint moved keeps its key).
struct NrstMapScanTrace {
  bool valid = false;
  uint64_t serial = 0;  // counts the map scans since start
  uint16_t mask = 0;  // the record classes listed
  uint32_t dist = 0;
  uint32_t limits[8] = {};
  std::vector<uint16_t> ordered;
  std::vector<uint16_t> rest;  // sorted
  std::vector<NrstEntry> users;  // in key order, distances left out
};
// The last NrstMapScan's.
const NrstMapScanTrace& NrstLastMapScan();
// True when a map scan from (lat, lon) with the distance and limits of the scan traced would list
// the same records as that one did, each list perhaps in another order.
// With the drawing caches on, the cells found the same by a check are kept with how far the point
// may move before any could change (one cell of the database grid at most): a check within that
// distance looks only at the user waypoints.
bool NrstMapScanRepeats(const NrstMapScanTrace& last, Semicircles lat, Semicircles lon);
// Checks answered from the kept cells since start (tests).
uint32_t NrstMapScanRepeatsKept();
// True when one of the first n entries of list 7 has the 4-byte value ident at record byte 10.
bool NrstListHasIdent(const NrstMapLists* lists, uint32_t n, uint32_t ident);
// True when list k holds key (for k = 6: the airspace number key).
bool NrstListHasKey(const NrstMapLists* lists, const uint32_t counts[8], uint32_t k, uint32_t key);

// ---------------------------------------------------------------- nearest airspaces
// One row of the nearest-airspace list: u32 airspace record reference at byte 0, u16 airspace
// number at byte 4, i32 distance to the airspace's boundary in tenths of a nautical mile at byte
// 6; the other bytes belong to the airspace alerts.
struct AirspaceAlert {
  uint8_t bytes[20] = {};
  uint32_t record() const { return getU32(bytes); }
  uint16_t number() const { return getU16(bytes + 4); }
  int32_t distance() const { return static_cast<int32_t>(getU32(bytes + 6)); }
  void setRecord(uint32_t r) { putU32(bytes, r); }
  void setNumber(uint16_t n) { bytes[4] = static_cast<uint8_t>(n); bytes[5] = static_cast<uint8_t>(n >> 8); }
  void setDistance(int32_t d) { putU32(bytes + 6, static_cast<uint32_t>(d)); }
};
static_assert(sizeof(AirspaceAlert) == 20);

// Fills the row of airspace `number` seen from (lat, lon). The unit puts the airspace alerts'
// geometry in the hook (the distance to the boundary, also from inside), so that the nearest
// airspace list and the alerts agree; without one, NrstAirspaceProximity serves: the distance to
// the boundary (0 inside), from the airspace's circle or polygon, or its box when the boundary
// cannot be read.
extern void (*AirspaceProximityHook)(uint32_t number, Semicircles lat, Semicircles lon, AirspaceAlert* row);
void NrstAirspaceProximity(uint32_t number, Semicircles lat, Semicircles lon, AirspaceAlert* row);
void AirspaceProximity(uint32_t number, Semicircles lat, Semicircles lon, AirspaceAlert* row);

// The state of a nearest-airspace list being built, one boundary record per call.
struct NrstAirspaceState {
  uint32_t state = 0;  // 0 start, 1 running, 2 done
  uint32_t count = 0;  // boundary records found at the start
  uint32_t index = 0;  // next one to take
  NrstEntry nearList[25];
};
constexpr uint32_t kNrstAirspaceRadiusNm = 600;
// One step: at state 0 finds the nearest 25 boundary records within 600 nm (the output is
// emptied); at state 1 takes the next boundary record and inserts each airspace it lists that the
// output does not yet hold and that lies within 600 nm, sorted by distance, at most max rows (each
// row names its airspace number); state 2 after the last record.
void NrstAirspaceList(Semicircles lat, Semicircles lon, NrstAirspaceState* state, AirspaceAlert* out, uint32_t max,
                      uint32_t* pOutCount);

// ---------------------------------------------------------------- VOR declination, tuned station
// The declination of the VOR with this identifier on freq (10 kHz units, 11390 = 113.90 MHz) near
// the present position: whole degrees, west positive; 1000 when not found. A found value is kept
// for the next call with the same frequency and identifier; a miss is not kept.
int32_t NrstVorMagVar(uint32_t freq, const char* ident);
constexpr int32_t kNrstNoMagVar = 1000;

// The distance in tenths of a nautical mile from the present position to the station tuned on a
// NAV receiver (0 or 1) at freq (10 kHz units), -1 when none is known. With identKnown the station
// is the candidate named ident; without it the only candidate of the frequency, dropped beyond its
// reception range.
int32_t NrstTunedStation(uint32_t freq, const char* ident, int identKnown, uint32_t receiver);
// The class (0-3) of the last station NrstTunedStation found for the receiver, -1 when none.
int32_t NrstTunedClass(uint32_t receiver);

// ---------------------------------------------------------------- airway list (common data item 11)
#pragma pack(push, 1)
struct AirwayEntry {
  float lat = 0, lon = 0;  // degrees
  uint32_t key = 0;        // the airway slot (key-list key) of the segment
  uint32_t joins[5] = {};  // segment records joined into this entry
  uint32_t segment = 0;    // the segment record
  uint32_t next = 0;       // the next segment record (0 at an end)
  uint8_t flags = 0;
};
struct AirwayList {
  uint16_t counts[3] = {};
  AirwayEntry level1[4000];
  AirwayEntry level2[2000];
  AirwayEntry level3[500];
};
#pragma pack(pop)
static_assert(sizeof(AirwayEntry) == 41);
static_assert(sizeof(AirwayList) == 266506);
constexpr uint16_t kAirwayLevelLimits[3] = {4000, 2000, 500};
// AirwayEntry flags.
constexpr uint8_t kAirwayJoinCountShift = 5;  // bits 5-7: joined segments
constexpr uint8_t kAirwayAltLabel = 0x10;     // the minimum altitude is to be labelled
constexpr uint8_t kAirwayJoined = 0x08;       // joined into another entry
constexpr uint8_t kAirwayEndMask = 0x06;      // chain ends: 1 last of a chain, 2 first, 3 alone
constexpr uint8_t kAirwayEndShift = 1;
constexpr uint8_t kAirwayLevel3Mark = 0x01;
// Entries of level 1..3 (nullptr for another level).
AirwayEntry* AirwayLevel(AirwayList* list, uint32_t level);

// Adds the airway segments of a waypoint at (lat, lon) whose airway key list is keyList.
void NrstCollectAirways(Semicircles lat, Semicircles lon, const DbKeyList* keyList, AirwayList* list);
// Completes the list: entries that lead to the same next segment joined, chains of one airway
// sorted and their short gaps filled, opposite segments
// joined, chain ends marked, and the minimum altitudes to be labelled marked.
void NrstFinishAirways(AirwayList* list);

// ---------------------------------------------------------------- start-up
// Subscribes to the GPS data (common data item 0, reader 26), creates the semaphore "NrstSem" and
// clears the search state (receivers, declination cache).
void NrstInit();

}  // namespace db
