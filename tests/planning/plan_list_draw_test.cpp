// The plan list as DrawFlightPlan draws it, read back from the screen: the rows of every format,
// the columns with their distances and times, the highlighted row, the scrolling and its marks,
// the active-leg mark, the distance and altitude units; and the column texts themselves.
#include "planning/plan_list_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/text.h"
#include "plan_screen.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"

namespace {

using fp::FpRow;
using plantest::PlanScreen;

// FontHeight takes a whole text style, so this fills in the font number and leaves the style's
// other members at their defaults. The tests compute expected row positions from these heights
// rather than from fixed pixel counts.
int fontHeight(int font) {
  gfx::TextStyle s;
  s.font = static_cast<uint8_t>(font);
  return gfx::FontHeight(&s);
}
// These are set during static initialisation, before a fixture's SetUp has run, so FontHeight has
// to work without the runtime being initialised. An unselected two-line row is H2 + H1 high; a
// selected one is H8 + H1.
const int H2 = fontHeight(2), H1 = fontHeight(1), H8 = fontHeight(8);

// A row as the manager would give it.
struct Row {
  FpRow r;
  // Clearing comes first so that fields a test leaves out have a known state. strncpy stops after
  // 41 characters and adds no terminator to a source that long; the texts used here are much
  // shorter.
  explicit Row(uint32_t frmt, const char* fix1 = "") {
    fp::FpRowClear(&r);
    r.frmt = frmt;
    r.uiLeg = 7;
    std::strncpy(r.fix1, fix1, 41);
  }
  // The setters return the row itself, so a case can be written as one chained expression. They
  // store raw field values with no conversion or range check.
  Row& fix2(const char* t) { return std::strncpy(r.fix2, t, 41), *this; }
  Row& fix3(const char* t) { return std::strncpy(r.fix3, t, 41), *this; }
  // Courses are in tenths of a degree: 1234 is drawn as 123. A nonzero isTrue puts a T after the
  // course.
  Row& crs(uint16_t tenths, uint32_t isTrue = 0) { return r.ang1 = tenths, r.trueCrs = isTrue, *this; }
  Row& ang2(uint16_t tenths) { return r.ang2 = tenths, *this; }
  // Distances are in hundredths of a nautical mile whatever unit is displayed: 1200 is drawn as
  // 12.0 when nautical miles are selected.
  Row& dist(uint32_t d) { return r.dist = d, *this; }
  // The altitude stays in feet even for a flight level: 18000 with fl set is drawn as FL180, while
  // 2500 without it is drawn as 2500ft.
  Row& alt(uint32_t feet, uint32_t fl = 0) { return r.altd = feet, r.altdFL = fl, *this; }
  Row& turn(uint32_t t) { return r.turn = t, *this; }
  // The leg's own length in hundredths of a nautical mile and its time in seconds; for a leg row
  // they go in the columns of the first line.
  Row& leg(uint32_t leng, uint32_t ete) { return r.leng = leng, r.ete = ete, *this; }
  // The running distance and time to the fix, in the same units as the leg's; for a leg row they
  // go in the columns of the second line.
  Row& cum(uint32_t cumltv, uint32_t total) { return r.cumltv = cumltv, r.total = total, *this; }
  // Marks the row as part of a procedure, which moves its fix from x 5 to x 12.
  Row& proc() { return r.prcdr = 1, *this; }
  // Chooses the letter after the fix: 1 gives i, 2 gives f, 3 gives m and 4 gives h.
  Row& mark(uint32_t a) { return r.aprch = a, *this; }
  // A linked row is expected with its fix in parentheses on the second line, as in (TRA).
  Row& link() { return r.link = 1, *this; }
  Row& active() { return r.activ = 1, *this; }
  // The implicit conversion lets chained rows go straight into a vector of FpRow. It returns a
  // copy, so the temporary Row may end with the expression.
  operator FpRow() const { return r; }
};

// Fixture for whatever depends on the unit settings or draws to the screen. Tests change units by
// writing to modes, and look for the result in screen.
class PlanListDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::CommonDataInit();
    // The system modes are given the address of this fixture's own member, so a later write to
    // modes is seen by the next format or draw call. TearDown resets them while that member still
    // exists.
    rt::SysModeInit(&modes);
    modes.distance_units = 0;
    modes.altitude_units = 0;
  }
  void TearDown() override {
    rt::SysModeReset();
    rt::osReset();
  }
  // Draws one list from scratch. By default no row is selected (255), headings are in their full
  // form and the time column is on. The row count is narrowed to 8 bits, so a list must stay below
  // 256 rows.
  void draw(const std::vector<FpRow>& rows, uint8_t selected = 255, uint8_t compact = 0, uint32_t showTime = 1) {
    // Without this, text from an earlier draw in the same test could still be found, and checks
    // that something is absent would mean nothing.
    screen.clear();
    planning::DrawFlightPlan(nullptr, 0, rows.data(), static_cast<uint8_t>(rows.size()), selected, compact,
                             &screen.ctx, showTime);
  }
  // TEXT drawn with its cell's left (or right) edge at x and its top at y.
  void expectAt(const std::string& text, int x, int y, bool right = false) const {
    SCOPED_TRACE(text);
    const auto hit = screen.find(text);
    // A missing text ends this helper before the empty result is dereferenced, but the calling
    // test carries on with its next check. The message lists the texts that were found.
    ASSERT_TRUE(hit.has_value()) << screen.texts();
    EXPECT_EQ(right ? hit->x + hit->width : hit->x, x);
    EXPECT_EQ(hit->y, y);
  }

  rt::SysModeType modes{};
  PlanScreen screen;
};

