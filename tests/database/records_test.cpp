// Record layouts and unpacking on a hand-built database, and on the sample database when the
// build has made it.
#include "database/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/db.h"
#include "database/texts.h"
#include "database/test_image.h"
#include "graphics/symbols.h"
#include "runtime/port/db_map.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

#include "../support/sample_db.h"

namespace {

using dbtest::RecordImage;

// Checks that the record unpackers turn raw database bytes into the expected identifiers, texts,
// numbers and key lists, first on one hand-built image and then on a real sample database. The
// image is built once and shared read-only; its members are record keys, which are byte offsets
// into it. Before each test a fresh copy is loaded and the special-character reader is installed,
// so a test can load a broken or smaller image without touching the next one. Expected values
// follow from the bytes RecordImage writes, so a change there must be matched here. The sample
// tests look records up through the sorted identifier lists before unpacking them.
class Record : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image = new RecordImage; }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    dbtest::load(image->img.bytes);
    // This only holds when the image's CRC row matches its bytes. A failure here is fatal, so the
    // test body does not run on an image the reader rejects.
    ASSERT_EQ(db::DatabaseValid(), 1u);
    rt::setSpecialCharReader(db::dbSpecialChar);
    // Two tests set this global to 1. It is cleared before and after each test so that frequency
    // counts do not depend on the order in which tests run.
    db::Com833Enabled = 0;
  }
  void TearDown() override {
    rt::setSpecialCharReader(nullptr);
    db::Com833Enabled = 0;
    db::dbReset();
  }
  static RecordImage* image;
  const RecordImage& r() const { return *image; }
};
RecordImage* Record::image = nullptr;

// ---------------------------------------------------------------- header, identifiers, WptRec

TEST_F(Record, IdentifiersHaveTheWidthOfTheirType) {
  struct Case {
    uint32_t key;
    uint16_t type;
    const char* ident;
  };
  // Identifiers are stored four or five characters wide but come back padded to six: "ABC " gives
  // "ABC   ". The ndb record stores two zero bytes after "NB", and they come back as blanks. The
  // last two types carry no identifier and give six blanks.
  const Case cases[] = {
      {r().inter, 1, "ALPHA "},        {r().interBadList, 15, "BRAVO "}, {r().airport, 2, "KSPR  "},
      {r().vor, 3, "ABC   "},          {r().ndb, 4, "NB    "},          {r().navaid, 5, "TUN1  "},
      {r().ecom, 9, "      "},         {r().boundary, 7, "      "},
  };
  for (const Case& c : cases) {
    char ident[7];
    int32_t lat = 0, lon = 0;
    const db::DbKey key = c.key;
    EXPECT_EQ(db::GetWptIdentPos(&key, ident, &lat, &lon), c.type) << c.ident;
    EXPECT_STREQ(ident, c.ident);
    // Both constants have a zero low byte, so they survive being stored in 24 bits and can be
    // compared exactly.
    EXPECT_EQ(lat, RecordImage::kLat);
    EXPECT_EQ(lon, RecordImage::kLon);
    EXPECT_EQ(db::GetWptType(&key), c.type);
  }
}

TEST_F(Record, PositionsKeepOnly24Bits) {
  dbtest::TestImage img;
  // The header keeps the upper three bytes of each coordinate. 0x123456FF is stored as 0x123456
  // and read back as 0x12345600; -1 is stored as 0xFFFFFF and read back as -256, so the sign is
  // kept. The length 17 is the ten header bytes plus the seven added next.
  const uint32_t key = img.add(dbtest::recHeader(db::WPT_INTERSECTION, 17, 0x123456FF, -1));
  img.add(dbtest::Bytes(7, 'Z'));
  img.finish();
  dbtest::load(img.bytes);
  int32_t lat, lon;
  db::GetWptPos(&key, &lat, &lon);
  EXPECT_EQ(lat, 0x12345600);
  EXPECT_EQ(lon, static_cast<int32_t>(0xFFFFFF00u));
}

TEST_F(Record, GetWaypointFillsTheReferenceAndTracesAZeroKey) {
  db::WptRec w;
  db::GetWaypoint(&w, r().vor);
  EXPECT_EQ(w.type, 3);
  EXPECT_STREQ(w.ident, "ABC   ");
  EXPECT_EQ(w.key, r().vor);
  EXPECT_EQ(w.lat, RecordImage::kLat);
  uint8_t packed[db::kWptRecBytes];
  db::WptRecPack(w, packed);
  const db::WptRec back = db::WptRecUnpack(packed);
  EXPECT_EQ(back.key, w.key);
  EXPECT_EQ(back.lon, w.lon);
  EXPECT_STREQ(back.ident, w.ident);

  // The trace counter is compared with its earlier value, because other calls may already have
  // added to it.
  const int traces = rt::dbgTraceCount();
  db::GetWaypoint(&w, 0);
  EXPECT_EQ(w.key, 0u);
  EXPECT_EQ(rt::dbgTraceCount(), traces + 1);
  EXPECT_STREQ(rt::lastTraceText(), "GetWaypoint key is zero.");
}

