// The fields round the moving map: the four corner fields of map pages 1 to 4 (distance, bearing,
// ground speed, time en route), the NAV page with its compass rose and six fields, and what the
// map picture carries itself: the track box, the page title with the range text and the heading
// pointer on the compass arc. The value texts come from the data fields' value formatters.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"

namespace map {

// Colours.
constexpr uint8_t kFieldLabelColour = 47, kFieldValueColour = 7, kTitleColour = 255, kAutoRangeColour = 247,
                  kTrackBoxColour = 255, kTrackBoxFill = 3, kRoseRadioColour = 11, kRoseGpsColour = 251;
// Fonts of the labels and values on the map pages, and on the NAV page.
constexpr uint8_t kFieldLabelFont = 1, kFieldValueFont = 2, kNavLabelFont = 2, kNavValueFont = 3;
constexpr uint8_t kTrackBoxFont = 3, kTrackBoxInvalidFont = 8;
// A ground speed (knots) at or below this makes the speed and time fields invalid.
constexpr float kFieldMinSpeedKt = 5.4f;

struct MapFieldStyles {
  gfx::TextStyle label, value, title, range, trackBox;
};
// The styles of the map pages (set once at start).
void MapFieldStylesInit();

void MapDrawCorners();
void NavPageDrawFields();
void MapDrawTitle(gfx::DrawContext* ctx);
// trueTrack and magTrack in degrees; fixValid the fix's valid word; headingWord the NavData
// heading source word.
void MapDrawTrackBox(gfx::DrawContext* ctx, int x, int y, float trueTrack, float magTrack, uint32_t fixValid,
                     uint32_t headingWord);
// The compass arc band turned to the track, and the heading pointer when a heading is known.
void MapDrawBearingArc(gfx::DrawContext* ctx);
void MapCornersShow();
void MapCornersHide();

// True when the tracks and courses are shown true: a hand-entered variation of 0.
bool MapTrueReference();

}  // namespace map
