// The firmware's end of the unit's keyboard controller: the "KEYBOARD" device, the key bytes it
// receives (each one a KeyMessage to the key process) and the short byte commands it is sent
// (lamps, beeper, lighting). Beside it, the board's hardware-watchdog port write and the two
// super-I/O programming sequences.
#pragma once

#include <cstdint>

#include "runtime/cio.h"

namespace ui {

constexpr uint32_t kKeyMessage = 47;

// Receive routine of the keyboard: sends the first byte of `data` to the key process as a
// KeyMessage (signal 47, the byte at payload offset 10); `length` is not read. Returns the send
// status; a key whose signal cannot be allocated is reported and dropped.
int postKey(const uint8_t* data, int length, int unused);

// Creates the "KEYBOARD" semaphore, closes a handle still open and opens "KEYBOARD" with
// postKey as its receive routine. The returned handle (kCioNoHandle on failure) is kept.
rt::CioHandle kbdOpen();
// The handle kbdOpen (or the boot-mode selection, through kbdSetHandle) keeps.
rt::CioHandle kbdHandle();
void kbdSetHandle(rt::CioHandle handle);

// Writes one command frame to the keyboard, under the "KEYBOARD" semaphore:
//   128, 135, 136: [code]            131: [131, a low]
//   132: [132, a low, 133, b high, b low]
//   137, 138: [code, a high, a low]  any other code: nothing.
// The write status is not looked at.
void kbdCommand(uint8_t code, uint16_t a, uint16_t b);
// The frame kbdCommand writes (0 bytes for a code that has none); `frame` holds 5 bytes.
int kbdCommandFrame(uint8_t code, uint16_t a, uint16_t b, uint8_t frame[5]);

// Kicks the hardware watchdog: an even value is written to port 0x201, an odd one nothing.
void wdPortWrite(uint8_t value);
// Programs logical device 8 of the super-I/O chip (configuration ports 0x370 / 0x371).
void sioInit();
// Powers the super-I/O down (register 0xF4 of logical device 8).
void sioPowerControl();

// Where the port writes of the three routines above go: rt::ioWriteByte unless a test replaces it
// (nullptr restores it).
using PortWriteHook = void (*)(uint16_t port, uint8_t value);
void kbdSetPortWriteHook(PortWriteHook hook);

// Power-on state: no handle, no semaphore, port writes to rt::ioWriteByte.
void kbdReset();

}  // namespace ui
