// Page support of the flight-plan manager: the scratch-plan loaders of departures, arrivals,
// approaches and airways, plan summaries and small questions, and the reload of a plan's
// procedures from the database when the plan is expanded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/geodesy.h"
#include "database/magvar.h"
#include "fp_page_fixture.h"

namespace {

using fp::PlanRecord;

class FpPageTest : public fptest::FpPageFixture {
 protected:
  struct LegNo {
    int part, leg;
    bool operator==(const LegNo& o) const { return part == o.part && leg == o.leg; }
  };
  // The scratch procedure's legs as (part, leg number), checking the sub-chain's links.
  std::vector<LegNo> scratchLegs() {
    const PlanRecord& q = *scr->rec;
    std::vector<LegNo> out;
    const uint8_t first = q.leg[fp::UI_ORIGIN].first(), last = q.leg[fp::UI_ORIGIN].last();
    EXPECT_EQ(first, fp::kFirstFreeLeg);
    for (uint8_t n = first; n < fp::kUiLegs; n = q.next[n]) {
      EXPECT_EQ(q.leg[n].kind(), fp::UL_PRLEG);
      EXPECT_EQ(q.owner[n], fp::UI_ORIGIN);
      EXPECT_EQ(q.prev[n], n == first ? fp::kNoLeg : n - 1);
      if (q.next[n] == fp::kNoLeg) {
        EXPECT_EQ(n, last);
      }
      out.push_back({q.leg[n].partNumber(), q.leg[n].legNumber()});
      if (out.size() > 200) break;
    }
    return out;
  }
  std::string header(uint32_t at, std::size_t n) {
    const uint8_t* b = scr->rec->leg[fp::UI_ORIGIN].b + at;
    std::size_t len = 0;
    while (len < n && b[len]) ++len;
    while (len > 0 && b[len - 1] == ' ') --len;
    return std::string(reinterpret_cast<const char*>(b), len);
  }
  // Types and fixes of the scratch list.
  std::vector<std::string> scratchList() { return legs(scr); }
  bool scratchEmpty() { return scr->rec->leg[fp::UI_ORIGIN].kind() == fp::UL_EMPTY && scr->freeCount == fp::kFreeLegs; }
};

// ---------------------------------------------------------------- loaders
TEST_F(FpPageTest, ADepartureLoadsItsThreePartsNumberedForReloading) {
  const db::ProcData pd = proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA");
  auto buffer = std::make_unique<fp::NavPlan>();
  ASSERT_EQ(fp::FpLoadDepLegs(buffer.get(), pd), 1);
  EXPECT_EQ(scr->rec->leg[fp::UI_ORIGIN].kind(), fp::UL_DPART);
  EXPECT_EQ(header(1, 6), "ZUE3S");
  EXPECT_EQ(header(7, 5), "RW16");
  EXPECT_EQ(header(12, 5), "NEGRA");
  // Runway transition (part 1), the common route (0), the en-route transition (2).
  EXPECT_EQ(scratchLegs(), (std::vector<LegNo>{{1, 0}, {1, 1}, {0, 0}, {0, 1}, {2, 0}, {2, 1}}));
  EXPECT_EQ(scratchList(), (std::vector<std::string>{"CA ", "DF ZH560", "TF ALBIX", "TF ZUE", "TF SAFFA",
                                                       "TF NEGRA"}));
  EXPECT_EQ(scr->freeCount, fp::kFreeLegs - 6);
  // The caller's copy is the scratch plan's list.
  EXPECT_EQ(std::memcmp(buffer.get(), &scr->nav(), sizeof(fp::NavPlan)), 0);

  // Without a transition only two parts.
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "VEBI3K", "RW28", "")), 1);
  EXPECT_EQ(scratchLegs(), (std::vector<LegNo>{{1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(header(12, 5), "");
}

TEST_F(FpPageTest, AnArrivalJoinsItsPartsAtTheFixTheyShare) {
  const db::ProcData pd = proc(db::PROC_ARRIVAL, "LSZH", "AMIK1A", "ALL", "RILAX");
  ASSERT_EQ(fp::FpLoadArrLegs(nullptr, pd), 1);
  EXPECT_EQ(scr->rec->leg[fp::UI_ORIGIN].kind(), fp::UL_ARIVL);
  // En-route transition first; the common route's IF AMIKI repeats the transition's last fix and
  // is left out (leg 0 of part 0).
  EXPECT_EQ(scratchList(), (std::vector<std::string>{"IF RILAX", "TF SONGI", "TF AMIKI", "TF ZH503", "HM ZH503"}));
  EXPECT_EQ(scratchLegs(), (std::vector<LegNo>{{2, 0}, {2, 1}, {2, 2}, {0, 1}, {0, 2}}));
}

TEST_F(FpPageTest, ApproachesLoadTheirTransitionOrFromTheFinalFixForVectors) {
  db::ProcData pd = proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "BELKA");
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, pd), 1);
  EXPECT_EQ(scr->rec->leg[fp::UI_ORIGIN].kind(), fp::UL_APRCH);
  EXPECT_EQ(std::memcmp(scr->rec->leg[fp::UI_ORIGIN].b + 1, pd.procName, 4), 0);
  EXPECT_EQ(scratchList(), (std::vector<std::string>{"IF BELKA", "TF INE10", "TF KEMIT", "TF INE04", "TF RW05",
                                                       "CA ", "DF GVA"}));
  EXPECT_EQ(scratchLegs(), (std::vector<LegNo>{{1, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));

  pd = proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "Vectors");
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, pd), 1);
  EXPECT_EQ(header(12, 5), "Vecto");
  EXPECT_EQ(scratchList(), (std::vector<std::string>{"TF KEMIT", "TF INE04", "TF RW05", "CA ", "DF GVA"}));
  EXPECT_EQ(scratchLegs(), (std::vector<LegNo>{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));

  // A vectors transition into a procedure part without a final approach fix loads nothing, and
  // leaves no earlier procedure behind for an insert to pick up.
  const db::ProcData dep = proc(db::PROC_DEPARTURE, "LSGG", "DIPI5A", "RW23", "");
  db::ProcData bad = pd;
  bad.key1 = dep.key1;
  bad.key3 = 0;
  EXPECT_EQ(fp::FpLoadApprLegs(nullptr, bad), 0);
  EXPECT_STREQ(rt::lastTraceText(), "Error loading vector transition, no FAF found\r\n");
  EXPECT_TRUE(scratchEmpty());
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  EXPECT_EQ(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  EXPECT_EQ(act->rec->leg[fp::UI_APPROACH].kind(), fp::UL_EMPTY);
}

TEST_F(FpPageTest, ADamagedOrMissingPartLoadsNothing) {
  db::ProcData pd = proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA");
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, pd), 1);
  db::ProcData bad = pd;
  bad.key3 = 0xFFFFFF00u;  // outside the database image
  EXPECT_EQ(fp::FpLoadDepLegs(nullptr, bad), 0);
  EXPECT_TRUE(scratchEmpty());
  // Nothing to load at all.
  bad = pd;
  bad.key1 = bad.key2 = bad.key3 = 0;
  EXPECT_EQ(fp::FpLoadDepLegs(nullptr, bad), 0);
  EXPECT_TRUE(scratchEmpty());
}

