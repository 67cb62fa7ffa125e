// Flight-plan page rows: the manager lays a plan out as one row per flown navigation leg, with a
// heading row for the plan and one for every departure, arrival, approach and airway. The page
// draws the rows; it never reads plan records itself.
//
// A row is filled in two steps: the row builder of the leg's NavLegType (one of 26) writes the
// leg's own fields (format, identifiers, course, altitude, turn, length, key), then FpBuildRows
// writes the plan-level fields (UI leg, procedure and airway marks, distances and times, the
// insert, link, active and direct-to marks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "flightplan/fp.h"

namespace fp {

// Row formats. 0 .. 23 are the NavLegTypes of the same number (14: a discontinuity), the others
// the plan's own rows.
enum FpRowFormat : uint32_t {
  FR_AF = 0, FR_CA, FR_CF, FR_DF, FR_FM, FR_HA, FR_HF, FR_HM, FR_IF, FR_PI, FR_RF, FR_TF, FR_VA, FR_VM,
  FR_DISC, FR_CD, FR_CI, FR_CR, FR_FA, FR_FC, FR_FD, FR_VD, FR_VI, FR_VR,
  FR_HEAD = 24,  // the plan: origin, destination, alternate
  FR_DPRT,       // departure heading
  FR_ARWY,       // airway heading
  FR_ARVL,       // arrival heading
  FR_APPR,       // approach heading
  FR_ORGN,       // origin
  FR_WPT,        // en-route waypoint
  FR_DEST,       // destination
  FR_OBS,        // OBS leg
  FR_VTF,        // vectors to final
  FR_INV,        // a waypoint no longer found in the database
  FR_IORG,       // the origin, not found
  FR_IDST,       // the destination, not found
};
constexpr uint32_t kFpRowFormats = 37;
extern const char* const kFpRowFormatNames[kFpRowFormats];  // "AF" ... "disc" ... "idst"

// Approach fix marks (Aprch).
constexpr uint32_t kRowFixIaf = 1, kRowFixFaf = 2, kRowFixMap = 3, kRowFixHold = 4;

// A row field at whatever byte position the row's layout gives it: read and written as a value
// (never by reference), so that a row is the pages' 207 bytes without padding.
template <class T>
class RowField {
 public:
  RowField() = default;
  operator T() const {
    T v;
    std::memcpy(&v, b_, sizeof v);
    return v;
  }
  RowField& operator=(T v) {
    std::memcpy(b_, &v, sizeof v);
    return *this;
  }
  RowField& operator+=(T v) { return *this = static_cast<T>(static_cast<T>(*this) + v); }
  friend std::ostream& operator<<(std::ostream& os, const RowField& f) { return os << +static_cast<T>(f); }

