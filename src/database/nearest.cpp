// Nearest-waypoint search: grid, polar and user waypoint searches, the map scan, the nearest
// airspaces, the VOR declination, the tuned station and the airway lists.
#include "database/nearest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/texts.h"
#include "database/userdb.h"
#include "graphics/context.h"
#include "runtime/cdts.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace db {

void (*AirspaceProximityHook)(uint32_t number, Semicircles lat, Semicircles lon, AirspaceAlert* row) = nullptr;

namespace {

constexpr const char* kSource = "db\\db_near";

// GPS data (common data item 0), read as reader 26.
constexpr uint32_t kGpsReader = 26;

// The end marker key of a cell's walk.
constexpr DbKey kCellEndKey = 0xFFFFFF;

// Airspace boundary, after the record's head and name: a circle as two u32 {bits 8-31 centre
// latitude (Semicircles >> 8) with the low 8 bits of the radius in tenths of a nm}, {bits 0-23
// centre longitude, bits 24-27 the high 4 bits of the radius}, or H0 bits 0-11 vertices of 6 bytes
// (24-bit latitude and longitude). Head bytes 6-17 hold the boundary's box: minimum latitude,
// minimum longitude, maximum latitude, maximum longitude, 24 bits each.
constexpr uint32_t kAirspaceBoxAt = 6;
constexpr uint32_t kAirspaceMaxVertices = 4095;

// Airway segment record: u16 word 0 (bits 0-3 layout, bits 4-5 kind), u16 word 1 (bits 0-1
// level), u32 airway number at 4, 5-character identifier at 8, minimum altitude word at 13
// (layout 1) or 16.
constexpr uint32_t kSegNumberAt = 4;
constexpr uint32_t kSegIdentAt = 8;
constexpr uint32_t kSegAltAt1 = 13;
constexpr uint32_t kSegAltAt = 16;
constexpr uint32_t kSegBytes = 18;
constexpr uint32_t kAirwayGapMax = 12;

struct Candidate {
  uint64_t metric;
  DbKey key;
  Semicircles lat, lon;
};

struct PolarCell {
  int8_t lat, lon;
  DbKey first;
  uint32_t distance;  // thousandths of a nm to the cell's first record
};

struct Receiver {
  uint32_t code = UINT32_MAX;
  char ident[5] = {};
  bool searched = false;
  Semicircles searchLat = 0, searchLon = 0;
  NrstEntry candidates[10];
  uint32_t count = 0;
  bool choose = true;
  bool found = false;
  DbKey station = 0;
  Semicircles stationLat = 0, stationLon = 0;
  int32_t cls = -1;
};

struct MagVarCache {
  bool valid = false;
  uint32_t code = 0;
  char ident[4] = {};
  int32_t value = kNrstNoMagVar;
};

struct NearState {
  NrstAirportCriteria criteria;
  uint32_t semaphore = 0;
  rt::GpsData gps = {};
  PolarCell cells[kNrstPolarCells] = {};
  uint32_t cellCount = 0;
  Receiver receivers[2];
  MagVarCache magVar;
  NrstSearchStats stats;
};
NearState ns;

NrstMapScanTrace mapScan;
// The lists a repeat check of the map scan builds, kept between checks so that a check on every
// map cycle allocates nothing once they have grown; cleared at power-on with the rest.
struct MapScanScratch {
  std::vector<uint16_t> rest;
  std::vector<NrstEntry> users;
};
MapScanScratch scanScratch;
// Where a repeat check last found the cells of a traced scan (its serial), and how far from there
// (thousandths of a nm) they stay the same: every cell kept stays within the distance, every cell
// of the window left out stays beyond it, and the cells walked in order keep their order. Within
// the same cell of the database grid (the window searched is the same there).
struct RepeatAnchor {
  bool valid = false;
  uint64_t serial = 0;
  Semicircles lat = 0, lon = 0;
  uint32_t slack = 0;
};
RepeatAnchor repeatAnchor;
uint32_t repeatsFromAnchor = 0;
uint64_t mapScanSerial = 0;
// The distance's rounding and its single-precision sum: a point moved by d changes a distance by
// at most d and this.
constexpr uint32_t kRepeatSafety = 4;

// ---------------------------------------------------------------- small helpers
inline Semicircles unpack24(const uint8_t* p) { return static_cast<Semicircles>(getU24(p) << 8); }
inline int32_t cellOf(Semicircles v) { return v >> 24; }
inline uint16_t cellCode(const PolarCell& c) {
  return static_cast<uint16_t>(static_cast<uint8_t>(c.lat) << 8 | static_cast<uint8_t>(c.lon));
}
inline int8_t wrapCell(int32_t c) { return static_cast<int8_t>(static_cast<uint8_t>(c & 0xFF)); }
inline uint32_t absU(int32_t v) { return v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v); }

// True distance in thousandths of a nautical mile.
uint32_t trueDistance(Semicircles lat0, Semicircles lon0, Semicircles lat, Semicircles lon) {
  float d = 0, c = 0;
  DistBrg(lat0, lon0, lat, lon, &d, &c);
  const double t = std::floor(static_cast<double>(d) * 1000.0 + 0.5);
  return t >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(t);
}

// A cheap screen before the true distance: the great circle on a sphere (nautical miles) stays
// within half a percent of the ellipsoid's distance, so a point whose sphere distance exceeds a
// limit by more than 1 % and 1 nm lies beyond the limit.
struct SphereScreen {
  double lat0, lon0, cosLat0;
  SphereScreen(Semicircles lat, Semicircles lon)
      : lat0(lat * kDegPerSemicircle * kDegToRad), lon0(lon * kDegPerSemicircle * kDegToRad), cosLat0(std::cos(lat0)) {}
  double nm(Semicircles lat, Semicircles lon) const {
    const double la = lat * kDegPerSemicircle * kDegToRad, lo = lon * kDegPerSemicircle * kDegToRad;
    const double s1 = std::sin((la - lat0) / 2), s2 = std::sin((lo - lon0) / 2);
    const double a = std::min(1.0, s1 * s1 + cosLat0 * std::cos(la) * s2 * s2);
    return 2 * std::asin(std::sqrt(a)) * kFlatEarthRadiusNm;
  }
  bool beyond(Semicircles lat, Semicircles lon, uint64_t limitThousandths) const {
    return nm(lat, lon) > static_cast<double>(limitThousandths) / 1000.0 * 1.01 + 1.0;
  }
  // The least true distance (thousandths of a nm) of a point the screen put beyond a limit.
  static uint32_t leastTrue(double sphereNm) {
    return static_cast<uint32_t>(std::min(4294967295.0, std::floor(sphereNm / 1.01 * 1000.0)));
  }
};

bool databaseUsable() { return dbNoDatabase() == 0 && dbInitialised() != 0; }

bool gpsPosition(Semicircles* lat, Semicircles* lon) {
  if (!rt::GetCommonData(rt::CD_GPS, kGpsReader)) return false;
  if (!ns.gps.valid()) return false;
  *lat = ns.gps.lat();
  *lon = ns.gps.lon();
  return true;
}

void padIdent(const char* in, char out[4]) {
  std::memset(out, ' ', 4);
  if (!in) return;
  for (int i = 0; i < 4 && in[i]; ++i) out[i] = in[i];
}

