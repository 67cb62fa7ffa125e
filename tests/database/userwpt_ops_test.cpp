// The user waypoint page's operations: the cross-link messages of local changes, remote changes
// applied without echo, field conversions with units, reference radial and distance, and the
// identifier-entry hooks.
#include "database/userwpt_ops.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/ident_search.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/pwrf.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

#include "../support/sample_db.h"

namespace {

// Runs the operations behind the user waypoint page against a real table on a temporary drive.
// Page fields are turned into waypoint text, packed into records and stored; the tests then read
// back the table, the fields or the entry selection. Local changes leave signals on the cross-link
// queue, which the fixture drains and decodes, while remote changes are fed in as raw message
// bytes and must leave that queue empty. The drive, file store, database and queue are set up anew
// for each test, since table, page state and unit settings are shared globals.
db::Semicircles semis(double deg) { return static_cast<db::Semicircles>(std::lround(deg * 11930464.711111112)); }

// Fields as the pilot would leave them on the page.
db::UwptFields fields(const char* ident, double latDeg, double lonDeg, const char* runway = "_____",
                      const char* elev = "______", const char* comment = "      ", const char* freq = "118.000") {
  // Underscores stand for positions the pilot left blank. The reference, distance and radial start
  // out empty, so a test that needs them fills them in afterwards.
  db::UwptFields f;
  std::snprintf(f.ident, sizeof f.ident, "%s", ident);
  // The page's own formatter writes the position, so a stored waypoint can later be compared with
  // these texts character by character.
  db::UwptFormatLatLon(semis(latDeg), semis(lonDeg), f.lat, f.lon);
  std::snprintf(f.ref, sizeof f.ref, "%s", "");
  std::snprintf(f.dist, sizeof f.dist, "____._");
  std::snprintf(f.radial, sizeof f.radial, "___");
  std::snprintf(f.comment, sizeof f.comment, "%s", comment);
  std::snprintf(f.freq, sizeof f.freq, "%s", freq);
  std::snprintf(f.runway, sizeof f.runway, "%s", runway);
  std::snprintf(f.elev, sizeof f.elev, "%s", elev);
  return f;
}

// Reads a distance field as a number. atof stops at an underscore, so blanks become zeros first:
// __10.0 turns into 0010.0 and gives 10, and an empty field gives 0.
double distField(const char* text) {
  std::string s(text);
  for (char& ch : s)
    if (ch == '_') ch = '0';
  return std::atof(s.c_str());
}

// Looks a waypoint up by its identifier without the leading #. The name is padded to the six
// characters the table compares, and the result is 0 when there is no such waypoint.
db::DbKey find(const char* ident) {
  db::UserWptText t;
  std::string id = std::string("#") + ident;
  id.resize(6, ' ');
  std::memcpy(t.ident, id.data(), 6);
  db::DbKey key = 0;
  db::UserWptFind(&t, &key);
  return key;
}

// One cross-link signal, decoded. The identifier is copied out of the record as five characters,
// blank-padded and without the #.
struct Sync {
  uint32_t signal, size, op;
  std::string ident;
  db::UserWptRec rec;
};

// The hook set below captures nothing, so its counter has to live outside the fixture; SetUp puts
// it back to 0.
int flagsCleared = 0;

class UserWptOps : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::diagnosticsReset();
    rt::SysModeReset();
    rt::E2PromReset();
    rt::E2PromInit(&profile);
    rt::CommonDataInit();
    rt::SysModeInit(&mode);
    mode.manual_magvar = 0;  // the hand-entered variation, 0: magnetic is true
    mode.magvar = 0;
    // The file store and the database search below work on this drive, so set-up stops here if it
    // can't be started.
    ASSERT_NO_FATAL_FAILURE(drive.start("navsim-uwpt"));
    rt::FileStoreReset();
    rt::FileInit();
    rt::dbMapReset();
    rt::findDatabase();
    db::dbReset();
    db::UserDbReset();
    db::UwptReset();
    // Must be set before the section set-up, which loads the user table through this hook.
    db::UserDbLoadHook = db::UserDbLoad;
    db::dbSectionSetup();
    // Takes the place of the cross-link process's queue. It has room for 20 signals, so a test may
    // make several changes before it reads them.
    rt::osQueueCreate("hrzcom", rt::processQueue(rt::kHrzcomProcess), 20, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    db::WptEntryReset();
    flagsCleared = 0;
    db::UwptClearFlagsHook = [] { ++flagsCleared; };
  }
  void TearDown() override {
    // Has to come before osReset, while the queue still exists: the signal blocks are reached
    // through the words in it.
    sent();  // no signal blocks left behind
    db::UwptClearFlagsHook = nullptr;
    db::WptEntryReset();
    db::UserDbLoadHook = nullptr;
    db::UwptReset();
    db::UserDbReset();
    db::dbReset();
    rt::dbMapReset();
    rt::FileStoreReset();
    rt::pwrfReset();
    drive.stop();
    rt::SysModeReset();
    rt::E2PromReset();
    rt::osReset();
  }
  // The UwptSync signals sent to the cross-link process since the last call.
  std::vector<Sync> sent() {
    std::vector<Sync> out;
    rt::QWord word = 0;
    // Receives without waiting, so the loop ends as soon as the queue is empty. Every call
    // therefore empties the queue, and a test can also call this just to discard earlier signals.
    while (rt::osQueueReceive(rt::processQueue(rt::kHrzcomProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
      auto* s = reinterpret_cast<uint8_t*>(word);
      Sync m{rt::sigNumber(s), rt::g2s_size(s), 0, "", {}};
      db::UwptSyncRead(s, m.size, &m.op, &m.rec);
      m.ident.assign(reinterpret_cast<const char*>(m.rec.bytes + db::kUwrIdentAt), 5);
      out.push_back(m);
      // The queue word is the address of the block, and the receiver frees it. The record and
      // identifier have been copied into m by then.
      rt::g2s_free(s);
    }
    return out;
  }
  // A signal 269 / 270 as the cross-link process would hand it over.
  std::vector<uint8_t> remote(const db::UserWptRec& rec) {
    // Bytes outside the record stay zero. The signal number is passed separately, and it decides
    // between add and delete.
    std::vector<uint8_t> m(db::kUwptSyncBytes);
    std::memcpy(m.data() + db::kUwptSyncRecAt, rec.bytes, sizeof rec.bytes);
    return m;
  }
  testsupport::TempDrive drive;
  rt::MemoryProfile profile;
  rt::SysModeType mode{};
};

// ---------------------------------------------------------------- cross-link

TEST_F(UserWptOps, LocalChangesAreOfferedToTheSecondUnit) {
  db::DbKey key = 0;
  ASSERT_EQ(db::UwptCreate(fields("#HOME ", 47, 8), 0, 0, &key), db::USERDB_STORED);
  auto msgs = sent();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].signal, rt::HRZ_IN_UWPT);
  EXPECT_EQ(msgs[0].size, 41u);
  EXPECT_EQ(msgs[0].op, db::UWPT_SYNC_ADD);
  db::UserWptRec stored;
  db::UserWptGetRec(key, &stored);
  // The signal carries the record byte for byte as the table holds it.
  EXPECT_EQ(std::memcmp(msgs[0].rec.bytes, stored.bytes, sizeof stored.bytes), 0);
  // A refused store sends nothing.
  EXPECT_EQ(db::UwptCreate(fields("#HOME ", 1, 1), 0, 0), db::USERDB_EXISTS);
  EXPECT_TRUE(sent().empty());

