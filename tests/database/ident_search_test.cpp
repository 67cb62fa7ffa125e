// Identifier search and matching: on a hand-built index with duplicates, names and user
// waypoints, and on the sample database when the build has made it.
#include "database/ident_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/test_image.h"
#include "database/userdb.h"
#include "runtime/port/db_map.h"
#include "runtime/util.h"

#include "../support/sample_db.h"

namespace {

using dbtest::add16;
using dbtest::add32;
using dbtest::Bytes;

constexpr double kNmDeg = 1.0 / 60.0;  // degrees of latitude per nautical mile

db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(deg * db::kSemicirclesPerDeg) & ~0xFF; }

std::string pad(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// A database of a few airports, VORs, NDBs and intersections with the five search categories.
struct SearchImage {
  struct Rec {
    uint32_t key;
    uint16_t type;
    std::string ident, name1, name2;
  };
  dbtest::TestImage img;
  std::vector<Rec> recs;
  // Positions of the two VORs "ZUE" (the far one is added first, so it comes first in the list)
  // and of a third one that is in no list but whose key lies just after the VOR identifier list.
  db::Semicircles zueLat = semis(47.0), zueLon = semis(8.0);
  db::Semicircles zueFarLat = semis(47.0 + 0.25 * kNmDeg);
  db::Semicircles decoyLat = semis(46.0);
  uint32_t decoy = 0;

  uint32_t record(uint16_t type, const Bytes& body, db::Semicircles lat, db::Semicircles lon) {
    Bytes r = dbtest::recHeader(type, static_cast<uint32_t>(body.size()) + db::kRecHeaderBytes, lat, lon);
    r.insert(r.end(), body.begin(), body.end());
    return img.add(r);
  }
  void airport(const std::string& id, const std::string& n1, const std::string& n2, double lat, double lon) {
    Bytes b;
    dbtest::addText(b, pad(id, 4));
    add32(b, 0);
    b.push_back(static_cast<uint8_t>(n1.size() | n2.size() << 4));
    dbtest::addText(b, n1);
    dbtest::addText(b, n2);
    recs.push_back({record(db::WPT_AIRPORT, b, semis(lat), semis(lon)), db::WPT_AIRPORT, id, n1, n2});
  }
  uint32_t vor(const std::string& id, const std::string& name, db::Semicircles lat, db::Semicircles lon) {
    Bytes b;
    dbtest::addText(b, pad(id, 4));
    add16(b, 0x2000);
    add16(b, 0);
    add16(b, static_cast<uint16_t>(50 | name.size() << 12));
    dbtest::addText(b, name);
    return record(db::WPT_VOR, b, lat, lon);
  }
  void ndb(const std::string& id, const std::string& name, double lat, double lon) {
    Bytes b;
    dbtest::addText(b, pad(id, 4));
    add16(b, 0);
    add16(b, static_cast<uint16_t>(250 | name.size() << 12));
    dbtest::addText(b, name);
    recs.push_back({record(db::WPT_NDB, b, semis(lat), semis(lon)), db::WPT_NDB, id, name, ""});
  }
  void inter(const std::string& id, double lat, double lon) {
    Bytes b;
    dbtest::addText(b, pad(id, 5));
    add16(b, 0);
    recs.push_back({record(db::WPT_INTERSECTION, b, semis(lat), semis(lon)), db::WPT_INTERSECTION, id, "", ""});
  }
  // The keys of the records of a type (all four for 16) sorted by field text, as a list.
  Bytes list(uint16_t type, int field) {
    std::vector<const Rec*> members;
    for (const Rec& r : recs)
      if (type == db::WPT_ALL ? r.type != 0 : r.type == type) members.push_back(&r);
    auto text = [&](const Rec* r) {
      return field == 0 ? pad(r->ident, 6) : field == 1 ? pad(r->name1, 16) : pad(r->name2, 16);
    };
    std::stable_sort(members.begin(), members.end(), [&](const Rec* a, const Rec* b) {
      return db::IdentCompare(text(a).c_str(), text(b).c_str(), field == 0 ? 6 : 16) < 0;
    });
    Bytes out;
    for (const Rec* r : members) add32(out, r->key);
    return out;
  }

  SearchImage() {
    airport("LSZH", "ZURICH", "KLOTEN", 47.46, 8.55);
    airport("LSZB", "BERN", "BELP", 46.91, 7.50);
    airport("LS1Z", "BASEL", "HELIPORT", 47.50, 7.60);
    airport("LSZ1", "ZURICH", "HELIPORT", 47.40, 8.50);
    airport("LSGG", "GENEVA", "", 46.24, 6.11);
    airport("LSZA", "LUGANO", "AGNO", 46.00, 8.91);
    recs.push_back({vor("ZUE", "ZURICH FAR", zueFarLat, zueLon), db::WPT_VOR, "ZUE", "ZURICH FAR", ""});
    recs.push_back({vor("ZUE", "ZURICH EAST", zueLat, zueLon), db::WPT_VOR, "ZUE", "ZURICH EAST", ""});
    recs.push_back({vor("KLO", "KLOTEN", semis(47.45), semis(8.54)), db::WPT_VOR, "KLO", "KLOTEN", ""});
    decoy = vor("ZUE", "DECOY", decoyLat, zueLon);
    ndb("ZUE", "ZUE BEACON", 47.1, 8.1);
    inter("ZUE12", 47.2, 8.2);
    inter("ABCDE", 47.3, 8.3);

    struct Cat {
      const char* name;
      uint8_t type;
      int fields;
    };
    const Cat cats[] = {{"Airport", 2, 3}, {"VOR", 3, 2}, {"NDB", 4, 2}, {"Intersection", 1, 1}, {"All", 16, 1}};
    Bytes sec;
    for (const Cat& c : cats) {
      sec.push_back(0);
      Bytes name(db::kCategoryNameBytes, 0);
      std::memcpy(name.data(), c.name, std::strlen(c.name));
      sec.insert(sec.end(), name.begin(), name.end());
      sec.push_back(1);
      sec.push_back(c.type);
      sec.push_back(static_cast<uint8_t>(c.fields));
      for (int f = 0; f < c.fields; ++f) {
        const Bytes l = list(c.type, f);
        const uint32_t key = img.add(l);
        // The decoy's key lies just after the VOR identifier list.
        if (c.type == db::WPT_VOR && f == 0) {
          Bytes d;
          add32(d, decoy);
          img.add(d);
        }
        add32(sec, static_cast<uint32_t>(l.size()));
        add32(sec, key);
      }
    }
    img.section(db::SEC_IDENT_INDEX, sec);
    img.finish();
  }

  uint32_t key(uint16_t type, const std::string& ident, const std::string& name1 = "") const {
    for (const Rec& r : recs)
      if (r.type == type && r.ident == ident && (name1.empty() || r.name1 == name1)) return r.key;
    return 0;
  }
};

// A user waypoint of the table.
struct User {
  const char* ident;
  double lat, lon;
};

// Loads user waypoints into slots 0, 1, ... of the user table (in memory, no file).
void loadUsers(const std::vector<User>& users) {
  std::vector<uint8_t> table(db::kUserDbFileBytes, 0);
  for (std::size_t i = 0; i < users.size(); ++i) {
    uint8_t* r = table.data() + i * db::kUserWptRecBytes;
    const Bytes h = dbtest::recHeader(db::WPT_USER, db::kUwrLength, semis(users[i].lat), semis(users[i].lon), 0xFFFF);
    std::memcpy(r, h.data(), h.size());
    const std::string id = pad(users[i].ident, 5);
    std::memcpy(r + db::kUwrIdentAt, id.data(), 5);
    db::putU16(r + db::kUwrElevAt, static_cast<uint16_t>(1000 * 2 | 1));
    db::putU16(r + db::kUwrFreqAt, 200);
    std::memset(r + db::kUwrCommentAt, ' ', db::kUwrCommentBytes);
  }
  ASSERT_TRUE(db::UserDbLoadRecord(table.data()));
}

// The record in a slot, and its identifier.
std::string identAt(db::DbKey slot) {
  const db::DbKey key = db::WptSlotRecord(slot);
  char id[7] = {};
  db::GetWptIdent(&key, id);
  return id;
}

int rowOfType(uint8_t type) {
  const db::WptEntryState& s = db::WptEntry();
  for (int i = 0; i < s.rowsActive; ++i)
    if (s.rows[i].type == type) return i;
  return -1;
}

class IdentSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image = new SearchImage; }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    // No database file: only the user waypoint block is made; the image is the hand-built one.
    rt::dbMapReset();
    rt::dbSetFile(std::filesystem::path(::testing::TempDir()) / "no-such-database.bin");
    rt::findDatabase();
    dbtest::load(image->img.bytes);
    ASSERT_EQ(db::DatabaseValid(), 1u);
    db::UserDbReset();
    db::WptEntryReset();
  }
  void TearDown() override {
    db::WptEntryReset();
    db::UserDbReset();
    db::dbReset();
    rt::dbMapReset();
    rt::dbSetFile({});
  }
  static SearchImage* image;
  const SearchImage& img() const { return *image; }
};
SearchImage* IdentSearch::image = nullptr;

