// The moving-map block as the process writes it: the whole block without a fix, written out by
// hand, and the nearest rotation through its five kinds when none is found.
#include "avionics/p_mapcom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace avionics {
namespace {

void collect(void* context, const std::string& bytes) {
  static_cast<std::vector<std::string>*>(context)->push_back(bytes);
}

TEST(MapcomBlock, WithoutAFixEveryRecordHasItsDashForm) {
  MapInputs in;  // nothing fresh, no plan
  MapcomState s;
  std::vector<std::string> writes;
  MapcomBuildCycle(in, s, collect, &writes);
  const std::vector<std::string> expected = {
      "\x02",
      "A---------\rB----------\rC---\rD---\rE-----\rG-----\rI----\rL----\rQ----\rT---A-----\r",
      std::string("Z\xFF" "a\r", 4),
      "hX000\ra------\rc-C000\rp-----\rv-C000\r",
      "t\r",
      "\x03",
  };
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(s.radioSlot, 1u);
}

TEST(MapcomBlock, NearestKindsTurnOverWhenNoneIsFound) {
  MapInputs in;
  MapcomState s;
  std::string letters;
  for (int i = 0; i < 6; ++i) {
    const std::string b = MapcomCycleBytes(in, s);
    const size_t z = b.find(std::string("Z\xFF", 2));
    ASSERT_NE(z, std::string::npos);
    letters += b[z + 2];
  }
  EXPECT_EQ(letters, "avniua");
  EXPECT_EQ(s.radioSlot, 1u) << "six blocks: the rotation of five is at slot 1 again";
}

}  // namespace
}  // namespace avionics