 private:
  uint8_t b_[sizeof(T)];
};
using RowU32 = RowField<uint32_t>;
using RowU16 = RowField<uint16_t>;

// One page row, fields in the order the diagnostic listing prints them, laid out byte for byte as
// the pages keep their row lists.
struct FpRow {
  uint8_t uiLeg;    // UI leg (255 for the heading row)
  RowU32 frmt;      // FpRowFormat
  char fix1[42];    // identifiers and names, NUL-terminated
  char fix2[42];
  char fix3[42];
  RowU32 dist;      // a distance of the leg's definition, 0.01 nm
  RowU16 ang1;      // course, tenths of a degree; 0xFFFF none
  RowU16 ang2;      // second angle (radial), tenths
  RowU32 trueCrs;   // 1: ang1 is a true course
  RowU32 altdFL;    // 1: the altitude was a flight level
  RowU32 altd;      // altitude, feet
  RowU32 turn;      // 0 none, 1 left, 2 right
  RowU32 pilot;     // 1: flown by the pilot by heading or course to a condition
  RowU32 leng;      // leg length, 0.01 nm; a heading row: the length of its legs
  RowU32 cumltv;    // distance from the present position to the leg's end, 0.01 nm
  RowU32 ete;       // time en route of the leg, seconds; a heading row: of its legs
  RowU32 total;     // time from the present position to the leg's end, seconds
  RowU32 prcdr;     // 1: the row lies inside a procedure
  RowU32 wptKey;    // DbKey of the leg's fix
  RowU32 insrt;     // 1: the editor may insert a waypoint after this row
  RowU32 airwy;     // 1: the row lies inside an airway
  RowU32 aprch;     // approach fix mark (kRowFix*)
  RowU32 link;      // 1: the row's leg is flown through its owner (see FpBuildRows)
  RowU32 activ;     // 1: the active leg
  RowU32 direct;    // 1: the direct-to leg
};
static_assert(sizeof(FpRow) == 207, "FpRow is 207 bytes");
static_assert(offsetof(FpRow, frmt) == 1 && offsetof(FpRow, fix1) == 5 && offsetof(FpRow, fix2) == 47 &&
              offsetof(FpRow, fix3) == 89 && offsetof(FpRow, dist) == 131 && offsetof(FpRow, ang1) == 135 &&
              offsetof(FpRow, ang2) == 137 && offsetof(FpRow, trueCrs) == 139 && offsetof(FpRow, altdFL) == 143 &&
              offsetof(FpRow, altd) == 147 && offsetof(FpRow, turn) == 151 && offsetof(FpRow, pilot) == 155 &&
              offsetof(FpRow, leng) == 159 && offsetof(FpRow, cumltv) == 163 && offsetof(FpRow, ete) == 167 &&
              offsetof(FpRow, total) == 171 && offsetof(FpRow, prcdr) == 175 && offsetof(FpRow, wptKey) == 179 &&
              offsetof(FpRow, insrt) == 183 && offsetof(FpRow, airwy) == 187 && offsetof(FpRow, aprch) == 191 &&
              offsetof(FpRow, link) == 195 && offsetof(FpRow, activ) == 199 && offsetof(FpRow, direct) == 203,
              "FpRow fields at their offsets");

// Rows of one plan at most, the room every caller's row list has: the heading row and one row for
// each UI leg, with room to spare.
constexpr int kFpMaxRows = 161;
constexpr uint8_t kRowHeadLeg = 255;

// A row as FpBuildRows starts it: zeroed, Ang1 0xFFFF.
void FpRowClear(FpRow* row);

// The row builder of a NavLegType (nullptr for a type without one). The builder fills the leg's
// fields of the row. The slot and UI leg are read by the discontinuity builder only; a hold's row
// names the fix of the nav leg before it in the slot's list (leg must point into that list).
using FpRowBuilder = void (*)(FpRow* row, FlightSlot* slot, const NavLeg* leg, uint8_t uiLeg);
FpRowBuilder FpRowBuilderOf(uint32_t navLegType);

// Lays the plan out as page rows into rows (kFpMaxRows of them): the heading row, then one row
// per flown leg in flight order, a heading row before each departure, arrival, approach and
// airway, the direct-to leg's row (UI leg next[5], Direct 1) where the plan is left for it, the
// hold's row (UI leg 6) after the leg it hangs on.
//
// compact 1 lists every leg, each heading row as the title of its legs. compact 0 folds each
// procedure and airway into its heading row; a heading row carries the length, time, distance and
// time to go of its legs in both forms.
//
// The first leg of a procedure or airway whose fix the plan already flies as the leg before it
// (the airway's entry, an approach starting at the last en-route fix) is flown as that leg; its
// row is still shown, with Link 1: a page hands the row's UI leg and Link to the direct-to and
// activation calls as their leg and by-owner flag, which then fly the procedure from its entry.
//
// Returns the row of UI leg `select`: 255 the active leg, 5 the direct-to row, 6 the hold's row;
// else the row of that UI leg whose Link equals `link` (another row of it when none has), or,
// folded, its heading row. 255 when there is none; count 0 and 255 for a plan without origin or an
// unknown id. revision (when not null) gets the revision of the list the rows were built from,
// which the direct-to calls want back. flag2 and flag4 are the pages' own (the flight plan page
// passes 1, the Direct-To page 0); the rows do not depend on them.
uint8_t FpBuildRows(FlightId id, FpRow* rows, uint8_t* count, uint8_t* revision = nullptr, uint8_t select = kNoLeg,
                    uint32_t compact = 1, uint32_t flag2 = 1, uint32_t link = 0, uint32_t flag4 = 1);

}  // namespace fp
