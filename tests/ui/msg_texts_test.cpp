// The message templates: filling lines, drawing a message, the notice line for the key process.
#include "ui/msg_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/os.h"
#include "runtime/sdl.h"
#include "ui/p_key.h"

namespace {

using ui::kMsgLineSize;

// The five lines of a slot filled with the given texts.
std::vector<std::string> Lines(int slot, const char* t1, const char* t2, const char* t3) {
  std::vector<std::string> out;
  for (const auto& l : ui::SystemMessageTable[slot].line) {
    char line[kMsgLineSize];
    ui::MsgFormatLine(l.mask, line, l.text, t1, t2, t3);
    out.emplace_back(line);
  }
  return out;
}

TEST(MsgTexts, TemplatesFillTheirFieldsFromTheTextsTheMaskSelects) {
  using L = std::vector<std::string>;
  struct Case {
    int slot;
    L lines;
  } cases[] = {
      {0, {"", "A", "B", "C", ""}},  // a free text: the poster writes the whole message
      {11, {"PTK endAB", "C", "", "", ""}},
      {12, {"WARNING", "", "GPS Fault", "A", "B"}},
      {14, {"", "Parallel Track", "endingA", "B", ""}},
      {22, {"Library Flight Plan", "Memory Loss", "A Library Plans", "Deleted", ""}},
      {35, {"A", "B", "C", "", ""}},
      {38, {";6DISCO Ahead;2AB", "C", "", "", ""}},
      {39, {";6DISCONTINUITY", "B", "C", "", ""}},
      {40, {"Hold A C", "", "", "", ""}},  // mask 5: texts 1 and 3
      {49, {"Standby VOR", "Frequency Set To", "A For Approach", "", "ENTER: Flip to Active"}},
      {52, {"Database not Current", "", "Starts A", "Ends  B", ""}},
      {56, {"Baro Correction", "", "CRSR to Change,", "ENTER to Accept", ""}},
      {61, {"KEY INOP", "", "", "", ""}},
      {62, {"Switching CDI to A", "", "", "", ""}},
      {63, {"Modified Flight Plan", "Has Not Been", "Executed", "", ""}},  // a mask without a field
      {66, {"", "Non WGS84", "waypoint navigation", "A", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.slot, "A", "B", "C"), c.lines) << "slot " << c.slot;
}

TEST(MsgTexts, MasksOutsideOneToSevenAndMissingTextsLeaveFieldsEmpty) {
  char out[kMsgLineSize];
  ui::MsgFormatLine(0, out, "Hold %s %s", "A", "B", "C");
  EXPECT_STREQ(out, "Hold  ");
  ui::MsgFormatLine(8, out, "x%sy", "A", "B", "C");
  EXPECT_STREQ(out, "xy");
  ui::MsgFormatLine(2, out, "%s|%s", "A", "B", "C");  // one text for two fields
  EXPECT_STREQ(out, "B|");
  ui::MsgFormatLine(7, out, "%s%s%s", nullptr, "B", nullptr);
  EXPECT_STREQ(out, "B");
  ui::MsgFormatLine(1, out, "100%", "A", nullptr, nullptr);  // a lone % is a character
  EXPECT_STREQ(out, "100%");
}

// A filled line holds at most 27 characters, even from the longest texts a poster can send (41
// characters each): the rest is cut.
TEST(MsgTexts, LongLinesAreCutAtTwentySevenCharacters) {
  const std::string t41(41, 'x'), u41(41, 'y');
  char out[kMsgLineSize];
  ui::MsgFormatLine(1, out, "%s", t41.c_str(), nullptr, nullptr);
  EXPECT_EQ(std::string(out), std::string(27, 'x'));

  ui::MsgFormatLine(3, out, "PTK end%s%s", t41.c_str(), u41.c_str(), nullptr);
  EXPECT_EQ(std::string(out), "PTK end" + std::string(20, 'x'));

  // Slot 38's template with two full texts: its two escapes and twelve characters of text 1.
  const auto& l38 = ui::SystemMessageTable[38].line[0];
  ui::MsgFormatLine(l38.mask, out, l38.text, t41.c_str(), u41.c_str(), nullptr);
  EXPECT_EQ(std::string(out), ";6DISCO Ahead;2" + std::string(12, 'x'));

  // A cut between ";" and its digit drops the half escape...
  ui::MsgFormatLine(1, out, "%s;6", std::string(26, 'z').c_str(), nullptr, nullptr);
  EXPECT_EQ(std::string(out), std::string(26, 'z'));
  // ...but a whole escape before the cut stays.
  ui::MsgFormatLine(1, out, "%s;6x", std::string(25, 'z').c_str(), nullptr, nullptr);
  EXPECT_EQ(std::string(out), std::string(25, 'z') + ";6");
}

TEST(MsgTexts, NoticeLineIsTheFirstTemplateLineOrTheInvalidText) {
  char out[kMsgLineSize];
  ui::MsgNoticeLine(40, "HOLD1", "x", "RIGHT", out);
  EXPECT_STREQ(out, "Hold HOLD1 RIGHT");
  ui::MsgNoticeLine(67, "A", "B", "C", out);
  EXPECT_STREQ(out, "Invalid Msg: 43");
  ui::MsgNoticeLine(-1, "A", "B", "C", out);
  EXPECT_STREQ(out, "Invalid Msg: FF");
}

// ------------------------------------------------------------------ drawing

class MsgTextsDraw : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gfx::CtxAlloc(180, 175, &ctx), 1); }
  void TearDown() override { gfx::CtxFree(&ctx); }
  void clear() { std::memset(ctx.draw, 0, 180 * 175); }
  // The colours used in rows [y0, y1).
  std::set<int> colours(int y0, int y1) const {
    std::set<int> s;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < ctx.width; ++x)
        if (uint8_t c = ctx.draw[y * ctx.width + x]) s.insert(c);
    return s;
  }
  gfx::TextStyle style() const {
    gfx::TextStyle s;
    s.font = 8;
    s.colour = 11;
    s.flags = gfx::TS_CENTRE_X;
    return s;
  }
  gfx::DrawContext ctx{};
};

