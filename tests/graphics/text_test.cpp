// Fonts, glyph and string drawing, widths, fitting a string into a width, rotated text.
#include "graphics/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "graphics/context.h"

namespace gfx {
namespace {

// A temporary context, cleared to 0, released at the end.
class Canvas {
 public:
  Canvas(int width, int height, uint32_t flags = 0) {
    ok_ = CtxAlloc(width, height, &ctx_) == 1;
    ctx_.flags = flags;
  }
  ~Canvas() {
    if (ok_) CtxFree(&ctx_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool ok() const { return ok_; }
  DrawContext* ctx() { return &ctx_; }
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }
  std::vector<uint8_t> pixels() const { return {ctx_.draw, ctx_.draw + ctx_.width * ctx_.height}; }
  // The colours used in columns [x0, x1).
  std::set<int> colours(int x0, int x1) const {
    std::set<int> s;
    for (int y = 0; y < ctx_.height; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y)) s.insert(at(x, y));
    return s;
  }
  // The leftmost and rightmost columns holding anything (-1 when empty).
  std::pair<int, int> inkColumns() const {
    int lo = -1, hi = -1;
    for (int x = 0; x < ctx_.width; ++x)
      for (int y = 0; y < ctx_.height; ++y)
        if (at(x, y)) {
          if (lo < 0) lo = x;
          hi = x;
        }
    return {lo, hi};
  }

 private:
  DrawContext ctx_{};
  bool ok_ = false;
};

TextStyle Style(int font, uint8_t colour = 7, uint32_t flags = 0) {
  TextStyle s;
  s.font = static_cast<uint8_t>(font);
  s.colour = colour;
  s.flags = flags;
  return s;
}

// ---------------------------------------------------------------- the font table

TEST(TextFontTableTest, RecordsMatchTheTenFonts) {
  const int heights[kFonts] = {9, 12, 19, 21, 24, 17, 24, 18, 20, 17};
  const int counts[kFonts] = {90, 90, 90, 16, 16, 90, 34, 21, 90, 18};
  for (int id = 0; id < kFonts; ++id) {
    SCOPED_TRACE(id);
    const FontRecord& f = FontTable[id];
    EXPECT_EQ(f.height, heights[id]);
    EXPECT_EQ(f.count, counts[id]);
    EXPECT_EQ(f.mapping, (id == 3 || id == 4) ? 1 : 0);
    int column = 0;
    for (int k = 0; k < f.count; ++k) {
      EXPECT_EQ(f.offset[k], column) << "glyph " << k;
      EXPECT_GT(f.width[k], 0) << "glyph " << k;
      column += f.width[k];
    }
    EXPECT_EQ(f.pitch, column);
    const uint8_t* end = f.bitmap + f.height * f.pitch;
    EXPECT_TRUE(std::all_of(f.bitmap, end, [](uint8_t p) { return p <= 3; }));
    // Every glyph has ink at full intensity.
    for (int k = 0; k < f.count; ++k) {
      if (id == 6 && k == 33) continue;  // 'B' of the symbol font 6 is never drawn
      bool full = false;
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width[k]; ++x) full |= f.bitmap[y * f.pitch + f.offset[k] + x] == 3;
      EXPECT_TRUE(full) << "glyph " << k << " of font " << id;
    }
  }
}

TEST(TextFontTableTest, DigitsShareOneWidthAndTheEntryFontIsMonospaced) {
  for (int id : {0, 1, 2, 3, 4, 5, 8}) {
    const FontRecord& f = FontTable[id];
    int zero = f.mapping == 1 ? 3 : '0' - 33;
    for (int d = 1; d < 10; ++d) EXPECT_EQ(f.width[zero + d], f.width[zero]) << "font " << id << " digit " << d;
  }
  for (int k = 0; k < 90; ++k) EXPECT_EQ(FontTable[5].width[k], 10) << "glyph " << k;
  // The transponder code is drawn one digit every 12 pixels.
  EXPECT_LE(FontTable[4].width[3], 12);
}

// Two characters side by side never touch: no pixel that shows (intensity 2 or 3) in the last
// column of one glyph has one beside it, level or diagonal, in the first column of another (the
// "C" and the "u" of "Current" ran into each other).
TEST(TextFontTableTest, NeighbouringCharactersNeverTouch) {
  for (int id : {0, 1, 2, 5, 8}) {
    const FontRecord& f = FontTable[id];
    auto shows = [&f](int k, int x, int y) {
      return y >= 0 && y < f.height && f.bitmap[y * f.pitch + f.offset[k] + x] >= 2;
    };
    int touching = 0;
    std::string example;
    for (int a = 0; a < f.count; ++a)
      for (int b = 0; b < f.count; ++b) {
        bool touch = false;
        for (int y = 0; y < f.height && !touch; ++y)
          touch = shows(a, f.width[a] - 1, y) && (shows(b, 0, y - 1) || shows(b, 0, y) || shows(b, 0, y + 1));
        if (touch && ++touching == 1) example = {static_cast<char>(a + 33), static_cast<char>(b + 33)};
      }
    EXPECT_EQ(touching, 0) << "font " << id << ", e.g. \"" << example << '"';
  }
}

// ---------------------------------------------------------------- glyphs

TEST(TextGlyphTest, WhiteTextShadesPlainAndBoxed) {
  // Glyph intensity p gives colour - 3 + p, and (colour + 1) - p in a box of the text colour.
  const FontRecord& f = FontTable[2];
  const int k = 'W' - 33;
  Canvas plain(40, 30), boxed(40, 30);
  ASSERT_TRUE(plain.ok() && boxed.ok());
  TextStyle s = Style(2, 7);
  EXPECT_EQ(DrawGlyph(plain.ctx(), 3, 2, 'W', &s, 0), f.width[k]);
  EXPECT_EQ(DrawGlyph(boxed.ctx(), 3, 2, 'W', &s, 1), f.width[k]);
  std::set<int> seen;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width[k]; ++x) {
      int p = f.bitmap[y * f.pitch + f.offset[k] + x];
      seen.insert(p);
      EXPECT_EQ(plain.at(3 + x, 2 + y), p ? 4 + p : 0);
      EXPECT_EQ(boxed.at(3 + x, 2 + y), p ? 8 - p : 0);
    }
  EXPECT_TRUE(seen.count(3));
}

