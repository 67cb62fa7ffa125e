// The wind estimate from GPS alone and the inputs of the holding racetrack. While a hold is flown
// the executive samples the ground speed per 10-degree track sector; the wind follows from the
// differences between sectors 90 and 180 degrees apart. The holding-pattern builder takes the
// estimate (or the air data when they are valid) with the holding speed and a protection wind to
// size the hold's turns.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"

namespace nav {

struct NavexeData;

// Ground-speed samples: 36 sectors of 10 degrees (sector 0 covers 355.0 to 4.9 degrees).
struct WindSector {
  double mean = 0;     // knots
  int32_t count = 0;   // 0..10
};
struct WindSamples {
  WindSector sector[36];
};
// The executive's table.
WindSamples& SharedWindSamples();

void WindSamplesClear(WindSamples& w);
// One sample: true track in tenths of a degree, ground speed in tenths of a knot (below 10 kt:
// ignored). The mean is a running mean for the first 10 samples of a sector, then weighs each new
// one 1/10.
void WindSampleAdd(WindSamples& w, uint16_t track, uint16_t groundSpeed);
// 1 with the direction the wind blows from (tenths of a degree) and its speed (tenths of a knot),
// or 0 (both 0) when no two sectors 90 and 180 degrees apart from a third have samples.
uint32_t EstimateWind(const WindSamples& w, uint16_t* direction, uint16_t* speed);
// The wind (north and east components, knots, the direction it blows to) of one sector triple:
// the mean ground speeds on the track `angle` (degrees) and 90 and 180 degrees further on.
void WindPairSolve(double angle, double s0, double s90, double s180, double* wx, double* wy);

// The true airspeed of the holding speed at an altitude (feet): 230 kt up to 14000 ft, 240 kt up
// to 20000 ft, 265 kt up to 34000 ft (indicated), Mach 0.83 above.
float HoldTrueAirspeed(float altitude);
// The wind the hold's turns are protected for (knots): 2 per thousand feet plus 47, at most 120.
float HoldProtectWind(float altitude);

// What the holding racetrack of a leg is built from.
struct HoldInputs {
  float groundSpeed = 0;   // knots
  float trueAirspeed = 0;  // knots
  float windSpeed = 0;     // knots
  float windDir = 0;       // degrees, the direction the wind blows from
  uint32_t windEstimated = 0;
  float legLength = 0;     // NM
  float altitude = 0;      // feet
  float holdSpeed = 0;     // knots
  float protectWind = 0;   // knots
  float minRadius = 0;     // NM
  float inboundRadius = 0, outboundRadius = 0;  // the turn onto the inbound and onto the outbound course
  uint16_t bank = 0;       // tenths of a degree
};
// The inputs of leg L's racetrack from the executive's present state (ground speed, air data or
// the wind estimate, altitude) and the leg's own speed limit when it carries one. While the hold is flown (isActive, segment phase 2, index other
// than 3) the inbound-turn radius and leg length of the previous build are kept.
HoldInputs HoldPatternInputs(const NavexeData& d, const fp::NavLeg& L, bool isActive);

}  // namespace nav
