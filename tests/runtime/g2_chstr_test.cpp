// Bounded strings: results, truncation, traces, and that nothing is written past the m + 1
// bytes of a destination (the guard bytes behind it must stay as they were).
#include "runtime/g2_chstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/port/hw.h"

namespace rt {
namespace {

constexpr char kGuard = '~';

// A destination of m + 1 bytes, filled with `fill`, followed by guard bytes.
class Bounded {
 public:
  explicit Bounded(int m, char fill = '#') : m_(m), bytes_(static_cast<size_t>(m) + 1 + 8, kGuard) {
    std::memset(bytes_.data(), fill, static_cast<size_t>(m) + 1);
  }
  char* data() { return bytes_.data(); }
  int m() const { return m_; }
  std::string str() const { return bytes_.data(); }
  bool guardIntact() const {
    for (size_t i = static_cast<size_t>(m_) + 1; i < bytes_.size(); ++i)
      if (bytes_[i] != kGuard) return false;
    return true;
  }
  // Every byte from the terminator up to byte m - 1 is 0.
  bool clearedAfterText() const {
    for (size_t i = std::strlen(bytes_.data()); i < static_cast<size_t>(m_); ++i)
      if (bytes_[i] != 0) return false;
    return true;
  }

 private:
  int m_;
  std::vector<char> bytes_;
};

class G2ChstrTest : public ::testing::Test {
 protected:
  void SetUp() override { diagnosticsReset(); }
  int traces() const { return dbgTraceCount(); }
  std::string lastTrace() const { return lastTraceText(); }
};

TEST_F(G2ChstrTest, SubsStrTakesARangeInsideTheString) {
  char out[kSubsStrSize];
  EXPECT_STREQ(G2M_SUBS_STR("ABCD", 2, 2, out), "BC");
  EXPECT_STREQ(G2M_SUBS_STR("ABCD", 1, 4, out), "ABCD");
  EXPECT_STREQ(G2M_SUBS_STR("ABCD", 5, 0, out), "");
  EXPECT_EQ(traces(), 0);

  struct Bad {
    int start, length;
  } bad[] = {{4, 2}, {0, 1}, {1, -1}, {6, 0}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.start);
    std::memset(out, 'x', sizeof out);
    EXPECT_STREQ(G2M_SUBS_STR("ABCD", b.start, b.length, out), "");
  }
  EXPECT_EQ(traces(), 4);
  EXPECT_EQ(lastTrace(), "[0x0] ERROR 0x81 : (G2M_SUBS_STR) SubString is not in Chartring scope. String length = 0x4");

