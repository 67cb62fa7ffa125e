/*
 * Gives named device drivers a common open, tell, seek, control, write and close interface behind
 * handles. cioOpen takes a slot from a ring of free ones, finds the driver by name and returns a
 * handle made of the slot number and a tag for that open. The other calls check the handle through
 * slotOf and pass the driver its own device number. The lock covers registration and the slot
 * ring, but is not held while driver entries run. cioInit must come before registrations, since it
 * empties the tables. The audio channels and indicator outputs are drivers of this kind.
 */
#include "runtime/cio.h"

#include <cstring>
#include <map>
#include <string_view>

#include "runtime/device_config.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace rt {

namespace {

uint32_t rdLe32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A free slot's tag has the top bit set, which kTagMask leaves out, so no handle can match a free
// slot.
constexpr uint32_t kFreeTag = 0x80000000;
constexpr uint32_t kTagMask = 0x7FFFFF00;

// Defaults for the entries a driver leaves out.
uint32_t defaultOpen(uint32_t, CioReceiveCallback, CioStatus* status) {
  *status = CIO_OK;
  return 0;
}
uint32_t defaultTell(uint32_t, CioStatus* status) {
  *status = CIO_UNSUPPORTED;
  return 0;
}
void defaultSeek(uint32_t, int32_t, int, CioStatus* status) { *status = CIO_UNSUPPORTED; }
void defaultControl(uint32_t, uint32_t, uintptr_t, void*, CioStatus* status) { *status = CIO_UNSUPPORTED; }
void defaultWrite(uint32_t, const void*, uint32_t, CioStatus* status) { *status = CIO_UNSUPPORTED; }
// Answers CIO_OK so that cioClose frees the slot even when the driver has nothing to close.
void defaultClose(uint32_t, CioStatus* status) { *status = CIO_OK; }

struct Driver {
  char name[kCioNameLength + 1];
  uint32_t data;
  CioOpenEntry open;
  CioTellEntry tell;
  CioSeekEntry seek;
  CioControlEntry control;
  CioWriteEntry write;
  CioCloseEntry close;
};

// The device number is what the driver's open returned; it and the driver index count only while
// the tag is that of a completed open.
struct Slot {
  int driver;
  uint32_t device;
  uint32_t tag;
};

struct Cio {
  Driver drivers[kCioDrivers];
  int driverCount;
  Slot slots[kCioSlots];
  uint8_t ring[kCioSlots];  // free slot numbers; empty when head == tail
  uint32_t head;
  uint32_t tail;
  uint32_t sequence;
  uint32_t lock;
};

Cio cio;

void resetTables() {
  cio.driverCount = 0;
  cio.sequence = 0;
  cio.head = 0;
  // Since head == tail means empty, the entry at the tail is not handed out until freeSlot moves
  // the tail on. Hence at most 127 of the 128 slots are open at once.
  cio.tail = kCioSlots - 1;
  for (int i = 0; i < kCioSlots; ++i) {
    cio.slots[i] = Slot{0, 0, kFreeTag};
    cio.ring[i] = static_cast<uint8_t>(i);
  }
}

// The tables start in their power-on state even before cioInit.
struct PowerOn {
  PowerOn() { resetTables(); }
} powerOn;

void lock() { osSemObtain(cio.lock, OS_SUSPEND); }
void unlock() { osSemRelease(cio.lock); }

// Puts a slot back into the free ring (caller holds the lock).
void freeSlot(uint32_t s) {
  // The new tag makes the old handle fail in slotOf. The slot joins the end of the ring, so slots
  // that were already free are used before it.
  cio.slots[s].tag = kFreeTag;
  cio.tail = (cio.tail + 1) % kCioSlots;
  cio.ring[cio.tail] = static_cast<uint8_t>(s);
}

// The open slot a handle names, or nullptr. Only values that can be handles reach the table: the
// slot number must be one of the 128 and the tag bits must be those of the slot's present open.
Slot* slotOf(CioHandle handle) {
  const uint32_t s = handle & 0xFF;
  if (s >= static_cast<uint32_t>(kCioSlots) || (handle & kFreeTag) != 0) return nullptr;
  Slot& slot = cio.slots[s];
  if (slot.tag != (handle & kTagMask)) return nullptr;
  return &slot;
}

}  // namespace

namespace {
void resetAudioChannels();
void resetIndicators();
}  // namespace

void cioReset() {
  resetTables();
  cio.lock = 0;
  resetAudioChannels();
  resetIndicators();
}

