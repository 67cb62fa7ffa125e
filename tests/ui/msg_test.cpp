// The message process on the virtual clock: posts, clears and transient messages, the
// annunciator, pop-ups, notices, the message page and its keys, the baro entry.
#include "ui/p_msg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "runtime/task_table.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace {

using namespace ui;

// Queues of the processes the message process talks to, and of one poster (type 9).
constexpr uint32_t kQueueMsg = rt::processQueue(rt::kMsgProcess),
                   kQueueKey = rt::processQueue(rt::kKeyProcess),
                   kQueueUiMain = rt::processQueue(rt::kUiMainProcess),
                   kQueueGamaef = rt::processQueue(rt::kGamaefProcess),
                   kQueueAudio = rt::processQueue(rt::kAudioProcess),
                   kQueueVor = rt::processQueue(rt::kVorProcess),
                   kQueueSys = rt::processQueue(rt::kSysProcess),
                   kQueuePoster = rt::processQueue(rt::kCdiProcess);
// The upper 16 bits of a process id are its type: 0x90001 >> 16 is 9. Answers sent to this poster
// arrive on kQueuePoster.
constexpr rt::ProcessId kPoster = 0x90001;
constexpr uint32_t kReceivers[] = {kQueueKey, kQueueUiMain, kQueueGamaef, kQueueAudio, kQueueVor, kQueueSys, kQueuePoster};

// A copy of a received signal block, header included, so that it can be examined after the block
// is freed. Offsets count from the start of the block and the payload begins at 10. str() reads up
// to a NUL, so the text must be terminated inside the block.
struct Sig {
  uint32_t number = 0;
  rt::ProcessId sender = 0;
  std::vector<uint8_t> bytes;
  uint32_t u32(uint32_t off) const { return rt::rdU32(bytes.data(), off); }
  float f32(uint32_t off) const { return rt::rdF32(bytes.data(), off); }
  std::string str(uint32_t off) const { return reinterpret_cast<const char*>(bytes.data() + off); }
};

// What the "DISCRETE" device was given.
std::vector<std::vector<uint8_t>> discreteWrites;
void discreteWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  discreteWrites.emplace_back(b, b + length);
  *status = rt::CIO_OK;
}

// Counted in a global because the acknowledge hook is set to a lambda without captures.
int baroAcks = 0;

// Queue words are block addresses, so emptying a queue without freeing each one would leak the
// blocks.
void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }

// Runs the real message process as a scheduler task. The input helpers send a signal and then run
// until idle, so when they return the process has finished reacting and its state can be read
// directly. Its output collects in the receiver queues until a test takes it.
class MsgProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::setSched(&sched);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    MenuReset();
    MsgProcReset();
    discreteWrites.clear();
    baroAcks = 0;
    sched.runExclusive([&] {
      rt::CommonDataInit();
      rt::cioInit();
      // Only the write callback is given. The driver must be in place before the process runs,
      // because the first thing checked in the start-up test is the annunciator write made at that
      // time.
      rt::cioRegisterDriver("DISCRETE", 0, nullptr, nullptr, nullptr, nullptr, discreteWrite, nullptr);
      rt::ShareCommonData(rt::CD_SYSMODE, sysMode, sysModeStore, sizeof sysMode, 0);
      rt::ShareCommonData(rt::CD_ALTITUDE, altitude, altitudeStore, sizeof altitude, 0);
      // Both records are published once before the process starts. Later changes to the arrays go
      // through setSysMode or setBaro, which publish again.
      rt::UpdateCommonData(rt::CD_SYSMODE);
      rt::UpdateCommonData(rt::CD_ALTITUDE);
      rt::osQueueCreate("msg", kQueueMsg, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      // The receivers have no tasks behind them; the queues just hold what the process sends.
      for (uint32_t q : kReceivers) rt::osQueueCreate("rx", q, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      MsgProcCreate();
    });
    // The task is created and resumed only after the queues and shared data exist, then runs until
    // it waits for its first signal.
    sched.resume(sched.createTask("msg", 150, [] { MsgProcMain(); }));
    sched.runUntilIdle();
  }
  void TearDown() override {
    // Stopping the tasks first means that nobody sends while the queues are emptied. The queues
    // must be drained before osReset, and the live-block count at the end then shows any block
    // that the process failed to free.
    sched.shutdown();
    rt::osQueueDrain(kQueueMsg, freeBlock);
    for (uint32_t q : kReceivers) rt::osQueueDrain(q, freeBlock);
    rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
    rt::sdlReset();
    rt::g2t_service_reset();
    rt::setSched(nullptr);
    rt::osReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    MsgProcReset();
    MenuReset();
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // ---- input
  void post(int slot, int kind, int action, const char* t1 = "", const char* t2 = "", const char* t3 = "") {
    sched.runExclusive([&] { MsgPostSend(slot, kind, action, t1, t2, t3, kPoster); });
    sched.runUntilIdle();
  }
  void keys(std::initializer_list<uint8_t> ks) {
    // All the keys are queued before the process gets to run, so it finds them waiting together.
    // Separate calls of key() let it settle after each one.
    sched.runExclusive([&] {
      for (uint8_t k : ks) {
        uint8_t* s = rt::g2s_alloc(11);
        s[10] = k;
        rt::g2s_output(MSG_SIG_KEY, rt::kUiMainProcess, rt::kMsgProcess, s);
      }
    });
    sched.runUntilIdle();
  }
  void key(uint8_t k) { keys({k}); }
  void signal(uint32_t number, std::vector<uint32_t> words = {}) {
    sched.runExclusive([&] {
      // Word i lies at 10 + 4 i, so two words make an 18-byte block. Without words the signal is a
      // bare 10-byte header.
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + 4 * words.size()));
      for (size_t i = 0; i < words.size(); ++i) rt::wrU32(s, static_cast<uint32_t>(10 + 4 * i), words[i]);
      rt::g2s_output(number, kPoster, rt::kMsgProcess, s);
    });
    sched.runUntilIdle();
  }
  void startupDone() { signal(MSG_SIG_STARTUP_DONE, {0}); }
  // Start-up done and every receiver emptied: the page is hidden, nothing posted.
  void ready() {
    startupDone();
    // Throws away the signals sent during start-up, so that a test can count exactly those it
    // causes.
    drainAll();
  }
  void setSysMode(uint8_t pressureUnits, uint8_t msgTone) {
    sched.runExclusive([&] {
      sysMode[4] = pressureUnits;
      sysMode[23] = msgTone;
      rt::UpdateCommonData(rt::CD_SYSMODE);
    });
  }
  void setBaro(float inHg) {
    sched.runExclusive([&] {
      // The barometer setting is a float at offset 34 of the altitude record, in inches of
      // mercury.
      rt::wrF32(altitude, 34, inHg);
      rt::UpdateCommonData(rt::CD_ALTITUDE);
    });
  }

  // ---- output
  std::vector<Sig> take(uint32_t queue) {
    std::vector<Sig> out;
    sched.runExclusive([&] {
      rt::QWord w = 0;
      // Receives without waiting until the queue is empty, so a queue with nothing in it gives an
      // empty list. Taking also consumes: a second call returns just what was sent in between.
      while (rt::osQueueReceive(queue, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        auto* b = reinterpret_cast<uint8_t*>(w);
        out.push_back({rt::sigNumber(b), rt::sigSender(b), std::vector<uint8_t>(b, b + rt::g2s_size(b))});
        rt::g2s_free(b);
      }
    });
    return out;
  }
  // For queues that carry several kinds of signal, where a test counts one kind and ignores the
  // rest.
  static std::vector<Sig> only(const std::vector<Sig>& all, uint32_t number) {
    std::vector<Sig> out;
    for (const auto& s : all)
      if (s.number == number) out.push_back(s);
    return out;
  }
  void drainAll() {
    for (uint32_t q : kReceivers) take(q);
  }

  const MsgProcData& data() const { return MsgProcState(); }
  const MsgSlot& slot(int s) const { return data().slots[s]; }
  int state() const { return data().state; }
  gfx::DrawContext* page() const { return gfx::CtxGet(gfx::CTX_MSG); }
  gfx::DrawContext* popup() const { return gfx::CtxGet(gfx::CTX_27); }
  gfx::DrawContext* annunc() const { return gfx::CtxGet(gfx::CTX_MSGANNUNC); }

  // Whether the shown picture of a message context holds `text` drawn at (x, y) in font 8: the
  // text's box is compared with the same text drawn on the context's background and frame.
  bool shows(const gfx::DrawContext* ctx, int x, int y, const char* text, uint8_t colour = 11,
             uint32_t flags = gfx::TS_CENTRE_X, uint8_t background = 3, uint8_t frame = 11) const {
    gfx::DrawContext ref{};
    if (gfx::CtxAlloc(ctx->width, ctx->height, &ref) != 1) return false;
    gfx::CtxClear(&ref, background);
    // The reference needs the same frame as the real window, or a text box that touches the border
    // would differ there.
    gfx::CtxFillRect(&ref, 0, 0, 178, 173, gfx::DrawStyle{0, 2, frame, 0});
    gfx::TextStyle s;
    s.font = 8;
    s.colour = colour;
    s.flags = flags;
    const int w = gfx::StringWidth(text, &s), h = gfx::FontHeight(&s);
    // With centring x is the middle of the text, so a text 60 wide at x 90 has its box from 60 to
    // 119.
    const int x0 = (flags & gfx::TS_CENTRE_X) ? x - w / 2 : x;
    gfx::DrawString(&ref, x, y, text, &s);
    bool same = true, inked = false;
    for (int j = std::max(0, y); j < std::min(ctx->height, y + h); ++j)
      for (int i = std::max(0, x0); i < std::min(ctx->width, x0 + w); ++i) {
        const uint8_t a = ctx->shown[j * ctx->width + i], b = ref.draw[j * ref.width + i];
        same = same && a == b;
        // Guards against an empty match: a box clipped away entirely, or a text without ink, would
        // otherwise count as shown.
        inked = inked || b != background;
      }
    gfx::CtxFree(&ref);
    return same && inked;
  }
  bool blank(const gfx::DrawContext* ctx, int y0, int y1, uint8_t background = 3) const {
    // Rows run from y0 up to but not including y1, and columns from 2 to 175, which leaves out the
    // 2-pixel frame at either side of the 178-wide window.
    for (int j = y0; j < y1; ++j)
      for (int i = 2; i < 176; ++i)
        if (ctx->shown[j * ctx->width + i] != background) return false;
    return true;
  }

  // Writes the composed screen (visible contexts 26, 27 and 34 on black) for a look.
  void picture(const std::string& name) {
    // The contexts are laid down in order, so the pop-up covers the page and the annunciator comes
    // on top of both.
    gfx::FbClear(0);
    for (int c : {gfx::CTX_MSG, gfx::CTX_27, gfx::CTX_MSGANNUNC})
      if (gfx::CtxGet(c)->visible) gfx::FbBlitContext(gfx::CtxGet(c));
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / ("msg_" + name + ".png");
    EXPECT_EQ(sim::writeIndexedPng(file, gfx::FrameBuffer(), gfx::kFbWidth, gfx::kFbHeight, gfx::Palette()), "");
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  uint8_t sysMode[36] = {};
  uint8_t sysModeStore[36] = {};
  uint8_t altitude[54] = {};
  uint8_t altitudeStore[54] = {};
};

// ------------------------------------------------------------------ start-up

TEST_F(MsgProcess, PostsBeforeStartUpAreKeptAndTheirPopUpComesAfterIt) {
  EXPECT_EQ(state(), MSG_ST_WAIT_STARTUP);
  EXPECT_EQ(discreteWrites.front(), (std::vector<uint8_t>{6, 0, 0, 0}));  // annunciator output off
  post(12, MSG_KIND_POPUP, MSG_SET, "RAIM");
  key(ui::KEY_MSG);  // keys are not taken before start-up
  // The post was stored although the MSG key was dropped: signals that carry messages are taken
  // before start-up, keys are not.
  EXPECT_EQ(slot(12).state, MSG_SLOT_SET);
  EXPECT_FALSE(popup()->visible);
  EXPECT_FALSE(page()->visible);
  EXPECT_EQ(state(), MSG_ST_WAIT_STARTUP);

  startupDone();
  EXPECT_EQ(state(), MSG_ST_POPUP);
  EXPECT_TRUE(popup()->visible);
  EXPECT_TRUE(shows(popup(), 90, 15, "WARNING", 31, gfx::TS_CENTRE_X, 19, 31));
  EXPECT_TRUE(shows(popup(), 90, 75, "RAIM", 31, gfx::TS_CENTRE_X, 19, 31));
  EXPECT_TRUE(shows(popup(), 90, 153, "CLR to exit", 31, gfx::TS_CENTRE_X, 19, 31));
  const auto ui = take(kQueueUiMain);
  ASSERT_EQ(ui.size(), 1u);
  EXPECT_EQ(ui[0].number, UIM_POPUP_SHOWN);
  EXPECT_EQ(ui[0].u32(10), 1u);
  const auto k = only(take(kQueueKey), ui::SIG_KEYS_ENABLE);
  ASSERT_EQ(k.size(), 1u);
  // 0 takes the keys away from the page below while the window is up; the matching 1 follows when
  // the window goes.
  EXPECT_EQ(k[0].u32(10), 0u);

  key(ui::KEY_CLR);  // acknowledged: back to the hidden page
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  EXPECT_FALSE(popup()->visible);
  // Acknowledging marks the message as viewed but does not remove it.
  EXPECT_EQ(slot(12).viewed, 1u);
}

// ------------------------------------------------------------------ pop-ups

TEST_F(MsgProcess, APopUpIsRaisedOncePerArrivalAndAcknowledgedWithClr) {
  ready();
  post(44, MSG_KIND_POPUP, MSG_SET, "A", "B");
  EXPECT_EQ(state(), MSG_ST_POPUP);
  post(44, MSG_KIND_POPUP, MSG_SET, "A", "B");  // pending: no second pop-up
  key(ui::KEY_ENTER);                                  // only CLR acknowledges this one
  EXPECT_EQ(state(), MSG_ST_POPUP);
  key(ui::KEY_CLR);
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  EXPECT_EQ(slot(44).popupPending, 0u);
  const auto ui = take(kQueueUiMain);
  // One "shown" and one "gone": the repeated post and the ignored ENTER sent nothing to the main
  // process.
  ASSERT_EQ(ui.size(), 2u);
  EXPECT_EQ(ui[0].u32(10), 1u);
  EXPECT_EQ(ui[1].number, UIM_POPUP_SHOWN);
  EXPECT_EQ(ui[1].u32(10), 0u);
  const auto k = only(take(kQueueKey), ui::SIG_KEYS_ENABLE);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[1].u32(10), 1u);
  // Set again while already set: no pop-up either.
  post(44, MSG_KIND_POPUP, MSG_SET, "A", "B");
  // Being acknowledged does not make the slot free again. A poster that keeps repeating its set
  // therefore does not raise the window over and over.
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  // Cleared and set again: a new arrival with a new pop-up.
  post(44, MSG_KIND_POPUP, MSG_CLEAR);
  post(44, MSG_KIND_POPUP, MSG_SET, "C", "D");
  EXPECT_EQ(state(), MSG_ST_POPUP);
  EXPECT_TRUE(shows(popup(), 90, 75, "C", 31, gfx::TS_CENTRE_X, 19, 31));
}

