// The COM and NAV pages' lists as the running unit shows them, read off the screen: a user channel
// row keeps its name and its frequency whole and apart, selected or not, also for the widest names
// of six letters, left of the line-key menu; the NAV page's menu stands on a page of its own (not
// on the moving map) and leaves the recent list's rows whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "radios/com_lists.h"
#include "radios/nav_lists.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"
#include "radios/radio_sentences.h"
#include "runtime/file_store.h"
#include "runtime/port/screen.h"

namespace sim {
namespace {

constexpr int kScreenW = 320;
constexpr int kMenuColumn = 209;  // the line-key menu's column starts here
constexpr uint8_t kBlack = 3;     // the pages' background colour

// The frame with everything outside x0..x1-1, y0..y1-1 blanked.
rt::Frame region(rt::Frame f, int x0, int y0, int x1, int y1) {
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < kScreenW; ++x)
      if (x < x0 || x >= x1 || y < y0 || y >= y1) f[static_cast<size_t>(y * kScreenW + x)] = 0;
  return f;
}

// The colours in a rectangle of the frame.
std::set<uint8_t> coloursIn(const rt::Frame& f, int x0, int y0, int x1, int y1) {
  std::set<uint8_t> out;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out.insert(f[static_cast<size_t>(y * kScreenW + x)]);
  return out;
}

class RadioListViews : public ::testing::Test {
 protected:
  // The unit on, then the two user lists written to the drive and read again by a new start.
  RadioListViews() {
    d.wait(1000);
    radio::ComUserList com;
    for (const auto& [name, freq] : kComRows) radio::ComUserListInsert(&com, name, freq);
    radio::NavUserList nav;
    for (const auto& [name, freq] : kNavRows) radio::NavUserListInsert(&nav, name, freq);
    uint8_t comRecord[radio::kComUserRecordBytes] = {}, navRecord[radio::kNavUserRecordBytes] = {};
    radio::ComUserListPack(com, comRecord);
    radio::NavUserListEncode(nav, navRecord);
    exclusive([&] {
      rt::FileWrite(rt::FILE_COM, 0, comRecord);
      rt::FileWrite(rt::FILE_NAV, 0, navRecord);
    });
    d.restart();
    started = passStartUp(d);
  }
  void SetUp() override { ASSERT_TRUE(started) << "start-up did not reach the map"; }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  void press(const char* name) {
    d.key(name);
    d.wait(1000);
  }
  // Where TEXT is drawn on the page area (right of the left column), whole and readable.
  std::optional<TextHit> onPage(const char* text) {
    return findText(region(d.frame(), 100, 0, kScreenW, 217), text);
  }
  // Every name and frequency found whole, apart, and clear of the boxes of the menu's labels
  // (each 2 pixels wider than its text), which are on the screen.
  template <size_t N>
  void rowsReadable(const std::pair<const char*, const char*> (&rows)[N], std::initializer_list<const char*> labels,
                    const char* what) {
    int labelsLeft = kScreenW;
    for (const char* label : labels) {
      const std::optional<TextHit> l = onPage(label);
      ASSERT_TRUE(l.has_value()) << what << ": the menu's " << label << " in " << describeScreenTexts(d.frame());
      labelsLeft = std::min(labelsLeft, l->x - 2);
    }
    for (const auto& [name, freq] : rows) {
      const std::optional<TextHit> n = onPage(name);
      ASSERT_TRUE(n.has_value()) << what << ": " << name << " in " << describeScreenTexts(d.frame());
      const std::optional<TextHit> f = onPage(freq);
      ASSERT_TRUE(f.has_value()) << what << ": " << freq << " in " << describeScreenTexts(d.frame());
      EXPECT_EQ(n->y / 4, f->y / 4) << what << ": " << name << " and " << freq << " on one row";
      EXPECT_LT(n->x + n->width, f->x) << what << ": " << name << " ends before " << freq;
      EXPECT_LT(f->x + f->width, labelsLeft) << what << ": " << freq << " clear of the menu's labels";
    }
  }