// Drops drivers registered earlier and forgets open handles, so it belongs ahead of both.
void cioInit() {
  resetTables();
  cio.lock = osSemCreate("CIO lock", 1, OS_PRIORITY);
}

CioStatus cioRegisterDriver(const char* name, uint32_t driverData, CioOpenEntry open, CioTellEntry tell,
                            CioSeekEntry seek, CioControlEntry control, CioWriteEntry write,
                            CioCloseEntry close) {
  lock();
  if (cio.driverCount >= kCioDrivers) {
    unlock();
    return CIO_BUFFER_OVERFLOW;
  }
  Driver& d = cio.drivers[cio.driverCount];
  // Zeroing the field and copying at most kCioNameLength characters keeps the terminator. A longer
  // name is cut, and cioOpen then matches only the cut form.
  std::memset(d.name, 0, sizeof d.name);
  if (name) std::strncpy(d.name, name, kCioNameLength);
  d.data = driverData;
  // Missing entries get a default, so the calls below can go through the pointers without null
  // checks.
  d.open = open ? open : defaultOpen;
  d.tell = tell ? tell : defaultTell;
  d.seek = seek ? seek : defaultSeek;
  d.control = control ? control : defaultControl;
  d.write = write ? write : defaultWrite;
  d.close = close ? close : defaultClose;
  ++cio.driverCount;
  unlock();
  return CIO_OK;
}

CioHandle cioOpen(const char* deviceName, CioReceiveCallback receive, CioStatus* status) {
  CioStatus local = CIO_OK;
  if (!status) status = &local;
  lock();
  // The slot is taken before the name is looked up, so with none free even an unknown name answers
  // CIO_NO_HANDLES.
  if (cio.head == cio.tail) {
    unlock();
    *status = CIO_NO_HANDLES;
    return kCioNoHandle;
  }
  const uint32_t s = cio.ring[cio.head];
  cio.head = (cio.head + 1) % kCioSlots;
  // The third open since a reset has sequence 2: with slot 2 the tag is 0x200 and the handle
  // 0x202. The sequence advances even if the open fails further down, so a reused slot gets a
  // different tag until the 23 bits wrap round.
  const uint32_t tag = (cio.sequence << 8) & kTagMask;
  cio.slots[s].tag = tag;
  ++cio.sequence;
  unlock();

  int found = -1;
  if (deviceName) {
    // When two drivers share a name, the one registered first is found.
    for (int i = 0; i < cio.driverCount && found < 0; ++i)
      if (std::strcmp(cio.drivers[i].name, deviceName) == 0) found = i;
  }
  if (found < 0) {
    lock();
    freeSlot(s);
    unlock();
    *status = CIO_BAD_DEVICE_NAME;
    return kCioNoHandle;
  }
  const Driver& d = cio.drivers[found];
  CioStatus st = CIO_OK;
  // Runs without the lock, so a slow driver does not hold up other opens and closes. On failure
  // the slot goes back to the ring and the driver's status is passed on.
  const uint32_t device = d.open(d.data, receive, &st);
  if (st != CIO_OK) {
    lock();
    freeSlot(s);
    unlock();
    *status = st;
    return kCioNoHandle;
  }
  cio.slots[s].driver = found;
  cio.slots[s].device = device;
  *status = CIO_OK;
  return s | tag;
}

CioStatus cioTell(CioHandle handle, uint32_t* position) {
  Slot* slot = slotOf(handle);
  if (!slot) return CIO_BAD_HANDLE;
  CioStatus st = CIO_OK;
  const uint32_t p = cio.drivers[slot->driver].tell(slot->device, &st);
  // Written even when the driver reports a failure, so callers must check the status before using
  // the position.
  if (position) *position = p;
  return st;
}

CioStatus cioSeek(CioHandle handle, int32_t offset, int origin) {
  Slot* slot = slotOf(handle);
  if (!slot) return CIO_BAD_HANDLE;
  CioStatus st = CIO_OK;
  cio.drivers[slot->driver].seek(slot->device, offset, origin, &st);
  return st;
}

CioStatus cioIoctl(CioHandle handle, uint32_t code, uintptr_t argument, void* result) {
  Slot* slot = slotOf(handle);
  if (!slot) return CIO_BAD_HANDLE;
  CioStatus st = CIO_OK;
  cio.drivers[slot->driver].control(slot->device, code, argument, result, &st);
  return st;
}

