// The link to the external NAV/COM radio over the character device "NavComm": the receive path (a
// device callback that queues every byte, and the task "NAVCOMM_RX_TASK" that cuts the stream into
// sentences, checks and parses them), the two common data items it publishes (ComRadioData from
// the C sentences, NavRadioData from the V sentences), the one locked write routine through which
// every sentence goes out, and the serial DME tuning output "SERIALDME".
//
// In the unit no driver stands behind "NavComm" and "SERIALDME", and the receive task has no row
// in the task table: it is created but never runs, so both items stay unpublished and the radio
// pages work in their local operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/altitude_data.h"
#include "runtime/os.h"
#include "runtime/queue_ids.h"
#include "runtime/sdl.h"

namespace radio {

// ---------------------------------------------------------------- ComRadioData (item 6)
struct ComRadioData : rt::ByteRecord<22> {
  enum : uint32_t {
    kActive = 0,       // u32 Hz
    kStandby = 4,      // u32 Hz
    kStatus = 8,       // u32: 0 'I', 1 'R', 2 'M' (monitoring the standby), 3 'T', 4 'S'
    kSquelch = 12,     // u32: 1 the squelch switch is on
    kVersionSeen = 16, // u32: 1 once the radio reported its software version
    kRfLevel = 20,     // u8
    kNoiseLevel = 21,  // u8
  };
};
constexpr uint32_t kComRadioItem = 6;
constexpr uint32_t kComRadioTimeoutMs = 2000;

// ---------------------------------------------------------------- NavRadioData (item 2)
// The fields the radio fills. The deviation bytes, flag word, valid word, identifier, OBS, radial
// and active frequency sit where the CDI, guidance, map and output processes read them: V21's
// three status bytes are the lateral and vertical deviation and the low byte of the flag word;
// V22's flag and value are the OBS valid word and the OBS in whole degrees; V23's are the bearing
// valid word and the radial from the station. The rest of the item stays zero.
struct NavRadioData : rt::ByteRecord<179> {
  enum : uint32_t {
    kStatus1 = 0,        // u8 (lateral deviation, percent)
    kStatus2 = 1,        // u8 (vertical deviation, percent)
    kStatus3 = 2,        // u8, the low byte of the u32 flag word at 2
    kV22Valid = 6,       // u32 (the OBS is valid)
    kIdent = 10,         // char[5], each blank replaced by end of text; byte 15 stays 0
    kIdentValid = 16,    // u32
    kV22Text = 20,       // char[4]: three digits and end of text
    kV24Valid = 24,      // u32
    kV24Value = 28,      // u16
    kV22Value = 52,      // u16 (OBS, whole degrees)
    kRadialValid = 54,   // u32
    kRadial = 58,        // u16 radial from the station, tenths of a degree
    kActive = 112,       // u32 Hz
    kStandby = 116,      // u32 Hz
    kMonitor = 120,      // u8: 1 'M' (monitoring the standby), 0 'N', 2 other
    kMode = 121,         // u8: 0 '0', 1 'I', 2 'V', 3 other (3 at start)
    kSource = 122,       // u8: 0 'G', 1 'N', 2 'B', 3 'b'
    kVersion1Seen = 124, // u32
    kVersion2Seen = 128, // u32
    kV42Text = 132,      // char[4]: three characters and end of text
  };
  uint16_t u16(uint32_t at) const { return rt::rdU16(b, at); }
  void setU16(uint32_t at, uint16_t v) { rt::wrU16(b, at, v); }
};
constexpr uint32_t kNavRadioItem = 2;
constexpr uint32_t kNavRadioTimeoutMs = 2000;

// ---------------------------------------------------------------- the link
using rt::kNavCommQueue;
constexpr uint32_t kNavCommRxTaskId = 106;
constexpr uint32_t kNavCommRxPriority = 20;
// The signal with which V40 wakes the CDI process.
// The "NAV Radio" message slots raised by the V43 status bits 0 and 1.
// A "NAV Radio" message not asked for again within this time is cleared.
constexpr uint32_t kNavRadioMsgHoldMs = 5000;

// Start-up: the queue, the device, the receive task (only when the device opened), the lock, both
// common data items (NavRadioData's mode set to 3) and the serial DME device.
void NavCommInit();
// The device's receive callback: queues each byte (a byte that finds the queue full is lost).
int NavCommRxCallback(const uint8_t* bytes, int count, int unused);
// The receive task's body: takes bytes from the queue for ever.
void NavCommRxTask();
// One received byte, as the receive task handles it: collects, checks and parses sentences.
void NavCommRxByte(uint8_t byte);
// Writes a whole sentence to "NavComm" under the link's lock; nothing while the device is not
// open.
void NavCommWrite(const void* buffer, size_t length);
// True when "NavComm" opened at start-up.
bool NavCommPortOpen();

// The parsers of a checked sentence: `body` holds the id digits and the fields (no prefix, no
// checksum, no CR LF), `length` bytes, exactly as many as the id needs.
void ComSentenceParse(const char* body, size_t length);
void NavSentenceParse(const char* body, size_t length);

// The serial DME: opened at start-up without a callback; the 2-byte tuning word of a NAV
// frequency (MHz, kHz within the MHz, below 1000).
void SerialDmeOpen();
void SerialDmeWord(uint8_t mhz, uint16_t khz, uint8_t out[2]);
void SerialDmeTune(uint8_t mhz, uint16_t khz);

// What the link last published (the publisher's own copies), for tests and the console.
const ComRadioData& ComRadioPublished();
const NavRadioData& NavRadioPublished();

// Power-on state of the link (no device, no task, empty buffers).
void NavCommReset();

}  // namespace radio
