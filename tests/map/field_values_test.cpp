// The value read-outs of the map's fields: the number texts by their rules (rounding, limits, the
// hour and minute pairs, the side of an angle), and what the formatters draw: the value where it
// belongs, the unit beside it, the blank form for an invalid value, nothing for a wrong unit.
#include "map/field_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/text_finder.h"
#include "graphics/context.h"
#include "runtime/port/hw.h"

namespace {

using namespace map;

// The number of decimals follows the size: two below 10, one below 100, none from there. The
// choice must look at the rounded value: 99.95 kept at one decimal would read "100.0", but "100"
// is expected. Halves go up (100.5 gives "101"), and values beyond four digits stop at 9999 on
// either side of zero.
TEST(FieldValueTexts, DistancesRoundToTheirMagnitudeAndStayWithinFourDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {100.4, "100"},  {100.5, "101"},    {99.95, "100"},   {12.345, "12.3"},  {10.0, "10.0"},
      {9.99, "9.99"},  {0.456, "0.46"},   {0.0, "0.00"},    {25000.0, "9999"}, {-100.4, "-100"},
      {-3.5, "-3.50"}, {-25000.0, "-9999"},
  };
  for (const Case& c : cases) {
    char text[kValueTextBytes];
    DistanceText(c.value, text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

// Below an hour the pair is minutes and seconds (3599 s is "59:59"); from 3600 s on it is hours
// and minutes, rounded to the nearest minute, so 3629 s stays at "01:00" and 3630 s gives "01:01".
// The last input lies above the signed 32-bit range and must still end at the limit.
TEST(FieldValueTexts, DurationsAndEndurancesBecomeHoursAndMinutes) {
  struct Case {
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00"},      {59, "00:59"},     {3599, "59:59"},   {3600, "01:00"},   {3629, "01:00"},
      {3630, "01:01"},   {5399, "01:30"},   {359940, "99:59"}, {359941, "99:59"}, {4000000000u, "99:59"},
  };
  for (const Case& c : cases) {
    // Neither -1 belongs to an expected text, so a part left unwritten fails the comparison.
    int a = -1, b = -1;
    DurationParts(c.seconds, &a, &b);
    char text[kValueTextBytes];
    PairText(a, b, text);
    EXPECT_STREQ(text, c.text) << c.seconds << " s";
  }
  struct Endurance {
    int h, m, s;
    const char* text;
  } endurances[] = {
      {2, 10, 30, "02:10"}, {2, 10, 31, "02:11"}, {1, 59, 31, "02:00"}, {99, 59, 31, "99:59"}, {150, 0, 0, "99:59"},
  };
  // Here 30 seconds still round down and 31 round up, unlike the durations above. The carry runs
  // into the hours (1:59:31 becomes "02:00") but must not pass 99:59.
  for (const Endurance& e : endurances) {
    int h = -1, m = -1;
    EnduranceParts(e.h, e.m, e.s, &h, &m);
    char text[kValueTextBytes];
    PairText(h, m, text);
    EXPECT_STREQ(text, e.text) << e.h << ":" << e.m << ":" << e.s;
  }
}

TEST(FieldValueTexts, AnglesTracksAndTheirReference) {
  struct Rel {
    double deg;
    const char* text;
    char side;
  } rel[] = {{-0.4, "0@", 0},    {0.49, "0@", 0},  {179.6, "180@", 0}, {-179.5, "180@", 0},
             {-35.0, " 35@", 'L'}, {35.4, " 35@", 'R'}, {0.5, "  1@", 'R'}, {-120.0, "120@", 'L'}};
  // The side is judged on the rounded angle: -0.4 and -179.5 become 0 and 180, which lie on
  // neither side, while 0.5 becomes 1 and gets its letter. The sign is not in the text.
  for (const Rel& r : rel) {
    char text[kValueTextBytes];
    // Zero is an expected answer, so the start value has to be something else to show a side that
    // was not written.
    char side = '?';
    RelativeAngleText(r.deg, text, &side);
    EXPECT_STREQ(text, r.text) << r.deg;
    EXPECT_EQ(side, r.side) << r.deg;
  }
  char text[kValueTextBytes];
  // Rounding can reach 360, which has to wrap to 0.
  TrackText(359.6, false, 2, text);
  EXPECT_STREQ(text, "  0@");
  TrackText(90.0, true, 2, text);
  EXPECT_STREQ(text, " 90@T");
  TrackText(-10.0, true, 3, text);
  EXPECT_STREQ(text, "350T");
  // Differences of two directions come back as the short way round: 340 becomes -20 and -340
  // becomes 20.
  EXPECT_DOUBLE_EQ(FoldAngle(350.0 - 10.0), -20.0);
  EXPECT_DOUBLE_EQ(FoldAngle(10.0 - 350.0), 20.0);
  EXPECT_DOUBLE_EQ(FoldAngle(-180.0), -180.0);

  uint8_t sysMode[36] = {};
  EXPECT_TRUE(TrueReference(sysMode));
  sysMode[5] = 1;  // variation from the model
  EXPECT_FALSE(TrueReference(sysMode));
  // Cleared again so that byte 6 alone decides the next answer.
  sysMode[5] = 0;
  sysMode[6] = 3;  // a hand-entered variation
  EXPECT_FALSE(TrueReference(sysMode));
}

// ---------------------------------------------------------------- drawn

class FieldValueDrawing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gfx::CtxAlloc(320, 240, &ctx_), 1); }
  void TearDown() override { gfx::CtxFree(&ctx_); }
  void clear() { std::memset(ctx_.draw, 0, 320 * 240); }
  // Copies as many bytes as the frame holds, so the context allocated in SetUp must be at least
  // that large.
  rt::Frame frame() const {
    rt::Frame f;
    std::memcpy(f.data(), ctx_.draw, f.size());
    return f;
  }
  // Right edge of the text, or -1 when it is not drawn.
  int rightOf(const char* text) const {
    // The edge is one past the last column, the same measure as the right edge given to at(), so
    // the two compare directly.
    const auto hit = sim::findText(frame(), text);
    return hit ? hit->x + hit->width : -1;
  }
  bool shows(const char* text) const { return sim::textOnScreen(frame(), text); }
  ValuePlace at(int right, int y = 40) {
    ValuePlace p;
    p.ctx = &ctx_;
    p.right = right;
    p.y = y;
    return p;
  }
  bool empty() const {
    for (int i = 0; i < 320 * 240; ++i)
      if (ctx_.draw[i]) return false;
    return true;
  }
  gfx::DrawContext ctx_{};
};

