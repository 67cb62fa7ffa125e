/*
 * Draws the map's symbols: navigation symbols from two intensity files, aircraft from stored
 * images, and arrows, a compass rose and range rings from lines, polygons and text. Navigation
 * symbols pass from file to byte area, then to runs and word forms, and the first draw loads them
 * if nothing has yet. DrawSymbol picks a picture by kind and builds many of them through ShapeRun
 * and DrawShape, which turn and scale small polygons and return their boxes. The symbol areas, the
 * forms derived from them and symbolsRead are shared file-level state, which SymbolsReset makes
 * stale so that the next draw loads again.
 */
#include "graphics/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/artwork.h"
#include "graphics/images.h"
#include "graphics/ink_words.h"
#include "graphics/lines.h"
#include "graphics/nav_symbol_sets.h"
#include "graphics/text.h"
#include "graphics/transform.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/util.h"

namespace gfx {

// Takes the outer range at each DrawRangeRings call, before anything is drawn, and goes back to 0
// in SymbolsReset.
float TrafficDisplayRange = 0.0f;

// The fields are the point count, the reference point and the points. DrawShape uses the reference
// point for centring and as the middle of a marker, so changing it moves the shape as well as its
// frame.
const SymbolShape kShapeChevron{4, {0, 12}, {{-10, 24}, {0, 0}, {10, 24}, {0, 16}}};
const SymbolShape kShapeWideChevron{4, {0, 12}, {{-10, 24}, {0, -1}, {10, 24}, {0, 18}}};
const SymbolShape kShapeTriangle{3, {0, 13}, {{-10, 25}, {0, 0}, {10, 25}}};
const SymbolShape kShapePentagon{5, {0, 0}, {{0, -10}, {10, -2}, {6, 8}, {-6, 8}, {-10, -2}}};

namespace {

// ------------------------------------------------------------------------------- symbol files

const NavSet& kSmall = kSmallNavSet;
const NavSet& kMedium = kMedNavSet;

// The two sizes must equal rows * pitch of the matching NavSet, because readSymbolFile clears and
// fills that many bytes: 23 * 200 = 4600 here and 27 * 224 = 6048 below.
uint8_t smallSymbols[23 * 200];
uint8_t mediumSymbols[27 * 224];
// Set after a load has been tried, whether or not the files could be read. After a failed load the
// areas stay empty until LoadNavSymbols is called again or SymbolsReset clears this flag.
bool symbolsRead = false;

// The lit pixels of each symbol as runs along its rows, found once when the files are read, so
// that drawing a symbol visits only its lit pixels (the map draws some hundred in each picture).
struct SymbolRun {
  // A byte is enough for these fields: the layouts have at most 27 rows and symbols at most 28
  // columns wide.
  uint8_t row = 0;     // within the symbol
  uint8_t column = 0;  // within the symbol
  uint8_t length = 0;
};
// The runs of symbol i are those from first[i] up to, not including, first[i + 1]. The extra last
// element closes the range of the final symbol, and a default object has only empty ranges.
struct SymbolRuns {
  std::vector<SymbolRun> runs;  // symbol by symbol, row by row, left to right
  std::size_t first[kNavSymbols + 1] = {};
};
SymbolRuns smallRuns, mediumRuns;
// The same pixels as words of eight, for a symbol wholly inside its context.
InkWords smallInk[kNavSymbols], mediumInk[kNavSymbols];

void findWords(const NavSet& set, const uint8_t* area, InkWords* out) {
  for (int index = 0; index < kNavSymbols; ++index)
    MakeInkWords(area + set.column[index], static_cast<std::size_t>(set.pitch), set.rows, set.width[index], &out[index]);
}

// Records only where lit pixels lie, not how bright they are, so drawing still reads the
// intensities from the area. The runs must therefore be found again whenever the area changes.
void findRuns(const NavSet& set, const uint8_t* area, SymbolRuns* out) {
  out->runs.clear();
  for (int index = 0; index < kNavSymbols; ++index) {
    out->first[index] = out->runs.size();
    for (int r = 0; r < set.rows; ++r) {
      const uint8_t* src = area + static_cast<std::size_t>(r) * set.pitch + set.column[index];
      for (int c = 0; c < set.width[index];) {
        if (!src[c]) {
          ++c;
          continue;
        }
        // The run ends at an unlit pixel or at the symbol's own width, so it cannot reach into the
        // neighbour in the same row. Pixels 0 1 3 3 0 give one run with column 1 and length 3.
        const int start = c;
        while (c < set.width[index] && src[c]) ++c;
        out->runs.push_back(SymbolRun{static_cast<uint8_t>(r), static_cast<uint8_t>(start),
                                      static_cast<uint8_t>(c - start)});
      }
    }
  }
  out->first[kNavSymbols] = out->runs.size();
}

// False also when there is no scheduler yet, so the caller can tell whether it may sleep.
bool inTask() {
  rt::Scheduler* s = rt::sched();
  return s && s->inTask();
}

// Reads one symbol file whole into `area`; a file of another size, or holding bytes other than
// the intensities 0..3, leaves the area empty.
void readSymbolFile(const NavSet& set, uint8_t* area) {
  const int bytes = set.rows * set.pitch;
  // Cleared before anything can fail, so that the early returns below leave an empty area rather
  // than old pixels.
  std::memset(area, 0, static_cast<std::size_t>(bytes));
  // Inside a task this keeps trying, with a sleep between attempts. Outside a task it must not
  // sleep, so it gives up at the first refusal. Past this loop, both ways out release the file
  // system again.
  while (!rt::fsAcquire(0)) {
    if (!inTask()) return;
    rt::osSleep(5);
  }
  rt::fsSetCurrentDir("C:\\IMAGES");
  const int handle = rt::fsOpen(set.file, rt::FS_O_RDONLY, 0);
  if (handle < 0) {
    rt::dbgTrace(1, "F000", "symbols", __LINE__, "Could not open DAT file: %s\r\n", set.file);
    rt::fsSetCurrentDir("C:\\");
    rt::fsRelease();
    return;
  }
  const long size = rt::fsSeek(handle, 0, 2);
  // The size is compared before the read, and the second seek goes back to the start because
  // finding the size left the position at the end. A file of the wrong size is never read into the
  // area.
  bool ok = size == bytes && rt::fsSeek(handle, 0, 0) == 0 && rt::fsRead(handle, area, bytes) == bytes;
  if (!ok) {
    rt::dbgTrace(1, "F000", "symbols", __LINE__, "DAT file %s has %ld bytes, not %d\r\n", set.file, size, bytes);
  } else if (std::any_of(area, area + bytes, [](uint8_t p) { return p > 3; })) {
    rt::dbgTrace(1, "F000", "symbols", __LINE__, "DAT file %s holds no symbol images\r\n", set.file);
    ok = false;
  }
  // A read that stopped part way, or a file with values above 3, has already put bytes into the
  // area. They are wiped because drawing adds the intensity to a palette index, and a value above
  // 3 would land past the symbol's colour.
  if (!ok) std::memset(area, 0, static_cast<std::size_t>(bytes));
  rt::fsClose(handle);
  rt::fsRelease();
}

// Both readers put the number together byte by byte, lowest byte first, so they work at odd
// offsets such as body + 5 and do not depend on the processor's byte order.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// ------------------------------------------------------------------------------- aircraft

// Where image k's top-left lies relative to the aircraft position.
constexpr int kAircraftOffset[17][2] = {{-10, -3}, {-11, -3}, {-12, -3}, {-13, -3}, {-15, -3}, {-16, -3},
                                        {-17, -4}, {-18, -5}, {-19, -5}, {-19, -6}, {-19, -6}, {-20, -7},
                                        {-20, -8}, {-20, -9}, {-19, -10}, {-19, -11}, {-18, -11}};
// There are 68 positions, 0 to 67, with 67 steps between them, so the first and the last both
// stand for north.
constexpr float kAircraftStep = 360.0f / 67.0f;  // 5.373134328358209

// ------------------------------------------------------------------------------- styles

constexpr uint8_t kBlack = 3, kGreen = 11, kYellow = 31, kCyan = 39, kRed = 72, kWhite = 95;

// The mode decides how DrawPolygon and DrawCircle treat the style: solid makes them fill, while
// pen, with mode 0, makes them draw an outline of the given width. Colours are palette indices.
DrawStyle solid(uint8_t colour, uint8_t pen = 1) { return DrawStyle{kModeSolid, pen, colour, 0}; }
DrawStyle pen(uint8_t colour, uint8_t width) { return DrawStyle{0, width, colour, 0}; }
DrawStyle thin(uint8_t colour) { return DrawStyle{4, 1, colour, 0}; }

// The first box replaces what was there instead of being joined to it. ShapeRun starts with the
// bare point (x, y), which would otherwise stretch the result whenever it lies outside the shapes.
void join(SymbolBox* into, const SymbolBox& b, bool* first) {
  if (*first) {
    *into = b;
    *first = false;
    return;
  }
  into->left = std::min(into->left, b.left);
  into->top = std::min(into->top, b.top);
  into->right = std::max(into->right, b.right);
  into->bottom = std::max(into->bottom, b.bottom);
}

// Shapes of one symbol drawn at its heading, centred, their boxes joined.
class ShapeRun {
 public:
  // The box starts as the symbol's position, so a run to which no shape is added still reports a
  // defined, empty box there.
  ShapeRun(DrawContext* ctx, int x, int y, float heading, bool draw)
      : ctx_(ctx), x_(x), y_(y), heading_(heading), draw_(draw), box_{x, y, x, y} {}
  // The box grows even when nothing is drawn, which happens if either the run's or this call's
  // draw flag is false. A caller can thus reserve the room of a shape without showing it.
  void Add(const SymbolShape& shape, float sx, float sy, DrawStyle style, int marker = 0, bool noPolygon = false,
           bool draw = true) {
    SymbolBox b;
    DrawShape(&b, ctx_, x_, y_, heading_, sx, sy, style, &shape, draw_ && draw, noPolygon, marker, 1);
    join(&box_, b, &first_);
  }
  const SymbolBox& box() const { return box_; }

