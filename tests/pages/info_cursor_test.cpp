// The cursors of the information page's lists: the frequency list (eight rows shown) and the runway
// list, whose rows are the two ends of each of the two runways shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/p_info.h"

namespace {

using pages::InfoFreqCursor;
using pages::InfoRwyCursor;

struct Step {
  uint8_t count, top, row;
  bool down;
  uint8_t wantTop, wantRow;
};

TEST(InfoRunwayCursor, StaysOnTheEndsThatExist) {
  const std::vector<Step> steps = {
      {0, 0, 0, true, 0, 0},   // no runway: no move
      {1, 0, 0, true, 0, 1},   // one runway: its second end
      {1, 0, 1, true, 0, 1},   // and no further
      {2, 0, 2, true, 0, 3},   // two runways: four ends
      {2, 0, 3, true, 0, 3},   // the last end of the last runway
      {3, 0, 3, true, 1, 2},   // a third runway scrolls in: its first end
      {3, 1, 2, true, 1, 3},
      {3, 1, 3, true, 1, 3},   // the last end of three
      {3, 1, 0, false, 0, 1},  // up from the top row: the end above
      {3, 0, 0, false, 0, 0},
      {3, 0, 2, false, 0, 1},
  };
  for (const Step& s : steps) {
    uint8_t top = s.top, row = s.row;
    InfoRwyCursor(s.down, s.count, &top, &row);
    EXPECT_EQ(top, s.wantTop) << int(s.count) << " runways, top " << int(s.top) << " row " << int(s.row);
    EXPECT_EQ(row, s.wantRow) << int(s.count) << " runways, top " << int(s.top) << " row " << int(s.row);
  }
}

TEST(InfoFrequencyCursor, MovesWithinTheListAndScrollsAtTheEighthRow) {
  const std::vector<Step> steps = {
      {0, 0, 0, true, 0, 0},    // empty list
      {1, 0, 0, true, 0, 0},    // one frequency
      {3, 0, 1, true, 0, 2},
      {3, 0, 2, true, 0, 2},    // the last of three
      {12, 0, 7, true, 1, 7},   // the bottom row scrolls
      {12, 4, 7, true, 4, 7},   // the last of twelve
      {12, 4, 0, false, 3, 0},  // up at the top row scrolls back
      {12, 0, 0, false, 0, 0},
  };
  for (const Step& s : steps) {
    uint8_t top = s.top, row = s.row;
    InfoFreqCursor(s.down, s.count, &top, &row);
    EXPECT_EQ(top, s.wantTop) << int(s.count) << " rows, top " << int(s.top) << " row " << int(s.row);
    EXPECT_EQ(row, s.wantRow) << int(s.count) << " rows, top " << int(s.top) << " row " << int(s.row);
  }
}

}  // namespace
