// The procedures page's summary blocks: the runway, procedure and transition fields of a
// departure, an arrival or an approach (with the approach's service level and data block
// identifier), the field under the cursor inverted, and the alternate airport or waypoint block.
// Each draws from the current procedure lists (procs.h) and returns the y below its block.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "graphics/context.h"
#include "runtime/sysmode.h"

namespace db {

// Cursor fields; kNoCursor leaves every field plain.
constexpr int kNoCursor = -1;

// Row 1 the runway (field 0); row 2 the departure (field 1) and, when the departure has
// transitions, "." and the transition (field 2). Remembers the departure and transition drawn.
int ProcDrawDeparture(gfx::DrawContext* ctx, int8_t rwyIdx, int8_t depIdx, int8_t transIdx, int cursor);
// Row 1 the runway or "ALL" (field 1); row 2 the arrival (field 0), after "TRANS." (field 2) when it
// has transitions.
int ProcDrawArrival(gfx::DrawContext* ctx, int8_t rwyIdx, int8_t arrIdx, int8_t transIdx, int cursor);
// Row 1 the transition (field 1); row 2 the approach's name (field 0, "Ch nnnnn" for a channel
// entry); then, unless nameOnly, its service level and its data block identifier ("CORRUPT" for a
// damaged block). modes: the unit's settings (satellite augmentation off shows level 0's text);
// null counts as on.
int ProcDrawApproach(gfx::DrawContext* ctx, int8_t apprIdx, int8_t transIdx, uint8_t nameOnly, int cursor,
                     uint8_t unused, const rt::SysModeType* modes);
// The alternate: a record without key is looked up by identifier near its position first; then
// intersections, VORs, NDBs and user waypoints with their texts and map symbol, airports with
// their names. Other types draw nothing (returns the first row's y).
int ProcDrawAlternate(gfx::DrawContext* ctx, WptRec rec);

}  // namespace db
