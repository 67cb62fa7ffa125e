// The RAIM prediction view of the information page (view 7): the arrival date and time at the
// shown waypoint, edited with the knobs, and the question to the GPS receiver whether integrity
// monitoring will be available there and then, en route (alert limit 7408 m) or for an approach
// (1111 m). The answer comes back to the information process as signal 4.
//
// The receiver link is reached through a hook, which tells whether the request went out. While it
// is out the view shows "Computing..." until the answer comes, a field is edited or the page is
// left. A request that could not go out (no link: the unit runs as a simulator, which stops the
// receiver link) leaves the view at "Compute RAIM?": nothing is being computed.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "pages/p_info.h"

namespace pages {

// The request as the receiver link takes it: the date and time, the position in
// milliarcseconds, the altitude in metres, the constant 50 and the alert limit in metres.
struct RaimRequest {
  uint8_t month = 0, day = 0;
  uint16_t year = 0;
  uint8_t hour = 0, minute = 0;
  int32_t latMas = 0, lonMas = 0;
  int16_t altitudeM = 0;
  uint16_t fifty = 0;
  uint16_t halM = 0;
};
// True when the request went to the receiver.
using RaimPredictFn = bool (*)(const RaimRequest& request);
// Puts in the receiver link's request routine (nullptr: none, the request is only traced).
void RaimSetPredictHook(RaimPredictFn fn);

constexpr uint16_t kRaimHalEnroute = 7408, kRaimHalApproach = 1111;

// Each time the page is shown: the date and time from the clock (or the estimated arrival of
// signal 67), base year, status 0, the approach flag.
void RaimPrepare();
// The soft key RAIM: saves the view and opens view 7 with no field under the cursor.
void RaimEnter();
// A key in view 7 (14, 28, 145..152); 203 is the page's.
void RaimKey(uint8_t key);
// Signal 4 while the page is shown.
void RaimResult(const uint8_t* sig);
// Draws view 7 into context 22 and presents it.
void RaimDraw();
// The request of the shown waypoint and fields (what ENTER sends).
RaimRequest RaimBuildRequest();
// The airport's elevation in feet from its flag words.
int InfoAirportElevation(db::DbKey airport);

}  // namespace pages
