// The identifier entry field: dialling with the knobs, list scrolling, the cursor and the row
// selector, duplicates, user waypoints, seeds and results, and its drawing; on a hand-built
// database and on the sample database when the build has made it.
#include "ui/ident_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../database/test_image.h"
#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/userdb.h"
#include "driver/png_writer.h"
#include "graphics/context.h"
#include "graphics/palette.h"
#include "graphics/symbols.h"
#include "runtime/cdts.h"
#include "runtime/gps_data.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"
#include "runtime/util.h"

#include "../support/sample_db.h"
#include "support/test_output.h"
#include "ui/p_key.h"

namespace {

namespace fs = std::filesystem;
using dbtest::add16;
using dbtest::add32;
using dbtest::Bytes;
using namespace ui;

constexpr double kNmDeg = 1.0 / 60.0;

db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(deg * db::kSemicirclesPerDeg) & ~0xFF; }
std::string pad(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// A small database: six airports, three VORs (two named ZUE), an NDB ZUE, two intersections,
// and the categories Airport (identifier, two names), VOR, NDB (identifier, name), Intersection
// and All.
struct EntryImage {
  struct Rec {
    uint32_t key;
    uint16_t type;
    std::string ident, name1, name2;
  };
  dbtest::TestImage img;
  std::vector<Rec> recs;
  db::Semicircles zueLat = semis(47.0), zueFarLat = semis(47.0 + 0.25 * kNmDeg), zueLon = semis(8.0);

  void add(uint16_t type, const std::string& id, int idWidth, const Bytes& tail, const std::string& n1,
           const std::string& n2, db::Semicircles lat, db::Semicircles lon) {
    Bytes b;
    dbtest::addText(b, pad(id, static_cast<std::size_t>(idWidth)));
    b.insert(b.end(), tail.begin(), tail.end());
    Bytes r = dbtest::recHeader(type, static_cast<uint32_t>(b.size()) + db::kRecHeaderBytes, lat, lon);
    r.insert(r.end(), b.begin(), b.end());
    recs.push_back({img.add(r), type, id, n1, n2});
  }
  void airport(const std::string& id, const std::string& n1, const std::string& n2, double lat, double lon) {
    Bytes t;
    add32(t, 0);
    t.push_back(static_cast<uint8_t>(n1.size() | n2.size() << 4));
    dbtest::addText(t, n1 + n2);
    add(db::WPT_AIRPORT, id, 4, t, n1, n2, semis(lat), semis(lon));
  }
  void vor(const std::string& id, const std::string& name, db::Semicircles lat, db::Semicircles lon) {
    Bytes t;
    add16(t, 0x4000);  // a VORTAC
    add16(t, 0);
    add16(t, static_cast<uint16_t>(50 | name.size() << 12));
    dbtest::addText(t, name);
    add(db::WPT_VOR, id, 4, t, name, "", lat, lon);
  }
  Bytes list(uint16_t type, int field) {
    std::vector<const Rec*> m;
    for (const Rec& r : recs)
      if (type == db::WPT_ALL || r.type == type) m.push_back(&r);
    auto text = [&](const Rec* r) { return field == 0 ? pad(r->ident, 6) : pad(field == 1 ? r->name1 : r->name2, 16); };
    std::stable_sort(m.begin(), m.end(), [&](const Rec* a, const Rec* b) {
      return db::IdentCompare(text(a).c_str(), text(b).c_str(), field == 0 ? 6 : 16) < 0;
    });
    Bytes out;
    for (const Rec* r : m) add32(out, r->key);
    return out;
  }

  EntryImage() {
    airport("LSZH", "ZURICH", "KLOTEN", 47.46, 8.55);
    airport("LSZB", "BERN", "BELP", 46.91, 7.50);
    airport("LS1Z", "BASEL", "HELIPORT", 47.50, 7.60);
    airport("LSZ1", "ZURICH", "HELIPORT", 47.40, 8.50);
    airport("LSGG", "GENEVA", "COINTRIN", 46.24, 6.11);
    airport("LSZA", "LUGANO", "AGNO", 46.00, 8.91);
    vor("ZUE", "ZURICH FAR", zueFarLat, zueLon);
    vor("ZUE", "ZURICH EAST", zueLat, zueLon);
    vor("KLO", "KLOTEN", semis(47.45), semis(8.54));
    Bytes t;
    add16(t, 0);
    add16(t, static_cast<uint16_t>(250 | 6 << 12));
    dbtest::addText(t, "BEACON");
    add(db::WPT_NDB, "ZUE", 4, t, "BEACON", "", semis(47.1), semis(8.1));
    Bytes flags;
    add16(flags, 0);
    add(db::WPT_INTERSECTION, "ZUE12", 5, flags, "", "", semis(47.2), semis(8.2));
    add(db::WPT_INTERSECTION, "ABCDE", 5, flags, "", "", semis(47.3), semis(8.3));

    struct Cat {
      const char* name;
      uint8_t type;
      int fields;
    };
    const Cat cats[] = {{"Airport", 2, 3}, {"VOR", 3, 2}, {"NDB", 4, 2}, {"Intersection", 1, 1}, {"All", 16, 1}};
    Bytes sec;
    for (const Cat& c : cats) {
      Bytes name(db::kCategoryNameBytes, 0);
      std::memcpy(name.data(), c.name, std::strlen(c.name));
      sec.push_back(0);
      sec.insert(sec.end(), name.begin(), name.end());
      sec.push_back(1);
      sec.push_back(c.type);
      sec.push_back(static_cast<uint8_t>(c.fields));
      for (int f = 0; f < c.fields; ++f) {
        const Bytes l = list(c.type, f);
        add32(sec, static_cast<uint32_t>(l.size()));
        add32(sec, img.add(l));
      }
    }
    img.section(db::SEC_IDENT_INDEX, sec);
    img.finish();
  }
  db::WptRec rec(uint16_t type, const std::string& ident, const std::string& name1 = "") const {
    db::WptRec w;
    for (const Rec& r : recs)
      if (r.type == type && r.ident == ident && (name1.empty() || r.name1 == name1)) db::GetWaypoint(&w, r.key);
    return w;
  }
};

// User waypoints in slots 0, 1, ... (in memory; runway length in feet).
struct User {
  const char* ident;
  double lat, lon;
  int runwayFt;
};
void loadUsers(const std::vector<User>& users) {
  std::vector<uint8_t> table(db::kUserDbFileBytes, 0);
  for (std::size_t i = 0; i < users.size(); ++i) {
    uint8_t* r = table.data() + i * db::kUserWptRecBytes;
    const Bytes h = dbtest::recHeader(db::WPT_USER, db::kUwrLength, semis(users[i].lat), semis(users[i].lon), 0xFFFF);
    std::memcpy(r, h.data(), h.size());
    std::memcpy(r + db::kUwrIdentAt, pad(users[i].ident, 5).data(), 5);
    db::putU16(r + db::kUwrElevAt, 1000 * 2 | 1);
    db::putU16(r + db::kUwrFreqAt, 200);
    db::putU16(r + db::kUwrRunwayAt, static_cast<uint16_t>(users[i].runwayFt << 2));
    std::memset(r + db::kUwrCommentAt, ' ', db::kUwrCommentBytes);
  }
  ASSERT_TRUE(db::UserDbLoadRecord(table.data()));
}

std::string ident() {
  db::WptRec w;
  EnterWptResult(&w);
  return std::string(w.ident);
}
std::string line(int r) { return EnterWptLine(r); }
const db::WptEntryState& state() { return db::WptEntry(); }

// Common parts of the fixtures: the GPS data publisher, the page's context, the field.
class EntryBase : public ::testing::Test {
 protected:
  void startUp() {
    rt::CommonDataInit();
    ASSERT_EQ(rt::ShareCommonData(rt::CD_GPS, gps_.b, gpsStore_.b, sizeof gps_, 0), 1);
    EnterWptReset();
    EnterWptInit();
    ASSERT_EQ(gfx::CtxAlloc(220, 217, &ctx_), 1);
  }
  void tearDown() {
    if (ctx_.draw) gfx::CtxFree(&ctx_);
    EnterWptReset();
    db::UserDbReset();
    rt::SysModeReset();
  }
  // The aircraft position, taken by the field when it starts.
  void aircraftAt(db::Semicircles lat, db::Semicircles lon) {
    gps_.setI32(rt::GpsData::kLat, lat);
    gps_.setI32(rt::GpsData::kLon, lon);
    rt::UpdateCommonData(rt::CD_GPS);
  }
  void start(const db::WptRec& seed) { EnterWptStart(&ctx_, &seed, 1); }
  void keys(std::initializer_list<uint32_t> ks) {
    for (uint32_t k : ks) EnterWptKey(k);
  }
  // Writes the context as a PNG to look at.
  void savePng(const char* name) {
    const fs::path dir = testsupport::TestOutputDir("navsim-ui");
    EXPECT_EQ(sim::writeIndexedPng(dir / name, ctx_.draw, ctx_.width, ctx_.height, gfx::Palette()), "");
  }
  int inkIn(int x0, int y0, int x1, int y1, uint8_t colour) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += ctx_.draw[y * ctx_.width + x] == colour;
    return n;
  }

  rt::GpsData gps_ = {};
  rt::GpsData gpsStore_ = {};
  gfx::DrawContext ctx_{};
};