  // Modify: the old record (delete), then the new one (add), even when the update then fails.
  db::DbKey other = 0;
  ASSERT_EQ(db::UwptCreate(fields("#WORK ", 46, 7), 0, 0, &other), db::USERDB_STORED);
  // Discards the add signal for WORK, so that the next count covers the modify alone.
  sent();
  EXPECT_EQ(db::UwptModify(&other, fields("#HOME ", 46, 7), 0), db::USERDB_EXISTS);
  msgs = sent();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].op, db::UWPT_SYNC_DELETE);
  EXPECT_EQ(msgs[0].ident, "WORK ");
  EXPECT_EQ(msgs[1].op, db::UWPT_SYNC_ADD);
  EXPECT_EQ(msgs[1].ident, "HOME ");
  // The refused update leaves the local waypoint under its old name and key.
  EXPECT_EQ(find("WORK"), other);

  // Delete offers the deletion; the last one sends the entry field back to its first row.
  db::UwptDelete(other, 0);
  db::UwptDelete(key, 0);
  // Both deletions are in the queue in the order they were made: WORK first, then HOME.
  msgs = sent();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1].op, db::UWPT_SYNC_DELETE);
  EXPECT_EQ(msgs[1].ident, "HOME ");
  EXPECT_TRUE(db::UserDbIsEmpty());
  EXPECT_EQ(db::WptEntry().row, 0);
}

