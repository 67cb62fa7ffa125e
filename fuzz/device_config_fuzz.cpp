// Feeds arbitrary stored settings and console-port characters to the serial configuration step,
// and arbitrary names, keys and rows to the field reader.
//
// Input layout (missing bytes read as 0):
//   [0]       flags: bit 0 SERIAL_PORTS read, bit 1 ARINC_PORTS read, bit 2 ARINC_INPUT_SDI read,
//             bit 3 "C:\TAWS.TXT" opened
//   [1]       console-port character
//   [2..33]   SERIAL_PORTS   [34..53] ARINC_PORTS   [54..57] ARINC_INPUT_SDI
//   [58..]    query "DEVICE\nFIELD\nROW TEXT"
#include "runtime/device_config.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

std::size_t RowLength(const rt::DeviceConfigRow& row) { return strnlen(row.data(), rt::kDeviceConfigRowWidth); }

template <std::size_t N>
std::array<uint8_t, N> Take(const uint8_t* data, std::size_t size, std::size_t at) {
  std::array<uint8_t, N> out{};
  for (std::size_t i = 0; i < N && at + i < size; ++i) out[i] = data[at + i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rt::DeviceConfigReset();
  static const rt::DeviceConfigTextBlocks powerOn = rt::DeviceConfigText();

  uint8_t flags = size > 0 ? data[0] : 0;
  rt::SerialConfigInputs in;
  in.consolePort = size > 1 ? static_cast<char>(data[1]) : 0;
  if (flags & 1) in.serialPorts = Take<32>(data, size, 2);
  if (flags & 2) in.arincPorts = Take<20>(data, size, 34);
  if (flags & 4) in.arincInputSdi = Take<4>(data, size, 54);
  in.tawsOpened = (flags & 8) != 0;
  rt::SerialConfigApply(in);

  // Rows keep their lengths and their slots stay terminated.
  const auto& text = rt::DeviceConfigText();
  for (std::size_t i = 0; i < rt::kDeviceConfigFirstRows; ++i)
    if (RowLength(text.first[i]) != RowLength(powerOn.first[i])) __builtin_trap();
  for (std::size_t i = 0; i < rt::kDeviceConfigSecondRows; ++i) {
    if (RowLength(text.second[i]) != RowLength(powerOn.second[i])) __builtin_trap();
    if (text.second[i].back() != '\0') __builtin_trap();
  }

  std::string_view query = size > 58 ? std::string_view(reinterpret_cast<const char*>(data) + 58, size - 58)
                                     : std::string_view();
  std::string_view device = query.substr(0, query.find('\n'));
  std::string_view rest = device.size() < query.size() ? query.substr(device.size() + 1) : std::string_view();
  std::string_view field = rest.substr(0, rest.find('\n'));
  std::string_view row = field.size() < rest.size() ? rest.substr(field.size() + 1) : std::string_view();

  for (int occurrence = -1; occurrence <= 2; ++occurrence) {
    if (auto value = rt::DeviceConfigFieldText(device, field, occurrence)) {
      if (value->size() >= rt::kDeviceConfigRowWidth) __builtin_trap();
    }
    (void)rt::DeviceConfigFieldNumber(device, field, occurrence);
  }
  if (auto value = rt::DeviceConfigRowField(row, field)) {
    if (value->data() < row.data() || value->data() + value->size() > row.data() + row.size()) __builtin_trap();
    (void)rt::DeviceConfigParseNumber(*value);
  }
  return 0;
}
