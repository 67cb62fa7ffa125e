// The configuration list of the system pages (CNFG): the 24 setting rows, loaded from and applied
// to the system-mode record, the rows' states that follow other rows (units, limits, which rows the
// cursor may stop on), the cursor and the knob edits, and the value texts. No drawing, no signals:
// the system pages' process (p_sys) drives it.
#pragma once

#include <cstdint>

#include "runtime/gps_data.h"
#include "runtime/sysmode.h"

namespace pages {

enum SysRowIndex : int {
  SR_BARO = 0, SR_PRESSURE, SR_MAGVAR_MODE, SR_MAGVAR, SR_CDI_SCALE, SR_ILS_CDI, SR_DISTANCE, SR_ALTITUDE,
  SR_FUEL_TYPE, SR_FUEL_UNITS, SR_FUEL_FULL, SR_FUEL_RESERVE, SR_FUEL_LOW, SR_BRIGHTNESS, SR_MIN_BRIGHT,
  SR_MSG_TONE, SR_AIRSPACE, SR_OWNER, SR_SHIP_ICON, SR_SQUAWK1, SR_SQUAWK2, SR_SQUAWK3, SR_SQUAWK4, SR_WAAS,
};
constexpr int kSysRows = 24;
constexpr int kSysOptionsMax = 6;
constexpr int kSysTextMax = 42;   // 41 characters and the end
constexpr int kOwnerChars = 40;

enum SysRowKind : uint32_t { SK_LIST = 0, SK_TEXT = 1, SK_NUMBER = 2 };

// Conversion factor between inches of mercury and millibars.
constexpr float kMbPerInch = 33.86388f;

struct SysRow {
  uint32_t shown = 1;       // 0: drawn on the line of row `partOf`
  int16_t partOf = -1;
  const char* label = "";
  uint32_t optionCount = 0;
  uint32_t kind = SK_LIST;
  uint32_t selectable = 1;
  const char* options[kSysOptionsMax] = {};
  uint32_t optionIndex = 0;
  float value = 0;
  uint16_t format = 0;      // 0 "%.2f %s"; 1 the absolute whole value, "%d %s" ("%d" without unit)
  char unit[kSysTextMax] = {};
  float minimum = 0, maximum = 0, step = 1;
  uint32_t dashes = 0;      // "-- unit" in place of the value
};

struct SysConfig {
  SysRow rows[kSysRows];
  int cursor = 1;
  int firstShown = 0;
  uint32_t editing = 0;
  uint32_t ownerEditing = 0;
  int ownerCursor = 0;
  char owner[kOwnerChars + 1] = {};
  uint32_t altSource = 0;      // barometric source word of the altitude data
  uint32_t ilsCdiAllowed = 0;  // the unit has a CDI selection (settings element CDI_SELECT_USE)
  // Whether the database start-up has told yet whether the database is valid, and what it told.
  uint32_t dbKnown = 0;
  uint32_t dbValid = 0;
  // Variation of the GPS data for the "AUTO" row: valid flag and value in whole degrees, west positive.
  uint32_t gpsVarValid = 0;
  float gpsVar = 0;
};

// The fixed rows (labels, kinds, options, limits), nothing selected.
void SysConfigInit(SysConfig* c);
// The rows from the record: option indexes and values in the units chosen. A stored option
// outside its list is reported ("Unexpected ANSWER.") and the row keeps its option.
void SysConfigLoad(SysConfig* c, const rt::SysModeType& mode);
// The states that follow other rows: baro unit, limits and selectability; the magnetic
// variation's unit, value or dashes; the fuel amounts in the fuel units; "Min Bright" only with
// automatic brightness; the CDI scale's value. `mode` holds the stored baro and fuel amounts.
void SysConfigDerive(SysConfig* c, const rt::SysModeType& mode);
// The rows into the record (fuel back to US gallons, squawk digits packed, the baro in inches).
// The magnetic variation is 0 once the database is known not to be valid. True when the baro moved by 0.001 inch
// or more (and was stored).
bool SysConfigApply(SysConfig* c, rt::SysModeType* mode);
// Whether the variation row is held at 0 because the database is known not to be valid.
bool SysConfigMagVarHeld(const SysConfig& c);

// Large knob: the cursor one row up (down = false) or down, wrapping, past rows it may not stop on
// and, unless editing, past the squawk's part rows; the first shown row follows.
void SysConfigMoveCursor(SysConfig* c, bool down);
// Small knob while editing (149, 150, 151, 152): the option or the value at the cursor.
// Returns true when a row changed.
bool SysConfigStep(SysConfig* c, uint8_t key);

// US gallons to the fuel unit `units` for fuel type `type` (factor; 1 for an unknown unit).
float FuelUnitFactor(uint8_t units, uint8_t type);
// The value text of a row ("29.92 inch", "290 LBS", "-- &", "AVGAS").
void SysRowValueText(const SysRow& row, char* out, int size);

}  // namespace pages