  static constexpr std::pair<const char*, const char*> kComRows[] = {
      {"GVATWR", "118.100"}, {"WWWWWW", "136.975"}, {"MMMMMM", "131.275"}, {"ATIS", "127.500"}};
  static constexpr std::pair<const char*, const char*> kNavRows[] = {
      {"GVAVOR", "114.60"}, {"WWWWWW", "117.95"}, {"MMMMMM", "113.90"}};
  static constexpr std::initializer_list<const char*> kComLabels = {"Save Chnl", "Recent", "Emrgncy"};
  static constexpr std::initializer_list<const char*> kNavLabels = {"Save Chnl", "Recent", "Audio", "Test Log"};
  SimDriver d;
  bool started = false;
};

TEST_F(RadioListViews, UserChannelRowsKeepNameAndFrequencyWholeSelectedOrNot) {
  press("COM");
  press("LINE4");  // "User"
  ASSERT_TRUE(onPage("USER LIST"));
  int row = -1;
  exclusive([&] { row = radio::ComPage().row; });
  ASSERT_EQ(row, 0);
  rowsReadable(kComRows, kComLabels, "COM, first row selected");
  const std::optional<TextHit> selected = onPage("ATIS");
  ASSERT_TRUE(selected.has_value());
  EXPECT_TRUE(selected->boxed) << "the first row (by name) is the selected one";
  for (int i = 0; i < 3; ++i) press("LARGE_CW");  // the last row: "WWWWWW"
  rowsReadable(kComRows, kComLabels, "COM, last row selected");
  const std::optional<TextHit> widest = onPage("WWWWWW");
  ASSERT_TRUE(widest.has_value());
  EXPECT_TRUE(widest->boxed);
  press("COM");

  press("VOR");
  press("INFO");  // the menu
  press("LINE1");  // "User"
  int view = -1;
  exclusive([&] { view = radio::NavPageState().view; });
  ASSERT_EQ(view, radio::NVV_USER);
  press("INFO");  // the menu over the list
  rowsReadable(kNavRows, kNavLabels, "NAV, first row selected");
  press("LARGE_CW");  // closes the menu and selects the next row
  press("LARGE_CW");
  press("INFO");
  rowsReadable(kNavRows, kNavLabels, "NAV, last row selected");
  const std::optional<TextHit> last = onPage("WWWWWW");
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->boxed);
}

// The menu opened on the page alone stands on an empty black page, as on the other pages; the
// recent list under the menu keeps every row whole.
TEST_F(RadioListViews, TheNavMenuStandsOnThePageNotOnTheMap) {
  press("VOR");
  const rt::Frame before = d.frame();
  ASSERT_GT(coloursIn(before, 100, 40, 208, 190).size(), 3u) << "the moving map is in view first";
  press("INFO");
  int state = 0;
  exclusive([&] { state = radio::NavPageProc().state; });
  ASSERT_EQ(state, radio::NV_ST_MENU);
  rt::Frame f = d.frame();
  for (const char* label : {"User", "Recent", "Audio", "Test Log"})
    EXPECT_TRUE(findText(f, label)) << label << " in " << describeScreenTexts(f);
  // Black inside the page's frame left of the menu, and between the menu's labels (they stand 40
  // rows apart from row 10).
  EXPECT_EQ(coloursIn(f, 101, 1, kMenuColumn, 217), std::set<uint8_t>{kBlack});
  for (int gap : {0, 1, 2, 3})
    EXPECT_EQ(coloursIn(f, kMenuColumn, 40 * gap + 38, kMenuColumn + 110, 40 * gap + 46), std::set<uint8_t>{kBlack})
        << "between labels " << gap << " and " << gap + 1;
  press("CLR");  // the menu closes: the map again
  EXPECT_GT(coloursIn(d.frame(), 100, 40, 208, 190).size(), 3u);

  press("SOFT3");  // "RCL": the recent list
  press("INFO");
  exclusive([&] { state = radio::NavPageProc().state; });
  ASSERT_EQ(state, radio::NV_ST_MENU);
  f = d.frame();
  ASSERT_TRUE(findText(f, "RECENT CHANNELS")) << describeScreenTexts(f);
  uint16_t recent[radio::kNavRecentCount] = {};
  exclusive([&] { std::memcpy(recent, radio::NavPageState().recent, sizeof recent); });
  for (uint16_t stored : recent) {
    char freq[8] = {};
    radio::NavStoredText(stored, freq);
    const std::optional<TextHit> hit = findText(region(f, 100, 0, kScreenW, 217), freq);
    ASSERT_TRUE(hit.has_value()) << freq << " in " << describeScreenTexts(f);
    EXPECT_LE(hit->x + hit->width, kMenuColumn) << freq;
  }
  EXPECT_TRUE(findText(f, "User")) << describeScreenTexts(f);
}

}  // namespace
}  // namespace sim
