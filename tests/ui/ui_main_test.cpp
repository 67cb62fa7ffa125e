// The UI main process on the virtual clock: every other process is a queue the test reads, so
// each case sees exactly which signals the process sends and to whom.
#include "navigation/p_navexe.h"
#include "runtime/signal_ids.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "runtime/cio.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"
#include "driver/png_writer.h"
#include "support/test_output.h"
#include "ui/keyboard.h"
#include "ui/p_key.h"
#include "ui/menu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Process types.
enum : uint32_t {
  // The values index kNames, and a process's queue id is its type + 10, so KEY is read from queue
  // 13.
  STARTU = 1, KEY = 3, NAVMAP = 4, PAN = 5, TRAF = 8, CDI = 9, VOR = 10, XPDR = 11, COM = 12, NRST = 13,
  PROC = 14, PLAN = 15, INFO = 17, DIRECT = 18, MSG = 19, NAVEXE = 23,
};
// Indexed by process type, with a blank at 0 because types start at 1. SetUp loops over the types
// up to that of the navexe process, so the table must reach that far.
const char* const kNames[] = {"",      "startu", "ui_mai", "key",  "navmap", "pan",   "partrk", "sua",
                              "traf",  "cdi",    "vor",    "xpdr", "com",    "nrst",  "proc",   "plan",
                              "userwp", "info",  "direct", "msg",  "timers", "sys",   "chklst", "navexe"};

// A signal copied out of its buffer, so it can still be compared after the buffer is freed.
struct Sig {
  uint32_t number;
  Bytes payload;
  bool operator==(const Sig& o) const { return number == o.number && payload == o.payload; }
};
// Lets a failed expectation print the signals; the cast to int makes payload bytes appear as
// numbers rather than characters.
std::ostream& operator<<(std::ostream& os, const Sig& s) {
  os << "{" << s.number << ":";
  for (uint8_t b : s.payload) os << " " << int(b);
  return os << "}";
}
// The form in which a key reaches the other processes. Keys going into the UI process use UIM_KEY
// instead, see press().
Sig key(uint8_t k) { return {ui::kKeyMessage, {k}}; }
// One mode byte, then the owner's process type as four bytes, low byte first: modeChange(15,
// NAVMAP) gives 15 4 0 0 0.
Sig modeChange(uint8_t mode, uint32_t owner) {
  return {ui::SIG_MODE_CHANGE, {mode, uint8_t(owner), uint8_t(owner >> 8), uint8_t(owner >> 16), uint8_t(owner >> 24)}};
}
Sig bare(uint32_t n) { return {n, {}}; }

