/*
 * Holds the device table as text and edits it in place. The constant power-on rows are copied into
 * one static live table on first use; start-up settings then overwrite names and fields character
 * by character, and lookups parse the live rows each time they are asked. Rows are found in two
 * ways: by the name they carry now, or by their power-on name through the constant table, which
 * still works after a rename. Because columns never move, the replacement texts must fit the
 * widths laid out here.
 */
#include "runtime/device_config.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace rt {
namespace {

// Power-on rows. Serial rows: name and driver type in 19 characters, two blanks, the port field
// (9), the baud field (12), a blank, the I/O address and interrupt.
constexpr const char* kFirstBlock[kDeviceConfigFirstRows] = {
    "[CDrive]:DISK       Drive=C:",
    "[DDrive]:DISK       Drive=D:",
    "[EEPROM]:EEPROM     Base=0xD4000, Size=8192",
    "[KEYBOARD]:KEYBOARD",
};

// The position of a row matters as well as its text: LayoutRow finds a name in this table and uses
// the same index in the live second block.
constexpr const char* kSecondBlock[kDeviceConfigSecondRows] = {
    "[COM1RX]:SER         Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4",
    "[COM1TX]:SER         Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4",
    "[COM2RX]:SER         Port=2,  Baud=38400,  IOAddr=0x2f8, IRQ=3",
    "[COM2TX]:SER         Port=2,  Baud=38400,  IOAddr=0x2f8, IRQ=3",
    "[COM3RX]:SER         Port=3,  Baud=38400,  IOAddr=0x3e8, IRQ=5",
    "[COM3TX]:SER         Port=3,  Baud=38400,  IOAddr=0x3e8, IRQ=5",
    "[COM4RX]:SER         Port=4,  Baud=1200,   IOAddr=0x2e8, IRQ=6",
    "[COM4TX]:SER         Port=4,  Baud=1200,   IOAddr=0x2e8, IRQ=6",
    "[COM5RX]:SER         Port=5,  Baud=9600,   IOAddr=0x220, IRQ=9",
    "[COM5TX]:SER         Port=5,  Baud=9600,   IOAddr=0x220, IRQ=9",
    "[COM6RX]:SER         Port=6,  Baud=9600,   IOAddr=0x228, IRQ=9",
    "[COM6TX]:SER         Port=6,  Baud=9600,   IOAddr=0x228, IRQ=9",
    "[NavComm]:SER        Port=7,  Baud=9600,   IOAddr=0x210, IRQ=9",
    "[InternalGPS_Lo]:SER Port=8,  Baud=9600,   IOAddr=0x218, IRQ=9",
    "[InternalGPS_Df]:SER Port=8,  Baud=19200,  IOAddr=0x218, IRQ=9",
    "[InternalGPS_Hi]:SER Port=8,  Baud=38400,  IOAddr=0x218, IRQ=9",
    "[InternalGPS_Up]:SER Port=8,  Baud=115200, IOAddr=0x218, IRQ=9",
    "[COM9RX]:SER         Port=9,  Baud=9600,   IOAddr=0x3A0, IRQ=9",
    "[COM10RX]:SER        Port=10, Baud=9600,   IOAddr=0x3A2, IRQ=9",
    "[SYNCHRO]:SYNCHRO",
    "[DISCRETE]:DISCRETE",
    "[LEDS]:LEDS",
    "[CDIVDI]:CDIVDI",
    "[SERIALDME]:SERIALDME",
    "[BAROALT]:BAROALT",
    "[OBI]:OBI",
    "[A429_TX0]:A429_TX0      Port=0, Speed=Lo, SDI=0",
    "[A429_TX1]:A429_TX1      Port=1, Speed=Lo, SDI=0",
    "[A429_TX2]:A429_TX2      Port=2, Speed=Hi, SDI=0",
    "[A429_TX3]:A429_TX3",
    "[NAV_FF]:NAV_FF",
    "[COM_FF]:COM_FF",
    "[UD_BTNS]:UD_BTNS",
    "[AUDIO]:DMA_0",
    "[AUDIO]:DMA_1",
    "[A429_RX0]:A429_RX0              Port=0, Speed=Lo, SDI=0",
    "[A429_RX1]:A429_RX1              Port=1, Speed=Lo, SDI=0",
    "[A429_RX2]:A429_RX2              Port=2, Speed=Hi, SDI=0",
    "[A429_RX3]:A429_RX3              Port=3, Speed=Hi, SDI=0",
    "[A708_0]:DMA_6",
    "[A708_1]:DMA_5",
};

// Every text is padded to exactly 12 characters, comma included, so changing the rate leaves the
// I/O address and interrupt in their columns.
constexpr const char* kBaudTexts[9] = {
    "Baud=1200,  ", "Baud=2400,  ", "Baud=4800,  ", "Baud=9600,  ", "Baud=14400, ",
    "Baud=19200, ", "Baud=38400, ", "Baud=57600, ", "Baud=115200,",
};

// Counts from 1 like the stored baud indices, so the table is read at entry 6.
constexpr int kConsoleBaudIndex = 7;  // 38400

// The rows that SERIAL_PORTS configures, one per pair; nullptr for a pair that is not used.
struct SerialRowChoice {
  // The row's power-on name, not the name it may carry by the time the settings are applied.
  const char* row;
  // Must equal the number of names given: the remaining entries are null pointers, and only this
  // count keeps a device index from reaching them.
  int count;
  std::array<const char*, 4> names;  // the device index d picks names[d - 1]
};

// Entry i belongs to bytes 2i and 2i + 1 of SERIAL_PORTS, so the order is fixed and unused pairs
// need their placeholders. A count of 0, as for COM4, means that no device index changes the row.
constexpr SerialRowChoice kSerialRows[16] = {
    {"COM1RX", 3, {"[KOVO]:SER", "[SFADC]:SER", "[MAPZRR1]:SER"}},
    {"COM1TX", 2, {"[MAPCOM1]:SER", "[MAPZRT1]:SER"}},
    {"COM2RX", 2, {"[HRZCOM]:SER", "[SFADC]:SER"}},
    {"COM2TX", 2, {"[HRZCOM]:SER", "[MAPCOM2]:SER"}},
    {"COM3RX", 1, {"[IRDA]:SER"}},
    {"COM3TX", 1, {"[IRDA]:SER"}},
    {"COM4RX", 0, {}},
    {"COM4TX", 0, {}},
    {"COM5RX", 3, {"[ALTENC]:SER", "[SFADC]:SER", "[KOVO]:SER"}},
    {"COM5TX", 1, {"[MAPCOM3]:SER"}},
    // "[TKR33]:SER" is followed by a tab, then blanks like every name.
    {"COM6RX", 4, {"[XPDR]:SER", "[TKR32]:SER", "[TKR33]:SER\t", "[TKR33_TIS]:SER"}},
    {"COM6TX", 4, {"[XPDR]:SER", "[TKR32]:SER", "[TKR33]:SER\t", "[TKR33_TIS]:SER"}},
    {"COM9RX", 1, {"[COG]:SER"}},
    {nullptr, 0, {}},
    {"COM10RX", 1, {"[ALTENC]:SER"}},
    {nullptr, 0, {}},
};

// The ARINC 429 rows that ARINC_PORTS configures, in the element's order, four bytes each:
// [0] device index, [1] speed (0 Lo, 1 Hi), [2] SDI 0..3, [3] spare.
struct ArincRowChoice {
  const char* row;
  // Also the index into the separate input SDI bytes, which replace the SDI of receive rows only.
  int receiveChannel;  // -1 for a transmit row
  int count;
  std::array<const char*, 8> names;
};

constexpr ArincRowChoice kArincRows[5] = {
    {"A429_RX0", 0, 1, {"[ADC]:A429_RX0"}},
    {"A429_TX0", -1, 8,
     {"[ARINC429_TX1]:A429_TX0", "[GAMANOFP_TX1]:A429_TX0", "[VORILS_TX1]:A429_TX0", "[ARINC743]:A429_TX0",
      "[GAMA429_TX1]:A429_TX0", "[GAMAGFX_TX1]:A429_TX0", "[A429PLUS_TX1]:A429_TX0", "[SANDEL_TX1]:A429_TX0"}},
    {"A429_RX1", 1, 2, {"[AHRS]:A429_RX1", "[EFIS]:A429_RX1"}},
    {"A429_TX1", -1, 8,
     {"[ARINC429_TX2]:A429_TX1", "[GAMANOFP_TX2]:A429_TX1", "[VORILS_TX2]:A429_TX1", "[ARINC743]:A429_TX1",
      "[GAMA429_TX2]:A429_TX1", "[GAMAGFX_TX2]:A429_TX1", "[A429PLUS_TX2]:A429_TX1", "[SANDEL_TX2]:A429_TX1"}},
    {"A429_RX2", 2, 2, {"[SKYWATCH_RX]:A429_RX2", "[SKYWATCH_RX_NO_UI]:A429_RX2"}},
};

// The TAWS output uses the second transmitter, so it takes that transmitter's row.
constexpr const char* kTawsRow = "A429_TX1";
constexpr const char* kTawsName = "[TAWS_TX]:A429_TX1 ";

// Clears the whole slot first and copies at most 63 characters, so at least one NUL always ends
// the row.
void FillRow(DeviceConfigRow& row, const char* text) {
  row.fill('\0');
  std::size_t n = std::min(std::strlen(text), kDeviceConfigRowWidth - 1);
  std::memcpy(row.data(), text, n);
}

DeviceConfigTextBlocks MakePowerOnText() {
  DeviceConfigTextBlocks text{};
  for (std::size_t i = 0; i < kDeviceConfigFirstRows; ++i) FillRow(text.first[i], kFirstBlock[i]);
  for (std::size_t i = 0; i < kDeviceConfigSecondRows; ++i) FillRow(text.second[i], kSecondBlock[i]);
  return text;
}

// The view points into the row itself, so it shows later rewrites instead of keeping the old text.
std::string_view RowText(const DeviceConfigRow& row) {
  return {row.data(), strnlen(row.data(), kDeviceConfigRowWidth - 1)};
}

// The closing bracket has to follow directly, so a mere beginning does not match: "COM1" does not
// find "[COM1RX]".
bool RowHasName(std::string_view text, std::string_view name) {
  return !name.empty() && text.size() >= name.size() + 2 && text[0] == '[' &&
         text.substr(1, name.size()) == name && text[name.size() + 1] == ']';
}

// A field's key without its '=' ("Port=" and "Port" name the same field).
std::string_view FieldKey(std::string_view field) {
  if (!field.empty() && field.back() == '=') field.remove_suffix(1);
  return field;
}

// Where a key (without '=') starts in a row: after the bracketed name, at the start of a field.
std::optional<std::size_t> FieldKeyPos(std::string_view text, std::string_view key) {
  if (key.empty()) return std::nullopt;
  // Starting behind the bracket keeps a device name from being taken for a field; text without a
  // bracket is searched from its beginning.
  std::size_t from = text.find(']');
  from = from == std::string_view::npos ? 0 : from + 1;
  for (std::size_t pos = text.find(key, from); pos != std::string_view::npos; pos = text.find(key, pos + 1)) {
    // A hit counts only with a separator before it and '=' after it. "Addr" is therefore not found
    // inside "IOAddr=0x3f8", where an 'O' comes before it, and the search goes on from the next
    // character.
    bool atFieldStart = pos > 0 && (text[pos - 1] == ' ' || text[pos - 1] == '\t' || text[pos - 1] == ',');
    std::size_t eq = pos + key.size();
    if (atFieldStart && eq < text.size() && text[eq] == '=') return pos;
  }
  return std::nullopt;
}

// Writes `value` padded with blanks to `width` at `at`, never past the row's text.
void Overwrite(DeviceConfigRow& row, std::size_t at, std::string_view value, std::size_t width) {
  std::size_t length = RowText(row).size();
  // A value longer than the width is cut and a shorter one is blank-filled, which removes the tail
  // of a longer old name. The bound on the text length keeps the NULs after the text untouched.
  for (std::size_t i = 0; i < width && at + i < length; ++i) row[at + i] = i < value.size() ? value[i] : ' ';
}

// Overwrites a field's text (the key included) when the row has the field.
void OverwriteField(DeviceConfigRow& row, std::string_view key, std::string_view value, std::size_t width) {
  // Writing starts at the key, so the value must bring its own "Baud=" along; a value alone would
  // destroy the key and later lookups would miss the field.
  if (auto pos = FieldKeyPos(RowText(row), FieldKey(key))) Overwrite(row, *pos, value, width);
}

// Overwrites just the value after a field's '='.
void OverwriteFieldValue(DeviceConfigRow& row, std::string_view key, std::string_view value) {
  std::string_view k = FieldKey(key);
  // The width is that of the new value, with no padding, so this suits only replacements as long
  // as the old value, such as "Lo" for "Hi" or one digit for another.
  if (auto pos = FieldKeyPos(RowText(row), k)) Overwrite(row, *pos + k.size() + 1, value, value.size());
}

// The occurrence is counted down only on a name match, because && skips the decrement otherwise.
// For "AUDIO" with occurrence 1, the first match lowers it to 0 and the second is returned.
DeviceConfigRow* FindRowIn(DeviceConfigTextBlocks& text, std::string_view name, int occurrence) {
  for (auto& row : text.first)
    if (RowHasName(RowText(row), name) && occurrence-- == 0) return &row;
  for (auto& row : text.second)
    if (RowHasName(RowText(row), name) && occurrence-- == 0) return &row;
  return nullptr;
}

// The rows that the stored settings configure are the power-on layout's rows, wherever an
// earlier step renamed them.
DeviceConfigRow* LayoutRow(std::string_view name) {
  // The name is compared with the constant table and the live row at that index is returned. If
  // the console step has renamed COM1RX, the SERIAL_PORTS pair for COM1RX still reaches the same
  // row.
  for (std::size_t i = 0; i < kDeviceConfigSecondRows; ++i)
    if (RowHasName(kSecondBlock[i], name)) return &DeviceConfigText().second[i];
  return nullptr;
}

// Width of an ARINC 429 row's name: up to the blank before its "Port=" field.
std::size_t ArincNameWidth(const DeviceConfigRow& row) {
  // In the A429_TX0 row "Port=" starts at 25, which gives a width of 24 and leaves one blank
  // before the key. FieldKeyPos needs that separator to find the field again.
  auto pos = FieldKeyPos(RowText(row), "Port");
  return pos && *pos > 0 ? *pos - 1 : kDeviceNameWidth;
}

void ApplyConsolePort(char port) {
  if (port < '1' || port > '9') return;
  const char rx[] = {'C', 'O', 'M', port, 'R', 'X'};
  const char tx[] = {'C', 'O', 'M', port, 'T', 'X'};
  // The lookup goes by the current name, so this step has to run before the others rename rows.
  // Receive and transmit rows are handled separately since one can exist without the other: port
  // '9' has only COM9RX.
  if (DeviceConfigRow* row = FindRowIn(DeviceConfigText(), {rx, sizeof rx}, 0)) {
    Overwrite(*row, 0, "[CCLIInterface]:SER", kDeviceNameWidth);
    OverwriteField(*row, "Baud", kBaudTexts[kConsoleBaudIndex - 1], kDeviceBaudWidth);
  }
  if (DeviceConfigRow* row = FindRowIn(DeviceConfigText(), {tx, sizeof tx}, 0))
    Overwrite(*row, 0, "[NotUsed]:SER", kDeviceNameWidth);
}

// Example: the pair 3, 7 for COM1RX writes "[MAPZRR1]:SER" over the name and "Baud=38400, " over
// the baud field.
void ApplySerialPorts(const std::array<uint8_t, 32>& pairs) {
  for (std::size_t i = 0; i < 16; ++i) {
    const SerialRowChoice& choice = kSerialRows[i];
    if (choice.row == nullptr) continue;
    int device = pairs[2 * i];
    int baud = pairs[2 * i + 1];
    // This check also guards names[device - 1] below against an index outside the list.
    if (device == 0 || device > choice.count) continue;
    DeviceConfigRow* row = LayoutRow(choice.row);
    if (row == nullptr) continue;
    Overwrite(*row, 0, choice.names[device - 1], kDeviceNameWidth);
    // A baud index outside 1..9 leaves the rate the row has now, which may be the one the console
    // step wrote, while the new name stays.
    if (const char* text = SerialBaudText(baud)) OverwriteField(*row, "Baud", text, kDeviceBaudWidth);
  }
}

void ApplyArincPorts(const std::array<uint8_t, 20>& ports, const std::optional<std::array<uint8_t, 4>>& inputSdi) {
  for (std::size_t i = 0; i < 5; ++i) {
    const ArincRowChoice& choice = kArincRows[i];
    int device = ports[4 * i];
    int speed = ports[4 * i + 1];
    int sdi = ports[4 * i + 2];
    // The replacement comes before the range check, so an input SDI above 3 keeps the row's
    // present digit even if the ARINC_PORTS byte was valid.
    if (choice.receiveChannel >= 0 && inputSdi) sdi = (*inputSdi)[choice.receiveChannel];
    if (device == 0 || device > choice.count) continue;
    DeviceConfigRow* row = LayoutRow(choice.row);
    if (row == nullptr) continue;
    // The width is measured per row because the "Port=" column differs between transmit and
    // receive rows, and these names can be longer than the 19 characters of a serial name.
    Overwrite(*row, 0, choice.names[device - 1], ArincNameWidth(*row));
    if (speed == 0 || speed == 1) OverwriteFieldValue(*row, "Speed", speed == 0 ? "Lo" : "Hi");
    if (sdi >= 0 && sdi <= 3) {
      const char digit[] = {static_cast<char>('0' + sdi)};
      OverwriteFieldValue(*row, "SDI", {digit, 1});
    }
  }
}

}  // namespace

