// Magnetic variation: the geomagnetic main-field model of section 30, VOR declinations and the
// manual value.
#include "database/magvar.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "database/db.h"
#include "database/records.h"
#include "graphics/context.h"
#include "runtime/sysmode.h"

namespace db {

namespace {

// A section shorter than this holds at most 100 records, so at most degree 12 (90 records).
constexpr int kMaxDegree = 13;
constexpr int kMaxCoefficients = kMaxDegree * (kMaxDegree + 2);  // n(n + 2) values up to degree n
constexpr uint32_t kHeadBytes = kMagModelRecordsAt;

// Earth model of the field synthesis (km): the ellipsoid's semi-axes squared and the reference
// radius of the spherical harmonics.
constexpr double kA2 = 40680925.0;
constexpr double kB2 = 40408588.0;
constexpr double kReferenceRadius = 6371.2;

struct Model {
  // Numbered from 1: g(1,0), g(1,1), h(1,1), g(2,0), g(2,1), h(2,1), g(2,2), h(2,2), ...
  double main[kMaxCoefficients + 1] = {};
  double secular[kMaxCoefficients + 1] = {};
  double current[kMaxCoefficients + 1] = {};
  int degree = 0;
  int ready = 0;
};
Model model;

double readF64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return std::bit_cast<double>(v);
}

struct Record {
  uint8_t m, n;
  double g, h, dg, dh;
};
Record readRecord(const uint8_t* section, uint32_t i) {
  const uint8_t* p = section + kHeadBytes + i * kMagModelRecordBytes;
  return Record{p[0], p[1], readF64(p + 2), readF64(p + 10), readF64(p + 18), readF64(p + 26)};
}

// Reads, in record order, the values of degrees 1..degree: (g, h) or (dg, dh) by `rates`.
bool walk(const uint8_t* section, uint32_t count, int degree, bool rates, double* out) {
  uint32_t record = 0;
  int k = 1;
  for (int n = 1; n <= degree; ++n) {
    for (int m = 0; m <= n; ++m, ++record) {
      if (record >= count) return false;
      const Record r = readRecord(section, record);
      if (r.n != n || r.m != m) return false;
      out[k++] = rates ? r.dg : r.g;
      if (m > 0) out[k++] = rates ? r.dh : r.h;
    }
  }
  return true;
}

// Parses a declination text ("10.5", blanks before; an underscore reads as 0).
double declinationValue(const char* text) {
  char digits[16] = {};
  size_t n = 0;
  for (const char* p = text; *p && n + 1 < sizeof digits; ++p) {
    if (*p == ' ') continue;
    digits[n++] = *p == '_' ? '0' : *p;
  }
  return std::strtod(digits, nullptr);
}

// The model's variations kept between calls while the model stays the same (the drawing caches'
// switch turns them off): whole cells of 2^20 Semicircles (about 5 nm of latitude) over which the
// declination at the four corners rounds to one whole degree, every corner well inside that
// degree and close to the others (the field changes over hundreds of miles, so nothing between
// the corners can cross to the next degree); and the positions asked before, elsewhere.
constexpr int kCellShift = 20;
constexpr double kCellMarginDeg = 0.1;  // from the next rounding step, at every corner
constexpr double kCellSpreadDeg = 0.5;  // between the corners, at most
constexpr double kCellLatLimitDeg = 80.0;
constexpr double kDegPerSemicircle = 8.381903171539307e-8;
constexpr std::size_t kKeptCells = 1024, kKeptPoints = 256;

struct KeptCell {
  int32_t lat = 0, lon = 0;  // the cell's south-west corner, in cells
  uint8_t state = 0;         // 0 not known, 1 one variation throughout, 2 not
  int16_t variation = 0;
};
struct KeptPoint {
  Semicircles lat = 0, lon = 0;
  bool used = false;
  int16_t variation = 0;
};
struct KeptVariations {
  KeptCell cells[kKeptCells];
  KeptPoint points[kKeptPoints];
};
KeptVariations& kept() {
  static KeptVariations k;
  return k;
}
void forgetVariations() { kept() = KeptVariations{}; }

int16_t variationOf(double declination) {
  return static_cast<int16_t>(std::clamp(-RoundHalfUp(declination), -127, 127));
}

std::size_t slotOf(int32_t a, int32_t b, std::size_t size) {
  const uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(a)) * 0x9E3779B97F4A7C15ull) ^
                     (static_cast<uint64_t>(static_cast<uint32_t>(b)) * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::size_t>((h >> 32) % size);
}

