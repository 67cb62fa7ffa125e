// Flight-plan page rows: the row builder of every leg type, and whole plans laid out as rows with
// their headings, procedure marks, active and direct-to rows, distances and times.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/magvar.h"
#include "flightplan/fp_proc_legs.h"
#include "fp_page_fixture.h"

namespace {

using fp::FpRow;
using fp::NavLeg;

class FpRowsTest : public fptest::FpPageFixture {};

// ---------------------------------------------------------------- the builders
struct LegSpec {
  uint32_t type;
  uint16_t course = 1000;
  int16_t magVar = 0;
  uint32_t flags = 0;  // leg flags
  uint32_t alt = 0;
  uint16_t hold = 0;
  float dst = 1.5f;
  uint32_t basePhase = fp::PH_ENR;
};
struct RowWant {
  uint32_t frmt;
  const char* fix1 = "";
  const char* fix2 = "";
  uint16_t ang1 = 0xFFFF;
  uint16_t ang2 = 0;
  uint32_t trueCrs = 0, altdFL = 0, altd = 0, turn = 0, pilot = 0, leng = 0, dist = 0;
  char key = '-';  // 't' to fix, 'f' from fix, '-' none
};
struct BuilderCase {
  const char* name;
  LegSpec leg;
  RowWant want;
};

TEST_F(FpRowsTest, EveryLegTypeFillsItsOwnFields) {
  const db::WptRec to = wpt("ZH552", db::WPT_INTERSECTION), from = wpt("AMIKI", db::WPT_INTERSECTION);
  const db::WptRec navaid = wpt("KLO", db::WPT_VOR), before = wpt("SONGI", db::WPT_INTERSECTION);
  constexpr uint32_t FL = 1u << 29, TRUE_SHOWN = fp::NLF_MAGVAR_FAIL;
  const BuilderCase cases[] = {
      // AF: the course runs along the arc, a quarter turn from the radial; Dist the arc radius.
      {"AF left", {fp::NL_AF, 900, 0, 1}, {fp::FR_AF, "ZH552", "KLO", 0, 0, 0, 0, 0, 1, 0, 150, 1110, 't'}},
      {"AF right", {fp::NL_AF, 900, 0, 2}, {fp::FR_AF, "ZH552", "KLO", 1800, 0, 0, 0, 0, 2, 0, 150, 1110, 't'}},
      // A true course shown magnetic by the leg's variation; a flight level in feet.
      {"CA", {fp::NL_CA, 0x8000 | 1000, 25, 0, FL | 180, 0, 12.345f},
       {fp::FR_CA, "", "", 1025, 0, 0, 1, 18000, 0, 0, 1235, 0, 't'}},
      {"CA shown true", {fp::NL_CA, 0x8000 | 1000, 25, TRUE_SHOWN, 2000},
       {fp::FR_CA, "", "", 1000, 0, 1, 0, 2000, 0, 0, 150, 0, 't'}},
      {"CF", {fp::NL_CF, 1000}, {fp::FR_CF, "ZH552", "", 1000, 0, 0, 0, 0, 0, 0, 150, 0, 't'}},
      {"CF vectors to final", {fp::NL_CF, 1000, 0, 0, 0, 0, 1.5f, fp::PH_VTF},
       {fp::FR_VTF, "ZH552", "", 1000, 0, 0, 0, 0, 0, 0, 150, 0, 't'}},
      {"DF", {fp::NL_DF, 2000}, {fp::FR_DF, "ZH552", "", 2000, 0, 0, 0, 0, 0, 0, 150, 0, 't'}},
      {"FM", {fp::NL_FM, 0x8000 | 3590, 20}, {fp::FR_FM, "AMIKI", "", 10, 0, 0, 0, 0, 0, 0, 150, 0, 'f'}},
      // Holds name the fix the leg before ends on.
      {"HA", {fp::NL_HA, 0x8000 | 2740, -20, 2, 5000},
       {fp::FR_HA, "SONGI", "", 2720, 0, 0, 0, 5000, 2, 0, 150, 0, 't'}},
      {"HF", {fp::NL_HF, 2740, 0, 1}, {fp::FR_HF, "SONGI", "", 2740, 0, 0, 0, 0, 1, 0, 150, 0, 't'}},
      {"HM", {fp::NL_HM, 2740, 0, 2}, {fp::FR_HM, "SONGI", "", 2740, 0, 0, 0, 0, 2, 0, 150, 0, 't'}},
      {"IF", {fp::NL_IF}, {fp::FR_IF, "ZH552", "", 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 't'}},
      {"PI", {fp::NL_PI, 1000, 0, 1}, {fp::FR_PI, "", "", 1000, 0, 0, 0, 0, 1, 0, 150, 0, 'f'}},
      {"RF", {fp::NL_RF, 1000, 0, 2}, {fp::FR_RF, "ZH552", "", 0xFFFF, 0, 0, 0, 0, 2, 0, 150, 0, 't'}},
      {"TF", {fp::NL_TF, 1234}, {fp::FR_TF, "ZH552", "", 1234, 0, 0, 0, 0, 0, 0, 150, 0, 't'}},
      // Heading legs keep the course as stored.
      {"VA", {fp::NL_VA, 0x8000 | 1000, 25, 0, 3000}, {fp::FR_VA, "", "", 1000, 0, 0, 0, 3000, 0, 0, 150, 0, '-'}},
      {"VM", {fp::NL_VM, 1000}, {fp::FR_VM, "", "", 1000, 0, 0, 0, 0, 0, 0, 150, 0, '-'}},
      {"CD", {fp::NL_CD, 1000, 0, 0, 0, 0x8000 | 55}, {fp::FR_CD, "KLO", "", 1000, 0, 0, 0, 0, 0, 1, 150, 55, '-'}},
      {"CI", {fp::NL_CI, 1000}, {fp::FR_CI, "", "", 1000, 0, 0, 0, 0, 0, 1, 150, 0, '-'}},
      {"CR", {fp::NL_CR, 1000}, {fp::FR_CR, "KLO", "", 1000, 1660, 0, 0, 0, 0, 1, 150, 0, '-'}},
      {"FA", {fp::NL_FA, 1000, 0, 0, 2500}, {fp::FR_FA, "AMIKI", "", 1000, 0, 0, 0, 2500, 0, 1, 150, 0, 'f'}},
      {"FC", {fp::NL_FC, 1000, 0, 0, 0, 70}, {fp::FR_FC, "AMIKI", "", 1000, 0, 0, 0, 0, 0, 1, 150, 70, 'f'}},
      {"FD", {fp::NL_FD, 1000, 0, 0, 0, 70}, {fp::FR_FD, "AMIKI", "KLO", 1000, 0, 0, 0, 0, 0, 1, 150, 70, 'f'}},
      {"VD", {fp::NL_VD, 1000, 0, 0, 0, 70}, {fp::FR_VD, "KLO", "", 1000, 0, 0, 0, 0, 0, 1, 150, 70, '-'}},
      {"VI", {fp::NL_VI, 1000}, {fp::FR_VI, "", "", 1000, 0, 0, 0, 0, 0, 1, 150, 0, '-'}},
      {"VR", {fp::NL_VR, 1000}, {fp::FR_VR, "KLO", "", 1000, 1660, 0, 0, 0, 0, 1, 150, 0, '-'}},
      // A leg back to the plan shows nothing.
      {"bk", {fp::NL_BK, 1000, 0, 1, 2000}, {0, "", "", 0xFFFF}},
      {"Ob", {fp::NL_OB, 1000}, {fp::FR_OBS, "ZH552", "", 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 't'}},
  };
  fp::NavPlan& P = act->nav();
  NavLeg& prev = P.leg[10];
  std::memset(prev.b, 0, sizeof prev.b);
  prev.setTo(before);
  prev.setType(fp::NL_TF);
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.name);
    NavLeg& l = P.leg[11];
    std::memset(l.b, 0, sizeof l.b);
    l.setTo(to);
    l.setFrom(from);
    db::WptRecPack(navaid, l.b + NavLeg::kProcData + fp::kPdNavaid);
    db::putU16(l.b + NavLeg::kProcData + fp::kPdRho, 111);
    db::putU16(l.b + NavLeg::kProcData + fp::kPdTheta, 1660);
    l.setType(c.leg.type);
    l.setCourse(c.leg.course);
    l.setMagVar(c.leg.magVar);
    l.setLegFlags(c.leg.flags);
    l.setU32(NavLeg::kAltitude, c.leg.alt);
    l.setHoldLength(c.leg.hold);
    l.setLegDst(c.leg.dst);
    l.setBasePhase(c.leg.basePhase);
    FpRow row;
    fp::FpRowClear(&row);
    fp::FpRowBuilder b = fp::FpRowBuilderOf(c.leg.type);
    ASSERT_NE(b, nullptr);
    b(&row, act, &l, 7);
    const RowWant& w = c.want;
    EXPECT_EQ(row.frmt, w.frmt);
    EXPECT_STREQ(row.fix1, w.fix1);
    EXPECT_STREQ(row.fix2, w.fix2);
    EXPECT_EQ(row.ang1, w.ang1);
    EXPECT_EQ(row.ang2, w.ang2);
    EXPECT_EQ(row.trueCrs, w.trueCrs);
    EXPECT_EQ(row.altdFL, w.altdFL);
    EXPECT_EQ(row.altd, w.altd);
    EXPECT_EQ(row.turn, w.turn);
    EXPECT_EQ(row.pilot, w.pilot);
    EXPECT_EQ(row.leng, w.leng);
    EXPECT_EQ(row.dist, w.dist);
    EXPECT_EQ(row.wptKey, w.key == 't' ? to.key : w.key == 'f' ? from.key : 0u);
    EXPECT_EQ(row.uiLeg, 0);  // plan-level fields are not the builders'
    EXPECT_EQ(row.prcdr, 0u);
  }
  EXPECT_EQ(fp::FpRowBuilderOf(fp::kNavLegTypes), nullptr);
}

