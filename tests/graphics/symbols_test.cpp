#include "graphics/symbols.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/artwork.h"
#include "graphics/context.h"
#include "graphics/images.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"
#include "support/draw_canvas.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace gfx {
// For comparing and printing boxes in the tests.
bool operator==(const SymbolBox& a, const SymbolBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& os, const SymbolBox& b) {
  return os << "(" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << ")";
}
}  // namespace gfx

namespace {

using namespace gfx;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The unit builds its sine table at start; the drawing code here needs it too.
const bool kSinCosReady = (rt::SinCosTableInit(), true);

using testsupport::Canvas;

// The smallest rectangle holding every drawn pixel, as a box with right and bottom past it.
SymbolBox extent(const Canvas& c) {
  SymbolBox b{c.ctx.width, c.ctx.height, -1, -1};
  for (int y = 0; y < c.ctx.height; ++y)
    for (int x = 0; x < c.ctx.width; ++x)
      if (c.at(x, y)) b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
  return b;
}


// ------------------------------------------------------------------------------- waypoint kinds

TEST(SymbolIndex, WaypointKindsAndRecordFlagsChooseTheSymbol) {
  struct Case {
    int kind;
    Bytes body;
    int index;
  } cases[] = {
      {1, {'A', 'B', 'C', 'D', 'E', 0x00, 0x02}, 10},  // u16 at 5, bit 0x200
      {1, {'A', 'B', 'C', 'D', 'E', 0xFF, 0xFD}, 11},
      {2, {}, 6},
      {3, {0, 0, 0, 0, 0x00, 0x40, 0x00, 0x00, 0, 0}, 1},  // u32 at 4, bit 0x4000
      {3, {0, 0, 0, 0, 0x00, 0x60, 0x00, 0x80, 0, 0}, 1},
      {3, {0, 0, 0, 0, 0x00, 0x20, 0x00, 0x80, 0, 0}, 3},  // 0x2000 and bit 31
      {3, {0, 0, 0, 0, 0x00, 0x20, 0x00, 0x00, 0, 0}, 0},
      {3, {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80, 0, 0}, 0},
      {4, {}, 5},
      {5, {0, 0, 0, 0, 0x0A, 0, 0, 0}, 255},  // flag byte at 4: 8 and 2
      {5, {0, 0, 0, 0, 0x0E, 0, 0, 0}, 255},
      {5, {0, 0, 0, 0, 0x04, 0, 0, 0}, 2},
      {5, {0, 0, 0, 0, 0x0C, 0, 0, 0}, 2},
      {5, {0, 0, 0, 0, 0x08, 0, 0, 0}, 4},
      {0, {}, 8},
      {30, {}, 8},
      {15, {}, 10},
      {9, {}, 10},
  };
  for (const Case& c : cases) {
    int32_t result = -1;
    EXPECT_EQ(WptSymbolIndex(c.kind, c.body.empty() ? nullptr : c.body.data(), &result), c.index) << "kind " << c.kind;
    EXPECT_EQ(result, c.index);
  }
}

// ------------------------------------------------------------------------------- symbol files

// Symbol files with a known pattern: byte (row r, column c) = 1 + (r + c) % 3.
class SymbolNav : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::FreshTempDir("navsim-symbols");
    fs::create_directories(root_ / "IMAGES");
    rt::fsSetDirectories(root_, {});
    rt::diagnosticsReset();
    SymbolsReset();
  }
  void TearDown() override {
    SymbolsReset();
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static uint8_t pattern(int r, int c) { return static_cast<uint8_t>(1 + (r + c) % 3); }
  void writeFile(const char* name, int rows, int pitch, int extra = 0) {
    Bytes b(static_cast<size_t>(rows) * pitch + extra);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < pitch; ++c) b[r * pitch + c] = pattern(r, c);
    testsupport::WriteFile(root_ / "IMAGES" / name, b);
  }
  void writeBoth() {
    writeFile("SMALLNAV.DAT", 23, 200);
    writeFile("MEDNAV.DAT", 27, 224);
  }
  fs::path root_;
};