TEST_F(Record, TheSymbolOfAKeyIsTheSymbolOfItsRecordBody) {
  for (uint32_t key : {r().inter, r().vor, r().vor20, r().navaid, r().ndb}) {
    const db::DbKey k = key;
    const int kind = db::GetWptType(&k);
    // Starts at -1 so that the check below also proves the index was written through the pointer,
    // not just returned.
    int32_t viaKey = -1;
    const int byKey = db::WptSymbolIndex(kind, key, &viaKey);
    // The body begins ten bytes after the key, behind the record header, and the graphics function
    // takes the body, not the key.
    EXPECT_EQ(byKey, gfx::WptSymbolIndex(kind, r().img.bytes.data() + key + 10, nullptr)) << kind;
    EXPECT_EQ(viaKey, byKey);
  }
}

// ---------------------------------------------------------------- per-type unpackers

TEST_F(Record, AnIntersectionGivesItsFlagsTextAndKeyList) {
  // The word after "ALPHA" is 0x0401: the low bits pick entry 1 of the six-character text table,
  // "KANSAS", and 0x0400 sets flag10. A count byte of 2 and two four-byte keys follow. The last
  // argument of the unpacker asks for that key list.
  db::IntersInfo x;
  const db::DbKey key = r().inter;
  db::IntersUnpk(&key, &x, 1);
  EXPECT_STREQ(x.ident, "ALPHA ");
  EXPECT_EQ(x.flag10, 1u);
  EXPECT_EQ(x.flag9, 0u);
  EXPECT_STREQ(x.text, "KANSAS");
  ASSERT_EQ(x.listPresent, 1u);
  ASSERT_EQ(x.list.count, 2);
  EXPECT_EQ(x.list.keys[1], r().listKey2);
  db::IntersUnpk(&key, &x, 0);
  EXPECT_EQ(x.listPresent, 0u) << "not asked for";

  // The count byte says three keys, which need 12 bytes, but only 8 are left. The list is then
  // dropped as a whole instead of giving the two keys that fit, while the fields before it are
  // still filled.
  const db::DbKey bad = r().interBadList;
  db::IntersUnpk(&bad, &x, 1);
  EXPECT_EQ(x.flag9, 1u);
  EXPECT_STREQ(x.text, "OHIO  ");
  EXPECT_EQ(x.listPresent, 0u) << "a count that does not match the bytes left";
}

TEST_F(Record, AVorGivesItsTexts) {
  // The numbers come from packed words: 50 steps of 0.05 above 108.00 give 110.50, and 126 tenths
  // give 12.6. The name length, 7, sits in the top four bits of the third word; the key list
  // starts right after the name, so a wrong length would also spoil the list.
  db::VorInfo v;
  const db::DbKey key = r().vor;
  db::VorUnpk(&key, &v, 1);
  EXPECT_STREQ(v.ident, "ABC   ");
  EXPECT_STREQ(v.name, "SPRINGS         ");
  EXPECT_STREQ(v.freq, "110.50");
  EXPECT_STREQ(v.text, "OHIO  ");
  EXPECT_STREQ(v.cls, "High");
  EXPECT_STREQ(v.dme, "DME");
  EXPECT_STREQ(v.voice, "Voice");
  EXPECT_STREQ(v.tweb, "    ");
  EXPECT_STREQ(v.coloc, "  ");
  EXPECT_STREQ(v.decl, "12.6");
  EXPECT_STREQ(v.declKind, "E");
  EXPECT_EQ(v.flagB0, 1u);
  EXPECT_EQ(v.listPresent, 1u);
  EXPECT_EQ(v.list.keys[0], r().listKey1);
}

TEST_F(Record, AShortVorKeepsThePlaceholdersOfWhatItLacks) {
  db::VorInfo v;
  // This record ends after its four identifier bytes, 10 + 4 = 14, so each later field keeps its
  // underscores, and the list is absent although it was asked for.
  const db::DbKey k14 = r().vor14;
  db::VorUnpk(&k14, &v, 1);
  EXPECT_STREQ(v.ident, "SHRT  ");
  EXPECT_STREQ(v.cls, "____");
  EXPECT_STREQ(v.voice, "_____");
  EXPECT_STREQ(v.tweb, "____");
  EXPECT_STREQ(v.coloc, "___________");
  EXPECT_STREQ(v.name, "______name______");
  EXPECT_EQ(v.listPresent, 0u);

  // Ten header bytes, four of identifier and three words make 20. The words are therefore decoded,
  // 19 steps of 0.05 above 108.00 giving 108.95, but nothing is left for a name.
  const db::DbKey k20 = r().vor20;
  db::VorUnpk(&k20, &v, 1);
  EXPECT_STREQ(v.cls, "Low");
  EXPECT_STREQ(v.coloc, "Not Colocate");
  EXPECT_STREQ(v.freq, "108.95");
  EXPECT_STREQ(v.decl, " 3.5");
  EXPECT_STREQ(v.declKind, "W");
  EXPECT_STREQ(v.name, "______name______") << "20 bytes hold no name";
}