// ---------------------------------------------------------------- rows

TEST_F(IdentSearch, RowsFollowTheIndexAndTheUserRowDropsOutWhileEmpty) {
  const db::WptEntryState& s = db::WptEntry();
  EXPECT_EQ(s.rowsTotal, 6);
  EXPECT_EQ(s.rowsActive, 5);
  EXPECT_STREQ(s.rows[0].label, "Airport");
  EXPECT_EQ(s.rows[0].fieldCount, 3);
  EXPECT_EQ(s.rows[0].fields[0].length, 4);
  EXPECT_EQ(s.rows[0].fields[1].length, 16);
  EXPECT_EQ(s.rows[3].fields[0].length, 5);
  EXPECT_EQ(s.rows[4].type, db::WPT_ALL);
  EXPECT_EQ(s.rows[4].fields[0].length, 6);
  EXPECT_EQ(s.rows[0].fields[0].selected, s.rows[0].fields[0].index);

  loadUsers({{"AB9", 47, 8}, {"ABC", 46, 7}});
  EXPECT_EQ(db::WptEntry().rowsActive, 6);
  EXPECT_EQ(s.rows[5].type, db::WPT_USER);
  EXPECT_EQ(s.rows[5].fields[0].indexBytes, 8u);
  // A selection beyond the list after it shrank goes back to the list's first slot.
  db::WptEntry().rows[5].fields[0].selected = s.rows[5].fields[0].index + 4;
  db::WptEntry().row = 5;
  loadUsers({{"ABC", 46, 7}});
  db::WptEntry();
  EXPECT_EQ(s.rows[5].fields[0].selected, s.rows[5].fields[0].index);
  loadUsers({});
  EXPECT_EQ(db::WptEntry().rowsActive, 5);
  EXPECT_EQ(s.row, 4);  // kept within the active rows
}

