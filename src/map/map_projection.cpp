#include "map/map_projection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "database/geodesy.h"
#include "graphics/context.h"
#include "graphics/shapes.h"
#include "runtime/port/hw.h"

namespace map {

namespace {

using db::kDegToRad;
using db::kRadToDeg;

constexpr double kNmPerDeg = 60.0;
constexpr double kSemiToDeg = 180.0 / 2147483648.0;
// Degrees back to Semicircles, held below 2^31 so that 180 degrees still fits.
constexpr double kDegToSemiTruncated = 11930464.0;
// Great circles shorter than this are drawn as one straight line.
constexpr double kShortLineNm = 20.0;

MapView view;

// v wrapped into [-180, 180) by one turn.
double wrap180(double v) {
  if (v < -180.0) return v + 360.0;
  if (v >= 180.0) return v - 360.0;
  return v;
}

// Truncation of a pixel coordinate, held far outside any context so that the conversion stays
// defined for any projection (a NaN goes to the low bound).
int32_t truncPixel(double v) {
  constexpr double kLimit = 1.0e8;
  if (!(v > -kLimit)) return static_cast<int32_t>(-kLimit);
  if (v > kLimit) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(v);
}

bool flatProjection() { return view.centreLat >= kFlatSouth && view.centreLat <= kFlatNorth; }

// The central angle (radians) between the map centre and a position (degrees), by the haversine.
double centralAngle(double lat, double lon) {
  const double latRad = lat * kDegToRad;
  const double dLat = latRad - view.centreLatRad;
  const double dLon = wrap180(lon - view.centreLon) * kDegToRad;
  const double s1 = std::sin(dLat / 2.0), s2 = std::sin(dLon / 2.0);
  const double h = s1 * s1 + view.cosCentreLat * std::cos(latRad) * s2 * s2;
  return 2.0 * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

void projectFlat(gfx::PointF* out, double lat, double lon) {
  const double east = db::AngleDiff180(lon, view.centreLon) * view.cosRefLat;
  const double north = lat - view.centreLat;
  const double east2 = east * view.useRotationCos - north * view.useRotationSin;
  const double north2 = east * view.useRotationSin + north * view.useRotationCos;
  const double lon2 = wrap180(east2 / view.cosRefLat + view.centreLon);
  const double lat2 = north2 + view.centreLat;
  out->y = static_cast<float>(view.centreY + view.clipRadius * (view.centreLat - lat2) / view.useLatSpan);
  out->x = static_cast<float>(view.centreX + view.clipRadius * wrap180(lon2 - view.centreLon) / view.useLonSpan);
}

void projectStereo(gfx::PointF* out, double lat, double lon) {
  const double latRad = lat * kDegToRad;
  const double dLon = wrap180(lon - view.centreLon) * kDegToRad;
  const double c = centralAngle(lat, lon);
  const double rho = kStereoFactorNm * std::tan(c / 2.0) * view.clipRadius / view.range;
  const double theta = db::AtanFull(std::sin(dLon) * std::cos(latRad),
                                    view.cosCentreLat * std::sin(latRad) -
                                        view.sinCentreLat * std::cos(latRad) * std::cos(dLon));
  const double a = theta - view.rotation * kDegToRad;
  out->x = static_cast<float>(view.centreX + std::sin(a) * rho);
  out->y = static_cast<float>(view.centreY - std::cos(a) * rho);
}

// Distance (nm) of a position in degrees from the map centre, on the ellipsoid.
double fromCentreOf(double lat, double lon) {
  double d = 0.0, c = 0.0;
  db::DistBrgDegWgs(view.centreLat, view.centreLon, lat, lon, &d, &c);
  return d;
}

// The distance of a point from the map centre. With the caches, the distances of one centre are
// kept while it stays (a route leg is drawn twice, its halo and itself, and legs share their
// ends); a new centre drops them all.
double fromCentre(double lat, double lon) {
  if (!gfx::DrawCaches()) return fromCentreOf(lat, lon);
  struct Entry {
    double lat = 0.0, lon = 0.0, distance = 0.0;
    uint64_t generation = 0;
  };
  struct Memo {
    double centreLat = 0.0, centreLon = 0.0;
    uint64_t generation = 0;
    Entry entries[256];
  };
  thread_local Memo memo;
  if (memo.generation == 0 || std::memcmp(&memo.centreLat, &view.centreLat, sizeof(double)) != 0 ||
      std::memcmp(&memo.centreLon, &view.centreLon, sizeof(double)) != 0) {
    memo.centreLat = view.centreLat;
    memo.centreLon = view.centreLon;
    ++memo.generation;
  }
  uint64_t a = 0, b = 0;
  std::memcpy(&a, &lat, sizeof a);
  std::memcpy(&b, &lon, sizeof b);
  Entry& e = memo.entries[((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full)) >> 56];
  if (e.generation == memo.generation && std::memcmp(&e.lat, &lat, sizeof lat) == 0 &&
      std::memcmp(&e.lon, &lon, sizeof lon) == 0)
    return e.distance;
  e = Entry{lat, lon, fromCentreOf(lat, lon), memo.generation};
  return e.distance;
}

// Bounds of fromCentre's distance for a point at least 0.34 degrees from the centre in latitude
// or longitude (fromCentre then measures on the ellipsoid) and less than a radian away (where the
// ellipsoid routine settles); for others 0 and infinity. The ellipsoid's radii of curvature lie
// between a (1 - e^2) and a^2 / b everywhere, so its shortest path is no shorter than the great
// circle through the same latitudes and longitudes on a sphere of the first radius and no longer
// than on one of the second; the margins cover the routine's own settling.
struct DistanceBounds {
  double least = 0.0, most = std::numeric_limits<double>::infinity();
};
DistanceBounds fromCentreBounds(double lat, double lon) {
  constexpr double kLeastRadiusNm = 6335439.327 / 1852.0, kMostRadiusNm = 6399593.626 / 1852.0;
  DistanceBounds b;
  if (!(std::fabs(lat - view.centreLat) >= 0.34 || std::fabs(db::AngleDiff180(lon, view.centreLon)) >= 0.34))
    return b;
  const double angle = centralAngle(lat, lon);
  if (!(angle < 1.0)) return b;
  b.least = std::max(0.0, kLeastRadiusNm * angle * (1.0 - 1e-3) - 0.05);
  b.most = kMostRadiusNm * angle * (1.0 + 1e-3) + 0.05;
  return b;
}

// A point's distance from the centre, measured only when its bounds cannot answer a comparison.
class CentreDistance {
 public:
  CentreDistance(double lat, double lon, bool bounded) : lat_(lat), lon_(lon) {
    if (bounded) {
      bounds_ = fromCentreBounds(lat, lon);
    } else {
      measure();
    }
  }
  double least() const { return bounds_.least; }
  double most() const { return bounds_.most; }
  double exact() {
    if (!measured_) measure();
    return bounds_.least;
  }
  bool above(double limit) {
    if (bounds_.least > limit) return true;
    if (!(bounds_.most > limit)) return false;
    return exact() > limit;
  }

 private:
  void measure() {
    const double d = fromCentre(lat_, lon_);
    bounds_ = DistanceBounds{d, d};
    measured_ = true;
  }
  double lat_, lon_;
  DistanceBounds bounds_;
  bool measured_ = false;
};

// Results of the geodesic routines for the same arguments, kept between pictures: a route leg or
// an airspace side is the same line from one picture to the next, and so are the points its walk
// visits from the same start. Both routines depend on their arguments only, so a kept result is the
// one they would give again.
struct GeoArgs {
  double a, b, c, d;
  bool operator==(const GeoArgs& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
struct GeoArgsHash {
  std::size_t operator()(const GeoArgs& k) const {
    uint64_t w[4];
    std::memcpy(w, &k, sizeof w);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t v : w) h = (h ^ v) * 0xFF51AFD7ED558CCDull + (h >> 29);
    return static_cast<std::size_t>(h);
  }
};
// Enough for the legs and sides of several pictures; the memory is dropped whole when it is full.
constexpr std::size_t kGeoMemoLimit = 8192;

template <typename Value>
class GeoMemo {
 public:
  template <typename Compute>
  const Value& get(const GeoArgs& args, Compute compute) {
    auto it = kept_.find(args);
    if (it != kept_.end()) return it->second;
    if (kept_.size() >= kGeoMemoLimit) kept_.clear();
    return kept_.emplace(args, compute()).first->second;
  }

 private:
  std::unordered_map<GeoArgs, Value, GeoArgsHash> kept_;
};

struct DistCourse {
  double distance, course;
};
struct LatLon {
  double lat, lon;
};

DistCourse distCourse(double lat1, double lon1, double lat2, double lon2) {
  thread_local GeoMemo<DistCourse> memo;
  return memo.get(GeoArgs{lat1, lon1, lat2, lon2}, [&] {
    DistCourse r{0.0, 0.0};
    db::DistBrgDeg(lat1, lon1, lat2, lon2, &r.distance, &r.course);
    return r;
  });
}

// The point `nm` along the great circle from (lat, lon) on the course (radians).
LatLon alongCourse(double lat, double lon, double courseRad, double nm) {
  thread_local GeoMemo<LatLon> memo;
  return memo.get(GeoArgs{lat, lon, courseRad, nm}, [&] {
    LatLon r{0.0, 0.0};
    double back = 0.0;
    db::GeoDirect(lat, lon, nm * db::kArcPerNm, courseRad, &back, &r.lat, &r.lon);
    return r;
  });
}

void drawClipped(gfx::DrawContext* ctx, gfx::PointF a, gfx::PointF b, gfx::DrawStyle style) {
  if (!ctx) return;
  if (!gfx::ClipLine(kMapLineMargin, kMapLineMargin, static_cast<float>(ctx->width) - kMapLineMargin,
                     static_cast<float>(ctx->height) - kMapLineMargin, &a, &b))
    return;
  gfx::DrawLineF(ctx, a.x, a.y, b.x, b.y, style);
}

}  // namespace

const MapView& MapViewState() { return view; }
void MapViewReset() { view = MapView{}; }

int32_t SemicirclesToMs(Semicircles value) { return static_cast<int32_t>(value * kSemiToDeg * kMsPerDeg); }

void MapSetViewport(uint32_t centreX, uint32_t centreY, uint8_t clipRadius, uint16_t width, uint16_t height) {
  view.centreX = static_cast<int32_t>(centreX);
  view.centreY = static_cast<int32_t>(centreY);
  view.clipRadius = clipRadius;
  view.clipRadiusSq = uint32_t{clipRadius} * clipRadius;
  view.width = width;
  view.height = height;
}

void MapSetScaleMs(int32_t refLatMs, double range, float rotation) {
  const double refLat = refLatMs / kMsPerDeg;
  view.range = range;
  view.rotation = rotation;
  view.rotationSin = std::sin(rotation * kDegToRad);
  view.rotationCos = std::cos(rotation * kDegToRad);
  view.cosRefLat = std::cos(refLat * kDegToRad);
  view.latSpan = range / kNmPerDeg;
  view.lonSpan = range / kNmPerDeg / view.cosRefLat;
}

void MapSetScale(Semicircles refLat, double range, float rotation) {
  MapSetScaleMs(SemicirclesToMs(refLat), range, rotation);
}

void MapSetCenterMs(int32_t latMs, int32_t lonMs) {
  view.centreLat = latMs / kMsPerDeg;
  view.centreLon = lonMs / kMsPerDeg;
  view.centreLatRad = view.centreLat * kDegToRad;
  view.centreLonRad = view.centreLon * kDegToRad;
  view.cosCentreLat = std::cos(view.centreLatRad);
  view.sinCentreLat = std::sin(view.centreLatRad);
  view.useRotationSin = view.rotationSin;
  view.useRotationCos = view.rotationCos;
  view.useLatSpan = view.latSpan;
  view.useLonSpan = view.lonSpan;
}

void MapSetCenter(Semicircles lat, Semicircles lon) { MapSetCenterMs(SemicirclesToMs(lat), SemicirclesToMs(lon)); }

void MapProjectDegF(gfx::PointF* out, double lat, double lon) {
  if (!out) return;
  if (flatProjection())
    projectFlat(out, lat, lon);
  else
    projectStereo(out, lat, lon);
}

int MapProjectDeg(gfx::PointF* out, double lat, double lon) {
  if (!out) return 0;
  gfx::PointF p{};
  MapProjectDegF(&p, lat, lon);
  const int32_t x = truncPixel(p.x + 0.5);
  const int32_t y = truncPixel(p.y + 0.5);
  out->x = static_cast<float>(x);
  out->y = static_cast<float>(y);
  return x > 0 && x < view.width && y > 0 && y < view.height ? 1 : 0;
}

void MapNormaliseSemi(Semicircles lat, Semicircles lon, double* latDeg, double* lonDeg) {
  double la = lat * kSemiToDeg, lo = lon * kSemiToDeg;
  if (la > 90.0) la -= 180.0;
  if (lo >= 180.0) lo -= 360.0;
  *latDeg = la;
  *lonDeg = lo;
}

int MapProjectSemi(gfx::PointF* out, Semicircles lat, Semicircles lon) {
  double la = 0.0, lo = 0.0;
  MapNormaliseSemi(lat, lon, &la, &lo);
  return MapProjectDeg(out, la, lo);
}

namespace {
// The bounds of the cosine of latitudes within r / 2 of a centre's, for MapWithinRange.
struct CosineBand {
  double centreLat = 0.0, r = -1.0;
  double low = 0.0, high = 0.0;
};
constexpr double kBoundBandDeg = 20.0, kBoundLatDeg = 80.0, kBoundMargin = 1e-9;
}  // namespace

int MapWithinRange(Semicircles lat, Semicircles lon, double radius) {
  // With the caches, a point well north or south of the band within the radius of the centre's
  // latitude is decided from its Semicircles alone (most of the nearby lists on a map of small
  // range); the margin is far beyond rounding.
  if (gfx::DrawCaches() && flatProjection() && radius > 0.0 && radius < 6000.0) {
    thread_local struct {
      double centreLat = 0.0, radius = -1.0;
      int64_t south = 0, north = 0;
    } band;
    if (band.centreLat != view.centreLat || band.radius != radius) {
      const double r = radius / kNmPerDeg, margin = 1e-6;
      band.centreLat = view.centreLat;
      band.radius = radius;
      band.south = static_cast<int64_t>(std::floor((view.centreLat - r - margin) / kSemiToDeg));
      band.north = static_cast<int64_t>(std::ceil((view.centreLat + r + margin) / kSemiToDeg));
    }
    constexpr int32_t kQuarter = 1 << 30;  // 90 degrees: a latitude as it is
    if (lat >= -kQuarter && lat <= kQuarter && (lat < band.south || lat > band.north)) return 0;
  }
  double la = 0.0, lo = 0.0;
  MapNormaliseSemi(lat, lon, &la, &lo);
  if (flatProjection()) {
    const double dLat = la - view.centreLat;
    const double r = radius / kNmPerDeg;
    // Too far north or south already: the east-west part can only add to the distance.
    if (!(r * r > dLat * dLat)) return 0;
    const double w = wrap180(lo - view.centreLon);
    // With the caches, most points are decided without their cosine: the point lies within r of
    // the centre's latitude, so the mean latitude within r / 2 of it, and the cosine between the
    // bounds of that band. Only a point too near the edge for the bounds (with a margin far beyond
    // rounding) takes its own cosine.
    if (gfx::DrawCaches() && r < kBoundBandDeg && std::fabs(view.centreLat) + r / 2.0 < kBoundLatDeg) {
      thread_local CosineBand band;
      if (band.centreLat != view.centreLat || band.r != r) {
        const double c = std::fabs(view.centreLat);
        band = CosineBand{view.centreLat, r, std::cos((c + r / 2.0) * kDegToRad),
                          std::cos(std::max(0.0, c - r / 2.0) * kDegToRad)};
      }
      const double rest = r * r - dLat * dLat, w2 = w * w;
      if (w2 * band.high * band.high < rest * (1.0 - kBoundMargin)) return 1;
      if (w2 * band.low * band.low > rest * (1.0 + kBoundMargin)) return 0;
    }
    const double dLon = w * std::cos((la + view.centreLat) / 2.0 * kDegToRad);
    return r * r > dLat * dLat + dLon * dLon ? 1 : 0;
  }
  return kStereoFactorNm * std::tan(centralAngle(la, lo) / 2.0) < radius ? 1 : 0;
}

MapRangeBox MapRangeBoxOf(double radius) {
  MapRangeBox box;
  if (!gfx::DrawCaches() || !flatProjection() || !(radius > 0.0) || !(radius < 6000.0)) return box;
  // Within the radius the point lies within r of the centre's latitude (r in degrees), so the
  // mean latitude of the two within r / 2 of it: its east-west distance w (degrees of longitude)
  // then meets w cos(mean) < r, w < r / cos(|centre| + r / 2). The margins lie far beyond rounding.
  const double r = radius / kNmPerDeg, margin = 1e-6;
  box.south = static_cast<int64_t>(std::floor((view.centreLat - r - margin) / kSemiToDeg));
  box.north = static_cast<int64_t>(std::ceil((view.centreLat + r + margin) / kSemiToDeg));
  box.centreLon = std::llround(view.centreLon / kSemiToDeg);
  const double far = std::fabs(view.centreLat) + r / 2.0;
  if (far < 85.0) {
    const double w = r / std::cos(far * kDegToRad) * (1.0 + 1e-9) + margin;
    if (w < 170.0) {
      box.east = static_cast<int64_t>(std::ceil(w / kSemiToDeg)) + 16;
      box.west = -box.east;
    }
  }
  // Within 0.7 r of the centre's latitude, and 0.7 r east or west where the parallels are
  // longest (the mean latitude lies within r / 2 of the centre's): 0.98 r^2 at most, far from
  // the edge for any rounding.
  const double nearest = std::max(0.0, std::fabs(view.centreLat) - r / 2.0);
  if (nearest < 80.0) {
    box.centreLat = std::llround(view.centreLat / kSemiToDeg);
    box.innerLat = static_cast<int64_t>(std::floor(0.7 * r / kSemiToDeg)) - 16;
    box.innerLon = static_cast<int64_t>(std::floor(0.7 * r / std::cos(nearest * kDegToRad) / kSemiToDeg)) - 16;
    if (box.innerLon <= 0 || box.innerLon > (int64_t{1} << 30)) box.innerLat = box.innerLon = 0;
  }
  box.bounded = true;
  return box;
}

MapRangeBox MapWindowBox() {
  MapRangeBox box;
  if (!gfx::DrawCaches() || !flatProjection() || view.clipRadius == 0 || !(view.cosRefLat > 0.05) ||
      !(view.useLatSpan > 0.0) || !(view.useLonSpan > 0.0))
    return box;
  // The flat projection turns (north, east) of the centre (degrees, east as a share of the
  // reference latitude's parallel) by the rotation and scales them to pixels: the viewport's
  // corners, two pixels beyond rounding, turned back bound every position drawn inside it.
  constexpr double kMarginPx = 2.0;
  const double x0 = (-kMarginPx - view.centreX) / view.clipRadius;
  const double x1 = (view.width + kMarginPx - view.centreX) / view.clipRadius;
  const double y0 = (-kMarginPx - view.centreY) / view.clipRadius;
  const double y1 = (view.height + kMarginPx - view.centreY) / view.clipRadius;
  double minNorth = 0.0, maxNorth = 0.0, minEast = 0.0, maxEast = 0.0;
  bool first = true;
  for (double x : {x0, x1})
    for (double y : {y0, y1}) {
      const double east2 = x * view.cosRefLat * view.useLonSpan, north2 = -y * view.useLatSpan;
      const double east = east2 * view.useRotationCos + north2 * view.useRotationSin;
      const double north = -east2 * view.useRotationSin + north2 * view.useRotationCos;
      minNorth = first ? north : std::min(minNorth, north);
      maxNorth = first ? north : std::max(maxNorth, north);
      minEast = first ? east : std::min(minEast, east);
      maxEast = first ? east : std::max(maxEast, east);
      first = false;
    }
  const double west = minEast / view.cosRefLat, eastLon = maxEast / view.cosRefLat;
  if (!(west > -170.0) || !(eastLon < 170.0) || !(minNorth > -90.0) || !(maxNorth < 90.0)) return box;
  const double margin = 1e-6;
  box.south = static_cast<int64_t>(std::floor((view.centreLat + minNorth - margin) / kSemiToDeg));
  box.north = static_cast<int64_t>(std::ceil((view.centreLat + maxNorth + margin) / kSemiToDeg));
  box.centreLon = std::llround(view.centreLon / kSemiToDeg);
  box.west = static_cast<int64_t>(std::floor((west - margin) / kSemiToDeg)) - 16;
  box.east = static_cast<int64_t>(std::ceil((eastLon + margin) / kSemiToDeg)) + 16;
  box.bounded = true;
  return box;
}

int MapBoxInView(Semicircles south, Semicircles north, Semicircles west, Semicircles east) {
  const Semicircles lats[4] = {south, south, north, north};
  const Semicircles lons[4] = {west, east, west, east};
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    gfx::PointF p{};
    if (MapProjectSemi(&p, lats[i], lons[i])) return 1;
    const int32_t x = static_cast<int32_t>(p.x) - view.centreX, y = static_cast<int32_t>(p.y) - view.centreY;
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  const bool oneSideX = minX > 0 || maxX < 0;
  const bool oneSideY = minY > 0 || maxY < 0;
  const int64_t nearX = minX > 0 ? minX : -int64_t{maxX};
  const int64_t nearY = minY > 0 ? minY : -int64_t{maxY};
  if (oneSideX && oneSideY) return nearX * nearX + nearY * nearY < int64_t{view.clipRadiusSq} ? 1 : 0;
  if (oneSideX) return nearX < view.clipRadius ? 1 : 0;
  if (oneSideY) return nearY < view.clipRadius ? 1 : 0;
  return 1;
}

int MapSegmentInView(Semicircles lat1, Semicircles lat2, Semicircles lon1, Semicircles lon2) {
  gfx::PointF a{}, b{};
  const int visibleA = MapProjectSemi(&a, lat1, lon1);
  const int visibleB = MapProjectSemi(&b, lat2, lon2);
  if (visibleA || visibleB) return 1;
  const int64_t ax = static_cast<int64_t>(a.x) - view.centreX, ay = static_cast<int64_t>(a.y) - view.centreY;
  const int64_t bx = static_cast<int64_t>(b.x) - view.centreX, by = static_cast<int64_t>(b.y) - view.centreY;
  const int64_t r = view.clipRadius;
  if (std::min(ax, bx) > r || std::max(ax, bx) < -r || std::min(ay, by) > r || std::max(ay, by) < -r) return 0;
  const int64_t dx = bx - ax, dy = by - ay;
  // Both ends on one pixel: a point, in view when it lies inside the round window.
  if (dx == 0 && dy == 0) return ax * ax + ay * ay < int64_t{view.clipRadiusSq} ? 1 : 0;
  // The vectors from each end to the centre are (-ax, -ay) and (-bx, -by).
  if (-ax * dx - ay * dy < 0 && -bx * dx - by * dy < 0) return 0;
  const int64_t cross = std::llabs(-ax * dy + ay * dx);
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  const double length = static_cast<double>(adx + ady) - static_cast<double>(std::min(adx, ady)) / 2.0;
  const int64_t estimate = static_cast<int64_t>(static_cast<double>(cross) / length);
  return static_cast<double>(r) > 1.1 * static_cast<double>(estimate) ? 1 : 0;
}

void MapPenMoveTo(float x, float y) {
  view.penX = x;
  view.penY = y;
}

void MapPenLineTo(gfx::DrawContext* ctx, float x, float y, gfx::DrawStyle style) {
  drawClipped(ctx, gfx::PointF{view.penX, view.penY}, gfx::PointF{x, y}, style);
  view.penX = x;
  view.penY = y;
}

void MapGreatCircleLineOf(double lat1, double lon1, double lat2, double lon2, double range, MapGreatCircleLine* out) {
  out->result = 0;
  out->path = false;
  out->points.clear();
  DistCourse dc = distCourse(lat1, lon1, lat2, lon2);
  double d = dc.distance, course = dc.course;

  if (d < kShortLineNm) {
    const bool lonNear1 = std::fabs(db::AngleDiff180(lon1, view.centreLon)) <= 90.0;
    const bool lonNear2 = std::fabs(db::AngleDiff180(lon2, view.centreLon)) <= 90.0;
    const bool midLats = lat1 > -80.0 && lat1 < 80.0 && lat2 > -80.0 && lat2 < 80.0;
    if (!lonNear1 && !lonNear2 && midLats) return;
    gfx::PointF a{}, b{};
    MapProjectDegF(&a, lat1, lon1);
    MapProjectDegF(&b, lat2, lon2);
    out->points = {a, b};
    out->result = 1;
    return;
  }

  // Long line: walk it from the end nearer the map centre. With the caches, a line whose ends
  // both lie too far from the centre to be walked is left at once, from the bounds of their
  // distances (as the test below leaves it).
  const bool bounded = gfx::DrawCaches();
  // With the caches, the nearer end is found from the bounds of the ends' distances where they
  // part, and its distance measured only when it may lie beyond the limit (below, the walk uses it
  // only there): a leg starting inside the window takes no distance measured on the ellipsoid.
  bool ordered = false, swapped = false;
  double startDist = 0.0;
  if (bounded) {
    const DistanceBounds a = fromCentreBounds(lat1, lon1), b = fromCentreBounds(lat2, lon2);
    const double nearest = std::min(a.least, b.least);
    // The length measured the other way may differ by the routine's settling: a margin for it.
    const double least = std::max(1.1 * range, 2.0), other = d + 0.01 + 1e-4 * d;
    if (nearest > least && (least + 1.0 > other || nearest > other)) return;
    if (b.most < a.least || a.most <= b.least) {
      swapped = b.most < a.least;
      const DistanceBounds& near = swapped ? b : a;
      if (near.most <= least) {
        ordered = true;
        startDist = near.most;  // at most the limit: all the walk asks of it
      }
    }
  }
  if (!ordered) {
    startDist = fromCentre(lat1, lon1);
    const double endDist = fromCentre(lat2, lon2);
    swapped = endDist < startDist;
    if (swapped) startDist = endDist;
  }
  double sLat = lat1, sLon = lon1, eLat = lat2, eLon = lon2;
  if (swapped) {
    std::swap(sLat, eLat);
    std::swap(sLon, eLon);
    dc = distCourse(sLat, sLon, eLat, eLon);
    d = dc.distance;
    course = dc.course;
  }
  double limit = std::max(1.1 * range, 2.0);
  const double courseRad = course * kDegToRad;
  auto along = [&](double progress, double* lat, double* lon) {
    const LatLon p = alongCourse(sLat, sLon, courseRad, progress);
    *lat = p.lat;
    *lon = p.lon;
  };

  if (startDist > limit) {
    if (limit + 1.0 > d) return;
    if (startDist > d) return;
    double pLat = 0.0, pLon = 0.0;
    along(startDist, &pLat, &pLon);
    if (fromCentre(pLat, pLon) > limit) return;
  }
  double progress = 0.0;
  double prevLat = sLat, prevLon = sLon;
  if (startDist > limit + kShortLineNm) {
    progress = (startDist - limit) / 10.0 - 1.0;
    along(progress, &prevLat, &prevLon);
  }
  double step = 2.0;
  if (range >= 3.0) {
    step = range / 10.0;
    limit = 1.5 * range;
  } else {
    limit = 4.0;
  }

  gfx::PointF p{};
  MapProjectDegF(&p, prevLat, prevLon);
  out->path = true;
  out->result = 1;
  out->points.push_back(p);
  // With the caches, a point's distance is measured only where its bounds leave the walk's end
  // undecided (near the limit, or for two points about as far out).
  CentreDistance prevDist(prevLat, prevLon, bounded);
  for (bool last = false; !last;) {
    progress += step;
    double nLat = eLat, nLon = eLon;
    if (progress < d)
      along(progress, &nLat, &nLon);
    else
      last = true;
    CentreDistance nDist(nLat, nLon, bounded);
    if (prevDist.above(limit) && nDist.above(limit)) {
      if (nDist.least() > prevDist.most())
        last = true;
      else if (nDist.most() > prevDist.least() && nDist.exact() > prevDist.exact())
        last = true;
    }
    MapProjectDegF(&p, nLat, nLon);
    out->points.push_back(p);
    prevDist = nDist;
  }
}

void MapDrawGreatCircleLine(gfx::DrawContext* ctx, const MapGreatCircleLine& line, gfx::DrawStyle style) {
  if (line.points.empty()) return;
  if (!line.path) {
    if (line.points.size() == 2) drawClipped(ctx, line.points[0], line.points[1], style);
    return;
  }
  MapPenMoveTo(line.points[0].x, line.points[0].y);
  for (std::size_t i = 1; i < line.points.size(); ++i) MapPenLineTo(ctx, line.points[i].x, line.points[i].y, style);
}

int MapDrawGreatCircle(gfx::DrawContext* ctx, double lat1, double lon1, double lat2, double lon2, gfx::DrawStyle style,
                       double range) {
  thread_local MapGreatCircleLine line;
  MapGreatCircleLineOf(lat1, lon1, lat2, lon2, range, &line);
  MapDrawGreatCircleLine(ctx, line, style);
  return line.result;
}

int MapDrawGreatCircleSemi(gfx::DrawContext* ctx, Semicircles lat1, Semicircles lon1, Semicircles lat2,
                           Semicircles lon2, gfx::DrawStyle style, double range) {
  double la1 = 0.0, lo1 = 0.0, la2 = 0.0, lo2 = 0.0;
  MapNormaliseSemi(lat1, lon1, &la1, &lo1);
  MapNormaliseSemi(lat2, lon2, &la2, &lo2);
  return MapDrawGreatCircle(ctx, la1, lo1, la2, lo2, style, range);
}

void MapDrawRangeCircle(gfx::DrawContext* ctx, float x, float y, uint32_t tenths, gfx::DrawStyle style, double range) {
  if (!ctx || !(range > 0.0)) return;
  const double r = tenths / range * view.clipRadius / 10.0;
  const int32_t cx = truncPixel(x), cy = truncPixel(y);
  // A circle that encloses the whole context draws nothing in it (and need not be walked).
  const double fx = cx, fy = cy;
  const double farX = std::max(std::fabs(fx), std::fabs(fx - ctx->width));
  const double farY = std::max(std::fabs(fy), std::fabs(fy - ctx->height));
  if (!(r <= std::hypot(farX, farY) + 1.0)) return;
  gfx::DrawCircle(ctx, cx, cy, static_cast<int>(r), style);
}

uint32_t MapClipRadius(uint32_t* out) {
  if (out) *out = view.clipRadius;
  return view.clipRadius;
}

void RadialPointSemi(Semicircles lat, Semicircles lon, double distance, float course, Semicircles* lat2,
                     Semicircles* lon2) {
  double c = course;
  if (c < 0.0) c += 360.0;
  if (c >= 360.0) c -= 360.0;
  double back = 0.0, la = 0.0, lo = 0.0;
  db::GeoDirect(lat * kSemiToDeg, lon * kSemiToDeg, distance * db::kArcPerNm, c * kDegToRad, &back, &la, &lo);
  if (lat2) *lat2 = static_cast<Semicircles>(la * kDegToSemiTruncated);
  if (lon2) *lon2 = static_cast<Semicircles>(lo * kDegToSemiTruncated);
}

void FlyByArcCentre(Semicircles lat1, Semicircles lon1, Semicircles lat2, Semicircles lon2, float radius, int turn,
                    int16_t trackChange, gfx::PointF* centre) {
  double la1 = 0.0, lo1 = 0.0, la2 = 0.0, lo2 = 0.0;
  MapNormaliseSemi(lat1, lon1, &la1, &lo1);
  MapNormaliseSemi(lat2, lon2, &la2, &lo2);
  gfx::PointF s{}, e{};
  MapProjectDegF(&s, la1, lo1);
  MapProjectDegF(&e, la2, lo2);
  const double mx = (double{s.x} + e.x) / 2.0, my = (double{s.y} + e.y) / 2.0;
  const double dx = mx - s.x, dy = my - s.y;
  const double q = dx * dx + dy * dy;
  const double r2 = double{radius} * radius;
  // Both ends on one point: the centre is that point.
  const double k = q > 0.0 && r2 >= q ? std::sqrt((r2 - q) / q) : 0.0;
  rt::dbgTrace(2, "FARC", "map_projection", __LINE__, "S(%.2f,%.2f) E(%.2f,%.2f) B(%.2f,%.2f)", s.x, s.y, e.x, e.y, mx,
               my);
  rt::dbgTrace(2, "FARC", "map_projection", __LINE__, "riseA:%.2f runA:%.2f riseB:%.2f runB:%.2f scale:%.2f", dy, dx,
               -dx, dy, k);
  double cx = 0.0, cy = 0.0;
  if ((turn == 2 && trackChange < 1800) || (turn == 1 && trackChange > 1800)) {
    cx = mx - dy * k;
    cy = my + dx * k;
  } else {
    cx = mx + dy * k;
    cy = my - dx * k;
  }
  rt::dbgTrace(2, "FARC", "map_projection", __LINE__, "Turn:%d TrackChange:%d C(%f,%f)", turn, trackChange, cx, cy);
  if (centre) {
    centre->x = static_cast<float>(cx + 0.5);
    centre->y = static_cast<float>(cy + 0.5);
  }
}

void MapDrawLatLonLine(gfx::DrawContext* ctx, Semicircles lat1, Semicircles lon1, Semicircles lat2, Semicircles lon2,
                       gfx::DrawStyle style) {
  gfx::PointF a{}, b{};
  MapProjectSemi(&a, lat1, lon1);
  MapProjectSemi(&b, lat2, lon2);
  gfx::DrawLineF(ctx, a.x, a.y, b.x, b.y, style);
}

}  // namespace map
