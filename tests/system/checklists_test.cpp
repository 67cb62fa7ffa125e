// The checklists page in the whole unit on the virtual clock, driven by its keys: a list composed
// from the phrase tables and run to ">CHECKLIST COMPLETE<", the row appended by moving past the
// end and taken away again, lists renamed and reordered, the lists and their checks kept over a
// restart, a full list whose cursor stays on its rows, and a checklist file whose CRC is good but
// whose counts are impossible kept aside at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "pages/p_chklst.h"
#include "runtime/crc32.h"
#include "runtime/port/scheduler.h"
#include "support/signal_recorder.h"
#include "ui/p_ui_mai.h"

namespace sim {
namespace {

using namespace pages;

// The page's knob codes, by the key names that send them.
constexpr const char* kStepBack = "LARGE_CCW";   // 145
constexpr const char* kStepFwd = "LARGE_CW";      // 146
constexpr const char* kTurnBack = "SMALL_CCW";   // 149
constexpr const char* kTurnFwd = "SMALL_CW";      // 150

class Checklists : public ::testing::Test {
 protected:
  void SetUp() override { startUp(); }
  void startUp() {
    ASSERT_TRUE(waitForText(d, "DB Effective Dates", 120'000));
    d.key("CLR");
    ASSERT_TRUE(waitForText(d, "DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }
  void press(std::string_view name, int times = 1) {
    for (int i = 0; i < times; ++i) {
      d.key(name);
      d.wait(400);  // past the knob's acceleration: one step each
    }
  }
  void open() {
    press("FN");
    press("SOFT2");  // "CHK" on the second page of the mode keys
    ASSERT_EQ(page().state, CS_SHOWN);
  }
  ChklstPageState page() {
    ChklstPageState out;
    d.firmware().scheduler().runExclusive([&] { out = ChklstPage(); });
    return out;
  }
  ChkList current() {
    const ChklstPageState p = page();
    return p.store.list[p.current];
  }
  std::optional<TextHit> find(std::string_view text) { return findText(d.frame(), text); }
  // The colour a text is drawn in, -1 when it is not on the screen.
  int colourOf(std::string_view text) {
    const auto hit = find(text);
    return hit ? hit->colour : -1;
  }
  std::string screen() { return describeScreenTexts(d.frame()); }

  // A new list of rows composed with the small knob: item phrase by `itemTurns` turns (negative:
  // back), the action by `actionTurns`, each row appended by stepping past the end.
  void compose(const std::vector<std::pair<int, int>>& rows) {
    press("SOFT2");  // NEW
    press("SOFT1");  // EDIT
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) press(kStepFwd);  // past the end: a row appended
      const auto [itemTurns, actionTurns] = rows[r];
      press(itemTurns < 0 ? kTurnBack : kTurnFwd, std::abs(itemTurns));
      press(kStepFwd);
      press(actionTurns < 0 ? kTurnBack : kTurnFwd, std::abs(actionTurns));
    }
    press("SOFT1");  // LIST
  }

  SimDriver d;
};

TEST_F(Checklists, AListComposedFromThePhrasesRunsToItsEnd) {
  open();
  EXPECT_TRUE(find("CHECKLISTS")) << screen();
  EXPECT_TRUE(find("EDIT") && find("NEW") && find("MOV")) << screen();
  press("SOFT2");  // NEW
  press("SOFT1");  // EDIT
  EXPECT_TRUE(find("EDITING")) << screen();
  EXPECT_TRUE(find("LIST") && find("INS")) << screen();

  // A fresh item entry: turning back starts at the last phrase.
  press(kTurnBack);
  EXPECT_STREQ(current().item[0], "Windshield Heat");
  EXPECT_TRUE(find("1.Windshield Heat")) << screen();
  press(kStepFwd);
  press(kTurnBack);
  EXPECT_STREQ(current().action[0], "UP");
  // Past the end a row is appended; turning forward starts at the first phrase, then steps on.
  press(kStepFwd);
  EXPECT_EQ(current().count, 2);
  press(kTurnFwd);
  EXPECT_STREQ(current().item[1], "Air Cond, Press");
  press(kTurnFwd);
  EXPECT_STREQ(current().item[1], "Altimeter, Instr.");
  press(kTurnBack, 2);
  EXPECT_STREQ(current().item[1], "Windshield Heat") << "back past the first wraps round";
  press(kTurnFwd);
  press(kStepFwd);
  press(kTurnFwd, 2);
  EXPECT_STREQ(current().action[1], "AS REQD");
  press(kStepFwd);
  press(kTurnFwd, 3);
  press(kStepFwd);
  press(kTurnBack, 2);
  EXPECT_STREQ(current().item[2], "Altimeters");
  EXPECT_STREQ(current().action[2], "TESTED, CLEAR");
  press("SOFT1");  // LIST
  EXPECT_EQ(page().mode, CM_SELECT);

  // Run it: the row to check in colour 11.
  press("ENT");
  EXPECT_EQ(page().mode, CM_RUN);
  EXPECT_TRUE(find("LIST") && find("RST") && find("CHCK")) << screen();
  EXPECT_EQ(colourOf("1. Windshield Heat"), 11) << screen();
  press("SOFT4");  // CHCK
  press("ENT");    // ENTER checks too
  EXPECT_EQ(current().position, 2);
  EXPECT_EQ(colourOf("2. Air Cond, Press"), 7) << screen();
  EXPECT_EQ(colourOf("3. Altimeters"), 11);
  EXPECT_EQ(colourOf(">CHECKLIST COMPLETE<"), 7) << "not complete yet";
  press("SOFT4");
  EXPECT_EQ(current().position, 3);
  EXPECT_EQ(colourOf(">CHECKLIST COMPLETE<"), 11) << screen();
  EXPECT_FALSE(find("1. Windshield Heat")) << "the rows before the last one checked scroll away";
  // A fourth check returns to the lists with the list unchecked again.
  press("SOFT4");
  EXPECT_EQ(page().mode, CM_SELECT);
  EXPECT_EQ(current().position, 0);
  EXPECT_TRUE(find("CHECKLISTS")) << screen();
  // RST unchecks a partly checked list.
  press("ENT");
  press("SOFT4");
  press("SOFT2");  // RST
  EXPECT_EQ(current().position, 0);
}

TEST_F(Checklists, ARowAppendedPastTheEndGoesAgainWhenTheCursorMovesBackUnfilled) {
  open();
  compose({{-1, -1}});
  press("SOFT1");  // EDIT
  press(kStepFwd);  // the action of row 1
  press(kStepFwd);  // past the end
  EXPECT_EQ(current().count, 2);
  EXPECT_TRUE(find("2.")) << screen();
  press(kStepBack);
  EXPECT_EQ(current().count, 1);
  EXPECT_EQ(page().entry, 1);
  EXPECT_FALSE(find("2.")) << screen();
  // Appended again and given up with LIST: not stored either.
  press(kStepFwd);
  EXPECT_EQ(current().count, 2);
  press("SOFT1");
  EXPECT_EQ(current().count, 1);

  // CLR: a filled item is emptied, an empty one deletes its row; the only row stays, empty.
  press("SOFT1");  // EDIT
  press("CLR");
  EXPECT_STREQ(current().item[0], "");
  EXPECT_STREQ(current().action[0], "UP");
  press("CLR");
  EXPECT_EQ(current().count, 1);
  EXPECT_STREQ(current().action[0], "");
}

TEST_F(Checklists, ListsRenamedAndReorderedWithTheKnobs) {
  open();
  press("SOFT2", 3);  // three new lists; the last one is current
  EXPECT_EQ(page().store.count, 3);
  EXPECT_EQ(page().current, 2);
  // The third renamed "OEW LIST" (CRSR, its first letter turned forward), the second "MDW LIST"
  // (its first two letters turned back).
  press("CRSR");
  press(kTurnFwd);
  press("CRSR");
  press(kStepBack);
  press("CRSR");
  press(kTurnBack);
  press(kStepFwd);  // the cursor to the second letter
  press(kTurnBack);  // 'E' back to 'D'
  press("ENT");
  ChklstPageState p = page();
  EXPECT_STREQ(p.store.list[1].name, "MDW LIST");
  EXPECT_STREQ(p.store.list[2].name, "OEW LIST");
  EXPECT_EQ(p.editing, 0u);

  // The second list moved up: it swaps with the first and stays current.
  press("SOFT3");  // MOV
  ASSERT_TRUE(find("MOV"));
  EXPECT_TRUE(find("MOV")->boxed) << "highlighted while moving";
  press(kStepBack);
  press(kStepBack);  // nothing before the first
  press("SOFT3");
  p = page();
  EXPECT_EQ(p.current, 0);
  EXPECT_EQ(p.moving, 0u);
  EXPECT_STREQ(p.store.list[0].name, "MDW LIST");
  EXPECT_STREQ(p.store.list[1].name, "NEW LIST");
  EXPECT_STREQ(p.store.list[2].name, "OEW LIST");
  // Selecting stops at either end.
  press(kTurnFwd, 4);
  EXPECT_EQ(page().current, 2);

  // CLR deletes the current list; the first becomes current.
  press(kStepBack);
  press("CLR");
  p = page();
  EXPECT_EQ(p.store.count, 2);
  EXPECT_EQ(p.current, 0);
  EXPECT_STREQ(p.store.list[1].name, "OEW LIST");
}

TEST_F(Checklists, ListsAndTheirChecksOutliveARestart) {
  open();
  compose({{-1, -1}, {1, 1}, {2, 3}});
  press("ENT");
  press("SOFT4", 3);  // complete
  press("SOFT1");     // LIST
  // A row deleted from the complete list: its check position follows the count, so the file
  // stays one that start-up accepts.
  press("SOFT1");  // EDIT
  press("CLR", 2);
  ASSERT_EQ(current().count, 2);
  EXPECT_EQ(current().position, 2);
  press("SOFT1");  // LIST
  press("ENT");
  press("SOFT4");  // complete already: back to the lists, unchecked
  press("ENT");
  press("SOFT4");  // the first row checked
  ASSERT_EQ(current().position, 1);
  // Leaving the page for the information page writes the file and asks for that page.
  {
    testsupport::SignalRecorder rec;
    press("INFO");
    EXPECT_EQ(page().state, CS_HIDDEN);
    auto asked = rec.sent(ui::UIM_PAGE_REQUEST, rt::processType(rt::kUiMainProcess));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].payload[0], 14);
  }

  d.restart();
  startUp();
  ChklstPageState p = page();
  EXPECT_EQ(p.state, CS_HIDDEN);
  ASSERT_EQ(p.store.count, 1);
  const ChkList& l = p.store.list[0];
  EXPECT_STREQ(l.name, "NEW LIST");
  ASSERT_EQ(l.count, 2);
  EXPECT_STREQ(l.item[0], "Air Cond, Press");
  EXPECT_STREQ(l.action[0], "ARMED");
  EXPECT_STREQ(l.item[1], "Altimeter, Instr.");
  EXPECT_STREQ(l.action[1], "AUTO");
  EXPECT_EQ(l.position, 1);
  EXPECT_FALSE(std::filesystem::exists(d.unitPath("C:\\USER\\CHKLST0.DAT.bad")));
  EXPECT_FALSE(std::filesystem::exists(d.unitPath("C:\\USER\\CHKLST1.DAT.bad")));
  open();
  press("ENT");
  EXPECT_EQ(colourOf("2. Altimeter, Instr."), 11) << screen();
}

TEST_F(Checklists, TheCursorOfAFullListStaysOnItsRows) {
  open();
  press("SOFT2");
  d.firmware().scheduler().runExclusive([] {
    ChkList& l = ChklstPage().store.list[0];
    for (int r = 0; r < kChkMaxItems; ++r) {
      ChkInsertRow(&l, r);
      std::snprintf(l.item[r], kChkTextBytes, "Item %d", r + 1);
    }
  });
  press("SOFT1");  // EDIT
  d.firmware().scheduler().runExclusive([] { ChklstPage().entry = 97; });
  press(kStepFwd, 4);
  EXPECT_EQ(page().entry, 99) << "the fiftieth row's action is the last entry";
  EXPECT_EQ(current().count, 50);
  EXPECT_TRUE(find("50.Item 50")) << screen();
  press(kTurnFwd);
  EXPECT_STREQ(current().action[49], "ARMED") << "the phrase lands in the row on the screen";
  press(kStepBack);
  press("CLR", 2);
  EXPECT_EQ(current().count, 49) << "the emptied last row deleted";
  EXPECT_STREQ(current().item[48], "Item 49") << "and no other";
  EXPECT_EQ(page().entry, 96) << "the cursor on the item of the row before";
  press("SOFT2");  // INS before the cursor's row
  EXPECT_EQ(current().count, 50);
  EXPECT_STREQ(current().item[48], " ");
  EXPECT_STREQ(current().item[49], "Item 49");
  press("SOFT2");
  EXPECT_EQ(current().count, 50) << "no 51st row";
}

// A checklist file of the pilot's whose CRC is good but whose list count is 9: start-up keeps it
// aside and starts with no list, and the page works on.
TEST_F(Checklists, AFileWithImpossibleCountsIsKeptAsideAtStartUp) {
  std::vector<uint8_t> record(kChkRecordBytes, 0);
  record[0] = 9;
  std::memcpy(&record[2], "MINE", 4);
  std::vector<uint8_t> file(record);
  const uint32_t crc = rt::crc32(0, record.data(), record.size());
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  std::ofstream(d.unitPath("C:\\USER\\CHKLST0.DAT"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::ofstream(d.unitPath("C:\\USER\\CHKLST.DAT"), std::ios::binary).put('\0');

  d.restart();
  startUp();
  EXPECT_EQ(page().store.count, 0);
  EXPECT_TRUE(std::filesystem::exists(d.unitPath("C:\\USER\\CHKLST0.DAT.bad")));
  open();
  EXPECT_FALSE(find("MINE")) << screen();
  press("SOFT2");
  EXPECT_TRUE(find("NEW LIST")) << screen();
}

}  // namespace
}  // namespace sim
