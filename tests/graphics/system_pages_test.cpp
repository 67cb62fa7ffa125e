// System page drawing: text-entry rows, signal colours and bars, the GPS status page drawn
// from a GPS data record, and hiding the confirmation box.
#include "graphics/system_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/text.h"
#include "runtime/port/hw.h"

namespace gfx {
namespace {

// A 320 x 240 context of its own, cleared to 0.
class Canvas {
 public:
  Canvas() { ok_ = CtxAlloc(320, 240, &ctx_) == 1; }
  ~Canvas() {
    if (ok_) CtxFree(&ctx_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool ok() const { return ok_; }
  DrawContext* ctx() { return &ctx_; }
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }

 private:
  DrawContext ctx_{};
  bool ok_ = false;
};

// True when TEXT, drawn with the style at (x, y), is on the canvas: every pixel the text sets
// holds the same colour there.
bool shows(const Canvas& page, int x, int y, const char* text, uint8_t font, uint8_t colour, uint32_t flags = 0) {
  Canvas ref;
  TextStyle style;
  style.font = font;
  style.colour = colour;
  style.flags = flags;
  DrawString(ref.ctx(), x, y, text, &style);
  int ink = 0;
  for (int j = 0; j < 240; ++j)
    for (int i = 0; i < 320; ++i)
      if (ref.at(i, j)) {
        ++ink;
        if (page.at(i, j) != ref.at(i, j)) return false;
      }
  return ink > 0;
}

// A GPS data record with a few fields set.
using G = rt::GpsData;
class GpsRecord {
 public:
  template <class T>
  GpsRecord& put(size_t offset, T value) {
    std::memcpy(record_.b + offset, &value, sizeof value);
    return *this;
  }
  GpsRecord& channel(size_t i, uint8_t number, uint8_t level, uint16_t elevation, uint16_t azimuth, uint32_t known) {
    const size_t base = G::kChannels + i * G::kChannelSize;
    put(base + G::kChNumber, number);
    put(base + G::kChLevel, level);
    put(base + G::kChElevation, elevation);
    put(base + G::kChAzimuth, azimuth);
    return put(base + G::kChKnown, known);
  }
  const rt::GpsData* data() const { return &record_; }