TEST_F(FpRowsTest, CoursesToAVorAreTheLegsCourseAndTrueCoursesTurnMagneticAtTheLegStart) {
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), amiki = wpt("AMIKI", db::WPT_INTERSECTION);
  NavLeg& l = act->nav().leg[3];
  auto build = [&](uint32_t type, uint16_t course, uint32_t flags) {
    std::memset(l.b, 0, sizeof l.b);
    l.setTo(klo);
    l.setFrom(amiki);
    db::putU16(l.b + NavLeg::kProcData + fp::kPdTheta, 1234);
    l.setType(type);
    l.setCourse(course);
    l.setLegFlags(flags);
    FpRow row;
    fp::FpRowClear(&row);
    fp::FpRowBuilderOf(type)(&row, act, &l, 7);
    return row;
  };
  for (uint32_t type : {fp::NL_DF, fp::NL_TF}) {
    SCOPED_TRACE(fp::kNavLegTypeNames[type]);
    // To a VOR the leg's course is shown, not the theta its procedure data may hold (0 on a leg
    // the pilot entered, which showed every such leg as a course of 0).
    FpRow r = build(type, 777, 0);
    EXPECT_EQ(r.ang1, 777);
    EXPECT_EQ(r.trueCrs, 0u);
    // Shown true as stored when the leg says so.
    r = build(type, 0x8000 | 777, 0x10000);
    EXPECT_EQ(r.ang1, 777);
    EXPECT_EQ(r.trueCrs, 1u);
    // A true course goes through the variation there, in whole degrees rounded: about 3.4 degrees
    // east at Kloten in 2026, so 77.7 true (78) is 75 magnetic.
    r = build(type, 0x8000 | 777, 0);
    EXPECT_EQ(r.ang1, 750);
    EXPECT_EQ(r.trueCrs, 0u);
    // Where no variation is known the course stays true and says so (not a course of 0).
    db::MagModelReset();
    r = build(type, 0x8000 | 777, 0);
    EXPECT_EQ(r.ang1, 777);
    EXPECT_EQ(r.trueCrs, 1u);
    db::MagVarLoadModel(2026.0);
  }
}

