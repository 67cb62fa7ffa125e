/*
 * Runs a timer-driven process that copies its input items into one record and then, value by
 * value, takes the first source in a fixed order that has valid data. All state lives in `d`,
 * whose buffers are registered at start, so later reads and updates name only an item. The
 * altimeter setting is settled first, because the altitude step derives missing altitudes from it,
 * and heading and airspeed come before wind, which may be computed from them. Two further paths
 * feed the setting: a separate device read on its own timer, and an exchange with the second unit
 * over the cross-link.
 */
#include "navigation/p_altitu.h"

#include <cmath>
#include <cstring>

#include "database/geometry.h"
#include "database/magvar.h"
#include "flightplan/fp.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"

namespace nav {

namespace {

using A = rt::AltitudeData;
using N = rt::NavData;

constexpr const char* kSource = "p_altitu";
// Until the start signal arrives every other signal is discarded, so no cycle can run before the
// buffers are registered.
enum : int { kWaitStart = 1, kRunning = 2 };

rt::SdlProcess proc;
// Common data holds the addresses of buffers inside this record, so it is reset by assignment and
// stays in place.
AltituData d;

// Timer signals the process starts on itself; the closing 0 ends the list, so a new timer goes
// before it.
constexpr uint32_t kTimers[] = {ALTITU_SIG_T_CYCLE, ALTITU_SIG_T_DEVICE, ALTITU_SIG_T_DEVICE_READ, ALTITU_SIG_T_TRACE,
                                ALTITU_SIG_T_LOCK, ALTITU_SIG_T_WATCHDOG, ALTITU_SIG_T_DEVICE_SILENT, 0};

// Offsets in the input items.
namespace air {  // item 15
// Byte offsets into the item's image, each field four bytes wide. The last one starts at 88 and so
// ends at 92, the size of the buffer.
enum : uint32_t {
  kBaroAltFt = 0, kBaroAltM = 4, kBaroAltValid = 8, kPresAltFt = 12, kPresAltM = 16, kPresAltValid = 20,
  kValueA = 24, kValueB = 28, kValuesValid = 32, kTasKt = 36, kTasKmh = 40, kTasMph = 44, kTasValid = 48,
  kTrueHeading = 52, kTrueHeadingValid = 56, kMagHeading = 60, kMagHeadingValid = 64, kWindKt = 68, kWindKmh = 72,
  kWindMph = 76, kWindValid = 80, kWindDir = 84, kWindDirValid = 88,
};
}
namespace sfadc {  // item 20
// Gaps in the numbering, such as the one between 20 and 32, are bytes this process does not use.
enum : uint32_t {
  kTimedOut = 4, kPresAltFt = 8, kPresAltM = 12, kPresAltValid = 16, kBaroAltFt = 32, kBaroAltM = 36,
  kBaroAltValid = 40, kBaro = 44, kBaroValid = 48, kValueA = 52, kValueB = 56, kValuesValid = 60, kTasKt = 64,
  kTasKmh = 68, kTasMph = 72, kTasValid = 76, kMagHeading = 96, kMagHeadingValid = 100, kWindKt = 124,
  kWindKmh = 128, kWindMph = 132, kWindValid = 136, kWindDir = 140, kWindDirValid = 144,
};
}
namespace xlink {  // item 18
// The altitude source is a single byte at 40, so the setting starts at the odd offset 41 and has
// to be read through the record's accessors, not through a float pointer.
enum : uint32_t {
  kOwnSerial = 0, kOtherSerial = 10, kPresAltFt = 24, kPresAltM = 28, kBaroAltFt = 32, kBaroAltM = 36,
  kAltSource = 40, kBaro = 41, kBaroSource = 45,
};
}
// Items 21 (altitude encoder) and 1 (transponder): pressure altitude feet, metres, valid.
constexpr uint32_t kPresFt = 0, kPresM = 4, kPresValid = 8;
// Item 4: the synchro (magnetic) heading.
constexpr uint32_t kIoHeading = 40, kIoHeadingValid = 44;

// ---------------------------------------------------------------- signals and common data

template <class T>
bool readItem(uint32_t item, T& buffer) {
  // An item larger than its buffer counts as not read, since copying it would run past the end of
  // the buffer.
  if (rt::CommonDataSizeOf(item) > sizeof buffer) return false;
  return rt::GetCommonData(item, kAltituReader) != 0;
}

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, proc.self, to, value); }

