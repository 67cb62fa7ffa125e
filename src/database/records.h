// Database records: the common record header, waypoint types, and the unpacking of each record
// type (intersections, airports, VORs, NDBs, communication facilities, airspaces, approach data
// blocks, procedure legs) into the fixed structures the pages, the flight plan and navigation use.
//
// Every unpacker reads through the bounded image reads of db.h and keeps to its record's length,
// so a damaged record yields placeholders or blanks, never a read past the image. Without a valid
// database the unpackers leave their placeholders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/db_format.h"

namespace db {

// ---------------------------------------------------------------- header and waypoints
struct DbRecHeader {
  uint16_t classBits = 0;
  uint16_t typeLength = 0;  // type in bits 11-15, length in bits 0-10
  uint8_t lat[3] = {};
  uint8_t lon[3] = {};
  uint16_t type() const { return typeLength >> kRecTypeShift; }
  uint16_t length() const { return typeLength & kRecLengthMask; }
};
// Reads the header at key (all zero when it does not lie in the image).
DbRecHeader ReadRecHeader(DbKey key);
// The header's position: the 24-bit values shifted left by 8.
void RecHeaderLatLon(const DbRecHeader& h, Semicircles* lat, Semicircles* lon);

// The 21-byte waypoint reference: type, identifier, key and position.
struct WptRec {
  uint16_t type = 0;
  char ident[7] = {};
  DbKey key = 0;
  Semicircles lat = 0;
  Semicircles lon = 0;
};
constexpr std::size_t kWptRecBytes = 21;
// The packed 21-byte form (u16 type, char[7], u32 key, i32 lat, i32 lon) and back.
void WptRecPack(const WptRec& rec, uint8_t out[kWptRecBytes]);
WptRec WptRecUnpack(const uint8_t in[kWptRecBytes]);

// The record at key as a WptRec; key 0 traces "GetWaypoint key is zero." and gives a record whose
// key is 0.
WptRec* GetWaypoint(WptRec* out, DbKey key);

// Type, identifier (blank-padded to 6 and terminated at 6: 5 characters for types 1 and 15, 4 for
// 2 to 5, '#' and 5 for 30, none for others) and position of the record at *pKey.
uint16_t GetWptIdentPos(const DbKey* pKey, char ident[7], Semicircles* lat, Semicircles* lon);
uint16_t GetWptIdent(const DbKey* pKey, char ident[7]);
void GetWptPos(const DbKey* pKey, Semicircles* lat, Semicircles* lon);
uint16_t GetWptType(const DbKey* pKey);

// The navigation symbol of the record at key (kind: its WptType); reads the record body and
// hands it to the graphics symbol table.
int WptSymbolIndex(int kind, DbKey key, int32_t* result);

// ---------------------------------------------------------------- per-type unpacking
// The airway key list at the end of intersection, VOR and NDB records.
struct DbKeyList {
  uint8_t count = 0;
  DbKey keys[kKeyListMax] = {};
};

struct IntersInfo {
  uint32_t listPresent = 0;
  uint32_t flag10 = 0;  // F bit 10
  uint32_t flag9 = 0;   // F bit 9
  Semicircles lat = 0, lon = 0;
  char ident[7] = {};
  char text[7] = {};  // 6-character table text ("______")
  DbKeyList list;
};

struct VorInfo {
  uint32_t listPresent = 0;
  uint32_t flagB0 = 0;  // B bit 0
  Semicircles lat = 0, lon = 0;
  char ident[7] = {};
  char name[17] = {};
  char freq[7] = {};
  char text[7] = {};
  char cls[5] = {};
  char dme[4] = {};
  char voice[6] = {};
  char tweb[5] = {};
  char coloc[13] = {};
  char decl[7] = {};
  char declKind[2] = {};
  uint16_t a = 0, b = 0, c = 0;  // the raw words (0 when the record is too short for them)
  DbKeyList list;
};

struct NdbInfo {
  uint32_t listPresent = 0;
  uint32_t flagA10 = 0;  // A bit 10
  Semicircles lat = 0, lon = 0;
  char ident[7] = {};
  char name[17] = {};
  char freq[7] = {};
  char text[7] = {};
  char voice[6] = {};
  char tweb[5] = {};
  uint32_t freqTenths = 0;  // frequency in tenths of kHz (0 before unpacking)
  DbKeyList list;
};

constexpr uint32_t kEcomMaxFreqs = 31;
struct EcomInfo {
  Semicircles lat = 0, lon = 0;
  char name2[31] = {};
  char name1[31] = {};
  uint8_t freqCount = 0;
  char freqs[kEcomMaxFreqs][8] = {};
};

// Unpacked airport (fixed part).
constexpr uint32_t kLfacMark = 0xC0000000u;
struct LfacRec {
  uint32_t mark = 0;
  char ident[7] = {};
  char name1[17] = {};
  char name2[17] = {};
  char text[7] = {};
  Semicircles lat = 0, lon = 0;
  DbKey key = 0;
  uint8_t header[kRecHeaderBytes] = {};
  uint8_t fixed[9] = {};  // identifier, sub-record list key, name lengths
  uint8_t subCount = 0;
  uint8_t subs[kSubMaxEntries][kSubEntryBytes] = {};
};

// Parts of LfacUnpkDetails.
constexpr uint32_t LFAC_FLAGS = 0x20000000u;
constexpr uint32_t LFAC_RUNWAYS = 0x10000000u;
constexpr uint32_t LFAC_RUNWAY_ENDS = 0x08000000u;  // implies LFAC_RUNWAYS
constexpr uint32_t LFAC_FREQS = 0x04000000u;
constexpr uint32_t kRunwayBytes = 49;  // 13 fixed, 12 optional, 3 end-A keys, 3 end-B keys
constexpr uint32_t kMaxLfacFreqs = 255;
struct LfacDetails {
  uint16_t flags[4] = {};
  uint8_t endsA[kMaxRunways][kMaxRunwayEnds][kRunwayEndBytes] = {};
  uint8_t endsB[kMaxRunways][kMaxRunwayEnds][kRunwayEndBytes] = {};
  uint8_t runwayByte = 0;  // bits 0-3 count, bits 4-7 fixed size
  uint8_t runways[kMaxRunways][kRunwayBytes] = {};
  uint8_t freqCount = 0;
  uint8_t freqSize = 0;
  uint8_t freqs[kMaxLfacFreqs][kFreqEntryBytes] = {};
  uint32_t runwayCount() const { return runwayByte & 0x0F; }
};

void IntersUnpk(const DbKey* pKey, IntersInfo* out, int wantList);
void VorUnpk(const DbKey* pKey, VorInfo* out, int wantList);
void NdbUnpk(const DbKey* pKey, NdbInfo* out, int wantList);
// The airway key list of the intersection, VOR or NDB record at key, as the unpackers read it
// with wantList: 1 when the record holds one; 0, with an empty list, for a record without one, of
// another type, or whose list is longer than 50 keys or does not match its count byte.
uint32_t WptAirwayKeyList(DbKey key, DbKeyList* list);
void EcomUnpk(const DbKey* pKey, EcomInfo* out);
void LfacUnpk(const DbKey* pKey, LfacRec* out);
// The key of the first sub-record of that kind (kinds 7-9 answer for 4-6), 0 when none.
DbKey LfacSubRecKey(const LfacRec* lfac, uint8_t kind);
void LfacUnpkDetails(const LfacRec* lfac, LfacDetails* details, uint32_t parts);

// 8.33 kHz channel spacing: non-zero when 8.33 kHz COM channels are shown.
extern uint32_t Com833Enabled;

// ---------------------------------------------------------------- approach blocks, procedure legs
// Block n (0 reads block 1) of section 42 into out (44 bytes): 1 when it exists and its CRC holds.
int GetApprDataBlock(uint32_t n, uint8_t out[kApprBlockBytes]);

// One unpacked procedure leg (47 bytes in the packed list form).
struct ProcLeg {
  DbKey key = 0;
  uint16_t w = 0;
  uint8_t b2 = 0, b3 = 0, b4 = 0;
  uint32_t fix = 0;        // 5
  uint16_t altitude = 0;   // 6
  uint16_t unused7 = 0;    // 7
  uint16_t hold = 0;       // 8
  uint16_t course = 0;     // 9
  uint16_t rho = 0;        // 10
  uint16_t theta = 0;      // 11
  uint32_t navaid = 0;     // 12
  uint32_t fix2 = 0;       // 13
  uint16_t value14 = 0;    // 14
  uint16_t value15 = 0;    // 15
  uint8_t value16 = 0;     // 16
  uint8_t runway = 0;      // 17
  uint32_t varNavaid = 0;  // 18
  uint8_t unused19 = 0;    // 19
  uint8_t value20 = 0;     // 20
  uint16_t altitude2 = 0;  // 21
};
constexpr uint32_t kProcLists = 3;
constexpr uint32_t kProcLegMax = 96;  // legs of all lists together
struct ProcLegList {
  uint16_t lists = 0;
  uint16_t counts[kProcLists] = {};
  ProcLeg legs[kProcLegMax];
  uint32_t total() const { return uint32_t(counts[0]) + counts[1] + counts[2]; }
};
// Appends the chain of legs at key as a new list (reset: start with an empty list set): 1, or 0
// when 3 lists are held already. A chain stops at its last leg, at the list's room, or where the
// image ends; key 0 adds an empty list.
int ProcLegUnpk(DbKey key, ProcLegList* list, int reset);
// Unpacks the packed leg at key into leg; the bytes it takes (0 when it does not lie in the image).
uint32_t ProcLegRead(DbKey key, ProcLeg* leg);

// ---------------------------------------------------------------- airspaces
constexpr uint32_t kAirspaceRecBytes = 40;
constexpr uint32_t kAirspaceNameAt = 22;
constexpr uint32_t kAirspaceExtraAt = 39;
// The record key of airspace n (0 when there is none).
DbKey AirspaceRecAddr(uint32_t n);
// 40 bytes: the 18-byte head, the expanded name from byte 22 (at most 16 characters and a NUL),
// the section-43 byte at 39; all zero without a valid database.
void AirspaceGetRec(uint32_t n, uint8_t out[kAirspaceRecBytes]);

// ---------------------------------------------------------------- generic unpacking
struct WptInfo {
  uint16_t type = 0;
  uint32_t flag = 1;
  uint32_t value = 0;
  char ident[7] = {};
  char text1[17] = {};
  char text2[17] = {};
  char table[8] = {};
  Semicircles lat = 0, lon = 0;
};
void GenUnpk(const DbKey* pKey, WptInfo* info);
// Copies the identifier (0), the first text (1) or the second text (2).
void WptInfoPickText(int which, char* dst, const WptInfo* info);

// ---------------------------------------------------------------- shared text helpers
// A database text through the special-character expansion, cut to `width` characters and
// blank-padded to it; out holds width + 1 bytes.
void ExpandedField(const char* raw, std::size_t rawLength, char* out, std::size_t width);
// Blank-pads a NUL-terminated text to width characters and terminates it there.
void BlankPad(char* text, std::size_t width);
// NAV frequency code as "%5.2f" MHz, COM code (200 or more) as "%6.3f"; out holds 8 bytes.
void NavFreqText(uint32_t code, char* out);
void ComFreqText(uint32_t code, char* out);
void FreqCodeText(uint32_t code, char* out);

}  // namespace db