TEST_F(FpRowsTest, DiscontinuityRowsTellAGapFromAWaypointNoLongerFound) {
  NavLeg& l = act->nav().leg[5];
  std::memset(l.b, 0, sizeof l.b);
  l.setType(fp::NL_DSC);
  fp::PlanRecord& r = *act->rec;
  struct {
    uint8_t kind;
    const char* ident;
    uint32_t frmt;
    const char* fix1;
  } cases[] = {{fp::UL_DISCO, "", fp::FR_DISC, ""},
               {fp::UL_WPT, "QQQ", fp::FR_INV, "QQQ"},
               {fp::UL_WPT, "ABCDEF", fp::FR_INV, "ABCDEF"}};
  for (const auto& c : cases) {
    r.leg[9].setKind(c.kind);
    r.leg[9].setIdent(c.ident);
    FpRow row;
    fp::FpRowClear(&row);
    fp::FpRowBuilderOf(fp::NL_DSC)(&row, act, &l, 9);
    EXPECT_EQ(row.frmt, c.frmt) << c.ident;
    EXPECT_STREQ(row.fix1, c.fix1);
    EXPECT_EQ(row.pilot, 0u);
    EXPECT_EQ(row.ang1, 0xFFFF);
  }
  r.leg[9].setKind(fp::UL_EMPTY);
}