 private:
  DrawContext* ctx_;
  int x_, y_;
  float heading_;
  bool draw_;
  SymbolBox box_;
  bool first_ = true;
};

void diamond(DrawContext* ctx, int x, int y, int left, int top, int right, int bottom, DrawStyle style) {
  const PointI pts[4] = {{x - left, y}, {x, y - top}, {x + right, y}, {x, y + bottom}};
  DrawPolygon(ctx, 4, pts, style);
}

void roseText(DrawContext* ctx, rt::PointF32 at, float angle, const char* text, uint8_t colour, uint8_t font) {
  TextStyle style;
  style.font = font;
  style.colour = colour;
  DrawStringRotated(ctx, static_cast<int>(at.x), static_cast<int>(at.y), angle, text, &style);
}

}  // namespace

// ------------------------------------------------------------------------------- navigation symbols

int LoadNavSymbols() {
  // Both files are read before the runs and words are made, since those are derived from the
  // areas. A file that fails leaves an empty area and so no runs. The result is 0 in either case.
  readSymbolFile(kSmall, smallSymbols);
  readSymbolFile(kMedium, mediumSymbols);
  findRuns(kSmall, smallSymbols, &smallRuns);
  findRuns(kMedium, mediumSymbols, &mediumRuns);
  findWords(kSmall, smallSymbols, smallInk);
  findWords(kMedium, mediumSymbols, mediumInk);
  symbolsRead = true;
  return 0;
}

// Returns 1 when the symbol overlaps the context and 0 for an unknown index, no context or a place
// wholly outside. The box is filled in all these cases; an unknown index gives it no width but
// still the set's full height.
int DrawNavSymbol(DrawContext* ctx, int x, int y, uint8_t colour, int index, int align, int medium, SymbolBox* box) {
  if (!symbolsRead) LoadNavSymbols();
  const NavSet& set = medium ? kMedium : kSmall;
  const uint8_t* area = medium ? mediumSymbols : smallSymbols;
  // Entries 245 to 247 of the palette hold the same three shades as 9 to 11, so this changes the
  // indices written but not the colours seen.
  if (colour == 247) colour = 11;
  const bool known = index >= 0 && index < kNavSymbols;
  const int width = known ? set.width[index] : 0;
  const int rows = set.rows;
  // Bit 1 of align centres across and bit 2 centres down; without them x and y are the top-left
  // corner. A medium symbol 28 wide and 27 high centred on (100, 100) starts at (86, 87).
  const int left = (align & 1) ? x - width / 2 : x;
  const int top = (align & 2) ? y - rows / 2 : y;
  if (box) {
    box->left = left;
    box->top = top;
    // Right and bottom are held to the context's last column and row, while left and top keep
    // their values even when negative.
    box->right = ctx ? std::min(left + width, ctx->width - 1) : left + width;
    box->bottom = ctx ? std::min(top + rows, ctx->height - 1) : top + rows;
  }
  if (!known || !ctx || left >= ctx->width || top >= ctx->height || left + width <= 0 || top + rows <= 0) return 0;
  // The word form is written without any cutting, so it is used only if its span and all rows fit
  // in the context. Other cases fall through to the runs, which can be clipped. The base colour -
  // 3 is the same as in the loop below.
  if (DrawCaches()) {
    const InkWords& ink = (medium ? mediumInk : smallInk)[index];
    if (left >= 0 && top >= 0 && left + ink.span <= ctx->width && top + rows <= ctx->height) {
      WriteInkWords(ctx->draw + static_cast<std::size_t>(top) * ctx->width + left, static_cast<std::size_t>(ctx->width),
                    ink, static_cast<uint8_t>(colour - 3), false);
      return 1;
    }
  }
  // The visible window in the symbol's own columns and rows, ends not included. With left = -5, a
  // width of 16 and a context 240 wide, c0 is 5 and c1 is 16, so columns 5 to 15 are drawn.
  const int c0 = std::max(0, -left), c1 = std::min(width, ctx->width - left);
  const int r0 = std::max(0, -top), r1 = std::min(rows, ctx->height - top);
  const SymbolRuns& runs = medium ? mediumRuns : smallRuns;
  for (std::size_t k = runs.first[index]; k < runs.first[index + 1]; ++k) {
    const SymbolRun& run = runs.runs[k];
    const int r = run.row;
    // This test has to come before dst is worked out: only for rows within r0 .. r1 is top + r
    // sure to be a row of the context.
    if (r < r0 || r >= r1) continue;
    const int from = std::max<int>(run.column, c0), to = std::min<int>(run.column + run.length, c1);
    const uint8_t* src = area + static_cast<std::size_t>(r) * set.pitch + set.column[index];
    uint8_t* dst = ctx->draw + static_cast<std::size_t>(top + r) * ctx->width + left;
    // Intensity 3 writes the colour itself, 2 the entry below it and 1 the one below that. For
    // colour 11 these are palette entries 11, 10 and 9: bright green, darker green and black.
    for (int c = from; c < to; ++c) dst[c] = static_cast<uint8_t>(colour + src[c] - 3);
  }
  return 1;
}

int WptSymbolIndex(int kind, const uint8_t* body, int32_t* result) {
  // Kinds without a case below keep this index.
  int index = NAV_INTERSECTION_FLAGGED;
  switch (kind) {
    case 1:  // intersection: u16 flags at 5
      // The missing body is tested first, so it counts as an intersection without the flag. The
      // VOR and tuned navaid cases likewise treat a missing body as all flags clear.
      index = body && (get16(body + 5) & 0x200) ? NAV_INTERSECTION_FLAGGED : NAV_INTERSECTION;
      break;
    case 2:
      index = NAV_AIRPORT;
      break;
    case 3: {  // VOR: u32 flags at 4
      const uint32_t f = body ? get32(body + 4) : 0;
      // The order of the tests sets the priority: 0x4000 wins whatever else is set, and the DME
      // form needs both 0x2000 and the top bit.
      index = (f & 0x4000) ? NAV_VORTAC : ((f & 0x2000) && (f & 0x80000000u)) ? NAV_VOR_DME : NAV_VOR;
      break;
    }
    case 4:
      index = NAV_NDB;
      break;
    case 5: {  // tuned navaid: flag byte at 4
      const uint8_t f = body ? body[4] : 0;
      // Bits 0x08 and 0x02 together rule out a symbol before 0x04 is looked at; either one alone
      // has no effect here.
      index = (f & 0x08) && (f & 0x02) ? NAV_NONE : (f & 0x04) ? NAV_DME : NAV_TUNED_NAVAID;
      break;
    }
    case 0:
    case 30:
      index = NAV_USER;
      break;
    default:
      break;
  }
  if (result) *result = index;
  return index;
}

// ------------------------------------------------------------------------------- aircraft and shapes

void DrawAircraftRotated(DrawContext* ctx, int x, int y, float heading, int set, uint8_t colour, int draw,
                         SymbolBox* box) {
  // A heading that is not finite is taken as 0, since converting it to an integer below would be
  // undefined. Negative headings are brought into the range from 0 to 360.
  float h = std::isfinite(heading) ? std::fmod(heading, 360.0f) : 0.0f;
  if (h < 0) h += 360.0f;
  const int n = std::clamp(static_cast<int>(std::floor(h / kAircraftStep + 0.5f)), 0, 67);
  int image = n;
  bool flipRows = false, flipColumns = false;
  // Only 17 images are stored, for the first quarter turn; the other quarters mirror them.
  // Positions 17 to 33 use images 16 down to 0 with rows flipped, 34 to 50 use 0 to 16 flipped
  // both ways, and 51 to 67 use 16 down to 0 with columns flipped. Heading 90 gives 90 / 5.373 +
  // 0.5 = 17.25, so position 17, which is image 16 with rows flipped.
  if (n >= 51) {
    image = 67 - n;
    flipColumns = true;
  } else if (n >= 34) {
    image = n - 34;
    flipRows = flipColumns = true;
  } else if (n >= 17) {
    image = 33 - n;
    flipRows = true;
  }
  const FontRecord& f = AircraftImages[set ? 1 : 0];
  const int w = f.width[image], rows = f.height;
  const int dx = kAircraftOffset[image][0], dy = kAircraftOffset[image][1];
  // Stored: column c at x + dx + c, row r at y + dy + r; flipped they run leftward from x - dx
  // and upward from y - dy.
  const int left = flipColumns ? x - dx - w + 1 : x + dx;
  // A flipped image starts on y - dy itself and runs upward, hence the + 1. With dy = -3 and 7
  // rows, it covers y + 3 up to y - 3, so top is y - 3.
  const int top = flipRows ? y - dy - rows + 1 : y + dy;
  if (box) *box = SymbolBox{left, top, left + w, top + rows};
  if (!draw || !ctx) return;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = f.bitmap + static_cast<std::size_t>(r) * f.pitch + f.offset[image];
    const int py = flipRows ? y - dy - r : y + dy + r;
    for (int c = 0; c < w; ++c)
      if (src[c]) CtxPutPixel(ctx, flipColumns ? x - dx - c : x + dx + c, py, static_cast<uint8_t>(colour + src[c] - 3));
  }
}