// ---------------------------------------------------------------- IdentSearchIndex

TEST_F(IdentSearch, FindsTheFirstSlotOfATextInIdentifierOrder) {
  struct Case {
    uint16_t type;
    const char* text;
    uint16_t length;
    int field;
    const char* expect;  // the identifier (field 0) or first name found; nullptr: not found
  };
  const Case cases[] = {
      {2, "LSZ", 3, 0, "LSZA"},      {2, "LS", 2, 0, "LSGG"},  // letters before digits
      {2, "LS1", 3, 0, "LS1Z"},      {2, "LSZ1", 4, 0, "LSZ1"}, {2, "LSZC", 4, 0, nullptr},
      {2, "LSZ2", 4, 0, nullptr},    {2, "LSZH", 6, 0, "LSZH"}, {2, "LSZH", 5, 0, "LSZH"},
      {2, "LSZHX", 6, 0, nullptr},   {2, "ZURICH", 6, 1, "ZURICH"}, {2, "ZURICH ", 7, 1, "ZURICH"},
      {2, "ZURICH          TOO LONG", 24, 1, "ZURICH"},  // compared over the field's 16 characters
      {2, "HELI", 4, 2, "BASEL"},    {4, "ZUE", 3, 0, "ZUE"},   {1, "ZUE1", 4, 0, "ZUE12"},
      {1, "ZUE", 6, 0, nullptr},     {3, "ZUE", 3, 1, nullptr},  // no VOR name starts so
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " field " + std::to_string(c.field));
    uint8_t row = 0;
    db::DbKey slot = 0;
    const int hit = db::IdentSearchIndex(c.type, c.text, c.length, c.field, &row, &slot);
    ASSERT_EQ(hit, c.expect ? 1 : 0);
    EXPECT_EQ(row, rowOfType(static_cast<uint8_t>(c.type)));
    if (!c.expect) continue;
    const db::DbKey key = db::WptSlotRecord(slot);
    db::WptInfo info;
    db::GenUnpk(&key, &info);
    EXPECT_EQ(std::string(c.field == 0 ? info.ident : info.text1).rfind(c.expect, 0), 0u)
        << (c.field == 0 ? info.ident : info.text1);
    // The first slot of its run: the slot before holds another text.
    const db::WptIndexField& f = db::WptEntry().rows[row].fields[c.field];
    if (slot > f.index) {
      char before[17], here[17];
      db::WptFieldText(db::WptSlotRecord(slot - 4), c.field, before, nullptr);
      db::WptFieldText(key, c.field, here, nullptr);
      EXPECT_NE(db::IdentCompare(before, here, std::min<int>(c.length, c.field == 0 ? 6 : 16)), 0);
    }
  }
  // A run of two equal VOR identifiers: the search ends on its first slot.
  uint8_t row = 0;
  db::DbKey slot = 0;
  ASSERT_EQ(db::IdentSearchIndex(3, "ZUE", 3, 0, &row, &slot), 1);
  EXPECT_EQ(db::WptSlotRecord(slot), img().key(3, "ZUE", "ZURICH FAR"));
  EXPECT_EQ(identAt(slot + 4), "ZUE   ");
}

