// The user waypoint page's field editing: where the large knob takes the cursor (separators
// stepped over, the reference fields skipped without a reference), what the small knob puts
// under it, the limits applied when a field is left, and the position worked out from a
// reference waypoint only when the pilot changed its distance or radial.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../support/plan_builder.h"
#include "../support/sample_db.h"
#include "pages/p_userwp.h"
#include "runtime/sysmode.h"

namespace {

using namespace pages;

class UserwpFields : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::SysModeInit(&sysMode);
    sysMode.altitude_units = 0;
    std::snprintf(p.fields.ident, sizeof p.fields.ident, "#U0001");
    std::snprintf(p.fields.lat, sizeof p.fields.lat, " 47@27.00N");
    std::snprintf(p.fields.lon, sizeof p.fields.lon, "008@33.00E");
    std::snprintf(p.fields.dist, sizeof p.fields.dist, "____._");
    std::snprintf(p.fields.radial, sizeof p.fields.radial, "___");
    std::snprintf(p.fields.comment, sizeof p.fields.comment, "______");
    std::snprintf(p.fields.freq, sizeof p.fields.freq, "118.000");
    std::snprintf(p.fields.runway, sizeof p.fields.runway, "_____");
    std::snprintf(p.fields.elev, sizeof p.fields.elev, "______");
  }
  void TearDown() override { rt::SysModeReset(); }
  void at(int field, int pos) {
    p.field = field;
    p.pos = pos;
  }
  std::string where() const { return std::to_string(p.field) + ":" + std::to_string(p.pos); }

  rt::SysModeType sysMode{};
  UserwpPageState p;
};

TEST_F(UserwpFields, TheLargeKnobStepsOverSeparatorsAndBetweenFields) {
  const struct {
    int field, pos;
    bool cw;
    const char* want;
  } cases[] = {
      {UF_IDENT, 6, true, "1:2"},    // identifier to latitude, past its leading blank
      {UF_LAT, 3, true, "1:5"},      // over the degree sign
      {UF_LAT, 6, true, "1:8"},      // over the point
      {UF_LAT, 10, true, "2:1"},     // latitude to longitude
      {UF_LON, 10, true, "3:1"},     // longitude to the reference
      {UF_REF, 1, true, "6:1"},      // no reference: distance and radial are skipped
      {UF_COMMENT, 6, true, "7:2"},  // comment to frequency
      {UF_FREQ, 3, true, "7:5"},     // over the frequency's point
      {UF_FREQ, 6, true, "8:1"},     // the last pair, then the runway length
      {UF_ELEV, 6, true, "0:2"},     // round to the identifier
      {UF_IDENT, 2, false, "9:6"},   // back from the identifier's first letter to the elevation
      {UF_LAT, 2, false, "0:6"},      // the latitude's leading blank is not a place
      {UF_LAT, 5, false, "1:3"},
      {UF_COMMENT, 1, false, "3:1"},  // no reference: back to the reference field
      {UF_FREQ, 2, false, "6:6"},     // the frequency's leading 1 is not a place
  };
  for (const auto& c : cases) {
    at(c.field, c.pos);
    UserwpMoveCursor(&p, c.cw);
    EXPECT_EQ(where(), c.want) << "from " << c.field << ":" << c.pos << (c.cw ? " cw" : " ccw");
  }
}

TEST_F(UserwpFields, TheSmallKnobChangesTheCharacterWithinItsRange) {
  at(UF_LAT, 10);
  UserwpStepChar(&p, true);
  EXPECT_EQ(p.fields.lat[9], 'S');
  UserwpStepChar(&p, true);
  EXPECT_EQ(p.fields.lat[9], 'N');
  at(UF_LAT, 5);  // tens of minutes: 0..5, wrapping
  p.fields.lat[4] = '5';
  UserwpStepChar(&p, true);
  EXPECT_EQ(p.fields.lat[4], '0');
  at(UF_LON, 1);  // hundreds of degrees: 0..1
  UserwpStepChar(&p, false);
  EXPECT_EQ(p.fields.lon[0], '1');
  at(UF_FREQ, 6);  // the last two digits in steps of 25 kHz
  std::string seen;
  for (int i = 0; i < 4; ++i) {
    UserwpStepChar(&p, true);
    seen += std::string(p.fields.freq + 5, 2) + " ";
  }
  EXPECT_EQ(seen, "25 50 75 00 ");
  at(UF_FREQ, 2);
  p.fields.freq[1] = '3';
  UserwpStepChar(&p, true);
  EXPECT_EQ(p.fields.freq[1], '1');
  // A digit entered in an empty field fills the places after it with zeros.
  at(UF_RUNWAY, 2);
  UserwpStepChar(&p, true);
  EXPECT_STREQ(p.fields.runway, "_0000");
  at(UF_IDENT, 2);  // identifier letters: Z is followed by the digits
  p.fields.ident[1] = 'Z';
  UserwpStepChar(&p, true);
  EXPECT_EQ(p.fields.ident[1], '0');
  at(UF_ELEV, 1);
  UserwpStepChar(&p, true);
  EXPECT_EQ(p.fields.elev[0], '-');
}

