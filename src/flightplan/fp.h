// The flight-plan manager: every flight plan of the unit and the navigation leg list built from
// the Active one.
//
// Plans are reached through five flight slots (Active, Modified, Remote, scratch, and the slot
// into which a library plan is expanded) and a library of 50 stored plans. A plan is a
// `PlanRecord`: 157 UI legs of 32 bytes linked by next/prev/owner maps, byte for byte the format
// of the plan files and of the cross-link flight-plan message. Navigation flies a `NavPlan`, a
// flat list of up to 160 nav legs built from the record into one of the slot's two buffers.
//
// The manager has no task of its own: every operation runs in the caller's task between
// GetFlight and ReleaseFlight (or FpLibLock / FpLibUnlock for the library).
//
// Locking. ONE re-entrant lock guards the whole manager (all five slots and the library). The
// operations take several slots one inside another in no fixed order (Active then Modified;
// Active, Remote, Modified; Active, Modified, library ...), which per-slot locks could only do
// without deadlock because the kernel's semaphores never block. A single lock has no order to
// keep. It is held by one owner at a time - a scheduler task, or, for a caller that is not a task
// (a test, the window thread under the run baton), the "outside" owner - with a depth count, so
// an operation may call another that takes it again. A task that finds it held by another task
// waits on the scheduler (FIFO) until the holder releases it to depth 0; this matters because
// the holder may hand the run baton on while it holds the lock (every signal send is a switch
// point). A caller that cannot block (not a task) and finds it held by a task traces the failure
// and goes on without it, as the unit did; its release is then a traced no-op.
//
// Files: the operations are defined in
//   fp_slots.cpp    slots, GetFlight/ReleaseFlight, the lock, the leg chain and its link maps,
//                   the library free list, FpExpandFlight, FpCreateSems, FpInit, shared state
//   fp_navplan.cpp  FpBuildNavLeg, BuildNavFp, the double buffers, revision, copies to and from
//                   the navigation executive, CalcApprParams
//   fp_library.cpp  the plan library, the plan files, FpGetRecord / FpPutRecord, FpListFlights
//   fp_edit*.cpp, fp_direct*.cpp, fp_activate*.cpp  editing, direct-to and special legs,
//                   activation, sequencing, parallel track, baro prompt (declared below)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/db_format.h"
#include "database/geometry.h"
#include "database/records.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/signal_ids.h"

namespace fp {

using db::DbKey;
using db::Semicircles;
using db::WptRec;

// ================================================================ plans and slots
using FlightId = uint8_t;
constexpr FlightId FP_ACT = 0;        // Active (ACT)
constexpr FlightId FP_MOD = 1;        // Modified (MOD)
constexpr FlightId FP_REM = 2;        // Remote (REM), received over the cross-link
constexpr FlightId FP_SCR = 3;        // scratch (SCR): procedure and airway loads
constexpr FlightId FP_LIB_FIRST = 4;  // library plan 0 (LIB00)
constexpr FlightId FP_LIB_LAST = 53;  // library plan 49
constexpr FlightId FP_NONE = 255;
inline bool FpIsLibId(unsigned id) { return id >= FP_LIB_FIRST && id <= FP_LIB_LAST; }
inline bool FpIsValidId(unsigned id) { return id <= FP_LIB_LAST; }

// A name field of at most n bytes copied to out with its trailing blanks dropped, stopping at a
// NUL; out (n + 1 bytes at least) is terminated.
inline void FpCopyTrimmed(char* out, const void* field, std::size_t n) {
  const char* src = static_cast<const char*>(field);
  std::size_t len = 0;
  while (len < n && src[len]) ++len;
  while (len > 0 && src[len - 1] == ' ') --len;
  std::memcpy(out, src, len);
  out[len] = 0;
}

constexpr int kFpSlots = 5;
constexpr int kLibSlot = 4;  // the slot a library plan is expanded into
constexpr int kLibPlans = 50;

// ---------------------------------------------------------------- UI legs
constexpr int kUiLegs = 157;
constexpr int kFirstFreeLeg = 7;  // UI legs 7 .. 156 are free legs
constexpr int kFreeLegs = 150;
constexpr uint8_t kNoLeg = 255;

// Fixed UI legs.
constexpr uint8_t UI_ORIGIN = 0;
constexpr uint8_t UI_DEST = 1;
constexpr uint8_t UI_DEPART = 2;
constexpr uint8_t UI_ARRIVE = 3;
constexpr uint8_t UI_APPROACH = 4;
constexpr uint8_t UI_DIRECT = 5;  // direct-to, course, OBS or vectors-to-final leg
constexpr uint8_t UI_HOLD = 6;

enum UiLegKind : uint8_t {
  UL_EMPTY = 0,
  UL_ORGIN = 1,
  UL_DEST = 2,
  UL_ALT = 3,
  UL_WPT = 4,
  UL_PRLEG = 5,
  UL_DPART = 6,
  UL_ARIVL = 7,
  UL_APRCH = 8,
  UL_AIRWY = 9,
  UL_DIRCT = 10,
  UL_CRSTO = 11,
  UL_CRSFR = 12,
  UL_OBS = 13,
  UL_HOLD = 14,
  UL_DISCO = 15,
  UL_VTF = 16,  // vectors to final (no name in the diagnostic table)
};
constexpr uint8_t kUiLegKindMax = 16;  // a kind above this is corrupt
extern const char* const kUiLegKindNames[kUiLegKindMax + 1];  // "empty", "orgin" ... "disco", ""

// Per-kind tables. Header: the procedure class of a header with owned legs (dpart 2, arivl 3,
// aprch 1, airwy 4), 0 for other kinds. Waypoint: 1 for the kinds that carry a fix (orgin, dest,
// alt, wpt, dirct, crsto, crsfr, obs). Both give 0 for a kind above kUiLegKindMax.
uint32_t FpHeaderClass(uint8_t kind);
uint32_t FpIsWptKind(uint8_t kind);

// One UI leg, 32 bytes; byte 0 the kind, the rest by kind (little-endian, unaligned):
//   waypoint kinds: 1 char[6] ident (not NUL-terminated when 6 long), 7 u8 WptType (low byte),
//     8 i32 lat, 12 i32 lon; crsto / crsfr add 16 u16 course (degrees), 18 u32 distance (0.01 nm)
//   headers: 1 char[6] name (approach: identification bytes), 7 char[5] runway,
//     12 char[5] transition, 17 u8 first owned leg, 18 u8 last owned leg
//   prleg: 1 u8 part number, 2 u16 leg number
//   hold: 1 u32 turn flag, 5 u16 (bit 0: length is a time), 9 u16 inbound course (degrees),
//     11 u8 leg length (tenths of a unit when not a time)
struct UiLeg {
  uint8_t b[32];