TEST_F(FpPageTest, AirwayStretchesLoadByNameOrNotAtAll) {
  const db::WptRec tra = wpt("TRA", db::WPT_VOR), zue = wpt("ZUE", db::WPT_VOR);
  fp::FpAirwayRequest q;
  std::strcpy(q.name, "G60");
  q.entry = tra.key;
  q.exit = zue.key;
  auto buffer = std::make_unique<fp::NavPlan>();
  ASSERT_EQ(fp::FpLoadAirwayLegs(buffer.get(), q), 1);
  EXPECT_EQ(scr->rec->leg[fp::UI_ORIGIN].kind(), fp::UL_AIRWY);
  EXPECT_EQ(header(1, 6), "G60");
  EXPECT_EQ(scratchList().back(), "TF ZUE");
  EXPECT_EQ(std::memcmp(buffer.get(), &scr->nav(), sizeof(fp::NavPlan)), 0);

  std::strcpy(q.name, "UL851");  // not through these fixes
  EXPECT_EQ(fp::FpLoadAirwayLegs(nullptr, q), 0);
  EXPECT_TRUE(scratchEmpty());
}

// ---------------------------------------------------------------- summary and questions
TEST_F(FpPageTest, TheSummaryNamesFixesProceduresAndTheirAirports) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec lszb = wpt("LSZB", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  fp::FpSetAlternate(fp::FP_ACT, &lszb);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "VEBI3K", "RW28", "")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  const db::ProcData appr = proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "Vectors");
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, appr), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  // The procedure note: an approach back at the origin, as the procedures page stores it.
  const db::ProcData back = proc(db::PROC_APPROACH, "LSZH", "ILS 14", "", "");
  uint8_t note[fp::kProcDataBytes] = {};
  std::memcpy(note + fp::kProcDataNameAt, back.procName, 4);
  std::memcpy(note + fp::kProcDataTransAt, "Vectors", 5);
  fp::FpSetApprNote(fp::FP_ACT, note);

  fp::FlightSummary s;
  fp::FpGetSummary(fp::FP_ACT, &s);
  EXPECT_EQ(s.origin.key, lszh.key);
  EXPECT_EQ(s.destination.key, lsgg.key);
  EXPECT_EQ(s.alternate.key, lszb.key);
  EXPECT_STREQ(s.alternate.ident, lszb.ident);
  // Each procedure at its airport, present by its airport key.
  EXPECT_EQ(s.originApproach.kind, db::PROC_APPROACH);
  EXPECT_EQ(s.originApproach.airportKey, lszh.key);
  EXPECT_EQ(std::memcmp(s.originApproach.procName, back.procName, 4), 0);
  EXPECT_STREQ(s.originApproach.transName, "Vectors");
  EXPECT_EQ(s.departure.kind, db::PROC_DEPARTURE);
  EXPECT_EQ(s.departure.airportKey, lszh.key);
  EXPECT_STREQ(s.departure.procName, "VEBI3K");
  EXPECT_STREQ(s.departure.runway, "RW28");
  EXPECT_STREQ(s.departure.transName, "");
  EXPECT_EQ(s.arrival.airportKey, 0u);
  EXPECT_EQ(s.approach.kind, db::PROC_APPROACH);
  EXPECT_EQ(s.approach.airportKey, lsgg.key);
  EXPECT_EQ(std::memcmp(s.approach.procName, appr.procName, 4), 0);  // the procedure byte is the fourth
  EXPECT_STREQ(s.approach.transName, "Vectors");
  // A reference leads back to its procedure in the database.
  db::ProcData found;
  ASSERT_TRUE(db::FindSelectProc(s.departure, &found));
  EXPECT_EQ(found.key2, proc(db::PROC_DEPARTURE, "LSZH", "VEBI3K", "RW28", "").key2);

  // An alternate the database no longer has is all zero; without the note there is no origin
  // approach. An empty plan has nothing.
  db::WptRec gone = lszb;
  std::memcpy(gone.ident, "QQQQ", 4);
  fp::FpSetAlternate(fp::FP_ACT, &gone);
  fp::FpSetApprNote(fp::FP_ACT, nullptr);
  fp::FpGetSummary(fp::FP_ACT, &s);
  EXPECT_EQ(s.alternate.key, 0u);
  EXPECT_EQ(s.alternate.ident[0], 0);
  EXPECT_EQ(s.alternate.lat, 0);
  EXPECT_EQ(s.originApproach.airportKey, 0u);
  EXPECT_EQ(s.departure.airportKey, lszh.key);
  fp::FpGetSummary(fp::FP_MOD, &s);
  EXPECT_EQ(s.origin.key, 0u);
  EXPECT_EQ(s.departure.airportKey, 0u);
  EXPECT_EQ(s.approach.airportKey, 0u);
}

