// The plan preview map of the flight-plan and procedure pages: a small map of a navigation plan,
// either fitted round the whole plan or centred on its last fix, with the legs, a symbol at each
// fix and each fix's identifier on the side where no leg leaves it.
//
// The fix records (PreviewWpt) and their operations (building a record from a waypoint, the
// bearings to the route neighbours, the fix symbol and the label with its side rule) serve the
// map's route drawing as well.
//
// The caller sets the map viewport for its window; MapDrawPlanPreview chooses the range and the
// centre, sets the scale and the centre of the projection and draws, under the map lock.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/fp.h"
#include "graphics/context.h"
#include "graphics/text.h"

namespace map {

constexpr int kPreviewBearings = 6;
constexpr int kPreviewIdentSize = 42;
// Ranges are widened by this factor so that the fixes stay off the edge of the window.
constexpr double kPreviewMargin = 1.36;
// The limits of the range index of a plan centred on its last fix.
constexpr int kPreviewLastMinIndex = 9, kPreviewLastMaxIndex = 16;
// Waypoint types of the fix records: no fix, a computed path point.
constexpr uint8_t kPreviewNoFix = 255, kPreviewComputed = 254;
// Fix symbols: a computed point, every other fix.
constexpr int kPreviewSymbolComputed = 9, kPreviewSymbolFix = 7;
// Leg styles (the halo first, then the line) and the label colour.
constexpr uint8_t kPreviewHaloColour = 232, kPreviewLegColour = 255, kPreviewLabelColour = 255;

struct PreviewWpt {
  int32_t x = 0, y = 0;  // screen position of the symbol centre
  uint32_t visible = 0;  // projects into the map window and is drawn
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // the drawn symbol's rectangle
  db::Semicircles lat = 0, lon = 0;
  double latDeg = 0.0, lonDeg = 0.0;
  uint8_t type = 0;
  char ident[kPreviewIdentSize] = {};
  uint32_t identWidth = 0;
  uint8_t legCount = 0;
  double legBearing[kPreviewBearings] = {};  // true courses (degrees) to the route neighbours
  uint32_t duplicate = 0;  // an earlier record has the same position and type
};

// The label text style: font 1 in the given colour.
gfx::TextStyle PreviewLabelStyle(uint8_t colour);

// A fix record from a waypoint: position, degrees, type, the identifier without its trailing
// blanks and its width in the label font; visible, bearings and duplicate cleared.
void PreviewWptFromRec(PreviewWpt* out, const db::WptRec& rec);
// The neighbour-bearing step: each record gets the initial great-circle course to the other
// (a full list of six keeps its bearings).
void PreviewAddBearings(PreviewWpt* a, PreviewWpt* b);

// The fix list of a plan: the from-fix of leg 1, then the to-fix of legs 1 .. length - 1, fixes
// of type 255 left out. A fix repeating an earlier record's position and type is marked
// duplicate, and its legs' bearings go to that earlier record. Returns the number of records
// (at most max).
int PreviewBuildFixList(const fp::NavPlan& plan, PreviewWpt* list, int max);

// Draws the fix symbol at (x, y) in the colour and keeps its rectangle; 0 when wholly outside.
int PreviewDrawFixSymbol(gfx::DrawContext* ctx, PreviewWpt* wpt, uint8_t colour);
// The side (1 top, 2 upper left, 3 upper right, 4 left, 5 right, 6 lower left, 7 lower right,
// 8 bottom) where no leg leaves the fix on a map turned by rotation degrees; 1 when all are taken.
int PreviewLabelSide(const PreviewWpt& wpt, float rotation);
// The top-left corner of a label of width w and height h on that side of the symbol.
void PreviewLabelPlace(const PreviewWpt& wpt, int side, int w, int h, int* x, int* y);
// Draws the identifier on its side.
void PreviewDrawLabel(gfx::DrawContext* ctx, const PreviewWpt& wpt, float rotation, gfx::TextStyle style);

struct PreviewFit {
  db::Semicircles lat = 0, lon = 0;  // centre
  double range = 0.0;                // nautical miles
  int ok = 0;
};
// The whole plan round the middle of its extent; fails (ok 0, range the largest step) when it
// needs more than the largest step of the distance unit.
PreviewFit PreviewFitAll(const fp::NavPlan& plan, uint8_t distUnits);
// The fallback: round the middle of the first and the last fix, or, when they lie at least two
// largest steps apart, the largest step along the course from the first fix.
PreviewFit PreviewFitEnds(const fp::NavPlan& plan, uint8_t distUnits);
// The range round the last fix that holds every fix from leg 1 on.
double PreviewRangeFromLast(const fp::NavPlan& plan);
// The index of the smallest step of the unit's table above the range (nm): 1 .. 19, or 9 .. 16
// with centreOnLast.
int PreviewRangeIndex(double rangeNm, uint8_t distUnits, int centreOnLast);

// Draws the preview of the plan into ctx (viewport set by the caller). rotation: degrees;
// centreOnLast: 0 fit the whole plan, 1 centre on the last fix. rangeText (42 bytes) gets the
// chosen range as text; empty for a plan without legs, which draws nothing.
void MapDrawPlanPreview(gfx::DrawContext* ctx, const fp::NavPlan& plan, float rotation, int centreOnLast,
                        char* rangeText);

}  // namespace map