TEST_F(MsgProcess, TransientPopUpGoesOnAcknowledgeAndSlot60TellsItsPoster) {
  ready();
  post(60, MSG_KIND_POPUP, MSG_SET_UNTIL_SEEN);
  EXPECT_EQ(state(), MSG_ST_POPUP);
  key(ui::KEY_CLR);
  EXPECT_EQ(slot(60).state, MSG_SLOT_EMPTY);
  // The slot is emptied rather than kept as an old message, so it counts in neither total.
  EXPECT_EQ(slot(60).viewed, 0u);
  EXPECT_EQ(data().newCount + data().oldCount, 0);
  const auto back = take(kQueuePoster);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].number, MSG_SIG_TRANSIENT_ACK);
  // The acknowledgement names the slot, so a poster can tell which message was seen.
  EXPECT_EQ(back[0].u32(10), 60u);
}

TEST_F(MsgProcess, StandbyVorPopUpTakesEnterAndFlipsTheFrequency) {
  ready();
  post(49, MSG_KIND_POPUP, MSG_SET, "113.90");
  // ENTER does two things for this slot: it acknowledges the pop-up, as CLR does, and sends the
  // flip-flop to the VOR process. For slot 44 above the same key did nothing.
  key(ui::KEY_ENTER);
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  const auto vor = take(kQueueVor);
  ASSERT_EQ(vor.size(), 1u);
  EXPECT_EQ(vor[0].number, rt::NVS_FLIP_FLOP);
}