// Each case puts signals into the UI process with send(), which also runs it, then takes what it
// sent with drainAll() and compares complete lists. Because the lists are exact, an extra, missing
// or reordered signal to a checked process fails the case.
class UiMain : public ::testing::Test {
 protected:
  // Global state is reset first, then the scheduler and video memory are put in place, and only
  // then are the queues and tasks created that depend on them.
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::TaskWdReset();
    rt::cioReset();
    ui::kbdReset();
    ui::MenuReset();
    ui::UiMaiReset();
    // One case installs a hook of its own; clearing it here keeps it out of the cases that run
    // later.
    ui::UiMaiSetModifiedPlanHook(nullptr);
    rt::setSched(&sched);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    sched.runExclusive([] {
      rt::TaskWdInit();
      // One queue for each process type, the UI process included, so that each signal it sends has
      // somewhere to wait until the test reads it.
      for (uint32_t t = 1; t <= rt::processType(rt::kNavexeProcess); ++t)
        rt::osQueueCreate(kNames[t], t + 10, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      ui::UiMaiProcCreate();
      // Only the names of the other processes' tasks matter (the menu owner is a task name).
      for (uint32_t t = 1; t <= rt::processType(rt::kNavexeProcess); ++t)
        rt::osTaskCreate(kNames[t], t == 2 ? ui::UiMaiProcMain : nullptr, t + 10, t == 2 ? 27 : 150);
    });
    // Only the UI task is started. The others were created with a null entry function and must
    // stay unstarted.
    for (auto& row : rt::TaskTable())
      if (std::string(row.name) == "ui_mai") sched.resume(row.schedTask);
    // Lets the process run through its own start-up, then throws away what that sent, so a case
    // begins with empty queues.
    sched.runUntilIdle();
    drainAll();
  }
  void TearDown() override {
    // Tasks stop before their queues are emptied and the state they use is taken away.
    sched.shutdown();
    // A queue entry is the address of a signal buffer, so emptying a queue has to free each buffer
    // as well.
    auto drop = [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); };
    // Unlike drainAll(), this includes the UI process's own queue, where unread input may remain.
    for (uint32_t t = 1; t <= rt::processType(rt::kNavexeProcess); ++t) rt::osQueueDrain(t + 10, drop);
    rt::osQueueDrain(rt::kTimerQueueId, drop);
    rt::sdlReset();
    rt::g2t_service_reset();
    gfx::ContextsReset();
    rt::videoMemFree();
    rt::setSched(nullptr);
    rt::osReset();
    rt::taskTableReset();
    // Leak check for each case: no signal buffer may be left alive once the queues are drained,
    // whether it was sent, received or held back by the process.
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // Sends a signal to the UI main process (payload from byte 10) and lets it run.
  void send(uint32_t number, const Bytes& payload = {}, uint32_t advanceMs = 0) {
    sched.runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(uint32_t(10 + payload.size()));
      std::copy(payload.begin(), payload.end(), s + 10);
      // The buffer is handed over with the signal, so it isn't freed here.
      rt::g2s_output(number, 0, rt::kUiMainProcess, s);
    });
    // With the default of 0 the clock stands still, but the UI process still handles the signal
    // before send() returns.
    sched.advance(advanceMs);
  }
  void press(uint8_t k) { send(ui::UIM_KEY, {k}); }
  // Besides mode numbers, the cases use two special requests: 19 closes the present window or
  // message page, and 20 goes back to the previous mode.
  void request(uint8_t mode) { send(ui::UIM_PAGE_REQUEST, {mode}); }
  // Sends the value as four bytes, low byte first, so 1 becomes 1 0 0 0.
  void sendU32(uint32_t number, uint32_t v) {
    send(number, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }

  // Everything waiting in each process's queue, taken out.
  std::map<uint32_t, std::vector<Sig>> drainAll() {
    // A process gets an entry only if it was sent something. Reading a missing one with sent[t]
    // adds an empty entry, so checks on size() or count() belong before such reads.
    std::map<uint32_t, std::vector<Sig>> out;
    sched.runExclusive([&] {
      for (uint32_t t = 1; t <= rt::processType(rt::kNavexeProcess); ++t) {
        // Queue 12 is the UI process's own input; reading it here would take signals away from the
        // process under test.
        if (t == 2) continue;
        rt::QWord w;
        // Without suspension the call returns at once on an empty queue, which ends the loop.
        // Order is kept within a process but not between processes.
        while (rt::osQueueReceive(t + 10, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
          auto* s = reinterpret_cast<uint8_t*>(w);
          // The payload runs from byte 10 to the end of the buffer and must be copied before the
          // buffer is freed.
          out[t].push_back({rt::sigNumber(s), Bytes(s + 10, s + rt::g2s_size(s))});
          rt::g2s_free(s);
        }
      }
    });
    return out;
  }

  // Brings the process from mode 16 to the map, mode 15, the starting point of most cases.
  void finishStartup() {
    send(ui::UIM_STARTUP_DONE, {ui::KEY_MAP});
    drainAll();
  }
  // Moves to a page by its mode key and forgets what that sent.
  void goTo(uint8_t modeKey) {
    press(modeKey);
    drainAll();
  }
  const ui::UiMaiData& st() { return ui::UiMaiState(); }
  // Returns a copy, so a picture taken earlier can be compared after the title is redrawn. One
  // byte per pixel, row by row.
  std::vector<uint8_t> titlePixels() {
    const gfx::DrawContext* c = gfx::CtxGet(gfx::CTX_39);
    return {c->shown, c->shown + c->width * c->height};
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
};

TEST_F(UiMain, StartsInStartUpModeAndHandsKeysToTheStartUpProcess) {
  EXPECT_EQ(ui::UiMaiProc().state, 1);
  EXPECT_EQ(st().currentMode, 16);
  EXPECT_TRUE(gfx::CtxGet(gfx::CTX_39)->visible);
  // Stops the case on a zero handle, before the next line follows the pointer looked up with it.
  ASSERT_NE(st().watchdog, 0u);
  EXPECT_STREQ(rt::TaskWdGet(st().watchdog)->name, "UI Main");

  press(ui::KEY_ENTER);
  press(ui::KEY_MAP);    // a mode key before start-up is only a key
  press(ui::KEY_PUSH);   // radio keys go to the COM page
  press(ui::KEY_NAV_EXEC);
  auto sent = drainAll();
  // The exact list also shows that the radio key and NAV_EXEC did not reach the start-up process.
  EXPECT_EQ(sent[STARTU], (std::vector<Sig>{key(ui::KEY_ENTER), key(ui::KEY_MAP)}));
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_PUSH)}));
  EXPECT_EQ(sent[NAVEXE], (std::vector<Sig>{key(ui::KEY_NAV_EXEC)}));
  EXPECT_EQ(st().currentMode, 16);
}