TEST_F(Record, AnNdbFrequencyShowsTenthsOnlyWhenThereAreAny) {
  db::NdbInfo n;
  // The low bits of the frequency word hold 251, yet the result is 250.5, so the stored number
  // alone is not the frequency; the flag word takes part as well.
  const db::DbKey a = r().ndb;
  db::NdbUnpk(&a, &n, 0);
  EXPECT_STREQ(n.freq, "250.5");
  EXPECT_EQ(n.freqTenths, 2505u);
  EXPECT_STREQ(n.name, "BEACON          ");
  EXPECT_STREQ(n.text, "KANSAS");
  EXPECT_STREQ(n.tweb, "TWEB");
  EXPECT_STREQ(n.voice, "     ");
  EXPECT_EQ(n.flagA10, 1u);
  const db::DbKey b = r().ndb2500;
  db::NdbUnpk(&b, &n, 0);
  EXPECT_STREQ(n.freq, "250");
  // The same struct held "BEACON" from the call before, so this also shows that the unpacker
  // resets its output first and leaves no text of an earlier record behind.
  EXPECT_STREQ(n.name, "______name______") << "18 bytes hold no name";
}

TEST_F(Record, AFacilityGivesItsNamesAndKeptFrequencies) {
  db::EcomInfo e;
  const db::DbKey key = r().ecom;
  db::EcomUnpk(&key, &e);
  // Names are padded to 30 characters: 20 + 10 here and 6 + 24 below. The name indexes in the
  // record count from 1, so index 2 is the second entry of its table, "CENTER".
  EXPECT_EQ(std::string(e.name1), std::string("SPRINGFIELD APPROACH") + std::string(10, ' '));
  EXPECT_EQ(std::string(e.name2), std::string("CENTER") + std::string(24, ' '));
  ASSERT_EQ(e.freqCount, 2) << "the 8.33 kHz channel is dropped";
  // Codes from 200 up count steps of 0.005 from 118.000, so 250 is 118.250 and 201 is 118.005.
  // Lower codes count steps of 0.05 from 108.00, so 100 is 113.00. Only 201 needs 8.33 kHz
  // spacing; when it is dropped, 113.00 moves up to index 1.
  EXPECT_STREQ(e.freqs[0], "118.250");
  EXPECT_STREQ(e.freqs[1], "113.00");
  db::Com833Enabled = 1;
  db::EcomUnpk(&key, &e);
  ASSERT_EQ(e.freqCount, 3);
  EXPECT_STREQ(e.freqs[1], "118.005");
}

TEST_F(Record, AnAirportNameTakesTheSecondNameForItsMarker) {
  db::LfacRec a;
  const db::DbKey key = r().airport;
  db::LfacUnpk(&key, &a);
  EXPECT_EQ(a.mark, db::kLfacMark);
  EXPECT_STREQ(a.ident, "KSPR  ");
  // The first name is stored as the marker byte 0xFF followed by " INTL". The marker stands for
  // the second name, "SPRINGFIELD", and the result fills the 16 characters exactly.
  EXPECT_STREQ(a.name1, "SPRINGFIELD INTL");
  EXPECT_STREQ(a.name2, "SPRINGFIELD     ");
  EXPECT_STREQ(a.text, "KANSAS");
  EXPECT_EQ(a.subCount, 4);
  // The image lists sub-records of kinds 1, 2, 3 and 8. A request for 5 is met by kind 8, but
  // asking for 8 directly gives 0, as does the absent kind 6.
  EXPECT_EQ(db::LfacSubRecKey(&a, 5), 0xABCDu) << "kind 8 answers for kind 5";
  EXPECT_EQ(db::LfacSubRecKey(&a, 8), 0u);
  EXPECT_EQ(db::LfacSubRecKey(&a, 6), 0u);
}

