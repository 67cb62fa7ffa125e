// The traffic sensor's words decoded into targets and status, the transponder's traffic record,
// the altitude bands, and the traffic display's symbols, altitude texts and advisory lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/text_finder.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "map/p_traf.h"
#include "map/traffic_console.h"
#include "map/traffic_decoder.h"
#include "map/traffic_views.h"
#include "runtime/console.h"

namespace {

using map::TrafficDecoder;
using map::TrafficTarget;
using map::TrafficWord;

// Words built field by field (labels written with their bits reversed, as the sensor sends
// them: 357 is 0xF7, 130 0x1A, 131 0x9A, 132 0x5A, 270 0x1D, 274 0x3D, 350 0x17, 320 0x0B).
constexpr uint32_t kSsm3 = 3u << 29, kSsm2 = 2u << 29;
// The word count in bits 8 and up covers the whole block, start and end words included, so a block
// of n targets carries 2 + 3n. The announced number of targets has the five bits 19 to 23: 31 is
// the largest that fits, and 32 would change the 18 in the top byte that marks a start word.
uint32_t startWord(uint32_t count, uint32_t targets) { return 18u << 24 | targets << 19 | count << 8 | 0xF7; }
uint32_t endWord(uint32_t count) { return 3u << 24 | count << 8 | 0xF7; }
// The range fills the eleven bits 18 to 28, right below the SSM in bits 29 and 30, so 0x7FF is the
// largest value that leaves the SSM alone. The target number has bits 10 to 14, so callers keep n
// below 32.
uint32_t rangeWord(uint32_t n, uint32_t sixteenths, uint32_t ssm = kSsm3) {
  return ssm | sixteenths << 18 | n << 10 | 0x1A;
}
// The altitude is passed as its raw two's-complement byte, 0xF8 for -8. A negative number
// converted to uint32_t would set the bits above the field too and overwrite the SSM.
uint32_t altWord(uint32_t n, uint32_t altByte, uint32_t trend, uint32_t ssm = kSsm3) {
  return ssm | altByte << 21 | trend << 19 | n << 10 | 0x9A;
}
// One step of the bearing byte is 180/128 of a degree, so 256 steps make the full circle. The
// threat is carried here and not in the range or altitude word, and this word closes a target's
// group of three.
uint32_t bearingWord(uint32_t n, uint32_t bearingByte, uint32_t threat, uint32_t aux = 0, uint32_t ssm = kSsm3) {
  return ssm | bearingByte << 21 | aux << 18 | threat << 15 | n << 10 | 0x5A;
}

// The results line up with the words, so r[i] is the answer to words[i]. The decoder keeps its
// state between calls, and several tests rely on that by opening a block in one call and ending it
// in another.
std::vector<TrafficWord> feed(TrafficDecoder& d, const std::vector<uint32_t>& words) {
  std::vector<TrafficWord> out;
  for (uint32_t w : words) out.push_back(map::TrafficDecodeWord(d, w));
  return out;
}

TEST(TrafficDecoder, TheTestTasksBlockGivesTwoTargetsWithTheirFields) {
  // The test console's fixed words, read by hand: target 0 at 32/16 = 2 nm, 0x08 = +8 hundred
  // feet, trend 2; target 1 at 96/16 = 6 nm, 0xF8 = -8, trend 1.
  TrafficDecoder d;
  // The sensor kind is not part of the words; the decoder is told it beforehand and stamps it into
  // each target's flags, where kind 2 shows up as 0x04 in the flag check below.
  d.sensorKind = map::kTrafficSensorAdvisory;
  // The start word 0x124408F7 holds 18 in its top byte, 8 announced targets and the count 8. The
  // list has eight words, one start, two groups of three and one end, which agrees with the count
  // in both the start and the end word.
  const auto r = feed(d, {0x124408F7, 0x6080011A, 0x6110019A, bearingWord(0, 64, 1, 5), 0x6180041A, 0x7F08049A,
                          bearingWord(1, 200, 2), 0x034408F7});
  EXPECT_EQ(r.back(), TrafficWord::BlockDone);
  EXPECT_EQ(map::TrafficBlockCount(d), 2) << "8 announced, 2 described";
  const TrafficTarget& a = d.targets[0];
  EXPECT_FLOAT_EQ(a.range, 2.0f);
  EXPECT_EQ(a.relAltitude, 8);
  EXPECT_FLOAT_EQ(a.bearing, 90.0f);  // 64 x 180 / 128
  EXPECT_EQ(a.aux, 5);
  EXPECT_EQ(a.flags & 0x3F, 0x01u | 0x04u | 0x08u | 0x10u | 0x20u) << "valid, sensor kind 2, three SSMs";
  EXPECT_EQ(map::TrafficThreatOf(a.flags), 1);
  EXPECT_EQ(map::TrafficTrendOf(a.flags), 2u);
  EXPECT_EQ(map::TrafficNumberOf(a.flags), 0u);
  const TrafficTarget& b = d.targets[1];
  EXPECT_FLOAT_EQ(b.range, 6.0f);
  EXPECT_EQ(b.relAltitude, -8);
  EXPECT_FLOAT_EQ(b.bearing, 281.25f);  // 200 x 180 / 128
  EXPECT_EQ(map::TrafficThreatOf(b.flags), 2);
  EXPECT_EQ(map::TrafficTrendOf(b.flags), 1u);
  EXPECT_EQ(map::TrafficNumberOf(b.flags), 1u);
}

TEST(TrafficDecoder, FieldLimits) {
  TrafficDecoder d;
  // Each word has a different SSM, which shows that validity is judged word by word while the
  // values are stored all the same. The ranges are at their ends: 2047 / 16 = 127.9375, 255 x 180
  // / 128 = 358.59375, and 0xFF taken as a signed byte is -1.
  feed(d, {startWord(5, 1), rangeWord(31, 0x7FF, kSsm2), altWord(31, 0xFF, 0, 1u << 29), bearingWord(31, 0xFF, 3, 7, 0)});
  const TrafficTarget& t = d.targets[0];
  EXPECT_FLOAT_EQ(t.range, 127.9375f);
  EXPECT_EQ(t.relAltitude, -1);
  EXPECT_FLOAT_EQ(t.bearing, 358.59375f);
  EXPECT_EQ(map::TrafficNumberOf(t.flags), 31u);
  EXPECT_TRUE(t.flags & map::TT_RANGE_VALID) << "SSM 2 counts as valid";
  EXPECT_FALSE(t.flags & map::TT_ALT_VALID) << "SSM 1";
  EXPECT_FALSE(t.flags & map::TT_BEARING_VALID) << "SSM 0";
  // The sensor kind was left at its default in this test, so the sensor bits stay 0.
  EXPECT_EQ(map::TrafficSensorOf(t.flags), 0u);
  // The block opened by the earlier call is still running: start, three target words and this end
  // word make the 5 both counts give.
  EXPECT_EQ(feed(d, {endWord(5)}).back(), TrafficWord::BlockDone);
}

TEST(TrafficDecoder, AWordForAnotherTargetInvalidatesAndDoesNotAdvance) {
  TrafficDecoder d;
  // The altitude word names target 5 while the range word before it named 4, and that mismatch
  // alone spoils the slot, even though the bearing word names 4 again.
  feed(d, {startWord(8, 2), rangeWord(4, 16), altWord(5, 1, 0), bearingWord(4, 10, 1)});
  EXPECT_FALSE(d.targets[0].flags & map::TT_VALID);
  EXPECT_EQ(d.index, 0) << "the bearing word of an invalid target does not advance";
  feed(d, {rangeWord(6, 32), altWord(6, 2, 0), bearingWord(6, 20, 0)});
  EXPECT_TRUE(d.targets[0].flags & map::TT_VALID) << "the next target reuses the slot";
  EXPECT_FLOAT_EQ(d.targets[0].range, 2.0f);
  // The words of the spoiled target still count towards the block check, 1 + 3 + 3 + 1 = 8,
  // otherwise this good block would be dropped. The number of targets counts filled slots, so it
  // is the smaller of 2 announced and 1 described.
  EXPECT_EQ(feed(d, {endWord(8)}).back(), TrafficWord::BlockDone);
  EXPECT_EQ(map::TrafficBlockCount(d), 1);
}

TEST(TrafficDecoder, TheCountIsTheSmallerOfAnnouncedAndDescribed) {
  TrafficDecoder d;
  feed(d, {startWord(8, 1), rangeWord(0, 16), altWord(0, 1, 0), bearingWord(0, 1, 0), rangeWord(1, 16),
           altWord(1, 1, 0), bearingWord(1, 1, 0)});
  EXPECT_EQ(feed(d, {endWord(8)}).back(), TrafficWord::BlockDone);
  // Here the announced number is the limit: 1 announced against 2 described. The first test has
  // the opposite case.
  EXPECT_EQ(map::TrafficBlockCount(d), 1);
}

TEST(TrafficDecoder, BlockCheckCountsOnlyBlockAndTargetWords) {
  TrafficDecoder d;
  // Status and heading words in the middle are not counted: 5 words, both counts 5.
  const auto ok = feed(d, {startWord(5, 1), 0x1D, rangeWord(0, 16), 0x3D, altWord(0, 1, 0), 0x17,
                           bearingWord(0, 1, 0), kSsm3 | 0x0B, endWord(5)});
  EXPECT_EQ(ok.back(), TrafficWord::BlockDone);
  // One target word lost: 4 words received against 5 in both words: dropped, counts reset.
  EXPECT_EQ(feed(d, {startWord(5, 1), rangeWord(0, 16), bearingWord(0, 1, 0), endWord(5)}).back(),
            TrafficWord::BlockDropped);
  // The count has to go back to 0 on a dropped block, or its leftover words would be added to the
  // next one and spoil that too.
  EXPECT_EQ(d.wordCount, 0);
  // Start and end disagree although the end count matches the words.
  EXPECT_EQ(feed(d, {startWord(6, 1), rangeWord(0, 16), altWord(0, 1, 0), bearingWord(0, 1, 0), endWord(5)}).back(),
            TrafficWord::BlockDropped);
  // The next good block is taken again.
  EXPECT_EQ(feed(d, {startWord(2, 0), endWord(2)}).back(), TrafficWord::BlockDone);
  // The label is that of a block word, but the top byte 7 is neither the 18 of a start nor the 3
  // of an end, so the word is reported and not merely ignored.
  EXPECT_EQ(map::TrafficDecodeWord(d, 7u << 24 | 0xF7), TrafficWord::Unexpected);
  EXPECT_EQ(map::TrafficDecodeWord(d, 0x2A), TrafficWord::Ignored) << "label 124";
}

TEST(TrafficDecoder, TargetWordsPastTheTableAreDropped) {
  // 40 targets in one block: the 33 of the table are kept, the rest dropped; the block is still
  // counted whole and taken.
  TrafficDecoder d;
  // 31 is the most the five-bit field can announce. The count is 122, which still fits in eight
  // bits.
  std::vector<uint32_t> words{startWord(2 + 3 * 40, 31)};
  for (uint32_t n = 0; n < 40; ++n) {
    // The target number wraps at 32 because its field has five bits, so targets 0 and 32 share a
    // number. The range 16 + n stays different for each target and is what identifies slot 32
    // below.
    words.push_back(rangeWord(n % 32, 16 + n));
    words.push_back(altWord(n % 32, n, 0));
    words.push_back(bearingWord(n % 32, n, 0));
  }
  words.push_back(endWord(2 + 3 * 40));
  const auto r = feed(d, words);
  EXPECT_EQ(r.back(), TrafficWord::BlockDone);
  // The index stops at the table size and does not follow the remaining targets; a further advance
  // would make the next write land past the array.
  EXPECT_EQ(d.index, map::kTrafficTargets);
  EXPECT_EQ(map::TrafficBlockCount(d), 31) << "announced 31";
  EXPECT_FLOAT_EQ(d.targets[32].range, (16 + 32) / 16.0f);
  // r[0] belongs to the start word and each target has three answers, so r[100] is the range word
  // of the 34th target, the first one without a slot.
  EXPECT_EQ(r[1 + 3 * 33], TrafficWord::Ignored);
}

TEST(TrafficDecoder, StatusTable) {
  struct Case {
    uint32_t lost, w270, w274, w350, status;
  } cases[] = {
      {1, kSsm2 | 0x1D, 0, 0, 0},                     // data lost before anything else
      {0, kSsm2 | 0x1D, 0, 1u << 19, 1},              // functional test before failure
      {0, kSsm3 | 0x1D, 4u << 22, 0, 2},              // failed
      {0, 0x1D, 4u << 22, 1u << 19 | 0x17, 2},        // failed through label 350 bit 19
      {0, 0x1D, 3u << 22, 0, 4},                      // 274 bits 22-24 not 4
      {0, 0x1D, 4u << 22 | 0x3D, 0, 3},               // otherwise
  };
  for (const Case& c : cases) {
    TrafficDecoder d;
    // The words are set directly, without decoding, so a row can combine conditions freely. The
    // first rows fulfil more than one condition at once, which pins the order of the checks: lost
    // data wins over the test SSM, and the test SSM wins over the failure bit of label 350.
    d.dataLost = c.lost;
    d.word270 = c.w270;
    d.word274 = c.w274;
    d.word350 = c.w350;
    EXPECT_EQ(map::TrafficSystemStatus(d), c.status) << c.w270 << " " << c.w274 << " " << c.w350;
  }
}

TEST(TrafficDecoder, HeadingWord) {
  TrafficDecoder d;
  // 0x4000 in bits 13-28: 16384 x 180 / 32768 = 90 degrees; 0xC000 is -16384: -90.
  EXPECT_EQ(map::TrafficDecodeWord(d, kSsm3 | 0x4000u << 13 | 0x0B), TrafficWord::Heading);
  EXPECT_EQ(d.headingValid, 1u);
  EXPECT_FLOAT_EQ(d.heading, 90.0f);
  map::TrafficDecodeWord(d, kSsm3 | 0xC000u << 13 | 0x0B);
  EXPECT_FLOAT_EQ(d.heading, -90.0f);
  // SSM 2 is enough for a range word but not for a heading. The word carries 0x2000, which would
  // be 45 degrees, so a heading still at -90 proves that the value was not taken over.
  map::TrafficDecodeWord(d, kSsm2 | 0x2000u << 13 | 0x0B);
  EXPECT_EQ(d.headingValid, 0u);
  EXPECT_FLOAT_EQ(d.heading, -90.0f) << "an invalid word keeps the last heading";
}

// ---------------------------------------------------------------- transponder record and bands

TEST(TrafficPage, TransponderRecordWithAnOverlongCountStopsAtNine) {
  // Exactly the 80 bytes of the record: a count above 9 must not read past them.
  auto record = std::make_unique<uint8_t[]>(map::kXpdrTrafficBytes);
  std::memset(record.get(), 0, map::kXpdrTrafficBytes);
  // The record is an 8-byte head followed by nine entries of 8 bytes, 80 in all. Byte 2 of the
  // head is the number of entries, set here far above what the record can hold.
  record[0] = 4;
  record[2] = 200;
  for (int i = 0; i < 9; ++i) {
    uint8_t* p = record.get() + 8 + i * 8;
    p[0] = static_cast<uint8_t>(i == 0 ? 0 : i % 3);
    p[1] = 1;
    p[2] = 2;
    // The range counts in eighths of a mile: entry 2 gets 8 x 3 = 24, which is the 3.0 checked
    // below.
    p[3] = static_cast<uint8_t>(8 * (i + 1));
    p[4] = 90;  // bearing 90
    p[6] = static_cast<uint8_t>(i == 8 ? 0x00 : 5);
    p[7] = static_cast<uint8_t>(i == 8 ? 0x80 : 0);  // -32768: no altitude
  }
  std::array<TrafficTarget, map::kTrafficTargets> t{};
  EXPECT_EQ(map::TrafXpdrTargets(record.get(), t), 9);
  EXPECT_FLOAT_EQ(t[2].range, 3.0f);
  EXPECT_FLOAT_EQ(t[2].bearing, 90.0f);
  EXPECT_EQ(t[2].relAltitude, 5);
  EXPECT_EQ(t[2].aux, 68) << "sector 2: 2 x 45 - 22";
  EXPECT_EQ(map::TrafficNumberOf(t[2].flags), 2u);
  EXPECT_EQ(map::TrafficThreatOf(t[0].flags), 3) << "type 0 with an altitude is proximate";
  EXPECT_EQ(map::TrafficThreatOf(t[1].flags), 1);
  EXPECT_FALSE(t[8].flags & map::TT_ALT_VALID);
  EXPECT_EQ(map::TrafficThreatOf(t[8].flags), 2) << "8 % 3";
  // The mask leaves out 0x10, the altitude's valid bit, which is checked on its own through the
  // entry with -32768.
  EXPECT_EQ(t[0].flags & 0x29u, 0x29u) << "valid, range and bearing valid";
  EXPECT_EQ(map::TrafficTrendOf(t[4].flags), 1u);
  // A count that fits is taken as it is, so the limit of nine does not hide a smaller number.
  record[2] = 3;
  EXPECT_EQ(map::TrafXpdrTargets(record.get(), t), 3);
}

TEST(TrafficPage, TransponderStates) {
  // The index is the transponder's state and the value the status the page shows. States 4 and 5
  // share status 4, so the mapping cannot be reversed.
  const uint32_t expected[] = {3, 6, 5, 7, 4, 4};
  for (uint8_t s = 0; s < 6; ++s) EXPECT_EQ(map::TrafXpdrStatus(s), expected[s]) << int(s);
}

TEST(TrafficPage, AltitudeBands) {
  // Two targets differ just in their threat, 3 for proximate and 1 for a traffic advisory, so any
  // difference in the result comes from the threat and not from the altitude.
  TrafficTarget prox;
  prox.flags = map::TT_VALID | map::TT_ALT_VALID | 3u << map::kTrafficThreatShift;
  TrafficTarget ta = prox;
  ta.flags = map::TT_VALID | map::TT_ALT_VALID | 1u << map::kTrafficThreatShift;
  struct Case {
    // Altitudes are in hundreds of feet, so the normal band reaches 2700 feet either way with 27
    // still inside and 28 out. Band 0 extends it upwards, band 2 downwards, and band 3 takes the
    // whole range of a signed byte.
    int band, alt;
    bool proxShown;
  } cases[] = {{1, 27, true}, {1, 28, false}, {1, -27, true}, {1, -28, false}, {0, 90, true}, {0, -28, false},
               {2, -90, true}, {2, 28, false}, {3, -128, true}, {3, 127, true}};
  for (const Case& c : cases) {
    prox.relAltitude = ta.relAltitude = c.alt;
    const map::TrafBand& band = map::kTrafBands[static_cast<std::size_t>(c.band)];
    EXPECT_EQ(map::TrafTargetInBand(prox, band, false), c.proxShown) << band.label << " " << c.alt;
    EXPECT_TRUE(map::TrafTargetInBand(ta, band, false)) << "an advisory outside the band is still drawn";
    EXPECT_EQ(map::TrafTargetInBand(ta, band, true), c.proxShown) << "not so from the transponder";
  }
  EXPECT_STREQ(map::kTrafBands[1].label, "NRM");
}

TEST(TrafficPage, TargetPointOnTheRings) {
  int x = 0, y = 0;
  map::TrafTargetPoint(6.0f, 0.0f, 6, &x, &y);  // on the outer ring straight ahead: 99 px up
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 9);
  // Half the range gives 45 px and not 49.5, half of the outer ring's 99, so distance on the
  // screen is not simply proportional to range. Code that turns pixels back into miles has to
  // allow for that.
  map::TrafTargetPoint(3.0f, 90.0f, 6, &x, &y);  // half way, to the right: 45 px
  EXPECT_EQ(x, 155);
  EXPECT_EQ(y, 108);
  // The range equals the chosen scale again, 2 of 2, so the point is on the same outer ring as 6
  // of 6 was: 108 + 99 = 207.
  map::TrafTargetPoint(2.0f, 180.0f, 2, &x, &y);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 207);
}