 private:
  rt::GpsData record_{};
};

int32_t semicircles(double degrees) { return static_cast<int32_t>(std::llround(degrees * 2147483648.0 / 180.0)); }

TEST(SignalLevel, ColoursAndBarLengths) {
  for (auto [level, colour] : {std::pair{0, 7}, {5, 7}, {6, 31}, {10, 31}, {11, 11}, {255, 11}})
    EXPECT_EQ(SignalLevelColour(level), colour) << level;

  struct Case {
    int level, length;
  } cases[] = {{255, 40}, {254, 39}, {128, 20}, {7, 1}, {6, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Canvas page;
    ASSERT_TRUE(page.ok());
    DrawSignalBar(page.ctx(), 10, 20, c.level);
    int width = 0;
    while (page.at(10 + width, 20) == 7) ++width;
    EXPECT_EQ(width, c.length);
    if (c.length > 0) {
      EXPECT_EQ(page.at(10, 26), 7);  // 7 rows high
      EXPECT_EQ(page.at(10, 27), 0);
    }
  }
}

TEST(GpsStatusPage, WithoutAFixShowsNoPositionFix) {
  Canvas page;
  ASSERT_TRUE(page.ok());
  GpsRecord gps;
  gps.put<uint32_t>(G::kValid, 0).put<uint32_t>(G::kMode, rt::GPS_MODE_RECEIVER);  // a receiver record, not valid
  gps.put<uint8_t>(G::kHour, 12).put<uint8_t>(G::kMinute, 34).put<uint8_t>(G::kSecond, 5);
  DrawGpsStatusPage(page.ctx(), gps.data());

  EXPECT_TRUE(shows(page, 1, 138, "WAAS:", 1, 39));
  EXPECT_TRUE(shows(page, 2, 153, "TIME:", 1, 39));
  EXPECT_TRUE(shows(page, 52, 138, "Disabled", 1, 7));
  EXPECT_TRUE(shows(page, 52, 153, "12:34:05", 1, 7));
  EXPECT_TRUE(shows(page, 45, 176, "NO", 8, 31));
  EXPECT_TRUE(shows(page, 5, 198, "POSITION FIX", 8, 31));
  EXPECT_FALSE(shows(page, 2, 168, "EPU:", 1, 39));
  // The sky plot: horizon ring and cross.
  EXPECT_NE(page.at(12, 65), 0);
  EXPECT_NE(page.at(72, 5), 0);
  EXPECT_NE(page.at(132, 65), 0);
}

TEST(GpsStatusPage, WithAFixShowsIntegrityAndPosition) {
  Canvas page;
  ASSERT_TRUE(page.ok());
  GpsRecord gps;
  gps.put<uint32_t>(G::kValid, 1);
  gps.put<int32_t>(G::kLat, semicircles(45.5)).put<int32_t>(G::kLon, semicircles(-122.25));
  gps.put<uint16_t>(G::kEpu, 50).put<uint32_t>(G::kEpuValid, 1);
  gps.put<uint32_t>(G::kHpl, 51).put<uint32_t>(G::kHplValid, 1);  // half-metres
  gps.put<uint32_t>(G::kVpl, 40).put<uint32_t>(G::kVplValid, 0);
  gps.put<uint8_t>(G::kSbasMode, 1);
  DrawGpsStatusPage(page.ctx(), gps.data());

  EXPECT_TRUE(shows(page, 52, 138, "In Use", 1, 7));
  EXPECT_TRUE(shows(page, 2, 168, "EPU:", 1, 39));
  EXPECT_TRUE(shows(page, 2, 183, "HPL:", 1, 39));
  EXPECT_TRUE(shows(page, 88, 183, "VPL:", 1, 39));
  EXPECT_TRUE(shows(page, 35, 168, "0.03 nm", 1, 7));
  EXPECT_TRUE(shows(page, 35, 183, "25 m", 1, 7));
  EXPECT_TRUE(shows(page, 121, 183, "---", 1, 7));
  EXPECT_TRUE(shows(page, 2, 202, "45@30.00'N", 1, 7));
  EXPECT_TRUE(shows(page, 86, 202, "122@15.00'W", 1, 7));
  EXPECT_FALSE(shows(page, 45, 176, "NO", 8, 31));
}

// The valid word alone makes the fix: a simulated or dead-reckoned position is shown as well;
// a protection level of 65535 means none, even with its valid word set.
TEST(GpsStatusPage, ASimulatedPositionIsAFixAndAnUnavailableLevelShowsDashes) {
  for (uint32_t mode : {rt::GPS_MODE_DEAD_RECKONING, rt::GPS_MODE_SIMULATOR, rt::GPS_MODE_DEMONSTRATION}) {
    SCOPED_TRACE(mode);
    Canvas page;
    ASSERT_TRUE(page.ok());
    GpsRecord gps;
    gps.put<uint32_t>(G::kValid, 1).put<uint32_t>(G::kMode, mode);
    gps.put<int32_t>(G::kLat, semicircles(47.25)).put<int32_t>(G::kLon, semicircles(8.5));
    gps.put<uint32_t>(G::kHpl, 50).put<uint32_t>(G::kHplValid, 1);
    gps.put<uint32_t>(G::kVpl, G::kProtectionLevelNone).put<uint32_t>(G::kVplValid, 1);
    DrawGpsStatusPage(page.ctx(), gps.data());
    EXPECT_FALSE(shows(page, 45, 176, "NO", 8, 31));
    EXPECT_TRUE(shows(page, 35, 183, "25 m", 1, 7));
    EXPECT_TRUE(shows(page, 121, 183, "---", 1, 7));
    EXPECT_TRUE(shows(page, 2, 202, "47@15.00'N", 1, 7));
    EXPECT_TRUE(shows(page, 86, 202, "008@30.00'E", 1, 7));
  }
}

TEST(GpsStatusPage, SbasStateFromEnableFaultAndStandby) {
  struct Case {
    uint8_t mode;
    uint32_t fault;
    uint8_t solution;
    const char* text;
  } cases[] = {
      {0, 0, 0, "Disabled"}, {1, 0, 0, "In Use"}, {1, 1, 0, "Standby"}, {1, 0, 0x08, "Standby"}, {0xFE, 0, 0, "Disabled"},
      {1, 0, 0xF7, "In Use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Canvas page;
    ASSERT_TRUE(page.ok());
    GpsRecord gps;
    gps.put(G::kSbasMode, c.mode).put(G::kSbasNotInUse, c.fault).put(G::kSolutionBits, c.solution);
    DrawGpsStatusPage(page.ctx(), gps.data());
    EXPECT_TRUE(shows(page, 52, 138, c.text, 1, 7));
  }
}

TEST(GpsStatusPage, SatellitesArePlottedAndListed) {
  Canvas page;
  ASSERT_TRUE(page.ok());
  GpsRecord gps;
  gps.channel(0, 12, 255, 90, 0, 1);   // overhead, strong
  gps.channel(1, 0, 200, 45, 10, 1);   // no satellite: neither plotted nor listed
  gps.channel(2, 7, 10, 60, 90, 1);    // east, weak: x = 72 + 60 cos 60
  gps.channel(3, 3, 5, 45, 180, 0);    // position not known: listed only
  DrawGpsStatusPage(page.ctx(), gps.data());

  EXPECT_TRUE(shows(page, 72, 65, "12", 0, 11));
  EXPECT_TRUE(shows(page, 102, 65, "7", 0, 31));
  EXPECT_FALSE(shows(page, 72, 107, "3", 0, 7));  // 72 + 0, 65 + 60 cos 45 had it been plotted

  // Rows of the list from y = 5 in steps of 12: number right-aligned at 168, bar from 170.
  EXPECT_TRUE(shows(page, 168, 5, "12", 0, 7, TS_RIGHT_X));
  EXPECT_TRUE(shows(page, 168, 17, "7", 0, 7, TS_RIGHT_X));
  EXPECT_TRUE(shows(page, 168, 29, "3", 0, 7, TS_RIGHT_X));
  for (int x = 170; x < 210; ++x) EXPECT_EQ(page.at(x, 8), 7) << x;  // full bar of 40
  EXPECT_EQ(page.at(211, 8), 0);
  EXPECT_EQ(page.at(171, 20), 0);  // 10 * 40 / 255: 1 pixel, under the scale line
  EXPECT_EQ(page.at(171, 32), 0);  // level 5: no bar
}

TEST(EditRows, TwoRowsOfTwentyWithTheCursorInverse) {
  Canvas page;
  ASSERT_TRUE(page.ok());
  char text[40] = {};
  std::memcpy(text + 20, "HELLO", 5);
  DrawEditRows(page.ctx(), 10, 50, text, 22);
  // Zero bytes became blanks.
  EXPECT_EQ(std::string(text, 40), std::string(20, ' ') + "HELLO" + std::string(15, ' '));
  // The first row is blank; the second starts at y + 18; the cursor's cell is a box.
  for (int j = 50; j < 50 + 17; ++j)
    for (int i = 0; i < 320; ++i) ASSERT_EQ(page.at(i, j), 0) << i << "," << j;
  EXPECT_TRUE(shows(page, 10, 68, "HE", 5, 7, TS_SPACE_DIGIT));
  EXPECT_FALSE(shows(page, 10, 68, "HEL", 5, 7, TS_SPACE_DIGIT));
  TextStyle style;
  style.font = 5;
  const int cursorX = 10 + StringWidth("HE", &style);
  EXPECT_EQ(page.at(cursorX, 68), 7);
}

class ConfirmationBox : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::videoMemAlloc(kVideoMemorySize);
    GfxContextsCreate();
  }
  void TearDown() override {
    ContextsReset();
    rt::videoMemFree();
  }
};

TEST_F(ConfirmationBox, ClearCtxUpdate33HidesIt) {
  CtxShow(CtxGet(CTX_CONFIRM));
  CtxShow(CtxGet(CTX_MSG));
  ClearCtxUpdate33(0, 0);
  EXPECT_EQ(CtxGet(CTX_CONFIRM)->visible, 0u);
  EXPECT_EQ(CtxGet(CTX_MSG)->visible, 1u);
}

}  // namespace
}  // namespace gfx
