// The GPS data record (common data item 0): the one record in which a position solution travels
// through the unit. The position process publishes it, from the receiver's fixes, from dead
// reckoning or from the simulated aircraft; guidance, the executive, the map, the pages, the
// clock and the outputs read it. A packed little-endian byte image of 420 bytes.
//
// The position is usable when the valid word (offset 0) is 1, whatever its source: the mode word
// (offset 4) says where it came from (0 receiver, 1 dead reckoning, 2 and 3 the simulator), not
// whether there is a fix.
#pragma once

#include <cstdint>

#include "runtime/sdl.h"

namespace rt {

struct GpsData {
  // Field offsets.
  enum : uint32_t {
    kValid = 0,              // u32 1 when the position is valid
    kMode = 4,               // u32 position mode (GpsPositionMode)
    kPositionValid = 8,      // u32 position group valid (12..36)
    kLatMas = 12,            // i32 latitude, milliarcseconds, north positive
    kLonMas = 16,            // i32 longitude, milliarcseconds, east positive
    kLat = 20,               // i32 latitude, Semicircles
    kLon = 24,               // i32 longitude, Semicircles
    kLatDeg = 28,            // i8 |whole degrees|, i8 minutes, i8 seconds, char 'N' / 'S'
    kLatMin = 29,
    kLatSec = 30,
    kLatHemisphere = 31,
    kLonDeg = 32,            // i16 |whole degrees|, i8 minutes, i8 seconds, char 'E' / 'W'
    kLonMin = 34,
    kLonSec = 35,
    kLonHemisphere = 36,
    kVelocityValid = 37,     // u32 velocity group valid (41..80)
    kVertVelRaw = 41,        // i16 vertical velocity, receiver units
    kGroundSpeedCms = 43,    // u16 ground speed, cm/s
    kVelNorth = 45,          // f32 m/s
    kVelEast = 49,           // f32 m/s
    kGroundSpeedKt = 53,     // f32 knots
    kGroundSpeedKmh = 57,    // f32 km/h
    kGroundSpeedMph = 61,    // f32 statute miles per hour
    kVertVelMetric = 65,     // f32
    kVertVelFeet = 69,       // f32
    kVertSpeedFpm = 73,      // f32 filtered vertical speed, feet per minute
    kVertSpeedMpm = 77,      // f32 metres per minute
    kTrackValid = 81,        // u32 track group valid (85..91)
    kTrueTrack = 85,         // u16 tenths of a degree, 0..3599
    kMagTrack = 87,          // u16 tenths of a degree
    kMagVar = 89,            // u16 |variation|, tenths of a degree
    kMagVarSide = 91,        // char 'E' (variation negative) or 'W'
    kAltitudeFt = 92,        // f32 above mean sea level
    kAltitudeM = 96,         // f32
    kHeightFt = 100,         // f32 above the ellipsoid
    kHeightM = 104,          // f32
    kTimeValid = 108,        // u32 time group valid (112..122)
    kNanoseconds = 112,      // u32
    kSecond = 116,           // u8
    kMinute = 117,           // u8
    kHour = 118,             // u8, UTC
    kYear = 119,             // u16, four digits
    kDay = 121,              // u8
    kMonth = 122,            // u8
    kSatsTracked = 123,      // u8
    kSatsVisible = 124,      // u8
    kChannelsSearching = 125,  // u8 channels of status 3 or 4
    kChannelsTracking = 126,   // u8 channels of status 5..11
    kChannels = 127,         // 15 channel records of 15 bytes
    kIntegrityOk = 352,      // u32
    kIntegrityAlert = 356,   // u32
    kSolutionA = 360,        // u16
    kSolutionB = 362,        // u16
    kIntegrityA = 364,       // u16
    kIntegrityB = 366,       // u16
    kHal = 368,              // u16 horizontal alert limit, metres
    kVal = 370,              // u16 vertical alert limit, metres
    kHpl = 372,              // u32 horizontal protection level, half-metres (65535 none)
    kVpl = 376,              // u32 vertical protection level, half-metres (65535 none)
    kHplValid = 380,         // u32
    kVplValid = 384,         // u32
    kEpu = 388,              // u16 estimated position uncertainty, metres
    kEpuValid = 390,         // u32
    kSelfTestGood = 394,     // u32
    kReceiverStatus = 398,   // u32 last receiver status word
    kCommLost = 402,         // u32 receiver communication lost
    kSbasNotInUse = 406,     // u32
    kIntegrityPhase = 410,   // u8
    kSolutionC = 411,        // u8
    kSbasMode = 412,         // u8, bit 0 SBAS enabled
    kSolutionBits = 413,     // u8, bit 3 SBAS standby, bit 7 fix with a good status
    kHealthA = 414,          // i16
    kHealthB = 416,          // u16
    kHealthC = 418,          // u16
    kBytes = 420,
  };
  // A channel record (offsets inside it).
  enum : uint32_t {
    kChannelCount = 15, kChannelSize = 15,
    kChNumber = 0,     // u8 satellite number
    kChLevel = 1,      // u8 signal level
    kChStatus = 2,     // u8
    kChFlags = 3,      // u32
    kChElevation = 7,  // u16 whole degrees
    kChAzimuth = 9,    // u16 whole degrees
    kChKnown = 11,     // u32 elevation and azimuth known
  };
  static constexpr uint32_t kProtectionLevelNone = 65535;

