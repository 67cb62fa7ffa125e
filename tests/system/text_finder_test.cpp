// Finding texts on the screen, and the scenario commands built on it.
#include "driver/text_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/scenario.h"
#include "driver/sim_driver.h"
#include "graphics/context.h"
#include "graphics/text.h"

namespace sim {
namespace {

// A 320 x 240 screen to draw on, read as a composed frame.
class Screen {
 public:
  Screen() {
    ok_ = gfx::CtxAlloc(rt::kScreenWidth, rt::kScreenHeight, &ctx_) == 1;
    ctx_.flags = gfx::kCtxClip;
  }
  ~Screen() {
    if (ok_) gfx::CtxFree(&ctx_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  bool ok() const { return ok_; }
  gfx::DrawContext* ctx() { return &ctx_; }
  // Draws a text; returns its width.
  int text(int x, int y, const char* s, int font, uint8_t colour, uint32_t flags = 0) {
    gfx::TextStyle st;
    st.font = static_cast<uint8_t>(font);
    st.colour = colour;
    st.flags = flags;
    gfx::DrawString(&ctx_, x, y, s, &st);
    return gfx::StringWidth(s, &st);
  }
  void fill(int x, int y, int w, int h, uint8_t colour) {
    gfx::CtxFillRect(&ctx_, x, y, w, h, gfx::DrawStyle{gfx::kModeSolid, 1, colour, 0});
  }
  rt::Frame frame() const {
    rt::Frame f;
    std::memcpy(f.data(), ctx_.draw, f.size());
    return f;
  }

 private:
  gfx::DrawContext ctx_{};
  bool ok_ = false;
};

struct Placed {
  const char* text;
  int font;
  uint8_t colour;
  uint32_t flags;
  int x, y;
};

const Placed kPlaced[] = {
    {"NEAREST", 2, 7, 0, 10, 4},
    {"KSEA", 8, 11, 0, 120, 4},
    {"Direct To", 1, 31, 0, 200, 8},
    {"118.000", 4, 27, 0, 10, 30},
    {"12:34", 3, 39, 0, 120, 30},
    {"0.50", 5, 15, gfx::TS_NARROW, 200, 30},
    {"31", 0, 7, 0, 280, 34},
    {"Boxed", 2, 7, gfx::TS_BOX, 10, 62},
    {"ENTER", 8, 31, gfx::TS_BOX, 100, 62},
    {"270@", 8, 47, 0, 200, 62},
    {"ID KSEA", 5, 7, gfx::TS_SPACE_DIGIT, 10, 92},
    {"Framed", 1, 11, gfx::TS_FRAME, 200, 96},
    {"MENU", 2, 11, gfx::TS_SHADE_BOX, 120, 130},
    {"Nearest Apt", 8, 255, 0, 10, 160},
};

TEST(TextFinder, FindsTextsInEveryFontColourAndStyle) {
  Screen s;
  ASSERT_TRUE(s.ok());
  for (const Placed& p : kPlaced) s.text(p.x, p.y, p.text, p.font, p.colour, p.flags);
  const rt::Frame f = s.frame();
  for (const Placed& p : kPlaced) {
    SCOPED_TRACE(p.text);
    auto hit = findText(f, p.text);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->x, p.x);
    EXPECT_EQ(hit->y, p.y);
    EXPECT_EQ(hit->font, p.font);
    EXPECT_EQ(hit->colour, p.colour);
    EXPECT_EQ(hit->boxed, (p.flags & gfx::TS_BOX) != 0);
  }
  // A word of a longer text is on the screen too.
  EXPECT_TRUE(textOnScreen(f, "Direct"));
  EXPECT_TRUE(textOnScreen(f, "Apt"));
}

TEST(TextFinder, AbsentTextsAreNotFound) {
  Screen s;
  ASSERT_TRUE(s.ok());
  for (const Placed& p : kPlaced) s.text(p.x, p.y, p.text, p.font, p.colour, p.flags);
  const rt::Frame f = s.frame();
  for (const char* absent : {"NEARBY", "KSEB", "118.001", "Boxed KPAE", "DirectTo", "ENTERED", "12:35"})
    EXPECT_FALSE(textOnScreen(f, absent)) << absent;
  EXPECT_FALSE(textOnScreen(rt::Frame{}, "KSEA"));
}

TEST(TextFinder, TextsNextToOtherColoursAreFoundAndCoveredTextsAreNot) {
  Screen s;
  ASSERT_TRUE(s.ok());
  // Two colours in one string: each part is a text of its own.
  s.text(10, 10, "Active;4(linked);0", 2, 7);
  // A text whose last letter is partly drawn over.
  const int w = s.text(10, 50, "ACTIVE", 8, 11);
  s.fill(10 + w - 6, 57, 4, 5, 0);
  // A text drawn over by a text of another colour next to it, and one followed by a stroke of
  // its own colour right at its cell.
  const int v = s.text(10, 90, "VOR", 8, 7);
  s.text(10 + v, 90, "LOC", 8, 15);
  const int g = s.text(10, 130, "GPS", 8, 11);
  s.fill(10 + g, 130, 1, 20, 11);
  const int d = s.text(10, 170, "DME", 8, 11);
  s.fill(10 + d, 170, 1, 20, 19);
  const rt::Frame f = s.frame();
  auto active = findText(f, "Active");
  ASSERT_TRUE(active);
  EXPECT_EQ(active->colour, 7);
  auto linked = findText(f, "(linked)");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->colour, 11);
  EXPECT_FALSE(textOnScreen(f, "Active(linked)"));
  EXPECT_FALSE(textOnScreen(f, "ACTIVE"));
  EXPECT_TRUE(textOnScreen(f, "VOR"));
  EXPECT_TRUE(textOnScreen(f, "LOC"));
  EXPECT_FALSE(textOnScreen(f, "GPS"));
  EXPECT_TRUE(textOnScreen(f, "DME"));
}

TEST(TextFinder, ReadsTheTextsOnTheScreen) {
  Screen s;
  ASSERT_TRUE(s.ok());
  s.text(10, 10, "NEAREST", 2, 7);
  s.text(10, 40, "KSEA 12.5", 8, 11);
  s.text(150, 40, "118.000", 4, 27);
  s.text(10, 80, "WPT", 1, 7, gfx::TS_BOX);
  const std::vector<std::string> texts = textsOnScreen(s.frame());
  for (const char* want : {"NEAREST", "KSEA 12.5", "118.000", "WPT"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want << " in " << describeScreenTexts(s.frame());
  EXPECT_EQ(describeScreenTexts(rt::Frame{}), "(no text found)");
}

// The menu labels as the menu draws them: in a frame round a shaded field as wide as the widest
// label (so the frame touches that label's cell), the selected one in a filled box.
TEST(TextFinder, FindsFramedMenuLabelsButNoPartOfThem) {
  const std::vector<std::vector<const char*>> menus = {{"Airprt", "Pos", "Freqs", "MAP", "Rwys"},
                                                       {"G5", "W104", "W105", "W112"}};
  for (const auto& items : menus) {
    Screen s;
    ASSERT_TRUE(s.ok());
    gfx::TextStyle measure;
    measure.font = 2;
    int widest = 0;
    for (const char* item : items) widest = std::max(widest, gfx::StringWidth(item, &measure));
    for (size_t i = 0; i < items.size(); ++i) {
      gfx::TextStyle st;
      st.font = 2;
      st.colour = 47;
      st.flags = i == 1 ? 0xC5u : 0xC9u;  // frame, box or shade, centred in the field
      st.fieldWidth = widest;
      st.fieldHeight = 24;
      gfx::DrawString(s.ctx(), 260, 10 + 40 * static_cast<int>(i), items[i], &st);
    }
    const rt::Frame f = s.frame();
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(items[i]);
      auto hit = findText(f, items[i]);
      ASSERT_TRUE(hit) << describeScreenTexts(f);
      EXPECT_EQ(hit->boxed, i == 1);
      EXPECT_GE(hit->x, 260);
      EXPECT_LE(hit->x + hit->width, 260 + widest + 1);
      EXPECT_GE(hit->y, 10 + 40 * static_cast<int>(i));
      EXPECT_LT(hit->y, 10 + 40 * static_cast<int>(i) + 24);
    }
    // A part of a label that the frame bounds on one side is not a text on the screen.
    for (const char* part : {"Freq", "Rwy", "Airp", "W11"})
      EXPECT_FALSE(textOnScreen(f, part)) << part;
  }
}

// A cursor draws one letter of an identifier inverse over the text, in a box of its colour (as the
// identifier entry does): the text is still read whole, at every place of the cursor and in the
// failure listing; a letter that differs under the cursor is not taken.
TEST(TextFinder, ReadsATextAcrossACursorOnAnyOfItsLetters) {
  const char* const ident = "LSZB";
  for (int font : {5, 8, 2}) {
    for (int at = 0; at < 4; ++at) {
      SCOPED_TRACE(testing::Message() << "font " << font << ", cursor on letter " << at);
      Screen s;
      ASSERT_TRUE(s.ok());
      s.text(10, 10, ident, font, 7);
      gfx::TextStyle st;
      st.font = static_cast<uint8_t>(font);
      const int x = 10 + (at ? gfx::StringWidth(std::string(ident, static_cast<size_t>(at)).c_str(), &st) : 0);
      st.colour = 7;
      st.flags = gfx::TS_BOX | gfx::TS_SPACE_DIGIT;
      gfx::DrawChar(s.ctx(), x, 10, static_cast<unsigned char>(ident[at]), &st);
      // Another colour with a cursor letter of the first right after it: not one text.
      const int w = s.text(10, 60, "LSZA", font, 11);
      s.text(10 + w, 60, "B", font, 7, gfx::TS_BOX);
      const rt::Frame f = s.frame();
      // The screen holds what the test meant: the cursor changed that letter's place alone.
      Screen plain;
      ASSERT_TRUE(plain.ok());
      plain.text(10, 10, ident, font, 7);
      const rt::Frame p = plain.frame();
      int changed = 0, left = rt::kScreenWidth;
      for (int y = 0; y < 50; ++y)
        for (int i = 0; i < rt::kScreenWidth; ++i)
          if (f[y * rt::kScreenWidth + i] != p[y * rt::kScreenWidth + i]) ++changed, left = std::min(left, i);
      ASSERT_GT(changed, 20);
      ASSERT_NEAR(left, x, 1);
      auto hit = findText(f, ident);
      ASSERT_TRUE(hit) << describeScreenTexts(f);
      EXPECT_EQ(hit->x, 10);
      EXPECT_EQ(hit->y, 10);
      EXPECT_EQ(hit->colour, 7);
      EXPECT_TRUE(hit->cursor);
      EXPECT_FALSE(hit->boxed);
      for (const char* absent : {"LSZBB", "XLSZB", "LSZAB"}) EXPECT_FALSE(textOnScreen(f, absent)) << absent;
      EXPECT_TRUE(textOnScreen(f, "LSZA"));
      const std::vector<std::string> texts = textsOnScreen(f);
      EXPECT_NE(std::find(texts.begin(), texts.end(), ident), texts.end()) << describeScreenTexts(f);
      EXPECT_EQ(std::find(texts.begin(), texts.end(), "LSZ"), texts.end()) << describeScreenTexts(f);
    }
  }
}

// The listing reads I and l by the word where a font draws them alike, and every text it lists is
// found by findText as it is written, so that a text copied from a failure message matches.
TEST(TextFinder, TheListingReadsEachTextAsFindTextFindsIt) {
  const char* const texts[] = {"Hold", "Flash All Lamps", "Nav Valid", "ILS", "Info", "CLR to exit"};
  for (int font : {1, 2, 5, 8}) {
    SCOPED_TRACE(testing::Message() << "font " << font);
    Screen s;
    ASSERT_TRUE(s.ok());
    int y = 4;
    for (const char* t : texts) {
      s.text(10, y, t, font, 7);
      y += 36;
    }
    const rt::Frame f = s.frame();
    const std::vector<std::string> listed = textsOnScreen(f);
    for (const char* t : texts) {
      EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end()) << t << " in " << describeScreenTexts(f);
      EXPECT_TRUE(textOnScreen(f, t)) << t;
    }
    for (const std::string& t : listed) EXPECT_TRUE(textOnScreen(f, t)) << t << " is listed but not found";
  }
}

// The same on the unit's own screens: the start-up pages, the Direct-To page with its cursor and
// the map.
TEST(TextFinder, EveryTextListedOnTheUnitsScreensIsFound) {
  SimDriver d;
  auto check = [&](const char* where) {
    SCOPED_TRACE(where);
    const rt::Frame f = d.frame();
    const std::vector<std::string> listed = textsOnScreen(f);
    ASSERT_FALSE(listed.empty());
    for (const std::string& t : listed) EXPECT_TRUE(textOnScreen(f, t)) << '"' << t << "\" is listed but not found";
  };
  ASSERT_TRUE(waitForText(d, "DB Not Current - Press CLR", 120'000));
  check("database page");
  d.key("CLR");
  ASSERT_TRUE(waitForText(d, "Database not Current", 30'000));
  check("pop-up over the map");
  d.key("CLR");
  d.wait(1000);
  d.key("DTO");
  d.wait(500);
  ASSERT_TRUE(textOnScreen(d.frame(), "ActFP"));
  d.key("SMALL_CW");
  d.wait(300);
  ASSERT_TRUE(textOnScreen(d.frame(), "LDLO"));  // L under the cursor
  check("Direct-To page");
  d.key("CLR");
  d.wait(1000);
  check("map");
}

// ---------------------------------------------------------------- scenario commands

TEST(ScenarioText, ExpectAndWaitForTexts) {
  SimDriver d;
  d.wait(1000);
  Screen s;
  ASSERT_TRUE(s.ok());
  s.text(40, 40, "WAYPOINT", 8, 11);
  const rt::Frame shown = s.frame();

  struct Case {
    const char* text;
    int failLine;  // 0: passes
    const char* reasonPart;
  };
  const Case cases[] = {
      {"expect-text \"WAYPOINT\"\nexpect-no-text \"NEAREST\"\nwait-text \"WAYPOINT\" 5s", 0, ""},
      {"expect-no-text \"WAYPOINT\"", 1, "\"WAYPOINT\" is on the screen at (40, 40), font 8, colour 11"},
      {"expect-text \"NEAREST\"", 1, "\"NEAREST\" is not on the screen\n  on the screen: \"WAYPOINT\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rt::screen().publish(shown.data());
    const uint64_t before = d.nowMs();
    ParseResult p = parseScenario(c.text, "t.scn");
    ASSERT_TRUE(p.ok()) << p.error->describe();
    auto failure = runScenario(p.scenario, d);
    EXPECT_EQ(d.nowMs(), before);  // the text was there at once
    if (c.failLine == 0) {
      EXPECT_FALSE(failure) << failure->describe();
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->line, c.failLine);
    EXPECT_NE(failure->reason.find(c.reasonPart), std::string::npos) << failure->reason;
  }

  // A text that does not come: virtual time runs to the time-out in steps of 100 ms.
  ParseResult p = parseScenario("wait-text \"NEAREST\" 2s", "t.scn");
  ASSERT_TRUE(p.ok());
  const uint64_t before = d.nowMs();
  auto failure = runScenario(p.scenario, d);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->reason.find("\"NEAREST\" did not appear within 2000 ms"), std::string::npos) << failure->reason;
  EXPECT_EQ(d.nowMs() - before, 2000u);
}

}  // namespace
}  // namespace sim
