// The airway look-ups and the airway direction check over a small database made here: airways
// with one-way stretches, two airways of one name far apart, a waypoint on nine airways.
#include "planning/airway_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <map>
#include <string>
#include <vector>

#include "database/test_image.h"
#include "flightplan/airway_check.h"
#include "ui/menu.h"

namespace {

using dbtest::Bytes;

// Intersections and the airways through them, written as the database keeps them: each point a
// slot (consecutive u32s per airway) naming its segment record, each fix listing its slots.
struct AirwayImage {
  struct Airway {
    std::string name;
    std::vector<std::string> fixes;
    std::vector<uint16_t> oneWay;  // per point: 1 only in the airway's order, 2 only against it
  };
  std::vector<Airway> airways;
  std::vector<std::string> plainFixes;  // fixes on no airway
  std::map<std::string, db::DbKey> fix;
  std::vector<std::vector<db::DbKey>> slots;  // per airway, per point

  void build() {
    dbtest::TestImage img;
    std::size_t points = 0;
    for (const Airway& a : airways) points += a.fixes.size();
    const uint32_t slotBase = img.add(Bytes(4 * points, 0));
    std::map<std::string, std::vector<db::DbKey>> lists;
    std::vector<std::string> order;
    auto note = [&](const std::string& f) {
      if (!lists.count(f)) order.push_back(f);
      lists[f];
    };
    uint32_t n = 0;
    for (const Airway& a : airways) {
      slots.emplace_back();
      for (const std::string& f : a.fixes) {
        note(f);
        lists[f].push_back(slotBase + 4 * n);
        slots.back().push_back(slotBase + 4 * n);
        ++n;
      }
    }
    for (const std::string& f : plainFixes) note(f);
    int32_t lat = 0x20000000;
    for (const std::string& f : order) {
      // The 5-character identifier, blank-padded.
      Bytes body(5, ' ');
      std::memcpy(body.data(), f.data(), std::min<std::size_t>(f.size(), 5));
      dbtest::add16(body, 0);
      if (!lists[f].empty()) {
        body.push_back(static_cast<uint8_t>(lists[f].size()));
        for (db::DbKey k : lists[f]) dbtest::add32(body, k);
      }
      Bytes rec = dbtest::recHeader(db::WPT_INTERSECTION, static_cast<uint32_t>(body.size()) + db::kRecHeaderBytes,
                                    lat += 0x10000, 0x04000000);
      rec.insert(rec.end(), body.begin(), body.end());
      fix[f] = img.add(rec);
    }
    n = 0;
    for (const Airway& a : airways) {
      for (std::size_t i = 0; i < a.fixes.size(); ++i, ++n) {
        const uint16_t position = i == 0 ? 1 : i + 1 == a.fixes.size() ? 3 : 2;
        const uint16_t oneWay = i < a.oneWay.size() ? a.oneWay[i] : 0;
        Bytes seg;
        dbtest::add16(seg, static_cast<uint16_t>(1 | position << 4 | oneWay << 7));
        dbtest::add16(seg, 1);
        dbtest::add32(seg, fix[a.fixes[i]]);
        Bytes name(5, ' ');
        std::memcpy(name.data(), a.name.data(), std::min(a.name.size(), name.size()));
        seg.insert(seg.end(), name.begin(), name.end());
        dbtest::add16(seg, 0);
        const uint32_t segKey = img.add(seg);
        db::putU32(img.bytes.data() + slotBase + 4 * n, segKey);
      }
    }
    img.finish();
    dbtest::load(img.bytes);
  }
};

class AirwayLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image = new AirwayImage;
    image->airways = {
        // UT10 may be flown from B and from C only in its order.
        {"UT10", {"A", "B", "C", "D", "E"}, {0, 1, 1, 0, 0}},
        {"UN20", {"F", "B", "G"}, {}},
        // Another UT10, far from the first.
        {"UT10", {"H", "I"}, {}},
        // Q1 only against its order, Q2 only in it.
        {"Q1", {"J", "K"}, {2, 0}},
        {"Q2", {"L", "M"}, {1, 0}},
    };
    for (int i = 9; i >= 1; --i) {
      std::string name = "M", fix = "P";
      name += std::to_string(i);
      fix += std::to_string(i);
      image->airways.push_back({name, {"HUB", fix}, {}});
    }
    image->plainFixes = {"LONE"};
  }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    image->slots.clear();
    image->build();
    planning::AirwayLookupReset();
    ui::MenuReset();
  }
  void TearDown() override {
    db::dbReset();
    rt::osReset();
  }
  static db::DbKey key(const char* f) { return image->fix.at(f); }
  static db::DbKey slot(std::size_t airway, std::size_t point) { return image->slots.at(airway).at(point); }
  static std::vector<std::string> airwayNames() {
    std::vector<std::string> out;
    const auto& l = planning::AirwayListsNow();
    for (int i = 0; i < l.airwayCount; ++i) out.push_back(l.airways[i].name);
    return out;
  }
  static std::vector<std::string> exitIdents() {
    std::vector<std::string> out;
    const auto& l = planning::AirwayListsNow();
    for (int i = 0; i < l.exitCount; ++i) out.push_back(l.exits[i].ident);
    return out;
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& l : planning::AirwayListsNow().labels) out.push_back(l);
    return out;
  }

  static AirwayImage* image;
};
AirwayImage* AirwayLookup::image = nullptr;

