// The user waypoint table: store, update, delete and find; packing; the sorted key index and the
// identifier index's user category; the stored file across a restart; damaged files.
#include "database/userdb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/gridalt.h"
#include "database/records.h"
#include "runtime/cdts.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/pwrf.h"
#include "runtime/sdl.h"

#include "../support/sample_db.h"

namespace {

db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::lround(deg * 11930464.711111112)); }

// A waypoint's text as the page would hand it over.
db::UserWptText wpt(const std::string& ident, double latDeg = 47.0, double lonDeg = 8.0, const char* comment = "",
                    const char* freq = "118.000", const char* elev = "0", const char* runway = "0") {
  db::UserWptText t;
  t.lat = semis(latDeg);
  t.lon = semis(lonDeg);
  db::LatLonToText(t.lat, t.lon, t.latText, t.lonText);
  std::string id = "#" + ident;
  id.resize(6, ' ');
  std::memcpy(t.ident, id.data(), 6);
  std::snprintf(t.comment, sizeof t.comment, "%s", comment);
  std::snprintf(t.freq, sizeof t.freq, "%s", freq);
  std::snprintf(t.elev, sizeof t.elev, "%s", elev);
  std::snprintf(t.runway, sizeof t.runway, "%s", runway);
  return t;
}

db::DbKey find(const std::string& ident) {
  const db::UserWptText t = wpt(ident);
  db::DbKey key = 0xDEAD;
  db::UserWptFind(&t, &key);
  return key;
}

std::string identAt(db::DbKey key) {
  char ident[7] = {};
  db::GetWptIdent(&key, ident);
  return ident;
}

class UserDb : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    ASSERT_NO_FATAL_FAILURE(drive.start("navsim-userdb"));
    db::UserDbLoadHook = db::UserDbLoad;
    powerOn();
  }
  void TearDown() override {
    db::UserDbLoadHook = nullptr;
    db::UserDbReset();
    db::dbReset();
    rt::dbMapReset();
    rt::FileStoreReset();
    rt::pwrfReset();
    drive.stop();
    rt::osReset();
  }
  // Start-up on the drive as it is: the user files, a fresh user waypoint block, the database
  // set-up with its identifier index, which loads the table.
  void powerOn() {
    rt::FileStoreReset();
    rt::FileInit();
    rt::dbMapReset();
    rt::findDatabase();
    db::dbReset();
    db::UserDbReset();
    db::dbSectionSetup();
  }
  // The invariants the identifier search and the next store rely on: count used slots first in
  // identifier order, the free slots after them in slot order, the user category covering the
  // used ones.
  void expectConsistent() {
    const uint32_t count = db::UserDbCount();
    std::vector<bool> seen(db::kUserSlots);
    int32_t previousFree = -1;
    for (uint32_t i = 0; i < db::kUserSlots; ++i) {
      int32_t slot = 0;
      ASSERT_TRUE(db::UserKeySlot(db::UserDbIndexKey(i), &slot)) << i;
      ASSERT_FALSE(seen[slot]) << "slot " << slot << " twice in the index";
      seen[slot] = true;
      db::UserWptRec rec;
      db::UserWptGetRec(db::UserDbIndexKey(i), &rec);
      ASSERT_EQ(db::UserWptRecUsed(&rec), i < count) << "index position " << i;
      if (i >= count) {
        ASSERT_GT(slot, previousFree) << "free slots in slot order";
        previousFree = slot;
      } else if (i > 0) {
        db::UserWptRec prev;
        db::UserWptGetRec(db::UserDbIndexKey(i - 1), &prev);
        ASSERT_LE(db::IdentCompare(reinterpret_cast<const char*>(prev.bytes + db::kUwrIdentAt),
                                   reinterpret_cast<const char*>(rec.bytes + db::kUwrIdentAt), 5),
                  0);
      }
    }
    const db::DbIdentCategory* user = db::dbIdentCategory(db::dbIdentCategoryCount() - 1);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->type, db::WPT_USER);
    EXPECT_EQ(user->ranges[0].list, db::kUserIndexKey);
    EXPECT_EQ(user->ranges[0].length, 4 * count);
  }
  testsupport::TempDrive drive;
};

