// The configuration rows of the system pages and their arithmetic.
#include "pages/sys_config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/key_values.h"
#include "runtime/port/hw.h"

namespace pages {

namespace {

constexpr const char* kSource = "p_sys";
// Tenths of a nautical mile in the order of the "CDI Scale" options, so one index serves both:
// index 0 is 3, shown as "0.3 NM Max". Keep the two lists in step.
constexpr uint8_t kCdiScales[3] = {3, 10, 20};
constexpr const char* kFuelUnitNames[5] = {"USG", "IMG", "L", "LBS", "KG"};
constexpr uint32_t kAltSourcePilot = 4;

void unexpected(int line) {
  char code[8];
  std::snprintf(code, sizeof code, "F0%02X", line & 0xFF);
  rt::dbgTrace(2, code, kSource, line, "Unexpected ANSWER.");
}

void setUnit(SysRow& r, const char* unit) { std::snprintf(r.unit, sizeof r.unit, "%s", unit); }

// At most kSysOptionsMax options fit in a row. The option index is not set here, so a freshly
// reset row stands at option 0.
void list(SysRow& r, const char* label, std::initializer_list<const char*> options) {
  r.label = label;
  r.kind = SK_LIST;
  r.optionCount = 0;
  for (const char* o : options) r.options[r.optionCount++] = o;
}

// Sets the limits but not the value, which stays 0, even where that is below the minimum, until
// SysConfigLoad or SysConfigDerive fills it.
void number(SysRow& r, const char* label, uint16_t format, float lo, float hi, float step, const char* unit) {
  r.label = label;
  r.kind = SK_NUMBER;
  r.format = format;
  r.minimum = lo;
  r.maximum = hi;
  r.step = step;
  setUnit(r, unit);
}

// A stored selector into a list row; one outside the list is reported and leaves the row as it is.
void select(SysRow& r, uint32_t index) {
  if (index >= r.optionCount) {
    unexpected(__LINE__);
    return;
  }
  r.optionIndex = index;
}

// The squawk's part rows have shown = 0, so they become stops only while editing; a row that is
// not selectable is no stop in either state.
bool rowIsStop(const SysConfig& c, int i) {
  const SysRow& r = c.rows[i];
  return r.selectable && (r.shown || c.editing);
}

}  // namespace

// Multiply gallons by the factor to get the chosen unit, divide to get back. Only the weight units
// depend on the fuel type: 50 gallons of Jet A are 50 * 6.71 = 335.5 LBS. An unknown type is
// reported and counted with 5.8. The result is never 0, so SysConfigApply can divide by it.
float FuelUnitFactor(uint8_t units, uint8_t type) {
  float density = 5.8f;  // pounds per US gallon
  switch (type) {
    case 0: density = 5.8f; break;
    case 1: density = 6.71f; break;
    case 2: density = 6.5f; break;
    default: unexpected(__LINE__); break;
  }
  switch (units) {
    case 0: return 1.0f;
    case 1: return 0.8326738f;
    case 2: return 3.7854118f;
    case 3: return density;
    case 4: return density * 0.45359236f;
    default: unexpected(__LINE__); return 1.0f;
  }
}

void SysConfigInit(SysConfig* c) {
  if (!c) return;
  SysRow* r = c->rows;
  // Clears the rows only. The altitude source, the CDI permission, the database flags, the GPS
  // variation and the owner text keep what the caller put there.
  for (int i = 0; i < kSysRows; ++i) r[i] = SysRow{};
  number(r[SR_BARO], "Baro Correct.", 0, 27.0f, 32.99f, 0.01f, "inch");
  list(r[SR_PRESSURE], "Pressure", {"inch", "mB"});
  list(r[SR_MAGVAR_MODE], "Mag Var", {"MANUAL", "AUTO"});
  number(r[SR_MAGVAR], "Currently", 1, -90.0f, 90.0f, 1.0f, "& W");
  list(r[SR_CDI_SCALE], "CDI Scale", {"0.3 NM Max", "1.0 NM Max", "2.0 NM Max"});
  list(r[SR_ILS_CDI], "ILS CDI", {"MANUAL", "AUTO"});
  list(r[SR_DISTANCE], "Distance", {"NM", "SM", "KM"});
  list(r[SR_ALTITUDE], "Altitude", {"FEET", "METERS"});
  list(r[SR_FUEL_TYPE], "Fuel Type", {"AVGAS", "Jet A", "JP4"});
  list(r[SR_FUEL_UNITS], "Fuel Units", {"USG", "IMG", "L", "LBS", "KG"});
  number(r[SR_FUEL_FULL], "Fuel Full", 1, 0.0f, 99999.0f, 1.0f, "USG");
  number(r[SR_FUEL_RESERVE], "Fuel Reserve", 1, 0.0f, 99999.0f, 1.0f, "USG");
  number(r[SR_FUEL_LOW], "Fuel Low Msg", 1, 0.0f, 59.0f, 1.0f, "min");
  list(r[SR_BRIGHTNESS], "Brightness", {"AUTO", "MANUAL"});
  number(r[SR_MIN_BRIGHT], "Min Bright", 0, 0.2f, 130.0f, 0.1f, "FL");
  list(r[SR_MSG_TONE], "Msg Tone", {"OFF", "HIGH", "MED", "LOW"});
  list(r[SR_AIRSPACE], "Airspace Alrts", {"OFF", "ON"});
  r[SR_OWNER].label = "Owner - Press ENT to edit";
  r[SR_OWNER].kind = SK_TEXT;
  list(r[SR_SHIP_ICON], "Ship Icon", {"SINGLE", "TWIN", "JET", "HELI"});
  number(r[SR_SQUAWK1], "VFR Squawk", 1, 0.0f, 7.0f, 1.0f, "");
  const char* parts[3] = {"VFR Squawk2", "VFR Squawk3", "VFR Squawk4"};
  for (int i = 0; i < 3; ++i) {
    // Relies on the four squawk rows being consecutive in SysRowIndex, as do the loops in
    // SysConfigLoad and SysConfigApply.
    SysRow& p = r[SR_SQUAWK2 + i];
    number(p, parts[i], 1, 0.0f, 7.0f, 1.0f, "");
    p.shown = 0;
    p.partOf = SR_SQUAWK1;
  }
  list(r[SR_WAAS], "Enable WAAS", {"DISABLED", "ENABLED"});
  // Starts on "Pressure", which stays selectable; the baro row above it may not be.
  c->cursor = 1;
  c->firstShown = 0;
  c->editing = c->ownerEditing = 0;
  c->ownerCursor = 0;
}

// The option rows are filled first because SysConfigDerive, called last, reads their indexes to
// choose units. The baro and the full and reserve fuel get their values only there.
void SysConfigLoad(SysConfig* c, const rt::SysModeType& m) {
  if (!c) return;
  SysRow* r = c->rows;
  select(r[SR_PRESSURE], m.pressure_units);
  select(r[SR_MAGVAR_MODE], m.manual_magvar);
  // The record keeps the signed degrees as a 16-bit pattern: 65531 is read as -5, which is 5
  // degrees east.
  r[SR_MAGVAR].value = static_cast<float>(static_cast<int16_t>(m.magvar));
  // A scale that is not in the table gives index 3, one past the last option, so select reports it
  // and keeps the row's option.
  const uint8_t* scale = std::find(kCdiScales, kCdiScales + 3, m.max_cdi_fsd);
  select(r[SR_CDI_SCALE], static_cast<uint32_t>(scale - kCdiScales));
  select(r[SR_ILS_CDI], m.autoswitch_cdi);
  select(r[SR_DISTANCE], m.distance_units);
  select(r[SR_ALTITUDE], m.altitude_units);
  select(r[SR_FUEL_TYPE], m.fuel_type);
  select(r[SR_FUEL_UNITS], m.fuel_units);
  r[SR_FUEL_LOW].value = static_cast<float>(m.fuel_low);
  select(r[SR_BRIGHTNESS], m.brightness);
  r[SR_MIN_BRIGHT].value = m.min_bright;
  select(r[SR_MSG_TONE], m.msg_tone);
  select(r[SR_AIRSPACE], m.fd_enable_airspacealerts != 0 ? 1 : 0);
  select(r[SR_SHIP_ICON], m.ship_icon);
  // Three bits per digit, first digit highest. Octal 1200 is 640: 640 >> 9 is 1, (640 >> 6) & 7 is
  // 2, and the last two digits are 0.
  for (int i = 0; i < 4; ++i) r[SR_SQUAWK1 + i].value = static_cast<float>((m.vfr_squawk >> (9 - 3 * i)) & 7);
  select(r[SR_WAAS], m.enable_waas != 0 ? 1 : 0);
  SysConfigDerive(c, m);
}

// Values are computed from the record, not from the rows, so switching units back and forth adds
// no rounding. The order of calls matters: after a knob edit of a baro, variation or fuel amount,
// apply before deriving, or the edit is overwritten; after a change of unit or fuel type, derive
// before applying, or an amount in the old unit is converted with the new factor.
void SysConfigDerive(SysConfig* c, const rt::SysModeType& m) {
  if (!c) return;
  SysRow* r = c->rows;
  SysRow& baro = r[SR_BARO];
  baro.selectable = c->altSource == kAltSourcePilot;
  // Limits and step change along with the value: 29.92 inch becomes about 1013.21 mB, between 914
  // and 1117 in steps of 1.
  if (r[SR_PRESSURE].optionIndex == 1) {
    setUnit(baro, "mB");
    baro.minimum = 914.0f;
    baro.maximum = 1117.0f;
    baro.step = 1.0f;
    baro.value = m.baro * kMbPerInch;
  } else {
    setUnit(baro, "inch");
    baro.minimum = 27.0f;
    baro.maximum = 32.99f;
    baro.step = 0.01f;
    baro.value = m.baro;
  }

  SysRow& var = r[SR_MAGVAR];
  var.dashes = 0;
  // Manual mode takes the stored variation and lets the cursor in. Automatic mode shows the GPS
  // value, or dashes while there is none, and cannot be edited. East is negative, and only the
  // unit's letter tells it.
  if (r[SR_MAGVAR_MODE].optionIndex == 0) {
    var.selectable = 1;
    var.value = static_cast<float>(static_cast<int16_t>(m.magvar));
    setUnit(var, var.value < 0 ? "& E" : "& W");
  } else {
    var.selectable = 0;
    if (c->gpsVarValid) {
      var.value = c->gpsVar;
      setUnit(var, var.value < 0 ? "& E" : "& W");
    } else {
      var.dashes = 1;
      setUnit(var, "&");
    }
  }

  r[SR_ILS_CDI].selectable = c->ilsCdiAllowed ? 1 : 0;
  const uint32_t units = r[SR_FUEL_UNITS].optionIndex;
  const float factor = FuelUnitFactor(static_cast<uint8_t>(units), static_cast<uint8_t>(r[SR_FUEL_TYPE].optionIndex));
  r[SR_FUEL_FULL].value = m.fuel_full * factor;
  r[SR_FUEL_RESERVE].value = m.fuel_reserve * factor;
  const char* unitName = units < 5 ? kFuelUnitNames[units] : "USG";
  setUnit(r[SR_FUEL_FULL], unitName);
  setUnit(r[SR_FUEL_RESERVE], unitName);
  r[SR_MIN_BRIGHT].selectable = r[SR_BRIGHTNESS].optionIndex == 0;
  r[SR_CDI_SCALE].value = kCdiScales[std::min<uint32_t>(r[SR_CDI_SCALE].optionIndex, 2)];
}

bool SysConfigApply(SysConfig* c, rt::SysModeType* m) {
  if (!c || !m) return false;
  SysRow* r = c->rows;
  bool baroChanged = false;
  // The record holds inches whatever unit is shown, so millibars are converted back before the
  // comparison.
  const float inches = r[SR_PRESSURE].optionIndex == 1 ? r[SR_BARO].value / kMbPerInch : r[SR_BARO].value;
  // The tolerance absorbs the rounding of a trip through millibars, so an untouched row does not
  // count as a change. One knob step, 0.01 inch or 1 mB (about 0.03 inch), is well above it.
  if (std::fabs(inches - m->baro) >= 0.001f) {
    m->baro = inches;
    baroChanged = true;
  }
  m->pressure_units = static_cast<uint8_t>(r[SR_PRESSURE].optionIndex);
  m->max_cdi_fsd = kCdiScales[std::min<uint32_t>(r[SR_CDI_SCALE].optionIndex, 2)];
  m->autoswitch_cdi = static_cast<uint8_t>(r[SR_ILS_CDI].optionIndex);
  m->distance_units = static_cast<uint8_t>(r[SR_DISTANCE].optionIndex);
  m->altitude_units = static_cast<uint8_t>(r[SR_ALTITUDE].optionIndex);
  m->fuel_type = static_cast<uint8_t>(r[SR_FUEL_TYPE].optionIndex);
  m->fuel_units = static_cast<uint8_t>(r[SR_FUEL_UNITS].optionIndex);
  // Uses the unit and fuel type just stored, so the amounts in the rows must already be in that
  // unit: 335.5 LBS of Jet A go back to 50 gallons.
  const float factor = FuelUnitFactor(m->fuel_units, m->fuel_type);
  m->fuel_full = r[SR_FUEL_FULL].value / factor;
  m->fuel_reserve = r[SR_FUEL_RESERVE].value / factor;
  m->fuel_low = static_cast<uint16_t>(std::lround(r[SR_FUEL_LOW].value));
  m->brightness = static_cast<uint8_t>(r[SR_BRIGHTNESS].optionIndex);
  m->min_bright = r[SR_MIN_BRIGHT].value;
  m->msg_tone = static_cast<uint8_t>(r[SR_MSG_TONE].optionIndex);
  m->fd_enable_airspacealerts = static_cast<uint16_t>(r[SR_AIRSPACE].optionIndex);
  m->ship_icon = static_cast<uint8_t>(r[SR_SHIP_ICON].optionIndex);
  uint16_t squawk = 0;
  // Rebuilds the number digit by digit in base 8: 1, 2, 0, 0 runs through 1, 10, 80 to 640.
  for (int i = 0; i < 4; ++i) squawk = static_cast<uint16_t>(squawk * 8 + (std::lround(r[SR_SQUAWK1 + i].value) & 7));
  m->vfr_squawk = squawk;
  m->enable_waas = static_cast<uint8_t>(r[SR_WAAS].optionIndex);
  m->manual_magvar = static_cast<uint8_t>(r[SR_MAGVAR_MODE].optionIndex);
  // Must come before the store below, so that a held variation reaches the record as 0 in manual
  // mode. In automatic mode the record keeps its manual value, since the row then shows the GPS
  // one.
  if (SysConfigMagVarHeld(*c)) r[SR_MAGVAR].value = 0;
  if (r[SR_MAGVAR_MODE].optionIndex == 0)
    m->magvar = static_cast<uint16_t>(static_cast<int16_t>(std::lround(r[SR_MAGVAR].value)));
  return baroChanged;
}

// As long as the start-up has not reported, nothing is held: unknown does not count as not valid.
bool SysConfigMagVarHeld(const SysConfig& c) { return c.dbKnown && !c.dbValid; }

// Tries each row at most once. If no row is a stop, the full round of kSysRows steps ends where it
// began and the cursor stays.
void SysConfigMoveCursor(SysConfig* c, bool down) {
  if (!c) return;
  int at = c->cursor;
  for (int n = 0; n < kSysRows; ++n) {
    at = down ? (at + 1) % kSysRows : (at + kSysRows - 1) % kSysRows;
    if (rowIsStop(*c, at)) break;
  }
  c->cursor = at;
  // Keeps six rows above the cursor where it can: row 10 gives 4, row 3 gives 0, and row 23 is
  // limited to 11.
  c->firstShown = std::clamp(at - 6, 0, kSysRows - 1 - 12);
}

// Changes the row at the cursor and nothing else; rows that follow it need SysConfigDerive
// afterwards.
bool SysConfigStep(SysConfig* c, uint8_t key) {
  if (!c || c->cursor < 0 || c->cursor >= kSysRows) return false;
  SysRow& r = c->rows[c->cursor];
  if (!r.selectable) return false;
  const bool up = key == rt::KEY_SMALL_CW || key == rt::KEY_SMALL_CW5;
  if (r.kind == SK_LIST) {
    if (r.optionCount == 0) return false;
    // Lists wrap. Adding the count before subtracting keeps the unsigned index from going below
    // zero: 0 of 5 goes back to (0 + 5 - 1) % 5 = 4. A fast turn also moves one option.
    r.optionIndex = up ? (r.optionIndex + 1) % r.optionCount : (r.optionIndex + r.optionCount - 1) % r.optionCount;
    return true;
  }
  if (r.kind != SK_NUMBER) return false;
  // A fast turn counts as ten steps: the baro goes from 29.92 to 30.02 inch.
  const float steps = key == rt::KEY_SMALL_CCW    ? -1.0f
                      : key == rt::KEY_SMALL_CW   ? 1.0f
                      : key == rt::KEY_SMALL_CCW5 ? -10.0f
                      : key == rt::KEY_SMALL_CW5  ? 10.0f
                                                  : 0.0f;
  if (steps == 0.0f) return false;
  // Kept on hundredths, so that many small steps do not drift.
  const float v = std::round((r.value + steps * r.step) * 100.0f) / 100.0f;
  // Numbers stop at their limits instead of wrapping: a squawk digit of 7 turned up stays 7.
  r.value = std::clamp(v, r.minimum, r.maximum);
  return true;
}

void SysRowValueText(const SysRow& r, char* out, int size) {
  if (!out || size <= 0) return;
  if (r.kind == SK_LIST) {
    std::snprintf(out, size, "%s", r.optionIndex < r.optionCount ? r.options[r.optionIndex] : "");
    return;
  }
  // The owner's text is kept in SysConfig, not in the row, so the row itself yields an empty
  // string.
  if (r.kind == SK_TEXT) {
    out[0] = 0;
    return;
  }
  if (r.dashes) {
    std::snprintf(out, size, "-- %s", r.unit);
    return;
  }
  if (r.format == 0) {
    std::snprintf(out, size, "%.2f %s", static_cast<double>(r.value), r.unit);
    return;
  }
  // The sign is dropped because the unit carries it: a variation of -5 reads "5 & E".
  const long whole = std::labs(std::lround(r.value));
  if (r.unit[0])
    std::snprintf(out, size, "%ld %s", whole, r.unit);
  else
    std::snprintf(out, size, "%ld", whole);
}

}  // namespace pages