// Whether one variation holds throughout the cell, and which.
const KeptCell& cellOf(int32_t cellLat, int32_t cellLon) {
  KeptCell& c = kept().cells[slotOf(cellLat, cellLon, kKeptCells)];
  if (c.state != 0 && c.lat == cellLat && c.lon == cellLon) return c;
  c = KeptCell{cellLat, cellLon, 2, 0};
  const double cellDeg = static_cast<double>(1 << kCellShift) * kDegPerSemicircle;
  const double south = cellLat * cellDeg, west = cellLon * cellDeg;
  if (std::fabs(south) >= kCellLatLimitDeg || std::fabs(south + cellDeg) >= kCellLatLimitDeg) return c;
  double low = 0, high = 0;
  int32_t rounded = 0;
  for (int corner = 0; corner < 4; ++corner) {
    const double d = MagModelDeclination(south + (corner & 1) * cellDeg, west + (corner >> 1) * cellDeg);
    const int32_t r = RoundHalfUp(d);
    if (!std::isfinite(d) || std::fabs(d - r) > 0.5 - kCellMarginDeg) return c;
    if (corner == 0) {
      low = high = d;
      rounded = r;
    }
    low = std::min(low, d);
    high = std::max(high, d);
    if (r != rounded || high - low > kCellSpreadDeg) return c;
  }
  c.state = 1;
  c.variation = static_cast<int16_t>(std::clamp(-rounded, -127, 127));
  return c;
}

// The model's variation at a position (the model ready).
int16_t modelVariation(Semicircles lat, Semicircles lon) {
  if (!gfx::DrawCaches()) return variationOf(MagModelDeclination(lat * kDegPerSemicircle, lon * kDegPerSemicircle));
  const KeptCell& c = cellOf(lat >> kCellShift, lon >> kCellShift);
  if (c.state == 1) return c.variation;
  KeptPoint& p = kept().points[slotOf(lat, lon, kKeptPoints)];
  if (!p.used || p.lat != lat || p.lon != lon)
    p = KeptPoint{lat, lon, true, variationOf(MagModelDeclination(lat * kDegPerSemicircle, lon * kDegPerSemicircle))};
  return p.variation;
}

}  // namespace

int MagModelLoadSection(const uint8_t* section, uint32_t length, double year) {
  model.ready = 0;
  forgetVariations();
  if (!section || length < kHeadBytes || length >= kMagModelMaxBytes) return 0;
  const int degreeMain = section[0];
  const int degreeRates = section[1];
  const double epoch = readF64(section + 2);
  const uint32_t count = std::min<uint32_t>(section[kMagModelCountAt], (length - kHeadBytes) / kMagModelRecordBytes);
  if (count == 0 || degreeMain == 0 || degreeMain > kMaxDegree || degreeRates > kMaxDegree || !std::isfinite(epoch))
    return 0;
  std::fill(std::begin(model.main), std::end(model.main), 0.0);
  std::fill(std::begin(model.secular), std::end(model.secular), 0.0);
  if (!walk(section, count, degreeMain, false, model.main) || !walk(section, count, degreeRates, true, model.secular))
    return 0;

  const double dt = year - epoch;
  const int both = std::min(degreeMain, degreeRates);
  std::fill(std::begin(model.current), std::end(model.current), 0.0);
  for (int k = 1; k <= both * (both + 2); ++k) model.current[k] = model.main[k] + dt * model.secular[k];
  for (int k = both * (both + 2) + 1; k <= degreeMain * (degreeMain + 2); ++k) model.current[k] = model.main[k];
  for (int k = both * (both + 2) + 1; k <= degreeRates * (degreeRates + 2); ++k) model.current[k] = dt * model.secular[k];
  model.degree = std::max(degreeMain, degreeRates);
  model.ready = 1;
  return 1;
}

int MagModelLoad(double year) {
  model.ready = 0;
  forgetVariations();
  if (!DatabaseValid()) return 0;
  const DbSectionEntry& row = dbSection(SEC_MAG_MODEL);
  if (row.length < kHeadBytes || row.length >= kMagModelMaxBytes) return 0;
  return MagModelLoadSection(dbBytes(row.key, row.length), row.length, year);
}

int MagVarLoadModel(double decimalYear) { return MagModelLoad(decimalYear); }

int MagModelReady() { return model.ready; }

void MagModelReset() {
  model = Model{};
  forgetVariations();
}

