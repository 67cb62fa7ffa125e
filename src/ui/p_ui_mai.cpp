/*
 * Decides which page or window has the screen and which process gets each key press. Signals enter
 * through transition, which tries handleAnyState first and then the handler of the process state:
 * 3 waits for the start signal, 1 runs, 2 waits up to 500 ms for a page to answer a key. A key or
 * page request puts the wanted mode in d.tempMode, ResolveTempMode turns "previous" and "return"
 * requests into a real mode, and SendModeToTasks informs the processes. These steps share the
 * record d, and many sends carry d.key, so d.key has to match d.tempMode before SendModeToTasks
 * runs.
 */
#include "runtime/msg_slots.h"
#include "ui/p_ui_mai.h"

#include <cstring>

#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/port/hw.h"
#include "runtime/watchdog.h"
#include "ui/keyboard.h"
#include "ui/p_key.h"
#include "ui/ui_modes.h"

namespace ui {

namespace {

constexpr const char* kSite = "p_ui_mai";

// Process types the UI main process talks to, from the process ids.
enum : uint32_t {
  T_STARTU = rt::processType(rt::kStartupProcess), T_KEY = rt::processType(rt::kKeyProcess),
  T_NAVMAP = rt::processType(rt::kNavmapProcess), T_PAN = rt::processType(rt::kPanProcess),
  T_PARTRK = rt::processType(rt::kPartrkProcess), T_TRAF = rt::processType(rt::kTrafProcess),
  T_CDI = rt::processType(rt::kCdiProcess), T_VOR = rt::processType(rt::kVorProcess),
  T_XPDR = rt::processType(rt::kXpdrProcess), T_COM = rt::processType(rt::kComProcess),
  T_NRST = rt::processType(rt::kNrstProcess), T_PROC = rt::processType(rt::kProcProcess),
  T_PLAN = rt::processType(rt::kPlanProcess), T_USERWP = rt::processType(rt::kUserwpProcess),
  T_INFO = rt::processType(rt::kInfoProcess), T_DIRECT = rt::processType(rt::kDirectProcess),
  T_MSG = rt::processType(rt::kMsgProcess), T_TIMERS = rt::processType(rt::kTimersProcess),
  T_SYS = rt::processType(rt::kSysProcess), T_CHKLST = rt::processType(rt::kChklstProcess),
  T_NAVEXE = rt::processType(rt::kNavexeProcess),
};
// Instance 0 of a process type, since the type sits in the upper 16 bits: type 1 gives 0x10000.
constexpr rt::ProcessId pid(uint32_t type) { return type << 16; }

// Per mode 0..20: key value, owner process type, title. Mode 16 (start-up) has no owner: its keys
// go to the start-up process.
constexpr uint8_t kModeKeys[kModeTableSize] = {
    KEY_MSG,  KEY_PROC, KEY_FPL,  KEY_PAN,  KEY_TMR, KEY_USER, KEY_SYS, KEY_PTK, KEY_CHK, KEY_COM, KEY_VOR,
    KEY_XPDR, KEY_DTO,  KEY_NRST, KEY_INFO, KEY_MAP, 0,        KEY_NAV, KEY_TFC, 0,       0};
// Modes 15 and 17 have the same owner, T_NAVMAP; SendModeToTasks relies on this when it moves
// between them. An owner of 0 means that no process takes keys through this table.
constexpr uint32_t kModeOwners[kModeTableSize] = {T_MSG,   T_PROC, T_PLAN, T_PAN,  T_TIMERS, T_USERWP, T_SYS,
                                                  T_PARTRK, T_CHKLST, T_COM, T_VOR, T_XPDR, T_DIRECT, T_NRST,
                                                  T_INFO,  T_NAVMAP, 0,    T_NAVMAP, T_TRAF, 0,       0};
// Shown when no process has set a title of its own. An empty entry draws nothing, except for mode
// 12, which DrawModeTitle draws by hand. Text is right-aligned, so the leading blanks widen the
// box to the left.
const char* const kModeTitles[kModeTableSize] = {"",     "PROC", "FPL", "", "TMR",  "USER", "SYS",
                                                 "",     "CHK",  "  COM", "  VOR", "  XPDR", "", "NRST",
                                                 "INFO", "",     "",    "", "  TFC", "",     ""};

// Processes that hear every mode change they take no part in.
constexpr uint32_t kBystanders[] = {T_PROC, T_PLAN, T_NRST, T_MSG, T_NAVMAP, T_DIRECT, T_PAN, T_COM, T_VOR, T_XPDR, T_TRAF};

rt::SdlProcess proc;
UiMaiData d;
gfx::TextStyle makeTitleStyle() {
  gfx::TextStyle s;
  s.font = 8;
  s.colour = 11;
  s.flags = gfx::TS_RIGHT_X;
  return s;
}
gfx::TextStyle titleStyle = makeTitleStyle();
gfx::DrawContext* titleCtx = nullptr;
ModifiedPlanPendingHook modifiedPlanPending = nullptr;

constexpr uint8_t kModeVorWindow = 10;
bool isRadioWindow(int mode) { return mode == 9 || mode == kModeVorWindow || mode == 11; }
bool isMapMode(int mode) { return mode == 15 || mode == 17; }
// These keys bypass the page on screen and go to RadioKey, even during start-up, a menu capture or
// a pop-up.
bool isRadioKey(uint8_t key) { return key == KEY_PUSH || key == KEY_LIGHT_DOWN || key == KEY_LIGHT_UP || key == KEY_LIGHT_UP5; }

void unexpected(int line) { rt::dbgTrace(2, "F01E", kSite, line, "Unexpected ANSWER."); }

void sendKeyTo(uint32_t type, uint8_t key) {
  // 11 bytes are the 10-byte signal header and one key byte. If no buffer is to be had, the key is
  // dropped without a report.
  uint8_t* s = rt::g2s_alloc(11);
  if (!s) return;
  s[10] = key;
  rt::g2s_output(kKeyMessage, proc.self, pid(type), s);
}

void sendKey(uint32_t type) { sendKeyTo(type, d.key); }

void sendToKeyProcess(uint32_t signal) { rt::g2s_create_output(signal, proc.self, rt::kKeyProcess); }

void sendModeChange(uint8_t mode) {
  // The mode is at offset 10 and its owner at 11, hence 10 + 1 + 4 = 15 bytes. The owner is not
  // aligned there, so it is written with wrU32.
  uint8_t* s = rt::g2s_alloc(15);
  if (!s) return;
  s[10] = mode;
  rt::wrU32(s, 11, mode < kModeTableSize ? d.owner[mode] : 0);
  rt::g2s_output(SIG_MODE_CHANGE, proc.self, rt::kKeyProcess, s);
}

// A MsgPost with three empty texts.
void msgPost(uint8_t slot, uint8_t kind, uint8_t action) {
  uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
  if (!s) return;
  s[10] = slot;
  s[11] = kind;
  // Callers here use action 1 to raise the alert in the slot and 0 to withdraw it.
  s[12] = action;
  rt::g2s_output(rt::MSG_SIG_POST, proc.self, rt::kMsgProcess, s);
}

void forwardU32(uint32_t signal, uint32_t type, uint32_t value) {
  uint8_t* s = rt::g2s_alloc(14);
  if (!s) return;
  rt::wrU32(s, 10, value);
  rt::g2s_output(signal, proc.self, pid(type), s);
}

// A mode outside the table gives owner 0, as do modes 16, 19 and 20, whose table entries are 0.
void menuSetOwnerOfMode(int mode) { MenuSetOwner(mode >= 0 && mode < kModeTableSize ? d.owner[mode] : 0); }

// ---------------------------------------------------------------- operations

void SendKeyToModeOwner(int mode) {
  // Mode 16 is tested first because its owner entry is 0 and would otherwise end in the error
  // trace.
  if (mode == 16) {
    sendKey(T_STARTU);
  } else if (mode >= 0 && mode <= ui::kUiModeMax && d.owner[mode] != 0) {
    sendKey(d.owner[mode]);
  } else {
    unexpected(__LINE__);
  }
}

// Only the VOR window takes the radio keys away from COM; in the transponder window (mode 11) they
// still go to T_COM.
void RadioKey() { sendKey(d.currentMode == 10 ? T_VOR : T_COM); }

// Runs every second from UIM_T_MOD_PLAN and on each mode key, there with the mode about to be
// entered. modifiedPlanPosted makes each change post once, not on every call. Without a hook
// nothing counts as pending.
void CheckModifiedPlan(int mode) {
  const bool pending = modifiedPlanPending && modifiedPlanPending();
  if (!pending) {
    if (d.modifiedPlanPosted) {
      msgPost(rt::SLOT_MODIFIED_PLAN, 1, 0);
      d.modifiedPlanPosted = 0;
    }
    return;
  }
  // In these modes the alert is not raised, but one already posted stays up when such a mode is
  // entered. With a plan pending, mode 2 posts nothing and a later check in mode 15 posts it.
  const bool quietMode = mode == 0 || mode == 1 || mode == 2 || isRadioWindow(mode) || mode == 14;
  if (!quietMode && !d.modifiedPlanPosted) {
    msgPost(rt::SLOT_MODIFIED_PLAN, 1, 1);
    d.modifiedPlanPosted = 1;
  }
}

void SelectModeForKey() {
  switch (d.key) {
    case KEY_MAP: case KEY_MSG: case KEY_PROC: case KEY_FPL: case KEY_NAV: case KEY_PAN: case KEY_CHK:
    case KEY_USER: case KEY_SYS: case KEY_PTK: case KEY_TMR: case KEY_COM: case KEY_VOR: case KEY_XPDR:
    case KEY_NRST: case KEY_INFO: case KEY_DTO: case KEY_TFC:
      // Only the wish is recorded here; d.currentMode changes in SendModeToTasks or
      // EnterWindowMode.
      d.tempMode = static_cast<uint8_t>(KeyToUiMode(d.key));
      break;
    default:
      unexpected(__LINE__);
      break;
  }
  CheckModifiedPlan(d.tempMode);
}

// Replaces the two relative requests by a mode. For "return", msgReturn and windowReturn remember
// how message page and radio window were stacked. After COM and then MSG, a return from mode 0
// goes to windowReturnMode 9 and clears msgReturn, so the next return, from mode 9, closes the
// window onto the page beneath.
void ResolveTempMode() {
  if (d.tempMode == kModePrevious) d.tempMode = d.previousMode;
  if (d.tempMode == kModeReturn) {
    if (d.currentMode == 0 && d.windowReturn) {
      d.msgReturn = 0;
      d.tempMode = d.windowReturnMode;
    } else if (isRadioWindow(d.currentMode) && d.msgReturn) {
      d.windowReturn = 0;
      d.tempMode = 0;
    } else {
      d.msgReturn = 0;
      d.windowReturn = 0;
      const uint8_t page = d.pageUnder;
      if (page >= kModeTableSize) {
        // No page is remembered beneath, so the map is the fallback.
        d.tempMode = 15;
      } else {
        // The window closes: the page beneath gets the screen back.
        menuSetOwnerOfMode(page);
        sendModeChange(page);
        if (!(isMapMode(page) || page == 0)) {
          // The traffic process is not among the receivers of the loop below, so its page is told
          // here.
          if (page == 18) sendKeyTo(T_TRAF, KEY_TFC);
          sendToKeyProcess(ui::SIG_SOFT_KEY_RESTORE);
          MenuPut(&d.menuA);
          std::memcpy(d.title, d.savedTitle, sizeof d.title);
        }
        d.currentMode = page;
        d.pageUnder = kModeNone;
        // The page already has the screen. This value makes SendModeToTasks stop at its first test
        // and only redraw the title.
        d.tempMode = kModePrevious;
        // The page's key is given explicitly because d.key is not updated until the end of the
        // method.
        for (uint32_t t : {T_NAVMAP, T_MSG, T_PAN}) sendKeyTo(t, d.modeKey[page]);
      }
    }
  }
  // The sends that follow carry the key of the resolved mode, whatever was pressed: mode 2 gives
  // KEY_FPL. When there is no mode left to switch to, the key is 0.
  d.key = d.tempMode < kModePrevious ? d.modeKey[d.tempMode] : 0;
}

// Saves the page's soft keys, menu and title only when coming from a page, not from another
// window. With page 2 beneath, going from window 9 to window 0 leaves pageUnder at 2 and the saved
// copies untouched, so a later return still restores the page.
void EnterWindowMode() {
  if (IsWindowMode(d.currentMode)) {
    if (d.currentMode != d.tempMode) {
      // The old window hears the key of the new mode; this must come before currentMode is
      // overwritten.
      SendKeyToModeOwner(d.currentMode);
      d.title[0] = '\0';
    }
  } else {
    sendToKeyProcess(ui::SIG_SOFT_KEY_SAVE);
    // The menu has to be copied before MenuHide, and the title before it is cleared, or the return
    // would restore blanks.
    MenuGet(&d.menuA);
    std::memcpy(d.savedTitle, d.title, sizeof d.title);
    d.title[0] = '\0';
    MenuHide();
    d.pageUnder = d.currentMode;
  }
  d.currentMode = d.tempMode;
}

void SendModeToTasks() {
  rt::dbgTrace(3, "F000", kSite, __LINE__, "SendModeToTasks, CurrentMode = %d  TempMode = %d", d.currentMode,
               d.tempMode);
  // The range test stands before the look-up in available, so a tempMode past the table is not
  // used as an index. While switching is off, tempMode keeps the request for UIM_SWITCHING to
  // carry out later.
  if (!d.switching || d.tempMode >= kModePrevious || !d.available[d.tempMode]) {
    DrawModeTitle(d.currentMode);
    return;
  }
  const uint8_t n = d.tempMode;
  const uint8_t old = d.currentMode;

  if (IsWindowMode(n)) {
    d.lastOldMode = old;
    EnterWindowMode();
    sendKey(T_NAVMAP);
    // For mode 0 the message process is the owner and gets the key from SendKeyToModeOwner below;
    // sending it here too would deliver it twice.
    if (n != 0) sendKey(T_MSG);
    sendKey(T_PAN);
    sendKey(T_TRAF);
    sendModeChange(n);
    menuSetOwnerOfMode(n);
    SendKeyToModeOwner(n);
    DrawModeTitle(n);
    return;
  }

  if (IsWindowMode(d.currentMode)) {
    if (n == d.pageUnder) {
      if (isRadioWindow(d.currentMode)) {
        // The page beneath a radio window is asked for: the window is told to close.
        sendKeyTo(d.owner[d.currentMode], d.modeKey[d.currentMode]);
        return;
      }
    } else {
      // A different page is wanted, so the page beneath, which is still open under the window, is
      // told as well and then forgotten.
      SendKeyToModeOwner(d.pageUnder);
      d.pageUnder = kModeNone;
    }
  }
  d.lastOldMode = old;

  // Between modes 15 and 17 old and new owner are the same process, so it is told once, by the
  // call for n below.
  if (!(isMapMode(old) && isMapMode(n))) SendKeyToModeOwner(d.currentMode);
  menuSetOwnerOfMode(n);
  sendModeChange(n);
  SendKeyToModeOwner(n);
  // Taken before currentMode changes. The loop leaves out the old and the new owner, which have
  // their keys already.
  const uint32_t currentOwner = d.currentMode < kModeTableSize ? d.owner[d.currentMode] : 0;
  for (uint32_t t : kBystanders)
    if (t != currentOwner && t != d.owner[n]) sendKey(t);
  if (n != d.currentMode) {
    // Updated only on a real change, so choosing the current mode again does not make "previous"
    // point to itself or wipe its title.
    d.previousMode = d.currentMode;
    d.currentMode = n;
    d.title[0] = '\0';
  }
  DrawModeTitle(d.currentMode);
}

void resolveAndSwitch() {
  ResolveTempMode();
  SendModeToTasks();
}

// A mode key: select, switch and note where a later return request goes.
void modeKeySwitch() {
  SelectModeForKey();
  SendModeToTasks();
  // These flags are set after the switch because they describe how the new mode is to be left. Any
  // key other than MSG, COM, VOR and XPDR starts a fresh page and drops both return paths.
  if (d.key == KEY_MSG) {
    d.msgReturn = 1;
  } else if (d.key == KEY_COM || d.key == KEY_VOR || d.key == KEY_XPDR) {
    d.windowReturn = 1;
    d.windowReturnMode = static_cast<uint8_t>(KeyToUiMode(d.key));
  } else {
    d.msgReturn = 0;
    d.windowReturn = 0;
  }
}

bool isModeKey(uint8_t key) {
  switch (key) {
    case KEY_MAP: case KEY_MSG: case KEY_PROC: case KEY_FPL: case KEY_PAN: case KEY_TMR: case KEY_USER:
    case KEY_SYS: case KEY_PTK: case KEY_CHK: case KEY_NAV: case KEY_TFC: case KEY_NRST: case KEY_COM:
    case KEY_VOR: case KEY_XPDR:
      return true;
    default:
      return false;
  }
}

// Returns true when the process now waits for the page (state 2).
bool handleKey(uint8_t key) {
  d.key = key;
  rt::dbgTrace(3, "F000", "uimode", __LINE__, "KeyPress, Key = %d", key);

  if (d.menuCapture) {
    // The range of small-knob codes relies on KEY_SMALL_CCW to KEY_SMALL_CW5 being consecutive.
    if (key == KEY_CLR || key == KEY_ENTER || (key >= KEY_SMALL_CCW && key <= KEY_SMALL_CW5)) sendKey(T_TRAF);
    else if (isRadioKey(key)) RadioKey();
    else if (key == KEY_NAV_EXEC) sendKey(T_NAVEXE);
    return false;
  }
  if (d.popupShown) {
    if (key == KEY_CLR || key == KEY_ENTER) sendKey(T_MSG);
    else if (isRadioKey(key)) RadioKey();
    else if (key == KEY_NAV_EXEC) sendKey(T_NAVEXE);
    return false;
  }
  if ((key == KEY_CDI && !d.cdiKeyEnabled) || (key == KEY_XPDR && !d.xpdrKeyEnabled)) {
    // Withdrawn and raised again, so that a repeated press posts afresh; the restarted timer
    // withdraws it 5 seconds after the last press.
    msgPost(rt::SLOT_KEY_INOP, 2, 0);
    msgPost(rt::SLOT_KEY_INOP, 2, 1);
    rt::sdlTimerStart(proc, UIM_T_KEY_INOP, 5000);
    return false;
  }
  if (!d.startupDone) {
    if (isRadioKey(key)) RadioKey();
    else if (key == KEY_NAV_EXEC) sendKey(T_NAVEXE);
    else SendKeyToModeOwner(d.currentMode);
    return false;
  }

  if (isModeKey(key)) {
    modeKeySwitch();
  } else if (key == KEY_INFO || key == KEY_DTO) {
    const uint8_t cur = d.currentMode;
    // The map modes and the message page do not get the key to answer first; the mode changes at
    // once.
    if (isMapMode(cur) || cur == 0) {
      modeKeySwitch();
    } else if (cur == kModeVorWindow && key == KEY_INFO) {
      // In the VOR window this key is the NAV page's menu key; the COM and transponder windows
      // take no INFO key.
      SendKeyToModeOwner(cur);
    } else if (!isRadioWindow(cur) || key == KEY_DTO) {
      // The key asks for the page beneath the window, so it is handled as a plain mode key without
      // a wait.
      if (KeyToUiMode(key) == d.pageUnder) {
        modeKeySwitch();
      } else {
        SendKeyToModeOwner(cur);
        if (key == KEY_DTO && cur == KeyToUiMode(KEY_DTO)) {
          modeKeySwitch();
        } else {
          // The page has just received the key and may answer with a page request. State 2 holds
          // back further keys until then; if no answer comes within 500 ms, the mode stays.
          rt::sdlTimerStart(proc, UIM_T_PAGE_WAIT, 500);
          return true;
        }
      }
    }
  } else if (key == KEY_CDI) {
    sendKey(T_CDI);
  } else if (key == KEY_SUSP || key == KEY_NAV_EXEC) {
    sendKey(T_NAVEXE);
  } else if (isRadioKey(key)) {
    RadioKey();
  } else {
    SendKeyToModeOwner(d.currentMode);
  }
  return false;
}

void menuCapture(uint32_t flag) {
  if (flag) {
    // On the map the menu is hidden before it is copied, so the copy put back after the capture is
    // taken from a hidden menu.
    if (d.currentMode == 15) MenuHide();
    // Kept in menuB, apart from the menuA copy of EnterWindowMode, so a capture inside a window
    // does not overwrite the menu of the page beneath.
    MenuGet(&d.menuB);
    MenuHide();
    d.menuCapture = 1;
    MenuSetOwner(T_TRAF);
  } else {
    d.menuCapture = 0;
    // currentMode may have changed during the capture, so the owner is looked up anew rather than
    // saved.
    menuSetOwnerOfMode(d.currentMode);
    MenuPut(&d.menuB);
  }
}

void fillTables() {
  for (int m = 0; m < kModeTableSize; ++m) {
    d.modeKey[m] = kModeKeys[m];
    // Start-up can be left but not entered again: with mode 16 unavailable, SendModeToTasks
    // refuses it.
    d.available[m] = m == 16 ? 0 : 1;
    d.owner[m] = kModeOwners[m];
  }
}

// Fills the tables already here because signals such as UIM_MENU_CAPTURE are taken even before the
// start signal and look up owners.
void clearData() {
  d = UiMaiData{};
  d.currentMode = 16;
  d.previousMode = kModeNone;
  d.pageUnder = kModeNone;
  d.windowReturnMode = kModeNone;
  d.switching = 1;
  d.xpdrKeyEnabled = 1;
  d.cdiKeyEnabled = 1;
  fillTables();
  proc.state = 3;  // created: waits for its start signal
}

uint8_t payloadU8(const uint8_t* s) { return s[10]; }
uint32_t payloadU32(const uint8_t* s) { return rt::rdU32(s, 10); }
// Has to be checked before payloadU8 or payloadU32 reads the signal. Longer signals pass too.
bool hasPayload(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

// Signals taken in every state.
bool handleAnyState(uint32_t n, uint8_t* s) {
  switch (n) {
    case UIM_MENU_CAPTURE:
      if (hasPayload(s, 4)) menuCapture(payloadU32(s));
      return true;
    case UIM_XPDR_KEY:
      if (hasPayload(s, 4)) d.xpdrKeyEnabled = payloadU32(s);
      return true;
    case UIM_T_KEY_INOP:
      msgPost(rt::SLOT_KEY_INOP, 2, 0);
      return true;
    case UIM_T_MOD_PLAN:
      CheckModifiedPlan(d.currentMode);
      // The timer runs once per start, so it is started again each time; the first start comes
      // with UIM_STARTUP_DONE.
      rt::sdlTimerStart(proc, UIM_T_MOD_PLAN, 1000);
      return true;
    case UIM_T_WATCHDOG:
      rt::TaskWdKick(d.watchdog);
      rt::sdlTimerStart(proc, UIM_T_WATCHDOG, 1000);
      return true;
    default:
      return false;
  }
}

// A page request: 0..18 or 19 / 20; anything else is dropped.
bool pageRequest(uint8_t* s) {
  if (!hasPayload(s, 1)) return false;
  const uint8_t mode = payloadU8(s);
  if (mode > kModePrevious) return false;
  // Stored even while switching is off; SendModeToTasks then only redraws the title and the
  // request waits in tempMode.
  d.tempMode = mode;
  resolveAndSwitch();
  return true;
}

rt::Outcome running(uint32_t n, uint8_t* s) {
  switch (n) {
    case UIM_STARTUP_DONE: {
      if (!hasPayload(s, 1)) return rt::Outcome::Discarded;
      const uint8_t key = payloadU8(s);
      for (uint32_t t : {T_MSG, T_NAVEXE}) {
        uint8_t* out = rt::g2s_alloc(11);
        // A failed allocation skips only this receiver; the other one still gets its copy.
        if (!out) continue;
        out[10] = key;
        rt::g2s_output(UIM_STARTUP_DONE, proc.self, pid(t), out);
      }
      // The switch starts from the map instead of mode 16, so "previous" cannot lead back to
      // start-up and the start-up process gets no key as old owner.
      d.currentMode = 15;
      d.tempMode = static_cast<uint8_t>(KeyToUiMode(key));
      d.startupDone = 1;
      resolveAndSwitch();
      rt::sdlTimerStart(proc, UIM_T_MOD_PLAN, 1000);
      return rt::Outcome::Consumed;
    }
    case UIM_KEY:
      if (!hasPayload(s, 1)) return rt::Outcome::Discarded;
      if (handleKey(payloadU8(s))) {
        d.waitForPage = 1;
        proc.state = 2;
      }
      return rt::Outcome::Consumed;
    case UIM_PROMPT_CLR:
      sendKeyTo(T_MSG, KEY_CLR);
      return rt::Outcome::Consumed;
    case UIM_PAGE_REQUEST:
      return pageRequest(s) ? rt::Outcome::Consumed : rt::Outcome::Discarded;
    case UIM_MODE_GONE: {
      if (!hasPayload(s, 1)) return rt::Outcome::Discarded;
      const uint8_t mode = payloadU8(s);
      if (mode > kUiModeMax) return rt::Outcome::Discarded;
      d.tempMode = mode;
      // Nothing in the running state sets this back; the mode stays refused until fillTables runs
      // again.
      d.available[mode] = 0;
      return rt::Outcome::Consumed;
    }
    case UIM_POPUP_SHOWN:
      if (!hasPayload(s, 4)) return rt::Outcome::Discarded;
      d.popupShown = payloadU32(s);
      forwardU32(rt::TR_WINDOW, T_TRAF, d.popupShown);
      return rt::Outcome::Consumed;
    case UIM_SWITCHING:
      if (!hasPayload(s, 4)) return rt::Outcome::Discarded;
      d.switching = payloadU32(s);
      // Carries out what was asked for while switching was off, unless that is the mode the last
      // switch came from.
      if (d.switching && d.tempMode != d.lastOldMode) resolveAndSwitch();
      return rt::Outcome::Consumed;
    case UIM_TITLE: {
      const uint32_t size = rt::g2s_size(s);
      const uint32_t bytes = size > rt::kSignalHeader ? size - rt::kSignalHeader : 0;
      // Clearing first and copying at most size - 1 bytes keeps the title NUL-terminated. An empty
      // payload leaves it blank, and the mode's table title is shown again.
      std::memset(d.title, 0, sizeof d.title);
      std::memcpy(d.title, s + rt::kSignalHeader, bytes < sizeof d.title - 1 ? bytes : sizeof d.title - 1);
      DrawModeTitle(d.currentMode);
      return rt::Outcome::Consumed;
    }
    default:
      return rt::Outcome::Discarded;
  }
}

rt::Outcome waitingForPage(uint32_t n, uint8_t* s) {
  switch (n) {
    case UIM_PAGE_REQUEST:
      // A malformed request does not end the wait; the timer keeps running and a valid one can
      // still follow.
      if (!pageRequest(s)) return rt::Outcome::Discarded;
      rt::sdlTimerCancel(proc, UIM_T_PAGE_WAIT);
      d.waitForPage = 0;
      proc.state = 1;
      return rt::Outcome::Consumed;
    case UIM_T_PAGE_WAIT:
      d.waitForPage = 0;
      proc.state = 1;
      return rt::Outcome::Consumed;
    case UIM_ROUTE_CHANGED: case UIM_FRM_TO_NXT: case UIM_TERMINAL_DEST: case UIM_LOI_LABEL: case UIM_ALT_LABEL:
    case UIM_NAV_TEXT: case UIM_STARTUP_DONE: case UIM_KEY:
    case UIM_PROMPT_CLR: case UIM_MODE_GONE: case UIM_POPUP_SHOWN: case UIM_SWITCHING: case UIM_TITLE:
      // Saved signals stay queued and are handled once state 1 is back, so keys pressed during the
      // wait keep their order.
      return rt::Outcome::Saved;
    default:
      return rt::Outcome::Discarded;
  }
}

void start() {
  // DrawModeTitle draws in this context; until it is set, that method looks the context up itself.
  titleCtx = gfx::CtxShow(gfx::CtxGet(gfx::CTX_39));
  titleStyle = makeTitleStyle();
  kbdOpen();
  d.currentMode = 16;
  d.popupShown = 0;
  d.title[0] = '\0';
  fillTables();
  rt::sdlTimerStart(proc, UIM_T_WATCHDOG, 1000);
  d.watchdog = rt::TaskWdCreate("UI Main", 4000, 5000);
  proc.state = 1;
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  // These signals are taken before the state is looked at, so the watchdog is kicked and its timer
  // restarted in state 2 as well.
  if (handleAnyState(n, s)) return rt::Outcome::Consumed;
  switch (p.state) {
    case 3:
      if (n != UIM_START) return rt::Outcome::Discarded;
      start();
      return rt::Outcome::Consumed;
    case 1:
      return running(n, s);
    case 2:
      return waitingForPage(n, s);
    default:
      return rt::Outcome::Discarded;
  }
}

void initProcess() {
  proc.name = "ui_mai";
  proc.type = kUiMaiType;
  proc.transition = transition;
  proc.clearData = clearData;
}

}  // namespace

// A title set by a process wins over the table. The context is cleared first, so an empty title
// wipes the old one, and the result appears with CtxSwap.
void DrawModeTitle(int mode) {
  gfx::DrawContext* ctx = titleCtx ? titleCtx : gfx::CtxGet(gfx::CTX_39);
  if (!ctx || !ctx->draw) return;
  gfx::CtxClear(ctx, 0);
  const gfx::DrawStyle box{gfx::kModeSolid, 2, 3, 0};
  gfx::TextStyle style = titleStyle;
  const bool hasTable = mode >= 0 && mode < kModeTableSize;
  if (d.title[0] == '\0' && mode == 12) {
    // The two trailing blanks reserve room for the symbol drawn separately at x = 60, while "-D"
    // itself ends at 50.
    const int w = gfx::StringWidth("-D  ", &style);
    gfx::CtxFillRect(ctx, 60 - (w + 3), 0, w + 2, 19, box);
    gfx::DrawString(ctx, 50, 0, "-D", &style);
    gfx::DrawString(ctx, 60, 4, "\x81", &style);
  } else {
    const char* text = d.title[0] ? d.title : hasTable ? kModeTitles[mode] : "";
    if (text[0]) {
      const int w = gfx::StringWidth(text, &style);
      // The text ends at x = 60 and the box begins one pixel left of it: a width of 30 gives a box
      // from x = 29 to 58.
      gfx::CtxFillRect(ctx, 60 - (w + 1), 0, w, 19, box);
      gfx::DrawString(ctx, 60, 0, text, &style);
    }
  }
  gfx::CtxSwap(ctx);
}

void UiMaiProcCreate() {
  initProcess();
  // Holds the four timers this process starts; the 0 ends the list.
  static const uint32_t timers[] = {UIM_T_KEY_INOP, UIM_T_MOD_PLAN, UIM_T_PAGE_WAIT, UIM_T_WATCHDOG, 0};
  rt::sdlProcessCreate(proc, timers);
}

void UiMaiProcMain() { rt::sdlProcessMain(proc); }

void UiMaiReset() {
  d = UiMaiData{};
  proc = rt::SdlProcess{};
  // The fresh process record has lost its name, type and handlers, so they are set again. The
  // modified-plan hook is not part of the record and survives the reset.
  initProcess();
  titleCtx = nullptr;
  titleStyle = makeTitleStyle();
}

rt::SdlProcess& UiMaiProc() { return proc; }
const UiMaiData& UiMaiState() { return d; }
void UiMaiSetModifiedPlanHook(ModifiedPlanPendingHook hook) { modifiedPlanPending = hook; }
ModifiedPlanPendingHook UiMaiModifiedPlanHook() { return modifiedPlanPending; }

}  // namespace ui
