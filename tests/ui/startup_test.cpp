// The start-up process on the virtual clock. Every process it talks to is a queue read by a
// recording task of a better priority, so the log holds each signal in the order it was sent, with
// its time. Pages are checked on the presented buffer of the start-up context: a text is on the
// page when its glyphs, drawn with the unit's font in one colour, are found there.
#include "ui/p_startu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "runtime/altitude_data.h"
#include "runtime/cdts.h"
#include "runtime/ctime.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "runtime/sysmode.h"
#include "runtime/task_table.h"
#include "support/test_output.h"
#include "ui/p_cdi.h"
#include "ui/p_key.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Colours of the pages.
constexpr uint8_t kWhite = 7, kGreen = 11, kYellow = 31;

// Queues of the processes the start-up process sends to.
enum : uint32_t {
  Q_UIMAI = rt::processQueue(rt::kUiMainProcess),
  Q_KEY = rt::processQueue(rt::kKeyProcess),
  Q_NAVMAP = rt::processQueue(rt::kNavmapProcess),
  Q_CDI = rt::processQueue(rt::kCdiProcess),
  Q_VOR = rt::processQueue(rt::kVorProcess),
  Q_XPDR = rt::processQueue(rt::kXpdrProcess),
  Q_COM = rt::processQueue(rt::kComProcess),
  Q_MSG = rt::processQueue(rt::kMsgProcess),
  Q_GAMAEF = rt::processQueue(rt::kGamaefProcess),
  Q_HRZCOM = rt::processQueue(rt::kHrzcomProcess),
  Q_FUEL = rt::processQueue(rt::kFuelProcess),
};
constexpr uint32_t kSinks[] = {Q_UIMAI, Q_KEY, Q_NAVMAP, Q_CDI, Q_VOR, Q_XPDR, Q_COM, Q_MSG, Q_GAMAEF, Q_HRZCOM, Q_FUEL};

struct Sent {
  uint32_t queue;
  uint32_t number;
  uint64_t timeMs;
  Bytes payload;
};
std::vector<Sent>* sentLog = nullptr;

// The clock chip: valid with a date, or not set.
struct Chip {
  bool valid = false;
  int year2 = 0, month = 0, day = 0, hour = 0, minute = 0;
} chip;
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }
void chipRegisters(uint8_t* image) {
  if (!chip.valid) return;
  image[2] = bcd(chip.minute);
  image[4] = bcd(chip.hour);
  image[7] = bcd(chip.day);
  image[8] = bcd(chip.month);
  image[9] = bcd(chip.year2);
  image[rt::kRtcStatusRegister] = rt::kRtcTimeValid;
}

// What the GPS receiver was told.
struct Gps {
  std::vector<int> modes;
  int32_t lat = 0, lon = 0, height = -1;
  int year = 0, month = 0, day = 0, hours = -1, minutes = -1;
  int commands = 0;
} gps;

