// Procedure legs read into navigation legs: the sample database's approaches and hand-built chains
// for the coding of each field, the flags, and damaged or oversized chains.
#include "flightplan/fp_proc_legs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/proc_legs.h"
#include "database/proc_test_support.h"
#include "database/procs.h"
#include "runtime/port/hw.h"

namespace {

using namespace proctest;
using fp::NavLeg;

std::string toIdent(const NavLeg& l) {
  std::string s(l.to().ident);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
uint32_t altitude(const NavLeg& l) { return l.u32(NavLeg::kAltitude); }
const uint8_t* procData(const NavLeg& l) { return l.b + NavLeg::kProcData; }

// ================================================================ leg codes

TEST(ProcLegType, CodesTypesClassesAndFixSide) {
  struct Case {
    uint8_t code;
    uint32_t type;
    uint8_t cls;
    bool from;
  };
  const Case cases[] = {
      {1, fp::NL_AF, 4, false}, {2, fp::NL_CA, 1, false},  {4, fp::NL_CF, 3, false}, {7, fp::NL_DF, 0, false},
      {8, fp::NL_FA, 2, true},  {11, fp::NL_FM, 2, true},  {12, fp::NL_HF, 5, false}, {13, fp::NL_HA, 5, false},
      {14, fp::NL_HM, 5, false}, {15, fp::NL_IF, 0, false}, {16, fp::NL_PI, 2, true}, {17, fp::NL_RF, 3, false},
      {18, fp::NL_TF, 0, false}, {23, fp::NL_VR, 1, false}, {0, fp::NL_AF, 4, false}, {31, fp::NL_AF, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    uint8_t cls = 99;
    bool from = !c.from;
    EXPECT_EQ(fp::ProcLegTypeOf(c.code, &cls, &from), c.type);
    EXPECT_EQ(cls, c.cls);
    EXPECT_EQ(from, c.from);
  }
}

// ================================================================ the sample database

class ProcLegsSample : public ProcSample {
 protected:
  std::unique_ptr<fp::NavPlan> plan = std::make_unique<fp::NavPlan>();
};

TEST_F(ProcLegsSample, IlsFinalWithItsFlagsAltitudesAndRunwayPoint) {
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ILS, 0, nullptr, nullptr), 1);
  const db::DbKey final = db::ProcEntry(db::PL_APPR, 0).partKey1;
  ASSERT_EQ(fp::GetProcLegs(lszh, final, 0, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 7);

  struct Row {
    uint32_t type;
    const char* to;
    uint32_t altitude;
    uint32_t flags;  // the flags checked (FAF, MAP, hold fix, turn, last)
  };
  const uint32_t checked = fp::PLF_FAF | fp::PLF_MAP | fp::PLF_HOLD_FIX | fp::PLF_TURN_LEFT | fp::PLF_TURN_RIGHT |
                           fp::PLF_LAST | fp::PLF_ALTITUDE;
  const Row rows[] = {
      {fp::NL_IF, "KLO12", 6000, fp::PLF_ALTITUDE},
      {fp::NL_TF, "KLO08", 4500, fp::PLF_ALTITUDE | fp::PLF_FAF},
      {fp::NL_TF, "KLO04", 3000, fp::PLF_ALTITUDE},
      {fp::NL_TF, "RW14", 1460, fp::PLF_ALTITUDE | fp::PLF_MAP},
      {fp::NL_CA, "", 2000, fp::PLF_ALTITUDE},
      {fp::NL_DF, "ZUE", 5000, fp::PLF_ALTITUDE},
      {fp::NL_HM, "ZUE", 0, fp::PLF_TURN_RIGHT | fp::PLF_HOLD_FIX | fp::PLF_LAST},  // after the FAF
  };
  const int16_t airportVar = db::GetLfacMagVar(lszh);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const NavLeg& l = plan->leg[i];
    EXPECT_EQ(l.type(), rows[i].type);
    EXPECT_EQ(toIdent(l), rows[i].to);
    EXPECT_EQ(altitude(l), rows[i].altitude);
    EXPECT_EQ(l.srcFlags() & checked, rows[i].flags);
  }
  // The runway end as a waypoint: no key, at the threshold of 14.
  const db::WptRec rw = plan->leg[3].to();
  EXPECT_EQ(rw.key, 0u);
  EXPECT_NEAR(semisToDeg(rw.lat), 47.48308, 1e-4);
  EXPECT_NEAR(semisToDeg(rw.lon), 8.53473, 1e-4);
  // The localizer of 14 (108.30 MHz, code 6) gives its own variation on the legs that name it.
  EXPECT_EQ(plan->leg[1].b[NavLeg::kNavaid2], 6);
  EXPECT_EQ(plan->leg[0].b[NavLeg::kNavaid2], 0);
  EXPECT_EQ(plan->leg[0].magVar(), airportVar);
  EXPECT_NEAR(plan->leg[1].magVar(), airportVar, 5);
  // Courses in tenths (magnetic), a hold of one minute.
  EXPECT_EQ(plan->leg[4].course(), 1370);
  EXPECT_EQ(plan->leg[6].course(), 2740);
  EXPECT_EQ(plan->leg[6].holdLength(), fp::kHoldIsTime | 10);
  EXPECT_EQ(plan->leg[6].legValue(), 0u);
}

TEST_F(ProcLegsSample, TransitionThenFinalAppendedWithNavaidData) {
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_VOR, 0, nullptr, nullptr), 1);
  const db::ApprRecCopy* rec = db::ProcApprRec(0);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->transCount, 1);
  plan->setLength(42);  // written from leg 0 when not appending
  ASSERT_EQ(fp::GetProcLegs(lszh, rec->transKey[0], 0, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 1);
  ASSERT_EQ(fp::GetProcLegs(lszh, rec->finalKey(), 1, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 6);

  // IF ZH526 iaf alt 6000 navaid KLO rho 11.1 theta 166.
  const NavLeg& t = plan->leg[0];
  EXPECT_EQ(toIdent(t), "ZH526");
  EXPECT_TRUE(t.srcFlags() & fp::PLF_IAF);
  EXPECT_TRUE(t.srcFlags() & fp::PLF_RECNAV);
  EXPECT_EQ(db::getU16(procData(t) + fp::kPdRho), 111);
  EXPECT_EQ(db::getU16(procData(t) + fp::kPdTheta), 1660);
  const db::WptRec navaid = db::WptRecUnpack(procData(t) + fp::kPdNavaid);
  EXPECT_STREQ(navaid.ident, "KLO   ");
  EXPECT_EQ(t.b[NavLeg::kNavaid1], 137);  // 114.85 MHz
  // CF KLO course 346 dist 11.1 faf: a distance in hundredths, as hold length and leg value.
  const NavLeg& cf = plan->leg[2];
  EXPECT_EQ(cf.type(), fp::NL_CF);
  EXPECT_EQ(toIdent(cf), "KLO");
  EXPECT_EQ(cf.course(), 3460);
  EXPECT_EQ(cf.holdLength(), 1110);
  EXPECT_EQ(cf.legValue(), 1110u);
  EXPECT_TRUE(cf.srcFlags() & fp::PLF_FAF);
}

// The arc and turn legs of the sample: the DME arc round Linz's VOR, the radius-to-fix turn at
// Speyer round FM053 and the procedure turn at Strasbourg's NDB. Positions as in the open data's
// nav.dat and fix.dat (the database keeps them to 2.1e-5 degrees).
TEST_F(ProcLegsSample, ArcRadiusToFixAndProcedureTurnLegs) {
  auto expectAt = [](const db::WptRec& w, const char* ident, double lat, double lon) {
    std::string id(w.ident);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    EXPECT_EQ(id, ident);
    EXPECT_NEAR(semisToDeg(w.lat), lat, 3e-5) << ident;
    EXPECT_NEAR(semisToDeg(w.lon), lon, 3e-5) << ident;
  };
  // LOWL VOR 09: the transition LNZ10, IF then AF LNZ10 - HAMAG, 10.0 nm, turning left.
  const db::DbKey lowl = airportKey("LOWL");
  ASSERT_NE(lowl, 0u);
  ASSERT_EQ(db::ProcGetApprs(lowl, db::APPR_VOR, 0, nullptr, nullptr), 1);
  const db::ApprRecCopy* rec = db::ProcApprRec(0);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->transCount, 1);
  ASSERT_EQ(fp::GetProcLegs(lowl, rec->transKey[0], 0, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 2);
  const NavLeg& af = plan->leg[1];
  EXPECT_EQ(af.type(), fp::NL_AF);
  EXPECT_EQ(toIdent(af), "HAMAG");
  EXPECT_EQ(af.srcFlags() & (fp::PLF_TURN_LEFT | fp::PLF_TURN_RIGHT | fp::PLF_RECNAV),
            fp::PLF_TURN_LEFT | fp::PLF_RECNAV);
  EXPECT_EQ(fp::ProcLegRho(af), 100);
  EXPECT_EQ(fp::ProcLegTheta(af), 2630);
  expectAt(fp::ProcLegNavaid(af), "LNZ", 48.229711, 14.103156);
  expectAt(af.to(), "HAMAG", 48.220083, 13.854144);

  // EDRY RNAV 17: IF FM045, RF to FM050 round the centre fix FM053, turning right, the FAF.
  const db::DbKey edry = airportKey("EDRY");
  ASSERT_NE(edry, 0u);
  ASSERT_EQ(db::ProcGetApprs(edry, db::APPR_ALL, 0, nullptr, nullptr), 1);
  rec = db::ProcApprRec(0);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(fp::GetProcLegs(edry, rec->finalKey(), 0, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 5);
  const NavLeg& rf = plan->leg[1];
  EXPECT_EQ(rf.type(), fp::NL_RF);
  EXPECT_EQ(rf.srcFlags() & (fp::PLF_TURN_LEFT | fp::PLF_TURN_RIGHT | fp::PLF_FIX2 | fp::PLF_FAF | fp::PLF_RECNAV),
            fp::PLF_TURN_RIGHT | fp::PLF_FIX2 | fp::PLF_FAF);
  expectAt(rf.to(), "FM050", 49.456717, 8.389094);
  expectAt(db::WptRecUnpack(procData(rf) + fp::kPdFix2), "FM053", 49.447944, 8.326422);
  EXPECT_EQ(plan->leg[2].type(), fp::NL_TF);
  EXPECT_EQ(toIdent(plan->leg[2]), "RW17");
  // A leg without a centre fix has an empty centre record.
  EXPECT_EQ(plan->leg[2].srcFlags() & fp::PLF_FIX2, 0u);

  // LFST NDB 23: IF SE, PI at SE (its fix is the from fix) outbound on 003 with the 180-degree
  // turn to the right within 10.0 nm, CF SE on 227 from 5.0 nm out.
  const db::DbKey lfst = airportKey("LFST");
  ASSERT_NE(lfst, 0u);
  ASSERT_EQ(db::ProcGetApprs(lfst, db::APPR_NDB, 0, nullptr, nullptr), 1);
  rec = db::ProcApprRec(0);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(fp::GetProcLegs(lfst, rec->finalKey(), 0, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 6);
  const NavLeg& pi = plan->leg[1];
  EXPECT_EQ(pi.type(), fp::NL_PI);
  expectAt(pi.from(), "SE", 48.58829, 7.714723);
  EXPECT_EQ(pi.course(), 30);
  EXPECT_EQ(pi.holdLength(), 1000);
  EXPECT_EQ(pi.srcFlags() & (fp::PLF_TURN_LEFT | fp::PLF_TURN_RIGHT), fp::PLF_TURN_RIGHT);
  const NavLeg& cf = plan->leg[2];
  EXPECT_EQ(cf.type(), fp::NL_CF);
  EXPECT_EQ(toIdent(cf), "SE");
  EXPECT_EQ(cf.course(), 2270);
  EXPECT_EQ(cf.legValue(), 500u);
  EXPECT_TRUE(cf.srcFlags() & fp::PLF_FAF);
}

TEST_F(ProcLegsSample, EveryPartOfTheSampleProceduresReadsToItsEnd) {
  for (db::DbKey apt : {lszh, lsgg, eddm, airportKey("LOWL"), airportKey("EDRY"), airportKey("LFST")}) {
    ASSERT_NE(apt, 0u);
    for (uint8_t filter = 0; filter < db::APPR_NONE; ++filter) {
      const uint8_t n = db::ProcGetApprs(apt, filter, 0, nullptr, nullptr);
      for (uint8_t i = 0; i < n; ++i) {
        const db::ApprRecCopy* rec = db::ProcApprRec(i);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(fp::GetProcLegs(apt, rec->finalKey(), 0, plan.get()), fp::PLR_OK);
        for (uint8_t t = 0; t < rec->transCount; ++t)
          EXPECT_EQ(fp::GetProcLegs(apt, rec->transKey[t], 0, plan.get()), fp::PLR_OK);
      }
    }
  }
}

// ================================================================ hand-built chains

class ProcLegsImage : public ::testing::Test {
 protected:
  ProcImage im;
  std::unique_ptr<fp::NavPlan> plan = std::make_unique<fp::NavPlan>();
  uint32_t fixA = 0, fixB = 0, apt = 0;
  void SetUp() override {
    fixA = im.fix("ALPHA");
    fixB = im.fix("BRAVO");
  }
  uint32_t chain(std::initializer_list<LegBytes> legs) {
    Bytes b;
    for (const LegBytes& l : legs) b.insert(b.end(), l.b.begin(), l.b.end());
    return im.img.add(b);
  }
};

TEST_F(ProcLegsImage, FieldCodingAndFlags) {
  // Leg 0: FA from ALPHA, true course 90 (181), hold-fix flag before any FAF (dropped), turn left,
  //        altitude -950 ft (stored 100), a second fix, values 14/15/16/20, second altitude FL120.
  // Leg 1: TF BRAVO, FAF, magnetic course 123.4, hold 4.5 nm.
  // Leg 2: HF BRAVO, hold-fix flag after the FAF (kept), a hold of 15 (time), last.
  const uint32_t part = chain({
      LegBytes(8, 0x01 | 0x10, 0x01 | 0x02 | 0x10 | 0x20, 0x02 | 0x04, 0x0100 | 0x0200 | 0x1000)
          .u32(fixA).u16(100).u16(181).u32(fixB).u16(300).u16(0x1234).u8(0x56).u8(0x78).u16(241),
      LegBytes(18, 0x80, 0, 0, 0x0100 | 0x0800 | 0x1000).u32(fixB).u16(45 << 1).u16(1234 << 1),
      LegBytes(12, 0x10 | 0x02, 0x04, 0, 0x0100 | 0x0800).u32(fixB).u16(15 << 1 | 1),
      LegBytes(18, 0, 0x04, 0, 0x0100).u32(fixA),  // never read: the part ended
  });
  apt = im.airport("TEST", {}, static_cast<uint16_t>(2 << 4 | 25 << 6));  // variation 2.5 (sign code 2)
  im.load();
  ASSERT_EQ(fp::GetProcLegs(apt, part, 0, plan.get()), fp::PLR_OK);
  ASSERT_EQ(plan->length(), 3);

  const NavLeg& a = plan->leg[0];
  EXPECT_EQ(a.type(), fp::NL_FA);
  EXPECT_STREQ(a.from().ident, "ALPHA ");  // FA's fix is its from fix
  EXPECT_EQ(a.to().key, 0u);
  EXPECT_EQ(altitude(a), 0u);  // below 0 ft: 0, not the flight-level bit
  EXPECT_EQ(a.u32(NavLeg::kAltitude2), db::kAltFlightLevel | 120);
  EXPECT_EQ(a.course(), fp::kCourseTrue | 900);
  EXPECT_EQ(a.magVar(), 0);
  EXPECT_EQ(a.srcFlags(), fp::PLF_TURN_LEFT | fp::PLF_ALTITUDE | fp::PLF_TRUE_COURSE | fp::PLF_FIX2 |
                              fp::PLF_VALUE14 | fp::PLF_VALUE15 | fp::PLF_VALUE16 | fp::PLF_VALUE20 |
                              fp::PLF_ALTITUDE2);
  EXPECT_STREQ(db::WptRecUnpack(procData(a) + fp::kPdFix2).ident, "BRAVO ");
  EXPECT_EQ(db::getU16(procData(a) + fp::kPdValue14), 300);
  EXPECT_EQ(db::getU16(procData(a) + fp::kPdValue15), 0x1234);
  EXPECT_EQ(procData(a)[fp::kPdValue16], 0x56);
  EXPECT_EQ(procData(a)[fp::kPdValue20], 0x78);

  const NavLeg& b = plan->leg[1];
  EXPECT_STREQ(b.to().ident, "BRAVO ");
  EXPECT_EQ(b.course(), 1234);
  EXPECT_EQ(b.magVar(), -25);  // the airport's variation
  EXPECT_EQ(b.holdLength(), 450);
  EXPECT_EQ(b.legValue(), 450u);
  EXPECT_EQ(b.srcFlags() & fp::PLF_FAF, fp::PLF_FAF);

  const NavLeg& c = plan->leg[2];
  EXPECT_EQ(c.type(), fp::NL_HF);
  EXPECT_EQ(c.holdLength(), fp::kHoldIsTime | 15);
  EXPECT_EQ(c.srcFlags(), fp::PLF_TURN_RIGHT | fp::PLF_HOLD_FIX | fp::PLF_LAST);
}

TEST_F(ProcLegsImage, ChainEndsAndBounds) {
  // One leg that is already the last.
  const uint32_t single = chain({LegBytes(15, 0, 0x04, 0, 0x0100).u32(fixA)});
  // 200 legs: more than the list holds.
  Bytes longChain;
  for (int i = 0; i < 200; ++i) {
    LegBytes l(18, 0, i == 199 ? 0x04 : 0, 0, 0x0100);
    l.u32(fixA);
    longChain.insert(longChain.end(), l.b.begin(), l.b.end());
  }
  const uint32_t longKey = im.img.add(longChain);
  apt = im.airport("TEST", {});
  // A chain without a last leg whose third leg announces more fields than the image still holds
  // (only the directory's 9 bytes follow it).
  const uint32_t endless = chain({LegBytes(18, 0, 0, 0, 0x0100).u32(fixA), LegBytes(18, 0, 0, 0, 0x0100).u32(fixB),
                                  LegBytes(18, 0x08, 0xFB, 0x07, 0x7F00)});
  im.load();

  ASSERT_EQ(fp::GetProcLegs(apt, single, 0, plan.get()), fp::PLR_OK);
  EXPECT_EQ(plan->length(), 1);
  ASSERT_EQ(fp::GetProcLegs(apt, single, 1, plan.get()), fp::PLR_OK);
  EXPECT_EQ(plan->length(), 2);

  EXPECT_EQ(fp::GetProcLegs(apt, longKey, 0, plan.get()), fp::PLR_FULL);
  EXPECT_EQ(plan->length(), fp::kNavLegs);
  plan->setLength(158);
  EXPECT_EQ(fp::GetProcLegs(apt, single, 1, plan.get()), fp::PLR_OK);
  EXPECT_EQ(plan->length(), 159);
  EXPECT_EQ(fp::GetProcLegs(apt, longKey, 1, plan.get()), fp::PLR_FULL);
  EXPECT_EQ(plan->length(), fp::kNavLegs);
  plan->setLength(200);  // a length past the list: nothing is written
  EXPECT_EQ(fp::GetProcLegs(apt, single, 1, plan.get()), fp::PLR_FULL);

  const int traces = rt::dbgTraceCount();
  EXPECT_EQ(fp::GetProcLegs(apt, endless, 0, plan.get()), fp::PLR_DAMAGED);
  EXPECT_EQ(plan->length(), 2);  // the legs read before the image ended stay
  EXPECT_STREQ(plan->leg[1].to().ident, "BRAVO ");
  EXPECT_GT(rt::dbgTraceCount(), traces);
  EXPECT_EQ(fp::GetProcLegs(apt, 0xEFFFFFF0u, 0, plan.get()), fp::PLR_DAMAGED);
  EXPECT_EQ(plan->length(), 0);

  plan->setLength(7);
  EXPECT_EQ(fp::GetProcLegs(apt, 0, 1, plan.get()), fp::PLR_NO_KEY);
  EXPECT_STREQ(rt::lastTraceText(), "GetProcLegs key is zero.");
  EXPECT_EQ(plan->length(), 7);
}

}  // namespace