// A plain TEST without the fixture, because these formatters are expected to give the same text
// whatever the unit settings are.
TEST(PlanListTexts, CoursesDistancesAndTimes) {
  char t[16];
  const struct {
    // Rounding is to the nearest degree with halves going up: 4 tenths gives 000 and 5 gives 001.
    // North is not folded, so 0 stays 000 while 3596 and 3600 give 360. From 3601 on, the value
    // counts as unknown and gives dashes.
    uint16_t tenths;
    uint32_t isTrue;
    const char* want;
  } courses[] = {{0, 0, "000@ "}, {4, 0, "000@ "}, {5, 0, "001@ "}, {1234, 1, "123@T"}, {3596, 0, "360@ "},
                 {3600, 0, "360@ "}, {3601, 0, "---"}, {0xFFFF, 1, "---"}};
  for (const auto& c : courses) {
    planning::FormatCourse(c.tenths, c.isTrue, t);
    EXPECT_STREQ(t, c.want) << c.tenths;
  }
  // Leg times round to the minute from 30 s; the procedure headings' times are cut.
  const struct {
    // Zero means no time and gives dashes, while 29 s is a real time shown as 00:00. 5430 s is
    // 90.5 minutes: 01:31 rounded, 01:30 cut. 359970 s would round to 100:00, so it is held at
    // 99:59, as are longer times.
    uint32_t seconds;
    const char* leg;
    const char* heading;
  } times[] = {{0, "--:--", "--:--"},      {29, "00:00", "00:00"},      {30, "00:01", "00:00"},
               {3599, "01:00", "00:59"},   {5430, "01:31", "01:30"},    {359969, "99:59", "99:59"},
               {359970, "99:59", "99:59"}, {360000, "99:59", "99:59"}, {4000000, "99:59", "99:59"}};
  for (const auto& c : times) {
    planning::FormatLegTime(c.seconds, t);
    EXPECT_STREQ(t, c.leg) << c.seconds;
    planning::FormatHeaderTime(c.seconds, t);
    EXPECT_STREQ(t, c.heading) << c.seconds;
  }
}