  uint8_t b[kBytes];

  uint8_t u8(uint32_t at) const { return b[at]; }
  uint16_t u16(uint32_t at) const { return rdU16(b, at); }
  uint32_t u32(uint32_t at) const { return rdU32(b, at); }
  int32_t i32(uint32_t at) const { return static_cast<int32_t>(rdU32(b, at)); }
  float f32(uint32_t at) const { return rdF32(b, at); }
  void setU8(uint32_t at, uint8_t v) { b[at] = v; }
  void setU16(uint32_t at, uint16_t v) { wrU16(b, at, v); }
  void setU32(uint32_t at, uint32_t v) { wrU32(b, at, v); }
  void setI32(uint32_t at, int32_t v) { wrU32(b, at, static_cast<uint32_t>(v)); }
  void setF32(uint32_t at, float v) { wrF32(b, at, v); }

  bool valid() const { return u32(kValid) != 0; }
  uint32_t mode() const { return u32(kMode); }
  int32_t lat() const { return i32(kLat); }  // Semicircles
  int32_t lon() const { return i32(kLon); }
  float groundSpeedKt() const { return f32(kGroundSpeedKt); }
  uint16_t trueTrack() const { return u16(kTrueTrack); }  // tenths of a degree
  float altitudeFt() const { return f32(kAltitudeFt); }
  bool timeValid() const { return u32(kTimeValid) != 0; }
  const uint8_t* channel(uint32_t i) const { return b + kChannels + i * kChannelSize; }
};
static_assert(sizeof(GpsData) == GpsData::kBytes);

// Where the position of the record comes from (offset 4).
enum GpsPositionMode : uint32_t {
  GPS_MODE_RECEIVER = 0,
  GPS_MODE_DEAD_RECKONING = 1,
  GPS_MODE_SIMULATOR = 2,
  GPS_MODE_DEMONSTRATION = 3,
};

// The same views for readers that keep the record as plain bytes (GpsData::kBytes of them).
inline bool GpsPositionValid(const uint8_t* gps) { return rdU32(gps, GpsData::kValid) != 0; }
inline int32_t GpsLat(const uint8_t* gps) { return static_cast<int32_t>(rdU32(gps, GpsData::kLat)); }
inline int32_t GpsLon(const uint8_t* gps) { return static_cast<int32_t>(rdU32(gps, GpsData::kLon)); }

}  // namespace rt
