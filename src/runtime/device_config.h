// The unit's device configuration text: one writable table of fixed-width rows, each a bracketed
// device name, a colon, a driver type and the driver's fields, e.g.
//   "[COM1RX]:SER         Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4"
// held in two blocks (the drives, the E2PROM and the keyboard; then the serial channels and the
// other devices). Drivers find their device by its bracketed name and read its fields.
//
// Every row lives in a slot of kDeviceConfigRowWidth bytes: the row's text, then NULs. Rewrites
// only ever overwrite characters of a row's text, so a row's length never changes.
//
// Start-up rewrites the serial-channel rows from the stored settings (SerialConfigApply) before
// any driver reads them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

inline constexpr std::size_t kDeviceConfigRowWidth = 64;  // bytes per row slot, NUL included
inline constexpr std::size_t kDeviceConfigFirstRows = 4;
inline constexpr std::size_t kDeviceConfigSecondRows = 41;
// A serial row's bracketed name and driver type take the first 19 characters, its baud field 12
// ("Baud=9600,  ").
inline constexpr std::size_t kDeviceNameWidth = 19;
inline constexpr std::size_t kDeviceBaudWidth = 12;

using DeviceConfigRow = std::array<char, kDeviceConfigRowWidth>;

struct DeviceConfigTextBlocks {
  std::array<DeviceConfigRow, kDeviceConfigFirstRows> first;
  std::array<DeviceConfigRow, kDeviceConfigSecondRows> second;
};

// The live text (the configuration hooks and the drivers read it; start-up rewrites it).
DeviceConfigTextBlocks& DeviceConfigText();
// Puts the power-on text back.
void DeviceConfigReset();

// The row whose text starts with "[NAME]" (NAME given without brackets; exact, case-sensitive),
// first block first. `occurrence` picks a later row of the same name ("[AUDIO]" has two).
// nullptr when there is none.
char* DeviceConfigFindRow(std::string_view deviceName, int occurrence = 0);

// The value of a field of one row's text: `field` is its key, e.g. "Port=" (the '=' may be left
// out). The value runs from after the key to the next ',' or the end of the row, trailing blanks
// dropped: "Baud=9600,  " gives "9600", "Drive=C:" gives "C:". Keys are only matched after the
// bracketed name and at the start of a field.
std::optional<std::string_view> DeviceConfigRowField(std::string_view rowText, std::string_view field);
// The same for the device's row in the live text; the view stays valid until the row is rewritten.
std::optional<std::string_view> DeviceConfigFieldText(std::string_view deviceName, std::string_view field,
                                                      int occurrence = 0);
// A field read as a number: decimal, or hexadecimal after "0x"/"0X" ("IOAddr=0x3f8" is 1016).
// Empty when the device or field is missing or the value is not wholly a number.
std::optional<int64_t> DeviceConfigFieldNumber(std::string_view deviceName, std::string_view field,
                                               int occurrence = 0);
std::optional<int64_t> DeviceConfigParseNumber(std::string_view value);

// What the serial configuration step of start-up works from. An element that could not be read
// is left empty.
struct SerialConfigInputs {
  // E2PROM element 16 ARINC_PORTS: four bytes per ARINC 429 row, in the order A429_RX0,
  // A429_TX0, A429_RX1, A429_TX1, A429_RX2: device index (1-based candidate, 0 keeps the row),
  // speed (0 "Lo", 1 "Hi", anything else keeps the field), SDI (0..3, anything else keeps the
  // field), and a spare byte.
  std::optional<std::array<uint8_t, 20>> arincPorts;
  // E2PROM element 21 ARINC_INPUT_SDI: the SDI of receive channels 0..3; when read it takes the
  // place of the SDI byte of ARINC_PORTS for the receive rows.
  std::optional<std::array<uint8_t, 4>> arincInputSdi;
  // E2PROM element 17 SERIAL_PORTS: 16 pairs (device index, baud index).
  std::optional<std::array<uint8_t, 32>> serialPorts;
  // The console port ('1'..'9', the first byte of "C:\CCLI.TXT"); 0 when there is none.
  char consolePort = 0;
  // "C:\TAWS.TXT" opened.
  bool tawsOpened = false;
};

// The serial configuration step: rewrites the live text in place, in this order:
// 1. console port c: row "[COMcRX]" becomes "[CCLIInterface]:SER" at "Baud=38400, ", row
//    "[COMcTX]" becomes "[NotUsed]:SER"; a character outside '1'..'9' or a row that does not
//    exist changes nothing;
// 2. TAWS: the A429_TX1 row is named "[TAWS_TX]:A429_TX1 " (it keeps that transmitter's port,
//    speed and SDI);
// 3. SERIAL_PORTS: per pair, a device index 1..count names the row after that candidate and a
//    baud index 1..9 sets its baud; a device index of 0 or above the count leaves the row as it
//    is, baud included;
// 4. ARINC_PORTS: the ARINC 429 rows get their names, "Speed=" and "SDI=" likewise.
// A later step overwrites what an earlier one wrote to the same row.
void SerialConfigApply(const SerialConfigInputs& inputs);

// The baud field text for baud index 1..9 ("Baud=1200,  " .. "Baud=115200,"); nullptr otherwise.
const char* SerialBaudText(int baudIndex);

}  // namespace rt
