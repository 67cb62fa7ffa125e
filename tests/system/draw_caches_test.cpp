// The drawing's speed work moves nothing: the same flight flown twice through the whole unit, once
// with it (the refresh composing only what changed, the map's kept scans, layers, route and
// airway lists) and once with every picture drawn and composed from nothing from a fresh scan,
// shows the same frames but for lines and labels moved by at most a pixel. The flight has every
// map layer on (both airway layers too) and an Active plan on the map, steps the range down and
// up, turns the declutter on, opens the pan page (north up) and moves its point, goes to map 2 and
// back, turns (the track-up map turning with it), crosses a database cell edge (the cells are
// 2^24 Semicircles wide: 7.03125 E lies on one) and ends at the longest range. A second pair of
// flights changes what the map is drawn from while it is shown (user waypoints, the Active plan,
// a direct-to, another page, a power cycle); there the map must also show each change (a waypoint
// moved or renamed under the same key), with the speed work or without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/plan_builder.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "graphics/context.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp_ops.h"
#include "map/airspace_task.h"
#include "map/map_nearby.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "map/sim_ctl.h"

namespace sim {
namespace {

constexpr double kCellEdgeLon = 7.03125;

class CachesSetting {
 public:
  explicit CachesSetting(bool on) : was_(gfx::DrawCaches()) { gfx::SetDrawCaches(on); }
  ~CachesSetting() { gfx::SetDrawCaches(was_); }
  CachesSetting(const CachesSetting&) = delete;
  CachesSetting& operator=(const CachesSetting&) = delete;

