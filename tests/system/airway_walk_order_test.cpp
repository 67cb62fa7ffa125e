// The own map draws the airways it collects in the order its scan walks the database cells: the
// first waypoint collected that leads to a next fix owns the segment drawn there, and later ones
// are joined into it. Standing west of DITON with the high airway layer on at 10 nm, the segment
// UL613 DITON-HOC runs past the aircraft; it is drawn, with its label, where the records of DITON
// and HOC put it on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/test_output.h"
#include "database/db.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "graphics/context.h"
#include "map/map_projection.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "map/sim_ctl.h"

namespace sim {
namespace {

constexpr double kLat = 47.40, kLon = 8.05, kTrack = 270.0, kRangeNm = 10.0;
// Standing, the aircraft has no track of its own to turn the map to: north is up.
constexpr double kRotation = 0.0;
// The own map: the aircraft's pixel in the map's window, and the pixels of its range.
constexpr double kOwnDx = 110.0, kOwnDy = 12.0 + 129.0, kClipPixels = 127.0;
// The aircraft's pixel on the screen (the map's window placed where the unit shows it).
double ownX = 0, ownY = 0;
// The parts of the screen where the map shows: its window, less the corner boxes over it.
struct Box {
  int left, top, right, bottom;
  bool holds(double x, double y, int margin) const {
    return x >= left - margin && x < right + margin && y >= top - margin && y < bottom + margin;
  }
};
Box mapWindow{};
std::vector<Box> corners;
constexpr uint8_t kHighAirwayColour = 247, kLabelColour = 255;

// Where a position lies on the map, by the map's flat latitude/longitude projection worked out
// here: nautical miles east and north of the aircraft, turned by the map's rotation.
struct Pixel {
  double x, y;
};
Pixel onScreen(double lat, double lon) {
  const double r = M_PI / 180.0;
  const double east = (lon - kLon) * 60.0 * std::cos(kLat * r), north = (lat - kLat) * 60.0;
  const double k = kClipPixels / kRangeNm, t = kRotation * r;
  return {ownX + (east * std::cos(t) - north * std::sin(t)) * k,
          ownY - (east * std::sin(t) + north * std::cos(t)) * k};
}

// The pixels of one colour within `radius` of a point.
int coloured(const rt::Frame& f, Pixel at, double radius, uint8_t colour) {
  int n = 0;
  for (int y = static_cast<int>(at.y - radius); y <= static_cast<int>(at.y + radius); ++y)
    for (int x = static_cast<int>(at.x - radius); x <= static_cast<int>(at.x + radius); ++x) {
      if (x < 0 || y < 0 || x >= rt::kScreenWidth || y >= rt::kScreenHeight) continue;
      if (std::hypot(x - at.x, y - at.y) > radius) continue;
      n += f[static_cast<size_t>(y * rt::kScreenWidth + x)] == colour;
    }
  return n;
}

// ---------------------------------------------------------------- the database's own records
struct Rec {
  uint32_t key = 0, type = 0, length = 0;
  double lat = 0, lon = 0;  // degrees
};
Rec recAt(uint32_t key) {
  const uint8_t* h = db::dbBytes(key, db::kRecHeaderBytes);
  if (!h) return {};
  const uint16_t tl = db::getU16(h + 2);
  auto p24 = [](const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8);
  };
  const double semi = 180.0 / 2147483648.0;
  return {key, static_cast<uint32_t>(tl >> 11), tl & 0x7FFu, p24(h + 4) * semi, p24(h + 7) * semi};
}
uint32_t u32At(uint32_t key) {
  const uint8_t* p = db::dbBytes(key, 4);
  return p ? db::getU32(p) : 0;
}
double sphereNm(double lat1, double lon1, double lat2, double lon2) {
  const double r = M_PI / 180.0;
  const double a = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
  return 2 * std::asin(std::sqrt(a)) * 6371008.8 / 1852.0;
}
// The airway slots at the end of an intersection, VOR or NDB record: after a fixed part of 7 bytes
// (intersection), 10 plus the name length in bits 12-15 of the word at 8 (VOR) or 8 plus that of
// the word at 6 (NDB), a count byte and that many u32 slot keys.
std::vector<uint32_t> slotsOf(const Rec& r) {
  const uint8_t* b = db::dbBytes(r.key, r.length);
  if (!b) return {};
  uint32_t fixed = db::kRecHeaderBytes;
  if (r.type == db::WPT_INTERSECTION) fixed += 7;
  else if (r.type == db::WPT_VOR) fixed += 10 + (db::getU16(b + 18) >> 12);
  else if (r.type == db::WPT_NDB) fixed += 8 + (db::getU16(b + 16) >> 12);
  else return {};
  if (r.length <= fixed || r.length - fixed != 4u * b[fixed] + 1 || b[fixed] > 50) return {};
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < b[fixed]; ++i) slots.push_back(db::getU32(b + fixed + 1 + 4 * i));
  return slots;
}
// An airway segment record: kind in bits 4-5 of byte 0, level in bits 0-1 of the word at 2 (0 is
// 1), the number of its fix at 4, the airway's identifier at 8.
struct Seg {
  uint32_t kind = 0, level = 0, fix = 0;
  std::string ident;
};
Seg segAt(uint32_t key) {
  const uint8_t* b = db::dbBytes(key, 13);
  if (!b) return {};
  const uint32_t level = db::getU16(b + 2) & 3u;
  std::string ident(reinterpret_cast<const char*>(b + 8), 5);
  ident.erase(ident.find_last_not_of(' ') + 1);
  return {(b[0] >> 4) & 3u, level ? level : 1, db::getU32(b + 4), ident};
}

