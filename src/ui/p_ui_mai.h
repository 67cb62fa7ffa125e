// The UI main process: decides which page owns the screen and the keys. It holds the UiMode,
// receives every key value from the key process, selects modes on the mode keys, hands every
// other key to the page process that owns the current mode, tells the key process and the menu
// who the owner is, keeps the overlay windows (message, COM, VOR, transponder) on top of the page
// beneath them, draws the mode title in the lower right corner (context 39) and raises the
// "KEY INOP" and "Modified Flight Plan" messages.
//
// Process type 2, ProcessId 0x20000 + instance, queue 12, task "ui_mai".
#pragma once

#include <cstdint>

#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "ui/menu.h"

namespace ui {

constexpr uint32_t kUiMaiType = 2;

// Requests beside the modes 0..18.
constexpr uint8_t kModeReturn = 19;    // return from a window or the message page
constexpr uint8_t kModePrevious = 20;  // back to the previous mode
constexpr uint8_t kModeNone = 21;
constexpr int kModeTableSize = 21;

// Signals the process takes.
enum UiMaiSignal : uint32_t {
  UIM_START = 1,
  // The navigation executive's notices, saved while the process waits for a page.
  UIM_ROUTE_CHANGED = 21,   // RouteChangedSignal
  UIM_FRM_TO_NXT = 22,      // FrmToNxtSignal
  UIM_TERMINAL_DEST = 23,   // TerminalDestSignal
  UIM_LOI_LABEL = 24,       // [10] u32
  UIM_ALT_LABEL = 25,       // [10] u32
  UIM_NAV_TEXT = 27,        // [10] char[42]
  UIM_STARTUP_DONE = 41,
  UIM_KEY = 47,             // KeyMessage: [10] key value
  UIM_PROMPT_CLR = 48,      // CLR on the prompt line: CLR goes to the message process
  UIM_MENU_CAPTURE = 52,    // [10] u32 flag, from the traffic page
  UIM_PAGE_REQUEST = 64,    // PageRequest: [10] u8 mode 0..18 or request 19 / 20
  UIM_MODE_GONE = 65,       // [10] u8 mode that becomes unavailable for good
  UIM_POPUP_SHOWN = 76,     // MsgPopupShown: [10] u32 1 shown, 0 gone
  UIM_XPDR_KEY = 89,        // [10] u32: the XPDR key is enabled
  UIM_SWITCHING = 92,       // [10] u32: mode switching is enabled
  UIM_TITLE = 99,           // [10] char[42] title text
  UIM_T_KEY_INOP = 113,     // 5000 ms after a refused key
  UIM_T_MOD_PLAN = 114,     // 1000 ms, from the end of start-up
  UIM_T_PAGE_WAIT = 115,    // 500 ms waiting for a page's request
  UIM_T_WATCHDOG = 116,     // 1000 ms
};

// Signals the process sends beyond KeyMessage.

// Message slots the process posts (runtime/msg_slots.h): SLOT_KEY_INOP and SLOT_MODIFIED_PLAN.

// The record of the process (one instance).
struct UiMaiData {
  uint8_t currentMode;
  uint8_t tempMode;       // the mode asked for
  uint8_t previousMode;
  uint8_t pageUnder;      // the page under the window (kModeNone when none)
  uint8_t lastOldMode;    // the mode that was current before the last accepted switch
  uint8_t modeKey[kModeTableSize];
  uint8_t available[kModeTableSize];
  uint32_t owner[kModeTableSize];  // owner process type per mode
  uint8_t key;                     // the key being handled
  uint32_t switching, xpdrKeyEnabled, cdiKeyEnabled, startupDone, popupShown, menuCapture, waitForPage,
      msgReturn, windowReturn;
  uint8_t windowReturnMode;
  uint32_t modifiedPlanPosted;
  char title[42];
  char savedTitle[42];
  MenuRecord menuA;  // the page's menu while a window is open
  MenuRecord menuB;  // the menu while the traffic pop-up holds it
  uint32_t watchdog;
};

// Create routine (creates the lock "ui_mai" and starts instance 0) and main routine of the task.
void UiMaiProcCreate();
[[noreturn]] void UiMaiProcMain();
// Power-on state of the process record (the hook stays as it was set).
void UiMaiReset();
rt::SdlProcess& UiMaiProc();
const UiMaiData& UiMaiState();

// "Is a modified flight plan pending?" (the flight-plan manager fills it in; null: never).
using ModifiedPlanPendingHook = bool (*)();
void UiMaiSetModifiedPlanHook(ModifiedPlanPendingHook hook);
ModifiedPlanPendingHook UiMaiModifiedPlanHook();

// The title context (39) as the process draws it for a mode, with the present title text.
void DrawModeTitle(int mode);
// True for the window modes 0, 9, 10 and 11.
constexpr bool IsWindowMode(int mode) { return mode == 0 || mode == 9 || mode == 10 || mode == 11; }

}  // namespace ui
