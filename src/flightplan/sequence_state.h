// Where the guidance stands on the active leg: the record that the guidance process sends the
// navigation executive with every sequencing request (signal 212) and every change of segment
// (signal 214), and that the executive keeps and hands to the From/To/Next line. 24 bytes,
// packed, little-endian, as it travels in the signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fp {

// Segment phases of a leg.
enum SegPhase : uint32_t { SEG_BEGIN = 0, SEG_MAIN = 1, SEG_END = 2 };
// Hold entries.
enum HoldEntry : uint32_t { HE_NONE = 0, HE_PARALLEL = 1, HE_TEARDROP = 2, HE_DIRECT_3 = 3, HE_DIRECT_4 = 4 };

#pragma pack(push, 1)
struct SequenceState {
  int16_t leg = -1;             // 0 active leg index in the plan copy (-1: none)
  uint8_t planByte = 0xFF;      // 2 first byte of the plan copy (0xFF: none)
  uint32_t phase = 0;           // 3 SegPhase: 0 entry turn, 1 the leg's track, 2 hold or procedure turn
  uint8_t segIndex = 0;         // 7 segment index inside the phase
  uint32_t turnDir = 0;         // 8 turn direction of the segment flown (1 left, 2 right, 0 straight)
  int16_t roll = 0;             // 12 bank of that turn, tenths, negative to the left
  uint16_t obsCourse = 0;       // 14 OBS course, tenths (written with the OBS leg's notices only)
  uint32_t holdEntry = 0;       // 16 HoldEntry
  uint32_t entryInProgress = 0; // 20 a hold entry is being flown
};
#pragma pack(pop)
static_assert(sizeof(SequenceState) == 24);
static_assert(offsetof(SequenceState, phase) == 3 && offsetof(SequenceState, segIndex) == 7 &&
              offsetof(SequenceState, turnDir) == 8 && offsetof(SequenceState, roll) == 12 &&
              offsetof(SequenceState, obsCourse) == 14 && offsetof(SequenceState, holdEntry) == 16 &&
              offsetof(SequenceState, entryInProgress) == 20);

// The executive's copy of the guidance's state is the same record.
using NavexeState = SequenceState;

inline void SequenceStateWrite(const SequenceState& s, uint8_t* out) { std::memcpy(out, &s, sizeof s); }
inline SequenceState SequenceStateRead(const uint8_t* in) {
  SequenceState s;
  std::memcpy(&s, in, sizeof s);
  return s;
}

}  // namespace fp
