// The position process: the one place where a position solution becomes the published GPS data
// record (common data item 0), whatever its origin.
//
// - Receiver (mode 0): each fix from the GPS receiver link (signal 46) is corrected for the
//   antenna offset, completed and published at once.
// - Dead reckoning (mode 1): when the receiver loses its fix and the aircraft's state allows it,
//   the last position is moved every 200 ms, along the guidance roll command or from heading,
//   airspeed and wind.
// - Simulator (modes 2 and 3): once the unit's operating mode (item 17) reads 2 or 4 the receiver
//   is left alone and a simulated aircraft is flown every 200 ms from the simulator controls
//   (item 19): in manual track mode along the great circle started where the track was set, in
//   automatic mode along the guidance roll command (or on the set track while there is none).
//
// After each publication the guidance process and the ARINC 743 output get signal 32.
//
// Process type 39, ProcessId 0x270000 + instance, queue 49, task "positi".
#pragma once

#include <cstdint>

#include "navigation/guidance_data.h"
#include "navigation/sim_data.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

namespace nav {

constexpr uint32_t kPositiProcType = 39;
constexpr uint32_t kPositiReader = 34;  // common data reader number (items 5, 12, 13, 17, 19)

enum PositiSignal : uint32_t {
  POSITI_SIG_START = 1,
  POSITI_SIG_FLIGHT_MODE = 30,    // FlightModeSignal: u8 flight mode, kept as the integrity phase
  POSITI_SIG_SUSPEND = 44,        // SuspendSignal: u32 suspend word
  POSITI_SIG_GPS_FIX = 46,        // GpsFixSignal: the whole GPS data record
  POSITI_SIG_T_CYCLE = 298,       // dead-reckoning or simulator cycle, 200 ms
  POSITI_SIG_T_MODE_POLL = 299,   // operating-mode poll, 200 ms
  POSITI_SIG_T_WATCHDOG = 300,    // 1000 ms
  POSITI_SIG_T_SUSPEND = 301,     // 15000 ms after a non-zero suspend word
};

constexpr uint32_t kPositiCycleMs = 200;
constexpr uint32_t kSuspendPromptMs = 15000;
constexpr uint8_t kSuspendKey = 0x49;  // 'I'
// A ground speed below this (cm/s, 3 knots) gives way to the heading and allows no dead reckoning.
constexpr uint16_t kLowSpeedCms = 154;
// Roll rate of the simulated aircraft, degrees a cycle.
constexpr float kRollStepDeg = 0.6f;
// Knots to radians of arc flown in one 200 ms cycle (0.2 s / 3600 s / 3437.74677 nm a radian).
constexpr double kKnotsPerArcCycle = 61879441.87412891;
// Where the simulated aircraft starts before the controls set a position (Zurich, degrees).
constexpr double kDefaultStartLat = 47.4647, kDefaultStartLon = 8.5492;
// Discrete output of dead reckoning.
constexpr uint16_t kDiscreteDeadReckoning = 2;

// The simulator's clock (GPS time of the simulated fixes).
struct SimClock {
  uint32_t nanoseconds = 0;
  uint8_t second = 0, minute = 0, hour = 0;
  uint16_t year = 0;
  uint8_t day = 0, month = 0;
};

struct PositiData {
  rt::GpsData published{}, store{}, lastValid{};  // publisher buffer, store copy, last valid fix
  // Copies of what the process reads (reader 34) and whether the last read got a fresh one.
  GuidanceData guidance{};
  rt::NavData navData{};
  SimData sim{};
  rt::SysModeType sysMode{};
  uint32_t operatingMode = 0;
  bool guidanceFresh = false, navFresh = false, simFresh = false, sysModeFresh = false, operatingModeFresh = false;

  uint32_t mode = rt::GPS_MODE_RECEIVER;
  // Own ship.
  double lat = 0, lon = 0;  // degrees
  float speed = 0;          // knots
  float track = 0;          // true, degrees
  float altitude = 0;       // feet
  float bank = 0;           // degrees, right positive
  // Great circle of the manual simulator.
  double gcLat = 0, gcLon = 0, gcCourse = 0, gcDist = 0;  // degrees, radians, radians of arc
  uint8_t lastPositionCount = 0, lastTrackCount = 0;
  SimClock clock;
  float windSpeed = 0, windDir = 0;  // knots, degrees (from)
  uint32_t inhibit = 0;              // dead reckoning refused until the next valid fix
  uint8_t integrityPhase = 5;
  float antennaFt = 0, antennaM = 0;
  uint32_t watchdog = 0;
};

void PositiProcCreate();
void PositiProcMain();
// Back to power-on.
void PositiReset();
rt::SdlProcess& PositiProc();
const PositiData& PositiState();

// One step of the simulator clock: 200 ms, with the carries into seconds, minutes, hours, days
// (by the month's length), months and years.
void SimClockStep(SimClock* clock);

}  // namespace nav
