// The database layers of the map: layer states and their declutter, the airspace types that
// alert, and the nearby waypoints, airports and airspaces drawn around Zurich over the sample
// database, checked at the pixels an independent flat projection gives, with their labels read
// back from the picture.
#include "map/map_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/userdb.h"
#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "graphics/context.h"
#include "graphics/palette.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/airspace_types.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/map_projection.h"
#include "map/map_settings.h"
#include "map/map_symbols.h"
#include "map/p_navmap.h"
#include "runtime/port/fs_port.h"
#include "support/sample_db.h"

namespace {

using map::MapLayers;

// ------------------------------------------------------------------ layer states

TEST(MapLayerStates, DisplayWordFieldsAndAStateWithoutMeaning) {
  // Airports 1, VORs 2, NDBs 0, intersections 1, user 2, airspace 1, low 2, high 1, flight plan,
  // declutter; then the NDB field set to 3.
  uint32_t w = 0;
  w = map::MapFieldSet(w, map::kAirportsDisplay, 1);
  w = map::MapFieldSet(w, map::kVorsDisplay, 2);
  w = map::MapFieldSet(w, map::kIntersectsDisplay, 1);
  w = map::MapFieldSet(w, map::kUserWptsDisplay, 2);
  w = map::MapFieldSet(w, map::kAirspaceDisplay, 1);
  w = map::MapFieldSet(w, map::kLoAirwayDisplay, 2);
  w = map::MapFieldSet(w, map::kHiAirwayDisplay, 1);
  w |= 1u << 16 | 1u << 18;
  const MapLayers l = map::MapLayerStatesOf(w);
  EXPECT_EQ(l.airports, 1);
  EXPECT_EQ(l.vors, 2);
  EXPECT_EQ(l.ndbs, 0);
  EXPECT_EQ(l.intersections, 1);
  EXPECT_EQ(l.userWpts, 2);
  EXPECT_EQ(l.airspace, 1);
  EXPECT_EQ(l.lowAirways, 2);
  EXPECT_EQ(l.highAirways, 1);
  EXPECT_TRUE(l.flightPlan);
  EXPECT_TRUE(l.declutter);
  EXPECT_EQ(map::MapLayerStatesOf(map::MapFieldSet(w, map::kNdbsDisplay, 3)).ndbs, 0);
  EXPECT_FALSE(map::MapLayerStatesOf(0).flightPlan);
}

TEST(MapLayerStates, DeclutterByRange) {
  // Every layer labelled; o off, s symbols, l labels in the order user, intersections, airports,
  // VORs, NDBs, low, airspace, high.
  auto code = [](const MapLayers& l) {
    std::string s;
    for (uint8_t v : {l.userWpts, l.intersections, l.airports, l.vors, l.ndbs, l.lowAirways, l.airspace,
                      l.highAirways})
      s += "ols?"[v];
    return s;
  };
  MapLayers all;
  all.userWpts = all.intersections = all.airports = all.vors = all.ndbs = all.lowAirways = all.airspace =
      all.highAirways = map::kLayerLabels;
  const struct {
    double range;
    const char* labelled;  // from all layers labelled
  } cases[] = {
      {0.25, "llllllll"}, {20.0, "llllllll"}, {20.5, "lsllllll"}, {50.0, "lsllllll"}, {75.0, "soslssls"},
      {100.0, "soslssls"}, {150.0, "oooloolo"}, {151.0, "ooosoolo"}, {300.0, "ooosoolo"},
  };
  for (const auto& c : cases) {
    MapLayers l = all;
    map::MapDeclutterByRange(&l, c.range);
    EXPECT_EQ(code(l), c.labelled) << c.range;
  }
  // Never on: a layer off stays off, symbols only stay symbols only.
  MapLayers some;
  some.vors = map::kLayerSymbols;
  some.intersections = map::kLayerSymbols;
  map::MapDeclutterByRange(&some, 30.0);
  EXPECT_EQ(some.vors, map::kLayerSymbols);
  EXPECT_EQ(some.intersections, map::kLayerSymbols);
  EXPECT_EQ(some.airports, map::kLayerOff);
}

TEST(AirspaceTypes, AlertingTypesFollowTheTypeTable) {
  auto rec = [](uint32_t type, uint8_t cls) {
    static uint8_t r[db::kAirspaceRecBytes];
    std::memset(r, 0, sizeof r);
    db::putU32(r, type << 12 | 0x30005);  // the segment count and name length do not matter
    r[db::kAirspaceExtraAt] = cls;
    return r;
  };
  // Alert, caution, danger, prohibited, restricted, class A, B and C alert; the rest not.
  const int alerts[16] = {1, 1, 1, 0, 1, 1, 0, 0, -1, 1, 1, 0, 0, 0, 0, 0};
  for (uint32_t t = 0; t < 16; ++t)
    if (alerts[t] >= 0) {
      EXPECT_EQ(map::AirspaceTypeAlerts(rec(t, 0)), alerts[t]) << "type " << t;
    }
  EXPECT_EQ(map::AirspaceTypeAlerts(rec(8, 1)), 1);     // class A
  EXPECT_EQ(map::AirspaceTypeAlerts(rec(8, 0x81)), 0);  // class A outer area
  EXPECT_EQ(map::AirspaceTypeAlerts(rec(8, 2)), 0);     // class E
  EXPECT_EQ(map::AirspaceTypeAlerts(rec(8, 0)), 0);
  // Another mask: MOA (bit 13) alerts, class B (bit 7) not.
  EXPECT_EQ(map::AirspaceTypeAlerts(rec(3, 0), 1u << 13), 1);
  EXPECT_EQ(map::AirspaceTypeAlerts(rec(9, 0), 1u << 13), 0);
}

// ------------------------------------------------------------------ around Zurich

constexpr double kSemisPerDeg = 2147483648.0 / 180.0;
db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::llround(deg * kSemisPerDeg)); }

