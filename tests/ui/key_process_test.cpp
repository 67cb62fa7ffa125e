// The key process on the virtual clock: start-up handshake with the keyboard controller, knob
// decoding and its acceleration window, the soft-key bar and its pages, prompts, service
// sequences and controller messages. What it sends is read from the queues of the processes it
// talks to; what it draws is read from its drawing context.
#include "ui/p_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"
#include "support/test_output.h"
#include "ui/keyboard.h"
#include "ui/p_startu.h"
#include "ui/ui_modes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  uint32_t signal;
  uint32_t sender;
  Bytes payload;  // from byte 10
};

// Keyboard commands, as the device sees them.
std::vector<Bytes> kbdFrames;
uint32_t kbdOpenEntry(uint32_t, rt::CioReceiveCallback, rt::CioStatus* st) {
  *st = rt::CIO_OK;
  return 1;
}
void kbdWriteEntry(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* st) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  kbdFrames.emplace_back(b, b + length);
  *st = rt::CIO_OK;
}

std::vector<std::pair<uint16_t, uint8_t>> portWrites;
void recordPort(uint16_t port, uint8_t value) { portWrites.emplace_back(port, value); }

// Queues of the processes the key process sends to.
constexpr uint32_t kStartupQ = rt::processQueue(rt::kStartupProcess),
                   kUiMainQ = rt::processQueue(rt::kUiMainProcess), kKeyQ = rt::processQueue(rt::kKeyProcess),
                   kVorQ = rt::processQueue(rt::kVorProcess), kMsgQ = rt::processQueue(rt::kMsgProcess),
                   kTimerPageQ = rt::processQueue(rt::kTimersProcess);
constexpr uint32_t kPeerQueues[] = {kStartupQ, kUiMainQ, kVorQ, kMsgQ, kTimerPageQ};
constexpr uint32_t kReader = 56;  // common data reader number of this test

void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }

class KeyProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::cioReset();
    rt::TaskWdReset();
    ui::kbdReset();
    ui::KeyProcReset();
    kbdFrames.clear();
    portWrites.clear();
    ui::kbdSetPortWriteHook(recordPort);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    rt::setSched(&sched);
    sched.runExclusive([&] {
      rt::cioInit();
      rt::cioRegisterDriver("KEYBOARD", 0, kbdOpenEntry, nullptr, nullptr, nullptr, kbdWriteEntry, nullptr);
      ui::kbdOpen();
      rt::CommonDataInit();
      rt::AccessCommonData(rt::CD_UI_MODE, kReader, &opMode);
      rt::E2PromInit(nullptr);
      rt::TaskWdInit();
      rt::osQueueCreate("key", kKeyQ, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      for (uint32_t q : kPeerQueues) rt::osQueueCreate("peer", q, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      ui::KeyProcCreate();
    });
    sched.resume(sched.createTask("key", 27, [] { ui::KeyProcMain(); }));
    sched.runUntilIdle();
  }
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(kKeyQ, freeBlock);
    for (uint32_t q : kPeerQueues) rt::osQueueDrain(q, freeBlock);
    rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
    rt::sdlReset();
    rt::g2t_service_reset();
    ui::KeyProcReset();
    ui::kbdReset();
    rt::cioReset();
    rt::TaskWdReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    rt::setSched(nullptr);
    rt::osReset();
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  const ui::KeyProcData& st() const { return ui::KeyProcState(); }

  // Key bytes from the keyboard, all at the same moment; then the process runs.
  void keys(std::initializer_list<int> bytes) {
    for (int b : bytes)
      sched.runExclusive([&] {
        const uint8_t byte = static_cast<uint8_t>(b);
        ui::postKey(&byte, 1, 0);
      });
    sched.runUntilIdle();
  }
  // The controller's handshake end: the process runs from here on.
  void controllerReady() {
    keys({ui::KEY_CTRL_END});
    ASSERT_EQ(ui::KeyProc().state, 2);
  }
  void send(uint32_t signal, uint32_t sender, const Bytes& payload = {}) {
    sched.runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(rt::kSignalHeader + payload.size()));
      std::copy(payload.begin(), payload.end(), s + rt::kSignalHeader);
      rt::g2s_output(signal, sender, rt::kKeyProcess, s);
    });
    sched.runUntilIdle();
  }
  void modeChange(uint8_t mode, uint32_t ownerType) {
    Bytes p(5);
    p[0] = mode;
    rt::wrU32(p.data(), 1, ownerType);
    send(ui::SIG_MODE_CHANGE, rt::kUiMainProcess, p);
  }
  void startupDone(uint8_t key) { send(ui::SIG_STARTUP_DONE, rt::kStartupProcess, {key}); }
  void softKey(uint32_t senderType, uint8_t slot, uint8_t code, uint8_t highlight, const char* label) {
    Bytes p(45, 0);
    p[0] = slot;
    p[1] = code;
    p[2] = highlight;
    std::memcpy(p.data() + 3, label, std::min<std::size_t>(std::strlen(label), 42));  // may fill the field
    send(ui::SIG_SOFT_KEY_REQUEST, senderType << 16 | 1, p);
  }
  void prompt(const char* text, uint32_t id) {
    Bytes p(46, 0);
    std::memcpy(p.data(), text, std::min<std::size_t>(std::strlen(text), 41));
    rt::wrU32(p.data(), 42, id);
    send(ui::SIG_MSG_NOTICE_TEXT, rt::kMsgProcess, p);
  }
  void u32Signal(uint32_t signal, uint32_t value) {
    Bytes p(4);
    rt::wrU32(p.data(), 0, value);
    send(signal, 0, p);
  }

  // Everything queued for a peer since the last look.
  std::vector<Sent> take(uint32_t queue) {
    std::vector<Sent> out;
    sched.runExclusive([&] {
      rt::QWord w = 0;
      while (rt::osQueueReceive(queue, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        auto* s = reinterpret_cast<uint8_t*>(w);
        out.push_back({rt::sigNumber(s), rt::sigSender(s), Bytes(s + 10, s + rt::g2s_size(s))});
        rt::g2s_free(s);
      }
    });
    return out;
  }
  // Key values the UI main process received since the last look (other signals are dropped).
  Bytes uiKeys() {
    Bytes k;
    for (const Sent& s : take(kUiMainQ))
      if (s.signal == ui::SIG_KEY_MESSAGE) k.push_back(s.payload.at(0));
    return k;
  }
  std::vector<uint32_t> signals(uint32_t queue) {
    std::vector<uint32_t> n;
    for (const Sent& s : take(queue)) n.push_back(s.signal);
    return n;
  }
  uint32_t publishedMode() {
    rt::GetCommonData(rt::CD_UI_MODE, kReader);
    return opMode;
  }
  void clearPeers() {
    for (uint32_t q : kPeerQueues) take(q);
    kbdFrames.clear();
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  uint32_t opMode = 0xDEAD;
};

// The process once the controller has answered and start-up has ended in mode `mode`.
class KeyRunning : public KeyProcess {
 protected:
  void SetUp() override {
    KeyProcess::SetUp();
    controllerReady();
    clearPeers();
  }
};

// ------------------------------------------------------------------ start and the controller
TEST_F(KeyProcess, WaitsForTheControllerThenRunsWhatWasSaved) {
  EXPECT_EQ(ui::KeyProc().state, 3);
  EXPECT_EQ(kbdFrames, (std::vector<Bytes>{{128}}));  // timer 123 at once
  EXPECT_EQ(publishedMode(), 2u);                       // simulator mode
  EXPECT_EQ(st().mode, 16);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(st().slots[i].keyCode, ui::KEY_NONE);
  sched.advance(1000);
  EXPECT_EQ(kbdFrames, (std::vector<Bytes>{{128}, {128}}));  // polled every second

  // While waiting: an ordinary key is dropped, a mode change waits.
  keys({ui::KEY_ENTER});
  modeChange(0, 25);
  EXPECT_EQ(st().mode, 16);
  kbdFrames.clear();
  keys({ui::KEY_CTRL_END});
  EXPECT_EQ(kbdFrames, (std::vector<Bytes>{{136}, {131, 8}}));
  EXPECT_EQ(ui::KeyProc().state, 2);
  EXPECT_EQ(st().mode, 0);
  EXPECT_EQ(st().ownerType, 25u);
  EXPECT_TRUE(uiKeys().empty());

  // Timer 123 in the running state: poll, and ask for the version while it is unknown.
  kbdFrames.clear();
  sched.advance(1000);
  EXPECT_EQ(kbdFrames, (std::vector<Bytes>{{128}, {136}}));
}

TEST_F(KeyRunning, ForwardsKeysAndHonoursKeysEnabled) {
  keys({ui::KEY_ENTER, ui::KEY_COM, 0xC8, ui::KEY_IGNORE_250, ui::KEY_IGNORE_254});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_ENTER, ui::KEY_COM}));  // 200, 250 and 254 go nowhere
  u32Signal(ui::SIG_KEYS_ENABLE, 0);
  keys({ui::KEY_COM, ui::KEY_CLR, ui::KEY_ENTER, ui::KEY_LIGHT_DOWN, ui::KEY_LIGHT_UP, ui::KEY_LIGHT_UP5,
        ui::KEY_VOR});
  EXPECT_EQ(uiKeys(),
            (Bytes{ui::KEY_CLR, ui::KEY_ENTER, ui::KEY_LIGHT_DOWN, ui::KEY_LIGHT_UP, ui::KEY_LIGHT_UP5}));
  keys({ui::KEY_PREFIX, ui::KNOB_PUSH});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_PUSH}));
}

