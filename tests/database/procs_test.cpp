// Procedure lists, selection and names: on the sample database's hand-written procedures and on
// small hand-built images for damaged or oversized blocks.
#include "database/procs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/proc_legs.h"
#include "database/proc_names.h"
#include "database/proc_test_support.h"
#include "runtime/port/hw.h"

namespace {

using namespace proctest;
using db::ProcEntry;

std::vector<std::string> runwayNames(db::ProcListId list, uint32_t count) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < count; ++i) v.emplace_back(ProcEntry(list, i).runwayName);
  return v;
}
std::vector<std::string> procNames(db::ProcListId list, uint32_t count) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < count; ++i) v.emplace_back(ProcEntry(list, i).procName);
  return v;
}
std::vector<std::string> transNames(db::ProcListId list, uint32_t count) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < count; ++i) v.emplace_back(ProcEntry(list, i).transName);
  return v;
}
std::vector<std::string> apprNames(uint32_t count) {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < count; ++i) v.emplace_back(ProcEntry(db::PL_APPR, i).apprName);
  return v;
}
using Names = std::vector<std::string>;

uint8_t legCount(db::DbKey key) {
  db::ProcLegList list;
  db::ProcLegUnpk(key, &list, 1);
  return static_cast<uint8_t>(list.counts[0]);
}

// ================================================================ departures

