/*
 * Turns the bytes from the keyboard controller into key values for the UI main process and keeps
 * the soft-key bar. After the start signal the process waits for a control byte from the
 * controller, collects a message if one begins, and passes through a resync state into normal
 * running. There a key byte goes through service-key recording, open prompts, knob decoding and
 * then deliver(), which applies the soft keys and forwards the result. The bar follows from the
 * page, the mode and the five slots in the shared data block, so handlers change those first and
 * then call drawBar().
 */
#include "ui/p_key.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/watchdog.h"
#include "ui/keyboard.h"
#include "ui/p_msg.h"
#include "ui/p_startu.h"
#include "ui/p_ui_mai.h"
#include "ui/ui_modes.h"

namespace ui {

namespace {

constexpr const char* kSource = "pr\\p_key";

// The usual path is kCreated, kWaiting, perhaps kReceiving, kResync, kRunning. A controller
// message that begins while running leads through kReceiving and kResync again.
enum State : int { kResync = 1, kRunning = 2, kWaiting = 3, kReceiving = 4, kCreated = 5 };

// The list handed to the process frame, ended by 0. A timer signal added to this process belongs
// here too.
constexpr uint32_t kTimerSignals[] = {SIG_T_ACCEL,   SIG_T_CONTROLLER, SIG_T_SERVICE, SIG_T_POWER,
                                      SIG_T_POWER_DOWN, SIG_T_WATCHDOG,  0};

// Keyboard controller commands.
constexpr uint8_t kCmdPoll = 128;
constexpr uint8_t kCmdMode = 131;
constexpr uint8_t kCmdVersion = 136;
constexpr uint8_t kCmdDataLoader = 135;

// Stands for no prompt seen, so that the next notice counts as new even if it repeats the last id.
constexpr uint32_t kNoPrompt = 0xFFFFFFFF;

rt::SdlProcess proc;
// Cleared with memset, so its type must stay plain data without constructors that matter.
KeyProcData d;
// Kept outside the data block, so clearData() leaves the hooks in place; only KeyProcReset() drops
// them.
KeyProcHooks hooks;

// ------------------------------------------------------------------ the mode-selection pages
struct ModeKey {
  uint8_t key;  // 0: no key
  const char* label;
  int mode;
};
// Bar pages 2, 3 and 4 are rows 0, 1 and 2. The mode in an entry serves to highlight the current
// one, and an entry without a label draws nothing.
constexpr ModeKey kModePages[3][4] = {
    {{KEY_MSG, "MSG", 0}, {KEY_PROC, "PROC", 1}, {KEY_FPL, "FPL", 2}, {KEY_NAV, "NAV", 17}},
    {{KEY_PAN, "PAN", 3}, {KEY_CHK, "CHK", 8}, {KEY_USER, "USER", 5}, {KEY_SYS, "SYS", 6}},
    {{KEY_PTK, "PTK", 7}, {KEY_TMR, "TMR", 4}, {0, nullptr, -1}, {KEY_TFC, "TFC", 18}},
};

// Drawing of the bar.
constexpr int kLabelX[4] = {3, 58, 113, 168};
constexpr int kAnswerX[4] = {26, 81, 136, 191};
constexpr int kAnswerBoxX[4] = {16, 71, 126, 181};
constexpr uint32_t kLabelFlags = 0x10C9;      // thin frame, shaded, centred in the field
constexpr uint32_t kHighlightFlags = 0x10C5;  // thin frame, boxed, centred in the field

// ------------------------------------------------------------------ small helpers
void unexpected() { rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "Unexpected ANSWER."); }

void sendPlain(uint32_t signal, rt::ProcessId to) { rt::g2s_create_output(signal, proc.self, to); }

void sendByte(uint32_t signal, rt::ProcessId to, uint8_t value) {
  // Ten bytes of signal header and one of payload. Without a buffer the signal is dropped.
  uint8_t* s = rt::g2s_alloc(11);
  if (!s) return;
  s[10] = value;
  rt::g2s_output(signal, proc.self, to, s);
}

void sendKey(uint8_t key) { sendByte(UIM_KEY, rt::kUiMainProcess, key); }

// Posts a numbered marker to this process itself, under the name of the given sender. In kResync
// the marker that carries the latest number opens kRunning.
void sendResync(rt::ProcessId sender) {
  uint8_t* s = rt::g2s_alloc(14);
  if (!s) return;
  ++d.sequence;
  rt::wrU32(s, 10, d.sequence);
  rt::g2s_output(SIG_KEY_RESYNC, sender, proc.self, s);
}

void sendServiceText(const char* a, const char* b, const char* c) {
  uint8_t* s = rt::g2s_alloc(kServiceTextSize);
  if (!s) return;
  // Three fixed fields of 42 bytes each, at 10, 52 and 94; a longer text is cut and still
  // terminated.
  std::snprintf(reinterpret_cast<char*>(s + 10), kLabelSize, "%s", a);
  std::snprintf(reinterpret_cast<char*>(s + 52), kLabelSize, "%s", b);
  std::snprintf(reinterpret_cast<char*>(s + 94), kLabelSize, "%s", c);
  rt::g2s_output(STARTU_SIG_NOTICE, proc.self, rt::kStartupProcess, s);
}

void timerStart(uint32_t signal, uint32_t ms) { rt::sdlTimerStart(proc, signal, ms); }

void publishOperatingMode(uint32_t mode) {
  d.operatingMode = mode;
  // Works on the item that start() shares, so this must not be called before it has been shared.
  rt::UpdateCommonData(rt::CD_UI_MODE);
}

// Writes a one-byte value into an E2PROM element.
void writeByteElement(int element, uint8_t value) {
  // The whole element is written: the value in its first byte and zeros in the rest. An element
  // without a size is left alone.
  const int size = rt::E2PromSize(element);
  if (size <= 0) return;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(size), 0);
  buffer[0] = value;
  rt::E2PromWrite(buffer.data(), element);
}