TEST_F(FpRowsTest, ARowIsItsBytesInTheirPlaces) {
  FpRow row;
  fp::FpRowClear(&row);
  row.uiLeg = 7;
  row.frmt = fp::FR_TF;
  std::strcpy(row.fix3, "ZUE");
  row.ang1 = 0x1234;
  row.link = 1;
  row.direct = 0x0A0B0C0D;
  row.leng += 5;
  row.leng += 7;
  const auto* b = reinterpret_cast<const uint8_t*>(&row);
  EXPECT_EQ(sizeof row, 207u);
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(b[1], fp::FR_TF);
  EXPECT_EQ(std::memcmp(b + 89, "ZUE", 4), 0);
  EXPECT_EQ(b[135], 0x34);
  EXPECT_EQ(b[136], 0x12);
  EXPECT_EQ(b[137] | b[138], 0);  // Ang2 none
  EXPECT_EQ(b[159], 12);
  EXPECT_EQ(b[195], 1);
  EXPECT_EQ(std::memcmp(b + 203, "\x0D\x0C\x0B\x0A", 4), 0);
  EXPECT_EQ(row.direct, 0x0A0B0C0Du);
}

// ---------------------------------------------------------------- whole plans
TEST_F(FpRowsTest, APlanWithoutOriginHasNoRows) {
  std::vector<FpRow> out(4);
  uint8_t count = 9;
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count), fp::kNoLeg);
  EXPECT_EQ(count, 0);
  count = 9;
  EXPECT_EQ(fp::FpBuildRows(200, out.data(), &count), fp::kNoLeg);
  EXPECT_EQ(count, 0);
  // A library plan not in use.
  EXPECT_EQ(fp::FpBuildRows(fp::FP_LIB_FIRST + 3, out.data(), &count), fp::kNoLeg);
  EXPECT_EQ(count, 0);
}

