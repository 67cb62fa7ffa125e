// Drawing routines of the system pages: hiding the confirmation box, the two text-entry rows,
// the signal-level colour and bar, and the GPS status page (sky plot, signal bars, SBAS state,
// GPS time, integrity values or "NO POSITION FIX", position).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/context.h"
#include "runtime/gps_data.h"

namespace gfx {

// Hides drawing context 33, the confirmation box.
void ClearCtxUpdate33(uint32_t unused1, uint32_t unused2);

// Characters 0..19 of text (40 bytes) at (x, y) and 20..39 at (x, y + 18), font 5, colour 7, the
// character at `cursor` inverse. Zero bytes of text are first replaced by blanks.
void DrawEditRows(DrawContext* ctx, int x, int y, char* text, int cursor);

// 7 below 6, 31 from 6 to 10, 11 from 11.
uint8_t SignalLevelColour(int level);
// A bar of level / 255 * 40 pixels (truncated) by 7 at (x, y) in colour 7; nothing below 1 pixel.
void DrawSignalBar(DrawContext* ctx, int x, int y, int level);


// Draws the GPS status page into ctx from a copy of the GPS data. The position, EPU and
// protection levels are shown while the record's valid word is set (from whatever source).
void DrawGpsStatusPage(DrawContext* ctx, const rt::GpsData* gpsData);

}  // namespace gfx