void DrawShape(SymbolBox* box, DrawContext* ctx, int x, int y, float angle, float sx, float sy, DrawStyle style,
               const SymbolShape* shape, int draw, int noPolygon, int marker, int centred) {
  // The order of the matrix calls matters. The two centring shifts stand on either side of the
  // scale: the first is in scaled pixels, hence the factors sx and sy, and the second is in the
  // shape's own units. Moving either across MatScale would misplace the shape.
  Matrix3 m;
  MatIdentity(&m);
  MatTranslate(static_cast<float>(x), static_cast<float>(y), &m);
  MatRotate(angle, &m);
  if (centred) MatTranslate(shape->ref.x * sx / 2, shape->ref.y * sy / 2, &m);
  MatScale(sx, sy, &m);
  if (centred) MatTranslate(static_cast<float>(-shape->ref.x), static_cast<float>(-shape->ref.y), &m);
  // pts holds five points, so a larger count is cut to 5 and a negative one becomes 0.
  const int n = std::clamp(shape->count, 0, 5);
  PointI pts[5];
  PointI ref;
  MatTransformPoints(shape->points, &m, pts, n);
  MatTransformPoints(&shape->ref, &m, &ref, 1);
  if (draw && ctx) {
    // Painted from back to front: the black marker ground, the shape, then the marker's coloured
    // frame. The ground would hide the shape if it came later.
    if (marker == 2) CtxFillRect(ctx, ref.x - 19, ref.y - 17, 36, 36, solid(kBlack));
    if (marker == 1) DrawCircle(ctx, ref.x + 1, ref.y + 1, 20, solid(kBlack));
    if (!noPolygon) {
      // A filled shape first gets a wide black outline. The fill then covers the inner part of it
      // and leaves a dark rim that sets the shape off from the map.
      if (style.mode & kModeSolid) DrawPolygon(ctx, n, pts, pen(kBlack, 5));
      DrawPolygon(ctx, n, pts, style);
    }
    if (marker == 2) CtxFillRect(ctx, ref.x - 17, ref.y - 16, 32, 32, pen(kRed, 2));
    if (marker == 1) DrawCircle(ctx, ref.x, ref.y, 17, pen(kYellow, 2));
  }
  if (!box) return;
  // With a marker the box has a fixed size around the transformed reference point, whatever the
  // shape's scale or angle. Without one it follows the turned points with 2 pixels to spare.
  if (marker)
    *box = SymbolBox{ref.x - 19, ref.y - 19, ref.x + 19, ref.y + 19};
  else
    *box = SymbolBox{MinX(n, pts) - 2, MinY(n, pts) - 2, MaxX(n, pts) + 2, MaxY(n, pts) + 2};
}

