// The path records of the route: every nav leg carries two path segments (the begin and the end
// transition of the leg), each a short chain of arcs and straights. The records are byte images
// (little-endian, no padding) because they live inside the nav legs of the plan buffers, which
// are copied between the manager, the navigation executive and the guidance as whole blocks.
#pragma once

#include <cstdint>
#include <cstring>

#include "database/db_format.h"
#include "database/records.h"
#include "flightplan/fp.h"

namespace nav {

using db::WptRec;

// Turn direction codes of the path library (also the request "0 = the shorter way").
enum TurnDir : uint32_t { TURN_NONE = 0, TURN_LEFT = 1, TURN_RIGHT = 2, TURN_BEGIN = 3 };
constexpr uint32_t kTurnDirMask = 3;
constexpr uint32_t kTurnFlyOver = 4;

// Transition types of a path segment.
enum TransType : uint32_t {
  TT_OVER = 0, TT_FLYBY = 1, TT_STEEP = 2, TT_DTO = 3, TT_ENTRY = 4, TT_HOLD = 5, TT_PTURN = 6,
  TT_CFDTO = 7, TT_COND = 8, TT_ALT = 9, TT_MAN = 10, TT_END = 11, TT_PTKEND = 12, TT_DISCO = 13,
  TT_PNAV = 14, TT_OBS = 15
};
const char* TransTypeName(uint32_t t);  // "OVER" ... "OBS", "?" outside the table

// Element types: an arc is flown as an RF piece, a straight as a TF piece.
constexpr uint32_t kElemArc = 10, kElemStraight = 11;

inline float getF32(const uint8_t* p) {
  const uint32_t bits = db::getU32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void putF32(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  db::putU32(p, bits);
}

// One arc or one straight of a path segment (85 bytes).
struct PathElement {
  static constexpr uint32_t kToFix = 0, kFromFix = 21, kTurnFlags = 42, kCourse = 46, kArcCtr = 48,
                            kDist = 69, kRadius = 73, kTrackChange = 77, kInitDist = 79,
                            kElemType = 81, kBytes = 85;
  // Positions inside the packed fixes (element offsets).
  static constexpr uint32_t kToLat = 13, kToLon = 17, kFromLat = 34, kFromLon = 38, kCtrLat = 61,
                            kCtrLon = 65;
  uint8_t b[kBytes];

  WptRec toFix() const { return db::WptRecUnpack(b + kToFix); }
  WptRec fromFix() const { return db::WptRecUnpack(b + kFromFix); }
  void setToFix(const WptRec& w) { db::WptRecPack(w, b + kToFix); }
  void setFromFix(const WptRec& w) { db::WptRecPack(w, b + kFromFix); }
  int32_t i32(uint32_t at) const { return static_cast<int32_t>(db::getU32(b + at)); }
  void setI32(uint32_t at, int32_t v) { db::putU32(b + at, static_cast<uint32_t>(v)); }
  int32_t toLat() const { return i32(kToLat); }
  int32_t toLon() const { return i32(kToLon); }
  void setTo(int32_t lat, int32_t lon) { setI32(kToLat, lat), setI32(kToLon, lon); }
  int32_t fromLat() const { return i32(kFromLat); }
  int32_t fromLon() const { return i32(kFromLon); }
  void setFrom(int32_t lat, int32_t lon) { setI32(kFromLat, lat), setI32(kFromLon, lon); }
  int32_t ctrLat() const { return i32(kCtrLat); }
  int32_t ctrLon() const { return i32(kCtrLon); }
  void setCtr(int32_t lat, int32_t lon) { setI32(kCtrLat, lat), setI32(kCtrLon, lon); }
  uint32_t turnFlags() const { return db::getU32(b + kTurnFlags); }
  void setTurnFlags(uint32_t v) { db::putU32(b + kTurnFlags, v); }
  uint32_t turnDir() const { return turnFlags() & kTurnDirMask; }
  void setTurnDir(uint32_t d) { setTurnFlags((turnFlags() & ~kTurnDirMask) | (d & kTurnDirMask)); }
  uint16_t course() const { return db::getU16(b + kCourse); }
  void setCourse(uint16_t v) { db::putU16(b + kCourse, v); }
  float dist() const { return getF32(b + kDist); }
  void setDist(float v) { putF32(b + kDist, v); }
  float radius() const { return getF32(b + kRadius); }
  void setRadius(float v) { putF32(b + kRadius, v); }
  int16_t trackChange() const { return static_cast<int16_t>(db::getU16(b + kTrackChange)); }
  void setTrackChange(int16_t v) { db::putU16(b + kTrackChange, static_cast<uint16_t>(v)); }
  uint16_t initDist() const { return db::getU16(b + kInitDist); }
  void setInitDist(uint16_t v) { db::putU16(b + kInitDist, v); }
  uint32_t elemType() const { return db::getU32(b + kElemType); }
  void setElemType(uint32_t v) { db::putU32(b + kElemType, v); }
};
static_assert(sizeof(PathElement) == PathElement::kBytes);

// A leg's begin or end transition: up to five chained elements (436 bytes).
struct PathSegment {
  static constexpr uint32_t kCount = 0, kElements = 1, kMaxElements = 5, kMainGuid = 426,
                            kTransType = 430, kBank = 434, kBytes = 436;
  uint8_t b[kBytes];

  uint8_t count() const { return b[kCount]; }
  void setCount(uint8_t n) { b[kCount] = n; }
  PathElement& element(uint32_t k) {
    return *reinterpret_cast<PathElement*>(b + kElements + PathElement::kBytes * k);
  }
  const PathElement& element(uint32_t k) const {
    return *reinterpret_cast<const PathElement*>(b + kElements + PathElement::kBytes * k);
  }
  uint32_t mainGuid() const { return db::getU32(b + kMainGuid); }
  void setMainGuid(uint32_t v) { db::putU32(b + kMainGuid, v); }
  uint32_t transType() const { return db::getU32(b + kTransType); }
  void setTransType(uint32_t v) { db::putU32(b + kTransType, v); }
  uint16_t bank() const { return db::getU16(b + kBank); }
  void setBank(uint16_t v) { db::putU16(b + kBank, v); }
};
static_assert(sizeof(PathSegment) == PathSegment::kBytes);
static_assert(alignof(PathSegment) == 1 && alignof(PathElement) == 1);

// The two segments inside a nav leg.
constexpr uint32_t kLegBeginPath = 42, kLegEndPath = 478;
static_assert(kLegEndPath == kLegBeginPath + PathSegment::kBytes);
static_assert(fp::NavLeg::kPathTypeWord == kLegEndPath + PathSegment::kTransType);
inline PathSegment& BeginPath(fp::NavLeg& leg) {
  return *reinterpret_cast<PathSegment*>(leg.b + kLegBeginPath);
}
inline PathSegment& EndPath(fp::NavLeg& leg) { return *reinterpret_cast<PathSegment*>(leg.b + kLegEndPath); }
inline const PathSegment& BeginPath(const fp::NavLeg& leg) {
  return *reinterpret_cast<const PathSegment*>(leg.b + kLegBeginPath);
}
inline const PathSegment& EndPath(const fp::NavLeg& leg) {
  return *reinterpret_cast<const PathSegment*>(leg.b + kLegEndPath);
}

}  // namespace nav
