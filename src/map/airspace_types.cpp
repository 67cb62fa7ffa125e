#include "map/airspace_types.h"

#include "database/db_format.h"

namespace map {

namespace {
// Mask bits of types 0..15 (type 8 is looked at by its class byte).
constexpr int kTypeBit[16] = {19, 21, 23, 13, 27, 25, 15, 29, 17, 7, 11, -1, 6, 10, -1, -1};
constexpr uint8_t kClassA = 1;
constexpr uint8_t kOuterArea = 0x80;
}  // namespace

int AirspaceTypeMaskBit(uint32_t type, uint8_t classByte) {
  if (type > 15) return -1;
  if (type == 8 && (classByte & 0x0F) == kClassA) return (classByte & kOuterArea) ? 2 : 3;
  return kTypeBit[type];
}

int AirspaceTypeAlerts(const uint8_t rec[db::kAirspaceRecBytes], uint32_t mask) {
  if (!rec) return 0;
  const uint32_t type = (db::getU32(rec) >> 12) & 0x0F;
  const int bit = AirspaceTypeMaskBit(type, rec[db::kAirspaceExtraAt]);
  return bit >= 0 && (mask >> bit) & 1u ? 1 : 0;
}

}  // namespace map