// Sends 1 in every case but one: 0 goes out only when adoptOther takes over the other unit's pilot
// setting.
void baroSync(uint32_t ownStands) { sendU32(rt::HRZ_IN_BARO_SEND, rt::kHrzcomProcess, ownStands); }

// Ties the two published items and the nine input items to buffers in `d`. It must run before the
// first cycle, as readItem relies on the buffer registered here.
void subscribe() {
  if (!rt::ShareCommonData(rt::CD_ALTITUDE, d.altitude.b, d.altitudeStore.b, A::kBytes, 0))
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to share Altitude data");
  if (!rt::ShareCommonData(rt::CD_NAV, d.navData.b, d.navDataStore.b, N::kBytes, 0))
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to share Nav Data");
  AltituInputs& in = d.in;
  struct Sub {
    uint32_t item;
    void* buffer;
    const char* failure;
  };
  const Sub subs[] = {
      {rt::CD_AIR_DATA, in.air.b, "Unable to access ADC data"},
      {rt::CD_XPDR, in.xpdr.b, "Unable to access XPDR data"},
      {rt::CD_XLINK, in.xlink.b, "Unable to access HRZCom data"},
      {rt::CD_SYSMODE, &in.sysMode, "Unable to access SysConfig data"},
      {rt::CD_SERIAL_AIR_DATA, in.sfadc.b, "Unable to access SFADC data"},
      {rt::CD_GPS, in.gps.b, "Unable to access GPS data"},
      {rt::CD_IO, in.io.b, "Unable to access IO data"},
      {rt::CD_ALTENC, in.encoder.b, "Unable to access AltEnc data"},
      {rt::CD_SIM, in.sim.b, "Unable to access Sim data"},
  };
  // All failures in this loop report the same source line, so the text is what tells which item
  // could not be reached.
  for (const Sub& s : subs)
    if (!rt::AccessCommonData(s.item, kAltituReader, s.buffer)) rt::errReport(1, 0, "F000", kSource, __LINE__, "%s", s.failure);
}

// ---------------------------------------------------------------- the cycle

void readInputs() {
  AltituInputs& in = d.in;
  in.airFresh = readItem(rt::CD_AIR_DATA, in.air);
  in.sfadcFresh = readItem(rt::CD_SERIAL_AIR_DATA, in.sfadc);
  in.xpdrFresh = readItem(rt::CD_XPDR, in.xpdr);
  in.xlinkFresh = readItem(rt::CD_XLINK, in.xlink);
  // During the 2 s lock after a change made here, the other unit's setting is held at its last
  // value, so what arrives in that time has no effect yet.
  if (!d.xlinkLock) d.xlinkBaro = in.xlink.f32(xlink::kBaro);
  in.sysModeFresh = readItem(rt::CD_SYSMODE, in.sysMode);
  in.ioFresh = readItem(rt::CD_IO, in.io);
  in.gpsFresh = readItem(rt::CD_GPS, in.gps);
  in.encoderFresh = readItem(rt::CD_ALTENC, in.encoder);
  // The message is posted only when the state flips: 1 when the encoder stops delivering, 0 when
  // it is back. As encoderLost starts at 0, an encoder absent from the first cycle is reported in
  // that cycle.
  if (in.encoderFresh && d.encoderLost) {
    fp::FpSendMsgPost(rt::SLOT_ENCODER_LOST, 0, 0);
    d.encoderLost = 0;
  } else if (!in.encoderFresh && !d.encoderLost) {
    fp::FpSendMsgPost(rt::SLOT_ENCODER_LOST, 0, 1);
    d.encoderLost = 1;
  }
  // The simulator flag is the freshness of its item; the item's contents are not looked at here.
  in.simulator = readItem(rt::CD_SIM, in.sim);
}