ui::StartuDbDates datesA, datesB;
const char* const kRegions[16] = {"North America", "", "Europe", "", "", "Pacific", "", "", "", "", "", "", "",
                                  "", "", ""};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::CtimeReset();
    rt::SysModeReset();
    ui::StartuProcReset();
    chip = Chip{};
    gps = Gps{};
    rt::setRtcRegisterReader(chipRegisters);
    sentLog = &sent;
    rt::setSched(&sched);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    rt::CommonDataInit();
    rt::E2PromInit(nullptr);
    ui::GpsSetMode = [](uint8_t m) { gps.modes.push_back(m); };
    ui::GpsSetInitLat = [](int32_t v) { gps.lat = v; ++gps.commands; };
    ui::GpsSetInitLon = [](int32_t v) { gps.lon = v; ++gps.commands; };
    ui::GpsSetDate = [](uint16_t y, uint8_t m, uint8_t d) { gps.year = y; gps.month = m; gps.day = d; ++gps.commands; };
    ui::GpsSetTime = [](uint8_t h, uint8_t m, uint8_t) { gps.hours = h; gps.minutes = m; ++gps.commands; };
    ui::GpsSetInitHeight = [](int32_t cm) { gps.height = cm; ++gps.commands; };
  }
  void TearDown() override {
    sched.shutdown();
    auto drop = [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); };
    rt::osQueueDrain(11, drop);
    for (uint32_t q : kSinks) rt::osQueueDrain(q, drop);
    rt::osQueueDrain(rt::kTimerQueueId, drop);
    rt::sdlReset();
    rt::g2t_service_reset();
    gfx::ContextsReset();
    rt::videoMemFree();
    rt::setRtcRegisterReader(nullptr);
    rt::CtimeReset();
    ui::StartuProcReset();
    ui::GpsSetMode = nullptr;
    ui::GpsSetInitLat = ui::GpsSetInitLon = nullptr;
    ui::GpsSetDate = nullptr;
    ui::GpsSetTime = nullptr;
    ui::GpsSetInitHeight = nullptr;
    ui::StartuDbDatesHook = nullptr;
    ui::StartuDbRegionHook = nullptr;
    sentLog = nullptr;
    rt::setSched(nullptr);
    rt::osReset();
    rt::taskTableReset();
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // Creates the process (power-on) and runs it until it waits.
  void powerOn() {
    sched.runExclusive([] {
      rt::osQueueCreate("startu", 11, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      for (uint32_t q : kSinks) rt::osQueueCreate("sink", q, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      ui::StartuProcCreate();
    });
    for (uint32_t q : kSinks) {
      sched.resume(sched.createTask("sink", 5, [this, q] {
        for (;;) {
          rt::QWord w = 0;
          if (rt::osQueueReceive(q, 1, &w, rt::OS_SUSPEND) != rt::OS_SUCCESS) continue;
          auto* s = reinterpret_cast<uint8_t*>(w);
          sent.push_back({q, rt::sigNumber(s), sched.nowMs(), Bytes(s + 10, s + rt::g2s_size(s))});
          rt::g2s_free(s);
        }
      }));
    }
    sched.resume(sched.createTask("startu", 150, [] { ui::StartuProcMain(); }));
    sched.runUntilIdle();
  }

  void send(uint32_t number, const Bytes& payload = {}) {
    sched.runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(uint32_t(10 + payload.size()));
      std::copy(payload.begin(), payload.end(), s + 10);
      rt::g2s_output(number, rt::kUiMainProcess, rt::kStartupProcess, s);
    });
    sched.runUntilIdle();
  }
  void press(uint8_t k) { send(ui::STARTU_SIG_KEY, {k}); }
  void dbReady(uint32_t valid) { send(ui::STARTU_SIG_DB_READY, {uint8_t(valid), 0, 0, 0}); }
  void at(uint64_t ms) {
    ASSERT_GE(ms, sched.nowMs());
    sched.advance(ms - sched.nowMs());
  }

  const ui::StartuData& st() const { return ui::StartuProcState(); }
  const gfx::DrawContext* ctx() const { return gfx::CtxGet(gfx::CTX_STARTUP); }

  // Where `text` in `font` and `colour` lies on the presented page (top-left of its cell).
  // Boxed: drawn inverse in a box of its colour (a highlighted field).
  std::optional<std::pair<int, int>> find(const char* text, uint8_t colour = kWhite, int font = 2,
                                          bool boxed = false) const {
    const gfx::DrawContext* c = ctx();
    gfx::TextStyle style{};
    style.font = static_cast<uint8_t>(font);
    style.colour = colour;
    style.flags = boxed ? gfx::TS_BOX : 0;
    const int w = gfx::StringWidth(text, &style), h = gfx::FontHeight(&style);
    if (w <= 0) return std::nullopt;
    std::vector<uint8_t> ref(size_t(w) * h, 0);
    gfx::DrawContext r{};
    r.shown = r.draw = ref.data();
    r.width = w;
    r.height = h;
    gfx::DrawString(&r, 0, 0, text, &style);
    struct Ink {
      int x, y;
      uint8_t v;
    };
    std::vector<Ink> ink;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (ref[size_t(y) * w + x]) ink.push_back({x, y, ref[size_t(y) * w + x]});
    for (int y = 0; y + h <= c->height; ++y)
      for (int x = 0; x + w <= c->width; ++x) {
        bool all = true;
        for (const Ink& i : ink)
          if (c->shown[size_t(y + i.y) * c->width + x + i.x] != i.v) {
            all = false;
            break;
          }
        if (all) return std::make_pair(x, y);
      }
    return std::nullopt;
  }
  bool shows(const char* text, uint8_t colour = kWhite, int font = 2) const {
    return find(text, colour, font).has_value();
  }
  bool showsHighlighted(const char* text) const { return find(text, kWhite, 2, true).has_value(); }
  bool showsAt(int x, int y, const char* text, uint8_t colour = kWhite, int font = 2) const {
    auto p = find(text, colour, font);
    return p && p->first == x && p->second == y;
  }

  void savePng(const char* name) const {
    std::filesystem::path dir = testsupport::TestOutputDir("navsim-startup");
    EXPECT_EQ(sim::writeIndexedPng(dir / name, ctx()->shown, ctx()->width, ctx()->height, gfx::Palette()), "");
  }

  std::vector<Sent> signals(uint32_t number) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.number == number) out.push_back(s);
    return out;
  }
  std::vector<Sent> softKeys() const { return signals(ui::SIG_SOFT_KEY_REQUEST); }
  std::string lastSoftKeyLabel(uint8_t slot) const {
    std::string label = "(none)";
    for (const Sent& s : signals(ui::SIG_SOFT_KEY_REQUEST))
      if (s.payload[0] == slot) label = reinterpret_cast<const char*>(&s.payload[3]);
    return label;
  }

  // Runs the owner page, the position page and the self test up to the database step.
  void toDatabaseStep() {
    at(20050);
    ASSERT_EQ(st().state, ui::STARTU_ST_TEST);
    ASSERT_TRUE(shows("Full Right", kGreen));
    at(80000);
    ASSERT_EQ(st().step, ui::kStartuDbStep);
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  std::vector<Sent> sent;
};

// ------------------------------------------------------------------ page sequence

