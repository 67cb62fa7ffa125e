// The board's services as this host answers them: diagnostics, I/O ports, kernel extras, the
// command-line console, the device configuration store, the file-system hooks and the hardware
// information outputs. Each answer is fixed; start-up takes its boot decisions from them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rt {

// Diagnostics. Both keep the last few texts in memory for tests and the debug console; nothing
// is shown to the user and the caller always carries on.
void errReport(int failed, int zero, const char* site, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void dbgTrace(int level, const char* code, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Number of reports / traces made since power-on, and the text of the last one.
int errReportCount();
int dbgTraceCount();
const char* lastTraceText();
const char* lastErrReportText();
void diagnosticsReset();

// I/O ports.
uint16_t ioReadByte(uint16_t port);
uint16_t ioReadWord(uint16_t port);
uint32_t ioReadDword(uint16_t port);
void ioWriteByte(uint16_t port, uint8_t value);
void ioWriteWord(uint16_t port, uint16_t value);
void ioWriteDword(uint16_t port, uint32_t value);
// The low byte that ioReadByte answers for an input port from now on (until ioPortsReset), for
// the device that stands behind it (a test's remote switches); call it under the processor.
// Without one, every port reads 0 in its low byte but the boot straps 375 and 912, which read 1.
void ioSetInputByte(uint16_t port, uint8_t value);
// The last word written to a port with ioWriteWord, and the number of such writes since power-on
// (0: never written), so that a test can play the device behind an output port.
uint16_t ioLastWord(uint16_t port);
// The remote switches behind bits 0-3 of input port 888 (the window's and headless-sim's switch
// keys): a press closes its switch, whose bit then reads 1 for kRemoteSwitchClosedMs of unit
// time, long enough for the unit's 2-second poll to see it three times (and so count one press)
// and short of a fifth poll. A press made while its switch is closed is kept: once the closure
// ends and a read of the port has seen the switch open, the next read finds it closed again for
// the kept press, and so on, so that each press is counted once. Call it under the processor.
constexpr uint16_t kRemoteSwitchInputPort = 888;
constexpr uint64_t kRemoteSwitchClosedMs = 7000;
void remoteSwitchClose(int bit);
uint32_t ioWordWrites(uint16_t port);
void ioPortsReset();

// Kernel services beyond the OS layer.
bool taskStatus(uint32_t taskId);
uint32_t tickCount();
void taskSleep(uint32_t ticks);
int timerCreate(void* controlBlock, const char* name, void (*expiry)(uint32_t), uint32_t id,
                uint32_t initialTime, uint32_t rescheduleTime, int enable);
int timerControl(void* controlBlock);
int intLevelSet(int level);
int intControl(int mask);
int intRegisterHandler(int vector, void (*routine)());
int taskSuspendHw(uint32_t taskId);
int taskResumeHw(uint32_t taskId);
int sysMemPoolCreate(const char* name, void* start, uint32_t size);
int sysMemAllocate(void** out, uint32_t size);

// Command-line console of the board: registration and output go to the console table
// (runtime/console.h), which runs the commands typed at `navsim --console`.
bool cliRegisterCommand(void (*handler)(int port, const char* line), const char* word, const char* title);
const char* cliNextToken(const char* line, const char* delimiters, int* position);
bool cliMatchKeyword(const char* token, const char* keyword, int minimumLength, int* result);
void cliPutString(int port, const char* text);
void cliPuts(const char* text);
void cliPrintf(int port, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Device configuration store (entries: none on this host).
const void* cfgFindEntry(const char* deviceName, int index);
const void* cfgFindDevice(const char* name);
int cfgReadEntry(const void* entry, char* buffer, int length);
int cfgGetField(const void* entry, const char* field, char* buffer, int length);
// A number of the device configuration text: the field `key` of the row of device `section`
// ("Port" of "[ADC]:A429_RX0 Port=0, ..."), written to value when the row has it. Always 1: a
// number the text does not hold leaves value as the caller set it, so callers keep their start
// value (0 for a port or SDI) as the unit's configuration store does on this host.
int cfgGetValue(const char* section, const char* key, int32_t* value);

// File-system hooks.
int fsAcquire(int user);
int fsBecomeUser();
void fsReleaseUser();
void fsRelease();
int fsCloseDisk();
int fsDriveStatus(int drive);

// Hardware information and outputs.
void setComponentVersion(int component, const char* text);
void setComponentVersionNum(int component, uint32_t value);
void hwPowerState(int code);
void hwOutputControl(int flag, int value);
uint16_t hwVersionWord();
int audioDmaStatus(int channel, uint32_t* value);
void audioDmaWrite(const void* channelData, const void* buffer, uint32_t length);
// Clock chip register image, in packed BCD as the chip holds it: byte 0 seconds, 2 minutes, 4
// hours, 7 day of month, 8 month 1..12, 9 year modulo 100; byte 13 is the status register with
// bit 7 (time valid) set. The other bytes are not written. The chip shows the host's local time,
// unless its calendar is pinned (below).
void rtcReadRegisters(uint8_t* image);
// Pins the chip's calendar: it then shows `start` (seconds since 1970-01-01 00:00 UTC, as UTC)
// plus the scheduler's time, so that a run on the virtual clock sees the same dates on any day.
// std::nullopt goes back to the host's local time.
void rtcPinCalendar(std::optional<int64_t> start);

// Other host routines of the port layer.
uint8_t* videoMemAlloc(uint32_t size);
uint8_t* videoMem();
void videoMemFree();
// Hands one key byte to the keyboard driver's receive routine (set by the composition root).
void postKeyByte(uint8_t keyByte);
using PostKeyHook = int (*)(const uint8_t* data, int length, int unused);
void setPostKeyHook(PostKeyHook hook);
PostKeyHook installedPostKeyHook();
// The key bytes handed to the keyboard driver since power-on, with the scheduler time (the last
// 1024), for the debug console and tests.
struct KeyInput {
  uint8_t byte;
  uint64_t timeMs;
};
std::vector<KeyInput> keyInputLog();
double DegToRad(double degrees);
uint32_t tickStamp();

}  // namespace rt