// The secondary air data is judged by the timed-out word inside its item, where 0 means it is
// working.
bool sfadcUp() { return d.in.sfadc.u32(sfadc::kTimedOut) == 0; }

// Rounds to hundredths, halves upwards: 29.916 becomes 2991.6, then 2992.1 with the half added,
// 2992 after the floor, and 29.92.
float round2(float inHg) { return static_cast<float>(std::floor(inHg * 100.0 + 0.5) / 100.0); }

// The other unit's pilot setting is adopted: this unit's pilot setting gives way.
void adoptOther(float other) {
  // Both remembered settings take the adopted value, which becomes the reference for judging later
  // changes on either unit.
  d.lastOwnSetting = d.lastOtherSetting = other;
  d.altitude.setF32(A::kBaro, other);
  // The setting travels as the float's bit pattern in a 32-bit word. A numeric cast would drop the
  // fraction and send 29 for 29.92.
  uint32_t bits;
  std::memcpy(&bits, &other, 4);
  sendU32(rt::SYS_SIG_BARO_ALT, rt::kSysProcess, bits);
  baroSync(0);
}

// Chooses this unit's setting in the order secondary air data, air data, map link, pilot, then
// weighs it against the other unit's. The lower source number wins. When both are pilot settings,
// the side that changed since the remembered values wins.
void selectBaro() {
  const AltituInputs& in = d.in;
  A& a = d.altitude;
  // The baro-setting device answers for itself while it works.
  if (a.u32(A::kBaroSource) == rt::BARO_SRC_DEVICE && !d.baroFailed) return;
  float baro;
  uint32_t source;
  // The stored option must be exactly 1 for this source to count; the same option gates its baro
  // altitude in selectAltitude.
  if (sfadcUp() && in.sfadc.u32(sfadc::kBaroValid) != 0 && d.fadcBaro == 1) {
    baro = in.sfadc.f32(sfadc::kBaro);
    source = rt::BARO_SRC_SFADC;
  } else if (in.airFresh && in.air.u32(air::kBaroAltValid) != 0 && in.air.u32(air::kPresAltValid) != 0) {
    // The setting is worked back from the difference between the two altitudes, which is why both
    // must be valid.
    baro = rt::AltCorrToBaro(in.air.f32(air::kBaroAltFt), in.air.f32(air::kPresAltFt));
    source = rt::BARO_SRC_AIR_DATA;
  } else if (d.mapBaroValid) {
    baro = d.mapBaro;
    source = rt::BARO_SRC_MAP_LINK;
  } else {
    // The pilot's setting has no validity test: it is the fallback when no other source answers.
    baro = in.sysMode.baro;
    source = rt::BARO_SRC_PILOT;
  }
  // The own fields are filled before the comparison, so they keep this unit's choice even when the
  // other unit's setting becomes the overall one.
  a.setF32(A::kOwnBaro, baro);
  a.setU32(A::kOwnBaroSource, source);
  a.setF32(A::kBaro, baro);
  a.setU32(A::kBaroSource, source);
  if (!in.xlinkFresh) {
    baroSync(1);
  } else {
    const uint32_t otherSource = in.xlink.u32(xlink::kBaroSource);
    const float other = d.xlinkBaro;
    if (otherSource < source) {
      a.setF32(A::kBaro, other);
      a.setU32(A::kBaroSource, otherSource);
      baroSync(1);
    } else if (otherSource == rt::BARO_SRC_PILOT && source == rt::BARO_SRC_PILOT) {
      // Change is measured against the remembered settings, not against the previous cycle, so a
      // difference stays noticed until one of the branches below records it.
      const bool ownChanged = baro != d.lastOwnSetting, otherChanged = other != d.lastOtherSetting;
      if (baro == other) {
        d.lastOwnSetting = baro;
        d.lastOtherSetting = other;
        baroSync(1);
      } else if (ownChanged && otherChanged && !d.xlinkLock) {
        // Both pilots have changed their settings, so the serial numbers decide: a result of 2
        // keeps this unit's setting, any other takes the other unit's.
        if (rt::SerialNumCompare(in.xlink.b + xlink::kOwnSerial, in.xlink.b + xlink::kOtherSerial) != 2) {
          adoptOther(other);
        } else {
          d.lastOwnSetting = baro;
          baroSync(1);
        }
      } else if (ownChanged && !otherChanged) {
        // The change made here wins, and while the lock runs the other unit's setting cannot be
        // adopted over it.
        d.lastOwnSetting = baro;
        baroSync(1);
        d.xlinkLock = 1;
        rt::sdlTimerStart(proc, ALTITU_SIG_T_LOCK, 2000);
      } else if (!ownChanged && otherChanged && !d.xlinkLock) {
        adoptOther(other);
      } else {
        // The other unit's remembered value is left alone here, so a change on its side is still
        // seen as one after the lock ends.
        d.lastOwnSetting = baro;
        baroSync(1);
      }
    } else {
      baroSync(1);
    }
  }
  // Rounding comes last, so the comparisons above work on the settings as they were received.
  a.setF32(A::kOwnBaro, round2(a.f32(A::kOwnBaro)));
  a.setF32(A::kBaro, round2(a.f32(A::kBaro)));
}