// ---------------------------------------------------------------- operations

TEST_F(UserDb, StoreFindUpdateAndDeleteThroughTheDatabaseReaders) {
  EXPECT_TRUE(db::UserDbLoaded());
  EXPECT_TRUE(db::UserDbIsEmpty());
  const db::UserWptText abc = wpt("ABC", 47.5, 8.25, "HOME", "122.500", "1400", "2600");
  db::DbKey key = 0;
  ASSERT_EQ(db::UserWptStore(&abc, &key, 0), db::USERDB_STORED);
  EXPECT_EQ(key, db::UserSlotKey(0));
  EXPECT_EQ(find("ABC"), key);
  EXPECT_EQ(find("ABD"), 0u);

  // The key reads like a database record.
  db::WptRec rec;
  db::GetWaypoint(&rec, key);
  EXPECT_EQ(rec.type, db::WPT_USER);
  EXPECT_STREQ(rec.ident, "#ABC  ");
  EXPECT_EQ(rec.lat, abc.lat & ~0xFF);
  EXPECT_EQ(rec.lon, abc.lon & ~0xFF);

  // An existing identifier without replace: status 0, its key, nothing changed.
  const db::UserWptText again = wpt("ABC", 10, 10, "OTHER");
  db::DbKey other = 0;
  EXPECT_EQ(db::UserWptStore(&again, &other, 0), db::USERDB_EXISTS);
  EXPECT_EQ(other, key);
  db::UserWptText back;
  db::UserWptToText(&key, &back, 0);
  EXPECT_STREQ(back.comment, "HOME  ");
  EXPECT_EQ(db::UserDbCount(), 1u);

  // With replace the waypoint is stored anew.
  EXPECT_EQ(db::UserWptStore(&again, &other, 1), db::USERDB_STORED);
  db::UserWptToText(&other, &back, 0);
  EXPECT_STREQ(back.comment, "OTHER ");
  EXPECT_EQ(db::UserDbCount(), 1u);

  // Update: a new identifier at the same key; an identifier of another waypoint gives 0.
  const db::UserWptText xyz = wpt("XYZ", 1, 2);
  db::DbKey keyXyz = 0;
  ASSERT_EQ(db::UserWptStore(&xyz, &keyXyz, 0), db::USERDB_STORED);
  const db::UserWptText renamed = wpt("ABE", 3, 4);
  EXPECT_EQ(db::UserWptUpdate(&renamed, &other, 0), db::USERDB_STORED);
  EXPECT_EQ(find("ABC"), 0u);
  EXPECT_EQ(find("ABE"), other);
  EXPECT_EQ(db::UserWptUpdate(&xyz, &other, 0), db::USERDB_EXISTS);
  EXPECT_EQ(find("ABE"), other);
  EXPECT_EQ(db::UserDbCount(), 2u);
  expectConsistent();

  // Delete: the key then reads as a free slot.
  db::UserWptDelete(&other);
  EXPECT_EQ(find("ABE"), 0u);
  EXPECT_EQ(db::GetWptType(&other), db::WPT_USER_FREE);
  EXPECT_EQ(db::UserDbCount(), 1u);
  EXPECT_EQ(db::UserDbFreeCount(), 499u);
  expectConsistent();
}

TEST_F(UserDb, NewWaypointsFillTheLowestFreeSlotAndTheDefaultNamesIt) {
  db::UserWptText t;
  ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
  EXPECT_STREQ(t.ident, "#U0000");
  db::DbKey keys[3];
  for (int i = 0; i < 3; ++i) {
    const db::UserWptText w = wpt(std::string("W") + char('A' + i));
    ASSERT_EQ(db::UserWptStore(&w, &keys[i], 0), db::USERDB_STORED);
    EXPECT_EQ(keys[i], db::UserSlotKey(i));
  }
  db::UserWptDelete(&keys[0]);
  ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
  EXPECT_STREQ(t.ident, "#U0000");
  db::DbKey key = 0;
  ASSERT_EQ(db::UserWptStore(&t, &key, 0), db::USERDB_STORED);
  EXPECT_EQ(key, db::UserSlotKey(0));
  ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
  EXPECT_STREQ(t.ident, "#U0003");
}