// ------------------------------------------------------------------ knob
TEST_F(KeyRunning, SevenSmallDetentsWithinAWindowGiveOneFastStep) {
  keys({ui::KEY_PREFIX, ui::KNOB_LARGE_CW, ui::KEY_PREFIX, ui::KNOB_LARGE_CW, ui::KEY_PREFIX,
        ui::KNOB_LARGE_CW, ui::KEY_PREFIX, ui::KNOB_LARGE_CW, ui::KEY_PREFIX, ui::KNOB_LARGE_CW,
        ui::KEY_PREFIX, ui::KNOB_LARGE_CW, ui::KEY_PREFIX, ui::KNOB_LARGE_CW});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CW, ui::KEY_LARGE_CW5}));
  sched.advance(100);
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CW}));
  EXPECT_TRUE(st().accelerating);
  sched.advance(100);
  EXPECT_FALSE(st().accelerating);
  EXPECT_TRUE(uiKeys().empty());
}

TEST_F(KeyRunning, KnobWindowEmptiesBothCountersAndSingleDetentsPassAlone) {
  // Window opened by a large step up; then 3 small down and 7 large down detents inside it.
  keys({ui::KEY_PREFIX, ui::KNOB_SMALL_CW});
  keys({ui::KEY_PREFIX, ui::KNOB_LARGE_CCW, ui::KEY_PREFIX, ui::KNOB_LARGE_CCW, ui::KEY_PREFIX,
        ui::KNOB_LARGE_CCW});
  for (int i = 0; i < 7; ++i) keys({ui::KEY_PREFIX, ui::KNOB_SMALL_CCW});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_SMALL_CW, ui::KEY_SMALL_CCW5}));
  sched.advance(100);
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CCW, ui::KEY_LARGE_CCW, ui::KEY_LARGE_CCW, ui::KEY_SMALL_CCW,
                             ui::KEY_SMALL_CCW}));
  sched.advance(100);
  EXPECT_FALSE(st().accelerating);
  // Detents further apart than the window each go through as they are.
  keys({ui::KEY_PREFIX, ui::KNOB_LARGE_CW5});
  sched.advance(150);
  keys({ui::KEY_PREFIX, ui::KNOB_SMALL_CCW5});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CW5, ui::KEY_SMALL_CCW5}));
  // An unknown second byte is swallowed and the prefix is gone.
  keys({ui::KEY_PREFIX, 99, ui::KEY_COM});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_COM}));
}

TEST_F(KeyRunning, InjectedKeysSkipTheKnobWindow) {
  send(ui::SIG_INJECTED_KEY, 0, {ui::KEY_PREFIX, ui::KNOB_LARGE_CW});
  send(ui::SIG_INJECTED_KEY, 0, {ui::KEY_PREFIX, ui::KNOB_LARGE_CW});
  send(ui::SIG_INJECTED_KEY, 0, {ui::KEY_PREFIX, 12});  // no knob code: ignored
  send(ui::SIG_INJECTED_KEY, 0, {ui::KEY_COM, 0});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CW, ui::KEY_LARGE_CW, ui::KEY_COM}));
}

TEST(KeyTables, KnobCodesDigitsAndModes) {
  const std::pair<int, int> knob[] = {
      {ui::KNOB_PUSH, ui::KEY_PUSH},
      {ui::KNOB_LARGE_CCW, ui::KEY_LARGE_CCW},
      {ui::KNOB_LARGE_CW, ui::KEY_LARGE_CW},
      {ui::KNOB_LARGE_CCW5, ui::KEY_LARGE_CCW5},
      {ui::KNOB_LARGE_CW5, ui::KEY_LARGE_CW5},
      {ui::KNOB_SMALL_CCW, ui::KEY_SMALL_CCW},
      {ui::KNOB_SMALL_CW, ui::KEY_SMALL_CW},
      {ui::KNOB_SMALL_CCW5, ui::KEY_SMALL_CCW5},
      {ui::KNOB_SMALL_CW5, ui::KEY_SMALL_CW5},
      {0, 0},
      {76, 0},
      {ui::KEY_PREFIX, 0},
  };
  for (auto [code, value] : knob) {
    uint8_t v = 99;
    ui::KnobCodeMap(static_cast<uint8_t>(code), &v);
    EXPECT_EQ(v, value) << code;
  }
  const int digitCodes[16] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73, 30, 48, 46, 32, 18, 33};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ui::CodeDigit(static_cast<uint8_t>(digitCodes[i])), i);
  uint8_t nibble = 9;
  const int traces = rt::dbgTraceCount();
  ui::CodeToValue(29, &nibble);
  EXPECT_EQ(nibble, 0);
  EXPECT_EQ(rt::dbgTraceCount(), traces + 1);
  EXPECT_STREQ(rt::lastTraceText(), "CODE:29\r\n");

  const std::pair<int, int> modes[] = {
      {ui::KEY_MSG, 0},
      {ui::KEY_PROC, 1},
      {ui::KEY_FPL, 2},
      {ui::KEY_PAN, 3},
      {ui::KEY_TMR, 4},
      {ui::KEY_USER, 5},
      {ui::KEY_SYS, 6},
      {ui::KEY_PTK, 7},
      {ui::KEY_CHK, 8},
      {ui::KEY_COM, 9},
      {ui::KEY_VOR, 10},
      {ui::KEY_XPDR, 11},
      {ui::KEY_DTO, 12},
      {ui::KEY_NRST, 13},
      {ui::KEY_INFO, 14},
      {ui::KEY_NAV, 17},
      {ui::KEY_TFC, 18},
      {ui::KEY_EDIT, 15},
      {ui::KEY_ENTER, 15},
      {0, 15},
  };
  for (auto [key, mode] : modes) EXPECT_EQ(ui::KeyToUiMode(key), mode) << key;
}

