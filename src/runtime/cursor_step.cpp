/*
 * Turns a knob key into a signed step and moves the cursor round the list.
 */
#include "runtime/cursor_step.h"

#include "runtime/key_values.h"

namespace rt {

void CursorStepWrap(int, int, uint8_t* cursor, int key, int stepA, int stepB, int count) {
  if (!cursor || count <= 0) return;
  int step = 0;
  switch (key) {
    case KEY_SMALL_CCW: step = -stepA; break;
    case KEY_SMALL_CW: step = stepA; break;
    case KEY_SMALL_CCW5: step = -stepB; break;
    case KEY_SMALL_CW5: step = stepB; break;
    default: return;
  }
  // The second modulo lifts negative remainders: cursor 0, step -1, count 5 gives -1, then 4.
  const int moved = ((*cursor + step) % count + count) % count;
  *cursor = static_cast<uint8_t>(moved);
}

}  // namespace rt