TEST_F(UserDb, TheIndexSortsDigitsAfterLettersAndIsTheUserCategory) {
  for (const char* id : {"AB9", "ZZ", "ABC", "0A", "A"}) {
    const db::UserWptText w = wpt(id);
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&w, &key, 0), db::USERDB_STORED) << id;
  }
  expectConsistent();
  // The identifier search reads the category's list through the database reads.
  const db::DbIdentCategory* user = db::dbIdentCategory(db::dbIdentCategoryCount() - 1);
  std::vector<std::string> order;
  for (uint32_t at = 0; at < user->ranges[0].length; at += 4) {
    uint8_t b[4];
    ASSERT_TRUE(db::dbReadAt(b, user->ranges[0].list + at, 4));
    order.push_back(identAt(db::getU32(b)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"#A    ", "#ABC  ", "#AB9  ", "#ZZ   ", "#0A   "}));
  EXPECT_EQ(find("AB9"), db::UserSlotKey(0));
  EXPECT_EQ(find("0A"), db::UserSlotKey(3));
}

TEST_F(UserDb, AFullTableRefusesNewWaypoints) {
  for (uint32_t i = 0; i < db::kUserSlots; ++i) {
    char id[6];
    std::snprintf(id, sizeof id, "%c%c%c", 'A' + i / 26 / 26, 'A' + i / 26 % 26, 'A' + i % 26);
    const db::UserWptText w = wpt(id);
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&w, &key, 0), db::USERDB_STORED) << i;
  }
  EXPECT_EQ(db::UserDbFreeCount(), 0u);
  const db::UserWptText extra = wpt("ZZZZZ");
  db::DbKey key = 0;
  EXPECT_EQ(db::UserWptStore(&extra, &key, 0), db::USERDB_FULL);
  db::UserWptText t;
  EXPECT_EQ(db::UserWptDefault(&t), db::USERDB_FULL);
  // Replacing an existing one still works.
  const db::UserWptText same = wpt("AAA", 1, 1);
  EXPECT_EQ(db::UserWptStore(&same, &key, 1), db::USERDB_STORED);
  expectConsistent();
}

// ---------------------------------------------------------------- mended faults

// Deleting a slot that is already free used to lower the count a second time: the index then
// named a used slot as the first free one and the next store overwrote that waypoint.
TEST_F(UserDb, DeletingAFreeSlotChangesNothingSoNoWaypointIsOverwritten) {
  db::DbKey a = 0, b = 0, c = 0;
  const db::UserWptText wa = wpt("AAA", 1, 1), wb = wpt("BBB", 2, 2), wc = wpt("CCC", 3, 3);
  ASSERT_EQ(db::UserWptStore(&wa, &a, 0), db::USERDB_STORED);
  ASSERT_EQ(db::UserWptStore(&wb, &b, 0), db::USERDB_STORED);
  ASSERT_EQ(db::UserWptStore(&wc, &c, 0), db::USERDB_STORED);
  db::UserWptDelete(&b);
  db::UserWptDelete(&b);  // twice
  const db::DbKey neverUsed = db::UserSlotKey(300);
  db::UserWptDelete(&neverUsed);
  EXPECT_EQ(db::UserDbCount(), 2u);
  expectConsistent();
  db::DbKey d = 0, e = 0;
  const db::UserWptText wd = wpt("DDD", 4, 4), we = wpt("EEE", 5, 5);
  ASSERT_EQ(db::UserWptStore(&wd, &d, 0), db::USERDB_STORED);
  ASSERT_EQ(db::UserWptStore(&we, &e, 0), db::USERDB_STORED);
  EXPECT_EQ(d, b);
  EXPECT_EQ(e, db::UserSlotKey(3));
  for (auto [id, key] : {std::pair{"AAA", a}, {"CCC", c}, {"DDD", d}, {"EEE", e}}) EXPECT_EQ(find(id), key) << id;
  EXPECT_EQ(db::UserDbCount(), 4u);
  expectConsistent();
}