TEST_F(FpPageTest, DestinationKeyApproachTypeAndThreshold) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  EXPECT_EQ(fp::FpDestKey(fp::FP_ACT), 0u);
  db::Semicircles lat = 1, lon = 1;
  int32_t elev = 1;
  EXPECT_EQ(fp::FpDestThreshold(&lat, &lon, &elev), 0u);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  EXPECT_EQ(fp::FpDestKey(fp::FP_ACT), lsgg.key);
  EXPECT_FALSE(fp::FpApprIsType23());
  // No approach: no threshold, the outputs untouched.
  EXPECT_EQ(fp::FpDestThreshold(&lat, &lon, &elev), 0u);
  EXPECT_EQ(lat, 1);
  EXPECT_EQ(elev, 1);

  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "BELKA")), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  const uint32_t t = act->nav().apprType();
  EXPECT_NE(t, 0u);
  EXPECT_EQ(fp::FpApprIsType23(), t == 2 || t == 3);
  ASSERT_EQ(fp::FpDestThreshold(&lat, &lon, &elev), 1u);
  // The runway 05 threshold lies within a few kilometres of the airport's reference point, and
  // the field is about 1400 ft high.
  float dist = 0, brg = 0;
  db::DistBrg(lat, lon, lsgg.lat, lsgg.lon, &dist, &brg);
  EXPECT_LT(dist, 3.0f);
  EXPECT_GT(elev, 1000);
  EXPECT_LT(elev, 1600);

  // An approach to a runway the airport does not have: no threshold, the outputs untouched.
  uint8_t* ident = act->rec->leg[fp::UI_APPROACH].b + fp::kHdrName;
  ident[1] = static_cast<uint8_t>((ident[1] & 0xC0) | 18);
  lat = lon = elev = 1;
  EXPECT_EQ(fp::FpDestThreshold(&lat, &lon, &elev), 0u);
  EXPECT_EQ(lat, 1);
  EXPECT_EQ(lon, 1);
  EXPECT_EQ(elev, 1);
}