double MagModelDeclination(double latDeg, double lonDeg) {
  if (!model.ready) return 0.0;
  if (std::fabs(latDeg - 90.0) < 0.001) latDeg = 89.999;
  if (std::fabs(latDeg + 90.0) < 0.001) latDeg = -89.999;
  constexpr double kDeg = 0.017453292519943295;

  // Geodetic to geocentric, at sea level.
  const double sinLat = std::sin(latDeg * kDeg), cosLat = std::cos(latDeg * kDeg);
  const double sin2 = sinLat * sinLat, cos2 = cosLat * cosLat;
  const double c2 = kA2 - kB2;
  const double q2 = (kA2 / kB2) * (kA2 / kB2);
  const double ct = sinLat / std::sqrt(q2 * cos2 + sin2);  // cos of the geocentric colatitude
  const double st = std::sqrt(std::max(0.0, 1.0 - ct * ct));
  const double d = std::sqrt(kA2 * cos2 + kB2 * sin2);
  const double r = std::sqrt((kA2 * kA2 * cos2 + kB2 * kB2 * sin2) / (d * d));
  const double ca = d / r;                        // cos and sin of the angle between the two
  const double sa = c2 * cosLat * sinLat / (r * d);  // verticals

  // Schmidt semi-normalised associated Legendre functions P(n, m) of cos(theta) and their
  // derivatives by theta.
  const int nMax = model.degree;
  double p[kMaxDegree + 1][kMaxDegree + 1] = {};
  double dp[kMaxDegree + 1][kMaxDegree + 1] = {};
  p[0][0] = 1.0;
  for (int n = 1; n <= nMax; ++n) {
    if (n == 1) {
      p[1][1] = st;
      dp[1][1] = ct;
    } else {
      const double k = std::sqrt((2.0 * n - 1.0) / (2.0 * n));
      p[n][n] = k * st * p[n - 1][n - 1];
      dp[n][n] = k * (st * dp[n - 1][n - 1] + ct * p[n - 1][n - 1]);
    }
    for (int m = 0; m < n; ++m) {
      const double a = std::sqrt(static_cast<double>(n * n - m * m));
      const double b = n >= 2 ? std::sqrt(static_cast<double>((n - 1) * (n - 1) - m * m)) : 0.0;
      const double p2 = n >= 2 ? p[n - 2][m] : 0.0, dp2 = n >= 2 ? dp[n - 2][m] : 0.0;
      p[n][m] = ((2.0 * n - 1.0) * ct * p[n - 1][m] - b * p2) / a;
      dp[n][m] = ((2.0 * n - 1.0) * (ct * dp[n - 1][m] - st * p[n - 1][m]) - b * dp2) / a;
    }
  }

  // Field components: radial (outward), theta (southward) and phi (eastward).
  const double lon = lonDeg * kDeg;
  double br = 0, bt = 0, bp = 0;
  const double ratio = kReferenceRadius / r;
  double scale = ratio * ratio;
  int k = 1;
  for (int n = 1; n <= nMax; ++n) {
    scale *= ratio;  // (a / r)^(n + 2)
    for (int m = 0; m <= n; ++m) {
      const double g = model.current[k++];
      const double h = m > 0 ? model.current[k++] : 0.0;
      const double cm = std::cos(m * lon), sm = std::sin(m * lon);
      const double gh = g * cm + h * sm;
      br += (n + 1) * scale * gh * p[n][m];
      bt -= scale * gh * dp[n][m];
      if (st > 0.0) bp += scale * m * (g * sm - h * cm) * p[n][m] / st;
    }
  }
  // North and east in the geodetic frame.
  const double x = -bt * ca - br * sa;
  const double y = bp;
  if (x == 0.0 && y == 0.0) return 0.0;
  return std::atan2(y, x) / kDeg;
}

int32_t RoundHalfUp(double x) {
  const double f = std::floor(x);
  const double v = x - f >= 0.5 ? f + 1.0 : f;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

uint32_t MagVarAtPosition(Semicircles lat, Semicircles lon, const DbKey* pVorKey, int allowManual, int16_t* pVar) {
  if (pVorKey && *pVorKey != 0 && model.ready && GetWptType(pVorKey) == WPT_VOR) {
    VorInfo vor;
    VorUnpk(pVorKey, &vor, 0);
    const int32_t value = RoundHalfUp(std::fabs(declinationValue(vor.decl)));
    switch (vor.declKind[0]) {
      case 'E':
        *pVar = static_cast<int16_t>(std::clamp(-value, -32768, 32767));
        return kMagVarVor;
      case 'W':
        *pVar = static_cast<int16_t>(std::clamp(value, -32768, 32767));
        return kMagVarVor;
      default:
        *pVar = 0;
        return kMagVarVor | kMagVarNoData;
    }
  }
  uint8_t selector = 0;
  uint16_t manual = 0;
  rt::SysModeMagVar(&selector, &manual);
  if (model.ready && (selector == 1 || allowManual == 0)) {
    *pVar = modelVariation(lat, lon);
    return kMagVarModel;
  }
  if (allowManual == 1 && selector == 0) {
    *pVar = static_cast<int16_t>(manual);
    return manual == 0 ? (kMagVarManual | kMagVarNoData) : kMagVarManual;
  }
  *pVar = 0;
  return kMagVarNone;
}

namespace {
int32_t wrap360(int32_t v) {
  v %= 360;
  return v < 0 ? v + 360 : v;
}
}  // namespace

uint32_t MagneticToTrue(Semicircles lat, Semicircles lon, const DbKey* pVorKey, int32_t heading, int32_t* pOut) {
  int16_t variation = 0;
  const uint32_t code = MagVarAtPosition(lat, lon, pVorKey, 1, &variation);
  *pOut = wrap360(heading - variation + 360);
  return code;
}

uint32_t TrueToMagnetic(Semicircles lat, Semicircles lon, const DbKey* pVorKey, int32_t heading, int32_t* pOut) {
  int16_t variation = 0;
  const uint32_t code = MagVarAtPosition(lat, lon, pVorKey, 1, &variation);
  *pOut = wrap360(heading + variation + 360);
  return code;
}

}  // namespace db