TEST_F(Record, AnAirportNameThatExpandsBeyondTheFieldIsCut) {
  // First name: three markers, each standing for a 15-character second name.
  dbtest::TestImage img;
  // Special characters are stored as pairs and numbered from 1, so each byte 1 in a name becomes
  // "AE".
  img.section(db::SEC_SPECIAL_CHARS, {'A', 'E'});
  dbtest::Bytes b;
  dbtest::addText(b, "KBIG");
  dbtest::add32(b, 0);
  // The low four bits hold the length of the first name and the high four that of the second.
  // Three markers of 15 bytes each, at two letters a byte, would come to 90 letters; the field
  // holds 16.
  b.push_back(3 | (15 << 4));
  b.insert(b.end(), {0xFF, 0xFF, 0xFF});
  b.insert(b.end(), 15, 1);  // each expands to two characters
  dbtest::Bytes rec = dbtest::recHeader(db::WPT_AIRPORT, static_cast<uint32_t>(10 + b.size()));
  rec.insert(rec.end(), b.begin(), b.end());
  const db::DbKey key = img.add(rec);
  img.finish();
  dbtest::load(img.bytes);
  rt::setSpecialCharReader(db::dbSpecialChar);
  db::LfacRec a;
  db::LfacUnpk(&key, &a);
  EXPECT_STREQ(a.name1, "AEAEAEAEAEAEAEAE");
  EXPECT_STREQ(a.name2, "AEAEAEAEAEAEAEAE");
  // The sub-record key written above is 0, so there are no flag words to take the text from and
  // the placeholder stays.
  EXPECT_STREQ(a.text, "______");
  EXPECT_EQ(a.subCount, 0);
}

TEST_F(Record, AirportDetailsReadFlagsRunwaysEndsAndFrequencies) {
  db::LfacRec a;
  const db::DbKey key = r().airport;
  db::LfacUnpk(&key, &a);
  auto d = std::make_unique<db::LfacDetails>();
  db::LfacUnpkDetails(&a, d.get(), db::LFAC_FLAGS | db::LFAC_RUNWAY_ENDS | db::LFAC_FREQS);
  EXPECT_EQ(d->flags[1], 1234);
  ASSERT_EQ(d->runwayCount(), 2u);
  EXPECT_EQ(d->runways[0][0], 50);
  // The first runway has 13 fixed bytes, then 12 optional ones filled with 0x77, then a four-byte
  // key to its end data. The reader must step over all 29 bytes to reach the second runway, whose
  // byte 3 is checked below.
  EXPECT_EQ(d->runways[0][13], 0x77) << "optional bytes";
  EXPECT_EQ(db::getU32(d->endsA[0][0] + 4), 1u | (30u << 24));
  EXPECT_EQ(d->runways[1][3], 3) << "the second runway follows the first one's key";
  ASSERT_EQ(d->freqCount, 2) << "the 8.33 kHz entry is skipped";
  // An entry is one byte, a 16-bit qualifier and a 32-bit word at offset 3 that holds the code
  // above its two lowest bits. Code 201 was skipped, so index 1 now holds code 100.
  EXPECT_EQ((db::getU32(d->freqs[1] + 3) >> 2) & 0xFFF, 100u) << "the next entry takes its place";
  db::Com833Enabled = 1;
  db::LfacUnpkDetails(&a, d.get(), db::LFAC_FREQS);
  // The struct already held two entries. Three, not five, shows that the count starts again on
  // each call.
  EXPECT_EQ(d->freqCount, 3);

  // An unmarked record gives nothing.
  db::LfacRec unmarked;
  auto e = std::make_unique<db::LfacDetails>();
  db::LfacUnpkDetails(&unmarked, e.get(), db::LFAC_FLAGS | db::LFAC_FREQS);
  EXPECT_EQ(e->flags[1], 0);
  EXPECT_EQ(e->freqCount, 0);
}

// ---------------------------------------------------------------- approach blocks, legs

TEST_F(Record, ApproachBlocksAreCheckedByTheirCrc) {
  // Each stored block is 48 bytes, with a CRC at offset 36 over the 36 bytes before it; block 2 is
  // written with one CRC bit flipped. Blocks are numbered from 1, and the section's length field
  // packs the count and the block size as (2 << 16) | 48.
  uint8_t a[44], b[44];
  EXPECT_EQ(db::GetApprDataBlock(0, a), 1);
  EXPECT_EQ(db::GetApprDataBlock(1, b), 1);
  EXPECT_EQ(std::memcmp(a, b, 44), 0) << "block 0 reads block 1";
  EXPECT_EQ(a[5], 5);
  EXPECT_EQ(db::GetApprDataBlock(2, b), 0) << "bad CRC";
  EXPECT_EQ(db::GetApprDataBlock(3, b), 0) << "past the count";
}