// Feet to add to a pressure altitude for the overall baro correction.
float altitudeCorrection() {
  // The small addition guards against floats that lie just below their decimal value: 29.91 is
  // stored as about 29.9099998, which gives 2990.99998; with 0.005 added it truncates to 2991
  // rather than 2990.
  const double hundredths = std::trunc(d.altitude.f32(A::kBaro) * 100.0 + 0.005);
  return static_cast<float>(rt::BaroToAltCorr(rt::SaturatingCast<int>(hundredths)));
}

void setOverall(float baroFt, float baroM, float presFt, float presM, uint8_t source) {
  A& a = d.altitude;
  a.setF32(A::kBaroAltFt, baroFt);
  a.setF32(A::kBaroAltM, baroM);
  a.setF32(A::kPresAltFt, presFt);
  a.setF32(A::kPresAltM, presM);
  a.setU8(A::kSource, source);
}

// A pair of altitudes where one or both may be valid: the missing one is derived by the
// correction (its metres from its feet).
bool takeAltitudes(bool baroValid, float baroFt, float baroM, bool presValid, float presFt, float presM, float corr,
                   uint8_t source) {
  if (baroValid && presValid) {
    setOverall(baroFt, baroM, presFt, presM, source);
  } else if (baroValid) {
    // For example, 5000 ft of baro altitude with a correction of 100 ft gives a pressure altitude
    // of 4900 ft, or 1493.52 m.
    setOverall(baroFt, baroM, baroFt - corr, (baroFt - corr) * 0.3048f, source);
  } else if (presValid) {
    setOverall(presFt + corr, (presFt + corr) * 0.3048f, presFt, presM, source);
  } else {
    // With nothing valid the record is left untouched, and the result lets the caller's chain go
    // on to the next source.
    return false;
  }
  return true;
}