class IdentEntry : public EntryBase {
 protected:
  static void SetUpTestSuite() { image = new EntryImage; }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    rt::dbMapReset();
    rt::dbSetFile(fs::path(::testing::TempDir()) / "no-such-database.bin");
    rt::findDatabase();  // the user waypoint block
    dbtest::load(image->img.bytes);
    ASSERT_EQ(db::DatabaseValid(), 1u);
    db::UserDbReset();
    startUp();
    aircraftAt(semis(47.0), semis(8.0));
  }
  void TearDown() override {
    tearDown();
    db::dbReset();
    rt::dbMapReset();
    rt::dbSetFile({});
  }
  static EntryImage* image;
  const EntryImage& img() const { return *image; }
};
EntryImage* IdentEntry::image = nullptr;

// ---------------------------------------------------------------- dialling

TEST_F(IdentEntry, DiallingSkipsCharactersThatLeadNowhereAndWraps) {
  start(img().rec(2, "LSGG"));
  ASSERT_EQ(ident(), "LSGG  ");
  keys({ui::KEY_LARGE_CW, ui::KEY_LARGE_CW});  // the cursor on the third character
  struct Step {
    uint32_t key;
    const char* expect;
  };
  const Step steps[] = {
      {ui::KEY_SMALL_CW, "LSZA"},   // H to Y lead nowhere
      {ui::KEY_SMALL_CW, "LS1Z"},   // digits after letters
      {ui::KEY_SMALL_CW, "LSGG"},   // round the end of the alphabet
      {ui::KEY_SMALL_CCW, "LS1Z"},
      {ui::KEY_SMALL_CCW, "LSZA"},
      {ui::KEY_LARGE_CW, "LSZA"},     // the fourth character
      {ui::KEY_SMALL_CW, "LSZB"},
      {ui::KEY_SMALL_CW5, "LSZH"},  // six places on (to G), then the next that leads somewhere
      {ui::KEY_SMALL_CW, "LSZ1"},
      {ui::KEY_SMALL_CW, "LSZA"},
      {ui::KEY_SMALL_CCW5, "LSZ1"},     // six places back round the start, then on to '1'
      {ui::KEY_SMALL_CCW, "LSZH"},
  };
  for (const Step& s : steps) {
    EnterWptKey(s.key);
    EXPECT_EQ(ident(), pad(s.expect, 6)) << "after key " << s.key;
  }
  // The names follow the identifier.
  EXPECT_EQ(line(1), pad("ZURICH", 16));
  EXPECT_EQ(line(2), pad("KLOTEN", 16));
}

