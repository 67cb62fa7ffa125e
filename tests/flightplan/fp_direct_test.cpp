// The direct-to family on the Active plan: direct-to, course and hold legs to a plan leg or to
// any waypoint, the revision guard, the leg to resume after an off-plan direct-to, the hold at
// the direct-to fix, vectors to final, and the mirror into the Modified plan.
#include <algorithm>
#include <cstdlib>

#include "flightplan/fp_proc_legs.h"
#include "flightplan/fp_rows.h"
#include "fp_ops_fixture.h"

namespace fptest {
namespace {

using fp::kNoLeg;
using fp::UI_DIRECT;
using fp::UI_HOLD;

class FpDirectTest : public FpOpsTest {
 protected:
  const PlanRecord& rec() { return *act->rec; }
  bool holdOnDirect() { return rec().leg[UI_HOLD].kind() == fp::UL_HOLD && rec().prev[UI_HOLD] == UI_DIRECT; }

  // LSZH KLO, then an approach KLO HOC to LSGG. The approach starts at the fix the plan already
  // flies, so the list flies its first leg as the en-route KLO leg. Returns the approach's legs.
  std::pair<uint8_t, uint8_t> approachFromKlo() {
    lookUpFixes();
    plan(lszh, {klo}, lsgg);
    kloLeg = ui("KLO");
    PlanRecord& r = *act->rec;
    const uint8_t a = fp::FpPopFreeLeg(act), b = fp::FpPopFreeLeg(act);
    fp::UiLeg& h = r.leg[fp::UI_APPROACH];
    h.setKind(fp::UL_APRCH);
    h.setFirst(a);
    h.setLast(b);
    fp::FpLinkAfter(act, kloLeg, fp::UI_APPROACH);
    for (uint8_t m : {a, b}) {
      r.leg[m].setKind(fp::UL_PRLEG);
      r.owner[m] = fp::UI_APPROACH;
    }
    r.prev[a] = r.next[b] = kNoLeg;
    r.next[a] = b;
    r.prev[b] = a;
    fp::BuildNavFp(act);
    for (auto [m, fix] : {std::pair{a, klo}, std::pair{b, hoc}}) {
      fp::NavLeg& l = act->navLeg(m);
      std::memset(l.b, 0, sizeof l.b);
      l.setTo(fix);
      l.setType(fp::NL_TF);
      l.setBasePhase(fp::PH_APR);
    }
    fp::BuildNavFp(act);
    signals();
    return {a, b};
  }