TEST_F(Record, ProcedureLegsUnpackIntoUpToThreeLists) {
  auto list = std::make_unique<db::ProcLegList>();
  // The last argument chooses between starting over (1) and adding a further list behind those
  // already there (0). All lists share one legs array, and counts tells where each one ends.
  ASSERT_EQ(db::ProcLegUnpk(r().legs, list.get(), 1), 1);
  ASSERT_EQ(list->lists, 1);
  ASSERT_EQ(list->counts[0], 3);
  const db::ProcLeg& l2 = list->legs[1];
  EXPECT_EQ(l2.fix, r().inter);
  EXPECT_EQ(l2.altitude, 701);
  EXPECT_EQ(l2.navaid, r().ndb);
  EXPECT_EQ(l2.value14, 0x0BBB);
  EXPECT_EQ(l2.altitude2, 4000);
  // The first leg takes a two-byte word and a four-byte fix key, so the second starts six bytes
  // in. Its flag bytes announce which optional fields follow, and the fields are read in a fixed
  // order: altitude, navaid, value14, second altitude.
  EXPECT_EQ(l2.key, r().legs + 6);
  EXPECT_EQ(list->legs[2].fix, r().vor20);
  EXPECT_EQ(db::ProcLegUnpk(0, list.get(), 0), 1) << "an empty list";
  EXPECT_EQ(db::ProcLegUnpk(r().legs, list.get(), 0), 1);
  EXPECT_EQ(list->lists, 3);
  EXPECT_EQ(list->counts[1], 0);
  EXPECT_EQ(list->counts[2], 3);
  // Counts are now 3, 0 and 3, so the third list begins at index 3 of the shared array.
  EXPECT_EQ(list->legs[3].fix, r().vor) << "the third list follows the first";
  // Being refused must leave the earlier lists as they were; the two checks below confirm it.
  EXPECT_EQ(db::ProcLegUnpk(r().legs, list.get(), 0), 0) << "a fourth list";
  EXPECT_EQ(list->lists, 3);
  EXPECT_EQ(list->total(), 6u);
  EXPECT_EQ(db::ProcLegUnpk(r().legs, list.get(), 1), 1);
  EXPECT_EQ(list->lists, 1);
  EXPECT_EQ(list->total(), 3u);
}

TEST_F(Record, AChainWithoutALastLegStopsAtTheListsRoomOrTheImagesEnd) {
  auto list = std::make_unique<db::ProcLegList>();
  // The chain is 400 two-byte words with no end bit, so only the room in the list stops it. Adding
  // to a full list still returns 1 and records a list of no legs.
  ASSERT_EQ(db::ProcLegUnpk(r().endlessLegs, list.get(), 1), 1);
  EXPECT_EQ(list->total(), db::kProcLegMax);
  ASSERT_EQ(db::ProcLegUnpk(r().endlessLegs, list.get(), 0), 1);
  EXPECT_EQ(list->counts[1], 0) << "no room left";
  // Three bytes from the end there is room for one whole leg word and half of another, so more
  // than two legs would mean reading past the image.
  const auto last = static_cast<db::DbKey>(r().img.bytes.size() - 3);
  ASSERT_EQ(db::ProcLegUnpk(last, list.get(), 1), 1);
  EXPECT_LE(list->total(), 2u);
}

// ---------------------------------------------------------------- airspaces

TEST_F(Record, AnAirspaceRecordHasItsHeadNameAndClassByte) {
  // The output is 40 bytes: the name starts at offset 22 with room for 16 characters and a
  // terminator, and the class byte is at 39. The index section holds two keys, so airspace 2 has
  // no address.
  uint8_t rec[40];
  db::AirspaceGetRec(0, rec);
  EXPECT_EQ((db::getU32(rec) >> 22), 180u);
  EXPECT_STREQ(reinterpret_cast<char*>(rec + 22), "DENVR");
  EXPECT_EQ(rec[39], 0x82);
  EXPECT_EQ(db::AirspaceRecAddr(2), 0u) << "beyond the index";
}

TEST_F(Record, AnAirspaceNameIsCutToItsField) {
  uint8_t rec[48];
  // The buffer is larger than a record and filled with a pattern, so a write past byte 39 shows
  // up. The name is 16 special characters that expand to 32 letters; 16 are kept, ending just
  // before the class byte.
  std::memset(rec, 0x5A, sizeof rec);
  db::AirspaceGetRec(1, rec);
  EXPECT_STREQ(reinterpret_cast<char*>(rec + 22), "AEAEAEAEAEAEAEAE");
  EXPECT_EQ(rec[39], 0x00) << "the class byte is not overwritten by the name";
  EXPECT_EQ(rec[40], 0x5A) << "nothing written past the 40 bytes";
}

// ---------------------------------------------------------------- GenUnpk

