// The simulator controls' record (common data item 19): published by the map page, read by the
// position process, which flies the simulated aircraft from it. A packed little-endian byte image.
#pragma once

#include <cstdint>
#include <cstring>

namespace nav {

struct SimData {
  static constexpr uint32_t kSpeed = 0, kTrack = 4, kAltitude = 8, kLatitude = 12, kLongitude = 16,
                            kTrackMode = 20, kPositionCount = 24, kTrackCount = 25, kBytes = 26;
  uint8_t b[kBytes];

  float f32(uint32_t at) const {
    float f;
    std::memcpy(&f, b + at, 4);
    return f;
  }
  void setF32(uint32_t at, float f) { std::memcpy(b + at, &f, 4); }
  float speed() const { return f32(kSpeed); }          // knots
  float track() const { return f32(kTrack); }          // true, whole degrees 0..359
  float altitude() const { return f32(kAltitude); }    // feet
  float latitude() const { return f32(kLatitude); }    // degrees, north positive
  float longitude() const { return f32(kLongitude); }  // degrees, east positive
  void setSpeed(float v) { setF32(kSpeed, v); }
  void setTrack(float v) { setF32(kTrack, v); }
  void setAltitude(float v) { setF32(kAltitude, v); }
  void setLatitude(float v) { setF32(kLatitude, v); }
  void setLongitude(float v) { setF32(kLongitude, v); }
  uint32_t trackMode() const {  // 1 automatic (follow the plan), 0 manual
    uint32_t v;
    std::memcpy(&v, b + kTrackMode, 4);
    return v;
  }
  void setTrackMode(uint32_t v) { std::memcpy(b + kTrackMode, &v, 4); }
  uint8_t positionCount() const { return b[kPositionCount]; }  // bumped for every new position
  uint8_t trackCount() const { return b[kTrackCount]; }        // bumped for every new manual track
  void bumpPositionCount() { ++b[kPositionCount]; }
  void bumpTrackCount() { ++b[kTrackCount]; }

  // The values before the pilot changes anything (the position is the caller's).
  static SimData Defaults() {
    SimData s{};
    s.setSpeed(120.0f);
    s.setTrack(0.0f);
    s.setAltitude(5000.0f);
    s.setTrackMode(1);
    return s;
  }
};
static_assert(sizeof(SimData) == SimData::kBytes);

}  // namespace nav