TEST_F(UserWptOps, RemoteChangesAreAppliedWithoutEcho) {
  // The second unit's record as its own store packed it.
  db::UserWptText t;
  db::UserWptRec rec;
  // The altitude unit is 0 here, so the runway and elevation go into the record as feet,
  // unconverted.
  db::UwptFields f = fields("#RMT  ", -12.5, 130.25, "_1200", "___450", "FROM2 ", "123.450");
  db::UwptFieldsToText(&f, &t);
  db::UserWptPack(&t, &rec);
  auto msg = remote(rec);
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptAdd, msg.data(), msg.size()), 1);
  const db::DbKey key = find("RMT");
  ASSERT_NE(key, 0u);
  db::UserWptRec stored;
  db::UserWptGetRec(key, &stored);
  // A remote record is stored unchanged, down to the last bit.
  EXPECT_EQ(std::memcmp(stored.bytes, rec.bytes, sizeof rec.bytes), 0);
  EXPECT_TRUE(sent().empty());

  // Received again with another position: replaced, still no echo.
  f = fields("#RMT  ", -12, 131);
  db::UwptFieldsToText(&f, &t);
  db::UserWptPack(&t, &rec);
  msg = remote(rec);
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptAdd, msg.data(), msg.size()), 1);
  // A count of 1 shows that the second message replaced the waypoint and did not add another.
  EXPECT_EQ(db::UserDbCount(), 1u);
  db::WptRec w;
  db::GetWaypoint(&w, find("RMT"));
  // The record keeps the upper 24 bits of a position, so the low eight read back as zero.
  EXPECT_EQ(w.lon, semis(131) & ~0xFF);

  // Messages that are not a user waypoint add or delete, too short, or not a used record.
  EXPECT_EQ(db::UwptRemoteMessage(rt::HRZ_IN_UWPT, msg.data(), msg.size()), 0);
  // One byte less than the 41 of a whole message.
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptAdd, msg.data(), 40), 0);
  db::UserWptRec bad = rec;
  // Bit 0 of the elevation word marks a used record; the elevation itself sits above it.
  bad.bytes[db::kUwrElevAt] &= 0xFE;  // not in use
  auto badMsg = remote(bad);
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptAdd, badMsg.data(), badMsg.size()), 0);
  bad = rec;
  // The identifier contains a zero byte and a control character. memcpy with a length of 5 is
  // needed, as a string copy would stop at the zero.
  std::memcpy(bad.bytes + db::kUwrIdentAt, "AB\0\x01Z", 5);
  badMsg = remote(bad);
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptAdd, badMsg.data(), badMsg.size()), 0);
  EXPECT_EQ(db::UserDbCount(), 1u);

  // Delete by identifier, no echo; an unknown identifier changes nothing.
  db::UserWptRec unknown = rec;
  // The rest of the record still matches RMT, so the refusal below shows that deletion goes by
  // identifier and not by position.
  std::memcpy(unknown.bytes + db::kUwrIdentAt, "NONE ", 5);
  auto unknownMsg = remote(unknown);
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptDelete, unknownMsg.data(), unknownMsg.size()), 0);
  // These are the same bytes that were added above; the signal number alone turns them into a
  // deletion.
  EXPECT_EQ(db::UwptRemoteMessage(db::kSigUwptDelete, msg.data(), msg.size()), 1);
  EXPECT_TRUE(db::UserDbIsEmpty());
  EXPECT_TRUE(sent().empty());
}

// ---------------------------------------------------------------- fields