TEST_F(IdentEntry, ListModeScrollsTheSortedListOfTheField) {
  start(img().rec(2, "LSZA"));
  EnterWptKey(ui::KEY_CRSR);
  EXPECT_EQ(state().listMode, 1u);
  struct Step {
    uint32_t key;
    const char* expect;
  };
  // Airports by identifier: LSGG LSZA LSZB LSZH LSZ1 LS1Z.
  const Step steps[] = {
      {ui::KEY_SMALL_CW, "LSZB"},  {ui::KEY_SMALL_CW5, "LSGG"},  // past the end: the first
      {ui::KEY_SMALL_CCW, "LS1Z"},     {ui::KEY_SMALL_CCW5, "LS1Z"},     // before the first: the last
      {ui::KEY_SMALL_CCW, "LSZ1"},
      // The first-name field: BASEL BERN GENEVA LUGANO ZURICH(LSZH) ZURICH(LSZ1).
      {ui::KEY_LARGE_CW, "LSZ1"},    {ui::KEY_SMALL_CCW, "LSZH"},      {ui::KEY_SMALL_CCW, "LSZA"},
      {ui::KEY_SMALL_CW5, "LS1Z"},
  };
  for (const Step& s : steps) {
    EnterWptKey(s.key);
    EXPECT_EQ(ident(), pad(s.expect, 6)) << "after key " << s.key;
  }
  // The identifier field's selection followed the name field: back in character entry on the
  // identifier, dialling goes on from LS1Z.
  keys({ui::KEY_CRSR, ui::KEY_LARGE_CCW});
  EXPECT_EQ(state().field, 0);
  EXPECT_EQ(state().cursor, 3);
  EXPECT_EQ(db::WptSlotRecord(state().rows[0].fields[0].selected), img().rec(2, "LS1Z").key);
}