TEST_F(Startup, OwnerPositionAndSelfTestPagesFollowInTime) {
  rt::OwnerTextWrite("SKYHAWK AVIATION    N4521X, BASE EDDF");
  powerOn();
  EXPECT_EQ(rt::errReportCount(), 0) << rt::lastErrReportText();  // every subscription taken
  EXPECT_TRUE(gfx::CtxGet(gfx::CTX_STARTUP)->visible);
  EXPECT_TRUE(showsAt(2, 0, "Property of:"));
  EXPECT_TRUE(showsAt(2, 25, "SKYHAWK AVIATION", kWhite, 5));  // font 5 at line height + 5
  EXPECT_TRUE(showsAt(2, 45, "N4521X, BASE EDDF", kWhite, 5));
  savePng("1_owner.png");

  // 10 s: the position page; no GPS, no clock: the entry's start values.
  at(9990);
  EXPECT_TRUE(shows("Property of:"));
  at(10010);
  EXPECT_EQ(st().state, ui::STARTU_ST_POSITION);
  EXPECT_TRUE(showsAt(2, 0, "Last Position:"));
  EXPECT_TRUE(showsAt(2, 20, "00@ 00' N"));
  gfx::TextStyle f2{};
  f2.font = 2;
  EXPECT_TRUE(showsAt(2 + gfx::StringWidth("00@ 00' N", &f2), 20, ", 000@ 00' E"));
  EXPECT_TRUE(showsAt(2, 40, " 1 JAN "));
  EXPECT_TRUE(showsAt(2 + gfx::StringWidth("00 MAY ", &f2), 40, "2002  0:00"));
  EXPECT_TRUE(showsAt(2, 100, "Master GPS Reset: No"));
  EXPECT_EQ(lastSoftKeyLabel(1), "CHG");
  savePng("2_position.png");

  // 20 s: no fuel computer, so straight to the self test: the CDI row first, SKIP offered.
  at(20050);
  EXPECT_EQ(st().state, ui::STARTU_ST_TEST);
  EXPECT_EQ(lastSoftKeyLabel(1), "");
  EXPECT_EQ(lastSoftKeyLabel(4), "SKIP");
  EXPECT_TRUE(showsAt(2, 0, "CDI:"));
  EXPECT_TRUE(shows("Full Right", kGreen));
  EXPECT_TRUE(showsAt(2, 20, "CDI Select:"));
  EXPECT_TRUE(showsAt(2, 140, "DB:"));
  savePng("3_selftest.png");

  // Value steps last 2 s; "Tested" moves on at once.
  struct Expect {
    uint64_t ms;
    const char* current;
    const char* done;  // a row's earlier result, now white
  } table[] = {
      {22050, "Half Right", nullptr},    {30050, "Centered", nullptr},  {32050, "NAV", "Tested"},
      {34050, "GPS", nullptr},           {36050, "TO", nullptr},        {40050, "OFF", nullptr},
      {42050, "Flagged", nullptr},       {44050, "Not Flagged", nullptr}, {46050, "Full Up", nullptr},
      {52050, "Full Down", nullptr},     {58050, "Flagged", nullptr},   {62050, "ON", nullptr},
      {64050, "OFF", nullptr},           {72050, "OFF", nullptr},
  };
  for (const Expect& e : table) {
    at(e.ms);
    EXPECT_TRUE(shows(e.current, kGreen)) << e.current << " at " << e.ms;
    if (e.done) {
      EXPECT_TRUE(shows(e.done, kWhite)) << e.done << " at " << e.ms;
    }
  }
  at(74050);
  EXPECT_EQ(st().step, ui::kStartuDbStep);
  EXPECT_TRUE(shows("Loading...", kYellow));
  EXPECT_TRUE(shows("Flash All Lamps:  Tested"));
  EXPECT_EQ(lastSoftKeyLabel(4), "");
  savePng("4_loading.png");
}

TEST_F(Startup, SelfTestDrivesTheIndicatorsAndEndsAtRest) {
  powerOn();
  at(21000);
  // Timer 111: both indicator signals every 200 ms to the CDI process and to gamaef.
  auto cdi = signals(ui::CDI_SIG_TEST_LATERAL);
  ASSERT_GE(cdi.size(), 8u);
  EXPECT_EQ(cdi[0].payload, (Bytes{0xA0, 0x86, 0x01, 0x00, 0, 0, 0, 0, 0}));  // 100000, not flagged, TO
  EXPECT_EQ(cdi[0].queue, Q_CDI);
  EXPECT_EQ(cdi[1].queue, Q_GAMAEF);
  EXPECT_EQ(cdi[2].timeMs - cdi[0].timeMs, 200u);
  EXPECT_EQ(signals(ui::CDI_SIG_TEST_VERTICAL)[0].payload.size(), 8u);
  at(33000);  // CDI Select: NAV
  auto select = signals(ui::CDI_SIG_TEST_SOURCE);
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0].queue, Q_CDI);
  EXPECT_EQ(select[0].payload, Bytes{1});
  at(47000);  // VDI Full Up with the outputs running again
  auto vdi = signals(ui::CDI_SIG_TEST_VERTICAL);
  EXPECT_EQ(vdi.back().payload, (Bytes{0x9C, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));  // -100
  at(80000);
  // At the database step: both indicators at rest (flagged, OFF), nothing more after.
  auto last7 = signals(ui::CDI_SIG_TEST_LATERAL).back(), last8 = signals(ui::CDI_SIG_TEST_VERTICAL).back();
  EXPECT_EQ(last7.payload, (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 2}));
  EXPECT_EQ(last8.payload, (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
  const size_t count = signals(ui::CDI_SIG_TEST_LATERAL).size();
  at(90000);
  EXPECT_EQ(signals(ui::CDI_SIG_TEST_LATERAL).size(), count);
}

TEST_F(Startup, WithoutCdiSelectTheRowIsLeftOutAndTheTestGoesToToFrom) {
  const uint8_t off = 0;
  rt::E2PromWrite(&off, rt::CDI_SELECT_USE);
  powerOn();
  at(20050);
  EXPECT_FALSE(shows("CDI Select:"));
  EXPECT_TRUE(showsAt(2, 20, "To/From Flag:"));
  EXPECT_TRUE(showsAt(2, 120, "DB:"));  // one line up
  at(32050);  // after CDI "Tested": To/From at once
  EXPECT_TRUE(shows("TO", kGreen));
  EXPECT_TRUE(signals(ui::CDI_SIG_TEST_SOURCE).empty());
}

TEST_F(Startup, SkipMarksTheRemainingRowsAndGoesToTheDatabaseStep) {
  powerOn();
  at(36050);  // To/From row running
  press(ui::KEY_BACK);
  at(36200);
  EXPECT_EQ(st().step, ui::kStartuDbStep);
  EXPECT_TRUE(shows("CDI:  Tested"));
  EXPECT_TRUE(shows("CDI Select:  Tested"));
  EXPECT_TRUE(shows("To/From Flag:  Skipped"));
  EXPECT_TRUE(shows("Flash All Lamps:  Skipped"));
  EXPECT_TRUE(shows("Loading...", kYellow));
  EXPECT_EQ(lastSoftKeyLabel(4), "");
  EXPECT_EQ(signals(ui::CDI_SIG_TEST_LATERAL).back().payload, (Bytes{0, 0, 0, 0, 1, 0, 0, 0, 2}));
  savePng("5_skipped.png");
}

// ------------------------------------------------------------------ database pages and the end

TEST_F(Startup, WithoutADatabaseStartupHoldsAtLoadingUntilTheComKey) {
  powerOn();
  toDatabaseStep();
  at(400000);
  EXPECT_EQ(st().state, ui::STARTU_ST_TEST);
  EXPECT_TRUE(shows("Loading...", kYellow));
  EXPECT_TRUE(signals(ui::STARTU_SIG_DONE).empty());
  EXPECT_TRUE(ctx()->visible);

  press(ui::KEY_COM);
  EXPECT_EQ(st().state, ui::STARTU_ST_DONE);
  EXPECT_FALSE(ctx()->visible);
  // Signal 41 with the ending key, 11 bytes, to the nine processes in this order.
  auto done = signals(ui::STARTU_SIG_DONE);
  std::vector<uint32_t> order;
  for (const Sent& s : done) {
    order.push_back(s.queue);
    EXPECT_EQ(s.payload, Bytes{ui::KEY_COM});
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{Q_NAVMAP, Q_COM, Q_VOR, Q_XPDR, Q_UIMAI, Q_KEY, Q_CDI, Q_HRZCOM, Q_GAMAEF}));
  at(420000);
  EXPECT_EQ(signals(ui::STARTU_SIG_DONE).size(), 9u);
}