// A high airway segment leading to the fix: the waypoint record it starts at and its slot.
struct Lead {
  uint32_t type = 0;
  double cellNm = 0;  // how far the first record of the waypoint's cell lies from the aircraft
  uint32_t record = 0, slot = 0;
};
// The high segments that lead to `fix` from the waypoints of the cells within `nm` of the aircraft,
// in the order the map's scan collects them: the intersections, then the VORs, then the NDBs;
// each list cell by cell from the nearest (by its first record), a cell's records in their order.
// The first of them owns the segment the map draws there; the others are joined into it.
// Every record of the cells whose first record lies within nm of the aircraft, with that distance.
void eachNearbyRecord(double nm, const std::function<void(const Rec&, double cellNm)>& fn) {
  const db::DbSectionEntry& cells = db::dbSection(db::SEC_CELL_INDEX);
  const uint8_t* index = db::dbBytes(cells.key, cells.length);
  for (uint32_t at = 0; index && at + 6 <= cells.length; at += 6) {
    const uint32_t first = db::getU32(index + at + 2);
    const Rec head = recAt(first);
    const double cellNm = sphereNm(kLat, kLon, head.lat, head.lon);
    if (cellNm > nm) continue;
    for (uint32_t key = first;;) {
      const Rec r = recAt(key);
      if (r.type == 0 || r.length < db::kRecHeaderBytes) break;
      key += r.length;
      fn(r, cellNm);
    }
  }
}
// The record of a type with an identifier (at byte 10, blank-padded) near the aircraft.
Rec named(uint32_t type, std::string ident) {
  ident.resize(5, ' ');
  Rec found;
  eachNearbyRecord(120.0, [&](const Rec& r, double) {
    const uint8_t* id = db::dbBytes(r.key + 10, 5);
    if (r.type == type && id && std::memcmp(id, ident.data(), r.type == db::WPT_INTERSECTION ? 5 : 4) == 0) found = r;
  });
  return found;
}
std::vector<Lead> leadsTo(uint32_t fix, double nm) {
  std::vector<Lead> leads;
  const uint16_t mask = db::dbRecordClassMask();
  eachNearbyRecord(nm, [&](const Rec& r, double cellNm) {
    if ((db::getU16(db::dbBytes(r.key, 2)) & mask) == 0) return;
    for (const uint32_t slot : slotsOf(r)) {
      const Seg s = segAt(u32At(slot));
      if (s.level != 2 || s.kind == 0 || s.kind == 3) continue;
      if (segAt(u32At(slot + 4)).fix == fix) leads.push_back({r.type, cellNm, r.key, slot});
    }
  });
  std::stable_sort(leads.begin(), leads.end(), [](const Lead& a, const Lead& b) {
    return a.type != b.type ? a.type < b.type : a.cellNm != b.cellNm ? a.cellNm < b.cellNm : a.record < b.record;
  });
  return leads;
}

uint32_t hiAirwayState(SimDriver& d) {
  uint32_t v = 0;
  d.firmware().scheduler().runExclusive(
      [&] { v = map::MapFieldGet(map::NavmapViewSettings(1).display, map::kHiAirwayDisplay); });
  return v;
}