TEST_F(IdentEntry, OfEqualIdentifiersTheNearestIsShownWithDup) {
  struct Case {
    double aircraftNorthNm;  // of the near ZUE
    const char* expectName;
  };
  for (const Case& c : {Case{0.0, "ZURICH EAST"}, Case{0.3, "ZURICH FAR"}}) {
    aircraftAt(semis(47.0 + c.aircraftNorthNm * kNmDeg), img().zueLon);
    start(img().rec(3, "KLO"));
    EXPECT_EQ(line(3).substr(12, 3), "   ");
    EnterWptKey(ui::KEY_SMALL_CW);  // K -> Z: ZUE
    db::WptRec w;
    EnterWptResult(&w);
    EXPECT_EQ(w.key, img().rec(3, "ZUE", c.expectName).key) << c.expectName;
    EXPECT_EQ(line(1), pad(c.expectName, 16));
    EXPECT_EQ(line(3).substr(12, 3), "dup");
    EXPECT_EQ(line(0).substr(9, 3), "VOR");
  }
}

TEST_F(IdentEntry, TheCombinedRowOffersEqualIdentifiersOfEveryType) {
  start(img().rec(3, "ZUE", "ZURICH EAST"));
  // Row selector, three rows on: All.
  keys({ui::KEY_LARGE_CCW});
  ASSERT_EQ(state().field, -1);
  keys({ui::KEY_SMALL_CW, ui::KEY_SMALL_CW, ui::KEY_SMALL_CW});
  ASSERT_EQ(state().allList, 1u);
  EXPECT_EQ(line(0).substr(9, 3), "ALL");
  // Back to the identifier, dial ZUE, then list the run.
  keys({ui::KEY_LARGE_CW});
  while (ident()[0] != 'Z') EnterWptKey(ui::KEY_SMALL_CW);
  keys({ui::KEY_LARGE_CW, ui::KEY_LARGE_CW});
  while (ident().substr(0, 3) != "ZUE") EnterWptKey(ui::KEY_SMALL_CW);
  EXPECT_EQ(line(3).substr(12, 3), "dup");
  db::WptRec w;
  EnterWptResult(&w);
  EXPECT_EQ(w.key, img().rec(3, "ZUE", "ZURICH EAST").key);  // the nearest of the run
  // Scrolling the combined list: the other VOR before, the NDB and ZUE12 after.
  EnterWptKey(ui::KEY_CRSR);
  struct Step {
    uint32_t key;
    uint16_t type;
    const char* ident;
  };
  const Step steps[] = {{ui::KEY_SMALL_CCW, 3, "ZUE"},
                        {ui::KEY_SMALL_CW, 3, "ZUE"},
                        {ui::KEY_SMALL_CW, 4, "ZUE"},
                        {ui::KEY_SMALL_CW, 1, "ZUE12"}};
  for (const Step& s : steps) {
    EnterWptKey(s.key);
    EnterWptResult(&w);
    EXPECT_EQ(w.type, s.type);
    EXPECT_EQ(std::string(w.ident), pad(s.ident, 6));
    EXPECT_EQ(line(3).substr(12, 3), s.type == 1 ? "   " : "dup") << s.ident;
  }
  EXPECT_EQ(line(0).substr(9, 3), "ALL");
}

