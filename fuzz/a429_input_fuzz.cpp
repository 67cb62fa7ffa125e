// Fuzz target: the ARINC 429 words the unit receives, as the receive process routes them and the
// air data process decodes them. Every record goes to the subscriber of its channel or nowhere;
// a decoded value lies in its label's range; the label read from a word gives back the word's
// label bits; the baro-corrected altitude word built from any word is a label 204 word with the
// pressure altitude word's SDI and status bits, and says "no computed data" without a setting.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avionics/a429_words.h"
#include "avionics/p_adc.h"
#include "avionics/p_arinc.h"

namespace {

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

uint32_t octalDigits(uint32_t label) { return label / 64 * 100 + label / 8 % 8 * 10 + label % 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::array<avionics::ArincSubscriber, avionics::kArincChannels> table{};
  for (uint32_t i = 0; i < avionics::kArincChannels; ++i)
    table[i] = {0x1F0000u + i + 1, static_cast<uint32_t>((data[0] >> i) & 1u)};
  const uint16_t setting = static_cast<uint16_t>(data[1] | data[2] << 8);
  const bool known = (data[3] & 1u) != 0;
  for (size_t at = 4; at + avionics::kA429RxRecordBytes <= size; at += avionics::kA429RxRecordBytes) {
    const uint8_t* record = data + at;
    uint32_t word;
    std::memcpy(&word, record + 2, 4);
    const uint8_t channel = record[0];
    const rt::ProcessId to = avionics::ArincRouteWord(record, table);
    const bool routable = (word & 0x80000000u) == 0 && channel < avionics::kArincChannels && table[channel].inUse;
    if (routable != (to != 0)) __builtin_trap();
    if (to != 0 && to != table[channel].pid) __builtin_trap();

    const uint32_t label = avionics::A429LabelOf(word);
    if (label > 0377 || avionics::A429LabelBits(octalDigits(label)) != (word & 0xFFu)) __builtin_trap();
    const auto value = avionics::AdcWordValue(word);
    bool decoded = false;
    for (uint32_t l : avionics::kAdcLabels) decoded |= l == label;
    if (decoded != value.has_value()) __builtin_trap();
    if (value) {
      bool ok = true;
      switch (label) {
        case 0100: case 0314: case 0316: case 0320: ok = within(*value, 0.0, 360.0); break;
        case 0203: case 0204: ok = within(*value, -131072.0, 131071.0); break;
        case 0210: ok = within(*value, 0.0, 2047.9375); break;
        case 0212: ok = within(*value, -65536.0, 65520.0); break;
        case 0315: ok = within(*value, 0.0, 255.0); break;
        default: ok = false;
      }
      if (!ok) __builtin_trap();
    }

    const uint32_t built = avionics::AdcBaroAltWord(word, setting, known);
    if ((built & 0xFFu) != 0x21u || (built & 0x700u) != (word & 0x700u) || (built >> 31) != (word >> 31))
      __builtin_trap();
    const uint32_t ssm = (built >> 29) & 3u;
    if (known ? ssm != ((word >> 29) & 3u) : ssm != 1u) __builtin_trap();
    // The altitude, modulo the 18-bit field.
    const int64_t expect = (static_cast<int32_t>(word << 3) >> 14) + (static_cast<int64_t>(setting) - 2992) * 10;
    const double got = *avionics::AdcWordValue(built);
    if ((static_cast<int64_t>(got) - expect) % 262144 != 0) __builtin_trap();
  }
  return 0;
}
