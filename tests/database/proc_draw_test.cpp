// The procedures page's summary blocks, drawn from the sample database's lists and read back
// from the screen.
#include "database/proc_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "database/proc_names.h"
#include "database/proc_test_support.h"
#include "database/procs.h"
#include "driver/text_finder.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/crc32.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"

namespace {

using namespace proctest;

// Adds a 320 by 240 drawing context to the sample database fixture. A test fills the lists with
// the ProcGet calls, draws a block into ctx, and reads the pixels back through find() or screen(),
// so it checks what appears rather than what was called.
class ProcDraw : public ProcSample {
 public:
  // Searches a copy of the draw buffer, so the hit describes what is drawn at the moment of the
  // call; after clear() earlier texts are gone.
  std::optional<sim::TextHit> find(const char* text) const {
    rt::Frame f;
    std::memcpy(f.data(), ctx.draw, f.size());
    return sim::findText(f, text);
  }
  std::string screen() const {
    rt::Frame f;
    std::memcpy(f.data(), ctx.draw, f.size());
    return sim::describeScreenTexts(f);
  }

 protected:
  // A skip or a fatal failure in the base SetUp only returns from that function, so both are
  // tested here before the context is allocated.
  void SetUp() override {
    ProcSample::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(gfx::CtxAlloc(320, 240, &ctx), 1);
  }
  // GoogleTest runs this even when SetUp skipped or failed; ctx starts zeroed, so a null draw
  // pointer means there is no context to free.
  void TearDown() override {
    if (ctx.draw) gfx::CtxFree(&ctx);
    ProcSample::TearDown();
  }
  void clear() { std::memset(ctx.draw, 0, 320 * 240); }
  gfx::DrawContext ctx{};
};

// One text expected on screen; its row is passed to check() separately.
struct Expect {
  const char* text;
  int x;  // left edge, or right edge when right is set
  bool right;
  bool boxed;
  uint8_t colour;
};

// The horizontal edge must match exactly, while the top may lie up to 2 pixels from 5 + row *
// rowStep. A missing text ends only this helper, so the calling test goes on to its later checks.
void check(const ProcDraw& t, const Expect& e, int row, int rowStep) {
  SCOPED_TRACE(e.text);
  const auto hit = t.find(e.text);
  ASSERT_TRUE(hit.has_value()) << t.screen();
  EXPECT_EQ(e.right ? hit->x + hit->width : hit->x, e.x);
  EXPECT_NEAR(hit->y, 5 + row * rowStep, 2);
  EXPECT_EQ(hit->boxed, e.boxed);
  EXPECT_EQ(hit->colour, e.colour);
}

// Taken from the font's real height, so the expected rows follow the font data instead of a fixed
// pixel count.
int rowStep() {
  gfx::TextStyle s;
  s.font = 8;
  return gfx::FontHeight(&s) + 1;
}

// Each block is drawn after the ProcGet calls for the same selection. With 1 as the last argument
// the departure name is the boxed field and the runway and transition stay plain; in the arrival,
// 2 boxes the transition.
TEST_F(ProcDraw, DepartureAndArrivalBlocksInvertTheCursorField) {
  ASSERT_EQ(db::ProcGetSIDRwy(lszh, 0, nullptr, nullptr), 3);
  ASSERT_EQ(db::ProcGetSIDs(2, nullptr, nullptr, nullptr, 0), 1);
  ASSERT_EQ(db::ProcGetSIDTrans(2, 0, 0, nullptr, nullptr), 2);
  db::ProcDrawDeparture(&ctx, 2, 0, 1, 1);
  check(*this, {"RW16", 85, false, false, 7}, 0, rowStep());
  check(*this, {"ZUE3S", 10, false, true, 7}, 1, rowStep());
  check(*this, {"DEGES", 95, false, false, 7}, 1, rowStep());
  // The page finds the departure and transition it drew again.
  uint8_t found = 9, trans = 9;
  // Both outputs start at 9, so reading 0 and 1 proves that the call wrote them and that they
  // match the indices just drawn.
  db::ProcGetSIDs(2, nullptr, &found, &trans, 2);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(trans, 1);

  clear();
  ASSERT_EQ(db::ProcGetSTARs(lszh, 0, nullptr, nullptr), 2);
  db::ProcGetSTARtrans(1, 0, nullptr, nullptr);
  db::ProcGetSTARRwy(1, 0, nullptr, nullptr);
  db::ProcDrawArrival(&ctx, 1, 1, 0, 2);
  check(*this, {"RW28", 135, true, false, 7}, 0, rowStep());  // four characters: right-aligned
  check(*this, {"EKRIT", 10, false, true, 7}, 1, rowStep());
  ASSERT_TRUE(find("GIPO2B").has_value());
  EXPECT_GT(find("GIPO2B")->x, find("EKRIT")->x + find("EKRIT")->width);

  clear();
  // The transition and runway lists are fetched again for arrival 0, since the previous calls were
  // for arrival 1.
  db::ProcGetSTARtrans(0, 0, nullptr, nullptr);
  db::ProcGetSTARRwy(0, 0, nullptr, nullptr);
  db::ProcDrawArrival(&ctx, 0, 0, 0, db::kNoCursor);
  check(*this, {"ALL", 85, false, false, 7}, 0, rowStep());
}

TEST_F(ProcDraw, ApproachBlockShowsServiceLevelAndDataBlock) {
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ALL, 0, nullptr, nullptr), 3);
  db::ProcGetApprTrans(0, 0, nullptr, nullptr);
  rt::SysModeType modes{};
  modes.enable_waas = 1;
  db::ProcDrawApproach(&ctx, 0, 1, 0, 0, 0, &modes);
  check(*this, {"AMIKI", 85, false, false, 7}, 0, rowStep());
  check(*this, {"RNAV(GPS) 14", 10, false, true, 7}, 1, rowStep());
  check(*this, {"LPV", 10, false, false, 11}, 2, rowStep());
  check(*this, {"W-14A", 152, true, false, 11}, 2, rowStep());

  // Satellite augmentation off: level 0's text.
  clear();
  // Only the mode flag changes; the same approach now reads LNAV where it read LPV, which also
  // shows that the level is chosen at drawing time.
  modes.enable_waas = 0;
  db::ProcDrawApproach(&ctx, 0, 1, 0, db::kNoCursor, 0, &modes);
  check(*this, {"LNAV", 10, false, false, 11}, 2, rowStep());
  EXPECT_FALSE(find("LPV").has_value());

  // The channel entry shows the block's channel number.
  clear();
  db::ProcDrawApproach(&ctx, 2, 0, 0, db::kNoCursor, 0, nullptr);
  check(*this, {"Ch 44514", 10, false, false, 7}, 1, rowStep());

  // Name only: no service level row.
  clear();
  // The fourth argument is 1 here and 0 in the second call; that alone decides whether LNAV+V
  // appears on row 2.
  db::ProcDrawApproach(&ctx, 1, 0, 1, db::kNoCursor, 0, nullptr);
  check(*this, {"RNAV(GPS) 28", 10, false, false, 7}, 1, rowStep());
  EXPECT_FALSE(find("LNAV+V").has_value());
  clear();
  db::ProcDrawApproach(&ctx, 1, 0, 0, db::kNoCursor, 0, nullptr);
  check(*this, {"LNAV+V", 10, false, false, 11}, 2, rowStep());
}