void DrawSymbol(SymbolBox* box, DrawContext* ctx, int x, int y, float heading, int kind, uint32_t flags, int refX,
                int refY) {
  // Without a context or with SYM_BOX_ONLY nothing is drawn, but the box is still worked out, so
  // callers can measure a symbol first.
  const bool draw = !(flags & SYM_BOX_ONLY) && ctx;
  const bool alt = flags & SYM_ALTERNATE, toward = flags & SYM_TOWARD_REF, noFill = flags & SYM_NO_FILL,
             small = flags & SYM_SMALL;
  SymbolBox result{x, y, x, y};
  ShapeRun run(ctx, x, y, heading, draw);
  switch (kind) {
    case 0:
      // SYM_TOWARD_REF without SYM_ALTERNATE adds no shape here, so the box stays the bare
      // position. Kind 6 behaves the same way.
      if (alt && toward) {
        run.Add(kShapeChevron, 0.7f, 0.7f, solid(kGreen));
        run.Add(kShapeTriangle, 1.2f, 1.0f, thin(kGreen));
      } else if (alt) {
        run.Add(kShapeChevron, 0.5f, 0.6f, solid(kGreen));
        run.Add(kShapeWideChevron, 1.3f, 1.3f, thin(kGreen));
      } else if (!toward) {
        run.Add(kShapeChevron, 1.0f, 1.0f, solid(kCyan));
      }
      result = run.box();
      break;
    case 1:
    case 2:
    case 3: {
      const uint8_t colour = kind == 1 ? kCyan : kind == 2 ? kYellow : kWhite;
      DrawAircraftRotated(ctx, x, y, heading, toward ? 0 : 1, colour, draw, &result);
      break;
    }
    case 4:
      if (draw) {
        CtxFillRect(ctx, x - 10, y - 9, 20, 20, solid(kBlack));
        CtxFillRect(ctx, x - 8, y - 8, 16, 16, pen(kWhite, 2));
      }
      result = SymbolBox{x - 10, y - 10, x + 11, y + 11};
      break;
    case 5:
      if (draw) {
        // Both strokes are drawn in black before either is drawn in white. Finishing one stroke at
        // a time would let the second one's black cover the first one's white at the tip.
        for (const DrawStyle& s : {pen(kBlack, 5), pen(kWhite, 1)}) {
          DrawLine(ctx, x - 9, y + 5, x, y - 13, s);
          DrawLine(ctx, x, y - 13, x + 9, y + 5, s);
        }
        DrawCircle(ctx, x, y, 4, pen(0, 1));
        DrawCircle(ctx, x, y, 3, solid(kWhite, 2));
      }
      result = SymbolBox{x - 12, y - 16, x + 12, y + 8};
      break;
    case 6:
      if (alt) {
        run.Add(kShapeChevron, 0.7f, 0.7f, solid(kWhite));
        if (toward)
          run.Add(kShapeTriangle, 1.1f, 1.0f, thin(kGreen));
        else
          run.Add(kShapeWideChevron, 1.15f, 1.15f, thin(kGreen));
      } else if (!toward) {
        run.Add(kShapeChevron, 0.85f, 0.85f, solid(kWhite));
      }
      result = run.box();
      break;
    case 7:
      if (alt && toward) {
        run.Add(kShapeChevron, 0.7f, 0.7f, solid(kYellow));
        run.Add(kShapeTriangle, 1.2f, 1.0f, thin(kYellow));
      } else if (alt) {
        run.Add(kShapeChevron, 0.5f, 0.6f, solid(kYellow));
        run.Add(kShapeWideChevron, 1.3f, 1.3f, thin(kYellow));
      } else if (small) {
        // This shape is not drawn and only adds its extent to the box, at the same scale as the
        // outer chevron of the alternate form.
        run.Add(kShapeWideChevron, 1.3f, 1.3f, thin(kYellow), 0, false, false);
        run.Add(kShapeChevron, 0.7f, 0.7f, solid(kYellow));
      } else if (toward) {
        run.Add(kShapeTriangle, 0.9f, 0.95f, solid(kYellow));
      } else {
        run.Add(kShapeChevron, 1.0f, 1.0f, solid(kYellow));
      }
      result = run.box();
      break;
    case 9: {
      // A separate run with angle 0 keeps the pentagon upright whatever the heading.
      ShapeRun upright(ctx, x, y, 0.0f, draw);
      upright.Add(kShapePentagon, 1.0f, 1.0f, solid(kWhite));
      result = upright.box();
      break;
    }
    case 20:
    case 26: {
      const uint8_t colour = kind == 20 ? kYellow : kRed;
      const int set = toward ? 0 : 1;
      SymbolBox a;
      // This first call only measures. The frame is centred on the middle of the image's box
      // rather than on (x, y), because the images lie at different offsets from the position.
      DrawAircraftRotated(ctx, x, y, heading, set, colour, 0, &a);
      const int cx = (a.left + a.right) / 2, cy = (a.top + a.bottom) / 2;
      if (draw) {
        if (kind == 20)
          DrawCircle(ctx, cx + 1, cy + 1, 17, solid(kBlack));
        else
          CtxFillRect(ctx, cx - 16, cy - 15, 32, 32, solid(kBlack));
        if (!noFill) DrawAircraftRotated(ctx, x, y, heading, set, colour, 1, nullptr);
        if (kind == 20)
          DrawCircle(ctx, cx, cy, 15, pen(kYellow, 2));
        else
          CtxFillRect(ctx, cx - 14, cy - 14, 28, 28, pen(kRed, 2));
      }
      result = SymbolBox{cx - 18, cy - 18, cx + 18, cy + 18};
      break;
    }
    case 21:
    case 24: {
      const uint8_t colour = kind == 21 ? kYellow : kRed;
      const int marker = kind == 21 ? 1 : 2;
      if (alt && toward) {
        // Only the first shape carries the marker. Its solid ground would paint over the first
        // shape if the second one passed it too.
        run.Add(kShapeChevron, 0.7f, 0.7f, solid(colour), marker);
        run.Add(kShapeTriangle, 1.1f, 0.95f, thin(colour));
      } else if (alt) {
        if (noFill)
          run.Add(kShapeChevron, 0.7f, 0.7f, thin(colour), marker);
        else
          run.Add(kShapeChevron, 0.5f, 0.5f, solid(colour), marker);
        run.Add(kShapeChevron, 1.05f, 1.05f, thin(colour));
      } else {
        const SymbolShape& shape = toward ? kShapeTriangle : kShapeChevron;
        const float s = toward ? 0.9f : small ? 0.7f : 1.0f;
        // SYM_NO_FILL leaves out the polygon here, so just the marker's ground and frame appear.
        // SYM_SMALL has an effect only for the chevron.
        run.Add(shape, s, s, solid(colour), marker, noFill);
      }
      result = run.box();
      break;
    }
    case 27: {
      result = SymbolBox{x - 9, y - 9, x + 9, y + 9};
      if (!toward) {
        if (draw) {
          DrawCircle(ctx, x, y, 8, solid(kYellow));
          DrawCircle(ctx, x, y, 8, pen(0, 1));
        }
        break;
      }
      // The half facing away from the reference point.
      static constexpr int kSide[4] = {HALF_LOWER, HALF_LEFT, HALF_UPPER, HALF_RIGHT};
      static constexpr int kShift[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
      // Sectors 0, 1 and 2 mean the reference point is above, to the right or below; 3 takes
      // everything else. A point 50 pixels above gives sector 0, so the lower half is drawn, its
      // centre moved one pixel up.
      const int sector = std::clamp(PointSector(static_cast<float>(refX), static_cast<float>(refY),
                                                static_cast<float>(x), static_cast<float>(y)),
                                    0, 3);
      const int hx = x + kShift[sector][0], hy = y + kShift[sector][1];
      if (draw) {
        DrawHalfDisc(ctx, hx, hy, 10, solid(kBlack), kSide[sector]);
        DrawHalfDisc(ctx, hx, hy, 8, solid(kYellow), kSide[sector]);
      }
      // The box is cut short on the side facing the reference point, where no half disc is drawn.
      if (sector == 0) result.top = y - 1;
      if (sector == 1) result.right = x + 1;
      if (sector == 2) result.bottom = y + 1;
      if (sector == 3) result.left = x - 1;
      break;
    }
    case 28: {
      result = SymbolBox{x - 8, y - 8, x + 9, y + 9};
      int rx = x - 8, ry = y - 8, rw = 16, rh = 16;
      if (toward) {
        // The rectangle keeps 16 pixels along one axis and becomes 10 deep along the other, on the
        // side away from the reference point. With that point above, it starts at y and is 10
        // high.
        switch (PointSector(static_cast<float>(refX), static_cast<float>(refY), static_cast<float>(x),
                            static_cast<float>(y))) {
          case 0:
            ry = y, rh = 10, result.top = y;
            break;
          case 1:
            rx = x - 10, rw = 10, result.left = x - 1;
            break;
          case 2:
            ry = y - 10, rh = 10, result.bottom = y + 1;
            break;
          default:
            rx = x, rw = 10, result.right = x + 1;
            break;
        }
      }
      if (draw) {
        CtxFillRect(ctx, rx, ry, rw, rh, solid(kRed));
        CtxFillRect(ctx, rx, ry, rw, rh, pen(kBlack, 2));
      }
      break;
    }
    case 29:
      if (draw) {
        const PointI outline[4] = {{x - 11, y}, {x - 1, y - 10}, {x + 9, y}, {x - 1, y + 10}};
        DrawPolygon(ctx, 4, outline, pen(kBlack, 2));
        diamond(ctx, x, y, 9, 9, 9, 9, solid(kCyan));
      }
      result = SymbolBox{x - 11, y - 10, x + 10, y + 10};
      break;
    case 30:
      if (draw) {
        diamond(ctx, x, y, 11, 11, 11, 11, solid(kBlack));
        diamond(ctx, x, y, 8, 8, 8, 8, pen(kCyan, 3));
      }
      result = SymbolBox{x - 10, y - 10, x + 10, y + 10};
      break;
    default:
      break;
  }
  if (box) *box = result;
}

void DrawDirArrow(DrawContext* ctx, int x, int y, float angle, DrawStyle style) {
  const float a = angle * 3.14159265f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  // The tail, the tip and the two barbs of an arrow pointing up. All three lines below meet at the
  // tip, p[1]. At 90 degrees the tip moves from above the centre to (x + 6, y), so angles run
  // clockwise.
  const float in[4][2] = {{0, 6}, {0, -6}, {-6, -1}, {6, -1}};
  PointI p[4];
  for (int i = 0; i < 4; ++i) {
    p[i].x = x + static_cast<int>(in[i][0] * c - in[i][1] * s + 0.5f);
    p[i].y = y + static_cast<int>(in[i][0] * s + in[i][1] * c + 0.5f);
  }
  // The whole arrow is drawn in wide black first, so that no black edge falls across a coloured
  // stroke.
  for (const DrawStyle& st : {pen(kBlack, 4), pen(style.colour, 2)}) {
    DrawLine(ctx, p[0].x, p[0].y, p[1].x, p[1].y, st);
    DrawLine(ctx, p[1].x, p[1].y, p[2].x, p[2].y, st);
    DrawLine(ctx, p[1].x, p[1].y, p[3].x, p[3].y, st);
  }
}

// ------------------------------------------------------------------------------- compass rose

void DrawCompassRose(DrawContext* ctx, int inset, int top, uint8_t colour, int32_t heading, int32_t course, int valid,
                     const uint8_t* cdi, int card) {
  const float cx = 109.0f;
  // The rose is taller than wide by 11 to 10, in whole numbers, and the helper at() uses the same
  // ratio. Inset 10 gives a centre 110 rows below top. Heading and course are in tenths of a
  // degree.
  const float cy = static_cast<float>(top + (110 - inset) * 11 / 10);
  auto at = [&](float x, float y, int r, int32_t angle) {
    return rt::EllipseOffset(x, y, static_cast<float>(r), static_cast<float>(r * 11 / 10), angle);
  };
  auto line = [&](rt::PointF32 a, rt::PointF32 b, DrawStyle s) {
    DrawLine(ctx, static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x), static_cast<int>(b.y), s);
  };
  if (card) {
    static const char* const kLetters[4] = {"N", "E", "S", "W"};
    for (int i = 0; i < 4; ++i)
      roseText(ctx, at(cx, cy, 93 - inset, 3600 - heading + 900 * i), heading / 10.0f - 90.0f * i, kLetters[i], 255, 1);
    // Starting at 3600 rather than 0 keeps a - heading from going negative for headings up to
    // 3600. This makes 36 ticks, 10 degrees apart; those at multiples of 30 degrees are 7 pixels
    // long and the others 3.
    for (int a = 3600; a <= 7100; a += 100) {
      const int32_t angle = (a - heading) % 3600;
      const int inner = a % 300 == 0 ? 102 - inset : 106 - inset;
      line(at(cx, cy, 109 - inset, angle), at(cx, cy, inner, angle), pen(255, 2));
    }
  }
  auto flagged = [&] {
    TextStyle style;
    style.font = 1;
    style.colour = kYellow;
    DrawString(ctx, inset + 31, top + 50, "FLAGGED", &style);
  };
  // An invalid course leaves only the card, if asked for, and the word; the return also skips the
  // line and the ownship icon drawn at the end.
  if (!valid) {
    flagged();
    return;
  }
  // Bytes 16 and 17 are signed deviations and a 32-bit flag word follows at 18. A missing record
  // reads as zeros, so the course pointer is still drawn but the deviation bar gives way to the
  // word.
  const int8_t lateral = cdi ? static_cast<int8_t>(cdi[16]) : 0;
  const int8_t vertical = cdi ? static_cast<int8_t>(cdi[17]) : 0;
  const uint32_t flags = cdi ? get32(cdi + 18) : 0;
  const int radius = 110 - inset;
  const int32_t dir = course - heading;  // the course line's direction on the rose
  // Text angles are in degrees and run opposite to the angles on the rose: with heading 0 and
  // course 900, dir is 900 but turn is 270.
  const float turn = (heading + 3600 - course) / 10.0f;
  const char toSymbol[2] = {static_cast<char>(143), 0};
  const char arrow[2] = {static_cast<char>(142), 0};
  // Bit 0x08 takes precedence over 0x04. The same character is used for both, placed on the course
  // side for the first and turned half round on the opposite side for the second.
  if (flags & 0x08)
    roseText(ctx, at(cx, cy, radius / 2 - 8, course + 3610 - heading), turn, toSymbol, colour, 1);
  else if (flags & 0x04)
    roseText(ctx, at(cx, cy, radius / 2 - 8, course + 1810 - heading), (heading + 1800 - course) / 10.0f, toSymbol,
             colour, 1);
  // Deviation marks: short bars along the course at 10 .. 50 pixels either side.
  for (int k = 1; k <= 5; ++k)
    for (int side : {900, 2700}) {
      const rt::PointF32 m = at(cx, cy, 10 * k, dir + side);
      line(at(m.x, m.y, 1, dir), at(m.x, m.y, 1, dir + 1800), pen(243, 3));
    }
  roseText(ctx, at(cx, cy, 98 - inset, course + 3606 - heading), turn, arrow, colour, 1);
  // The pointer's two parts stop here, 4 pixels clear of the deviation bar's ends at radius / 2 +
  // 2. Inset 10 gives a radius of 100, so they stop at 56 and the bar reaches 52.
  const int inner = radius / 2 + 6;
  line(at(cx, cy, 98 - inset, dir), at(cx, cy, inner, dir), pen(colour, 3));
  line(at(cx, cy, 104 - inset, dir + 1800), at(cx, cy, inner, dir + 1800), pen(colour, 3));
  if (flags & 0x80) {
    int shift = lateral / 2;
    // Tested before the clamp, which would hide how far the value went. A deviation of 104 halves
    // to 52, is held at 50 and gets the thicker bar that marks the end of the scale.
    const bool limited = shift >= 50 || shift <= -50;
    shift = std::clamp(shift, -50, 50);
    // The sign chooses the side of the course, so that the distance handed to at() is not
    // negative.
    const rt::PointF32 centre = at(cx, cy, shift < 0 ? -shift : shift, dir + (shift < 0 ? 2700 : 900));
    const int half = radius / 2 + 2;
    line(at(centre.x, centre.y, half, dir), at(centre.x, centre.y, half, dir + 1800), pen(colour, limited ? 4 : 3));
  } else {
    flagged();
  }
  if (flags & 0x20) {
    // The vertical scale sits on fixed rows around 97 and does not move with top. Its marks are 10
    // rows apart, and the outermost ones start 4 pixels further left.
    line({static_cast<float>(inset - 12), 97}, {static_cast<float>(inset - 3), 97}, pen(colour, 2));
    for (int k = 1; k <= 5; ++k)
      for (int sign : {-1, 1}) {
        const float yy = static_cast<float>(97 + sign * 10 * k);
        const float x0 = static_cast<float>(k == 5 ? inset - 12 : inset - 8);
        line({x0, yy}, {static_cast<float>(inset - 4), yy}, pen(243, 2));
      }
    line({static_cast<float>(inset - 4), 47}, {static_cast<float>(inset - 4), 148}, pen(243, 2));
    const int v = std::clamp(static_cast<int>(vertical), -50, 50);
    roseText(ctx, {static_cast<float>(inset - 16), static_cast<float>(98 + v / 2)}, -90.0f, arrow, colour, 1);
  }
  DrawLine(ctx, inset + 62, top - 5, inset + 62, top + 28, pen(255, 2));
  DrawOwnshipIcon(ctx, 109, static_cast<int>(cy) - 6);
}

