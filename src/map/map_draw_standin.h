// What the map page process calls of its drawing side: the map picture, the corner fields and
// the NAV page, the data-field boxes, the map-timer box, the map menu and the range keys, the
// airspace lists and the grid minimum altitude. The drawing is not built yet: these are its
// stand-ins. The picture is the stored map background with the simulator label; the menu never
// opens; the range keys only reach an open simulator dialog;
// the fields, boxes and lists draw nothing. The track step is the real one: the pan and traffic
// pages are sent its angles.
#pragma once

#include <cstdint>

namespace map {

// The map picture (own page, or the assist map); nothing on the NAV page.
void MapRedraw();
// The map context at start: the background, shown with the corner contexts.
void MapBlank();
// A change between map views (1..5).
void MapSwitchPage(int oldView, int newView);
void MapDrawCorners();
void NavPageDrawFields();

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

// The track step of each redraw tick: fills trueTrack and magTrack of the map page.
void MapUpdateTrack();

}  // namespace map