TEST_F(MsgProcess, PopUpHoldHidesAndReleaseShowsAgain) {
  ready();
  signal(MSG_SIG_POPUP_HOLD, {1});
  post(12, MSG_KIND_POPUP, MSG_SET);
  // The state is already that of a pop-up while nothing is visible. The hold suppresses the
  // window, not the message, which is why the release can show it without a new post.
  EXPECT_EQ(state(), MSG_ST_POPUP);
  EXPECT_FALSE(popup()->visible);  // held: no window, the keys stay with the page
  EXPECT_TRUE(only(take(kQueueKey), ui::SIG_KEYS_ENABLE).empty());
  signal(MSG_SIG_POPUP_HOLD, {0});
  EXPECT_TRUE(popup()->visible);
  auto k = only(take(kQueueKey), ui::SIG_KEYS_ENABLE);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].u32(10), 0u);
  signal(MSG_SIG_POPUP_HOLD, {1});
  // A hold that arrives while the window is up takes it down and gives the keys back, without
  // acknowledging the message.
  EXPECT_FALSE(popup()->visible);
  k = only(take(kQueueKey), ui::SIG_KEYS_ENABLE);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].u32(10), 1u);
}

TEST_F(MsgProcess, DuringAnApproachOnlySafetyMessagesKeepTheirPopUp) {
  ready();
  // The first word turns the demotion on. The second, 0 here, governs the blinking and is tested
  // with the annunciator.
  signal(MSG_SIG_NAV_PHASE, {1, 0});
  for (int s : {10, 12, 13, 44, 49, 59, 60, 30}) {
    post(s, MSG_KIND_POPUP, MSG_SET);
    // The expected result comes from the program's own rule, so the loop checks that posting obeys
    // it; the two fixed answers after the loop check the rule itself.
    const bool keeps = !MsgDemotable(s);
    EXPECT_EQ(state() == MSG_ST_POPUP, keeps) << "slot " << s;
    EXPECT_EQ(slot(s).kind, keeps ? MSG_KIND_POPUP : MSG_KIND_QUIET) << "slot " << s;
    // The window has to be closed before the next slot, or the state would still be that of a
    // pop-up and a demoted message would look as if it had raised one.
    if (keeps) key(ui::KEY_CLR);
  }
  EXPECT_TRUE(MsgDemotable(13));
  EXPECT_FALSE(MsgDemotable(59));
}

// ------------------------------------------------------------------ notices, tone, dismissal

TEST_F(MsgProcess, NoticeGoesToThePromptLineWithATone) {
  // Units 0 and tone on; the tone checks need the setting published before the post.
  setSysMode(0, 1);
  ready();
  post(62, MSG_KIND_NOTICE, MSG_SET, "GPS");
  auto k = only(take(kQueueKey), ui::SIG_MSG_NOTICE_TEXT);
  ASSERT_EQ(k.size(), 1u);
  // The posted text is just "GPS"; the process builds the sentence around it.
  EXPECT_EQ(k[0].str(10), "Switching CDI to GPS");
  // The text field takes 42 bytes from offset 10, so the slot number follows at 52.
  EXPECT_EQ(k[0].u32(52), 62u);
  const auto tone = take(kQueueAudio);
  ASSERT_EQ(tone.size(), 1u);
  EXPECT_EQ(tone[0].number, rt::AUDIO_SIG_TONE);
  EXPECT_EQ(tone[0].bytes.size(), 12u);
  EXPECT_EQ(tone[0].bytes[10], 0);
  EXPECT_EQ(tone[0].bytes[11], 4);
  // Set again: the line again, no tone; the prompt seen (91) makes the message old.
  post(62, MSG_KIND_NOTICE, MSG_SET, "VLOC");
  k = only(take(kQueueKey), ui::SIG_MSG_NOTICE_TEXT);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].str(10), "Switching CDI to VLOC");
  EXPECT_TRUE(take(kQueueAudio).empty());
  signal(MSG_SIG_NOTICE_VIEWED);
  // The prompt line counts as having read the message: it moves from new to old without the page
  // being opened.
  EXPECT_EQ(slot(62).viewed, 1u);
  EXPECT_EQ(data().oldCount, 1);
  // The modified-plan message (quiet) sounds no tone; with the tone setting off nothing does.
  post(63, MSG_KIND_QUIET, MSG_SET);
  // The tone setting is still on here, so the silence comes from the message itself. The next
  // check turns the setting off.
  EXPECT_TRUE(take(kQueueAudio).empty());
  setSysMode(0, 0);
  post(13, MSG_KIND_QUIET, MSG_SET);
  EXPECT_TRUE(take(kQueueAudio).empty());
}

TEST_F(MsgProcess, ADismissedNoticeIgnoresSetsUntilItIsCleared) {
  ready();
  post(61, MSG_KIND_NOTICE, MSG_SET);
  // Discards the notice text, so that the empty queue checked further down proves the second set
  // was ignored.
  take(kQueueKey);
  key(ui::KEY_CLR);  // the pilot clears the prompt line
  // Dismissed is a state of its own, not empty. It remembers that the pilot has cleared the line,
  // so a poster that repeats its set cannot bring it back until it has sent a clear.
  EXPECT_EQ(slot(61).state, MSG_SLOT_DISMISSED);
  EXPECT_EQ(data().newCount, 0);
  post(61, MSG_KIND_NOTICE, MSG_SET);
  EXPECT_EQ(slot(61).state, MSG_SLOT_DISMISSED);
  EXPECT_TRUE(take(kQueueKey).empty());
  post(61, MSG_KIND_NOTICE, MSG_CLEAR);
  auto k = take(kQueueKey);
  // The clear must still reach the prompt line although the message was dismissed, and as a single
  // signal.
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].number, ui::SIG_PROMPT_CLEARED);
  post(61, MSG_KIND_NOTICE, MSG_SET);
  EXPECT_EQ(slot(61).state, MSG_SLOT_SET);
  EXPECT_EQ(only(take(kQueueKey), ui::SIG_MSG_NOTICE_TEXT).size(), 1u);
}

// ------------------------------------------------------------------ annunciator