  uint8_t kind() const { return b[0]; }
  void setKind(uint8_t k) { b[0] = k; }
  // Waypoint kinds.
  void ident(char out[7]) const {  // NUL-terminated copy
    std::memcpy(out, b + 1, 6);
    out[6] = 0;
  }
  void setIdent(const char* text) {  // at most 6 characters, NUL-padded
    std::memset(b + 1, 0, 6);
    for (int i = 0; i < 6 && text[i]; ++i) b[1 + i] = static_cast<uint8_t>(text[i]);
  }
  uint8_t wptType() const { return b[7]; }
  void setWptType(uint8_t t) { b[7] = t; }
  Semicircles lat() const { return static_cast<Semicircles>(db::getU32(b + 8)); }
  Semicircles lon() const { return static_cast<Semicircles>(db::getU32(b + 12)); }
  void setLatLon(Semicircles la, Semicircles lo) {
    db::putU32(b + 8, static_cast<uint32_t>(la));
    db::putU32(b + 12, static_cast<uint32_t>(lo));
  }
  uint16_t course() const { return db::getU16(b + 16); }
  void setCourse(uint16_t c) { db::putU16(b + 16, c); }
  uint32_t distance() const { return db::getU32(b + 18); }
  void setDistance(uint32_t d) { db::putU32(b + 18, d); }
  // The waypoint fields from a WptRec (kind unchanged).
  void setWpt(const WptRec& w) {
    setIdent(w.ident);
    setWptType(static_cast<uint8_t>(w.type));
    setLatLon(w.lat, w.lon);
  }
  // Headers.
  uint8_t first() const { return b[17]; }
  uint8_t last() const { return b[18]; }
  void setFirst(uint8_t n) { b[17] = n; }
  void setLast(uint8_t n) { b[18] = n; }
  // Procedure legs.
  uint8_t partNumber() const { return b[1]; }
  uint16_t legNumber() const { return db::getU16(b + 2); }
  // Hold.
  uint32_t holdTurn() const { return db::getU32(b + 1); }
  uint16_t holdTimeWord() const { return db::getU16(b + 5); }
  uint16_t holdCourse() const { return db::getU16(b + 9); }
  uint8_t holdLength() const { return b[11]; }
};
static_assert(sizeof(UiLeg) == 32);
// A header's name, runway and transition fields (byte offsets in the UI leg).
constexpr uint32_t kHdrName = 1, kHdrRunway = 7, kHdrTrans = 12;

// ---------------------------------------------------------------- the plan record
// 5600 bytes, identical in memory, in the plan files and in the cross-link message.
constexpr std::size_t kPlanRecordBytes = 5600;
constexpr std::size_t kPlanCopyBytes = 5551;  // copies between kinds of plan move these only
constexpr uint32_t kRecLegsAt = 8;
constexpr uint32_t kRecNextAt = 5032;
constexpr uint32_t kRecPrevAt = 5189;
constexpr uint32_t kRecOwnerAt = 5346;
constexpr uint32_t kRecAltAt = 5503;
constexpr uint32_t kRecTailAt = 5551;
constexpr std::size_t kCommentBytes = 17;

struct PlanRecord {
  uint8_t word0[4];  // 0 when created, not read
  uint8_t word4[4];  // 0 when created, not read
  UiLeg leg[kUiLegs];
  uint8_t next[kUiLegs];   // next UI leg in the chain, 255 none
  uint8_t prev[kUiLegs];   // previous UI leg; for the hold: the leg it hangs on
  uint8_t owner[kUiLegs];  // header owning a procedure/airway leg, 255 none
  uint8_t alternate[16];   // first 16 bytes of a UiLeg: kind 3 when set, 0 none
  uint8_t unused[32];
  uint8_t tail[49];

  // Tail of Active, Modified and Remote.
  uint8_t activeLeg() const { return tail[0]; }
  void setActiveLeg(uint8_t n) { tail[0] = n; }
  uint32_t directInPlan() const { return db::getU32(tail + 1); }
  void setDirectInPlan(uint32_t v) { db::putU32(tail + 1, v); }
  uint8_t* tailByte5556() { return tail + 5; }
  uint8_t* tailWord5557() { return tail + 6; }
  uint8_t* procNote() { return tail + 10; }  // 32 bytes: u8 kind (8 set), 6 name, 5 trans, u8 type
  const uint8_t* procNote() const { return tail + 10; }
  // Tail of a library plan.
  char* comment() { return reinterpret_cast<char*>(tail); }  // char[17]
  const char* comment() const { return reinterpret_cast<const char*>(tail); }