TEST_F(UiMain, StartUpFinishedSelectsTheMapAndTellsEveryProcess) {
  send(ui::UIM_STARTUP_DONE, {ui::KEY_MAP});
  auto sent = drainAll();
  EXPECT_EQ(st().currentMode, 15);
  EXPECT_TRUE(st().startupDone);
  // The order matters: the message process learns that start-up is over before it gets the first
  // key.
  EXPECT_EQ(sent[MSG], (std::vector<Sig>{{ui::MSG_SIG_STARTUP_DONE, {ui::KEY_MAP}}, key(ui::KEY_MAP)}));
  EXPECT_EQ(sent[NAVEXE], (std::vector<Sig>{{nav::NAVEXE_SIG_STARTUP_DONE, {ui::KEY_MAP}}}));
  EXPECT_EQ(sent[KEY], (std::vector<Sig>{modeChange(15, NAVMAP)}));
  for (uint32_t t : {NAVMAP, PROC, PLAN, NRST, DIRECT, PAN, COM, VOR, XPDR, TRAF})
    EXPECT_EQ(sent[t], (std::vector<Sig>{key(ui::KEY_MAP)})) << kNames[t];
  EXPECT_STREQ(ui::MenuOwner(), "navmap");
}

TEST_F(UiMain, ComWindowOverTheMapAndBack) {
  finishStartup();
  press(ui::KEY_COM);
  auto sent = drainAll();
  EXPECT_EQ(st().currentMode, 9);
  EXPECT_EQ(st().pageUnder, 15);
  // Signal 62 goes out ahead of the mode change when the window opens. Closing it over the map
  // sends no 63, whereas closing one over the nearest page does.
  EXPECT_EQ(sent[KEY], (std::vector<Sig>{bare(62), modeChange(9, COM)}));
  for (uint32_t t : {COM, NAVMAP, MSG, PAN, TRAF})
    EXPECT_EQ(sent[t], (std::vector<Sig>{key(ui::KEY_COM)})) << kNames[t];
  EXPECT_STREQ(ui::MenuOwner(), "com");

  // The map key inside the COM window only tells the window to close.
  press(ui::KEY_MAP);
  sent = drainAll();
  // Checked before sent[COM] is read, since that lookup could itself add an entry.
  EXPECT_EQ(sent.size(), 1u);
  // The window is sent its own key, not the map key that was pressed, and the mode stays 9 until
  // it answers with request 19.
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_COM)}));
  EXPECT_EQ(st().currentMode, 9);

  // The window closes: the map is current again and gets back nothing but its key.
  request(19);
  sent = drainAll();
  EXPECT_EQ(st().currentMode, 15);
  EXPECT_EQ(st().pageUnder, ui::kModeNone);
  EXPECT_EQ(sent[KEY], (std::vector<Sig>{modeChange(15, NAVMAP)}));
  for (uint32_t t : {NAVMAP, MSG, PAN}) EXPECT_EQ(sent[t], (std::vector<Sig>{key(ui::KEY_MAP)})) << kNames[t];
  // The window asked to be closed, so it isn't told about it.
  EXPECT_EQ(sent.count(COM), 0u);
  EXPECT_STREQ(ui::MenuOwner(), "navmap");
}

