#include "runtime/port/hw.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <array>
#include <map>
#include <memory>
#include <optional>

#include "runtime/console.h"
#include "runtime/device_config.h"
#include "runtime/os.h"
#include "runtime/port/scheduler.h"
#include "runtime/util.h"

namespace rt {

namespace {
struct Diagnostics {
  int reports = 0;
  int traces = 0;
  char lastReport[256] = {};
  char lastTrace[256] = {};
  std::vector<KeyInput> keys;
};
Diagnostics diag;

std::unique_ptr<uint8_t[]> videoMemory;
PostKeyHook postKeyHook = nullptr;
uint32_t tickStampValue = 0;
std::optional<int64_t> pinnedCalendar;  // see rtcPinCalendar
}  // namespace

void errReport(int failed, int, const char* site, const char*, int, const char* format, ...) {
  if (!failed) return;
  ++diag.reports;
  va_list ap;
  va_start(ap, format);
  char text[200] = "";
  if (format) std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::snprintf(diag.lastReport, sizeof diag.lastReport, "%s %s", site ? site : "", text);
}

void dbgTrace(int, const char*, const char*, int, const char* format, ...) {
  ++diag.traces;
  va_list ap;
  va_start(ap, format);
  diag.lastTrace[0] = '\0';
  if (format) std::vsnprintf(diag.lastTrace, sizeof diag.lastTrace, format, ap);
  va_end(ap);
}

int errReportCount() { return diag.reports; }
int dbgTraceCount() { return diag.traces; }
const char* lastTraceText() { return diag.lastTrace; }
const char* lastErrReportText() { return diag.lastReport; }
void diagnosticsReset() { diag = Diagnostics{}; }

// The boot-mode straps (ports 375 and 912) read 1 in their low byte; every other port reads its
// own high byte and 0.
namespace {
// Input bytes set by the devices that stand behind input ports (see ioSetInputByte).
std::map<uint16_t, uint8_t> portInputs;
// The remote switches: the unit time (ms) until which each bit of port 888 reads closed.
std::array<uint64_t, 4> switchClosedUntil{};
bool switchesUsed = false;

uint8_t remoteSwitchBits() {
  Scheduler* s = sched();
  if (!switchesUsed || !s) return 0;
  const uint64_t now = s->nowMs();
  uint8_t bits = 0;
  for (int b = 0; b < 4; ++b)
    if (now < switchClosedUntil[static_cast<size_t>(b)]) bits |= static_cast<uint8_t>(1u << b);
  return bits;
}
}  // namespace

void remoteSwitchClose(int bit) {
  Scheduler* s = sched();
  if (bit < 0 || bit > 3 || !s) return;
  switchClosedUntil[static_cast<size_t>(bit)] = s->nowMs() + kRemoteSwitchClosedMs;
  switchesUsed = true;
}

uint16_t ioReadByte(uint16_t port) {
  if (const auto it = portInputs.find(port); it != portInputs.end())
    return static_cast<uint16_t>((port & 0xFF00) | it->second);
  if (port == kRemoteSwitchInputPort) return static_cast<uint16_t>((port & 0xFF00) | remoteSwitchBits());
  if (port == 375 || port == 912) return static_cast<uint16_t>((port & 0xFF00) + 1);
  return static_cast<uint16_t>(port & 0xFF00);
}
void ioSetInputByte(uint16_t port, uint8_t value) { portInputs[port] = value; }
uint16_t ioReadWord(uint16_t) { return 0; }
uint32_t ioReadDword(uint16_t) { return 0; }
void ioWriteByte(uint16_t, uint8_t) {}
namespace {
struct PortWord {
  uint16_t last = 0;
  uint32_t writes = 0;
};
std::map<uint16_t, PortWord> portWords;
}  // namespace

void ioWriteWord(uint16_t port, uint16_t value) {
  PortWord& w = portWords[port];
  w.last = value;
  ++w.writes;
}
uint16_t ioLastWord(uint16_t port) {
  const auto it = portWords.find(port);
  return it == portWords.end() ? 0 : it->second.last;
}
uint32_t ioWordWrites(uint16_t port) {
  const auto it = portWords.find(port);
  return it == portWords.end() ? 0 : it->second.writes;
}
void ioPortsReset() {
  portWords.clear();
  portInputs.clear();
  switchClosedUntil = {};
  switchesUsed = false;
}
void ioWriteDword(uint16_t, uint32_t) {}

bool taskStatus(uint32_t) { return false; }
uint32_t tickCount() { return osTicks(); }
void taskSleep(uint32_t ticks) { osSleep(ticks); }
int timerCreate(void*, const char*, void (*)(uint32_t), uint32_t, uint32_t, uint32_t, int) { return 0; }
int timerControl(void*) { return 0; }
int intLevelSet(int) { return 0; }
int intControl(int) { return 0; }
int intRegisterHandler(int, void (*)()) { return 0; }
int eventGroupCreate(void*, const char*) { return 0; }
int eventGroupSet(void*, uint32_t) { return 0; }
int eventGroupRetrieve(void*, uint32_t, uint32_t*, int32_t) { return 0; }
int taskSuspendHw(uint32_t) { return 0; }
int taskResumeHw(uint32_t) { return 0; }
int sysMemPoolCreate(const char*, void*, uint32_t) { return 0; }
int sysMemAllocate(void** out, uint32_t) {
  if (out) *out = nullptr;
  return 0;
}

// The console's commands are kept and run by the console table (runtime/console.h).
bool cliRegisterCommand(void (*handler)(int, const char*), const char* word, const char* title) {
  return ConsoleRegister(handler, word, title) >= 0;
}
const char* cliNextToken(const char*, const char*, int*) { return nullptr; }
bool cliMatchKeyword(const char*, const char*, int, int*) { return false; }
void cliPutString(int port, const char* text) { ConsoleWrite(port, text); }
void cliPuts(const char* text) { ConsoleWrite(kConsoleDevice, text); }
void cliPrintf(int port, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConsoleVPrintf(port, format, args);
  va_end(args);
}

const void* cfgFindEntry(const char*, int) { return nullptr; }
const void* cfgFindDevice(const char*) { return nullptr; }
int cfgReadEntry(const void*, char*, int) { return 0; }
int cfgGetField(const void*, const char*, char*, int) { return 0; }
int cfgGetValue(const char* section, const char* key, int32_t* value) {
  if (!section || !key) return 0;
  const std::optional<int64_t> n = DeviceConfigFieldNumber(section, key);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return 0;
  if (value) *value = static_cast<int32_t>(*n);
  return 1;
}

int fsAcquire(int) { return 1; }
int fsBecomeUser() { return 1; }
void fsReleaseUser() {}
void fsRelease() {}
int fsCloseDisk() { return 1; }
int fsDriveStatus(int) { return 2; }

void setComponentVersion(int, const char*) {}
void setComponentVersionNum(int, uint32_t) {}
void hwPowerState(int) {}
void hwOutputControl(int, int) {}
uint16_t hwVersionWord() { return 0; }
int audioDmaStatus(int, uint32_t* value) {
  if (value) *value = 0;
  return 0;
}
void audioDmaWrite(const void*, const void*, uint32_t) {}

// The host's clock chip: its time registers in packed BCD, as the chip keeps them, and a status
// register whose bit 7 says the time is valid (the host's clock always is).
void rtcReadRegisters(uint8_t* image) {
  std::tm shown{};
  if (pinnedCalendar) {
    Scheduler* s = sched();
    const std::time_t at = static_cast<std::time_t>(*pinnedCalendar + (s ? s->nowMs() / 1000 : 0));
    gmtime_r(&at, &shown);
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &shown);
  }
  auto bcd = [](int v) { return BinToBcd(static_cast<uint8_t>(v)); };
  image[0] = bcd(shown.tm_sec > 59 ? 59 : shown.tm_sec);  // no leap second on the chip
  image[2] = bcd(shown.tm_min);
  image[4] = bcd(shown.tm_hour);
  image[7] = bcd(shown.tm_mday);
  image[8] = bcd(shown.tm_mon + 1);
  image[9] = bcd((shown.tm_year + 1900) % 100);
  image[13] = 0x80;
}