// Positions of the sample data (its source files).
struct Place {
  const char* ident;
  double lat, lon;
};
constexpr Place kZurich{"LSZH", 47.4647, 8.5492};  // the airport's reference point, near enough
constexpr Place kKloten{"KLO", 47.457139, 8.545583};     // VOR-DME
constexpr Place kTrasadingen{"TRA", 47.6895, 8.436947};  // VOR-DME
constexpr Place kRisli{"RISLI", 47.453056, 8.5075};      // intersection
constexpr Place kZh764{"ZH764", 47.61889, 8.439722};     // intersection

class NearbyZurich : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleDatabaseTest::SetUp());
    if (IsSkipped()) return;
    rt::fsSetDirectories(std::filesystem::path(::testing::TempDir()), NAVSIM_TEST_DATA_DIR);
    gfx::SymbolsReset();
    gfx::LoadNavSymbols();
    map::AirspaceReset();
    map::MapNearbyReset();
    map::NavmapReset();
    map::MapLockReset();
    map::Navmap().mapView = 1;
    ASSERT_EQ(gfx::CtxAlloc(kW, kH, &ctx_), 1);
    ctx_.flags = gfx::kCtxClip;
    setLayers(map::kLayerLabels, false, false);
  }
  void TearDown() override {
    if (ctx_.draw) gfx::CtxFree(&ctx_);
    map::MapSetRouteMarkSource(nullptr);
    map::MapNearbyReset();
    map::AirspaceReset();
    map::NavmapReset();
    gfx::SymbolsReset();
    rt::fsSetDirectories({}, {});
    SampleDatabaseTest::TearDown();
  }
  // Every layer in one state (airways off), the declutter and flight-plan bits of map page 1.
  void setLayers(uint32_t state, bool declutter, bool flightPlan) {
    uint32_t w = 0;
    for (map::MapField f : {map::kAirportsDisplay, map::kVorsDisplay, map::kNdbsDisplay, map::kIntersectsDisplay,
                            map::kUserWptsDisplay, map::kAirspaceDisplay})
      w = map::MapFieldSet(w, f, state);
    w = map::MapFieldSet(w, map::kAutoDeclutterDisplay, declutter);
    w = map::MapFieldSet(w, map::kFlightPlanDisplay, flightPlan);
    map::NavmapViewSettings(1).display = w;
  }
  // The own map page's picture centred on Zurich, north up.
  void draw(double range, int ctxIndex = 0, uint32_t update = map::kNearbyMapPage, Place at = kZurich,
            float rotation = 0.0f) {
    std::memset(ctx_.draw, kBackground, kW * kH);
    map::MapLockGuard lock;
    map::MapViewReset();
    map::MapSetViewport(kCx, kCy, kR, kW, kH);
    map::MapSetScale(semis(at.lat), range, rotation);
    map::MapSetCenter(semis(at.lat), semis(at.lon));
    map::MapDrawNearby(&ctx_, ctxIndex, range, range, semis(at.lat), semis(at.lon), update, 0, 1);
    range_ = range;
    at_ = at;
  }
  // Where a position lands on the flat north-up map: x grows east, y south.
  void pixel(const Place& p, double* x, double* y) const {
    const double perDeg = 60.0 / range_ * kR;
    *x = kCx + (p.lon - at_.lon) * std::cos(at_.lat * M_PI / 180.0) * perDeg;
    *y = kCy - (p.lat - at_.lat) * perDeg;
  }
  // Pixels of the colours [lo, hi] within d of the point.
  int inkNear(const Place& p, int d, uint8_t lo = 253, uint8_t hi = 255) const {
    double x = 0, y = 0;
    pixel(p, &x, &y);
    return inkIn(static_cast<int>(x) - d, static_cast<int>(y) - d, static_cast<int>(x) + d + 1,
                 static_cast<int>(y) + d + 1, lo, hi);
  }
  int inkIn(int x0, int y0, int x1, int y1, uint8_t lo, uint8_t hi) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(kH, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(kW, x1); ++x) {
        const uint8_t c = ctx_.draw[y * kW + x];
        n += c >= lo && c <= hi;
      }
    return n;
  }
  // The label's place when the text is found on the picture.
  std::optional<sim::TextHit> label(const char* text) const {
    rt::Frame f{};
    for (int y = 0; y < kH; ++y) std::memcpy(f.data() + y * rt::kScreenWidth, ctx_.draw + y * kW, kW);
    return sim::findText(f, text);
  }
  void save(const char* name) const {
    EXPECT_EQ(sim::writeIndexedPng(std::filesystem::path(::testing::TempDir()) / name, ctx_.draw, kW, kH,
                                   gfx::Palette()),
              "");
  }
  const map::NearbyRecord* find(uint32_t list, const char* ident, uint32_t update = 0) const {
    const map::NearbyRecord* r = map::MapNearbyRecords(update, list);
    for (uint32_t i = 0; i < map::MapNearbyCounts()[list]; ++i)
      if (std::strcmp(r[i].ident, ident) == 0) return &r[i];
    return nullptr;
  }

  static constexpr int kW = 220, kH = 196, kCx = 110, kCy = 141, kR = 127;
  static constexpr uint8_t kBackground = 232;
  gfx::DrawContext ctx_{};
  double range_ = 0;
  Place at_ = kZurich;
};

