// Matrix transforms, angle unwrapping, list cursors and sunrise and sunset.
#include "graphics/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace gfx {
namespace {

// The point comes in by value, so MatTransformPoints reads from p and writes to a separate out.
PointI Apply(const Matrix3& m, PointI p) {
  PointI out{};
  MatTransformPoints(&p, &m, &out, 1);
  return out;
}

// Copies the point into q_ first, so an argument such as Apply(...) runs once although both
// coordinates are checked. Being a macro, it reports a failure at the line that uses it.
#define EXPECT_POINT(p, ex, ey) \
  do {                          \
    const PointI q_ = (p);      \
    EXPECT_EQ(q_.x, ex);        \
    EXPECT_EQ(q_.y, ey);        \
  } while (0)

// Semicircles of a latitude or longitude in degrees.
int32_t Semis(double degrees) { return static_cast<int32_t>(std::lround(degrees * 2147483648.0 / 180.0)); }

// The scale is called last but acts first: (1, 1) becomes (2, 2), then moves to (12, 2). The other
// order would give (22, 2).
TEST(TransformTest, OperationsActInTheReverseOrderOfTheCalls) {
  Matrix3 m;
  MatIdentity(&m);
  MatTranslate(10, 0, &m);
  MatScale(2, 2, &m);
  EXPECT_POINT(Apply(m, {1, 1}), 12, 2);

  // Scale first, then turn clockwise on the screen, then move.
  MatIdentity(&m);
  // The half-pixel offset keeps the results away from whole numbers, so a small rounding error in
  // the float rotation cannot change the truncated value. (10, 0) scales to (20, 0), turns to (0,
  // 20) and moves to (5.5, 25.5), giving (5, 25).
  MatTranslate(5.5f, 5.5f, &m);
  MatRotate(90, &m);
  MatScale(2, 1, &m);
  EXPECT_POINT(Apply(m, {10, 0}), 5, 25);
  EXPECT_POINT(Apply(m, {0, 10}), -4, 5);
}

// Halving -3 gives -1.5, which must become -1; rounding down would give -2.
TEST(TransformTest, PointsAreTruncatedTowardZero) {
  Matrix3 m;
  MatIdentity(&m);
  MatScale(0.5f, 0.5f, &m);
  const PointI in[3] = {{-3, 3}, {5, -5}, {-1, 1}};
  PointI out[3];
  MatTransformPoints(in, &m, out, 3);
  EXPECT_POINT(out[0], -1, 1);
  EXPECT_POINT(out[1], 2, -2);
  EXPECT_POINT(out[2], 0, 0);
}

TEST(TransformTest, MultiplyAndCopy) {
  Matrix3 a{{1, 2, 3, 4, 5, 6, 7, 8, 9}}, b{{9, 8, 7, 6, 5, 4, 3, 2, 1}}, out;
  MatMultiply(&a, &b, &out);
  // The product is a times b, row by row: the first element is 1*9 + 2*6 + 3*3 = 30. With the
  // operands swapped it would be 90. These small whole numbers are exact in float, so equality can
  // be tested.
  const float expected[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out.m[i], expected[i]) << i;
  MatMultiply(&a, &b, &a);  // the result may replace an operand
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.m[i], expected[i]) << i;
  Matrix3 copy;
  MatCopy(&copy, &out);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(copy.m[i], expected[i]) << i;
}