// ------------------------------------------------------------------------------- range rings

void DrawRangeRings(DrawContext* ctx, int innerRange, int outerRange, int noBox, int cx, int cy, int small) {
  TrafficDisplayRange = static_cast<float>(outerRange);
  const int outer = small ? 60 : 90;
  // The inner ring is drawn to the scale of the outer one: range 2 within 6 gives 2 * 90 / 6 = 30
  // pixels. An outer range of 0 gives 0, which avoids the division and leaves out the inner ring
  // and its label.
  const int inner = outerRange != 0 ? innerRange * outer / outerRange : 0;
  auto ring = [&](int r, int bigEvery) {
    if (r <= 0) return;
    // The step must divide bigEvery for the large dots to fall on their places: 9, 15 and 5 all
    // divide the inner ring's 90, and the outer ring, at radius 60 or 90, uses 5 with 30.
    const int step = r == 45 ? 9 : r == 30 ? 15 : 5;
    for (int a = 0; a < 360; a += step) {
      const rt::PointF32 p =
          rt::EllipseOffset(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(r),
                            static_cast<float>(r * 11 / 10), a * 10);
      CtxPlotPen(ctx, static_cast<int>(p.x), static_cast<int>(p.y), solid(7, a % bigEvery == 0 ? 5 : 1));
    }
  };
  ring(outer, 30);
  ring(inner, 90);
  TextStyle label;
  label.font = 8;
  label.colour = 7;
  label.flags = noBox ? 0 : TS_SHADE_BOX;
  char text[16];
  const int fontHalf = FontHeight(&label) / 2;
  const rt::PointF32 o = rt::EllipseOffset(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(outer),
                                           static_cast<float>(outer * 11 / 10), 2250);
  TextStyle unit;
  unit.font = 6;
  unit.colour = 7;
  // Character 44 is the comma measured here. It is centred on the ring at 225 degrees, and half
  // its width then tells where the number beside it has to end.
  const int unitWidth = StringWidth(",", &unit);
  DrawChar(ctx, static_cast<int>(o.x) - unitWidth / 2, static_cast<int>(o.y) - FontHeight(&unit) / 2, 44, &unit);
  std::snprintf(text, sizeof text, "%d", outerRange);
  label.flags |= TS_RIGHT_X;
  DrawString(ctx, static_cast<int>(o.x) - unitWidth / 2 - 1, static_cast<int>(o.y) - fontHalf, text, &label);
  if (inner > 0) {
    const rt::PointF32 i = rt::EllipseOffset(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(inner),
                                             static_cast<float>(inner * 11 / 10), 2250);
    std::snprintf(text, sizeof text, "%d", innerRange);
    // Assigned afresh rather than added to, so that the right alignment set for the outer number
    // does not carry over to this centred one.
    label.flags = (noBox ? 0 : TS_SHADE_BOX) | TS_CENTRE_X;
    DrawString(ctx, static_cast<int>(i.x), static_cast<int>(i.y) - fontHalf, text, &label);
  }
}

void SymbolsReset() {
  // The word forms are not cleared here. With this flag false, the next DrawNavSymbol loads the
  // files and rebuilds them before use.
  symbolsRead = false;
  std::memset(smallSymbols, 0, sizeof smallSymbols);
  std::memset(mediumSymbols, 0, sizeof mediumSymbols);
  smallRuns = SymbolRuns{};
  mediumRuns = SymbolRuns{};
  TrafficDisplayRange = 0.0f;
}

}  // namespace gfx
