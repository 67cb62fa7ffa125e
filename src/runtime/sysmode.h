// The system-mode configuration: the user's units and options (altimeter setting, units, manual
// magnetic variation, fuel, brightness, message tone, ship icon, VFR squawk, airspace alerts,
// CDI full scale, CDI auto-switch, SBAS). It is stored in the settings elements SYSTEM_CONFIG
// (bytes 0-32), MAX_CDI_FSD, AUTOSWITCH_CDI and ENABLE_WAAS; while the unit runs, one record owned
// by the system pages' process holds it and is shared as common data item 12. Also here: the
// conversion between an altimeter setting and an altitude correction, and the owner text.
#pragma once

#include <bit>
#include <cstdint>

namespace rt {

// 36 bytes, packed, little-endian; bytes 0-32 are the first 33 bytes of SYSTEM_CONFIG.
struct __attribute__((packed)) SysModeType {
  float baro;                         // altimeter setting, inHg
  uint8_t pressure_units;
  uint8_t manual_magvar;              // 1 variation from the model, 0 the hand-entered value
  uint16_t magvar;                    // the hand-entered variation
  uint8_t distance_units;             // 0 nm, 1 statute miles, 2 km
  uint8_t altitude_units;             // 0 feet, 1 metres
  uint8_t fuel_type;
  uint8_t fuel_units;
  float fuel_full;
  float fuel_reserve;
  uint16_t fuel_low;
  uint8_t brightness;
  uint8_t msg_tone;
  uint8_t ship_icon;
  uint16_t vfr_squawk;                // code as a binary number of its octal digits (640 = 1200)
  float min_bright;
  uint16_t fd_enable_airspacealerts;
  uint8_t max_cdi_fsd;                // copy of MAX_CDI_FSD
  uint8_t autoswitch_cdi;             // copy of AUTOSWITCH_CDI
  uint8_t enable_waas;                // copy of ENABLE_WAAS
};
static_assert(sizeof(SysModeType) == 36, "SysModeType is 36 packed bytes");
static_assert(std::endian::native == std::endian::little, "SysModeType is stored as it lies in memory");

constexpr uint32_t kSysModeStored = 33;  // bytes of the record in SYSTEM_CONFIG

// Fills `record` from the settings elements.
void SysModeRead(SysModeType* record);
// Writes the record back to the settings elements; the status of the last write.
int SysModeWrite(const SysModeType* record);
// Called once by the system pages' process with the record it owns: keeps its address for the
// accessors, fills it, replaces an altimeter setting outside 27.00..32.99 inHg by 29.92, shares it
// as common data item 12 and publishes it.
void SysModeInit(SysModeType* record);

// Fields of the record kept by SysModeInit (0 before it).
uint8_t SysModeDistUnits();
uint8_t SysModeAltUnits();
// A speed threshold held in tenths of a knot, in whole units of a distance unit (0 knots, 1 miles
// per hour, 2 kilometres per hour) and back, rounded; and the highest value an entry takes.
int TriggerSpeedToUnit(int tenthsKnot, int unit);
int TriggerSpeedFromUnit(int value, int unit);
int TriggerSpeedLimit(int unit);
void SysModeMagVar(uint8_t* manual, uint16_t* variation);
// The CDI full-scale limit times 10.
uint32_t SysModeField33();

// Altitude correction (feet) for an altimeter setting in hundredths of inHg, and the altimeter
// setting (inHg) for the altitude difference a - b.
int BaroToAltCorr(int baroHundredths);
float AltCorrToBaro(float a, float b);

// The owner's name, 40 bytes (OWNERS_NAME). The write takes the text up to its end or 40
// characters, the rest of the 40 bytes zero.
void OwnerTextWrite(const char* text);
void OwnerTextRead(char* buffer);

// Back to power-on: no record kept.
void SysModeReset();

}  // namespace rt