TEST_F(UiMain, ClosingAWindowGivesAPageBackItsSoftKeysMenuAndTitle) {
  finishStartup();
  goTo(ui::KEY_NRST);  // NRST
  ui::MenuRecord menu{};
  std::strcpy(menu.items[0], "Airports");
  menu.colour = 47;
  menu.shown = 1;
  // Stored while the nearest page owns the menu, so this is the menu that must come back when the
  // window closes.
  ui::MenuPut(&menu);
  char title[42] = "NEAREST";
  // The whole 42-byte array is sent, with zeros after the text.
  send(ui::UIM_TITLE, Bytes(title, title + 42));
  const auto nrstTitle = titlePixels();

  press(ui::KEY_VOR);  // VOR window
  drainAll();
  EXPECT_EQ(st().currentMode, 10);
  EXPECT_FALSE(gfx::CtxGet(gfx::CTX_RMENU)->visible);
  EXPECT_NE(titlePixels(), nrstTitle);

  request(19);
  auto sent = drainAll();
  EXPECT_EQ(st().currentMode, 13);
  // Signal 63 must follow the mode change, so the key process already knows the owner when it
  // arrives.
  EXPECT_EQ(sent[KEY], (std::vector<Sig>{modeChange(13, NRST), bare(63)}));
  for (uint32_t t : {NAVMAP, MSG, PAN})
    EXPECT_EQ(sent[t], (std::vector<Sig>{key(ui::KEY_NRST)})) << kNames[t];
  EXPECT_TRUE(gfx::CtxGet(gfx::CTX_RMENU)->visible);
  ui::MenuRecord back{};
  ui::MenuGet(&back);
  EXPECT_STREQ(back.items[0], "Airports");
  EXPECT_STREQ(st().title, "NEAREST");
  // Comparing pixels shows that the title was really redrawn, not just that its text was kept.
  EXPECT_EQ(titlePixels(), nrstTitle);
  EXPECT_STREQ(ui::MenuOwner(), "nrst");
}

TEST_F(UiMain, MessagePageOpenedInsideTheComWindowReturnsToIt) {
  finishStartup();
  goTo(ui::KEY_COM);
  press(ui::KEY_MSG);
  auto sent = drainAll();
  EXPECT_EQ(st().currentMode, 0);
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_MSG)}));  // the COM window hears it first
  EXPECT_EQ(sent[MSG], (std::vector<Sig>{key(ui::KEY_MSG)}));

  request(19);
  sent = drainAll();
  EXPECT_EQ(st().currentMode, 9);
  // The map is still remembered beneath the window, which is why a second request 19 can reach it.
  EXPECT_EQ(st().pageUnder, 15);
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_COM)}));
  EXPECT_EQ(sent[MSG],
            (std::vector<Sig>{key(ui::KEY_COM), key(ui::KEY_COM)}));  // leaving, then told of the window

  request(19);
  drainAll();
  EXPECT_EQ(st().currentMode, 15);
}

