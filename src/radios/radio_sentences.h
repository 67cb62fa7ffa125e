// The text sentences that tune and control the external NAV/COM radio: "$PQTW", a class letter
// ('C' COM, 'V' NAV, 'G' one NAV command), a two-digit id, fields of a fixed layout per id, two
// checksum characters and CR LF. The checksum is the 8-bit sum of the bytes from the id to the
// last field, written as '0' + high nibble and '0' + low nibble (so nibbles 10 to 15 give ':' to
// '?', never hexadecimal letters); byte fields travel as the same kind of nibble pair.
//
// A frequency travels as a two-character code: MHz - 48, then '0' + (kHz within the MHz) / 25.
// The radio pages keep frequencies as unsigned 32-bit Hz, and their lists and settings as the
// 16-bit stored form of rt::RadioFreqCode (high byte MHz - 48, low byte '0' + kHz / 25), the
// same for COM and NAV.
//
// Every Send / Request routine formats its sentence and hands it whole to NavCommWrite (which
// writes nothing while the NavComm device is not open).
#pragma once

#include <cstddef>
#include <cstdint>

namespace radio {

// The first five characters of every sentence, both ways.
inline constexpr char kRadioPrefix[] = "$PQTW";
inline constexpr size_t kRadioPrefixLength = 5;
// Prefix, class letter, id; checksum, CR, LF: the bytes around the fields.
inline constexpr size_t kRadioFrameBytes = 12;
// The longest sentence the unit sends (G21).
inline constexpr size_t kRadioSentenceMax = 18;

// ---------------------------------------------------------------- checksum and byte fields
// 8-bit sum of `length` bytes.
uint8_t RadioChecksum(const uint8_t* bytes, size_t length);
// The two characters of a checksum or of a nibble-pair byte: '0' + high nibble, '0' + low nibble.
void NibblePairChars(uint8_t value, char out[2]);
// A nibble-pair byte read back: ((hi - '0') << 4) | ((lo - '0') & 0x0F), masked to 8 bits; this
// is also how a receiver rebuilds a checksum.
uint8_t NibblePairValue(char hi, char lo);

// True when `sentence` (length bytes, CR LF included) carries the checksum of the bytes from the id
// (offset 6) to the last field; it must hold at least the prefix, class, id, checksum and CR LF.
bool RadioSentenceChecked(const uint8_t* sentence, size_t length);

// ---------------------------------------------------------------- frequencies
// The two-character code of a frequency in Hz.
void RadioFreqCodeChars(uint32_t hz, char out[2]);
// Hz = ((first + 48) x 1000 + (second - '0') x 25) x 1000, for any two characters received.
uint32_t RadioFreqCodeHz(char first, char second);

// The stored 16-bit form (see rt::RadioFreqCode) of a frequency on a 25 kHz channel; 0 (no
// frequency) for one that has no code.
uint16_t StoredFreqFromHz(uint32_t hz);
// Hz of a stored form; 0 for a value that names no channel.
uint32_t StoredFreqHz(uint16_t stored);

// ---------------------------------------------------------------- text forms
// "%03d.%03d" of MHz and kHz: "118.000" (8 bytes with the end of text).
void ComFreqText(uint32_t hz, char out[8]);
// "%03d." of MHz (4 characters, "118.") and "%03d" of kHz ("975").
void ComFreqParts(uint32_t hz, char mhzOut[5], char khzOut[4]);
// The same with the kHz text cut to two characters: 108.05 MHz gives "108." and "05".
void NavFreqParts(uint32_t hz, char mhzOut[5], char khzOut[3]);
// "118.975" (three digits, a point, three digits) to Hz; 0 when the text has not that form.
uint32_t ComFreqFromText(const char* text);
// "108.05" (three digits, a point, two digits) to Hz; 0 when the text has not that form.
uint32_t NavFreqFromText(const char* text);
// "%d.%03d" of a stored COM frequency ("118.000"), "%d.%02d" of a stored NAV frequency
// ("108.05"); at least 8 bytes.
void ComStoredText(uint16_t stored, char* out);
void NavStoredText(uint16_t stored, char* out);
// "%03d" of the whole degrees of a radial in tenths, rounded and taken modulo 360 ("000" for
// 3595 tenths); 4 bytes.
void RadialText(uint16_t tenths, char out[4]);
// The step to add to `hz` so that its MHz part stays: step - 1 MHz when the kHz would reach the
// next MHz, step + 1 MHz when they would fall below 0, else step.
int32_t KhzStepWrap(uint32_t hz, int32_t step);

// ---------------------------------------------------------------- building
// Formats "$PQTW", the class letter, `fields` (the two id digits and the field characters,
// `fieldLength` bytes), the checksum and CR LF into `out` (room for kRadioFrameBytes - 2 +
// fieldLength bytes); returns the length.
size_t RadioSentenceBuild(char sentenceClass, const char* fields, size_t fieldLength, char* out);

// COM side.
void SendComActive(uint32_t hz);                   // C00 code 'N'
void SendComStandby(uint32_t hz, uint32_t monitor);  // C01 code 'M'/'N'
void SendComSetting(uint32_t index, uint8_t value);  // C02 '0'+index, nibble pair
void SendComSquelch(uint32_t on);                  // C03 '1'/'0'
void RequestComVersion();                          // C06 03000
void RequestComSignal();                           // C06 09000 then C06 09010
// NAV side.
void SendNavActive(uint32_t hz);                   // V27 code '0'; tunes the serial DME first
void SendNavStandby(uint32_t hz, uint32_t monitor);  // V28 code 'N' (0) / 'M' (1)
void SendNavMode(uint8_t mode);                    // V31 '0' / 'I' / 'V' for 0 / 1 / 2
void SendNavVolume(uint16_t value);                // V44 low 8 bits as nibble pair
void SendNavSource(uint8_t source);                // V47 'G' / 'N' / 'B' / 'b' for 0..3
void SendRadioV34(int32_t value);                  // V34 three decimal digits
void SendRadioG21(uint8_t a, uint8_t b, uint8_t c);  // G21 three nibble pairs
void RequestNavVersion();                          // V24 30000
void RequestNavVersion2();                         // V24 31000
void RequestNavV42();                              // V24 4200L
void RequestNavMode();                             // V24 29000

// ---------------------------------------------------------------- receiving
// The number of field characters (after the two id digits) of an incoming sentence that the
// unit reads, or -1 for a class and id it does not take (class 'C' or 'V').
int RadioIncomingFieldLength(char sentenceClass, int id);

}  // namespace radio