// Glyph pixels of a text in colour c are c-2..c; the message colour 11 gives 9..11.
bool AllIn(const std::set<int>& s, int colour) {
  for (int c : s)
    if (c < colour - 2 || c > colour) return false;
  return !s.empty();
}

TEST_F(MsgTextsDraw, LinesSitAtTheirRowsAndEmptyLinesDrawNothing) {
  const gfx::TextStyle s = style();
  const int h = gfx::FontHeight(&s);
  ui::MsgDrawTemplate(&ctx, s, 12, "AAA", "BBB", "");
  EXPECT_TRUE(AllIn(colours(15, 15 + h), 11));   // "WARNING"
  EXPECT_TRUE(colours(35, 35 + h).empty());      // empty second line
  EXPECT_TRUE(AllIn(colours(55, 55 + h), 11));   // "GPS Fault"
  EXPECT_TRUE(AllIn(colours(95, 95 + h), 11));   // text 2
  EXPECT_TRUE(colours(95 + h, 175).empty());
  // The lines are centred on x 90.
  int lo = 180, hi = -1;
  for (int y = 15; y < 15 + h; ++y)
    for (int x = 0; x < 180; ++x)
      if (ctx.draw[y * 180 + x]) lo = std::min(lo, x), hi = std::max(hi, x);
  const int w = gfx::StringWidth("WARNING", &s);
  EXPECT_NEAR(lo, 90 - w / 2, 1);
  EXPECT_NEAR(hi, 90 - w / 2 + w - 1, 2);
}

// ";6" is the yellow colour escape of text drawing, ";2" white: slot 38 draws "DISCO Ahead" in
// yellow, the two posted texts behind it in white, and its next line again in the message colour.
TEST_F(MsgTextsDraw, ColourEscapesHoldToTheEndOfTheirLineOnly) {
  const gfx::TextStyle s = style();
  const int h = gfx::FontHeight(&s);
  ui::MsgDrawTemplate(&ctx, s, 38, "KABC", "", "NEXT");
  std::set<int> first = colours(15, 15 + h);
  EXPECT_TRUE(first.count(31));  // yellow (31: 255, 255, 0)
  EXPECT_TRUE(first.count(7));   // white
  EXPECT_FALSE(first.count(11));
  EXPECT_TRUE(AllIn(colours(35, 35 + h), 11));
  clear();
  ui::MsgDrawTemplate(&ctx, s, 39, "", "B", "C");
  EXPECT_TRUE(AllIn(colours(15, 15 + h), 31));
  EXPECT_TRUE(AllIn(colours(35, 35 + h), 11));
  EXPECT_TRUE(AllIn(colours(55, 55 + h), 11));
}

TEST_F(MsgTextsDraw, SlotOutsideTheTableDrawsOnlyTheInvalidText) {
  gfx::TextStyle s = style();
  const int h = gfx::FontHeight(&s);
  ui::MsgDrawTemplate(&ctx, s, 67, "A", "B", "C");
  std::vector<uint8_t> got(ctx.draw, ctx.draw + 180 * 175);
  clear();
  gfx::DrawString(&ctx, 90, 15, "Invalid Msg: 43", &s);
  EXPECT_EQ(got, std::vector<uint8_t>(ctx.draw, ctx.draw + 180 * 175));
  EXPECT_TRUE(colours(15 + h, 175).empty());
}

// ------------------------------------------------------------------ notice signal

class MsgTextsNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::osQueueCreate("key", 13, 20, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  }
  void TearDown() override {
    rt::osQueueDrain(13, [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
    rt::osReset();
  }
  uint8_t* receive() {
    rt::QWord w = 0;
    if (rt::osQueueReceive(13, 1, &w, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS) return nullptr;
    return reinterpret_cast<uint8_t*>(w);
  }
};

TEST_F(MsgTextsNotice, NoticeCarriesTheFirstLineAndTheSlot) {
  const long live = rt::g2s_live();
  ASSERT_EQ(ui::MsgSendNotice(62, "VLOC", "", "", 0x130001), rt::OS_SUCCESS);
  ASSERT_EQ(ui::MsgSendNotice(67, "", "", "", 0x130001), rt::OS_SUCCESS);
  uint8_t* a = receive();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rt::sigNumber(a), ui::SIG_MSG_NOTICE_TEXT);
  EXPECT_EQ(rt::sigSender(a), 0x130001u);
  EXPECT_EQ(rt::g2s_size(a), 56u);
  EXPECT_STREQ(reinterpret_cast<const char*>(a + 10), "Switching CDI to VLOC");
  EXPECT_EQ(rt::rdU32(a, 52), 62u);
  uint8_t* b = receive();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(b + 10), "Invalid Msg: 43");
  EXPECT_EQ(rt::rdU32(b, 52), 67u);
  rt::g2s_free(a);
  rt::g2s_free(b);

  // The longest first line is cut at 27 characters; the rest of the text field is NUL.
  const std::string t41(41, 'q');
  ASSERT_EQ(ui::MsgSendNotice(35, t41.c_str(), "", "", 0x130001), rt::OS_SUCCESS);
  uint8_t* c = receive();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 10)), std::string(27, 'q'));
  EXPECT_TRUE(std::all_of(c + 37, c + 52, [](uint8_t b) { return b == 0; }));
  rt::g2s_free(c);
  EXPECT_EQ(rt::g2s_live(), live);
}

}  // namespace