TEST_F(SymbolNav, CentredAtTheCornerDrawsTheLowerRightQuarter) {
  writeBoth();
  Canvas cv(40, 40);
  SymbolBox box{};
  // Small symbol 5: columns 72..95, 23 rows.
  EXPECT_EQ(DrawNavSymbol(&cv.ctx, 0, 0, 31, 5, 3, 0, &box), 1);
  EXPECT_EQ(box, (SymbolBox{-12, -11, 12, 12}));
  EXPECT_EQ(extent(cv), (SymbolBox{0, 0, 12, 12}));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(cv.at(x, y), 31 + pattern(y + 11, 72 + x + 12) - 3) << x << "," << y;
}

TEST_F(SymbolNav, PlacementColourSetAndClipping) {
  writeBoth();
  {  // top-left placement, medium set symbol 7 (columns 132..159, 27 rows); 247 draws as 11
    Canvas cv(100, 60);
    SymbolBox box{};
    EXPECT_EQ(DrawNavSymbol(&cv.ctx, 10, 5, 247, 7, 0, 1, &box), 1);
    EXPECT_EQ(box, (SymbolBox{10, 5, 38, 32}));
    EXPECT_EQ(extent(cv), (SymbolBox{10, 5, 38, 32}));
    EXPECT_EQ(cv.at(10, 5), 11 + pattern(0, 132) - 3);
    EXPECT_EQ(cv.at(37, 31), 11 + pattern(26, 159) - 3);
  }
  {  // centred on x only, cut at the right and bottom edges; the box is cut too
    Canvas cv(30, 20);
    SymbolBox box{};
    EXPECT_EQ(DrawNavSymbol(&cv.ctx, 28, 10, 11, 0, 1, 0, &box), 1);
    EXPECT_EQ(box, (SymbolBox{22, 10, 29, 19}));
    EXPECT_EQ(extent(cv), (SymbolBox{22, 10, 30, 20}));
  }
  {  // wholly outside: nothing, 0, still a box
    Canvas cv(30, 20);
    SymbolBox box{};
    EXPECT_EQ(DrawNavSymbol(&cv.ctx, 30, 0, 11, 0, 0, 0, &box), 0);
    EXPECT_EQ(DrawNavSymbol(&cv.ctx, -12, 0, 11, 0, 0, 0, &box), 0);
    EXPECT_EQ(DrawNavSymbol(&cv.ctx, 0, -23, 11, 1, 0, 0, &box), 0);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, -23);
    EXPECT_EQ(cv.drawn(), 0);
  }
}

// Sparse symbols (gaps inside rows, empty rows) at every place across a small context, over a
// background of its own: each lit pixel becomes colour - 3 + value (modulo 256, so colours
// near 0 wrap), every other pixel keeps the background, with the caches on and off.
TEST_F(SymbolNav, EveryPlacementWritesOnlyTheLitPixels) {
  auto sparse = [](int r, int c) -> uint8_t { return (r * 7 + c * 3) % 5 < 2 || r % 6 == 5 ? 0 : 1 + (r + c) % 3; };
  for (const auto& [name, rows, pitch] : {std::tuple{"SMALLNAV.DAT", 23, 200}, std::tuple{"MEDNAV.DAT", 27, 224}}) {
    Bytes b(static_cast<size_t>(rows) * pitch);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < pitch; ++c) b[r * pitch + c] = sparse(r, c);
    testsupport::WriteFile(root_ / "IMAGES" / name, b);
  }
  constexpr int kW = 53, kH = 37;
  auto background = [](int x, int y) { return static_cast<uint8_t>(x * 5 + y * 11 + 1); };
  struct Set {
    int medium, rows;
    int column[12], width[12];
  };
  const Set sets[] = {{0, 23, {0, 12, 28, 44, 60, 72, 96, 112, 136, 152, 168, 184}, {12, 16, 16, 16, 12, 24, 16, 24, 16, 16, 16, 16}},
                      {1, 27, {0, 16, 36, 56, 72, 88, 112, 132, 160, 176, 192, 208}, {16, 20, 20, 16, 16, 24, 20, 28, 16, 16, 16, 16}}};
  for (bool caches : {true, false}) {
    SetDrawCaches(caches);
    for (const Set& set : sets)
      for (int index = 0; index < 12; ++index)
        for (uint8_t colour : {uint8_t{1}, uint8_t{254}}) {
          // Places cut on each side, inside with and without room for whole words to the right.
          const int w = set.width[index], span = (w + 7) / 8 * 8;
          for (int top : {-set.rows + 1, -1, 0, 3, kH - set.rows, kH - set.rows + 1, kH - 1})
            for (int left : {-w + 1, -1, 0, 5, kW - span, kW - span + 1, kW - w, kW - 1}) {
              Canvas cv(kW, kH);
              for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) cv.ctx.draw[y * kW + x] = background(x, y);
              ASSERT_EQ(DrawNavSymbol(&cv.ctx, left, top, colour, index, 0, set.medium, nullptr), 1);
              for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                  const int r = y - top, c = x - left;
                  const bool inside = r >= 0 && r < set.rows && c >= 0 && c < set.width[index];
                  const uint8_t v = inside ? sparse(r, set.column[index] + c) : 0;
                  ASSERT_EQ(cv.at(x, y), v ? static_cast<uint8_t>(colour + v - 3) : background(x, y))
                      << "caches " << caches << " set " << set.medium << " symbol " << index << " at " << left << ","
                      << top << " pixel " << x << "," << y;
                }
            }
        }
  }
  SetDrawCaches(true);
}