// Copies at most 41 characters of `src` (which holds at most `room` bytes) and a NUL.
void copyLabel(char* dst, const uint8_t* src, std::size_t room) {
  std::size_t n = 0;
  // The room limit protects against a source that has no terminator within its field.
  while (n < kLabelSize - 1 && n < room && src[n]) {
    dst[n] = static_cast<char>(src[n]);
    ++n;
  }
  // Clears the whole tail and not just one byte, so nothing of a longer earlier label remains.
  std::memset(dst + n, 0, kLabelSize - n);
}

void resetOwnSlots() {
  // Slot 0 is left out because it holds the prompt text. A highlight of 3 means not drawn, since
  // drawBar() skips values above 1.
  for (int i = 1; i <= 4; ++i) {
    d.slots[i].keyCode = KEY_NONE;
    d.slots[i].highlight = 3;
    std::memset(d.slots[i].label, 0, kLabelSize);
  }
}

void cancelPrompts() {
  d.simPromptPending = 0;
  d.loaderPromptPending = 0;
}

void clearAnnouncement() {
  if (hooks.clearAnnouncement) hooks.clearAnnouncement();
}

// ------------------------------------------------------------------ the soft-key bar
void drawLabel(gfx::DrawContext* ctx, int index, const char* text, bool highlighted, uint8_t colour) {
  gfx::TextStyle st;
  st.font = 8;
  st.colour = colour;
  st.flags = highlighted ? kHighlightFlags : kLabelFlags;
  st.fieldWidth = 48;
  st.fieldHeight = 20;
  gfx::DrawString(ctx, kLabelX[index], 2, text, &st);
}

void drawBar() {
  gfx::DrawContext* ctx = gfx::CtxGet(gfx::CTX_FUNC);
  if (!ctx || !ctx->draw) return;
  gfx::CtxClear(ctx, 3);
  // Answer mode takes the whole bar, whatever page is set.
  if (d.answerMode) {
    static const char* const kDigits[4] = {"0", "1", "2", "3"};
    for (int i = 0; i < 4; ++i) {
      gfx::TextStyle st;
      st.font = 2;
      st.colour = 11;
      st.flags = gfx::TS_CENTRE_X;
      gfx::DrawString(ctx, kAnswerX[i], 3, kDigits[i], &st);
    }
    const gfx::DrawStyle line{0, 2, 11, 0};
    gfx::DrawLine(ctx, 5, 0, 5, 21, line);
    gfx::DrawLine(ctx, 7, 0, 199, 0, line);
    const gfx::DrawStyle box{0, 1, 11, 0};
    for (int x : kAnswerBoxX) gfx::CtxFillRect(ctx, x, 3, 18, 17, box);
  } else {
    switch (d.page) {
      case 0: {
        gfx::TextStyle st;
        st.font = 8;
        st.colour = 7;
        st.flags = kLabelFlags;
        st.fieldWidth = 213;
        st.fieldHeight = 20;
        gfx::DrawString(ctx, 3, 2, d.slots[0].label, &st);
        // The message process is told once per prompt, the first time the text is really drawn;
        // onPrompt() sets the mark back for a new id.
        if (!d.msgNotified) {
          d.msgNotified = 1;
          sendPlain(MSG_SIG_NOTICE_VIEWED, rt::kMsgProcess);
        }
        break;
      }
      case 1:
        for (int i = 0; i < 4; ++i) {
          const SoftKeySlot& s = d.slots[i + 1];
          // 0 draws the label plain, 1 highlights it, and larger values hide it.
          if (s.highlight > 1) continue;
          drawLabel(ctx, i, s.label, s.highlight == 1, 11);
        }
        break;
      case 2:
      case 3:
      case 4:
        for (int i = 0; i < 4; ++i) {
          const ModeKey& k = kModePages[d.page - 2][i];
          if (!k.label) continue;
          // The key of the current mode is highlighted.
          drawLabel(ctx, i, k.label, k.mode == d.mode, 39);
        }
        break;
      default:
        unexpected();
        break;
    }
  }
  gfx::CtxSwap(ctx);
}

// Page on prompt dismissal.
void rulePage() {
  // Someone paging through the mode keys, pages 2 to 4, is not moved by a prompt going away.
  if (d.page != 0 && d.page != 1) return;
  if (!d.hasOwnKeys)
    d.page = 2;
  else if (d.simEntered && (d.mode == 15 || d.mode == 17))
    d.page = 2;
  else
    d.page = 1;
}

// True when one of slots 1 to 4 holds a key of the page: a key value, or a label that is drawn.
bool pageKeysSet() {
  for (int i = 1; i <= 4; ++i) {
    const SoftKeySlot& s = d.slots[i];
    // A label that is drawn counts even without a key value, so a page that only shows text also
    // keeps its row.
    if (s.keyCode != KEY_NONE || ((s.highlight == 0 || s.highlight == 1) && s.label[0])) return true;
  }
  return false;
}

// A mode without soft keys of its own still shows its page's keys while the page has put some in
// the bar (the page's own row comes up, and FN pages through it as through any mode's own keys);
// once the page has taken them all away the mode-selection keys come back.
void followPageKeys() {
  const bool keys = pageKeysSet();
  if (keys && !d.hasOwnKeys) {
    d.hasOwnKeys = 1;
    // Marks the row as lent to the mode. Only a lent row is taken back when the slots empty; a
    // mode with keys of its own keeps its row even when it is blank.
    d.pageKeysShown = 1;
    // The prompt on page 0 is not pushed aside by new keys.
    if (d.page >= 2) d.page = 1;
  } else if (!keys && d.pageKeysShown) {
    d.hasOwnKeys = 0;
    d.pageKeysShown = 0;
    if (d.page == 1) d.page = 2;
  }
}