  // LSZH KLO LSGG with an approach after KLO of the given legs (fix and nav leg type), each a
  // procedure leg built by hand. Returns the approach's legs.
  std::vector<uint8_t> procedurePlan(const std::vector<std::pair<db::WptRec, uint32_t>>& appr) {
    plan(lszh, {klo}, lsgg);
    kloLeg = ui("KLO");
    PlanRecord& r = *act->rec;
    std::vector<uint8_t> m;
    for (std::size_t i = 0; i < appr.size(); ++i) m.push_back(fp::FpPopFreeLeg(act));
    fp::UiLeg& h = r.leg[fp::UI_APPROACH];
    h.setKind(fp::UL_APRCH);
    h.setFirst(m.front());
    h.setLast(m.back());
    fp::FpLinkAfter(act, kloLeg, fp::UI_APPROACH);
    for (std::size_t i = 0; i < m.size(); ++i) {
      r.leg[m[i]].setKind(fp::UL_PRLEG);
      r.owner[m[i]] = fp::UI_APPROACH;
      r.prev[m[i]] = i ? m[i - 1] : kNoLeg;
      r.next[m[i]] = i + 1 < m.size() ? m[i + 1] : kNoLeg;
    }
    fp::BuildNavFp(act);
    for (std::size_t i = 0; i < m.size(); ++i) {
      fp::NavLeg& l = act->navLeg(m[i]);
      std::memset(l.b, 0, sizeof l.b);
      l.setTo(appr[i].first);
      l.setType(appr[i].second);
      l.setBasePhase(fp::PH_APR);
      if (appr[i].second != fp::NL_TF) {
        l.setCourse(900 | fp::kCourseTrue);
        l.setHoldLength(40);
      }
    }
    fp::BuildNavFp(act);
    signals();
    return m;
  }
};

TEST_F(FpDirectTest, DirectToAPlanLegChecksTheLegAndTheRevision) {
  standardPlan();
  const uint8_t rev = revision();
  struct Case {
    uint8_t n;
    int byOwner;
    uint8_t revision;
    const char* why;
  };
  // Refusals change nothing and send nothing, whatever the caller hands in.
  for (const Case& c : {Case{hocLeg, 0, static_cast<uint8_t>(rev + 1), "old revision"},
                        Case{fp::UI_DEPART, 0, rev, "leg not in the plan"}, Case{200, 0, rev, "UI leg out of range"},
                        Case{255, 1, rev, "no leg"}, Case{UI_HOLD, 0, rev, "the hold leg"},
                        Case{UI_DIRECT, 0, rev, "the direct leg itself"}}) {
    EXPECT_EQ(fp::FpCanDirectLeg(c.n, c.byOwner, c.revision), 0u) << c.why;
    EXPECT_EQ(fp::FpDirectToLeg(c.n, c.byOwner, c.revision), -1) << c.why;
    EXPECT_EQ(fp::FpCourseToLeg(c.n, c.byOwner, 90, 5.0f, c.revision), -1) << c.why;
    EXPECT_EQ(fp::FpObsLeg(c.n, c.byOwner, c.revision), -1) << c.why;
    EXPECT_EQ(fp::FpHoldAtLeg(c.n, c.byOwner, 90, 4, 1, 0, c.revision), -1) << c.why;
    EXPECT_EQ(rec().activeLeg(), kNoLeg) << c.why;
    EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_EMPTY) << c.why;
    EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY) << c.why;
    EXPECT_TRUE(signals().empty()) << c.why;
  }
  // A copy taken by the navigation executive and a rebuild make the page's revision old.
  auto copy = std::make_unique<NavPlan>();
  fp::FpGetActNav(copy.get());
  fp::FpRebuild(act);
  EXPECT_EQ(fp::FpDirectToLeg(hocLeg, 0, rev), -1);

  EXPECT_EQ(fp::FpCanDirectLeg(hocLeg, 0, revision()), 1u);
  EXPECT_EQ(fp::FpDirectToLeg(hocLeg, 0, revision()), UI_DIRECT);
  EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_DIRCT);
  EXPECT_EQ(rec().next[UI_DIRECT], hocLeg);
  EXPECT_EQ(rec().directInPlan(), 1u);
  EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
  EXPECT_EQ(activeNavLeg(), "DF HOC");
  EXPECT_EQ(act->navLeg(UI_DIRECT).to().key, hoc.key);
  const auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_NEW_LEG});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});
}

TEST_F(FpDirectTest, DirectToAWaypointFliesInPlanOrResumesThePlan) {
  standardPlan();
  // The pilot flies KLO; a direct to HOC (in the plan) targets its leg.
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  EXPECT_EQ(fp::FpDirectToWpt(hoc), UI_DIRECT);
  EXPECT_EQ(rec().directInPlan(), 1u);
  EXPECT_EQ(rec().next[UI_DIRECT], hocLeg);
  EXPECT_EQ(activeNavLeg(), "DF HOC");

  // ZUE is not in the plan: flown off-plan, resuming at the leg active before the direct-to.
  plan(lszh, {klo, hoc}, lsgg);
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  EXPECT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  EXPECT_EQ(rec().directInPlan(), 0u);
  EXPECT_EQ(rec().next[UI_DIRECT], kloLeg);
  EXPECT_EQ(activeNavLeg(), "DF ZUE");
  EXPECT_EQ(act->navLeg(UI_DIRECT).to().key, zue.key);
  // A second off-plan direct-to keeps the leg to resume at.
  EXPECT_EQ(fp::FpDirectToWpt(wpt("WIL", db::WPT_VOR)), UI_DIRECT);
  EXPECT_EQ(rec().next[UI_DIRECT], kloLeg);
  uint8_t leg = 0;
  db::WptRec target;
  EXPECT_EQ(fp::FpGetDirectTarget(&target, &leg), 0u);
  EXPECT_EQ(leg, kNoLeg);
  EXPECT_EQ(std::string(target.ident, 3), "WIL");

  // No active leg: resume at the origin.
  plan(lszh, {klo, hoc}, lsgg);
  EXPECT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  EXPECT_EQ(rec().next[UI_DIRECT], fp::UI_ORIGIN);

  // An empty plan: nothing to resume.
  fp::FpClearAct();
  ASSERT_EQ(rec().originKind(), fp::UL_EMPTY);
  EXPECT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  EXPECT_EQ(rec().next[UI_DIRECT], kNoLeg);
  EXPECT_EQ(rec().directInPlan(), 0u);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF \xFF", "DF ZUE"}));
  EXPECT_EQ(activeNavLeg(), "DF ZUE");
}