  uint8_t originKind() const { return leg[UI_ORIGIN].kind(); }
  uint8_t altKind() const { return alternate[0]; }
};
static_assert(sizeof(PlanRecord) == kPlanRecordBytes);
static_assert(offsetof(PlanRecord, leg) == kRecLegsAt);
static_assert(offsetof(PlanRecord, next) == kRecNextAt);
static_assert(offsetof(PlanRecord, prev) == kRecPrevAt);
static_assert(offsetof(PlanRecord, owner) == kRecOwnerAt);
static_assert(offsetof(PlanRecord, alternate) == kRecAltAt);
static_assert(offsetof(PlanRecord, tail) == kRecTailAt);

// Clears a record as a new plan: both words 0, every kind 0, every link 255, next[0] = 1,
// prev[1] = 0, alternate kind 0, comment's (= active leg's) first byte 0.
void FpRecordInitNew(PlanRecord* rec);

// ================================================================ the navigation leg list
using i16 = int16_t;

enum NavLegType : uint32_t {
  NL_AF = 0, NL_CA, NL_CF, NL_DF, NL_FM, NL_HA, NL_HF, NL_HM, NL_IF, NL_PI, NL_RF, NL_TF, NL_VA,
  NL_VM, NL_DSC, NL_CD, NL_CI, NL_CR, NL_FA, NL_FC, NL_FD, NL_VD, NL_VI, NL_VR, NL_BK, NL_OB,
};
constexpr uint32_t kNavLegTypes = 26;
extern const char* const kNavLegTypeNames[kNavLegTypes];  // "AF" ... "dsc" ... "bk", "Ob"

enum NavPhase : uint32_t {
  PH_NPD = 0, PH_DP, PH_ENR, PH_ARV, PH_IMA, PH_INA, PH_MSA, PH_APR, PH_VTF, PH_FNL,
};
constexpr uint32_t kNavPhases = 10;
extern const char* const kNavPhaseNames[kNavPhases];

// Tables by NavLegType (0 for a type beyond the table).
bool NlHasToFix(uint32_t type);        // AF CF DF HA HF HM IF RF TF bk Ob
bool NlCanFlyDirect(uint32_t type);    // every type but HA HF HM dsc bk Ob
bool NlFixMerge(uint32_t type);        // AF DF IF RF TF
bool NlContinuation(uint32_t type);    // CA HA HF HM PI VA VM CD CI CR VD VI VR
bool NlNeedsNext(uint32_t type);       // PI RF CI VI
bool NlManualEnd(uint32_t type);       // FM VM
bool NlBaroPrompt(uint32_t type);      // CA HA VA
bool NlActivate(uint32_t type);        // AF CF FM PI TF FA FC FD
uint8_t NlFixSource(uint32_t type);    // 1 to fix, 2 from fix, 0 none
bool PhaseDeletable(uint32_t phase);   // NpD DP Enr Arv MsA Apr

// Source/leg flag bits.
constexpr uint32_t NLF_HOLD_TURN = 0x3;
constexpr uint32_t NLF_HOLD_FIX = 8;
constexpr uint32_t NLF_MAP = 16;  // missed approach point
constexpr uint32_t NLF_IAF = 32;  // initial approach fix
constexpr uint32_t NLF_FAF = 64;  // final approach fix
constexpr uint32_t NLF_INHERIT = 0x400;
constexpr uint32_t NLF_FROM_PREV = 0x1000;
constexpr uint32_t NLF_HEADER_MASK = 0x478;
constexpr uint32_t NLF_MAGVAR_FAIL = 0x10000;  // no variation could be had: the courses are true

// One nav leg, 1026 bytes (little-endian, unaligned fields; accessors below).
constexpr std::size_t kNavLegBytes = 1026;
constexpr std::size_t kPathSegmentBytes = 436;
struct NavLeg {
  static constexpr uint32_t kFromFix = 0, kToFix = 21, kPath = 42, kPathTypeWord = 908,
                            kSrcFlags = 922, kLegFlags = 926, kAltitude = 930, kAltitude2 = 934,
                            kHoldLength = 938, kCourse = 940, kProcData = 942, kProcDataBytes = 52,
                            kMagVar = 994, kLegValue = 996, kNavaid1 = 1000, kNavaid2 = 1001,
                            kLegDst = 1002, kType = 1006, kPhase = 1010, kBasePhase = 1014,
                            kPathStale = 1018, kStamp = 1022;
  uint8_t b[kNavLegBytes];