TEST_F(UserWptOps, RunwayAndElevationFollowTheAltitudeUnit) {
  struct Case {
    uint8_t unit;
    const char* runway;
    const char* elev;
    const char* storedRunway;  // feet
    const char* storedElev;
    const char* shownRunway;   // back on the page
    const char* shownElev;
  };
  // Unit 0 is feet and unit 1 metres, while the record holds feet. 300 m is 984.25 ft, stored as
  // 984, and comes back as 300; 100 m is stored as 328. A blank field is stored as 0 and returns
  // as a 0 in the last column, not as a blank. A minus sign keeps the first column, with the
  // underscores between it and the digits.
  const Case cases[] = {
      {0, "_1200", "___450", "1200", "450", "_1200", "___450"},
      {0, "_____", "______", "0", "0", "____0", "_____0"},
      {0, "_____", "-__120", "0", "-120", "____0", "-__120"},
      {1, "__300", "-____3", "984", "-9", "__300", "-____3"},  // -3 m: trunc(-9.84 + 0.5) = -9 ft
      {1, "_____", "___100", "0", "328", "____0", "___100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.runway) + " " + c.elev);
    // The unit is read during conversion, so it must be set before the fields are turned into text
    // and stay the same until they are loaded again.
    mode.altitude_units = c.unit;
    db::UwptFields f = fields("#UNIT ", 10, 10, c.runway, c.elev);
    db::UserWptText t;
    db::UwptFieldsToText(&f, &t);
    EXPECT_STREQ(t.runway, c.storedRunway);
    EXPECT_STREQ(t.elev, c.storedElev);
    db::DbKey key = 0;
    // Every case uses the same identifier, so from the second one on the store succeeds because
    // the 1 allows replacing.
    ASSERT_EQ(db::UwptCreate(f, 1, 0, &key), db::USERDB_STORED);
    db::UwptFields shown;
    db::UwptLoadFields(key, &shown);
    EXPECT_STREQ(shown.runway, c.shownRunway);
    EXPECT_STREQ(shown.elev, c.shownElev);
    EXPECT_STREQ(shown.ident, "#UNIT ");
    EXPECT_STREQ(shown.lat, f.lat);
    EXPECT_STREQ(shown.lon, f.lon);
    // No reference was used, so distance and radial come back as placeholders.
    EXPECT_STREQ(shown.dist, "____._");
    EXPECT_STREQ(shown.radial, "___");
  }
}

TEST_F(UserWptOps, PositionFromTheReferenceRadialAndDistance) {
  db::WptRec ref;
  ref.type = db::WPT_VOR;
  // Seven bytes: six characters of identifier and the terminator.
  std::memcpy(ref.ident, "ZUE   ", 7);
  ref.lat = semis(47.5);
  ref.lon = semis(8.5);
  struct Case {
    uint8_t unit;
    const char* radial;
    const char* dist;
    double nm;
    double course;
  };
  // Unit 0 is nautical miles, 1 statute miles and 2 kilometres. Converted distances carry an extra
  // 0.05 nm: 10 km is 5.3996 nm and becomes 5.4496. With unit 0 nothing is added. The variation is
  // 0 in this fixture, so the radial equals the true course.
  const Case cases[] = {
      {0, "090", "__10.0", 10.0, 90},
      {2, "__5", "__10.0", 10 / 1.852 + 0.05, 5},  // 5.4496 nm
      {1, "270", "_100.0", 100 / 1.150779356061 + 0.05, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radial);
    mode.distance_units = c.unit;
    // The position starts at 0, 0, far from the reference, so the distance check can't pass unless
    // the calculation replaces it.
    db::UwptFields f = fields("#REF  ", 0, 0);
    std::snprintf(f.radial, sizeof f.radial, "%s", c.radial);
    std::snprintf(f.dist, sizeof f.dist, "%s", c.dist);
    // With 1 the position is worked out from radial and distance; with 0, further down, the radial
    // and distance come from the position.
    db::UwptCalcRefFields(&ref, &f, 1);
    db::Semicircles lat = 0, lon = 0;
    db::LatLonTextToSemis(f.lat, f.lon, &lat, &lon);
    double d = 0, crs = 0;
    // Measures the result separately, from the position text. The text is rounded, hence the small
    // tolerances; the course comes back in radians.
    db::DistBrgWgs(47.5, 8.5, lat * db::kDegPerSemicircle, lon * db::kDegPerSemicircle, &d, &crs);
    EXPECT_NEAR(d, c.nm, 0.02);
    EXPECT_NEAR(crs * db::kRadToDeg, c.course, 0.2);
    // And back: the same radial and distance from the position.
    db::UwptCalcRefFields(&ref, &f, 0);
    EXPECT_STREQ(f.ref, "ZUE   ");
    EXPECT_EQ(db::FieldTextToInt(f.radial), static_cast<int>(c.course));
    EXPECT_EQ(std::strlen(f.radial), 3u);
    // Allows for a difference of one tenth, the smallest step the field can show.
    EXPECT_NEAR(distField(f.dist), distField(c.dist), 0.11) << f.dist;
  }
}

TEST_F(UserWptOps, DistanceAndRadialFormats) {
  db::WptRec ref;
  std::memcpy(ref.ident, "REF", 4);
  struct Case {
    double course, nm;
    const char* radial;
    const char* dist;
  };
  // The distance is cut to tenths, not rounded: 999.95 shows as _999.9, where rounding would give
  // 1000.0. The extra 0.05 puts the value in the middle of a tenth, so a tiny error in the geodesy
  // can't change the digit shown. 1500.0 fills all six columns.
  const Case cases[] = {
      {5, 3.25, "__5", "___3.2"},  {45, 12.05, "_45", "__12.0"},     {200, 150.05, "200", "_150.0"},
      {90, 999.95, "_90", "_999.9"}, {180, 1500.05, "180", "1500.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dist);
    double lat2 = 0, lon2 = 0, end = 0;
    // Dividing by the nautical miles in one radian of arc, 60 * 180 / pi, gives the distance as an
    // angle. The course goes in as radians, and the end point comes out in degrees.
    db::GeoDirect(0, 0, c.nm / 3437.746770784939, c.course * db::kDegToRad, &end, &lat2, &lon2);
    db::UwptFields f = fields("#X    ", lat2, lon2);
    db::UwptCalcRefFields(&ref, &f, 0);
    EXPECT_STREQ(f.radial, c.radial);
    EXPECT_STREQ(f.dist, c.dist);
  }
}

// ---------------------------------------------------------------- entry field and helpers

TEST_F(UserWptOps, TheEntryFieldFollowsTheTable) {
  // With an empty table there is nothing to select, and the mark is 0.
  db::UwptRefreshSelection();
  EXPECT_EQ(db::UwptSelectionMark(), 0);
  db::DbKey mmm = 0, bbb = 0;
  ASSERT_EQ(db::UwptCreate(fields("#MMM  ", 1, 1), 0, 0, &mmm), db::USERDB_STORED);
  ASSERT_EQ(db::UwptCreate(fields("#BBB  ", 2, 2), 0, 0, &bbb), db::USERDB_STORED);
  db::UwptRefreshSelection();
  // Without a database the user row is the only row; it shows the first waypoint by identifier.
  db::WptEntryState& s = db::WptEntry();
  ASSERT_EQ(s.rowsActive, 1);
  EXPECT_EQ(s.rows[s.row].type, db::WPT_USER);
  // BBB was stored second but sorts first, so the selection follows the identifier index and not
  // the order of storing.
  EXPECT_EQ(s.key, bbb);
  EXPECT_EQ(s.info.lat, semis(2) & ~0xFF);
  EXPECT_EQ(db::UwptSelectionMark(), 1);
  // With a waypoint selected, page state 3 raises the mark from 1 to 2.
  db::UwptSetPageState(3);
  EXPECT_EQ(db::UwptSelectionMark(), 2);
  db::UwptClearPageFlags();
  EXPECT_EQ(flagsCleared, 1);
  db::UwptDelete(bbb, 0);
  db::UwptDelete(mmm, 0);
  db::UwptRefreshSelection();
  EXPECT_EQ(db::UwptSelectionMark(), 0);
  EXPECT_EQ(db::WptEntry().row, 0);
}

TEST_F(UserWptOps, TextHelpers) {
  // Underscores are skipped, a leading minus counts even with blanks after it, and text without
  // digits, an empty string or null gives 0. A number too large for an int stops at 2147483647.
  EXPECT_EQ(db::FieldTextToInt("__12"), 12);
  EXPECT_EQ(db::FieldTextToInt("-__5"), -5);
  EXPECT_EQ(db::FieldTextToInt("______"), 0);
  EXPECT_EQ(db::FieldTextToInt("abc"), 0);
  EXPECT_EQ(db::FieldTextToInt(""), 0);
  EXPECT_EQ(db::FieldTextToInt(nullptr), 0);
  EXPECT_EQ(db::FieldTextToInt("99999999999"), 2147483647);

  char before[8], at[2], after[8];
  db::SplitAtCursor("ABCDE", 2, before, at, after);
  EXPECT_STREQ(before, "AB");
  EXPECT_STREQ(at, "C");
  EXPECT_STREQ(after, "DE");
  db::SplitAtCursor("ABCDE", 0, before, at, after);
  EXPECT_STREQ(before, "");
  EXPECT_STREQ(at, "A");
  EXPECT_STREQ(after, "BCDE");
  // A cursor past the end puts the whole text before it and leaves the other two parts empty.
  db::SplitAtCursor("ABCDE", 9, before, at, after);
  EXPECT_STREQ(before, "ABCDE");
  EXPECT_STREQ(at, "");
  EXPECT_STREQ(after, "");

  // Room for ten characters and the terminator. The hemisphere letter is the last of the ten, at
  // index 9, and a negative latitude or longitude gives S or W.
  char la[11], lo[11];
  EXPECT_EQ(db::UwptFormatLatLon(semis(-33.5), semis(-70.75), la, lo), 10);
  EXPECT_EQ(la[9], 'S');
  EXPECT_EQ(lo[9], 'W');
}

}  // namespace