TEST_F(NearbyZurich, SymbolsAndIdentifiersAtTheirProjectedPoints) {
  draw(10.0);
  save("nearby_zurich_10nm.png");
  EXPECT_GT(inkNear(kKloten, 4), 6);
  EXPECT_GT(inkNear(kRisli, 4), 6);
  // One layer at a time (the identifiers round the airport overlap): the VOR-DME and an
  // intersection, their identifiers beginning right of the symbol, half a font height up.
  for (const auto& [p, field] : {std::pair{kKloten, map::kVorsDisplay}, std::pair{kZh764, map::kIntersectsDisplay}}) {
    map::NavmapViewSettings(1).display = map::MapFieldSet(0, field, map::kLayerLabels);
    draw(10.0);
    EXPECT_GT(inkNear(p, 4), 6) << p.ident;
    const auto hit = label(p.ident);
    ASSERT_TRUE(hit) << p.ident;
    double x = 0, y = 0;
    pixel(p, &x, &y);
    EXPECT_GT(hit->x, x + 3) << p.ident;
    EXPECT_LT(hit->x, x + 14) << p.ident;
    EXPECT_NEAR(hit->y, y - 7, 5) << p.ident;
    EXPECT_EQ(hit->colour, map::kMapLabelColour);
  }
  setLayers(map::kLayerLabels, false, false);
  draw(10.0);
  // At 10 nm the airport is its runways (outline colour 19) with its identifier.
  EXPECT_GT(inkIn(0, 0, kW, kH, map::kRunwayOutlineColour, map::kRunwayOutlineColour), 50);
  map::NavmapViewSettings(1).display = map::MapFieldSet(0, map::kAirportsDisplay, map::kLayerLabels);
  draw(10.0);
  EXPECT_GT(inkIn(0, 0, kW, kH, map::kRunwayOutlineColour, map::kRunwayOutlineColour), 50);
  EXPECT_TRUE(label("LSZH"));
  setLayers(map::kLayerLabels, false, false);
  draw(10.0);
  // Symbol kinds from the records: a VOR-DME, an intersection (the symbol table's kinds 3 and
  // 10 or 11), an airport 6.
  const map::NearbyRecord* klo = find(map::kListVor, "KLO");
  ASSERT_NE(klo, nullptr);
  EXPECT_EQ(klo->kind, static_cast<uint32_t>(gfx::NAV_VOR_DME));
  const map::NearbyRecord* risli = find(map::kListIntersection, "RISLI");
  ASSERT_NE(risli, nullptr);
  EXPECT_TRUE(risli->kind == gfx::NAV_INTERSECTION || risli->kind == gfx::NAV_INTERSECTION_FLAGGED);
  const map::NearbyRecord* lszh = find(map::kListAirport, "LSZH");
  ASSERT_NE(lszh, nullptr);
  EXPECT_EQ(lszh->kind, static_cast<uint32_t>(gfx::NAV_AIRPORT));
}

