// What the map page's drawing calls of parts that are not built yet: the route. Its stand-in
// draws the legs as great circles.
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "database/records.h"
#include "graphics/context.h"
#include "graphics/text.h"

namespace map {

// The active route of the map page's plan copy.
void MapDrawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
                  const db::WptRec* wpt);

}  // namespace map
