#include "runtime/cursor_step.h"

namespace rt {

void CursorStepWrap(int, int, uint8_t* cursor, int key, int stepA, int stepB, int count) {
  if (!cursor || count <= 0) return;
  int step = 0;
  switch (key) {
    case 149: step = -stepA; break;
    case 150: step = stepA; break;
    case 151: step = -stepB; break;
    case 152: step = stepB; break;
    default: return;
  }
  const int moved = ((*cursor + step) % count + count) % count;
  *cursor = static_cast<uint8_t>(moved);
}

}  // namespace rt
