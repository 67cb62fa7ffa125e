/*
 * Passes key bytes from the keyboard device to the key process, sends command frames the other
 * way, and writes the watchdog and super-I/O ports. kbdOpen creates the semaphore and opens the
 * device with postKey as its receiver, so it belongs before kbdCommand, which uses both. The port
 * routines need neither; they go through the replaceable portWrite hook.
 */
#include "ui/keyboard.h"

#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "ui/p_key.h"

namespace ui {

namespace {

rt::CioHandle keyboardHandle = rt::kCioNoHandle;
uint32_t keyboardLock = 0;  // the "KEYBOARD" semaphore
PortWriteHook portWrite = rt::ioWriteByte;

constexpr uint16_t kWatchdogPort = 0x201;
constexpr uint16_t kSioIndex = 0x370;
constexpr uint16_t kSioData = 0x371;

void sioWrite(uint16_t port, uint8_t value) { portWrite(port, value); }

}  // namespace

int postKey(const uint8_t* data, int, int) {
  if (!data) return rt::OS_INVALID_POINTER;
  // Eleven bytes, so that the key at offset 10 is the last one.
  uint8_t* signal = rt::g2s_alloc(11);
  if (!signal) {
    rt::errReport(1, 0, "F000", "ui\\ui", __LINE__, "MEMORY ALLOC ERROR");
    return rt::OS_INVALID_POINTER;
  }
  signal[10] = data[0];
  return rt::g2s_output(SIG_KEY_MESSAGE, 0, rt::kKeyProcess, signal);
}

rt::CioHandle kbdOpen() {
  keyboardLock = rt::osSemCreate("KEYBOARD", 1, rt::OS_PRIORITY);
  if (keyboardHandle != rt::kCioNoHandle) rt::cioClose(keyboardHandle);
  rt::CioStatus status = rt::CIO_OK;
  keyboardHandle = rt::cioOpen("KEYBOARD", postKey, &status);
  return keyboardHandle;
}

rt::CioHandle kbdHandle() { return keyboardHandle; }
void kbdSetHandle(rt::CioHandle handle) { keyboardHandle = handle; }

// Returns the number of bytes filled in. Code 132 with a = 0x12 and b = 0x0345 gives 132, 0x12,
// 133, 0x03, 0x45.
int kbdCommandFrame(uint8_t code, uint16_t a, uint16_t b, uint8_t frame[5]) {
  switch (code) {
    case 128:
    case 135:
    case 136:
      frame[0] = code;
      return 1;
    case 131:
      frame[0] = code;
      frame[1] = static_cast<uint8_t>(a);
      return 2;
    case 132:
      frame[0] = code;
      frame[1] = static_cast<uint8_t>(a);
      frame[2] = 133;
      frame[3] = static_cast<uint8_t>(b >> 8);
      frame[4] = static_cast<uint8_t>(b);
      return 5;
    case 137:
    case 138:
      frame[0] = code;
      frame[1] = static_cast<uint8_t>(a >> 8);
      frame[2] = static_cast<uint8_t>(a);
      return 3;
    default:
      return 0;
  }
}

void kbdCommand(uint8_t code, uint16_t a, uint16_t b) {
  // Held over the whole write, so frames from two tasks do not mix.
  rt::osSemObtain(keyboardLock, rt::OS_SUSPEND);
  uint8_t frame[5] = {};
  const int length = kbdCommandFrame(code, a, b, frame);
  if (length > 0) rt::cioWrite(keyboardHandle, frame, static_cast<uint32_t>(length));
  rt::osSemRelease(keyboardLock);
}

void wdPortWrite(uint8_t value) {
  if ((value & 1) == 0) portWrite(kWatchdogPort, value);
}

void sioInit() {
  // Each register takes two writes, its number to the index port and then its value to the data
  // port. Register 0x07 comes first because it selects the device the others belong to.
  sioWrite(kSioIndex, 0x55);  // enter configuration
  sioWrite(kSioIndex, 0x07);  // select logical device 8
  sioWrite(kSioData, 0x08);
  sioWrite(kSioIndex, 0xF1);
  sioWrite(kSioData, 0x80);
  sioWrite(kSioIndex, 0xF2);
  sioWrite(kSioData, 0x02);
  sioWrite(kSioIndex, 0xF3);
  sioWrite(kSioData, 0xC1);
  sioWrite(kSioIndex, 0xF4);
  sioWrite(kSioData, 0x00);
  sioWrite(kSioIndex, 0x30);  // activate
  sioWrite(kSioData, 0x01);
  sioWrite(kSioIndex, 0xAA);  // leave configuration
}

void sioPowerControl() {
  sioWrite(kSioIndex, 0x55);
  sioWrite(kSioIndex, 0x07);
  sioWrite(kSioData, 0x08);
  // The sequence differs from sioInit in this value, 0x04 instead of 0x00, and leaves registers
  // 0xF1 to 0xF3 alone.
  sioWrite(kSioIndex, 0xF4);
  sioWrite(kSioData, 0x04);
  sioWrite(kSioIndex, 0x30);
  sioWrite(kSioData, 0x01);
  sioWrite(kSioIndex, 0xAA);
}

void kbdSetPortWriteHook(PortWriteHook hook) { portWrite = hook ? hook : rt::ioWriteByte; }

void kbdReset() {
  // The handle is forgotten, not closed, so the next kbdOpen finds none to close.
  keyboardHandle = rt::kCioNoHandle;
  keyboardLock = 0;
  portWrite = rt::ioWriteByte;
}

}  // namespace ui
