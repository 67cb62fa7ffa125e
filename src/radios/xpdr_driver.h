// The transponder driver: one external Mode S/Mode C transponder on a serial port, served by the
// '#'-framed text protocol ("XPDR", type 0) or the DLE-framed TKR protocol ("TKR33" type 1,
// "TKR33_TIS" type 2, "TKR32" type 3). It keeps XpdrData (common data item 1) up to date from the
// transponder's messages and sends the unit's mode, squawk, flight ID, altitude and speed.
//
// With two cross-linked units only the port owner (discrete 18 switched to it) talks to the
// transponder; the other unit's messages reach the owner over the cross-link ("*GT" frames or the
// '#' text as it is), and the owner relays the transponder's answers back ("*GR").
//
// In the unit no driver stands behind any of the four devices: XpdrInit then answers 0 and no
// receive task is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/queue_ids.h"

namespace radio {

using rt::kXpdrQueue;
constexpr uint32_t kXpdrTaskId = 107;
constexpr uint32_t kXpdrTaskPriority = 20;
constexpr uint32_t kXpdrTimeoutMs = 10000;
constexpr uint16_t kXpdrDiscrete = 18;
constexpr size_t kXpdrRxBufferBytes = 200;
constexpr size_t kTkrMaxData = 150;
constexpr int32_t kXpdrInvalidAltitude = -9981;

enum XpdrType : int { XPDR_TEXT = 0, XPDR_TKR33 = 1, XPDR_TKR33_TIS = 2, XPDR_TKR32 = 3 };

// XpdrData (item 1, 91 bytes).
struct XpdrData {
  static constexpr uint32_t kAltitudeFt = 0;     // f32
  static constexpr uint32_t kAltitudeM = 4;      // f32
  static constexpr uint32_t kAltitudeValid = 8;  // u32
  static constexpr uint32_t kMode = 12;          // 'O', 'A', 'C', 'G'
  static constexpr uint32_t kIdent = 13;         // 'I' or '-'
  static constexpr uint32_t kSquawk = 14;        // u16, the four octal digits read as decimal
  static constexpr uint32_t kReply = 16;         // u8
  static constexpr uint32_t kReplyCount = 17;    // u16
  static constexpr uint32_t kVersion = 19;       // u8 x 4
  static constexpr uint32_t kVersionLetter = 23;
  static constexpr uint32_t kStatusLo = 24;
  static constexpr uint32_t kStatusHi = 25;
  static constexpr uint32_t kFlightId = 26;      // char[9]
  static constexpr uint32_t kModeStatus = 68;    // u8[10]
  static constexpr uint32_t kVfrCode = 78;       // u16
  static constexpr uint32_t kCrcData = 80;       // u16
  static constexpr uint32_t kInstall = 82;       // u8[9]
  static constexpr uint32_t kBytes = 91;
  uint8_t b[kBytes] = {};
};

// ---------------------------------------------------------------- wire formats
// A text message: '#', the text (id first), two upper-case hex digits of the byte sum from the
// '#' on, CR. Returns the length (text + 4), or 0 when `capacity` is too small.
size_t XpdrTextFrame(const char* text, uint8_t* out, size_t capacity);
// A TKR frame: DLE, id, length, data, checksum (two's complement of the byte sum of id, length
// and data), DLE, ETX; a 0x10 in the data or as checksum is doubled. Returns the length, or 0 when
// the data is longer than 150 bytes or `capacity` too small.
size_t TkrFrameBuild(uint8_t id, const uint8_t* data, size_t length, uint8_t* out, size_t capacity);
// "*GT": a TKR frame for the port owner (frame length + 7 bytes). 0 when it does not fit.
size_t XpdrGtFrame(const uint8_t* frame, size_t length, uint8_t* out, size_t capacity);
// "*GR": a transponder answer relayed back (data length + 8 bytes). 0 when it does not fit.
size_t XpdrGrFrame(uint8_t id, const uint8_t* data, size_t length, uint8_t* out, size_t capacity);
// Gillham (Mode C) code to feet; -10000 for a code that names no altitude.
int32_t gillhamToFeet(uint16_t code);
// TKR mode codes: 'A' 0, 'C' 1, 'O' 2, other 3; and back (0, 1, 2 to 'A', 'C', 'O', else 'G').
uint8_t TkrModeCode(char mode);
char TkrModeChar(uint8_t code);

// ---------------------------------------------------------------- operations
// Start-up: queue, item 1, the first device that opens, receive task; the text transponder is
// sent its stored squawk in standby. Returns 1 with the type, 0 when no device opened.
int XpdrInit(int* type);
// Stores mode, ident and the squawk of four digit characters in XpdrData and sends them.
// Returns the squawk (the digits read as a decimal number).
uint16_t XpdrSetMode(char mode, char ident, const char digits[4]);
void XpdrSendAltitude(float feet);
void TkrSendSpeed(float metresPerSecond, uint8_t valid);
void XpdrSendFlightId(const char id[8]);
void XpdrRequestState();
void XpdrRequestVersion();
void XpdrTrafficReq5F();
void XpdrTrafficReq60();
void XpdrSendInvalidAltitude();
void XpdrClearReplyCount();
// Element 42 as four digit characters; a stored value that is not four octal digits reads as 1200.
void XpdrLoadSquawk(char digits[4]);
void XpdrSaveSquawk(const char digits[4]);
// The squawk of element 42 formatted as four octal digits and a terminator; false (and "1200")
// when the stored value is no squawk.
bool XpdrFormatSquawk(uint16_t stored, char out[5]);
// Element 43: the automatic-mode flag. 1 is on; any other stored value (0, or a mode letter
// written by an older release) reads as off.
uint8_t XpdrLoadAuto();
void XpdrSaveAuto(uint8_t on);
// Squawk entry: position 0 or op 10 resets the digits from the current squawk; else op 0-7 sets
// the digit at position 1-4, 11 steps it up, 12 down (wrapping between 7 and 0).
void XpdrEditSquawkDigit(char digits[4], int position, int op);
void XpdrEnableText();
void XpdrTakePort();
void XpdrReleasePort();
uint32_t XpdrNextRandom();

// ---------------------------------------------------------------- receiving
int XpdrRxCallback(const uint8_t* bytes, int count, int unused);
// The receive task's body: one byte from queue 154 at a time, for ever.
void XpdrRxTask();
// One received byte, to the receiver of the transponder's type.
void XpdrRxByte(uint8_t byte);
void XpdrTextRxByte(uint8_t byte);
void TkrRxByte(uint8_t byte);

// ---------------------------------------------------------------- state
const XpdrData& XpdrRecord();  // the driver's copy (published with item 1)
int XpdrTypeOf();
bool XpdrPortOwner();
bool XpdrUnableToCommand();
bool XpdrReplyCountdownRunning();
// The next state message (50) the transponder sends is taken as its state, not answered with the
// unit's own (the owner has just written the other unit's state command).
void XpdrAwaitState();
// Writes bytes as they are to the open port of the transponder's type (false when none is open).
bool XpdrPortWrite(const uint8_t* bytes, size_t length);
bool XpdrPortOpen();
void XpdrDriverReset();

// The cross-link's write (bytes, length), filled in by the application; without it a unit that
// does not own the port sends nothing.
extern void (*XpdrCrossLinkWriteHook)(const uint8_t* bytes, size_t length);
// The master/slave check of the transponder process, run when a relayed answer reaches a port
// owner ("Both Master?").
extern void (*XpdrMasterCheckHook)();
// Traffic records (message 140) for the traffic process; by default signal 145 to it.
void XpdrSendTraffic(const uint8_t* data80);

// Handling of one text message / TKR message as received from the transponder (also used for
// the answers relayed by the other unit).
void XpdrHandleText(const uint8_t* message, size_t length);
void TkrHandleMessage(uint8_t id, const uint8_t* data, size_t length, bool relayed);

}  // namespace radio