// Every glyph of every font, plain and boxed, in a colour whose sums wrap and one whose do not,
// at places in a context over a background of its own (at its edges too, clipping and not): the
// same pixels with the caches on as with them off.
TEST(TextGlyphTest, EveryGlyphDrawsTheSamePixelsWithAndWithoutTheCaches) {
  constexpr int kW = 41, kH = 29;
  auto paint = [](Canvas& c) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) c.ctx()->draw[y * kW + x] = static_cast<uint8_t>(x * 7 + y * 13 + 2);
  };
  Canvas blank(kW, kH);
  ASSERT_TRUE(blank.ok());
  paint(blank);
  int inked = 0;  // glyphs that wrote pixels: the comparison saw drawing
  for (int font = 0; font < kFonts; ++font)
    for (int ch = 33; ch < 127; ++ch)
      for (uint32_t flags : {0u, uint32_t{kCtxClip}})
        for (int boxed : {0, 1})
          for (uint8_t colour : {uint8_t{0}, uint8_t{7}})
            // Room for whole words, a glyph inside with too little room for them, one cut.
            for (const auto& [x, y] : {std::pair{3, 1}, std::pair{kW - 12, 4}, std::pair{-2, kH - 9}}) {
              Canvas on(kW, kH, flags), off(kW, kH, flags);
              ASSERT_TRUE(on.ok() && off.ok());
              paint(on);
              paint(off);
              TextStyle s = Style(font, colour);
              SetDrawCaches(true);
              const int a = DrawGlyph(on.ctx(), x, y, ch, &s, boxed);
              SetDrawCaches(false);
              const int b = DrawGlyph(off.ctx(), x, y, ch, &s, boxed);
              SetDrawCaches(true);
              ASSERT_EQ(a, b);
              ASSERT_EQ(on.pixels(), off.pixels()) << "font " << font << " char " << ch << " boxed " << boxed
                                                   << " colour " << int{colour} << " at " << x << "," << y;
              inked += on.pixels() != blank.pixels() ? 1 : 0;
            }
  EXPECT_GT(inked, kFonts * 94 * 2);
}

