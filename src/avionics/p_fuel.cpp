/*
 * Tracks the fuel on board and derives from it the endurance and the fuel needed to the waypoint
 * and destination. After the start signal it waits for a first quantity, from an initial signal or
 * from the fuel computer; each later update signal refreshes the input buffers, runs FuelCompute,
 * publishes the record and stores the quantity. FuelCompute changes only the FuelData it is given,
 * while update does the publishing, storing and messages. The buffers in d must be registered at
 * start before GetCommonData is asked to refresh them.
 */
#include "avionics/p_fuel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/sysmode.h"
#include "ui/p_msg.h"

namespace avionics {

namespace {

using F = FuelDataRecord;
using C = FuelComputerRecord;
using G = nav::GuidanceData;

enum : int { kWaitStart = 1, kWaitFuel = 2, kRunning = 3 };
constexpr double kNotAvailable = 2147483648.0;
// 65535 h 59 min, or 3932159 minutes, the most that 16-bit hours plus minutes can express.
constexpr uint32_t kMaxWholeMinutes = 65535u * 60u + 59u;

rt::SdlProcess proc;
FuelData d;

rt::SysModeType sysMode() {
  rt::SysModeType sm{};
  // The buffer is raw bytes, so it is copied into a real object rather than read through a cast
  // pointer.
  std::memcpy(&sm, d.sysMode, sizeof sm);
  return sm;
}

void publish() { rt::UpdateCommonData(rt::CD_FUEL); }

// The start-up pages read the setting back as whole US gallons.
void storeOnBoard() {
  const float g = d.onBoard;
  // A negative, zero or non-finite quantity is stored as 0; others are rounded to the nearest
  // gallon, so 25.5 is stored as 26.
  const uint32_t whole = std::isfinite(g) && g > 0 ? static_cast<uint32_t>(std::lround(std::fmin(g, 4.0e9f))) : 0u;
  uint8_t bytes[4];
  rt::wrU32(bytes, 0, whole);
  rt::E2PromWrite(bytes, rt::FUEL_REMAIN);
}

void convertOnBoard() { FuelConvertUnits(d.out, F::kOnBoard, d.onBoard, sysMode().fuel_type); }

void update() {
  rt::GetCommonData(rt::CD_SYSMODE, kFuelReader);
  rt::GetCommonData(rt::CD_SERIAL_AIR_DATA, kFuelReader);
  // Only the guidance result is tested: without fresh guidance FuelCompute gets a null pointer and
  // leaves the waypoint and destination figures invalid.
  const bool guidanceFresh = rt::GetCommonData(rt::CD_GUIDANCE, kFuelReader) != 0;
  const rt::SysModeType sm = sysMode();
  const int16_t low = static_cast<int16_t>(sm.fuel_low);
  const FuelStep step = FuelCompute(d, guidanceFresh ? &d.guidance : nullptr, sm.fuel_type, low);
  // Comes before the disabled test, so that the cleared valid flags reach the readers as well.
  publish();
  // Leaves before the store, so the amount kept in the EEPROM is not touched while the computer is
  // disabled.
  if (step == FuelStep::kDisabled) return;
  if (step == FuelStep::kLowFuel) {
    char text[12];
    std::snprintf(text, sizeof text, "%d", low);
    ui::MsgPostSend(rt::SLOT_LOW_FUEL, ui::MSG_KIND_POPUP, ui::MSG_SET, text, "", "", proc.self);
  }
  storeOnBoard();
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  switch (p.state) {
    case kWaitStart:
      if (n != rt::kStartSignal) return rt::Outcome::Discarded;
      rt::AccessCommonData(rt::CD_SERIAL_AIR_DATA, kFuelReader, d.computer.b);
      rt::AccessCommonData(rt::CD_GUIDANCE, kFuelReader, d.guidance.b);
      rt::AccessCommonData(rt::CD_SYSMODE, kFuelReader, d.sysMode);
      rt::ShareCommonData(rt::CD_FUEL, d.out.b, d.outStore, F::kBytes, 0);
      d.lastUsedTotal = 0;
      for (uint32_t at : {F::kOnBoardValid, F::kDestRemainingValid, F::kToDestValid, F::kEnduranceValid, F::kToWptValid})
        d.out.setU32(at, 0);
      publish();
      p.state = kWaitFuel;
      return rt::Outcome::Consumed;
    case kWaitFuel:
      if (n == rt::FUEL_SIG_INITIAL) {
        // The float occupies bytes 10 to 13, hence at least 14 bytes; a shorter signal counts as 0
        // gallons.
        d.onBoard = rt::g2s_size(s) >= 14 ? FuelQuantity(rt::rdF32(s, 10)) : 0.0f;
        rt::GetCommonData(rt::CD_SYSMODE, kFuelReader);
        convertOnBoard();
        storeOnBoard();
        p.state = kRunning;
        return rt::Outcome::Consumed;
      }
      if (n == kFuelUpdateSignal) {
        // Without a valid quantity the signal is consumed and the state stays, so the next update
        // tries again.
        if (rt::GetCommonData(rt::CD_SERIAL_AIR_DATA, kFuelReader) != 0 &&
            d.computer.u32(C::kQuantityValid) != 0) {
          d.onBoard = FuelQuantity(d.computer.f32(C::kQuantity));
          rt::GetCommonData(rt::CD_SYSMODE, kFuelReader);
          convertOnBoard();
          p.state = kRunning;
        }
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    // Running: a further initial quantity is discarded here, since only update signals are
    // handled.
    default:
      if (n != kFuelUpdateSignal) return rt::Outcome::Discarded;
      update();
      return rt::Outcome::Consumed;
  }
}

void clearData() { d = FuelData{}; }

}  // namespace

double FuelDensity(uint8_t fuelType) {
  switch (fuelType) {
    case 1: return 6.71;
    case 2: return 6.5;
    default: return 5.8;
  }
}

// Writes five floats from offset at: US gallons, imperial gallons, litres, pounds and kilograms,
// so the field needs 20 bytes. For 10 gallons of type 1 they are 10, 8.33, 37.85, 67.1 and 30.44.
void FuelConvertUnits(FuelDataRecord& record, uint32_t at, float usGallons, uint8_t fuelType) {
  const double g = usGallons;
  const double pounds = g * FuelDensity(fuelType);
  const float units[5] = {usGallons, static_cast<float>(g * 0.8326738), static_cast<float>(g * 3.785411784),
                          static_cast<float>(pounds), static_cast<float>(pounds * 0.45359237)};
  for (uint32_t i = 0; i < 5; ++i) record.setF32(at + 4 * i, units[i]);
}

// Fractions of a minute are cut off: 125.9 gives 2 h 5 min. A negative or NaN input gives 0,
// because the test is written as not greater than 0.
void FuelEnduranceParts(double minutes, uint16_t* hours, uint8_t* mins) {
  // Limited before it becomes a whole number: an endurance that is not available is 2^31 minutes.
  const uint32_t whole = !(minutes > 0) ? 0u
                         : minutes >= kMaxWholeMinutes ? kMaxWholeMinutes
                                                       : static_cast<uint32_t>(minutes);
  *hours = static_cast<uint16_t>(whole / 60);
  *mins = static_cast<uint8_t>(whole - whole / 60 * 60);
}

// Negative amounts within the limit are kept; only non-finite or out-of-range ones become 0.
float FuelQuantity(float gallons) {
  return std::isfinite(gallons) && gallons >= -kFuelLimit && gallons <= kFuelLimit ? gallons : 0.0f;
}

// Runs one update step and reports its outcome. guidance may be null; the other inputs come from
// d.computer and from the on-board amount and used total that the previous step left in d.
FuelStep FuelCompute(FuelData& d, const nav::GuidanceData* guidance, uint8_t fuelType, int16_t lowMinutes) {
  const C& c = d.computer;
  F& o = d.out;
  d.used = 0;
  d.flow = 0;
  d.delta = 0;
  d.enduranceMinutes = kNotAvailable;
  // onBoard and lastUsedTotal are left alone, so a later step carries on from them.
  if (c.u32(C::kDisabled) != 0) {
    for (uint32_t at : {F::kOnBoardValid, F::kDestRemainingValid, F::kToDestValid, F::kEnduranceValid, F::kToWptValid})
      o.setU32(at, 0);
    return FuelStep::kDisabled;
  }
  // The on-board flag is missing from this list because it is assigned further down, once the used
  // totals are known.
  for (uint32_t at : {F::kEnduranceValid, F::kDestRemainingValid, F::kToDestValid, F::kToWptValid}) o.setU32(at, 0);
  // A value the computer flags as valid is still taken only when it is a number in its range: a
  // flow or a used total from 0 to kFuelLimit, a quantity within kFuelLimit either way.
  auto value = [&](uint32_t flagAt, uint32_t at, float* v) {
    const float f = c.f32(at);
    if (c.u32(flagAt) == 0 || !std::isfinite(f) || f < 0 || f > kFuelLimit) return false;
    *v = f;
    return true;
  };
  float flow1 = 0, flow2 = 0, used1 = 0, used2 = 0, quantity = 0;
  // A refused value leaves its variable at 0, so a single valid flow or used total still makes a
  // correct sum.
  value(C::kFlow1Valid, C::kFlow1, &flow1);
  value(C::kFlow2Valid, C::kFlow2, &flow2);
  const bool hasUsed1 = value(C::kUsed1Valid, C::kUsed1, &used1);
  const bool hasUsed2 = value(C::kUsed2Valid, C::kUsed2, &used2);
  // Tested separately because a quantity may be negative, which the helper above refuses.
  const float q = c.f32(C::kQuantity);
  const bool hasQuantity = c.u32(C::kQuantityValid) != 0 && std::isfinite(q) && std::fabs(q) <= kFuelLimit;
  if (hasQuantity) quantity = q;
  d.flow = flow1 + flow2;
  d.used = used1 + used2;
  o.setU32(F::kOnBoardValid, hasUsed1 || hasUsed2 ? 1 : 0);
  // A total below the last one means the computer's counters were reset: what was used since is
  // the new total.
  d.delta = d.lastUsedTotal <= d.used ? d.used - d.lastUsedTotal : d.used;
  // Has to follow the delta. With a last total of 12, a new 15 means 3 gallons used, and a new 2
  // means 2.
  d.lastUsedTotal = d.used;
  // A measured quantity replaces the running figure; otherwise the fuel used is subtracted from
  // it, for example 50 - 3 = 47.
  if (hasQuantity) {
    d.onBoard = quantity;
    o.setU32(F::kOnBoardValid, 1);
  } else {
    d.onBoard = FuelQuantity(d.onBoard - d.delta);
  }
  bool lowFuel = false;
  // The flow test also guards the division below.
  if (d.flow > 0 && (o.u32(F::kOnBoardValid) != 0 || hasUsed1 || hasUsed2)) {
    o.setU32(F::kEnduranceValid, 1);
    // 40 gallons at 10 an hour last 240 minutes.
    const double minutes = static_cast<double>(d.onBoard) / d.flow * 60.0;
    d.enduranceMinutes = minutes > 0 ? minutes : 0;
    if (guidance && guidance->u32(G::kWptDistValid) != 0 && guidance->u32(G::kRouteDistValid) != 0) {
      // Times in seconds, hence the division by 3600: 1800 s at 12 gallons an hour need 6 gallons.
      // A time of 0 leaves its figures invalid.
      const uint32_t toWpt = guidance->u32(G::kTimeToGo), toDest = guidance->u32(G::kRouteTime);
      // At most kFuelLimit gallons an hour for at most 2^32 s: well inside a float.
      if (toWpt != 0) {
        FuelConvertUnits(o, F::kToWpt, static_cast<float>(toWpt * static_cast<double>(d.flow) / 3600.0), fuelType);
        o.setU32(F::kToWptValid, 1);
      }
      if (toDest != 0) {
        const float need = static_cast<float>(toDest * static_cast<double>(d.flow) / 3600.0);
        const float remain = d.onBoard - need;
        FuelConvertUnits(o, F::kToDest, need, fuelType);
        FuelConvertUnits(o, F::kDestRemaining, remain, fuelType);
        o.setU32(F::kToDestValid, 1);
        o.setU32(F::kOnBoardValid, 1);
        // A shortfall such as 40 - 45 = -5 is still written to the record, but flagged as not
        // valid.
        o.setU32(F::kDestRemainingValid, remain >= 0 ? 1 : 0);
      }
    }
    // The limit itself counts as low. Without flow this is not reached, so no warning is raised.
    lowFuel = d.enduranceMinutes <= lowMinutes;
  }
  FuelConvertUnits(o, F::kOnBoard, d.onBoard, fuelType);
  uint16_t hours = 0;
  uint8_t mins = 0;
  // Without an endurance this yields the 65535 h 59 min cap, while the valid flag stays 0.
  FuelEnduranceParts(d.enduranceMinutes, &hours, &mins);
  rt::wrU16(o.b, F::kEnduranceHours, hours);
  o.setU8(F::kEnduranceMinutes, mins);
  ++d.updates;
  return lowFuel ? FuelStep::kLowFuel : FuelStep::kDone;
}

void FuelProcCreate() {
  proc.name = "fuel";
  proc.type = kFuelProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  // No timer list is passed: this process acts only on the signals it is sent.
  rt::sdlProcessCreate(proc);
}

void FuelProcMain() { rt::sdlProcessMain(proc); }

void FuelReset() {
  proc = rt::SdlProcess{};
  d = FuelData{};
}

const FuelData& FuelState() { return d; }

}  // namespace avionics
