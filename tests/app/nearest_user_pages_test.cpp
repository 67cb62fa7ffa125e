// The nearest pages and the user waypoint page in the running unit on the virtual clock, driven
// by key bytes as the keyboard controller sends them: the nearest airports around the simulated
// aircraft against an independent geodesic, the runway limits edited with the knobs and kept
// over a restart, tuning and the Direct-To and information hand-offs, "Search Near" on the
// Active plan; a user waypoint created at the present position, renamed, moved, kept over a
// restart, deleted, and refused while a plan uses it; a reference waypoint that moves a
// waypoint only when its distance or radial is changed, and the reference entry's way back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/geodesic_reference.h"
#include "../support/plan_builder.h"
#include "../support/signal_recorder.h"
#include "../support/temp_dir.h"
#include "../support/unit_fixture.h"
#include "app/firmware.h"
#include "database/db.h"
#include "database/nearest.h"
#include "database/userdb.h"
#include "flightplan/fp.h"
#include "map/sim_ctl.h"
#include "pages/nearest_lists.h"
#include "pages/p_nrst.h"
#include "pages/p_userwp.h"
#include "radios/p_com.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "ui/ident_entry.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace {

using namespace pages;

constexpr double kLat = 47.10, kLon = 8.20;  // central Switzerland

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

class NearestAndUserPages : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-nrst-user");
    profile = std::make_unique<rt::FileProfile>(drive / "settings.ini");
    power();
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    profile.reset();
    std::filesystem::remove_all(drive);
  }
  // The unit on (again), through start-up to the map, the aircraft standing at (lat, lon).
  void power(double lat = kLat, double lon = kLon) {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive / "drive";
    o.profile = profile.get();
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    fw->postKeyByte(ui::KEY_CLR);
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
    placeAircraft(lat, lon);
  }
  void placeAircraft(double lat, double lon) {
    map::SimSettings s;
    s.lat = lat;
    s.lon = lon;
    s.speed = 0.0;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    run(3000);
  }
  NrstPageState nrst() {
    NrstPageState out;
    exclusive([&] { out = NrstPage(); });
    return out;
  }
  NrstListEntry entry(uint32_t i) {
    NrstListEntry out;
    exclusive([&] {
      if (const NrstListEntry* e = NrstListAt(i)) out = *e;
    });
    return out;
  }
  UserwpPageState user() {
    UserwpPageState out;
    exclusive([&] { out = UserwpPage(); });
    return out;
  }
  void openUserPage() {
    key(ui::KEY_FN);
    key(ui::KEY_SOFT3);  // "USER" on the second page of the mode keys
    ASSERT_EQ(user().state, US_SHOWN);
  }
  // The only user waypoint: identifier and position.
  db::WptRec onlyUserWaypoint() {
    db::WptRec w;
    exclusive([&] {
      EXPECT_EQ(db::UserDbCount(), 1u);
      db::GetWaypoint(&w, db::UserDbIndexKey(0));
    });
    return w;
  }

  // The large knob clockwise until the page's cursor is on field f.
  void cursorTo(int f) {
    for (int i = 0; i < 60 && user().field != f; ++i) knob(ui::KNOB_LARGE_CW);
    ASSERT_EQ(user().field, f);
  }
  ui::KeyProcData keyState() {
    ui::KeyProcData out;
    exclusive([&] { out = ui::KeyProcState(); });
    return out;
  }
  // The stored user waypoint of that identifier (key 0 when there is none).
  db::WptRec userWaypoint(const char* ident) {
    db::WptRec w;
    exclusive([&] {
      db::UserWptText t;
      std::snprintf(t.ident, sizeof t.ident, "%s", ident);
      db::DbKey key = 0;
      db::UserWptFind(&t, &key);
      if (key) db::GetWaypoint(&w, key);
    });
    return w;
  }

  // The identifier entry made to show a waypoint of the database (dialling it is the entry's
  // own business, tested with the entry).
  void chooseInEntry(const char* ident) {
    const db::WptRec w = testsupport::FindWaypoint(ident);
    ASSERT_NE(w.key, 0u) << ident;
    exclusive([&] { ui::EnterWptByValue(w); });
    run(200);
  }

  // The map pan page hands a position (degrees) to the user waypoint page.
  void panPosition(double lat, double lon) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(18);
      ASSERT_NE(s, nullptr);
      rt::wrU32(s, 10, static_cast<uint32_t>(static_cast<int32_t>(std::llround(lat * 2147483648.0 / 180.0))));
      rt::wrU32(s, 14, static_cast<uint32_t>(static_cast<int32_t>(std::llround(lon * 2147483648.0 / 180.0))));
      rt::g2s_output(UWS_PAN_POSITION, rt::kPanProcess, rt::kUserwpProcess, s);
    });
    run(200);
  }

  std::unique_ptr<rt::FileProfile> profile;
};