  WptRec from() const { return db::WptRecUnpack(b + kFromFix); }
  WptRec to() const { return db::WptRecUnpack(b + kToFix); }
  void setFrom(const WptRec& w) { db::WptRecPack(w, b + kFromFix); }
  void setTo(const WptRec& w) { db::WptRecPack(w, b + kToFix); }
  uint8_t* toIdent() { return b + kToFix + 2; }  // char[7] inside the packed to fix
  uint32_t u32(uint32_t at) const { return db::getU32(b + at); }
  void setU32(uint32_t at, uint32_t v) { db::putU32(b + at, v); }
  uint32_t srcFlags() const { return u32(kSrcFlags); }
  void setSrcFlags(uint32_t v) { setU32(kSrcFlags, v); }
  uint32_t legFlags() const { return u32(kLegFlags); }
  void setLegFlags(uint32_t v) { setU32(kLegFlags, v); }
  uint16_t holdLength() const { return db::getU16(b + kHoldLength); }
  void setHoldLength(uint16_t v) { db::putU16(b + kHoldLength, v); }
  uint16_t course() const { return db::getU16(b + kCourse); }
  void setCourse(uint16_t v) { db::putU16(b + kCourse, v); }
  i16 magVar() const { return static_cast<i16>(db::getU16(b + kMagVar)); }
  void setMagVar(i16 v) { db::putU16(b + kMagVar, static_cast<uint16_t>(v)); }
  uint32_t legValue() const { return u32(kLegValue); }
  void setLegValue(uint32_t v) { setU32(kLegValue, v); }
  float legDst() const {
    uint32_t bits = u32(kLegDst);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  void setLegDst(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    setU32(kLegDst, bits);
  }
  uint32_t type() const { return u32(kType); }
  void setType(uint32_t t) { setU32(kType, t); }
  uint32_t phase() const { return u32(kPhase); }
  void setPhase(uint32_t p) { setU32(kPhase, p); }
  uint32_t basePhase() const { return u32(kBasePhase); }
  void setBasePhase(uint32_t p) { setU32(kBasePhase, p); }
  uint32_t pathStale() const { return u32(kPathStale); }
  void setPathStale(uint32_t v) { setU32(kPathStale, v); }
  uint32_t stamp() const { return u32(kStamp); }
  void setStamp(uint32_t v) { setU32(kStamp, v); }
};
static_assert(sizeof(NavLeg) == kNavLegBytes);

constexpr int kNavLegs = 160;
constexpr std::size_t kNavHeadBytes = 356;
constexpr std::size_t kApprBlockAt = 47;
constexpr std::size_t kApprBlockBytes = 297;

// The approach block: header bytes 47 .. 343 of a NavPlan, what the approach set-up
// (CalcApprParams) leaves for guidance, the CDI scaling and the approach checks. Code works on an
// ApprBlock (NavPlan::appr, setAppr); ApprBlockLayout lays the same fields out as they travel with
// the list, packed and little-endian. Header offsets on the right. Courses are true; positions
// Semicircles; ECEF in metres.
struct ApprBlock {
  uint8_t procByte = 0;            // 47 the approach header's procedure byte (fourth identification byte)
  uint8_t ident[4] = {};           // 48 its identification bytes: with the destination, which approach
  uint32_t level = 0;              // 52 ApprLevel: 0 none, 1 lateral only, 2 vertical path from the
                                   //    database, 3 from a final approach segment data block
  uint16_t hal = 0;                // 56 horizontal alarm limit, m
  uint16_t val = 0;                // 58 vertical alarm limit, m
  uint32_t disableWaas = 0;        // 60 1: the approach's satellite-augmented guidance is not to be used
  double glideAngle = 0;           // 64 path angle, rad
  double minLateralWidth = 0;      // 72 narrowest lateral full scale (course width at the threshold), m
  uint16_t finalCourse = 0;        // 80 final approach course, tenths of a degree
  db::EcefVec refPoint;            // 82 reference point A on the final course beyond the threshold
  db::GeoPlane refPlane;           // 106 vertical plane through A across the course, normal back along it
  int32_t refLat = 0, refLon = 0;  // 138, 142 point A's position: the final course is tested by the
                                   //    bearing to it
  db::GeoPlane coursePlane;        // 146 vertical plane that holds the final course, normal to its right
  double tch = 0;                  // 178 threshold crossing height, m
  uint32_t vertValid = 0;          // 186 1: the glide path below is valid
  double pathAngle = 0;            // 190 glide path angle, rad
  db::EcefVec gpip;                // 198 glide path intercept point B, the path's origin
  db::GeoPlane levelPlane;         // 222 horizontal plane through the threshold (B lies in it)
  db::GeoPlane gpipPlane;          // 254 vertical plane through B across the course, normal back along it
  int32_t thrLat = 0, thrLon = 0;  // 286, 290 runway threshold
  int16_t fafAltitude = 0;         // 294 final approach fix crossing altitude, ft
  uint32_t dataBlockPresent = 0;   // 296 1: dataBlock holds the approach's data block
  uint8_t dataBlock[db::kApprBlockBytes] = {};  // 300 as read from the database: 36 data bytes (byte
                                                //     0 high nibble: provider code), CRC, channel
};

#pragma pack(push, 1)
struct ApprBlockLayout {  // the ECEF points and planes as their doubles (x y z; nx ny nz d)
  uint8_t procByte;
  uint8_t ident[4];
  uint32_t level;
  uint16_t hal, val;
  uint32_t disableWaas;
  double glideAngle, minLateralWidth;
  uint16_t finalCourse;
  double refPoint[3];
  double refPlane[4];
  int32_t refLat, refLon;
  double coursePlane[4];
  double tch;
  uint32_t vertValid;
  double pathAngle;
  double gpip[3];
  double levelPlane[4], gpipPlane[4];
  int32_t thrLat, thrLon;
  int16_t fafAltitude;
  uint32_t dataBlockPresent;
  uint8_t dataBlock[db::kApprBlockBytes];
};
#pragma pack(pop)
static_assert(sizeof(ApprBlockLayout) == kApprBlockBytes);
static_assert(sizeof(db::EcefVec) == sizeof(ApprBlockLayout::gpip) &&
              sizeof(db::GeoPlane) == sizeof(ApprBlockLayout::levelPlane));
static_assert(std::endian::native == std::endian::little, "the approach block is copied as laid out in memory");
#define FP_APPR_AT(field) (kApprBlockAt + offsetof(ApprBlockLayout, field))
static_assert(FP_APPR_AT(ident) == 48 && FP_APPR_AT(level) == 52 && FP_APPR_AT(hal) == 56 && FP_APPR_AT(val) == 58 &&
              FP_APPR_AT(disableWaas) == 60 && FP_APPR_AT(glideAngle) == 64 && FP_APPR_AT(minLateralWidth) == 72 &&
              FP_APPR_AT(finalCourse) == 80 && FP_APPR_AT(refPoint) == 82 && FP_APPR_AT(refPlane) == 106 &&
              FP_APPR_AT(refLat) == 138 && FP_APPR_AT(refLon) == 142 && FP_APPR_AT(coursePlane) == 146 &&
              FP_APPR_AT(tch) == 178 && FP_APPR_AT(vertValid) == 186 && FP_APPR_AT(pathAngle) == 190 &&
              FP_APPR_AT(gpip) == 198 && FP_APPR_AT(levelPlane) == 222 && FP_APPR_AT(gpipPlane) == 254 &&
              FP_APPR_AT(thrLat) == 286 && FP_APPR_AT(thrLon) == 290 && FP_APPR_AT(fafAltitude) == 294 &&
              FP_APPR_AT(dataBlockPresent) == 296 && FP_APPR_AT(dataBlock) == 300);
#undef FP_APPR_AT
// Copies every field of the approach block from one form to the other (by value: the packed
// layout's fields are never bound to references).
template <class To, class From>
void FpApprCopyFields(To& to, const From& from) {
  to.procByte = from.procByte;
  std::memcpy(to.ident, from.ident, sizeof to.ident);
  to.level = from.level;
  to.hal = from.hal;
  to.val = from.val;
  to.disableWaas = from.disableWaas;
  to.glideAngle = from.glideAngle;
  to.minLateralWidth = from.minLateralWidth;
  to.finalCourse = from.finalCourse;
  std::memcpy(static_cast<void*>(&to.refPoint), &from.refPoint, sizeof to.refPoint);
  std::memcpy(static_cast<void*>(&to.refPlane), &from.refPlane, sizeof to.refPlane);
  to.refLat = from.refLat;
  to.refLon = from.refLon;
  std::memcpy(static_cast<void*>(&to.coursePlane), &from.coursePlane, sizeof to.coursePlane);
  to.tch = from.tch;
  to.vertValid = from.vertValid;
  to.pathAngle = from.pathAngle;
  std::memcpy(static_cast<void*>(&to.gpip), &from.gpip, sizeof to.gpip);
  std::memcpy(static_cast<void*>(&to.levelPlane), &from.levelPlane, sizeof to.levelPlane);
  std::memcpy(static_cast<void*>(&to.gpipPlane), &from.gpipPlane, sizeof to.gpipPlane);
  to.thrLat = from.thrLat;
  to.thrLon = from.thrLon;
  to.fafAltitude = from.fafAltitude;
  to.dataBlockPresent = from.dataBlockPresent;
  std::memcpy(to.dataBlock, from.dataBlock, sizeof to.dataBlock);
}
constexpr uint32_t kApprLevelAt = kApprBlockAt + offsetof(ApprBlockLayout, level);  // u32 ApprLevel in the header

struct NavPlan {
  static constexpr uint32_t kRevision = 0, kOrigin = 1, kDestination = 22, kApprType = 43,
                            kLength = 344, kParallelEnd = 345, kActiveLeg = 346, kSeqWord = 348,
                            kFawpLeg = 352, kMawpLeg = 354;
  uint8_t head[kNavHeadBytes];
  NavLeg leg[kNavLegs];