TEST_F(UiMain, AnotherPageAskedForInsideAWindowReplacesThePageBeneath) {
  finishStartup();
  goTo(ui::KEY_COM);
  press(ui::KEY_VOR);  // COM -> VOR: COM hears it first
  auto sent = drainAll();
  EXPECT_EQ(st().currentMode, 10);
  // Going from one window to another keeps the page beneath: it stays 15 and does not become the
  // COM window's 9.
  EXPECT_EQ(st().pageUnder, 15);
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_VOR)}));
  press(ui::KEY_PUSH);
  EXPECT_EQ(drainAll()[VOR], (std::vector<Sig>{key(ui::KEY_PUSH)}));  // radio keys follow the VOR window

  press(ui::KEY_PROC);  // PROC
  sent = drainAll();
  EXPECT_EQ(st().currentMode, 1);
  EXPECT_EQ(st().previousMode, 10);
  // PROC is a full page, so nothing lies beneath it any more; the window it replaced is kept only
  // as the previous mode.
  EXPECT_EQ(st().pageUnder, ui::kModeNone);
  EXPECT_EQ(sent[NAVMAP],
            (std::vector<Sig>{key(ui::KEY_PROC), key(ui::KEY_PROC)}));  // the page beneath, a bystander
  EXPECT_EQ(sent[VOR], (std::vector<Sig>{key(ui::KEY_PROC)}));
  EXPECT_EQ(sent[PROC], (std::vector<Sig>{key(ui::KEY_PROC)}));
  EXPECT_EQ(sent[KEY], (std::vector<Sig>{modeChange(1, PROC)}));

  request(20);  // back to the previous mode: the VOR window
  EXPECT_EQ(st().currentMode, 10);
}

TEST_F(UiMain, RequestsForModesThatCannotBeShownAreIgnored) {
  finishStartup();
  send(ui::UIM_MODE_GONE, {11});   // the transponder reports itself absent
  send(ui::UIM_MODE_GONE, {19});   // out of range: dropped
  send(ui::UIM_MODE_GONE, {200});
  EXPECT_EQ(st().available[11], 0);
  EXPECT_EQ(st().available[15], 1);
  EXPECT_EQ(drainAll().size(), 0u);

  // 16 is the start-up mode, 11 was just reported gone, and the rest are out of range. 19 and 20
  // are left out because they are valid requests with meanings of their own.
  for (uint8_t mode : {16, 11, 21, 64, 255}) {
    request(mode);
    EXPECT_EQ(st().currentMode, 15) << int(mode);
    EXPECT_TRUE(drainAll().empty()) << int(mode);
  }
  press(ui::KEY_XPDR);  // the XPDR key selects nothing either
  EXPECT_EQ(st().currentMode, 15);
  EXPECT_TRUE(drainAll().empty());

  request(13);
  EXPECT_EQ(st().currentMode, 13);
}

TEST_F(UiMain, InfoOnTheNearestPageWaitsForThePageAndThenHandlesKeysInOrder) {
  finishStartup();
  goTo(ui::KEY_NRST);
  press(ui::KEY_INFO);
  // State 2 is the wait for the page's answer; state 1 is normal running.
  EXPECT_EQ(ui::UiMaiProc().state, 2);
  EXPECT_EQ(drainAll()[NRST], (std::vector<Sig>{key(ui::KEY_INFO)}));

  sched.advance(100);
  press(ui::KEY_LARGE_CW);
  press(ui::KEY_ENTER);
  EXPECT_TRUE(drainAll().empty());  // kept until the page answers
  sched.advance(100);
  request(14);  // the page answers: INFO
  auto sent = drainAll();
  EXPECT_EQ(ui::UiMaiProc().state, 1);
  EXPECT_EQ(st().currentMode, 14);
  EXPECT_EQ(sent[NRST], (std::vector<Sig>{key(ui::KEY_INFO)}));
  // The new page hears the key that opened it first, then the held keys in the order they were
  // pressed.
  EXPECT_EQ(sent[INFO], (std::vector<Sig>{key(ui::KEY_INFO), key(ui::KEY_LARGE_CW), key(ui::KEY_ENTER)}));

  // Without an answer the wait ends after 500 ms and the keys go to the page then.
  goTo(ui::KEY_NRST);
  press(ui::KEY_INFO);
  drainAll();
  press(ui::KEY_ENTER);
  // The clock has not moved since INFO was pressed, so 499 ms is the last moment of the wait and
  // one more reaches the 500 ms limit.
  sched.advance(499);
  EXPECT_TRUE(drainAll().empty());
  sched.advance(1);
  EXPECT_EQ(ui::UiMaiProc().state, 1);
  EXPECT_EQ(drainAll()[NRST], (std::vector<Sig>{key(ui::KEY_ENTER)}));
}