TEST(TextGlyphTest, SpaceAdvances) {
  struct Case {
    int font;
    uint32_t flags;
    int advance;
  };
  const int zero1 = FontTable[1].width['0' - 33], zero5 = FontTable[5].width['0' - 33];
  const Case cases[] = {
      {1, 0, 4}, {2, 0, 4}, {5, 0, zero5}, {5, TS_NARROW, zero5 - 1}, {1, TS_SPACE_DIGIT, zero1},
      {1, TS_SPACE_NONE, 0}, {5, TS_SPACE_NONE, 0},
  };
  Canvas c(20, 20);
  ASSERT_TRUE(c.ok());
  for (const Case& t : cases) {
    TextStyle s = Style(t.font, 7, t.flags);
    EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, ' ', &s, 0), t.advance) << "font " << t.font << " flags " << t.flags;
    EXPECT_EQ(StringWidth(" ", &s), t.advance);
  }
  EXPECT_EQ(c.colours(0, 20).size(), 0u);
}

TEST(TextGlyphTest, SymbolCharactersUseTheirFontWhateverTheStyle) {
  const FontRecord& f7 = FontTable[7];
  for (int font = 0; font < kFonts; ++font) {
    SCOPED_TRACE(font);
    Canvas c(30, 30);
    ASSERT_TRUE(c.ok());
    TextStyle s = Style(font, 11);
    EXPECT_EQ(DrawGlyph(c.ctx(), 1, 1, 130, &s, 0), f7.width[7]);
    for (int y = 0; y < f7.height; ++y)
      for (int x = 0; x < f7.width[7]; ++x) {
        int p = f7.bitmap[y * f7.pitch + f7.offset[7] + x];
        ASSERT_EQ(c.at(1 + x, 1 + y), p ? 8 + p : 0);
      }
    EXPECT_EQ(s.font, font);  // the style is left as it was
  }
  TextStyle s = Style(1);
  EXPECT_EQ(StringWidth("\x90\xA1", &s), FontTable[9].width[0] + FontTable[9].width[17]);
}

TEST(TextGlyphTest, CharactersWithoutAGlyphDrawNothing) {
  struct Case {
    int font;
    int character;
  };
  // Outside 32..161; font 6 above 'A'; numeric fonts outside their sixteen glyphs; a font id
  // outside the table.
  const Case cases[] = {{2, 31}, {2, 162}, {2, 255}, {6, 'B'}, {6, 'z'}, {3, 'K'}, {4, 'z'}, {3, '+'}, {12, 'A'}};
  for (const Case& t : cases) {
    Canvas c(40, 30);
    ASSERT_TRUE(c.ok());
    TextStyle s = Style(t.font);
    EXPECT_EQ(DrawGlyph(c.ctx(), 2, 2, t.character, &s, 0), 0) << t.font << " " << t.character;
    EXPECT_EQ(c.colours(0, 40).size(), 0u) << t.font << " " << t.character;
  }
}

TEST(TextGlyphTest, NumericMapping) {
  const FontRecord& f = FontTable[3];
  TextStyle s = Style(3);
  Canvas c(40, 30);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, '@', &s, 0), f.width[14]);
  EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, 't', &s, 0), f.width[15]);
  EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, ':', &s, 0), f.width[13]);
  EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, '-', &s, 0), f.width[0]);
  EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, ',', &s, 0), 4);  // the blank of the numeric mapping
  // A blank keeps the digit columns of a padded number.
  EXPECT_EQ(StringWidth(" 45T", &s), StringWidth("045T", &s));
}