TEST_F(FpDirectTest, AHoldAtTheDirectToFixSurvivesOnlyADirectToTheSameFix) {
  standardPlan();
  struct Case {
    bool inPlan;    // the first direct-to goes to KLO in the plan, else off-plan to ZUE
    bool sameFix;   // the second direct-to goes to the same fix
  };
  for (const Case& c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "in plan " << c.inPlan << ", same fix " << c.sameFix);
    plan(lszh, {klo, hoc}, lsgg);
    const db::WptRec& first = c.inPlan ? klo : zue;
    ASSERT_EQ(fp::FpDirectToWpt(first), UI_DIRECT);
    // The hold at the direct-to's fix hangs on UI leg 5.
    ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, 270, 4.0f, 1, 1, revision()), UI_DIRECT);
    ASSERT_TRUE(holdOnDirect());
    const db::WptRec& second = c.sameFix ? first : (c.inPlan ? hoc : wpt("WIL", db::WPT_VOR));
    ASSERT_EQ(fp::FpDirectToWpt(second), UI_DIRECT);
    EXPECT_EQ(holdOnDirect(), c.sameFix);
    EXPECT_EQ(rec().leg[UI_HOLD].kind(), c.sameFix ? fp::UL_HOLD : fp::UL_EMPTY);
    const auto l = legs();
    EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.rfind("HM ", 0) == 0; }),
              c.sameFix ? 1 : 0);
  }
  // A direct-to by plan leg is no waypoint request: the hold goes even for the same leg.
  plan(lszh, {klo, hoc}, lsgg);
  ASSERT_EQ(fp::FpDirectToWpt(klo), UI_DIRECT);
  ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, 270, 4.0f, 1, 1, revision()), UI_DIRECT);
  ASSERT_EQ(fp::FpDirectToLeg(kloLeg, 0, revision()), UI_DIRECT);
  EXPECT_FALSE(holdOnDirect());
}

