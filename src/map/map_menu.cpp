/*
 * Turns soft-key and knob presses into changes of the present view's display word, then redraws
 * the menu and the map from it. Keys enter at MapMenuKey and MapRangeKey; itemKey picks the
 * handler by the open menu page, and a handler that changed something ends in showAndRedraw. The
 * navmap data carries the state between keys: menuPage is 0 while the menu is closed, and
 * dataFieldCursor and MapActive follow the data-field selection. Menu changes are stored only when
 * the menu closes or the unit is switched off, range steps of the own map at once.
 */
#include "map/map_menu.h"

#include <algorithm>

#include "map/data_fields.h"
#include "map/map_draw.h"
#include "map/p_navmap.h"
#include "map/p_traf.h"
#include "map/sim_ctl.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace map {

namespace {

constexpr const char* kSource = "p_navmap";

// The traffic process is told the traffic layer of the present page.
constexpr uint32_t kNoTrafficSystem = 8;

// The layer fields of the first two menu pages, items 1 to 4.
constexpr MapField kLayerItems[2][4] = {
    {kAirportsDisplay, kVorsDisplay, kNdbsDisplay, kIntersectsDisplay},
    {kUserWptsDisplay, kAirspaceDisplay, kLoAirwayDisplay, kHiAirwayDisplay},
};

// The selection cursor's slot when it starts: the transponder window's box on map view 1 or while
// the boxes are off, else the first slot.
constexpr uint8_t kFirstSlot = 1, kLoneSlot = 6;

void unexpected(int line) { rt::dbgTrace(2, "F000", kSource, line, "Unexpected ANSWER."); }

// A reference into the view's settings, so setField changes them in place; storing them is a
// separate step.
uint32_t& displayWord() { return NavmapViewSettings().display; }
uint32_t field(MapField f) { return MapFieldGet(displayWord(), f); }
void setField(MapField f, uint32_t v) { displayWord() = MapFieldSet(displayWord(), f, v); }

bool onNavPage() { return Navmap().mapView == kNavView; }
bool onFirstMap() { return Navmap().mapView == 1; }
bool boxesOn() { return field(kNavDataDisplay) == 1; }

// "Sel Data" stands on map view 1 only while the transponder window is gone (its box is the one
// left), on the others also while the boxes are on.
bool selectionOffered() {
  const NavmapData& d = Navmap();
  return d.xpdrWindowShown == 0 || (!onFirstMap() && boxesOn());
}

void sendTrafficLayer(uint32_t on) {
  uint8_t* s = rt::g2s_alloc(14);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  // The value takes the last four of the message's 14 bytes, from offset 10.
  rt::wrU32(s, 10, on);
  rt::g2s_output(map::TR_MAP_TRAFFIC, NavmapProc().self, rt::kTrafProcess, s);
}

// Callers follow this with DataFieldsUpdate, after any change of their own to the boxes.
void endSelection() {
  Navmap().MapActive = 2;
  DataFieldsEndSelection();
}

void showAndRedraw() {
  MapMenuShow();
  MapRedraw();
}

// Page (1 or 2) and item (1 to 4) count from one, the table from zero: page 2, item 3 reads
// [1][2], the low airways.
void layerItem(int page, int item) {
  const MapField f = kLayerItems[page - 1][item - 1];
  setField(f, MapLayerStateNext(field(f)));
  showAndRedraw();
}

void flagsItem(int item) {
  switch (item) {
    case 1:
      if (onFirstMap()) return;
      // Subtracting from 1 swaps 0 and 1.
      setField(kFlightPlanDisplay, 1 - field(kFlightPlanDisplay));
      break;
    case 2: setField(kAutoDeclutterDisplay, 1 - field(kAutoDeclutterDisplay)); break;
    case 3:
      setField(kTrafficDisplay, 1 - field(kTrafficDisplay));
      // The field is read back after the change, so the message carries the new state.
      sendTrafficLayer(field(kTrafficDisplay));
      break;
    default: return;  // item 4 is blank
  }
  showAndRedraw();
}

void boxesItem() {
  NavmapData& d = Navmap();
  if (onFirstMap()) return;
  if (field(kNavDataDisplay) != 0) {
    // The selection ends while the boxes it works on are still up.
    endSelection();
    setField(kNavDataDisplay, 0);
    // Without the transponder window its box stays: it holds the view's sixth field.
    if (d.xpdrWindowShown == 0) {
      DataBoxesHide(0);
      DataBoxesHide(1);
    } else {
      DataBoxesHide(3);
    }
  } else {
    setField(kNavDataDisplay, 1);
    DataBoxesShow(3);
  }
  DataFieldsUpdate();
  showAndRedraw();
}

void selectionItem() {
  NavmapData& d = Navmap();
  // The key still arrives when its label is blank, so the offer is tested again here.
  if (!selectionOffered()) return;
  if (field(kSelDataDisplay) != 0) {
    endSelection();
  } else {
    setField(kSelDataDisplay, 1);
    d.dataFieldCursor = onFirstMap() || !boxesOn() ? kLoneSlot : kFirstSlot;
    d.MapActive = 1;
  }
  DataFieldsUpdate();
  showAndRedraw();
}

void nextPage() {
  NavmapData& d = Navmap();
  if (d.menuPage == kMapMenuPages) {
    // The NAV page has only the last menu page, so there is no way round to page 1.
    if (onNavPage()) return;
    // The selection item stands on page 4 alone; leaving that page ends a selection still open.
    if (field(kSelDataDisplay) != 0 || d.dataFieldCursor != 0) {
      endSelection();
      DataFieldsUpdate();
    }
    d.menuPage = 1;
  } else {
    ++d.menuPage;
  }
  MapMenuShow();
}

// A soft key pressed while the menu is closed (page 0) is only traced. On page 4 items 1 and 2 are
// blank and fall through without effect.
void itemKey(int item) {
  NavmapData& d = Navmap();
  if (d.menuPage < 1 || d.menuPage > kMapMenuPages) {
    unexpected(__LINE__);
    return;
  }
  if (item == 5) {
    nextPage();
  } else if (d.menuPage <= 2) {
    layerItem(d.menuPage, item);
  } else if (d.menuPage == 3) {
    flagsItem(item);
  } else if (item == 3) {
    boxesItem();
  } else if (item == 4) {
    selectionItem();
  }
}

void stepView(bool forward) {
  NavmapData& d = Navmap();
  const int view = d.mapView;
  // The views do not wrap round, and the large knob does not leave the NAV page.
  if (view == kNavView || (forward && view == 4) || (!forward && view == 1)) return;
  // Closing comes before the switch, so the settings are saved while the old view is still the
  // present one.
  MapMenuClose();
  MapSwitchPage(view, forward ? view + 1 : view - 1);
}

// Steps past an end stop there: -5 from index 3 gives 0 on the own map and 1 on the assist map.
void stepRange(int step) {
  NavmapData& d = Navmap();
  if (d.MapAssist == 1) {
    // The assist map has no automatic range: its index stays inside the table's ends.
    const int index = std::clamp(static_cast<int>(d.OtherMapRangeIndex) + step, 1, kMapRangeTableSize - 2);
    d.OtherMapRangeIndex = static_cast<uint8_t>(index);
  } else {
    if (onNavPage()) return;
    const int index = std::clamp(static_cast<int>(field(kRangeIndex)) + step, 0, kMapRangeTableSize - 1);
    setField(kRangeIndex, static_cast<uint32_t>(index));
    NavmapSaveSettings();
  }
  MapRedraw();
}

}  // namespace

uint32_t MapLayerStateNext(uint32_t state) { return state < 2 ? state + 1 : 0; }

void MapMenuShow() {
  NavmapData& d = Navmap();
  // Each item that redraws the menu passes here, so the close time runs from the last such key.
  rt::sdlTimerStart(NavmapProc(), NM_T_MENU_CLOSE, kMapMenuCloseMs);
  const char* traffic = d.trafficStatus == kNoTrafficSystem ? "" : "Traffic";
  switch (d.menuPage) {
    case 1:
    case 2: {
      if (d.menuPage == 1)
        ui::MenuSet(kMapMenuColour, "Airports", "VORs", "NDBs", "Intersects", "More");
      else
        ui::MenuSet(kMapMenuColour, "User Wpts", "Airspace", "Lo Airway", "Hi Airway", "More");
      // The flag takes the layer's state as it is, so a layer showing symbols only passes 2.
      for (int i = 0; i < 4; ++i)
        ui::MenuSetItemFlag(i, static_cast<uint8_t>(field(kLayerItems[d.menuPage - 1][i])));
      break;
    }
    case 3:
      ui::MenuSet(kMapMenuColour, onFirstMap() ? "" : "Flight Plan", "Declutter", traffic, "", "More");
      if (!onFirstMap()) ui::MenuSetItemFlag(0, static_cast<uint8_t>(field(kFlightPlanDisplay)));
      ui::MenuSetItemFlag(1, static_cast<uint8_t>(field(kAutoDeclutterDisplay)));
      ui::MenuSetItemFlag(2, static_cast<uint8_t>(field(kTrafficDisplay)));
      break;
    case 4: {
      const bool offered = selectionOffered();
      ui::MenuSet(kMapMenuColour, "", "", onFirstMap() ? "" : "Nav Data", offered ? "Sel Data" : "",
                  onNavPage() ? "" : "Main");
      ui::MenuSetItemFlag(2, boxesOn() ? 1 : 0);
      if (offered) ui::MenuSetItemFlag(3, field(kSelDataDisplay) == 1 ? 1 : 0);
      break;
    }
    default:
      unexpected(__LINE__);
      return;
  }
  ui::MenuShow();
}