TEST_F(FpRowsTest, PlanRowsNameTheirLegsAndFixesNotFoundShowAsSuch) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec lszb = wpt("LSZB", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), hoc = wpt("HOC", db::WPT_VOR);
  db::WptRec gone = hoc;
  std::memcpy(gone.ident, "QQQ  ", 5);
  gone.lat += 1000000;
  ASSERT_EQ(plan(lszh, {klo, gone, hoc}, &lsgg), fp::FP_EXPAND_CHANGED);
  fp::FpSetAlternate(fp::FP_ACT, &lszb);
  uint8_t active = 0;
  std::vector<FpRow> rs = rows(fp::FP_ACT, &active);
  EXPECT_EQ(texts(rs), (std::vector<std::string>{"head LSZH", "orgn LSZH", "wpt KLO", "inv QQQ", "wpt HOC",
                                                   "dest LSGG"}));
  EXPECT_EQ(active, fp::kNoLeg);
  EXPECT_EQ(rs[0].uiLeg, fp::kRowHeadLeg);
  EXPECT_STREQ(rs[0].fix2, "LSGG");
  EXPECT_STREQ(rs[0].fix3, "LSZB");
  EXPECT_EQ(rs[1].uiLeg, fp::UI_ORIGIN);
  EXPECT_EQ(rs[5].uiLeg, fp::UI_DEST);
  EXPECT_EQ(rs[2].wptKey, klo.key);
  EXPECT_EQ(rs[5].wptKey, lsgg.key);
  EXPECT_GT(rs[2].leng, 0u);
  for (const FpRow& r : rs) EXPECT_EQ(r.prcdr | r.airwy | r.direct | r.activ | r.link, 0u);
  // A waypoint may follow every leg but the destination.
  for (std::size_t i = 0; i < rs.size(); ++i) EXPECT_EQ(rs[i].insrt, i >= 1 && i <= 4 ? 1u : 0u) << i;

  // Origin and destination that the database no longer has.
  db::WptRec org = lszh, dst = lsgg;
  std::memcpy(org.ident, "QQQA", 4);
  std::memcpy(dst.ident, "QQQB", 4);
  ASSERT_EQ(plan(org, {klo}, &dst), fp::FP_EXPAND_CHANGED);
  EXPECT_EQ(texts(rows()), (std::vector<std::string>{"head QQQA", "iorg QQQA", "wpt KLO", "idst QQQB"}));

  // The revision given back is that of the list the rows come from, for the direct-to calls.
  std::vector<FpRow> all(fp::kFpMaxRows);
  uint8_t count = 0, rev = 0;
  fp::FpBuildRows(fp::FP_ACT, all.data(), &count, &rev);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(rev, act->nav().revision());
}

TEST_F(FpRowsTest, ProceduresGetHeadingRowsAndTheirLegsAreMarked) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "BELKA")), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);

  std::vector<FpRow> rs = rows();
  EXPECT_EQ(texts(rs), (std::vector<std::string>{
                           "head LSZH", "orgn LSZH", "dprt RW16", "CA ", "DF ZH560", "TF ALBIX", "TF ZUE",
                           "TF SAFFA", "TF NEGRA", "disc ", "appr ILS 05", "IF BELKA", "TF INE10", "TF KEMIT",
                           "TF INE04", "TF RW05", "CA ", "DF GVA"}));
  ASSERT_EQ(rs.size(), 18u);
  EXPECT_STREQ(rs[2].fix2, "ZUE3S.NEGRA");
  EXPECT_STREQ(rs[10].fix2, "BELKA");
  EXPECT_EQ(rs[2].uiLeg, fp::UI_DEPART);
  EXPECT_EQ(rs[10].uiLeg, fp::UI_APPROACH);
  EXPECT_EQ(rs[3].altd, 2500u);  // course to an altitude
  // Approach fix marks.
  EXPECT_EQ(rs[11].aprch, fp::kRowFixIaf);
  EXPECT_EQ(rs[13].aprch, fp::kRowFixFaf);
  EXPECT_EQ(rs[15].aprch, fp::kRowFixMap);
  EXPECT_EQ(rs[12].aprch, 0u);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    SCOPED_TRACE(i);
    const bool inProc = (i >= 3 && i <= 8) || i >= 11;
    EXPECT_EQ(rs[i].prcdr, inProc ? 1u : 0u);
    EXPECT_EQ(fp::FpRowIsApprLeg(fp::FP_ACT, rs[i]), i >= 11);
    // A waypoint may follow the departure (its heading or its last leg), not the origin it
    // starts from, not inside it, not in or after the approach.
    EXPECT_EQ(rs[i].insrt, i == 2 || i == 8 ? 1u : 0u);
  }

  // Deleting the heading row's UI leg removes the whole departure.
  fp::DeleteFromFp(fp::FP_ACT, rs[2].uiLeg);
  rs = rows();
  ASSERT_EQ(rs.size(), 18u - 7u);
  EXPECT_EQ(texts(rs)[2], "disc ");
  EXPECT_EQ(texts(rs)[3], "appr ILS 05");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rs[i].prcdr, 0u);
}