// The places of a number that may stand blank (every place before them blank) step through the
// blank and 0 to 9, the blank between 9 and 0; elsewhere the digits alone. A click turned back at
// the same place gives the text back as it was, the zeros the click filled in as well. Clicks:
// '+' clockwise, '-' counter-clockwise.
TEST_F(UserwpFields, ABlankPlaceStepsToZeroOrNineAndAClickTurnedBackGivesTheFieldBack) {
  const struct {
    int field, pos, altUnits;
    const char* text;
    const char* clicks;
    const char* want;
  } cases[] = {
      {UF_DIST, 1, 0, "_251.0", "+", "0251.0"},
      {UF_DIST, 1, 0, "_251.0", "-", "9251.0"},
      {UF_DIST, 1, 0, "_251.0", "+-", "_251.0"},
      {UF_DIST, 1, 0, "_251.0", "-+", "_251.0"},
      {UF_DIST, 2, 0, "__51.0", "+", "_051.0"},
      {UF_DIST, 1, 0, "__51.0", "+", "0051.0"},  // the blank after it filled with a zero ...
      {UF_DIST, 1, 0, "__51.0", "+-", "__51.0"},  // ... and blank again when the click is taken back
      {UF_DIST, 2, 0, "_051.0", "-", "__51.0"},   // a leading 0 steps down to the blank
      {UF_DIST, 2, 0, "_951.0", "+", "__51.0"},   // and 9 up to it
      {UF_DIST, 2, 0, "1051.0", "-", "1951.0"},   // no blank inside a number
      {UF_RADIAL, 1, 0, "_92", "-", "392"},       // hundreds of the radial: blank, 0 to 3
      {UF_RADIAL, 1, 0, "_92", "-+", "_92"},
      {UF_RUNWAY, 1, 0, "_____", "+", "00000"},
      {UF_RUNWAY, 1, 0, "_____", "-", "10000"},  // ten thousands of feet: blank, 0 and 1
      {UF_RUNWAY, 1, 0, "_____", "+-", "_____"},
      {UF_RUNWAY, 1, 0, "_____", "-+", "_____"},
      {UF_RUNWAY, 3, 0, "_____", "+-", "_____"},
      {UF_RUNWAY, 1, 0, "____0", "+-", "____0"},
      {UF_RUNWAY, 1, 0, "_____", "++--", "_____"},  // two clicks, both taken back
      {UF_RUNWAY, 2, 0, "_1200", "--", "__200"},
      {UF_RUNWAY, 2, 0, "_1200", "--++", "_1200"},
      {UF_RUNWAY, 3, 0, "_1000", "-", "_1900"},
      {UF_RUNWAY, 2, 1, "_____", "-", "_4000"},  // thousands of metres: blank, 0 to 4
      {UF_RUNWAY, 2, 1, "_____", "-+", "_____"},
      {UF_ELEV, 1, 0, "__1200", "+", "-_1200"},  // the sign toggles either way; a blank one is '+'
      {UF_ELEV, 1, 0, "__1200", "-", "-_1200"},
      {UF_ELEV, 1, 0, "-_1200", "-", "+_1200"},
      {UF_ELEV, 1, 0, "__1200", "-+", "__1200"},
      {UF_ELEV, 1, 0, "__1200", "+-", "__1200"},
      {UF_ELEV, 2, 0, "______", "-", "_30000"},  // ten thousands of feet: blank, 0 to 3
      {UF_ELEV, 2, 0, "______", "+-", "______"},
      {UF_ELEV, 3, 1, "-__305", "+", "-_0305"},
      {UF_ELEV, 3, 1, "-__305", "+-", "-__305"},
      {UF_IDENT, 3, 0, "#A____", "-+", "#A____"},
      {UF_LAT, 10, 0, " 47@27.00N", "+-", " 47@27.00N"},
  };
  for (const auto& c : cases) {
    sysMode.altitude_units = static_cast<uint8_t>(c.altUnits);
    p = UserwpPageState{};
    char* t = UserwpFieldText(&p.fields, c.field);
    std::snprintf(t, 12, "%s", c.text);
    at(c.field, c.pos);
    for (const char* k = c.clicks; *k; ++k) UserwpStepChar(&p, *k == '+');
    EXPECT_STREQ(t, c.want) << c.text << " at " << c.pos << " " << c.clicks << (c.altUnits ? " (metres)" : "");
  }
  // The trail is the place's own: once the cursor has moved, a click back steps as any click does.
  p = UserwpPageState{};
  std::snprintf(p.fields.runway, sizeof p.fields.runway, "_____");
  at(UF_RUNWAY, 1);
  UserwpStepChar(&p, true);
  UserwpMoveCursor(&p, true);
  UserwpMoveCursor(&p, false);
  ASSERT_EQ(where(), "8:1");
  UserwpStepChar(&p, false);
  EXPECT_STREQ(p.fields.runway, "_0000");
}