void MapMenuKey(uint8_t key) {
  NavmapData& d = Navmap();
  if (key == ui::KEY_ENTER) {
    if (d.menuPage == 0) {
      d.menuPage = static_cast<int8_t>(onNavPage() ? kMapMenuPages : d.menuLastPage);
      MapMenuShow();
    } else {
      // The selection ends before the close, so the settings saved there no longer belong to an
      // open one.
      endSelection();
      DataFieldsUpdate();
      MapMenuClose();
    }
  } else if (key >= ui::KEY_LINE5 && key <= ui::KEY_LINE1) {
    // The key codes fall from top to bottom: 67 gives item 1, 63 gives item 5.
    itemKey(ui::KEY_LINE1 - key + 1);
  } else {
    unexpected(__LINE__);
  }
}

void MapMenuClose() {
  NavmapData& d = Navmap();
  // Without this, closing a closed menu would overwrite the remembered page with 0.
  if (d.menuPage == 0) return;
  d.menuLastPage = static_cast<uint8_t>(d.menuPage);
  d.menuPage = 0;
  for (int i = 0; i < 4; ++i) ui::MenuSetItemFlag(i, 0);
  ui::MenuHide();
  NavmapSaveSettings();
}

void MapMenuPowerDown() {
  // With the menu closed there is nothing to store, as closing it has already done so.
  if (Navmap().menuPage != 0) NavmapSaveSettings();
}

void MapRangeKey(uint8_t key) {
  NavmapData& d = Navmap();
  // An open selection takes the knob before the simulator dialog does; the assist map passes both
  // by, so its range keys always reach stepRange.
  if (d.MapAssist != 1) {
    if (field(kSelDataDisplay) == 1 && d.dataFieldCursor != 0) {
      DataFieldKnob(key);
      return;
    }
    if (SimCtlDialogOpen()) {
      SimCtlEditKey(key);
      return;
    }
  }
  switch (key) {
    // A fast turn of the large knob moves one view, like a slow one.
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5:
      if (d.MapAssist != 1) stepView(false);
      break;
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      if (d.MapAssist != 1) stepView(true);
      break;
    case ui::KEY_SMALL_CCW: stepRange(-1); break;
    case ui::KEY_SMALL_CW: stepRange(1); break;
    case ui::KEY_SMALL_CCW5: stepRange(-5); break;
    case ui::KEY_SMALL_CW5: stepRange(5); break;
    default: unexpected(__LINE__); break;
  }
}

}  // namespace map