TEST_F(FpRowsTest, FoldedProceduresShowOneHeadingRowWithTheirLegsTotals) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "BELKA")), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  std::vector<FpRow> rs = rows();
  ASSERT_EQ(texts(rs)[12], "TF INE10");
  const uint8_t ine10 = rs[12].uiLeg;
  ASSERT_EQ(fp::FpActivateLeg(ine10, 0, act->nav().revision()), ine10);
  publish(120.0f);
  rs = rows();  // every leg: rows 10 .. 17 the approach

  std::vector<FpRow> out(fp::kFpMaxRows);
  uint8_t count = 0;
  const uint8_t active = fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, fp::kNoLeg, 0);
  const std::vector<FpRow> folded(out.begin(), out.begin() + count);
  EXPECT_EQ(texts(folded), (std::vector<std::string>{"head LSZH", "orgn LSZH", "dprt RW16", "disc ", "appr ILS 05"}));
  // The approach's heading stands for its legs: their length and time, and the distance and time
  // to go at its last leg; it holds the active leg.
  uint32_t leng = 0, ete = 0;
  for (std::size_t i = 11; i < rs.size(); ++i) {
    leng += rs[i].leng;
    ete += rs[i].ete;
  }
  ASSERT_GT(ete, 0u);
  const FpRow& appr = folded[4];
  EXPECT_EQ(appr.leng, leng);
  EXPECT_EQ(appr.ete, ete);
  EXPECT_EQ(appr.cumltv, rs.back().cumltv);
  EXPECT_EQ(appr.total, rs.back().total);
  EXPECT_EQ(appr.activ, 1u);
  EXPECT_EQ(active, 4);
  // Listed in full the heading carries the same totals but the leg itself is the active row.
  EXPECT_EQ(rs[10].ete, ete);
  EXPECT_EQ(rs[10].activ, 0u);
  EXPECT_EQ(rs[12].activ, 1u);
  // A leg folded into its heading is found at the heading's row.
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, rs[5].uiLeg, 0), 2);
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, ine10, 0), 4);
}

