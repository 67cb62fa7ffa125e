// The cross-link hold: one flag for the unit by which a page that is about to change the Active
// plan keeps the cross-link driver from applying plan data that a linked second unit sends in the
// meantime. The pages set it immediately before the manager call that changes the Active plan and
// do not clear it after a change that succeeded: the cross-link process releases it once the
// changed plan has gone out to the other unit (and the driver's start clears it).
//
// It lives with the flight-plan manager because every layer that changes or receives plans (the
// planning pages and the cross-link above the manager) reaches it from here. A plain word: written
// from the pages' and the cross-link's tasks, read by the cross-link receive task, no lock.
#pragma once

#include <cstdint>

namespace fp {

// 1: do not apply received plan data. 0 at power-on.
extern uint32_t HrzComHold;

void HrzComHoldRx();     // HrzComHold := 1
void HrzComReleaseRx();  // HrzComHold := 0

}  // namespace fp
