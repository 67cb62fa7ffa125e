// Drawing routines of the system pages: hiding the confirmation box, the two text-entry rows,
// the signal-level colour and bar, and the GPS status page (sky plot, signal bars, SBAS state,
// GPS time, integrity values or "NO POSITION FIX", position).
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/context.h"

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

// The GPS data record (common data item 0) as the status page reads it.
namespace gps {
constexpr size_t kSize = 420;
constexpr size_t kFixWord = 0;        // u32, non-zero for a fix ...
constexpr size_t kFixBadWord = 4;     // u32 ... when this one is 0
constexpr size_t kLatitude = 20;      // i32 Semicircles
constexpr size_t kLongitude = 24;     // i32 Semicircles
constexpr size_t kSecond = 116;       // u8
constexpr size_t kMinute = 117;       // u8
constexpr size_t kHour = 118;         // u8
constexpr size_t kChannels = 127;     // 15 channel records of 15 bytes
constexpr size_t kChannelCount = 15;
constexpr size_t kChannelSize = 15;
constexpr size_t kChNumber = 0;       // u8 satellite number
constexpr size_t kChLevel = 1;        // u8 signal level
constexpr size_t kChElevation = 7;    // u16 degrees
constexpr size_t kChAzimuth = 9;      // u16 degrees
constexpr size_t kChTracked = 11;     // u32, elevation and azimuth known
constexpr size_t kHpl = 372;          // u32 metres
constexpr size_t kVpl = 376;          // u32 metres
constexpr size_t kHplValid = 380;     // u32
constexpr size_t kVplValid = 384;     // u32
constexpr size_t kEpu = 388;          // u16 metres
constexpr size_t kEpuValid = 390;     // u32
constexpr size_t kSbasFault = 406;    // u32, non-zero: SBAS not in use
constexpr size_t kSbasMode = 412;     // u8, bit 0 SBAS enabled
constexpr size_t kSolutionBits = 413; // u8, bit 3 SBAS standby
}  // namespace gps

// Draws the GPS status page into ctx from a copy of the GPS data (gps::kSize bytes).
void DrawGpsStatusPage(DrawContext* ctx, const uint8_t* gpsData);

}  // namespace gfx