TEST_F(UserwpFields, LeavingAFieldAppliesItsLimits) {
  const struct {
    int field;
    const char* text;
    int altUnits;
    const char* want;
  } cases[] = {
      {UF_LAT, " 95@10.00N", 0, " 90@00.00N"},
      {UF_LAT, " 89@59.99S", 0, " 89@59.99S"},
      {UF_LON, "185@10.00W", 0, "180@00.00W"},
      {UF_RADIAL, "400", 0, "359"},
      {UF_FREQ, "117.975", 0, "118.000"},
      {UF_FREQ, "137.000", 0, "136.975"},
      {UF_FREQ, "136.975", 0, "136.975"},
      {UF_RUNWAY, "19000", 0, "16384"},
      {UF_RUNWAY, "05000", 1, "_4993"},
      {UF_ELEV, "-01200", 0, "-_1000"},
      {UF_ELEV, "_40000", 0, "_31767"},
      {UF_ELEV, "-00400", 1, "-__305"},
      {UF_ELEV, "_09999", 1, "__9683"},
  };
  for (const auto& c : cases) {
    sysMode.altitude_units = static_cast<uint8_t>(c.altUnits);
    char* t = UserwpFieldText(&p.fields, c.field);
    std::snprintf(t, 12, "%s", c.text);
    UserwpCheckField(&p.fields, c.field);
    EXPECT_STREQ(t, c.want) << c.text;
  }
}

// Over the sample database: a waypoint at 47 00.00 N 008 00.00 E with the
// airport EBAV as its reference and a variation of 3 E (the hand-entered one here). Every
// expected figure was worked out apart from the unit, with Vincenty's inverse and direct
// problems on WGS-84 from EBAV's runway midpoint (50.707166 N, 5.069388 E): 251.02 nm on 151.34
// true, shown as 251.0 nm and radial 148 (151 - 3).
class UserwpReference : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::SysModeInit(&sysMode);
    sysMode.altitude_units = 0;
    sysMode.manual_magvar = 0;  // the hand-entered variation: 3 E
    sysMode.magvar = static_cast<uint16_t>(-3);
    std::snprintf(p.fields.ident, sizeof p.fields.ident, "#U0001");
    std::snprintf(p.fields.lat, sizeof p.fields.lat, " 47@00.00N");
    std::snprintf(p.fields.lon, sizeof p.fields.lon, "008@00.00E");
    std::snprintf(p.fields.comment, sizeof p.fields.comment, "______");
    std::snprintf(p.fields.freq, sizeof p.fields.freq, "118.000");
    std::snprintf(p.fields.runway, sizeof p.fields.runway, "_____");
    std::snprintf(p.fields.elev, sizeof p.fields.elev, "______");
    // The reference as the page takes it from the identifier entry: distance and radial from the
    // position, which then agree with it.
    p.reference = testsupport::FindWaypoint("EBAV");
    ASSERT_NE(p.reference.key, 0u);
    db::UwptCalcRefFields(&p.reference, &p.fields, 0);
    p.refAgreed = p.fields;
  }
  void TearDown() override {
    rt::SysModeReset();
    SampleDatabaseTest::TearDown();
  }
  // Round the fields with the large knob, from the identifier back to it (or one step the other
  // way first): every field is entered and left once.
  void roundTheFields(bool cw) {
    p.field = UF_IDENT;
    p.pos = 2;
    int steps = 0;
    do {
      UserwpMoveCursor(&p, cw);
    } while (!(p.field == UF_IDENT && p.pos == 2) && ++steps < 100);
    ASSERT_LT(steps, 100);
  }
  std::string position() const { return std::string(p.fields.lat) + " " + p.fields.lon; }
  std::string fromReference() const { return std::string(p.fields.ref) + " " + p.fields.dist + " " + p.fields.radial; }

  rt::SysModeType sysMode{};
  UserwpPageState p;
};

