#include "map/map_airways.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/db.h"
#include "graphics/text.h"
#include "map/map_projection.h"
#include "runtime/port/hw.h"

namespace map {

namespace {

// The airway segment record as the database keeps it: u16 word 0, u16 word 1 (bits 0-1 level),
// the five-character airway identifier at byte 8.
constexpr uint32_t kSegLevelAt = 2;
constexpr uint32_t kSegIdentAt = 8;
constexpr uint32_t kSegIdentChars = 5;
constexpr int kLabelFont = 1;
// Pixels cut off each end of a segment, so that it stops short of the waypoint symbols.
constexpr double kTrimPixels = 3.0;
constexpr uint32_t kMaxJoins = 5;

uint32_t drawnCount[3] = {};

uint32_t readU32(db::DbKey key) {
  uint8_t b[4] = {};
  return db::dbReadAt(b, key, 4) ? db::getU32(b) : 0;
}

// Appends the identifier of a segment record without its trailing blanks.
void appendIdent(char* text, std::size_t size, db::DbKey segment) {
  char id[kSegIdentChars + 1] = {};
  if (!segment || !db::dbReadAt(id, segment + kSegIdentAt, kSegIdentChars)) return;
  std::size_t n = strnlen(id, kSegIdentChars);
  while (n > 0 && id[n - 1] == ' ') id[--n] = '\0';
  const std::size_t at = std::strlen(text);
  std::snprintf(text + at, size - at, "%s", id);
}

bool flatLatitude(double lat) { return lat >= kFlatSouth && lat <= kFlatNorth; }

// The label's text angle for a course (degrees): read left to right whichever way the airway runs.
double labelAngle(double course) {
  double a = course <= 180.0 ? 90.0 - course : 270.0 - course;
  a = std::fmod(a, 360.0);
  return a < 0.0 ? a + 360.0 : a;
}

}  // namespace

uint32_t AirwayLevelOf(const uint8_t* block, std::size_t size) {
  if (!block || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(block[0], (size - 1) / 4);
  uint32_t level = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const db::DbKey segment = readU32(db::getU32(block + 1 + 4 * i));
    uint8_t w[2] = {};
    db::dbReadAt(w, segment + kSegLevelAt, 2);
    const uint32_t l = db::getU16(w) & 3u;
    if (i == 0) {
      level = l;
      continue;
    }
    switch (l) {
      case 1:
        if (level == 2) level = 3;
        break;
      case 2:
        if (level == 1) level = 3;
        break;
      case 3:
        level = 3;
        break;
      default:
        rt::dbgTrace(2, "F000", "map_airways", __LINE__, "Unknown Airway Level:%d", static_cast<int>(l));
        break;
    }
  }
  return level;
}

int MapDrawAirway(gfx::DrawContext* ctx, const db::AirwayEntry& a, const db::AirwayEntry& b, gfx::DrawStyle style,
                  double range, bool label, uint32_t* labelDone) {
  const double aLat = a.lat, aLon = a.lon, bLat = b.lat, bLon = b.lon;
  double d = 0.0, courseAB = 0.0, courseBA = 0.0;
  DistBrgDeg(aLat, aLon, bLat, bLon, &d, &courseAB);
  DistBrgDeg(bLat, bLon, aLat, aLon, &d, &courseBA);
  const uint32_t clip = MapClipRadius();
  if (clip == 0) return 0;
  const double trim = range / clip * kTrimPixels;
  if (d < 2.0 * trim) return 0;
  double a2Lat = 0, a2Lon = 0, b2Lat = 0, b2Lon = 0;
  RadialPointDeg(aLat, aLon, courseAB, trim, &a2Lat, &a2Lon);
  RadialPointDeg(bLat, bLon, courseBA, trim, &b2Lat, &b2Lon);
  const bool polar = !flatLatitude(a2Lat) || !flatLatitude(b2Lat);
  constexpr double kSemiPerDeg = 2147483648.0 / 180.0;
  auto semi = [&](double deg) { return static_cast<Semicircles>(deg * kSemiPerDeg); };
  if (!polar && !MapSegmentInView(semi(a2Lat), semi(b2Lat), semi(a2Lon), semi(b2Lon))) return 0;
  if (!MapDrawGreatCircle(ctx, a2Lat, a2Lon, b2Lat, b2Lon, style, range)) return 0;
  if (!label || !labelDone) return 1;

  // " ID-J1-J2 ": at most 1 + 6 x (5 + 1) characters.
  char text[48] = " ";
  appendIdent(text, sizeof text, a.segment);
  const uint32_t joins = std::min<uint32_t>(a.flags >> db::kAirwayJoinCountShift, kMaxJoins);
  for (uint32_t k = 0; k < joins; ++k) {
    std::strcat(text, "-");
    appendIdent(text, sizeof text, a.joins[k]);
  }
  std::strcat(text, " ");
  // At the middle of the segment, turned to its course on the screen (near a pole to its slope).
  double mLat = 0, mLon = 0, angle = 0;
  RadialPointDeg(aLat, aLon, courseAB, d / 2.0, &mLat, &mLon);
  if (polar) {
    gfx::PointF pa{}, pb{};
    MapProjectDegF(&pa, a2Lat, a2Lon);
    MapProjectDegF(&pb, b2Lat, b2Lon);
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    if (dx == 0.0) {
      angle = 90.0;
    } else {
      const double slope = std::atan(dy / dx) * 180.0 / 3.141592653589793;
      angle = slope > 0.0 ? 360.0 - slope : -slope;
    }
  } else {
    // The course as it lies on the screen: on a map turned to the track the label follows it.
    angle = labelAngle(std::fmod(courseAB - MapViewState().rotation + 720.0, 360.0));
  }
  gfx::PointF at{};
  MapProjectDeg(&at, mLat, mLon);
  // Inverse: dark glyphs in a box of the label colour.
  gfx::TextStyle textStyle{kLabelFont, kAirwayLabelColour, gfx::TS_BOX, 0, 0};
  gfx::DrawStringRotated(ctx, static_cast<int>(at.x), static_cast<int>(at.y), static_cast<float>(angle), text,
                         &textStyle);
  *labelDone = 1;
  return 1;
}

void MapDrawAirways(gfx::DrawContext* ctx, uint32_t level, double range, uint32_t lowLabels, uint32_t highLabels,
                    uint32_t declutter, const db::AirwayList& list) {
  std::fill(std::begin(drawnCount), std::end(drawnCount), 0u);
  const bool uncluttered = declutter == 0 || (declutter == 1 && range <= kAirwayDeclutterRange);
  const bool lowWanted = lowLabels == 1 && uncluttered;
  const bool highWanted = highLabels == 1 && uncluttered;
  uint8_t lastColour = kAirwayLowColour;
  auto walk = [&](uint32_t lv, uint8_t colour, bool wanted) {
    const db::AirwayEntry* e = lv == 1 ? list.level1 : lv == 2 ? list.level2 : list.level3;
    const uint32_t n = std::min<uint32_t>(list.counts[lv - 1], db::kAirwayLevelLimits[lv - 1]);
    const gfx::DrawStyle style{0, 1, colour, 0};
    uint32_t labelDone = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t f = e[i].flags;
      // The last entry of an airway (or one alone) starts no segment; the next airway gets a label
      // of its own.
      if ((f >> db::kAirwayEndShift) & 1u) {
        labelDone = 0;
        continue;
      }
      if (f & db::kAirwayJoined) continue;
      if (lv == 3 && (f & db::kAirwayLevel3Mark)) continue;
      if (i + 1 >= n) break;
      if (MapDrawAirway(ctx, e[i], e[i + 1], style, range, wanted && !labelDone, &labelDone)) ++drawnCount[lv - 1];
    }
    lastColour = colour;
  };
  if (level == kAirwayLow || level == kAirwayBoth) walk(1, kAirwayLowColour, lowWanted);
  if (level == kAirwayHigh || level == kAirwayBoth) walk(2, kAirwayHighColour, highWanted);
  walk(3, level == kAirwayBoth ? kAirwayLowColour : lastColour, lowLabels == 1 || highWanted);
}

AirwayStats AirwayStatsGet(const db::AirwayList& list) {
  AirwayStats s{};
  for (int i = 0; i < 3; ++i) {
    s.entries[i] = list.counts[i];
    s.drawn[i] = drawnCount[i];
  }
  return s;
}

}  // namespace map
