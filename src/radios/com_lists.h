// The COM page's data that needs no process: the valid COM frequencies, the stepping rules of the
// knobs and of the frequency editor, the recent list as the settings element keeps it, the user
// channel list as the file "C:\USER\COM" keeps it, the weather channels and the lighting levels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radio {

constexpr uint32_t kComLowHz = 118000000u;
constexpr uint32_t kComHighHz = 136975000u;
constexpr uint32_t kComWxLowHz = 162400000u;
constexpr uint32_t kComWxHighHz = 162550000u;
constexpr uint32_t kComEmergencyHz = 121500000u;

// "118.000" to "136.975" or "162.400" to "162.550", three digits, a point and three digits on a
// 25 kHz channel.
bool ComFreqTextValid(const char* text);
// The same test on a frequency in Hz.
bool ComFreqValid(uint32_t hz);
bool ComWeatherFreq(uint32_t hz);

// The standby frequency after `mhz` whole MHz (negative: down), wrapping inside 118.000 to
// 136.975 MHz by 19 MHz; a weather frequency is returned unchanged.
uint32_t ComMhzStep(uint32_t hz, int mhz);
// The frequency after a kHz step that keeps the MHz part (118.975 + 25 kHz is 118.000).
uint32_t ComKhzStep(uint32_t hz, int32_t khzStepHz);

// ---------------------------------------------------------------- recent list
constexpr int kComRecentCount = 8;
constexpr int kComRecentBytes = 16;
// The list from settings element 38: taken when every entry is a channel of 118 to 136 MHz, else
// 118.000, 119.000, ... 125.000.
void ComRecentLoad(const uint8_t element[kComRecentBytes], uint32_t out[kComRecentCount]);
void ComRecentStore(const uint32_t list[kComRecentCount], uint8_t element[kComRecentBytes]);
// Moves `hz` to the top (entries above its old place, or all, move down one place). False, and
// nothing changed, for a frequency outside 118.000 to 162.550 MHz.
bool ComRecentPush(uint32_t list[kComRecentCount], uint32_t hz);

// ---------------------------------------------------------------- user channel list
constexpr int kComUserRows = 25;
constexpr int kComUserRecordBytes = 377;
constexpr int kComUserNameChars = 6;
struct ComUserRow {
  char name[kComUserNameChars + 1];
  char freq[8];  // "118.000"
};
struct ComUserList {
  uint16_t count = 0;
  ComUserRow rows[kComUserRows] = {};
};
// The list of a record read from the file; an empty list (false) for a count above 25.
bool ComUserListParse(const uint8_t record[kComUserRecordBytes], ComUserList* list);
void ComUserListPack(const ComUserList& list, uint8_t record[kComUserRecordBytes]);
// The row before which `name` goes: the first whose name compares greater over 6 characters.
int ComUserListFindSlot(const ComUserList& list, const char* name);
// Moves the rows from `slot` on down one place (the count is not changed).
void ComUserListMakeRoom(ComUserList* list, int slot);
// Inserts a row in name order; the row's index, or -1 when the list is full.
int ComUserListInsert(ComUserList* list, const char* name, const char* freq);
void ComUserListDelete(ComUserList* list, int row);

// ---------------------------------------------------------------- editing
// Frequency text "ddd.ddd": one step of editable group 0 (tens of MHz: 1, 2, 3, 6), 1 (MHz units),
// 2 (100 kHz) or 3 (the 25 kHz pair 00, 25, 50, 75).
void ComFreqDigitStep(char text[8], int group, bool up);
// A name character: A to Z, 0 to 9, blank, A ... (down the reverse).
char ComNameCharStep(char c, bool up);

// ---------------------------------------------------------------- weather channels
constexpr int kComWeatherCount = 7;
extern const char* const kComWeatherChannels[kComWeatherCount];

// ---------------------------------------------------------------- levels
constexpr int kComLightLevels = 71;
void ComLightTable(uint16_t out[kComLightLevels]);
// The first entry that is not below `level` (the last one when all are).
int ComLightIndex(const uint16_t table[kComLightLevels], uint32_t level);
// An audio level after a step, clamped to 0..255.
int ComLevelStep(int level, int delta);

}  // namespace radio
