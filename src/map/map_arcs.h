// Map drawing on the projection: circular arcs by start and end angle, the compass arc band
// across the top of a map window with its labels and ticks, the holding-pattern racetrack, and a
// course line from a waypoint.
//
// Arc angles are counted from the positive x axis towards the top of the screen: the point at
// angle a lies at x = r cos a, y = -r sin a from the centre. The rasteriser works in 24-bit angles
// (2^24 units to a full turn).
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/fp.h"
#include "graphics/context.h"

namespace map {

constexpr int32_t kArcUnitsPerTurn = 1 << 24;
// The largest start angle of the piece before the angle 0 of an arc that passes it.
constexpr float kArcLastDegree = 359.999f;

// Compass arc band: the compass centre relative to the band's y offset, the tick and label radii.
constexpr int kCompassCentreX = 110;
constexpr int kCompassCentreDy = 131;
constexpr int kCompassTickOuter = 129;
constexpr int kCompassTickInner = 122;
constexpr int kCompassLabelRadius = 111;
constexpr uint8_t kCompassBandColour = 232;
constexpr uint8_t kCompassTickColour = 243;
// The labels, one per 30 degrees clockwise from north.
extern const char* const kCompassLabels[12];

// x = radius cos a, y = -radius sin a, each rounded half away from zero.
void PolarPointUnits(int32_t radius, int32_t angle, int32_t* x, int32_t* y);
// One arc piece from start to end through increasing angles (24-bit angles), plotted with the
// style's pen where its dash pattern allows, inside the context less the pen width and a pixel.
// A circle whose box lies wholly outside the context is not walked at all; the pixel sums are
// taken in 64 bits, so any centre and radius are safe.
void MapDrawArcUnits(gfx::DrawContext* ctx, int32_t cx, int32_t cy, int32_t start, int32_t end, int32_t radius,
                     gfx::DrawStyle style);
// The arc from start to end degrees through increasing angles (through 0 when end < start);
// nothing when the radius is not above 0, or too large for whole pixels (2^31 or more).
void MapDrawArc(gfx::DrawContext* ctx, int32_t cx, int32_t cy, float start, float end, float radius,
                gfx::DrawStyle style);

// The whole pixels of an arc centre given unrounded (truncated towards zero) for MapDrawArc:
// false when the circle of that radius about it cannot reach the context, so the arc is left out.
// A projected centre may lie any distance away (a turn drawn about a point near the far side of
// the earth lies billions of pixels off); such a centre is never converted, and every centre
// that is converted fits the 32-bit pixel range.
bool MapArcCentre(const gfx::DrawContext* ctx, double x, double y, double radius, int32_t* cx, int32_t* cy);

// The compass arc band from row yOffset: the band above it filled, the arc image, and with valid
// the labels and the ticks every 10 degrees turned to the heading (tenths of degrees).
// With the drawing caches on, a band drawn with the same inputs twice running is kept as the
// pixels it writes, and written from them while its inputs stay the same.
void MapDrawCompassArc(gfx::DrawContext* ctx, int32_t yOffset, int32_t heading, uint32_t valid);
// Bands written from the kept pixels since power-on (tests).
uint32_t MapCompassArcHits();
// Back to power-on state: no band kept.
void MapCompassArcReset();
// The twelve labels for a heading in degrees, those high enough on the arc.
void MapDrawCompassLabels(gfx::DrawContext* ctx, int32_t yOffset, float heading);

// The holding-pattern racetrack at (x, y) turned to the course (degrees), its legs scale pixels
// long, turning left when leftTurn is not 0: an outline two pixels wider in colour 3 first, then
// the first leg in the style and the rest dashed. The caller's style is left in mode 0 with the
// second dash pattern.
void DrawHoldPattern(gfx::DrawContext* ctx, int32_t x, int32_t y, float course, float scale, uint32_t leftTurn,
                     gfx::DrawStyle* style);

// A line from the waypoint along the leg's course (true, or magnetic less the leg's variation),
// turned by the map rotation (degrees), two clip radii long.
void MapDrawCourseLine(gfx::DrawContext* ctx, const fp::NavLeg& leg, const db::WptRec& wpt, float rotation,
                       gfx::DrawStyle style);

}  // namespace map