// ---------------------------------------------------------------- tables
struct Tables {
  uint16_t t[128];
  double w[128];
  Tables() {
    for (int i = 0; i < 128; ++i) {
      const double v = 4096.0 / std::cos(i * 0.703125 * kDegToRad) - 4096.0;
      t[i] = static_cast<uint16_t>(v >= 61439.0 ? 61439.0 : std::floor(v + 1e-9));
      // A ring of cells at the row's outer latitude is 1 / cos of it cells wide in longitude.
      const double x = 1.0 / std::cos((i + 1) * 0.703125 * kDegToRad);
      w[i] = i <= 62 ? 1.0 : std::min(128.0, std::round(x * 100.0) / 100.0);
    }
    w[63] = 1.414;
    w[80] = 1.83;
    w[120] = 11.5;
    w[125] = 50.0;
    w[126] = 81.85;
    w[127] = 128.0;
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// ---------------------------------------------------------------- the cell index
struct CellIndex {
  const uint8_t* rows = nullptr;
  uint32_t count = 0;

  CellIndex() {
    const DbSectionEntry& s = dbSection(SEC_CELL_INDEX);
    const uint32_t n = s.length / kCellRowBytes;
    if (s.key && n) {
      rows = dbBytes(s.key, n * kCellRowBytes);
      if (rows) count = n;
    }
  }
  static int cmp(const uint8_t* row, int8_t lat, int8_t lon) {
    const auto rl = static_cast<int8_t>(row[0]);
    if (rl != lat) return rl < lat ? -1 : 1;
    const auto ro = static_cast<int8_t>(row[1]);
    if (ro != lon) return ro < lon ? -1 : 1;
    return 0;
  }
  // First index row not below (lat, lon).
  uint32_t lowerBound(int8_t lat, int8_t lon) const {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (cmp(rows + mid * kCellRowBytes, lat, lon) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // The first record of the cell, 0 when the cell has none.
  DbKey find(int8_t lat, int8_t lon) const {
    const uint32_t i = lowerBound(lat, lon);
    if (i >= count || cmp(rows + i * kCellRowBytes, lat, lon) != 0) return 0;
    return getU32(rows + i * kCellRowBytes + 2);
  }
  int8_t latAt(uint32_t i) const { return static_cast<int8_t>(rows[i * kCellRowBytes]); }
  int8_t lonAt(uint32_t i) const { return static_cast<int8_t>(rows[i * kCellRowBytes + 1]); }
  DbKey keyAt(uint32_t i) const { return getU32(rows + i * kCellRowBytes + 2); }
};

// Calls f(key, header, type, length) for each record of the cell starting at first. The walk
// stops at a record of type 0, at the end key, at a record of another cell, at a record too short
// to lead on, or where the image ends.
template <class F>
void walkCell(int8_t lat, int8_t lon, DbKey first, F&& f) {
  const auto la = static_cast<uint8_t>(lat), lo = static_cast<uint8_t>(lon);
  DbKey key = first;
  for (;;) {
    if (key == kCellEndKey) return;
    const uint8_t* h = dbBytes(key, kRecHeaderBytes);
    if (!h) return;
    const uint16_t tl = getU16(h + kRecTypeLenAt);
    const uint32_t type = tl >> kRecTypeShift, length = tl & kRecLengthMask;
    if (type == 0 || h[kRecLatAt + 2] != la || h[kRecLonAt + 2] != lo) return;
    ++ns.stats.records;
    f(key, h, type, length);
    if (length < kRecHeaderBytes) return;
    key += length;
  }
}

// ---------------------------------------------------------------- sorted insertion
// A full list ignores a candidate not nearer than its last entry; a candidate farther than the
// last of a list that is not full is appended; otherwise it goes to its place (after equal ones)
// and the later entries move down, the last falling off a full list.
template <class T, class Dist>
void sortedInsert(T* list, uint32_t* n, uint32_t limit, const T& c, Dist dist) {
  if (limit == 0) return;
  const auto d = dist(c);
  if (*n == limit && !(d < dist(list[*n - 1]))) return;
  if (*n < limit && (*n == 0 || d > dist(list[*n - 1]))) {
    list[(*n)++] = c;
    return;
  }
  uint32_t lo = 0, hi = *n;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (dist(list[mid]) <= d)
      lo = mid + 1;
    else
      hi = mid;
  }
  const uint32_t last = *n < limit ? *n : limit - 1;
  for (uint32_t i = last; i > lo; --i) list[i] = list[i - 1];
  list[lo] = c;
  if (*n < limit) ++*n;
}

void insertCandidate(Candidate* list, uint32_t* n, uint32_t limit, const Candidate& c) {
  sortedInsert(list, n, limit, c, [](const Candidate& x) { return x.metric; });
}

// Converts candidates into entries with true distances, sorted by distance.
void finishList(const Candidate* cands, uint32_t n, Semicircles lat, Semicircles lon, bool metricIsDistance,
                NrstEntry* out) {
  for (uint32_t i = 0; i < n; ++i) {
    out[i].key = cands[i].key;
    out[i].lat = cands[i].lat;
    out[i].lon = cands[i].lon;
    out[i].distance = metricIsDistance ? static_cast<uint32_t>(cands[i].metric)
                                       : trueDistance(lat, lon, cands[i].lat, cands[i].lon);
  }
  std::sort(out, out + n, [](const NrstEntry& a, const NrstEntry& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.key < b.key;
  });
}

// Whether a record of the cell walk is one the search of `type` takes.
inline bool recordMatches(const uint8_t* h, uint32_t recType, uint32_t type, uint16_t mask) {
  return recType == type && (getU16(h + kRecClassAt) & mask) != 0;
}

// ---------------------------------------------------------------- the three searches
uint32_t gridSearch(uint32_t type, Semicircles lat, Semicircles lon, uint32_t maxDist, uint32_t maxCount,
                    Candidate* list, uint32_t arg) {
  const CellIndex index;
  const uint16_t mask = dbRecordClassMask();
  const int32_t cLat = cellOf(lat), cLon = cellOf(lon);
  uint32_t limit = NrstRings(maxDist);
  uint32_t count = 0, n = 0;
  bool reached = false;
  bool poleDone[2] = {false, false};

  auto visit = [&](int32_t la, int32_t lo) {
    if (la > 64 || la < -64) return;
    if (la == 64 || la == -64) {
      bool& done = poleDone[la > 0 ? 1 : 0];
      if (done) return;
      done = true;
      lo = 0;
    }
    const int8_t cl = static_cast<int8_t>(la), co = wrapCell(lo);
    const DbKey first = index.find(cl, co);
    if (!first) return;
    ++ns.stats.cells;
    walkCell(cl, co, first, [&](DbKey key, const uint8_t* h, uint32_t recType, uint32_t) {
      if (!recordMatches(h, recType, type, mask) || !NrstRecOk(&key, type, arg)) return;
      ++count;
      const Semicircles rl = unpack24(h + kRecLatAt), ro = unpack24(h + kRecLonAt);
      insertCandidate(list, &n, maxCount, Candidate{NrstPlanarMetric(lat, lon, rl, ro), key, rl, ro});
    });
  };

  for (uint32_t r = 0; r < limit; ++r) {
    const auto ri = static_cast<int32_t>(r);
    // The pole cells first, when the ring reaches them.
    if (cLat + ri >= 64) visit(64, 0);
    if (cLat - ri <= -64) visit(-64, 0);
    if (r == 0) {
      visit(cLat, cLon);
    } else {
      for (int32_t la = cLat - ri; la <= cLat + ri; ++la) {
        visit(la, cLon - ri);
        visit(la, cLon + ri);
      }
      for (int32_t lo = cLon - ri + 1; lo <= cLon + ri - 1; ++lo) {
        visit(cLat - ri, lo);
        visit(cLat + ri, lo);
      }
    }
    ns.stats.rings = r + 1;
    if (!reached && count >= maxCount) {
      reached = true;
      limit = r + 2;
    }
  }
  return n;
}

// The cells around (lat, lon) for the polar search and the map scan, sorted by the distance of
// their first record, kept while within keepDist thousandths of a nm (at most 600). With leftOut,
// also the least true distance of a cell of the window searched that was left out (UINT32_MAX for
// none; 0 when the list ran full).
void buildCellList(Semicircles lat, Semicircles lon, uint32_t rings, uint64_t keepDist,
                   uint32_t* leftOut = nullptr) {
  if (leftOut) *leftOut = UINT32_MAX;
  const CellIndex index;
  ns.cellCount = 0;
  const int32_t cLat = cellOf(lat), cLon = cellOf(lon);
  int32_t lo = cLat - static_cast<int32_t>(rings), hi = cLat + static_cast<int32_t>(rings);
  int32_t clamped = 0;
  if (lo < -64) clamped += -64 - lo, lo = -64;
  if (hi > 64) clamped += hi - 64, hi = 64;
  const double widthRings = rings + 2.0 * clamped;
  const SphereScreen screen(lat, lon);
  for (int32_t row = lo; row <= hi; ++row) {
    const uint32_t wi = std::min<uint32_t>(127, absU(2 * row));
    const double hw = widthRings * tables().w[wi];
    const bool pole = row == 64 || row == -64;
    const bool all = !pole && hw >= 128.0;
    const auto w = static_cast<int32_t>(hw);
    for (uint32_t i = index.lowerBound(static_cast<int8_t>(row), -128);
         i < index.count && index.latAt(i) == row; ++i) {
      const int8_t lonCell = index.lonAt(i);
      if (pole) {
        if (lonCell != 0) continue;
      } else if (!all) {
        const int32_t diff = wrapCell(lonCell - cLon);
        if (diff < -w || diff > w) continue;
      }
      const DbKey first = index.keyAt(i);
      const uint8_t* h = dbBytes(first, kRecHeaderBytes);
      if (!h) continue;
      const Semicircles cellLat = unpack24(h + kRecLatAt), cellLon = unpack24(h + kRecLonAt);
      if (screen.beyond(cellLat, cellLon, keepDist)) {
        if (leftOut) *leftOut = std::min(*leftOut, SphereScreen::leastTrue(screen.nm(cellLat, cellLon)));
        continue;
      }
      const uint32_t d = trueDistance(lat, lon, cellLat, cellLon);
      if (d > keepDist) {
        if (leftOut) *leftOut = std::min(*leftOut, d);
        continue;
      }
      if (ns.cellCount >= kNrstPolarCells) {
        if (leftOut) *leftOut = 0;
        break;
      }
      ns.cells[ns.cellCount++] = PolarCell{static_cast<int8_t>(row), lonCell, first, d};
    }
  }
  std::sort(ns.cells, ns.cells + ns.cellCount, [](const PolarCell& a, const PolarCell& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.lat != b.lat ? a.lat < b.lat : a.lon < b.lon;
  });
}

void obtainSem() {
  const rt::Status s = rt::osSemObtain(ns.semaphore, rt::OS_SUSPEND);
  if (s != rt::OS_SUCCESS) rt::errReport(1, 0, "F000", kSource, __LINE__, "Obtain Semaphore Failure %d", s);
}
void releaseSem() {
  const rt::Status s = rt::osSemRelease(ns.semaphore);
  if (s != rt::OS_SUCCESS) rt::errReport(1, 0, "F000", kSource, __LINE__, "Release Semaphore Failure %d", s);
}

uint32_t polarSearch(uint32_t type, Semicircles lat, Semicircles lon, uint32_t maxDist, uint32_t maxCount,
                     Candidate* list, uint32_t arg) {
  ns.stats.polar = 1;
  obtainSem();
  const uint64_t maxD = uint64_t(maxDist) * 1000;
  buildCellList(lat, lon, NrstRings(maxDist), uint64_t(maxDist + kNrstPolarMarginNm) * 1000);
  const uint16_t mask = dbRecordClassMask();
  uint32_t count = 0, n = 0;
  bool remembered = false;
  uint32_t rememberedDist = 0;
  const SphereScreen screen(lat, lon);
  for (uint32_t c = 0; c < ns.cellCount; ++c) {
    const PolarCell& cell = ns.cells[c];
    if (remembered && count > maxCount && uint64_t(cell.distance) > uint64_t(rememberedDist) + kNrstPolarMarginNm * 1000)
      break;
    ++ns.stats.cells;
    walkCell(cell.lat, cell.lon, cell.first, [&](DbKey key, const uint8_t* h, uint32_t recType, uint32_t) {
      if (!recordMatches(h, recType, type, mask) || !NrstRecOk(&key, type, arg)) return;
      const Semicircles rl = unpack24(h + kRecLatAt), ro = unpack24(h + kRecLonAt);
      if (screen.beyond(rl, ro, maxD)) return;
      const uint32_t d = trueDistance(lat, lon, rl, ro);
      if (d > maxD) return;
      insertCandidate(list, &n, maxCount, Candidate{d, key, rl, ro});
      if (++count == maxCount && !remembered) {
        remembered = true;
        rememberedDist = cell.distance;
      }
    });
  }
  releaseSem();
  return std::min(count, n);
}

// The user waypoint key index (used slots first): nullptr while the table is not loaded.
const uint8_t* userIndex(uint32_t* count) {
  *count = 0;
  if (!UserDbLoaded()) return nullptr;
  const uint32_t n = std::min(UserDbCount(), kUserSlots);
  const uint8_t* p = n ? dbBytes(kUserIndexKey, n * 4) : nullptr;
  if (p) *count = n;
  return p;
}

uint32_t userSearch(Semicircles lat, Semicircles lon, uint32_t maxDist, uint32_t maxCount, Candidate* list) {
  uint32_t users = 0;
  const uint8_t* keys = userIndex(&users);
  if (!keys) return 0;
  const uint32_t rings = NrstRings(maxDist);
  const int32_t cLat = cellOf(lat), cLon = cellOf(lon);
  const int32_t latLo = std::max(-64, cLat - static_cast<int32_t>(rings));
  const int32_t latHi = std::min(64, cLat + static_cast<int32_t>(rings));
  const auto w = static_cast<int32_t>(rings * tables().w[std::min<uint32_t>(127, absU(2 * cLat))]);
  const bool allLon = w >= 127 || cLat == 64 || cLat == -64;
  const uint64_t maxD = uint64_t(maxDist) * 1000;
  uint32_t found = 0, n = 0;
  for (uint32_t i = 0; i < users; ++i) {
    const DbKey key = getU32(keys + 4 * i);
    const uint8_t* h = dbBytes(key, kRecHeaderBytes);
    if (!h || (getU16(h + kRecTypeLenAt) >> kRecTypeShift) != WPT_USER) continue;
    ++ns.stats.records;
    const auto rowCell = static_cast<int8_t>(h[kRecLatAt + 2]);
    if (rowCell < latLo || rowCell > latHi) continue;
    // The longitude difference wraps at 180 degrees: cells -128 and 127 are neighbours.
    if (!allLon) {
      const int32_t diff = wrapCell(static_cast<int8_t>(h[kRecLonAt + 2]) - cLon);
      if (diff <= -w || diff >= w) continue;
    }
    if (!NrstRecOk(&key, WPT_USER, 0)) continue;
    const Semicircles rl = unpack24(h + kRecLatAt), ro = unpack24(h + kRecLonAt);
    const uint32_t d = trueDistance(lat, lon, rl, ro);
    if (d > maxD) continue;
    ++found;
    insertCandidate(list, &n, maxCount, Candidate{d, key, rl, ro});
  }
  return std::min(found, n);
}

// ---------------------------------------------------------------- airspace geometry
struct Flat {
  double x, y;  // nautical miles east and north of the point
};

Flat toFlat(Semicircles lat0, Semicircles lon0, Semicircles lat, Semicircles lon) {
  const double dLat = static_cast<double>(static_cast<int64_t>(lat) - lat0) * kDegPerSemicircle;
  const auto dLonRaw = static_cast<int32_t>(static_cast<uint32_t>(lon) - static_cast<uint32_t>(lon0));
  const double dLon = static_cast<double>(dLonRaw) * kDegPerSemicircle;
  const double c = std::cos(static_cast<double>(lat0) * kDegPerSemicircle * kDegToRad);
  return Flat{dLon * 60.0 * c, dLat * 60.0};
}

// Distance from the origin to a polygon's boundary in nm, 0 inside.
double polygonDistance(const std::vector<Flat>& v) {
  if (v.empty()) return 1e9;
  bool inside = false;
  double best = 1e18;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    const Flat a = v[j], b = v[i];
    if ((a.y > 0) != (b.y > 0) && 0 < (b.x - a.x) * (0 - a.y) / (b.y - a.y) + a.x) inside = !inside;
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? -(a.x * dx + a.y * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = a.x + t * dx, py = a.y + t * dy;
    best = std::min(best, px * px + py * py);
  }
  return inside ? 0.0 : std::sqrt(best);
}

// ---------------------------------------------------------------- airways
// Read in place: a scan reads a few bytes of every record it walks.
uint32_t readU32(DbKey key) {
  const uint8_t* b = dbBytes(key, 4);
  return b ? getU32(b) : 0;
}
// The byte at key, or nullopt where the database has none.
std::optional<uint8_t> readU8(DbKey key) {
  const uint8_t* b = dbBytes(key, 1);
  return b ? std::optional<uint8_t>(*b) : std::nullopt;
}

struct Segment {
  bool ok = false;
  uint32_t layout = 0, kind = 0, level = 1, number = 0;
  char ident[5] = {};
  uint16_t alt = 0;
};

Segment readSegment(DbKey key) {
  Segment s;
  uint8_t b[kSegBytes] = {};
  if (!key || !dbReadAt(b, key, kSegAltAt1 + 2)) return s;
  const uint16_t w0 = getU16(b), w1 = getU16(b + 2);
  s.layout = w0 & 0x0F;
  if (s.layout != 1 && !dbReadAt(b, key, kSegBytes)) return s;
  s.ok = true;
  s.kind = (w0 >> 4) & 3;
  s.level = (w1 & 3) ? (w1 & 3) : 1;
  s.number = getU32(b + kSegNumberAt);
  std::memcpy(s.ident, b + kSegIdentAt, 5);
  s.alt = getU16(b + (s.layout == 1 ? kSegAltAt1 : kSegAltAt));
  return s;
}

// The list entry of the segment segKey (read as s) held in airway slot `slot`, at (lat, lon).
AirwayEntry airwayEntry(Semicircles lat, Semicircles lon, DbKey slot, uint32_t segKey, const Segment& s) {
  AirwayEntry e;
  e.lat = static_cast<float>(lat * kDegPerSemicircle);
  e.lon = static_cast<float>(lon * kDegPerSemicircle);
  e.key = slot;
  e.segment = segKey;
  e.next = s.kind == 3 ? 0 : readU32(slot + 4);
  return e;
}

uint32_t entryJoins(const AirwayEntry& e) { return e.flags >> kAirwayJoinCountShift; }
void addJoin(AirwayEntry& e, uint32_t segment) {
  const uint32_t n = entryJoins(e);
  if (n >= 5) return;
  e.joins[n] = segment;
  e.flags = static_cast<uint8_t>((e.flags & 0x1F) | (n + 1) << kAirwayJoinCountShift);
}

// Joins, in one level, each entry that leads to the same next segment as an earlier entry which
// is not an end and not joined itself (at most 5 per entry).
void joinSameNext(AirwayEntry* e, uint32_t n) {
  std::unordered_map<uint32_t, uint32_t> owner;  // next segment's airway number -> entry
  owner.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (e[i].flags & kAirwayJoined) continue;
    const uint32_t seg = e[i].segment;
    const uint32_t next = e[i].next;
    if (!next) continue;
    const uint32_t number = readSegment(next).number;
    auto it = owner.find(number);
    if (it != owner.end() && entryJoins(e[it->second]) < 5) {
      addJoin(e[it->second], seg);
      e[i].flags |= kAirwayJoined;
      continue;
    }
    if (readSegment(seg).kind != 3) owner[number] = i;
  }
}

}  // namespace

// ================================================================ tables and metric
uint32_t NrstRings(uint32_t maxDistNm) {
  return std::clamp<uint32_t>(maxDistNm / kNrstCellNm + 1, kNrstMinRings, kNrstMaxRings);
}

bool NrstIsPolar(Semicircles lat) { return 2 * ((absU(lat)) >> 24) > 80; }

uint16_t NrstLonScale(uint32_t i) { return i < 128 ? tables().t[i] : tables().t[127]; }
double NrstRingWiden(uint32_t i) { return i < 128 ? tables().w[i] : tables().w[127]; }

uint64_t NrstPlanarMetric(Semicircles lat0, Semicircles lon0, Semicircles lat, Semicircles lon) {
  const int64_t dLat = (static_cast<int64_t>(lat) - lat0) >> 12;
  const int64_t sum = static_cast<int64_t>(lat0) + lat;
  const uint32_t i = std::min<uint32_t>(127, static_cast<uint32_t>(std::llabs(sum >> 24)));
  const auto dLonRaw = static_cast<int32_t>(static_cast<uint32_t>(lon) - static_cast<uint32_t>(lon0));
  const int64_t dLon = static_cast<int64_t>(dLonRaw) / (4096 + tables().t[i]);
  return static_cast<uint64_t>(dLat * dLat) + static_cast<uint64_t>(dLon * dLon);
}

// ================================================================ filter
void NrstSetAirportCriteria(const NrstAirportCriteria& criteria) { ns.criteria = criteria; }
const NrstAirportCriteria& NrstGetAirportCriteria() { return ns.criteria; }

bool NrstRecOk(const DbKey* pKey, uint32_t type, uint32_t arg) {
  if (!pKey) return false;
  const DbKey key = *pKey;
  switch (type) {
    case WPT_AIRPORT: {
      const NrstAirportCriteria& c = ns.criteria;
      const bool noRunwaysPass = c.minRunwayFt == 0 && c.surface == 2;
      if (noRunwaysPass && c.lighting == 0) return true;  // every airport passes
      const uint32_t subList = readU32(key + kLfacSubListAt);
      const std::optional<uint8_t> subCountAt = subList ? readU8(subList) : std::nullopt;
      if (!subCountAt) return noRunwaysPass;
      const uint8_t subCount = *subCountAt;
      // The entries and runways are read in place (a scan tests every airport it walks).
      DbKey runways = 0;
      for (uint32_t i = 0; i < std::min<uint32_t>(subCount, kSubMaxEntries); ++i) {
        const uint8_t* e = dbBytes(subList + 1 + i * kSubEntryBytes, kSubEntryBytes);
        if (!e) break;
        if (e[0] == SUB_RUNWAYS) {
          runways = getU32(e + 1);
          break;
        }
      }
      const std::optional<uint8_t> headAt = runways ? readU8(runways) : std::nullopt;
      if (!headAt || (*headAt & 0x0F) == 0) return noRunwaysPass;
      const uint8_t head = *headAt;
      const uint32_t size = head >> 4;
      uint64_t at = uint64_t(runways) + 1;
      for (uint32_t r = 0; r < (head & 0x0Fu) && at < kUserKeyBase; ++r) {
        const uint8_t* rw = dbBytes(static_cast<DbKey>(at), kRunwayFixedRead);
        if (!rw) break;
        const uint32_t surface = rw[3] & 7;
        const bool lengthOk = uint32_t(rw[0]) * 100 >= c.minRunwayFt;
        const bool surfaceOk = c.surface == 2 || (c.surface == 0 && surface == 0) || (c.surface == 1 && surface != 3);
        const bool lightOk = c.lighting == 0 || (rw[4] & 0x0A) != 0;
        if (lengthOk && surfaceOk && lightOk) return true;
        at += size + ((rw[3] & 0x80) ? kRunwayOptional : 0) + 4u * (((rw[3] >> 3) & 3) + ((rw[3] >> 5) & 3));
      }
      return false;
    }
    case WPT_VOR: {
      if (arg == 0) return true;
      const std::optional<uint8_t> code = readU8(key + kVorCAt);
      return code && *code == arg;
    }
    case WPT_NAVAID:
      return ((readU32(key + kNavaidTAt) >> 20) & 0xFF) == arg;
    default:
      return true;
  }
}

// ================================================================ NrstFind
void NrstFind(uint32_t type, Semicircles lat, Semicircles lon, uint32_t maxDist, uint32_t maxCount, NrstEntry* list,
              uint32_t* pCount, uint32_t arg) {
  ns.stats = NrstSearchStats{};
  if (pCount) *pCount = 0;
  maxCount = std::min(maxCount, kNrstMaxCount);
  if (!list || !pCount || maxCount == 0 || !databaseUsable()) return;
  std::vector<Candidate> cands(maxCount);
  uint32_t n = 0;
  bool distances = true;
  if (type == WPT_USER) {
    n = userSearch(lat, lon, maxDist, maxCount, cands.data());
  } else if (NrstIsPolar(lat)) {
    n = polarSearch(type, lat, lon, maxDist, maxCount, cands.data(), arg);
  } else {
    n = gridSearch(type, lat, lon, maxDist, maxCount, cands.data(), arg);
    distances = false;
  }
  finishList(cands.data(), n, lat, lon, distances, list);
  *pCount = n;
}

const NrstSearchStats& NrstLastSearch() { return ns.stats; }

// ================================================================ map scan
namespace {
// User waypoints found by a scan, in key order, without their distances.
std::vector<NrstEntry> userPlaces(const NrstEntry* found, uint32_t n) {
  std::vector<NrstEntry> out(found, found + n);
  for (NrstEntry& e : out) e.distance = 0;
  std::sort(out.begin(), out.end(), [](const NrstEntry& a, const NrstEntry& b) { return a.key < b.key; });
  return out;
}
}  // namespace

void NrstMapScan(Semicircles lat, Semicircles lon, uint32_t dist, const uint32_t limits[8], NrstMapLists* lists,
                 uint32_t counts[8]) {
  for (int k = 0; k < 8; ++k) counts[k] = 0;
  ns.stats = NrstSearchStats{};
  if (!lists || !limits || !databaseUsable()) return;
  uint32_t lim[8];
  for (int k = 0; k < 8; ++k) lim[k] = std::min(limits[k], kNrstMaxCount);
  const bool polar = 2 * (absU(lat) >> 24) > 110;
  const uint16_t mask = dbRecordClassMask();
  std::vector<bool> seen(65536, false);
  // One planar metric unit is 4096 Semicircles of latitude.
  const double nmPerUnit = 4096.0 * kDegPerSemicircle * 60.0;
  mapScan.valid = false;
  obtainSem();
  buildCellList(lat, lon, NrstRings(dist), uint64_t(dist + kNrstPolarMarginNm) * 1000);
  uint32_t cellAt = 0, fullCells = 0;  // cells walked up to the last where a list ran full
  for (uint32_t c = 0; c < ns.cellCount; ++c) {
    const PolarCell& cell = ns.cells[c];
    cellAt = c;
    ++ns.stats.cells;
    walkCell(cell.lat, cell.lon, cell.first, [&](DbKey key, const uint8_t* h, uint32_t type, uint32_t length) {
      if ((getU16(h + kRecClassAt) & mask) == 0) return;
      const Semicircles rl = unpack24(h + kRecLatAt), ro = unpack24(h + kRecLonAt);
      auto entry = [&]() {
        NrstEntry e;
        e.key = key;
        e.lat = rl;
        e.lon = ro;
        if (polar) {
          e.distance = trueDistance(lat, lon, rl, ro);
        } else {
          const double d = std::sqrt(static_cast<double>(NrstPlanarMetric(lat, lon, rl, ro))) * nmPerUnit * 1000.0;
          e.distance = d >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(d + 0.5);
        }
        return e;
      };
      if (type >= 1 && type <= 5) {
        if (counts[type] >= lim[type])
          fullCells = cellAt + 1;
        else if (NrstRecOk(&key, type, 0))
          lists->list[type][counts[type]++] = entry();
      } else if (type == WPT_AIRSPACE_BOUNDARY) {
        const uint32_t numbers = length > kRecHeaderBytes ? (length - kRecHeaderBytes) / 2 : 0;
        const uint8_t* p = numbers ? dbBytes(key + kRecHeaderBytes, numbers * 2) : nullptr;
        for (uint32_t i = 0; p && i < numbers; ++i) {
          const uint16_t num = getU16(p + 2 * i);
          if (seen[num]) continue;
          if (counts[6] >= lim[6]) {
            fullCells = cellAt + 1;
            break;
          }
          seen[num] = true;
          lists->airspaces[counts[6]++] = num;
        }
      } else if (type == WPT_MAP_SCAN) {
        if (counts[7] < lim[7])
          lists->list[7][counts[7]++] = entry();
        else
          fullCells = cellAt + 1;
      }
    });
  }
  releaseSem();
  const NrstSearchStats scanStats = ns.stats;
  NrstFind(WPT_USER, lat, lon, dist, lim[0], lists->list[0], &counts[0]);
  ns.stats.cells += scanStats.cells;
  ns.stats.records += scanStats.records;
  mapScan.valid = true;
  mapScan.serial = ++mapScanSerial;
  mapScan.mask = mask;
  mapScan.dist = dist;
  std::copy(lim, lim + 8, mapScan.limits);
  mapScan.ordered.clear();
  mapScan.rest.clear();
  for (uint32_t c = 0; c < ns.cellCount; ++c)
    (c < fullCells ? mapScan.ordered : mapScan.rest).push_back(cellCode(ns.cells[c]));
  std::sort(mapScan.rest.begin(), mapScan.rest.end());
  mapScan.users = userPlaces(lists->list[0], counts[0]);
}

const NrstMapScanTrace& NrstLastMapScan() { return mapScan; }

uint32_t NrstMapScanRepeatsKept() { return repeatsFromAnchor; }

bool NrstMapScanRepeats(const NrstMapScanTrace& last, Semicircles lat, Semicircles lon) {
  if (!last.valid || !databaseUsable() || dbRecordClassMask() != last.mask) return false;
  const uint32_t dist = last.dist;
  const NrstSearchStats stats = ns.stats;
  const uint64_t keepDist = uint64_t(dist + kNrstPolarMarginNm) * 1000;
  RepeatAnchor& a = repeatAnchor;
  const bool caches = gfx::DrawCaches();
  bool same = caches && a.valid && a.serial == last.serial && cellOf(lat) == cellOf(a.lat) &&
              cellOf(lon) == cellOf(a.lon) && uint64_t{trueDistance(a.lat, a.lon, lat, lon)} + kRepeatSafety < a.slack;
  std::vector<NrstEntry>& users = scanScratch.users;
  if (same) ++repeatsFromAnchor;
  if (!same) {
    if (caches) a.valid = false;
    obtainSem();
    uint32_t leftOut = UINT32_MAX;
    buildCellList(lat, lon, NrstRings(dist), keepDist, &leftOut);
    const uint32_t ordered = static_cast<uint32_t>(last.ordered.size());
    same = ns.cellCount == ordered + last.rest.size();
    for (uint32_t c = 0; same && c < ordered; ++c) same = cellCode(ns.cells[c]) == last.ordered[c];
    std::vector<uint16_t>& rest = scanScratch.rest;
    if (same) {
      rest.clear();
      for (uint32_t c = ordered; c < ns.cellCount; ++c) rest.push_back(cellCode(ns.cells[c]));
      std::sort(rest.begin(), rest.end());
      same = rest == last.rest;
    }
    if (same && caches) {
      // How far the point may move with the same cells.
      uint64_t slack = leftOut == UINT32_MAX ? UINT64_MAX : (leftOut > keepDist ? leftOut - keepDist : 0);
      for (uint32_t c = 0; c < ns.cellCount; ++c) slack = std::min<uint64_t>(slack, keepDist - ns.cells[c].distance);
      for (uint32_t c = 0; c < ordered && c + 1 < ns.cellCount; ++c)
        slack = std::min<uint64_t>(slack, (ns.cells[c + 1].distance - ns.cells[c].distance) / 2);
      a = RepeatAnchor{true, last.serial, lat, lon, static_cast<uint32_t>(std::min<uint64_t>(slack, UINT32_MAX))};
    }
    releaseSem();
  }
  if (same) {
    users.resize(std::max(last.limits[0], 1u));
    uint32_t n = 0;
    NrstFind(WPT_USER, lat, lon, dist, last.limits[0], users.data(), &n);
    n = std::min<uint32_t>(n, static_cast<uint32_t>(users.size()));
    std::sort(users.begin(), users.begin() + n, [](const NrstEntry& a, const NrstEntry& b) { return a.key < b.key; });
    same = n == last.users.size() &&
           std::equal(users.begin(), users.begin() + n, last.users.begin(), [](const NrstEntry& a, const NrstEntry& b) {
             return a.key == b.key && a.lat == b.lat && a.lon == b.lon;
           });
  }
  ns.stats = stats;
  return same;
}

bool NrstListHasIdent(const NrstMapLists* lists, uint32_t n, uint32_t ident) {
  if (!lists) return false;
  n = std::min(n, kNrstMaxCount);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = dbBytes(lists->list[7][i].key + kRecIdentAt, 4);
    if (p && getU32(p) == ident) return true;
  }
  return false;
}