// The COM key ends start-up at once on the owner page, the position page and in the self test.
class StartupComKey : public Startup, public ::testing::WithParamInterface<std::pair<uint64_t, int>> {};

TEST_P(StartupComKey, EndsStartupAtOnce) {
  powerOn();
  at(GetParam().first);
  ASSERT_EQ(st().state, GetParam().second);
  press(ui::KEY_COM);
  EXPECT_EQ(st().state, ui::STARTU_ST_DONE);
  ASSERT_EQ(signals(ui::STARTU_SIG_DONE).size(), 9u);
  EXPECT_EQ(signals(ui::STARTU_SIG_DONE)[0].payload, Bytes{ui::KEY_COM});
  EXPECT_FALSE(ctx()->visible);
}
INSTANTIATE_TEST_SUITE_P(StartupPages, StartupComKey,
                         ::testing::Values(std::make_pair(uint64_t{5000}, int{ui::STARTU_ST_TEST}),
                                           std::make_pair(uint64_t{15000}, int{ui::STARTU_ST_POSITION}),
                                           std::make_pair(uint64_t{40000}, int{ui::STARTU_ST_TEST})));

TEST_F(Startup, AnInvalidDatabaseHoldsUntilClrAndItsAlertsAreDropped) {
  powerOn();
  dbReady(0);
  send(ui::STARTU_SIG_DB_INTEGRITY);  // an integrity alert during start-up: kept for the end
  toDatabaseStep();
  EXPECT_TRUE(shows("DB:  ", kWhite));
  EXPECT_TRUE(shows("Missing or Corrupt", kYellow));
  EXPECT_TRUE(showsAt(2, 200, "DB Invalid - Press CLR", kGreen));
  savePng("6_db_invalid.png");
  at(200000);
  press(ui::KEY_ENTER);  // only CLR acknowledges
  at(201000);
  EXPECT_TRUE(shows("DB Invalid - Press CLR", kGreen));
  EXPECT_TRUE(signals(ui::STARTU_SIG_DONE).empty());

  press(ui::KEY_CLR);
  EXPECT_FALSE(shows("DB Invalid - Press CLR", kGreen));
  EXPECT_TRUE(shows("Missing or Corrupt", kYellow));
  at(201500);
  auto done = signals(ui::STARTU_SIG_DONE);
  ASSERT_EQ(done.size(), 9u);
  EXPECT_EQ(done[0].payload, Bytes{ui::KEY_MAP});
  EXPECT_TRUE(signals(rt::MSG_SIG_POST).empty());  // CLR withdrew the pending alert
}

// A valid database: the dates page (10 s), the regions page (10 s), then the map.
class StartupValidDb : public Startup {
 protected:
  void SetUp() override {
    Startup::SetUp();
    datesA = {};
    datesA.status = ui::StartuDbDates::PRESENT;
    datesA.revision = 5;
    datesA.startYear = 2004;
    datesA.startMonth = 1;
    datesA.startDay = 15;
    datesA.endYear = 2004;
    datesA.endMonth = 2;
    datesA.endDay = 12;
    datesA.loaded = 1;
    datesA.current = 1;
    datesB = {};
    datesB.status = ui::StartuDbDates::NOT_AVAILABLE;
    ui::StartuDbDatesHook = [](int db, ui::StartuDbDates* out) { *out = db == 0 ? datesA : datesB; };
    ui::StartuDbRegionHook = [](int region, char* name, int size) {
      std::snprintf(name, size_t(size), "%s", kRegions[region]);
      return kRegions[region][0] ? 1 : 0;
    };
  }
};

TEST_F(StartupValidDb, DatesThenRegionsThenTheMapKey) {
  powerOn();
  dbReady(1);
  toDatabaseStep();  // the step came at 74 s
  EXPECT_TRUE(showsAt(2, 0, "DB Effective Dates", kGreen));
  EXPECT_TRUE(shows("* Database A:  Rev 5"));
  EXPECT_TRUE(shows("Starts: 1/15/2004"));
  EXPECT_TRUE(shows("Ends:   2/12/2004"));
  EXPECT_TRUE(shows("Database B:"));
  EXPECT_TRUE(shows("Not Available", kYellow));
  EXPECT_TRUE(shows("* - Database Loaded"));
  EXPECT_FALSE(shows("DB Not Current - Press CLR", kGreen));
  savePng("7_db_dates.png");

  at(84100);
  EXPECT_TRUE(showsAt(2, 0, "DB Regions", kGreen));
  EXPECT_TRUE(shows("North America", kWhite, 1));
  EXPECT_TRUE(shows("Europe", kWhite, 1));
  EXPECT_TRUE(shows("Pacific", kWhite, 1));
  EXPECT_FALSE(shows("DB Effective Dates", kGreen));
  savePng("8_db_regions.png");
  EXPECT_TRUE(signals(ui::STARTU_SIG_DONE).empty());

  at(94100);
  auto done = signals(ui::STARTU_SIG_DONE);
  ASSERT_EQ(done.size(), 9u);
  EXPECT_EQ(done[0].payload, Bytes{ui::KEY_MAP});
  EXPECT_FALSE(ctx()->visible);
}

// A key on the regions page ends start-up with it when it opens a page, else with the map key.
class StartupRegionsKey : public StartupValidDb, public ::testing::WithParamInterface<std::pair<uint8_t, uint8_t>> {};

TEST_P(StartupRegionsKey, EndsStartup) {
  powerOn();
  dbReady(1);
  toDatabaseStep();
  press(ui::KEY_LARGE_CCW);  // any key on the dates page moves on to the regions page
  ASSERT_TRUE(shows("DB Regions", kGreen));
  EXPECT_TRUE(signals(ui::STARTU_SIG_DONE).empty());
  press(GetParam().first);
  auto done = signals(ui::STARTU_SIG_DONE);
  ASSERT_EQ(done.size(), 9u);
  EXPECT_EQ(done[0].payload, Bytes{GetParam().second});
}
INSTANTIATE_TEST_SUITE_P(StartupKeys, StartupRegionsKey,
                         ::testing::Values(std::make_pair(uint8_t{ui::KEY_NRST}, uint8_t{ui::KEY_NRST}),
                                           std::make_pair(uint8_t{ui::KEY_FPL}, uint8_t{ui::KEY_FPL}),
                                           std::make_pair(uint8_t{ui::KEY_XPDR}, uint8_t{ui::KEY_XPDR}),
                                           std::make_pair(uint8_t{ui::KEY_ENTER}, uint8_t{ui::KEY_MAP}),
                                           std::make_pair(uint8_t{ui::KEY_CLR}, uint8_t{ui::KEY_MAP})));

TEST_F(StartupValidDb, ADatabaseNotCurrentHoldsTheDatesPageUntilClr) {
  datesA.current = 0;
  powerOn();
  dbReady(1);
  toDatabaseStep();
  EXPECT_TRUE(showsAt(2, 200, "DB Not Current - Press CLR", kGreen));
  at(150000);
  EXPECT_TRUE(shows("DB Effective Dates", kGreen));
  press(ui::KEY_CLR);
  at(150300);
  EXPECT_TRUE(shows("DB Regions", kGreen));
  EXPECT_TRUE(signals(rt::MSG_SIG_POST).empty()) << "the alert waits for the end of start-up";
  at(160400);
  EXPECT_EQ(signals(ui::STARTU_SIG_DONE).size(), 9u);
}

// What the dates page found goes to the message process as the out-of-date alert when start-up
// ends, whichever page ends it: the dates page and CLR, or the COM key before the dates were ever
// shown (on the position page, and before the database reported at all). A current database posts
// nothing. Slot 52, pop-up, set until seen, the loaded database's first and last day.
struct AlertCase {
  const char* what;
  uint8_t current;
  uint64_t comAtMs;  // 0: through the dates and regions pages
  bool dbReadyLate;  // the database reports after start-up ended
};
void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.what; }
class StartupOutOfDateAlert : public StartupValidDb, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(StartupOutOfDateAlert, IsPostedWhereverStartupEnds) {
  const AlertCase& c = GetParam();
  datesA.current = c.current;
  datesB.status = ui::StartuDbDates::PRESENT;  // a second database, not loaded, also out of date
  datesB.startYear = 2003;
  datesB.startMonth = 11;
  datesB.startDay = 6;
  datesB.current = 0;
  powerOn();
  if (!c.dbReadyLate) dbReady(1);
  if (c.comAtMs) {
    at(c.comAtMs);
    press(ui::KEY_COM);
    ASSERT_EQ(signals(ui::STARTU_SIG_DONE).size(), 9u);
    if (c.dbReadyLate) {
      EXPECT_TRUE(signals(rt::MSG_SIG_POST).empty());
      dbReady(1);
    }
  } else {
    toDatabaseStep();
    press(ui::KEY_CLR);
    at(sched.nowMs() + 10100);
    ASSERT_EQ(signals(ui::STARTU_SIG_DONE).size(), 9u);
  }
  auto posts = signals(rt::MSG_SIG_POST);
  if (c.current) {
    EXPECT_TRUE(posts.empty());
    return;
  }
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].queue, Q_MSG);
  EXPECT_EQ(posts[0].payload[0], 52);  // slot
  EXPECT_EQ(posts[0].payload[1], 0);   // pop-up
  EXPECT_EQ(posts[0].payload[2], 2);   // set until seen
  EXPECT_STREQ(reinterpret_cast<const char*>(&posts[0].payload[3]), "1/15/2004");
  EXPECT_STREQ(reinterpret_cast<const char*>(&posts[0].payload[45]), "2/12/2004");
  EXPECT_STREQ(reinterpret_cast<const char*>(&posts[0].payload[87]), "");
  at(sched.nowMs() + 60000);
  EXPECT_EQ(signals(rt::MSG_SIG_POST).size(), 1u) << "posted once";
}
INSTANTIATE_TEST_SUITE_P(
    Ends, StartupOutOfDateAlert,
    ::testing::Values(AlertCase{"DatesPageClrRegionsPage", 0, 0, false},
                      AlertCase{"ComOnThePositionPage", 0, 15000, false},
                      AlertCase{"ComOnTheOwnerPageDatabaseLater", 0, 5000, true},
                      AlertCase{"CurrentDatesPage", 1, 0, false},
                      AlertCase{"CurrentComOnThePositionPage", 1, 15000, false}),
    [](const ::testing::TestParamInfo<AlertCase>& i) { return std::string(i.param.what); });

TEST_F(StartupValidDb, DatabaseAlertsArePostedAtTheEndOrAtOnceAfterIt) {
  powerOn();
  Bytes dates(84, 0);
  std::memcpy(dates.data(), "JAN 15 2004", 11);
  std::memcpy(dates.data() + 42, "FEB 12 2004", 11);
  send(ui::STARTU_SIG_DB_NOT_CURRENT, dates);
  dbReady(1);
  at(30000);
  EXPECT_TRUE(signals(rt::MSG_SIG_POST).empty());
  press(ui::KEY_COM);
  auto posts = signals(rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].queue, Q_MSG);
  EXPECT_EQ(posts[0].payload[0], 52);  // slot
  EXPECT_EQ(posts[0].payload[1], 0);   // pop-up
  EXPECT_EQ(posts[0].payload[2], 2);   // set until seen
  EXPECT_STREQ(reinterpret_cast<const char*>(&posts[0].payload[3]), "JAN 15 2004");
  EXPECT_STREQ(reinterpret_cast<const char*>(&posts[0].payload[45]), "FEB 12 2004");
  send(ui::STARTU_SIG_DB_INTEGRITY);  // after start-up: posted at once
  posts = signals(rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].payload[0], 26);
  EXPECT_EQ(posts[1].payload[2], 1);
}

// ------------------------------------------------------------------ Master GPS Reset entry and the clock

TEST_F(Startup, MasterGpsResetEntryConfirmsAndInitialisesTheReceiver) {
  powerOn();
  at(10100);
  press(ui::KEY_EDIT);
  EXPECT_EQ(st().editing, 1u);
  EXPECT_TRUE(showsAt(2, 200, "Press ENTER to Accept", kGreen));
  EXPECT_TRUE(showsHighlighted("00"));
  // 47 S, 008 30' E, 29 FEB 2004 (a leap day), 13:45, reset Yes.
  auto times = [&](int n, uint8_t k) {
    for (int i = 0; i < n; ++i) press(k);
  };
  times(9, ui::KEY_SMALL_CW5), times(2, ui::KEY_SMALL_CW);  // latitude 45, 47
  times(2, ui::KEY_LARGE_CW), press(ui::KEY_SMALL_CW);     // S
  press(ui::KEY_LARGE_CW), times(8, ui::KEY_SMALL_CW);     // longitude 8
  press(ui::KEY_LARGE_CW), times(6, ui::KEY_SMALL_CW5);     // 30'
  times(4, ui::KEY_LARGE_CW), times(2, ui::KEY_SMALL_CW);  // year 2004
  press(ui::KEY_LARGE_CCW), press(ui::KEY_SMALL_CW);        // FEB
  press(ui::KEY_LARGE_CCW), press(ui::KEY_SMALL_CCW);        // day 1 - 1 wraps to the month's last: 29
  times(3, ui::KEY_LARGE_CW), times(4, ui::KEY_SMALL_CW5), press(ui::KEY_SMALL_CW);  // 13 h
  press(ui::KEY_LARGE_CW), times(9, ui::KEY_SMALL_CW5);                 // 45 min
  press(ui::KEY_LARGE_CW), press(ui::KEY_SMALL_CW);                    // reset Yes
  EXPECT_TRUE(shows("47@ 00' S"));
  EXPECT_TRUE(shows(", 008@ 30' E"));
  EXPECT_TRUE(shows("29 FEB "));
  EXPECT_TRUE(shows("2004 13:45"));
  EXPECT_TRUE(showsAt(2, 100, "Master GPS Reset: "));
  EXPECT_TRUE(showsHighlighted("Yes"));
  savePng("9_entry.png");

  press(ui::KEY_ENTER);
  EXPECT_EQ(st().confirm, 1u);
  EXPECT_TRUE(shows("STOP!", kYellow));
  EXPECT_TRUE(shows("Continue with Reset?"));
  savePng("10_confirm.png");
  press(ui::KEY_CLR);  // CLR withdraws the question
  EXPECT_EQ(st().confirm, 0u);
  EXPECT_FALSE(shows("STOP!", kYellow));
  EXPECT_TRUE(gps.modes.empty());
  press(ui::KEY_ENTER);
  press(ui::KEY_ENTER);  // yes: mode command 3 now, the position 5 s later
  EXPECT_EQ(gps.modes, std::vector<int>{3});
  EXPECT_EQ(st().state, ui::STARTU_ST_TEST);  // no fuel computer: on to the self test
  EXPECT_EQ(gps.commands, 0);
  const uint64_t t = sched.nowMs();
  at(t + 4900);
  EXPECT_EQ(gps.commands, 0);
  at(t + 5100);
  EXPECT_EQ(gps.commands, 5);
  EXPECT_EQ(gps.lat, -(47 * 3600000));
  EXPECT_EQ(gps.lon, 8 * 3600000 + 30 * 60000);
  EXPECT_EQ(gps.year, 2004);
  EXPECT_EQ(gps.month, 2);
  EXPECT_EQ(gps.day, 29);
  EXPECT_EQ(gps.hours, 13);
  EXPECT_EQ(gps.minutes, 45);
  EXPECT_EQ(gps.height, 0);  // no altitude data

  // The accepted entry set the clock, and the end of start-up does not write it again.
  press(ui::KEY_COM);
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  EXPECT_EQ(now.source, rt::kTimeSourceRtc);
  EXPECT_EQ(now.year, 2004);
  EXPECT_EQ(now.month, 2);
  EXPECT_EQ(now.day, 29);
  EXPECT_EQ(now.hour, 13);
  EXPECT_EQ(now.minute, 45);
}

// A simulated position (valid word 1, mode 2) is a position: the page shows it as the current
// one and the entry starts from it; but it is no receiver fix, so soft key 1 stays "CHG". The
// receiver's initial height is the own baro-corrected altitude, a float in feet.
TEST_F(Startup, TheEntryStartsFromASimulatedPositionAndTheHeightFromTheAltitudeRecord) {
  rt::GpsData gpsRec{}, gpsStore{};
  rt::AltitudeData alt{}, altStore{};
  powerOn();
  sched.runExclusive([&] {
    rt::ShareCommonData(rt::CD_GPS, gpsRec.b, gpsStore.b, sizeof gpsRec, 0);
    gpsRec.setU32(rt::GpsData::kValid, 1);
    gpsRec.setU32(rt::GpsData::kMode, rt::GPS_MODE_SIMULATOR);
    gpsRec.setI32(rt::GpsData::kLat, static_cast<int32_t>(47.5 * 11930464.711111112));
    gpsRec.setI32(rt::GpsData::kLon, static_cast<int32_t>(8.25 * 11930464.711111112));
    rt::UpdateCommonData(rt::CD_GPS);
    rt::ShareCommonData(rt::CD_ALTITUDE, alt.b, altStore.b, sizeof alt, 0);
    alt.setF32(rt::AltitudeData::kOwnBaroAltFt, 1500.0f);
    rt::UpdateCommonData(rt::CD_ALTITUDE);
  });
  at(11100);
  EXPECT_TRUE(showsAt(2, 0, "Current Position:"));
  EXPECT_TRUE(showsAt(2, 20, "47@ 30' N"));
  EXPECT_TRUE(shows(", 008@ 15' E"));
  EXPECT_EQ(lastSoftKeyLabel(1), "CHG");

  press(ui::KEY_EDIT);
  EXPECT_TRUE(showsHighlighted("47"));
  for (int i = 0; i < 11; ++i) press(ui::KEY_LARGE_CW);
  press(ui::KEY_SMALL_CW);  // reset Yes
  press(ui::KEY_ENTER);
  press(ui::KEY_ENTER);
  at(sched.nowMs() + 5100);
  EXPECT_EQ(gps.commands, 5);
  EXPECT_EQ(gps.lat, 47 * 3600000 + 30 * 60000);
  EXPECT_EQ(gps.lon, 8 * 3600000 + 15 * 60000);
  EXPECT_EQ(gps.height, 45720);  // 1500 ft in centimetres
}

TEST_F(Startup, InSimulatorModeTheReceiverIsNotInitialised) {
  uint8_t mode[2][4] = {{2, 0, 0, 0}, {}};
  powerOn();
  sched.runExclusive([&] {
    rt::ShareCommonData(rt::CD_UI_MODE, mode[0], mode[1], 4, 0);
    rt::UpdateCommonData(rt::CD_UI_MODE);
  });
  at(10100);
  press(ui::KEY_EDIT);
  for (int i = 0; i < 11; ++i) press(ui::KEY_LARGE_CW);
  press(ui::KEY_SMALL_CW);  // reset Yes
  press(ui::KEY_ENTER);
  press(ui::KEY_ENTER);
  EXPECT_EQ(gps.modes, std::vector<int>{3});
  at(20000);
  EXPECT_EQ(gps.commands, 0);
  EXPECT_EQ(st().positionSent, 1u);
}

TEST_F(Startup, TheEntryStartsFromTheClockAndKeepsTheDayInTheMonth) {
  chip = {true, 7, 12, 31, 23, 58};  // 31 DEC 2007 23:58
  powerOn();
  at(10100);
  EXPECT_TRUE(shows("31 DEC "));
  EXPECT_TRUE(shows("2007 23:58"));
  press(ui::KEY_EDIT);
  press(ui::KEY_SMALL_CCW);  // latitude degrees 0 - 1 wraps to 89
  EXPECT_TRUE(showsHighlighted("89"));
  press(ui::KEY_LARGE_CCW);  // the cursor wraps to the last field
  EXPECT_EQ(st().cursor, ui::FLD_RESET);
  for (int i = 0; i < 4; ++i) press(ui::KEY_LARGE_CCW);  // month
  press(ui::KEY_SMALL_CW5);                               // DEC + 3 = MAR
  EXPECT_TRUE(showsHighlighted("MAR"));
  EXPECT_EQ(st().entry[ui::FLD_DAY], 31);
  press(ui::KEY_SMALL_CW);  // APR: the day is kept within the month
  EXPECT_EQ(st().entry[ui::FLD_DAY], 30);
  EXPECT_TRUE(shows("30 "));
}

// The end of start-up writes the clock from the entry fields only when they were filled: an end
// before the position page leaves the clock alone.
TEST_F(Startup, AnEndBeforeThePositionPageLeavesTheClockAlone) {
  chip = {true, 10, 5, 5, 12, 0};  // the chip runs at 5 MAY 2010 12:00
  powerOn();
  at(5000);
  press(ui::KEY_COM);
  EXPECT_EQ(st().entryFilled, 0u);
  chip = {true, 11, 6, 6, 6, 6};  // the chip's own time moves on
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  EXPECT_EQ(now.year, 2011);  // never set: still the chip's own time
  EXPECT_EQ(now.month, 6);
}

TEST_F(Startup, AnEndOnThePositionPageWritesTheShownDateAndTime) {
  chip = {true, 10, 5, 5, 12, 0};
  powerOn();
  at(15000);
  press(ui::KEY_COM);
  chip = {true, 11, 6, 6, 6, 6};
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  EXPECT_EQ(now.year, 2010);
  EXPECT_EQ(now.month, 5);
  EXPECT_EQ(now.day, 5);
  EXPECT_EQ(now.hour, 12);
  EXPECT_EQ(now.minute, 0);
}

