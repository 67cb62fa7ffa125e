#include "runtime/port/hw.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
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
// A trace is written often and read rarely (a test, the debug console): it keeps its format and
// its arguments as given, and its text is made when it is read. Strings are copied at once, since
// what they point at may change before the text is made.
struct PendingTrace {
  enum class Kind : uint8_t { Int, Long, LongLong, IntMax, Size, PtrDiff, Double, LongDouble, String, Pointer, Skip };
  struct Arg {
    Kind kind = Kind::Int;
    long long i = 0;
    double d = 0;
    long double ld = 0;
    const void* p = nullptr;
  };
  static constexpr int kArgs = 16;
  bool pending = false;
  char format[256] = {};
  Arg args[kArgs];
  int count = 0;
  char strings[256] = {};
  std::size_t stringBytes = 0;
};

struct Diagnostics {
  int reports = 0;
  int traces = 0;
  char lastReport[256] = {};
  char lastTrace[256] = {};
  PendingTrace trace;
  std::vector<KeyInput> keys;
};
Diagnostics diag;

// The conversion at f (just past its '%'): its length and the kind of the argument it takes, with
// the number of '*' (each an int before it). Kind::Skip with length 0 for what this does not
// keep (wide characters, %n, anything unknown): such a trace is formatted at once.
struct Conversion {
  std::size_t length = 0;  // of the spec behind '%', conversion letter included
  PendingTrace::Kind kind = PendingTrace::Kind::Int;
  int stars = 0;
  bool literalPercent = false;
  long precision = -1;  // a written precision, for %s
  bool starPrecision = false;
};

Conversion parseConversion(const char* f) {
  Conversion c;
  const char* q = f;
  while (*q && std::strchr("-+ #0'I", *q)) ++q;
  if (*q == '*') {
    ++c.stars;
    ++q;
  } else {
    while (*q >= '0' && *q <= '9') ++q;
  }
  if (*q == '.') {
    ++q;
    if (*q == '*') {
      ++c.stars;
      c.starPrecision = true;
      ++q;
    } else {
      c.precision = 0;
      while (*q >= '0' && *q <= '9') c.precision = c.precision * 10 + (*q++ - '0');
    }
  }
  int longs = 0;
  char size = 0;
  for (;; ++q) {
    if (*q == 'l') {
      ++longs;
    } else if (*q == 'h') {
    } else if (*q == 'L' || *q == 'q' || *q == 'j' || *q == 'z' || *q == 'Z' || *q == 't') {
      size = *q;
    } else {
      break;
    }
  }
  using K = PendingTrace::Kind;
  switch (*q) {
    case '%':
      c.literalPercent = q == f;
      if (!c.literalPercent) return Conversion{};
      break;
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
      c.kind = size == 'j' ? K::IntMax
               : (size == 'z' || size == 'Z') ? K::Size
               : size == 't' ? K::PtrDiff
               : (longs >= 2 || size == 'q' || size == 'L') ? K::LongLong
               : longs == 1 ? K::Long
                            : K::Int;
      break;
    case 'c':
      if (longs) return Conversion{};
      c.kind = K::Int;
      break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      c.kind = size == 'L' ? K::LongDouble : K::Double;
      break;
    case 's':
      if (longs) return Conversion{};
      c.kind = K::String;
      break;
    case 'p':
      c.kind = K::Pointer;
      break;
    default:
      return Conversion{};
  }
  c.length = static_cast<std::size_t>(q - f) + 1;
  return c;
}

// What a format asks of its arguments, conversion by conversion, parsed once: a trace's format is
// nearly always the same text at the same address, so the next trace of it only reads its
// arguments. `keep` false: such a trace is formatted at once.
struct ParsedFormat {
  struct Conversion {
    PendingTrace::Kind kind = PendingTrace::Kind::Int;
    uint8_t stars = 0;
    bool starPrecision = false;
    long precision = -1;
  };
  const char* at = nullptr;
  std::size_t bytes = 0;
  char text[256] = {};
  bool keep = false;
  int count = 0;  // conversions taking an argument
  Conversion conversions[PendingTrace::kArgs];
};

void parseFormat(const char* format, std::size_t formatBytes, ParsedFormat& p) {
  p.at = format;
  p.bytes = formatBytes;
  std::memcpy(p.text, format, formatBytes + 1);
  p.keep = false;
  p.count = 0;
  int args = 0;
  for (const char* f = std::strchr(format, '%'); f; f = std::strchr(f, '%')) {
    ++f;
    const Conversion c = parseConversion(f);
    if (c.length == 0 || c.length > 60) return;  // 60: what renderTrace's spec buffer holds
    f += c.length;
    if (c.literalPercent) continue;
    args += c.stars + 1;
    if (args > PendingTrace::kArgs) return;
    p.conversions[p.count++] =
        ParsedFormat::Conversion{c.kind, static_cast<uint8_t>(c.stars), c.starPrecision, c.precision};
  }
  p.keep = true;
}

