#include "ui/keyboard.h"

#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace ui {

int postKey(const uint8_t* data, int, int) {
  if (!data) return rt::OS_INVALID_POINTER;
  uint8_t* signal = rt::g2s_alloc(11);
  if (!signal) {
    rt::errReport(1, 0, "F000", "ui", __LINE__, "MEMORY ALLOC ERROR");
    return rt::OS_INVALID_POINTER;
  }
  signal[10] = data[0];
  return rt::g2s_output(kKeyMessage, 0, kKeyProcess, signal);
}

}  // namespace ui
