// The shared menu (owner rules, drawing, the record), the confirmation box and the text-entry
// routines.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"
#include "support/test_output.h"

namespace {

using gfx::DrawContext;

// Menu calls are told apart by the calling task's name: the test runs them on tasks named after
// three processes. Each task takes functions to run from its queue.
constexpr uint32_t kNavmap = 14, kNrst = 23, kUiMai = 12;  // task ids = queues

// The queue word is the address of a std::function that stays with the sender, so the sender has
// to keep it alive until the call is over. The queue is a template argument because the task entry
// takes no parameter.
template <uint32_t Queue>
void worker() {
  for (;;) {
    rt::QWord w = 0;
    // After a failed receive w holds no function, so the loop waits again without calling through
    // it.
    if (rt::osQueueReceive(Queue, 1, &w, rt::OS_SUSPEND) != rt::OS_SUCCESS) continue;
    (*reinterpret_cast<std::function<void()>*>(w))();
  }
}

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    ui::MenuReset();
    rt::setSched(&sched);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    // The queues are created before the tasks that receive from them.
    sched.runExclusive([] {
      rt::osQueueCreate("navmap", kNavmap, 10, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("nrst", kNrst, 10, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("ui_mai", kUiMai, 10, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osTaskCreate("navmap", worker<kNavmap>, kNavmap, 150);
      rt::osTaskCreate("nrst", worker<kNrst>, kNrst, 150);
      rt::osTaskCreate("ui_mai", worker<kUiMai>, kUiMai, 27);
    });
    // The created tasks do not run until they are resumed; a negative schedTask marks a row
    // without a scheduler task. The run that follows brings the workers to their blocking receive,
    // ready for as().
    for (auto& row : rt::TaskTable())
      if (row.schedTask >= 0) sched.resume(row.schedTask);
    sched.runUntilIdle();
  }
  void TearDown() override {
    // The tasks stop first, so none can draw once the contexts and the video memory are released.
    sched.shutdown();
    gfx::ContextsReset();
    rt::videoMemFree();
    rt::setSched(nullptr);
    rt::osReset();
    rt::taskTableReset();
  }
  // Runs fn on the task of that queue.
  void as(uint32_t queue, std::function<void()> fn) {
    sched.runExclusive([&] {
      rt::QWord w = reinterpret_cast<rt::QWord>(&fn);
      rt::osQueueSend(queue, &w, 1, rt::OS_NO_SUSPEND);
    });
    // This must finish before as() returns: the queue holds the address of the parameter fn, which
    // dies with the call.
    sched.runUntilIdle();
  }
  bool shown() { return gfx::CtxGet(gfx::CTX_RMENU)->visible != 0; }
  // Copies the shown picture rather than the one being drawn, so a test sees what a redraw has
  // really put on display.
  std::vector<uint8_t> menuPixels() {
    const DrawContext* c = gfx::CtxGet(gfx::CTX_RMENU);
    return {c->shown, c->shown + c->width * c->height};
  }
  // The third label is empty on purpose, for the check that an empty item leaves no ink.
  void setLabels() { ui::MenuSet(47, "Airports", "VOR", "", "Intersections", "NDB"); }

  rt::Scheduler sched{rt::ClockMode::Virtual};
};

TEST_F(Menu, OnlyTheOwnerSetsAndShowsAndTheUiMainProcessMayHideIt) {
  // The argument is a process number, not a task id: 4 selects navmap, whose task id is 14, and 13
  // selects nrst, whose task id is 23.
  ui::MenuSetOwner(4);  // navmap: task id 14
  EXPECT_STREQ(ui::MenuOwner(), "navmap");
  as(kNrst, [&] { setLabels(); ui::MenuShow(); });
  EXPECT_FALSE(shown());
  ui::MenuRecord r{};
  ui::MenuGet(&r);
  EXPECT_STREQ(r.items[0], "");

  as(kNavmap, [&] { setLabels(); });
  EXPECT_FALSE(shown());  // set does not show
  as(kNavmap, [] { ui::MenuShow(); });
  EXPECT_TRUE(shown());
  as(kUiMai, [] { ui::MenuShow(); });  // not the owner: nothing
  as(kNrst, [] { ui::MenuHide(); });   // not the owner: nothing
  EXPECT_TRUE(shown());

  ui::MenuSetOwner(4);  // the same owner again keeps it shown
  EXPECT_TRUE(shown());
  as(kUiMai, [] { ui::MenuHide(); });
  EXPECT_FALSE(shown());
  as(kNavmap, [] { ui::MenuShow(); });
  ui::MenuSetOwner(13);  // a new owner hides it
  EXPECT_STREQ(ui::MenuOwner(), "nrst");
  EXPECT_FALSE(shown());
  // navmap has lost the menu, so none of its three calls takes effect. The first label is still
  // "Airports", which shows that a change of owner hides the menu but keeps its contents.
  as(kNavmap, [] { ui::MenuSetItem(0, "X"); ui::MenuSetItemFlag(1, 1); ui::MenuShow(); });
  ui::MenuGet(&r);
  EXPECT_STREQ(r.items[0], "Airports");
  EXPECT_EQ(r.flags[1], 0);
  EXPECT_FALSE(shown());
}

TEST_F(Menu, RecordRoundTripsAndLabelsAreCutTo14Characters) {
  ui::MenuSetOwner(13);
  as(kNrst, [] {
    ui::MenuSet(47, "A very long label text", "B", "", "", "E");
    ui::MenuSetItemFlag(4, 2);
    // There are five items, so index 9 is outside the record and must change nothing.
    ui::MenuSetItem(9, "ignored");
    ui::MenuShow();
  });
  ui::MenuRecord r{};
  ui::MenuGet(&r);
  EXPECT_STREQ(r.items[0], "A very long la");
  EXPECT_EQ(r.flags[4], 2);
  EXPECT_EQ(r.colour, 47);
  EXPECT_EQ(r.shown, 1);
  gfx::TextStyle font2;
  font2.font = 2;
  // The record keeps the width as four bytes, lowest first. It is the width of the label after
  // cutting, measured in font 2, not that of the full text passed in.
  const uint32_t widest = r.widest[0] | r.widest[1] << 8 | r.widest[2] << 16 | uint32_t(r.widest[3]) << 24;
  EXPECT_EQ(widest, uint32_t(gfx::StringWidth("A very long la", &font2)));

  const auto drawn = menuPixels();
  as(kNrst, [] { ui::MenuSet(47, "", "", "", "", ""); ui::MenuHide(); });
  // Proves that the picture really changed; otherwise the equality after MenuPut would hold even
  // if nothing were redrawn.
  EXPECT_NE(menuPixels(), drawn);
  // Called outside the owner's task and still effective, so MenuPut does not follow the owner
  // rule. It restores labels, flags, colour and visibility from the record taken before the menu
  // was blanked.
  ui::MenuPut(&r);
  EXPECT_TRUE(shown());
  EXPECT_EQ(menuPixels(), drawn);
  r.shown = 0;
  ui::MenuPut(&r);
  EXPECT_FALSE(shown());
}

TEST_F(Menu, LabelsLieBesideTheRightKeysAndTheFlagsChangeTheirLook) {
  ui::MenuSetOwner(13);
  as(kNrst, [&] { setLabels(); ui::MenuSetItemFlag(1, 1); ui::MenuShow(); });
  const auto px = menuPixels();
  // Rows of each item: 10 + 40 i; the empty third item draws nothing.
  auto rowHasInk = [&](int y) {
    return std::any_of(px.begin() + y * 110, px.begin() + (y + 1) * 110, [](uint8_t p) { return p != 0; });
  };
  // The extra 8 rows put the probe inside the letters: item 1 starts at row 50 and is probed at
  // row 58.
  for (int i : {0, 1, 3, 4}) EXPECT_TRUE(rowHasInk(10 + 40 * i + 8)) << i;
  EXPECT_FALSE(rowHasInk(10 + 40 * 2 + 8));
  // The highlighted item is a filled box of the menu colour: it holds far more of colour 47.
  auto count47 = [&](int item) {
    return std::count(px.begin() + (10 + 40 * item) * 110, px.begin() + (10 + 40 * item + 24) * 110, 47);
  };
  // Items 1 and 4 are both three-letter labels, "VOR" and "NDB", so the plain one is a fair
  // measure of how much colour 47 text alone uses.
  EXPECT_GT(count47(1), 3 * count47(4));

  std::filesystem::path dir = testsupport::TestOutputDir("navsim-ui");
  // The writer returns an error text, empty on success.
  EXPECT_EQ(sim::writeIndexedPng(dir / "menu.png", px.data(), 110, 200, gfx::Palette()), "");
}

// ---------------------------------------------------------------- confirmation box

std::vector<uint8_t> confirmPixels() {
  const DrawContext* c = gfx::CtxGet(gfx::CTX_CONFIRM);
  return {c->shown, c->shown + c->width * c->height};
}
// First and last rows of the box (its fill and outline, in column 5).
std::pair<int, int> boxRows(const std::vector<uint8_t>& px) {
  // Both stay -1 when the column holds no ink, so a box that was not drawn gives {-1, -1}.
  int top = -1, bottom = -1;
  for (int y = 0; y < 175; ++y)
    if (px[y * 200 + 5] != 0) {
      if (top < 0) top = y;
      bottom = y;
    }
  return {top, bottom};
}

TEST_F(Menu, ConfirmBoxIsCentredAndNeverTallerThanSevenLines) {
  gfx::TextStyle font5;
  font5.font = 5;
  const int h = gfx::FontHeight(&font5);
  ui::DrawConfirmBox(0, 0, "Replace Active with", "KLAX ?", ";2ENTER for Yes,", "CLR for No", "", "", "", 4);
  EXPECT_TRUE(gfx::CtxGet(gfx::CTX_CONFIRM)->visible);
  auto [top4, bottom4] = boxRows(confirmPixels());
  // Four lines have five gaps of 3 rows around and between them, plus 2 rows. With a font 12 rows
  // high that is 48 + 15 + 2 = 65, and the box would start at row (175 - 65) / 2 = 55.
  const int height4 = 4 * h + 5 * 3 + 2;
  EXPECT_EQ(top4, (175 - height4) / 2);
  EXPECT_NEAR(bottom4 - top4 + 1, height4, 2);
  EXPECT_NEAR(top4 + (bottom4 - top4) / 2, 87, 2);

  const char* l = "Line";
  ui::DrawConfirmBox(0, 0, l, l, l, l, l, l, l, 7);
  const auto seven = confirmPixels();
  auto [top7, bottom7] = boxRows(seven);
  EXPECT_GE(top7, 0);
  EXPECT_LT(bottom7, 175);
  std::filesystem::path dir = testsupport::TestOutputDir("navsim-ui");
  EXPECT_EQ(sim::writeIndexedPng(dir / "confirm7.png", seven.data(), 200, 175, gfx::Palette()), "");

  // Nine lines asked for: seven are drawn, the box is that of seven.
  const int traces = rt::dbgTraceCount();
  ui::DrawConfirmBox(0, 0, l, l, l, l, l, l, l, 9);
  EXPECT_EQ(confirmPixels(), seven);
  // The cut from nine lines to seven is not silent: it must leave a trace.
  EXPECT_GT(rt::dbgTraceCount(), traces);

  // A missing line pointer: nothing drawn at all.
  ui::DrawConfirmBox(0, 0, "A", "B", nullptr, "", "", "", "", 2);
  // The null is the third line although two were asked for, so pointers beyond the line count are
  // checked as well. The earlier seven-line picture must survive untouched.
  EXPECT_EQ(confirmPixels(), seven);
}

// ---------------------------------------------------------------- text entry

TEST(MenuTextEntry, CycleCharStepsThroughBlankDigitsAndLetters) {
  struct Case {
    char from;
    int down, lower;
    char to;
  };
  // Going up, the ring runs blank, 0 to 9, A to Z, then a to z if lower case is allowed, and back
  // to blank; going down reverses it. A character outside the ring becomes 'A' in either
  // direction, as '-' does, or 'q' without lower case.
  const Case cases[] = {
      {' ', 0, 0, '0'}, {'9', 0, 0, 'A'}, {'Z', 0, 0, ' '}, {'Z', 0, 1, 'a'}, {'z', 0, 1, ' '}, {'M', 0, 0, 'N'},
      {' ', 1, 0, 'Z'}, {' ', 1, 1, 'z'}, {'0', 1, 1, ' '}, {'A', 1, 0, '9'}, {'a', 1, 1, 'Z'}, {'q', 1, 1, 'p'},
      {'-', 0, 0, 'A'}, {'-', 1, 1, 'A'}, {'q', 0, 0, 'A'},
  };
  for (const Case& c : cases) {
    // X and Y stand on either side to show that the neighbours are left alone.
    char text[4] = {'X', c.from, 'Y', 0};
    ui::EditCycleChar(1, c.down, c.lower, text);
    EXPECT_EQ(text[1], c.to) << "'" << c.from << "' down " << c.down << " lower " << c.lower;
    EXPECT_EQ(text[0], 'X');
    EXPECT_EQ(text[2], 'Y');
  }
}

TEST(MenuTextEntry, CycleCharPadsAShortTextAndBlankCharStaysInside) {
  char text[16] = "AB";
  // Position 5 lies beyond the two letters, so positions 2 to 4 are filled with blanks, and the
  // new cell steps from blank to '0'.
  ui::EditCycleChar(5, 0, 0, text);
  EXPECT_STREQ(text, "AB   0");
  ui::EditBlankChar(1, text);
  EXPECT_STREQ(text, "A    0");
  // Position 6 is where the terminating NUL stands; blanking it would run the text on into the
  // rest of the buffer.
  ui::EditBlankChar(6, text);
  EXPECT_STREQ(text, "A    0");
}

TEST(MenuTextEntry, JoinTextKeeps41Characters) {
  // Room for 41 characters and the NUL.
  char out[42];
  const std::string forty(40, 'x');
  EXPECT_STREQ(ui::JoinText(forty.c_str(), "abc", out), (forty + "a").c_str());
  EXPECT_STREQ(ui::JoinText("KLAX", " - LA", out), "KLAX - LA");
  const std::string fifty(50, 'y');
  // The first part alone is too long, so it is cut to 41 and nothing of the second fits.
  EXPECT_EQ(std::string(ui::JoinText(fifty.c_str(), "z", out)), std::string(41, 'y'));
}

TEST(MenuTextEntry, EditFieldInvertsOnlyTheCursorCellWhileEditing) {
  DrawContext a{}, b{};
  ASSERT_EQ(gfx::CtxAlloc(220, 30, &a), 1);
  ASSERT_EQ(gfx::CtxAlloc(220, 30, &b), 1);
  ui::DrawEditField(&a, 2, 2, "KLAX", 0, 2);
  ui::DrawEditField(&b, 2, 2, "KLAX", 1, 2);
  // The two differ only in the third cell ("A", after "KL"), which is a filled box when editing.
  gfx::TextStyle s;
  s.font = 5;
  // The cell's left edge is the drawing position 2 plus the width of the characters before the
  // cursor; its right edge adds the width of the cursor's own character.
  const int x0 = 2 + gfx::StringWidth("KL", &s), x1 = x0 + gfx::StringWidth("A", &s);
  int differing = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 220; ++x)
      if (a.draw[y * 220 + x] != b.draw[y * 220 + x]) {
        ++differing;
        ASSERT_TRUE(x >= x0 && x < x1) << x << "," << y;
      }
  // A third of the cell's area must differ, which a thin cursor line or a few stray pixels would
  // not reach.
  EXPECT_GT(differing, (x1 - x0) * gfx::FontHeight(&s) / 3);
  gfx::CtxFree(&a);
  gfx::CtxFree(&b);
}

TEST(MenuTextEntry, NumberedAndBarEntriesShowTheTextWhenNotEditing) {
  DrawContext a{}, b{};
  ASSERT_EQ(gfx::CtxAlloc(220, 30, &a), 1);
  ASSERT_EQ(gfx::CtxAlloc(220, 30, &b), 1);
  gfx::TextStyle s;
  s.font = 5;
  s.colour = 11;
  ui::DrawNumberedEntry(&a, 2, 5, "KLAX", 0, 0, &s);  // entry 3
  gfx::TextStyle ref = s;
  gfx::DrawString(&b, 2, 2, "3.KLAX", &ref);
  // The whole picture is compared, so anything drawn besides the number, dot and text, such as a
  // cursor, fails too.
  EXPECT_TRUE(std::equal(a.draw, a.draw + 220 * 30, b.draw));
  gfx::CtxFree(&a);
  gfx::CtxFree(&b);
}

}  // namespace
