// Waypoints of the loaded database looked up by identifier, plan records built from them, and
// the signals waiting in a process's queue: for the flight-plan tests and for the tests that
// start the whole unit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "runtime/os.h"
#include "runtime/sdl.h"

namespace fptest {

// The waypoint of that type named `ident` (a test failure when the database has none).
inline db::WptRec wpt(const char* ident, uint16_t type) {
  uint8_t row = 0;
  db::DbKey slot = 0;
  db::WptRec w;
  const auto len = static_cast<uint16_t>(std::strlen(ident));
  if (!db::IdentSearchIndex(type, ident, len, 0, &row, &slot)) {
    ADD_FAILURE() << ident << " not in the sample database";
    return w;
  }
  db::GetWaypoint(&w, db::WptSlotRecord(slot));
  EXPECT_EQ(std::strncmp(w.ident, ident, len), 0) << ident << " found as " << w.ident;
  return w;
}

// Puts UI leg n into a record's chain after leg `at`.
inline void linkAfter(fp::PlanRecord& r, uint8_t at, uint8_t n) {
  r.next[n] = r.next[at];
  r.prev[n] = at;
  r.prev[r.next[at]] = n;
  r.next[at] = n;
}

// A well-formed record origin -> waypoints -> destination with no leg active; the waypoints
// take the UI legs first, first + step, ...
inline fp::PlanRecord planRecord(const db::WptRec& org, const std::vector<db::WptRec>& wpts,
                                 const db::WptRec& dest, uint8_t first = fp::kFirstFreeLeg, int step = 1) {
  fp::PlanRecord r;
  std::memset(&r, 0, sizeof r);
  fp::FpRecordInitNew(&r);
  r.setActiveLeg(fp::kNoLeg);
  r.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
  r.leg[fp::UI_ORIGIN].setWpt(org);
  r.leg[fp::UI_DEST].setKind(fp::UL_DEST);
  r.leg[fp::UI_DEST].setWpt(dest);
  uint8_t at = fp::UI_ORIGIN, n = first;
  for (const auto& w : wpts) {
    r.leg[n].setKind(fp::UL_WPT);
    r.leg[n].setWpt(w);
    linkAfter(r, at, n);
    at = n;
    n = static_cast<uint8_t>(n + step);
  }
  return r;
}

// Takes every signal waiting in a process's queue off it, handing each to `each` before it is
// freed; returns how many there were.
template <typename F>
int takeSignals(uint32_t process, F each) {
  int count = 0;
  rt::QWord word = 0;
  while (rt::osQueueReceive(rt::processQueue(process), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
    auto* s = reinterpret_cast<uint8_t*>(word);
    each(s);
    rt::g2s_free(s);
    ++count;
  }
  return count;
}

}  // namespace fptest
