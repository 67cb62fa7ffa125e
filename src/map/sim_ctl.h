// The simulator controls of the map page: the SimData record (common data item 19) that steers
// the simulated aircraft, the two entry dialogs "Set Trk/Spd/Alt" and "Set Lat/Lon" in drawing
// context 6, the soft keys "ATK", "PPOS" and "SPD", the move of the aircraft to the start of the
// route, and the "SIM" / "DEMO" label of the map. Everything runs in the map page's task.
#pragma once

#include <cstdint>
#include <optional>

#include "graphics/context.h"
#include "graphics/text.h"
#include "navigation/sim_data.h"

namespace map {

struct SimCtlState {
  nav::SimData pub;    // the publisher buffer of item 19
  nav::SimData store;  // the store's copy
  uint32_t trkSpdAltOpen, latLonOpen;
  uint32_t autoTrack;  // working copy of the track mode
  float entrySpeed;     // display speed unit
  float entryAltitude;  // display altitude unit
  uint16_t entryTrueTrack, entryMagTrack;
  uint8_t trkField;     // 0 track, 1 speed, 2 altitude
  uint8_t latLonField;  // 0..7: lat deg, min, hundredths, N/S, lon deg, min, hundredths, E/W
  uint8_t latDeg, latMin, latHund;
  char latHemi;
  uint8_t lonDeg, lonMin, lonHund;
  char lonHemi;
  int32_t lastSimLat, lastSimLon;  // Semicircles; -1 until the first move
  gfx::DrawContext* ctx;
  gfx::TextStyle labelStyle, textStyle;
  gfx::DrawStyle frameStyle;
};

// Takes context 6, shares item 19 and publishes the defaults.
void SimDataInit();
// The soft keys 217, 218, 219 and ENTER (28) while a dialog is open.
void SimCtlKey(uint8_t key);
// Knob keys 145..152 while a dialog is open.
void SimCtlEditKey(uint8_t key);
void SimCtlClose();
void SimSoftKeys();
void SimCtlDraw();
bool SimCtlDialogOpen();
// Moves the simulated aircraft to a position (Semicircles); without force only when it differs
// from the last one.
void ChangeSimPOS(int32_t lat, int32_t lon, int force);
// Draws "SIM" (position mode 2) or "DEMO" (3) into a map context.
void SimLabel(gfx::DrawContext* ctx, uint32_t positionMode);

// Sets the simulator controls as the dialogs and the "ATK" key would: a position (degrees), a
// true track (degrees), ground speed (knots), altitude (feet) and the track mode (1 automatic).
// Missing values stay. Publishes item 19 once. False (nothing set) before the controls have
// shared item 19, or for a value that is not a finite number.
struct SimSettings {
  std::optional<double> lat, lon, track, speed, altitude;
  std::optional<int> autoTrack;
};
bool SimCtlSet(const SimSettings& s);

SimCtlState& SimCtl();
void SimCtlReset();

}  // namespace map
