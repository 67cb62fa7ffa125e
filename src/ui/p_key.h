// The key process: stands between the keyboard driver and the UI main process. It takes every
// raw key byte (signal 47), talks to the keyboard controller (start-up handshake and the framed
// hexadecimal messages the controller types into the key stream), decodes the two-byte knob
// codes with a 100 ms acceleration window, owns the soft-key bar under the display (context 28)
// and its pages, runs the start-up service key sequences and the simulator / data-loader prompts,
// and publishes the unit's OperatingMode as common data item 17.
//
// Process type 3, ProcessId 0x30000 + instance, queue 13, task "key".
#pragma once

#include <cstdint>
#include <string>

#include "runtime/key_values.h"
#include "runtime/sdl.h"

namespace ui {

constexpr uint32_t kKeyProcType = 3;

// The key values and knob codes (one table of each, in runtime/key_values.h, which the host's key
// panel shares) under the key process's namespace.
using rt::KeyValue;
using enum rt::KeyValue;
using rt::KnobCode;
using enum rt::KnobCode;

// The detents a knob key turns, clockwise positive, a fast step five: on the large knob or on the
// small one; both 0 for any other key.
struct KnobTurn {
  int large = 0;
  int small = 0;
};
constexpr KnobTurn KnobTurnOf(uint8_t key) {
  switch (key) {
    case KEY_LARGE_CCW: return {-1, 0};
    case KEY_LARGE_CW: return {1, 0};
    case KEY_LARGE_CCW5: return {-5, 0};
    case KEY_LARGE_CW5: return {5, 0};
    case KEY_SMALL_CCW: return {0, -1};
    case KEY_SMALL_CW: return {0, 1};
    case KEY_SMALL_CCW5: return {0, -5};
    case KEY_SMALL_CW5: return {0, 5};
    default: return {};
  }
}

// Signals the key process takes. A signal number means something only to the process it is sent
// to, so each process names the signals it takes in its own header, and a sender uses the
// receiver's names: these are the only names of the key process's signals.
enum KeySignal : uint32_t {
  SIG_KEY_START = 1,
  SIG_KEY_RESYNC = 3,
  SIG_STARTUP_DONE = 41,
  SIG_KEY_MESSAGE = 47,
  SIG_PROMPT_CLEARED = 48,
  SIG_MODE_CHANGE = 58,
  SIG_ANSWER_MODE = 60,
  SIG_SOFT_KEY_REQUEST = 61,
  SIG_SOFT_KEY_SAVE = 62,
  SIG_SOFT_KEY_RESTORE = 63,
  SIG_KEYS_ENABLE = 73,
  SIG_MSG_NOTICE_TEXT = 117,  // MsgNoticeText
  SIG_SIMULATOR = 118,
  SIG_DEMONSTRATION = 119,
  SIG_DATA_LOADER = 120,
  SIG_INJECTED_KEY = 121,
  SIG_T_ACCEL = 122,     // knob acceleration window
  SIG_T_CONTROLLER = 123,
  SIG_T_SERVICE = 124,   // service sequence window
  SIG_T_POWER = 125,     // super-I/O power control
  SIG_T_POWER_DOWN = 126,
  SIG_T_WATCHDOG = 127,
};

// Sizes of the signals with a payload.
constexpr uint32_t kSoftKeyRequestSize = 55;
constexpr uint32_t kMsgNoticeTextSize = 56;
constexpr uint32_t kModeChangeSize = 15;
constexpr uint32_t kServiceTextSize = 136;

constexpr int kLabelSize = 42;  // 41 characters and a NUL

struct SoftKeySlot {
  uint8_t keyCode;
  uint8_t highlight;  // 0 normal, 1 highlighted, any other value: not drawn
  char label[kLabelSize];
};

// The three start-up service sequences (the first three key bytes pressed, within 5 s of the
// first): ground maintenance mode, operating mode 1, simulator prompt.
constexpr uint8_t kServiceSequences[3][3] = {
    {KEY_LINE1, KEY_LINE5, KEY_LINE1},  // ground maintenance mode
    {KEY_LINE5, KEY_LINE1, KEY_LINE5},  // operating mode 1 and the VOR page's service notice
    {KEY_LINE1, KEY_LINE1, KEY_LINE5},  // simulator prompt
};

// The record of the process (one instance).
struct KeyProcData {
  SoftKeySlot slots[5];   // 0: prompt text; 1..4: the page's own F1..F4
  SoftKeySlot backup[5];
  uint8_t page;           // 0 prompt line, 1 own soft keys, 2..4 mode selection
  uint8_t mode;           // current UiMode
  uint32_t ownerType;     // process type owning the current mode
  uint8_t previousMode;
  uint32_t answerMode, keysEnabled, fnEnabled, hasOwnKeys, modeAllowsPrompt, promptShown,
      msgNotified, forwarding, prefixPending, simPromptPending, simEntered, loaderPromptPending,
      keyboardVersionKnown, serviceEnabled;
  // Set while a mode that has no soft keys of its own shows its page's keys all the same (a
  // page's entry with "BACK"): hasOwnKeys was set by the page's request, not by the mode.
  uint32_t pageKeysShown;
  char promptText[kLabelSize];
  uint32_t promptId;
  uint32_t lastPromptId;  // 0xFFFFFFFF when none
  int8_t largeSteps, smallSteps;  // knob counters: detents of the large and the small knob
  uint8_t accelerating;
  uint8_t knobCode;
  uint8_t message[31];    // controller message being received (key codes)
  uint8_t messageCount;
  uint8_t service[4];     // service sequence recording
  uint8_t serviceCount;
  uint32_t operatingMode;       // published as common data item 17
  uint32_t operatingModeCopy;   // the store's copy
  uint32_t sequence;            // resynchronisation signal 3
  uint32_t watchdog;            // task watchdog "Key"
};

// ------------------------------------------------------------------ the process
void KeyProcCreate();
[[noreturn]] void KeyProcMain();
// Power-on state of the process record and its hooks (before a new start of the firmware).
void KeyProcReset();
rt::SdlProcess& KeyProc();
const KeyProcData& KeyProcState();

// What the key process asks of the start-up screens, filled in at start-up (both may stay null).
struct KeyProcHooks {
  // Draws the data-loader announcement ("Entering Data Loader Mode."); null: only the keyboard
  // command 135 of the announcement is sent.
  void (*announceDataLoader)() = nullptr;
  // Clears the data-loader / announcement screen.
  void (*clearAnnouncement)() = nullptr;
};
void KeyProcSetHooks(const KeyProcHooks& hooks);

// ------------------------------------------------------------------ tables
// Second byte of a two-byte knob code to a key value (0 for anything else).
void KnobCodeMap(uint8_t code, uint8_t* value);
// Scan code to a hexadecimal digit (-1 for a code that is none).
int CodeDigit(uint8_t code);
// As CodeDigit; a code that is no digit gives 0 and the trace "CODE:%d".
void CodeToValue(uint8_t code, uint8_t* nibble);

// ------------------------------------------------------------------ controller messages
// A controller message decoded from its hexadecimal digits: the type is the first two digits,
// the digits after it form bytes.
struct ControllerMessage {
  enum Action : uint8_t {
    kNone,              // no type (fewer than 2 digits), unsupported type or too short
    kPowerDown,         // type 1: byte1 = seconds of the countdown
    kPowerRestored,     // type 2
    kComponentVersion,  // 3..6, 11, 12, 15, 18..23: value = 16-bit version of component `type`
    kKeyboardVersion,   // 7: byte1.byte2
    kTimerNotice,       // 8
    kByteVersion,       // 9, 10: value = byte1
  };
  Action action = kNone;
  int type = -1;             // -1 without two digits
  int count = 0;             // digits received
  int expected = 0;          // digits the type expects (0: unsupported type)
  bool supported = false;
  bool lengthMismatch = false;
  bool tooShort = false;     // fewer digits than the type needs: ignored
  uint8_t byte1 = 0, byte2 = 0;
  uint16_t value = 0;
};
// Digits are 0..15 (higher values are taken modulo 16).
ControllerMessage DecodeControllerMessage(const uint8_t* digits, int count);
// One line describing what the process does with the message.
std::string DescribeControllerMessage(const ControllerMessage& m);

}  // namespace ui