TEST(TextGlyphTest, NarrowStyle) {
  const FontRecord& f = FontTable[5];
  TextStyle narrow = Style(5, 7, TS_NARROW);
  Canvas c(40, 30);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(DrawGlyph(c.ctx(), 0, 0, '7', &narrow, 0), f.width['7' - 33] - 1);
  // '.' is drawn five columns narrower, from its third column, and still shows its dot.
  Canvas dot(40, 30);
  ASSERT_TRUE(dot.ok());
  EXPECT_EQ(DrawGlyph(dot.ctx(), 10, 0, '.', &narrow, 0), f.width['.' - 33] - 6);
  auto [lo, hi] = dot.inkColumns();
  EXPECT_GE(lo, 10);
  EXPECT_LE(hi, 10 + f.width['.' - 33] - 6);
  EXPECT_FALSE(dot.colours(0, 40).empty());
  // DrawChar takes one more pixel off.
  EXPECT_EQ(DrawChar(c.ctx(), 0, 0, '7', &narrow), f.width['7' - 33] - 2);
}

TEST(TextGlyphTest, DrawCharBoxesTheCharacterCell) {
  Canvas c(40, 30);
  ASSERT_TRUE(c.ok());
  TextStyle s = Style(5, 7, TS_BOX | TS_SPACE_DIGIT);  // the cursor cell of an entry field
  EXPECT_EQ(DrawChar(c.ctx(), 4, 3, ' ', &s), 10);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      bool inside = x >= 4 && x < 14 && y >= 3 && y < 3 + 17;
      ASSERT_EQ(c.at(x, y), inside ? 7 : 0) << x << "," << y;
    }
}

TEST(TextGlyphTest, ClippingContextKeepsItsLastColumnAndRowFree) {
  Canvas c(30, 25, kCtxClip);
  ASSERT_TRUE(c.ok());
  TextStyle s = Style(8, 7, TS_BOX);
  for (int y = -10; y < 25; y += 7)
    for (int x = -10; x < 30; x += 5) DrawGlyph(c.ctx(), x, y, 'M', &s, 0);
  bool top = false, left = false;
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(c.at(i, 24), 0) << i;
    top |= c.at(i, 0) != 0;
  }
  for (int j = 0; j < 25; ++j) {
    EXPECT_EQ(c.at(29, j), 0) << j;
    left |= c.at(0, j) != 0;
  }
  EXPECT_TRUE(top && left);  // glyphs that start above or left of the context show their rest

  // A context without the clip flag is still never written outside its buffer.
  Canvas open(12, 10);
  ASSERT_TRUE(open.ok());
  for (int y = -20; y < 20; y += 3)
    for (int x = -20; x < 20; x += 3) DrawGlyph(open.ctx(), x, y, 'W', &s, 0);
  bool lastColumn = false, lastRow = false;
  for (int j = 0; j < 10; ++j) lastColumn |= open.at(11, j) != 0;
  for (int i = 0; i < 12; ++i) lastRow |= open.at(i, 9) != 0;
  EXPECT_TRUE(lastColumn && lastRow);
}

// ---------------------------------------------------------------- strings