CioStatus cioWrite(CioHandle handle, const void* buffer, uint32_t length) {
  Slot* slot = slotOf(handle);
  if (!slot) return CIO_BAD_HANDLE;
  CioStatus st = CIO_OK;
  cio.drivers[slot->driver].write(slot->device, buffer, length, &st);
  return st;
}

CioStatus cioClose(CioHandle handle) {
  Slot* slot = slotOf(handle);
  if (!slot) return CIO_BAD_HANDLE;
  CioStatus st = CIO_OK;
  cio.drivers[slot->driver].close(slot->device, &st);
  // If the driver refuses to close, the slot stays taken and the handle remains good for another
  // try.
  if (st == CIO_OK) {
    lock();
    freeSlot(handle & 0xFF);
    unlock();
  }
  return st;
}

const char* cioStatusText(CioStatus code) {
  // Indexed by the status value, so the texts must stand in the order of CioStatus.
  static const char* const kTexts[] = {
      "Okie-Dokie",   "Bad Handle",  "No Handles Available", "Bad device name",
      "Device already open", "Device not open", "Illegal read", "Open error",
      "Close error",  "Tell error",  "Seek error",  "Write error",
      "Read error",   "Unsupported operation", "Buffer overflow", "Out of range",
  };
  return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : "invalid error code";
}

int cioFreeHandles() {
  // Adding kCioSlots covers a tail that has wrapped behind the head: five opens and three closes
  // after a reset leave head 5 and tail 2, which gives 125.
  return static_cast<int>((cio.tail + kCioSlots - cio.head) % kCioSlots);
}

// ---------------------------------------------------------------- the audio channels

namespace {

constexpr int kAudioChannels = 2;

struct AudioChannel {
  bool open = false;
  int dma = -1;
  uint32_t written = 0;
};
AudioChannel audio[kAudioChannels];

// The DMA channel of the n-th "[AUDIO]" row ("[AUDIO]:DMA_1" is channel 1); -1 without a row.
int audioRowDma(int occurrence) {
  const char* row = DeviceConfigFindRow("AUDIO", occurrence);
  if (!row) return -1;
  // The length is capped at the row width, so a row that fills it without a terminator is not read
  // past its end.
  const std::string_view text(row, strnlen(row, kDeviceConfigRowWidth));
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return -1;
  std::string_view type = text.substr(colon + 1);
  // Keeps the text up to the first space or comma, or all of it when there is neither. "DMA_1"
  // then leaves "1"; numbers outside 0 to 7 give -1, as malformed rows do.
  type = type.substr(0, type.find_first_of(" ,"));
  if (type.substr(0, 4) != "DMA_") return -1;
  const auto n = DeviceConfigParseNumber(type.substr(4));
  return n && *n >= 0 && *n < 8 ? static_cast<int>(*n) : -1;
}

// Each open takes the first channel that has a usable row and is not open yet; its index becomes
// the device number for audioWrite and audioClose. CIO_ALREADY_OPEN means there are usable rows
// but their channels are taken, CIO_OPEN_ERROR that no row is usable.
uint32_t audioOpen(uint32_t, CioReceiveCallback, CioStatus* status) {
  bool rowFound = false;
  for (int c = 0; c < kAudioChannels; ++c) {
    const int dma = audioRowDma(c);
    if (dma < 0) continue;
    rowFound = true;
    if (audio[c].open) continue;
    audio[c] = AudioChannel{true, dma, 0};
    *status = CIO_OK;
    return static_cast<uint32_t>(c);
  }
  *status = rowFound ? CIO_ALREADY_OPEN : CIO_OPEN_ERROR;
  return 0;
}

void audioWrite(uint32_t device, const void* buffer, uint32_t length, CioStatus* status) {
  if (device >= static_cast<uint32_t>(kAudioChannels) || !audio[device].open) {
    *status = CIO_NOT_OPEN;
    return;
  }
  AudioChannel& ch = audio[device];
  uint32_t dmaState = 0;
  // A write of length 0 may come without a buffer. The DMA channel must answer its status query
  // with 0 before data is handed over.
  if ((length > 0 && !buffer) || audioDmaStatus(ch.dma, &dmaState) != 0) {
    *status = CIO_WRITE_ERROR;
    return;
  }
  audioDmaWrite(&ch, buffer, length);
  ch.written += length;
  *status = CIO_OK;
}

void audioClose(uint32_t device, CioStatus* status) {
  if (device >= static_cast<uint32_t>(kAudioChannels) || !audio[device].open) {
    *status = CIO_NOT_OPEN;
    return;
  }
  audio[device] = AudioChannel{};
  *status = CIO_OK;
}

void resetAudioChannels() {
  for (auto& ch : audio) ch = AudioChannel{};
}

}  // namespace

