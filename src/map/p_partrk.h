// The parallel track page ("partrk"): the pilot chooses an offset distance and side and turns
// parallel track on or off for the active flight plan. The flight-plan manager builds the offset
// route; the page tells the second unit of a cross-linked pair through the cross-link process
// and follows that unit's commands.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace map {

constexpr uint32_t kPartrkType = 6;

enum PartrkSignal : uint32_t {
  PT_START = 1,
  PT_KEY = 47,              // [10] u8 key
  PT_T_CANNOT_ACTIVATE = 143,
};

using rt::PT_STATE;
using rt::PT_REMOTE_ON;
using rt::PT_REMOTE_OFF;

enum PartrkState : int { PT_ST_HIDDEN = 1, PT_ST_SHOWN = 2, PT_ST_START = 3 };

constexpr uint8_t kPtkRight = 1, kPtkLeft = 0;
constexpr uint8_t kPtkMinDistance = 1, kPtkMaxDistance = 99;
constexpr uint32_t kCannotActivateMs = 5000;

struct PartrkData {
  int32_t state = PT_ST_START;
  uint32_t active = 0;
  uint8_t side = kPtkRight;
  uint8_t distance = 1;
  int8_t signedOffset = 0;
  uint8_t cursor = 0;  // 0 none, 1 distance, 2 side
  uint32_t shown = 0;
  uint32_t cannotActivate = 0;
  gfx::DrawContext* ctx = nullptr;
  gfx::TextStyle title, corner, status, field, inverted;
};

void PartrkProcCreate();
[[noreturn]] void PartrkProcMain();
// Power-on state of the process record.
void PartrkReset();
rt::SdlProcess& PartrkProc();
PartrkData& Partrk();

}  // namespace map
