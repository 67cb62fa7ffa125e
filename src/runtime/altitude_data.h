// The two records of the altitude process: AltitudeData (common data item 14: the altitudes, the
// baro correction and where each comes from) and NavData (item 13: heading, true airspeed and
// wind). Packed little-endian byte images; the message page, the flight-plan manager, the
// start-up pages and navigation read them.
#pragma once

#include <cstdint>

#include "runtime/sdl.h"

namespace rt {

// Byte-image access shared by the records below.
template <uint32_t N>
struct ByteRecord {
  static constexpr uint32_t kBytes = N;
  uint8_t b[N];
  uint8_t u8(uint32_t at) const { return b[at]; }
  uint32_t u32(uint32_t at) const { return rdU32(b, at); }
  float f32(uint32_t at) const { return rdF32(b, at); }
  void setU8(uint32_t at, uint8_t v) { b[at] = v; }
  void setU32(uint32_t at, uint32_t v) { wrU32(b, at, v); }
  void setF32(uint32_t at, float v) { wrF32(b, at, v); }
};

// Altitude sources (lower is better) and baro-correction sources.
enum AltitudeSource : uint8_t { ALT_SRC_GPS = 0, ALT_SRC_AIR_DATA = 1, ALT_SRC_ENCODER = 2, ALT_SRC_XPDR = 3, ALT_SRC_NONE = 4 };
enum BaroSource : uint32_t {
  BARO_SRC_DEVICE = 0,      // the altimeter-setting device "BAROALT"
  BARO_SRC_SFADC = 1,       // secondary air data
  BARO_SRC_AIR_DATA = 2,    // computed from the air-data altitudes
  BARO_SRC_MAP_LINK = 3,    // the map-display link
  BARO_SRC_PILOT = 4,       // the pilot's setting in the system mode
};

struct AltitudeData : ByteRecord<54> {
  enum : uint32_t {
    kOwnBaroAltFt = 0,       // f32 own baro-corrected altitude, feet
    kOwnPresAltFt = 4,       // f32 own pressure altitude, feet
    kOwnSource = 8,          // u8 AltitudeSource
    kOwnBaro = 9,            // f32 inHg
    kOwnBaroSource = 13,     // u32 BaroSource
    kBaroAltFt = 17,         // f32 overall baro-corrected altitude, feet
    kPresAltFt = 21,         // f32 overall pressure altitude, feet
    kBaroAltM = 25,          // f32
    kPresAltM = 29,          // f32
    kSource = 33,            // u8 overall AltitudeSource
    kBaro = 34,              // f32 overall baro correction, inHg
    kBaroSource = 38,        // u32 overall BaroSource
    kAirValueA = 42,         // f32
    kAirValueB = 46,         // f32
    kAirValuesValid = 50,    // u32
  };
};
static_assert(sizeof(AltitudeData) == 54);

struct NavData : ByteRecord<56> {
  enum : uint32_t {
    kMagHeading = 0,         // f32 degrees
    kMagHeadingValid = 4,    // u32
    kTrueHeading = 8,        // f32 degrees
    kTrueHeadingValid = 12,  // u32
    kTasKt = 16,             // f32 true airspeed, knots
    kTasKmh = 20,
    kTasMph = 24,
    kTasValid = 28,          // u32
    kWindKt = 32,            // f32 wind speed, knots
    kWindKmh = 36,
    kWindMph = 40,
    kWindSpeedValid = 44,    // u32
    kWindDir = 48,           // f32 direction the wind blows from, degrees
    kWindDirValid = 52,      // u32
  };
};
static_assert(sizeof(NavData) == 56);

}  // namespace rt