TEST_F(NearestAndUserPages, NearestAirportsAroundTheAircraftMatchAnIndependentGeodesic) {
  key(ui::KEY_NRST);
  const NrstPageState p = nrst();
  ASSERT_EQ(p.state, NS_SHOWN);
  EXPECT_EQ(p.listType, NRST_APT);
  EXPECT_EQ(p.chosenRef, 0u);
  ASSERT_GT(p.count, 3u);
  double last = 0;
  for (uint32_t i = 0; i < p.count; ++i) {
    const NrstListEntry e = entry(i);
    double nm = 0, az = 0;
    testsupport::VincentyInverse(kLat, kLon, degrees(e.found.lat), degrees(e.found.lon), &nm, &az);
    SCOPED_TRACE(std::string(e.ident));
    EXPECT_NEAR(e.distance / 10.0, nm, 0.06 + nm * 6e-3);
    EXPECT_GE(nm + 0.05, last);
    last = nm;
    const double apart = std::fmod(std::fabs(e.trueBearing - az), 360.0);
    EXPECT_LE(std::min(apart, 360 - apart), 1.0);
  }
  // Far from the sample region the list is empty.
  placeAircraft(40.0, -30.0);
  key(ui::KEY_NRST);
  EXPECT_EQ(nrst().count, 0u);
  EXPECT_EQ(nrst().posValid, 1u);
}

TEST_F(NearestAndUserPages, RunwayLimitsEditedWithTheKnobsAreStoredAndOutliveARestart) {
  key(ui::KEY_NRST);
  key(ui::KEY_LINE5);
  key(ui::KEY_LINE5);
  key(ui::KEY_LINE1);  // "Limits"
  NrstPageState p = nrst();
  ASSERT_EQ(p.subMode, NSM_LIMITS);
  EXPECT_EQ(p.surface, 0u) << "Hard";
  EXPECT_EQ(p.length, 0u) << "All length";
  EXPECT_EQ(p.lighting, 1u) << "Required";
  knob(ui::KNOB_SMALL_CW);  // surface: Hard/Soft
  knob(ui::KNOB_LARGE_CW);  // to the length
  knob(ui::KNOB_SMALL_CW, 25);
  EXPECT_EQ(nrst().length, 9500u) << "clamped at 9500 ft";
  knob(ui::KNOB_SMALL_CCW, 18);
  EXPECT_EQ(nrst().length, 500u);
  knob(ui::KNOB_SMALL_CCW, 2);
  EXPECT_EQ(nrst().length, 0u) << "not below 0";
  knob(ui::KNOB_SMALL_CW, 3);
  knob(ui::KNOB_LARGE_CW);  // to the lighting
  knob(ui::KNOB_SMALL_CCW);  // not required
  key(ui::KEY_ENTER);
  p = nrst();
  EXPECT_EQ(p.subMode, NSM_LIST);
  RwyLimits l;
  db::NrstAirportCriteria applied;
  exclusive([&] {
    l = NrstGetRwyLimits();
    applied = db::NrstGetAirportCriteria();
  });
  EXPECT_EQ(l.surface, 1u);
  EXPECT_EQ(l.length, 1500u);
  EXPECT_EQ(l.lighting, 0u);
  EXPECT_EQ(applied.surface, 1u);
  EXPECT_EQ(applied.minRunwayFt, 1500u);
  EXPECT_EQ(applied.lighting, 0u);

  power();
  exclusive([&] { l = NrstGetRwyLimits(); });
  EXPECT_EQ(l.surface, 1u);
  EXPECT_EQ(l.length, 1500u);
  EXPECT_EQ(l.lighting, 0u);
}

