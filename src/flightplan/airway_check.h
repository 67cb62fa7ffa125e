// Airways of the database as the flight plan and its pages use them: reading an airway point by
// point, finding an airway through two fixes, checking that a stretch of it may be flown in a
// given direction, and loading the stretch into the scratch plan as an airway header with one
// waypoint leg per fix. The direction check is the same for the manager (which knows the airway
// by one of its slots) and for the pages (which know it by its name at the entry fix).
//
// An airway is a run of consecutive u32 slots in the database image, one per point in the
// airway's order; each slot holds the DbKey of the point's segment record. A waypoint's key list
// (at the end of its intersection, VOR or NDB record) names the slots of the airways through it.
// Segment record (15 bytes):
//   u16 word 0: bits 0-3 layout (1), bits 4-5 position (1 first, 2 inner, 3 last),
//               bits 7-8 one-way: 0 both ways, 1 only in the airway's order, 2 only against it
//               (for the stretch from this point to the next)
//   u16 level at 2, u32 DbKey of the point's fix at 4, char[5] airway name at 8,
//   u16 minimum altitude word at 13
#pragma once

#include <cstdint>
#include <vector>

#include "database/db_format.h"
#include "database/records.h"

namespace fp {

constexpr uint32_t kAwySegBytes = 15;
constexpr uint32_t kAwySegFixAt = 4;
constexpr uint32_t kAwySegNameAt = 8;
constexpr uint32_t kAwySlotBytes = 4;
constexpr uint16_t kAwyPosFirst = 1, kAwyPosInner = 2, kAwyPosLast = 3;
constexpr uint16_t kAwyOneWayForward = 1, kAwyOneWayBackward = 2;
// Longest airway read (points).
constexpr uint32_t kAwyMaxPoints = 4096;

// One point's segment record as a slot names it.
struct AirwaySegment {
  uint16_t position = 0;  // kAwyPosFirst, kAwyPosInner, kAwyPosLast
  uint16_t oneWay = 0;    // restriction of the stretch to the next point
  db::DbKey fix = 0;
  char name[6] = {};      // 5 characters, NUL-terminated (blanks kept)
};
// The segment record of an airway slot; false when the slot does not name a segment record of the
// known layout.
bool AirwaySegmentAt(db::DbKey slot, AirwaySegment* out);

// The airway slots listed at the end of a waypoint's record (intersection, VOR or NDB; none for
// other records, a record without a list or one whose list length does not match).
db::DbKeyList AirwayKeyList(db::DbKey fix);

struct AirwayPoint {
  db::DbKey slot = 0;  // the slot's key
  db::DbKey fix = 0;   // the point's fix
  uint16_t oneWay = 0; // restriction of the stretch to the next point
};
struct AirwayChain {
  char name[6] = {};  // 5 characters, NUL-terminated
  std::vector<AirwayPoint> points;
  // Index of the point whose fix is `fix` (-1 none).
  int find(db::DbKey fix) const;
};

// Reads the whole airway that the slot belongs to (false when the slot is not an airway slot or
// the run is broken).
bool AirwayRead(db::DbKey slot, AirwayChain* out);

// 1 when the stretch from point a to point b of the chain may be flown in that direction: each
// point's flag governs the stretch to the next point. 0 for a == b or an index outside.
int AirwayChainAllows(const AirwayChain& chain, int a, int b);

// 1 when both fixes are points of the airway of that slot and no point between them carries a
// one-way flag against the direction from entry to exit, else 0.
int AirwayCheckSegment(db::DbKey airway, db::DbKey entryFix, db::DbKey exitFix);
// The same check with the airway known by its name (compared on 5 characters, trailing blanks
// ignored) among the airways listed at the entry fix: the airway of that name through both fixes
// is looked up first. On 1 entrySlot and exitSlot (when not null) get the slots of the two fixes
// on it; they are left alone on 0.
int AirwayCheckSegment(db::DbKey entryFix, db::DbKey exitFix, const char* name, db::DbKey* entrySlot,
                       db::DbKey* exitSlot);

// The slot of an airway through both fixes (of that name when name is not empty, compared on 5
// characters, trailing blanks ignored), found through the entry fix's key list; 0 when none.
db::DbKey AirwayFind(const char* name, db::DbKey entryFix, db::DbKey exitFix);

// Loads the stretch from entry to exit (either direction) into the scratch plan: UI leg 0 an
// airwy header (airway name, entry identifier in the runway field, exit identifier in the
// transition field), owned waypoint legs 7, 8 ... one per point, entry first; the nav list built.
// 0 when the fixes are not on the airway, the direction is not allowed, or the stretch is longer
// than the free legs ("Airway failed to load due to length, %d\r\n").
int AirwayLoadScratch(db::DbKey airway, db::DbKey entryFix, db::DbKey exitFix);

}  // namespace fp