TEST_F(UiMain, InfoAndDirectToOnTheMapSwitchAtOnceAndInfoInARadioWindowDoesNothing) {
  finishStartup();
  press(ui::KEY_INFO);
  EXPECT_EQ(st().currentMode, 14);
  goTo(ui::KEY_MAP);
  goTo(ui::KEY_COM);
  press(ui::KEY_INFO);
  // Nothing is sent and no wait begins, so the process remains in state 1.
  EXPECT_TRUE(drainAll().empty());
  EXPECT_EQ(ui::UiMaiProc().state, 1);
  request(19);
  press(ui::KEY_DTO);
  EXPECT_EQ(st().currentMode, 12);
  // Direct-To on its own page goes to the page and then reselects it (the owner hears the key
  // as the current page's owner and as the new mode's owner).
  drainAll();
  press(ui::KEY_DTO);
  EXPECT_EQ(ui::UiMaiProc().state, 1);
  EXPECT_EQ(st().currentMode, 12);
  // Three in all: one from passing the key to the page, then two from reselecting the mode.
  EXPECT_EQ(drainAll()[DIRECT], (std::vector<Sig>{key(ui::KEY_DTO), key(ui::KEY_DTO), key(ui::KEY_DTO)}));
}

TEST_F(UiMain, APopUpLetsOnlyItsKeysThrough) {
  finishStartup();
  sendU32(ui::UIM_POPUP_SHOWN, 1);
  EXPECT_EQ(drainAll()[TRAF], (std::vector<Sig>{{rt::TR_WINDOW, {1, 0, 0, 0}}}));
  for (uint8_t k :
       std::initializer_list<uint8_t>{ui::KEY_MAP, ui::KEY_MSG, ui::KEY_NRST, ui::KEY_INFO, 50, ui::KEY_CDI})
    press(k);
  EXPECT_TRUE(drainAll().empty());
  EXPECT_EQ(st().currentMode, 15);
  // CLR and ENTER go to the message process while the pop-up is up; the radio key and NAV_EXEC
  // keep their usual receivers.
  for (uint8_t k : {ui::KEY_CLR, ui::KEY_ENTER, ui::KEY_PUSH, ui::KEY_NAV_EXEC}) press(k);
  auto sent = drainAll();
  EXPECT_EQ(sent[MSG], (std::vector<Sig>{key(ui::KEY_CLR), key(ui::KEY_ENTER)}));
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_PUSH)}));
  EXPECT_EQ(sent[NAVEXE], (std::vector<Sig>{key(ui::KEY_NAV_EXEC)}));

  sendU32(ui::UIM_POPUP_SHOWN, 0);
  drainAll();
  press(ui::KEY_NRST);
  EXPECT_EQ(st().currentMode, 13);
}