// ---------------------------------------------------------------- display

TEST(TrafficDisplay, SymbolsByThreatAndSensor) {
  // With sensor 0 each threat has its own symbol. With sensor 2 every threat but 0 gives symbol 2
  // in colour 31, so a resolution advisory does not get colour 72 there.
  struct Case {
    uint32_t threat, sensor;
    int kind;
    uint8_t colour;
  } cases[] = {{0, 0, 30, 39}, {1, 0, 27, 31}, {2, 0, 28, 72}, {3, 0, 29, 39},
               {0, 2, 1, 39},  {1, 2, 2, 31},  {2, 2, 2, 31},  {3, 2, 2, 31}};
  for (const Case& c : cases) {
    const map::TrafficSymbol s =
        map::TrafficSymbolOf(c.threat << map::kTrafficThreatShift | c.sensor << map::kTrafficSensorShift);
    EXPECT_EQ(s.kind, c.kind) << c.threat << "/" << c.sensor;
    EXPECT_EQ(s.colour, c.colour) << c.threat << "/" << c.sensor;
  }
}

TEST(TrafficDisplay, OutlinesHoldTheirAreas) {
  map::TrafficInit();
  struct Case {
    // The points come in pairs just inside and just outside an edge. The full outline is taller
    // than it is wide: 96 px above the centre at 110,108 is inside, while 95 px to the right of it
    // is already outside.
    int x, y;
    bool small, arc, inside;
  } cases[] = {
      {110, 108, false, false, true}, {195, 108, false, false, true}, {205, 108, false, false, false},
      {110, 12, false, false, true},  {110, 6, false, false, false},  {165, 108, true, false, true},
      {175, 108, true, false, false}, {110, 20, false, true, true},   {110, 10, false, true, false},
      {40, 141, false, true, false},  {110, 177, false, true, true},  {110, 185, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map::TrafficInOutline(c.x, c.y, c.small, c.arc), c.inside) << c.x << "," << c.y << " " << c.small << c.arc;
}

class TrafficDrawing : public ::testing::Test {
 protected:
  // The labels live in state shared by the whole program, so without the reset the lines of an
  // earlier test would still be counted and drawn. The drawing buffer is cleared to 0 so that the
  // text finder meets nothing but what the test drew.
  void SetUp() override {
    ASSERT_EQ(gfx::CtxAlloc(320, 240, &ctx_), 1);
    std::memset(ctx_.draw, 0, 320 * 240);
    map::TrafficLabelsReset();
  }
  void TearDown() override { gfx::CtxFree(&ctx_); }
  rt::Frame frame() const {
    rt::Frame f;
    std::memcpy(f.data(), ctx_.draw, f.size());
    return f;
  }
  // `valid` carries the range, bearing and altitude bits a test wants; TT_VALID is added here.
  // Leaving out TT_BEARING_VALID makes the target one that cannot be placed on the rings.
  static TrafficTarget advisory(int threat, float range, int alt, uint32_t trend, uint32_t valid) {
    TrafficTarget t;
    t.flags = map::TT_VALID | valid | static_cast<uint32_t>(threat) << map::kTrafficThreatShift |
              trend << map::kTrafficTrendShift;
    t.range = range;
    t.relAltitude = alt;
    return t;
  }
  gfx::DrawContext ctx_{};
};

TEST_F(TrafficDrawing, AnAdvisoryWithoutBearingIsListedRightAlignedAtTheBottom) {
  const TrafficTarget ta = advisory(1, 2.5f, 3, 1, map::TT_RANGE_VALID | map::TT_ALT_VALID);
  map::TrafficDrawTarget(&ctx_, ta, 0, 0, 0.0f);
  // This is a reference to the live state, so the count read at the end of the test includes the
  // second target drawn.
  const map::TrafficLabels& l = map::TrafficLabelState();
  EXPECT_EQ(l.count, 1);
  // The stored line is padded with a blank after the trend mark, while TrafficLabelText gives the
  // text without it.
  EXPECT_EQ(std::string(l.lines[0]), std::string("TA 2.5 +03") + '\x84' + " ");
  const auto hit = sim::findText(frame(), "TA 2.5 +03");
  ASSERT_TRUE(hit) << sim::describeScreenTexts(frame());
  EXPECT_EQ(hit->font, 5);
  EXPECT_EQ(hit->colour, 31);
  gfx::TextStyle five;
  five.font = 5;
  EXPECT_EQ(hit->y, 197 - gfx::FontHeight(&five));
  // The whole padded line ends at x 220.
  const auto whole = sim::findText(frame(), std::string("TA 2.5 +03") + '\x84');
  ASSERT_TRUE(whole);
  EXPECT_LE(whole->x + whole->width, 220);
  EXPECT_GT(whole->x + whole->width, 220 - 12) << "one blank of padding after the mark";

  // Other traffic without a bearing draws nothing.
  map::TrafficDrawTarget(&ctx_, advisory(0, 1.0f, 0, 0, map::TT_RANGE_VALID | map::TT_ALT_VALID), 0, 0, 0.0f);
  EXPECT_EQ(l.count, 1);
}

TEST_F(TrafficDrawing, LabelTexts) {
  struct Case {
    int threat;
    float range;
    int alt;
    uint32_t trend, valid;
    // Each part depends on its own valid bit. Without an altitude the trend mark goes as well, as
    // in "TA 1.0" with trend 1; trends 0 and 3 have no mark; an altitude of 0 has no sign; and a
    // threat that is no advisory gives an empty text.
    std::string text;
  } cases[] = {
      {1, 2.5f, 3, 1, map::TT_RANGE_VALID | map::TT_ALT_VALID, std::string("TA 2.5 +03") + '\x84'},
      {2, 0.44f, -12, 2, map::TT_RANGE_VALID | map::TT_ALT_VALID, std::string("RA 0.4 -12") + '\x85'},
      {1, 9.0f, 0, 0, map::TT_RANGE_VALID | map::TT_ALT_VALID, "TA 9.0 00"},
      {2, 9.0f, 5, 3, map::TT_ALT_VALID, "RA +05"},
      {1, 1.0f, 5, 1, map::TT_RANGE_VALID, "TA 1.0"},
      {3, 1.0f, 5, 1, map::TT_RANGE_VALID, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(map::TrafficLabelText(advisory(c.threat, c.range, c.alt, c.trend, c.valid)).data()), c.text);
}

TEST_F(TrafficDrawing, TheNewestTwoAdvisoriesAreShown) {
  const uint32_t v = map::TT_RANGE_VALID | map::TT_ALT_VALID;
  map::TrafficDrawTarget(&ctx_, advisory(1, 1.5f, 1, 0, v), 0, 0, 0.0f);
  // (RA lines are drawn in colour 72, which the screen reader does not take for text.)
  map::TrafficDrawTarget(&ctx_, advisory(1, 2.5f, 2, 0, v), 0, 0, 0.0f);
  // There are two lines on the screen, so this third advisory pushes the first one out. The count
  // goes on to 3, because it counts the advisories added and not the lines visible.
  map::TrafficDrawTarget(&ctx_, advisory(1, 3.5f, 3, 0, v), 0, 0, 0.0f);
  const auto second = sim::findText(frame(), "TA 2.5 +02");
  const auto third = sim::findText(frame(), "TA 3.5 +03");
  ASSERT_TRUE(second && third) << sim::describeScreenTexts(frame());
  EXPECT_FALSE(sim::textOnScreen(frame(), "TA 1.5 +01"));
  EXPECT_GT(second->y, third->y) << "the second moved to the bottom line, the third above it";
  gfx::TextStyle five;
  five.font = 5;
  EXPECT_EQ(second->y, 197 - gfx::FontHeight(&five));
  EXPECT_EQ(third->y, 197 - 2 * gfx::FontHeight(&five));
  EXPECT_EQ(map::TrafficLabelState().count, 3);
}

TEST_F(TrafficDrawing, PlacedTargetsShowTheirAltitude) {
  // Each target gets a different altitude and place, since the finder searches the whole frame and
  // the earlier texts are still in it.
  TrafficTarget above = advisory(3, 2.0f, 8, 0, map::TT_RANGE_VALID | map::TT_BEARING_VALID | map::TT_ALT_VALID);
  map::TrafficDrawTarget(&ctx_, above, 100, 100, 0.0f);
  auto hit = sim::findText(frame(), "+08");
  ASSERT_TRUE(hit) << sim::describeScreenTexts(frame());
  EXPECT_LT(hit->y + 8, 100) << "above the symbol";
  EXPECT_EQ(hit->colour, 39);
  TrafficTarget below = above;
  below.relAltitude = -3;
  // The sign decides the side: a target below own altitude has its text under the symbol, one
  // above has it over the symbol.
  map::TrafficDrawTarget(&ctx_, below, 60, 60, 0.0f);
  hit = sim::findText(frame(), "-03");
  ASSERT_TRUE(hit);
  EXPECT_GT(hit->y, 60);
  TrafficTarget unknown = above;
  unknown.flags &= ~map::TT_ALT_VALID;
  map::TrafficDrawTarget(&ctx_, unknown, 40, 160, 0.0f);
  EXPECT_TRUE(sim::textOnScreen(frame(), "---"));
  // A text near the right edge stays left of x 217.
  TrafficTarget edge = above;
  edge.relAltitude = 0;
  // Centred on x 214 the text would run past the limit, so it has to be moved left.
  map::TrafficDrawTarget(&ctx_, edge, 214, 200, 0.0f);
  hit = sim::findText(frame(), "00");
  ASSERT_TRUE(hit);
  EXPECT_LE(hit->x + hit->width, 217);
  EXPECT_EQ(map::TrafficLabelState().count, 0) << "placed targets add no lines";
}

// ---------------------------------------------------------------- test console

class TrafficConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console and the traffic test state outlive a single test, so both are reset before the
    // sink and the command are set up. The sink holds a pointer to this fixture and must not be
    // called after the fixture is gone.
    rt::ConsoleReset();
    map::TrafficConsoleReset();
    rt::ConsoleSetSink([this](const char* t) { out += t; });
    map::TrafficConsoleRegister();
  }
  void TearDown() override { rt::ConsoleReset(); }
  // The output is cleared first, so the result belongs to this one command. `out` keeps it as
  // well, which lets a test search the same answer again.
  std::string run(const char* line) {
    out.clear();
    rt::ConsoleDispatch(line);
    return out;
  }
  std::string out;
};