bool NrstListHasKey(const NrstMapLists* lists, const uint32_t counts[8], uint32_t k, uint32_t key) {
  if (!lists || !counts || k >= 8) return false;
  const uint32_t n = std::min(counts[k], kNrstMaxCount);
  for (uint32_t i = 0; i < n; ++i)
    if ((k == 6 ? lists->airspaces[i] : lists->list[k][i].key) == key) return true;
  return false;
}

// ================================================================ airspaces
void NrstAirspaceProximity(uint32_t number, Semicircles lat, Semicircles lon, AirspaceAlert* row) {
  if (!row) return;
  *row = AirspaceAlert{};
  const DbKey rec = AirspaceRecAddr(number);
  row->setRecord(rec);
  row->setDistance(INT32_MAX);
  uint8_t head[kAirspaceHead];
  if (!rec || !dbReadAt(head, rec, kAirspaceHead)) return;
  const uint32_t h0 = getU32(head);
  const DbKey shape = rec + kAirspaceHead + ((h0 >> 16) & 0x0F) + 1;
  const uint32_t vertices = h0 & kAirspaceMaxVertices;
  double nm = -1;
  if (vertices == 0) {
    uint8_t c[8];
    if (dbReadAt(c, shape, 8)) {
      const uint32_t w0 = getU32(c), w1 = getU32(c + 4);
      const auto cLat = static_cast<Semicircles>(w0 & ~0xFFu);
      const auto cLon = static_cast<Semicircles>((w1 & 0xFFFFFF) << 8);
      const double radius = ((w0 & 0xFF) | ((w1 >> 24) & 0x0F) << 8) / 10.0;
      nm = std::max(0.0, trueDistance(lat, lon, cLat, cLon) / 1000.0 - radius);
    }
  } else if (const uint8_t* p = dbBytes(shape, vertices * 6)) {
    std::vector<Flat> v;
    v.reserve(vertices);
    for (uint32_t i = 0; i < vertices; ++i) v.push_back(toFlat(lat, lon, unpack24(p + 6 * i), unpack24(p + 6 * i + 3)));
    nm = polygonDistance(v);
  }
  if (nm < 0) {  // the box
    const uint8_t* b = head + kAirspaceBoxAt;
    const Semicircles s = unpack24(b), w = unpack24(b + 3), n = unpack24(b + 6), e = unpack24(b + 9);
    nm = polygonDistance({toFlat(lat, lon, s, w), toFlat(lat, lon, n, w), toFlat(lat, lon, n, e), toFlat(lat, lon, s, e)});
  }
  const double tenths = std::floor(nm * 10.0 + 0.5);
  row->setDistance(tenths >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(tenths));
}