TEST_F(NearestAndUserPages, TuningAndTheDirectToAndInformationHandOffs) {
  testsupport::SignalRecorder rec;
  key(ui::KEY_NRST);
  // The cursor airport's frequency: F4 makes it the COM page's active one, F3 its standby.
  ASSERT_EQ(nrst().freqAvailable, 1u) << "the nearest airport around here has a frequency";
  const std::string freq = nrst().freq;
  key(ui::KEY_SOFT4);
  key(ui::KEY_SOFT3);
  auto tuned = rec.sent(rt::COMS_TUNE, rt::processType(rt::kComProcess));
  ASSERT_EQ(tuned.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tuned[0].payload.data())), freq);
  EXPECT_EQ(rt::rdU32(tuned[0].payload.data(), 42), 1u);
  EXPECT_EQ(rt::rdU32(tuned[1].payload.data(), 42), 0u);
  // The COM page took both: the frequency is active and in standby (its text read by hand here).
  const uint32_t hz = static_cast<uint32_t>(std::stoi(freq.substr(0, 3))) * 1000000u +
                      static_cast<uint32_t>(std::stoi(freq.substr(4, 3))) * 1000u;
  uint32_t active = 0, standby = 0;
  exclusive([&] {
    active = radio::ComPage().active;
    standby = radio::ComPage().standby;
  });
  EXPECT_EQ(active, hz) << freq;
  EXPECT_EQ(standby, hz) << freq;
  // A VOR goes to the NAV page; an NDB offers nothing to tune.
  key(ui::KEY_LINE2);
  ASSERT_EQ(nrst().listType, NRST_VOR);
  key(ui::KEY_SOFT4);
  tuned = rec.sent(rt::NVS_TUNE, rt::processType(rt::kVorProcess));
  ASSERT_EQ(tuned.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tuned[0].payload.data())), entry(0).freq);
  key(ui::KEY_LINE3);
  EXPECT_EQ(nrst().freqAvailable, 0u);
  rec.clear();
  key(ui::KEY_SOFT4);
  EXPECT_TRUE(rec.sent(rt::NVS_TUNE).empty());

  // Information on the NDB under the cursor, and back with NRST.
  key(ui::KEY_INFO);
  auto handed = rec.sent(rt::IFS_WAYPOINT, rt::processType(rt::kInfoProcess));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(db::WptRecUnpack(handed[0].payload.data()).key, entry(0).found.key);
  EXPECT_EQ(nrst().state, NS_AWAY);
  key(ui::KEY_NRST);
  EXPECT_EQ(nrst().state, NS_SHOWN);

  // Direct-To the second airport.
  key(ui::KEY_LINE1);
  knob(ui::KNOB_LARGE_CW);
  const db::DbKey second = entry(1).found.key;
  rec.clear();
  key(ui::KEY_DTO);
  handed = rec.sent(rt::DTS_WAYPOINT, rt::processType(rt::kDirectProcess));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(db::WptRecUnpack(handed[0].payload.data()).key, second);
  auto requests = rec.sent(ui::UIM_PAGE_REQUEST, rt::processType(rt::kUiMainProcess));
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().payload[0], 12);
  EXPECT_EQ(nrst().state, NS_HIDDEN);

  // From an airspace row Direct-To only changes the page.
  key(ui::KEY_NRST);
  key(ui::KEY_LINE5);
  key(ui::KEY_LINE2);
  ASSERT_EQ(nrst().listType, NRST_AIRSPACE);
  rec.clear();
  key(ui::KEY_DTO);
  EXPECT_TRUE(rec.sent(rt::DTS_WAYPOINT).empty());
  ASSERT_FALSE(rec.sent(ui::UIM_PAGE_REQUEST, rt::processType(rt::kUiMainProcess)).empty());
}

TEST_F(NearestAndUserPages, SearchNearAWaypointOfTheActivePlan) {
  bool made = false;
  exclusive([&] { made = testsupport::MakeActivePlan("LSZH", {}, "LSGG"); });
  ASSERT_TRUE(made);
  run(2000);
  key(ui::KEY_NRST);
  key(ui::KEY_SOFT1);  // "SRCH"
  NrstPageState p = nrst();
  ASSERT_EQ(p.subMode, NSM_CHOOSER);
  ASSERT_GE(p.rowCount, 3);
  // To the destination's row, then ENTER.
  for (int i = 0; i < 4 && static_cast<uint32_t>(nrst().rows[nrst().chooserRow].frmt) != fp::FR_DEST; ++i) knob(ui::KNOB_LARGE_CW);
  key(ui::KEY_ENTER);
  p = nrst();
  EXPECT_EQ(p.subMode, NSM_LIST);
  EXPECT_EQ(p.chosenRef, 1u);
  EXPECT_STREQ(p.refText, "LSGG");
  ASSERT_GT(p.count, 0u);
  EXPECT_STREQ(entry(0).ident, "LSGG");
  EXPECT_EQ(entry(0).distance, 0);
  // The list is measured from LSGG, not from the aircraft.
  const db::WptRec lsgg = testsupport::FindWaypoint("LSGG");
  const NrstListEntry far = entry(p.count - 1);
  double nm = 0, az = 0;
  testsupport::VincentyInverse(degrees(lsgg.lat), degrees(lsgg.lon), degrees(far.found.lat), degrees(far.found.lon), &nm,
                               &az);
  EXPECT_NEAR(far.distance / 10.0, nm, 0.06 + nm * 6e-3);
  // NRST again: around the present position.
  key(ui::KEY_NRST);
  EXPECT_EQ(nrst().chosenRef, 0u);
  EXPECT_NE(std::string(entry(0).ident), "LSGG");
}