  // At most 41 characters fit the fixed buffer.
  const std::string longText(60, 'L');
  EXPECT_EQ(std::string(G2M_SUBS_STR(longText.c_str(), 1, 50, out)), std::string(41, 'L'));
}

TEST_F(G2ChstrTest, CopyVstrClearsTheBufferOrTruncates) {
  Bounded d(8);
  G2M_COPY_VSTR(d.data(), d.m(), "ABC");
  EXPECT_EQ(d.str(), "ABC");
  EXPECT_TRUE(d.clearedAfterText());
  EXPECT_EQ(traces(), 0);

  Bounded t(4);
  EXPECT_STREQ(G2M_COPY_VSTR(t.data(), 4, "ABCDEF"), "ABCD");
  EXPECT_TRUE(t.guardIntact());
  EXPECT_EQ(traces(), 1);
  EXPECT_EQ(lastTrace(), "[0x0] ERROR 0x88 : (G2M_COPY_VSTR) Charstring is out of bounds, maximum length = 0x4");

  Bounded exact(4);
  EXPECT_STREQ(G2M_COPY_VSTR(exact.data(), 4, "WXYZ"), "WXYZ");
  EXPECT_TRUE(exact.guardIntact());
  EXPECT_EQ(traces(), 1);
}

TEST_F(G2ChstrTest, AppeVstrJoinsWithinTheBound) {
  struct Case {
    const char* a;
    const char* b;
    int m;
    const char* result;
    int traces;
  } cases[] = {
      {"AB", "CD", 6, "ABCD", 0},
      {"ABC", "DEF", 6, "ABCDEF", 0},   // exactly m
      {"ABCD", "EFGH", 6, "ABCDEF", 1},  // cut at m
      {"ABCDEFGH", "X", 6, "ABCDEF", 1},  // a alone is too long
      {"", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    diagnosticsReset();
    Bounded d(c.m);
    EXPECT_STREQ(G2M_APPE_VSTR(c.a, c.b, c.m, d.data()), c.result);
    EXPECT_TRUE(d.guardIntact());
    EXPECT_EQ(traces(), c.traces);
  }
  EXPECT_EQ(traces(), 0);
  Bounded d(6);
  G2M_APPE_VSTR("ABCD", "EFGH", 6, d.data());
  EXPECT_EQ(lastTrace(), "[0x0] ERROR 0x85 : (G2M_APPE_VSTR) Charstring is out of bounds, maximum length = 0x6");
}

TEST_F(G2ChstrTest, AppeVstrWithTheDestinationAsEitherPart) {
  // b is the destination: its old contents are appended, also when the result fills all m
  // characters (its copy needs m + 1 bytes).
  Bounded d(6);
  G2M_COPY_VSTR(d.data(), 6, "DEF");
  EXPECT_STREQ(G2M_APPE_VSTR("ABC", d.data(), 6, d.data()), "ABCDEF");
  EXPECT_TRUE(d.guardIntact());

  Bounded full(6);
  G2M_COPY_VSTR(full.data(), 6, "UVWXYZ");
  EXPECT_STREQ(G2M_APPE_VSTR("", full.data(), 6, full.data()), "UVWXYZ");
  EXPECT_TRUE(full.guardIntact());

  Bounded cut(6);
  G2M_COPY_VSTR(cut.data(), 6, "DEFG");
  EXPECT_STREQ(G2M_APPE_VSTR("ABC", cut.data(), 6, cut.data()), "ABCDEF");
  EXPECT_TRUE(cut.guardIntact());

  // a is the destination: appended in place; both: doubled.
  Bounded in(6);
  G2M_COPY_VSTR(in.data(), 6, "ABC");
  EXPECT_STREQ(G2M_APPE_VSTR(in.data(), "XYZW", 6, in.data()), "ABCXYZ");
  EXPECT_TRUE(in.guardIntact());
  Bounded twice(6);
  G2M_COPY_VSTR(twice.data(), 6, "ABC");
  EXPECT_STREQ(G2M_APPE_VSTR(twice.data(), twice.data(), 6, twice.data()), "ABCABC");
  EXPECT_EQ(traces(), 2);
}

TEST_F(G2ChstrTest, SubsVstrTerminatesAndClears) {
  // Length equal to m: all m characters and the terminator in byte m.
  Bounded full(4, 'x');
  EXPECT_STREQ(G2M_SUBS_VSTR("ABCDEF", 2, 4, 4, full.data()), "BCDE");
  EXPECT_EQ(full.data()[4], '\0');
  EXPECT_TRUE(full.guardIntact());

  Bounded part(6, 'x');
  EXPECT_STREQ(G2M_SUBS_VSTR("ABCDEF", 5, 2, 6, part.data()), "EF");
  EXPECT_TRUE(part.clearedAfterText());
  EXPECT_EQ(traces(), 0);

  Bounded range(6, 'x');
  EXPECT_STREQ(G2M_SUBS_VSTR("ABCDEF", 6, 2, 6, range.data()), "");
  EXPECT_EQ(lastTrace(), "[0x0] ERROR 0x81 : (G2M_SUBS_VSTR) SubString is not in String scope. String length = 0x6");
  Bounded tooLong(3, 'x');
  EXPECT_STREQ(G2M_SUBS_VSTR("ABCDEF", 1, 4, 3, tooLong.data()), "");
  EXPECT_TRUE(tooLong.guardIntact());
  EXPECT_EQ(lastTrace(), "[0x0] ERROR 0x87 : (G2M_SUBS_VSTR) Charstring is out of bounds, maximum length = 0x3");
  Bounded none(0, 'x');
  EXPECT_STREQ(G2M_SUBS_VSTR("ABC", 1, 2, 0, none.data()), "");
  EXPECT_TRUE(none.guardIntact());
  EXPECT_EQ(traces(), 3);
}

TEST_F(G2ChstrTest, ModVstrReplacesBeforeTheLastCharacter) {
  Bounded d(8);
  EXPECT_STREQ(G2M_MOD_VSTR("ABCD", 1, 'x', 8, d.data()), "xBCD");
  EXPECT_STREQ(G2M_MOD_VSTR("ABCD", 3, 'x', 8, d.data()), "ABxD");
  EXPECT_STREQ(G2M_MOD_VSTR("ABCD", 4, 'x', 8, d.data()), "ABCD");  // the last one stays
  EXPECT_STREQ(G2M_MOD_VSTR("ABCD", 0, 'x', 8, d.data()), "ABCD");  // no position 0
  EXPECT_EQ(traces(), 0);
  Bounded t(3);
  EXPECT_STREQ(G2M_MOD_VSTR("ABCDEF", 2, 'x', 3, t.data()), "AxC");
  EXPECT_TRUE(t.guardIntact());
  EXPECT_EQ(lastTrace(), "[0x0] ERROR 0x86 : (G2M_MOD_VSTR) Charstring is out of bounds, maximum length = 0x3");
}

}  // namespace
}  // namespace rt