TEST_F(ProcDraw, AlternateLooksUpARecordWithoutKey) {
  db::WptRec rec;
  // Only type, identifier and position are filled in. KLOTEN is not supplied by the test, so
  // finding it shows that the record was looked up.
  rec.type = db::WPT_VOR;
  std::strcpy(rec.ident, "KLO");
  rec.lat = degToSemis(47.457139);  // the VOR's own position: the search takes what lies there
  rec.lon = degToSemis(8.545583);
  db::ProcDrawAlternate(&ctx, rec);
  const auto hit = find("KLO");
  ASSERT_TRUE(hit.has_value()) << screen();
  EXPECT_EQ(hit->x, 10);
  EXPECT_NEAR(hit->y, 45, 2);
  EXPECT_TRUE(find("KLOTEN").has_value()) << screen();

  // An airport: its identifier and, on the rows below, its names.
  clear();
  db::WptRec apt;
  db::GetWaypoint(&apt, lszh);
  const int below = db::ProcDrawAlternate(&ctx, apt);
  const auto id = find("LSZH");
  ASSERT_TRUE(id.has_value()) << screen();
  EXPECT_EQ(id->x, 10);
  EXPECT_NEAR(id->y, 45, 2);
  gfx::TextStyle font2;
  font2.font = 2;
  // The returned value is the y below the block: start 45 plus four rows, each the height of font
  // 2 plus 3.
  EXPECT_EQ(below, 45 + 4 * (gfx::FontHeight(&font2) + 3));  // identifier and three rows of texts
  EXPECT_GE(sim::textsOnScreen([&] {
              rt::Frame f;
              std::memcpy(f.data(), ctx.draw, f.size());
              return f;
            }()).size(),
            2u)
      << screen();

  clear();
  // Type and position are still those of the VOR, so the identifier alone makes the search fail;
  // the result is a trace message and an empty screen.
  std::strcpy(rec.ident, "QQQ");
  db::ProcDrawAlternate(&ctx, rec);
  EXPECT_STREQ(rt::lastTraceText(), "ProcDrawAlternate No key found.");
  EXPECT_EQ(screen(), "(no text found)");
}