TEST_F(TrafficConsoleRun, CommandsSetTheGeneratedThreatAndAnswerUnknownWords) {
  ASSERT_TRUE(rt::ConsoleHasCommand("traffic"));
  EXPECT_NE(run("traffic HELP").find("Command      Parameters    Description"), std::string::npos);
  EXPECT_NE(out.find("Starts Display of Traffic"), std::string::npos);
  EXPECT_NE(out.find("Toggles the Skywatch Demo playback"), std::string::npos);
  EXPECT_EQ(run("traffic"), "No Command.\r\n");
  EXPECT_EQ(run("traffic BOGUS"), "\n\rCommand 'BOGUS' is not recognized - enter 'HELP' for help\n\r");
  // Lower case and a leading dash are accepted. The numbers are the threat codes the decoder uses,
  // so the generated words carry them unchanged.
  const std::pair<const char*, int> types[] = {{"traffic RA", 2}, {"traffic prox", 3}, {"traffic -TA", 1}, {"traffic OTHER", 0}};
  for (const auto& [line, type] : types) {
    run(line);
    EXPECT_EQ(map::TrafficTest().threat, type) << line;
  }
  run("traffic DEMO");
  EXPECT_EQ(map::TrafficTest().demo, 1u);
  run("traffic DEMO");
  EXPECT_EQ(map::TrafficTest().demo, 0u);
}