// A Direct-To to a fix that carries a hold goes to the fix and holds there: the direct leg is the
// active leg and the hold comes right after it, for the pilot's hold and a procedure's, at the
// fix flown to, a later fix or the plan's last, made before the fix, while holding or after the
// hold was left; asked by waypoint, by the fix's leg or by the hold's own row. Sequencing the
// direct leg then makes the hold the active leg.
TEST_F(FpDirectTest, ADirectToAFixThatCarriesAHoldGoesToTheFixAndThenHolds) {
  enum Where { kActiveFix, kLaterFix, kLastFix };
  enum When { kBefore, kHolding, kAfter };
  enum Ask { kByWaypoint, kByFixLeg, kByHoldRow };
  static const char* const whereName[] = {"active fix", "later fix", "last fix"};
  static const char* const whenName[] = {"before the fix", "while holding", "after the hold"};
  static const char* const askName[] = {"by waypoint", "by the fix's leg", "by the hold's row"};
  lookUpFixes();
  const auto isHold = [](const std::string& l) {
    return l.rfind("HM ", 0) == 0 || l.rfind("HA ", 0) == 0 || l.rfind("HF ", 0) == 0;
  };
  // Sequences the Active list as the navigation executive does until `done` holds.
  const auto sequenceUntil = [&](auto done) {
    for (int i = 0; i < 8 && !done(); ++i) {
      auto copy = std::make_unique<NavPlan>();
      fp::FpGetActNav(copy.get());
      ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
    }
    ASSERT_TRUE(done()) << testing::PrintToString(legs());
  };
  for (const bool procedure : {false, true})
    for (const Where where : {kActiveFix, kLaterFix, kLastFix})
      for (const When when : {kBefore, kHolding, kAfter})
        for (const Ask ask : {kByWaypoint, kByFixLeg, kByHoldRow}) {
          SCOPED_TRACE(testing::Message() << (procedure ? "procedure hold" : "pilot's hold") << ", "
                                          << whereName[where] << ", " << whenName[when] << ", " << askName[ask]);
          db::WptRec fix;
          uint8_t fixLeg = kNoLeg, holdLeg = kNoLeg, start = kNoLeg;
          if (!procedure) {
            // LSZH KLO HOC LSGG, the hold at KLO (flown to), HOC (a leg later) or LSGG.
            standardPlan();
            fix = where == kActiveFix ? klo : where == kLaterFix ? hoc : lsgg;
            fixLeg = where == kActiveFix ? kloLeg : where == kLaterFix ? hocLeg : fp::UI_DEST;
            start = where == kLaterFix ? kloLeg : fixLeg;
            ASSERT_EQ(fp::FpHoldAtLeg(fixLeg, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
            holdLeg = UI_HOLD;
          } else {
            // LSZH KLO and an approach TF HOC, HF/HA/HM HOC (then TF ZUE unless HOC is the last
            // fix); the approach's legs stand in for the destination.
            std::vector<std::pair<db::WptRec, uint32_t>> appr{
                {hoc, fp::NL_TF}, {hoc, where == kActiveFix ? fp::NL_HF : where == kLaterFix ? fp::NL_HA : fp::NL_HM}};
            if (where != kLastFix) appr.push_back({zue, fp::NL_TF});
            const std::vector<uint8_t> m = procedurePlan(appr);
            fix = hoc;
            fixLeg = m[0];
            holdLeg = m[1];
            start = where == kLaterFix ? kloLeg : fixLeg;
          }
          ASSERT_EQ(fp::FpActivateLeg(start, 0, revision()), start);
          const std::string hold = std::string(procedure ? legs()[act->map()[holdLeg]].substr(0, 3) : "HM ") +
                                   trimmed(fix.ident, 6);
          if (when != kBefore) {
            ASSERT_NO_FATAL_FAILURE(sequenceUntil([&] { return activeNavLeg() == hold; }));
          }
          if (when == kAfter) {
            ASSERT_NO_FATAL_FAILURE(sequenceUntil([&] { return activeNavLeg() != hold; }));
          }
          // The pilot's hold is taken down as it is left; the plan's end keeps it.
          const bool holdStays = procedure || when != kAfter || where == kLastFix;
          ASSERT_EQ(rec().leg[UI_HOLD].kind() == fp::UL_HOLD, !procedure && holdStays);
          if (ask == kByHoldRow && !holdStays) continue;

          const int result = ask == kByWaypoint ? fp::FpDirectToWpt(fix)
                             : ask == kByFixLeg ? fp::FpDirectToLeg(fixLeg, 0, revision())
                                                : fp::FpDirectToLeg(holdLeg, 0, revision());
          ASSERT_EQ(result, UI_DIRECT);
          EXPECT_EQ(rec().next[UI_DIRECT], fixLeg);
          EXPECT_EQ(rec().directInPlan(), 1u);
          const std::vector<std::string> l = legs();
          const int a = act->nav().activeLeg();
          ASSERT_GE(a, 0);
          ASSERT_LT(a, static_cast<int>(l.size()));
          EXPECT_EQ(l[a], "DF " + trimmed(fix.ident, 6)) << testing::PrintToString(l);
          EXPECT_EQ(std::count_if(l.begin(), l.end(), isHold), holdStays ? 1 : 0) << testing::PrintToString(l);
          if (!holdStays) continue;
          ASSERT_LT(a + 1, static_cast<int>(l.size()));
          EXPECT_EQ(l[a + 1], hold) << testing::PrintToString(l);
          // The direct leg flown, the hold is.
          ASSERT_NO_FATAL_FAILURE(sequenceUntil([&] { return activeNavLeg() != l[a]; }));
          EXPECT_EQ(activeNavLeg(), hold) << testing::PrintToString(legs());
          if (!procedure) {
            EXPECT_EQ(rec().activeLeg(), UI_HOLD);
          }
        }
}

// An off-plan Direct-To goes back to a plan leg later but ends at its own fix: a pilot's hold at
// the fix of the leg it goes back to (flown towards or held at when the Direct-To is made) or at
// a later fix stays in the plan behind the direct leg, which the route's end follows.
TEST_F(FpDirectTest, AnOffPlanDirectToEndsAtItsFixWhereverThePlanHolds) {
  struct Case {
    const char* name;
    bool holdAtLater;  // the hold at HOC, else at KLO (the leg the direct-to goes back to)
    bool holding;      // the Direct-To made while holding at KLO
  };
  for (const Case& c : {Case{"hold at the leg gone back to", false, false}, Case{"while holding there", false, true},
                        Case{"hold at a later fix", true, false}}) {
    SCOPED_TRACE(c.name);
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
    ASSERT_EQ(fp::FpHoldAtLeg(c.holdAtLater ? hocLeg : kloLeg, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
    if (c.holding) {
      auto copy = std::make_unique<NavPlan>();
      fp::FpGetActNav(copy.get());
      ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
      ASSERT_EQ(activeNavLeg(), "HM KLO");
    }
    ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
    ASSERT_EQ(rec().directInPlan(), 0u);
    ASSERT_EQ(rec().next[UI_DIRECT], kloLeg);
    const std::vector<std::string> l = legs();
    const int a = act->nav().activeLeg();
    ASSERT_GE(a, 0);
    ASSERT_LT(a + 1, static_cast<int>(l.size())) << testing::PrintToString(l);
    EXPECT_EQ(l[a], "DF ZUE") << testing::PrintToString(l);
    EXPECT_EQ(l[a + 1].substr(0, 3), "bk ") << testing::PrintToString(l);
    const std::string hold = c.holdAtLater ? "HM HOC" : "HM KLO";
    const auto at = std::find(l.begin(), l.end(), hold);
    ASSERT_NE(at, l.end()) << testing::PrintToString(l);
    EXPECT_EQ(at - l.begin() > a, c.holdAtLater) << testing::PrintToString(l);
    EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_HOLD);
  }
}

TEST_F(FpDirectTest, CourseAndHoldLegsStoreTheirValues) {
  standardPlan();
  struct Case {
    float nm;
    uint32_t stored;
  };
  for (const Case& c : {Case{12.34f, 1234}, Case{0.006f, 1}, Case{-3.0f, 0}, Case{1e12f, 0xFFFFFFFFu}}) {
    ASSERT_EQ(fp::FpCourseToLeg(hocLeg, 0, 90, c.nm, revision()), UI_DIRECT) << c.nm;
    EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_CRSTO);
    EXPECT_EQ(rec().leg[UI_DIRECT].distance(), c.stored) << c.nm;
  }
  EXPECT_EQ(act->navLeg(UI_DIRECT).type(), fp::NL_CF);
  EXPECT_EQ(act->navLeg(UI_DIRECT).legValue(), 0xFFFFFFFFu);
  // The course is stored as a true course at the fix (within the local variation of the magnetic one).
  const int course = rec().leg[UI_DIRECT].course();
  EXPECT_LE(std::abs(course - 90), 10);

  // Course from an off-plan fix: FM from it.
  ASSERT_EQ(fp::FpCourseFromWpt(zue, 180, 20.5f), UI_DIRECT);
  EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_CRSFR);
  EXPECT_EQ(rec().leg[UI_DIRECT].distance(), 2050u);
  EXPECT_EQ(act->navLeg(UI_DIRECT).type(), fp::NL_FM);
  EXPECT_EQ(act->navLeg(UI_DIRECT).from().key, zue.key);
  EXPECT_EQ(rec().directInPlan(), 0u);

  // The navigation executive turns the direct leg into a course-to leg (tenths of a degree).
  fp::FpSetCourseTo(900, 7.5f);
  EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_CRSTO);
  EXPECT_EQ(rec().leg[UI_DIRECT].distance(), 750u);
  EXPECT_EQ(act->navLeg(UI_DIRECT).type(), fp::NL_CF);
  EXPECT_EQ(act->navLeg(UI_DIRECT).to().key, zue.key);

  // A hold at HOC: inbound course, length x 10, time and turn flags; a length past the byte is capped.
  signals();
  ASSERT_EQ(fp::FpHoldAtWpt(hoc, 270, 4.5f, 0, 1), UI_DIRECT);
  EXPECT_EQ(rec().prev[UI_HOLD], hocLeg);
  const fp::UiLeg& h = rec().leg[UI_HOLD];
  EXPECT_EQ(h.kind(), fp::UL_HOLD);
  EXPECT_EQ(h.holdLength(), 45);
  EXPECT_EQ(h.holdTimeWord() & 1, 0);
  EXPECT_EQ(h.holdTurn(), 1u);
  EXPECT_EQ(act->navLeg(UI_HOLD).type(), fp::NL_HM);
  EXPECT_EQ(act->navLeg(UI_HOLD).holdLength(), 450);
  EXPECT_EQ(act->navLeg(UI_HOLD).to().key, hoc.key);
  const auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_NEW_LEG});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});
  ASSERT_EQ(fp::FpHoldAtWpt(hoc, 270, 300.0f, 1, 0), UI_DIRECT);
  EXPECT_EQ(rec().leg[UI_HOLD].holdLength(), 255);
  EXPECT_EQ(rec().leg[UI_HOLD].holdTimeWord() & 1, 1);

  // A hold at a fix outside the plan: a direct-to to it first, the hold on that leg.
  ASSERT_EQ(fp::FpHoldAtWpt(zue, 90, 1.0f, 1, 0), UI_DIRECT);
  EXPECT_TRUE(holdOnDirect());
  EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
  EXPECT_EQ(rec().directInPlan(), 0u);
}