// ---------------------------------------------------------------- cursor and rows

TEST_F(IdentEntry, TheCursorCrossesTheFieldsAndTheRowSelector) {
  start(img().rec(2, "LSZH"));
  struct Step {
    uint32_t key;
    int field, cursor;
  };
  const Step steps[] = {
      {ui::KEY_LARGE_CW, 0, 1},       {ui::KEY_LARGE_CW5, 0, 2}, {ui::KEY_LARGE_CW, 0, 3},
      {ui::KEY_LARGE_CW, 1, 0},       // past the identifier's four characters
      {ui::KEY_LARGE_CCW, 0, 3},        {ui::KEY_CRSR, 0, 3},       // list mode: whole fields
      {ui::KEY_LARGE_CW, 1, 0},       {ui::KEY_LARGE_CW, 2, 0},      {ui::KEY_LARGE_CW, -1, 0},
      {ui::KEY_LARGE_CCW, 2, 15},       // from the row selector to the last character of the last field
      {ui::KEY_CRSR, 2, 15},       {ui::KEY_LARGE_CCW5, 2, 14},
      {ui::KEY_LARGE_CW, 2, 15},      {ui::KEY_LARGE_CW, -1, 0},     {ui::KEY_LARGE_CW, 0, 0},
      {ui::KEY_LARGE_CCW, -1, 0},
  };
  for (const Step& s : steps) {
    EnterWptKey(s.key);
    EXPECT_EQ(state().field, s.field) << "after key " << s.key;
    EXPECT_EQ(state().cursor, s.cursor) << "after key " << s.key;
  }
}

TEST_F(IdentEntry, TheRowSelectorCyclesTheActiveRows) {
  start(img().rec(2, "LSZH"));
  keys({ui::KEY_LARGE_CCW});
  ASSERT_EQ(state().field, -1);
  std::vector<std::string> labels;
  for (int i = 0; i < 6; ++i) {
    EnterWptKey(ui::KEY_SMALL_CW);
    labels.push_back(line(0).substr(9));
  }
  // No user waypoints: no user row. Each row shows its selected record.
  EXPECT_EQ(labels, (std::vector<std::string>{"VOR    ", "NDB    ", "Interse", "ALL    ", "Airport", "VOR    "}));
  EXPECT_EQ(ident(), "KLO   ");  // the first VOR
  EnterWptKey(ui::KEY_SMALL_CCW);
  EXPECT_EQ(ident(), "LSZH  ");  // the airport row kept its selection
  loadUsers({{"HOME", 46.5, 7.5, 0}});
  EnterWptKey(ui::KEY_SMALL_CCW);
  EXPECT_EQ(line(0).substr(9), "userUSE");
  EXPECT_EQ(ident(), "#HOME ");
}

TEST_F(IdentEntry, OnTheUserRowTheCursorNeverStandsOnTheHash) {
  loadUsers({{"ABC", 46.5, 7.5, 1000}, {"ABD", 46.6, 7.6, 0}, {"XYZ", 46.7, 7.7, 0}});
  db::WptRec home;
  db::GetWaypoint(&home, db::UserSlotKey(0));
  start(home);
  EXPECT_EQ(ident(), "#ABC  ");
  EXPECT_EQ(state().cursor, 1);
  EnterWptKey(ui::KEY_SMALL_CW);  // 'A' -> 'X'
  EXPECT_EQ(ident(), "#XYZ  ");
  keys({ui::KEY_SMALL_CCW, ui::KEY_LARGE_CW, ui::KEY_LARGE_CW, ui::KEY_SMALL_CW});
  EXPECT_EQ(ident(), "#ABD  ");
  keys({ui::KEY_LARGE_CCW, ui::KEY_LARGE_CCW});
  EXPECT_EQ(state().cursor, 1);
  EnterWptKey(ui::KEY_LARGE_CCW);  // not onto the '#': the row selector
  EXPECT_EQ(state().field, -1);
  EnterWptKey(ui::KEY_LARGE_CW);
  EXPECT_EQ(state().field, 0);
  EXPECT_EQ(state().cursor, 1);
  keys({ui::KEY_LARGE_CCW, ui::KEY_LARGE_CCW});  // round to the last character
  EXPECT_EQ(state().cursor, 5);
}