TEST_F(NearestAndUserPages, UserWaypointCreatedRenamedMovedKeptOverARestartAndDeleted) {
  openUserPage();
  EXPECT_EQ(user().dbEmpty, 1u);
  key(ui::KEY_LINE1);  // "New": the present position
  ASSERT_EQ(user().mode, UM_NEW);
  key(ui::KEY_ENTER);
  ASSERT_EQ(user().mode, UM_LIST);
  db::WptRec w = onlyUserWaypoint();
  EXPECT_EQ(w.type, db::WPT_USER);
  EXPECT_NEAR(degrees(w.lat), kLat, 0.0002);
  EXPECT_NEAR(degrees(w.lon), kLon, 0.0002);

  // Renamed: CLR empties the identifier, then "AB" with the knobs.
  key(ui::KEY_LINE3);  // "Edit"
  ASSERT_EQ(user().mode, UM_EDIT);
  key(ui::KEY_CLR);
  EXPECT_STREQ(user().fields.ident, "#_____");
  knob(ui::KNOB_SMALL_CW);  // A
  knob(ui::KNOB_LARGE_CW);
  knob(ui::KNOB_SMALL_CW, 2);  // B
  key(ui::KEY_ENTER);
  w = onlyUserWaypoint();
  EXPECT_EQ(std::string(w.ident).substr(0, 3), "#AB");

  // Moved ten degrees north: the tens of degrees of the latitude go from 4 to 5.
  key(ui::KEY_LINE3);
  knob(ui::KNOB_LARGE_CW, 5);  // identifier positions 3 to 6, then the latitude's tens of degrees
  ASSERT_EQ(user().field, UF_LAT);
  ASSERT_EQ(user().pos, 2);
  knob(ui::KNOB_SMALL_CW);
  key(ui::KEY_ENTER);
  w = onlyUserWaypoint();
  EXPECT_NEAR(degrees(w.lat), kLat + 10.0, 0.0002);
  EXPECT_NEAR(degrees(w.lon), kLon, 0.0002);

  power();
  w = onlyUserWaypoint();
  EXPECT_EQ(std::string(w.ident).substr(0, 3), "#AB");
  EXPECT_NEAR(degrees(w.lat), kLat + 10.0, 0.0002);

  // Deleted after the question.
  openUserPage();
  key(ui::KEY_CLR);
  EXPECT_EQ(user().dialog, UD_DELETE);
  key(ui::KEY_ENTER);
  UserwpPageState u = user();
  EXPECT_EQ(u.dialog, UD_NONE);
  EXPECT_EQ(u.dbEmpty, 1u);
  uint32_t count = 1;
  exclusive([&] { count = db::UserDbCount(); });
  EXPECT_EQ(count, 0u);
}

TEST_F(NearestAndUserPages, AUserWaypointOfAPlanCannotBeEditedOrDeleted) {
  openUserPage();
  key(ui::KEY_LINE1);
  key(ui::KEY_ENTER);
  const db::WptRec w = onlyUserWaypoint();
  bool made = false;
  exclusive([&] {
    fp::FpClearMod();
    const db::WptRec o = testsupport::FindWaypoint("LSZH"), d = testsupport::FindWaypoint("LSGG");
    made = fp::SetOrigin(fp::FP_MOD, o) != fp::kNoLeg && fp::SetDestination(fp::FP_MOD, d) != fp::kNoLeg &&
           fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, w) < fp::kUiLegs;
    fp::FpExecMod();
  });
  ASSERT_TRUE(made);
  run(1000);
  key(ui::KEY_LINE3);  // "Edit": refused
  EXPECT_EQ(user().dialog, UD_MESSAGE);
  EXPECT_EQ(user().mode, UM_LIST);
  key(ui::KEY_CLR);
  EXPECT_EQ(user().dialog, UD_NONE);
  key(ui::KEY_CLR);  // delete: refused as well
  EXPECT_EQ(user().dialog, UD_MESSAGE);
  key(ui::KEY_ENTER);
  key(ui::KEY_CLR);
  EXPECT_EQ(onlyUserWaypoint().key, w.key);
}