TEST_F(UiMain, MenuCaptureGivesTheMenuAndItsKeysToTheTrafficPage) {
  finishStartup();
  goTo(ui::KEY_NRST);
  ui::MenuRecord menu{};
  std::strcpy(menu.items[2], "Filter");
  menu.shown = 1;
  ui::MenuPut(&menu);

  sendU32(ui::UIM_MENU_CAPTURE, 1);
  EXPECT_STREQ(ui::MenuOwner(), "traf");
  EXPECT_FALSE(gfx::CtxGet(gfx::CTX_RMENU)->visible);
  // Of these eight keys four go to the traffic page, one to COM and one to NAVEXE. NRST and SOFT2
  // are dropped, which the size check of 3 below confirms.
  for (uint8_t k : {ui::KEY_CLR, ui::KEY_ENTER, ui::KEY_SMALL_CCW, ui::KEY_SMALL_CW5, ui::KEY_NRST,
                    ui::KEY_SOFT2, ui::KEY_PUSH, ui::KEY_NAV_EXEC})
    press(k);
  auto sent = drainAll();
  EXPECT_EQ(sent[TRAF], (std::vector<Sig>{key(ui::KEY_CLR), key(ui::KEY_ENTER), key(ui::KEY_SMALL_CCW),
                                          key(ui::KEY_SMALL_CW5)}));
  EXPECT_EQ(sent[COM], (std::vector<Sig>{key(ui::KEY_PUSH)}));
  EXPECT_EQ(sent[NAVEXE], (std::vector<Sig>{key(ui::KEY_NAV_EXEC)}));
  EXPECT_EQ(sent.size(), 3u);

  sendU32(ui::UIM_MENU_CAPTURE, 0);
  // Ownership returns to the page that is current, and its hidden menu is shown again.
  EXPECT_STREQ(ui::MenuOwner(), "nrst");
  EXPECT_TRUE(gfx::CtxGet(gfx::CTX_RMENU)->visible);
}

TEST_F(UiMain, DisabledXpdrKeyShowsKeyInopForFiveSeconds) {
  finishStartup();
  sendU32(ui::UIM_XPDR_KEY, 0);
  press(ui::KEY_XPDR);
  auto sent = drainAll();
  // The loop below indexes both posts, so a wrong count has to stop the case here.
  ASSERT_EQ(sent[MSG].size(), 2u);
  EXPECT_EQ(st().currentMode, 15);
  for (int i = 0; i < 2; ++i) {
    const Sig& post = sent[MSG][i];
    EXPECT_EQ(post.number, rt::MSG_SIG_POST);
    EXPECT_EQ(post.payload.size(), 129u);
    EXPECT_EQ(post.payload[0], 61);  // slot
    EXPECT_EQ(post.payload[1], 2);   // notice line
    EXPECT_EQ(post.payload[2], i);   // clear, then set
    EXPECT_EQ(post.payload[3], 0);   // empty texts
  }
  sched.advance(4999);
  sent = drainAll();
  EXPECT_EQ(sent.count(MSG), 0u);
  sched.advance(1);
  sent = drainAll();
  ASSERT_EQ(sent[MSG].size(), 1u);
  // The notice is taken down by a post with the same slot and line and a 0 in the third byte.
  EXPECT_EQ(Bytes(sent[MSG][0].payload.begin(), sent[MSG][0].payload.begin() + 3), (Bytes{61, 2, 0}));

  sendU32(ui::UIM_XPDR_KEY, 1);
  press(ui::KEY_XPDR);
  EXPECT_EQ(st().currentMode, 11);
}

TEST_F(UiMain, SwitchingDisabledKeepsTheModeUntilItIsEnabledAgain) {
  finishStartup();
  sendU32(ui::UIM_SWITCHING, 0);
  press(ui::KEY_NRST);
  EXPECT_EQ(st().currentMode, 15);
  // The requested mode is remembered rather than dropped, and is selected as soon as switching is
  // enabled.
  EXPECT_EQ(st().tempMode, 13);
  auto sent = drainAll();
  EXPECT_EQ(sent.count(NRST), 0u);
  sendU32(ui::UIM_SWITCHING, 1);
  EXPECT_EQ(st().currentMode, 13);
  EXPECT_EQ(drainAll()[NRST], (std::vector<Sig>{key(ui::KEY_NRST)}));
}

