// The altitude process: every 200 ms it chooses where the unit's altitude, altimeter setting
// (baro correction), heading, true airspeed and wind come from - the air-data computers, the
// altitude encoder, the transponder, the second unit on the cross-link, the map-display link, the
// altimeter-setting device "BAROALT", the pilot's own setting or the GPS solution - and publishes
// the result as AltitudeData (common data item 14) and NavData (item 13).
//
// Process type 40, ProcessId 0x280000 + instance, queue 50, task "altitu".
#pragma once

#include <cstdint>

#include "navigation/sim_data.h"
#include "runtime/altitude_data.h"
#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

namespace nav {

constexpr uint32_t kAltituProcType = 40;
constexpr uint32_t kAltituReader = 35;  // common data reader number (items 0, 1, 4, 12, 15, 18 to 21)

enum AltituSignal : uint32_t {
  ALTITU_SIG_START = 1,
  ALTITU_SIG_MAP_BARO = 17,     // MapBaroSignal: f32 baro correction, u32 valid
  ALTITU_SIG_T_CYCLE = 302,     // selection cycle, 200 ms
  ALTITU_SIG_T_DEVICE = 303,    // 1000 ms after start with a baro-setting device fitted
  ALTITU_SIG_T_DEVICE_READ = 304,
  ALTITU_SIG_T_TRACE = 305,
  ALTITU_SIG_T_LOCK = 306,      // end of the 2 s cross-link lock
  ALTITU_SIG_T_WATCHDOG = 307,
  ALTITU_SIG_T_DEVICE_SILENT = 308,
};

// Message slots.
// Control code of "BAROALT": read the setting, u16 hundredths of inHg.
constexpr uint32_t kBaroAltRead = 2;

// The inputs as the process reads them (byte images of their items).
struct AltituInputs {
  rt::ByteRecord<92> air{};      // item 15, air data
  rt::ByteRecord<272> sfadc{};   // item 20, secondary air data
  rt::ByteRecord<91> xpdr{};     // item 1, transponder
  rt::ByteRecord<49> xlink{};    // item 18, the second unit
  rt::ByteRecord<49> io{};       // item 4
  rt::ByteRecord<12> encoder{};  // item 21, altitude encoder
  rt::SysModeType sysMode{};
  rt::GpsData gps{};
  SimData sim{};
  bool airFresh = false, sfadcFresh = false, xpdrFresh = false, xlinkFresh = false, sysModeFresh = false,
       ioFresh = false, gpsFresh = false, encoderFresh = false, simulator = false;
};

struct AltituData {
  rt::AltitudeData altitude{}, altitudeStore{};
  rt::NavData navData{}, navDataStore{};
  AltituInputs in;
  uint32_t baroCorr = 0;   // a "BAROALT" device is fitted (element BARO_CORR)
  uint8_t fadcBaro = 0;    // take the secondary air data's baro-corrected altitude (FADC_BARO)
  rt::CioHandle baroDevice = rt::kCioNoHandle;
  uint16_t baroReading = 0;
  uint32_t baroFailed = 0;
  uint32_t encoderLost = 0;
  float mapBaro = 0;
  uint32_t mapBaroValid = 0;
  float xlinkBaro = 0;
  float lastOwnSetting = -1.0f, lastOtherSetting = -1.0f;
  uint32_t xlinkLock = 0;
  uint32_t headingChanges = 0;
  uint32_t watchdog = 0;
};

void AltituProcCreate();
void AltituProcMain();
void AltituReset();
rt::SdlProcess& AltituProc();
const AltituData& AltituState();

}  // namespace nav
