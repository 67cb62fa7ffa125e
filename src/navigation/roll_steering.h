// The roll steering command (the bank an autopilot should fly, from the desired track, the
// cross-track distance, the present track and ground speed, and the bank the path itself asks for
// in a turn) and the short texts that announce the next turn. The steering law is the one part of
// the path library that keeps state between calls: a filtered track and the last command, for a
// caller that runs it once per guidance cycle (five times a second).
#pragma once

#include <cstddef>
#include <cstdint>

namespace nav {

struct RollSteeringState {
  double filtTrack = -1.0;  // filtered track, degrees 0..360; negative: not yet set
  double prevFiltTrack = 0.0;
  double rollCmd = 0.0;  // the last command, degrees, positive right
};

// The constants of the steering law; the flight-plan console's ROLL command changes them.
struct RollParameters {
  double filter = 0.5;      // share of the track error the track filter takes a cycle
  double rate = 5.0;        // cycles a second (the track rate per cycle times this)
  double bankPerKt = 4.0;   // bank limit per 20 knots of ground speed, degrees
  double bankLimit = 30.0;  // largest bank, degrees
  double capture = 0.6;     // share of the capture width flown at the full intercept
  double intercept = 45.0;  // largest intercept angle, degrees
  double gain = 0.75;       // steering gain
  double exponent = 1.25;   // steering exponent
  double rateGain = 0.15;   // turn-rate damping
};

// x - floor(x / m) m: in [0, m) for m > 0.
double FloorMod(double x, double m);

// One step of the steering law; returns the roll command in degrees, positive right. Desired and
// present track in tenths; cross-track in NM, positive left of the track; the capture width in NM
// (the turn radius; at least 0.1 is used); the path's bank in tenths, positive right; ground
// speed in tenths of a knot. The command is at most the largest bank of `k` either way and moves
// at most 2 degrees a call; a step whose inputs give no number keeps the last command.
double RollSteering(RollSteeringState& state, uint16_t desiredTrack, float xtd, uint16_t track, float captureWidth,
                    int16_t pathBank, uint32_t groundSpeed, const RollParameters& k = RollParameters{});

// Turn kinds of the advisory text.
enum TurnKind : uint32_t { TK_NEXT = 0, TK_LEFT = 1, TK_RIGHT = 2 };

// The turn advisory: "<kind> <prefix><course>&" with " in <n> s" for 1 to 10 seconds to go or
// " now" at 0; "Steep Turn Ahead" from 11 s. The course is shown in whole degrees from bits 0-14
// (tenths); bit 15 picks the true-course suffix symbol. The prefix (0..3) is one of four course
// symbols of the unit's font. Time in tenths of a second, rounded to whole seconds. Writes at most
// size - 1 characters and a terminating zero; returns the characters written. A kind or prefix
// outside its table shows as nothing.
int TurnAdvisoryText(uint32_t kind, uint32_t prefix, uint16_t course, uint32_t time, char* text, std::size_t size);
// " in <n> sec" with the time (tenths of a second) rounded to whole seconds; empty at 0.
int TimeToTurnText(uint32_t time, char* text, std::size_t size);

}  // namespace nav