// ------------------------------------------------------------------ soft keys
TEST_F(KeyRunning, FnPagesThroughOwnKeysAndModePages) {
  // Before start-up ends FN does not page and goes on as a key.
  keys({ui::KEY_FN});
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_FN}));

  struct Case {
    uint8_t mode;
    Bytes pages;  // page after start-up ends, then after each FN
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 1, 2}},  // own soft keys
      {4, {2, 3, 4, 2, 3}},     // none: FN on page 4 goes back to 2
      {6, {1, 2, 3, 4, 1}},
  };
  startupDone(ui::KEY_MSG);
  for (const Case& c : cases) {
    modeChange(c.mode, 20);
    std::vector<int> got{st().page};
    for (std::size_t i = 1; i < c.pages.size(); ++i) {
      keys({ui::KEY_FN});
      got.push_back(st().page);
    }
    EXPECT_EQ(got, std::vector<int>(c.pages.begin(), c.pages.end())) << "mode " << int(c.mode);
  }
  EXPECT_TRUE(uiKeys().empty());  // paging keys are not forwarded
}

TEST_F(KeyRunning, SoftKeysDeliverSlotAndTableValues) {
  startupDone(ui::KEY_MSG);
  modeChange(0, 20);
  softKey(20, 1, ui::KEY_DB, 0, "ONE");
  ASSERT_EQ(st().slots[1].keyCode, ui::KEY_DB);
  keys({ui::KEY_SOFT1, ui::KEY_SOFT2});  // slot 2 holds 153: nothing
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_DB}));
  keys({ui::KEY_FN});  // page 2
  keys({ui::KEY_SOFT1, ui::KEY_SOFT2, ui::KEY_SOFT3, ui::KEY_SOFT4});
  keys({ui::KEY_FN, ui::KEY_SOFT1, ui::KEY_SOFT2, ui::KEY_SOFT3, ui::KEY_SOFT4});
  keys({ui::KEY_FN, ui::KEY_SOFT1, ui::KEY_SOFT2, ui::KEY_SOFT3, ui::KEY_SOFT4});  // F3 on page 4: nothing
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_MSG, ui::KEY_PROC, ui::KEY_FPL, ui::KEY_NAV, ui::KEY_PAN, ui::KEY_CHK,
                             ui::KEY_USER, ui::KEY_SYS, ui::KEY_PTK, ui::KEY_TMR, ui::KEY_TFC}));

  // Answer mode: F1..F4 answer 195..198; FN leaves it for the own keys.
  u32Signal(ui::SIG_ANSWER_MODE, 1);
  keys({ui::KEY_SOFT1, ui::KEY_SOFT4});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_ANSWER1, ui::KEY_ANSWER4}));
  keys({ui::KEY_FN});
  EXPECT_EQ(st().answerMode, 0u);
  EXPECT_EQ(st().page, 1);
}

TEST_F(KeyRunning, SoftKeyRequestsOnlyFromTheOwnerAndOnlyForSlotsOneToFour) {
  modeChange(0, 20);
  softKey(21, 1, ui::KEY_DB, 1, "NOT OWNER");
  EXPECT_EQ(st().slots[1].keyCode, ui::KEY_NONE);
  EXPECT_STREQ(st().slots[1].label, "");
  for (uint8_t slot : {0, 5, 200, 255}) softKey(20, slot, ui::KEY_DB, 1, "BAD SLOT");
  for (const auto& s : st().slots) EXPECT_STRNE(s.label, "BAD SLOT");
  EXPECT_EQ(st().slots[0].keyCode, 0);
  softKey(20, 4, ui::KEY_MSG_NEW, 1, "12345678901234567890123456789012345678901234");  // 44 characters
  EXPECT_EQ(st().slots[4].keyCode, ui::KEY_MSG_NEW);
  EXPECT_EQ(st().slots[4].highlight, 1);
  EXPECT_EQ(std::strlen(st().slots[4].label), 41u);
}

TEST_F(KeyRunning, AModeChangeResetsTheSlotsAndOutOfRangeModesAreDropped) {
  modeChange(0, 20);
  softKey(20, 2, ui::KEY_EXEC, 0, "OLD");
  softKey(22, 1, 211, 0, "EARLY");  // the next mode's owner, before the mode is its own
  modeChange(1, 22);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(st().slots[i].keyCode, ui::KEY_NONE);
    EXPECT_EQ(st().slots[i].highlight, 3);
    EXPECT_STREQ(st().slots[i].label, "");
  }
  softKey(22, 1, 211, 0, "LATE");
  EXPECT_STREQ(st().slots[1].label, "LATE");
  // The same mode again keeps them; a mode number beyond 18 changes nothing.
  modeChange(1, 22);
  EXPECT_STREQ(st().slots[1].label, "LATE");
  for (uint8_t bad : {19, 42, 255}) {
    modeChange(bad, 30);
    EXPECT_EQ(st().mode, 1);
    EXPECT_EQ(st().ownerType, 22u);
    EXPECT_STREQ(st().slots[1].label, "LATE");
  }
}