TEST_F(IdentSearch, AFieldOutOfRangeOrATypeWithoutARowFindsNothing) {
  uint8_t row = 0;
  db::DbKey slot = 0;
  EXPECT_EQ(db::IdentSearchIndex(3, "ZUE", 3, 2, &row, &slot), 0);
  EXPECT_EQ(row, rowOfType(3));
  EXPECT_EQ(db::IdentSearchIndex(3, "ZUE", 3, -1, &row, &slot), 0);
  EXPECT_EQ(db::IdentSearchIndex(9, "ZUE", 3, 0, &row, &slot), 0);
  EXPECT_EQ(row, db::kNoRow);
  // The user row is not active while there are no user waypoints.
  EXPECT_EQ(db::IdentSearchIndex(db::WPT_USER, "#A", 2, 0, &row, &slot), 0);
  EXPECT_EQ(row, db::kNoRow);
  // Before the database is initialised nothing is found.
  db::dbReset();
  EXPECT_EQ(db::IdentSearchIndex(2, "LSZ", 3, 0, &row, &slot), 0);
  EXPECT_EQ(row, db::kNoRow);
  db::DbKey key = 0;
  EXPECT_EQ(db::FindWptNear("ZUE", 3, img().zueLat, img().zueLon, &key), 0);
  EXPECT_EQ(db::WptEntry().rowsActive, 0);
}

TEST_F(IdentSearch, TheCombinedRowSearchesAllTypesAndHashTextsTheUserWaypoints) {
  loadUsers({{"ZUE", 47, 8}, {"ABC", 46, 7}});
  db::WptEntry().allList = 1;
  uint8_t row = 0;
  db::DbKey slot = 0;
  // "ZUE": the combined row, even when a VOR is asked for; the run holds both VORs, the NDB and
  // then the intersection ZUE12 follows.
  ASSERT_EQ(db::IdentSearchIndex(3, "ZUE", 3, 0, &row, &slot), 1);
  EXPECT_EQ(row, rowOfType(db::WPT_ALL));
  std::vector<uint16_t> types;
  for (int i = 0; i < 4; ++i) {
    const db::DbKey k = db::WptSlotRecord(slot + 4 * i);
    types.push_back(db::GetWptType(&k));
  }
  EXPECT_EQ(types, (std::vector<uint16_t>{3, 3, 4, 1}));
  EXPECT_EQ(identAt(slot + 12), "ZUE12 ");
  // "#A": the user waypoints.
  ASSERT_EQ(db::IdentSearchIndex(2, "#A", 2, 0, &row, &slot), 1);
  EXPECT_EQ(row, rowOfType(db::WPT_USER));
  EXPECT_EQ(identAt(slot), "#ABC  ");
  // Without the combined row, "ZUE" asked as a VOR is searched among the VORs only.
  db::WptEntry().allList = 0;
  ASSERT_EQ(db::IdentSearchIndex(3, "ZUE", 3, 0, &row, &slot), 1);
  EXPECT_EQ(row, rowOfType(db::WPT_VOR));
}

// ---------------------------------------------------------------- selecting