// Soft keys for the current mode.
void softKeysForMode() {
  const int m = d.mode;
  switch (m) {
    case 0: case 1: case 2: case 3: case 6: case 8: case 9: case 10: case 11: case 12: case 13:
    case 14: case 16:
      d.hasOwnKeys = 1;
      d.page = 1;
      break;
    case 4: case 5: case 7: case 15: case 17: case 18:
      d.hasOwnKeys = 0;
      d.page = 2;
      break;
    default:
      // An unknown mode leaves the page and the slots as they were.
      unexpected();
      return;
  }
  d.modeAllowsPrompt = (m == 9 || m == 10 || m == 11 || m == 15 || m == 17) ? 1 : 0;
  // Modes 15 and 17 gain their own row here, but the page stays at 2, so FN has to be used to
  // reach it.
  if ((m == 15 || m == 17) && d.simEntered) d.hasOwnKeys = 1;
  // An allowed prompt that has not been drawn yet comes to the front on the mode change; one
  // already seen does not.
  if (d.modeAllowsPrompt && d.promptShown && !d.msgNotified) d.page = 0;
  // A repeated signal for the same mode keeps the slots, so keys already set by its page are not
  // lost.
  if (m != d.previousMode) resetOwnSlots();
  d.previousMode = static_cast<uint8_t>(m);
  d.pageKeysShown = 0;
  // Comes after the slots may have been cleared. For a repeated mode 4 with keys still set, it
  // turns page 2 back into page 1.
  followPageKeys();
}

// F1..F4 and FN: the key value that goes on.
uint8_t softKeyTranslate(uint8_t key) {
  if (d.answerMode) {
    // In answer mode FN leaves that mode and is passed on as a key. The four soft keys become the
    // answer keys, which must have consecutive values for this sum to hold.
    if (key == KEY_FN) {
      d.answerMode = 0;
      d.page = 1;
      return key;
    }
    return static_cast<uint8_t>(KEY_ANSWER1 + (key - KEY_SOFT1));
  }
  // Returned unchanged; deliver() then holds the key back because the keys are disabled.
  if (!d.keysEnabled) return key;
  if (key != KEY_FN) {
    const int index = key - KEY_SOFT1;
    switch (d.page) {
      case 0:
        // Clearing the forwarding mark swallows this one key; deliver() sets it again at its end.
        d.forwarding = 0;
        return key;
      case 1: {
        // Slot 0 is the prompt, so the first soft key, index 0, reads slot 1.
        const uint8_t v = d.slots[index + 1].keyCode;
        if (v == KEY_NONE) d.forwarding = 0;
        return v;
      }
      case 2:
      case 3:
      case 4: {
        const ModeKey& k = kModePages[d.page - 2][index];
        if (!k.label) {
          d.forwarding = 0;
          return key;
        }
        return k.key;
      }
      default:
        unexpected();
        return key;
    }
  }
  // FN does not page until the startup signal has enabled it.
  if (!d.fnEnabled) return key;
  switch (d.page) {
    // The last page wraps to the prompt if one is shown and allowed, else to the mode's own row,
    // else to page 2. Without own keys or a prompt the cycle is 2, 3, 4, 2.
    case 4:
      if (d.modeAllowsPrompt && d.promptShown)
        d.page = 0;
      else
        d.page = d.hasOwnKeys ? 1 : 2;
      break;
    case 0:
      d.page = d.hasOwnKeys ? 1 : 2;
      break;
    case 1:
    case 2:
    case 3:
      ++d.page;
      break;
    default:
      unexpected();
      return key;
  }
  // FN has done its work by changing the page and does not go on to the UI main process.
  d.forwarding = 0;
  return key;
}

// Keys that still go through while the keys are disabled.
bool alwaysForwarded(uint8_t key) {
  return key == KEY_PUSH || key == KEY_LIGHT_DOWN || key == KEY_LIGHT_UP || key == KEY_LIGHT_UP5 ||
         key == KEY_CLR || key == KEY_ENTER;
}

// Steps 4 to 6 of key handling: soft keys, prompt dismissal, forwarding.
void deliver(uint8_t key) {
  if (key == KEY_FN || (key >= KEY_SOFT1 && key <= KEY_SOFT4)) {
    key = softKeyTranslate(key);
    // Redrawn at once, because the translation may have changed the page or ended answer mode.
    drawBar();
  }
  // On the prompt page CLR dismisses the prompt and is not forwarded as a key.
  if (d.promptShown && d.page == 0 && key == KEY_CLR && d.keysEnabled) {
    sendPlain(UIM_PROMPT_CLR, rt::kUiMainProcess);
    d.promptShown = 0;
    // Needs the page still at 0, as it leaves pages 2 to 4 alone.
    rulePage();
    drawBar();
  } else if (d.forwarding && (d.keysEnabled || alwaysForwarded(key))) {
    sendKey(key);
  }
  // The mark holds for one key only, so each call must reach this line.
  d.forwarding = 1;
}

// ------------------------------------------------------------------ knob
// Sends one step of what a knob counter holds (a fast step while it holds five or more) and
// takes it off the counter. `down` is the knob's single step down; up, fast down and fast up
// follow it.
void sendStep(int8_t& counter, uint8_t down) {
  // The counter must not be 0 on entry, since that would fall into the last branch. A counter of 7
  // sends one fast up and, on two further calls, two single ups.
  if (counter <= -5) {
    sendKey(static_cast<uint8_t>(down + 2));
    counter = static_cast<int8_t>(counter + 5);
  } else if (counter < 0) {
    sendKey(down);
    counter = static_cast<int8_t>(counter + 1);
  } else if (counter >= 5) {
    sendKey(static_cast<uint8_t>(down + 3));
    counter = static_cast<int8_t>(counter - 5);
  } else {
    sendKey(static_cast<uint8_t>(down + 1));
    counter = static_cast<int8_t>(counter - 1);
  }
}

