// The message process: the unit's one collector of system messages. Any process posts or clears
// a message with MsgPost (signal 42) naming one of 67 fixed slots; this process keeps the slots
// in order of arrival, drives the "M" message annunciator (on the screen, context 34, and on the
// discrete output; to "gamaef" on each change), raises a pop-up (context 27) for urgent messages,
// hands one-line notices to the key process, and shows the message page (context 26, UiMode 0)
// on which the pilot pages through new and old messages. Slot 56 ("Baro Correction") turns the
// page into an entry field for the local altimeter setting.
//
// Process type 19, ProcessId 0x130000 + instance, queue 29, task "msg".
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/cio.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/msg_slots.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "ui/msg_texts.h"

namespace ui {

constexpr uint32_t kMsgProcType = 19;

// ------------------------------------------------------------------ MsgPost
// MsgPost (signal 42, 139 bytes): [10] u8 slot 0..66, [11] u8 kind, [12] u8 action,
// [13] [55] [97] char[42] texts 1 to 3 (each NUL-terminated).
enum MsgKind : uint8_t {
  MSG_KIND_POPUP = 0,   // pop-up window, then page and annunciator
  MSG_KIND_QUIET = 1,   // page and annunciator only
  MSG_KIND_NOTICE = 2,  // also one line on the key process's prompt line
};
enum MsgAction : uint8_t {
  MSG_CLEAR = 0,
  MSG_SET = 1,
  MSG_SET_UNTIL_SEEN = 2,  // a transient message: gone once seen
};

// Builds a MsgPost and sends it to the message process. Texts may be null (empty); each is cut to
// 41 characters. `sender` is the poster's ProcessId (slot 60 answers its poster). Returns the send
// status.
rt::Status MsgPostSend(int slot, int kind, int action, const char* line1 = "", const char* line2 = "",
                       const char* line3 = "", rt::ProcessId sender = 0);

// ------------------------------------------------------------------ signals
enum MsgSignal : uint32_t {
  MSG_SIG_START = 1,
  MSG_SIG_SETTLE = 3,             // MsgSettle: u32 settle counter, to itself
  MSG_SIG_ANNUNCIATOR = 20,       // MsgAnnunciatorState to gamaef: u8 0 off, 1 steady, 2 blinking
  MSG_SIG_TRANSIENT_ACK = 29,     // u32 slot, to the poster of slot 60
  MSG_SIG_STARTUP_DONE = 41,
  MSG_SIG_KEY = 47,               // KeyMessage: u8 key
  MSG_SIG_POPUP_HOLD = 52,        // MsgPopupHold: u32 1 hold, 0 release
  MSG_SIG_NOTICE_VIEWED = 91,     // MsgNoticeViewed from the key process
  MSG_SIG_POPUP_REQUEST = 202,    // MsgPopupRequest: u8 slot, to itself
  MSG_SIG_TICK = 203,             // annunciator timer, every 250 ms
};
using rt::MSG_SIG_NAV_PHASE;  // NavPhaseFlags, sent by the executive's alerts
using rt::MSG_SIG_POST;  // MsgPost, in runtime/signal_ids.h for the posters in every folder

// Common data reader number of the process (items 12, 0 and 14).
constexpr uint32_t kMsgReader = 41;

// Slots with handling of their own (runtime/msg_slots.h): SLOT_APPR_FREQ ("Standby VOR": ENTER
// flips the frequency), SLOT_BARO_CORRECTION (the altimeter entry), SLOT_APPR_WARNING (acknowledged
// back to its poster), SLOT_MODIFIED_PLAN (a steady annunciator when it is the only new one).

// ------------------------------------------------------------------ process data
enum MsgSlotState : uint8_t {
  MSG_SLOT_EMPTY = 0,
  MSG_SLOT_SET = 1,
  MSG_SLOT_SET_UNTIL_SEEN = 2,
  MSG_SLOT_SEEN = 3,       // a transient message already seen
  MSG_SLOT_DISMISSED = 4,  // a notice the pilot cleared: further sets ignored until a clear
};

struct MsgSlot {
  uint8_t state;
  uint32_t popupPending;
  int32_t arrival;
  uint8_t kind;
  uint32_t viewed;  // 0 new, 1 old
  char text1[kMsgTextSize], text2[kMsgTextSize], text3[kMsgTextSize];
  uint32_t poster;
};

// Process states.
enum MsgProcState : int {
  MSG_ST_BARO_SETTLING = 1,
  MSG_ST_BARO = 2,
  MSG_ST_HIDDEN_SETTLING = 3,
  MSG_ST_HIDDEN = 4,
  MSG_ST_PAGE_SETTLING = 5,
  MSG_ST_PAGE = 6,
  MSG_ST_WAIT_STARTUP = 7,
  MSG_ST_POPUP = 8,
  MSG_ST_CREATED = 9,
};

constexpr uint8_t kMsgNoSlot = 0xFF;

struct MsgProcData {
  int state;
  MsgSlot slots[kMsgSlotCount];
  int32_t arrivalCounter;
  uint16_t newCount, oldCount;
  uint32_t view;  // 1 new messages, 0 old messages
  uint8_t current;
  uint32_t slotShown;
  uint8_t popupSlot;     // kMsgNoSlot when none yet
  uint8_t returnPlace;   // 0 message page, 1 page hidden, 2 baro page
  uint8_t noticeSlot;    // last kind-2 slot posted; kMsgNoSlot when none
  uint8_t annunciator;   // 0 off, 1 steady, 2 blinking
  uint8_t lastSent;      // 255 at start
  uint8_t blinkPhase;
  uint32_t popupHold;
  uint32_t approachPhase, approachLegs;
  int32_t altimeter;  // hundredths of inHg, or whole hPa
  uint32_t editing;
  uint32_t radioWindow;
  uint32_t settle;
  uint8_t sysMode[36];    // common data item 12
  rt::GpsData gps;        // common data item 0
  rt::AltitudeData altitude;  // common data item 14
  rt::CioHandle discrete;
  rt::CioStatus discreteStatus;
  rt::ProcessId audio, gamaef;
  gfx::DrawContext *page, *popup, *annunc;
  gfx::TextStyle annuncStyle;
};

// ------------------------------------------------------------------ the process
void MsgProcCreate();
[[noreturn]] void MsgProcMain();
// Power-on state of the process record and its hook.
void MsgProcReset();
const MsgProcData& MsgProcState();

// Marks the baro correction acknowledged in the flight-plan manager (filled by the composition
// root; null: nobody is told).
extern void (*MsgBaroAckHook)();

// ------------------------------------------------------------------ the process's steps
// (exposed for the tests; they run on the process's own task)
int MsgFirstInView();
int MsgNextInView();
int MsgPrevInView();
bool MsgHasPrev();
bool MsgHasNext();
// Slots 10, 12, 44, 49, 59 and 60 keep their pop-up during an approach; all others are demoted.
bool MsgDemotable(int slot);

}  // namespace ui