void AirspaceProximity(uint32_t number, Semicircles lat, Semicircles lon, AirspaceAlert* row) {
  if (AirspaceProximityHook)
    AirspaceProximityHook(number, lat, lon, row);
  else
    NrstAirspaceProximity(number, lat, lon, row);
}

void NrstAirspaceList(Semicircles lat, Semicircles lon, NrstAirspaceState* state, AirspaceAlert* out, uint32_t max,
                      uint32_t* pOutCount) {
  if (!state || !out || !pOutCount) return;
  if (state->state == 0) {
    *pOutCount = 0;
    state->index = 0;
    NrstFind(WPT_AIRSPACE_BOUNDARY, lat, lon, kNrstAirspaceRadiusNm, 25, state->nearList, &state->count);
    state->state = state->count ? 1 : 2;
    return;
  }
  if (state->state != 1) return;
  if (state->index >= state->count || state->index >= 25) {
    state->state = 2;
    return;
  }
  const NrstEntry& e = state->nearList[state->index++];
  const uint8_t* h = dbBytes(e.key, kRecHeaderBytes);
  const uint32_t length = h ? getU16(h + kRecTypeLenAt) & kRecLengthMask : 0;
  const uint32_t numbers = length > kRecHeaderBytes ? (length - kRecHeaderBytes) / 2 : 0;
  const uint8_t* p = numbers ? dbBytes(e.key + kRecHeaderBytes, numbers * 2) : nullptr;
  for (uint32_t i = 0; p && i < numbers; ++i) {
    const uint16_t num = getU16(p + 2 * i);
    const DbKey rec = AirspaceRecAddr(num);
    bool held = false;
    for (uint32_t k = 0; k < *pOutCount && !held; ++k) held = out[k].record() == rec;
    if (held) continue;
    AirspaceAlert row;
    AirspaceProximity(num, lat, lon, &row);
    row.setNumber(num);
    if (row.distance() / 10 >= static_cast<int32_t>(kNrstAirspaceRadiusNm)) continue;
    sortedInsert(out, pOutCount, max, row, [](const AirspaceAlert& a) { return a.distance(); });
  }
  if (state->index >= state->count) state->state = 2;
}

