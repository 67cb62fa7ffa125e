// What the map page's drawing calls of parts that are not built yet: the data-field boxes and
// the status labels, the map-timer box and the assist title, the map menu
// and the range keys, the drawing statistics, the database layers round a map centre and the
// route. These are their stand-ins: the boxes draw nothing, the labels write plain texts, the menu never opens, the range keys only reach an open simulator dialog, the
// layers draw nothing and the route is its legs as great circles.
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "database/records.h"
#include "graphics/context.h"
#include "graphics/text.h"

namespace map {

// Data-field boxes: selectors 0..3 (3 all of them).
void DataFieldsUpdate();
void DataFieldsShow(int selector);
void DataFieldsHide(int selector);
void DataFieldsViewChange(int oldView, int newView);
// Ends the selection of the present view and keeps the field layout.
void DataFieldsEndSelection();

// The map-timer box (context 5).
void MapTimerBoxDraw();

// Map menu and map keys.
void MapMenuKey(uint8_t key);
void MapMenuClose();
void MapRangeKey(uint8_t key);

void MapDrawStatistics();

// Status labels: the navigation executive's text, and "LOI", "ALT", "DR".
enum MapStatusKind : int { kStatusNavText = 0, kStatusLoi = 1, kStatusAlt = 2, kStatusDr = 3 };
void MapStatusLabel(gfx::DrawContext* ctx, int kind);
// The assist map's range text, right-aligned at the top.
void MapAssistTitle(gfx::DrawContext* ctx, const char* text);

// The database layers round the centre (Semicircles) of a picture.
void MapDrawNearby(gfx::DrawContext* ctx, int ctxIndex, double range1, double range2, db::Semicircles lat,
                   db::Semicircles lon, int updateType, int airways, int routeMarks);
// The active route of the map page's plan copy.
void MapDrawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
                  const db::WptRec* wpt);

}  // namespace map