TEST_F(SymbolNav, MissingOrWrongSizedFilesLeaveEmptySymbols) {
  writeFile("MEDNAV.DAT", 27, 224, 1);  // one byte too many
  Canvas cv(60, 40);
  SymbolBox box{};
  EXPECT_EQ(DrawNavSymbol(&cv.ctx, 5, 5, 11, 1, 0, 0, &box), 1);
  EXPECT_EQ(rt::dbgTraceCount(), 2);
  EXPECT_EQ(DrawNavSymbol(&cv.ctx, 5, 5, 11, 1, 0, 1, &box), 1);
  EXPECT_EQ(cv.drawn(), 0);
  EXPECT_EQ(rt::dbgTraceCount(), 2);  // read once only

  rt::diagnosticsReset();
  LoadNavSymbols();
  EXPECT_EQ(rt::dbgTraceCount(), 2);
  EXPECT_NE(std::string(rt::lastTraceText()).find("MEDNAV.DAT"), std::string::npos);

  rt::diagnosticsReset();
  fs::remove(root_ / "IMAGES" / "MEDNAV.DAT");
  writeFile("SMALLNAV.DAT", 23, 200);
  LoadNavSymbols();
  EXPECT_EQ(rt::dbgTraceCount(), 1);
  EXPECT_STREQ(rt::lastTraceText(), "Could not open DAT file: MEDNAV.DAT\r\n");
  EXPECT_EQ(DrawNavSymbol(&cv.ctx, 5, 5, 11, 1, 0, 0, &box), 1);
  EXPECT_GT(cv.drawn(), 0);

  // A file of the right size holding other bytes than intensities is not taken.
  writeFile("MEDNAV.DAT", 27, 224);
  Bytes foreign(23 * 200, 0x41);
  std::ofstream(root_ / "IMAGES" / "SMALLNAV.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
  rt::diagnosticsReset();
  LoadNavSymbols();
  Canvas empty(60, 40);
  EXPECT_EQ(DrawNavSymbol(&empty.ctx, 5, 5, 11, 1, 0, 0, &box), 1);
  EXPECT_EQ(empty.drawn(), 0);
  EXPECT_EQ(rt::dbgTraceCount(), 1);
  EXPECT_NE(std::string(rt::lastTraceText()).find("SMALLNAV.DAT"), std::string::npos);
}

// ------------------------------------------------------------------------------- rotated aircraft

constexpr int kOffset[17][2] = {{-10, -3}, {-11, -3}, {-12, -3}, {-13, -3}, {-15, -3}, {-16, -3},
                                {-17, -4}, {-18, -5}, {-19, -5}, {-19, -6}, {-19, -6}, {-20, -7},
                                {-20, -8}, {-20, -9}, {-19, -10}, {-19, -11}, {-18, -11}};

// Image k of the set drawn by hand, flipped as asked.
Bytes handDrawn(int w, int h, int x, int y, int set, int k, bool flipRows, bool flipColumns, uint8_t colour) {
  Bytes out(static_cast<size_t>(w) * h, 0);
  const FontRecord& f = AircraftImages[set];
  for (int r = 0; r < f.height; ++r)
    for (int c = 0; c < f.width[k]; ++c) {
      const uint8_t p = f.bitmap[r * f.pitch + f.offset[k] + c];
      const int px = flipColumns ? x - kOffset[k][0] - c : x + kOffset[k][0] + c;
      const int py = flipRows ? y - kOffset[k][1] - r : y + kOffset[k][1] + r;
      if (p && px >= 0 && py >= 0 && px < w && py < h) out[py * w + px] = static_cast<uint8_t>(colour + p - 3);
    }
  return out;
}

TEST(SymbolAircraft, ImageSetsHaveTheirSizes) {
  const int widths[17] = {20, 21, 21, 22, 23, 23, 23, 24, 23, 24, 23, 23, 23, 22, 21, 21, 20};
  for (int set = 0; set < 2; ++set) {
    const FontRecord& f = AircraftImages[set];
    EXPECT_EQ(f.height, 25);
    EXPECT_EQ(f.count, 17);
    int pitch = 0;
    for (int k = 0; k < 17; ++k) {
      EXPECT_EQ(f.width[k], set == 0 && k == 8 ? 24 : widths[k]) << set << " " << k;
      EXPECT_EQ(f.offset[k], pitch);
      pitch += f.width[k];
    }
    EXPECT_EQ(f.pitch, pitch);
    for (int i = 0; i < f.height * f.pitch; ++i) ASSERT_LE(f.bitmap[i], 3);
  }
}

TEST(SymbolAircraft, HeadingsPickTheImageAndItsMirroring) {
  struct Case {
    float heading;
    int image;
    bool flipRows, flipColumns;
  } cases[] = {
      {2.6f, 0, false, false},   {2.7f, 1, false, false},  {357.4f, 0, false, true}, {90.0f, 16, true, false},
      {86.0f, 16, false, false}, {180.0f, 0, true, true},  {270.0f, 16, true, true}, {300.0f, 11, false, true},
      {-60.0f, 11, false, true}, {720.0f + 2.7f, 1, false, false},
  };
  for (int set = 0; set < 2; ++set)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "set " << set << " heading " << c.heading);
      Canvas cv(80, 80);
      SymbolBox box{};
      DrawAircraftRotated(&cv.ctx, 40, 40, c.heading, set, 39, 1, &box);
      EXPECT_EQ(cv.pixels(), handDrawn(80, 80, 40, 40, set, c.image, c.flipRows, c.flipColumns, 39));
      const int w = AircraftImages[set].width[c.image];
      const int left = c.flipColumns ? 40 - kOffset[c.image][0] - w + 1 : 40 + kOffset[c.image][0];
      const int top = c.flipRows ? 40 - kOffset[c.image][1] - 24 : 40 + kOffset[c.image][1];
      EXPECT_EQ(box, (SymbolBox{left, top, left + w, top + 25}));
      const SymbolBox drawn = extent(cv);
      EXPECT_GE(drawn.left, box.left);
      EXPECT_GE(drawn.top, box.top);
      EXPECT_LE(drawn.right, box.right);
      EXPECT_LE(drawn.bottom, box.bottom);

      Canvas none(80, 80);
      SymbolBox same{};
      DrawAircraftRotated(&none.ctx, 40, 40, c.heading, set, 39, 0, &same);
      EXPECT_EQ(none.drawn(), 0);
      EXPECT_EQ(same, box);
    }
}