TEST_F(FpPageTest, RebuildingModifiedAndRemoteTellsWhetherALegIsActive) {
  EXPECT_FALSE(fp::FpModRebuild());
  EXPECT_FALSE(fp::FpRemRebuild());
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  const uint8_t kloLeg = act->rec->next[fp::UI_ORIGIN];
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, act->nav().revision()), kloLeg);
  ASSERT_TRUE(fp::FpActToMod());
  EXPECT_TRUE(fp::FpModRebuild());
  EXPECT_FALSE(fp::FpRemRebuild());
}

// ---------------------------------------------------------------- reload on expansion
TEST_F(FpPageTest, ExpandingAPlanReloadsItsProceduresFromTheDatabase) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "Vectors")), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  const std::vector<std::string> before = texts(rows());
  // A direct-to into the approach.
  PlanRecord& r = *act->rec;
  const uint8_t kemit = r.leg[fp::UI_APPROACH].first();
  ASSERT_EQ(fp::FpDirectToLeg(kemit, 0, act->nav().revision()), fp::UI_DIRECT);
  const fp::UiLeg target = r.leg[kemit];
  drain();

  // The nav legs of the procedures are lost (as after a power cycle) and come back from the
  // database, the direct-to still pointing at the same database leg.
  for (uint8_t n = fp::kFirstFreeLeg; n < fp::kUiLegs; ++n)
    if (r.leg[n].kind() == fp::UL_PRLEG) std::memset(act->navLeg(n).b, 0, sizeof(fp::NavLeg));
  ASSERT_EQ(fp::FpExpandFlight(act, 0, 1), fp::FP_EXPAND_OK);
  std::vector<std::string> after = texts(rows());
  ASSERT_EQ(after.size(), before.size() + 1);  // and the direct-to row
  EXPECT_EQ(after[after.size() - 6], "TF KEMIT");
  EXPECT_EQ(after[after.size() - 5], "DF KEMIT");
  EXPECT_EQ(r.activeLeg(), fp::UI_DIRECT);
  const uint8_t t = r.next[fp::UI_DIRECT];
  ASSERT_LT(t, fp::kUiLegs);
  EXPECT_EQ(r.owner[t], fp::UI_APPROACH);
  EXPECT_EQ(std::memcmp(r.leg[t].b, target.b, sizeof target.b), 0);
  EXPECT_TRUE(drain().empty());

  // A departure the database no longer has becomes a gap, and the plan is reported changed.
  std::memcpy(r.leg[fp::UI_DEPART].b + 1, "XXXX5A", 6);
  ASSERT_EQ(fp::FpExpandFlight(act, 0, 1), fp::FP_EXPAND_CHANGED);
  EXPECT_EQ(drain(), std::vector<int>{55});
  after = texts(rows());
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[2], "disc ");
  for (const std::string& row : after) EXPECT_NE(row.rfind("dprt", 0), 0u);
}