TEST_F(MsgProcess, AnnunciatorFollowsTheNewAndOldMessages) {
  ready();
  struct Step {
    int slot, action;
    // The steps build on one another: the slots set in one are still set in the next. Slot 63, the
    // modified plan, is steady while it is the sole new message; another new message makes it
    // blink.
    uint8_t expected;  // 0 off, 1 steady, 2 blinking
  } steps[] = {
      {63, MSG_SET, 1},    // only the modified plan: steady
      {13, MSG_SET, 2},    // two new: blinking
      {63, MSG_CLEAR, 2},  // one new, not the plan: blinking
      {13, MSG_CLEAR, 0},  // none
  };
  for (const auto& s : steps) {
    post(s.slot, MSG_KIND_QUIET, s.action);
    // The stored state changes as soon as the post is handled; what is drawn and written to the
    // device follows at the next 250 ms tick.
    EXPECT_EQ(data().annunciator, s.expected) << "slot " << s.slot;
  }
  // Seen on the page: only old ones left, steady.
  post(13, MSG_KIND_QUIET, MSG_SET);
  key(ui::KEY_MSG);
  EXPECT_EQ(data().newCount, 0);
  EXPECT_EQ(data().oldCount, 1);
  EXPECT_EQ(data().annunciator, 1);
  // One tick is needed before the context shows the state checked above.
  sched.advance(250);
  EXPECT_TRUE(annunc()->visible);
  picture("annunciator");
}

TEST_F(MsgProcess, AnnunciatorBlinksEvery250MsAndReportsEachChangeOnce) {
  ready();
  sched.advance(1000);
  EXPECT_TRUE(take(kQueueGamaef).empty());  // "off" went out at the first tick
  post(13, MSG_KIND_QUIET, MSG_SET);
  post(17, MSG_KIND_QUIET, MSG_SET);
  // Cleared here so that the four ticks below account for all the writes.
  discreteWrites.clear();
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    sched.advance(250);
    shown.push_back(annunc()->visible ? 1 : 0);
  }
  // Either phase is accepted, because the test does not fix whether the first tick lands on the
  // lit or the dark half.
  EXPECT_TRUE(shown == (std::vector<int>{1, 0, 1, 0}) || shown == (std::vector<int>{0, 1, 0, 1}));
  // The device is written at every tick, whereas the other process is told only when the state
  // changes.
  ASSERT_EQ(discreteWrites.size(), 4u);
  // The third byte carries the annunciator state, 2 for blinking.
  EXPECT_EQ(discreteWrites.back(), (std::vector<uint8_t>{6, 0, 2, 0}));
  auto g = take(kQueueGamaef);
  ASSERT_EQ(g.size(), 1u);  // one change, one report
  EXPECT_EQ(g[0].number, MSG_SIG_ANNUNCIATOR);
  EXPECT_EQ(g[0].bytes[10], 2);

  // On the approach legs a blinking annunciator stays steady unless a pop-up waits.
  signal(MSG_SIG_NAV_PHASE, {0, 1});
  sched.advance(500);
  EXPECT_TRUE(annunc()->visible);
  EXPECT_EQ(discreteWrites.back(), (std::vector<uint8_t>{6, 0, 1, 0}));
  EXPECT_TRUE(take(kQueueGamaef).empty());  // the state itself did not change

  post(13, MSG_KIND_QUIET, MSG_CLEAR);
  post(17, MSG_KIND_QUIET, MSG_CLEAR);
  // The clears leave the annunciator lit until this tick puts it out and reports the new state.
  sched.advance(250);
  EXPECT_FALSE(annunc()->visible);
  g = take(kQueueGamaef);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].bytes[10], 0);
}

// ------------------------------------------------------------------ robustness of MsgPost

TEST_F(MsgProcess, PostsForSlotsOutsideTheTableAreDropped) {
  ready();
  const int traces = rt::dbgTraceCount();
  // The post holds the slot in one byte, so 300 must be refused before it is narrowed: 300 - 256 =
  // 44 would fall on a valid slot. The loop below finds that slot empty like the others.
  for (int s : {67, 100, 255, 300, -1}) post(s, MSG_KIND_POPUP, MSG_SET, "X");
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  EXPECT_EQ(data().newCount + data().oldCount, 0);
  for (int s = 0; s < kMsgSlotCount; ++s) EXPECT_EQ(slot(s).state, MSG_SLOT_EMPTY) << s;
  // Every refused post must leave a trace, at least five for the five numbers.
  EXPECT_GE(rt::dbgTraceCount(), traces + 5);
  // A MsgPost cut short, an action that is none, a pop-up request for a slot that is none.
  sched.runExclusive([&] {
    // Ends right after the action byte at offset 12, with no room for the texts. Slot and action
    // are valid, so the length alone has to get it refused.
    uint8_t* shortPost = rt::g2s_alloc(13);
    shortPost[10] = 5;
    shortPost[12] = MSG_SET;
    rt::g2s_output(MSG_SIG_POST, kPoster, rt::kMsgProcess, shortPost);
    uint8_t* request = rt::g2s_alloc(11);
    // The request names a slot beyond the table, and must neither open a window nor read past the
    // slots.
    request[10] = 90;
    rt::g2s_output(MSG_SIG_POPUP_REQUEST, rt::kMsgProcess, rt::kMsgProcess, request);
  });
  sched.runUntilIdle();
  // 7 is not an action, so the slot stays as it was.
  post(5, MSG_KIND_QUIET, 7);
  EXPECT_EQ(slot(5).state, MSG_SLOT_EMPTY);
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  // An unknown kind is stored all the same (traced).
  post(6, 9, MSG_SET);
  EXPECT_EQ(slot(6).state, MSG_SLOT_SET);
}