TEST_F(IdentEntry, FromTheCombinedRowAHashDialsTheUserWaypoints) {
  loadUsers({{"ABC", 46.5, 7.5, 0}});
  start(img().rec(1, "ABCDE"));
  keys({ui::KEY_LARGE_CCW, ui::KEY_SMALL_CW});  // row selector: Intersection -> All
  ASSERT_EQ(state().allList, 1u);
  keys({ui::KEY_LARGE_CW});
  EXPECT_EQ(state().cursor, 0);  // the combined row starts on the first character
  while (ident()[0] != '#') EnterWptKey(ui::KEY_SMALL_CCW);
  EXPECT_EQ(ident(), "#ABC  ");
  EXPECT_EQ(line(0).substr(9, 3), "ALL");
  EXPECT_EQ(state().rows[state().row].type, db::WPT_USER);
  // The row selector goes on from the combined row.
  keys({ui::KEY_LARGE_CCW, ui::KEY_SMALL_CW});
  EXPECT_EQ(state().allList, 0u);
  EXPECT_EQ(line(0).substr(9, 7), "userUSE");
}

// ---------------------------------------------------------------- seeds, results, keys

TEST_F(IdentEntry, ASeedIsShownAndAnUnknownSeedLeavesTheSelection) {
  const db::WptRec seed = img().rec(2, "LSZB");
  start(seed);
  db::WptRec w;
  EnterWptResult(&w);
  EXPECT_EQ(w.type, seed.type);
  EXPECT_STREQ(w.ident, seed.ident);
  EXPECT_EQ(w.key, seed.key);
  EXPECT_EQ(w.lat, seed.lat);
  EXPECT_EQ(w.lon, seed.lon);
  EXPECT_EQ(state().field, 0);
  EXPECT_EQ(state().listMode, 0u);
  // A seed 1 nm off its record: not found, LSZB stays.
  db::WptRec off = img().rec(2, "LSZH");
  off.lat += semis(kNmDeg);
  EnterWptByValue(off);
  EXPECT_EQ(ident(), "LSZB  ");
  // Within 0.0823 nm: found, and shown at the record's own position.
  off = img().rec(2, "LSZH");
  off.lat += semis(0.05 * kNmDeg);
  EnterWptByValue(off);
  EnterWptResult(&w);
  EXPECT_EQ(w.key, img().rec(2, "LSZH").key);
  EXPECT_EQ(w.lat, img().rec(2, "LSZH").lat);
  // Starting again without a seed shows the current selection.
  keys({ui::KEY_CRSR, ui::KEY_SMALL_CW});
  EnterWptStart(&ctx_, nullptr, 0);
  EXPECT_EQ(ident(), "LSZ1  ");
  EXPECT_EQ(state().listMode, 0u);
}

TEST_F(IdentEntry, AnUnknownKeyIsTracedAndIgnored) {
  start(img().rec(2, "LSZH"));
  keys({ui::KEY_LARGE_CW});
  const int traces = rt::dbgTraceCount();
  const std::vector<uint8_t> before(ctx_.draw, ctx_.draw + 220 * 217);
  for (uint32_t k : {28u, 144u, 153u}) EnterWptKey(k);
  EXPECT_EQ(rt::dbgTraceCount(), traces + 3);
  EXPECT_EQ(state().cursor, 1);
  EXPECT_EQ(ident(), "LSZH  ");
  EXPECT_EQ(std::vector<uint8_t>(ctx_.draw, ctx_.draw + 220 * 217), before);
}

// ---------------------------------------------------------------- drawing