TEST(TextStringTest, ColourEscapes) {
  Canvas c(200, 30);
  ASSERT_TRUE(c.ok());
  TextStyle s = Style(2, 7);
  const char* text = "Active;4(linked);0";
  EXPECT_EQ(StringWidth(text, &s), StringWidth("Active(linked)", &s));
  DrawString(c.ctx(), 0, 0, text, &s);
  const int split = StringWidth("Active", &s), end = StringWidth("Active(linked)", &s);
  EXPECT_EQ(c.colours(0, split), (std::set<int>{5, 6, 7}));
  EXPECT_EQ(c.colours(split, end), (std::set<int>{9, 10, 11}));
  EXPECT_TRUE(c.colours(end, 200).empty());
  EXPECT_EQ(s.colour, 7);

  // The colour of a trailing escape stays in the caller's style.
  struct Case {
    const char* text;
    int colour;
  };
  const Case cases[] = {{"A;1", 0}, {"A;2", 7}, {"A;3", 27}, {"A;4", 11}, {"A;5", 19}, {"A;6", 31},
                        {"A;7", 15}, {"A;8", 47}, {"A;9", 39}, {"A;x", 39}, {"A;6B;0", 39}, {"A;", 39}};
  for (const Case& t : cases) {
    TextStyle cyan = Style(1, 39);
    DrawString(c.ctx(), 0, 0, t.text, &cyan);
    EXPECT_EQ(cyan.colour, t.colour) << t.text;
    EXPECT_EQ(StringWidth(t.text, &cyan), StringWidth(std::string(t.text).find('B') != std::string::npos ? "AB" : "A", &cyan)) << t.text;
  }
}

TEST(TextStringTest, Alignments) {
  // A right-aligned string ends at x - 1, a centred one is split round x.
  TextStyle right = Style(2, 7, TS_RIGHT_X | TS_BOX);
  Canvas c(120, 30);
  ASSERT_TRUE(c.ok());
  const int w = StringWidth("KSEA", &right);
  DrawString(c.ctx(), 100, 5, "KSEA", &right);
  EXPECT_EQ(c.inkColumns(), (std::pair<int, int>{100 - w, 99}));

  Canvas m(120, 30);
  ASSERT_TRUE(m.ok());
  TextStyle centre = Style(2, 7, TS_CENTRE_X | TS_BOX);
  DrawString(m.ctx(), 60, 5, "KSEA", &centre);
  EXPECT_EQ(m.inkColumns(), (std::pair<int, int>{60 - w / 2, 60 - w / 2 + w - 1}));
}

TEST(TextStringTest, BoxesAndFrames) {
  // Solid box: the string's width by the font height at the text position. Frame: an outline
  // from (x - 3, y - 3), w + 5 by font height + 2 (outlines cover one more row and column).
  TextStyle boxed = Style(1, 7, TS_BOX);
  const int w = StringWidth("GPS", &boxed), h = FontHeight(&boxed);
  Canvas b(60, 30);
  ASSERT_TRUE(b.ok());
  DrawString(b.ctx(), 10, 8, "GPS", &boxed);
  EXPECT_EQ(b.at(10, 8), 7);
  EXPECT_EQ(b.at(10 + w - 1, 8 + h - 1), 7);
  EXPECT_EQ(b.at(10 + w, 8), 0);
  EXPECT_EQ(b.at(10, 8 + h), 0);
  EXPECT_EQ(b.colours(0, 60), (std::set<int>{5, 6, 7}));

  TextStyle framed = Style(1, 11, TS_FRAME | TS_THIN_FRAME);
  Canvas f(60, 30);
  ASSERT_TRUE(f.ok());
  DrawString(f.ctx(), 10, 8, "GPS", &framed);
  EXPECT_EQ(f.at(7, 5), 11);
  EXPECT_EQ(f.at(7 + w + 5, 5 + h + 2), 11);
  EXPECT_EQ(f.at(8, 6), 0);

  // Shaded box in colour - 2 with end caps in the text colour.
  TextStyle shaded = Style(1, 31, TS_SHADE_BOX | TS_END_CAPS);
  Canvas s(120, 30);
  ASSERT_TRUE(s.ok());
  DrawString(s.ctx(), 20, 10, "ABCDEFGH", &shaded);
  const int ws = StringWidth("ABCDEFGH", &shaded);
  EXPECT_EQ(s.at(18, 8), 31);                       // left cap from x - 2, y - 2
  EXPECT_EQ(s.at(20 + ws / 2, 10 + h - 1), 29);     // the shaded box
  EXPECT_EQ(s.at(20 + ws + 4 - ws / 4 - 1, 8), 31);  // right cap
}