// A mode without soft keys of its own (the user waypoint page, mode 5, owner type 16) shows its
// page's keys while the page has put some in the bar, and its mode keys again once they are
// gone.
TEST_F(KeyRunning, AModeWithoutOwnKeysShowsThoseItsPagePutsInTheBar) {
  startupDone(ui::KEY_MSG);
  modeChange(5, 16);
  keys({ui::KEY_FN});
  ASSERT_EQ(st().page, 3);
  softKey(17, 1, ui::KEY_BACK, 0, "BACK");  // not the owner: nothing changes
  EXPECT_EQ(st().page, 3);
  EXPECT_EQ(st().hasOwnKeys, 0u);
  softKey(16, 1, ui::KEY_BACK, 0, "BACK");
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(st().hasOwnKeys, 1u);
  keys({ui::KEY_SOFT1, ui::KEY_SOFT2});  // slot 2 holds nothing
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_BACK}));
  std::vector<int> pages;
  for (int i = 0; i < 4; ++i) {
    keys({ui::KEY_FN});
    pages.push_back(st().page);
  }
  EXPECT_EQ(pages, (std::vector<int>{2, 3, 4, 1}));
  modeChange(5, 16);  // the same mode again keeps the page's keys up
  EXPECT_EQ(st().page, 1);
  // A pop-up's save and restore brings them back as they were.
  send(ui::SIG_SOFT_KEY_SAVE, 0);
  softKey(16, 1, ui::KEY_NONE, 3, "");
  EXPECT_EQ(st().page, 2);
  send(ui::SIG_SOFT_KEY_RESTORE, 0);
  EXPECT_EQ(st().page, 1);
  EXPECT_STREQ(st().slots[1].label, "BACK");

  softKey(16, 1, ui::KEY_NONE, 3, "");  // the page takes its key away
  EXPECT_EQ(st().page, 2);
  EXPECT_EQ(st().hasOwnKeys, 0u);
  pages.clear();
  for (int i = 0; i < 3; ++i) {
    keys({ui::KEY_FN});
    pages.push_back(st().page);
  }
  EXPECT_EQ(pages, (std::vector<int>{3, 4, 2}));
  // A mode with its own keys keeps them when its page blanks every slot.
  modeChange(0, 20);
  softKey(20, 1, ui::KEY_NONE, 3, "");
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(st().hasOwnKeys, 1u);
}

TEST_F(KeyRunning, SaveAndRestoreTheSlots) {
  modeChange(0, 20);
  softKey(20, 1, ui::KEY_DB, 0, "KEEP");
  send(ui::SIG_SOFT_KEY_SAVE, 0);
  softKey(20, 1, ui::KEY_OLD_SELECT, 1, "TEMP");
  send(ui::SIG_SOFT_KEY_RESTORE, 0);
  EXPECT_STREQ(st().slots[1].label, "KEEP");
  EXPECT_EQ(st().slots[1].keyCode, ui::KEY_DB);
}

// ------------------------------------------------------------------ prompt line
TEST_F(KeyRunning, PromptLineShownOnceAndDismissedWithClr) {
  startupDone(ui::KEY_COM);  // mode 9 allows the prompt
  ASSERT_EQ(st().mode, 9);
  prompt("Approach is not active", 7);
  EXPECT_EQ(st().page, 0);
  EXPECT_STREQ(st().slots[0].label, "Approach is not active");
  EXPECT_EQ(signals(kMsgQ), (std::vector<uint32_t>{91}));
  prompt("Approach is not active", 7);  // the same prompt again: no new notice
  EXPECT_TRUE(signals(kMsgQ).empty());
  keys({ui::KEY_SOFT1});  // any soft key on page 0 delivers nothing
  EXPECT_TRUE(uiKeys().empty());
  keys({ui::KEY_CLR});
  EXPECT_EQ(signals(kUiMainQ), (std::vector<uint32_t>{ui::SIG_PROMPT_CLEARED}));
  EXPECT_FALSE(st().promptShown);
  EXPECT_EQ(st().page, 1);
  keys({ui::KEY_CLR});  // now an ordinary key
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_CLR}));

  // In a mode without the prompt the page stays; FN from page 4 shows it once in mode 9 again.
  modeChange(0, 20);
  prompt("Second", 8);
  EXPECT_EQ(st().page, 1);
  modeChange(9, 20);
  EXPECT_EQ(st().page, 0);  // prompt shown, message process not notified yet
  EXPECT_EQ(signals(kMsgQ), (std::vector<uint32_t>{91}));
  send(ui::SIG_PROMPT_CLEARED, rt::kMsgProcess);
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(st().lastPromptId, 0xFFFFFFFFu);
}