TEST_F(FieldValueDrawing, ValuesStandLeftOfTheirUnitAndBlankWhenInvalid) {
  clear();
  DrawDistanceValue(at(200), 100.4, DIST_NM, true);
  EXPECT_EQ(rightOf("100"), 200 - 12);
  clear();
  // 10 nm are 18.52 km: the distance is converted by the formatter itself, whereas speeds and
  // altitudes are passed in once per unit.
  DrawDistanceValue(at(200), 10.0, DIST_KM, true);
  EXPECT_TRUE(shows("18.5")) << sim::describeScreenTexts(frame());
  clear();
  DrawDistanceValue(at(200), 10.0, DIST_NM, false);
  // The blank form ends where the number would, 12 pixels left of the edge, leaving the unit's
  // place free.
  EXPECT_EQ(rightOf("--.-"), 188);

  clear();
  DrawSpeedValue(at(200), 120.0, 138.1, 222.2, DIST_SM, true);
  EXPECT_EQ(rightOf("138"), 200 - 15);
  clear();
  DrawSpeedValue(at(200), 1500.0, 0, 0, DIST_NM, true);
  EXPECT_TRUE(shows("999"));

  clear();
  DrawAltitudeValue(at(200), 4999.5, 1523.8, ALT_FEET, true);
  EXPECT_EQ(rightOf("5000"), 200 - 13);
  clear();
  DrawAltitudeValue(at(200), 4999.5, 1523.8, ALT_METRES, false);
  EXPECT_TRUE(shows("-----"));
  EXPECT_EQ(rightOf("m"), 200);

  clear();
  const float fuel[kFuelUnits] = {42.25f, 35.0f, 160.0f, 253.5f, 115.0f};
  DrawFuelQuantityValue(at(200), fuel, FUEL_LBS, true);
  EXPECT_EQ(rightOf("253.5"), 200 - 21);
  EXPECT_EQ(rightOf("lbs"), 200);
  clear();
  DrawFuelFlowValue(at(200), fuel, FUEL_USG, false);
  EXPECT_TRUE(shows("----.-"));
  EXPECT_TRUE(shows("gph"));

  clear();
  // 757 reads as 750, not 757 or 760: the value is shown in coarse steps.
  DrawVerticalSpeedValue(at(200), 757.0, 230.0, ALT_FEET, true);
  EXPECT_EQ(rightOf("750"), 200 - 18);
  clear();
  DrawConcentrationValue(at(200), 35, true);
  EXPECT_TRUE(shows("35"));
  EXPECT_EQ(rightOf("ppm"), 200);
  clear();
  DrawTemperatureValue(at(200), -12, true);
  EXPECT_EQ(rightOf("-12@C"), 200);
  clear();
  DrawClockValue(at(200), 7, 5, 9, true);
  EXPECT_EQ(rightOf("07:05:09"), 200);
  clear();
  DrawDurationValue(at(200), 5399, true);
  EXPECT_EQ(rightOf("01:30"), 200);
  clear();
  DrawDurationValue(at(200), 5399, false);
  EXPECT_EQ(rightOf("--:--"), 200);
}