TEST_F(IdentEntry, TheFieldIsDrawnLineByLineWithSymbolAndCursor) {
  rt::fsSetDirectories(fs::path(::testing::TempDir()) / "ident-entry-drive", testsupport::dataDirectory());  // the symbol files

  gfx::SymbolsReset();
  start(img().rec(2, "LSZH"));
  EXPECT_EQ(line(0), "LSZH     Airport");
  EXPECT_EQ(line(1), pad("ZURICH", 16));
  EXPECT_EQ(line(4), pad("POSITION", 16));
  char lat[db::kLatLonFieldSize], lon[db::kLatLonFieldSize];
  db::LatLonToText(img().rec(2, "LSZH").lat, img().rec(2, "LSZH").lon, lat, lon);
  EXPECT_EQ(line(5), pad(lat, 16));
  EXPECT_EQ(line(6), pad(lon, 16));
  savePng("ident_entry_airport.png");
  // The cursor: an inverse box on the first character (line 0 at y 27): no background left in
  // its cell, while the third character's cell is mostly background.
  EXPECT_EQ(inkIn(5, 28, 11, 38, 3), 0);
  EXPECT_GT(inkIn(25, 28, 31, 38, 3), 30);
  // Text ink on every line, the background colour elsewhere.
  for (int r : {0, 1, 2, 4, 5, 6}) EXPECT_GT(220 * 23 - inkIn(0, (r + 1) * 23 + 4, 220, (r + 2) * 23 + 4, 3), 0) << r;
  EXPECT_GT(inkIn(0, 0, 220, 217, 3), 220 * 217 / 2);
  // List mode on the name field: the whole name inverse.
  keys({ui::KEY_CRSR, ui::KEY_LARGE_CW});
  EXPECT_GT(inkIn(60, 50, 64, 60, 7), 0);
  savePng("ident_entry_list.png");
  // Row selector: the label inverse.
  keys({ui::KEY_LARGE_CW, ui::KEY_LARGE_CW});
  ASSERT_EQ(state().field, -1);
  EXPECT_GT(inkIn(94, 27, 160, 40, 7), 150);
  rt::fsSetDirectories({}, {});
  gfx::SymbolsReset();
}

// The heading of line 4 ("POSITION", font 1) is drawn one character per 10-pixel step from x 4,
// 6 pixels below the line (y 125): each glyph sits in the middle of its step, so that the narrow
// "I"s do not open gaps in the word.
TEST_F(IdentEntry, TheHeadingIsCentredStepByStep) {
  start(img().rec(2, "LSZH"));
  const int top = 5 * 23 + 4 + 6, bottom = top + 12;
  for (int i = 0; i < 8; ++i) {
    const int cell = 4 + 10 * i;
    int lo = -1, hi = -1;
    for (int x = cell; x < cell + 10; ++x)
      for (int y = top; y < bottom; ++y) {
        const uint8_t c = ctx_.draw[y * ctx_.width + x];
        if (c == 38 || c == 39) {  // the shades of the heading colour that show
          if (lo < 0 || x < lo) lo = x;
          hi = std::max(hi, x);
        }
      }
    SCOPED_TRACE(std::string(1, "POSITION"[i]));
    ASSERT_GE(lo, 0);
    EXPECT_LE(std::abs((lo - cell) - (cell + 9 - hi)), 1);
  }
}

TEST_F(IdentEntry, AUserWaypointShowsItsRunwayLengthInTheAltitudeUnit) {
  loadUsers({{"STRIP", 46.5, 7.5, 2000}});
  db::WptRec w;
  db::GetWaypoint(&w, db::UserSlotKey(0));
  start(w);
  EXPECT_EQ(line(0), "#STRIP   userUSE");
  EXPECT_EQ(line(1).substr(11), "Rwlen");
  EXPECT_EQ(line(2).substr(9), " 2000ft");
  EXPECT_EQ(line(3), std::string(16, ' '));
  savePng("ident_entry_user.png");
  rt::SysModeType sys{};
  rt::SysModeInit(&sys);
  sys.altitude_units = 1;
  EnterWptDraw();
  EXPECT_EQ(line(2).substr(10), "  610m");  // 2000 x 0.3048 = 609.6
}

// ---------------------------------------------------------------- nothing to show

class IdentEntryEmpty : public EntryBase {
 protected:
  void SetUp() override {
    rt::dbMapReset();
    rt::dbSetFile(fs::path(::testing::TempDir()) / "no-such-database.bin");
    rt::findDatabase();
    dbtest::load({});  // no database: only the (empty) user category
    db::UserDbReset();
    std::vector<uint8_t> freeTable(db::kUserDbFileBytes, 0);
    ASSERT_TRUE(db::UserDbLoadRecord(freeTable.data()));
    startUp();
  }
  void TearDown() override {
    tearDown();
    db::dbReset();
    rt::dbMapReset();
    rt::dbSetFile({});
  }
};

