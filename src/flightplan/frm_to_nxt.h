// The From/To/Next line of the active leg: where the aircraft comes from, what it flies now and
// what comes next, with a symbol between the texts for the kind of leg. It is built from the
// navigation executive's copy of the Active NavPlan, drawn into drawing context 38 and its first
// three fields are sent to the flight plan page (signal 22). The executive calls FrmToNxtInit
// once at its start and FrmToNxtBuild after every change of the plan or of the active leg.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/sequence_state.h"
#include "graphics/text.h"
#include "runtime/signal_ids.h"

namespace fp {

// The line reads of the guidance's sequencing state (SequenceState, the executive's copy): the
// segment phase (0 entering a hold; 2 on a procedure turn only To and Next are drawn, nothing is
// sent), the segment index (hold: below 2 the first part of the racetrack; procedure turn in phase
// 2: 0 outbound, 1 and 2 turning, 3 and more inbound) and the hold entry.

// GuidanceData (common data item 5, 157 bytes): the guidance keeps the to/from state of an OBS
// leg in its lateral-guidance word: 1 while the leg's end line lies ahead (TO), 0 once it is
// passed (FROM).
constexpr uint32_t kGuidanceBytes = 157;
constexpr uint32_t kGuidanceToAt = 132;

// The working line: five fields of 11 characters (zero-padded, not always terminated).
constexpr int kFtnField = 11;
struct FrmToNxtLine {
  char from[kFtnField];
  char mark1[kFtnField];
  char to[kFtnField];
  char mark2[kFtnField];
  char next[kFtnField];
};
static_assert(sizeof(FrmToNxtLine) == 55);

// What the flight plan page gets: three zero-terminated fields of up to 11 characters.
struct FrmToNxtText {
  char from[17];
  char middle[17];
  char to[17];
};
static_assert(sizeof(FrmToNxtText) == 51);

constexpr uint32_t kFtnSignalBytes = 61;     // signal head + FrmToNxtText
constexpr int kFtnContext = 38;              // gfx context of the line
constexpr uint32_t kFtnSysModeReader = 55;   // common data reader number for item 12

// Symbol characters of the unit's fonts.
constexpr char FTN_ARROW = '\x92';
constexpr char FTN_TURN_1 = '\x91', FTN_TURN_2 = '\x90';
constexpr char FTN_ARC_1 = '\x98', FTN_ARC_2 = '\x97';
constexpr char FTN_DIRECT = '\xA0';
constexpr char FTN_HOLD_1 = '\x95', FTN_HOLD_2 = '\x93';
constexpr char FTN_HOLD_OUT_1 = '\x96', FTN_HOLD_OUT_2 = '\x94';
constexpr char FTN_PT_OUT_1 = '\x9B', FTN_PT_OUT_2 = '\x9E';
constexpr char FTN_PT_TURN_1 = '\x9A', FTN_PT_TURN_2 = '\x9D';
constexpr char FTN_PT_IN_1 = '\x99', FTN_PT_IN_2 = '\x9C';
constexpr char FTN_DEG_TRUE = '\x9F';
constexpr char FTN_DEG_MAG = '\x40';
constexpr char FTN_FEET = '\xA1';

// Where the path builder keeps what the line reads of a leg's path: the turn code (bits 0-1) of
// the first segment's first element; the second segment's transition type (5: the racetrack of
// a hold); the true courses (tenths) of the racetrack's outbound straight (element 1) and
// inbound straight (element 3).
constexpr uint32_t kNlFirstTurnAt = 85;
constexpr uint32_t kNlHoldOutboundCourseAt = 478 + 1 + 85 * 1 + 46;
constexpr uint32_t kNlHoldInboundCourseAt = 478 + 1 + 85 * 3 + 46;
constexpr uint32_t kPathTypeRacetrack = 5;

void FrmToNxtInit();
// Builds, draws and sends the line of plan's active leg. guidance: the executive's copy of
// GuidanceData (kGuidanceBytes; null reads as TO).
void FrmToNxtBuild(const NavPlan* plan, const NavexeState* state, const uint8_t* guidance);
// The centre x of the mark between a left-aligned text at x 2 and a text centred at x 110.
int FrmToNxtTextX(const char* left, const char* centre, const gfx::TextStyle* style);

// The working line of the last build and the text last sent (for the flight plan page and
// tests).
const FrmToNxtLine& FrmToNxtLastLine();
const FrmToNxtText& FrmToNxtLastText();

// Back to power-on state.
void FrmToNxtReset();

}  // namespace fp