// ------------------------------------------------------------------ service sequences
TEST_F(KeyRunning, ServiceSequenceTwoSetsOperatingModeOne) {
  const uint8_t* seq = ui::kServiceSequences[1];
  keys({seq[0], seq[1], seq[2]});
  EXPECT_EQ(publishedMode(), 1u);
  EXPECT_EQ(signals(kVorQ), (std::vector<uint32_t>{86}));
  keys({ui::KEY_ENTER});  // a fourth key does not repeat it
  EXPECT_TRUE(signals(kVorQ).empty());
}

TEST_F(KeyRunning, ServiceSequenceOneEntersGroundMaintenance) {
  uint8_t boot = 0xFF;
  rt::E2PromWrite(&boot, rt::BOOT_MODE);
  const uint8_t* seq = ui::kServiceSequences[0];
  keys({seq[0], seq[1], seq[2]});
  const auto sent = take(kStartupQ);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].signal, ui::STARTU_SIG_NOTICE);
  ASSERT_EQ(sent[0].payload.size(), 126u);
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].payload.data()), "Entering");
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].payload.data() + 42), "Ground Maintenance Mode");
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].payload.data() + 84), "");
  rt::E2PromRead(&boot, rt::BOOT_MODE);
  EXPECT_EQ(boot, 1);
  sched.advance(1999);
  EXPECT_TRUE(portWrites.empty());
  sched.advance(1);
  ASSERT_FALSE(portWrites.empty());
  EXPECT_EQ(portWrites.back(), (std::pair<uint16_t, uint8_t>{0x370, 0xAA}));  // super-I/O powered down
}

TEST_F(KeyRunning, ServiceSequenceThreeAsksForTheSimulator) {
  const uint8_t* seq = ui::kServiceSequences[2];
  keys({seq[0], seq[1], seq[2]});
  auto sent = take(kStartupQ);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].payload.data()), "Entering Simulator Mode");
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].payload.data() + 42), "ENTER to continue");
  EXPECT_STREQ(reinterpret_cast<const char*>(sent[0].payload.data() + 84), "CLR to cancel");
  EXPECT_TRUE(st().simPromptPending);
  EXPECT_EQ(uiKeys(), (Bytes{seq[0], seq[1]}));  // the third is the prompt's
  keys({ui::KEY_COM});  // other keys are dropped while it asks
  EXPECT_TRUE(uiKeys().empty());
  keys({ui::KEY_ENTER});
  EXPECT_FALSE(st().simPromptPending);
  EXPECT_EQ(signals(kStartupQ), (std::vector<uint32_t>{75}));
  EXPECT_EQ(publishedMode(), 2u);
  EXPECT_TRUE(uiKeys().empty());
}

TEST_F(KeyRunning, ServiceSequencesEndAfterFiveSecondsOrWithStartUp) {
  const uint8_t* seq = ui::kServiceSequences[1];
  keys({seq[0]});
  sched.advance(5000);
  keys({seq[1], seq[2]});
  EXPECT_TRUE(signals(kVorQ).empty());
  EXPECT_EQ(publishedMode(), 2u);
}

TEST_F(KeyRunning, ServiceSequencesEndWithStartUp) {
  const uint8_t* seq = ui::kServiceSequences[1];
  keys({seq[0]});
  startupDone(ui::KEY_MSG);
  keys({seq[1], seq[2]});
  EXPECT_TRUE(signals(kVorQ).empty());
  EXPECT_EQ(st().serviceCount, 4);
}

// ------------------------------------------------------------------ controller messages
// Scan codes of hexadecimal digits.
Bytes hexKeys(const char* hex) {
  static const uint8_t codes[16] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73, 30, 48, 46, 32, 18, 33};
  Bytes out;
  for (const char* p = hex; *p; ++p) {
    const int v = *p <= '9' ? *p - '0' : *p - 'A' + 10;
    out.push_back(codes[v]);
  }
  return out;
}

class KeyController : public KeyRunning {
 protected:
  // A framed message from the controller; the process is running again afterwards.
  void message(const char* hex) {
    keys({ui::KEY_CTRL_START});
    ASSERT_EQ(ui::KeyProc().state, 4);
    for (uint8_t k : hexKeys(hex)) keys({k});
    traces = rt::dbgTraceCount();
    keys({ui::KEY_CTRL_END});
    lastTrace = rt::lastTraceText();
    ASSERT_EQ(ui::KeyProc().state, 2);
  }
  int traces = 0;
  std::string lastTrace;
};

TEST_F(KeyController, PowerDownCountdownAndItsEnd) {
  message("0125");
  const auto sent = take(kStartupQ);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].signal, ui::STARTU_SIG_POWER_DOWN);
  EXPECT_EQ(sent[0].payload, (Bytes{0x25}));
  EXPECT_EQ(rt::dbgTraceCount(), traces);  // the right length: no trace
  sched.advance(2000);
  EXPECT_EQ(signals(kStartupQ), (std::vector<uint32_t>{75}));
  EXPECT_EQ(signals(kTimerPageQ), (std::vector<uint32_t>{75}));
  EXPECT_TRUE(uiKeys().empty());  // digits of a message are not keys
}