// Sends a fast step when the counter has gathered one during the window.
void fastStep(int8_t& counter, uint8_t down) {
  // Less than a fast step stays in the counter until the window ends.
  if (counter > -5 && counter < 5) return;
  sendStep(counter, down);
  timerStart(SIG_T_ACCEL, 100);
}

// Knob decoding: true with the key value that goes on, false when the key is swallowed.
bool knobDecode(uint8_t key, uint8_t* out) {
  if (!d.prefixPending) {
    // A knob step arrives as two bytes. The prefix is only remembered here, and the next byte is
    // then looked up as a knob code.
    if (key == KEY_PREFIX) {
      d.prefixPending = 1;
      return false;
    }
    d.knobCode = 0;
    *out = key;
    return true;
  }
  // Cleared before the lookup, so an unknown code does not turn the following plain key into a
  // knob code.
  d.prefixPending = 0;
  uint8_t value = 0;
  KnobCodeMap(key, &value);
  if (value == 0) return false;
  d.knobCode = 1;
  // A push is no step, so it goes out at once and leaves the counters alone.
  if (value == KEY_PUSH) {
    *out = value;
    return true;
  }
  // The first step goes out without delay and opens a 100 ms window; steps within it are counted
  // instead of sent.
  if (!d.accelerating) {
    d.largeSteps = 0;
    d.smallSteps = 0;
    d.accelerating = 1;
    timerStart(SIG_T_ACCEL, 100);
    *out = value;
    return true;
  }
  // Steps down, up, fast down, fast up of the large knob, then of the small one.
  constexpr int8_t kSteps[4] = {-1, 1, -5, 5};
  // Relies on the eight knob key values being consecutive, large knob first. Index 7, the small
  // knob's fast up, adds 5 to the small counter.
  const int index = value - KEY_LARGE_CCW;
  int8_t& counter = index < 4 ? d.largeSteps : d.smallSteps;
  counter = static_cast<int8_t>(counter + kSteps[index % 4]);
  // Three single ups followed by a fast up make 8: one fast step is sent here and 3 stay for the
  // end of the window.
  fastStep(d.largeSteps, KEY_LARGE_CCW);
  fastStep(d.smallSteps, KEY_SMALL_CCW);
  return false;
}

// Timer 122: the window ends; what the counters hold goes out as single and fast steps.
void accelerationWindowEnd() {
  // A window without steps ends the gathering, so the next step is again sent at once. One with
  // steps opens another window.
  if (d.largeSteps == 0 && d.smallSteps == 0) {
    d.accelerating = 0;
    return;
  }
  timerStart(SIG_T_ACCEL, 100);
  while (d.largeSteps != 0) sendStep(d.largeSteps, KEY_LARGE_CCW);
  while (d.smallSteps != 0) sendStep(d.smallSteps, KEY_SMALL_CCW);
}

// ------------------------------------------------------------------ service sequences
void serviceSequence() {
  // Only the first three recorded bytes are compared, so a sequence that ends in a knob step is
  // known by its prefix byte. No match does nothing.
  int which = -1;
  for (int i = 0; i < 3; ++i)
    if (std::memcmp(d.service, kServiceSequences[i], 3) == 0) which = i;
  switch (which) {
    case 0:
      sendServiceText("Entering", "Ground Maintenance Mode", "");
      clearAnnouncement();
      cancelPrompts();
      // Both elements are written before the timer starts; when it expires after 2 seconds, the
      // power control is called.
      writeByteElement(rt::BOOT_MODE, 1);
      writeByteElement(rt::NON_AIRBORNE_BOOT_MODE, 0);
      timerStart(SIG_T_POWER, 2000);
      break;
    case 1:
      publishOperatingMode(1);
      sendPlain(rt::NVS_V42_REQUEST, rt::kVorProcess);
      break;
    case 2:
      clearAnnouncement();
      cancelPrompts();
      sendServiceText("Entering Simulator Mode", "ENTER to continue", "CLR to cancel");
      // From now on handleKey() keeps keys to itself until ENTER or CLR.
      d.simPromptPending = 1;
      break;
    default:
      break;
  }
}

void recordServiceKey(uint8_t key) {
  // Four entries end the recording for good; the startup signal sets the count to 4 for the same
  // effect.
  if (d.serviceCount >= 4 || key == KEY_CTRL_START || key == KEY_IGNORE_250 || key == KEY_IGNORE_254) return;
  d.service[d.serviceCount++] = key;
  // The 5 seconds run from the first key. When they end, later keys are still recorded but no
  // longer start a sequence.
  if (d.serviceCount == 1) timerStart(SIG_T_SERVICE, 5000);
  // A knob code as the third byte waits for its second byte; each recording is compared once.
  const bool complete = (d.serviceCount == 3 && d.service[2] != KEY_PREFIX) ||
                        (d.serviceCount == 4 && d.service[2] == KEY_PREFIX);
  if (complete && d.serviceEnabled) serviceSequence();
}