// What the edits leave of a procedure is what the plan flies after every later expansion (at
// each start, store, activation): the stretch between its first and last legs, the waypoints
// the pilot put into it, and both parts of a procedure a deletion split.
TEST_F(FpPageTest, AnEditedDepartureReloadsAsTheEditsLeftIt) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec zue = wpt("ZUE", db::WPT_VOR), klo = wpt("KLO", db::WPT_VOR);
  PlanRecord& r = *act->rec;
  // The departure's owned legs in order (ZUE3S from RW16 to NEGRA: CA, DF ZH560, TF ALBIX,
  // TF ZUE, TF SAFFA, TF NEGRA).
  auto depLeg = [&](int i) {
    uint8_t n = r.leg[fp::UI_DEPART].first();
    while (i-- > 0 && n < fp::kUiLegs) n = r.next[n];
    return n;
  };
  struct Case {
    const char* what;
    std::vector<db::WptRec> route;  // waypoints of the plan before the departure goes in
    std::function<void()> edit;
    std::vector<std::string> want;  // the plan after the edit
  };
  const Case cases[] = {
      {"cut at the plan's next fix", {zue}, [] {},
       {"orgin LSZH", "dpart", "dpart/CA", "dpart/DF ZH560", "dpart/TF ALBIX", "dpart/TF ZUE", "dest LSGG"}},
      {"its last leg deleted", {}, [&] { fp::DeleteFromFp(fp::FP_ACT, depLeg(5)); },
       {"orgin LSZH", "dpart", "dpart/CA", "dpart/DF ZH560", "dpart/TF ALBIX", "dpart/TF ZUE", "dpart/TF SAFFA",
        "disco", "dest LSGG"}},
      {"a waypoint inserted inside", {}, [&] { fp::InsertWaypoint(fp::FP_ACT, depLeg(1), klo); },
       {"orgin LSZH", "dpart", "dpart/CA", "dpart/DF ZH560", "dpart/wpt KLO", "dpart/TF ALBIX", "dpart/TF ZUE",
        "dpart/TF SAFFA", "dpart/TF NEGRA", "disco", "dest LSGG"}},
      {"a waypoint inserted, then the legs before it deleted",
       {},
       [&] {
         fp::InsertWaypoint(fp::FP_ACT, depLeg(1), klo);
         fp::DeleteFromFp(fp::FP_ACT, depLeg(0));
         fp::DeleteFromFp(fp::FP_ACT, depLeg(0));
       },
       {"orgin LSZH", "dpart", "dpart/wpt KLO", "dpart/TF ALBIX", "dpart/TF ZUE", "dpart/TF SAFFA",
        "dpart/TF NEGRA", "disco", "dest LSGG"}},
      {"split by deleting a leg inside", {}, [&] { fp::DeleteFromFp(fp::FP_ACT, depLeg(2)); },
       {"orgin LSZH", "dpart", "dpart/CA", "dpart/DF ZH560", "dpart", "dpart/TF ZUE", "dpart/TF SAFFA",
        "dpart/TF NEGRA", "disco", "dest LSGG"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plan(lszh, c.route, &lsgg), fp::FP_EXPAND_OK) << c.what;
    ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA")), 1);
    ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg) << c.what;
    c.edit();
    ASSERT_EQ(chain(act), c.want) << c.what;
    const std::vector<std::string> flown = legs();
    PlanRecord before;
    std::memcpy(&before, &r, sizeof before);
    drain();

    // The nav legs are lost (as after a power cycle) and come back from the database.
    for (uint8_t n = fp::kFirstFreeLeg; n < fp::kUiLegs; ++n) std::memset(act->navLeg(n).b, 0, sizeof(fp::NavLeg));
    EXPECT_EQ(fp::FpExpandFlight(act, 0, 1), fp::FP_EXPAND_OK) << c.what;
    EXPECT_EQ(chain(act), c.want) << c.what;
    EXPECT_EQ(legs(), flown) << c.what;
    EXPECT_EQ(std::memcmp(&r, &before, fp::kPlanCopyBytes), 0) << c.what << ": the same UI legs";
    EXPECT_TRUE(drain().empty()) << c.what;
  }
}