TEST(AirwayWalkOrder, UL613FromDitonToHocIsDrawnWithItsLabelPastTheAircraft) {
  SimDriver d;
  ASSERT_TRUE(passStartUp(d)) << "no sample database?";
  map::SimSettings s;
  s.lat = kLat;
  s.lon = kLon;
  s.track = kTrack;
  s.speed = 0;
  s.altitude = 9000;
  s.autoTrack = 0;
  ASSERT_TRUE(d.setSim(s));
  d.wait(1'000);
  d.key("CLR");  // the simulator's dialog closed
  d.wait(1'000);
  ASSERT_TRUE(textOnScreen(d.frame(), "Map 1"));
  // The menu's second page: its fourth item steps the high airways off, on, on without labels.
  d.key("ENT");
  d.wait(400);
  d.key("LINE5");
  d.wait(400);
  ASSERT_TRUE(textOnScreen(d.frame(), "Hi Airway"));
  for (int i = 0; i < 3 && hiAirwayState(d) != 1; ++i) {
    d.key("LINE4");
    d.wait(400);
  }
  ASSERT_EQ(hiAirwayState(d), 1u) << "the high airways on, with their labels";
  d.key("ENT");
  d.wait(400);
  for (int i = 0; i < 12 && !textOnScreen(d.frame(), "10nm"); ++i) {
    d.key("SMALL_CCW");
    d.wait(400);
  }
  ASSERT_TRUE(textOnScreen(d.frame(), "10nm"));
  d.wait(4'000);  // a scan, the airway lists built and published, and the map drawn again
  double rotation = -1;
  d.firmware().scheduler().runExclusive([&] {
    rotation = map::MapViewState().rotation;
    const gfx::DrawContext* ctx = gfx::CtxGet(gfx::CTX_MAP);
    ownX = ctx->x + kOwnDx;
    ownY = ctx->y + kOwnDy;
    mapWindow = {ctx->x, ctx->y, ctx->x + ctx->width, ctx->y + ctx->height};
    for (const int c : {gfx::CTX_NWCORNER, gfx::CTX_NECORNER, gfx::CTX_SWCORNER, gfx::CTX_SECORNER}) {
      const gfx::DrawContext* corner = gfx::CtxGet(c);
      if (corner && corner->visible)
        corners.push_back({corner->x, corner->y, corner->x + corner->width, corner->y + corner->height});
    }
  });
  ASSERT_EQ(rotation, kRotation);
  const rt::Frame frame = d.frame();
  d.screenshot(testsupport::TestOutputDir("airway_walk_order") / "ul613_diton_hoc.png");

  Rec diton, hoc;
  d.firmware().scheduler().runExclusive([&] {
    diton = named(db::WPT_INTERSECTION, "DITON");
    hoc = named(db::WPT_VOR, "HOC");
  });
  ASSERT_NE(diton.key, 0u);
  ASSERT_NE(hoc.key, 0u);
  // Worked out from the records: of the high segments that lead to HOC, the scan collects UL613
  // from DITON first, so that one is drawn (and labelled); in the records' key order another
  // would come first and DITON's be joined into it.
  std::vector<Lead> leads;
  std::string firstAirway;
  uint32_t firstByKey = 0;
  d.firmware().scheduler().runExclusive([&] {
    const std::vector<uint32_t> hocSlots = slotsOf(recAt(hoc.key));
    if (hocSlots.empty()) return;
    leads = leadsTo(segAt(u32At(hocSlots[0])).fix, 120.0);
    if (leads.empty()) return;
    firstAirway = segAt(u32At(leads[0].slot)).ident;
    firstByKey = std::min_element(leads.begin(), leads.end(), [](const Lead& a, const Lead& b) {
                   return a.record < b.record;
                 })->record;
  });
  ASSERT_GT(leads.size(), 1u) << "more than one high airway leads to HOC";
  EXPECT_EQ(leads[0].record, diton.key) << "collected first: the segment from DITON";
  EXPECT_EQ(firstAirway, "UL613");
  EXPECT_NE(firstByKey, diton.key) << "in key order another segment comes first";
  const Pixel a = onScreen(diton.lat, diton.lon), b = onScreen(hoc.lat, hoc.lon);
  // The segment's pixels inside the map's round window and not under a corner box, away from its
  // ends and the label: the high airway colour on the line or a pixel beside it.
  int samples = 0, drawn = 0;
  const Pixel mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
  for (double t = 0.05; t <= 0.95; t += 0.01) {
    const Pixel p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    if (std::hypot(p.x - ownX, p.y - ownY) > kClipPixels - 6 || !mapWindow.holds(p.x, p.y, -3)) continue;
    if (std::any_of(corners.begin(), corners.end(), [&](const Box& c) { return c.holds(p.x, p.y, 3); })) continue;
    if (std::hypot(p.x - mid.x, p.y - mid.y) < 50) continue;
    ++samples;
    drawn += coloured(frame, p, 1.5, kHighAirwayColour) > 0;
  }
  ASSERT_GT(samples, 12) << "the segment crosses the map";
  EXPECT_GE(drawn, samples * 9 / 10) << "UL613 DITON-HOC drawn at " << drawn << " of " << samples << " places";
  // The label: a box of the label colour at the segment's middle.
  EXPECT_GT(coloured(frame, mid, 8, kLabelColour), 60) << "the label at x " << mid.x << " y " << mid.y;
}

}  // namespace
}  // namespace sim
