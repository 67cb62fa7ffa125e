// The character-device layer: one way to reach every character device of the unit. A driver
// registers under a name with a table of entry points; a user opens the device by that name,
// gets a CioHandle, and then tells, seeks, controls, writes and closes through the handle.
// There is no read entry: received bytes reach the user through the callback given to cioOpen,
// which the driver keeps and calls. Every operation reports a CioStatus with a fixed text.
//
// A handle is the slot number (bits 0-7) with the slot's tag (bits 8-30): a handle whose slot
// has been closed, or closed and opened again, no longer matches its slot and is refused with
// CIO_BAD_HANDLE, and so is any value that names no slot (kCioNoHandle, 128 and above).
#pragma once

#include <cstdint>

namespace rt {

using CioStatus = uint32_t;
using CioHandle = uint32_t;

constexpr CioHandle kCioNoHandle = 0xFFFFFFFF;
constexpr int kCioSlots = 128;  // at most 127 handles are open at a time
constexpr int kCioDrivers = 100;
constexpr int kCioNameLength = 24;

enum : CioStatus {
  CIO_OK = 0,
  CIO_BAD_HANDLE = 1,
  CIO_NO_HANDLES = 2,
  CIO_BAD_DEVICE_NAME = 3,
  CIO_ALREADY_OPEN = 4,
  CIO_NOT_OPEN = 5,
  CIO_ILLEGAL_READ = 6,
  CIO_OPEN_ERROR = 7,
  CIO_CLOSE_ERROR = 8,
  CIO_TELL_ERROR = 9,
  CIO_SEEK_ERROR = 10,
  CIO_WRITE_ERROR = 11,
  CIO_READ_ERROR = 12,
  CIO_UNSUPPORTED = 13,
  CIO_BUFFER_OVERFLOW = 14,
  CIO_OUT_OF_RANGE = 15,
};

// What a receiving device hands its user: the bytes received, their number, and a third
// argument the receiver does not read.
using CioReceiveCallback = int (*)(const uint8_t* data, int length, int unused);

// Driver entry points. Each sets the status it is given; `device` is the driver's own handle
// that its open entry returned.
using CioOpenEntry = uint32_t (*)(uint32_t driverData, CioReceiveCallback receive, CioStatus* status);
using CioTellEntry = uint32_t (*)(uint32_t device, CioStatus* status);
using CioSeekEntry = void (*)(uint32_t device, int32_t offset, int origin, CioStatus* status);
using CioControlEntry = void (*)(uint32_t device, uint32_t code, uintptr_t argument, void* result,
                                 CioStatus* status);
using CioWriteEntry = void (*)(uint32_t device, const void* buffer, uint32_t length, CioStatus* status);
using CioCloseEntry = void (*)(uint32_t device, CioStatus* status);

// Empties the driver table and frees every handle; creates the semaphore "CIO lock". Called once
// at the start of the firmware's start-up, before any driver registers.
void cioInit();
// Power-on state of the tables (no semaphore is made; cioInit follows at start-up).
void cioReset();

// Adds a driver (names longer than 24 characters are cut). A null entry gets its default: open
// and close succeed, tell, seek, control and write give CIO_UNSUPPORTED. CIO_BUFFER_OVERFLOW when
// 100 drivers are registered (the table is left as it is), else CIO_OK.
CioStatus cioRegisterDriver(const char* name, uint32_t driverData, CioOpenEntry open, CioTellEntry tell,
                            CioSeekEntry seek, CioControlEntry control, CioWriteEntry write,
                            CioCloseEntry close);

// Opens a device by its driver's name (exact, case-sensitive). `receive` is the driver's open
// argument: the receive callback of a receiving device, nullptr for an output-only one.
// Returns the handle, or kCioNoHandle with the status: CIO_NO_HANDLES when 127 are open,
// CIO_BAD_DEVICE_NAME when no driver has the name, or the status the driver's open set.
CioHandle cioOpen(const char* deviceName, CioReceiveCallback receive, CioStatus* status);
CioStatus cioTell(CioHandle handle, uint32_t* position);
CioStatus cioSeek(CioHandle handle, int32_t offset, int origin);
// The codes and the meaning of argument and result are the driver's.
CioStatus cioIoctl(CioHandle handle, uint32_t code, uintptr_t argument, void* result);
CioStatus cioWrite(CioHandle handle, const void* buffer, uint32_t length);
// A close that the driver refuses leaves the handle open.
CioStatus cioClose(CioHandle handle);

// One command to the discrete outputs: opens "DISCRETE", writes the 4-byte record {u16 discrete
// number, u8 state (1 on, 0 off), u8 0} and closes it. The status of the open, else of the write.
CioStatus DiscreteWrite(uint16_t discrete, uint8_t state);

// ---------------------------------------------------------------- the indicator outputs
// The CDI/VDI indicator ("CDIVDI") and the discrete outputs ("DISCRETE") as drivers that keep
// what was last written, for the window and for tests. Either device may be open any number of
// times at once. "CDIVDI" takes 4-byte words (little-endian); "DISCRETE" takes whole 4-byte
// records {u16 discrete number, u8 state, u8 0}. A write of another length is refused with
// CIO_WRITE_ERROR and changes nothing. Registered by the start-up after cioInit.
CioStatus IndicatorDriversRegister();
// The last word written to "CDIVDI", and the number of words written since power-on.
uint32_t CdiVdiLastWord();
uint32_t CdiVdiWriteCount();
// The state last written to a discrete (1 on, 0 off), or -1 when it has never been written.
int DiscreteState(uint16_t discrete);
// Discrete records written since power-on.
uint32_t DiscreteWriteCount();

// The status's text ("Okie-Dokie", "Bad Handle" ...); "invalid error code" beyond 15.
const char* cioStatusText(CioStatus code);

// Number of handles that can still be opened (127 when none is open).
int cioFreeHandles();

// ---------------------------------------------------------------- the audio channels
// The unit's two audio DMA channels, one per "[AUDIO]" row of the device configuration text, as
// the device "AUDIO": each open takes the next channel that is not open (CIO_ALREADY_OPEN when
// both are); write hands the samples to the channel's DMA; close frees the channel. Tell, seek
// and control are not supported.
CioStatus AudioDriverRegister();
// The DMA channel number behind an open device handle's channel (from its row's "DMA_n" type),
// and the bytes written to it since it was opened; -1 / 0 for a channel that is not open.
int AudioChannelDma(int channel);
uint32_t AudioChannelBytesWritten(int channel);

}  // namespace rt