TEST_F(IdentSearch, SelectTakesTheRecordOfExactlyThatTypeAndPosition) {
  db::WptEntryState& s = db::WptEntry();
  const int vorRow = rowOfType(3);
  ASSERT_EQ(db::SelectWptInIndex("ZUE", 3, 0, img().zueLat, img().zueLon), 1);
  EXPECT_EQ(s.row, vorRow);
  const db::WptIndexField& f = s.rows[vorRow].fields[0];
  EXPECT_EQ(db::WptSlotRecord(f.selected), img().key(3, "ZUE", "ZURICH EAST"));
  EXPECT_EQ(f.hasMore, 1u);
  EXPECT_STREQ(s.info.text1, "ZURICH EAST     ");
  EXPECT_EQ(s.info.lat, img().zueLat);

  // A position a little off, or another type at that position: nothing selected.
  const db::DbKey before = f.selected;
  EXPECT_EQ(db::SelectWptInIndex("ZUE", 3, 0, img().zueLat + 256, img().zueLon), 0);
  EXPECT_EQ(db::SelectWptInIndex("ZUE", 4, 0, img().zueLat, img().zueLon), 0);
  EXPECT_EQ(f.selected, before);

  // The only KLO: no "dup".
  ASSERT_EQ(db::SelectWptInIndex("KLO", 3, 0, semis(47.45), semis(8.54)), 1);
  EXPECT_EQ(f.hasMore, 0u);

  // In the combined row the NDB of the same identifier is selected there.
  s.allList = 1;
  ASSERT_EQ(db::SelectWptInIndex("ZUE", 4, 0, semis(47.1), semis(8.1)), 1);
  EXPECT_EQ(s.row, rowOfType(db::WPT_ALL));
  EXPECT_EQ(s.info.type, 4);
  EXPECT_EQ(s.rows[s.row].fields[0].hasMore, 1u);
}

TEST_F(IdentSearch, SyncFindsTheSlotOfTheKeyAmongEqualNames) {
  db::WptEntryState& s = db::WptEntry();
  const db::DbKey heliport = img().key(2, "LSZ1");
  db::WptInfo info;
  db::GenUnpk(&heliport, &info);
  ASSERT_EQ(db::SyncFieldSelection(1, heliport, &info), 1);  // "ZURICH": two airports
  const db::WptIndexField& names = s.rows[0].fields[1];
  EXPECT_EQ(db::WptSlotRecord(names.selected), heliport);
  EXPECT_EQ(names.hasMore, 1u);
  ASSERT_EQ(db::SyncFieldSelection(2, heliport, &info), 1);  // "HELIPORT": two airports
  EXPECT_EQ(db::WptSlotRecord(s.rows[0].fields[2].selected), heliport);

  // A blank text, a field beyond the names, a key that is not in the run: 0.
  const db::DbKey geneva = img().key(2, "LSGG");
  db::GenUnpk(&geneva, &info);
  EXPECT_EQ(db::SyncFieldSelection(2, geneva, &info), 0);
  EXPECT_EQ(db::SyncFieldSelection(3, geneva, &info), 0);
  db::GenUnpk(&heliport, &info);
  EXPECT_EQ(db::SyncFieldSelection(1, geneva, &info), 0);
}

// ---------------------------------------------------------------- FindWptNear

TEST_F(IdentSearch, FindNearTakesTheFirstRecordWithinTheRadius) {
  const double lat = 47.0, lon = 8.0;
  struct Case {
    double northNm;  // the position asked, north of the near VOR
    uint16_t type;
    const char* ident;
    const char* expectName;  // nullptr: not found
  };
  // The far VOR lies 0.25 nm north of the near one and comes first in the list.
  const Case cases[] = {
      {0.05, 3, "ZUE", "ZURICH EAST"},  // near 0.05 nm, far 0.2 nm
      {0.20, 3, "ZUE", "ZURICH FAR"},   // near 0.2 nm, far 0.05 nm
      {-0.10, 3, "ZUE", nullptr},       // both beyond 0.0823 nm
      {0.0, 4, "ZUE", nullptr},         // the NDB lies elsewhere
      {0.0, 3, "ZUE   ", "ZURICH EAST"},
      {0.0, 3, "ZU", nullptr},          // identifiers are compared whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.northNm) + " " + c.ident);
    db::DbKey key = 0;
    const int found = db::FindWptNear(c.ident, c.type, semis(lat + c.northNm * kNmDeg), semis(lon), &key);
    ASSERT_EQ(found, c.expectName ? 1 : 0);
    if (c.expectName) {
      EXPECT_EQ(key, img().key(3, "ZUE", c.expectName));
    }
  }
  // The run of "ZUE" ends at the last slot of the VOR list: the key stored just after the list
  // (a VOR "ZUE" at exactly the position asked) is not part of it.
  db::DbKey key = 0;
  EXPECT_EQ(db::FindWptNear("ZUE", 3, img().decoyLat, img().zueLon, &key), 0);
  // User waypoints are found by their '#' identifier.
  loadUsers({{"HOME", 46.5, 7.5}});
  ASSERT_EQ(db::FindWptNear("#HOME", db::WPT_USER, semis(46.5), semis(7.5), &key), 1);
  EXPECT_EQ(key, db::UserSlotKey(0));
}