// The value is converted to the display unit first, and the converted value decides between tenths
// and whole numbers.
TEST_F(PlanListDraw, DistancesInEachUnit) {
  char t[16];
  const struct {
    uint8_t unit;
    // The limit of 100 is tested before rounding: 99.99 nm still gets a decimal and prints as
    // 100.0, while exactly 100 nm prints as 100. In statute miles the switch already shows at 86.9
    // nm.
    uint32_t hundredths;
    const char* withUnit;
    const char* bare;
  } cases[] = {
      {0, 0, "0.0nm", "0.0"},         {0, 1234, "12.3nm", "12.3"},  {0, 9999, "100.0nm", "100.0"},
      {0, 10000, "100nm", "100"},     {0, 123456, "1235nm", "1235"},
      {1, 1000, "11.5sm", "11.5"},    // 10 nm = 11.508 statute miles
      {1, 8690, "100sm", "100"},      // 86.9 nm = 100.003 statute miles
      {2, 1000, "18.5km", "18.5"},    // 10 nm = 18.52 km
      {2, 10000, "185km", "185"},
  };
  for (const auto& c : cases) {
    // The unit is changed between calls without another SysModeInit, so the formatter has to read
    // the setting each time it runs.
    modes.distance_units = c.unit;
    planning::FormatDistance(c.hundredths, 1, t);
    EXPECT_STREQ(t, c.withUnit) << c.hundredths;
    planning::FormatDistance(c.hundredths, 0, t);
    EXPECT_STREQ(t, c.bare) << c.hundredths;
  }
}

TEST_F(PlanListDraw, AnEmptyPlanSaysSo) {
  draw({});
  const auto hit = screen.find("Flight Plan Empty");
  ASSERT_TRUE(hit.has_value()) << screen.texts();
  EXPECT_EQ(hit->x, 5);
  // 24 is the top of the list area, from which the expected rows in the tests below are counted.
  EXPECT_EQ(hit->y, 24);
  EXPECT_EQ(hit->colour, planning::kWarnColour);
}

TEST_F(PlanListDraw, ALegRowShowsTheLegOnItsFirstLineAndTheFixWithItsTotalsOnTheSecond) {
  // 12.34 nm in 300 s; 45.67 nm and 930 s from the present position.
  const FpRow tf = Row(fp::FR_TF, "ZUE").crs(1234).leg(1234, 300).cum(4567, 930);
  // The heading takes one line of font 2, so the leg row under it starts at 24 + H2.
  draw({Row(fp::FR_HEAD, "LSZH").fix2("LSGG"), tf});
  const int top = 24 + H2;
  expectAt("BRG 123@", 20, top);
  // Numbers are right-aligned, so their right edges are compared: 150 for distances and 210 for
  // times.
  expectAt("12.3", 150, top, true);
  expectAt("00:05", 210, top, true);
  expectAt("ZUE", 5, top + H2);
  expectAt("45.7", 150, top + H2, true);
  // 930 s is 15.5 minutes, which rounds up to 00:16.
  expectAt("00:16", 210, top + H2, true);
  // The distance unit's mark follows the distance to go.
  EXPECT_TRUE(screen.glyphAt(150, top + H2 - 3, ',', 6, planning::kRowColour));
  // The two lines of an unselected leg use different fonts, the first font 2 and the second font
  // 1. That is why the next row starts H2 + H1 further down.
  EXPECT_EQ(screen.find("ZUE")->font, 1);
  EXPECT_EQ(screen.find("BRG 123@")->font, 2);
  // The heading row: origin to destination, in the headings' colour.
  EXPECT_EQ(screen.find("LSZH")->colour, planning::kHeaderColour);
  EXPECT_EQ(screen.find("ZUE")->colour, planning::kRowColour);

  // Without the time column, no times; nothing known gives dashes.
  draw({Row(fp::FR_HEAD, "LSZH").fix2("LSGG"), tf, Row(fp::FR_TF, "KLO").crs(900)}, 255, 0, 0);
  EXPECT_FALSE(screen.find("00:05").has_value());
  EXPECT_FALSE(screen.find("00:16").has_value());
  // The row after the leg starts one full two-line height below it. It was given no leg length, so
  // dashes are expected in its distance column.
  const int third = top + H2 + H1;
  expectAt("---", 150, third, true);
  expectAt("KLO", 5, third + H2);
  screen.writePng("plan_list_leg_rows.png");
}