TEST_F(FpDirectTest, CourseFromALegTakesTheRowsLinkAndTheRevisionLast) {
  const auto [entry, hocAppr] = approachFromKlo();
  ASSERT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF HOC"}));

  // An old revision is refused and changes nothing.
  EXPECT_EQ(fp::FpCourseFromLeg(hocAppr, 0, 180, 12.34f, static_cast<uint8_t>(revision() + 1)), -1);
  EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_EMPTY);
  EXPECT_TRUE(signals().empty());

  // Course and distance reach the built leg: FM from HOC on the course made true there, 12.34 nm
  // as 1234 hundredths.
  ASSERT_EQ(fp::FpCourseFromLeg(hocAppr, 0, 180, 12.34f, revision()), UI_DIRECT);
  EXPECT_EQ(rec().next[UI_DIRECT], hocAppr);
  EXPECT_EQ(rec().directInPlan(), 1u);
  const fp::NavLeg& d = act->navLeg(UI_DIRECT);
  EXPECT_EQ(d.type(), fp::NL_FM);
  EXPECT_EQ(d.from().key, hoc.key);
  EXPECT_EQ(d.legValue(), 1234u);
  const int trueCourse = rec().leg[UI_DIRECT].course();
  EXPECT_LE(std::abs(trueCourse - 180), 10);  // the local variation is a few degrees
  EXPECT_EQ(d.course(), (trueCourse * 10) | fp::kCourseTrue);
  // The page's row shows it magnetic again, by the leg's own variation.
  std::vector<fp::FpRow> rows(fp::kFpMaxRows);
  uint8_t count = 0;
  const uint8_t row = fp::FpBuildRows(fp::FP_ACT, rows.data(), &count, nullptr, UI_DIRECT);
  ASSERT_LT(row, count);
  EXPECT_EQ(rows[row].frmt, fp::FR_FM);
  EXPECT_LE(std::abs(static_cast<int>(rows[row].ang1) - 1800), 5);

  // The approach's first leg is not flown itself: by its own number it is refused. By its owner
  // (the row's Link) the approach is taken from its entry, the en-route KLO that flies it; so is
  // the approach's inner leg by its owner.
  EXPECT_EQ(fp::FpCourseFromLeg(entry, 0, 90, 5.0f, revision()), -1);
  for (uint8_t n : {entry, hocAppr}) {
    SCOPED_TRACE(static_cast<int>(n));
    ASSERT_EQ(fp::FpCourseFromLeg(n, 1, 90, 5.0f, revision()), UI_DIRECT);
    EXPECT_EQ(rec().next[UI_DIRECT], kloLeg);
    EXPECT_EQ(act->navLeg(UI_DIRECT).from().key, klo.key);
    EXPECT_EQ(act->navLeg(UI_DIRECT).legValue(), 500u);
  }
}