// ---------------------------------------------------------------- the sample database

class IdentSearchSample : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleDatabaseTest::SetUp());
    if (IsSkipped()) return;
    db::WptEntryReset();
  }
  void TearDown() override {
    db::WptEntryReset();
    SampleDatabaseTest::TearDown();
  }
};

TEST_F(IdentSearchSample, LszFindsTheSwissAirportsInIdentifierOrder) {
  uint8_t row = 0;
  db::DbKey slot = 0;
  ASSERT_EQ(db::IdentSearchIndex(db::WPT_AIRPORT, "LSZ", 3, 0, &row, &slot), 1);
  const db::WptIndexField& f = db::WptEntry().rows[row].fields[0];
  ASSERT_GT(slot, f.index);
  EXPECT_NE(identAt(slot - 4).rfind("LSZ", 0), 0u);
  std::vector<std::string> run;
  for (db::DbKey s = slot; s < f.index + f.indexBytes && identAt(s).rfind("LSZ", 0) == 0; s += 4)
    run.push_back(identAt(s));
  // Every airport of the list whose identifier starts with LSZ, in identifier order.
  std::vector<std::string> all;
  for (db::DbKey s = f.index; s < f.index + f.indexBytes; s += 4)
    if (identAt(s).rfind("LSZ", 0) == 0) all.push_back(identAt(s));
  std::stable_sort(all.begin(), all.end(),
                   [](const std::string& a, const std::string& b) { return db::IdentCompare(a.c_str(), b.c_str(), 6) < 0; });
  EXPECT_EQ(run, all);
  EXPECT_GE(run.size(), 5u);
  EXPECT_NE(std::find(run.begin(), run.end(), "LSZH  "), run.end());
}

TEST_F(IdentSearchSample, EveryRecordIsFoundAgainByIdentifierAndPosition) {
  db::WptEntryState& s = db::WptEntry();
  for (int r = 0; r < s.rowsActive; ++r) {
    const db::WptIndexField f = s.rows[r].fields[0];
    s.allList = s.rows[r].type == db::WPT_ALL;
    SCOPED_TRACE(s.rows[r].label);
    for (db::DbKey slot = f.index; slot < f.index + f.indexBytes; slot += 4 * 7) {
      const db::DbKey key = db::WptSlotRecord(slot);
      db::WptInfo info;
      db::GenUnpk(&key, &info);
      db::DbKey found = 0;
      ASSERT_EQ(db::FindWptNear(info.ident, info.type, info.lat, info.lon, &found), 1) << info.ident;
      char again[7];
      db::GetWptIdent(&found, again);
      EXPECT_STREQ(again, info.ident);
      ASSERT_EQ(db::SelectWptInIndex(info.ident, info.type, 0, info.lat, info.lon), 1) << info.ident;
      EXPECT_EQ(s.row, r);
      EXPECT_EQ(s.info.type, info.type);
    }
  }
}

TEST_F(IdentSearchSample, EqualIdentifiersOfDifferentTypesShareARunOfTheCombinedRow) {
  db::WptEntryState& s = db::WptEntry();
  const int all = rowOfType(db::WPT_ALL);
  ASSERT_GE(all, 0);
  const db::WptIndexField f = s.rows[all].fields[0];
  // Adjacent slots of the combined list with one identifier and two types.
  int checked = 0;
  for (db::DbKey slot = f.index; slot + 4 < f.index + f.indexBytes && checked < 5; slot += 4) {
    const db::DbKey a = db::WptSlotRecord(slot), b = db::WptSlotRecord(slot + 4);
    if (identAt(slot) != identAt(slot + 4) || db::GetWptType(&a) == db::GetWptType(&b)) continue;
    s.allList = 1;
    for (db::DbKey k : {a, b}) {
      db::WptInfo info;
      db::GenUnpk(&k, &info);
      ASSERT_EQ(db::SelectWptInIndex(info.ident, info.type, 0, info.lat, info.lon), 1) << info.ident;
      EXPECT_EQ(db::WptSlotRecord(s.rows[all].fields[0].selected), k);
      EXPECT_EQ(s.rows[all].fields[0].hasMore, 1u);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << "the sample holds no identifier shared by two types";
}

}  // namespace