// The parsed formats, by the address of their text; each thread (each unit a test runs) its own.
constexpr std::size_t kParsedFormats = 128;
ParsedFormat* parsedFormats() {
  thread_local const std::unique_ptr<ParsedFormat[]> table(new ParsedFormat[kParsedFormats]);
  return table.get();
}

const ParsedFormat& parsedFormat(const char* format, std::size_t formatBytes) {
  const auto address = reinterpret_cast<std::uintptr_t>(format);
  ParsedFormat& p = parsedFormats()[(address ^ (address >> 7) ^ (address >> 14)) % kParsedFormats];
  // The text is compared too: a format made at run time may reuse an address with other text.
  if (p.at != format || p.bytes != formatBytes || std::memcmp(p.text, format, formatBytes) != 0)
    parseFormat(format, formatBytes, p);
  return p;
}

// Keeps the trace for later; false when it must be formatted now.
bool keepTrace(PendingTrace& t, const char* format, va_list ap) {
  const std::size_t formatBytes = std::strlen(format);
  if (formatBytes >= sizeof t.format) return false;
  const ParsedFormat& parsed = parsedFormat(format, formatBytes);
  if (!parsed.keep) return false;
  t.count = 0;
  t.stringBytes = 0;
  using K = PendingTrace::Kind;
  for (int n = 0; n < parsed.count; ++n) {
    const ParsedFormat::Conversion& c = parsed.conversions[n];
    long precision = c.precision;
    for (int k = 0; k < c.stars; ++k) {
      PendingTrace::Arg& a = t.args[t.count++];
      a.kind = K::Int;
      a.i = va_arg(ap, int);
      if (c.starPrecision && k == c.stars - 1) precision = a.i;
    }
    PendingTrace::Arg& a = t.args[t.count++];
    a.kind = c.kind;
    switch (c.kind) {
      case K::Int: a.i = va_arg(ap, int); break;
      case K::Long: a.i = va_arg(ap, long); break;
      case K::LongLong: a.i = va_arg(ap, long long); break;
      case K::IntMax: a.i = static_cast<long long>(va_arg(ap, intmax_t)); break;
      case K::Size: a.i = static_cast<long long>(va_arg(ap, size_t)); break;
      case K::PtrDiff: a.i = static_cast<long long>(va_arg(ap, ptrdiff_t)); break;
      case K::Double: a.d = va_arg(ap, double); break;
      case K::LongDouble: a.ld = va_arg(ap, long double); break;
      case K::Pointer: a.p = va_arg(ap, void*); break;
      case K::String: {
        const char* text = va_arg(ap, const char*);
        if (!text) {
          a.p = nullptr;
          break;
        }
        const std::size_t room = sizeof t.strings - t.stringBytes;
        // A precision bounds what is read: the text need not end in a NUL.
        const std::size_t n = precision >= 0 ? strnlen(text, static_cast<std::size_t>(precision)) : std::strlen(text);
        if (n + 1 > room) return false;
        std::memcpy(t.strings + t.stringBytes, text, n);
        t.strings[t.stringBytes + n] = '\0';
        a.p = t.strings + t.stringBytes;
        t.stringBytes += n + 1;
        break;
      }
      case K::Skip: return false;
    }
  }
  // The parsed copy is as long as the kept one: a copy of fixed length is the quickest.
  static_assert(sizeof t.format == sizeof parsed.text);
  std::memcpy(t.format, parsed.text, sizeof t.format);
  t.pending = true;
  return true;
}

// Writes the kept trace into `out` as vsnprintf would have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void renderTrace(const PendingTrace& t, char* out, std::size_t size) {
  std::size_t pos = 0;
  auto put = [&](int written) {
    if (written > 0) pos = std::min(size - 1, pos + static_cast<std::size_t>(written));
  };
  const PendingTrace::Arg* a = t.args;
  const char* f = t.format;
  char spec[64];
  while (*f && pos + 1 < size) {
    const char* percent = std::strchr(f, '%');
    const std::size_t literal = percent ? static_cast<std::size_t>(percent - f) : std::strlen(f);
    const std::size_t n = std::min(literal, size - 1 - pos);
    std::memcpy(out + pos, f, n);
    pos += n;
    if (!percent) break;
    const Conversion c = parseConversion(percent + 1);
    f = percent + 1 + c.length;
    if (c.literalPercent) {
      if (pos + 1 < size) out[pos++] = '%';
      continue;
    }
    const std::size_t specBytes = std::min(c.length + 1, sizeof spec - 1);
    std::memcpy(spec, percent, specBytes);
    spec[specBytes] = '\0';
    int stars[2] = {0, 0};
    for (int k = 0; k < c.stars; ++k) stars[k] = static_cast<int>((a++)->i);
    const PendingTrace::Arg& v = *a++;
    char* dst = out + pos;
    const std::size_t room = size - pos;
    auto emit = [&](auto value) {
      if (c.stars == 0) put(std::snprintf(dst, room, spec, value));
      else if (c.stars == 1) put(std::snprintf(dst, room, spec, stars[0], value));
      else put(std::snprintf(dst, room, spec, stars[0], stars[1], value));
    };
    using K = PendingTrace::Kind;
    switch (v.kind) {
      case K::Int: emit(static_cast<int>(v.i)); break;
      case K::Long: emit(static_cast<long>(v.i)); break;
      case K::LongLong: emit(v.i); break;
      case K::IntMax: emit(static_cast<intmax_t>(v.i)); break;
      case K::Size: emit(static_cast<size_t>(v.i)); break;
      case K::PtrDiff: emit(static_cast<ptrdiff_t>(v.i)); break;
      case K::Double: emit(v.d); break;
      case K::LongDouble: emit(v.ld); break;
      case K::String: emit(static_cast<const char*>(v.p)); break;
      case K::Pointer: emit(v.p); break;
      case K::Skip: break;
    }
  }
  out[pos] = '\0';
}
#pragma GCC diagnostic pop

