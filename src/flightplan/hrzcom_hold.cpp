/*
 * Both calls store a constant, so repeating either changes nothing and holds do not nest.
 */
#include "flightplan/hrzcom_hold.h"

namespace fp {

uint32_t HrzComHold = 0;

void HrzComHoldRx() { HrzComHold = 1; }

void HrzComReleaseRx() { HrzComHold = 0; }

}  // namespace fp