// The second angle moves by a full turn only when it is more than half a turn from the first. From
// 0, -3.0 stays but -3.2 becomes about 3.08, so results can lie outside -pi to pi.
TEST(TransformTest, UnwrapAngle) {
  constexpr float kTwoPi = 6.2831855f;
  struct Case {
    float a, b, expected;
  } cases[] = {
      {3.0f, -3.0f, -3.0f + kTwoPi}, {-3.0f, 3.0f, 3.0f - kTwoPi}, {1.0f, 0.5f, 0.5f},
      {0.0f, -3.0f, -3.0f},          {0.0f, -3.2f, -3.2f + kTwoPi}, {-0.5f, 2.5f, 2.5f},
      {-0.5f, 2.7f, 2.7f - kTwoPi},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(UnwrapAngle(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// Overshooting the start lands on the last item, without carrying the excess over: two back from
// item 0 gives item 4, not 3. A step of 0 succeeds and stays put.
TEST(TransformTest, ListCycleWrapsAtBothEnds) {
  uint8_t items[5 * 4] = {};
  struct Case {
    int from, forward, step;
    int to;  // -1: refused, nothing changed
  } cases[] = {
      {4, 1, 1, 0}, {0, 0, 2, 4}, {1, 1, 2, 3}, {3, 1, 2, 0}, {3, 0, 3, 0}, {2, 0, 3, 4}, {2, 1, 0, 2},
  };
  for (const Case& c : cases) {
    // The list size is in bytes, 20 here for five items of 4 bytes.
    ListCursor cursor{items + 4 * c.from, items, sizeof items};
    EXPECT_EQ(ListCycle(&cursor, c.forward, c.step), 1);
    EXPECT_EQ(cursor.current, items + 4 * c.to) << c.from << " " << c.forward << " " << c.step;
  }
}

TEST(TransformTest, ListCycleRefusesEmptyListsAndOffGridCursors) {
  uint8_t items[5 * 4] = {};
  for (int forward : {0, 1}) {
    ListCursor empty{items, items, 0};
    EXPECT_EQ(ListCycle(&empty, forward, 1), 0);
    EXPECT_EQ(empty.current, items);
    ListCursor small{items, items, 3};  // less than one item
    EXPECT_EQ(ListCycle(&small, forward, 1), 0);
    EXPECT_EQ(small.current, items);
    // Byte 6 lies inside the item that starts at byte 4.
    ListCursor offGrid{items + 6, items, sizeof items};
    EXPECT_EQ(ListCycle(&offGrid, forward, 1), 0);
    EXPECT_EQ(offGrid.current, items + 6);
  }
}

TEST(TransformTest, LatitudeBelow) {
  EXPECT_EQ(LatitudeBelow(65, Semis(64.99)), 1);
  EXPECT_EQ(LatitudeBelow(65, Semis(-64.99)), 1);
  EXPECT_EQ(LatitudeBelow(65, Semis(65.0)), 0);
  EXPECT_EQ(LatitudeBelow(65, Semis(-65.0)), 0);
  // The magnitude of INT32_MIN does not fit in an int32_t, so taking its absolute value in that
  // type would overflow.
  EXPECT_EQ(LatitudeBelow(65, INT32_MIN), 0);
  EXPECT_EQ(LatitudeBelow(1, Semis(0.99)), 1);
}

// The fields start at -1, which is no valid hour or minute, so untouched() can tell that
// SunRiseSet wrote nothing.
struct SunTimes {
  int16_t riseMinute = -1, riseHour = -1, setMinute = -1, setHour = -1;
  bool untouched() const { return riseMinute == -1 && riseHour == -1 && setMinute == -1 && setHour == -1; }
  int rise() const { return riseHour * 60 + riseMinute; }
  int set() const { return setHour * 60 + setMinute; }
};

SunTimes Sun(double lat, double lon, int month, int day) {
  SunTimes t;
  SunRiseSet(Semis(lat), Semis(lon), month, day, &t.riseMinute, &t.riseHour, &t.setMinute, &t.setHour);
  return t;
}

TEST(TransformTest, SunRiseSetInUniversalTime) {
  // 47 N 8 E: about 03:30 and 19:25 at midsummer, 07:15 and 15:40 at midwinter.
  const SunTimes june = Sun(47.0, 8.0, 6, 21);
  EXPECT_NEAR(june.rise(), 3 * 60 + 35, 20);
  EXPECT_NEAR(june.set(), 19 * 60 + 22, 20);
  const SunTimes december = Sun(47.0, 8.0, 12, 21);
  EXPECT_NEAR(december.rise(), 7 * 60 + 15, 20);
  EXPECT_NEAR(december.set(), 15 * 60 + 40, 20);
  // Seasons reverse south of the equator; far west the times pass midnight and wrap.
  const SunTimes south = Sun(-34.0, 151.0, 6, 21);
  // Sunset can be the smaller number in universal time, so a day is added before the remainder: a
  // rise at 21:00 and a set at 07:00 give 420 - 1260 + 1440 = 600 minutes.
  EXPECT_LT((south.set() - south.rise() + 1440) % 1440, 10 * 60 + 30);
  const SunTimes west = Sun(47.0, -122.0, 6, 21);
  EXPECT_NEAR(west.rise(), 12 * 60 + 10, 25);
  EXPECT_NEAR(west.set(), 4 * 60 + 5, 25);
  for (const SunTimes& t : {june, december, south, west}) {
    EXPECT_TRUE(t.riseHour >= 0 && t.riseHour < 24 && t.setHour >= 0 && t.setHour < 24);
    EXPECT_TRUE(t.riseMinute >= 0 && t.riseMinute < 60 && t.setMinute >= 0 && t.setMinute < 60);
  }
}

TEST(TransformTest, SunRiseSetLeavesOutputsAtHighLatitudes) {
  EXPECT_TRUE(Sun(65.0, 8.0, 6, 21).untouched());
  EXPECT_TRUE(Sun(-65.0, 8.0, 12, 21).untouched());
  // The sun does rise and set at 80 N on this date, so the refusal comes from the latitude limit
  // alone.
  EXPECT_TRUE(Sun(80.0, 8.0, 3, 1).untouched());
  EXPECT_FALSE(Sun(64.9, 8.0, 6, 21).untouched());
  // With a larger tilt the sun can stay up (or down) all day below 65 degrees: nothing written.
  const int16_t tilt = SunAxialTilt;
  SunAxialTilt = -4500;
  EXPECT_TRUE(Sun(60.0, 8.0, 6, 21).untouched());
  EXPECT_TRUE(Sun(60.0, 8.0, 12, 21).untouched());
  EXPECT_FALSE(Sun(30.0, 8.0, 6, 21).untouched());
  // The tilt is a global, so leaving it changed would shift the sun times of tests run later in
  // the same process. The EXPECT checks above do not return on failure, so this line is still
  // reached.
  SunAxialTilt = tilt;
}

}  // namespace
}  // namespace gfx
