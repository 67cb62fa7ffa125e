// What the map page's drawing calls of parts that are not built yet: the map menu and the range
// keys, the drawing statistics, the database layers round a map centre and the route. These are
// their stand-ins: the menu never opens, the range keys only reach an open simulator dialog or a
// data-field selection, the layers draw nothing and the route is its legs as great circles.
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "database/records.h"
#include "graphics/context.h"
#include "graphics/text.h"

namespace map {

// Map menu and map keys.
void MapMenuKey(uint8_t key);
void MapMenuClose();
void MapRangeKey(uint8_t key);

// The active route of the map page's plan copy.
void MapDrawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
                  const db::WptRec* wpt);

}  // namespace map