// The conditions do the work here: takeAltitudes writes the record and reports whether it could,
// which is why two branches have empty bodies. Reordering the branches changes which source is
// preferred.
void selectAltitude() {
  const AltituInputs& in = d.in;
  A& a = d.altitude;
  const float corr = altitudeCorrection();
  const uint32_t gpsMode = in.gps.mode();
  // In a simulated or demonstration flight the GPS altitude stands in as pressure altitude, ahead
  // of every sensor.
  if (in.simulator && (gpsMode == rt::GPS_MODE_SIMULATOR || gpsMode == rt::GPS_MODE_DEMONSTRATION)) {
    const float pres = in.gps.altitudeFt();
    takeAltitudes(false, 0, 0, true, pres, pres * 0.3048f, corr, rt::ALT_SRC_GPS);
  } else if (in.airFresh && takeAltitudes(in.air.u32(air::kBaroAltValid) != 0, in.air.f32(air::kBaroAltFt),
                                          in.air.f32(air::kBaroAltM), in.air.u32(air::kPresAltValid) != 0,
                                          in.air.f32(air::kPresAltFt), in.air.f32(air::kPresAltM), corr,
                                          rt::ALT_SRC_AIR_DATA)) {
  } else if (sfadcUp() &&
             takeAltitudes(in.sfadc.u32(sfadc::kBaroAltValid) != 0 && d.fadcBaro == 1, in.sfadc.f32(sfadc::kBaroAltFt),
                           in.sfadc.f32(sfadc::kBaroAltM), in.sfadc.u32(sfadc::kPresAltValid) != 0,
                           in.sfadc.f32(sfadc::kPresAltFt), in.sfadc.f32(sfadc::kPresAltM), corr,
                           rt::ALT_SRC_AIR_DATA)) {
  } else if (in.encoderFresh && in.encoder.u32(kPresValid) != 0) {
    takeAltitudes(false, 0, 0, true, in.encoder.f32(kPresFt), in.encoder.f32(kPresM), corr, rt::ALT_SRC_ENCODER);
  } else if (in.xpdrFresh && in.xpdr.u32(kPresValid) != 0) {
    takeAltitudes(false, 0, 0, true, in.xpdr.f32(kPresFt), in.xpdr.f32(kPresM), corr, rt::ALT_SRC_XPDR);
  } else {
    // Only the source byte changes; the last altitudes stay in the record, so a reader has to look
    // at the source first.
    a.setU8(A::kSource, rt::ALT_SRC_NONE);
  }
  // The own values are copied before the other unit's can replace the overall ones. Its altitudes
  // are taken only with a lower source number, so on a tie this unit's stand.
  a.setF32(A::kOwnBaroAltFt, a.f32(A::kBaroAltFt));
  a.setF32(A::kOwnPresAltFt, a.f32(A::kPresAltFt));
  a.setU8(A::kOwnSource, a.u8(A::kSource));
  if (in.xlinkFresh && in.xlink.u8(xlink::kAltSource) < a.u8(A::kSource))
    setOverall(in.xlink.f32(xlink::kBaroAltFt), in.xlink.f32(xlink::kBaroAltM), in.xlink.f32(xlink::kPresAltFt),
               in.xlink.f32(xlink::kPresAltM), in.xlink.u8(xlink::kAltSource));
}

void selectAirValues() {
  const AltituInputs& in = d.in;
  A& a = d.altitude;
  if (in.airFresh && in.air.u32(air::kValuesValid) != 0) {
    a.setF32(A::kAirValueA, in.air.f32(air::kValueA));
    a.setF32(A::kAirValueB, in.air.f32(air::kValueB));
    a.setU32(A::kAirValuesValid, 1);
  } else if (sfadcUp() && in.sfadc.u32(sfadc::kValuesValid) != 0) {
    a.setF32(A::kAirValueA, in.sfadc.f32(sfadc::kValueA));
    a.setF32(A::kAirValueB, in.sfadc.f32(sfadc::kValueB));
    a.setU32(A::kAirValuesValid, 1);
  } else {
    // Only the flag is cleared; the last two values stay behind it.
    a.setU32(A::kAirValuesValid, 0);
  }
}

// A result of the variation routines that gave a variation.
bool variationFound(uint32_t result) { return result != 0 && (result & db::kMagVarNoData) == 0; }