TEST_F(IdentEntryEmpty, WithNothingToShowTheDefaultUserWaypointIsMade) {
  ASSERT_EQ(db::WptEntry().rowsActive, 0);
  EnterWptStart(&ctx_, nullptr, 0);
  db::WptRec w;
  EnterWptResult(&w);
  EXPECT_EQ(w.type, db::WPT_USER);
  EXPECT_STREQ(w.ident, "#ZUL  ");
  EXPECT_EQ(w.key, db::UserSlotKey(0));
  EXPECT_NEAR(w.lat * db::kDegPerSemicircle, 47.4582, 0.01);
  EXPECT_EQ(db::UserDbCount(), 1u);
  EXPECT_EQ(db::WptEntry().rowsActive, 1);
  EXPECT_EQ(state().cursor, 1);
  // Starting again finds it; no second one is made.
  EnterWptStart(&ctx_, &w, 1);
  EXPECT_EQ(db::UserDbCount(), 1u);
  EXPECT_EQ(ident(), "#ZUL  ");
}

// ---------------------------------------------------------------- the sample database

class IdentEntrySample : public EntryBase {
 protected:
  void SetUp() override {
    const fs::path file = testsupport::sampleDatabase();
    if (file.empty()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    data_ = testsupport::dataDirectory();
    rt::osReset();
    ASSERT_NO_FATAL_FAILURE(testsupport::openDatabase(file));
    rt::fsSetDirectories(fs::path(::testing::TempDir()) / "ident-entry-drive", data_);
    gfx::SymbolsReset();
    startUp();
    aircraftAt(semis(47.45), semis(8.55));
  }
  void TearDown() override {
    if (data_.empty()) return;
    tearDown();
    rt::fsSetDirectories({}, {});
    gfx::SymbolsReset();
    testsupport::closeDatabase();
  }
  fs::path data_;
};

TEST_F(IdentEntrySample, DiallingLszCompletesToTheSwissAirportsInOrder) {
  EnterWptStart(&ctx_, nullptr, 0);  // the first airport
  ASSERT_EQ(state().rows[state().row].type, db::WPT_AIRPORT);
  for (char c : std::string("LSZ")) {
    for (int i = 0; i < kEnterWptAlphabetSize && ident()[static_cast<std::size_t>(state().cursor)] != c; ++i)
      EnterWptKey(ui::KEY_SMALL_CW);
    ASSERT_EQ(ident()[static_cast<std::size_t>(state().cursor)], c) << ident();
    EnterWptKey(ui::KEY_LARGE_CW);
  }
  // The airports of the index that start with LSZ, in its order.
  uint8_t row = 0;
  db::DbKey slot = 0;
  ASSERT_EQ(db::IdentSearchIndex(db::WPT_AIRPORT, "LSZ", 3, 0, &row, &slot), 1);
  const db::WptIndexField& f = state().rows[row].fields[0];
  std::vector<std::string> expect;
  for (db::DbKey s = slot; s < f.index + f.indexBytes; s += 4) {
    const db::DbKey k = db::WptSlotRecord(s);
    char id[7];
    db::GetWptIdent(&k, id);
    if (std::string(id).rfind("LSZ", 0) != 0) break;
    if (expect.empty() || expect.back() != id) expect.push_back(id);
  }
  ASSERT_GE(expect.size(), 3u);
  EXPECT_EQ(ident(), expect.front());  // dialled "LSZ" completes to the first of them
  // The fourth character walks through them, and round to the first.
  std::vector<std::string> walked{ident()};
  for (std::size_t i = 0; i < expect.size(); ++i) {
    EnterWptKey(ui::KEY_SMALL_CW);
    walked.push_back(ident());
  }
  expect.push_back(expect.front());
  EXPECT_EQ(walked, expect);

  while (ident() != "LSZH  ") EnterWptKey(ui::KEY_SMALL_CW);
  EXPECT_EQ(line(0).substr(0, 4), "LSZH");
  EXPECT_NE(line(1), std::string(16, ' '));
  savePng("ident_entry_sample_lszh.png");
}

}  // namespace