// ================================================================ VOR declination
int32_t NrstVorMagVar(uint32_t freq, const char* ident) {
  if (!databaseUsable() || DatabaseValid() == 0 || freq < 10800) return kNrstNoMagVar;
  const uint32_t code = (freq - 10800) / 5;
  char want[4];
  padIdent(ident, want);
  MagVarCache& c = ns.magVar;
  if (c.valid && c.code == code && std::memcmp(c.ident, want, 4) == 0) return c.value;
  int32_t value = kNrstNoMagVar;
  Semicircles lat = 0, lon = 0;
  if (gpsPosition(&lat, &lon)) {
    NrstEntry list[20];
    uint32_t n = 0;
    NrstFind(WPT_VOR, lat, lon, 200, 20, list, &n, code);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = dbBytes(list[i].key + kRecIdentAt, 4);
      if (!p || std::memcmp(p, want, 4) != 0) continue;
      uint8_t b[2] = {};
      dbReadAt(b, list[i].key + kVorBAt, 2);
      const uint16_t B = getU16(b);
      const auto tenths = static_cast<int32_t>(B >> 6);
      switch ((B >> 4) & 3) {
        case 1: value = tenths / 10; break;
        case 2: value = -(tenths / 10); break;
        default: value = 0; break;
      }
      break;
    }
  }
  // Only a found declination is kept: a miss is searched again on the next call.
  c.valid = value != kNrstNoMagVar;
  c.code = code;
  std::memcpy(c.ident, want, 4);
  c.value = value;
  return value;
}