TEST_F(UserwpReference, OnlyAChangedDistanceOrRadialMovesTheWaypoint) {
  ASSERT_EQ(fromReference(), "EBAV   _251.0 148");
  // Scrolled through every field both ways, nothing changed: the position stays to the hundredth
  // of a minute (working it out from the rounded 251.0 nm and 148 would give 47 00.68 N
  // 008 01.91 E, 1.47 nm away).
  roundTheFields(true);
  roundTheFields(false);
  EXPECT_EQ(position(), " 47@00.00N 008@00.00E");
  EXPECT_EQ(fromReference(), "EBAV   _251.0 148");

  // The radial stepped up and back down is the text it was: still nothing moves.
  p.field = UF_RADIAL;
  p.pos = 3;
  UserwpStepChar(&p, true);
  UserwpStepChar(&p, false);
  UserwpMoveCursor(&p, true);
  EXPECT_EQ(position(), " 47@00.00N 008@00.00E");

  // Radial 149 (152 true), 251.0 nm: 46 58.74 N 007 56.18 E.
  p.field = UF_RADIAL;
  p.pos = 3;
  UserwpStepChar(&p, true);
  UserwpMoveCursor(&p, true);
  EXPECT_EQ(position(), " 46@58.74N 007@56.18E");
  // Back to 148 and the tenths of the distance up before the distance is left: 251.1 nm on
  // 151 true gives 47 00.59 N 008 01.98 E.
  p.field = UF_RADIAL;
  p.pos = 3;
  UserwpStepChar(&p, false);
  p.field = UF_DIST;
  p.pos = 6;
  UserwpStepChar(&p, true);
  UserwpMoveCursor(&p, true);
  ASSERT_EQ(p.field, UF_RADIAL);
  EXPECT_EQ(std::string(p.fields.dist), "_251.1");
  EXPECT_EQ(position(), " 47@00.59N 008@01.98E");
  roundTheFields(true);
  EXPECT_EQ(position(), " 47@00.59N 008@01.98E");

  // A changed latitude gives a new distance and radial and keeps itself: 47 10.00 N 008 01.98 E
  // is 242.73 nm from EBAV on 150.00 true, so 242.7 and 147; rounding the fields again moves it
  // no more.
  p.field = UF_LAT;
  p.pos = 5;
  UserwpStepChar(&p, true);
  p.pos = 6;
  for (int i = 0; i < 10 && p.fields.lat[5] != '0'; ++i) UserwpStepChar(&p, true);
  p.pos = 8;
  for (int i = 0; i < 10 && p.fields.lat[7] != '0'; ++i) UserwpStepChar(&p, true);
  p.pos = 9;
  for (int i = 0; i < 10 && p.fields.lat[8] != '0'; ++i) UserwpStepChar(&p, true);
  p.pos = 10;
  UserwpMoveCursor(&p, true);
  EXPECT_EQ(position(), " 47@10.00N 008@01.98E");
  EXPECT_EQ(fromReference(), "EBAV   _242.7 147");
  roundTheFields(true);
  EXPECT_EQ(position(), " 47@10.00N 008@01.98E");
}

}  // namespace
