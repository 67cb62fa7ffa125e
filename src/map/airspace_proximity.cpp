#include "map/airspace_proximity.h"

#include <cmath>
#include <cstdlib>

#include "database/db.h"
#include "database/db_format.h"
#include "database/geodesy.h"

namespace map {

namespace {

constexpr uint32_t kNumberAt = 4, kDistanceAt = 6, kDistanceNmAt = 10, kVerticalAt = 12, kStateAt = 16;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerTenth = 3.14159265358979323846 / 1800.0;
constexpr int32_t kNoFloor = -100000, kNoCeiling = 100000;

void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

int32_t mod3600(int32_t a) {
  a %= 3600;
  return a < 0 ? a + 3600 : a;
}
double sinTenths(int32_t a) { return std::sin(mod3600(a) * kRadPerTenth); }
double cosTenths(int32_t a) { return std::cos(mod3600(a) * kRadPerTenth); }

// Whole part of a value, kept within the i32 range.
int32_t whole(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

struct Horizontal {
  int32_t distance = 0;
  uint32_t state = ASA_NONE;
  bool complete = true;  // false: the scan was stopped, nothing is known
};

// Circle boundary: two words at `at`.
Horizontal circleProximity(db::DbKey at, int32_t lat, int32_t lon, int32_t lookAheadNm, uint16_t track,
                           const SuaSettings& s) {
  Horizontal h;
  uint8_t c[8];
  if (!db::dbReadAt(c, at, 8)) {
    h.complete = false;
    return h;
  }
  const uint32_t w0 = db::getU32(c), w1 = db::getU32(c + 4);
  const auto cLat = static_cast<int32_t>(w0 & ~0xFFu);
  const auto cLon = static_cast<int32_t>((w1 & 0xFFFFFFu) << 8);
  const auto radius = static_cast<int32_t>((w0 & 0xFF) + ((w1 >> 24) & 0x0F) * 256);
  int32_t d = 0, b = 0;
  DistBrgTenths(lat, lon, cLat, cLon, &d, &b);
  d -= radius;
  if (d <= 0) {
    h.distance = -d;
    h.state = ASA_INSIDE;
  } else {
    h.distance = d;
  }
  if (10 * lookAheadNm >= h.distance && h.state == ASA_NONE) {
    const int32_t a = AngleDiffTenths(track, b);
    if (a < 900) {
      // The track's closest approach to the centre (p + r) against the radius; the way in is
      // taken as at most the distance plus the part p beyond the boundary's reach.
      const double sa = sinTenths(a);
      const int32_t r = whole(radius * sa), p = whole(h.distance * sa);
      if (p + r < radius && p + h.distance < 10 * lookAheadNm) h.state = ASA_ENTERING;
    }
  }
  if (h.state != ASA_INSIDE && h.distance <= s.horizontalBuffer + 1) h.state = ASA_NEAR;
  return h;
}

struct Vertex {
  int32_t lat, lon, d, b;
};

// Polygon boundary: n vertices of six bytes from `at`, closed from the last back to the first.
Horizontal polygonProximity(db::DbKey at, uint32_t n, int32_t lat, int32_t lon, int32_t lookAheadNm, uint16_t track,
                            const SuaSettings& s) {
  Horizontal h;
  h.distance = kAirspaceUnknownDistance;
  const uint8_t* p = db::dbBytes(at, n * 6);
  if (!p) {
    h.complete = false;
    return h;
  }
  uint32_t crossings = 0;
  Vertex first{}, prev{};
  for (uint32_t i = 0; i <= n; ++i) {
    if (db::DbBusy()) {
      // Half a boundary says nothing about the whole: the row keeps its last result.
      h.complete = false;
      return h;
    }
    Vertex v{};
    if (i < n) {
      v.lat = static_cast<int32_t>(db::getU24(p + 6 * i) << 8);
      v.lon = static_cast<int32_t>(db::getU24(p + 6 * i + 3) << 8);
      DistBrgTenths(lat, lon, v.lat, v.lon, &v.d, &v.b);
      if (i == 0) first = v;
    } else {
      v = first;
    }
    if (i > 0) {
      const Vertex& P = prev;
      int32_t e = 0, q = 0;
      DistBrgTenths(P.lat, P.lon, v.lat, v.lon, &e, &q);
      const int32_t a1 = ((P.b - q + 3600) % 1800) - 900;
      const int32_t a2 = ((v.b - q + 3600) % 1800) - 900;
      const int32_t c = AngleDiffTenths(P.b, v.b);
      const bool bothBelow = std::abs(a1) < 900 && std::abs(a2) < 900;
      const bool perpendicular = (a1 < 0 && a2 > 0 && bothBelow && c >= 21) ||
                                 (a1 > 0 && a2 < 0 && bothBelow && c > 20) || (P.d < e && v.d < e);
      // The edge's distance: the perpendicular foot when the aircraft lies abreast of the edge,
      // else the nearer end; 0 when the edge passes on both sides of the aircraft.
      int32_t edgeD = 0;
      if (perpendicular)
        edgeD = whole(P.d * cosTenths(a1));
      else if (bothBelow || c <= 900)
        edgeD = P.d >= v.d ? v.d : P.d;
      if (edgeD < h.distance) h.distance = edgeD;
      if (h.state == ASA_NONE && lookAheadNm >= edgeD / 10) {
        const int32_t t1 = mod3600(v.b - track) - 1800, t2 = mod3600(P.b - track) - 1800;
        // A track along the edge's own line never crosses it; the neighbouring edges tell.
        const bool alongEdge = mod3600(track - q) % 1800 == 0;
        if (((t1 <= 0 && t2 >= 0) || (t1 >= 0 && t2 <= 0)) && !alongEdge) {
          const int32_t x = whole(P.d / sinTenths(track - q) * sinTenths(P.b - q));
          if (x / 10 >= 0 && lookAheadNm >= x / 10) h.state = ASA_ENTERING;
        }
      }
      if ((P.lat < lat && lat < v.lat) || (v.lat < lat && lat < P.lat)) {
        if (P.lon < lon || v.lon < lon) {
          const double dLat = static_cast<double>(v.lat) - lat;
          const double dLon = static_cast<double>(v.lon) - P.lon;
          const double span = static_cast<double>(v.lat) - P.lat;
          const double xl = v.lon - std::trunc(dLat * dLon / span);
          if (xl < lon) ++crossings;
        }
      }
    }
    prev = v;
  }
  if (crossings % 2 == 1) h.state = ASA_INSIDE;
  if (h.state != ASA_INSIDE && h.distance <= s.horizontalBuffer + 1) h.state = ASA_NEAR;
  return h;
}

// The altitude against the limits: the vertical state (2, 3, 4 or 5) and the feet below the
// floor or above the ceiling. The upper limit's value is in H0 bits 22-31 with its kind in H1 bits
// 10-12, the lower limit's in H1 bits 0-9 with its kind in bits 13-15 (hundreds of feet; kinds 1
// above sea level and 4 flight level give a height, the others none).
uint32_t verticalTest(uint32_t h0, uint32_t h1, int32_t altitude, const SuaSettings& s, int32_t* verticalDistance) {
  const uint32_t upperKind = (h1 >> 10) & 7, lowerKind = (h1 >> 13) & 7;
  const int32_t floorFt = (lowerKind == 1 || lowerKind == 4) ? static_cast<int32_t>(h1 & 0x3FF) * 100 : kNoFloor;
  const int32_t ceilingFt = (upperKind == 1 || upperKind == 4) ? static_cast<int32_t>(h0 >> 22) * 100 : kNoCeiling;
  const int32_t margin = s.verticalBuffer + 30;
  if (altitude < floorFt) {
    *verticalDistance = altitude - floorFt;
    return -*verticalDistance > margin ? ASA_BELOW : ASA_NEAR;
  }
  if (altitude > ceilingFt) {
    *verticalDistance = altitude - ceilingFt;
    return *verticalDistance <= margin ? ASA_NEAR : ASA_ABOVE;
  }
  return ASA_INSIDE;
}

}  // namespace

void GetSuaSettings(SuaSettings* out) { *out = SuaSettings{}; }

uint16_t AlertNumber(const db::AirspaceAlert& e) { return db::getU16(e.bytes + kNumberAt); }
int32_t AlertDistance(const db::AirspaceAlert& e) { return static_cast<int32_t>(db::getU32(e.bytes + kDistanceAt)); }
uint16_t AlertDistanceNm(const db::AirspaceAlert& e) { return db::getU16(e.bytes + kDistanceNmAt); }
int32_t AlertVerticalDistance(const db::AirspaceAlert& e) {
  return static_cast<int32_t>(db::getU32(e.bytes + kVerticalAt));
}
uint32_t AlertState(const db::AirspaceAlert& e) { return db::getU32(e.bytes + kStateAt); }

void AlertSetFields(db::AirspaceAlert* e, int32_t distance, int32_t verticalDistance, uint32_t state) {
  db::putU32(e->bytes + kDistanceAt, static_cast<uint32_t>(distance));
  putU16(e->bytes + kDistanceNmAt, static_cast<uint16_t>((static_cast<int64_t>(distance) + 5) / 10));
  db::putU32(e->bytes + kVerticalAt, static_cast<uint32_t>(verticalDistance));
  db::putU32(e->bytes + kStateAt, state);
}

db::AirspaceAlert AlertNewEntry(uint32_t key, uint16_t number) {
  db::AirspaceAlert e;
  e.setRecord(key);
  e.setNumber(number);
  AlertSetFields(&e, kAirspaceUnknownDistance, 0, ASA_NONE);
  return e;
}

void DistBrgTenths(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, int32_t* dist, int32_t* brg) {
  float nm = 0, rad = 0;
  db::DistBrgFlat(lat1, lon1, lat2, lon2, &nm, &rad);
  *dist = whole((static_cast<double>(nm) + 0.05) * 10.0);
  // A bearing that rounds up to 360.0 degrees is north.
  *brg = mod3600(whole((static_cast<double>(rad) * kDegPerRad + 0.05) * 10.0));
}

int32_t AngleDiffTenths(int32_t a, int32_t b) {
  int32_t d = std::abs(mod3600(a) - mod3600(b));
  return d > 1800 ? 3600 - d : d;
}

void AirspaceProximity(db::AirspaceAlert* entry, int32_t lat, int32_t lon, int32_t altitude, uint32_t altitudeValid,
                       int16_t speed, uint16_t track) {
  if (!entry) return;
  SuaSettings s;
  GetSuaSettings(&s);
  const db::DbKey key = entry->record();
  uint8_t head[db::kAirspaceHead];
  if (!key || !db::dbReadAt(head, key, db::kAirspaceHead)) return;
  const uint32_t h0 = db::getU32(head), h1 = db::getU32(head + 4);
  const db::DbKey boundary = key + db::kAirspaceHead + 1 + ((h0 >> 16) & 0x0F);
  const int32_t lookAheadNm = speed * s.lookAheadMinutes / 60;
  const uint32_t vertices = h0 & 0x0FFF;
  const Horizontal h = vertices == 0 ? circleProximity(boundary, lat, lon, lookAheadNm, track, s)
                                     : polygonProximity(boundary, vertices, lat, lon, lookAheadNm, track, s);
  if (!h.complete) return;
  uint32_t state = h.state;
  int32_t verticalDistance = 0;
  if (altitudeValid) {
    const uint32_t v = verticalTest(h0, h1, altitude, s, &verticalDistance);
    switch (state) {
      case ASA_ENTERING:
        if (v == ASA_INSIDE)
          verticalDistance = 0;
        else
          state = ASA_NONE;
        break;
      case ASA_NEAR:
        if (v == ASA_INSIDE || v == ASA_NEAR)
          verticalDistance = 0;
        else
          state = ASA_NONE;
        break;
      case ASA_INSIDE:
        state = v;
        break;
      default:
        break;
    }
  }
  AlertSetFields(entry, h.distance, verticalDistance, state);
}

}  // namespace map