// Stands in for the flight plan's state: the process asks through the hook, and the case flips the
// flag between checks.
bool modifiedPlan = false;
bool modifiedPlanPending() { return modifiedPlan; }

TEST_F(UiMain, ModifiedFlightPlanIsPostedOnPagesThatDoNotShowThePlan) {
  modifiedPlan = true;
  ui::UiMaiSetModifiedPlanHook(modifiedPlanPending);
  finishStartup();
  auto sent = drainAll();
  EXPECT_EQ(sent.count(MSG), 0u);
  sched.advance(1000);  // checked every second on the present mode
  sent = drainAll();
  ASSERT_EQ(sent[MSG].size(), 1u);
  EXPECT_EQ(Bytes(sent[MSG][0].payload.begin(), sent[MSG][0].payload.begin() + 3), (Bytes{63, 1, 1}));
  // Three more checks pass with the flag still true, and none may post again.
  sched.advance(3000);
  EXPECT_EQ(drainAll().count(MSG), 0u);  // posted once

  modifiedPlan = false;
  sched.advance(1000);
  sent = drainAll();
  ASSERT_EQ(sent[MSG].size(), 1u);
  EXPECT_EQ(Bytes(sent[MSG][0].payload.begin(), sent[MSG][0].payload.begin() + 3), (Bytes{63, 1, 0}));

  // The flight plan page shows the plan: no message when it is selected.
  modifiedPlan = true;
  press(ui::KEY_FPL);
  sent = drainAll();
  // No time passes after the key, so this covers the selection itself and not the one-second
  // check.
  EXPECT_EQ(sent[MSG], (std::vector<Sig>{key(ui::KEY_FPL)}));
  modifiedPlan = false;
}

TEST_F(UiMain, TitleIsDrawnRightAlignedAndFollowsTheMode) {
  finishStartup();
  EXPECT_EQ(titlePixels(), std::vector<uint8_t>(60 * 19, 0));  // the map has no title
  goTo(ui::KEY_PROC);
  const auto proc = titlePixels();
  gfx::TextStyle style;
  style.font = 8;
  // Measured with the same font, so the expected left edge follows the text. If w were 30, the box
  // would start at column 29 and columns 0 to 28 would have to be 0.
  const int w = gfx::StringWidth("PROC", &style);
  // The box spans 60 - (w + 1) .. 58; nothing lies left of it.
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 60 - (w + 1); ++x) ASSERT_EQ(proc[y * 60 + x], 0) << x << "," << y;
  // Row 10 of the box's first column, which pins down the left edge that the loop above only
  // bounds from one side.
  EXPECT_EQ(proc[10 * 60 + 60 - (w + 1)], 3);

  char title[42] = "FPL 3";
  send(ui::UIM_TITLE, Bytes(title, title + 42));
  EXPECT_NE(titlePixels(), proc);
  request(12);  // Direct-To: the symbol title
  drainAll();
  const auto dto = titlePixels();
  EXPECT_NE(dto, std::vector<uint8_t>(60 * 19, 0));
  // The symbol is drawn without any title text, so the earlier "FPL 3" must be gone from the state
  // too.
  EXPECT_STREQ(st().title, "");

  std::filesystem::path dir = testsupport::TestOutputDir("navsim-ui");
  // Also keeps both titles as images to look at; the pixels are palette indexes, so the palette is
  // passed along.
  EXPECT_EQ(sim::writeIndexedPng(dir / "title_dto.png", dto.data(), 60, 19, gfx::Palette()), "");
  EXPECT_EQ(sim::writeIndexedPng(dir / "title_proc.png", proc.data(), 60, 19, gfx::Palette()), "");
}

}  // namespace