TEST_F(MsgProcess, PostedTextsAreKeptToFortyOneCharacters) {
  ready();
  const std::string t41(41, 'w');
  sched.runExclusive([&] {
    // The block is built by hand because MsgPostSend takes C strings and could not be relied on to
    // leave out the NUL.
    uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
    s[10] = 35;
    s[11] = MSG_KIND_QUIET;
    s[12] = MSG_SET;
    // Fills the text field completely, offsets 13 to 54. The stored copy keeps 41 characters and
    // ends with a NUL of its own.
    std::memset(s + 13, 'w', 42);  // no NUL in text 1
    rt::g2s_output(MSG_SIG_POST, kPoster, rt::kMsgProcess, s);
  });
  sched.runUntilIdle();
  EXPECT_EQ(std::string(slot(35).text1), t41);
  key(ui::KEY_MSG);
  // An overlong text must also get through drawing: the page counts the message as seen.
  EXPECT_EQ(slot(35).viewed, 1u);
  picture("long_text");
}

// ------------------------------------------------------------------ the page

TEST_F(MsgProcess, EmptyPageSaysNoNewMessagesAndOldKeySwitchesTheView) {
  ready();
  key(ui::KEY_MSG);
  EXPECT_EQ(state(), MSG_ST_PAGE);
  EXPECT_TRUE(page()->visible);
  EXPECT_TRUE(shows(page(), 90, 5, "No New Messages"));
  EXPECT_TRUE(shows(page(), 90, 153, "CLR to exit"));
  auto soft = only(take(kQueueKey), ui::SIG_SOFT_KEY_REQUEST);
  // One request for each of the four soft keys. Byte 10 is the key's position from 1, byte 11 the
  // key code it sends, byte 12 its look and the label starts at 13.
  ASSERT_EQ(soft.size(), 4u);
  EXPECT_EQ(soft[0].bytes[10], 1);
  EXPECT_EQ(soft[0].bytes[11], ui::KEY_MSG_NEW);
  EXPECT_EQ(soft[0].bytes[12], 1);  // the current view is highlighted
  EXPECT_EQ(soft[0].str(13), "NEW");
  EXPECT_EQ(soft[1].bytes[11], ui::KEY_OLD_SELECT);
  EXPECT_EQ(soft[1].bytes[12], 0);
  EXPECT_EQ(soft[1].str(13), "OLD");
  EXPECT_EQ(soft[3].bytes[10], 4);
  // The last position has no function here; it is still requested, so that a label left by another
  // page does not remain.
  EXPECT_EQ(soft[3].bytes[11], ui::KEY_NONE);
  EXPECT_EQ(soft[3].bytes[12], 3);
  EXPECT_EQ(soft[3].sender >> 16, kMsgProcType);
  picture("empty");

  key(ui::KEY_OLD_SELECT);
  EXPECT_TRUE(shows(page(), 90, 5, "No Old Messages"));
  soft = only(take(kQueueKey), ui::SIG_SOFT_KEY_REQUEST);
  ASSERT_EQ(soft.size(), 4u);
  EXPECT_EQ(soft[0].bytes[12], 0);
  EXPECT_EQ(soft[1].bytes[12], 1);
  key(ui::KEY_LARGE_CW);  // the large knob toggles back
  EXPECT_TRUE(shows(page(), 90, 5, "No New Messages"));
}

TEST_F(MsgProcess, ShowingAMessageMakesItOldAndATransientOneGoes) {
  ready();
  post(12, MSG_KIND_QUIET, MSG_SET, "Alpha", "Bravo");
  post(24, MSG_KIND_QUIET, MSG_SET_UNTIL_SEEN);
  EXPECT_EQ(data().newCount, 2);
  key(ui::KEY_MSG);
  // Both messages are new, and the one that arrived first opens the page.
  EXPECT_EQ(data().current, 12);
  EXPECT_TRUE(shows(page(), 90, 15, "WARNING"));
  // The row between the heading and the title stays empty for this message.
  EXPECT_TRUE(blank(page(), 35, 50));
  EXPECT_TRUE(shows(page(), 90, 55, "GPS Fault"));
  EXPECT_TRUE(shows(page(), 90, 75, "Alpha"));
  EXPECT_TRUE(shows(page(), 90, 95, "Bravo"));
  EXPECT_TRUE(shows(page(), 157, 140, "\x82"));  // more to come
  EXPECT_EQ(slot(12).viewed, 1u);
  picture("warning");
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(data().current, 24);
  EXPECT_TRUE(shows(page(), 90, 55, "Timer 1"));
  // Seen, not yet empty: the message is still on the page but has left both counts, so the one old
  // message is slot 12.
  EXPECT_EQ(slot(24).state, MSG_SLOT_SEEN);  // gone once shown
  EXPECT_EQ(data().newCount, 0);
  EXPECT_EQ(data().oldCount, 1);
  // Set again while it is on the page: drawn again at once, and seen again.
  post(24, MSG_KIND_QUIET, MSG_SET_UNTIL_SEEN);
  // The set makes the slot current again, and drawing it at once marks it seen before post()
  // returns.
  EXPECT_EQ(slot(24).state, MSG_SLOT_SEEN);
  // Set again with the page hidden: a new arrival.
  key(ui::KEY_CLR);
  post(24, MSG_KIND_QUIET, MSG_SET_UNTIL_SEEN);
  EXPECT_EQ(slot(24).state, MSG_SLOT_SET_UNTIL_SEEN);
  EXPECT_EQ(data().newCount, 1);
  // Arrival numbers start at 0 and a repeated set of a seen message takes a new one: slot 12 had
  // 0, and slot 24 took 1, then 2 on the page, and now 3.
  EXPECT_EQ(slot(24).arrival, 3);
}