TEST_F(NearbyZurich, StatesAndDeclutterHideSymbolsAndIdentifiers) {
  // State 2: the symbols without any identifier.
  setLayers(map::kLayerSymbols, false, false);
  draw(20.0);
  EXPECT_GT(inkNear(kTrasadingen, 4), 6);
  EXPECT_FALSE(label("TRA"));
  EXPECT_FALSE(label("KLO"));
  EXPECT_FALSE(label("LSZH"));
  // Labels, declutter on, at 75 nm: intersections gone, the airport without its identifier,
  // the VOR-DME with its own.
  setLayers(map::kLayerLabels, true, false);
  draw(75.0);
  save("nearby_zurich_75nm.png");
  EXPECT_TRUE(label("SUL"));
  EXPECT_FALSE(label("LSZH"));
  const map::NearbyRecord* risli = find(map::kListIntersection, "RISLI");
  ASSERT_NE(risli, nullptr);
  // At 75 nm RISLI lies 2 pixels from KLO: draw again without VORs and airports, then nothing is left there.
  uint32_t w = map::NavmapViewSettings(1).display;
  w = map::MapFieldSet(w, map::kVorsDisplay, 0);
  w = map::MapFieldSet(w, map::kAirportsDisplay, 0);
  w = map::MapFieldSet(w, map::kAirspaceDisplay, 0);
  map::NavmapViewSettings(1).display = w;
  draw(75.0);
  EXPECT_EQ(inkNear(kRisli, 3), 0);
  // The same without declutter: the intersection is there.
  map::NavmapViewSettings(1).display = map::MapFieldSet(w, map::kAutoDeclutterDisplay, 0);
  draw(75.0);
  EXPECT_GT(inkNear(kRisli, 3), 3);
}