TEST(TextStringTest, FieldCentringAndBlackOutline) {
  // The menu item style: centred in its field, shaded box and frame over the field.
  TextStyle menu = Style(2, 11, TS_CENTRE_FIELD | TS_VCENTRE_FIELD | TS_SHADE_BOX | TS_FRAME);
  menu.fieldWidth = 80;
  menu.fieldHeight = 24;
  Canvas c(120, 40);
  ASSERT_TRUE(c.ok());
  DrawString(c.ctx(), 10, 5, "MENU", &menu);
  EXPECT_EQ(c.at(8, 3), 11);    // frame corner at (x - 2, y - 2)
  EXPECT_EQ(c.at(10, 10), 9);   // shaded field
  EXPECT_EQ(c.at(8 + 84, 3 + 24), 11);
  const int w = StringWidth("MENU", &menu);
  auto cols = c.colours(10 + (80 - w) / 2, 10 + (80 - w) / 2 + w);
  EXPECT_TRUE(cols.count(11));

  TextStyle outlined = Style(1, 7, TS_BOX | TS_BLACK_OUTLINE);
  Canvas o(60, 30);
  ASSERT_TRUE(o.ok());
  std::fill(o.ctx()->draw, o.ctx()->draw + 60 * 30, uint8_t{50});
  DrawString(o.ctx(), 10, 8, "AB", &outlined);
  EXPECT_EQ(o.at(6, 4), 0);  // the black outline from (x - 4, y - 4)
}

TEST(TextStringTest, DrawNumberAndHeights) {
  Canvas a(80, 30), b(80, 30);
  ASSERT_TRUE(a.ok() && b.ok());
  TextStyle s = Style(8, 7);
  DrawNumber(a.ctx(), 2, 2, -1250, &s);
  DrawString(b.ctx(), 2, 2, "-1250", &s);
  EXPECT_EQ(a.pixels(), b.pixels());
  for (int id = 0; id < kFonts; ++id) {
    TextStyle t = Style(id);
    EXPECT_EQ(FontHeight(&t), FontTable[id].height);
  }
}

TEST(TextStringTest, PlainStrings) {
  TextStyle s = Style(1, 7, TS_RIGHT_X);
  Canvas a(100, 20, kCtxClip), b(100, 20, kCtxClip);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(DrawStringPlain(a.ctx(), 90, 2, "N 12", &s), 4);
  TextStyle left = Style(1, 7);
  const int w = StringWidth("N 12", &left);  // a blank advances 4 in font 1 too
  DrawString(b.ctx(), 90 - w, 2, "N 12", &left);
  EXPECT_EQ(a.pixels(), b.pixels());
  // Drawn past the edge, it is cut whatever the context's flags.
  Canvas open(20, 20);
  ASSERT_TRUE(open.ok());
  TextStyle big = Style(8);
  DrawStringPlain(open.ctx(), 10, 10, "WWWW", &big);
  for (int j = 0; j < 20; ++j) EXPECT_EQ(open.at(19, j), 0);
}

// ---------------------------------------------------------------- fitting into a width

TEST(TextClippedTest, AStringAsWideAsTheLimitLosesItsLastCharacter) {
  TextStyle s = Style(2);
  const int w = StringWidth("KSEA", &s);
  Canvas got(100, 30), want(100, 30), whole(100, 30);
  ASSERT_TRUE(got.ok() && want.ok() && whole.ok());
  DrawStringClipped(got.ctx(), 0, 0, w, "KSEA", &s);
  DrawString(want.ctx(), 0, 0, "KSE", &s);
  EXPECT_EQ(got.pixels(), want.pixels());

  Canvas wide(100, 30);
  ASSERT_TRUE(wide.ok());
  DrawStringClipped(wide.ctx(), 0, 0, w + 1, "KSEA", &s);
  DrawString(whole.ctx(), 0, 0, "KSEA", &s);
  EXPECT_EQ(wide.pixels(), whole.pixels());
}