// ================================================================ tuned station
namespace {
// A localizer frequency: below 112 MHz with an odd 100-kHz digit (freq in 10 kHz units).
bool isLocalizerFreq(uint32_t freq) { return freq < 11200 && (freq / 10) % 2 == 1; }
}  // namespace

int32_t NrstTunedStation(uint32_t freq, const char* ident, int identKnown, uint32_t receiver) {
  if (receiver > 1) return -1;
  Receiver& r = ns.receivers[receiver];
  Semicircles lat = 0, lon = 0;
  if (!databaseUsable() || freq < 10800 || !gpsPosition(&lat, &lon)) return -1;
  const uint32_t code = (freq - 10800) / 5;
  const bool newCode = code != r.code;
  if (newCode) {
    r.code = code;
    std::memset(r.ident, 0, sizeof r.ident);
    r.choose = true;
  }
  if (!identKnown) {
    if (r.ident[0]) r.choose = true;
    std::memset(r.ident, 0, sizeof r.ident);
  } else {
    char want[4];
    padIdent(ident, want);
    if (std::memcmp(r.ident, want, 4) != 0) {
      std::memcpy(r.ident, want, 4);
      r.ident[4] = 0;
      r.choose = true;
    }
  }
  bool search = newCode || !r.searched;
  if (!search) {
    uint32_t tenths = 0;
    uint16_t deg = 0;
    DistBrgRounded(r.searchLat, r.searchLon, lat, lon, &tenths, &deg);
    search = tenths > 300;
  }
  if (search) {
    NrstFind(WPT_NAVAID, lat, lon, 252, 10, r.candidates, &r.count, code);
    r.searched = true;
    r.searchLat = lat;
    r.searchLon = lon;
    r.choose = true;
  }
  if (r.choose) {
    r.choose = false;
    r.found = false;
    if (!identKnown) {
      if (r.count == 1 && (readU32(r.candidates[0].key + kNavaidTAt) & 1) == 0) {
        r.found = true;
        r.station = r.candidates[0].key;
      }
    } else {
      for (uint32_t i = 0; i < r.count; ++i) {
        const uint8_t* p = dbBytes(r.candidates[i].key + kRecIdentAt, 4);
        if (p && std::memcmp(p, r.ident, 4) == 0) {
          r.found = true;
          r.station = r.candidates[i].key;
          break;
        }
      }
    }
    if (r.found) GetWptPos(&r.station, &r.stationLat, &r.stationLon);
  }
  if (!r.found) {
    r.cls = -1;
    return -1;
  }
  r.cls = static_cast<int32_t>((readU32(r.station + kNavaidTAt) >> 4) & 3);
  uint32_t tenths = 0;
  uint16_t deg = 0;
  DistBrgRounded(lat, lon, r.stationLat, r.stationLon, &tenths, &deg);
  auto distance = static_cast<int32_t>(std::min<uint32_t>(tenths, INT32_MAX));
  if (!identKnown) {
    const int32_t cls = isLocalizerFreq(freq) ? 3 : r.cls;
    const int32_t limit = cls == 1 ? 901 : cls == 3 ? 601 : 1801;
    if (distance >= limit) distance = -1;
  }
  return distance;
}