// ------------------------------------------------------------------ key handling
void handleKey(uint8_t key) {
  // Recording comes first, so it sees the raw byte, including those that the checks below drop.
  recordServiceKey(key);
  if (key == KEY_IGNORE_250 || key == KEY_IGNORE_254) return;
  // Bytes of 128 and above pass only as the prefix itself or as the second byte of a knob step.
  if (!(key < 128 || key == KEY_PREFIX || d.prefixPending)) return;
  // Opens a controller message in the middle of the key stream, unless the byte is the second half
  // of a knob step.
  if (key == KEY_CTRL_START && !d.prefixPending) {
    d.messageCount = 0;
    std::memset(d.message, 0, sizeof d.message);
    proc.state = kReceiving;
    return;
  }
  rt::dbgTrace(3, "UIMODE", kSource, __LINE__, "Key %02X", key);
  // While this prompt is open only ENTER and CLR count; other keys are swallowed and not
  // forwarded.
  if (d.simPromptPending) {
    if (key == KEY_ENTER) {
      publishOperatingMode(2);
      d.simEntered = 1;
      d.simPromptPending = 0;
      sendPlain(STARTU_SIG_POWER_DOWN_END, rt::kStartupProcess);
    } else if (key == KEY_CLR) {
      d.simPromptPending = 0;
      sendPlain(STARTU_SIG_POWER_DOWN_END, rt::kStartupProcess);
    }
    return;
  }
  if (d.loaderPromptPending) {
    if (key == KEY_ENTER) {
      d.loaderPromptPending = 0;
      // A hook replaces the command to the controller; the boot mode and the timer that follow are
      // the same either way.
      if (hooks.announceDataLoader)
        hooks.announceDataLoader();
      else
        kbdCommand(kCmdDataLoader, 0, 0);
      writeByteElement(rt::BOOT_MODE, 3);
      timerStart(SIG_T_POWER, 2000);
    } else if (key == KEY_CLR) {
      d.loaderPromptPending = 0;
      clearAnnouncement();
      sendPlain(STARTU_SIG_POWER_DOWN_END, rt::kStartupProcess);
    }
    return;
  }
  uint8_t value = 0;
  if (!knobDecode(key, &value)) return;
  deliver(value);
}

// ------------------------------------------------------------------ controller messages
void actOnMessage(const ControllerMessage& m) {
  switch (m.action) {
    case ControllerMessage::kPowerDown:
      sendByte(STARTU_SIG_POWER_DOWN, rt::kStartupProcess, m.byte1);
      rt::hwPowerState(1);
      // Saves pending E2PROM writes before the power goes. If it is still there after 2 seconds,
      // the timer reports the end of the power-down.
      rt::E2PromFlush();
      timerStart(SIG_T_POWER_DOWN, 2000);
      break;
    case ControllerMessage::kPowerRestored:
      sendPlain(STARTU_SIG_POWER_DOWN_END, rt::kStartupProcess);
      rt::hwPowerState(0);
      break;
    case ControllerMessage::kComponentVersion:
      rt::setComponentVersionNum(m.type, m.value);
      // Type 6 starts a short timer that, in the running state, polls the controller and asks for
      // the keyboard version if it is still unknown.
      if (m.type == 6) timerStart(SIG_T_CONTROLLER, 50);
      break;
    case ControllerMessage::kKeyboardVersion: {
      char text[16];
      // The minor part has two digits, so 3 and 7 read 3.07.
      std::snprintf(text, sizeof text, "%d.%02d", m.byte1, m.byte2);
      rt::setComponentVersion(1, text);
      rt::setComponentVersionNum(7, m.value);
      // Stops the version query that the controller timer would otherwise repeat.
      d.keyboardVersionKnown = 1;
      break;
    }
    case ControllerMessage::kTimerNotice:
      sendByte(rt::TMS_POWER_DOWN, rt::kTimersProcess, 0);
      rt::E2PromFlush();
      break;
    case ControllerMessage::kByteVersion:
      rt::setComponentVersionNum(m.type, m.value);
      break;
    case ControllerMessage::kNone:
      break;
  }
}

void parseMessage() {
  uint8_t digits[sizeof d.message];
  // A code that is not a digit becomes 0 and keeps its place, so the digits after it do not shift.
  for (int i = 0; i < d.messageCount; ++i) CodeToValue(d.message[i], &digits[i]);
  const ControllerMessage m = DecodeControllerMessage(digits, d.messageCount);
  // Only an unsupported type leaves the expected length at 0; a message too short to have a type
  // reports 2.
  if (m.expected == 0) {
    rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "Unsupported messge type %d", m.type);
    return;
  }
  if (m.lengthMismatch)
    rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "MsgLen mismatch, msg %d, len %d, exp %d", m.type, m.count,
                 m.expected);
  // Also reached after a mismatch. A message that is too long is acted on by its leading digits,
  // while one that is too short carries no action.
  actOnMessage(m);
}

void collectMessageKey(uint8_t key) {
  // Control and prefix bytes take no place among the digits.
  if (key >= 128) return;
  // Digits beyond the buffer are traced and dropped; what has been collected so far stays.
  if (d.messageCount >= sizeof d.message) {
    rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "Message buffer overrun %d", d.messageCount + 1);
    return;
  }
  d.message[d.messageCount++] = key;
}

// ------------------------------------------------------------------ signals of the running state
bool sizeAtLeast(const uint8_t* s, uint32_t size) {
  // A signal that is too short is traced, and its handlers then report it as taken, so it is
  // consumed without being read.
  if (rt::g2s_size(s) >= size) return true;
  rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "Short signal %u (%u bytes)", rt::sigNumber(s), rt::g2s_size(s));
  return false;
}

void onPrompt(const uint8_t* s) {
  copyLabel(d.promptText, s + 10, kLabelSize);
  // The id follows the text: 10 bytes of header plus 42 of text give offset 52.
  const uint32_t id = rt::rdU32(s, 52);
  // The same id again only refreshes the text. It neither brings the page back nor reports the
  // notice as viewed a second time.
  const bool changed = id != d.lastPromptId;
  if (changed) {
    d.promptShown = 1;
    d.msgNotified = 0;
  }
  std::memcpy(d.slots[0].label, d.promptText, kLabelSize);
  if (d.modeAllowsPrompt && changed) d.page = 0;
  d.promptId = id;
  d.lastPromptId = id;
  drawBar();
}