// Approaches with data blocks: a block whose provider the unit accepts (15) shows level 3's text;
// another provider (5) level 0's; a block whose CRC fails is level 0 and "CORRUPT".
TEST(ProcDrawBlocks, ProviderCodeAndDamagedBlock) {
  ProcImage im;
  // Code texts: 0 "LNAV", 3 "LPV".
  Bytes codes = {4, 0, 0, 1, 5, 2, 12, 3, 15};
  for (const char* t : {"LNAV", "LNAV+V", "LP", "LPV"}) {
    dbtest::addText(codes, t);
    codes.push_back(0);
  }
  im.img.section(db::SEC_CODES, codes);
  Bytes blocks;
  // The provider sits in the upper four bits of byte 0, so 15 is stored as 0xF0 and 5 as 0x50.
  for (uint8_t provider : {15, 5, 15}) {
    Bytes b(44, 0);
    b[0] = static_cast<uint8_t>(provider << 4);
    b[8] = 1;                 // A
    b[9] = 2;                 // B
    b[10] = '0';
    b[11] = 23;               // W: "W0BA"
    // The CRC covers bytes 0 to 35 and is stored right behind them; the number at byte 40 lies
    // outside it.
    db::putU32(b.data() + 36, rt::crc32q(0, b.data(), 36));
    db::putU32(b.data() + 40, 12345);
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  // Block 3 starts at byte 88, so this flips a bit in byte 124, the first of its stored CRC. It
  // must follow the CRC calculation, and it leaves the block's data intact.
  blocks[2 * 44 + 36] ^= 1;  // block 3: CRC broken
  // The shift binds before the OR: the block count 3 goes in the upper half and the block size 44
  // in the lower.
  im.img.section(db::SEC_APPR_BLOCKS, blocks, 3 << 16 | 44);
  const uint32_t fix = im.fix("FIXAA");
  const uint32_t leg = im.img.add(LegBytes(15, 0, 0x04, 0, 0x0100).u32(fix).b);
  std::vector<uint32_t> recs;
  // Block numbers in the records count from 1, while the approach indices used below count from 0.
  // All three records share the one leg.
  for (uint16_t block = 1; block <= 3; ++block) {
    Bytes r = {0, static_cast<uint8_t>(10 * block), 0};
    dbtest::add32(r, leg);
    r.push_back(0x20);
    r.push_back(0x04);
    dbtest::add16(r, block);
    recs.push_back(im.img.add(r));
  }
  Bytes blk = {3, 0};
  for (uint32_t k : recs) dbtest::add32(blk, k);
  const uint32_t apt = im.airport("TEST", {{db::SUB_PROC_C, im.img.add(blk)}});
  im.load();
  ASSERT_EQ(db::ProcGetApprs(apt, db::APPR_ALL, 0, nullptr, nullptr), 6);

  gfx::DrawContext ctx{};
  ASSERT_EQ(gfx::CtxAlloc(320, 240, &ctx), 1);
  auto texts = [&] {
    rt::Frame f;
    std::memcpy(f.data(), ctx.draw, f.size());
    return sim::describeScreenTexts(f);
  };
  struct Case {
    int8_t index;
    uint8_t level;
    const char* shown;
  };
  // Index 1 reports level 3 yet draws the text of level 0, so the provider affects the text and
  // not the level; the broken CRC at index 2 lowers the level itself.
  const Case cases[] = {{0, 3, "\"LPV\", \"W-0BA\""}, {1, 3, "\"LNAV\", \"W-0BA\""}, {2, 0, "\"LNAV\", \"CORRUPT\""}};
  // The loop uses EXPECT only, so a failing case still reaches the later cases and CtxFree.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.index));
    EXPECT_EQ(db::ApprServiceLevel(static_cast<uint8_t>(c.index)), c.level);
    std::memset(ctx.draw, 0, 320 * 240);
    db::ProcDrawApproach(&ctx, c.index, 0, 0, db::kNoCursor, 0, nullptr);
    EXPECT_NE(texts().find(c.shown), std::string::npos) << texts();
  }
  gfx::CtxFree(&ctx);
}

}  // namespace