TEST(TrafficTestWords, GeneratedBlocksDecodeToTwoCirclingTargets) {
  map::TrafficTestState s;
  s.threat = 1;
  TrafficDecoder d;
  for (uint32_t cycle = 0; cycle < 3; ++cycle) {
    // Each call moves the state on by one step, so it is made once per cycle and the result kept.
    // The block takes the first eight words; the label 270 status and the heading follow.
    const std::vector<uint32_t> w = map::TrafficTestWords(s);
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(w[8], 0x0000001Du);
    EXPECT_EQ(w[9], 0x6000000Bu);
    int done = 0;
    for (uint32_t word : w) done += map::TrafficDecodeWord(d, word) == TrafficWord::BlockDone;
    ASSERT_EQ(done, 1);
    EXPECT_EQ(map::TrafficBlockCount(d), 2);
    // Target 0 moves two bearing steps per cycle and target 1 one step, so in the last cycle they
    // stand at 5.625 and 2.8125 degrees.
    EXPECT_FLOAT_EQ(d.targets[0].bearing, cycle * 2 * 180.0f / 128.0f);
    EXPECT_FLOAT_EQ(d.targets[1].bearing, cycle * 180.0f / 128.0f);
    EXPECT_EQ(map::TrafficThreatOf(d.targets[0].flags), 1);
    EXPECT_EQ(map::TrafficThreatOf(d.targets[1].flags), 1);
  }
}

TEST(TrafficTestWords, EveryDemoFrameIsAGoodBlock) {
  map::TrafficTestState s;
  s.demo = 1;
  TrafficDecoder d;
  int advisories = 0;
  // One decoder runs through the whole sequence, so a bad block would show even if it only
  // disturbed the one after it. After exactly kDemoFrames calls the frame number must be back at
  // 0.
  for (int f = 0; f < map::kDemoFrames; ++f) {
    int done = 0;
    for (uint32_t word : map::TrafficTestWords(s)) done += map::TrafficDecodeWord(d, word) == TrafficWord::BlockDone;
    ASSERT_EQ(done, 1) << "frame " << f;
    ASSERT_EQ(map::TrafficBlockCount(d), 2);
    advisories += map::TrafficThreatOf(d.targets[0].flags) == 1;
  }
  EXPECT_GT(advisories, 0);
  EXPECT_EQ(s.frame, 0u) << "the sequence wraps";
}

}  // namespace