// Updating a free slot succeeds; the slot is counted, so the count and the index agree.
TEST_F(UserDb, UpdatingAFreeSlotCountsIt) {
  for (const char* id : {"AAA", "BBB", "CCC"}) {
    const db::UserWptText w = wpt(id);
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&w, &key, 0), db::USERDB_STORED);
  }
  db::DbKey slot450 = db::UserSlotKey(450);
  const db::UserWptText far = wpt("FAR", 60, 20);
  ASSERT_EQ(db::UserWptUpdate(&far, &slot450, 0), db::USERDB_STORED);
  EXPECT_EQ(slot450, db::UserSlotKey(450));
  EXPECT_EQ(db::UserDbCount(), 4u);
  EXPECT_EQ(find("FAR"), slot450);
  expectConsistent();
  // The next waypoint goes to slot 3, and the one in slot 450 stays.
  const db::UserWptText next = wpt("NEXT");
  db::DbKey key = 0;
  ASSERT_EQ(db::UserWptStore(&next, &key, 0), db::USERDB_STORED);
  EXPECT_EQ(key, db::UserSlotKey(3));
  EXPECT_EQ(find("FAR"), slot450);
  // Deleting it brings the count back.
  db::UserWptDelete(&slot450);
  EXPECT_EQ(db::UserDbCount(), 4u);
  expectConsistent();
}

TEST_F(UserDb, KeysThatAddressNoSlotAreRefused) {
  const db::UserWptText w = wpt("AAA");
  db::DbKey key = 0;
  ASSERT_EQ(db::UserWptStore(&w, &key, 0), db::USERDB_STORED);
  for (db::DbKey bad : {db::DbKey(0), db::DbKey(1234), db::UserSlotKey(0) + 1, db::UserSlotKey(500), db::kUserIndexKey}) {
    db::DbKey k = bad;
    const db::UserWptText other = wpt("OTHER");
    EXPECT_EQ(db::UserWptUpdate(&other, &k, 0), db::USERDB_BAD_KEY) << std::hex << bad;
    db::UserWptDelete(&k);
    EXPECT_EQ(db::UserDbCount(), 1u);
  }
  const db::DbKey inside = db::UserSlotKey(2) + 5;
  int32_t slot = 0, rem = 0;
  EXPECT_FALSE(db::UserKeySlot(inside, &slot, &rem));
  db::UserWptDelete(&inside);
  EXPECT_STREQ(rt::lastTraceText(), "Invalid User DB key I2  M5");
}

// ---------------------------------------------------------------- packing

TEST_F(UserDb, PackingFollowsTheStoredLayout) {
  struct Case {
    const char* freq;
    const char* elev;
    const char* runway;
    uint16_t code, elevWord, runwayWord;
  };
  const Case cases[] = {
      {"118.000", "-1000", "16384", 200, 1, 0},           // elevation 0 in use; runway wraps to 0
      {"136.975", "0", "16383", 3995, 2001, 16383 << 2},  // highest runway length
      {"122.800", "1500", "800", 1160, 5001, 3200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freq);
    const db::UserWptText t = wpt("PACK", -33.5, -70.75, "AB", c.freq, c.elev, c.runway);
    db::UserWptRec rec;
    db::putU16(rec.bytes + db::kUwrFreqAt, 0xA000);  // kept bits
    db::putU16(rec.bytes + db::kUwrRunwayAt, 0x0003);
    db::UserWptPack(&t, &rec);
    const uint8_t* r = rec.bytes;
    EXPECT_EQ(db::getU16(r), 0xFFFF);
    EXPECT_EQ(db::getU16(r + 2), (30 << 11) | 17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 10), 5), "PACK ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 21), 6), "AB    ");
    EXPECT_EQ(db::getU16(r + db::kUwrFreqAt), 0xA000 | c.code);
    EXPECT_EQ(db::getU16(r + db::kUwrElevAt), c.elevWord);
    EXPECT_EQ(db::getU16(r + db::kUwrRunwayAt), c.runwayWord | 3);
    // And back: the texts the page showed, blank-padded.
    db::UserWptText back;
    db::UserWptRecToText(&rec, &back);
    EXPECT_STREQ(back.ident, "#PACK ");
    EXPECT_STREQ(back.latText, t.latText);
    EXPECT_STREQ(back.lonText, t.lonText);
    EXPECT_STREQ(back.freq, c.freq);
    EXPECT_STREQ(back.comment, "AB    ");
  }
}

