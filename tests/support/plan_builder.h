// Flight plans made on a running flight-plan manager with its own editing operations, from the
// identifiers of the loaded database: for the tests, scenarios and benchmarks that need plans.
// Call from a task or under the scheduler's exclusive run.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/ident_search.h"
#include "database/procs.h"
#include "database/records.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp_rows.h"

namespace testsupport {

// The waypoint of an identifier (4 letters: the airport, else the VOR); a record with key 0 when
// the database has none.
inline db::WptRec FindWaypoint(const std::string& ident) {
  const uint16_t type = ident.size() == 4 ? db::WPT_AIRPORT : db::WPT_VOR;
  uint8_t row = 0;
  db::DbKey slot = 0;
  db::WptRec w;
  if (!db::IdentSearchIndex(type, ident.c_str(), static_cast<uint16_t>(ident.size()), 0, &row, &slot)) return w;
  db::GetWaypoint(&w, db::WptSlotRecord(slot));
  if (ident.compare(0, ident.size(), w.ident, ident.size()) != 0) w = db::WptRec{};
  return w;
}

// A new user waypoint at a latitude and longitude in degrees, stored as the waypoint page stores
// one; a record with key 0 when the user database refuses it.
inline db::WptRec MakeUserWaypoint(const char* ident, double lat, double lon) {
  const auto semis = [](double deg) { return static_cast<db::Semicircles>(std::lround(deg * 11930464.711111112)); };
  db::UwptFields f;
  std::snprintf(f.ident, sizeof f.ident, "%s", ident);
  db::UwptFormatLatLon(semis(lat), semis(lon), f.lat, f.lon);
  std::snprintf(f.dist, sizeof f.dist, "____._");
  std::snprintf(f.radial, sizeof f.radial, "___");
  std::snprintf(f.comment, sizeof f.comment, "      ");
  std::snprintf(f.freq, sizeof f.freq, "118.000");
  std::snprintf(f.runway, sizeof f.runway, "_____");
  std::snprintf(f.elev, sizeof f.elev, "______");
  db::DbKey key = 0;
  db::WptRec w;
  if (db::UwptCreate(f, 1, 0, &key) != db::USERDB_STORED) return w;
  db::GetWaypoint(&w, key);
  return w;
}

// Origin, waypoints, destination and (when not empty) alternate into plan id; false when a
// waypoint is missing or the plan refuses one.
inline bool BuildPlan(fp::FlightId id, const std::string& origin, const std::vector<std::string>& waypoints,
                      const std::string& destination, const std::string& alternate = "") {
  const db::WptRec o = FindWaypoint(origin), d = FindWaypoint(destination);
  if (!o.key || !d.key) return false;
  if (fp::SetOrigin(id, o) == fp::kNoLeg || fp::SetDestination(id, d) == fp::kNoLeg) return false;
  uint8_t at = fp::UI_ORIGIN;
  for (const std::string& ident : waypoints) {
    const db::WptRec w = FindWaypoint(ident);
    if (!w.key) return false;
    at = fp::InsertWaypoint(id, at, w);
    if (at >= fp::kUiLegs) return false;
  }
  if (!alternate.empty()) {
    const db::WptRec a = FindWaypoint(alternate);
    if (!a.key) return false;
    fp::FpSetAlternate(id, &a);
  }
  return true;
}

// A new library plan with its comment, written to its file; false when the library is full or
// the plan cannot be built.
inline bool StoreLibraryPlan(const std::string& origin, const std::vector<std::string>& waypoints,
                             const std::string& destination, const std::string& alternate, const std::string& comment) {
  const fp::FlightId id = fp::FpLibAlloc();
  if (id == fp::FP_NONE || !BuildPlan(id, origin, waypoints, destination, alternate)) return false;
  fp::FpLibSetComment(id, comment.c_str());
  fp::FpSaveLib(id);
  return true;
}

// The Active plan replaced by origin, waypoints, destination (made in the Modified plan and
// executed), and written to its file.
inline bool MakeActivePlan(const std::string& origin, const std::vector<std::string>& waypoints,
                           const std::string& destination) {
  fp::FpClearMod();
  if (!BuildPlan(fp::FP_MOD, origin, waypoints, destination)) return false;
  fp::FpExecMod();
  fp::FpSaveAct();
  return true;
}

// A fix of a plan made of user waypoints: identifier and position in degrees.
struct UserFix {
  const char* ident;
  double lat, lon;
};

// The Active plan through new user waypoints, the first the origin and the last the destination
// (made in the Modified plan, executed and written to its file); the waypoints made go to `made`
// when given. False when the user database or the plan refuses one.
inline bool MakeUserActivePlan(const std::vector<UserFix>& fixes, std::vector<db::WptRec>* made = nullptr) {
  if (fixes.size() < 2) return false;
  std::vector<db::WptRec> w;
  for (const UserFix& f : fixes) {
    w.push_back(MakeUserWaypoint(f.ident, f.lat, f.lon));
    if (!w.back().key) return false;
  }
  fp::FpClearMod();
  if (fp::SetOrigin(fp::FP_MOD, w.front()) == fp::kNoLeg || fp::SetDestination(fp::FP_MOD, w.back()) == fp::kNoLeg)
    return false;
  uint8_t at = fp::UI_ORIGIN;
  for (size_t i = 1; i + 1 < w.size(); ++i) {
    at = fp::InsertWaypoint(fp::FP_MOD, at, w[i]);
    if (at >= fp::kUiLegs) return false;
  }
  fp::FpExecMod();
  fp::FpSaveAct();
  if (made) *made = w;
  return true;
}

// The approach of `airport` shown as `name` in its list of approaches of the navaid filter (as the
// procedures page lists them, e.g. "RNAV(GPS) 14"), by its transition (or "Vectors"), loaded and
// inserted into plan id; false when there is no such approach or the plan refuses it.
inline bool InsertNamedApproach(fp::FlightId id, const db::WptRec& airport, uint8_t filter, const char* name,
                                const char* transition) {
  db::ProcRef ref;
  ref.kind = db::PROC_APPROACH;
  ref.airportKey = airport.key;
  ref.navaidFilter = filter;
  bool found = false;
  const uint8_t count = db::ProcGetApprs(airport.key, filter, 0, nullptr, nullptr);
  for (uint8_t i = 0; i < count && !found; ++i) {
    const db::ProcListEntry& e = db::ProcEntry(db::PL_APPR, i);
    if (std::strcmp(e.apprName, name) != 0) continue;
    std::memcpy(ref.procName, e.procName, 4);  // the approach's 4-byte identifier
    found = true;
  }
  if (!found) return false;
  std::snprintf(ref.transName, sizeof ref.transName, "%s", transition);
  db::ProcData pd;
  if (!db::FindSelectProc(ref, &pd) || fp::FpLoadApprLegs(nullptr, pd) != 1) return false;
  return fp::InsertApproach(id) != fp::kNoLeg;
}

// The leg to a waypoint of the Active plan made active as the flight plan page does: its index in
// the plan, or negative when the plan has no such leg or refuses.
inline int ActivateLegTo(const db::WptRec& w) {
  static fp::FpRow rows[fp::kFpMaxRows];
  uint8_t count = 0, revision = 0;
  fp::FpBuildRows(fp::FP_ACT, rows, &count, &revision);
  int byOwner = 0;
  const uint8_t n = fp::FpFindWpt(w, &byOwner);
  return fp::FpActivateLeg(n, byOwner, revision);
}

}  // namespace testsupport