TEST_F(NearbyZurich, AirspacesAreColouredByWhetherTheirTypeAlerts) {
  uint32_t w = 0;
  w = map::MapFieldSet(w, map::kAirspaceDisplay, 1);
  map::NavmapViewSettings(1).display = w;
  draw(20.0);
  save("nearby_zurich_airspace.png");
  // The control zone (never alerting) in 247 along its edge from (47.5830, 8.4420) to (47.5650,
  // 8.6450); the class C area (alerting) in 255 along its edge from (47.75, 8.25) to (47.75,
  // 8.95): each checked at its edge's middle.
  const Place ctr{"", (47.5830 + 47.5650) / 2, (8.4420 + 8.6450) / 2};
  const Place tma{"", 47.75, 8.6};
  EXPECT_GT(inkNear(ctr, 1, map::kAirspaceColour, map::kAirspaceColour), 0);
  EXPECT_EQ(inkNear(ctr, 1, map::kAirspaceAlertColour, map::kAirspaceAlertColour), 0);
  EXPECT_GT(inkNear(tma, 1, map::kAirspaceAlertColour, map::kAirspaceAlertColour), 0);
  EXPECT_GE(map::MapAirspaceStats().shapes, 2u);
  // Nothing but airspace was drawn: no waypoint symbol at the VOR-DME.
  EXPECT_EQ(inkNear(kKloten, 2), 0);
  // Off: nothing at all.
  map::NavmapViewSettings(1).display = 0;
  draw(20.0);
  EXPECT_EQ(inkIn(0, 0, kW, kH, 1, kBackground - 1) + inkIn(0, 0, kW, kH, kBackground + 1, 255), 0);
}

// The route given to the marks: TRA as a remaining waypoint, KLO active (their positions as
// the database holds them).
map::RouteMarkWpt routeTra, routeKlo;
void routeTraKlo(map::RouteMarkList* out) {
  out->remainderStart = 0;
  out->count = 2;
  out->wpts[0] = routeTra;
  out->wpts[1] = routeKlo;
  out->hasActive = true;
  out->active = routeKlo;
}