// ------------------------------------------------------------------------------- traffic symbols

TEST(SymbolDraw, BoxOnlyFlagDrawsNothingAndGivesTheSameBox) {
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 9, 20, 21, 24, 26, 27, 28, 29, 30})
    for (uint32_t flags : {0u, 0x01u, 0x02u, 0x03u, 0x04u, 0x05u, 0x10u, 0x12u}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " flags " << flags);
      Canvas drawn(120, 120), empty(120, 120);
      SymbolBox a{}, b{};
      DrawSymbol(&a, &drawn.ctx, 60, 60, 33.0f, kind, flags, 60, 10);
      DrawSymbol(&b, &empty.ctx, 60, 60, 33.0f, kind, flags | SYM_BOX_ONLY, 60, 10);
      EXPECT_EQ(a, b);
      EXPECT_EQ(empty.drawn(), 0);
      EXPECT_LT(a.left, a.right + 1);
    }
}

TEST(SymbolDraw, FixedKindsHaveTheirBoxesAndColours) {
  struct Case {
    int kind;
    SymbolBox box;
    uint8_t colour;  // a colour the symbol shows
  } cases[] = {
      {4, {50, 50, 71, 71}, 95}, {5, {48, 44, 72, 68}, 95}, {27, {51, 51, 69, 69}, 31},
      {28, {52, 52, 69, 69}, 72}, {29, {49, 50, 70, 70}, 39}, {30, {50, 50, 70, 70}, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Canvas cv(120, 120);
    SymbolBox box{};
    DrawSymbol(&box, &cv.ctx, 60, 60, 0.0f, c.kind, 0, 0, 0);
    EXPECT_EQ(box, c.box);
    EXPECT_NE(cv.at(60, 60), 0);
    const Bytes px = cv.pixels();
    EXPECT_NE(std::find(px.begin(), px.end(), c.colour), px.end());
  }
}

TEST(SymbolDraw, TowardReferenceDiscShowsTheHalfAwayFromTheReference) {
  struct Case {
    int refX, refY;
    SymbolBox box;
    int inX, inY;    // a point of the yellow half
    int outX, outY;  // a point of the other half, left empty
  } cases[] = {
      {60, 10, {51, 59, 69, 69}, 60, 65, 60, 54},   // reference above: lower half
      {110, 60, {51, 51, 61, 69}, 55, 60, 66, 60},  // right: left half
      {60, 110, {51, 51, 69, 61}, 60, 55, 60, 66},  // below: upper half
      {10, 60, {59, 51, 69, 69}, 65, 60, 54, 60},   // left: right half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refX << "," << c.refY);
    Canvas cv(120, 120);
    SymbolBox box{};
    DrawSymbol(&box, &cv.ctx, 60, 60, 0.0f, 27, SYM_TOWARD_REF, c.refX, c.refY);
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(cv.at(c.inX, c.inY), 31);
    EXPECT_EQ(cv.at(c.outX, c.outY), 0);
  }
}

TEST(SymbolDraw, CentredShapeIsScaledTurnedAndMovedAndMarkersFrameIt) {
  Canvas cv(120, 120);
  SymbolBox box{};
  const DrawStyle fill{kModeSolid, 1, 39, 0};
  // A chevron at (50, 50), heading 0, scale 1: points (-10, 18), (0, -6), (10, 18), (0, 10) about it.
  DrawShape(&box, &cv.ctx, 50, 50, 0.0f, 1.0f, 1.0f, fill, &kShapeChevron, 1, 0, 0, 1);
  EXPECT_EQ(box, (SymbolBox{38, 42, 62, 70}));
  EXPECT_EQ(cv.at(50, 50), 39);
  const SymbolBox e = extent(cv);
  EXPECT_GE(e.left, box.left);
  EXPECT_LE(e.right, box.right + 1);

  // Turned by 90 degrees the chevron points right.
  // (Points are truncated toward zero after the turn, so a coordinate may come out one less.)
  Canvas turned(120, 120);
  DrawShape(&box, &turned.ctx, 50, 50, 90.0f, 1.0f, 1.0f, fill, &kShapeChevron, 1, 0, 0, 1);
  EXPECT_NEAR(box.left, 30, 1);
  EXPECT_NEAR(box.top, 38, 1);
  EXPECT_NEAR(box.right, 58, 1);
  EXPECT_NEAR(box.bottom, 62, 1);
  EXPECT_EQ(turned.at(52, 50), 39);

  // A marker frames the reference point, and noPolygon leaves the shape out.
  Canvas marked(120, 120);
  DrawShape(&box, &marked.ctx, 50, 50, 0.0f, 1.0f, 1.0f, fill, &kShapeChevron, 1, 1, 1, 1);
  EXPECT_EQ(box, (SymbolBox{31, 37, 69, 75}));  // reference (50, 56)
  EXPECT_EQ(marked.at(50, 56 - 17), 31);        // the yellow ring
  EXPECT_EQ(marked.at(50, 50), 3);              // black inside, no chevron
  Canvas square(120, 120);
  DrawShape(&box, &square.ctx, 50, 50, 0.0f, 1.0f, 1.0f, fill, &kShapeChevron, 1, 0, 2, 1);
  EXPECT_EQ(square.at(50 - 17, 56), 72);  // the red square's left side
  EXPECT_EQ(square.at(50, 50), 39);
}

TEST(SymbolDraw, DirectionArrowPointsAlongItsAngle) {
  struct Case {
    float angle;
    int tipX, tipY, tailX, tailY;  // ends rounded by adding 0.5 and truncating: -5.5 gives -5
  } cases[] = {{0.0f, 20, 15, 20, 25}, {90.0f, 26, 20, 15, 20}, {180.0f, 20, 26, 20, 15}, {270.0f, 15, 20, 25, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Canvas cv(40, 40);
    DrawDirArrow(&cv.ctx, 20, 20, c.angle, DrawStyle{0, 1, 11, 0});
    EXPECT_EQ(cv.at(c.tipX, c.tipY), 11);
    EXPECT_EQ(cv.at(c.tailX, c.tailY), 11);
    EXPECT_EQ(cv.at(20, 20), 11);
    const SymbolBox e = extent(cv);
    EXPECT_GE(e.left, 20 - 8);
    EXPECT_LE(e.right, 20 + 9);
  }
}

TEST(SymbolDraw, RangeRingsRecordTheRangeAndDotTheRings) {
  Canvas cv(220, 220);
  TrafficDisplayRange = 0;
  DrawRangeRings(&cv.ctx, 6, 12, 0, 110, 110, 0);
  EXPECT_EQ(TrafficDisplayRange, 12.0f);
  // Outer ring (90 x 99): a big dot at 0 degrees, a single pixel at 5 degrees.
  EXPECT_EQ(cv.at(110, 11), 7);
  EXPECT_EQ(cv.at(110, 13), 7);
  const rt::PointF32 p = rt::EllipseOffset(110, 110, 90, 99, 50);
  EXPECT_EQ(cv.at(static_cast<int>(p.x), static_cast<int>(p.y)), 7);
  EXPECT_EQ(cv.at(static_cast<int>(p.x), static_cast<int>(p.y) + 1), 0);
  // Inner ring of half the range: radius 45, a dot every 9 degrees, big at 90.
  const rt::PointF32 q = rt::EllipseOffset(110, 110, 45, 49, 900);
  EXPECT_EQ(cv.at(static_cast<int>(q.x), static_cast<int>(q.y)), 7);
  EXPECT_EQ(cv.at(static_cast<int>(q.x) + 2, static_cast<int>(q.y)), 7);
  const rt::PointF32 r = rt::EllipseOffset(110, 110, 45, 49, 90);
  EXPECT_EQ(cv.at(static_cast<int>(r.x), static_cast<int>(r.y)), 7);

  Canvas small(220, 220);
  DrawRangeRings(&small.ctx, 2, 10, 1, 110, 110, 1);
  EXPECT_EQ(TrafficDisplayRange, 10.0f);
  EXPECT_EQ(small.at(110, 110 - 66), 7);  // outer ring 60 x 66
  DrawRangeRings(&small.ctx, 2, 0, 1, 110, 110, 1);  // no range: no inner ring, no failure
  EXPECT_EQ(TrafficDisplayRange, 0.0f);
}

TEST(SymbolDraw, CompassRoseFlagsAnInvalidSourceAndDrawsTheLubberLine) {
  uint8_t cdi[22] = {};
  cdi[18] = 0x80 | 0x08 | 0x20;  // bar shown, TO, vertical scale
  Canvas flagged(220, 196), valid(220, 196);
  DrawCompassRose(&flagged.ctx, 47, 28, 15, 0, 0, 0, cdi, 1);
  DrawCompassRose(&valid.ctx, 47, 28, 15, 0, 0, 1, cdi, 1);
  // The card's top tick (radius 62 x 68 above the centre 109, 97) in both.
  EXPECT_EQ(flagged.at(109, 97 - 68), 255);
  EXPECT_EQ(valid.at(109, 97 - 68), 255);
  const Bytes f = flagged.pixels();
  EXPECT_NE(std::find(f.begin(), f.end(), 31), f.end());           // "FLAGGED"
  EXPECT_EQ(std::find(f.begin(), f.end(), 15), f.end());           // no course
  EXPECT_EQ(valid.at(109, 28), 255);                               // lubber line
  const Bytes v = valid.pixels();
  EXPECT_NE(std::find(v.begin(), v.end(), 15), v.end());           // course line and bar
  EXPECT_NE(std::find(v.begin(), v.end(), 243), v.end());          // deviation marks
  EXPECT_EQ(std::find(v.begin(), v.end(), 31), v.end());           // not flagged
  EXPECT_EQ(valid.at(109, 97 + 10), 15);                           // the bar through the centre
}

}  // namespace