TEST_F(FpRowsTest, TheActiveRowCarriesDistancesAndTimesFromThePresentPosition) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), hoc = wpt("HOC", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo, hoc}, &lsgg), fp::FP_EXPAND_OK);
  const uint8_t kloLeg = act->rec->next[fp::UI_ORIGIN];
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, act->nav().revision()), kloLeg);
  publish(120.0f);
  uint8_t active = 0;
  std::vector<FpRow> rs = rows(fp::FP_ACT, &active);
  ASSERT_EQ(rs.size(), 5u);
  ASSERT_EQ(active, 2);
  EXPECT_EQ(rs[2].uiLeg, kloLeg);
  EXPECT_EQ(rs[2].activ, 1u);
  // Before the active leg: nothing to go.
  EXPECT_EQ(rs[1].cumltv, 0u);
  EXPECT_EQ(rs[1].ete, 0u);
  // Without guidance the active leg counts whole; times at 120 kt: 0.01 nm takes 0.3 s.
  auto secs = [](uint32_t hundredths) { return static_cast<uint32_t>(hundredths * 36.0f / 120.0f + 0.5f); };
  EXPECT_EQ(rs[2].cumltv, rs[2].leng);
  EXPECT_EQ(rs[2].ete, secs(rs[2].leng));
  EXPECT_EQ(rs[3].cumltv, rs[2].leng + rs[3].leng);
  EXPECT_EQ(rs[4].cumltv, rs[2].leng + rs[3].leng + rs[4].leng);
  EXPECT_EQ(rs[4].ete, secs(rs[4].leng));
  EXPECT_EQ(rs[4].total, rs[2].ete + rs[3].ete + rs[4].ete);

  // Guidance computed for this list gives the active leg's distance and time to go.
  publish(120.0f, 10.0f, 300, act->nav().revision());
  rs = rows();
  EXPECT_EQ(rs[2].cumltv, 1000u);
  EXPECT_EQ(rs[2].ete, 300u);
  EXPECT_EQ(rs[3].cumltv, 1000u + rs[3].leng);
  EXPECT_EQ(rs[3].total, 300u + secs(rs[3].leng));
  // ... but not guidance computed for another list.
  publish(120.0f, 10.0f, 300, static_cast<uint8_t>(act->nav().revision() + 1));
  EXPECT_EQ(rows()[2].cumltv, rs[2].leng);
  // Standing still: distances, no times.
  publish(0.0f);
  rs = rows();
  EXPECT_EQ(rs[3].cumltv, rs[2].leng + rs[3].leng);
  EXPECT_EQ(rs[3].ete, 0u);
  EXPECT_EQ(rs[3].total, 0u);
}

TEST_F(FpRowsTest, TheDirectToRowFollowsItsTargetAndCarriesTheTargetsLeg) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), hoc = wpt("HOC", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo, hoc}, &lsgg), fp::FP_EXPAND_OK);
  const uint8_t hocLeg = act->rec->next[act->rec->next[fp::UI_ORIGIN]];
  ASSERT_EQ(fp::FpDirectToLeg(hocLeg, 0, act->nav().revision()), fp::UI_DIRECT);
  uint8_t active = 0;
  std::vector<FpRow> rs = rows(fp::FP_ACT, &active);
  EXPECT_EQ(texts(rs), (std::vector<std::string>{"head LSZH", "orgn LSZH", "wpt KLO", "wpt HOC", "DF HOC",
                                                   "dest LSGG"}));
  ASSERT_EQ(rs.size(), 6u);
  EXPECT_EQ(active, 4);
  EXPECT_EQ(rs[4].uiLeg, hocLeg);
  EXPECT_EQ(rs[4].direct, 1u);
  EXPECT_EQ(rs[4].activ, 1u);
  EXPECT_EQ(rs[3].direct, 0u);
  EXPECT_EQ(rs[3].activ, 0u);
  EXPECT_EQ(rs[4].wptKey, hoc.key);
  EXPECT_EQ(rs[4].insrt, 0u);
  // The row to select: the active leg's, the direct-to's (UI leg 5), or the plan leg's own.
  std::vector<FpRow> out(fp::kFpMaxRows);
  uint8_t count = 0;
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, fp::kNoLeg), 4);
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, fp::UI_DIRECT), 4);
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, hocLeg), 3);
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, fp::UI_HOLD), fp::kNoLeg);
}

}  // namespace

