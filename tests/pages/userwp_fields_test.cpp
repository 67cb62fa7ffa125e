// The user waypoint page's field editing: where the large knob takes the cursor (separators
// stepped over, the reference fields skipped without a reference), what the small knob puts
// under it, and the limits applied when a field is left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace
