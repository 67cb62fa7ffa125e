// The map page's user-selectable data fields, its status labels, the map-timer box and the assist
// map's title.
//
// Up to six fields (a short label and a value with its unit) stand in three boxes of the left
// column, where the COM, VOR and transponder windows otherwise stand: box 0 (slots 1 and 2) in the
// COM window's inner context, box 1 (slots 3 to 5) in the VOR window's, box 2 (slot 6) in the
// transponder window's. Boxes 0 and 1 are shown only on map pages 2 to 5 while the page's data
// boxes are switched on (NavDataDisplayState 1); box 2 also while the transponder window is gone.
// A tall field takes the slot below it as well, its value on that slot's line. The field in each
// slot of each map view is chosen with the knobs while the selection cursor is on it and is kept in
// the settings elements RADIO_NAV_DATA_SETTINGS (views 1 to 4) and RADIO_NAV_DATA_SUPPLEMENT
// (view 5), saved when a field changes and when a page key ends the selection.
//
// All of it runs in the map page process and draws from the map page's copies of the common data.
#pragma once

#include <cstdint>

#include "graphics/context.h"

namespace map {

constexpr int kDataFieldKinds = 32;
constexpr int kDataSlots = 6;
constexpr int kDataBoxes = 3;

enum DataFieldId : uint32_t {
  FLD_ALT = 0, FLD_BRG = 1, FLD_DEST_ETA = 2, FLD_DEST_ETE = 3, FLD_DEST_FUEL_REM = 4, FLD_FUEL_TO_DEST = 5,
  FLD_DIST = 6, FLD_DIST_TO_DEST = 7, FLD_DTK = 8, FLD_ETA = 9, FLD_ETE = 10, FLD_FUEL_ENDUR = 11,
  FLD_FUEL_FLOW = 12, FLD_FUEL_FLOW_R = 13, FLD_FUEL_REM = 14, FLD_FUEL_TO_WPT = 15, FLD_GPS_ALT = 16,
  FLD_GPS_VS = 17, FLD_GS = 18, FLD_HDG = 19, FLD_MSA = 20, FLD_TAS = 21, FLD_TKE = 22, FLD_TRK = 23,
  FLD_UTC = 24, FLD_WND = 25, FLD_XTE = 26, FLD_VFOM = 27, FLD_CAB_PRS = 28, FLD_CAB_TMP = 29, FLD_CO_LVL = 30,
  FLD_OAT = 31,
};

// One kind of field. The catalogue keeps the 32 entries in alphabetical order of their labels.
struct DataFieldDef {
  char label1[42];
  char label2[42];  // empty for one-line labels
  uint32_t twoLineLabel;
  uint32_t tall;  // the field also takes the slot below
  uint32_t fieldId;
};

// Gets the box contexts and fills the catalogue (the left engine's fuel flow is labelled "FUEL
// FLOW L" unless the SINGLE_ENGINE setting is set); every box hidden. The layout itself is loaded
// by the map page's start.
void DataFieldsInit();
// The catalogue entry at index 0..31, and the index of a field kind (-1 outside).
const DataFieldDef& DataFieldEntry(int index);
int DataFieldIndex(uint32_t fieldId);

// The field kind in slot 1..6 of map view 1..5.
uint32_t DataFieldAt(int view, int slot);
void DataFieldPut(int view, int slot, uint32_t fieldId);

// Each redraw tick: the boxes of the present view that are shown.
void DataFieldsUpdate();
// One field: its label in the slot, its value on the slot's line (the lower slot's for a tall field).
void DataFieldDraw(int box, uint32_t fieldId, int slot, bool highlighted);
// Selector 0 box 0, 1 box 1, 2 box 2, 3 all three; boxes 0 and 1 are never shown on map view 1.
void DataBoxesShow(int selector);
void DataBoxesHide(int selector);
bool DataBoxShown(int box);
// A change of map view (the new view is already the present one).
void DataFieldsViewChange(int oldView, int newView);
// The knob keys while the selection cursor is set: 145/147 previous slot, 146/148 next slot,
// 149/151 previous field kind, 150/152 next.
void DataFieldKnob(uint8_t key);
// Ends the selection of the present view and saves the layout.
void DataFieldsEndSelection();

// Status labels of the map picture and the NAV page.
enum MapStatusKind : int { STATUS_LOI = 0, STATUS_ALT = 1, STATUS_DR = 2 };
// One label at x 0, its bottom at y 162 (150 on the NAV page); `raise` lifts it by that many lines.
void MapStatusLabel(gfx::DrawContext* ctx, int kind, int raise = 0);
// The navigation executive's text (signal 27) and the label of the position source.
void MapDrawStatusLabels(gfx::DrawContext* ctx);

// The map-timer box (context 5): drawn while the timers run, blinking after a timer event, else hidden.
void MapTimerBoxDraw();

// The assist map's title: its range text right-aligned at (159, 0); nothing for an absent text.
void MapAssistTitle(gfx::DrawContext* ctx, const char* rangeText);

}  // namespace map