// Takes the synchro heading first, then the air data, then the secondary air data, and fills in a
// missing true or magnetic heading. A new value is held back for two cycles, while a loss is
// published at once.
void selectHeading() {
  const AltituInputs& in = d.in;
  float magnetic = 0, trueHeading = 0;
  bool magValid = false, trueValid = false;
  if (in.ioFresh && in.io.u32(kIoHeadingValid) != 0) {
    magnetic = in.io.f32(kIoHeading);
    magValid = true;
  } else if (in.airFresh &&
             (in.air.u32(air::kTrueHeadingValid) != 0 || in.air.u32(air::kMagHeadingValid) != 0)) {
    magnetic = in.air.f32(air::kMagHeading);
    magValid = in.air.u32(air::kMagHeadingValid) != 0;
    trueHeading = in.air.f32(air::kTrueHeading);
    trueValid = in.air.u32(air::kTrueHeadingValid) != 0;
  } else if (sfadcUp() && in.sfadc.u32(sfadc::kMagHeadingValid) != 0) {
    magnetic = in.sfadc.f32(sfadc::kMagHeading);
    magValid = true;
  }
  // With exactly one of the two headings valid, the other is derived from the magnetic variation
  // at the GPS position. The routines work on integers, so a derived heading has no fraction.
  if (in.gps.valid() && magValid != trueValid) {
    int32_t out = 0;
    if (magValid) {
      trueValid = variationFound(db::MagneticToTrue(in.gps.lat(), in.gps.lon(), nullptr, rt::SaturatingCast<int32_t>(magnetic), &out));
      trueHeading = static_cast<float>(out);
    } else {
      magValid = variationFound(db::TrueToMagnetic(in.gps.lat(), in.gps.lon(), nullptr, rt::SaturatingCast<int32_t>(trueHeading), &out));
      magnetic = static_cast<float>(out);
    }
  }
  N& n = d.navData;
  // Without a magnetic heading the true one is withdrawn as well.
  if (!magValid) {
    n.setU32(N::kMagHeadingValid, 0);
    n.setU32(N::kTrueHeadingValid, 0);
    d.headingChanges = 0;
    return;
  }
  const bool same = n.f32(N::kMagHeading) == magnetic && n.u32(N::kMagHeadingValid) == 1 &&
                    n.f32(N::kTrueHeading) == trueHeading && n.u32(N::kTrueHeadingValid) == (trueValid ? 1u : 0u);
  if (same) {
    d.headingChanges = 0;
    return;
  }
  // The published heading is replaced in the third cycle in a row that differs from it: the count
  // goes from 0 to 1 and 2, and the next cycle writes. One cycle that matches starts the count
  // again.
  if (d.headingChanges < 2) {
    ++d.headingChanges;
    return;
  }
  n.setF32(N::kMagHeading, magnetic);
  n.setU32(N::kMagHeadingValid, 1);
  n.setF32(N::kTrueHeading, trueHeading);
  n.setU32(N::kTrueHeadingValid, trueValid ? 1 : 0);
  d.headingChanges = 0;
}

void selectAirspeed() {
  const AltituInputs& in = d.in;
  N& n = d.navData;
  if (in.airFresh && in.air.u32(air::kTasValid) != 0) {
    n.setF32(N::kTasKt, in.air.f32(air::kTasKt));
    n.setF32(N::kTasKmh, in.air.f32(air::kTasKmh));
    n.setF32(N::kTasMph, in.air.f32(air::kTasMph));
    n.setU32(N::kTasValid, 1);
  } else if (sfadcUp() && in.sfadc.u32(sfadc::kTasValid) != 0) {
    n.setF32(N::kTasKt, in.sfadc.f32(sfadc::kTasKt));
    n.setF32(N::kTasKmh, in.sfadc.f32(sfadc::kTasKmh));
    n.setF32(N::kTasMph, in.sfadc.f32(sfadc::kTasMph));
    n.setU32(N::kTasValid, 1);
  } else {
    n.setU32(N::kTasValid, 0);
  }
}