TEST_F(ProcSample, DepartureRunwaysDeparturesAndTransitions) {
  uint8_t found = 0;
  ASSERT_EQ(db::ProcGetSIDRwy(lszh, 1, "RW16", &found), 3);
  EXPECT_EQ(runwayNames(db::PL_SID_RWY, 3), (Names{"RW28", "RW32", "RW16"}));
  EXPECT_EQ(found, 2);
  EXPECT_EQ(db::ProcCurrentAirport(), lszh);

  // RW16: ZUE3S with a common route and two named transitions.
  ASSERT_EQ(db::ProcGetSIDs(2, "ZUE3S", &found, nullptr, 1), 1);
  EXPECT_EQ(found, 0);
  const db::ProcListEntry& zue = ProcEntry(db::PL_SID, 0);
  EXPECT_STREQ(zue.procName, "ZUE3S");
  EXPECT_EQ(legCount(zue.partKey1), 2);
  EXPECT_EQ(legCount(zue.partKey2), 2);
  ASSERT_EQ(db::ProcGetSIDTrans(2, 0, 1, "DEGES", &found), 2);
  EXPECT_EQ(transNames(db::PL_SID_TRANS, 2), (Names{"NEGRA", "DEGES"}));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(identAt(ProcEntry(db::PL_SID_TRANS, 0).fixKey), "NEGRA");  // the transition's last fix
  EXPECT_EQ(legCount(ProcEntry(db::PL_SID_TRANS, 0).transKey), 2);

  // RW28: VEBI3K without common route or transitions is named by its runway transition's end fix.
  ASSERT_EQ(db::ProcGetSIDs(0, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_STREQ(ProcEntry(db::PL_SID, 0).procName, "VEBI3K");
  EXPECT_EQ(ProcEntry(db::PL_SID, 0).partKey2, 0u);
  ASSERT_EQ(db::ProcGetSIDTrans(0, 0, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(ProcEntry(db::PL_SID_TRANS, 0).transName, "VEBIT");
  EXPECT_EQ(ProcEntry(db::PL_SID_TRANS, 0).transKey, 0u);

  // Searches that fail leave 255; indexes outside the lists give empty lists.
  db::ProcGetSIDRwy(lszh, 1, "RW10", &found);
  EXPECT_EQ(found, db::kProcNotFound);
  EXPECT_EQ(db::ProcGetSIDs(3, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(db::ProcGetSIDs(-1, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(db::ProcGetSIDTrans(0, 5, 0, nullptr, nullptr), 0);

  // Mode 2 finds the departure last drawn and hands back the transition last drawn.
  db::ProcSetLastDrawn("ZUE3S ", 1);
  uint8_t trans = 9;
  db::ProcGetSIDs(2, nullptr, &found, &trans, 2);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(trans, 1);
}

TEST_F(ProcSample, NonAirportKeysChangeNothing) {
  ASSERT_EQ(db::ProcGetSTARs(lszh, 0, nullptr, nullptr), 2);
  const int traces = rt::dbgTraceCount();
  EXPECT_EQ(db::ProcGetSIDRwy(0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(rt::dbgTraceCount(), traces + 1);
  EXPECT_STREQ(rt::lastTraceText(), "IsWptAirport key is zero.");
  const db::DbKey fix = ProcEntry(db::PL_STAR, 0).partKey2;  // a leg, not an airport record
  EXPECT_EQ(db::ProcGetSTARs(fix, 0, nullptr, nullptr), 0);
  EXPECT_EQ(db::ProcGetApprs(fix, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(db::ProcProcCount(), 2);
  EXPECT_EQ(db::ProcCurrentAirport(), lszh);
}

// ================================================================ arrivals

TEST_F(ProcSample, ArrivalsTheirTransitionsAndRunways) {
  uint8_t found = 0;
  ASSERT_EQ(db::ProcGetSTARs(lszh, 1, "GIPO2B", &found), 2);
  EXPECT_EQ(procNames(db::PL_STAR, 2), (Names{"AMIK1A", "GIPO2B"}));
  EXPECT_EQ(found, 1);

  struct Case {
    const char* airport;
    int8_t arrival;
    Names trans;
    Names runways;
    uint8_t runwayCount;
    bool runwayParts;
  };
  const Case cases[] = {
      {"LSZH", 0, {"RILAX"}, {"ALL"}, 1, false},           // runway ALL, one named transition
      {"LSZH", 1, {"EKRIT"}, {"RW14", "RW28"}, 2, true},   // runway-transition block first
      {"LSGG", 0, {"BELKA"}, {"RW05"}, 1, false},          // no transitions: the common route's entry fix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.airport) + " " + std::to_string(c.arrival));
    ASSERT_GT(db::ProcGetSTARs(airportKey(c.airport), 0, nullptr, nullptr), c.arrival);
    ASSERT_EQ(db::ProcGetSTARtrans(c.arrival, 0, nullptr, nullptr), c.trans.size());
    EXPECT_EQ(transNames(db::PL_STAR_TRANS, static_cast<uint32_t>(c.trans.size())), c.trans);
    EXPECT_EQ(identAt(ProcEntry(db::PL_STAR_TRANS, 0).fixKey), c.trans[0]);  // the first fix
    ASSERT_EQ(db::ProcGetSTARRwy(c.arrival, 0, nullptr, nullptr), c.runwayCount);
    EXPECT_EQ(runwayNames(db::PL_STAR_RWY, c.runwayCount), c.runways);
    EXPECT_EQ(ProcEntry(db::PL_STAR_RWY, 0).partKey1 != 0, c.runwayParts);
  }
  // The runway parts lead to their legs: RW28 has three.
  db::ProcGetSTARs(lszh, 0, nullptr, nullptr);
  db::ProcGetSTARRwy(1, 1, "RW28", &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(legCount(ProcEntry(db::PL_STAR_RWY, 1).partKey1), 3);
}

// ================================================================ approaches

TEST_F(ProcSample, ApproachListsByFilter) {
  struct Case {
    const char* airport;
    uint8_t filter;
    Names names;
  };
  const Case cases[] = {
      {"LSZH", db::APPR_ALL, {"RNAV(GPS) 14", "RNAV(GPS) 28", "Ch"}},  // the data-block approach again as "Ch"
      {"LSZH", db::APPR_ILS, {"ILS 14"}},
      {"LSZH", db::APPR_VOR, {"VOR DME 34"}},
      {"LSZH", db::APPR_NDB, {}},
      {"LSGG", db::APPR_ILS, {"ILS 05", "ILS 23"}},
      {"LSGG", db::APPR_VOR, {"VOR-A"}},
      {"LSGG", db::APPR_ALL, {}},  // no overlay: nothing under filter 0
      {"EDDM", db::APPR_ALL, {"RNAV(GPS) 08L", "Ch"}},
      {"EDDM", db::APPR_ILS, {"ILS 26R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.airport) + " filter " + std::to_string(c.filter));
    const uint8_t n = db::ProcGetApprs(airportKey(c.airport), c.filter, 0, nullptr, nullptr);
    EXPECT_EQ(n, c.names.size());
    EXPECT_EQ(db::ProcProcCount(), n);
    EXPECT_EQ(apprNames(n), c.names);
  }
  // The "Ch" copy carries the same identifier and keys as the named entry.
  db::ProcGetApprs(lszh, db::APPR_ALL, 0, nullptr, nullptr);
  EXPECT_EQ(std::memcmp(ProcEntry(db::PL_APPR, 2).procName, ProcEntry(db::PL_APPR, 0).procName, 4), 0);
  EXPECT_EQ(ProcEntry(db::PL_APPR, 2).partKey1, ProcEntry(db::PL_APPR, 0).partKey1);
  EXPECT_EQ(ProcEntry(db::PL_APPR, 0).airportKey(), lszh);
}

TEST_F(ProcSample, FilterFiveLeavesAnEmptyListWithCountZero) {
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ALL, 0, nullptr, nullptr), 3);
  EXPECT_EQ(db::ProcGetApprs(lszh, db::APPR_NONE, 0, nullptr, nullptr), 0);
  EXPECT_EQ(db::ProcProcCount(), 0);  // not the former 3 over a cleared list
  EXPECT_EQ(ProcEntry(db::PL_APPR, 0).partKey1, 0u);
  char rows[4][7];
  EXPECT_EQ(db::ProcListPage(0, rows[0], rows[1], rows[2], rows[3], 2), 3u);
}

TEST_F(ProcSample, ApproachTransitions) {
  uint8_t found = 0;
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ILS, 0, nullptr, nullptr), 1);
  // With transition records: each transition's first fix (and its IAFs), sorted, after "Vectors".
  ASSERT_EQ(db::ProcGetApprTrans(0, 1, "GIPOL", &found), 3);
  EXPECT_EQ(transNames(db::PL_APPR_TRANS, 3), (Names{"Vectors", "AMIKI", "GIPOL"}));
  EXPECT_EQ(found, 2);
  EXPECT_EQ(identAt(ProcEntry(db::PL_APPR_TRANS, 1).fixKey), "AMIKI");
  EXPECT_EQ(legCount(ProcEntry(db::PL_APPR_TRANS, 1).transKey), 2);  // loading starts at that fix
  db::ProcGetApprTrans(0, 1, "Vectors", &found);
  EXPECT_EQ(found, 0);
  db::ProcGetApprTrans(0, 1, "XXXXX", &found);
  EXPECT_EQ(found, db::kProcNotFound);

  // Without transition records: the final part's first fix and its IAFs, each name once.
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ALL, 0, nullptr, nullptr), 3);
  ASSERT_EQ(db::ProcGetApprTrans(1, 0, nullptr, nullptr), 2);  // RNAV 28: IF ZH504 iaf
  EXPECT_EQ(transNames(db::PL_APPR_TRANS, 2), (Names{"Vectors", "ZH504"}));
  EXPECT_EQ(ProcEntry(db::PL_APPR_TRANS, 1).transKey, 0u);
  EXPECT_EQ(db::GetTransAddr(db::PROC_APPROACH, 1), ProcEntry(db::PL_APPR_TRANS, 1).fixKey);
  EXPECT_EQ(db::GetTransAddr(7, 1), 0u);
  // RNAV 14: a transition AMIKI and the final's first fix KLO12 (also an IAF) counted once.
  ASSERT_EQ(db::ProcGetApprTrans(0, 0, nullptr, nullptr), 2);
  EXPECT_STREQ(ProcEntry(db::PL_APPR_TRANS, 1).transName, "AMIKI");
  // An index outside the list gives "Vectors" alone.
  EXPECT_EQ(db::ProcGetApprTrans(9, 0, nullptr, nullptr), 1);
}

TEST_F(ProcSample, ProcDataOfEachKind) {
  db::ProcData d;
  // Approach ILS 14, Vectors: Key3 is the first real transition's key.
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ILS, 0, nullptr, nullptr), 1);
  db::ProcGetApprTrans(0, 0, nullptr, nullptr);
  db::ProcGetProcData(&d, db::PROC_APPROACH, 0, 0, 0, db::APPR_ILS);
  EXPECT_EQ(d.kind, db::PROC_APPROACH);
  EXPECT_EQ(d.airportKey, lszh);
  EXPECT_EQ(d.navaidFilter, db::APPR_ILS);
  EXPECT_STREQ(d.transName, "Vectors");
  EXPECT_STREQ(d.apprName, "ILS 14");
  EXPECT_EQ(d.key3, ProcEntry(db::PL_APPR_TRANS, 1).transKey);
  EXPECT_EQ(d.legs1, 7);
  EXPECT_EQ(d.legs2, 0);
  EXPECT_EQ(d.legs3, 2);
  EXPECT_EQ(d.serviceLevel, 0);  // no vertical path at the missed approach point
  EXPECT_EQ(d.channel, 0);
  char name[40];
  ASSERT_TRUE(db::GetProcName(d, name));
  EXPECT_STREQ(name, "ILS 14|Vectors");

  // RNAV 14 with its data block: level 3 and the block number; RNAV 28 with a vertical path: 1.
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ALL, 0, nullptr, nullptr), 3);
  db::ProcGetApprTrans(0, 0, nullptr, nullptr);
  db::ProcGetProcData(&d, db::PROC_APPROACH, 0, 0, 1, db::APPR_ALL);
  EXPECT_STREQ(d.transName, "AMIKI");
  EXPECT_EQ(d.serviceLevel, 3);
  EXPECT_NE(d.channel, 0);
  EXPECT_EQ(d.waasOff, 0);
  EXPECT_EQ(db::ApprServiceLevel(1), 1);

  // Departure ZUE3S from RW16 via DEGES: runway transition, common route, en-route transition.
  db::ProcGetSIDRwy(lszh, 0, nullptr, nullptr);
  db::ProcGetSIDs(2, nullptr, nullptr, nullptr, 0);
  db::ProcGetSIDTrans(2, 0, 0, nullptr, nullptr);
  db::ProcGetProcData(&d, db::PROC_DEPARTURE, 0, 2, 1, 0);
  EXPECT_STREQ(d.procName, "ZUE3S");
  EXPECT_STREQ(d.runway, "RW16");
  EXPECT_STREQ(d.transName, "DEGES");
  EXPECT_EQ(d.legs1, 2);
  EXPECT_EQ(d.legs2, 2);
  EXPECT_EQ(d.legs3, 1);
  ASSERT_TRUE(db::GetProcName(d, name));
  EXPECT_STREQ(name, "16|ZUE3S.DEGES");

  // Arrival AMIK1A via RILAX to all runways.
  db::ProcGetSTARs(lszh, 0, nullptr, nullptr);
  db::ProcGetSTARtrans(0, 0, nullptr, nullptr);
  db::ProcGetSTARRwy(0, 0, nullptr, nullptr);
  db::ProcGetProcData(&d, db::PROC_ARRIVAL, 0, 0, 0, 0);
  EXPECT_STREQ(d.runway, "ALL");
  EXPECT_EQ(d.key1, 0u);
  EXPECT_EQ(d.legs2, 3);
  EXPECT_EQ(d.legs3, 3);
  ASSERT_TRUE(db::GetProcName(d, name));
  EXPECT_STREQ(name, "RILAX.AMIK1A|ALL");

  // Negative indexes are traced and taken as 0.
  db::ProcGetProcData(&d, db::PROC_ARRIVAL, -3, 0, 0, 0);
  EXPECT_STREQ(d.procName, "AMIK1A");
}

// ================================================================ FindSelectProc

TEST_F(ProcSample, FindSelectProcFindsEachKindAgainAndKeepsTheLists) {
  struct Case {
    uint8_t kind;
    uint8_t filter;
    const char* proc;  // departure/arrival name; approaches: list index under the filter
    const char* runway;
    const char* trans;
    uint8_t procIndex, runwayIndex, transIndex;
  };
  const Case cases[] = {
      {db::PROC_DEPARTURE, 0, "ZUE3S", "RW16", "DEGES", 0, 2, 1},
      {db::PROC_DEPARTURE, 0, "VEBI3K", "RW32", "", 0, 1, 0},
      {db::PROC_ARRIVAL, 0, "GIPO2B", "RW28", "EKRIT", 1, 1, 0},
      {db::PROC_ARRIVAL, 0, "AMIK1A", "", "RILAX", 0, 0, 0},
      {db::PROC_APPROACH, db::APPR_ILS, nullptr, "", "GIPOL", 0, 0, 2},
      {db::PROC_APPROACH, db::APPR_ALL, nullptr, "", "", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + (c.proc ? c.proc : "approach"));
    db::ProcRef ref;
    ref.kind = c.kind;
    ref.airportKey = lszh;
    ref.navaidFilter = c.filter;
    if (c.proc) {
      std::strcpy(ref.procName, c.proc);
    } else {
      db::ProcGetApprs(lszh, c.filter, 0, nullptr, nullptr);
      std::memcpy(ref.procName, ProcEntry(db::PL_APPR, c.procIndex).procName, 4);
    }
    std::strcpy(ref.runway, c.runway);
    std::strcpy(ref.transName, c.trans);
    // Lists of another airport are in place before and after the search.
    ASSERT_EQ(db::ProcGetSTARs(lsgg, 0, nullptr, nullptr), 1);
    db::ProcData out;
    ASSERT_TRUE(db::FindSelectProc(ref, &out));
    EXPECT_EQ(out.procIndex, c.procIndex);
    EXPECT_EQ(out.runwayIndex, c.runwayIndex);
    EXPECT_EQ(out.transIndex, c.transIndex);
    EXPECT_STREQ(out.runway, c.runway);  // the reference itself heads the result
    EXPECT_TRUE(out.key1 != 0 || out.key2 != 0);
    EXPECT_EQ(db::ProcProcCount(), 1);
    EXPECT_EQ(db::ProcCurrentAirport(), lsgg);
    EXPECT_STREQ(ProcEntry(db::PL_STAR, 0).procName, "BELK1N");
  }
}

TEST_F(ProcSample, FindSelectProcFailuresKeepTheCallersKeys) {
  struct Case {
    uint8_t kind;
    const char* proc;
    const char* runway;
    const char* trans;
    const char* trace;  // the last trace (departures end with the indexes found)
  };
  const Case cases[] = {
      {db::PROC_DEPARTURE, "ZUE3S", "RW10", "", nullptr},
      {db::PROC_DEPARTURE, "ZUE3S", "", "", nullptr},
      {db::PROC_DEPARTURE, "XXX1A", "RW16", "", nullptr},
      {db::PROC_DEPARTURE, "ZUE3S", "RW16", "XXXXX", nullptr},
      {db::PROC_ARRIVAL, "GIPO2B", "RW16", "", "FindSelectProc STAR RWY ID NOT FOUND."},
      {db::PROC_ARRIVAL, "", "", "", nullptr},
      {db::PROC_ARRIVAL, "GIPO2B", "", "XXXXX", "FindSelectProc STAR TRANS ID NOT FOUND."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.proc) + "/" + c.runway + "/" + c.trans);
    db::ProcRef ref;
    ref.kind = c.kind;
    ref.airportKey = lszh;
    std::strcpy(ref.procName, c.proc);
    std::strcpy(ref.runway, c.runway);
    std::strcpy(ref.transName, c.trans);
    db::ProcData out;
    out.key1 = 0x1111;
    out.key3 = 0x3333;
    EXPECT_FALSE(db::FindSelectProc(ref, &out));
    EXPECT_EQ(out.key1, 0x1111u);
    EXPECT_EQ(out.key3, 0x3333u);
    if (c.trace) {
      EXPECT_STREQ(rt::lastTraceText(), c.trace);
    }
  }
  db::ProcRef ref;
  ref.kind = db::PROC_DEPARTURE;
  db::ProcData out;
  EXPECT_FALSE(db::FindSelectProc(ref, &out));
  EXPECT_STREQ(rt::lastTraceText(), "FindSelectProc key is either zero or not an airport.");
}

TEST_F(ProcSample, ListPagesAndNames) {
  ASSERT_EQ(db::ProcGetSIDRwy(lszh, 0, nullptr, nullptr), 3);
  char r[4][7];
  EXPECT_EQ(db::ProcListPage(0, r[0], r[1], r[2], r[3], 1), 0u);
  EXPECT_STREQ(r[0], "RW28");
  EXPECT_STREQ(r[2], "RW16");
  EXPECT_STREQ(r[3], "");
  EXPECT_EQ(db::ProcListPage(1, r[0], r[1], r[2], r[3], 1), 1u);  // not a page start
  EXPECT_EQ(db::ProcListPage(4, r[0], r[1], r[2], r[3], 1), 0u);  // past the list
  char name[7];
  db::ProcListName(name, 1, 1);
  EXPECT_STREQ(name, "RW32");
}

// ================================================================ runway points

TEST_F(ProcSample, RunwayEndsThresholdsAndVariation) {
  struct Case {
    const char* ident;
    double lat, lon;
    int bearingLo, bearingHi;
  };
  const Case cases[] = {
      {"RW28", 47.45660, 8.57045, 260, 290},
      {"RW10", 47.45894, 8.53748, 80, 110},
      {"RW14", 47.48308, 8.53473, 130, 150},
      {"RW32", 47.46129, 8.56446, 310, 330},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    int32_t lat = 0, lon = 0;
    uint16_t brg = 0;
    ASSERT_TRUE(db::GetRunwayLatLon(lszh, c.ident, &lat, &lon, &brg));
    EXPECT_NEAR(semisToDeg(lat), c.lat, 1e-4);
    EXPECT_NEAR(semisToDeg(lon), c.lon, 1e-4);
    EXPECT_GE(brg, c.bearingLo);
    EXPECT_LE(brg, c.bearingHi);
  }
  int32_t lat, lon;
  uint16_t brg;
  EXPECT_FALSE(db::GetRunwayLatLon(lszh, "RW05", &lat, &lon, &brg));
  EXPECT_FALSE(db::GetRunwayLatLon(0, "RW28", &lat, &lon, &brg));

  // The threshold of an approach's runway end: RNAV 28 is the reciprocal end of runway 10/28.
  ASSERT_EQ(db::ProcGetApprs(lszh, db::APPR_ALL, 0, nullptr, nullptr), 3);
  uint16_t geoid = 0;
  const int32_t elev = db::GetRunwayThreshold(lszh, reinterpret_cast<const uint8_t*>(ProcEntry(db::PL_APPR, 1).procName),
                                              &lat, &lon, &geoid);
  EXPECT_EQ(elev, 1416);
  EXPECT_NEAR(semisToDeg(lat), 47.45660, 1e-4);
  EXPECT_NEAR(semisToDeg(lon), 8.57045, 1e-4);
  EXPECT_NE(static_cast<int16_t>(geoid), db::kGeoidNone);
}

// LFGI has parallel runways that the open data lists from their higher ends (20R/02L, 20L/02R).
// Every end, found by name, by runway code or by approach identifier, is at its own threshold as
// the open data gives it.
TEST_F(ProcSample, ParallelRunwayEndsAtTheirOwnThresholds) {
  const db::DbKey lfgi = airportKey("LFGI");
  ASSERT_NE(lfgi, 0u);
  struct End {
    const char* ident;
    uint8_t designator;  // approach identifier byte 0 bits 6-7: 1 L, 2 R
    uint8_t number;
    double lat, lon;
  };
  const End ends[] = {
      {"RW02L", 1, 2, 47.38130635, 4.94498151},
      {"RW02R", 2, 2, 47.38139243, 4.94584082},
      {"RW20R", 2, 20, 47.38815165, 4.94826649},
      {"RW20L", 1, 20, 47.38806557, 4.94904318},
  };
  constexpr double kTol = 3e-5;  // the 24-bit threshold positions: about 2 m
  std::map<std::string, db::WptRec> byCode;
  for (uint8_t code : {0x00, 0x10, 0x01, 0x11}) {
    db::WptRec w;
    ASSERT_TRUE(db::GetRunwayPoint(lfgi, code, &w));
    byCode[w.ident] = w;
  }
  for (const End& e : ends) {
    SCOPED_TRACE(e.ident);
    ASSERT_TRUE(byCode.count(e.ident));
    EXPECT_NEAR(semisToDeg(byCode[e.ident].lat), e.lat, kTol);
    EXPECT_NEAR(semisToDeg(byCode[e.ident].lon), e.lon, kTol);

    int32_t lat = 0, lon = 0;
    uint16_t brg = 0;
    ASSERT_TRUE(db::GetRunwayLatLon(lfgi, e.ident, &lat, &lon, &brg));
    EXPECT_NEAR(semisToDeg(lat), e.lat, kTol);
    EXPECT_NEAR(semisToDeg(lon), e.lon, kTol);

    const uint8_t ident[4] = {static_cast<uint8_t>(e.designator << 6), e.number, 0, 0};
    uint16_t geoid = 0;
    lat = lon = 0;
    EXPECT_EQ(db::GetRunwayThreshold(lfgi, ident, &lat, &lon, &geoid), 1585);  // the field elevation
    EXPECT_NEAR(semisToDeg(lat), e.lat, kTol);
    EXPECT_NEAR(semisToDeg(lon), e.lon, kTol);
  }
}

// ================================================================ hand-built blocks

// An airport with n approaches of type 0 (RNAV, GPS overlay), each with a data block.
TEST(ProcImageTest, ApproachListNeverPassesItsCapacity) {
  for (uint32_t n : {100u, 127u}) {
    SCOPED_TRACE(n);
    ProcImage im;
    const uint32_t fix = im.fix("FIXAA");
    const uint32_t leg = im.img.add(LegBytes(15, 0, 0x04, 0, 0x0100).u32(fix).b);
    std::vector<uint32_t> recs;
    for (uint32_t i = 0; i < n; ++i) {
      Bytes r = {static_cast<uint8_t>(0), static_cast<uint8_t>(1 + i % 36), static_cast<uint8_t>('A' + i / 36)};
      dbtest::add32(r, leg);
      r.push_back(0x20);  // GPS overlay
      r.push_back(0x04);  // a data block
      dbtest::add16(r, 1);
      recs.push_back(im.img.add(r));
    }
    Bytes blk = {static_cast<uint8_t>(n), 0};
    for (uint32_t k : recs) dbtest::add32(blk, k);
    const uint32_t apt = im.airport("TEST", {{db::SUB_PROC_C, im.img.add(blk)}});
    im.load();
    EXPECT_EQ(db::ProcGetApprs(apt, db::APPR_ALL, 0, nullptr, nullptr), 127);
    EXPECT_STREQ(ProcEntry(db::PL_APPR, n - 1).apprName, n == 127 ? "RNAV(GPS) 19D" : "RNAV(GPS) 28C");
    EXPECT_STREQ(ProcEntry(db::PL_APPR, 126).apprName, n == 127 ? "RNAV(GPS) 19D" : "Ch");
    EXPECT_EQ(ProcEntry(db::PL_APPR, 127).key, 0u);  // beyond the list: the zero entry
  }
}

// Blocks whose counts and keys point past the image or past the lists give short lists. The
// damaged records lie at the end of the image, so that what they claim runs out of it.
TEST(ProcImageTest, DamagedBlocksGiveShortLists) {
  ProcImage im;
  const uint32_t fix = im.fix("FIXAA");
  const uint32_t leg = im.img.add(LegBytes(15, 0x40, 0x04, 0, 0x0100).u32(fix).b);
  // Departure runway entry: RW16 with one departure {runway transition, record}.
  Bytes entry;
  dbtest::add16(entry, static_cast<uint16_t>(16 | 1 << 9));
  dbtest::add32(entry, leg);
  dbtest::add32(entry, 0);  // the record's key, set below
  const uint32_t entryKey = im.img.add(entry);
  // Departure block: 31 runways claimed, one real, the others far outside; 200 names claimed.
  Bytes depBlk = {31, 200};
  dbtest::add32(depBlk, entryKey);
  for (int i = 1; i < 31; ++i) dbtest::add32(depBlk, 0x7FFFFFF0u);
  const uint32_t depBlkKey = im.img.add(depBlk);
  // Arrival block: 127 arrivals claimed, one stored.
  Bytes arrBlk = {127, 255};
  dbtest::add32(arrBlk, 0);  // set below
  for (int i = 1; i < 127; ++i) dbtest::add32(arrBlk, 0x7FFFFFF0u);
  const uint32_t arrBlkKey = im.img.add(arrBlk);
  const uint32_t apt = im.airport("TEST", {{db::SUB_PROC_A, depBlkKey}, {db::SUB_PROC_B, arrBlkKey}});
  // The departure record claims 31 references and holds one.
  Bytes depRec = {0, static_cast<uint8_t>(1 | 31 << 3), 0};
  dbtest::add32(depRec, leg);
  const uint32_t depRecKey = im.img.add(depRec);
  // The arrival record claims 31 references and holds none.
  Bytes arr(6, 'A');
  dbtest::add32(arr, leg);
  dbtest::add16(arr, static_cast<uint16_t>(31 << 11));
  const uint32_t arrKey = im.img.add(arr);
  db::putU32(im.img.bytes.data() + entryKey + 6, depRecKey);
  db::putU32(im.img.bytes.data() + arrBlkKey + 2, arrKey);
  im.load();

  EXPECT_EQ(db::ProcGetSIDRwy(apt, 0, nullptr, nullptr), 1);
  EXPECT_STREQ(ProcEntry(db::PL_SID_RWY, 0).runwayName, "RW16");
  EXPECT_EQ(db::ProcGetSIDs(0, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_STREQ(ProcEntry(db::PL_SID, 0).procName, "");  // the record could not be read
  EXPECT_EQ(ProcEntry(db::PL_SID, 0).partKey2, 0u);
  EXPECT_EQ(db::ProcGetSIDTrans(0, 0, 0, nullptr, nullptr), 1);  // named by the runway part's end fix
  EXPECT_STREQ(ProcEntry(db::PL_SID_TRANS, 0).transName, "FIXAA");
  EXPECT_EQ(db::ProcGetSTARs(apt, 0, nullptr, nullptr), 0);
  EXPECT_EQ(db::ProcGetSTARtrans(0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(db::ProcGetSTARRwy(0, 0, nullptr, nullptr), 0);
}

// Runways stored from either end: 9/27 (number below 19) and 28/10 (stored from its higher end),
// with elevation offsets +5 ft (first end) and -3 ft (second end).
TEST(ProcImageTest, RunwayEndsByCodeAndApproachIdentifier) {
  ProcImage im;
  const int32_t a9 = degToSemis(46.0), o9 = degToSemis(7.0), a27 = degToSemis(46.0), o27 = degToSemis(7.05);
  const int32_t a28 = degToSemis(46.02), o28 = degToSemis(7.05), a10 = degToSemis(46.02), o10 = degToSemis(7.0);
  Bytes rw = {static_cast<uint8_t>(2 | 13 << 4)};
  auto runway = [&](unsigned number, int32_t la1, int32_t lo1, int32_t la2, int32_t lo2) {
    rw.push_back(80);                                     // length / 100
    dbtest::add16(rw, static_cast<uint16_t>(number << 7));  // no designator
    rw.push_back(0x80);                                   // thresholds follow, no end keys
    rw.push_back(0);
    dbtest::add16(rw, 150);
    dbtest::add16(rw, 5);
    dbtest::add16(rw, static_cast<uint16_t>(0x3FD));  // -3 in 10 bits
    dbtest::add16(rw, 900);
    for (int32_t v : {la1, lo1, la2, lo2}) dbtest::add24(rw, static_cast<uint32_t>(v) >> 8);
  };
  runway(9, a9, o9, a27, o27);
  runway(28, a28, o28, a10, o10);
  const uint32_t runways = im.img.add(rw);
  const uint32_t apt = im.airport("TEST", {}, 0, 1200, 100, runways);
  im.load();

  struct PointCase {
    uint8_t code;
    const char* ident;
    int32_t lat, lon;
  };
  const PointCase points[] = {
      {0x00, "RW09", a9, o9}, {0x10, "RW27", a27, o27}, {0x01, "RW28", a28, o28}, {0x11, "RW10", a10, o10}};
  for (const PointCase& c : points) {
    SCOPED_TRACE(c.ident);
    db::WptRec w;
    w.key = 77;
    ASSERT_TRUE(db::GetRunwayPoint(apt, c.code, &w));
    EXPECT_STREQ(w.ident, c.ident);
    EXPECT_EQ(w.key, 0u);
    EXPECT_NEAR(w.lat, c.lat, 256);
    EXPECT_NEAR(w.lon, c.lon, 256);
  }
  db::WptRec w;
  EXPECT_FALSE(db::GetRunwayPoint(apt, 2, &w));
  EXPECT_STREQ(rt::lastTraceText(), "Rwy record not found \r\n");

  // Threshold of an approach's runway end: "27" on 9/27 is the second end, "09" the first.
  struct ThrCase {
    uint8_t number;
    int32_t elevation;
    int32_t lat, lon;
  };
  const ThrCase thr[] = {{27, 1197, a27, o27}, {9, 1205, a9, o9}, {33, 1200, 0, 0}};
  for (const ThrCase& c : thr) {
    SCOPED_TRACE(int(c.number));
    const uint8_t ident[4] = {4, c.number, 0, 0};
    int32_t lat = 1, lon = 1;
    uint16_t geoid = 0;
    EXPECT_EQ(db::GetRunwayThreshold(apt, ident, &lat, &lon, &geoid), c.elevation);
    EXPECT_EQ(geoid, 100);
    if (c.lat) {
      EXPECT_NEAR(lat, c.lat, 256);
      EXPECT_NEAR(lon, c.lon, 256);
    } else {  // no such runway: the airport's position
      EXPECT_EQ(lat, ProcImage::kLat);
      EXPECT_EQ(lon, ProcImage::kLon);
    }
  }
  // Named ends: two characters compared for "RW09", the bearing along the runway.
  int32_t lat, lon;
  uint16_t brg = 0;
  ASSERT_TRUE(db::GetRunwayLatLon(apt, "RW27", &lat, &lon, &brg));
  EXPECT_NEAR(lat, a27, 256);
  EXPECT_NEAR(brg, 270, 1);
  ASSERT_TRUE(db::GetRunwayLatLon(apt, "RW09", &lat, &lon, &brg));
  EXPECT_NEAR(brg, 90, 1);
  EXPECT_FALSE(db::GetRunwayLatLon(apt, "RW09L", &lat, &lon, &brg));  // three characters: "09 " is not "09L"
}

// ================================================================ names

TEST(ProcNames, ApproachNamesByTypeFilterAndFlags) {
  struct Case {
    uint8_t b0, b1, b2, b7;
    uint8_t filter;
    const char* name;  // nullptr: none under this filter
  };
  const Case cases[] = {
      {9 | 1 << 6, 9, 0, 0, 1, "ILS 09L"},
      {9 | 1 << 6, 9, 0, 0x20, 0, "ILS(GPS) 09L"},
      {9 | 1 << 6, 9, 0, 0, 0, nullptr},  // no overlay: only under its own filter
      {9, 27, 0, 0, 3, nullptr},          // another navaid's filter
      {4, 0, 'A', 0, 3, "VOR-A"},
      {4, 0, 'A', 0, 0, nullptr},
      {4, 0, 'A', 0x20, 0, "VOR(GPS)-A"},
      {4 | 0x10, 34, 0, 0, 3, "VOR DME 34"},
      {3 | 0x10, 27, 'Y', 0x20, 4, "NDB DME(GPS) 27Y"},
      {8 | 0x10 | 3 << 6, 36, 0, 0, 2, "LOC BC DME 36C"},
      {8 | 0x10 | 0x20 | 3 << 6, 36, 0, 0x20, 2, "LOC BC DME(GPS) "},  // cut to 16
      {7 | 0x20 | 2 << 6, 4, 0, 0, 2, "LOC 04R T"},
      {1, 14, 0, 0x20 | 0x80, 0, "RNAV(GPS) 14"},
      {1, 14, 0, 0x20 | 0x40, 0, "FMS(GPS) 14"},
      {1, 14, 0, 0, 0, " 14"},
      {2, 14, 0, 0, 0, nullptr},
      {0, 5, 0, 0, 0, "RNAV(GPS) 05"},  // an identifier counts as having its data block
      {0, 5, 0, 0, 1, nullptr},
      {10, 5, 0, 0x20, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "none");
    const uint8_t id[4] = {c.b0, c.b1, c.b2, c.b7};
    char out[17];
    EXPECT_EQ(db::GetApprName(c.filter, id, out), c.name != nullptr);
    EXPECT_STREQ(out, c.name ? c.name : "");
  }
  // A record without its data block and without the overlay has no type 0 name.
  const uint8_t rec[9] = {0, 5, 0, 0, 0, 0, 0, 0, 0};
  char out[30] = "untouched";
  EXPECT_FALSE(db::BuildApprName(rec, 0, out, nullptr, 0));
  EXPECT_STREQ(out, "untouched");
  // The runway given separately.
  const uint8_t id[4] = {9 | 1 << 6, 9, 0, 0};
  char name[17], rwy[4];
  ASSERT_TRUE(db::GetApprNameAlt(1, id, name, rwy));
  EXPECT_STREQ(name, "ILS");
  EXPECT_STREQ(rwy, "09L");
}

TEST(ProcNames, ProcedureReferenceNames) {
  struct Case {
    uint8_t kind;
    const char* proc;
    const char* runway;
    const char* trans;
    const char* name;
  };
  const Case cases[] = {
      {db::PROC_DEPARTURE, "ZUE3S", "RW16", "DEGES", "16|ZUE3S.DEGES"},
      {db::PROC_ARRIVAL, "GIPO2B", "RW28L", "EKRIT", "EKRIT.GIPO2B|28L"},
      {db::PROC_ARRIVAL, "AMIK1A", "ALL", "RILAX", "RILAX.AMIK1A|ALL"},
      {db::PROC_ARRIVAL, "AMIK1A", "", "RILAX", "RILAX.AMIK1A|ALL"},
  };
  for (const Case& c : cases) {
    db::ProcRef ref;
    ref.kind = c.kind;
    std::strcpy(ref.procName, c.proc);
    std::strcpy(ref.runway, c.runway);
    std::strcpy(ref.transName, c.trans);
    char out[40];
    ASSERT_TRUE(db::GetProcName(ref, out));
    EXPECT_STREQ(out, c.name);
  }
  db::ProcRef appr;
  appr.kind = db::PROC_APPROACH;
  appr.navaidFilter = 1;
  const uint8_t ils[4] = {9 | 1 << 6, 9, 0, 0};
  std::memcpy(appr.procName, ils, 4);
  std::strcpy(appr.transName, "BELKA");
  char out[40] = "untouched";
  ASSERT_TRUE(db::GetProcName(appr, out));
  EXPECT_STREQ(out, "ILS 09L|BELKA");
  appr.navaidFilter = 3;
  std::strcpy(out, "untouched");
  EXPECT_FALSE(db::GetProcName(appr, out));
  EXPECT_STREQ(out, "untouched");
  EXPECT_STREQ(rt::lastTraceText(), "GetProcName can not get appr name \r\n");
}

// ================================================================ altitude coding

TEST(ProcAltitude, FlightLevelsFeetAndNegativeAltitudes) {
  struct Case {
    uint16_t stored;
    uint32_t word;
  };
  const Case cases[] = {
      {701, db::kAltFlightLevel | 350},  // FL350
      {4000, 1000},                      // 2000 - 1000 ft
      {2000, 0},                         // 0 ft
      {2002, 1},
      {1998, 0},   // -1 ft: kept at 0, never the flight-level bit
      {0, 0},      // -1000 ft
      {0xFFFE, 32767 - 1000},
      {0xFFFF, db::kAltFlightLevel | 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const uint32_t w = db::ProcAltitudeWord(c.stored);
    EXPECT_EQ(w, c.word);
    EXPECT_EQ(w & ~(db::kAltFlightLevel | db::kAltValueMask), 0u);
  }
}

}  // namespace