// The flight scenarios' plan of user waypoints: "New" with the identifier of one of its fixes,
// and renaming another waypoint onto it, are refused as editing the fix is (no "Overwrite?"), so
// the fix keeps its place and the Active plan comes back whole after a restart.
TEST_F(NearestAndUserPages, NewOrRenameOntoAWaypointOfThePlanIsRefusedAndThePlanOutlivesARestart) {
  const double bLat = 46.9, cLon = 7.5 + 6.0 / (60.0 * std::cos(bLat * M_PI / 180.0));
  std::vector<db::WptRec> fix;
  bool made = false;
  exclusive([&] {
    made = testsupport::MakeUserActivePlan({{"#WPTA ", 46.8, 7.5}, {"#WPTB ", bLat, 7.5}, {"#WPTC ", bLat, cLon}}, &fix);
    if (!made) return;
    fp::FpRestartPlans();
    fp::FpSaveAct();
  });
  ASSERT_TRUE(made);
  power();
  openUserPage();
  // CLR empties the identifier; each letter is dialled up from "A", the places after the name
  // down to a blank, the cursor moved on to the identifier's last place.
  auto dial = [&](const char* ident) {
    key(ui::KEY_CLR);
    for (size_t i = 0; i < 5; ++i) {
      if (i < std::strlen(ident))
        knob(ui::KNOB_SMALL_CW, ident[i] - 'A' + 1);
      else
        knob(ui::KNOB_SMALL_CCW);
      if (i < 4) knob(ui::KNOB_LARGE_CW);
    }
  };
  key(ui::KEY_LINE1);  // "New", at the present position far from WPTB
  ASSERT_EQ(user().mode, UM_NEW);
  dial("WPTB");
  EXPECT_STREQ(user().fields.ident, "#WPTB ");
  key(ui::KEY_ENTER);
  EXPECT_EQ(user().dialog, UD_MESSAGE);  // "In Flight Plan" / "Cannot Modify", not "Overwrite?"
  key(ui::KEY_ENTER);                          // ignored while the box is up
  key(ui::KEY_CLR);
  EXPECT_EQ(user().dialog, UD_NONE);
  dial("AAAA");  // stored as a new waypoint, first in the list
  key(ui::KEY_ENTER);
  ASSERT_EQ(user().mode, UM_LIST);
  ASSERT_EQ(user().dialog, UD_NONE);
  for (int i = 0; i < 4 && std::strcmp(user().selected.ident, "#AAAA ") != 0; ++i) knob(ui::KNOB_SMALL_CCW);
  ASSERT_STREQ(user().selected.ident, "#AAAA ");
  key(ui::KEY_LINE3);  // "Edit" the new one and rename it WPTB
  ASSERT_EQ(user().mode, UM_EDIT);
  dial("WPTB");
  key(ui::KEY_ENTER);
  EXPECT_EQ(user().dialog, UD_MESSAGE);
  key(ui::KEY_ENTER);
  key(ui::KEY_CLR);

  run(60'000);
  power();
  exclusive([&] {
    for (const db::WptRec& w : fix) EXPECT_EQ(fp::FpPlanHasWpt(&fp::FpActRecord(), w), 1u) << w.ident;
    db::UserWptText t;
    std::memcpy(t.ident, "#WPTB ", 6);
    db::DbKey key = 0;
    db::UserWptFind(&t, &key);
    ASSERT_NE(key, 0u);
    db::WptRec b;
    db::GetWaypoint(&b, key);
    EXPECT_EQ(b.lat, fix[1].lat);
    EXPECT_EQ(b.lon, fix[1].lon);
    EXPECT_EQ(db::UserDbCount(), 4u);
  });
}

// With all 500 slots used "New" opens the "Storage Full" box and nothing is stored.
TEST_F(NearestAndUserPages, NewIsRefusedWhenTheStorageIsFull) {
  exclusive([&] {
    for (uint32_t i = 0; i < db::kUserSlots; ++i) {
      char ident[8];
      std::snprintf(ident, sizeof ident, "#F%04u", i);
      ASSERT_NE(testsupport::MakeUserWaypoint(ident, kLat + i * 0.001, kLon).key, 0u) << i;
    }
  });
  openUserPage();
  key(ui::KEY_LINE1);
  UserwpPageState u = user();
  EXPECT_EQ(u.dialog, UD_MESSAGE);
  EXPECT_EQ(u.mode, UM_LIST);
  key(ui::KEY_ENTER);  // ignored while the box is up
  uint32_t count = 0;
  exclusive([&] { count = db::UserDbCount(); });
  EXPECT_EQ(count, db::kUserSlots);
  key(ui::KEY_CLR);
  EXPECT_EQ(user().dialog, UD_NONE);
  // A position from the pan page meets the same box, and is not kept for later.
  panPosition(46.5, 7.0);
  u = user();
  EXPECT_EQ(u.dialog, UD_MESSAGE);
  EXPECT_EQ(u.panPending, 0u);
}

// A position handed over by the pan page while the page is hidden opens it on a new waypoint
// there.
TEST_F(NearestAndUserPages, APanPositionOpensANewWaypointThere) {
  panPosition(46.5, 7.25);
  EXPECT_EQ(user().state, US_HIDDEN);
  openUserPage();
  const UserwpPageState u = user();
  EXPECT_EQ(u.mode, UM_NEW);
  EXPECT_STREQ(u.fields.lat, " 46@30.00N");
  EXPECT_STREQ(u.fields.lon, "007@15.00E");
  key(ui::KEY_ENTER);
  const db::WptRec w = onlyUserWaypoint();
  EXPECT_NEAR(degrees(w.lat), 46.5, 0.0002);
  EXPECT_NEAR(degrees(w.lon), 7.25, 0.0002);
}

// The example of a user waypoint at 47 00.00 N 008 00.00 E with the airport EBAV as its
// reference. Worked out apart from the unit (Vincenty on WGS-84 from EBAV's runway midpoint
// 50.707166 N 5.069388 E, WMM2025 variation 3 E): 251.02 nm on 151.34 true, shown as 251.0 nm and
// radial 148. Working the position out again from those rounded figures would put it at
// 47 00.68 N 008 01.91 E, 1.47 nm away; nothing here may do that.
constexpr double kHundredth = 0.005 / 60;  // half a hundredth of a minute, in degrees

TEST_F(NearestAndUserPages, AReferenceMovesNoWaypointWhoseDistanceAndRadialWereNotChanged) {
  placeAircraft(47.0, 8.0);
  db::WptRec elsewhere;  // first in identifier order
  exclusive([&] { elsewhere = testsupport::MakeUserWaypoint("#AAAAA", 46.5, 7.25); });
  ASSERT_NE(elsewhere.key, 0u);
  openUserPage();
  // A new waypoint at the present position with EBAV as its reference, stored right away (the
  // cursor still on the distance), then another scrolled through every field both ways before it
  // is stored: both stay at 47 00.00 N 008 00.00 E.
  for (const bool scroll : {false, true}) {
    SCOPED_TRACE(scroll ? "scrolled through every field" : "stored right away");
    key(ui::KEY_LINE1);  // "New" at the present position
    UserwpPageState u = user();
    ASSERT_EQ(u.mode, UM_NEW);
    ASSERT_STREQ(u.fields.lat, " 47@00.00N");
    ASSERT_STREQ(u.fields.lon, "008@00.00E");
    const std::string ident = u.fields.ident;
    cursorTo(UF_REF);
    key(ui::KEY_ENTER);
    ASSERT_EQ(user().mode, UM_REFERENCE);
    chooseInEntry("EBAV");
    key(ui::KEY_ENTER);
    u = user();
    ASSERT_STREQ(u.fields.ref, "EBAV  ");
    EXPECT_STREQ(u.fields.dist, "_251.0");
    EXPECT_STREQ(u.fields.radial, "148");
    EXPECT_EQ(u.field, UF_DIST);
    EXPECT_EQ(u.pos, 1);
    if (scroll) {
      for (const uint8_t step : {ui::KNOB_LARGE_CW, ui::KNOB_LARGE_CCW}) {
        knob(step);
        for (int i = 0; i < 80 && !(user().field == UF_DIST && user().pos == 1); ++i) knob(step);
        ASSERT_EQ(user().field, UF_DIST);
      }
      u = user();
      EXPECT_STREQ(u.fields.lat, " 47@00.00N");
      EXPECT_STREQ(u.fields.lon, "008@00.00E");
    }
    key(ui::KEY_ENTER);
    ASSERT_EQ(user().mode, UM_LIST);
    const db::WptRec w = userWaypoint(ident.c_str());
    ASSERT_NE(w.key, 0u);
    EXPECT_NEAR(degrees(w.lat), 47.0, kHundredth);
    EXPECT_NEAR(degrees(w.lon), 8.0, kHundredth);
  }

  // The waypoint made elsewhere (the list shows the one just stored: the small knob dials the
  // identifier's first letter down to it) edited right after: it has no reference, so the page
  // shows none; scrolled through every field and its comment changed, it stays where it was.
  ASSERT_EQ(user().pos, 2);
  knob(ui::KNOB_SMALL_CCW);
  ASSERT_EQ(user().selected.key, elsewhere.key);
  key(ui::KEY_LINE3);
  UserwpPageState u = user();
  ASSERT_EQ(u.mode, UM_EDIT);
  EXPECT_STREQ(u.fields.ref, "");
  EXPECT_STREQ(u.fields.dist, "____._");
  EXPECT_STREQ(u.fields.radial, "___");
  EXPECT_EQ(u.reference.key, 0u);
  knob(ui::KNOB_LARGE_CW);
  for (int i = 0; i < 60 && !(user().field == UF_IDENT && user().pos == 2); ++i) knob(ui::KNOB_LARGE_CW);
  ASSERT_EQ(user().field, UF_IDENT);
  cursorTo(UF_COMMENT);
  knob(ui::KNOB_SMALL_CW);  // "A"
  key(ui::KEY_ENTER);
  ASSERT_EQ(user().mode, UM_LIST);
  const db::WptRec e = userWaypoint("#AAAAA");
  EXPECT_NEAR(degrees(e.lat), 46.5, kHundredth);
  EXPECT_NEAR(degrees(e.lon), 7.25, kHundredth);
  db::UserWptText t;
  exclusive([&] {
    db::DbKey k = e.key;
    db::UserWptToText(&k, &t, 0);
  });
  EXPECT_EQ(t.comment[0], 'A');
}

// New waypoints at the present position, one per row: the small knob clicked at places of the
// runway length, the elevation or the distance from EBAV (taken as the reference first), then
// ENTER. A click turned back leaves the value as it was: the runway length and elevation stored
// as typed, the waypoint where it stood (251.02 nm from EBAV's runway midpoint 50.707166 N
// 5.069388 E, worked out apart from the unit). Clicks: '+' clockwise, '-' counter-clockwise.
TEST_F(NearestAndUserPages, AClickTurnedBackStoresTheValueAsItWas) {
  placeAircraft(47.0, 8.0);
  openUserPage();
  struct Clicks {
    int pos;
    const char* clicks;
  };
  const struct {
    int field;
    std::vector<Clicks> clicks;
    int runwayFt, elevationFt;
    double nmFromEbav;
  } cases[] = {
      {UF_RUNWAY, {{1, "+-"}}, 0, 0, 251.02},
      {UF_RUNWAY, {{1, "-+"}}, 0, 0, 251.02},
      {UF_RUNWAY, {{3, "+-"}}, 0, 0, 251.02},
      {UF_RUNWAY, {{2, "++"}}, 1000, 0, 251.02},
      {UF_ELEV, {{2, "+-"}}, 0, 0, 251.02},
      {UF_ELEV, {{3, "++"}, {1, "-+"}}, 0, 1000, 251.02},  // 1000 ft, its sign toggled and back
      {UF_ELEV, {{3, "++"}, {1, "-"}}, 0, -1000, 251.02},
      {UF_DIST, {{1, "+-"}}, 0, 0, 251.02},
      {UF_DIST, {{1, "-+"}}, 0, 0, 251.02},
      {UF_DIST, {{1, "++"}}, 0, 0, 1251.0},  // the thousands from blank to 1: 1251.0 nm
  };
  for (const auto& c : cases) {
    std::string trace = std::to_string(c.field);
    for (const Clicks& k : c.clicks) trace += " " + std::to_string(k.pos) + ":" + k.clicks;
    SCOPED_TRACE(trace);
    key(ui::KEY_LINE1);  // "New"
    ASSERT_EQ(user().mode, UM_NEW);
    ASSERT_EQ(user().dialog, UD_NONE);
    const std::string ident = user().fields.ident;
    if (c.field == UF_DIST) {
      cursorTo(UF_REF);
      key(ui::KEY_ENTER);
      ASSERT_EQ(user().mode, UM_REFERENCE);
      chooseInEntry("EBAV");
      key(ui::KEY_ENTER);
      ASSERT_STREQ(user().fields.dist, "_251.0");
    } else {
      cursorTo(c.field);
    }
    for (const Clicks& k : c.clicks) {
      for (int i = 0; i < 8 && user().pos < k.pos; ++i) knob(ui::KNOB_LARGE_CW);
      for (int i = 0; i < 8 && user().pos > k.pos; ++i) knob(ui::KNOB_LARGE_CCW);
      ASSERT_EQ(user().field, c.field);
      ASSERT_EQ(user().pos, k.pos);
      for (const char* d = k.clicks; *d; ++d) knob(*d == '+' ? ui::KNOB_SMALL_CW : ui::KNOB_SMALL_CCW);
    }
    key(ui::KEY_ENTER);
    ASSERT_EQ(user().mode, UM_LIST);
    const db::WptRec w = userWaypoint(ident.c_str());
    ASSERT_NE(w.key, 0u) << ident;
    db::UserWptText t;
    exclusive([&] {
      db::DbKey k = w.key;
      db::UserWptToText(&k, &t, 0);
    });
    EXPECT_EQ(std::atoi(t.runway), c.runwayFt);
    EXPECT_EQ(std::atoi(t.elev), c.elevationFt);
    double nm = 0, az = 0;
    testsupport::VincentyInverse(50.707166, 5.069388, degrees(w.lat), degrees(w.lon), &nm, &az);
    EXPECT_NEAR(nm, c.nmFromEbav, 0.05);
  }
}

// The reference entry shows "BACK" in the soft-key bar; BACK and CLR both leave it with the
// waypoint as it was, with or without a reference taken before.
TEST_F(NearestAndUserPages, TheReferenceEntryLeavesWithBackOrClrAndChangesNothing) {
  placeAircraft(47.0, 8.0);
  openUserPage();
  key(ui::KEY_LINE1);
  cursorTo(UF_REF);
  EXPECT_EQ(keyState().page, 2);  // the mode keys: the page has no soft keys of its own
  auto openAndLeave = [&](uint8_t leave) {
    const UserwpPageState before = user();
    key(ui::KEY_ENTER);
    ASSERT_EQ(user().mode, UM_REFERENCE);
    ui::KeyProcData k = keyState();
    EXPECT_EQ(k.page, 1);
    EXPECT_STREQ(k.slots[1].label, "BACK");
    EXPECT_EQ(k.slots[1].highlight, 0);
    knob(ui::KNOB_SMALL_CW);  // the entry shows another waypoint
    key(leave);
    const UserwpPageState after = user();
    EXPECT_EQ(after.mode, UM_NEW);
    EXPECT_EQ(after.field, UF_REF);
    EXPECT_EQ(after.reference.key, before.reference.key);
    for (int f = 0; f < kUserwpFields; ++f) {
      UserwpPageState a = after, b = before;
      EXPECT_STREQ(UserwpFieldText(&a.fields, f), UserwpFieldText(&b.fields, f)) << "field " << f;
    }
    k = keyState();
    EXPECT_EQ(k.page, 2);
    EXPECT_EQ(k.slots[1].keyCode, ui::KEY_NONE);
  };
  for (uint8_t leave : {ui::KEY_SOFT1, ui::KEY_CLR}) {
    SCOPED_TRACE(leave == ui::KEY_CLR ? "CLR, no reference" : "BACK, no reference");
    openAndLeave(leave);
  }
  // With EBAV taken first, the cursor back on the reference field.
  key(ui::KEY_ENTER);
  chooseInEntry("EBAV");
  key(ui::KEY_ENTER);
  ASSERT_STREQ(user().fields.ref, "EBAV  ");
  knob(ui::KNOB_LARGE_CCW);
  ASSERT_EQ(user().field, UF_REF);
  for (uint8_t leave : {ui::KEY_SOFT1, ui::KEY_CLR}) {
    SCOPED_TRACE(leave == ui::KEY_CLR ? "CLR, EBAV" : "BACK, EBAV");
    openAndLeave(leave);
  }
  knob(ui::KNOB_LARGE_CW);
  key(ui::KEY_ENTER);
  ASSERT_EQ(user().mode, UM_LIST);
  const db::WptRec w = onlyUserWaypoint();
  EXPECT_NEAR(degrees(w.lat), 47.0, kHundredth);
  EXPECT_NEAR(degrees(w.lon), 8.0, kHundredth);
}

}  // namespace
