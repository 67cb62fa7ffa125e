// Fuzz target: arbitrary bytes read as the key codes of a keyboard-controller message (what the
// controller types between its start and end keys), decoded as the key process decodes them.
// The same bytes are also taken as raw digits. A message is acted on only when its type is known
// and every digit the type needs has arrived.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/p_key.h"

namespace {

void check(const ui::ControllerMessage& m, int count) {
  if (m.count != count) __builtin_trap();
  if (m.type < -1 || m.type > 255) __builtin_trap();
  if (m.action != ui::ControllerMessage::kNone) {
    if (!m.supported || m.tooShort || m.count < m.expected) __builtin_trap();
  }
  if (m.supported && m.lengthMismatch != (m.count != m.expected)) __builtin_trap();
  if (!m.supported && m.action != ui::ControllerMessage::kNone) __builtin_trap();
  if (ui::DescribeControllerMessage(m).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process keeps at most 31 key codes of a message; the decoder takes any number.
  const int count = static_cast<int>(size > 64 ? 64 : size);
  std::vector<uint8_t> digits(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    const int d = ui::CodeDigit(data[i]);
    digits[static_cast<size_t>(i)] = d < 0 ? 0 : static_cast<uint8_t>(d);
  }
  check(ui::DecodeControllerMessage(digits.data(), count), count);
  check(ui::DecodeControllerMessage(data, count), count);
  return 0;
}
