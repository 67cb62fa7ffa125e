/*
 * Exercises the run-length PCX coder, reader and writer, the icon and ownship drawing built on
 * them, screen shot naming and the text console. The file-based tests share a fixture that points
 * the unit's file system at temporary directories. They write small images with the unit's own
 * writer, load them back, draw them on a canvas and compare the pixels with a picture worked out
 * independently. Loaded icons, the shot counter and the last trace text are global to the unit, so
 * the fixtures reset them around each test. The console tests also need video memory and contexts,
 * which their fixture makes after the directories and releases before them.
 */
#include "graphics/images.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/symbols.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"
#include "support/draw_canvas.h"
#include "support/file_io.h"
#include "support/needs.h"
#include "support/temp_dir.h"

namespace {

using namespace gfx;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The unit builds its sine table at start; the drawing code here needs it too.
const bool kSinCosReady = (rt::SinCosTableInit(), true);

// A fresh drive and asset directory for the unit's file system.
class TempDrive : public ::testing::Test {
 protected:
  // The directories must exist before the file system is pointed at them. ImagesReset drops icons
  // left by an earlier test and sets the shot counter back, which is why the tests can expect
  // NONAME0 first.
  void SetUp() override {
    root_ = testsupport::FreshTempDir("navsim-images");
    fs::create_directories(drive() / "IMAGES");
    fs::create_directories(assets() / "IMAGES");
    rt::fsSetDirectories(drive(), assets());
    rt::diagnosticsReset();
    ImagesReset();
  }
  // The file system lets go of the directories before they are deleted. Removal reports through an
  // error code, so a failed clean-up does not throw out of TearDown.
  void TearDown() override {
    ImagesReset();
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path drive() const { return root_ / "drive"; }
  fs::path assets() const { return root_ / "assets"; }

  // Writes an image as C:\IMAGES\<name> with the unit's writer.
  static void writeImage(const std::string& name, const Bytes& px, int w, int h) {
    // A failed ASSERT returns from this helper only. The calling test runs on, so later failures
    // there may stem from an image that was not written.
    ASSERT_EQ(PcxWrite(("C:\\IMAGES\\" + name).c_str(), px.data(), w, h), 0) << name;
  }

  // Parent of both the drive and the asset directory, so removing this one path clears everything
  // a test wrote.
  fs::path root_;
};

using testsupport::Canvas;

// Codes one row into a buffer of two bytes per pixel, the worst case: a lone byte of 0xC0 or more
// needs a count byte before it. The buffer is then cut to the length the coder returns.
Bytes codeRow(const Bytes& row) {
  Bytes out(2 * row.size() + 2);
  out.resize(static_cast<size_t>(PcxCodeRow(row.data(), static_cast<int>(row.size()), out.data())));
  return out;
}

// ------------------------------------------------------------------------------- row coding

TEST(PcxCode, RowsAreRunLengthCodedAsTheUnitWritesThem) {
  // A count byte is 0xC0 plus the run length, so 63 is the longest run: 100 fives become 0xFF 5
  // for 63 and 0xE5 5 for the remaining 37 (0xC0 + 37 = 0xE5). A pixel of 0xC0 or above would read
  // as a count if it stood alone, hence 0xC1 0xC5 for a single 0xC5.
  struct Case {
    Bytes row, coded;
  } cases[] = {
      {Bytes(100, 5), {0xFF, 5, 0xE5, 5}},         // 63 and 37
      {{0xC5}, {0xC1, 0xC5}},                      // a single high byte needs a count
      {{0x41}, {0x41}},                            // a single low byte stands alone
      {{1, 1, 2, 0xC0, 0xC0}, {0xC2, 1, 2, 0xC2, 0xC0}},
      {Bytes(63, 7), {0xFF, 7}},                   // a run of 63 is written at once
      {Bytes(64, 0xC8), {0xFF, 0xC8, 0xC1, 0xC8}},  // the 64th byte starts again
      {Bytes(126, 9), {0xFF, 9, 0xFF, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(codeRow(c.row), c.coded) << "row of " << c.row.size();
  // An empty row must give length 0 without either pointer being used.
  EXPECT_EQ(PcxCodeRow(nullptr, 0, nullptr), 0);
}

// ------------------------------------------------------------------------------- writing and reading

Bytes testPattern(int w, int h) {
  // Mixes both coding paths. The first 20 columns of a row hold one value and form a run, while
  // further right each pixel differs from its neighbour by 7 and passes through values that need a
  // count byte. Values wrap at 256: row 7 starts with 280 - 256 = 24.
  Bytes px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = static_cast<uint8_t>(x < 20 ? y * 40 : (x * 7 + y * 13) % 256);
  return px;
}

using PcxFile = TempDrive;

TEST_F(PcxFile, WrittenFileHasTheHeaderRowsAndPaletteAndReadsBack) {
  const int w = 37, h = 9;
  const Bytes px = testPattern(w, h);
  writeImage("RT.PCX", px, w, h);

  const Bytes file = testsupport::ReadFile(drive() / "IMAGES" / "RT.PCX");
  ASSERT_GT(file.size(), 128u + 768u);
  // The corner fields are 16 bits, low byte first, and the maxima are inclusive: a width of 37 is
  // stored as 36 and a height of 9 as 8. The plain 37 and 9 follow them.
  const Bytes head(file.begin(), file.begin() + 16);
  EXPECT_EQ(head, (Bytes{10, 5, 1, 8, 0, 0, 0, 0, 36, 0, 8, 0, 37, 0, 9, 0}));
  EXPECT_EQ(file[65], 1);
  EXPECT_EQ(file[66], 37);
  EXPECT_EQ(file[67], 0);
  EXPECT_EQ(file[68], 2);
  Bytes body;
  // Rows are coded one at a time because a run may not cross a row end, even when the next row
  // starts with the same value.
  for (int y = 0; y < h; ++y) {
    const Bytes row = codeRow(Bytes(px.begin() + y * w, px.begin() + (y + 1) * w));
    body.insert(body.end(), row.begin(), row.end());
  }
  // The exact size shows that the 768 palette bytes follow the last coded row directly, with no
  // marker byte between them.
  ASSERT_EQ(file.size(), 128 + body.size() + 768);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), file.begin() + 128));
  const PaletteTable& pal = Palette();
  for (int i = 0; i < 256; ++i) {
    const size_t at = file.size() - 768 + 3 * i;
    ASSERT_EQ((Bytes{file[at], file[at + 1], file[at + 2]}), (Bytes{pal[i].r, pal[i].g, pal[i].b})) << i;
  }

  PcxImage img;
  ASSERT_EQ(PcxRead("RT.PCX", &img), 0);
  EXPECT_EQ(PcxWidth(&img), w);
  EXPECT_EQ(PcxHeight(&img), h);
  EXPECT_TRUE(std::equal(px.begin(), px.end(), img.pixels));
  // The pixel buffer has room for kPcxPixels whatever the image size. The image is packed at its
  // start with no gap between rows, and the rest must be zero.
  EXPECT_TRUE(std::all_of(img.pixels + px.size(), img.pixels + kPcxPixels, [](uint8_t p) { return p == 0; }));
  EXPECT_TRUE(std::equal(file.end() - 768, file.end(), img.palette));
  // Freeing also clears the pointer, which lets the same struct be used for the next decode.
  PcxFree(&img);
  EXPECT_EQ(img.pixels, nullptr);

  // The same bytes decode from memory.
  ASSERT_EQ(PcxDecode(file.data(), file.size(), &img), 0);
  EXPECT_TRUE(std::equal(px.begin(), px.end(), img.pixels));
  PcxFree(&img);
}

TEST_F(PcxFile, WholeScreenRoundTripsThroughTheUnitPath) {
  const Bytes px = testPattern(kFbWidth, kFbHeight);
  ASSERT_EQ(PcxWrite("C:\\NONAME7.PCX", px.data(), kFbWidth, kFbHeight), 0);
  const Bytes file = testsupport::ReadFile(drive() / "NONAME7.PCX");
  PcxImage img;
  ASSERT_EQ(PcxDecode(file.data(), file.size(), &img), 0);
  EXPECT_TRUE(std::equal(px.begin(), px.end(), img.pixels));
  PcxFree(&img);
  // Null pixels or a zero width are refused with -1.
  EXPECT_EQ(PcxWrite("C:\\X.PCX", nullptr, 1, 1), -1);
  EXPECT_EQ(PcxWrite("C:\\X.PCX", px.data(), 0, 1), -1);
}

TEST_F(PcxFile, MissingTruncatedOrForeignFilesAreRejectedWithAReason) {
  const Bytes px = testPattern(30, 20);
  writeImage("GOOD.PCX", px, 30, 20);
  const Bytes good = testsupport::ReadFile(drive() / "IMAGES" / "GOOD.PCX");
  struct Case {
    const char* what;
    Bytes file;
  };
  // Returns a copy of the good file with some bytes replaced from a given offset, so each bad
  // header differs from a valid one in a single field.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  // Cutting 900 bytes takes the 768 of the palette and 132 of the coded pixels; cutting 300 leaves
  // a palette of 468 bytes. The valid image is 30 x 20, so an x min of 40 lies beyond its x max of
  // 29, and 10 bytes per line cannot hold 30 pixels.
  const Case cases[] = {
      {"cut in the pixels", Bytes(good.begin(), good.end() - 900)},
      {"cut in the palette", Bytes(good.begin(), good.end() - 300)},
      {"header only", Bytes(good.begin(), good.begin() + 128)},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 60)},
      {"empty", {}},
      {"manufacturer", with(0, {11})},
      {"version", with(1, {3})},
      {"encoding", with(2, {0})},
      {"bits", with(3, {4})},
      {"planes", with(65, {3})},
      {"more than a screen", with(8, {0x40, 0x01, 0xEF, 0x00})},  // 321 x 240
      {"x max below x min", with(4, {40, 0})},
      {"bytes per line", with(66, {10, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(drive() / "IMAGES" / "BAD.PCX", c.file);
    rt::diagnosticsReset();
    PcxImage img;
    // The pointer refers to the struct on the stack, so a failing read has to overwrite it and
    // must not try to free it.
    img.pixels = reinterpret_cast<uint8_t*>(&img);  // must be cleared
    EXPECT_EQ(PcxRead("BAD.PCX", &img), -1);
    EXPECT_EQ(img.pixels, nullptr);
    // One rejected file gives one trace, and the trace names the file. The decoder has no file
    // name, so it hands its reason back through the optional last argument instead.
    EXPECT_EQ(rt::dbgTraceCount(), 1);
    EXPECT_NE(std::string(rt::lastTraceText()).find("BAD.PCX"), std::string::npos) << rt::lastTraceText();
    const char* why = nullptr;
    EXPECT_EQ(PcxDecode(c.file.data(), c.file.size(), &img, &why), -1);
    EXPECT_NE(why, nullptr);
    EXPECT_EQ(img.pixels, nullptr);
  }
  rt::diagnosticsReset();
  PcxImage img;
  EXPECT_EQ(PcxRead("NONE.PCX", &img), -1);
  EXPECT_STREQ(rt::lastTraceText(), "Could not open PCX file: NONE.PCX\r\n");
}

TEST(PcxDecoding, RunsAreCutAtTheImageEndAndPaddingIsDropped) {
  Bytes file(128, 0);
  file[0] = 10, file[1] = 5, file[2] = 1, file[3] = 8, file[65] = 1;
  file[8] = 2, file[10] = 1;  // 3 x 2
  file[66] = 4;               // one byte of padding per row
  for (uint8_t b : {0xC4, 9, 0xFF, 7}) file.push_back(b);  // row 0: 9 9 9 (9), row 1: 7 7 7 (7) + 59 more
  // The palette has to be present even though its colours do not matter here, because a file
  // without all 768 bytes is rejected.
  file.resize(file.size() + 768, 0);
  PcxImage img;
  ASSERT_EQ(PcxDecode(file.data(), file.size(), &img), 0);
  EXPECT_EQ(Bytes(img.pixels, img.pixels + 8), (Bytes{9, 9, 9, 7, 7, 7, 0, 0}));
  EXPECT_TRUE(std::all_of(img.pixels + 6, img.pixels + kPcxPixels, [](uint8_t p) { return p == 0; }));
  PcxFree(&img);
}

// ------------------------------------------------------------------------------- icons

// Icon k is blank but for a mark of value k + 1 at column 1 of row 0 and 14 - k at column 12 of
// row 13, so a drawing shows which icon came out and whether it is mirrored.
class IconImages : public TempDrive {
 protected:
  // Files are numbered from 01.PCX, so icon k comes from file k + 1. The modulo keeps the second
  // mark between 1 and 14 for all 29 icons: icons 0, 14 and 28 all get 14, and the first mark
  // tells them apart.
  void writeIcons(int count) {
    for (int k = 0; k < count; ++k) {
      Bytes px(196, 0);
      px[1] = static_cast<uint8_t>(k + 1);
      px[13 * 14 + 12] = static_cast<uint8_t>(14 - k % 14);
      char name[16];
      std::snprintf(name, sizeof name, "%.2d.PCX", k + 1);
      writeImage(name, px, 14, 14);
    }
  }
  // What icon k, mirrored or not, drawn at (x, y) looks like.
  static Bytes expected(int w, int h, int x, int y, int k, bool mirrored) {
    // The 14 x 14 icon starts 7 pixels left of and above (x, y), and drawn values are raised by
    // 96. For icon 0 at (20, 15) the marks land at (14, 8) with 97 and at (25, 21) with 110.
    // Mirroring turns column c into 13 - c, which moves the first mark to column 25.
    Bytes out(static_cast<size_t>(w) * h, 0);
    auto put = [&](int c, int r, int p) {
      const int px = x - 7 + (mirrored ? 13 - c : c), py = y - 7 + r;
      if (px >= 0 && py >= 0 && px < w && py < h) out[py * w + px] = static_cast<uint8_t>(p + 96);
    };
    put(1, 0, k + 1);
    put(12, 13, 14 - k % 14);
    return out;
  }
};

TEST_F(IconImages, AnglesPickTheIconAndMirrorNegativeOnes) {
  writeIcons(29);
  ASSERT_EQ(LoadIconImages(), 0);
  // One icon covers 2.5 degrees of the angle's size, cut down to a whole number: 2.4 gives 0, 5.0
  // gives 2 and 72.4 gives 28. At 72.5 the result would be 29, past the last icon, so nothing is
  // drawn. The sign only decides the mirroring, and icon 0 is not mirrored at -2.4.
  struct Case {
    float angle;
    int icon;  // -1: nothing drawn
    bool mirrored;
  } cases[] = {{0.0f, 0, false},   {2.4f, 0, false},   {-2.4f, 0, false}, {2.5f, 1, false}, {-5.0f, 2, true},
               {72.4f, 28, false}, {-72.4f, 28, true}, {72.5f, -1, false}, {-72.5f, -1, false}, {1e9f, -1, false},
               {-1e9f, -1, false}, {NAN, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Canvas cv(40, 30);
    DrawIcon(&cv.ctx, 20, 15, c.angle);
    if (c.icon < 0)
      EXPECT_EQ(cv.drawn(), 0);
    else
      EXPECT_EQ(cv.pixels(), expected(40, 30, 20, 15, c.icon, c.mirrored));
  }
  // Pixels outside the context are dropped.
  Canvas cv(10, 10);
  // The icon covers -7 to 6 in both directions here. Its first mark falls at row -7 and is
  // dropped, while the second survives at (5, 6).
  DrawIcon(&cv.ctx, 0, 0, 0.0f);
  EXPECT_EQ(cv.pixels(), expected(10, 10, 0, 0, 0, false));
}

TEST_F(IconImages, ArcPointerSitsOnTheArcWithinItsRange) {
  writeIcons(29);
  ASSERT_EQ(LoadIconImages(), 0);
  // Angles given as 0 to 360 are brought to signed ones: 300 becomes -60. The pointer shows
  // strictly between -62 and 59, so 298, which is -62, draws nothing while 302, which is -58,
  // does.
  struct Case {
    float angle;
    float drawnAt;  // NAN: nothing
  } cases[] = {{300.0f, -60.0f}, {0.0f, 0.0f}, {58.9f, 58.9f}, {-61.9f, -61.9f}, {302.0f, -58.0f},
               {60.0f, NAN},     {59.0f, NAN}, {-62.0f, NAN},  {298.0f, NAN},    {181.0f, NAN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Canvas got(220, 196), want(220, 196);
    MapArcPointer(&got.ctx, c.angle);
    if (std::isnan(c.drawnAt)) {
      EXPECT_EQ(got.drawn(), 0);
      continue;
    }
    // PolarOffset takes tenths of a degree, so -60 is passed as -600. The centre is (110, 142) and
    // the radius 124.
    const rt::PointF32 p = rt::PolarOffset(110, 142, 124, static_cast<int32_t>(c.drawnAt * 10));
    DrawIcon(&want.ctx, static_cast<int>(p.x), static_cast<int>(p.y), c.drawnAt);
    // Without this check two blank canvases would compare equal and the case would prove nothing.
    EXPECT_GT(want.drawn(), 0);
    if (c.drawnAt == -60.0f) {
      // Pins the rounding to whole pixels: 124 * sin 60 is about 107.39, 110 less that is 2.61,
      // and adding 0.5 before the floor gives 3.
      EXPECT_EQ(p.x, std::floor(110 - 124 * std::sin(60 * 3.14159265 / 180) + 0.5));
    }
    EXPECT_EQ(got.pixels(), want.pixels());
  }
}

TEST_F(IconImages, AMissingOrMisshapenIconStopsLoadingAndNothingIsDrawn) {
  writeIcons(29);
  fs::remove(drive() / "IMAGES" / "17.PCX");
  EXPECT_EQ(LoadIconImages(), -1);
  EXPECT_STREQ(rt::lastTraceText(), "Could not open PCX file: 17.PCX\r\n");
  // Icon 0 comes from 01.PCX, which is intact, yet it must not be drawn: a set that failed part
  // way counts as not loaded.
  Canvas cv(40, 30);
  DrawIcon(&cv.ctx, 20, 15, 0.0f);
  EXPECT_EQ(cv.drawn(), 0);

  writeImage("17.PCX", Bytes(15 * 14, 1), 15, 14);
  EXPECT_EQ(LoadIconImages(), -1);
  EXPECT_NE(std::string(rt::lastTraceText()).find("17.PCX"), std::string::npos);

  writeIcons(29);
  EXPECT_EQ(LoadIconImages(), 0);
  // The canvas can be used again because the earlier draw left it blank. Any pixel on it now comes
  // from the reloaded set.
  DrawIcon(&cv.ctx, 20, 15, 0.0f);
  EXPECT_GT(cv.drawn(), 0);
}

TEST_F(IconImages, OwnshipIsPlacedByItsNameAndDrawnInTheCyanRamp) {
  Bytes px(1024, 0);
  px[0] = 1;                 // top-left
  px[31 * 32 + 31] = 15;     // bottom-right
  for (const char* n : {"SING", "TWIN", "JET", "HELI", "ODD"}) writeImage(std::string(n) + ".PCX", px, 32, 32);
  // The name sets how far above the given point the top row lies; a name without a place of its
  // own keeps the last one. ODD therefore gets 8 after SING but 1 after JET, so the order of these
  // cases matters.
  struct Case {
    const char* name;
    int offset;
  } cases[] = {{"JET", 1}, {"SING", 8}, {"ODD", 8}, {"HELI", 7}, {"TWIN", 8}, {"JET", 1}, {"ODD", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(LoadOwnshipIcon(c.name), 0);
    Canvas cv(80, 80);
    DrawOwnshipIcon(&cv.ctx, 40, 40);
    EXPECT_EQ(cv.drawn(), 2);
    // The 32 x 32 image starts 16 left of the centre, at column 24, and ends at column 55. Values
    // are raised by 48, so 1 becomes 49 and 15 becomes 63. For JET the two marks lie in rows 39
    // and 70.
    EXPECT_EQ(cv.at(24, 40 - c.offset), 49);
    EXPECT_EQ(cv.at(55, 40 - c.offset + 31), 63);
  }
  // A failed load must not leave the previous aircraft on show.
  EXPECT_EQ(LoadOwnshipIcon("NOPE"), -1);
  Canvas cv(80, 80);
  DrawOwnshipIcon(&cv.ctx, 40, 40);
  EXPECT_EQ(cv.drawn(), 0);
}

// The images the build draws for the data directory load and keep to their value ranges.
TEST(ImageArtwork, BuiltImagesLoad) {
  std::error_code ec;
  // Finds the data relative to the running test program: from its directory up one level, then
  // share/navsim.
  const fs::path data = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "share" / "navsim";
  if (ec || !fs::exists(data / "IMAGES" / "01.PCX")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "no built images in " << data;
  // With an empty drive directory, every image has to come from the data directory.
  const fs::path empty = testsupport::FreshTempDir("navsim-images-empty");
  rt::fsSetDirectories(empty, data);
  rt::diagnosticsReset();
  ImagesReset();
  EXPECT_EQ(LoadIconImages(), 0);
  for (const char* n : {"SING", "TWIN", "HELI", "JET"}) EXPECT_EQ(LoadOwnshipIcon(n), 0) << n;
  EXPECT_EQ(LoadNavSymbols(), 0);
  EXPECT_EQ(rt::dbgTraceCount(), 0) << rt::lastTraceText();
  // Every icon shows something in the green ramp only, and turns: icon 0 differs from icon 28.
  Canvas a(30, 30), b(30, 30);
  DrawIcon(&a.ctx, 15, 15, 0.0f);
  DrawIcon(&b.ctx, 15, 15, 70.0f);
  EXPECT_GT(a.drawn(), 20);
  EXPECT_NE(a.pixels(), b.pixels());
  // Image values 1 to 15 land on 97 to 111 after the shift by 96; 0 is canvas that was not drawn
  // on.
  for (uint8_t p : a.pixels()) EXPECT_TRUE(p == 0 || (p > 96 && p <= 111)) << int(p);
  ImagesReset();
  rt::fsSetDirectories({}, {});
  fs::remove_all(empty, ec);
}

// ------------------------------------------------------------------------------- screen shots and console

TEST(ImageScreenshot, NamesCountFromZeroAfterAReset) {
  ImagesReset();
  char name[32];
  ScreenshotName(name);
  EXPECT_STREQ(name, "C:\\NONAME0.PCX");
  ScreenshotName(name);
  EXPECT_STREQ(name, "C:\\NONAME1.PCX");
  EXPECT_EQ(ScreenshotLastNumber(), 1u);
  ImagesReset();
  ScreenshotName(name);
  EXPECT_STREQ(name, "C:\\NONAME0.PCX");
  // The counter outlives the test, so it is put back for those that follow.
  ImagesReset();
}

// A letter followed by a colon is accepted in either case. A path without a drive, a digit, a
// letter without its colon and a null pointer all give 0.
TEST(ImageDrive, DriveLetterPathsSelectAnExistingDrive) {
  EXPECT_EQ(SetDriveFromPath("C:\\USER"), 1);
  EXPECT_EQ(SetDriveFromPath("c:"), 1);
  EXPECT_EQ(SetDriveFromPath("\\USER"), 0);
  EXPECT_EQ(SetDriveFromPath("1:"), 0);
  EXPECT_EQ(SetDriveFromPath("C"), 0);
  EXPECT_EQ(SetDriveFromPath(nullptr), 0);
}

class ImageConsole : public TempDrive {
 protected:
  // The contexts' buffers lie in video memory, so the memory must be allocated before the contexts
  // are created.
  void SetUp() override {
    TempDrive::SetUp();
    rt::videoMemAlloc(kVideoMemorySize);
    GfxContextsCreate();
  }
  // Undoes SetUp in reverse: the contexts are reset while the memory they point into still exists.
  void TearDown() override {
    ContextsReset();
    rt::videoMemFree();
    TempDrive::TearDown();
  }
  std::string run(const char* line) {
    char out[8192];
    GraphicsConsole(line, out, sizeof out);
    return out;
  }
  // Builds the expected list from the live context table, so a changed size does not break the
  // tests. The cdi row is checked literally elsewhere to pin the format itself.
  static std::string contextList() {
    std::string s = "Context List\r\n-------------------------------\r\n";
    for (int i = 0; i < kContexts; ++i) {
      char row[80];
      std::snprintf(row, sizeof row, "%d.  %s   (%dx%d)\r\n", i, CtxName(i), CtxGet(i)->width, CtxGet(i)->height);
      s += row;
    }
    return s;
  }
};

TEST_F(ImageConsole, HelpContextInfoAndUnknownWords) {
  const std::string help =
      "Graphics Commands\r\nHelp - Displays this screen.\r\nScreenshot - Saves the current screen to a file.\r\n"
      "Savecontext - Saves a capture of a context to a file.\r\n"
      "Contextinfo - Displays the current context information.\r\n"
      "Info - Displays all graphics library debug information.\r\n"
      "SaveFLI - Saves an animation of the screen in FLI format (TBD)\r\n";
  EXPECT_EQ(run("HELP"), help);
  EXPECT_EQ(run(""), help);
  EXPECT_EQ(run(" \t\r\n"), help);
  EXPECT_EQ(run("ContextInfo"), contextList());
  EXPECT_NE(contextList().find("8.  cdi   (100x58)\r\n"), std::string::npos);
  EXPECT_EQ(run("info"), "\n\rCommand 'info' is not recognized - enter 'HELP' for help\n\r");
  EXPECT_EQ(run("-.Blah more"), "\n\rCommand 'Blah' is not recognized - enter 'HELP' for help\n\r");
  // Output that does not fit is cut, with room kept for the terminator: seven characters of text
  // in eight bytes.
  char tiny[8];
  GraphicsConsole("HELP", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "Graphic");
}

TEST_F(ImageConsole, SaveContextWritesNumberedCapturesOfTheShownBuffer) {
  DrawContext* cdi = CtxGet(CTX_CDI);
  // The pattern repeats every 97 pixels but a row has 100, so each row is shifted by 3 and a
  // capture with the wrong row length would not match.
  for (int i = 0; i < cdi->width * cdi->height; ++i) cdi->shown[i] = static_cast<uint8_t>(i % 97);
  EXPECT_EQ(run("SAVECONTEXT 8"), "Save Complete\r\n");
  // The dash separates the word from the number and is not a minus sign: this saves context 37,
  // whose size of 220 x 219 is checked below.
  EXPECT_EQ(run("savecontext-37"), "Save Complete\r\n");
  const fs::path first = drive() / "NONAME0.PCX", second = drive() / "NONAME1.PCX";
  ASSERT_TRUE(fs::exists(first));
  ASSERT_TRUE(fs::exists(second));
  PcxImage img;
  const Bytes a = testsupport::ReadFile(first);
  ASSERT_EQ(PcxDecode(a.data(), a.size(), &img), 0);
  EXPECT_EQ(PcxWidth(&img), 100);
  EXPECT_EQ(PcxHeight(&img), 58);
  EXPECT_TRUE(std::equal(cdi->shown, cdi->shown + 100 * 58, img.pixels));
  PcxFree(&img);
  const Bytes b = testsupport::ReadFile(second);
  ASSERT_EQ(PcxDecode(b.data(), b.size(), &img), 0);
  EXPECT_EQ(PcxWidth(&img), 220);
  EXPECT_EQ(PcxHeight(&img), 219);
  PcxFree(&img);
}

TEST_F(ImageConsole, SaveContextRefusesMissingAndOutOfRangeNumbers) {
  const std::string notEnough = "Not enough parameters. Please choose a context # to display.\r\n" + contextList();
  EXPECT_EQ(run("SAVECONTEXT"), notEnough);
  EXPECT_EQ(run("SAVECONTEXT abc"), notEnough);
  // 43 is the first number past the end. The last one is too large for an integer type, and the
  // answer must still repeat it as typed.
  for (const char* n : {"43", "100", "99999999999999999999"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(run((std::string("SAVECONTEXT ") + n).c_str()),
              "There is no context " + std::string(n) + ". Please choose a context # from 0 to 42.\r\n" +
                  contextList());
  }
  EXPECT_EQ(run("SAVECONTEXT 29"), "Context 29 has no picture to save.\r\n");
  EXPECT_FALSE(fs::exists(drive() / "NONAME0.PCX"));
  // No name was used up: the next capture is still number 0.
  EXPECT_EQ(run("SAVECONTEXT 0"), "Save Complete\r\n");
  EXPECT_TRUE(fs::exists(drive() / "NONAME0.PCX"));
}

// Only a task can wait for the refresh; called from elsewhere the command says no shot was
// taken instead of announcing a file that is not there.
TEST_F(ImageConsole, ScreenshotOutsideATaskTakesNoShot) {
  EXPECT_EQ(run("screenshot"), "Screen shot not taken: the console cannot wait for the display here\r\n");
  EXPECT_EQ(ScreenshotRequest, 0u);
  char name[32];
  ScreenshotName(name);
  EXPECT_STREQ(name, "C:\\NONAME0.PCX") << "no name was used up";
}

}  // namespace