TEST_F(NearbyZurich, RouteWaypointsAreLeftToTheRouteDrawing) {
  // The map page's plan copy holds legs (the marks need them); the route comes from the hook.
  draw(20.0);
  for (auto [w, ident] : {std::pair{&routeTra, "TRA"}, std::pair{&routeKlo, "KLO"}}) {
    const map::NearbyRecord* r = find(map::kListVor, ident);
    ASSERT_NE(r, nullptr);
    const db::NrstEntry& e = map::MapNearbyLists().list[map::kListVor][r - map::MapNearbyRecords(0, map::kListVor)];
    *w = map::RouteMarkWpt{e.lat, e.lon, db::WPT_VOR};
  }
  const_cast<fp::NavPlan&>(map::NavmapPlan()).setLength(2);
  map::MapSetRouteMarkSource(routeTraKlo);
  auto layers = [](bool flightPlan) {
    uint32_t w = map::MapFieldSet(0, map::kVorsDisplay, 1);
    map::NavmapViewSettings(1).display = map::MapFieldSet(w, map::kFlightPlanDisplay, flightPlan);
  };
  // Without the flight plan shown only the active waypoint is left out.
  layers(false);
  draw(20.0);
  EXPECT_EQ(find(map::kListVor, "TRA")->routeMark(), map::kMarkRoute);
  EXPECT_EQ(find(map::kListVor, "KLO")->routeMark(), map::kMarkActive);
  EXPECT_TRUE(label("TRA"));
  EXPECT_FALSE(label("KLO"));
  EXPECT_EQ(inkNear(kKloten, 2), 0);
  // With it, every route waypoint; another window (the pan map) always counts as showing it.
  layers(true);
  draw(20.0);
  EXPECT_FALSE(label("TRA"));
  layers(false);
  draw(20.0, gfx::CTX_PAN, map::kNearbyPan);
  EXPECT_FALSE(label("TRA"));
  EXPECT_EQ(find(map::kListVor, "TRA", map::kNearbyPan)->routeMark(), map::kMarkRoute);

  // The destination: a VOR marks nothing more; an airport gets the destination mark.
  map::Navmap().summary.destination = db::WptRec{db::WPT_VOR, "TRA", 0, routeTra.lat, routeTra.lon};
  draw(20.0);
  for (uint32_t i = 0; i < map::MapNearbyCounts()[map::kListAirport]; ++i)
    EXPECT_EQ(map::MapNearbyRecords(0, map::kListAirport)[i].routeMark(), map::kMarkNone);
  const db::NrstEntry* airports = map::MapNearbyLists().list[map::kListAirport];
  const map::NearbyRecord* recs = map::MapNearbyRecords(0, map::kListAirport);
  uint32_t zurich = 0;
  while (std::strcmp(recs[zurich].ident, "LSZH") != 0) ++zurich;
  map::Navmap().summary.destination = db::WptRec{db::WPT_AIRPORT, "LSZH", 0, airports[zurich].lat,
                                                 airports[zurich].lon};
  draw(20.0);
  EXPECT_EQ(recs[zurich].routeMark(), map::kMarkDestination);

  // Without legs in the plan nothing is marked.
  const_cast<fp::NavPlan&>(map::NavmapPlan()).setLength(0);
  draw(20.0);
  EXPECT_EQ(find(map::kListVor, "KLO")->routeMark(), map::kMarkNone);
}

// The own map keeps its nearby layer between pictures; route marks set anew under the same lists
// and view draw it anew, as without the caches.
TEST_F(NearbyZurich, AKeptLayerIsDrawnAnewWhenTheRouteMarksChange) {
  map::NavmapViewSettings(1).display = map::MapFieldSet(0, map::kVorsDisplay, 1);
  draw(20.0);
  for (auto [w, ident] : {std::pair{&routeTra, "TRA"}, std::pair{&routeKlo, "KLO"}}) {
    const map::NearbyRecord* r = find(map::kListVor, ident);
    ASSERT_NE(r, nullptr);
    const db::NrstEntry& e = map::MapNearbyLists().list[map::kListVor][r - map::MapNearbyRecords(0, map::kListVor)];
    *w = map::RouteMarkWpt{e.lat, e.lon, db::WPT_VOR};
  }
  const uint32_t hits = map::MapNearbyLayerHits();
  draw(20.0);
  ASSERT_EQ(map::MapNearbyLayerHits(), hits + 1);
  ASSERT_TRUE(label("KLO"));
  // The plan gets legs: KLO is the active waypoint, left to the route drawing.
  const_cast<fp::NavPlan&>(map::NavmapPlan()).setLength(2);
  map::MapSetRouteMarkSource(routeTraKlo);
  draw(20.0);
  EXPECT_FALSE(label("KLO"));
  const std::vector<uint8_t> kept(ctx_.draw, ctx_.draw + kW * kH);
  gfx::SetDrawCaches(false);
  draw(20.0);
  gfx::SetDrawCaches(true);
  EXPECT_EQ(kept, std::vector<uint8_t>(ctx_.draw, ctx_.draw + kW * kH));
  EXPECT_EQ(map::MapNearbyLayerHits(), hits + 1);
}