void onSoftKeyRequest(const uint8_t* s) {
  // Only the process that owns the current mode may set keys, so a late request from the previous
  // page cannot change the new row.
  if (rt::processType(rt::sigSender(s)) != d.ownerType) return;  // not the owner of the mode
  const uint8_t slot = s[10];
  // Slot 0 belongs to the prompt, and a number above 4 would fall outside the array.
  if (slot < 1 || slot > 4) {
    rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "Soft key slot %u out of range", slot);
    return;
  }
  d.slots[slot].keyCode = s[11];
  d.slots[slot].highlight = s[12];
  copyLabel(d.slots[slot].label, s + 13, kLabelSize);
  followPageKeys();
  drawBar();
}

// Handles one signal of the running state (also signal 117 while resynchronising). False when
// the signal is not one the state takes.
bool running(uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  switch (n) {
    case SIG_STARTUP_DONE:
      if (!sizeAtLeast(s, 11)) return true;
      d.mode = static_cast<uint8_t>(KeyToUiMode(s[10]));
      // Startup is over, so this closes the recording of service keys.
      d.serviceCount = 4;
      d.fnEnabled = 1;
      softKeysForMode();
      drawBar();
      return true;
    case SIG_KEY_MESSAGE:
      if (!sizeAtLeast(s, 11)) return true;
      handleKey(s[10]);
      return true;
    case SIG_PROMPT_CLEARED:
      d.promptShown = 0;
      // Forgets the id, so the same prompt can be shown again as a new one.
      d.lastPromptId = kNoPrompt;
      rulePage();
      drawBar();
      return true;
    case SIG_MODE_CHANGE: {
      if (!sizeAtLeast(s, kModeChangeSize)) return true;
      const uint8_t mode = s[10];
      if (mode > kUiModeMax) {
        rt::dbgTrace(2, "UIMODE", kSource, __LINE__, "Mode %u out of range", mode);
        return true;
      }
      d.mode = mode;
      // Read together with the mode, because soft key requests are checked against this owner.
      d.ownerType = rt::rdU32(s, 11);
      softKeysForMode();
      drawBar();
      return true;
    }
    case SIG_ANSWER_MODE:
      if (!sizeAtLeast(s, 14)) return true;
      d.answerMode = rt::rdU32(s, 10);
      drawBar();
      return true;
    case SIG_SOFT_KEY_REQUEST:
      if (!sizeAtLeast(s, kSoftKeyRequestSize)) return true;
      onSoftKeyRequest(s);
      return true;
    case SIG_SOFT_KEY_SAVE:
      // Copies all slots, the prompt text in slot 0 included; a restore brings that back as well.
      std::memcpy(d.backup, d.slots, sizeof d.slots);
      return true;
    case SIG_SOFT_KEY_RESTORE:
      std::memcpy(d.slots, d.backup, sizeof d.slots);
      // The restored slots may hold keys where the present ones did not, or the reverse, so the
      // page is decided again.
      followPageKeys();
      drawBar();
      return true;
    case SIG_KEYS_ENABLE:
      if (!sizeAtLeast(s, 14)) return true;
      d.keysEnabled = rt::rdU32(s, 10);
      return true;
    case SIG_MSG_NOTICE_TEXT:
      if (!sizeAtLeast(s, kMsgNoticeTextSize)) return true;
      onPrompt(s);
      return true;
    case SIG_SIMULATOR:
    case SIG_DEMONSTRATION:
      publishOperatingMode(n == SIG_SIMULATOR ? 2 : 4);
      d.simEntered = 1;
      d.simPromptPending = 0;
      return true;
    case SIG_DATA_LOADER:
      if (!sizeAtLeast(s, 14)) return true;
      d.loaderPromptPending = rt::rdU32(s, 10);
      return true;
    case SIG_INJECTED_KEY: {
      if (!sizeAtLeast(s, 12)) return true;
      uint8_t key = s[10];
      // An injected knob step carries its code in the second byte. It goes straight to deliver(),
      // past the recording, the prompts and the acceleration window.
      if (key == KEY_PREFIX) {
        KnobCodeMap(s[11], &key);
        if (key == 0) return true;
      }
      deliver(key);
      return true;
    }
    case SIG_T_ACCEL:
      accelerationWindowEnd();
      return true;
    case SIG_T_CONTROLLER:
      kbdCommand(kCmdPoll, 0, 0);
      if (!d.keyboardVersionKnown) kbdCommand(kCmdVersion, 0, 0);
      return true;
    case SIG_T_SERVICE:
      d.serviceEnabled = 0;
      return true;
    case SIG_T_POWER:
      sioPowerControl();
      return true;
    case SIG_T_POWER_DOWN:
      sendPlain(rt::TMS_POWER_DOWN_END, rt::kTimersProcess);
      sendPlain(STARTU_SIG_POWER_DOWN_END, rt::kStartupProcess);
      return true;
    case SIG_T_WATCHDOG:
      timerStart(SIG_T_WATCHDOG, 1000);
      rt::TaskWdKick(d.watchdog);
      return true;
    default:
      return false;
  }
}

// Signals that wait while the controller is being talked to.
bool savedWhileWaiting(uint32_t n, bool receiving) {
  switch (n) {
    case SIG_STARTUP_DONE: case SIG_PROMPT_CLEARED: case SIG_MODE_CHANGE: case SIG_ANSWER_MODE:
    case SIG_SOFT_KEY_REQUEST: case SIG_SOFT_KEY_SAVE: case SIG_SOFT_KEY_RESTORE: case SIG_KEYS_ENABLE:
    case SIG_MSG_NOTICE_TEXT: case SIG_SIMULATOR: case SIG_DEMONSTRATION: case SIG_DATA_LOADER:
    case SIG_INJECTED_KEY: case SIG_T_ACCEL: case SIG_T_SERVICE: case SIG_T_POWER: case SIG_T_POWER_DOWN:
      return true;
    case SIG_T_CONTROLLER:
      // In kWaiting this timer is handled as the poll, so it is held back only while a message is
      // being received.
      return receiving;
    default:
      return false;
  }
}