TEST_F(FpPageTest, AWaypointInsertedInsideAnAirwayStaysThere) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec tra = wpt("TRA", db::WPT_VOR), zue = wpt("ZUE", db::WPT_VOR), klo = wpt("KLO", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {tra}, &lsgg), fp::FP_EXPAND_OK);
  PlanRecord& r = *act->rec;
  fp::FpAirwayRequest q;
  std::strcpy(q.name, "G60");
  q.entry = tra.key;
  q.exit = zue.key;
  ASSERT_EQ(fp::FpLoadAirwayLegs(nullptr, q), 1);
  ASSERT_NE(fp::InsertAirway(fp::FP_ACT, r.next[fp::UI_ORIGIN]), fp::kNoLeg);
  uint8_t airway = fp::UI_ORIGIN;
  while (airway < fp::kUiLegs && r.leg[airway].kind() != fp::UL_AIRWY) airway = r.next[airway];
  ASSERT_LT(airway, fp::kUiLegs);
  ASSERT_NE(fp::InsertWaypoint(fp::FP_ACT, r.leg[airway].first(), klo), fp::kNoLeg);
  const std::vector<std::string> edited = chain(act);
  ASSERT_NE(std::find(edited.begin(), edited.end(), "airwy/wpt KLO"), edited.end()) << ::testing::PrintToString(edited);
  PlanRecord before;
  std::memcpy(&before, &r, sizeof before);
  drain();

  EXPECT_EQ(fp::FpExpandFlight(act, 0, 1), fp::FP_EXPAND_OK);
  EXPECT_EQ(chain(act), edited);
  EXPECT_EQ(std::memcmp(&r, &before, fp::kPlanCopyBytes), 0);
  EXPECT_TRUE(drain().empty());
}

// A procedure whose stored legs the database no longer has is a failed load: the header goes,
// a gap stands in its place and the plan is reported changed. A plan from another unit, which
// may have used another database, takes the whole procedure instead.
TEST_F(FpPageTest, AProcedureThatCannotBeMatchedIsAFailedLoad) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "VEBI3K", "RW28", "")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  PlanRecord& r = *act->rec;
  const uint8_t last = r.leg[fp::UI_DEPART].last();
  db::putU16(r.leg[last].b + 2, 40);  // a leg number the departure does not have
  PlanRecord stored;
  std::memcpy(&stored, &r, sizeof stored);
  drain();

  EXPECT_EQ(fp::FpExpandFlight(act, 0, 1), fp::FP_EXPAND_CHANGED);
  EXPECT_EQ(drain(), std::vector<int>{55});
  EXPECT_EQ(chain(act), (std::vector<std::string>{"orgin LSZH", "disco", "dest LSGG"}));
  EXPECT_EQ(fp::FpExpandFlight(act, 1, 1), fp::FP_EXPAND_OK);

  ASSERT_TRUE(fp::FpPutRecord(fp::FP_MOD, reinterpret_cast<const uint8_t*>(&stored)));
  EXPECT_EQ(drain(), std::vector<int>{55});
  EXPECT_EQ(chain(mod), (std::vector<std::string>{"orgin LSZH", "dpart", "dpart/CA", "dpart/DF ZH552", "dpart/TF VEBIT",
                                                  "disco", "dest LSGG"}));
}