DeviceConfigTextBlocks& DeviceConfigText() {
  // Built on the first call and then shared by reference, so each edit is seen by all later
  // readers.
  static DeviceConfigTextBlocks text = MakePowerOnText();
  return text;
}

// Assigns into the same storage: row pointers handed out earlier stay valid but now show the
// power-on text.
void DeviceConfigReset() { DeviceConfigText() = MakePowerOnText(); }

char* DeviceConfigFindRow(std::string_view deviceName, int occurrence) {
  // A negative count would never be counted down to 0 in FindRowIn, so it is refused here.
  if (occurrence < 0) return nullptr;
  DeviceConfigRow* row = FindRowIn(DeviceConfigText(), deviceName, occurrence);
  return row ? row->data() : nullptr;
}

std::optional<std::string_view> DeviceConfigRowField(std::string_view rowText, std::string_view field) {
  // Callers may pass a whole row slot; the text ends at the first NUL, or at the end of the view
  // when there is none.
  rowText = rowText.substr(0, rowText.find('\0'));
  field = FieldKey(field);
  auto pos = FieldKeyPos(rowText, field);
  if (!pos) return std::nullopt;
  std::string_view value = rowText.substr(*pos + field.size() + 1);
  value = value.substr(0, value.find(','));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // An empty value, as in "Port=,", comes back as an empty view, which differs from the nullopt of
  // a missing field.
  return value;
}

