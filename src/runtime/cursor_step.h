// Stepping a list cursor with the small knob: a single step by step A, a fast (five-detent) step
// by step B, wrapping round the list.
#pragma once

#include <cstdint>

namespace rt {

// Key 149 moves the cursor back by stepA, 150 forward by stepA, 151 back by stepB, 152 forward by
// stepB, modulo count; other keys leave it. A count of 0 leaves the cursor as it is.
void CursorStepWrap(int signal, int state, uint8_t* cursor, int key, int stepA, int stepB, int count);

}  // namespace rt