// Keeps a signal for later (a saved timer expiry stays valid: the process frame sees to it).
rt::Outcome save(rt::SdlProcess&, const uint8_t*) { return rt::Outcome::Saved; }

// Other signals are saved until the marker comes back, so those held during the controller
// exchange are handled only once running resumes.
void enterResync(rt::ProcessId sender) {
  proc.state = kResync;
  sendResync(sender);
}

void start() {
  gfx::CtxShow(gfx::CtxGet(gfx::CTX_FUNC));
  d.prefixPending = 0;
  d.forwarding = 1;
  d.lastPromptId = kNoPrompt;
  d.mode = 16;
  d.ownerType = 1;
  softKeysForMode();
  drawBar();
  // Must precede the first publishOperatingMode(), which updates this item.
  rt::ShareCommonData(rt::CD_UI_MODE, &d.operatingMode, &d.operatingModeCopy, 4, 0);
  publishOperatingMode(0);
  // With no delay, the first poll goes out as soon as the process is in kWaiting.
  timerStart(SIG_T_CONTROLLER, 0);
  timerStart(SIG_T_WATCHDOG, 1000);
  d.watchdog = rt::TaskWdCreate("Key", 4000, 5000);
  publishOperatingMode(2);
  d.simEntered = 1;
  d.simPromptPending = 0;
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  switch (p.state) {
    case kCreated:
      if (n != SIG_KEY_START) return rt::Outcome::Discarded;
      start();
      p.state = kWaiting;
      return rt::Outcome::Consumed;

    case kWaiting:
      // Either control byte shows that the controller is there: a start byte leads on to its
      // message, an end byte straight to the resync.
      if (n == SIG_KEY_MESSAGE && rt::g2s_size(s) >= 11 && (s[10] == KEY_CTRL_START || s[10] == KEY_CTRL_END)) {
        kbdCommand(kCmdVersion, 0, 0);
        kbdCommand(kCmdMode, 8, 0);
        if (s[10] == KEY_CTRL_START) {
          d.messageCount = 0;
          std::memset(d.message, 0, sizeof d.message);
          p.state = kReceiving;
        } else {
          enterResync(rt::sigSender(s));
        }
        return rt::Outcome::Consumed;
      }
      if (n == SIG_T_CONTROLLER) {
        // Repeats the poll each second until a control byte ends this state.
        timerStart(SIG_T_CONTROLLER, 1000);
        kbdCommand(kCmdPoll, 0, 0);
        return rt::Outcome::Consumed;
      }
      if (savedWhileWaiting(n, false)) return save(p, s);
      return rt::Outcome::Discarded;

    case kReceiving:
      if (n == SIG_KEY_MESSAGE && rt::g2s_size(s) >= 11) {
        if (s[10] == KEY_CTRL_END) {
          parseMessage();
          enterResync(rt::sigSender(s));
        } else {
          collectMessageKey(s[10]);
        }
        return rt::Outcome::Consumed;
      }
      if (savedWhileWaiting(n, true)) return save(p, s);
      return rt::Outcome::Discarded;

    case kResync:
      if (n == SIG_KEY_RESYNC) {
        // A marker with an older number is ignored, so only the last one sent can end the state.
        if (rt::g2s_size(s) < 14 || rt::rdU32(s, 10) != d.sequence) return rt::Outcome::Discarded;
        p.state = kRunning;
        return rt::Outcome::Consumed;
      }
      if (n == SIG_MSG_NOTICE_TEXT) {
        // A notice is handled at once instead of being saved. The new marker sent after it makes
        // the earlier one out of date.
        running(s);
        sendResync(rt::sigSender(s));
        return rt::Outcome::Consumed;
      }
      return save(p, s);

    case kRunning:
      if (n == SIG_KEY_RESYNC || !running(s)) return rt::Outcome::Discarded;
      // Left out when the key just handled opened a controller message, because the state is then
      // kReceiving and its end byte sends the marker.
      if (p.state == kRunning) sendResync(rt::sigSender(s));
      return rt::Outcome::Consumed;

    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  // Wipes the block first; the fields below are those whose starting value is not 0.
  std::memset(&d, 0, sizeof d);
  d.keysEnabled = 1;
  d.serviceEnabled = 1;
  d.mode = 16;
  d.ownerType = 1;
  d.lastPromptId = kNoPrompt;
  resetOwnSlots();
  // Gives the backup the same empty slots, so a restore that comes before a save shows no keys.
  std::memcpy(d.backup, d.slots, sizeof d.slots);
  proc.state = kCreated;
}

}  // namespace

// ------------------------------------------------------------------ tables
void KnobCodeMap(uint8_t code, uint8_t* value) {
  // An unknown code gives 0, which the callers take as no key.
  switch (code) {
    case KNOB_PUSH: *value = KEY_PUSH; break;
    case KNOB_LARGE_CCW: *value = KEY_LARGE_CCW; break;
    case KNOB_LARGE_CW: *value = KEY_LARGE_CW; break;
    case KNOB_LARGE_CCW5: *value = KEY_LARGE_CCW5; break;
    case KNOB_LARGE_CW5: *value = KEY_LARGE_CW5; break;
    case KNOB_SMALL_CCW: *value = KEY_SMALL_CCW; break;
    case KNOB_SMALL_CW: *value = KEY_SMALL_CW; break;
    case KNOB_SMALL_CCW5: *value = KEY_SMALL_CCW5; break;
    case KNOB_SMALL_CW5: *value = KEY_SMALL_CW5; break;
    default: *value = 0; break;
  }
}