// Speed and direction are chosen separately and may come from different computers. If either is
// missing, both are replaced by a computed wind when the GPS fix, airspeed and true heading allow
// it.
void selectWind() {
  const AltituInputs& in = d.in;
  N& n = d.navData;
  if (in.airFresh && in.air.u32(air::kWindValid) != 0) {
    n.setF32(N::kWindKt, in.air.f32(air::kWindKt));
    n.setF32(N::kWindKmh, in.air.f32(air::kWindKmh));
    n.setF32(N::kWindMph, in.air.f32(air::kWindMph));
    n.setU32(N::kWindSpeedValid, 1);
  } else if (sfadcUp() && in.sfadc.u32(sfadc::kWindValid) != 0) {
    n.setF32(N::kWindKt, in.sfadc.f32(sfadc::kWindKt));
    n.setF32(N::kWindKmh, in.sfadc.f32(sfadc::kWindKmh));
    n.setF32(N::kWindMph, in.sfadc.f32(sfadc::kWindMph));
    n.setU32(N::kWindSpeedValid, 1);
  } else {
    n.setU32(N::kWindSpeedValid, 0);
  }
  if (in.airFresh && in.air.u32(air::kWindDirValid) != 0) {
    n.setF32(N::kWindDir, in.air.f32(air::kWindDir));
    n.setU32(N::kWindDirValid, 1);
  } else if (sfadcUp() && in.sfadc.u32(sfadc::kWindDirValid) != 0) {
    n.setF32(N::kWindDir, in.sfadc.f32(sfadc::kWindDir));
    n.setU32(N::kWindDirValid, 1);
  } else {
    n.setU32(N::kWindDirValid, 0);
  }
  const bool windKnown = n.u32(N::kWindSpeedValid) != 0 && n.u32(N::kWindDirValid) != 0;
  if (windKnown || !in.gps.valid() || in.gps.mode() != rt::GPS_MODE_RECEIVER || n.u32(N::kTasValid) == 0 ||
      n.u32(N::kTrueHeadingValid) == 0)
    return;
  // Ground vector = air vector + wind.
  float groundDir = in.gps.trueTrack() / 10.0f, airDir = n.f32(N::kTrueHeading), windDir = 0;
  // The speeds enter as whole knots, so the computed wind speed is a whole number too.
  int32_t ground = rt::SaturatingCast<int32_t>(in.gps.groundSpeedKt()), airSpeed = rt::SaturatingCast<int32_t>(n.f32(N::kTasKt)),
          wind = 0;
  db::SolveWindTriangle(&groundDir, &ground, &airDir, &airSpeed, &windDir, &wind, 2);
  n.setF32(N::kWindKt, static_cast<float>(wind));
  // A wind of 20 kt is stored as 37.04 km/h and about 23.02 mph.
  n.setF32(N::kWindKmh, static_cast<float>(wind * 1.852));
  n.setF32(N::kWindMph, static_cast<float>(wind * 1.150779356061));
  n.setU32(N::kWindSpeedValid, 1);
  n.setF32(N::kWindDir, windDir);
  n.setU32(N::kWindDirValid, 1);
}

void cycle() {
  // Restarting the timer before the work keeps the time spent in the selectors from stretching the
  // 200 ms period.
  rt::sdlTimerStart(proc, ALTITU_SIG_T_CYCLE, 200);
  readInputs();
  selectBaro();
  selectAltitude();
  selectAirValues();
  selectHeading();
  selectAirspeed();
  selectWind();
  rt::UpdateCommonData(rt::CD_ALTITUDE);
  rt::UpdateCommonData(rt::CD_NAV);
}

void readDevice() {
  // Once the device is marked failed its read timer is not started again, and only a reset of the
  // record clears the mark.
  if (d.baroFailed) return;
  // Started before the read, so a read that fails is simply tried again a second later.
  rt::sdlTimerStart(proc, ALTITU_SIG_T_DEVICE_READ, 1000);
  uint16_t reading = 0;
  if (rt::cioIoctl(d.baroDevice, kBaroAltRead, 0, &reading) != rt::CIO_OK) return;  // nothing read
  d.baroReading = reading;
  const float inHg = reading / 100.0f;
  rt::dbgTrace(2, "ALT", kSource, __LINE__, "Altimeter:  %0.2f", static_cast<double>(inHg));
  d.altitude.setF32(A::kBaro, inHg);
  // Only readings from 2800 to 3109, that is 28.00 to 31.09 inHg, restart the 3 s timer; when none
  // comes in that time the device counts as silent.
  if (reading >= 2800 && reading < 3110) rt::sdlTimerStart(proc, ALTITU_SIG_T_DEVICE_SILENT, 3000);
  rt::UpdateCommonData(rt::CD_ALTITUDE);
}