TEST_F(KeyController, LengthIsCheckedForKnownTypesOnly) {
  message("0201");  // type 2 with 4 digits: acted on, traced
  EXPECT_EQ(signals(kStartupQ), (std::vector<uint32_t>{75}));
  EXPECT_EQ(lastTrace, "MsgLen mismatch, msg 2, len 4, exp 2");
  message("0D00");  // type 13
  EXPECT_EQ(lastTrace, "Unsupported messge type 13");
  EXPECT_TRUE(signals(kStartupQ).empty());
  message("08");
  const auto sent = take(kTimerPageQ);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].signal, ui::STARTU_SIG_POWER_DOWN);
  EXPECT_EQ(sent[0].payload, (Bytes{0}));
}

TEST_F(KeyController, AMessageShorterThanItsTypeIsIgnored) {
  message("0125");  // leaves 2 and 5 in the buffer behind the type
  take(kStartupQ);
  sched.advance(2000);
  take(kStartupQ);
  take(kTimerPageQ);
  message("01");  // type 1 without its byte
  EXPECT_EQ(lastTrace, "MsgLen mismatch, msg 1, len 2, exp 4");
  EXPECT_TRUE(take(kStartupQ).empty());
  sched.advance(3000);
  EXPECT_TRUE(take(kStartupQ).empty());
  message("070");  // keyboard version without its second byte
  EXPECT_FALSE(st().keyboardVersionKnown);
  message("");  // no type at all
  EXPECT_TRUE(take(kStartupQ).empty());
  EXPECT_TRUE(take(kTimerPageQ).empty());
}

TEST_F(KeyController, KeyboardVersionStopsTheVersionRequests) {
  message("070102");
  EXPECT_TRUE(st().keyboardVersionKnown);
  message("0601FF");  // type 6: timer 123 after 50 ms
  kbdFrames.clear();
  sched.advance(50);
  EXPECT_EQ(kbdFrames, (std::vector<Bytes>{{128}}));
}

TEST_F(KeyController, OverlongMessageKeepsItsFirst31Digits) {
  std::string hex = "02";
  hex += std::string(29, '0');  // 31 digits
  keys({ui::KEY_CTRL_START});
  for (uint8_t k : hexKeys(hex.c_str())) keys({k});
  keys({ui::KEY_MAP});
  EXPECT_EQ(std::string(rt::lastTraceText()), "Message buffer overrun 32");
  EXPECT_EQ(st().messageCount, 31);
  keys({ui::KEY_CTRL_END});
  EXPECT_EQ(signals(kStartupQ), (std::vector<uint32_t>{75}));
}

TEST_F(KeyController, SignalsArrivingDuringAMessageWaitForIt) {
  keys({ui::KEY_CTRL_START});
  modeChange(4, 30);
  EXPECT_EQ(st().mode, 16);
  for (uint8_t k : hexKeys("02")) keys({k});
  keys({ui::KEY_CTRL_END});
  EXPECT_EQ(st().mode, 4);
  EXPECT_EQ(st().page, 2);
}

TEST_F(KeyController, AKnobWindowEndingDuringAMessageIsHandledAfterIt) {
  keys({ui::KEY_PREFIX, ui::KNOB_LARGE_CW, ui::KEY_PREFIX, ui::KNOB_LARGE_CW, ui::KEY_PREFIX,
        ui::KNOB_LARGE_CW});  // the window opens; two detents wait in it
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CW}));
  keys({ui::KEY_CTRL_START});
  sched.advance(100);  // the window's timer expires while the message comes in
  EXPECT_TRUE(uiKeys().empty());
  for (uint8_t k : hexKeys("08")) keys({k});
  keys({ui::KEY_CTRL_END});
  EXPECT_EQ(uiKeys(), (Bytes{ui::KEY_LARGE_CW, ui::KEY_LARGE_CW}));
}

