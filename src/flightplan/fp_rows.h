// Flight-plan page rows: the manager lays a plan out as one row per flown navigation leg, with a
// heading row for the plan and one for every departure, arrival, approach and airway. The page
// draws the rows; it never reads plan records itself.
//
// A row is filled in two steps: the row builder of the leg's NavLegType (one of 26) writes the
// leg's own fields (format, identifiers, course, altitude, turn, length, key), then FpBuildRows
// writes the plan-level fields (UI leg, procedure and airway marks, distances and times, the
// active and direct-to marks).
#pragma once

#include <cstddef>
#include <cstdint>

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

// One page row, fields in the order the diagnostic listing prints them (natural alignment: the
// row travels to the page by reference only, never as bytes).
struct FpRow {
  uint8_t uiLeg;      // UI leg (255 for the heading row)
  uint32_t frmt;      // FpRowFormat
  char fix1[42];      // identifiers and names, NUL-terminated
  char fix2[42];
  char fix3[42];
  uint32_t dist;      // a distance of the leg's definition, 0.01 nm
  uint16_t ang1;      // course, tenths of a degree; 0xFFFF none
  uint16_t ang2;      // second angle (radial), tenths
  uint32_t trueCrs;   // 1: ang1 is a true course
  uint32_t altdFL;    // 1: the altitude was a flight level
  uint32_t altd;      // altitude, feet
  uint32_t turn;      // 0 none, 1 left, 2 right
  uint32_t pilot;     // 1: flown by the pilot by heading or course to a condition
  uint32_t leng;      // leg length, 0.01 nm
  uint32_t cumltv;    // distance from the present position to the leg's end, 0.01 nm
  uint32_t ete;       // time en route of the leg, seconds
  uint32_t total;     // time from the present position to the leg's end, seconds
  uint32_t prcdr;     // 1: the row lies inside a procedure
  uint32_t wptKey;    // DbKey of the leg's fix
  uint32_t insrt;     // the page's own mark, left 0 by the manager
  uint32_t airwy;     // 1: the row lies inside an airway
  uint32_t aprch;     // approach fix mark (kRowFix*)
  uint32_t link;      // the page's own mark, left 0 by the manager
  uint32_t activ;     // 1: the active leg
  uint32_t direct;    // 1: the direct-to leg
};

// Rows of one plan at most: the heading row, every UI leg of the chain, the direct-to and the
// hold.
constexpr int kFpMaxRows = 160;
constexpr uint8_t kRowHeadLeg = 255;

// A row as FpBuildRows starts it: zeroed, Ang1 0xFFFF.
void FpRowClear(FpRow* row);

// The row builder of a NavLegType (nullptr for a type without one). The builder fills the leg's
// fields of the row. The slot and UI leg are read by the discontinuity builder only; a hold's row
// names the fix of the nav leg before it in the slot's list (leg must point into that list).
using FpRowBuilder = void (*)(FpRow* row, FlightSlot* slot, const NavLeg* leg, uint8_t uiLeg);
FpRowBuilder FpRowBuilderOf(uint32_t navLegType);

// Lays the plan out as page rows. Returns the row of the active leg (255 when none) and writes
// the number of rows (0 and 255 for a plan without origin or an unknown id). rows holds
// maxRows rows (at most kFpMaxRows are written).
uint8_t FpBuildRows(FlightId id, FpRow* rows, uint8_t* count, int maxRows = kFpMaxRows);

}  // namespace fp