// Kind-0 messages first in arrival order, then the others in arrival order; the page stays at
// either end.
TEST_F(MsgProcess, PagingOrderPutsPopUpMessagesFirst) {
  ready();
  post(13, MSG_KIND_QUIET, MSG_SET);  // arrival 0
  post(30, MSG_KIND_POPUP, MSG_SET);  // 1
  // Acknowledging makes the pop-up message old, so it is not among the new ones when the page
  // opens.
  key(ui::KEY_CLR);
  post(17, MSG_KIND_QUIET, MSG_SET);  // 2
  post(31, MSG_KIND_POPUP, MSG_SET);  // 3
  key(ui::KEY_CLR);
  key(ui::KEY_MSG);  // the two quiet ones are new
  EXPECT_EQ(data().current, 13);
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(data().current, 17);
  // Paging through the new view has made 13 and 17 old as well, so the old view now holds all
  // four.
  key(ui::KEY_OLD_SELECT);
  EXPECT_EQ(data().current, 30);
  EXPECT_FALSE(shows(page(), 5, 140, "\x83"));
  std::vector<int> order{data().current};
  for (int i = 0; i < 4; ++i) {
    // Alternates the two knob codes to show that both move by a single message.
    key(i % 2 ? ui::KEY_SMALL_CW5 : ui::KEY_SMALL_CW);
    order.push_back(data().current);
  }
  // Arrival order alone would give 13, 30, 17, 31. The two pop-up messages go first, and the last
  // step stays on 17 without wrapping round.
  EXPECT_EQ(order, (std::vector<int>{30, 31, 13, 17, 17}));
  EXPECT_TRUE(shows(page(), 5, 140, "\x83"));
  EXPECT_FALSE(shows(page(), 157, 140, "\x82"));
  // Started empty this time, so it lists only where the steps lead: from 17 back to 30, where the
  // last one stays.
  order = {};
  for (int i = 0; i < 4; ++i) {
    key(i % 2 ? ui::KEY_SMALL_CCW5 : ui::KEY_SMALL_CCW);
    order.push_back(data().current);
  }
  EXPECT_EQ(order, (std::vector<int>{13, 31, 30, 30}));
}

TEST_F(MsgProcess, KeysSentWhileThePageSettlesAreHandledInOrder) {
  ready();
  post(13, MSG_KIND_QUIET, MSG_SET);
  post(17, MSG_KIND_QUIET, MSG_SET);
  post(18, MSG_KIND_QUIET, MSG_SET);
  keys({ui::KEY_MSG, ui::KEY_SMALL_CW, ui::KEY_SMALL_CW, ui::KEY_CLR});
  // The second knob step reached the third message before CLR was handled, and hiding the page
  // keeps the current message.
  EXPECT_EQ(data().current, 18);
  EXPECT_EQ(state(), MSG_ST_HIDDEN);
  // Each message counts as viewed even though the following key was already waiting when it came
  // up.
  for (int s : {13, 17, 18}) EXPECT_EQ(slot(s).viewed, 1u) << s;
  const auto ui = take(kQueueUiMain);
  ASSERT_EQ(ui.size(), 1u);
  EXPECT_EQ(ui[0].number, UIM_PAGE_REQUEST);
  EXPECT_EQ(ui[0].bytes[10], 19);
}

TEST_F(MsgProcess, PageKeysLeaveTheirWay) {
  struct Case {
    uint8_t key;
    // The page asked of the main process. For the keys marked -1 the page just hides and asks for
    // nothing.
    int request;  // -1: none
  } cases[] = {
      {ui::KEY_CLR, 19}, {ui::KEY_DTO, 12}, {ui::KEY_INFO, -1}, {ui::KEY_MAP, -1}, {ui::KEY_FPL, -1}};
  ready();
  for (const auto& c : cases) {
    key(ui::KEY_MSG);
    ASSERT_EQ(state(), MSG_ST_PAGE);
    // Opening the page sends signals of its own; they are removed so that the check sees those of
    // the key under test.
    drainAll();
    key(c.key);
    EXPECT_EQ(state(), MSG_ST_HIDDEN) << int(c.key);
    EXPECT_FALSE(page()->visible) << int(c.key);
    const auto ui = only(take(kQueueUiMain), UIM_PAGE_REQUEST);
    if (c.request < 0) {
      EXPECT_TRUE(ui.empty()) << int(c.key);
    } else {
      ASSERT_EQ(ui.size(), 1u) << int(c.key);
      EXPECT_EQ(ui[0].bytes[10], c.request);
    }
  }
}

TEST_F(MsgProcess, RadioWindowHidesTheHintUntilMsgComesBack) {
  ready();
  key(ui::KEY_MSG);
  key(ui::KEY_COM);
  EXPECT_EQ(state(), MSG_ST_PAGE);
  EXPECT_TRUE(page()->visible);
  // The bottom row loses its hint while the radio window has the keys, but the rest of the page
  // stays as it was.
  EXPECT_TRUE(blank(page(), 153, 170));
  EXPECT_TRUE(shows(page(), 90, 5, "No New Messages"));
  key(ui::KEY_MSG);
  EXPECT_TRUE(shows(page(), 90, 153, "CLR to exit"));
  EXPECT_EQ(data().radioWindow, 0u);
}

TEST_F(MsgProcess, PostsWhileThePageIsShownRedrawIt) {
  ready();
  key(ui::KEY_MSG);
  EXPECT_TRUE(shows(page(), 90, 5, "No New Messages"));
  post(41, MSG_KIND_QUIET, MSG_SET);
  // The empty page is replaced at once, without a key.
  EXPECT_TRUE(shows(page(), 90, 15, "Excessive Heat,"));
  post(43, MSG_KIND_QUIET, MSG_SET);
  // The message on display is not replaced by a later one; just the marker for a following message
  // appears.
  EXPECT_TRUE(shows(page(), 157, 140, "\x82"));  // the new one is next
  // The shown message is cleared: the view is drawn again from its start.
  post(41, MSG_KIND_QUIET, MSG_CLEAR);
  // Clearing the displayed message must not leave it on the page, so the view restarts with the
  // remaining one.
  EXPECT_EQ(data().current, 43);
  EXPECT_TRUE(shows(page(), 90, 35, "Integrity Restored"));
  post(43, MSG_KIND_QUIET, MSG_CLEAR);
  EXPECT_TRUE(shows(page(), 90, 5, "No New Messages"));
  // Set again after it was on the page while cleared: new again.
  post(41, MSG_KIND_QUIET, MSG_SET);
  EXPECT_EQ(data().current, 41);
  key(ui::KEY_CLR);
  post(43, MSG_KIND_QUIET, MSG_SET);
  // Slot 43 had been viewed before it was cleared. The clear forgets that, so with the page hidden
  // the new set counts as unseen and the annunciator blinks.
  EXPECT_EQ(slot(43).viewed, 0u);
  EXPECT_EQ(data().annunciator, 2);
}