TEST(KeyMessageDecoder, TypesLengthsAndActions) {
  using M = ui::ControllerMessage;
  struct Case {
    Bytes digits;
    M::Action action;
    int type, expected;
    bool mismatch;
    uint16_t value;
  };
  const Case cases[] = {
      {{0, 1, 2, 5}, M::kPowerDown, 1, 4, false, 0x25},
      {{0, 2}, M::kPowerRestored, 2, 2, false, 0},
      {{0, 2, 0, 1}, M::kPowerRestored, 2, 2, true, 0},
      {{0, 3, 1, 2, 3, 4}, M::kComponentVersion, 3, 6, false, 0x1234},
      {{1, 2, 0xF, 0xF, 0, 1}, M::kComponentVersion, 18, 6, false, 0xFF01},
      {{1, 7, 0, 0, 0, 9}, M::kComponentVersion, 23, 6, false, 9},
      {{0, 7, 0, 1, 0, 2}, M::kKeyboardVersion, 7, 6, false, 0x0102},
      {{0, 8}, M::kTimerNotice, 8, 2, false, 0},
      {{0, 0xA, 4, 2}, M::kByteVersion, 10, 4, false, 0x42},
      {{0, 0xD, 0, 0}, M::kNone, 13, 0, false, 0},   // unsupported: no length check
      {{0, 0x10}, M::kNone, 0, 0, false, 0},          // digits beyond 15 count modulo 16
      {{0, 1}, M::kNone, 1, 4, true, 0},              // too short: ignored
      {{0, 3, 1, 2, 3}, M::kNone, 3, 6, true, 0},
      {{0}, M::kNone, -1, 2, true, 0},
  };
  for (const Case& c : cases) {
    const M m = ui::DecodeControllerMessage(c.digits.data(), static_cast<int>(c.digits.size()));
    SCOPED_TRACE(ui::DescribeControllerMessage(m));
    EXPECT_EQ(m.action, c.action);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.expected, c.expected);
    EXPECT_EQ(m.lengthMismatch, c.mismatch);
    EXPECT_EQ(m.value, c.value);
  }
  EXPECT_EQ(ui::DescribeControllerMessage(ui::DecodeControllerMessage(nullptr, 0)), "no type, len 0: ignored");
  const Bytes version{0, 7, 0, 1, 0, 2};
  EXPECT_EQ(ui::DescribeControllerMessage(ui::DecodeControllerMessage(version.data(), 6)),
            "type 7: keyboard version 1.02");
}

// ------------------------------------------------------------------ drawing
class KeyBar : public KeyRunning {
 protected:
  gfx::DrawContext* ctx() { return gfx::CtxGet(gfx::CTX_FUNC); }
  // Colours in the label field of soft key `index` (0..3) of the shown buffer.
  std::set<int> fieldColours(int index) {
    std::set<int> c;
    const int x0 = 3 + 55 * index;
    for (int y = 0; y < ctx()->height; ++y)
      for (int x = x0 - 2; x < x0 + 50; ++x) c.insert(ctx()->shown[y * ctx()->width + x]);
    return c;
  }
  // Pixels of `colour` there: a highlighted label is a filled box, a normal one an outline.
  int fieldCount(int index, int colour) {
    int n = 0;
    const int x0 = 3 + 55 * index;
    for (int y = 0; y < ctx()->height; ++y)
      for (int x = x0 - 2; x < x0 + 50; ++x) n += ctx()->shown[y * ctx()->width + x] == colour;
    return n;
  }
  void savePng(const char* name) {
    const auto dir = testsupport::TestOutputDir("key_bar");
    const auto file = dir / name;
    EXPECT_EQ(sim::writeIndexedPng(file, ctx()->shown, ctx()->width, ctx()->height, gfx::Palette()), "");
    std::printf("soft-key bar: %s\n", file.c_str());
  }
};

TEST_F(KeyBar, DrawsEachPage) {
  ASSERT_TRUE(ctx()->visible);
  ASSERT_EQ(ctx()->width, 220);
  ASSERT_EQ(ctx()->height, 21);
  startupDone(ui::KEY_MSG);  // MSG mode: own keys, page 1
  modeChange(0, 20);
  softKey(20, 1, ui::KEY_DB, 0, "ZOOM");
  softKey(20, 2, ui::KEY_EXEC, 1, "MARK");
  softKey(20, 3, ui::KEY_BACK, 7, "HIDDEN");
  savePng("page1.png");
  EXPECT_TRUE(fieldColours(0).count(11));
  EXPECT_TRUE(fieldColours(1).count(11));
  EXPECT_GT(fieldCount(1, 11), 2 * fieldCount(0, 11));  // the highlighted one is boxed
  EXPECT_EQ(fieldColours(2), (std::set<int>{3}));  // highlight 7: not drawn
  EXPECT_EQ(fieldColours(3), (std::set<int>{3}));  // empty slot

  keys({ui::KEY_FN});  // page 2: MSG highlighted as the current mode
  savePng("page2.png");
  EXPECT_GT(fieldCount(0, 39), 2 * fieldCount(1, 39));
  EXPECT_TRUE(fieldColours(1).count(39));

  keys({ui::KEY_FN, ui::KEY_FN});  // page 4: no third key
  savePng("page4.png");
  EXPECT_EQ(fieldColours(2), (std::set<int>{3}));

  u32Signal(ui::SIG_ANSWER_MODE, 1);
  savePng("answer.png");
  EXPECT_EQ(ctx()->shown[0 * 220 + 100], 11);  // the top line
  EXPECT_EQ(ctx()->shown[10 * 220 + 5], 11);   // the left line
  EXPECT_EQ(ctx()->shown[3 * 220 + 16], 11);   // a box corner
  u32Signal(ui::SIG_ANSWER_MODE, 0);

  modeChange(9, 20);
  prompt("Press CLR to acknowledge", 3);
  savePng("prompt.png");
  std::set<int> all(ctx()->shown, ctx()->shown + 220 * 21);
  EXPECT_TRUE(all.count(7));
}

}  // namespace