  uint8_t revision() const { return head[kRevision]; }
  void setRevision(uint8_t r) { head[kRevision] = r; }
  WptRec origin() const { return db::WptRecUnpack(head + kOrigin); }
  WptRec destination() const { return db::WptRecUnpack(head + kDestination); }
  void setOrigin(const WptRec& w) { db::WptRecPack(w, head + kOrigin); }
  void setDestination(const WptRec& w) { db::WptRecPack(w, head + kDestination); }
  uint32_t apprType() const { return db::getU32(head + kApprType); }
  void setApprType(uint32_t v) { db::putU32(head + kApprType, v); }
  uint8_t* apprBlock() { return head + kApprBlockAt; }
  ApprBlock appr() const {
    ApprBlockLayout l;
    std::memcpy(&l, head + kApprBlockAt, sizeof l);
    ApprBlock a;
    FpApprCopyFields(a, l);
    return a;
  }
  void setAppr(const ApprBlock& a) {
    ApprBlockLayout l;
    FpApprCopyFields(l, a);
    std::memcpy(head + kApprBlockAt, &l, sizeof l);
  }
  uint8_t length() const { return head[kLength]; }
  void setLength(uint8_t n) { head[kLength] = n; }
  uint8_t parallelEnd() const { return head[kParallelEnd]; }
  void setParallelEnd(uint8_t n) { head[kParallelEnd] = n; }
  i16 activeLeg() const { return static_cast<i16>(db::getU16(head + kActiveLeg)); }
  void setActiveLeg(i16 n) { db::putU16(head + kActiveLeg, static_cast<uint16_t>(n)); }
  uint32_t seqWord() const { return db::getU32(head + kSeqWord); }
  void setSeqWord(uint32_t v) { db::putU32(head + kSeqWord, v); }
  i16 fawpLeg() const { return static_cast<i16>(db::getU16(head + kFawpLeg)); }
  void setFawpLeg(i16 n) { db::putU16(head + kFawpLeg, static_cast<uint16_t>(n)); }
  i16 mawpLeg() const { return static_cast<i16>(db::getU16(head + kMawpLeg)); }
  void setMawpLeg(i16 n) { db::putU16(head + kMawpLeg, static_cast<uint16_t>(n)); }
};
static_assert(sizeof(NavPlan) == 164516);
static_assert(kApprBlockAt + kApprBlockBytes == NavPlan::kLength);

// A NavPlan and its map from UI leg to nav leg: legs in the flown sequence map to their place in
// it, every other UI leg to a private slot counted down from 159.
struct NavPlanBuf {
  NavPlan plan;
  uint8_t map[kUiLegs];
};

// ---------------------------------------------------------------- flight slots
struct FlightSlot {
  PlanRecord* rec = nullptr;   // the slot's plan (slot 4: the library plan last expanded)
  PlanRecord* tail = nullptr;  // = rec for Active, Modified, Remote; null for scratch, slot 4
  uint8_t freeList[kUiLegs] = {};  // unused UI legs 7 .. 156, a stack
  uint8_t freeCount = 0;
  NavPlanBuf buf[2];
  uint8_t cur = 0;  // the buffer readers use; the other is the spare (parallel-track list)
  uint32_t sem = 0;  // the kernel semaphore "Flight X" (identity only; see the lock above)
  uint8_t index = 0;  // slot number 0 .. 4
  struct Backup {
    uint8_t rec[kPlanCopyBytes];
    uint8_t freeList[kUiLegs];
    uint8_t freeCount;
  } backup;