void rtcPinCalendar(std::optional<int64_t> start) { pinnedCalendar = start; }

std::vector<KeyInput> keyInputLog() {
  std::vector<KeyInput> out;
  if (Scheduler* s = sched(); s && s->currentTask() < 0) {
    s->runExclusive([&] { out = diag.keys; });
  } else {
    out = diag.keys;
  }
  return out;
}

uint8_t* videoMemAlloc(uint32_t size) {
  videoMemory.reset(new uint8_t[size]());
  return videoMemory.get();
}
uint8_t* videoMem() { return videoMemory.get(); }
void videoMemFree() { videoMemory.reset(); }

void setPostKeyHook(PostKeyHook hook) { postKeyHook = hook; }
PostKeyHook installedPostKeyHook() { return postKeyHook; }
void postKeyByte(uint8_t keyByte) {
  constexpr std::size_t kKeyLogDepth = 1024;
  if (diag.keys.size() == kKeyLogDepth) diag.keys.erase(diag.keys.begin());
  diag.keys.push_back({keyByte, sched() ? sched()->nowMs() : 0});
  uint8_t buffer[2] = {keyByte, 0};
  if (postKeyHook) postKeyHook(buffer, 2, 0);
}

double DegToRad(double degrees) { return degrees * 0.017453293; }

uint32_t tickStamp() {
  tickStampValue = osTicks();
  return tickStampValue;
}
uint32_t lastTickStamp() { return tickStampValue; }

}  // namespace rt