std::unique_ptr<uint8_t[]> videoMemory;
PostKeyHook postKeyHook = nullptr;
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
  diag.trace.pending = false;
  diag.lastTrace[0] = '\0';
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  va_list kept;
  va_copy(kept, ap);
  if (!keepTrace(diag.trace, format, kept)) std::vsnprintf(diag.lastTrace, sizeof diag.lastTrace, format, ap);
  va_end(kept);
  va_end(ap);
}

int errReportCount() { return diag.reports; }
int dbgTraceCount() { return diag.traces; }
const char* lastTraceText() {
  if (diag.trace.pending) {
    renderTrace(diag.trace, diag.lastTrace, sizeof diag.lastTrace);
    diag.trace.pending = false;
  }
  return diag.lastTrace;
}
const char* lastErrReportText() { return diag.lastReport; }
void diagnosticsReset() { diag = Diagnostics{}; }

// The boot-mode straps (ports 375 and 912) read 1 in their low byte; every other port reads its
// own high byte and 0.
namespace {
// Input bytes set by the devices that stand behind input ports (see ioSetInputByte).
std::map<uint16_t, uint8_t> portInputs;
// The remote switches. A press closes its switch for kRemoteSwitchClosedMs; a press made while
// the switch is closed, or before a read of the port has seen it open again since, waits: the
// switch then closes once a later read (a later poll) comes, so that the unit sees every press as
// a closure of its own, with the switch open in between.
struct RemoteSwitch {
  bool closed = false;
  uint64_t closedUntil = 0;
  bool seenOpen = true;  // a read has seen the switch open since it last closed
  uint64_t seenOpenAt = 0;
  uint32_t waiting = 0;  // presses not yet given a closure
};
std::array<RemoteSwitch, 4> remoteSwitches{};
bool switchesUsed = false;

void closeSwitch(RemoteSwitch& sw, uint64_t now) {
  sw.closed = true;
  sw.closedUntil = now + kRemoteSwitchClosedMs;
  sw.seenOpen = false;
}

// The switches' state at `now`, as a read at that time finds it.
uint8_t remoteSwitchBits() {
  Scheduler* s = sched();
  if (!switchesUsed || !s) return 0;
  const uint64_t now = s->nowMs();
  uint8_t bits = 0;
  for (size_t b = 0; b < remoteSwitches.size(); ++b) {
    RemoteSwitch& sw = remoteSwitches[b];
    if (sw.closed && now >= sw.closedUntil) sw.closed = false;
    // A waiting press closes the switch at a read after the one that saw it open: never between
    // the reads of one poll, which all come at the same time.
    if (!sw.closed && sw.waiting > 0 && sw.seenOpen && now > sw.seenOpenAt) {
      --sw.waiting;
      closeSwitch(sw, now);
    }
    if (sw.closed) {
      bits |= static_cast<uint8_t>(1u << b);
    } else if (!sw.seenOpen) {
      sw.seenOpen = true;
      sw.seenOpenAt = now;
    }
  }
  return bits;
}
}  // namespace

void remoteSwitchClose(int bit) {
  Scheduler* s = sched();
  if (bit < 0 || bit > 3 || !s) return;
  const uint64_t now = s->nowMs();
  RemoteSwitch& sw = remoteSwitches[static_cast<size_t>(bit)];
  switchesUsed = true;
  if (sw.closed && now >= sw.closedUntil) sw.closed = false;
  if (!sw.closed && sw.seenOpen && sw.waiting == 0) closeSwitch(sw, now);
  else ++sw.waiting;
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
  remoteSwitches = {};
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
  if (!section || !key) return 1;
  const std::optional<int64_t> n = DeviceConfigFieldNumber(section, key);
  if (n && *n >= INT32_MIN && *n <= INT32_MAX && value) *value = static_cast<int32_t>(*n);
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

uint32_t tickStamp() { return osTicks(); }

}  // namespace rt