CioStatus AudioDriverRegister() {
  resetAudioChannels();
  return cioRegisterDriver("AUDIO", 0, audioOpen, nullptr, nullptr, nullptr, audioWrite, audioClose);
}

int AudioChannelDma(int channel) {
  return channel >= 0 && channel < kAudioChannels && audio[channel].open ? audio[channel].dma : -1;
}

// Counts from the latest open of the channel; a closed channel or a number out of range reads 0.
uint32_t AudioChannelBytesWritten(int channel) {
  return channel >= 0 && channel < kAudioChannels && audio[channel].open ? audio[channel].written : 0;
}

// ---------------------------------------------------------------- the indicator outputs

namespace {

struct Indicators {
  uint32_t cdiWord = 0;
  uint32_t cdiWrites = 0;
  std::map<uint16_t, uint8_t> discretes;
  uint32_t discreteWrites = 0;
};
Indicators indicators;

void resetIndicators() { indicators = Indicators{}; }

uint32_t indicatorOpen(uint32_t, CioReceiveCallback, CioStatus* status) {
  *status = CIO_OK;
  return 0;
}

void cdiVdiWrite(uint32_t, const void* buffer, uint32_t length, CioStatus* status) {
  // The device takes exactly one little-endian 32-bit word per write; a refused write leaves the
  // last word and the count as they were.
  if (!buffer || length != 4) {
    *status = CIO_WRITE_ERROR;
    return;
  }
  const auto* b = static_cast<const uint8_t*>(buffer);
  indicators.cdiWord = rdLe32(b);
  ++indicators.cdiWrites;
  *status = CIO_OK;
}

void discreteWrite(uint32_t, const void* buffer, uint32_t length, CioStatus* status) {
  // One write may carry several four-byte commands. The length is checked before the first is
  // stored, so a bad one changes nothing.
  if (!buffer || length == 0 || length % 4 != 0) {
    *status = CIO_WRITE_ERROR;
    return;
  }
  const auto* b = static_cast<const uint8_t*>(buffer);
  for (uint32_t at = 0; at < length; at += 4) {
    // Bytes 0 and 1 are the discrete number, low byte first, and byte 2 the state; byte 3 is not
    // read. The bytes 0x12, 0x01, 0x05, 0x00 set discrete 274 (0x0112) to 1.
    indicators.discretes[static_cast<uint16_t>(b[at] | b[at + 1] << 8)] = b[at + 2] ? 1 : 0;
    ++indicators.discreteWrites;
  }
  *status = CIO_OK;
}

}  // namespace

CioStatus IndicatorDriversRegister() {
  resetIndicators();
  const CioStatus s = cioRegisterDriver("CDIVDI", 0, indicatorOpen, nullptr, nullptr, nullptr, cdiVdiWrite, nullptr);
  if (s != CIO_OK) return s;
  return cioRegisterDriver("DISCRETE", 0, indicatorOpen, nullptr, nullptr, nullptr, discreteWrite, nullptr);
}

uint32_t CdiVdiLastWord() { return indicators.cdiWord; }
uint32_t CdiVdiWriteCount() { return indicators.cdiWrites; }
// The answer -1 tells a discrete not written since the last reset from one written as 0.
int DiscreteState(uint16_t discrete) {
  const auto it = indicators.discretes.find(discrete);
  return it == indicators.discretes.end() ? -1 : it->second;
}
uint32_t DiscreteWriteCount() { return indicators.discreteWrites; }

// Goes through cioOpen like other users, so it needs a free handle and the drivers of
// IndicatorDriversRegister; without them the status of cioOpen comes back. The handle lasts for
// this call only, and the result is that of the write, not of the close.
CioStatus DiscreteWrite(uint16_t discrete, uint8_t state) {
  CioStatus status = CIO_OK;
  const CioHandle h = cioOpen("DISCRETE", nullptr, &status);
  if (h == kCioNoHandle) return status;
  const uint8_t command[4] = {static_cast<uint8_t>(discrete), static_cast<uint8_t>(discrete >> 8), state, 0};
  status = cioWrite(h, command, sizeof command);
  cioClose(h);
  return status;
}

}  // namespace rt