// With a fuel computer publishing, the fuel page comes after the position page and hands the
// accepted amount to the fuel process in US gallons.
TEST_F(Startup, FuelPageTakesFullOrAnAmountAndSendsUsGallons) {
  struct Published {
    uint8_t fuel[2][12];
    rt::SysModeType sys[2];
  } pub{};
  rt::wrU32(pub.fuel[0], 0, 1);   // present
  rt::wrU32(pub.fuel[0], 4, 0);   // no fault
  rt::wrU32(pub.fuel[0], 8, 55);  // 5.5 gallons used
  pub.sys[0].fuel_full = 50.0f;
  pub.sys[0].fuel_units = 2;  // litres
  const uint8_t remain[4] = {40, 0, 0, 0};
  rt::E2PromWrite(remain, rt::FUEL_REMAIN);
  powerOn();
  sched.runExclusive([&] {
    rt::ShareCommonData(rt::CD_SERIAL_AIR_DATA, pub.fuel[0], pub.fuel[1], 12, 0);
    rt::UpdateCommonData(rt::CD_SERIAL_AIR_DATA);
    rt::ShareCommonData(rt::CD_SYSMODE, &pub.sys[0], &pub.sys[1], 36, 0);
    rt::UpdateCommonData(rt::CD_SYSMODE);
  });
  at(20050);
  ASSERT_EQ(st().state, ui::STARTU_ST_FUEL);
  EXPECT_TRUE(showsAt(2, 0, "Total Fuel on Board:"));
  EXPECT_TRUE(showsAt(2, 20, "FULL or "));
  EXPECT_TRUE(showsHighlighted("00130"));  // 34.5 US gallons in litres
  EXPECT_TRUE(shows(" L"));
  EXPECT_TRUE(showsAt(2, 200, "Press ENTER to Accept", kGreen));
  savePng("13_fuel.png");
  at(60000);  // the page waits for the pilot
  EXPECT_EQ(st().state, ui::STARTU_ST_FUEL);

  press(ui::KEY_SMALL_CW5), press(ui::KEY_SMALL_CW5), press(ui::KEY_SMALL_CW5), press(ui::KEY_SMALL_CW5),
      press(ui::KEY_SMALL_CW5);  // +50
  EXPECT_TRUE(showsHighlighted("00180"));
  press(ui::KEY_LARGE_CW);  // to "FULL"
  EXPECT_TRUE(showsHighlighted("FULL"));
  EXPECT_TRUE(showsAt(2, 200, "Press ENTER for FULL", kGreen));
  press(ui::KEY_ENTER);  // full: the amount becomes full, the cursor goes back to it
  EXPECT_TRUE(showsHighlighted("00189"));
  press(ui::KEY_SMALL_CCW);
  press(ui::KEY_ENTER);
  auto fuel = signals(rt::FUEL_SIG_INITIAL);
  ASSERT_EQ(fuel.size(), 1u);
  EXPECT_EQ(fuel[0].queue, Q_FUEL);
  EXPECT_NEAR(rt::rdF32(fuel[0].payload.data(), 0), 188 / 3.7854118, 1e-3);
  at(sched.nowMs() + 100);
  EXPECT_EQ(st().state, ui::STARTU_ST_TEST);
  EXPECT_TRUE(shows("Full Right", kGreen));
}

// ------------------------------------------------------------------ power-down overlay and notices

TEST_F(Startup, PowerDownCountdownOverliesThePageAndKeysWaitOnThePositionPage) {
  powerOn();
  at(12000);
  Bytes five{5};
  send(ui::STARTU_SIG_POWER_DOWN, five);
  EXPECT_TRUE(shows("Power-Down in", kYellow, 8));
  EXPECT_TRUE(shows("5 Seconds", kYellow, 8));
  EXPECT_TRUE(shows("Push in Power Switch", kYellow, 8));
  savePng("11_power_down.png");
  send(ui::STARTU_SIG_POWER_DOWN, {1});
  EXPECT_TRUE(shows("1 Second", kYellow, 8));
  press(ui::KEY_EDIT);  // not taken while the countdown is up
  EXPECT_EQ(st().editing, 0u);
  at(40000);  // and the page does not time out under it
  EXPECT_EQ(st().state, ui::STARTU_ST_POSITION);
  send(ui::STARTU_SIG_POWER_DOWN_END);
  EXPECT_FALSE(shows("Power-Down in", kYellow, 8));
  EXPECT_TRUE(shows("Last Position:"));
  at(49900);
  EXPECT_EQ(st().state, ui::STARTU_ST_POSITION);
  at(50100);
  EXPECT_NE(st().state, ui::STARTU_ST_POSITION);
}

TEST_F(Startup, AfterStartupTheOverlayShowsAloneAndGoes) {
  powerOn();
  press(ui::KEY_COM);
  EXPECT_FALSE(ctx()->visible);
  Bytes notice(126, 0);
  std::memcpy(notice.data(), "Entering", 8);
  std::memcpy(notice.data() + 42, "Ground Maintenance Mode", 23);
  send(ui::STARTU_SIG_NOTICE, notice);
  EXPECT_TRUE(ctx()->visible);
  gfx::TextStyle f8{};
  f8.font = 8;
  EXPECT_TRUE(showsAt(110 - gfx::StringWidth("Entering", &f8) / 2, 60, "Entering", kYellow, 8));
  EXPECT_TRUE(shows("Ground Maintenance Mode", kYellow, 8));
  savePng("12_notice.png");
  send(ui::STARTU_SIG_POWER_DOWN_END);
  EXPECT_FALSE(ctx()->visible);
  send(ui::STARTU_SIG_POWER_DOWN, {9});
  EXPECT_TRUE(ctx()->visible);
  EXPECT_TRUE(shows("9 Seconds", kYellow, 8));
  EXPECT_EQ(ctx()->shown[0], 0);  // transparent round the box: the page beneath shows
}

TEST_F(Startup, ShortSignalsAreDropped) {
  powerOn();
  send(ui::STARTU_SIG_POWER_DOWN);       // no seconds
  send(ui::STARTU_SIG_NOTICE, {1});  // no texts
  send(ui::STARTU_SIG_DB_READY);      // no flag
  EXPECT_EQ(st().countdown, 0u);
  EXPECT_EQ(st().noticeUp, 0u);
  EXPECT_EQ(st().dbReceived, 0u);
}

}  // namespace
