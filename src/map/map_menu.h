// The map page's soft-key menu on the five right-hand keys and its knob keys. The menu sets the
// layer states and flags of the present map view's display word (four pages: the point layers,
// the other layers, flight plan / declutter / traffic, the data-field boxes); the large knob steps
// between the map views and the small knob changes the range, of the own page or of the assist map.
//
// All of it runs in the map page process.
#pragma once

#include <cstdint>

namespace map {

constexpr uint8_t kMapMenuColour = 47;
constexpr uint32_t kMapMenuCloseMs = 20000;
constexpr int kMapMenuPages = 4;

// The next state of a two-bit layer: 0 -> 1 -> 2 -> 0 (a state outside them also goes to 0).
uint32_t MapLayerStateNext(uint32_t state);

// MENU (28) and the right-hand keys 67 (top) .. 63 (bottom).
void MapMenuKey(uint8_t key);
// Draws the present menu page with the flags of the view's settings and shows it; re-arms the
// menu's close timer.
void MapMenuShow();
// Closes an open menu: remembers its page, hides it and stores the map settings.
void MapMenuClose();
// The unit is switched off: an open menu's layer states and flags are stored as closing it would
// store them (the menu itself is not touched).
void MapMenuPowerDown();
// Knob keys 145..152: map view steps (145/147 back, 146/148 on) and range steps (149 -1, 150 +1,
// 151 -5, 152 +5), or the open data-field selection's or simulator dialog's keys. While the map
// draws for the information page the range keys step its range instead.
void MapRangeKey(uint8_t key);

}  // namespace map
