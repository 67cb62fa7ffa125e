// Fuzz target: the fuel computer's record as the fuel process takes it, update after update: flows,
// used totals and quantities of any bits (numbers that are not numbers, infinities, negatives,
// totals that fall back as the computer's counters reset), flagged valid or not, with or without a
// route. After every update the fuel on board is a number within the limit, every quantity flagged
// valid is finite in all five units, the endurance is whole hours and minutes, and a disabled
// computer leaves nothing valid.
//
// Input: [fuel type u8][low-fuel minutes i16][initial fuel f32], then per update
// [flags u8][flow 1 f32][flow 2 f32][used 1 f32][used 2 f32][quantity f32][to waypoint u32]
// [to destination u32]; flags bit 0-4 the valid flags of the five values in that order, bit 5 the
// computer disabled, bit 6 the guidance fresh with both distances valid.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avionics/p_fuel.h"

namespace {

using F = avionics::FuelDataRecord;
using C = avionics::FuelComputerRecord;
using G = nav::GuidanceData;

float f32At(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t u32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void checkQuantity(const F& o, uint32_t at, uint32_t validAt) {
  if (o.u32(validAt) == 0) return;
  for (uint32_t i = 0; i < 5; ++i)
    if (!std::isfinite(o.f32(at + 4 * i))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 7, kUpdate = 29;
  if (size < kHead) return 0;
  const uint8_t fuelType = data[0];
  int16_t low;
  std::memcpy(&low, data + 1, 2);
  static avionics::FuelData d;  // large: kept off the stack
  d = avionics::FuelData{};
  d.onBoard = avionics::FuelQuantity(f32At(data + 3));
  if (!std::isfinite(d.onBoard)) __builtin_trap();
  G guidance{};
  for (size_t at = kHead; at + kUpdate <= size; at += kUpdate) {
    const uint8_t* u = data + at;
    const uint8_t flags = u[0];
    C& c = d.computer;
    c = C{};
    c.setU32(C::kDisabled, (flags & 32) ? 1 : 0);
    const uint32_t values[5] = {C::kFlow1, C::kFlow2, C::kUsed1, C::kUsed2, C::kQuantity};
    const uint32_t valid[5] = {C::kFlow1Valid, C::kFlow2Valid, C::kUsed1Valid, C::kUsed2Valid, C::kQuantityValid};
    for (int i = 0; i < 5; ++i) {
      c.setF32(values[i], f32At(u + 1 + 4 * i));
      c.setU32(valid[i], (flags >> i) & 1u);
    }
    guidance.setU32(G::kWptDistValid, 1);
    guidance.setU32(G::kRouteDistValid, 1);
    guidance.setU32(G::kTimeToGo, u32At(u + 21));
    guidance.setU32(G::kRouteTime, u32At(u + 25));
    const float lastTotal = d.lastUsedTotal;
    const avionics::FuelStep step = avionics::FuelCompute(d, (flags & 64) ? &guidance : nullptr, fuelType, low);

    const F& o = d.out;
    if (step == avionics::FuelStep::kDisabled) {
      for (uint32_t v : {F::kOnBoardValid, F::kDestRemainingValid, F::kToDestValid, F::kEnduranceValid, F::kToWptValid})
        if (o.u32(v) != 0) __builtin_trap();
      continue;
    }
    if (!std::isfinite(d.onBoard) || std::fabs(d.onBoard) > avionics::kFuelLimit) __builtin_trap();
    if (!std::isfinite(d.flow) || d.flow < 0 || !std::isfinite(d.used) || d.used < 0) __builtin_trap();
    // What was used since the last update: the difference, or the whole new total after a reset.
    if (!(d.delta >= 0) || (d.used >= lastTotal ? d.delta != d.used - lastTotal : d.delta != d.used)) __builtin_trap();
    if (d.lastUsedTotal != d.used) __builtin_trap();
    checkQuantity(o, F::kOnBoard, F::kOnBoardValid);
    checkQuantity(o, F::kDestRemaining, F::kDestRemainingValid);
    checkQuantity(o, F::kToDest, F::kToDestValid);
    checkQuantity(o, F::kToWpt, F::kToWptValid);
    if (o.u8(F::kEnduranceMinutes) > 59) __builtin_trap();
    if (o.u32(F::kEnduranceValid) != 0 && !(d.flow > 0)) __builtin_trap();
    if (step == avionics::FuelStep::kLowFuel && !(d.enduranceMinutes <= low)) __builtin_trap();
  }
  return 0;
}