TEST_F(MsgProcess, PopUpOverThePageReturnsToTheShownMessage) {
  ready();
  post(13, MSG_KIND_QUIET, MSG_SET);
  key(ui::KEY_MSG);
  post(30, MSG_KIND_POPUP, MSG_SET);
  EXPECT_EQ(state(), MSG_ST_POPUP);
  // The page stays visible underneath, in contrast to a pop-up raised from the hidden state.
  EXPECT_TRUE(page()->visible);
  EXPECT_TRUE(popup()->visible);
  picture("popup");
  key(ui::KEY_CLR);
  EXPECT_EQ(state(), MSG_ST_PAGE);
  EXPECT_TRUE(page()->visible);
  EXPECT_FALSE(popup()->visible);
  // The acknowledged pop-up message does not take over the page; the one shown before is drawn
  // again.
  EXPECT_EQ(data().current, 13);
  EXPECT_TRUE(shows(page(), 90, 75, "Unit Needs Service"));
}

// ------------------------------------------------------------------ baro entry

struct BaroCase {
  uint8_t units;      // SysModeType pressure units: 0 inHg, 1 hPa
  const char* shown;  // 29.92 inHg
  uint8_t knob;
  const char* limit;  // where the knob stops
  float sent;         // inHg
};

class MsgBaro : public MsgProcess, public ::testing::WithParamInterface<BaroCase> {};

TEST_P(MsgBaro, EditsWithinLimitsAndSendsTheSetting) {
  const BaroCase& c = GetParam();
  MsgBaroAckHook = [] { ++baroAcks; };
  setSysMode(c.units, 0);
  // Published before the entry is opened, since the page takes its starting value from the shared
  // altitude record.
  setBaro(29.92f);
  ready();
  post(56, MSG_KIND_QUIET, MSG_SET);
  key(ui::KEY_MSG);
  // Slot 56 does not open as an ordinary message: the page goes into a state of its own with an
  // editable field.
  EXPECT_EQ(state(), MSG_ST_BARO);
  EXPECT_TRUE(shows(page(), 90, 15, "Enter Local Altimeter"));
  EXPECT_TRUE(shows(page(), 90, 75, "CRSR to Change"));
  EXPECT_TRUE(shows(page(), 15, 35, "Current:", 11, 0));
  EXPECT_TRUE(shows(page(), 110, 35, c.shown, 11, 0));
  // Editing starts with CRSR; until then the value is plain text and the prompts say so.
  key(ui::KEY_CRSR);
  EXPECT_TRUE(shows(page(), 90, 15, "Local Altimeter"));
  EXPECT_TRUE(shows(page(), 15, 35, "Change to:", 11, 0));
  EXPECT_TRUE(shows(page(), 90, 95, "ENTER to Accept"));
  picture(std::string("baro_") + (c.units ? "hpa" : "inhg"));
  // The limit must be reached within 70 turns, 307 hundredths of an inch away in one case and 99
  // hPa in the other, and the field must not go past it.
  for (int i = 0; i < 70; ++i) key(c.knob);
  // While it is edited the value is drawn in colour 7 in a box, unlike the plain colour 11 above.
  EXPECT_TRUE(shows(page(), 110, 35, c.limit, 7, gfx::TS_BOX));
  key(ui::KEY_ENTER);
  const auto sys = take(kQueueSys);
  ASSERT_EQ(sys.size(), 1u);
  EXPECT_EQ(sys[0].number, rt::SYS_SIG_BARO_MSG);
  // The setting is sent in inches of mercury whatever the display units: 914 hPa / 33.86388 is
  // about 26.99.
  EXPECT_FLOAT_EQ(sys[0].f32(10), c.sent);
  EXPECT_EQ(baroAcks, 1);
  // Accepting the value also clears the message, so the process falls back to the normal page,
  // which is then empty.
  EXPECT_EQ(slot(56).state, MSG_SLOT_EMPTY);
  EXPECT_EQ(state(), MSG_ST_PAGE);
  EXPECT_TRUE(shows(page(), 90, 5, "No New Messages"));
}

// The first case turns up to the upper limit in inches, the second down to the lower one in hPa.
INSTANTIATE_TEST_SUITE_P(MsgUnits, MsgBaro,
                         ::testing::Values(BaroCase{0, "29.92", ui::KEY_SMALL_CW5, "32.99", 32.99f},
                                           BaroCase{1, "1013", ui::KEY_SMALL_CCW5, "914", static_cast<float>(914 / 33.86388)}));

TEST_F(MsgProcess, BaroPageKnobPagesWhenNotEditing) {
  setBaro(30.01f);
  ready();
  post(56, MSG_KIND_QUIET, MSG_SET);
  post(13, MSG_KIND_QUIET, MSG_SET);
  key(ui::KEY_MSG);
  EXPECT_EQ(state(), MSG_ST_BARO);
  EXPECT_TRUE(shows(page(), 110, 35, "30.01", 11, 0));
  // Without CRSR first, the same knob that edits the value moves to the next message and leaves
  // the baro state.
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(data().current, 13);
  EXPECT_EQ(state(), MSG_ST_PAGE);
  // Kept in hundredths of an inch as an integer: 30.01 becomes 3001, and paging away has not
  // changed it.
  EXPECT_EQ(data().altimeter, 3001);
}

}  // namespace
