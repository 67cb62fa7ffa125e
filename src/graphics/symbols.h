// Map and traffic symbols: navigation symbols from the symbol files, aircraft turned to their
// heading, traffic symbol shapes with threat markers, direction arrows, the map page's compass
// rose and the traffic page's range rings.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/shapes.h"

namespace gfx {

// The bounding box the symbol routines return.
struct SymbolBox {
  int32_t left, top, right, bottom;
};

// A shape of the traffic renderer: a reference point and up to five points.
struct SymbolShape {
  int32_t count;
  PointI ref;
  PointI points[5];
};
extern const SymbolShape kShapeChevron;
extern const SymbolShape kShapeWideChevron;
extern const SymbolShape kShapeTriangle;
extern const SymbolShape kShapePentagon;

// The traffic display's current range; DrawRangeRings records the outer ring's range here.
extern float TrafficDisplayRange;

// Navigation symbol indexes (the symbol files hold them in this order).
enum NavSymbol : int {
  NAV_VOR = 0, NAV_VORTAC = 1, NAV_DME = 2, NAV_VOR_DME = 3, NAV_TUNED_NAVAID = 4, NAV_NDB = 5,
  NAV_AIRPORT = 6, NAV_LARGE_AIRPORT = 7, NAV_USER = 8, NAV_SOFT_AIRPORT = 9,
  NAV_INTERSECTION_FLAGGED = 10, NAV_INTERSECTION = 11, NAV_NONE = 255,
};

// Reads "C:\IMAGES\SMALLNAV.DAT" (23 rows x 200) and "C:\IMAGES\MEDNAV.DAT" (27 rows x 224); a
// file that is missing or not exactly of its size leaves that set empty. Returns 0.
int LoadNavSymbols();
// Draws symbol `index` (0..11) of the medium set (medium non-zero) or the small one at (x, y):
// align bit 0 centres it on x, bit 1 on y. Pixels p are written as colour + p - 3 (colour 247
// counts as 11). 0 when the symbol lies wholly outside the context, else 1. The box is always
// set, right and bottom cut to the context.
int DrawNavSymbol(DrawContext* ctx, int x, int y, uint8_t colour, int index, int align, int medium, SymbolBox* box);
// The symbol index of a waypoint of database kind `kind`, whose record body (the bytes from 10
// after its key on) is `body` (may be null where the kind reads nothing). Also written to *result
// when result is not null.
int WptSymbolIndex(int kind, const uint8_t* body, int32_t* result);

// An aircraft image of set 0 or 1 turned to the heading (degrees), pixels colour + p - 3. With
// draw 0 only the box is computed.
void DrawAircraftRotated(DrawContext* ctx, int x, int y, float heading, int set, uint8_t colour, int draw,
                         SymbolBox* box);
// A symbol shape scaled, turned and moved; marker 1 a round frame, 2 a square one.
void DrawShape(SymbolBox* box, DrawContext* ctx, int x, int y, float angle, float sx, float sy, DrawStyle style,
               const SymbolShape* shape, int draw, int noPolygon, int marker, int centred);

// DrawSymbol flags.
constexpr uint32_t SYM_ALTERNATE = 0x01, SYM_TOWARD_REF = 0x02, SYM_NO_FILL = 0x04, SYM_BOX_ONLY = 0x08,
                   SYM_SMALL = 0x10;
// The traffic and map symbol renderer (kinds 0-7, 9, 20, 21, 24, 26-30).
void DrawSymbol(SymbolBox* box, DrawContext* ctx, int x, int y, float heading, int kind, uint32_t flags, int refX,
                int refY);
// An arrow of three strokes pointing along angle (degrees clockwise from up).
void DrawDirArrow(DrawContext* ctx, int x, int y, float angle, DrawStyle style);
// The map page's compass rose. heading and course in tenths of a degree; cdi is the map's CDI
// record (lateral deviation i8 at byte 16, vertical i8 at 17, u32 flags at 18).
void DrawCompassRose(DrawContext* ctx, int inset, int top, uint8_t colour, int32_t heading, int32_t course, int valid,
                     const uint8_t* cdi, int card);
// The traffic page's two range rings round (cx, cy).
void DrawRangeRings(DrawContext* ctx, int innerRange, int outerRange, int noBox, int cx, int cy, int small);

// Back to power-on state (symbol files to be read again).
void SymbolsReset();

}  // namespace gfx