int32_t NrstTunedClass(uint32_t receiver) { return receiver > 1 ? -1 : ns.receivers[receiver].cls; }

// ================================================================ airway list
AirwayEntry* AirwayLevel(AirwayList* list, uint32_t level) {
  if (!list) return nullptr;
  switch (level) {
    case 1: return list->level1;
    case 2: return list->level2;
    case 3: return list->level3;
    default: return nullptr;
  }
}

void NrstCollectAirways(Semicircles lat, Semicircles lon, const DbKeyList* keyList, AirwayList* list) {
  if (!keyList || !list || !databaseUsable()) return;
  const uint32_t n = std::min<uint32_t>(keyList->count, kKeyListMax);
  for (uint32_t i = 0; i < n; ++i) {
    const DbKey slot = keyList->keys[i];
    const uint32_t segKey = readU32(slot);
    const Segment s = readSegment(segKey);
    if (!s.ok || s.kind == 0) continue;
    const uint32_t lv = s.level - 1;
    if (list->counts[lv] >= kAirwayLevelLimits[lv]) continue;
    AirwayLevel(list, s.level)[list->counts[lv]++] = airwayEntry(lat, lon, slot, segKey, s);
  }
}

void NrstFinishAirways(AirwayList* list) {
  if (!list) return;
  // Entries that lead to the same next segment are joined in one pass over each level, in the
  // order they were collected: an entry's join depends only on the entries before it, so one pass
  // at the end gives what a pass after every waypoint gave, without rescanning the list each time.
  for (uint32_t lv = 0; lv < 3; ++lv)
    joinSameNext(AirwayLevel(list, lv + 1), std::min<uint32_t>(list->counts[lv], kAirwayLevelLimits[lv]));
  for (auto& e : list->level3) e.flags &= static_cast<uint8_t>(~kAirwayLevel3Mark);
  auto byKey = [](const AirwayEntry& a, const AirwayEntry& b) { return a.key < b.key; };
  for (uint32_t lv = 0; lv < 3; ++lv) {
    AirwayEntry* e = AirwayLevel(list, lv + 1);
    uint32_t n = std::min<uint32_t>(list->counts[lv], kAirwayLevelLimits[lv]);
    std::sort(e, e + n, byKey);
    std::vector<Segment> seg(n);
    for (uint32_t i = 0; i < n; ++i) seg[i] = readSegment(e[i].segment);
    // Fill the short gaps of one airway: two runs of one chain whose slots lie at most 12 apart.
    const uint32_t before = n;
    for (uint32_t i = 0; i + 1 < before; ++i) {
      const uint32_t k0 = e[i].key, k1 = e[i + 1].key;
      if (k1 <= k0 + 4 || (k1 - k0) % 4 != 0 || (k1 - k0) / 4 - 1 > kAirwayGapMax) continue;
      if (std::memcmp(seg[i].ident, seg[i + 1].ident, 5) != 0 || seg[i].kind == 3) continue;
      for (DbKey k = k0 + 4; k < k1 && n < kAirwayLevelLimits[lv]; k += 4) {
        const uint32_t segKey = readU32(k);
        const Segment s = readSegment(segKey);
        if (!s.ok || s.kind == 0 || std::memcmp(s.ident, seg[i].ident, 5) != 0) break;
        // The point of the segment: the waypoint record it names.
        Semicircles pl = 0, po = 0;
        const DbKey fix = s.number;
        const uint8_t* h = fix ? dbBytes(fix, kRecHeaderBytes) : nullptr;
        const uint32_t t = h ? getU16(h + kRecTypeLenAt) >> kRecTypeShift : 0;
        if (t < WPT_INTERSECTION || t > WPT_NAVAID) break;
        GetWptPos(&fix, &pl, &po);
        e[n++] = airwayEntry(pl, po, k, segKey, s);
        seg.push_back(s);
      }
    }
    if (n != before) {
      std::vector<uint32_t> order(n);
      for (uint32_t i = 0; i < n; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return e[a].key < e[b].key; });
      std::vector<AirwayEntry> sorted(n);
      std::vector<Segment> sortedSeg(n);
      for (uint32_t i = 0; i < n; ++i) sorted[i] = e[order[i]], sortedSeg[i] = seg[order[i]];
      std::copy(sorted.begin(), sorted.end(), e);
      seg = std::move(sortedSeg);
      list->counts[lv] = static_cast<uint16_t>(n);
    }
    // Chain ends: a chain is a run of consecutive slots of one airway.
    for (uint32_t i = 0; i < n; ++i) {
      const bool prev = i > 0 && e[i].key == e[i - 1].key + 4 && std::memcmp(seg[i].ident, seg[i - 1].ident, 5) == 0;
      const bool next = i + 1 < n && e[i + 1].key == e[i].key + 4 && std::memcmp(seg[i].ident, seg[i + 1].ident, 5) == 0;
      const uint8_t end = static_cast<uint8_t>((next ? 0 : 1) | (prev ? 0 : 2));
      e[i].flags = static_cast<uint8_t>((e[i].flags & ~kAirwayEndMask) | end << kAirwayEndShift);
    }
    // Segments flown both ways: each one's next segment is the other's own.
    std::vector<uint32_t> nextNumber(n, 0);
    for (uint32_t i = 0; i < n; ++i) nextNumber[i] = e[i].next ? readSegment(e[i].next).number : 0;
    std::unordered_map<uint64_t, uint32_t> byPair;
    byPair.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (!e[i].next) continue;
      const uint64_t mine = uint64_t(seg[i].number) << 32 | nextNumber[i];
      const uint64_t theirs = uint64_t(nextNumber[i]) << 32 | seg[i].number;
      auto it = byPair.find(theirs);
      if (it != byPair.end() && !(e[i].flags & kAirwayJoined) && entryJoins(e[it->second]) < 5) {
        addJoin(e[it->second], e[i].segment);
        e[i].flags |= kAirwayJoined;
      } else {
        byPair.emplace(mine, i);
      }
    }
    // The minimum altitudes to be labelled.
    char prevText[8] = {};
    for (uint32_t i = 0; i < n; ++i) {
      e[i].flags &= static_cast<uint8_t>(~kAirwayAltLabel);
      if (seg[i].kind == 3) continue;
      char text[8] = {};
      const uint16_t word = seg[i].alt;
      AirwayAltText(text, &word);
      const uint32_t end = (e[i].flags & kAirwayEndMask) >> kAirwayEndShift;
      if (end != 1 && std::strcmp(text, prevText) != 0) e[i].flags |= kAirwayAltLabel;
      std::memcpy(prevText, text, sizeof prevText);
    }
  }
}

// ================================================================ start-up
void NrstInit() {
  rt::AccessCommonData(rt::CD_GPS, kGpsReader, ns.gps.b);
  rt::Status s = rt::OS_SUCCESS;
  ns.semaphore = rt::osSemCreate("NrstSem", 1, rt::OS_FIFO, &s);
  if (s != rt::OS_SUCCESS) rt::errReport(1, 0, "F000", kSource, __LINE__, "Semaphore Create Failure %d", s);
  for (Receiver& r : ns.receivers) r = Receiver{};
  ns.magVar = MagVarCache{};
  ns.cellCount = 0;
  ns.stats = NrstSearchStats{};
  mapScan = NrstMapScanTrace{};
  scanScratch = MapScanScratch{};
  repeatAnchor = RepeatAnchor{};
}

}  // namespace db
