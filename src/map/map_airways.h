// Airways on the map: the level of an airway from its segment references, and the drawing of
// the airway list (common data item 11) with the airway labels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/nearest.h"
#include "graphics/context.h"

namespace map {

// Airway levels: 1 low, 2 high, 3 both.
constexpr uint32_t kAirwayLow = 1, kAirwayHigh = 2, kAirwayBoth = 3;
constexpr uint8_t kAirwayLowColour = 255;
constexpr uint8_t kAirwayHighColour = 247;
constexpr uint8_t kAirwayLabelColour = 255;
// Above this range (nm) decluttering leaves the airways unlabelled.
constexpr double kAirwayDeclutterRange = 50.0;

// The level of an airway reference block (u8 count n, then n u32 keys of the references to its
// segment records) of size bytes: the first segment's level, made 3 when another segment has the
// other level. A level outside 1 to 3 is traced and ignored; 0 for an empty block.
uint32_t AirwayLevelOf(const uint8_t* block, std::size_t size);

// Draws the airways of the list: the low entries for level 1 or 3, the high ones for level 2 or
// 3, and always the entries of both levels. Each entry that has a successor in its airway draws
// the segment to the next entry; joined entries draw nothing. The first drawn segment of an
// airway gets its label when the list's label switch is 1 (and, with declutter, at ranges up to
// kAirwayDeclutterRange).
void MapDrawAirways(gfx::DrawContext* ctx, uint32_t level, double range, uint32_t lowLabels, uint32_t highLabels,
                    uint32_t declutter, const db::AirwayList& list);
// One segment from entry a to entry b, each end trimmed by three pixels: drawn as a great circle
// when it may touch the window (or lies near a pole). 1 when drawn; then with label the airway's
// identifier (and those of the segments joined to it) is written along it and *labelDone set.
int MapDrawAirway(gfx::DrawContext* ctx, const db::AirwayEntry& a, const db::AirwayEntry& b, gfx::DrawStyle style,
                  double range, bool label, uint32_t* labelDone);

// The entry counts of the three lists and the segments drawn of each at the last MapDrawAirways.
struct AirwayStats {
  uint16_t entries[3];
  uint32_t drawn[3];
};
AirwayStats AirwayStatsGet(const db::AirwayList& list);

}  // namespace map