 private:
  bool was_;
};

struct Flight {
  std::vector<rt::Frame> frames;
  // What the run reached, checked before its frames are compared.
  bool onMap = false, allLayersOn = false, rangeStepped = false, panOpened = false, map2Shown = false, turned = false,
       longestRange = false;
  double lonBefore = 0, lonAfter = 0;
  uint32_t layersKept = 0;
};

// Waits `ms` in steps of one refresh period, keeping the frame shown after each.
void record(SimDriver& d, Flight& f, uint64_t ms) {
  for (uint64_t t = 0; t < ms; t += 200) {
    d.wait(200);
    f.frames.push_back(d.frame());
  }
}

void press(SimDriver& d, Flight& f, const char* key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    d.key(key);
    record(d, f, 400);
  }
}

// Every layer of the menu's first two pages (airports, VORs, NDBs, intersections, user
// waypoints, airspace, low and high airways) on with its labels: each item steps its layer
// off, on, on without labels. The menu is left on its first page, as it was.
bool allLayersOn(SimDriver& d, Flight& f) {
  const map::MapField items[2][4] = {
      {map::kAirportsDisplay, map::kVorsDisplay, map::kNdbsDisplay, map::kIntersectsDisplay},
      {map::kUserWptsDisplay, map::kAirspaceDisplay, map::kLoAirwayDisplay, map::kHiAirwayDisplay}};
  const char* lines[4] = {"LINE1", "LINE2", "LINE3", "LINE4"};
  auto state = [&](map::MapField field) {
    uint32_t v = 0;
    d.firmware().scheduler().runExclusive([&] { v = map::MapFieldGet(map::NavmapViewSettings(1).display, field); });
    return v;
  };
  press(d, f, "ENT");
  if (!textOnScreen(d.frame(), "Airports")) return false;
  for (int page = 0; page < 2; ++page) {
    for (int i = 0; i < 4; ++i) press(d, f, lines[i], static_cast<int>((4 - state(items[page][i])) % 3));
    press(d, f, "LINE5");
  }
  press(d, f, "LINE5", 2);  // page 4, and round to the first
  const bool first = textOnScreen(d.frame(), "Airports");
  press(d, f, "ENT");
  for (const auto& page : items)
    for (const map::MapField field : page)
      if (state(field) != 1) return false;
  return first;
}

Flight fly(bool caches) {
  CachesSetting setting(caches);
  Flight f;
  SimDriver d;
  if (!passStartUp(d)) return f;
  d.firmware().scheduler().runExclusive([] {
    fp::FpClearMod();
    if (testsupport::BuildPlan(fp::FP_MOD, "LSGG", {"FRI", "GRE", "WIL", "HOC", "TRA", "KLO"}, "LSZH")) {
      fp::FpExecMod();
      fp::FpRestartPlans();
    }
  });
  d.wait(2'000);
  map::SimSettings s;
  s.lat = 47.05;
  s.lon = 6.99;
  s.track = 80;
  s.speed = 300;
  s.altitude = 9000;
  s.autoTrack = 0;
  if (!d.setSim(s)) return f;
  d.wait(1'000);
  d.key("CLR");  // the simulator's dialog closed
  d.wait(1'000);
  f.onMap = textOnScreen(d.frame(), "Map 1") && !textOnScreen(d.frame(), "CLR to exit");
  f.allLayersOn = allLayersOn(d, f);
  if (auto p = d.position()) f.lonBefore = p->lon;
  record(d, f, 3'000);
  press(d, f, "SMALL_CCW", 3);  // the range down three steps
  f.rangeStepped = !textOnScreen(d.frame(), "50nm");
  record(d, f, 2'000);
  press(d, f, "SMALL_CW", 5);
  // The menu's third page: its second item turns the declutter on.
  press(d, f, "ENT");
  press(d, f, "LINE5", 2);
  press(d, f, "LINE2");
  press(d, f, "ENT");
  record(d, f, 3'000);
  press(d, f, "CRSR");
  f.panOpened = textOnScreen(d.frame(), "MRK");
  d.keyCode({rt::KEY_PREFIX, rt::KNOB_SMALL_CW5});  // the pan point north
  record(d, f, 1'000);
  d.keyCode({rt::KEY_PREFIX, rt::KNOB_LARGE_CW});  // and east
  record(d, f, 1'000);
  press(d, f, "CRSR");
  press(d, f, "LARGE_CW");
  f.map2Shown = textOnScreen(d.frame(), "Map 2");
  record(d, f, 2'000);
  press(d, f, "LARGE_CCW");
  record(d, f, 3'000);
  map::SimSettings turn;
  turn.track = 125;
  f.turned = d.setSim(turn);
  record(d, f, 6'000);
  // The longest range: the map's far corner is farthest from the aircraft in miles, and each
  // picture is the same for longest.
  press(d, f, "SMALL_CW", 3);
  f.longestRange = textOnScreen(d.frame(), "300nm");
  record(d, f, 3'000);
  if (auto p = d.position()) f.lonAfter = p->lon;
  d.firmware().scheduler().runExclusive([&] { f.layersKept = map::MapNearbyLayerHits(); });
  return f;
}

// What the map is drawn from, changed while it is shown: a user waypoint made, moved, renamed and
// deleted (as the user waypoint page does it, telling the map's scans, and as the second unit's
// waypoints arrive, telling nobody), the Active plan replaced, reversed and emptied, a direct-to,
// another page over the map and taken away, and a power cycle.
struct Edits {
  std::vector<rt::Frame> frames;
  std::vector<std::pair<std::string, bool>> reached;
};

Edits flyEdits(bool caches) {
  CachesSetting setting(caches);
  Edits e;
  Flight f;  // collects the frames
  auto reached = [&e](const char* what, bool yes) { e.reached.emplace_back(what, yes); };
  SimDriver d;
  if (!passStartUp(d)) return e;
  auto exclusive = [&d](auto fn) { d.firmware().scheduler().runExclusive(fn); };
  auto activate = [&](const std::string& from, std::vector<std::string> via, const std::string& to) {
    bool ok = false;
    exclusive([&] {
      fp::FpClearMod();
      ok = testsupport::BuildPlan(fp::FP_MOD, from, via, to);
      if (ok) {
        fp::FpExecMod();
        fp::FpRestartPlans();
      }
    });
    return ok;
  };
  reached("plan", activate("LSGG", {"FRI", "GRE", "WIL", "HOC", "TRA", "KLO"}, "LSZH"));
  d.wait(2'000);
  map::SimSettings s;
  s.lat = 47.05;
  s.lon = 6.99;
  s.track = 80;
  s.speed = 60;
  s.altitude = 9000;
  s.autoTrack = 0;
  reached("sim", d.setSim(s));
  d.wait(1'000);
  d.key("CLR");
  d.wait(1'000);
  reached("map", textOnScreen(d.frame(), "Map 1") && !textOnScreen(d.frame(), "CLR to exit"));
  press(d, f, "SMALL_CCW", 4);
  record(d, f, 2'000);

  // A user waypoint a mile or two ahead, as the page stores one.
  db::DbKey key = 0;
  auto fieldsAt = [&](const char* ident, double lat, double lon) {
    db::UwptFields u;
    db::UwptLoadFields(key, &u);
    std::snprintf(u.ident, sizeof u.ident, "%s", ident);
    const auto semis = [](double deg) { return static_cast<db::Semicircles>(std::lround(deg * 11930464.711111112)); };
    db::UwptFormatLatLon(semis(lat), semis(lon), u.lat, u.lon);
    return u;
  };
  // Where a label is, and that it moved to a new place.
  std::optional<TextHit> at;
  auto movedTo = [&](const char* label) {
    const std::optional<TextHit> now = findText(d.frame(), label);
    const bool moved = now && (!at || now->x != at->x || now->y != at->y);
    at = now;
    return moved;
  };
  exclusive([&] {
    key = testsupport::MakeUserWaypoint("#ZZQA ", 47.06, 7.02).key;
    map::InvalidateAirspaceLists();
  });
  record(d, f, 3'000);
  reached("made", key != 0 && movedTo("#ZZQA"));
  // Moved by the page (the same slot, so the same key).
  exclusive([&] {
    db::DbKey k = key;
    if (db::UwptModify(&k, fieldsAt("#ZZQA ", 47.08, 7.04), 1) == db::USERDB_STORED) key = k;
    map::InvalidateAirspaceLists();
  });
  record(d, f, 3'000);
  reached("moved by the page", movedTo("#ZZQA"));
  // Moved by the second unit: the same identifier stored again elsewhere, nobody told.
  db::DbKey remoteKey = 0;
  exclusive([&] { remoteKey = testsupport::MakeUserWaypoint("#ZZQA ", 47.10, 7.02).key; });
  record(d, f, 3'000);
  reached("moved by the second unit", remoteKey == key && movedTo("#ZZQA"));
  // Renamed by the page.
  exclusive([&] {
    db::DbKey k = key;
    db::UwptModify(&k, fieldsAt("#ZZQB ", 47.10, 7.02), 1);
    key = k;
    map::InvalidateAirspaceLists();
  });
  record(d, f, 3'000);
  reached("renamed", textOnScreen(d.frame(), "#ZZQB") && !textOnScreen(d.frame(), "#ZZQA"));
  // Deleted by the page, then one made and deleted again by the second unit in the free slot.
  exclusive([&] {
    db::UwptDelete(key, 0);
    map::InvalidateAirspaceLists();
  });
  record(d, f, 3'000);
  reached("deleted", !textOnScreen(d.frame(), "#ZZQB"));
  exclusive([&] { key = testsupport::MakeUserWaypoint("#ZZQC ", 47.10, 7.02).key; });
  record(d, f, 3'000);
  reached("made by the second unit", textOnScreen(d.frame(), "#ZZQC"));
  exclusive([&] { db::UwptDelete(key, 1); });
  record(d, f, 3'000);
  reached("deleted by the second unit", !textOnScreen(d.frame(), "#ZZQC"));

  // The Active plan replaced, reversed and emptied while shown.
  reached("replaced", activate("LSGG", {"FRI", "KLO"}, "LSZH"));
  record(d, f, 3'000);
  std::string lastFix;
  exclusive([&] {
    if (!fp::FpActToMod()) return;
    fp::FpReverseMod();
    fp::FpExecMod();
    const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
    if (p.length() > 0) lastFix = p.leg[p.length() - 1].to().ident;
  });
  record(d, f, 3'000);
  reached("reversed", lastFix.rfind("LSGG", 0) == 0);
  // A direct-to from the present position, then the plan emptied.
  bool direct = false;
  exclusive([&] {
    const db::WptRec bern = testsupport::FindWaypoint("LSZB");
    direct = bern.key != 0 && fp::FpDirectToWpt(bern) != 0;
  });
  record(d, f, 3'000);
  reached("direct", direct || textOnScreen(d.frame(), "LSZB"));
  exclusive([] {
    fp::FpClearMod();
    fp::FpExecMod();
  });
  record(d, f, 3'000);

  // Another page over the map and taken away.
  press(d, f, "NRST");
  reached("nearest shown", !textOnScreen(d.frame(), "Map 1"));
  press(d, f, "MAP");
  record(d, f, 2'000);
  reached("map again", textOnScreen(d.frame(), "Map 1"));

  // Off and on again: the map comes back with nothing kept.
  d.restart();
  reached("restarted", passStartUp(d));
  reached("sim again", d.setSim(s));
  d.wait(1'000);
  d.key("CLR");
  record(d, f, 4'000);
  press(d, f, "SMALL_CCW", 2);
  record(d, f, 3'000);
  e.frames = std::move(f.frames);
  return e;
}

// How far the picture of one frame moved in the other: for each pixel where they differ, the
// distance (in pixels, along x or y or both) to the nearest pixel of its colour in the other frame,
// taken both ways; the greatest over the frame, limit + 1 where none lies within limit. A line or
// label moved by n pixels gives n; the same frames give 0.
struct Shift {
  int pixels = 0;
  size_t frame = 0;
  int x = 0, y = 0;
};
Shift worstShift(const rt::Frame& a, const rt::Frame& b, int limit = 8) {
  const int w = rt::kScreenWidth, h = rt::kScreenHeight;
  auto nearest = [&](const rt::Frame& in, int x, int y, uint8_t colour) {
    for (int r = 0; r <= limit; ++r)
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
          const int px = x + dx, py = y + dy;
          if (px >= 0 && px < w && py >= 0 && py < h && in[static_cast<size_t>(py * w + px)] == colour) return r;
        }
    return limit + 1;
  };
  Shift worst;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto q = static_cast<size_t>(y * w + x);
      if (a[q] == b[q]) continue;
      const int d = std::max(nearest(b, x, y, a[q]), nearest(a, x, y, b[q]));
      if (d > worst.pixels) worst = {d, 0, x, y};
    }
  return worst;
}
Shift worstShift(const std::vector<rt::Frame>& a, const std::vector<rt::Frame>& b) {
  Shift worst;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    Shift s = worstShift(a[i], b[i]);
    s.frame = i;
    if (s.pixels > worst.pixels) worst = s;
  }
  return worst;
}
std::string where(const Shift& s) {
  if (s.pixels == 0) return "0 pixels (the same frames)";
  return std::to_string(s.pixels) + " pixels in frame " + std::to_string(s.frame) + " at x " + std::to_string(s.x) +
         " y " + std::to_string(s.y);
}

TEST(DrawCaches, TheComparisonMeasuresHowFarALineOrLabelMoved) {
  auto frameWith = [](int left, int top, int width, int height, uint8_t colour) {
    rt::Frame f{};
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) f[static_cast<size_t>(y * rt::kScreenWidth + x)] = colour;
    return f;
  };
  const rt::Frame line = frameWith(10, 20, 1, 40, 5);
  EXPECT_EQ(worstShift(line, line).pixels, 0);
  EXPECT_EQ(worstShift(line, frameWith(11, 20, 1, 40, 5)).pixels, 1);
  const Shift two = worstShift(line, frameWith(12, 20, 1, 40, 5));
  EXPECT_EQ(two.pixels, 2) << "a line moved by two pixels";
  EXPECT_EQ(two.x, 10);
  EXPECT_EQ(worstShift(frameWith(10, 20, 1, 40, 5), frameWith(10, 22, 1, 40, 5)).pixels, 2) << "along itself";
  // A label box moved a pixel right and down; one drawn in another colour; one gone.
  const rt::Frame box = frameWith(100, 100, 30, 9, 7);
  EXPECT_EQ(worstShift(box, frameWith(101, 101, 30, 9, 7)).pixels, 1);
  EXPECT_EQ(worstShift(box, frameWith(100, 100, 30, 9, 6)).pixels, 9);
  EXPECT_EQ(worstShift(box, rt::Frame{}).pixels, 9);
  // Over a flight: the worst frame.
  const Shift flight = worstShift(std::vector<rt::Frame>{line, line, box}, {line, frameWith(12, 20, 1, 40, 5), box});
  EXPECT_EQ(flight.pixels, 2);
  EXPECT_EQ(flight.frame, 1u);
}

TEST(DrawCaches, AFlightWithEveryLayerOnMovesNothingByMoreThanAPixel) {
  const Flight cached = fly(true);
  ASSERT_TRUE(cached.onMap) << "the flight did not start on the map page (no sample database?)";
  const Flight plain = fly(false);
  ASSERT_TRUE(plain.onMap);
  for (const Flight* f : {&cached, &plain}) {
    EXPECT_TRUE(f->allLayersOn);
    EXPECT_TRUE(f->rangeStepped);
    EXPECT_TRUE(f->panOpened);
    EXPECT_TRUE(f->map2Shown);
    EXPECT_TRUE(f->turned);
    EXPECT_TRUE(f->longestRange);
    EXPECT_LT(f->lonBefore, kCellEdgeLon);
    EXPECT_GT(f->lonAfter, kCellEdgeLon);
  }
  EXPECT_GT(cached.layersKept, 10u);
  EXPECT_EQ(plain.layersKept, 0u);
  ASSERT_EQ(cached.frames.size(), plain.frames.size());
  // The pictures moved: a flight that froze the screen would compare equal too (about half the
  // frames change: the manual-track flight keeps its leg, and the map moves a pixel at a time).
  size_t changes = 0;
  for (size_t i = 1; i < cached.frames.size(); ++i) changes += cached.frames[i] != cached.frames[i - 1];
  EXPECT_GT(changes, cached.frames.size() / 3);
  const Shift worst = worstShift(cached.frames, plain.frames);
  std::printf("the speed work moved the map by at most %s\n", where(worst).c_str());
  EXPECT_LE(worst.pixels, 1) << where(worst);
}

TEST(DrawCaches, EditsWhileTheMapIsShownMoveNothingByMoreThanAPixel) {
  const Edits cached = flyEdits(true);
  const Edits plain = flyEdits(false);
  for (const Edits* e : {&cached, &plain}) {
    ASSERT_FALSE(e->reached.empty()) << "the unit did not start (no sample database?)";
    for (const auto& [what, yes] : e->reached) EXPECT_TRUE(yes) << what << (e == &cached ? " (cached)" : " (plain)");
  }
  ASSERT_EQ(cached.frames.size(), plain.frames.size());
  const Shift worst = worstShift(cached.frames, plain.frames);
  std::printf("the speed work moved the edited map by at most %s\n", where(worst).c_str());
  EXPECT_LE(worst.pixels, 1) << where(worst);
}

}  // namespace
}  // namespace sim