TEST_F(Record, GenUnpkFillsTheGenericInfoByType) {
  struct Case {
    uint32_t key;
    uint16_t type;
    uint32_t flag, value;
    const char* text1;
    const char* text2;
    const char* table;
  };
  const Case cases[] = {
      {r().inter, 1, 1, 0, "", "", "KANSAS"},
      {r().airport, 2, 1, 0, "SPRINGFIELD INTL", "SPRINGFIELD", "KANSAS"},
      {r().vor, 3, 1, 0, "SPRINGS", "", "OHIO  "},
      {r().ndb, 4, 1, 0, "BEACON", "", "KANSAS"},
      {r().navaid, 5, 1, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    db::WptInfo info;
    const db::DbKey key = c.key;
    db::GenUnpk(&key, &info);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.flag, c.flag);
    EXPECT_EQ(info.value, c.value);
    std::string t1(c.text1), t2(c.text2);
    // Names come back padded to 16 characters, and a record without a name gives 16 blanks, so the
    // short texts in the table are widened before comparing.
    t1.resize(16, ' ');
    t2.resize(16, ' ');
    EXPECT_EQ(info.text1, t1);
    EXPECT_EQ(info.text2, t2);
    EXPECT_STREQ(info.table, c.table);
    EXPECT_EQ(std::strlen(info.ident), 6u);
    EXPECT_EQ(info.lat, RecordImage::kLat);
    char picked[17];
    // Text number 1 is text1; the index list test further down relies on this numbering to pick
    // the text a range is sorted by.
    db::WptInfoPickText(1, picked, &info);
    EXPECT_EQ(std::string(picked), t1);
  }
  const int traces = rt::dbgTraceCount();
  db::WptInfo info;
  // A communication record is not a type GenUnpk handles. It reports this with one trace instead
  // of a return value.
  const db::DbKey ecom = r().ecom;
  db::GenUnpk(&ecom, &info);
  EXPECT_EQ(rt::dbgTraceCount(), traces + 1);
  EXPECT_STREQ(rt::lastTraceText(), "GenUnpk unknown type 9\n\r");
}

TEST_F(Record, WithoutAValidDatabaseEveryUnpackerGivesPlaceholders) {
  dbtest::Bytes broken = r().img.bytes;
  // The CRC covers the image from its first byte, so changing one bit near the start is enough to
  // make the whole database invalid.
  broken[12] ^= 1;
  dbtest::load(broken);
  ASSERT_EQ(db::DatabaseValid(), 0u);
  const db::DbKey vk = r().vor;
  db::VorInfo v;
  db::VorUnpk(&vk, &v, 1);
  EXPECT_STREQ(v.freq, "___.__");
  EXPECT_STREQ(v.name, "______name______");
  db::LfacRec a;
  const db::DbKey ak = r().airport;
  db::LfacUnpk(&ak, &a);
  EXPECT_EQ(a.mark, 0u);
  uint8_t rec[40];
  // Filled with ones first, so the zeros found below must have been written by the call.
  std::memset(rec, 1, sizeof rec);
  db::AirspaceGetRec(0, rec);
  for (uint8_t x : rec) EXPECT_EQ(x, 0);
  uint8_t blk[44];
  EXPECT_EQ(db::GetApprDataBlock(1, blk), 0);
  auto list = std::make_unique<db::ProcLegList>();
  // An invalid database still gives 1 here, with an empty list, whereas the block read above gives
  // 0. The leg count has to be checked, not just the result.
  EXPECT_EQ(db::ProcLegUnpk(r().legs, list.get(), 1), 1);
  EXPECT_EQ(list->total(), 0u);

  db::dbReset();  // not initialised: GenUnpk gives blanks only
  db::WptInfo info;
  db::GenUnpk(&vk, &info);
  EXPECT_EQ(info.type, 0);
  EXPECT_STREQ(info.ident, "      ");
  EXPECT_EQ(info.flag, 1u);
}

TEST_F(Record, RecordsCutByTheImagesEndAreReadAsFarAsTheyGo) {
  // Every record of the image, with the image cut just after the record's first bytes.
  for (uint32_t key : {r().inter, r().vor, r().ndb, r().airport, r().ecom}) {
    // Lengths 1 and 5 end inside the ten-byte header, 12 and 16 inside the body. Each key also
    // goes through unpackers meant for other record types. No output is compared; the calls only
    // have to return.
    for (uint32_t keep : {1u, 5u, 12u, 16u}) {
      dbtest::Bytes cut(r().img.bytes.begin(), r().img.bytes.begin() + key + keep);
      rt::osReset();
      db::dbReset();
      dbtest::heldImage().reset(new uint8_t[cut.size()]);
      std::memcpy(dbtest::imageInUse(), cut.data(), cut.size());
      db::dbUseMemoryImage(dbtest::imageInUse(), cut.size());
      dbtest::load(r().img.bytes);  // the sections of the whole image ...
      // Section setup needs the directory, which lies at the end of the image, so it runs on the
      // full size first. Only the size given to the reader is then reduced.
      db::dbUseMemoryImage(dbtest::imageInUse(), cut.size());  // ... the records of the cut one
      const db::DbKey k = key;
      db::WptInfo info;
      db::GenUnpk(&k, &info);
      db::VorInfo v;
      db::VorUnpk(&k, &v, 1);
      db::NdbInfo n;
      db::NdbUnpk(&k, &n, 1);
      db::EcomInfo e;
      db::EcomUnpk(&k, &e);
      db::LfacRec a;
      db::LfacUnpk(&k, &a);
      auto d = std::make_unique<db::LfacDetails>();
      db::LfacUnpkDetails(&a, d.get(), 0xFFFFFFFFu);
    }
  }
}