  NavPlan& nav() { return buf[cur].plan; }
  uint8_t* map() { return buf[cur].map; }
  NavPlanBuf& spare() { return buf[cur ^ 1]; }
  // The nav leg of UI leg n in the current buffer (its mapped slot).
  NavLeg& navLeg(uint8_t n) { return buf[cur].plan.leg[buf[cur].map[n] < kNavLegs ? buf[cur].map[n] : 0]; }
  bool hasTail() const { return tail != nullptr; }
};

// The five slots (0 Active, 1 Modified, 2 Remote, 3 scratch, 4 library) and the plan records.
FlightSlot& FpSlot(int index);
PlanRecord& FpActRecord();
PlanRecord& FpModRecord();
PlanRecord& FpRemRecord();

// The library: 50 records, a free list (stack of indexes), its count and the expanded index.
struct PlanLibrary {
  PlanRecord plan[kLibPlans];
  uint8_t freeList[kLibPlans];
  uint8_t freeCount;
  uint8_t expanded;  // library index expanded into slot 4, 255 none
};
PlanLibrary& FpLibrary();

// ---------------------------------------------------------------- shared manager state
// (defined in fp_slots.cpp; used by every part of the manager)
extern uint32_t FpPlanFiles;       // the plan-file flag given to FpInit; 0 before FpInit
extern uint32_t FpInitialised;     // FpInit has finished
extern uint8_t FpNavRevision;      // the global NavPlan revision counter (1 after FpInit)
extern int8_t FpPtkOffset;         // parallel-track offset (nm), 0 = off
extern uint32_t FpBaroAckTime;     // tick count (ms) of the last baro acknowledgement, 0 never
extern uint32_t FpModChanged[kUiLegs];  // Modified plan: UI legs changed against the Active plan
extern uint32_t FpModNewRoute;          // Modified plan: not made from the Active plan (new, reversed): a new route
extern uint32_t FpModHoldChanged;       // Modified plan: the hold's leg was changed
extern uint32_t FpGpsSem, FpNavSem;     // the semaphores "FpGPSLck", "FpNavLck"

// Common data subscriber number of the manager.
constexpr uint32_t kFpCommonDataReader = 40;
// Reads GpsData (item 0) under "FpGPSLck": the present position and whether it is valid (its
// valid word; simulated and dead-reckoned positions count as well as a receiver fix).
bool FpReadGps(Semicircles* lat, Semicircles* lon);
// The manager's copies of AltitudeData (item 14), GpsData (0) and GuidanceData (5, 157 bytes),
// brought up to date from common data and returned.
const rt::AltitudeData& FpAltitudeData();
const rt::GpsData& FpGpsData();
const uint8_t* FpGuidanceData();

// The manager sends rt::NAVEXE_SIG_FP_CHANGED with its u32 to the navigation executive (14 bytes),
// rt::PLS_PLAN_CHANGED with its u16 to the flight plan page (12 bytes), and MsgPosts (slot, byte 11,
// byte 12, empty lines).
// Allocation failures are reported "MEMORY ALLOC ERROR" with the code "F000".
// The u32 of NAVEXE_SIG_FP_CHANGED: what made the Active plan change.
enum NavChange : uint32_t {
  NAV_CHANGED = 0,       // an edit, a parallel track, a sequencing: the plan as it was, sent again
  NAV_LEG_ACTIVATED = 1, // a plan leg flown by hand (FlyLeg): its turn in is not flown
  NAV_NEW_LEG = 2,       // a direct-to, course or OBS leg, or a hold, the pilot has just made
  NAV_NEW_ROUTE = 3,     // a plan the pilot has just activated (library, Remote, reversed): a new route
};
void FpSendNavChanged(uint32_t value);
void FpSendPlanChanged(uint16_t seconds);
void FpSendMsgPost(uint8_t slot, uint8_t kind, uint8_t action);

// ================================================================ slots and records (fp_slots)
// The lock (see the file comment).
void FpLock();
void FpUnlock();
int FpLockDepth();

// Takes the lock and returns the slot of a plan. For a library id it expands that plan into slot
// 4 when it is not the one already expanded (a corrupt plan is emptied). nullptr for an id above
// 53 (nothing taken).
FlightSlot* GetFlight(FlightId id);
void ReleaseFlight(FlightSlot* slot);

// A plan's slot held (GetFlight) for the length of a scope and released at its end; slot() is
// null when the id was refused.
class HeldFlight {
 public:
  explicit HeldFlight(FlightId id) : s_(GetFlight(id)) {}
  ~HeldFlight() {
    if (s_) ReleaseFlight(s_);
  }
  HeldFlight(const HeldFlight&) = delete;
  HeldFlight& operator=(const HeldFlight&) = delete;
  FlightSlot* slot() const { return s_; }

