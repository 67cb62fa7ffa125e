// The CDI/VDI output process on the virtual clock: the other processes are queues the test reads,
// the navigation executive's CDI drive and the nav radio's data are what the test sends and
// publishes, and the indicator word and discretes are read back from the port layer's drivers.
#include "ui/p_cdi.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "runtime/sysmode.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"
#include "support/test_output.h"
#include "ui/p_key.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nav::CdiRecord;

// Process types whose queues the process sends to.
enum : uint32_t { NAVMAP = 4, VOR = 10, MSG = 19, NAVEXE = 23, HRZCOM = 33, POSITI = 39 };
// A peer's queue id is its process type plus 10; start(), stop() and drain() rely on that same
// sum.
constexpr uint32_t kPeers[] = {NAVMAP, VOR, MSG, NAVEXE, HRZCOM, POSITI};
constexpr uint32_t kReader = 55;

// A received signal with its 10-byte header taken off, so payload index 0 is signal offset 10.
struct Sig {
  uint32_t number;
  Bytes payload;
};

// A queue message is one word that holds the address of a signal block. Emptying a queue must free
// the block too, or the live count checked in stop() stays above 0.
void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }

// One CDI drive as the executive sends it.
struct Drive {
  // latDev is in thousandths of a nautical mile and latScale in hundredths, so the percentage is
  // latDev x 10 / latScale: 500 over 100 is 50. The two vertical values are both in hundredths of
  // a metre.
  int32_t latDev = 0, latScale = 200, vertDev = 0, vertScale = 0;
  // 0x80 is lateral valid, 0x20 vertical valid and 0x08 TO; the default therefore has a flagged
  // vertical.
  uint32_t flags = 0x88;
  uint8_t mode = 5;
  int16_t rwyBearing = -1;
  // The default lies beyond the 30 NM within which the window shows the runway, so a test has to
  // set a distance to see that face.
  float rwyDist = 1000.0f;
  uint32_t locApproach = 0, angular = 0, ramping = 1, headingSelector = 0, noFixedEnd = 0;
};

// Runs the real process as a task on a virtual-time scheduler. The test enters the runtime through
// runExclusive and lets the process react with runUntilIdle, so results can be read as soon as
// send() returns. A test that needs other settings calls stop() and then start() with them;
// TearDown ends whichever run is current.
class CdiProcess : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void start(uint8_t selectUse = 1, uint8_t cdiCal = 0) {
    owned = std::make_unique<rt::Scheduler>(rt::ClockMode::Virtual);
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::cioReset();
    rt::TaskWdReset();
    ui::CdiReset();
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    rt::setSched(&sched());
    sched().runExclusive([&] {
      rt::cioInit();
      rt::IndicatorDriversRegister();
      rt::CommonDataInit();
      rt::E2PromInit(nullptr);
      // Both settings are stored before the process is created and run, so its start-up already
      // finds them.
      rt::E2PromWrite(&selectUse, rt::CDI_SELECT_USE);
      rt::E2PromWrite(&cdiCal, rt::CDI_CAL);
      // The test owns the radio and system mode items: it changes radio.b or sysMode and publishes
      // the change with UpdateCommonData.
      rt::ShareCommonData(rt::CD_NAV_RADIO, radio.b, radioStore, sizeof radio.b, 2000);
      rt::ShareCommonData(rt::CD_SYSMODE, sysMode, sysModeStore, sizeof sysMode, 0);
      rt::osQueueCreate("cdi", rt::processQueue(rt::kCdiProcess), 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      // The peers exist as queues without a task behind them, so whatever the process sends waits
      // there until drain() takes it.
      for (uint32_t t : kPeers) rt::osQueueCreate("peer", t + 10, 400, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      ui::CdiProcCreate();
    });
    sched().resume(sched().createTask("cdi", 150, [] { ui::CdiProcMain(); }));
    sched().runUntilIdle();
    // Registers item3 and item25 as the reader's buffers once the process has run its start-up;
    // GetCommonData in readItem() later fills them.
    sched().runExclusive([&] {
      rt::AccessCommonData(rt::CD_CDI, kReader, item3.b);
      rt::AccessCommonData(rt::CD_CDI2, kReader, item25.b);
    });
  }
  void TearDown() override { stop(); }
  void stop() {
    // The tasks end first, so nothing sends or receives while the queues are emptied and the
    // runtime state is reset.
    sched().shutdown();
    rt::osQueueDrain(rt::processQueue(rt::kCdiProcess), freeBlock);
    for (uint32_t t : kPeers) rt::osQueueDrain(t + 10, freeBlock);
    rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
    rt::sdlReset();
    rt::g2t_service_reset();
    ui::CdiReset();
    rt::cioReset();
    rt::TaskWdReset();
    rt::E2PromReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    rt::setSched(nullptr);
    rt::osReset();
    // Every signal block must have been freed by now, by the process or by the drains above, so a
    // leak in the process fails whichever test caused it.
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // Builds a signal with the payload behind the header and posts it under the executive's process
  // id. The block is not freed here: it belongs to the receiver once it is sent.
  void send(uint32_t number, const Bytes& payload = {}) {
    sched().runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(rt::kSignalHeader + payload.size()));
      std::copy(payload.begin(), payload.end(), s + rt::kSignalHeader);
      rt::g2s_output(number, rt::kNavexeProcess, rt::kCdiProcess, s);
    });
    sched().runUntilIdle();
  }
  static Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
  // Offsets in put() count from the start of the signal, hence the 10 taken off for the header.
  // The last field, at 53, ends at 56, which makes 47 payload bytes. Mode and bearing sit at
  // payload bytes 20 to 22, between the flags and the runway distance, so the fields after them
  // are unaligned and are copied bytewise.
  void drive(const Drive& x) {
    Bytes p(47);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(p.data() + at - 10, u32(v).data(), 4); };
    put(10, static_cast<uint32_t>(x.latDev));
    put(14, static_cast<uint32_t>(x.latScale));
    put(18, static_cast<uint32_t>(x.vertDev));
    put(22, static_cast<uint32_t>(x.vertScale));
    put(26, x.flags);
    p[20] = x.mode;
    p[21] = uint8_t(x.rwyBearing), p[22] = uint8_t(uint16_t(x.rwyBearing) >> 8);
    uint32_t bits;
    std::memcpy(&bits, &x.rwyDist, 4);
    put(33, bits);
    put(37, x.locApproach);
    put(41, x.angular);
    put(45, x.ramping);
    put(49, x.headingSelector);
    put(53, x.noFixedEnd);
    send(ui::CDI_SIG_DRIVE, p);
  }
  void endStartupTest() { send(ui::CDI_SIG_TEST_END, {0}); }
  // Publishes a radio record with the given lateral percentage; the vertical is fixed at -20,
  // which the blend test expects to see.
  void publishRadio(int8_t lat, uint32_t flags, uint32_t hz) {
    sched().runExclusive([&] {
      radio.b[nav::NavRadioRecord::kLatDev] = static_cast<uint8_t>(lat);
      radio.b[nav::NavRadioRecord::kVertDev] = static_cast<uint8_t>(int8_t(-20));
      radio.setU32(nav::NavRadioRecord::kFlags, flags);
      radio.setU32(nav::NavRadioRecord::kActiveFreq, hz);
      rt::UpdateCommonData(rt::CD_NAV_RADIO);
    });
  }
  // Fetches the item into the registered buffer and returns a copy, so a later read does not alter
  // a record the test still holds.
  CdiRecord readItem(uint32_t item) {
    CdiRecord out{};
    sched().runExclusive([&] {
      rt::GetCommonData(item, kReader);
      out = item == rt::CD_CDI ? item3 : item25;
    });
    return out;
  }
  // Everything waiting in a peer's queue, taken out.
  std::vector<Sig> drain(uint32_t type) {
    std::vector<Sig> out;
    sched().runExclusive([&] {
      rt::QWord w;
      // Receives without suspending, so the loop ends when the queue is empty instead of blocking
      // the test.
      while (rt::osQueueReceive(type + 10, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        auto* s = reinterpret_cast<uint8_t*>(w);
        // The payload is copied out before the block is freed.
        out.push_back({rt::sigNumber(s), Bytes(s + 10, s + rt::g2s_size(s))});
        rt::g2s_free(s);
      }
    });
    return out;
  }
  // Throws away what earlier steps sent, so that the next count covers just the step under test.
  void drainAll() {
    for (uint32_t t : kPeers) drain(t);
  }
  // The sources sent with signal 39 to a peer.
  std::vector<int> sources(uint32_t type) {
    // The source signal has a different number for each peer; a type other than the VOR and map
    // pages is read with the executive's. This empties the whole queue: other signals in it are
    // dropped, so a second call returns just what was sent since.
    std::vector<int> out;
    const uint32_t signal = type == rt::processType(rt::kVorProcess)      ? uint32_t(rt::NVS_SOURCE)
                            : type == rt::processType(rt::kNavmapProcess) ? uint32_t(rt::NM_CDI_SOURCE)
                                                                          : uint32_t(nav::NAVEXE_SIG_CDI_SOURCE);
    for (const Sig& s : drain(type))
      if (s.number == signal) out.push_back(s.payload.at(0));
    return out;
  }
  // The CDI window as it is shown, placed on an otherwise empty screen.
  rt::Frame window() {
    // Copies the context's shown buffer, not the one being drawn, row by row to the window's place
    // in the 320-wide frame.
    rt::Frame f{};
    sched().runExclusive([&] {
      const gfx::DrawContext* c = gfx::CtxGet(gfx::CTX_CDI);
      for (int y = 0; y < c->height; ++y)
        std::memcpy(f.data() + (c->y + y) * 320 + c->x, c->shown + y * c->width, static_cast<size_t>(c->width));
    });
    return f;
  }
  bool shows(const char* text) { return sim::textOnScreen(window(), text); }
  // The window written out as a picture to look at.
  void look(const char* name) {
    const std::filesystem::path dir = testsupport::TestOutputDir("navsim-ui");
    EXPECT_EQ(sim::writeIndexedPng(dir / name, window().data(), 320, 240, gfx::Palette()), "");
  }

  std::unique_ptr<rt::Scheduler> owned;
  rt::Scheduler& sched() { return *owned; }
  nav::NavRadioRecord radio{};
  uint8_t radioStore[179] = {};
  uint8_t sysMode[36] = {}, sysModeStore[36] = {};
  CdiRecord item3{}, item25{};
};

TEST_F(CdiProcess, StartCentresTheIndicatorSwitchesTheAnnunciatorsOffAndShowsTheWindow) {
  EXPECT_EQ(rt::CdiVdiLastWord(), nav::kCdiWordCentred);
  // One write means the indicator goes straight to the centred word at start.
  EXPECT_EQ(rt::CdiVdiWriteCount(), 1u);
  for (uint16_t n : {3, 5, 9, 10}) EXPECT_EQ(rt::DiscreteState(n), 0) << n;
  EXPECT_EQ(gfx::CtxGet(gfx::CTX_CDI)->visible, 1u);
  EXPECT_TRUE(shows("GPS")) << sim::describeScreenTexts(window());
  EXPECT_TRUE(shows("FLAGGED"));
}

// Start-up test: the flags are set before the deflections, the full scale is 10000.
TEST_F(CdiProcess, StartupTestDeflectsTheIndicatorUntilTheTestEnds) {
  // The payload is the deviation, a flagged word (0 here, so valid) and the TO/FROM byte.
  Bytes lateral = u32(5000);
  for (uint8_t b : u32(0)) lateral.push_back(b);
  lateral.push_back(0);  // TO
  send(ui::CDI_SIG_TEST_LATERAL, lateral);
  // p = 5000 x 10 / 10000 = 5; byte 128 - 6 = 122 (0x7A); lateral valid, TO.
  EXPECT_EQ(rt::CdiVdiLastWord(), 0x02017A80u);
  // The NAV radio's indicator is driven too: the record goes to the VOR page, which sends the
  // percent bytes and the flag byte to the radio (G21).
  std::vector<Sig> vor = drain(VOR);
  // This queue has not been emptied since the start, so a single signal also shows that start-up
  // itself sent the VOR page nothing.
  ASSERT_EQ(vor.size(), 1u);
  EXPECT_EQ(vor[0].number, rt::NVS_G21);
  ASSERT_EQ(vor[0].payload.size(), 30u);
  EXPECT_EQ(vor[0].payload[16], 5);
  EXPECT_EQ(vor[0].payload[18] & 0xC8, 0xC8) << "lateral valid (and its copy), TO";
  Bytes vertical = u32(static_cast<uint32_t>(-50));
  for (uint8_t b : u32(1)) vertical.push_back(b);  // flagged
  send(ui::CDI_SIG_TEST_VERTICAL, vertical);
  // Pointer bytes move 1.2 per percent around 128. The lateral byte, bits 8 to 15, falls for
  // positive percentages; the vertical byte, bits 0 to 7, rises. Hence +5 gives 122 and -50 gives
  // 68 (0x44).
  EXPECT_EQ(rt::CdiVdiLastWord(), 0x02017A44u);  // -50 %: 128 - 60
  vor = drain(VOR);
  ASSERT_EQ(vor.size(), 1u);
  EXPECT_EQ(static_cast<int8_t>(vor[0].payload[17]), -50);
  EXPECT_EQ(vor[0].payload[18] & 0x20, 0) << "vertical flagged";
  drive(Drive{});
  EXPECT_EQ(rt::CdiVdiLastWord(), 0x02017A44u) << "no drive is taken before the test ends";
  endStartupTest();
  // Ending the test announces source 0, GPS, to the executive and to both pages.
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{0}));
  EXPECT_EQ(sources(VOR), (std::vector<int>{0}));
  EXPECT_EQ(sources(NAVMAP), (std::vector<int>{0}));
}

TEST_F(CdiProcess, EachDriveWritesTheWordPublishesBothItemsAndTellsTheVorPage) {
  endStartupTest();
  // Removes the source announcements made at the end of the test, so the one signal expected at
  // the VOR page is the drive's.
  drainAll();
  Drive x;
  x.latDev = 500;
  x.latScale = 100;
  x.vertDev = 1500;     // 15.00 m above the path
  x.vertScale = 5000;   // 50.00 m
  x.flags = 0xA8;
  drive(x);
  // Lateral 0x44 (half scale right), vertical 30 %: 128 + 36 = 164 (0xA4); both valid, TO.
  EXPECT_EQ(rt::CdiVdiLastWord(), 0x021144A4u);
  const CdiRecord i3 = readItem(rt::CD_CDI), i25 = readItem(rt::CD_CDI2);
  for (const CdiRecord* r : {&i3, &i25}) {
    EXPECT_EQ(r->i32(CdiRecord::kLatDev), 500);
    EXPECT_EQ(r->i8(CdiRecord::kLatPercent), 50);
    EXPECT_EQ(r->i32(CdiRecord::kVertDev), 1500);
    EXPECT_EQ(r->i32(CdiRecord::kVertFullScale), 5000);
    EXPECT_EQ(r->i8(CdiRecord::kVertPercent), 30);
    EXPECT_EQ(r->flags(), 0xA8);
  }
  const std::vector<Sig> vor = drain(VOR);
  ASSERT_EQ(vor.size(), 1u);
  EXPECT_EQ(vor[0].number, rt::NVS_G21);
  // The VOR page receives item 25 byte for byte, not a separate selection of its fields.
  EXPECT_EQ(vor[0].payload, Bytes(i25.b, i25.b + sizeof i25.b));
  EXPECT_TRUE(shows("ENR")) << sim::describeScreenTexts(window());
  EXPECT_TRUE(shows("GPS"));
  EXPECT_TRUE(shows("0.50")) << "the cross-track distance";
}

TEST_F(CdiProcess, TheModeDrivesTheApproachAndTerminalAnnunciators) {
  endStartupTest();
  struct Case {
    uint8_t mode;
    int approach, terminal;
    const char* label;
  } cases[] = {{6, 0, 1, "TERM"}, {7, 1, 0, "APPR"}, {5, 0, 0, "ENR"}, {8, 1, 0, "APPR"}, {9, 1, 0, nullptr}};
  // The cases share one run, so each also checks that the annunciator of the mode before goes off:
  // from 6 to 7, discrete 9 drops and 3 comes on.
  for (const Case& c : cases) {
    Drive x;
    x.mode = c.mode;
    drive(x);
    EXPECT_EQ(rt::DiscreteState(3), c.approach) << int(c.mode);
    EXPECT_EQ(rt::DiscreteState(9), c.terminal) << int(c.mode);
    if (c.label) {
      EXPECT_TRUE(shows(c.label)) << int(c.mode) << sim::describeScreenTexts(window());
    }
  }
  // The last case, mode 9, leaves discrete 3 on. The first default drive, mode 5, switches it off
  // with one write; the second finds nothing to change.
  const uint32_t writes = rt::DiscreteWriteCount();
  drive(Drive{});
  drive(Drive{});
  EXPECT_EQ(rt::DiscreteWriteCount(), writes + 1) << "only the changes are written (3 off, then nothing)";
}

TEST_F(CdiProcess, TheScaleSettingLimitsTheFullScaleAndDeadReckoningFlagsTheRecord) {
  endStartupTest();
  sched().runExclusive([&] {
    // The setting is in tenths of a nautical mile and the record's full scale in hundredths, so 10
    // here becomes 100 below.
    sysMode[33] = 10;  // 1.00 NM
    rt::UpdateCommonData(rt::CD_SYSMODE);
  });
  Drive x;
  x.latDev = 500;
  x.latScale = 500;  // 5.00 NM
  drive(x);
  CdiRecord r = readItem(rt::CD_CDI);
  // The 5.00 NM scale is cut to the 1.00 NM setting and the ramping mark is cleared. The
  // percentage uses the cut scale: 500 x 10 / 100 = 50, where the scale sent would give 10.
  EXPECT_EQ(r.i32(CdiRecord::kLatFullScale), 100);
  EXPECT_EQ(r.u32(CdiRecord::kRamping), 0u);
  EXPECT_EQ(r.i8(CdiRecord::kLatPercent), 50);
  x.latScale = 50;  // below the setting: kept
  drive(x);
  r = readItem(rt::CD_CDI);
  EXPECT_EQ(r.i32(CdiRecord::kLatFullScale), 50);
  EXPECT_EQ(r.u32(CdiRecord::kRamping), 1u);
  // Dead reckoning: the word keeps its lateral valid bit, the published record does not.
  send(ui::CDI_SIG_DEAD_RECKONING, u32(1));
  drive(x);
  EXPECT_NE(rt::CdiVdiLastWord() & (1u << 16), 0u);
  EXPECT_EQ(readItem(rt::CD_CDI).flags() & 0x80, 0);
  EXPECT_TRUE(shows("DR")) << sim::describeScreenTexts(window());
}

TEST_F(CdiProcess, TheCdiKeyTogglesTheSourceAndClearsTheSwitchMessage) {
  endStartupTest();
  drainAll();
  send(ui::CDI_SIG_KEY, {ui::KEY_SUSP});  // another key: nothing
  EXPECT_TRUE(sources(NAVEXE).empty());
  send(ui::CDI_SIG_KEY, {ui::KEY_CDI});
  EXPECT_EQ(sources(VOR), (std::vector<int>{1}));
  EXPECT_EQ(sources(NAVMAP), (std::vector<int>{1}));
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{1}));
  // In a message post, byte 0 is the slot, byte 2 is 1 to show it or 0 to clear it, and the text
  // starts at byte 3.
  const std::vector<Sig> msg = drain(MSG);
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].number, rt::MSG_SIG_POST);
  EXPECT_EQ(msg[0].payload.at(0), 62);
  EXPECT_EQ(msg[0].payload.at(2), 0) << "slot 62 cleared";
  // The drive itself is valid, but the radio is now the source and has published nothing, so the
  // window is flagged.
  drive(Drive{});
  EXPECT_TRUE(shows("FLAGGED")) << "the NAV radio has no data";
  EXPECT_FALSE(shows("GPS"));
  send(ui::CDI_SIG_RADIO_TOGGLE);
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{0}));
  EXPECT_EQ(ui::CdiState().source, ui::CDI_SRC_GPS);
}

TEST_F(CdiProcess, WithoutCdiSelectUseThePilotCannotSwitch) {
  stop();
  // With the setting at 0 the process keeps GPS as its own source, yet tells the VOR page 1; key
  // and toggle are then ignored.
  start(0);
  endStartupTest();
  EXPECT_EQ(sources(VOR), (std::vector<int>{1})) << "the VOR page is told the radio drives its CDI";
  drainAll();
  send(ui::CDI_SIG_KEY, {ui::KEY_CDI});
  send(ui::CDI_SIG_RADIO_TOGGLE);
  EXPECT_TRUE(sources(NAVEXE).empty());
  EXPECT_EQ(ui::CdiState().source, ui::CDI_SRC_GPS);
}

TEST_F(CdiProcess, CdiCalTrimsTheLateralPointer) {
  stop();
  start(1, 7);
  endStartupTest();
  Drive x;
  x.latDev = -500;
  x.latScale = 100;
  drive(x);
  // -50 percent gives 128 + 60 = 188, and the stored trim of 7 is added to that byte.
  EXPECT_EQ(rt::CdiVdiLastWord() >> 8 & 0xFF, 188u + 7u);
}

// The executive switches to the localizer: the shown deflection moves from the GPS value to the
// radio's over 100 cycles, then the source is the radio; back to GPS over 25.
TEST_F(CdiProcess, TheSourceBlendTakesOneHundredCyclesToIlsAndTwentyFiveBack) {
  endStartupTest();
  publishRadio(-40, 0x80 | 0x20, 110300000);  // deviation valid, glide slope; localizer 110.30
  drainAll();
  // A source request is a direction byte followed by a word; with TO_NAV, 2 posts the text ILS and
  // 3 posts LOC.
  Bytes request{ui::CDI_SRC_TO_NAV};
  for (uint8_t b : u32(2)) request.push_back(b);
  send(ui::CDI_SIG_SOURCE_REQUEST, request);
  // While the blend runs the VOR page is still told GPS, and the executive gets 5; the 1 for the
  // radio follows when the switch is complete.
  EXPECT_EQ(sources(VOR), (std::vector<int>{0}));
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{5}));
  std::vector<Sig> msg = drain(MSG);
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].payload.at(2), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(msg[0].payload.data() + 3), "ILS");

  Drive x;
  x.latDev = 500;  // GPS 50 %
  x.latScale = 100;
  const int a = 50, b = -40;
  int cycles = 0;
  // The limit of 200 ends the loop if the switch never comes; the count check after it then fails.
  for (; cycles < 200; ++cycles) {
    publishRadio(-40, 0xA0, 110300000);
    drive(x);
    const CdiRecord shown = readItem(rt::CD_CDI2);
    if (ui::CdiState().source == ui::CDI_SRC_NAV) break;
    // The counter weights the GPS share, with integer division. Cycle 0 has 100 and shows 50;
    // cycle 25 has 75 and shows -40 + 90 x 75 / 100 = -40 + 67 = 27.
    const int counter = 100 - cycles;
    EXPECT_EQ(shown.i8(CdiRecord::kLatPercent), b + (a - b) * counter / 100) << "cycle " << cycles;
    EXPECT_EQ(shown.i8(CdiRecord::kVertPercent), -20) << "the vertical comes from the radio at once";
  }
  EXPECT_EQ(cycles, 100) << "the switch comes with the cycle after the counter reached 0";
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{1}));
  EXPECT_EQ(rt::DiscreteState(10), 1) << "the localizer annunciator";
  const CdiRecord nav = readItem(rt::CD_CDI2);
  // The radio gives a percentage only, so the deviation is worked back from the full scale of 100:
  // -40 percent is -400 thousandths.
  EXPECT_EQ(nav.i32(CdiRecord::kLatDev), -400) << "item 25 from the radio";
  EXPECT_EQ(nav.i32(CdiRecord::kLatFullScale), 100);
  EXPECT_EQ(nav.flags(), 0xA0);

  msg = drain(MSG);
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].payload.at(0), 62);
  EXPECT_EQ(msg[0].payload.at(2), 0) << "the switch message is cleared once the radio drives the CDI";

  // Just the direction byte changes. The word still says 2, but towards GPS the text is GPS.
  request[0] = ui::CDI_SRC_TO_GPS;
  send(ui::CDI_SIG_SOURCE_REQUEST, request);
  msg = drain(MSG);
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(msg[0].payload.data() + 3), "GPS");
  drainAll();
  for (cycles = 0; cycles < 100; ++cycles) {
    publishRadio(-40, 0xA0, 110300000);
    drive(x);
    if (ui::CdiState().source == ui::CDI_SRC_GPS) break;
    EXPECT_EQ(readItem(rt::CD_CDI2).i8(CdiRecord::kLatPercent), a) << "back to GPS shows the GPS value";
  }
  EXPECT_EQ(cycles, 25);
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{0}));
}

TEST_F(CdiProcess, WithoutAValidRadioTheBlendEndsAtOnce) {
  endStartupTest();
  // No radio record has been published in this test, so there is no valid deviation to blend
  // towards and the first drive completes the switch.
  drainAll();
  Bytes request{ui::CDI_SRC_TO_NAV};
  for (uint8_t b : u32(3)) request.push_back(b);
  send(ui::CDI_SIG_SOURCE_REQUEST, request);
  EXPECT_STREQ(reinterpret_cast<const char*>(drain(MSG).at(0).payload.data() + 3), "LOC");
  drainAll();
  drive(Drive{});
  EXPECT_EQ(ui::CdiState().source, ui::CDI_SRC_NAV);
  EXPECT_EQ(sources(NAVEXE), (std::vector<int>{1}));
}

// The window's other faces: the runway within 30 NM, a leg with no fixed end, the flagged CDI.
TEST_F(CdiProcess, TheWindowShowsTheRunwayOrTheHeadingOrTheFlag) {
  endStartupTest();
  Drive x;
  x.rwyDist = 12.34f;
  x.rwyBearing = 450;
  x.mode = 8;
  drive(x);
  EXPECT_TRUE(shows("12.3")) << sim::describeScreenTexts(window());
  EXPECT_TRUE(shows("Rwy Dist/Brg"));
  EXPECT_TRUE(shows("APPR"));
  look("cdi_runway.png");
  x = Drive{};
  // Flags of 0 make the lateral invalid. A leg with no fixed end still takes precedence over the
  // flag display, which appears once noFixedEnd is cleared.
  x.flags = 0;
  x.noFixedEnd = 1;
  drive(x);
  EXPECT_TRUE(shows("PILOT NAV")) << sim::describeScreenTexts(window());
  x.noFixedEnd = 0;
  drive(x);
  EXPECT_TRUE(shows("FLAGGED"));
  look("cdi_flagged.png");
}

// The window's distances are in the distance unit of the settings (byte 8 of the record), whatever
// the pressure unit (byte 4) says: a cross-track of 0.82 nm and a runway 12.34 nm away, each unit
// against the other pressure unit. Statute miles: 0.82 x 1.150779 = 0.944, 12.34 x 1.150779 =
// 14.20; km: 0.82 x 1.852 = 1.519, 12.34 x 1.852 = 22.85.
TEST_F(CdiProcess, TheWindowShowsDistancesInTheDistanceUnitOfTheSettings) {
  struct Case {
    uint8_t distance, pressure;
    const char* xtk;
    const char* runway;
  };
  // Distance unit 0 is nautical miles, 1 statute miles and 2 kilometres. The last two cases differ
  // in the pressure unit alone and must read the same.
  const Case cases[] = {{0, 1, "0.82", "12.3"}, {1, 0, "0.94", "14.2"}, {2, 0, "1.52", "22.9"}, {2, 1, "1.52", "22.9"}};
  endStartupTest();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "unit " << int(c.distance) << " pressure " << int(c.pressure));
    sched().runExclusive([&] {
      sysMode[offsetof(rt::SysModeType, distance_units)] = c.distance;
      sysMode[offsetof(rt::SysModeType, pressure_units)] = c.pressure;
      rt::UpdateCommonData(rt::CD_SYSMODE);
    });
    Drive x;
    x.latDev = 820;
    x.latScale = 100;
    x.flags = 0xA8;
    drive(x);
    EXPECT_TRUE(shows(c.xtk)) << sim::describeScreenTexts(window());
    look(("cdi_xtk_unit" + std::to_string(c.distance) + ".png").c_str());
    // A fresh drive drops the cross-track of 820, so the second reading comes from the runway
    // distance alone.
    x = Drive{};
    x.rwyDist = 12.34f;
    x.rwyBearing = 450;
    x.mode = 8;
    drive(x);
    EXPECT_TRUE(shows(c.runway)) << sim::describeScreenTexts(window());
  }
}

TEST_F(CdiProcess, SuspendVtfAndPtkAnnunciators) {
  endStartupTest();
  send(ui::CDI_SIG_SUSPEND, u32(1));
  EXPECT_EQ(gfx::CtxGet(gfx::CTX_SUSPANNUNC)->visible, 1u);
  EXPECT_EQ(rt::DiscreteState(5), 1);
  // Neither queue was emptied before, so one signal in each also shows that nothing went there at
  // start-up or at the end of the test.
  const std::vector<Sig> positi = drain(POSITI), xlink = drain(HRZCOM);
  ASSERT_EQ(positi.size(), 1u);
  EXPECT_EQ(positi[0].number, nav::POSITI_SIG_SUSPEND);
  EXPECT_EQ(xlink.size(), 1u);
  send(ui::CDI_SIG_SUSPEND, u32(0));
  EXPECT_EQ(gfx::CtxGet(gfx::CTX_SUSPANNUNC)->visible, 0u);
  EXPECT_EQ(rt::DiscreteState(5), 0);

  send(ui::CDI_SIG_PTK, u32(1));
  EXPECT_EQ(gfx::CtxGet(gfx::CTX_VTFANNUNC)->visible, 1u);
  EXPECT_EQ(rt::DiscreteState(4), 1);
  // VTF and PTK share one annunciator window, which stays visible while either is on; clearing VTF
  // first shows that it does not hide the window for both.
  send(ui::CDI_SIG_VTF, u32(1));
  send(ui::CDI_SIG_VTF, u32(0));
  EXPECT_EQ(gfx::CtxGet(gfx::CTX_VTFANNUNC)->visible, 1u) << "PTK is still on";
  send(ui::CDI_SIG_PTK, u32(0));
  EXPECT_EQ(gfx::CtxGet(gfx::CTX_VTFANNUNC)->visible, 0u);
}

}  // namespace