// A departure split by a deletion is a plan like any other: stored in the library, saved as the
// Active plan, read back at the next start and activated from the library, it is the same plan.
TEST_F(FpPageTest, ASplitDepartureSurvivesStoreRestartAndActivation) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "ZUE3S", "RW16", "NEGRA")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  PlanRecord& r = *act->rec;
  const uint8_t albix = r.next[r.next[r.leg[fp::UI_DEPART].first()]];
  fp::DeleteFromFp(fp::FP_ACT, albix);
  const std::vector<std::string> split = {"orgin LSZH", "dpart", "dpart/CA", "dpart/DF ZH560", "dpart",
                                          "dpart/TF ZUE", "dpart/TF SAFFA", "dpart/TF NEGRA", "disco", "dest LSGG"};
  ASSERT_EQ(chain(act), split);
  const std::vector<std::string> flown = legs();
  PlanRecord before;
  std::memcpy(&before, &r, sizeof before);
  const fp::FlightId id = fp::FpStoreAct();
  ASSERT_TRUE(fp::FpIsLibId(id));
  fp::FpSaveLib(id);
  fp::FpSaveAct();
  drain();

  startPlans(1);
  EXPECT_EQ(chain(act), split);
  EXPECT_EQ(legs(), flown);
  EXPECT_EQ(std::memcmp(&r, &before, fp::kPlanCopyBytes), 0);
  EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY);  // not set aside as changed
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(fp::FpLibIsFree(static_cast<uint8_t>(id - fp::FP_LIB_FIRST)));

  fp::FpClearAct();
  fp::FpActivateLib(id);
  EXPECT_EQ(chain(act), split);
  EXPECT_EQ(legs(), flown);
  EXPECT_EQ(std::memcmp(&r, &before, fp::kPlanCopyBytes), 0);

  // Received over the cross-link, it is taken as it is.
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_MOD, reinterpret_cast<const uint8_t*>(&before)));
  EXPECT_EQ(chain(mod), split);
}

TEST_F(FpPageTest, AProcedureThatNoLongerFitsIsNotReloaded) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), hoc = wpt("HOC", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadDepLegs(nullptr, proc(db::PROC_DEPARTURE, "LSZH", "VEBI3K", "RW28", "")), 1);
  ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
  PlanRecord& r = *act->rec;
  // The stored departure lacks its middle leg (a plan written when the database did not have
  // it), and every free leg is taken by waypoints.
  const uint8_t first = r.leg[fp::UI_DEPART].first(), middle = r.next[first], last = r.next[middle];
  ASSERT_EQ(r.leg[fp::UI_DEPART].last(), last);
  r.leg[middle].setKind(fp::UL_EMPTY);
  r.next[middle] = r.prev[middle] = r.owner[middle] = fp::kNoLeg;
  r.next[first] = last;
  r.prev[last] = first;
  fp::FpRebuildFreeList(act);
  for (int i = 0; act->freeCount > 0; ++i) {
    const uint8_t n = fp::FpPopFreeLeg(act);
    r.leg[n].setKind(fp::UL_WPT);
    r.leg[n].setWpt((i & 1) ? hoc : klo);
    fp::FpLinkAfter(act, r.prev[fp::UI_DEST], n);
  }
  EXPECT_EQ(fp::FpReloadHeader(act, fp::UI_DEPART, 1), 0);
  EXPECT_STREQ(rt::lastTraceText(), "Procedure failed to load due to length, 3\r\n");
  EXPECT_EQ(r.leg[fp::UI_DEPART].first(), first);  // the stored legs untouched
  ASSERT_EQ(fp::FpExpandFlight(act, 0, 1), fp::FP_EXPAND_CHANGED);
  EXPECT_NE(r.leg[fp::UI_DEPART].kind(), fp::UL_DPART);
  const uint8_t gap = r.next[fp::UI_ORIGIN];
  ASSERT_LT(gap, fp::kUiLegs);
  EXPECT_EQ(r.leg[gap].kind(), fp::UL_DISCO);
  EXPECT_EQ(fp::FpExpandFlight(act, 1, 1), fp::FP_EXPAND_OK);  // still a consistent plan
}

}  // namespace
