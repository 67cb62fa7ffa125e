// Procedure lists of an airport: departure runways, departures (SIDs) and their transitions,
// arrivals (STARs) with their transitions and runways, approaches and their transitions. The
// procedures page and the flight-plan manager build the lists, pick an entry into a ProcData (the
// keys of the parts whose legs the manager loads) and find a stored procedure again after the
// lists were rebuilt.
//
// The lists are module state: they live from one build to the next, and building a list clears
// it first. The three counts are shared: departure and arrival runways use the one runway count;
// departures, arrivals and approaches the one procedure count; every transition list the one
// transition count. Every count and index read from the database file is bounded by the list it
// fills, so a damaged file gives short lists, never a write past them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/db_format.h"
#include "database/records.h"

namespace db {

// Procedure kinds.
enum ProcKind : uint8_t { PROC_APPROACH = 0, PROC_DEPARTURE = 1, PROC_ARRIVAL = 2 };

// List capacities.
constexpr uint32_t kProcListMax = 127;   // departures, arrivals, approaches
constexpr uint32_t kProcRwyMax = 31;     // departure and arrival runways
constexpr uint32_t kProcTransMax = 31;   // transitions (approaches: entry 0 is "Vectors")
constexpr uint8_t kProcNotFound = 255;   // a found index after a failed search

// Navaid filters of the approach list.
enum ApprFilter : uint8_t {
  APPR_ALL = 0, APPR_ILS = 1, APPR_LOC = 2, APPR_VOR = 3, APPR_NDB = 4, APPR_NONE = 5,
};

// One entry of any list (each list fills only its own fields; the rest stay zero).
struct ProcListEntry {
  uint32_t key = 0;       // approaches, arrivals: the record's DbKey; departure runways: the entry's
  uint32_t fixKey = 0;    // transitions: the identifying fix; approaches: the airport's DbKey
  uint8_t apprIndex = 0;  // approaches: slot in the approach table
  uint32_t transKey = 0;  // transitions: where the transition's legs start
  uint32_t partKey1 = 0;  // departures, arrival runways: runway transition; approaches: final part
  uint32_t partKey2 = 0;  // departures, arrivals: common route (0 none)
  char runwayName[6] = {};  // "RW%02d", "RW%02d%c" or "ALL"
  char procName[9] = {};    // departures, arrivals: 6-character name; approaches: 4-byte identifier
  char transName[15] = {};  // 5-character transition name, or "Vectors"
  char apprName[30] = {};   // approaches: display name (at most 15 characters), or "Ch"
  uint32_t& airportKey() { return fixKey; }
  uint32_t airportKey() const { return fixKey; }
};

// What the flight-plan manager keeps of a loaded procedure and hands back to find it again.
struct ProcRef {
  uint8_t kind = 0;          // ProcKind
  uint32_t airportKey = 0;
  uint8_t navaidFilter = 0;  // approaches: the filter of the list it was picked from
  char procName[17] = {};    // departure/arrival name (6), or the approach identifier (4 bytes)
  char runway[34] = {};      // e.g. "RW27L", or "ALL"
  char transName[17] = {};   // transition name (5) or "Vectors"
};

// A chosen procedure: the reference and the parts to load.
struct ProcData : ProcRef {
  uint32_t key1 = 0;  // departure, arrival: runway transition; approach: final part
  uint32_t key2 = 0;  // departure, arrival: common route; approach: 0
  uint32_t key3 = 0;  // en-route transition / approach transition
  uint8_t legs1 = 0, legs2 = 0, legs3 = 0;  // legs of the parts at key1..key3 (0 where the key is 0)
  char apprName[17] = {};
  uint8_t serviceLevel = 0;  // 0, 1 or 3
  uint16_t channel = 0;      // approach data block number, 0 none
  uint8_t waasOff = 0;       // the approach's satellite-augmented guidance is not to be used
  uint8_t procIndex = 0, runwayIndex = 0, transIndex = 0;  // set by FindSelectProc
  const ProcRef& ref() const { return *this; }
};

// A copy of an approach record as read from the file.
struct ApprRecCopy {
  DbKey key = 0;
  uint8_t head[9] = {};     // type/flags, runway, suffix, u32 final part, overlay bits, flag byte
  uint8_t transCount = 0;   // references read (at most 31)
  uint8_t transNameIdx[31] = {};
  DbKey transKey[31] = {};
  uint16_t dataBlock = 0;   // approach data block number when head[8] bit 2
  DbKey finalKey() const { return getU32(head + 3); }
  bool hasDataBlock() const { return (head[8] & 0x04) != 0; }
};
// Reads the approach record at key (bounded by the image): false when it does not lie in it.
bool ApprRecRead(DbKey key, ApprRecCopy* out);

// ---------------------------------------------------------------- set-up
// Creates "lfaclock", "legslock" and "apprlock" (once; failures are traced).
void ProcInitLocks();
// True when the record at key is an airport (key 0 traced).
bool IsWptAirport(DbKey key);

// ---------------------------------------------------------------- list builders
// With find set, *found becomes 255 first and then the index of the matching entry.
// Departure runways of an airport: the runway count (0: no departures; a key that is not an
// airport's gives 0 and changes nothing).
uint8_t ProcGetSIDRwy(DbKey airportKey, uint8_t find, const char* runway, uint8_t* found);
// Departures of departure runway rwyIdx. Mode 1 finds the departure named name; mode 2 finds the
// departure last drawn and gives the transition last drawn. Returns the procedure count.
uint8_t ProcGetSIDs(int8_t rwyIdx, const char* name, uint8_t* found, uint8_t* foundTrans, uint8_t mode);
// En-route transitions of departure depIdx from runway rwyIdx; returns the transition count.
uint8_t ProcGetSIDTrans(int8_t rwyIdx, int8_t depIdx, uint8_t find, const char* name, uint8_t* found);
// Arrivals of an airport; returns the procedure count (a non-airport key changes nothing).
uint8_t ProcGetSTARs(DbKey airportKey, uint8_t find, const char* name, uint8_t* found);
// En-route transitions of arrival arrIdx; returns the transition count.
uint8_t ProcGetSTARtrans(int8_t arrIdx, uint8_t find, const char* name, uint8_t* found);
// Runways of arrival arrIdx; returns the runway count.
uint8_t ProcGetSTARRwy(int8_t arrIdx, uint8_t find, const char* name, uint8_t* found);
// Approaches of an airport under a navaid filter (identifier compared on 4 bytes); returns the
// procedure count. Filter 5 (APPR_NONE) builds no list and leaves the count 0.
uint8_t ProcGetApprs(DbKey airportKey, uint8_t filter, uint8_t find, const char* ident, uint8_t* found);
// Transitions of approach apprIdx ("Vectors" first); returns the transition count.
uint8_t ProcGetApprTrans(int8_t apprIdx, uint8_t find, const char* name, uint8_t* found);

// Fills out from the current lists; returns out.
ProcData* ProcGetProcData(ProcData* out, uint8_t kind, int8_t procIdx, int8_t rwyIdx, int8_t transIdx,
                          uint8_t filter);
// FixKey of transition n of the list of that kind (0 for other kinds or n out of the list).
DbKey GetTransAddr(uint8_t kind, int8_t n);
// Six characters of the name of entry n of list 1 (departure runways) or 2 (arrivals); out holds 7.
void ProcListName(char* out, uint8_t n, uint8_t list);
// Four row texts (7 bytes each) from entry first of list 1 or 2; returns the scroll flags.
uint32_t ProcListPage(uint8_t first, char* row1, char* row2, char* row3, char* row4, uint8_t list);
// Finds a stored reference again: true when every search succeeded and out was filled. The
// module's lists are the same afterwards as before.
bool FindSelectProc(ProcRef ref, ProcData* out);

// ---------------------------------------------------------------- the lists
enum ProcListId : uint8_t {
  PL_SID_RWY = 0, PL_SID, PL_SID_TRANS, PL_STAR, PL_STAR_TRANS, PL_STAR_RWY, PL_APPR, PL_APPR_TRANS,
};
// Entry n of a list (an all-zero entry beyond its capacity).
const ProcListEntry& ProcEntry(ProcListId list, uint32_t n);
uint8_t ProcRunwayCount();
uint8_t ProcProcCount();
uint8_t ProcTransCount();
DbKey ProcCurrentAirport();
// The approach record copy behind approach list entry n (nullptr beyond the count).
const ApprRecCopy* ProcApprRec(uint32_t n);
// The departure and transition last drawn by the procedures page (used by ProcGetSIDs mode 2).
void ProcSetLastDrawn(const char* departure6, uint8_t transIdx);
// Power-on state: every list empty.
void ProcReset();

}  // namespace db
