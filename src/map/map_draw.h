// The map page's drawing cycle: when the map picture and its fields are redrawn, in which order
// the layers go on, how the range is chosen (a fixed table range or the automatic one), and how
// each picture sets up the projection. The map page draws two kinds of picture: its own (map
// pages 1 to 4 in context 0, track up round the aircraft) and the assist map that the
// information page asks for (north up round a waypoint, in that page's context). Each picture
// holds the map lock from its projection set-up to its presentation.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "map/map_range.h"

namespace map {

// Map picture geometry: the top band (title and range) takes rows 0 to 11.
constexpr int32_t kMapOriginX = 0, kMapOriginY = 12;
constexpr int32_t kOwnshipDx = 110, kOwnshipDy = 129;
constexpr uint8_t kMapClearColour = 232;
constexpr int kMapClipRadius = 127, kMapWidth = 220, kMapHeight = 196;
// The assist map: its viewport and the factor of its drawn range.
constexpr int kAssistCentreX = 80, kAssistCentreY = 110, kAssistClipRadius = 137, kAssistWidth = 160,
              kAssistHeight = 220;
constexpr double kAssistRangeFactor = 1.24;
// The automatic range starts at this index and steps down while the distance to the active
// waypoint is below this share of the next lower range.
constexpr uint8_t kAutoRangeStart = 14;
constexpr double kAutoRangeShare = 0.75;
// Ground speed word (cm/s) from which the aircraft counts as moving.
constexpr uint16_t kMovingSpeedCms = 155;

struct MapDrawState {
  int32_t originX = kMapOriginX, originY = kMapOriginY;
  int32_t ownshipX = kMapOriginX + kOwnshipDx, ownshipY = kMapOriginY + kOwnshipDy;
  uint8_t autoRangeIndex = kAutoRangeStart;
  uint8_t indexUsed = kAutoRangeStart;  // the table index of the last picture
  uint8_t automatic = 0;
  uint8_t unitTable = 0;  // 0 nm and sm, 1 km
  double range = 0.0;     // display units
  double rangeNm = 0.0;
  char rangeText[kMapRangeTextSize] = {};
};

const MapDrawState& MapDrawStateGet();
void MapDrawReset();

// The picture of the present page (own or assist); nothing for the NAV page.
void MapRedraw();
// The map context at start: cleared, the compass arc band without heading; the corner fields shown.
void MapBlank();
// A step between map views: the frame of the new page at once, then its whole picture.
void MapSwitchPage(int oldView, int newView);
// The tracks the map is drawn with (each 200 ms, before anything is drawn).
void MapUpdateTrack();
// Chooses the range of a picture: the page's range index (own page) or the assist map's; the
// automatic range from the distance to the active waypoint. Fills range, range in nm and text.
void MapSelectRange(int assist);


// The automatic range index for a distance in display units over the table: 19 down to 1.
uint8_t MapAutoRangeIndex(const float* table, double distance);

}  // namespace map
