#include "graphics/display.h"

#include <cstring>

#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/screen.h"

namespace gfx {

namespace {
uint8_t frame[kFbWidth * kFbHeight];
uint32_t renderingSem = 0;
uint32_t bitBltSem = 0;
constexpr uint32_t kVideoMemorySize = 4196277;
constexpr uint32_t kRefreshTaskId = 108;
constexpr uint32_t kRefreshPriority = 75;

void refreshEntry() {}  // the task table runs the periodic refresh procedure for "refresh"
}  // namespace

uint8_t* FrameBuffer() { return frame; }

void FbClear(uint8_t colour) { std::memset(frame, colour, sizeof frame); }

void ViewInvalidate() { rt::screen().publish(frame); }

int refreshDisplay() {
  rt::osSemObtain(renderingSem, rt::OS_SUSPEND);
  FbClear(0);
  ViewInvalidate();
  return rt::osSemRelease(renderingSem);
}

void DisplayStartup() {
  bitBltSem = rt::osSemCreate("BitBLT", 1, rt::OS_FIFO);
  renderingSem = rt::osSemCreate("Rendering", 1, rt::OS_FIFO);
  rt::ioWriteByte(982, 6);
  rt::videoMemAlloc(kVideoMemorySize);
  FbClear(0);
  rt::osTaskCreate("refresh", refreshEntry, kRefreshTaskId, kRefreshPriority);
}

}  // namespace gfx