TEST_F(FpDirectTest, VectorsToFinalFliesToTheFinalApproachFix) {
  standardPlan();
  // No approach before the destination.
  EXPECT_EQ(fp::FpVectorsToFinal(), -1);
  EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_EMPTY);
  // An approach without a final approach fix.
  approachPlan(klo, fp::NLF_IAF);
  EXPECT_EQ(fp::FpVectorsToFinal(), -1);
  EXPECT_EQ(rec().activeLeg(), kNoLeg);
  EXPECT_TRUE(signals().empty());

  // With the fix: UI leg 5 is a vectors-to-final leg to it, a CF leg with leg value 3000.
  const uint8_t faf = approachPlan(klo, fp::NLF_FAF);
  ASSERT_EQ(fp::FpHoldAtLeg(faf, 0, 90, 4, 1, 0, revision()), UI_DIRECT);  // a hold there goes
  EXPECT_EQ(fp::FpVectorsToFinal(), UI_DIRECT);
  EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_VTF);
  EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY);
  EXPECT_EQ(rec().next[UI_DIRECT], faf);
  EXPECT_EQ(rec().directInPlan(), 1u);
  EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
  const fp::NavLeg& v = act->navLeg(UI_DIRECT);
  EXPECT_EQ(v.type(), fp::NL_CF);
  EXPECT_EQ(v.legValue(), 3000u);
  EXPECT_EQ(v.to().key, klo.key);
  EXPECT_EQ(act->nav().leg[act->nav().activeLeg()].type(), fp::NL_CF);

  // Already flying direct to the fix: the leg keeps the fix it flies to.
  const uint8_t again = approachPlan(klo, fp::NLF_FAF);
  ASSERT_EQ(fp::FpDirectToLeg(again, 0, revision()), UI_DIRECT);
  EXPECT_EQ(fp::FpVectorsToFinal(), UI_DIRECT);
  char id[7];
  rec().leg[UI_DIRECT].ident(id);
  EXPECT_EQ(std::string(id, 3), "KLO");
  EXPECT_EQ(rec().leg[UI_DIRECT].lat(), klo.lat);
}