void traceSources() {
  rt::sdlTimerStart(proc, ALTITU_SIG_T_TRACE, 1000);
  const A& a = d.altitude;
  rt::dbgTrace(2, "ALT", kSource, __LINE__, "OwnSource:%d OverallSource:%d", a.u8(A::kOwnSource), a.u8(A::kSource));
  rt::dbgTrace(2, "ALT", kSource, __LINE__, "Overall BaroAlt:%fft PresAlt:%fft", static_cast<double>(a.f32(A::kBaroAltFt)),
               static_cast<double>(a.f32(A::kPresAltFt)));
}

void start() {
  subscribe();
  rt::E2PromRead(&d.baroCorr, rt::BARO_CORR);
  rt::E2PromRead(&d.fadcBaro, rt::FADC_BARO);
  // Without a device the source is set to the pilot, so selectBaro's early return for a working
  // device does not apply.
  if (d.baroCorr == 1)
    rt::sdlTimerStart(proc, ALTITU_SIG_T_DEVICE, 1000);
  else
    d.altitude.setU32(A::kBaroSource, rt::BARO_SRC_PILOT);
  // At -1 both sides count as changed in the first comparison of two differing pilot settings,
  // which the serial numbers then decide.
  d.lastOwnSetting = d.lastOtherSetting = -1.0f;
  rt::sdlTimerStart(proc, ALTITU_SIG_T_CYCLE, 0);
  rt::sdlTimerStart(proc, ALTITU_SIG_T_TRACE, 0);
  rt::sdlTimerStart(proc, ALTITU_SIG_T_WATCHDOG, 1000);
  d.watchdog = rt::TaskWdCreate("Altitude", 4000, 5000);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != ALTITU_SIG_START) return rt::Outcome::Discarded;
    start();
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case ALTITU_SIG_T_CYCLE:
      cycle();
      break;
    case ALTITU_SIG_T_DEVICE: {
      rt::sdlTimerStart(proc, ALTITU_SIG_T_DEVICE_READ, 1000);
      rt::CioStatus status = rt::CIO_OK;
      d.baroDevice = rt::cioOpen("BAROALT", nullptr, &status);
      // The silence timer starts with the open, so a device that never delivers a reading in range
      // is marked failed 3 s later.
      rt::sdlTimerStart(proc, ALTITU_SIG_T_DEVICE_SILENT, 3000);
      break;
    }
    case ALTITU_SIG_T_DEVICE_READ:
      readDevice();
      break;
    case ALTITU_SIG_T_TRACE:
      traceSources();
      break;
    case ALTITU_SIG_T_LOCK:
      d.xlinkLock = 0;
      break;
    case ALTITU_SIG_T_WATCHDOG:
      // The kick goes through the process's own queue, so a handler that never returns also stops
      // the kicks.
      rt::sdlTimerStart(proc, ALTITU_SIG_T_WATCHDOG, 1000);
      rt::TaskWdKick(d.watchdog);
      break;
    case ALTITU_SIG_T_DEVICE_SILENT:
      fp::FpSendMsgPost(rt::SLOT_BARO_DEVICE_SILENT, 0, 1);
      // From the next cycle on, selectBaro passes over the device and picks among the other
      // sources.
      d.baroFailed = 1;
      break;
    case ALTITU_SIG_MAP_BARO:
      // A signal too short to hold both the setting and its flag is dropped, and the last map
      // setting stands. A flag of 0 withdraws that setting.
      if (rt::g2s_size(s) < rt::kSignalHeader + 8) return rt::Outcome::Discarded;
      d.mapBaro = rt::rdF32(s, rt::kSignalHeader);
      d.mapBaroValid = rt::rdU32(s, rt::kSignalHeader + 4);
      break;
    default:
      return rt::Outcome::Discarded;
  }
  return rt::Outcome::Consumed;
}

void clearData() { d = AltituData{}; }

}  // namespace

void AltituProcCreate() {
  proc.name = "altitu";
  proc.type = kAltituProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void AltituProcMain() { rt::sdlProcessMain(proc); }

// Clears the process frame as well as the data, so the process has to be created again before it
// can run.
void AltituReset() {
  proc = rt::SdlProcess{};
  d = AltituData{};
}

rt::SdlProcess& AltituProc() { return proc; }
const AltituData& AltituState() { return d; }

}  // namespace nav