// Gives the hexadecimal digit for a key code, 0 to 15, or -1 when the code stands for none.
int CodeDigit(uint8_t code) {
  switch (code) {
    case 82: return 0;
    case 79: return 1;
    case 80: return 2;
    case 81: return 3;
    case 75: return 4;
    case 76: return 5;
    case 77: return 6;
    case 71: return 7;
    case 72: return 8;
    case 73: return 9;
    case 30: return 10;
    case 48: return 11;
    case 46: return 12;
    case 32: return 13;
    case 18: return 14;
    case 33: return 15;
    default: return -1;
  }
}

void CodeToValue(uint8_t code, uint8_t* nibble) {
  const int digit = CodeDigit(code);
  if (digit < 0) {
    rt::dbgTrace(2, "CodeToValue", kSource, __LINE__, "CODE:%d\r\n", code);
    *nibble = 0;
    return;
  }
  *nibble = static_cast<uint8_t>(digit);
}

// ------------------------------------------------------------------ controller messages
ControllerMessage DecodeControllerMessage(const uint8_t* digits, int count) {
  ControllerMessage m;
  // A missing buffer or a negative count is treated as an empty message.
  m.count = count < 0 || !digits ? 0 : count;
  auto digit = [&](int i) { return digits[i] & 0x0F; };
  // Two digits make a byte, high one first: 1 and 4 give 0x14, which is 20.
  auto byteAt = [&](int i) { return static_cast<uint8_t>(digit(i) << 4 | digit(i + 1)); };
  if (m.count < 2) {
    // No type to act on.
    m.expected = 2;
    m.lengthMismatch = true;
    m.tooShort = true;
    return m;
  }
  m.type = byteAt(0);
  switch (m.type) {
    case 1: case 9: case 10: m.expected = 4; break;
    case 2: case 8: m.expected = 2; break;
    case 3: case 4: case 5: case 6: case 7: case 11: case 12: case 15: case 18: case 19: case 20: case 21:
    case 22: case 23:
      m.expected = 6;
      break;
    default:
      // The length stays unset here, and parseMessage() knows an unsupported type by that.
      return m;  // unsupported: no length check, no action
  }
  m.supported = true;
  m.lengthMismatch = m.count != m.expected;
  // Returning here keeps the reads below within the digits received.
  if (m.count < m.expected) {
    // The digits the type needs did not arrive: the message is not acted on.
    m.tooShort = true;
    return m;
  }
  if (m.expected >= 4) m.byte1 = byteAt(2);
  if (m.expected >= 6) m.byte2 = byteAt(4);
  switch (m.type) {
    case 1:
      m.action = ControllerMessage::kPowerDown;
      m.value = m.byte1;
      break;
    case 2:
      m.action = ControllerMessage::kPowerRestored;
      break;
    case 7:
      m.action = ControllerMessage::kKeyboardVersion;
      // High byte first: 2 and 5 give 0x0205, which is 517.
      m.value = static_cast<uint16_t>(m.byte1 << 8 | m.byte2);
      break;
    case 8:
      m.action = ControllerMessage::kTimerNotice;
      break;
    case 9:
    case 10:
      m.action = ControllerMessage::kByteVersion;
      m.value = m.byte1;
      break;
    default:
      // The remaining supported types all carry a two-byte version and are told apart later by
      // their type number.
      m.action = ControllerMessage::kComponentVersion;
      m.value = static_cast<uint16_t>(m.byte1 << 8 | m.byte2);
      break;
  }
  return m;
}

std::string DescribeControllerMessage(const ControllerMessage& m) {
  char text[96];
  // The checks follow the order of decoding: no type, unknown type, too few digits. Only past them
  // do the action and its values mean anything.
  if (m.type < 0) {
    std::snprintf(text, sizeof text, "no type, len %d: ignored", m.count);
    return text;
  }
  if (!m.supported) {
    std::snprintf(text, sizeof text, "type %d len %d: unsupported", m.type, m.count);
    return text;
  }
  if (m.tooShort) {
    std::snprintf(text, sizeof text, "type %d len %d exp %d: too short, ignored", m.type, m.count, m.expected);
    return text;
  }
  const char* mismatch = m.lengthMismatch ? " (length mismatch)" : "";
  switch (m.action) {
    case ControllerMessage::kPowerDown:
      std::snprintf(text, sizeof text, "type 1: power down in %d s%s", m.byte1, mismatch);
      break;
    case ControllerMessage::kPowerRestored:
      std::snprintf(text, sizeof text, "type 2: power down ended%s", mismatch);
      break;
    case ControllerMessage::kKeyboardVersion:
      std::snprintf(text, sizeof text, "type 7: keyboard version %d.%02d%s", m.byte1, m.byte2, mismatch);
      break;
    case ControllerMessage::kTimerNotice:
      std::snprintf(text, sizeof text, "type 8: timer page notice%s", mismatch);
      break;
    case ControllerMessage::kComponentVersion:
    case ControllerMessage::kByteVersion:
      std::snprintf(text, sizeof text, "type %d: component version %u%s", m.type, m.value, mismatch);
      break;
    case ControllerMessage::kNone:
      std::snprintf(text, sizeof text, "type %d: nothing", m.type);
      break;
  }
  return text;
}

// ------------------------------------------------------------------ the process
void KeyProcCreate() {
  proc.name = "key";
  proc.type = kKeyProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  // Hands over the timer list, so the frame knows which signals are timers.
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void KeyProcMain() { rt::sdlProcessMain(proc); }

// Clears the process block and the hooks as well, so KeyProcCreate() has to run again, and
// KeyProcSetHooks() too if hooks are wanted.
void KeyProcReset() {
  proc = rt::SdlProcess{};
  std::memset(&d, 0, sizeof d);
  hooks = KeyProcHooks{};
}

rt::SdlProcess& KeyProc() { return proc; }
const KeyProcData& KeyProcState() { return d; }

// Replaces the whole set by a copy; a hook left empty falls back to the built-in behaviour at its
// call.
void KeyProcSetHooks(const KeyProcHooks& h) { hooks = h; }

}  // namespace ui