TEST_F(UserDb, AFreeSlotUnpacksAsPlaceholdersUnlessForced) {
  const db::DbKey key = db::UserSlotKey(7);
  db::UserWptText t;
  db::UserWptToText(&key, &t, 0);
  EXPECT_STREQ(t.ident, "#_____");
  EXPECT_STREQ(t.comment, "______");
  EXPECT_STREQ(t.freq, "118.000");
  EXPECT_STREQ(t.elev, "0");
  EXPECT_STREQ(t.runway, "0");
  db::UserWptToText(&key, &t, 1);
  EXPECT_STREQ(t.ident, "#{0007");
  EXPECT_STREQ(t.elev, "-1000");
}

// ---------------------------------------------------------------- the stored file

TEST_F(UserDb, WaypointsSurviveARestart) {
  db::DbKey keys[4];
  const char* ids[4] = {"KEEP", "GONE", "MOVED", "LAST"};
  for (int i = 0; i < 4; ++i) {
    const db::UserWptText w = wpt(ids[i], 40 + i, -120 - i, "C", "121.500", "250", "3000");
    ASSERT_EQ(db::UserWptStore(&w, &keys[i], 0), db::USERDB_STORED);
  }
  db::UserWptDelete(&keys[1]);
  const db::UserWptText moved = wpt("MOVED", -10, 170, "NEW", "130.000", "-20", "900");
  ASSERT_EQ(db::UserWptUpdate(&moved, &keys[2], 0), db::USERDB_STORED);

  db::UserWptText before[4];
  for (int i = 0; i < 4; ++i) db::UserWptToText(&keys[i], &before[i], 0);
  powerOn();
  EXPECT_EQ(db::UserDbCount(), 3u);
  expectConsistent();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(find(ids[i]), i == 1 ? 0u : keys[i]);
    db::UserWptText after;
    db::UserWptToText(&keys[i], &after, 0);
    EXPECT_EQ(std::memcmp(&after, &before[i], sizeof after), 0);
  }
  // Reinitialising empties the table and the file.
  db::UserDbLoad(1);
  EXPECT_TRUE(db::UserDbIsEmpty());
  powerOn();
  EXPECT_TRUE(db::UserDbIsEmpty());
  EXPECT_EQ(find("KEEP"), 0u);
}

TEST_F(UserDb, ADamagedNewestCopyGivesWayToTheOlderAndTwoDamagedCopiesStartEmpty) {
  const db::UserWptText w = wpt("AAA");
  db::DbKey key = 0;
  ASSERT_EQ(db::UserWptStore(&w, &key, 0), db::USERDB_STORED);
  std::vector<uint8_t> slots(db::kUserDbFileBytes);
  std::memcpy(slots.data(), rt::dbUserWaypointBlock(), slots.size());
  // A newest copy whose CRC does not match: the older copy, holding AAA, is read.
  ASSERT_EQ(rt::FileWrite(rt::FILE_WAYPNT | rt::FILE_WRONG_CRC, 0, slots.data()), 0);
  powerOn();
  EXPECT_NE(find("AAA"), 0u);
  EXPECT_EQ(db::UserDbCount(), 1u);
  // Both copies damaged: an empty table, written back.
  ASSERT_EQ(rt::FileWrite(rt::FILE_WAYPNT | rt::FILE_WRONG_CRC, 0, slots.data()), 0);
  ASSERT_EQ(rt::FileWrite(rt::FILE_WAYPNT | rt::FILE_WRONG_CRC, 0, slots.data()), 0);
  powerOn();
  EXPECT_TRUE(db::UserDbLoaded());
  EXPECT_TRUE(db::UserDbIsEmpty());
  EXPECT_EQ(find("AAA"), 0u);
  expectConsistent();
  std::vector<uint8_t> stored(db::kUserDbFileBytes);
  ASSERT_EQ(rt::FileRead(rt::FILE_WAYPNT, 0, stored.data()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored.data()) + 10, 5), "{0000");
}

