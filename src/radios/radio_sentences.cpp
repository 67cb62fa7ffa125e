/*
 * Converts between the unit's values and the radio's text sentences, and keeps no state. Going
 * out, a Send or Request routine lays out the id and fields, RadioSentenceBuild adds prefix,
 * checksum and line end, and NavCommWrite sends the result. Coming in, the link uses the checksum
 * test, the length table and the nibble and frequency decoders from here. The remaining routines
 * turn frequencies and radials into display text, and frequency text back into Hz.
 */
#include "radios/radio_sentences.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "radios/radio_link.h"
#include "runtime/radio_freq.h"

namespace radio {

namespace {

constexpr uint32_t kHzPerMHz = 1000000u;

// Builds the sentence of class `cls` from the id and field characters and writes it.
void send(char cls, const char* fields, size_t length) {
  // 18 bytes leave room for 8 id and field characters after the 10 fixed ones. Nothing here checks
  // `length`, so a longer sentence needs a larger kRadioSentenceMax.
  char out[kRadioSentenceMax];
  const size_t n = RadioSentenceBuild(cls, fields, length, out);
  NavCommWrite(out, n);
}

// Id digits followed by a frequency code and one letter.
void sendFreq(char cls, const char id[2], uint32_t hz, char letter) {
  // The two zeros are placeholders that RadioFreqCodeChars overwrites. `f` is not a string, so its
  // length is passed by sizeof.
  char f[5] = {id[0], id[1], 0, 0, letter};
  RadioFreqCodeChars(hz, f + 2);
  send(cls, f, sizeof f);
}

// Reads the given positions without a length check, so callers test strlen first.
bool digitsAt(const char* text, std::initializer_list<int> at) {
  for (int i : at)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

int number(const char* text, int from, int count) {
  int v = 0;
  for (int i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

uint8_t RadioChecksum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  // The sum wraps at 256. For "0603000" the characters add up to 345, which leaves 89 (0x59) and
  // is sent as "59".
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

void NibblePairChars(uint8_t value, char out[2]) {
  out[0] = static_cast<char>('0' + (value >> 4));
  out[1] = static_cast<char>('0' + (value & 0x0F));
}

uint8_t NibblePairValue(char hi, char lo) {
  const unsigned h = static_cast<unsigned>(static_cast<uint8_t>(hi) - '0');
  const unsigned l = static_cast<unsigned>(static_cast<uint8_t>(lo) - '0');
  // The masks keep four bits of each difference, so even a character outside '0' to '?' gives some
  // byte and is not reported as an error. "5<" gives 0x5C.
  return static_cast<uint8_t>(((h << 4) & 0xF0u) | (l & 0x0Fu));
}

bool RadioSentenceChecked(const uint8_t* sentence, size_t length) {
  if (!sentence || length < kRadioFrameBytes) return false;
  // Sums only the id and fields, since prefix, class letter and line end are not covered. The
  // minimum length above keeps length - 10 from wrapping.
  const uint8_t sum = RadioChecksum(sentence + 6, length - 10);
  return sum == NibblePairValue(static_cast<char>(sentence[length - 4]), static_cast<char>(sentence[length - 3]));
}

void RadioFreqCodeChars(uint32_t hz, char out[2]) {
  const uint32_t mhz = hz / kHzPerMHz;
  const uint32_t khz = (hz - mhz * kHzPerMHz) / 1000u;
  // 118.975 MHz gives 70 ('F') and '0' + 39 ('W'). kHz that are no multiple of 25 are cut down to
  // the step below.
  out[0] = static_cast<char>(mhz - 48u);
  out[1] = static_cast<char>('0' + khz / 25u);
}

uint32_t RadioFreqCodeHz(char first, char second) {
  // Going through uint8_t keeps characters above 127 positive. With any two bytes the result stays
  // between 46.8 and 308.175 MHz, so the signed arithmetic neither overflows nor turns negative.
  const int32_t mhz = static_cast<uint8_t>(first) + 48;
  const int32_t steps = static_cast<uint8_t>(second) - '0';
  return static_cast<uint32_t>((mhz * 1000 + steps * 25) * 1000);
}

uint16_t StoredFreqFromHz(uint32_t hz) {
  const auto code = rt::RadioFreqCode::fromHz(hz);
  // The MHz byte goes into the high half, the order in which StoredFreqHz takes it apart again.
  return code ? static_cast<uint16_t>(code->byte1() << 8 | code->byte0()) : 0;
}

uint32_t StoredFreqHz(uint16_t stored) {
  const auto code = rt::RadioFreqCode::fromBytes(static_cast<uint8_t>(stored & 0xFF), static_cast<uint8_t>(stored >> 8));
  return static_cast<uint32_t>(code.hz());
}

void ComFreqText(uint32_t hz, char out[8]) {
  // The modulo limits the MHz to three digits, so the text and its terminator fill exactly 8
  // bytes.
  std::snprintf(out, 8, "%03u.%03u", (hz / kHzPerMHz) % 1000u, hz % kHzPerMHz / 1000u);
}

void ComFreqParts(uint32_t hz, char mhzOut[5], char khzOut[4]) {
  std::snprintf(mhzOut, 5, "%03u.", (hz / kHzPerMHz) % 1000u);
  std::snprintf(khzOut, 4, "%03u", hz % kHzPerMHz / 1000u);
}

void NavFreqParts(uint32_t hz, char mhzOut[5], char khzOut[3]) {
  char khz[4];
  ComFreqParts(hz, mhzOut, khz);
  // The third kHz digit is cut off, not rounded: 108.075 MHz shows as "07".
  khzOut[0] = khz[0];
  khzOut[1] = khz[1];
  khzOut[2] = 0;
}

uint32_t ComFreqFromText(const char* text) {
  // The length test comes before the fixed positions are read. Characters after the seventh are
  // ignored.
  if (!text || std::strlen(text) < 7 || text[3] != '.' || !digitsAt(text, {0, 1, 2, 4, 5, 6})) return 0;
  return static_cast<uint32_t>(number(text, 0, 3)) * kHzPerMHz + static_cast<uint32_t>(number(text, 4, 3)) * 1000u;
}

uint32_t NavFreqFromText(const char* text) {
  if (!text || std::strlen(text) < 6 || text[3] != '.' || !digitsAt(text, {0, 1, 2, 4, 5})) return 0;
  // Two decimals count tens of kHz, hence 10000: "108.05" gives 108050000.
  return static_cast<uint32_t>(number(text, 0, 3)) * kHzPerMHz + static_cast<uint32_t>(number(text, 4, 2)) * 10000u;
}

void ComStoredText(uint16_t stored, char* out) {
  const uint32_t hz = StoredFreqHz(stored);
  // The MHz are not padded here, so a stored value without a frequency shows as "0.000".
  std::snprintf(out, 8, "%u.%03u", (hz / kHzPerMHz) % 1000u, hz % kHzPerMHz / 1000u);
}

void NavStoredText(uint16_t stored, char* out) {
  const uint32_t hz = StoredFreqHz(stored);
  std::snprintf(out, 8, "%u.%02u", (hz / kHzPerMHz) % 1000u, hz % kHzPerMHz / 10000u);
}

void RadialText(uint16_t tenths, char out[4]) {
  // Adding 5 tenths before dividing rounds to the nearest degree: 1234 gives "123" and 1235 gives
  // "124".
  std::snprintf(out, 4, "%03u", ((tenths + 5u) % 3600u) / 10u);
}

int32_t KhzStepWrap(uint32_t hz, int32_t step) {
  // Signed 64-bit arithmetic lets the sum fall below zero. From 118.975 MHz a step of +25000
  // reaches 1000000 and returns -975000, which leads to 118.000. Only one wrap is made, so the
  // step must be smaller than 1 MHz.
  const int64_t within = static_cast<int64_t>(hz % kHzPerMHz) + step;
  if (within >= static_cast<int64_t>(kHzPerMHz)) return step - static_cast<int32_t>(kHzPerMHz);
  if (within < 0) return step + static_cast<int32_t>(kHzPerMHz);
  return step;
}

size_t RadioSentenceBuild(char sentenceClass, const char* fields, size_t fieldLength, char* out) {
  std::memcpy(out, kRadioPrefix, kRadioPrefixLength);
  out[5] = sentenceClass;
  std::memcpy(out + 6, fields, fieldLength);
  const size_t end = 6 + fieldLength;
  // The checksum is taken from the copy in `out`, so the fields must already be there. No end of
  // text is added; callers use the returned length.
  NibblePairChars(RadioChecksum(reinterpret_cast<const uint8_t*>(out + 6), fieldLength), out + end);
  out[end + 2] = '\r';
  out[end + 3] = '\n';
  return end + 4;
}

void SendComActive(uint32_t hz) { sendFreq('C', "00", hz, 'N'); }
void SendComStandby(uint32_t hz, uint32_t monitor) { sendFreq('C', "01", hz, monitor ? 'M' : 'N'); }

void SendComSetting(uint32_t index, uint8_t value) {
  // The index becomes a single character, so only 0 to 9 give a digit.
  char f[5] = {'0', '2', static_cast<char>('0' + index), 0, 0};
  NibblePairChars(value, f + 3);
  send('C', f, sizeof f);
}

void SendComSquelch(uint32_t on) {
  const char f[3] = {'0', '3', on ? '1' : '0'};
  send('C', f, sizeof f);
}

// The fixed requests: "06" / "24", the id of the sentence asked for, three fixed characters.
void RequestComVersion() { send('C', "0603000", 7); }
void RequestComSignal() {
  send('C', "0609000", 7);
  send('C', "0609010", 7);
}

void SendNavActive(uint32_t hz) {
  // The DME is tuned directly and not through NavCommWrite, so this happens even while the NavComm
  // device is not open.
  SerialDmeTune(static_cast<uint8_t>(hz / kHzPerMHz), static_cast<uint16_t>(hz % kHzPerMHz / 1000u));
  sendFreq('V', "27", hz, '0');
}

// Only the value 1 asks for monitoring here, whereas SendComStandby takes any nonzero value.
void SendNavStandby(uint32_t hz, uint32_t monitor) { sendFreq('V', "28", hz, monitor == 1 ? 'M' : 'N'); }

// Mode and source take only the values of their tables; another value sends nothing, so that no
// undefined character reaches the radio.
void SendNavMode(uint8_t mode) {
  static constexpr char kLetters[] = {'0', 'I', 'V'};
  // The letters are an array without a terminator, so sizeof is the number of valid modes.
  if (mode >= sizeof kLetters) return;
  const char f[3] = {'3', '1', kLetters[mode]};
  send('V', f, sizeof f);
}

void SendNavVolume(uint16_t value) {
  char f[4] = {'4', '4', 0, 0};
  // Only the low byte is sent: 300 goes out as 44 (0x2C), written "2<".
  NibblePairChars(static_cast<uint8_t>(value & 0xFF), f + 2);
  send('V', f, sizeof f);
}

void SendNavSource(uint8_t source) {
  // The same order as the source letters in NavSentenceParse, so a number means the same source in
  // both directions.
  static constexpr char kLetters[] = {'G', 'N', 'B', 'b'};
  if (source >= sizeof kLetters) return;
  const char f[3] = {'4', '7', kLetters[source]};
  send('V', f, sizeof f);
}

// The radio takes three decimal digits: a value outside 0..999 is sent as the nearest of them
// rather than as characters that are no digits.
void SendRadioV34(int32_t value) {
  const int32_t v = value < 0 ? 0 : value > 999 ? 999 : value;
  const char f[5] = {'3', '4', static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                     static_cast<char>('0' + v % 10)};
  send('V', f, sizeof f);
}

void SendRadioG21(uint8_t a, uint8_t b, uint8_t c) {
  // Two id digits and three pairs make 8 characters, which fill the buffer in `send` exactly.
  char f[8] = {'2', '1'};
  NibblePairChars(a, f + 2);
  NibblePairChars(b, f + 4);
  NibblePairChars(c, f + 6);
  send('G', f, sizeof f);
}

void RequestNavVersion() { send('V', "2430000", 7); }
void RequestNavVersion2() { send('V', "2431000", 7); }
void RequestNavV42() { send('V', "244200L", 7); }
void RequestNavMode() { send('V', "2429000", 7); }

// The counts must agree with the offsets the parsers read. An id without an entry here is dropped
// before its parser case is reached, so a new sentence needs both. 0 means an id without fields
// and differs from -1, which refuses the sentence.
int RadioIncomingFieldLength(char sentenceClass, int id) {
  if (sentenceClass == 'C') {
    switch (id) {
      case 1: return 6;  // active code, standby code, status letter, squelch digit
      case 3: return 4;  // software version
      case 5: return 1;  // error report
      case 9: return 3;  // selector digit, nibble pair
      default: return -1;
    }
  }
  if (sentenceClass == 'V') {
    switch (id) {
      case 21: return 6;  // three nibble pairs
      case 22: return 4;  // flag, three digits
      case 23: case 24: return 5;  // flag, four digits
      case 25: return 6;  // flag, five identifier characters
      case 27: return 1;  // error report
      case 28: return 5;  // active code, standby code, monitor letter
      case 29: return 1;  // mode letter
      case 30: case 31: return 5;  // software version
      case 40: return 0;
      case 41: return 1;  // source letter
      case 42: return 3;
      case 43: return 2;  // status nibble pair
      default: return -1;
    }
  }
  return -1;
}

}  // namespace radio