TEST_F(PlanListDraw, EachRowFormatHasItsOwnTexts) {
  struct Want {
    const char* text;
    // The left edge of the text, except where it equals one of the two column positions; there it
    // is the right edge.
    int x;
    // Lines are counted in steps of H2 from the top of the list, which works because each case
    // draws its row alone and unselected.
    int line;  // 0 first line, 1 second, 2 third
    uint8_t colour = planning::kRowColour;
  };
  struct Case {
    const char* name;
    FpRow row;
    // Set to 1, a heading becomes a one-line title ending in a colon, to stand above its listed
    // legs.
    uint8_t compact;
    std::vector<Want> want;
  };
  // Just the listed texts are checked, so other text in a row does not fail a case. Literals such
  // as "\x98" "010@" are split on purpose: a hex escape takes in every hex digit that follows, so
  // the joined form would read the course digits as part of the character code.
  const std::vector<Case> cases = {
      {"plan heading with alternate", Row(fp::FR_HEAD, "LSZH").fix2("LSGG").fix3("LSZB"), 0,
       {{"LSZH|LSGG(LSZB)", 5, 0, planning::kHeaderColour}}},
      {"origin", Row(fp::FR_ORGN, "LSZH"), 0, {{"LSZH", 5, 0}}},
      {"initial fix of a procedure, an approach fix", Row(fp::FR_IF, "BELKA").proc().mark(1), 0,
       {{"BELKA i", 12, 0}}},
      {"a fix flown as the row before", Row(fp::FR_WPT, "TRA").link().crs(100), 0, {{"(TRA)", 5, 1}}},
      {"final approach fix", Row(fp::FR_TF, "INE04").proc().mark(2).crs(460), 0,
       {{"BRG 046@", 20, 0}, {"INE04 f", 12, 1}}},
      {"missed approach point and a hold fix", Row(fp::FR_TF, "RW05").mark(3), 0, {{"RW05 m", 5, 1}}},
      {"hold fix", Row(fp::FR_TF, "KLO").mark(4), 0, {{"KLO h", 5, 1}}},
      {"destination", Row(fp::FR_DEST, "LSGG").crs(2345, 1), 0, {{"BRG 235@T", 20, 0}, {"LSGG", 5, 1}}},
      {"discontinuity", Row(fp::FR_DISC), 0, {{"discontinuity", 20, 0, planning::kWarnColour}}},
      {"waypoint not found", Row(fp::FR_INV, "XYZ"), 0,
       {{"XYZ", 5, 0, planning::kWarnColour}, {"invalid", 130, 0, planning::kWarnColour}}},
      {"course to fix", Row(fp::FR_CF, "ZH552").crs(1600), 0, {{"CRS 160@", 20, 0}, {"ZH552", 5, 1}}},
      {"direct to fix", Row(fp::FR_DF, "GVA").crs(450), 0, {{"\xA0" "045@", 20, 0}, {"GVA", 5, 1}}},
      {"from fix to a manual end", Row(fp::FR_FM, "KLO").crs(900), 0, {{"KLO 090@", 20, 0}, {"vectors", 20, 1}}},
      {"radius to fix, turn 1", Row(fp::FR_RF, "RF1").crs(100).turn(1), 0, {{"\x98" "010@", 20, 0}}},
      {"radius to fix, turn 2", Row(fp::FR_RF, "RF1").crs(100).turn(2), 0, {{"\x97" "010@", 20, 0}}},
      {"arc", Row(fp::FR_AF, "ZH552").fix2("KLO").crs(1800).turn(1).dist(1200), 0,
       {{"\x98" "180@", 20, 0}, {"ZH552 12.0nm", 5, 1}}},
      {"course to an altitude", Row(fp::FR_CA).crs(1600).alt(2500), 0, {{"CRS 160@", 20, 0}, {"2500ft", 20, 1}}},
      {"heading to a flight level", Row(fp::FR_VA).crs(1600).alt(18000, 1), 0,
       {{"HDG 160@", 20, 0}, {"FL180", 20, 1}}},
      {"hold to an altitude, turn 2", Row(fp::FR_HA, "SONGI").crs(2740).turn(2).alt(5000), 0,
       {{"CRS 274@", 20, 0}, {"\x93" "5000ft", 20, 1}}},
      {"hold to an altitude, turn 1", Row(fp::FR_HA, "SONGI").crs(2740).turn(1).alt(5000), 0,
       {{"\x95" "5000ft", 20, 1}}},
      {"fix to an altitude", Row(fp::FR_FA, "RW16").crs(1600).alt(3000), 0,
       {{"CRS 160@", 20, 0}, {"pilot nav", 130, 0}, {"3000ft", 20, 1}}},
      {"heading to manual", Row(fp::FR_VM).crs(900), 0, {{"HDG 090@", 20, 0}, {"vectors", 20, 1}}},
      {"course to intercept", Row(fp::FR_CI).crs(900), 0,
       {{"CRS 090@", 20, 0}, {"pilot nav", 130, 0}, {"intrcpt", 20, 1}}},
      {"heading to intercept", Row(fp::FR_VI).crs(900), 0, {{"HDG 090@", 20, 0}, {"intrcpt", 20, 1}}},
      {"course to a distance", Row(fp::FR_CD, "KLO").crs(900).dist(1200), 0,
       {{"CRS 090@", 20, 0}, {"KLO 12.0", 5, 1}}},
      {"course to a radial", Row(fp::FR_CR, "KLO").crs(900).ang2(1660), 0, {{"KLO 166@", 5, 1}}},
      {"heading to a radial", Row(fp::FR_VR, "KLO").crs(900).ang2(1660), 0,
       {{"HDG 090@", 20, 0}, {"KLO 166@", 5, 1}}},
      {"fix to a distance", Row(fp::FR_FC, "RW16").crs(1600).dist(550), 0, {{"RW16 160@", 20, 0}, {"5.5", 5, 1}}},
      {"fix to a DME distance", Row(fp::FR_FD, "RW16").fix2("KLO").crs(1600).dist(550), 0,
       {{"RW16 160@", 20, 0}, {"KLO5.5", 5, 1}}},
      {"heading to a DME distance", Row(fp::FR_VD, "KLO").crs(1600).dist(550), 0,
       {{"HDG 160@", 20, 0}, {"KLO5.5", 5, 1}}},
      {"hold once", Row(fp::FR_HF, "KLO").crs(2740), 0, {{"CRS 274@ once", 20, 0}}},
      {"hold manually", Row(fp::FR_HM, "KLO").crs(2740), 0, {{"CRS 274@ manual", 20, 0}}},
      {"procedure turn, turn 1", Row(fp::FR_PI).crs(2740).turn(1), 0, {{"CRS 274@ \x99", 20, 0}}},
      {"procedure turn, turn 2", Row(fp::FR_PI).crs(2740).turn(2), 0, {{"CRS 274@ \x9C", 20, 0}}},
      {"OBS leg", Row(fp::FR_OBS, "KLO"), 0, {{"OBS KLO", 20, 0}}},
      {"vectors to final", Row(fp::FR_VTF, "INE04").crs(460).mark(2), 0,
       {{"vectors", 20, 0}, {"CRS 046@", 20, 1}, {"INE04 f", 5, 2}}},
      // Headings: two lines with their legs' totals, or one-line titles of their listed legs.
      {"departure", Row(fp::FR_DPRT, "RW16").fix2("ZUE3S.NEGRA").leg(2000, 3599).cum(2500, 600), 0,
       {{"RW16", 5, 0, planning::kHeaderColour},
        {"00:59", 210, 0, planning::kHeaderColour},
        {"ZUE3S.NEGRA", 5, 1, planning::kHeaderColour},
        {"25.0", 150, 1, planning::kHeaderColour}}},
      {"approach", Row(fp::FR_APPR, "RNAV(GPS) 14").fix2("vectors"), 0,
       {{"RNAVGPS 14", 5, 0, planning::kHeaderColour}, {"vectors", 5, 1, planning::kHeaderColour}}},
      {"arrival title", Row(fp::FR_ARVL, "NEGR.GIPO2B").fix2("RW05"), 1,
       {{"NEGR.GIPO2B :", 5, 0, planning::kHeaderColour}}},
      {"airway", Row(fp::FR_ARWY, "G60").fix2("ZUE").fix3("ZUE").leg(1500, 450), 0,
       {{"G60", 20, 0, planning::kHeaderColour},
        {"15.0", 150, 0, planning::kHeaderColour},
        {"ZUE", 5, 1, planning::kHeaderColour}}},
      {"airway title", Row(fp::FR_ARWY, "G60").fix2("ZUE").fix3("ZUE"), 1,
       {{"G60|ZUE :", 5, 0, planning::kHeaderColour}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One row per draw keeps a case independent of the heights of the others and puts its first
    // line at y 24.
    draw({c.row}, 255, c.compact);
    for (const Want& w : c.want) {
      SCOPED_TRACE(w.text);
      const auto hit = screen.find(w.text);
      // This assertion is in the test body itself, so a missing text ends the whole test and the
      // cases after it are not run.
      ASSERT_TRUE(hit.has_value()) << screen.texts();
      const bool right = w.x == planning::kColumnRight || w.x == planning::kTimeRight;
      EXPECT_EQ(right ? hit->x + hit->width : hit->x, w.x);
      EXPECT_EQ(hit->y, 24 + w.line * H2);
      EXPECT_EQ(hit->colour, w.colour);
    }
  }
}

TEST_F(PlanListDraw, AltitudesInMetresAndOtherDistanceUnits) {
  modes.altitude_units = 1;
  modes.distance_units = 2;
  // The first row covers the altitude and both distance columns; the second has its distance in
  // the text beside the fix rather than in a column.
  draw({Row(fp::FR_CA).crs(1600).alt(3000).leg(1000, 0).cum(2000, 0),
        Row(fp::FR_CD, "KLO").crs(900).dist(1000)});
  EXPECT_TRUE(screen.find("914m").has_value()) << screen.texts();  // 3000 ft = 914.4 m
  EXPECT_TRUE(screen.find("18.5").has_value());                    // 10 nm = 18.52 km
  EXPECT_TRUE(screen.find("37.0").has_value());                    // 20 nm = 37.04 km
  const int line2 = 24 + H2;
  EXPECT_TRUE(screen.glyphAt(150, line2 - 3, '.', 6, planning::kRowColour));  // km
  // After the distance of a course-to-distance row as well.
  const auto hit = screen.find("KLO 18.5");
  ASSERT_TRUE(hit.has_value()) << screen.texts();
  // Here the unit mark is placed from the right edge of the text that was found, since this
  // distance is not aligned to the column.
  EXPECT_TRUE(screen.glyphAt(hit->x + hit->width, hit->y - 3, '.', 6, planning::kRowColour));
  modes.distance_units = 1;
  draw({Row(fp::FR_TF, "KLO").leg(1000, 0)});
  EXPECT_TRUE(screen.find("11.5").has_value());
  // The mark is expected on the second line although this row sets no distance to go. The font 6
  // characters for the units are a comma for nautical miles, a full stop for kilometres and a
  // hyphen for statute miles.
  EXPECT_TRUE(screen.glyphAt(150, line2 - 3, '-', 6, planning::kRowColour));  // statute miles
}

// Rows "W0" .. "W<n-1>", each a two-line leg.
std::vector<FpRow> legs(int n) {
  std::vector<FpRow> rows;
  for (int i = 0; i < n; ++i) {
    std::string id = "W";
    id += std::to_string(i);
    // Courses go up by 10 degrees per row, so a row can also be found by its first line: W2 is the
    // one with BRG 020@.
    rows.push_back(Row(fp::FR_TF, id.c_str()).crs(static_cast<uint16_t>(100 * i)).leg(1000, 120));
  }
  return rows;
}

TEST_F(PlanListDraw, LongPlansScrollWithTheSelectedRowAndShowMoreMarks) {
  const int rowH = H2 + H1;
  // The list area runs from y 24 to y 198, where the scroll marks are drawn. A selected row is
  // taller than rowH, so this count is for unselected rows.
  const int fit = (198 - 24) / rowH;  // rows of two lines that fit
  ASSERT_GE(fit, 4);

  // Selected row 2: the list starts at the top; the rest does not fit.
  std::vector<FpRow> rows = legs(12);
  draw(rows, 2);
  expectAt("W0", 5, 24 + H2);
  // The mark at x 148 tells of rows above the shown part and the one at x 158 of rows below it.
  // With row 2 selected nothing has scrolled off the top.
  EXPECT_FALSE(screen.glyphAt(148, 198, '\x84', 2, planning::kSelectedColour));
  EXPECT_TRUE(screen.glyphAt(158, 198, '\x85', 2, planning::kSelectedColour));
  // The selected row is drawn in font 8, colour 11 (its first line taller).
  const auto sel = screen.find("W2");
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(sel->colour, planning::kSelectedColour);
  EXPECT_EQ(screen.find("BRG 020@")->font, 8);
  // Two normal rows come before it, and its own first line is H8 high instead of H2, which pushes
  // the fix further down.
  EXPECT_EQ(sel->y, 24 + 2 * rowH + H8);
  EXPECT_EQ(screen.find("W1")->colour, planning::kRowColour);

  // Selected row 3 or more of six rows or more: it is the third row shown.
  draw(rows, 7);
  // Selected row 7 becomes the third one shown, so the first is 7 - 2 = 5: W4 is gone and W5 is at
  // the top.
  EXPECT_FALSE(screen.find("W4").has_value());
  expectAt("W5", 5, 24 + H2);
  EXPECT_TRUE(screen.glyphAt(148, 198, '\x84', 2, planning::kSelectedColour));
  EXPECT_TRUE(screen.glyphAt(158, 198, '\x85', 2, planning::kSelectedColour));
  screen.writePng("plan_list_scrolled.png");

  // The last rows: nothing below.
  draw(rows, 11);
  // The list now starts at row 11 - 2 = 9, and W9 to W11 are the last rows, so just the upper mark
  // remains.
  EXPECT_TRUE(screen.find("W11").has_value());
  EXPECT_TRUE(screen.glyphAt(148, 198, '\x84', 2, planning::kSelectedColour));
  EXPECT_FALSE(screen.glyphAt(158, 198, '\x85', 2, planning::kSelectedColour));

  // No row selected (255): the list starts at the top.
  draw(rows, 255);
  // 255 must be taken as no selection and not as a row number of 3 or more, which would scroll the
  // list.
  expectAt("W0", 5, 24 + H2);
  EXPECT_EQ(screen.find("W0")->colour, planning::kRowColour);

  // Five rows never scroll.
  rows = legs(5);
  draw(rows, 4);
  // Row 4 would put W2 at the top if the third-row rule applied, but with five rows the list stays
  // at W0.
  expectAt("W0", 5, 24 + H2);
  EXPECT_FALSE(screen.glyphAt(148, 198, '\x84', 2, planning::kSelectedColour));

  // A row of a format the list does not know is left out with a trace.
  rows = legs(3);
  rows[1].frmt = 99;
  // The trace counter keeps running across draws, so the count is taken just before and exactly
  // one more is expected.
  const int traces = rt::dbgTraceCount();
  draw(rows);
  EXPECT_EQ(rt::dbgTraceCount(), traces + 1);
  EXPECT_FALSE(screen.find("W1").has_value());
  // The unknown row takes up no height: W2 stands where W1 would have been, one row below W0.
  expectAt("W2", 5, 24 + rowH + H2);
}

TEST_F(PlanListDraw, TheActiveLegIsMarkedFromTheRowBeforeIt) {
  std::vector<FpRow> rows = {Row(fp::FR_ORGN, "LSZH"), Row(fp::FR_TF, "KLO").crs(900).active(),
                             Row(fp::FR_TF, "HOC").crs(2700)};
  draw(rows);
  // The origin row has a single line, so it ends at 24 + H2. The active row is not selected and
  // adds H2 + H1. The marks are placed relative to these two bottoms.
  const int prevBottom = 24 + H2, bottom = prevBottom + H2 + H1;
  // The arrow at the active row, its stub, the bracket down from the row before.
  EXPECT_TRUE(screen.glyphAt(97, bottom - 18, '{', 2, planning::kMarkColour));
  EXPECT_EQ(screen.at(110, bottom - 12), planning::kMarkStubColour);
  // The vertical stroke at x 107 has to be unbroken from 13 pixels above the bottom of the row
  // before to just short of 13 above the bottom of the active row.
  for (int y = prevBottom - 13; y < bottom - 13; ++y) EXPECT_EQ(screen.at(107, y), planning::kMarkColour) << y;
  EXPECT_EQ(screen.at(101, prevBottom - 12), planning::kMarkColour);  // the cap
  // Two pixels above the start of the stroke the mark's colour must be absent, so the bracket does
  // not run up into the row before.
  EXPECT_NE(screen.at(107, prevBottom - 15), planning::kMarkColour);
  screen.writePng("plan_list_active.png");

  // An active row at the top of the list: the bracket starts under the title.
  draw({rows[1], rows[2]});
  // With no row before it, the active row starts at y 24 and this is its bottom edge.
  const int first = 24 + H2 + H1;
  EXPECT_TRUE(screen.glyphAt(97, first - 18, '{', 2, planning::kMarkColour));
  EXPECT_EQ(screen.at(107, 25), planning::kMarkColour);
  // The cap belongs to a bracket that starts at a previous row, so none is expected here.
  EXPECT_NE(screen.at(101, 24), planning::kMarkColour);

  // An active discontinuity carries the arrow after its text instead.
  draw({Row(fp::FR_DISC).active()});
  const auto hit = screen.find("discontinuity");
  ASSERT_TRUE(hit.has_value());
  EXPECT_TRUE(screen.glyphAt(hit->x + hit->width + 4, 24, '\x83', 2, planning::kMarkColour));
  // A discontinuity is one line high, so its bottom is 24 + H2; the usual arrow must not appear
  // there as well.
  EXPECT_FALSE(screen.glyphAt(97, 24 + H2 - 18, '{', 2, planning::kMarkColour));
}

TEST_F(PlanListDraw, AirwayTitleMarksTheFieldBeingEdited) {
  // This test calls the title drawing directly and not through draw(), so it clears the screen
  // itself.
  screen.clear();
  planning::DrawAirwayTitle("TRA", "G60 ZUE", 2, &screen.ctx);
  auto first = screen.find("TRA");
  auto second = screen.find("G60 ZUE");
  ASSERT_TRUE(first.has_value() && second.has_value()) << screen.texts();
  // The first text has to end by x 80, where the separating glyph is drawn; the second starts
  // beyond it at x 100.
  EXPECT_LE(first->x + first->width, 80);
  EXPECT_EQ(second->x, 100);
  EXPECT_EQ(second->y, 25);
  EXPECT_FALSE(first->boxed);
  // Field 2 boxes the second text as a whole, and the first stays unboxed.
  EXPECT_TRUE(second->boxed);
  EXPECT_TRUE(screen.glyphAt(80, 25, '{', 8, 39));
  EXPECT_EQ(screen.at(10, 25 + H8 + 3), 39);  // the rule under the line

  screen.clear();
  planning::DrawAirwayTitle("TRA", "G60 ZUE ABC", 3, &screen.ctx);
  ASSERT_TRUE(screen.find("ZUE").has_value()) << screen.texts();
  // Field 3 boxes one word inside the second text: of G60 ZUE ABC it is ZUE, and G60 before it
  // stays plain.
  EXPECT_TRUE(screen.find("ZUE")->boxed);
  EXPECT_FALSE(screen.find("G60")->boxed);
}

}  // namespace