std::optional<std::string_view> DeviceConfigFieldText(std::string_view deviceName, std::string_view field,
                                                      int occurrence) {
  const char* row = DeviceConfigFindRow(deviceName, occurrence);
  if (row == nullptr) return std::nullopt;
  return DeviceConfigRowField({row, strnlen(row, kDeviceConfigRowWidth - 1)}, field);
}

std::optional<int64_t> DeviceConfigParseNumber(std::string_view value) {
  int base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and fails below at the
  // 'x'.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    base = 16;
  }
  // Tested after the prefix is removed, because from_chars accepts a minus sign and would
  // otherwise read "0x-5" as a number.
  if (value.empty() || value[0] == '-' || value[0] == '+') return std::nullopt;
  int64_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number, base);
  // Trailing characters and values too large for 64 bits both give no number, not a partial one.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::optional<int64_t> DeviceConfigFieldNumber(std::string_view deviceName, std::string_view field, int occurrence) {
  auto text = DeviceConfigFieldText(deviceName, field, occurrence);
  if (!text) return std::nullopt;
  return DeviceConfigParseNumber(*text);
}

const char* SerialBaudText(int baudIndex) {
  return baudIndex >= 1 && baudIndex <= 9 ? kBaudTexts[baudIndex - 1] : nullptr;
}

void SerialConfigApply(const SerialConfigInputs& inputs) {
  ApplyConsolePort(inputs.consolePort);
  if (inputs.tawsOpened) {
    // Runs before the ARINC step, which may replace this name. The other way round, these 19
    // characters would leave the end of a longer name standing: "_TX1" from
    // "[GAMANOFP_TX2]:A429_TX1".
    if (DeviceConfigRow* row = LayoutRow(kTawsRow)) Overwrite(*row, 0, kTawsName, kDeviceNameWidth);
  }
  if (inputs.serialPorts) ApplySerialPorts(*inputs.serialPorts);
  if (inputs.arincPorts) ApplyArincPorts(*inputs.arincPorts, inputs.arincInputSdi);
}

}  // namespace rt