// The kept layer is drawn anew, to the picture drawn without the caches, after each change of
// what it shows: the range, a layer switched on, a user waypoint stored near the centre (the
// unit's lists are then scanned anew) and a database change the scans were told of.
TEST_F(NearbyZurich, AKeptLayerIsDrawnAnewWhenWhatItShowsChanges) {
  uint32_t shown = map::MapFieldSet(0, map::kVorsDisplay, map::kLayerLabels);
  shown = map::MapFieldSet(shown, map::kUserWptsDisplay, map::kLayerLabels);
  map::NavmapViewSettings(1).display = shown;
  const Place user{"USRA", 47.40, 8.45};
  struct UsersBack {
    ~UsersBack() { db::UserDbReset(); }
  } usersBack;
  double range = 20.0;
  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<bool()> reached;
  };
  const Change changes[] = {
      {"the range", [&] { range = 25.0; }, [&] { return range_ == 25.0; }},
      {"the NDB layer switched on",
       [&] { map::NavmapViewSettings(1).display = map::MapFieldSet(shown, map::kNdbsDisplay, map::kLayerLabels); },
       [&] { return map::MapLayerStates(1).ndbs == map::kLayerLabels; }},
      {"a user waypoint stored",
       [&] {
         std::vector<uint8_t> record(db::kUserDbFileBytes, 0);
         uint8_t* rec = record.data();
         db::putU16(rec + db::kUwrClassAt, 0xFFFF);
         db::putU16(rec + db::kUwrTypeLenAt, db::recTypeLen(db::WPT_USER, db::kUwrLength));
         db::putU24(rec + db::kUwrLatAt, static_cast<uint32_t>(semis(user.lat)) >> 8);
         db::putU24(rec + db::kUwrLonAt, static_cast<uint32_t>(semis(user.lon)) >> 8);
         std::memset(rec + db::kUwrIdentAt, ' ', db::kUwrIdentBytes);
         std::memcpy(rec + db::kUwrIdentAt, user.ident, std::strlen(user.ident));
         db::putU16(rec + db::kUwrElevAt, 1 | 1000 << 1);
         std::memset(rec + db::kUwrCommentAt, ' ', db::kUwrCommentBytes);
         ASSERT_TRUE(db::UserDbLoadRecord(record.data()));
         map::InvalidateAirspaceLists();
       },
       [&] { return map::MapNearbyCounts()[map::kListUser] == 1 && inkNear(user, 3) > 3; }},
      {"the database", [] { map::InvalidateAirspaceLists(); }, [] { return true; }},
  };
  for (const Change& c : changes) {
    draw(range);
    const uint32_t hits = map::MapNearbyLayerHits();
    draw(range);
    ASSERT_EQ(map::MapNearbyLayerHits(), hits + 1) << c.what << ": kept while nothing changed";
    c.apply();
    draw(range);
    ASSERT_TRUE(c.reached()) << c.what;
    EXPECT_EQ(map::MapNearbyLayerHits(), hits + 1) << c.what << ": drawn anew";
    const std::vector<uint8_t> kept(ctx_.draw, ctx_.draw + kW * kH);
    gfx::SetDrawCaches(false);
    draw(range);
    gfx::SetDrawCaches(true);
    EXPECT_EQ(kept, std::vector<uint8_t>(ctx_.draw, ctx_.draw + kW * kH)) << c.what;
  }
}

