/*
 * Holds the rules for COM frequencies, the recent and user channel lists, the text editor and the
 * lighting levels as plain functions over buffers the caller owns. No state is kept between calls.
 * Arithmetic is done in Hz, and conversion to two-byte stored values or to text happens at the
 * edges. The user list stays sorted only if rows enter through ComUserListInsert, which combines
 * the slot search and the shifting of rows.
 */
#include "radios/com_lists.h"

#include <cmath>
#include <cstring>

#include "radios/radio_sentences.h"

namespace radio {

namespace {

constexpr uint32_t kHzPerMHz = 1000000u;
// The band covers the 19 whole MHz from 118 to 136, so wrapping by this amount keeps the kHz part.
constexpr uint32_t kWrapHz = 19 * kHzPerMHz;

}  // namespace

const char* const kComWeatherChannels[kComWeatherCount] = {"162.400", "162.425", "162.450", "162.475",
                                                           "162.500", "162.525", "162.550"};

bool ComFreqValid(uint32_t hz) {
  if (hz % 25000u != 0) return false;
  return (hz >= kComLowHz && hz <= kComHighHz) || ComWeatherFreq(hz);
}

bool ComWeatherFreq(uint32_t hz) { return hz >= kComWxLowHz && hz <= kComWxHighHz; }

bool ComFreqTextValid(const char* text) {
  if (!text || std::strlen(text) != 7) return false;
  return ComFreqValid(ComFreqFromText(text));
}

uint32_t ComMhzStep(uint32_t hz, int mhz) {
  if (ComWeatherFreq(hz)) return hz;
  // Signed 64-bit arithmetic lets a large downward step pass below zero before it wraps. One MHz
  // up from 136.975 gives 137.975, then 118.975.
  int64_t v = static_cast<int64_t>(hz) + static_cast<int64_t>(mhz) * kHzPerMHz;
  while (v > kComHighHz) v -= kWrapHz;
  while (v < kComLowHz) v += kWrapHz;
  return static_cast<uint32_t>(v);
}

uint32_t ComKhzStep(uint32_t hz, int32_t khzStepHz) {
  return static_cast<uint32_t>(static_cast<int64_t>(hz) + KhzStepWrap(hz, khzStepHz));
}

void ComRecentLoad(const uint8_t element[kComRecentBytes], uint32_t out[kComRecentCount]) {
  // One entry out of range condemns the whole list; the defaults then replace all eight, including
  // the good ones.
  bool good = true;
  for (int i = 0; i < kComRecentCount; ++i) {
    const uint16_t stored = static_cast<uint16_t>(element[2 * i] | element[2 * i + 1] << 8);
    const uint32_t hz = StoredFreqHz(stored);
    out[i] = hz;
    if (hz < kComLowHz || hz >= 137 * kHzPerMHz) good = false;
  }
  if (good) return;
  for (int i = 0; i < kComRecentCount; ++i) out[i] = kComLowHz + static_cast<uint32_t>(i) * kHzPerMHz;
}

void ComRecentStore(const uint32_t list[kComRecentCount], uint8_t element[kComRecentBytes]) {
  for (int i = 0; i < kComRecentCount; ++i) {
    const uint16_t stored = StoredFreqFromHz(list[i]);
    element[2 * i] = static_cast<uint8_t>(stored & 0xFF);
    element[2 * i + 1] = static_cast<uint8_t>(stored >> 8);
  }
}

bool ComRecentPush(uint32_t list[kComRecentCount], uint32_t hz) {
  if (hz < kComLowHz || hz > kComWxHighHz) return false;
  // A frequency not in the list is treated as if it stood last, so the oldest entry drops out.
  // With 118, 119, 120, 121 at the top, pushing 120 gives 120, 118, 119, 121.
  int at = kComRecentCount - 1;
  for (int i = 0; i < kComRecentCount; ++i)
    if (list[i] == hz) {
      at = i;
      break;
    }
  for (int i = at; i > 0; --i) list[i] = list[i - 1];
  list[0] = hz;
  return true;
}

// A record is a two-byte count, low byte first, then 25 rows of 15 bytes: 2 + 25 * 15 = 377. In a
// row the name takes bytes 0 to 5 and the frequency 7 to 13. Bytes 6 and 14 are not read, as the
// terminators are set here.
bool ComUserListParse(const uint8_t record[kComUserRecordBytes], ComUserList* list) {
  *list = ComUserList{};
  const uint16_t count = static_cast<uint16_t>(record[0] | record[1] << 8);
  if (count > kComUserRows) return false;
  list->count = count;
  for (int i = 0; i < count; ++i) {
    const uint8_t* row = record + 2 + 15 * i;
    std::memcpy(list->rows[i].name, row, kComUserNameChars);
    list->rows[i].name[kComUserNameChars] = 0;
    std::memcpy(list->rows[i].freq, row + 7, 7);
    list->rows[i].freq[7] = 0;
  }
  return true;
}

void ComUserListPack(const ComUserList& list, uint8_t record[kComUserRecordBytes]) {
  // Clearing first leaves zeros in bytes 6 and 14 of each row and in the unused rows.
  std::memset(record, 0, kComUserRecordBytes);
  record[0] = static_cast<uint8_t>(list.count & 0xFF);
  record[1] = static_cast<uint8_t>(list.count >> 8);
  for (int i = 0; i < list.count && i < kComUserRows; ++i) {
    uint8_t* row = record + 2 + 15 * i;
    std::memcpy(row, list.rows[i].name, kComUserNameChars);
    std::memcpy(row + 7, list.rows[i].freq, 7);
  }
}

// Only a strictly greater name stops the search, so a new row goes after those with an equal name.
int ComUserListFindSlot(const ComUserList& list, const char* name) {
  for (int i = 0; i < list.count; ++i)
    if (std::strncmp(list.rows[i].name, name, kComUserNameChars) > 0) return i;
  return list.count;
}

void ComUserListMakeRoom(ComUserList* list, int slot) {
  // Works from the bottom up so that no row is overwritten before it has been copied. The last row
  // is lost, and the row at `slot` keeps its old content until the caller fills it.
  for (int i = kComUserRows - 1; i > slot; --i) list->rows[i] = list->rows[i - 1];
}

int ComUserListInsert(ComUserList* list, const char* name, const char* freq) {
  if (list->count >= kComUserRows) return -1;
  const int slot = ComUserListFindSlot(*list, name);
  ComUserListMakeRoom(list, slot);
  ComUserRow& row = list->rows[slot];
  // The row still holds the one just moved down; clearing it also supplies the terminators that
  // strncpy omits for full-length text.
  row = ComUserRow{};
  std::strncpy(row.name, name, kComUserNameChars);
  std::strncpy(row.freq, freq, 7);
  ++list->count;
  return slot;
}

void ComUserListDelete(ComUserList* list, int row) {
  if (row < 0 || row >= list->count) return;
  for (int i = row; i + 1 < list->count; ++i) list->rows[i] = list->rows[i + 1];
  --list->count;
  list->rows[list->count] = ComUserRow{};
}

// Each group turns on its own with no carry, and the result may be no valid channel: 136.975 with
// group 0 stepped up reads 166.975. The caller has to test it with ComFreqTextValid.
void ComFreqDigitStep(char text[8], int group, bool up) {
  auto cycle = [up](char c, const char* seq) {
    const int n = static_cast<int>(std::strlen(seq));
    const char* at = std::strchr(seq, c);
    const int i = at ? static_cast<int>(at - seq) : 0;
    // Adding n - 1 modulo n is one step back without a negative index. A character outside the
    // sequence counts as its first.
    return seq[(i + (up ? 1 : n - 1)) % n];
  };
  switch (group) {
    case 0: text[1] = cycle(text[1], "1236"); break;
    case 1: text[2] = cycle(text[2], "0123456789"); break;
    case 2: text[4] = cycle(text[4], "0123456789"); break;
    case 3: {
      static const char* const kPairs[4] = {"00", "25", "50", "75"};
      int i = 0;
      for (int k = 0; k < 4; ++k)
        if (text[5] == kPairs[k][0] && text[6] == kPairs[k][1]) i = k;
      i = (i + (up ? 1 : 3)) % 4;
      text[5] = kPairs[i][0];
      text[6] = kPairs[i][1];
      break;
    }
    default: break;
  }
}

char ComNameCharStep(char c, bool up) {
  static constexpr char kSeq[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  constexpr int n = sizeof kSeq - 1;
  // A zero character is kept from strchr, which would match the terminator. Unknown characters
  // count as the blank, so up gives 'A' and down gives '9'.
  const char* at = c ? std::strchr(kSeq, c) : nullptr;
  const int i = at ? static_cast<int>(at - kSeq) : n - 1;
  return kSeq[(i + (up ? 1 : n - 1)) % n];
}

// Each level is about 9.7 % above the one before: the first entry is 21, the second 24, and the
// last, around 14260, still fits 16 bits.
void ComLightTable(uint16_t out[kComLightLevels]) {
  float x = 0.2f;
  for (int i = 0; i < kComLightLevels; ++i) {
    x = x * 1.096944f;
    out[i] = static_cast<uint16_t>(std::trunc(x * 100.0f));
  }
}

// Relies on the table rising. With ComLightTable's values, level 22 gives index 1, since 21 is
// below it and 24 is not.
int ComLightIndex(const uint16_t table[kComLightLevels], uint32_t level) {
  for (int i = 0; i < kComLightLevels; ++i)
    if (table[i] >= level) return i;
  return kComLightLevels - 1;
}

int ComLevelStep(int level, int delta) {
  const int v = level + delta;
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

}  // namespace radio