TEST(TextClippedTest, EscapesAreKeptAndDoNotCount) {
  TextStyle s = Style(1, 7);
  const int w = StringWidth("AB", &s);
  Canvas got(100, 20), want(100, 20);
  ASSERT_TRUE(got.ok() && want.ok());
  DrawStringClipped(got.ctx(), 0, 0, w + 1, "A;4B;0CDEF", &s);
  TextStyle t = Style(1, 7);
  DrawString(want.ctx(), 0, 0, "A;4B;0", &t);
  EXPECT_EQ(got.pixels(), want.pixels());
  EXPECT_EQ(s.colour, 7);
}

TEST(TextClippedTest, LongStringsAreCutAtTheBuffer) {
  // 300 characters, wider than the limit but with more than the buffer's worth below it.
  TextStyle s = Style(0, 7);
  std::string text;
  for (int i = 0; i < 300; ++i) text += (i % 10 == 3) ? ";4" : "i";
  Canvas got(2000, 12), want(2000, 12);
  ASSERT_TRUE(got.ok() && want.ok());
  const int limit = StringWidth(text.c_str(), &s) - 1;
  DrawStringClipped(got.ctx(), 0, 0, limit, text.c_str(), &s);
  // What fits in the 128-byte buffer: 127 bytes, escapes whole.
  std::string kept = text.substr(0, 127);
  if (kept.back() == ';') kept.pop_back();
  TextStyle t = Style(0, 7);
  DrawString(want.ctx(), 0, 0, kept.c_str(), &t);
  EXPECT_EQ(got.pixels(), want.pixels());
}

// ---------------------------------------------------------------- rotated text

TEST(TextRotatedTest, BlitRotatedTurnsAnticlockwiseAndEnlarges) {
  std::vector<uint8_t> image(100, 0);
  image[0 * 10 + 2] = 9;  // column 2, row 0
  image[5 * 10 + 5] = 7;  // the middle
  Canvas c(10, 10);
  ASSERT_TRUE(c.ok());
  BlitRotated(c.ctx(), 0, 0, image.data(), 10, 10, 0);
  EXPECT_EQ(c.at(5, 5), 7);
  EXPECT_EQ(c.at(6, 6), 7);  // enlarged by 1/0.9: source pixel 5 covers columns 5 and 6
  EXPECT_EQ(c.at(2, 0), 9);
  Canvas r(10, 10);
  ASSERT_TRUE(r.ok());
  BlitRotated(r.ctx(), 0, 0, image.data(), 10, 10, 90);
  EXPECT_EQ(r.at(0, 8), 9);  // the top edge turns to the left edge
  // Parts outside the target are dropped.
  Canvas small(4, 4);
  ASSERT_TRUE(small.ok());
  BlitRotated(small.ctx(), -3, -3, image.data(), 10, 10, 30);
}

TEST(TextRotatedTest, RotatedStringIsCentredOnThePoint) {
  TextStyle s = Style(7, 11);
  Canvas c(80, 80);
  ASSERT_TRUE(c.ok());
  DrawStringRotated(c.ctx(), 40, 40, 0, "\x8E", &s);  // the course pointer
  auto [lo, hi] = c.inkColumns();
  ASSERT_GE(lo, 0);
  EXPECT_NEAR((lo + hi) / 2.0, 40, 2.0);
  Canvas d(80, 80);
  ASSERT_TRUE(d.ok());
  DrawStringRotated(d.ctx(), 40, 40, 180, "\x8E", &s);
  EXPECT_NE(c.pixels(), d.pixels());
  EXPECT_EQ(c.colours(0, 80), d.colours(0, 80));
}

}  // namespace
}  // namespace gfx
