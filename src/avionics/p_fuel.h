// The fuel process: the fuel on board, the endurance at the present fuel flow and the fuel needed
// to the active waypoint and to the destination, published as common data item 22 (FuelData) in
// five units each; the fuel on board kept in the setting FUEL_REMAIN; the low-fuel warning.
//
// Its inputs are the fuel computer's data (item 20, which it reads on the computer's update
// signal 289), the guidance's times to go (item 5) and the system mode's fuel type and low-fuel
// time (item 12). The pilot's fuel on board at start-up comes as signal 31.
//
// Process type 34, ProcessId 0x220000, queue 44. The unit gives the task no thread, so in the
// running unit the process is created and never runs.
#pragma once

#include <cstdint>

#include "navigation/guidance_data.h"
#include "runtime/altitude_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace avionics {

constexpr uint32_t kFuelProcType = 34;
constexpr uint32_t kFuelReader = 39;
using rt::FUEL_SIG_INITIAL;  // taken from runtime/signal_ids.h
constexpr uint32_t kFuelUpdateSignal = 289;  // the fuel computer's update, no payload

// FuelData, common data item 22: each quantity in US gallons, imperial gallons, litres, pounds
// and kilograms (five f32), followed by its u32 valid flag; the endurance as u16 hours and u8
// minutes with its valid flag.
struct FuelDataRecord : rt::ByteRecord<104> {
  enum : uint32_t {
    kOnBoard = 0, kOnBoardValid = 20, kDestRemaining = 24, kDestRemainingValid = 44, kToDest = 48,
    kToDestValid = 68, kEnduranceHours = 72, kEnduranceMinutes = 74, kEnduranceValid = 76, kToWpt = 80,
    kToWptValid = 100,
  };
  uint16_t u16(uint32_t at) const { return rt::rdU16(b, at); }
};

// The fuel computer's data, item 20 (272 bytes). The status word at 4 is non-zero while the
// computer is not to be used; the flows (US gallons per hour) are the first values of the
// five-unit blocks of the left (or single) and right engines, each block followed by its valid
// flag; the quantity and the two engines' used totals (US gallons) follow them.
struct FuelComputerRecord : rt::ByteRecord<272> {
  enum : uint32_t {
    kDisabled = 4, kFlow1 = 152, kFlow1Valid = 172, kFlow2 = 200, kFlow2Valid = 220, kQuantityValid = 224,
    kQuantity = 228, kUsed1Valid = 232, kUsed1 = 236, kUsed2Valid = 240, kUsed2 = 244,
  };
};

// Pounds per US gallon of a fuel type of the system mode: 1 gives 6.71, 2 gives 6.5, others 5.8.
double FuelDensity(uint8_t fuelType);
// Writes the five units of `usGallons` at `at` in the record.
void FuelConvertUnits(FuelDataRecord& record, uint32_t at, float usGallons, uint8_t fuelType);
// Whole minutes of an endurance as the record's hours and minutes: the minutes are limited to what
// the u16 hours can hold (65535 h 59 min), a negative or unknown endurance gives 0.
void FuelEnduranceParts(double minutes, uint16_t* hours, uint8_t* mins);

struct FuelData {
  FuelDataRecord out{};
  uint8_t outStore[FuelDataRecord::kBytes] = {};
  FuelComputerRecord computer{};
  nav::GuidanceData guidance{};
  uint8_t sysMode[36] = {};
  float onBoard = 0;       // US gallons
  float lastUsedTotal = 0, flow = 0, used = 0, delta = 0;
  double enduranceMinutes = 2147483648.0;  // not available
  uint32_t updates = 0;
};

// The largest fuel figure taken (US gallons, or US gallons an hour): far beyond any aircraft, and
// small enough that every unit and every product with a time to go stays a finite float.
constexpr float kFuelLimit = 1.0e7f;
// A fuel on board as kept: a number within kFuelLimit either way, else 0.
float FuelQuantity(float gallons);

enum class FuelStep { kDisabled, kDone, kLowFuel };
// One update from the fuel computer's record in `d.computer`: flows, used totals and quantity are
// taken when flagged valid and within range (others count as not there); the fuel on board
// follows the quantity or goes down by what was used since the last update (after a reset of the
// computer's counters, by the new total); item 22's record in `d.out` gets the fuel on board, the
// endurance and, with `guidance` (fresh, else nullptr), the fuel to the waypoint and to the
// destination. kLowFuel when the endurance is at or below `lowMinutes`.
FuelStep FuelCompute(FuelData& d, const nav::GuidanceData* guidance, uint8_t fuelType, int16_t lowMinutes);

void FuelProcCreate();
void FuelProcMain();
void FuelReset();
const FuelData& FuelState();

}  // namespace avionics