TEST_F(AirwayLookup, SegmentsMayBeFlownOnlyWhereEveryStretchAllowsTheirDirection) {
  struct Case {
    const char* entry;
    const char* exit;
    const char* name;
    int want;
  };
  const Case cases[] = {
      {"A", "E", "UT10", 1},   // in the airway's order over the one-way stretches
      {"E", "A", "UT10", 0},   // against them
      {"E", "D", "UT10", 1},   // against the order, but not over a one-way stretch
      {"D", "C", "UT10", 0},   // the stretch C-D only in the order
      {"C", "A", "UT10", 0},
      {"B", "F", "UN20", 1},   // both ways
      {"F", "G", "UN20", 1},
      {"G", "F", "UN20 ", 1},  // trailing blanks of the name do not count
      {"A", "E", "UN20", 0},   // not that airway's fixes
      {"A", "I", "UT10", 0},   // the other airway of the same name
      {"A", "A", "UT10", 0},   // no stretch
      {"LONE", "A", "UT10", 0},  // a fix on no airway
      {"A", "LONE", "UT10", 0},
      {"K", "J", "Q1", 1},
      {"J", "K", "Q1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + "-" + c.exit + " " + c.name);
    db::DbKey entrySlot = 7, exitSlot = 7;
    EXPECT_EQ(fp::AirwayCheckSegment(key(c.entry), key(c.exit), c.name, &entrySlot, &exitSlot), c.want);
    if (!c.want) {
      EXPECT_EQ(entrySlot, 7u);
      continue;
    }
    // The slots are those of the two fixes on that airway; the manager's form of the check,
    // given the airway by one of its slots, agrees.
    fp::AirwaySegment a, b;
    ASSERT_TRUE(fp::AirwaySegmentAt(entrySlot, &a));
    ASSERT_TRUE(fp::AirwaySegmentAt(exitSlot, &b));
    EXPECT_EQ(a.fix, key(c.entry));
    EXPECT_EQ(b.fix, key(c.exit));
    EXPECT_EQ(fp::AirwayCheckSegment(entrySlot, key(c.entry), key(c.exit)), 1);
    EXPECT_EQ(fp::AirwayCheckSegment(entrySlot, key(c.exit), key(c.entry)),
              fp::AirwayCheckSegment(key(c.exit), key(c.entry), c.name, nullptr, nullptr));
  }
  EXPECT_EQ(fp::AirwayCheckSegment(slot(0, 0), key("A"), key("E")), 1);
  EXPECT_EQ(fp::AirwayCheckSegment(slot(0, 0), key("E"), key("A")), 0);
  EXPECT_EQ(fp::AirwayCheckSegment(0, key("A"), "UT10", nullptr, nullptr), 0);
  EXPECT_EQ(fp::AirwayCheckSegment(key("A"), key("E"), "", nullptr, nullptr), 0);
}

TEST_F(AirwayLookup, AWaypointListsTheAirwaysThatCanBeFlownFromIt) {
  EXPECT_EQ(planning::AirwayListAtWpt(key("B")), 2);
  EXPECT_EQ(airwayNames(), (std::vector<std::string>{"UN20", "UT10"}));
  EXPECT_EQ(planning::AirwayListsNow().airways[1].slot, slot(0, 1));
  EXPECT_EQ(planning::AirwayListAtWpt(key("E")), 1);  // the last fix, the stretch to it both ways

  // Q1 leaves its first fix only against its order: not from J; from K towards J it can.
  EXPECT_EQ(planning::AirwayListAtWpt(key("J")), 0);
  EXPECT_EQ(planning::AirwayListAtWpt(key("K")), 1);
  // Q2 reaches its last fix only in its order: it cannot be left from there.
  EXPECT_EQ(planning::AirwayListAtWpt(key("M")), 0);
  EXPECT_EQ(planning::AirwayListAtWpt(key("L")), 1);
  EXPECT_EQ(planning::AirwayListAtWpt(key("LONE")), 0);
  EXPECT_EQ(planning::AirwayListAtWpt(0), 0);

  db::DbKey k = key("K");
  EXPECT_EQ(planning::WptHasAirways(&k), 1);
  k = key("M");
  EXPECT_EQ(planning::WptHasAirways(&k), 0);
  k = key("LONE");
  EXPECT_EQ(planning::WptHasAirways(&k), 0);
  EXPECT_EQ(planning::AirwayFixUsable(slot(3, 0)), 0);
  EXPECT_EQ(planning::AirwayFixUsable(slot(3, 1)), 1);
  EXPECT_EQ(planning::AirwayFixUsable(slot(4, 1)), 0);
  EXPECT_EQ(planning::AirwayFixUsable(slot(0, 2)), 1);
}

TEST_F(AirwayLookup, TheExitsOfAnAirwayAreTheFixesItCanBeFlownTo) {
  ASSERT_EQ(planning::AirwayListAtWpt(key("B")), 2);
  // On UN20 both ways.
  EXPECT_EQ(planning::AirwayExitList(0), 2);
  EXPECT_EQ(exitIdents(), (std::vector<std::string>{"F", "G"}));
  // On UT10 from B only in the airway's order.
  EXPECT_EQ(planning::AirwayExitList(1), 3);
  EXPECT_EQ(exitIdents(), (std::vector<std::string>{"C", "D", "E"}));
  db::DbKey entry = 0, exit = 0;
  ASSERT_EQ(planning::AirwaySelection(1, 2, &entry, &exit), 1);
  EXPECT_EQ(entry, slot(0, 1));
  EXPECT_EQ(exit, slot(0, 4));
  db::WptRec w;
  planning::AirwayExitWpt(&w, 2);
  EXPECT_STREQ(w.ident, "E     ");  // padded to six
  EXPECT_EQ(w.key, key("E"));
  EXPECT_EQ(w.type, db::WPT_INTERSECTION);
  EXPECT_EQ(planning::AirwaySelection(1, 3, &entry, &exit), 0);
  EXPECT_EQ(planning::AirwaySelection(2, 0, &entry, &exit), 0);
  planning::AirwayExitWpt(&w, 3);
  EXPECT_EQ(w.key, 0u);

  // From D, which may be left both ways, the stretch C-D still bars the way back: only E is
  // offered, every exit listed can be inserted.
  ASSERT_EQ(planning::AirwayListAtWpt(key("D")), 1);
  EXPECT_EQ(planning::AirwayExitList(0), 1);
  EXPECT_EQ(exitIdents(), (std::vector<std::string>{"E"}));
  EXPECT_EQ(planning::AirwayExitList(1), 0);
}

TEST_F(AirwayLookup, TheAirwayMenuShowsFourNamesAPageWhenThereAreMoreThanFive) {
  ASSERT_EQ(planning::AirwayListAtWpt(key("HUB")), 9);
  planning::AirwayMenu(1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"M1", "M2", "M3", "M4", "More"}));
  EXPECT_EQ(planning::AirwayMenuPick(2), 2);
  // The fifth key turns the page.
  EXPECT_EQ(planning::AirwayMenuPick(4), 255);
  EXPECT_EQ(labels(), (std::vector<std::string>{"M5", "M6", "M7", "M8", "More"}));
  EXPECT_EQ(planning::AirwayMenuPick(0), 4);
  planning::AirwayMenu(0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"M9", "", "", "", "Main"}));
  EXPECT_EQ(planning::AirwayMenuPick(0), 8);
  EXPECT_EQ(planning::AirwayMenuPick(1), 255);
  // After the last page the first again.
  planning::AirwayMenu(0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"M1", "M2", "M3", "M4", "More"}));

  // Five or fewer: one page of names. A new list starts at its first page.
  planning::AirwayMenu(0);
  ASSERT_EQ(planning::AirwayListAtWpt(key("B")), 2);
  planning::AirwayMenu(0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"UN20", "UT10", "", "", ""}));
  EXPECT_EQ(planning::AirwayMenuPick(1), 1);
  EXPECT_EQ(planning::AirwayMenuPick(4), 255);
  planning::AirwayMenu(0);
  EXPECT_EQ(labels()[0], "UN20");
}

}  // namespace