TEST_F(FpDirectTest, ADirectToIsMirroredIntoAModifiedPlan) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  ASSERT_TRUE(fp::FpActToMod());
  const PlanRecord& m = *mod->rec;
  // In-plan target not changed in the Modified plan: the same target there.
  ASSERT_EQ(fp::FpDirectToWpt(hoc), UI_DIRECT);
  EXPECT_EQ(m.activeLeg(), UI_DIRECT);
  EXPECT_EQ(m.next[UI_DIRECT], hocLeg);
  EXPECT_EQ(m.directInPlan(), 1u);
  EXPECT_EQ(m.leg[UI_DIRECT].kind(), fp::UL_DIRCT);
  EXPECT_EQ(legs(mod)[static_cast<std::size_t>(mod->nav().activeLeg())], "DF HOC");

  // Off-plan: the Modified plan resumes where it was.
  ASSERT_TRUE(fp::FpActToMod());
  fp::FpSlot(fp::FP_MOD).rec->setActiveLeg(kloLeg);
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  EXPECT_EQ(m.activeLeg(), UI_DIRECT);
  EXPECT_EQ(m.directInPlan(), 0u);
  EXPECT_EQ(m.next[UI_DIRECT], kloLeg);

  // A hold is mirrored with the leg it hangs on.
  ASSERT_EQ(fp::FpHoldAtWpt(hoc, 90, 4.0f, 1, 0), UI_DIRECT);
  EXPECT_EQ(m.leg[UI_HOLD].kind(), fp::UL_HOLD);
  EXPECT_EQ(m.prev[UI_HOLD], hocLeg);
}

TEST_F(FpDirectTest, DirectNewPlanFliesFromThePresentOriginToTheWaypoint) {
  standardPlan();
  fp::FpDirectNewPlan(zue);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF ZUE", "TF ZUE", "DF ZUE"}));
  EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
  EXPECT_EQ(rec().next[UI_DIRECT], fp::UI_DEST);
  EXPECT_EQ(rec().directInPlan(), 1u);
  EXPECT_EQ(mod->rec->originKind(), fp::UL_EMPTY);
  EXPECT_EQ(fp::FpActiveToKey(), zue.key);
}

}  // namespace
}  // namespace fptest