// Every layer with its labels (airspaces too) from 2 to 300 nm, at Zurich, after a scan far
// away and back, north up and turned: the same pixels with the speed work (the boxes before the
// range tests, the records and airspace heads kept by key, the great circles' ends ordered by the
// bounds of their distances) as without it.
TEST_F(NearbyZurich, EveryLayerIsDrawnAsWithoutTheSpeedWork) {
  const Place far{"", 49.5, 10.5};
  int compared = 0;
  for (const Place& at : {kZurich, far, kZurich}) {
    for (double range : {2.0, 7.5, 20.0, 50.0, 120.0, 300.0}) {
      for (float rotation : {0.0f, 37.5f, 301.0f}) {
        draw(range, 0, map::kNearbyMapPage, at, rotation);
        ASSERT_GT(map::MapNearbyCounts()[map::kListVor], 0u) << "the scan found the VORs about " << at.lat;
        const std::vector<uint8_t> with(ctx_.draw, ctx_.draw + kW * kH);
        const uint32_t segments = map::MapAirspaceStats().segments;
        gfx::SetDrawCaches(false);
        draw(range, 0, map::kNearbyMapPage, at, rotation);
        gfx::SetDrawCaches(true);
        EXPECT_EQ(map::MapAirspaceStats().segments, segments) << at.lat << " at " << range << " nm, " << rotation;
        const std::vector<uint8_t> without(ctx_.draw, ctx_.draw + kW * kH);
        EXPECT_EQ(with, without) << at.lat << " at " << range << " nm, turned " << rotation;
        compared += std::count_if(with.begin(), with.end(), [](uint8_t c) { return c != kBackground; }) > 50;
      }
    }
  }
  EXPECT_GE(compared, 45) << "the pictures show what they compare";
}

TEST_F(NearbyZurich, DrawRecordsAreReadOnlyWhenAListChanges) {
  draw(20.0);
  const uint32_t builds = map::MapNearbyRecordBuilds();
  EXPECT_GT(builds, 0u);
  draw(20.0);
  draw(50.0);
  EXPECT_EQ(map::MapNearbyRecordBuilds(), builds);
  // 150 nm away the scan is new: the records follow it.
  draw(20.0, 0, map::kNearbyMapPage, Place{"", 49.5, 10.5});
  EXPECT_GT(map::MapNearbyRecordBuilds(), builds);
}

TEST_F(NearbyZurich, SymbolsAndLabelsAtTheWindowEdgesStayInside) {
  // A context just the size of the buffer: the sanitizers see every write beyond it.
  gfx::DrawContext small{};
  ASSERT_EQ(gfx::CtxAlloc(40, 30, &small), 1);
  small.flags = gfx::kCtxClip;
  std::memset(small.draw, 0, 40 * 30);
  map::NearbyRecord rec;
  rec.kind = gfx::NAV_VOR_DME;
  std::strcpy(rec.ident, "WWWWWWW");
  int drawn = 0;
  for (const gfx::PointF p : {gfx::PointF{0, 0}, gfx::PointF{39, 29}, gfx::PointF{-6, 15}, gfx::PointF{45, 15},
                              gfx::PointF{20, -8}, gfx::PointF{20, 36}, gfx::PointF{-100, -100}})
    drawn += map::MapDrawNearbySymbol(&small, p, true, rec);
  EXPECT_EQ(drawn, 6);  // all but the one wholly outside
  int ink = 0;
  for (int i = 0; i < 40 * 30; ++i) ink += small.draw[i] != 0;
  EXPECT_GT(ink, 50);
  gfx::CtxFree(&small);

  // The whole picture with the map centre at a corner of the window: every layer's symbols and
  // labels near the edges are cut there.
  std::memset(ctx_.draw, kBackground, kW * kH);
  {
    map::MapLockGuard lock;
    map::MapViewReset();
    map::MapSetViewport(2, 2, kR, kW, kH);
    map::MapSetScale(semis(kZurich.lat), 50.0, 0.0f);
    map::MapSetCenter(semis(kZurich.lat), semis(kZurich.lon));
    map::MapDrawNearby(&ctx_, 0, 50.0, 50.0, semis(kZurich.lat), semis(kZurich.lon), 0, 0, 1);
  }
  save("nearby_zurich_corner.png");
  EXPECT_GT(inkIn(0, 0, kW, kH, 253, 255), 100);
}

}  // namespace
