// Fuzz target: the serial DME tuning word and the radio frequency codes of arbitrary values. For
// every NAV frequency (108.00 to 117.95 MHz in 50 kHz steps) the word names that frequency and no
// other; a frequency code read back gives the frequency it was made from; the texts of arbitrary
// bytes read as frequencies give 0 or a frequency of their digits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "radios/radio_link.h"
#include "radios/radio_sentences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mhz = data[0];
  const uint16_t khz = static_cast<uint16_t>(data[1] | data[2] << 8);
  uint8_t word[2];
  radio::SerialDmeWord(mhz, khz, word);
  if (word[1] > 1) __builtin_trap();
  if (mhz >= 108 && mhz <= 117 && khz < 1000 && khz % 50 == 0) {
    const unsigned n = (word[0] >> 5) | (word[1] & 1u) << 3;
    const unsigned backMhz = n >= 8 ? 100 + n : 110 + n;
    const unsigned backKhz = ((word[0] >> 1) & 0x0Fu) * 100 + (word[0] & 1u) * 50;
    if (backMhz != mhz || backKhz != khz) __builtin_trap();
  }

  // A 25 kHz channel between 48 and 303 MHz travels as two characters and comes back whole.
  const uint32_t hz = (48u + data[3]) * 1000000u + (khz % 40u) * 25000u;
  char code[2];
  radio::RadioFreqCodeChars(hz, code);
  if (radio::RadioFreqCodeHz(code[0], code[1]) != hz) __builtin_trap();
  const uint16_t stored = radio::StoredFreqFromHz(hz);
  if (radio::StoredFreqHz(stored) != hz) __builtin_trap();
  (void)radio::RadioFreqCodeHz(static_cast<char>(data[1]), static_cast<char>(data[2]));
  (void)radio::StoredFreqHz(static_cast<uint16_t>(data[1] | data[2] << 8));

  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  const uint32_t com = radio::ComFreqFromText(text.c_str());
  const uint32_t nav = radio::NavFreqFromText(text.c_str());
  if (com > 999999000u || nav > 999990000u) __builtin_trap();
  char out[8], mhzText[5], khzText[4], navText[3], radial[4];
  radio::ComFreqText(static_cast<uint32_t>(khz) * 1000003u, out);
  radio::ComFreqParts(static_cast<uint32_t>(khz) * 1000003u, mhzText, khzText);
  radio::NavFreqParts(static_cast<uint32_t>(khz) * 1000003u, mhzText, navText);
  radio::ComStoredText(static_cast<uint16_t>(khz), out);
  radio::NavStoredText(static_cast<uint16_t>(khz), out);
  radio::RadialText(khz, radial);
  if (std::strlen(radial) != 3) __builtin_trap();
  const int32_t step = radio::KhzStepWrap(hz, static_cast<int32_t>(khz) - 32768);
  if ((hz + static_cast<uint32_t>(step)) / 1000000u != hz / 1000000u) __builtin_trap();
  return 0;
}