TEST_F(FieldValueDrawing, AnglesShowTheirSideAndReference) {
  clear();
  DrawRelativeAngleValue(at(200), -35.0, true);
  EXPECT_EQ(rightOf("35@"), 200 - 8);
  EXPECT_EQ(rightOf("L"), 200);
  clear();
  DrawRelativeAngleValue(at(200), 179.6, true);
  // With no side letter the text moves up to the right edge instead of leaving the letter's 8
  // pixels empty.
  EXPECT_EQ(rightOf("180@"), 200);
  EXPECT_FALSE(shows("R"));

  clear();
  // The flag picks the value as well as the mark: false takes the second angle, true the first
  // with "T".
  DrawTrackValue(at(200), 90.0, 87.0, false, true);
  EXPECT_EQ(rightOf("87@"), 200);
  clear();
  DrawTrackValue(at(200), 90.0, 87.0, true, true);
  EXPECT_EQ(rightOf("90@T"), 200);
  // The bearing carries its own reference in the top bit of its flag word.
  clear();
  DrawBearingValue(at(200), 90.0, 87.0, 0x80000002u, true);
  EXPECT_TRUE(shows("90@T"));
  clear();
  DrawBearingValue(at(200), 90.0, 87.0, 2, false);
  EXPECT_EQ(rightOf("---@"), 200);
}

TEST_F(FieldValueDrawing, CrossTrackArrowsPointToTheSide) {
  clear();
  DrawCrossTrackValue(at(200), 1.25, DIST_NM, true);
  // The right arrow takes 18 pixels and the unit 12, so the number ends at 170 and the unit at
  // 182; ink from column 186 on can only be the arrow.
  EXPECT_EQ(rightOf("1.25"), 200 - 18 - 12);
  bool rightArrow = false;  // arrow ink near the right edge, none at x 46
  for (int y = 40; y < 60; ++y)
    for (int x = 186; x < 200; ++x) rightArrow |= ctx_.draw[y * 320 + x] != 0;
  EXPECT_TRUE(rightArrow);
  bool leftInk = false;
  for (int y = 40; y < 60; ++y)
    for (int x = 46; x < 60; ++x) leftInk |= ctx_.draw[y * 320 + x] != 0;
  EXPECT_FALSE(leftInk);

  clear();
  DrawCrossTrackValue(at(200), -1.25, DIST_NM, true);
  EXPECT_EQ(rightOf("1.25"), 200 - 12);  // the magnitude, in the plain place
  // The right edge of the digits says nothing about a sign before them, hence the separate check.
  EXPECT_FALSE(shows("-1.25"));
  leftInk = false;
  for (int y = 40; y < 60; ++y)
    for (int x = 46; x < 60; ++x) leftInk |= ctx_.draw[y * 320 + x] != 0;
  EXPECT_TRUE(leftInk);
}

TEST_F(FieldValueDrawing, AnUnknownUnitDrawsNothingAndIsTraced) {
  const float fuel[kFuelUnits] = {};
  clear();
  // The trace counter keeps running between tests, so only the difference counts.
  const int before = rt::dbgTraceCount();
  DrawDistanceValue(at(200), 5.0, 3, true);
  DrawSpeedValue(at(200), 5.0, 5.0, 5.0, 7, true);
  DrawAltitudeValue(at(200), 5.0, 5.0, 2, true);
  DrawVerticalSpeedValue(at(200), 5.0, 5.0, 2, true);
  DrawFuelQuantityValue(at(200), fuel, 5, true);
  DrawFuelFlowValue(at(200), fuel, 9, true);
  DrawCrossTrackValue(at(200), 5.0, 3, true);
  // The context is not cleared between the seven calls, so one look covers them all.
  EXPECT_TRUE(empty());
  EXPECT_EQ(rt::dbgTraceCount() - before, 7);
}

}  // namespace