// ---------------------------------------------------------------- the sample database

// Identifier order of the search indexes: digits after letters.
int identOrder(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto key = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      // Moves '0' to '9' up to 0x61 to 0x6A, past 'Z' at 0x5A, so "AZ" sorts before "A1". A blank
      // stays lowest, which puts a short identifier before longer ones that begin with it.
      return u < 128 && u >= '0' && u <= '9' ? u + 0x31 : static_cast<unsigned>(u);
    };
    const unsigned x = key(a[i]), y = key(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

class RecordSample : public testsupport::SampleDatabaseTest {
 protected:
  static const db::DbIdentCategory* category(uint8_t type) {
    for (uint32_t i = 0; i < db::dbIdentCategoryCount(); ++i)
      if (db::dbIdentCategory(i)->type == type) return db::dbIdentCategory(i);
    return nullptr;
  }
  static db::DbKey listKey(const db::DbIdentRange& r, uint32_t slot) {
    uint8_t b[4];
    // A list is an array of four-byte keys and its length is in bytes. The slot is not checked
    // here, so callers must keep it below length / 4.
    db::dbReadAt(b, r.list + 4 * slot, 4);
    return db::getU32(b);
  }
  // The first record of the type with this identifier, by binary search of the identifier list.
  static db::DbKey find(uint8_t type, const char* ident) {
    const db::DbIdentCategory* c = category(type);
    if (!c) return 0;
    const db::DbIdentRange& r = c->ranges[0];
    char want[7];
    // Padded to six characters like the identifiers read from the database, since the comparison
    // looks at all six.
    std::snprintf(want, sizeof want, "%-6s", ident);
    uint32_t lo = 0, hi = r.length / 4;
    // Slots below lo sort before the wanted identifier and slots from hi on do not, so the loop
    // ends on the first of several equal ones. With four slots and matches in 1 and 2, mid goes 2,
    // 1, 0 and lo ends at 1.
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const db::DbKey k = listKey(r, mid);
      char got[7];
      db::GetWptIdent(&k, got);
      if (identOrder(got, want, 6) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Every identifier sorts before the wanted one, so there is no slot lo to read.
    if (lo == r.length / 4) return 0;
    const db::DbKey k = listKey(r, lo);
    char got[7];
    db::GetWptIdent(&k, got);
    // The search only finds the first identifier that is not smaller, so it must still be
    // compared; 0 means not found.
    return identOrder(got, want, 6) == 0 ? k : 0;
  }
};

TEST_F(RecordSample, TheSampleIsValidAndItsCrcPassSucceeds) {
  EXPECT_TRUE(db::dbHasCrcRow());
  // Rounds up the bytes through the CRC row's type byte to steps of 1024: position 2048 means 2049
  // bytes and 3 calls. The loop makes twice as many, so it carries on beyond one full pass.
  const uint32_t calls = (db::dbCrcPosition() + 1 + 1023) / 1024;
  for (uint32_t i = 0; i < 2 * calls; ++i) ASSERT_EQ(db::DbCrcStep(), 0u) << i;
  EXPECT_FALSE(db::dbCrcFailed());
  db::DbStartuDates d;
  db::dbStartuDates(0, &d);
  EXPECT_EQ(d.present, 1);
  EXPECT_EQ(d.startYear, 2025);
  EXPECT_EQ(d.startMonth, 1);
  EXPECT_EQ(d.startDay, 23);
  EXPECT_EQ(d.endMonth, 2);
  EXPECT_EQ(d.endDay, 19);
  char name[42];
  ASSERT_EQ(db::dbStartuRegion(0, name, sizeof name), 1);
  EXPECT_STREQ(name, "Switzerland");
  EXPECT_EQ(db::dbStartuRegion(15, name, sizeof name), 0);
  // The start date, 23 January, is 22 days into the year, and 22 / 365 is about 0.06.
  EXPECT_NEAR(db::dbModelYear(), 2025.06, 0.01);
}

TEST_F(RecordSample, EveryIndexListIsSortedAndHoldsRecordsOfItsCategory) {
  ASSERT_GE(db::dbIdentCategoryCount(), 5u);
  for (uint8_t type : {1, 2, 3, 4}) ASSERT_NE(category(type), nullptr) << int(type);
  EXPECT_EQ(db::dbIdentCategory(db::dbIdentCategoryCount() - 1)->type, 30);
  // Leaves out the last category, whose type was checked just above.
  for (uint32_t i = 0; i + 1 < db::dbIdentCategoryCount(); ++i) {
    const db::DbIdentCategory& c = *db::dbIdentCategory(i);
    SCOPED_TRACE(c.name);
    for (uint32_t r = 0; r < c.rangeCount; ++r) {
      const db::DbIdentRange& range = c.ranges[r];
      ASSERT_GT(range.length, 0u) << r;
      const uint32_t field = r == 0 ? 0 : r;
      db::WptInfo prev;
      for (uint32_t slot = 0; slot < range.length / 4; ++slot) {
        const db::DbKey key = listKey(range, slot);
        db::WptInfo info;
        db::GenUnpk(&key, &info);
        // The category for all types mixes records, so only its order can be checked.
        if (c.type != db::WPT_ALL) {
          ASSERT_EQ(info.type, c.type) << key;
        }
        char a[17], b[17];
        db::WptInfoPickText(static_cast<int>(field), a, &info);
        db::WptInfoPickText(static_cast<int>(field), b, &prev);
        // The first slot has no predecessor. Equal neighbours are allowed, since identifiers and
        // names may repeat, and only the range's own width is compared.
        if (slot > 0) {
          ASSERT_LE(identOrder(b, a, range.width), 0) << a << " after " << b << " in range " << r;
        }
        prev = info;
      }
    }
  }
}

TEST_F(RecordSample, AVorFoundByIdentifierUnpacksIntoItsTexts) {
  const db::DbKey key = find(db::WPT_VOR, "ALB");
  ASSERT_NE(key, 0u);
  db::VorInfo v;
  db::VorUnpk(&key, &v, 1);
  EXPECT_STREQ(v.ident, "ALB   ");
  EXPECT_STREQ(v.freq, "111.20");
  EXPECT_EQ(std::string(v.name).rfind("ALLERSBERG", 0), 0u) << v.name;
  EXPECT_STREQ(v.dme, "DME");
  // Positions are in semicircles, where 2147483648 stands for 180 degrees. Dropping the low 8 bits
  // costs at most about 0.00002 degrees, well within the tolerance.
  EXPECT_NEAR(v.lat * 180.0 / 2147483648.0, 49.214372, 1e-4);
  EXPECT_NEAR(v.lon * 180.0 / 2147483648.0, 11.221436, 1e-4);
  db::WptRec w;
  db::GetWaypoint(&w, key);
  EXPECT_EQ(w.type, 3);
  EXPECT_EQ(w.lat, v.lat);
  EXPECT_EQ(find(db::WPT_VOR, "QQQ"), 0u);
}

TEST_F(RecordSample, AnAirportFoundByIdentifierUnpacksIntoItsTexts) {
  const db::DbKey key = find(db::WPT_AIRPORT, "EDDM");
  ASSERT_NE(key, 0u);
  db::LfacRec a;
  db::LfacUnpk(&key, &a);
  ASSERT_EQ(a.mark, db::kLfacMark);
  EXPECT_STREQ(a.ident, "EDDM  ");
  EXPECT_NE(std::string(a.name1), std::string(16, ' '));
  auto d = std::make_unique<db::LfacDetails>();
  db::LfacUnpkDetails(&a, d.get(), db::LFAC_FLAGS | db::LFAC_RUNWAY_ENDS | db::LFAC_FREQS);
  EXPECT_GE(d->runwayCount(), 2u);
  EXPECT_GT(d->freqCount, 0);
  db::WptInfo info;
  db::GenUnpk(&key, &info);
  EXPECT_EQ(std::string(info.text1), std::string(a.name1));
  db::LfacRwy rw;
  db::LfacRwyText(d.get(), 0, &rw);
  // Comparing with the placeholder only proves that the text was filled in, without tying the test
  // to a particular runway.
  EXPECT_STRNE(rw.end1, "__rwy__");
  EXPECT_STRNE(rw.surface, "____");
  db::LfacFreq f;
  db::LfacFreqText(d.get(), 0, &f);
  EXPECT_STRNE(f.freq, "ERROR");
  db::LfacInfo li;
  // The placeholders go in first; the text call then fills in the fields from the flag words,
  // which d holds because LFAC_FLAGS was requested above.
  db::LfacInfoPlaceholders(&li);
  db::LfacInfoText(&li, d->flags);
  EXPECT_STREQ(li.elev, "elev 1487ft");
}

TEST_F(RecordSample, EveryIdentifierOfAListIsFoundAgain) {
  for (uint8_t type : {db::WPT_INTERSECTION, db::WPT_NDB, db::WPT_VOR, db::WPT_AIRPORT}) {
    const db::DbIdentRange& r = category(type)->ranges[0];
    // Takes every 37th slot, a sample spread over the whole list.
    for (uint32_t slot = 0; slot < r.length / 4; slot += 37) {
      const db::DbKey key = listKey(r, slot);
      char ident[7];
      db::GetWptIdent(&key, ident);
      const db::DbKey found = find(type, ident);
      char again[7];
      db::GetWptIdent(&found, again);
      // Identifiers are compared, not keys: several records may share one, and find returns the
      // first of them, which need not be the slot started from.
      ASSERT_STREQ(again, ident) << int(type);
    }
  }
}

}  // namespace