// A file whose CRC matches but whose slots are garbage: the used slots are kept, everything else
// becomes a proper free slot, and the table works on.
TEST_F(UserDb, AGarbledRecordIsReadIntoAConsistentTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    std::vector<uint8_t> slots(db::kUserDbFileBytes);
    for (auto& b : slots) b = static_cast<uint8_t>(rng());
    // Slots that read as used, two of them with the same identifier; one whose identifier the
    // search could never find is dropped.
    const std::pair<uint32_t, const char*> used[] = {{3, "GAR3 "}, {50, "DUP  "}, {51, "DUP  "}, {499, "G499 "},
                                                     {10, "A\0B  "}};
    for (auto [s, id] : used) {
      uint8_t* r = slots.data() + s * db::kUserWptRecBytes;
      db::putU16(r + 2, (30 << 11) | static_cast<uint16_t>(rng() & 0x7FF));
      r[db::kUwrElevAt] |= 1;
      std::memcpy(r + 10, id, 5);
    }
    ASSERT_EQ(rt::FileWrite(rt::FILE_WAYPNT, 0, slots.data()), 0);
    powerOn();
    SCOPED_TRACE(round);
    ASSERT_TRUE(db::UserDbLoaded());
    EXPECT_GE(db::UserDbCount(), 4u);
    expectConsistent();
    db::WptRec rec;
    db::GetWaypoint(&rec, db::UserSlotKey(499));
    EXPECT_EQ(rec.type, db::WPT_USER);
    EXPECT_STREQ(rec.ident, "#G499 ");
    EXPECT_NE(find("DUP"), 0u);
    EXPECT_EQ(db::GetWptType(&rec.key), db::WPT_USER);
    const db::DbKey dropped = db::UserSlotKey(10);
    EXPECT_EQ(db::GetWptType(&dropped), db::WPT_USER_FREE);
    const db::UserWptText w = wpt("NEWWP");
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&w, &key, 1), db::USERDB_STORED);
    EXPECT_EQ(find("NEWWP"), key);
    expectConsistent();
  }
}

TEST_F(UserDb, TheCrossLinkMessageCarriesTheRecordAsStored) {
  const uint32_t queue = rt::processQueue(rt::kHrzcomProcess);
  rt::osQueueCreate("hrzcom", queue, 4, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  const db::UserWptText w = wpt("LINK", 46, 7, "X", "119.100", "500", "1200");
  db::DbKey key = 0;
  ASSERT_EQ(db::UserWptStore(&w, &key, 0), db::USERDB_STORED);
  db::UserWptRec rec;
  ASSERT_TRUE(db::UserWptGetRec(key, &rec));
  db::UwptSyncSend(db::UWPT_SYNC_DELETE, &rec);
  rt::QWord word = 0;
  ASSERT_EQ(rt::osQueueReceive(queue, 1, &word, rt::OS_NO_SUSPEND), rt::OS_SUCCESS);
  auto* s = reinterpret_cast<uint8_t*>(word);
  EXPECT_EQ(rt::g2s_size(s), 41u);
  EXPECT_EQ(rt::sigNumber(s), 271u);
  EXPECT_EQ(rt::sigSender(s), rt::kUserwpProcess);
  uint32_t op = 9;
  db::UserWptRec got;
  ASSERT_TRUE(db::UwptSyncRead(s, rt::g2s_size(s), &op, &got));
  EXPECT_EQ(op, 1u);
  EXPECT_EQ(std::memcmp(got.bytes, rec.bytes, sizeof rec.bytes), 0);
  EXPECT_FALSE(db::UwptSyncRead(s, 40, &op, &got));
  rt::g2s_free(s);
}

}  // namespace