namespace {

TEST_F(FpRowsTest, AirwaysGetAHeadingRowAndTheirFixesAreMarked) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec tra = wpt("TRA", db::WPT_VOR), zue = wpt("ZUE", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {tra}, &lsgg), fp::FP_EXPAND_OK);
  fp::FpAirwayRequest q;
  std::strcpy(q.name, "G60");
  q.entry = tra.key;
  q.exit = zue.key;
  ASSERT_EQ(fp::FpLoadAirwayLegs(nullptr, q), 1);
  ASSERT_NE(fp::InsertAirway(fp::FP_ACT, act->rec->next[fp::UI_ORIGIN]), fp::kNoLeg);
  std::vector<FpRow> out(fp::kFpMaxRows);
  uint8_t count = 0, rev = 0;
  fp::FpBuildRows(fp::FP_ACT, out.data(), &count, &rev);
  const std::vector<FpRow> rs(out.begin(), out.begin() + count);
  std::size_t h = 0;
  while (h < rs.size() && rs[h].frmt != fp::FR_ARWY) ++h;
  ASSERT_LT(h + 2, rs.size());
  EXPECT_STREQ(rs[h].fix1, "G60");
  EXPECT_STREQ(rs[h].fix2, "ZUE");
  EXPECT_STREQ(rs[h].fix3, "ZUE");  // the exit, where the airway's row shows it
  EXPECT_EQ(rs[h].airwy, 0u);
  EXPECT_EQ(rs[h].insrt, 1u);
  // The entry fix repeats the plan's TRA and is flown as that leg: its row follows the heading,
  // bracketed (Link), with no length of its own; the exit ends the airway.
  std::size_t exit = h + 1;
  while (exit < rs.size() && rs[exit].airwy) ++exit;
  --exit;
  const FpRow& before = rs[h - 1];
  const FpRow& entry = rs[h + 1];
  EXPECT_EQ(texts(rs)[h - 1], "wpt TRA");
  EXPECT_EQ(texts(rs)[h + 1], "wpt TRA");
  EXPECT_EQ(texts(rs)[exit], "wpt ZUE");
  EXPECT_EQ(before.link, 0u);
  EXPECT_EQ(before.airwy, 0u);
  EXPECT_EQ(entry.link, 1u);
  EXPECT_EQ(entry.airwy, 1u);
  EXPECT_EQ(entry.leng, 0u);
  EXPECT_EQ(entry.prcdr, 0u);
  for (std::size_t i = h + 1; i <= exit; ++i) {
    EXPECT_EQ(rs[i].link, i == h + 1 ? 1u : 0u) << i;
    EXPECT_EQ(rs[i].insrt, i == exit ? 1u : 0u) << i;
  }
  // The heading row carries the airway's length.
  uint32_t length = 0;
  for (std::size_t i = h + 1; i <= exit; ++i) length += rs[i].leng;
  EXPECT_GT(length, 0u);
  EXPECT_EQ(rs[h].leng, length);
  // The page finds the bracketed row again by its UI leg and Link.
  EXPECT_EQ(fp::FpBuildRows(fp::FP_ACT, out.data(), &count, nullptr, entry.uiLeg, 1, 1, 1, 1), h + 1);

  // Handed back as leg and by-owner flag, the bracketed row is flown as the plan's TRA; by its own
  // number alone it is no leg the list flies.
  EXPECT_EQ(fp::FpCanDirectLeg(entry.uiLeg, 0, rev), 0u);
  EXPECT_EQ(fp::FpActivateLeg(entry.uiLeg, 0, rev), -1);
  EXPECT_EQ(fp::FpCanDirectLeg(entry.uiLeg, entry.link, rev), 1u);
  ASSERT_EQ(fp::FpActivateLeg(entry.uiLeg, entry.link, rev), before.uiLeg);
  EXPECT_EQ(act->rec->activeLeg(), before.uiLeg);
  EXPECT_EQ(texts(rows())[h - 1], "wpt TRA");
  EXPECT_EQ(rows()[h - 1].activ, 1u);
  fp::FpBuildRows(fp::FP_ACT, out.data(), &count, &rev);
  ASSERT_EQ(fp::FpDirectToLeg(entry.uiLeg, entry.link, rev), fp::UI_DIRECT);
  EXPECT_EQ(act->rec->next[fp::UI_DIRECT], before.uiLeg);
  EXPECT_EQ(act->navLeg(fp::UI_DIRECT).to().key, tra.key);
}

}  // namespace
