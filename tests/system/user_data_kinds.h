// The kinds of user file the unit saves, saved and read back in the whole unit through its own
// pages and calls: user waypoints, COM and NAV user channels, checklists and library plans. The
// reads give the records by named fields; each test puts them together as its checks want them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "database/userdb.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "pages/p_chklst.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/plan_builder.h"

namespace sim {

// Runs f with the unit's processes held still.
template <typename F>
void exclusive(SimDriver& d, F&& f) {
  d.firmware().scheduler().runExclusive(std::forward<F>(f));
}

// A fixed-width text of the unit without its trailing blanks and NULs.
inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// ---------------------------------------------------------------- user waypoints
// A user waypoint stored as the unit offers a new one; under `ident` (up to six letters) in place
// of the offered ident when one is given.
inline void addUserWaypoint(SimDriver& d, const std::string& ident = "") {
  exclusive(d, [&] {
    db::UserWptText t;
    ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
    if (!ident.empty()) {
      std::string padded = ident;
      padded.resize(6, ' ');
      std::memcpy(t.ident + 1, padded.data(), 6);
    }
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&t, &key, 0), db::USERDB_STORED);
  });
}

// ---------------------------------------------------------------- COM user channels
inline int comView(SimDriver& d) {
  int view = -1;
  exclusive(d, [&] { view = radio::ComPage().view; });
  return view;
}

// Brings the COM page's user list forward (the first COM key after a start ends the self test;
// the out-of-date database alert it raises is read with CLR).
inline void openComUserList(SimDriver& d) {
  d.key("COM");
  acknowledgeNotCurrent(d, 1'000);
  d.wait(500);
  d.key("LINE4");  // User
  d.wait(500);
}

// The COM page's user list in front, opened when another view is; false when it does not open.
inline bool showComUserList(SimDriver& d) {
  if (comView(d) != radio::CV_USER) openComUserList(d);
  return comView(d) == radio::CV_USER;
}

// The standby tuned to `mhz`.100 (signal 72, as the information pages send it), then "Save Chnl"
// and ENTER under the offered name "NEW".
inline void saveComChannel(SimDriver& d, int mhz) {
  const std::string freq = std::to_string(mhz) + ".100";
  exclusive(d, [&] {
    uint8_t* s = rt::g2s_alloc(56);
    std::memset(s + 10, 0, 46);
    std::memcpy(s + 10, freq.c_str(), freq.size());
    rt::g2s_output(rt::COMS_TUNE, 0, rt::kComProcess, s);
  });
  d.wait(500);
  showComUserList(d);
  ASSERT_EQ(comView(d), radio::CV_USER);
  d.key("LINE1");  // Save Chnl
  d.wait(500);
  ASSERT_EQ(comView(d), radio::CV_EDIT);
  d.key("ENT");
  d.wait(500);
  ASSERT_EQ(comView(d), radio::CV_USER);
}

// The COM user list's rows in its order, each "NAME FREQ".
inline std::vector<std::string> comUserRows(SimDriver& d) {
  radio::ComUserList list;
  exclusive(d, [&] { list = radio::ComPage().user; });
  std::vector<std::string> rows;
  for (int r = 0; r < list.count; ++r) rows.push_back(trimmed(list.rows[r].name) + " " + list.rows[r].freq);
  return rows;
}

// ---------------------------------------------------------------- NAV user channels
inline int navView(SimDriver& d) {
  int view = -1;
  exclusive(d, [&] { view = radio::NavPageState().view; });
  return view;
}

// The NAV page in front after a start: the start-up pages and the out-of-date database alert are
// passed as the pilot passes them (the VOR key does not end the self test), then the VOR key.
inline void openNavPage(SimDriver& d) {
  ASSERT_TRUE(passStartUp(d));
  d.key("VOR");
  d.wait(500);
}

// "Save Chnl" from the NAV page's user list, the offered name "NEW"'s first letter stepped `steps`
// times, ENTER. `first`: the first save since the unit started, which opens the page and its user
// list.
inline void saveNavChannel(SimDriver& d, int steps, bool first) {
  if (first) {
    openNavPage(d);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    d.key("INFO");  // the menu
    d.wait(300);
    d.key("LINE1");  // User
    d.wait(500);
  }
  ASSERT_EQ(navView(d), radio::NVV_USER);
  d.key("INFO");
  d.wait(300);
  d.key("LINE1");  // Save Chnl
  d.wait(500);
  ASSERT_EQ(navView(d), radio::NVV_EDIT);
  for (int k = 0; k < steps; ++k) {
    d.key("SMALL_CW");
    d.wait(300);
  }
  d.key("ENT");
  d.wait(500);
  ASSERT_EQ(navView(d), radio::NVV_USER);
}

// The NAV user list's rows in its order, each "NAME FREQ".
inline std::vector<std::string> navUserRows(SimDriver& d) {
  radio::NavUserList list;
  exclusive(d, [&] { list = radio::NavPageState().user; });
  std::vector<std::string> rows;
  for (int r = 0; r < list.count; ++r) rows.push_back(trimmed(list.rows[r].name) + " " + list.rows[r].freq);
  return rows;
}

// ---------------------------------------------------------------- checklists
// A new checklist named `name` and the store saved; `saveResult` is what the save is to return
// (0 written, 1 the drive failed it).
inline void addChecklist(SimDriver& d, const std::string& name, int saveResult = 0) {
  exclusive(d, [&] {
    pages::ChkStore& store = pages::ChklstPage().store;
    const int at = pages::ChkNewList(&store);
    ASSERT_GE(at, 0);
    pages::ChkSetText(store.list[at].name, name.c_str());
    ASSERT_EQ(pages::ChkStoreSave(store), saveResult);
  });
}

// The checklists' names in the store's order.
inline std::vector<std::string> checklistNames(SimDriver& d) {
  std::vector<std::string> names;
  exclusive(d, [&] {
    const pages::ChkStore& store = pages::ChklstPage().store;
    for (int k = 0; k < store.count; ++k) names.push_back(trimmed(store.list[k].name));
  });
  return names;
}

// ---------------------------------------------------------------- library plans
// A library plan LSZH to LSGG stored under `comment`.
inline void addLibraryPlan(SimDriver& d, const std::string& comment) {
  exclusive(d, [&] { ASSERT_TRUE(testsupport::StoreLibraryPlan("LSZH", {}, "LSGG", "", comment)); });
}

inline std::string planComment(const fp::PlanRecord& r) { return trimmed(std::string(r.comment(), 17)); }

}  // namespace sim