 private:
  FlightSlot* s_;
};
void FpLibLock();
void FpLibUnlock();

// The FlightId a slot stands for (slot 4: 4 + the expanded library index, 255 when none).
FlightId FpSlotFlightId(const FlightSlot* slot);

uint8_t FpLibFreeCount();
FlightId FpLibAlloc();    // 4 + index, or 255 when the library is full
FlightId FpLibNewPlan();  // lock held; same
// Deletes library plan id-4 (a plan not in use is left alone); writes its file.
void FpLibDelete(FlightId id);
void FpLibSetComment(FlightId id, const char* text);
// The free list holds library index i / removes it (lock held). Remove: false when absent.
bool FpLibIsFree(uint8_t index);
bool FpLibTakeFree(uint8_t index);
// Pushes index i on the free list unless it is there already; false when it was.
bool FpLibPushFree(uint8_t index);

void FpCreateSems();
uint32_t FpInit(uint32_t planFileFlag);
bool FpModPending();
// Whether the Modified plan is an Active plan recovered from the older copy (the newest damaged
// or missing), at this start or an earlier one: it is kept in C:\FP\OFFERED and offered again at
// each start until the pilot executes it, deletes it or replaces the Modified plan.
bool FpOfferedPending();
// The pilot executed (`executed`: the plan is saved as the Active plan first) or deleted the
// recovered plan: its kept copy is emptied. Nothing while none is offered.
void FpOfferedEnd(bool executed);
// The Modified slot is taken for other work (a Modified plan made from the Active one, or one
// received over the cross-link): the recovered plan leaves it but stays kept on the drive, and is
// offered again at the next start. Nothing while none is offered.
void FpOfferedSetAside();
// A plan built in the Modified slot on its way to the Active one (a direct-to a new destination)
// goes around the recovered plan: taken out into `out` (false, nothing taken, when none is
// offered), then put back and offered again as it was.
bool FpOfferedTakeOut(PlanRecord* out);
void FpOfferedPutBack(const PlanRecord& plan);

// Chain primitives on the slot's record (lock held).
// Pops a free UI leg (255 when none).
uint8_t FpPopFreeLeg(FlightSlot* slot);
// Links UI leg n after UI leg `after` in its chain or sub-chain (owner copied).
void FpLinkAfter(FlightSlot* slot, uint8_t after, uint8_t n);
// The UI leg that follows n in the walk (into a header's first owned leg, past a sub-chain's end
// to the owner's next); 255 at the end or on a link out of range.
uint8_t FpWalkNext(const PlanRecord* rec, uint8_t n);
// Rebuilds the free list from the record: UI legs 7 .. 156 with kind 0, next and prev 255.
void FpRebuildFreeList(FlightSlot* slot);

// Checks and re-expands a slot's plan: 0 consistent, 1 corrupt, 2 changed against the database.
// check-only: stop after the consistency check. match: 0 for a record received over the
// cross-link, 1 otherwise.
constexpr uint8_t FP_EXPAND_OK = 0, FP_EXPAND_CORRUPT = 1, FP_EXPAND_CHANGED = 2;
uint8_t FpExpandFlight(FlightSlot* slot, int checkOnly, int match);
// A record's structure alone: every kind 0 .. 16 and every link 0 .. 156 or 255 (the hold's and
// direct-to's, too). Used before anything walks a record from outside.
bool FpRecordLinksValid(const PlanRecord* rec);

void FpBackup(FlightSlot* slot);
void FpRestore(FlightSlot* slot);

// Reloads a procedure or airway header from the database during FpExpandFlight (filled by the
// procedure loaders). Returns 1 reloaded (the owned legs replaced, their nav legs built), 2
// reloaded but no longer as stored (the plan is reported changed), 0 failed. match: 1 the stored
// legs must be matched, 0 (a plan from another unit) the whole procedure may replace them.
// While null, airways are rebuilt fix by fix and procedures fail.
extern int (*FpReloadHeaderHook)(FlightSlot* slot, uint8_t header, int match);

// ================================================================ nav leg list (fp_navplan)
void BuildNavFp(FlightSlot* slot);
// Whether a list of more than one leg has its origin less than 5 nm from a valid present position
// (the rule by which a plan without an active leg is flown from its origin when it is built).
bool FpOriginWithinReach(const NavPlanBuf& list, bool gpsValid, Semicircles lat, Semicircles lon);
// A plan (slot held, with a tail) without an active leg whose origin is now within reach of the
// present position is built again, and so flown from its origin: true when it was. A list built
// while the position was elsewhere or not yet known (an edit some time ago, the plan read from the
// drive before the first fix) gets the origin rule the same as one built now. Nothing is sent.
bool FpStartNearOrigin(FlightSlot* slot);
uint32_t FpBuildNavLeg(FlightSlot* slot, uint8_t n, DbKey key);
void FpSetActiveNavLeg(FlightSlot* slot);
void FpGetActNav(NavPlan* buffer);
uint32_t FpPutNavLegs(const NavPlan* copy);
uint32_t FpSyncActNav(NavPlan* copy);
void FpMagVar(Semicircles lat, Semicircles lon, DbKey key, int tenths, i16* out, uint32_t* error);
DbKey FpUiLegKey(FlightSlot* slot, uint8_t n);
// Fills the approach block of the slot's list after an approach was loaded or the plan expanded:
// the approach's identification, its level, and for levels 2 and 3 the vertical path. Without an
// approach nothing changes.
void CalcApprParams(FlightSlot* slot);
// The vertical path of level 2 into a: from the path angle of the list's missed approach point
// leg, the final course from its final approach fix, and the threshold (elevation, geoid
// difference) of the runway that a->ident names at the airport. False, a's path untouched, when
// the angle, the course or the runway's threshold is missing.
bool FpApprPathFromDatabase(NavPlan* plan, DbKey airport, ApprBlock* a);
// The vertical path of level 3 into a, from a final approach segment data block (landing
// threshold point, flight path alignment point, crossing height, path angle, course width,
// alarm limits). False, the path untouched, without a path angle or an alignment point.
bool FpApprPathFromBlock(const uint8_t block[db::kApprBlockBytes], ApprBlock* a);
// ApprType from an approach header's identification bytes (UiLeg bytes 1 .. 4): 1 when the fourth
// marks a GPS overlay or an RNAV approach (bit 5 or 7); else by the type code in the first one's
// low nibble: 1 -> 1 (GPS), 4 -> 5 (VOR), 7 -> 3 (LOC), 8 -> 4 (LOC BC), 9 -> 2 (ILS), other 6.
uint32_t FpApprTypeFromIdent(const uint8_t ident[4]);
// The path builder, run at the end of every build on the new list with the present position
// (filled by navigation; null: paths stay as built, marked stale).
extern void (*FpPathBuildHook)(NavPlan* plan, bool gpsValid, Semicircles lat, Semicircles lon);
// Left true by the path builder when the list it was given ends in a parallel track whose rejoin
// cannot be flown from where the aircraft is (it would be past the turn back to the plan's last
// fix before it could get onto the offset); false otherwise.
extern bool FpPathRejoinUnflyable;
// The plain (un-offset) list of a slot: the spare buffer while the Active plan flies parallel
// track, else the current one.
NavPlanBuf& FpPlainBuf(FlightSlot* slot);
// Parallel track: the current buffer back to the plain list (ActiveLeg copied over from the
// offset list, the current revision stamped). No signals; the offset is not changed.
void FpUsePlainList(FlightSlot* slot);

// ================================================================ library and files (fp_library)
struct FlightListRow {  // 93 bytes as built for the page and the cross-link
  uint8_t id;
  uint32_t kind;  // 0 Active, 1 Modified, 2 Remote, 3 library
  char name[42];
  char comment[42];
  uint32_t activeEmpty;
};
constexpr int kFlightListRows = 54;

FlightId FpStoreAct();
FlightId FpStoreMod();
FlightId FpStoreRem();
FlightId FpLibCopy(FlightId id);
uint32_t FpLibIsDuplicate(FlightId id);
uint8_t FpListFlights(FlightListRow* rows, uint8_t* count, FlightId selected);
void FpSaveAct();
// The time of the change that made the Active plan (the cross-link's stamp for it, 0 none known),
// kept with the plan in its file (the record's two words there, the time and a check of it; never
// in the plan in memory, whose bytes are what the cross-link sends): a unit switched off and on has
// the time of its plan's change still. Setting a new time writes the file at once (`saveNow`), or
// leaves it to the plan's own save: a change of the plan made here is written after the save delay,
// or at power-down, and its time goes with it.
uint32_t FpActStamp();
void FpSetActStamp(uint32_t stamp, bool saveNow = true);
// A time set and not written yet: the power-down writes the Active plan for it.
bool FpActStampUnsaved();
// Start-up: takes the time kept in the Active plan's file from the record just read from it (none
// read, or a file that keeps no time: 0); a time taken is cleared from the record.
void FpTakeActStamp(PlanRecord* read);
void FpSaveLib(FlightId id);
void FpLibReadFiles();
// Result of each library file's read by FpLibReadFiles (0 good).
uint8_t FpLibReadResult(int index);
void FpLibResetReadResults();  // every result "failed", files not read (power-on state)
// FpLibReadFiles has run since power-on. FpInit reads the files itself when it has not, so that
// a start without the page's read never takes the stored plans for empty ones and rewrites them.
bool FpLibFilesRead();
// Copies a plan's 5600-byte record. False for an id above 53 (nothing copied) and before FpInit
// (an empty plan copied: the plans are not read yet).
bool FpGetRecord(FlightId id, uint8_t* buffer);
// Stores a received record. Returns false (nothing changed) for an id above 53, before FpInit, or
// for a record of the Active, Modified, Remote or scratch plan that is corrupt; the old plan is
// kept.
bool FpPutRecord(FlightId id, const uint8_t* record);
bool FpLibNearOrigin(FlightId id);
bool FpWptInUse(const WptRec& wpt);
// 1 when a record in use (origin or destination set) has a leg of a waypoint kind, or an
// alternate, with the same WptType byte, latitude and longitude.
uint32_t FpPlanHasWpt(const PlanRecord* rec, const WptRec& wpt);

// ================================================================ defined by the editing,
// direct-to and activation files (fp_edit*, fp_direct*, fp_activate*)
void FpRebuild(FlightSlot* slot);
void FpRemoveDuplicates(FlightSlot* slot);
void FpClearAct();
void FpClearMod();
void FpClearRem();
bool FpActToMod();
// The two baro-correction checks: the next legs from the Active list's active leg, and the
// approach's legs.
void FpBaroCheckLegs();
void FpBaroCheckAppr();
// Parallel track on a held slot: 1 applied, 0 not.
uint32_t FpPtkSet(FlightSlot* slot, int8_t offset);
void FpPtkEnd(FlightSlot* slot);

// ================================================================ power-on state (tests)
void FpReset();

}  // namespace fp
