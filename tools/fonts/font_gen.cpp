// font_gen: draws the unit's ten bitmap fonts and writes them as a C++ source that defines
// gfx::FontTable (graphics/text.h).
//
//   font_gen [--font-dir DIR] OUTPUT.cpp
//
// Fonts 0, 1, 2, 5 and 8 are the text fonts ('!' to 'z'). They are rendered with FreeType from
// the DejaVu fonts of fonts-dejavu-core and fonts-dejavu-extra (Sans, Sans Bold, Sans Condensed
// Bold, Sans Mono Bold; narrower widths come from a horizontal scale of the hinted size), with
// the font's full TrueType hinting so that stems fall on whole pixels, and reduced to the four
// levels of a glyph pixel: 0 empty, 1 to 3 intensity (3 is the full text colour). Neighbouring
// characters never touch: one side column of every glyph stays free of ink. A few characters
// show the unit's own signs: '@' and '&' the degree sign, '^' the ampersand, '_' (an empty
// position of an entry field) an empty box.
//
// Fonts 3 and 4 are the numeric fonts: '-' '.' '/' '0'..'9' ':' the degree sign and 'T', with
// digits of one width. Fonts 6, 7 and 9 are symbols (unit marks, transponder modes, arrows,
// course pointers, leg and turn marks) drawn here with a small anti-aliased rasteriser.
//
// The output is the same, byte for byte, on every run with the same fonts. Without a font the
// program fails with a message that names it.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "font_gen: %s\n", message.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Glyphs and fonts

struct Glyph {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> px;  // height rows of width levels 0..3

  Glyph() = default;
  Glyph(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h, 0) {}
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

struct Font {
  int height = 0;
  int mapping = 0;  // 0: glyph = character - 33; 1: numeric
  std::vector<Glyph> glyphs;
};

// Coverage 0..1 of a pixel to its level. Level 1 shows as the darkest shade of a colour group
// (black on this display), 2 as the middle shade, 3 as the colour itself.
uint8_t level(float coverage) {
  if (coverage >= 0.62f) return 3;
  if (coverage >= 0.30f) return 2;
  if (coverage >= 0.12f) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// FreeType

class FreeType {
 public:
  FreeType() {
    if (FT_Init_FreeType(&lib_)) fail("cannot start FreeType");
    // The full TrueType interpreter hints both directions: vertical stems land on whole pixels,
    // which keeps small text crisp on the unit's two-shade anti-aliasing.
    FT_UInt version = 35;
    FT_Property_Set(lib_, "truetype", "interpreter-version", &version);
  }
  ~FreeType() { FT_Done_FreeType(lib_); }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  FT_Library lib() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

struct Rendered {
  int left = 0, top = 0;  // bitmap origin relative to the pen position and the baseline
  int w = 0, h = 0;
  int advance = 0;        // whole pixels
  std::vector<uint8_t> gray;
  uint8_t at(int x, int y) const { return gray[static_cast<size_t>(y) * w + x]; }
};

class Face {
 public:
  Face(const FreeType& ft, const std::string& file) : file_(file) {
    if (FT_New_Face(ft.lib(), file.c_str(), 0, &face_))
      fail("cannot read the font " + file + " (fonts-dejavu-core and fonts-dejavu-extra provide them)");
  }
  ~Face() { FT_Done_Face(face_); }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // Pixels per em across and down (different values give a narrower face).
  void size(float xPx, float yPx) {
    if (FT_Set_Char_Size(face_, std::lround(xPx * 64), std::lround(yPx * 64), 72, 72))
      fail("cannot size the font " + file_);
  }

  Rendered render(uint32_t code) const {
    FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0) fail("the font " + file_ + " has no glyph for U+" + std::to_string(code));
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) ||
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL))
      fail("cannot render U+" + std::to_string(code) + " of " + file_);
    const FT_GlyphSlot g = face_->glyph;
    Rendered r;
    r.left = g->bitmap_left;
    r.top = g->bitmap_top;
    r.w = static_cast<int>(g->bitmap.width);
    r.h = static_cast<int>(g->bitmap.rows);
    r.advance = static_cast<int>((g->advance.x + 32) >> 6);
    r.gray.resize(static_cast<size_t>(r.w) * r.h);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) r.gray[static_cast<size_t>(y) * r.w + x] = g->bitmap.buffer[y * g->bitmap.pitch + x];
    return r;
  }

 private:
  std::string file_;
  FT_Face face_ = nullptr;
};

// Copies a rendered glyph into a cell with its pen position at column penX and its baseline
// below row baseline - 1 (so the lowest row of a capital is baseline - 1).
void blit(Glyph& g, const Rendered& r, int penX, int baseline) {
  for (int y = 0; y < r.h; ++y) {
    int row = baseline - r.top + y;
    if (row < 0 || row >= g.height) continue;
    for (int x = 0; x < r.w; ++x) {
      int col = penX + r.left + x;
      if (col < 0 || col >= g.width) continue;
      uint8_t v = level(r.at(x, y) / 255.0f);
      g.at(col, row) = std::max(g.at(col, row), v);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Text fonts

struct TextFontSpec {
  int id;
  int height;
  const char* file;
  float xPx, yPx;   // hinted size, across and down
  int baseline;     // row just below the capitals
  int fixedWidth;   // 0: proportional; else every glyph this wide (monospaced)
  int tracking;     // columns added to every proportional advance
};

// Sizes: capitals of 7, 8, 12, 11 and 12 rows; lowercase descenders fit in the rows below the
// baseline. Font 2 is the page text, font 8 its bold (cursor rows, titles, soft-key labels and
// message lines: condensed, so that the labels fit the 48-pixel soft-key fields and the lines
// the 180-pixel message window), font 1 the small labels of maps and data fields,
// font 5 the monospaced entry and read-out font (cells of 10 pixels), font 0 the satellite
// numbers of the sky plot.
const TextFontSpec kTextFonts[] = {
    {0, 9, "DejaVuSans-Bold.ttf", 8.6f, 9.4f, 7, 0, 0},
    {1, 12, "DejaVuSans-Bold.ttf", 10.0f, 11.2f, 9, 0, 0},
    {2, 19, "DejaVuSans.ttf", 14.6f, 16.4f, 15, 0, 0},
    {5, 17, "DejaVuSansMono-Bold.ttf", 16.6f, 15.2f, 13, 10, 0},
    {8, 20, "DejaVuSansCondensed-Bold.ttf", 14.0f, 16.6f, 15, 0, 0},
};

Glyph emptyBox(int height, int baseline, int capHeight, int width) {
  Glyph g(width, height);
  int top = baseline - capHeight, bottom = baseline - 1;
  int left = width >= 8 ? 1 : 0, right = width - 2;
  for (int x = left; x <= right; ++x) g.at(x, top) = g.at(x, bottom) = 3;
  for (int y = top; y <= bottom; ++y) g.at(left, y) = g.at(right, y) = 3;
  return g;
}

// Whether a column of the glyph holds a pixel that shows: levels 2 and 3. Level 1 is the darkest
// shade of a colour group (black on this display, the box colour itself in an inverse box).
bool columnShows(const Glyph& g, int x) {
  for (int y = 0; y < g.height; ++y)
    if (g.at(x, y) >= 2) return true;
  return false;
}

// Keeps the ink of neighbouring characters apart whatever pair they form: the same side column
// (the first or the last) of every glyph holds no pixel that shows. The side is the one where
// fewer glyphs have ink; such a glyph moves one column away when its other side column is free,
// else it gets one more column (which a monospaced font cannot give: it fails).
void keepColumnsApart(Font& f, int id, bool fixedWidth) {
  int inFirst = 0, inLast = 0;
  for (const Glyph& g : f.glyphs) {
    inFirst += columnShows(g, 0);
    inLast += columnShows(g, g.width - 1);
  }
  const bool freeFirst = inFirst <= inLast;
  for (Glyph& g : f.glyphs) {
    const int side = freeFirst ? 0 : g.width - 1, other = g.width - 1 - side;
    if (!columnShows(g, side)) continue;
    if (columnShows(g, other)) {
      if (fixedWidth) fail("font " + std::to_string(id) + ": a glyph fills its cell");
      Glyph wider(g.width + 1, g.height);
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) wider.at(x + (freeFirst ? 1 : 0), y) = g.at(x, y);
      g = std::move(wider);
      continue;
    }
    const int step = freeFirst ? 1 : -1;  // the ink moves away from the side column
    Glyph moved(g.width, g.height);
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        if (x + step >= 0 && x + step < g.width) moved.at(x + step, y) = g.at(x, y);
    g = std::move(moved);
  }
}

Font makeTextFont(const FreeType& ft, const std::string& dir, const TextFontSpec& s) {
  Face face(ft, dir + "/" + s.file);
  face.size(s.xPx, s.yPx);
  Font f;
  f.height = s.height;
  f.mapping = 0;
  const int capHeight = face.render('H').top;
  if (s.baseline - capHeight < 0) fail("font " + std::to_string(s.id) + ": capitals do not fit");
  // Digits share one width (the widest of their advances, and their inks with a free column),
  // so that numbers line up.
  int digitWidth = 0;
  for (char d = '0'; d <= '9'; ++d) {
    Rendered r = face.render(static_cast<uint32_t>(d));
    digitWidth = std::max({digitWidth, r.advance + s.tracking, r.w + 1});
  }
  for (int c = 33; c <= 122; ++c) {
    uint32_t code = static_cast<uint32_t>(c);
    if (c == '@' || c == '&') code = 0x00B0;  // the degree sign
    if (c == '^') code = '&';
    if (c == '_') {
      int w = s.fixedWidth ? s.fixedWidth : face.render('n').advance + s.tracking;
      f.glyphs.push_back(emptyBox(s.height, s.baseline, capHeight, w));
      continue;
    }
    Rendered r = face.render(code);
    Glyph g;
    if (s.fixedWidth) {
      // A character whose ink would fill its cell is drawn narrower, so that one column of the
      // cell stays free.
      for (float x = s.xPx - 0.25f; r.w > s.fixedWidth - 1 && x > s.xPx / 2; x -= 0.25f) {
        face.size(x, s.yPx);
        r = face.render(code);
      }
      face.size(s.xPx, s.yPx);
      g = Glyph(s.fixedWidth, s.height);
      const int room = std::max(0, s.fixedWidth - r.w);  // columns the ink can start at
      const int ink = std::clamp((s.fixedWidth - r.advance) / 2 + r.left, 0, room);
      blit(g, r, ink - r.left, s.baseline);
    } else if (c >= '0' && c <= '9') {
      g = Glyph(digitWidth, s.height);
      blit(g, r, (digitWidth - r.w) / 2 - r.left, s.baseline);
    } else {
      int advance = r.advance + s.tracking;
      int left = std::min(0, r.left);
      int right = std::max(advance, r.left + r.w);
      g = Glyph(right - left, s.height);
      blit(g, r, -left, s.baseline);
    }
    f.glyphs.push_back(std::move(g));
  }
  keepColumnsApart(f, s.id, s.fixedWidth != 0);
  return f;
}

// ---------------------------------------------------------------------------------------------
// Numeric fonts

struct NumericFontSpec {
  int id;
  int height;
  const char* file;
  float xPx, yPx;
  int baseline;    // row just below the digits
  int digitWidth;  // every digit is this wide, its ink centred
};

// Digits of 15 and 18 rows (font 4's digits are 12 pixels apart, as the transponder code is
// drawn), centred in the height so that a highlight box has even margins.
const NumericFontSpec kNumericFonts[] = {
    {3, 21, "DejaVuSans-Bold.ttf", 15.6f, 20.6f, 18, 11},
    {4, 24, "DejaVuSans-Bold.ttf", 17.0f, 24.6f, 21, 12},
};

Font makeNumericFont(const FreeType& ft, const std::string& dir, const NumericFontSpec& s) {
  Face face(ft, dir + "/" + s.file);
  face.size(s.xPx, s.yPx);
  Font f;
  f.height = s.height;
  f.mapping = 1;
  const uint32_t codes[16] = {'-', '.', '/', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', 0x00B0, 'T'};
  for (uint32_t code : codes) {
    Rendered r = face.render(code);
    Glyph g;
    if (code >= '0' && code <= '9') {
      g = Glyph(s.digitWidth, s.height);
      int pen = (s.digitWidth - r.w) / 2 - r.left;
      blit(g, r, pen, s.baseline);
    } else {
      int left = std::min(0, r.left);
      int right = std::max(r.advance, r.left + r.w);
      g = Glyph(right - left, s.height);
      blit(g, r, -left, s.baseline);
    }
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Symbols: a cell is drawn from shapes (inside tests on cell coordinates, pixel (i, j) covering
// [i, i + 1) x [j, j + 1)), sampled 8 x 8 per pixel; pixel letters and rendered text are laid
// over at full strength.

using Shape = std::function<bool(float, float)>;

struct P {
  float x, y;
};

Shape polygon(std::vector<P> pts) {
  return [pts = std::move(pts)](float x, float y) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const P& a = pts[i];
      const P& b = pts[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
}

Shape rect(float x0, float y0, float x1, float y1) {
  return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// A stroke of the given width along a segment, with round ends.
Shape segment(P a, P b, float width) {
  return [=](float x, float y) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    float px = a.x + t * dx - x, py = a.y + t * dy - y;
    return px * px + py * py <= width * width / 4;
  };
}

Shape disc(float cx, float cy, float r) {
  return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A ring of radius r and the given width; with from != to only the part between the two screen
// angles (degrees clockwise from east, since y grows downwards), going clockwise from `from`.
Shape ring(float cx, float cy, float r, float width, float from = 0, float to = 0) {
  return [=](float x, float y) {
    float d = std::hypot(x - cx, y - cy);
    if (std::fabs(d - r) > width / 2) return false;
    if (from == to) return true;
    float a = std::atan2(y - cy, x - cx) * 180.0f / 3.14159265f;
    auto norm = [](float v) { return std::fmod(std::fmod(v, 360.0f) + 360.0f, 360.0f); };
    return norm(a - from) <= norm(to - from);
  };
}

Shape mirrorX(Shape s, float width) {
  return [s = std::move(s), width](float x, float y) { return s(width - x, y); };
}
Shape mirrorY(Shape s, float height) {
  return [s = std::move(s), height](float x, float y) { return s(x, height - y); };
}
Shape unite(std::vector<Shape> parts) {
  return [parts = std::move(parts)](float x, float y) {
    for (const Shape& p : parts)
      if (p(x, y)) return true;
    return false;
  };
}

// An arrowhead with its tip at `tip`, pointing along (dx, dy), `length` long and `width` wide.
Shape arrowhead(P tip, float dx, float dy, float length, float width) {
  float n = std::hypot(dx, dy);
  dx /= n;
  dy /= n;
  P base{tip.x - dx * length, tip.y - dy * length};
  return polygon({tip, {base.x - dy * width / 2, base.y + dx * width / 2}, {base.x + dy * width / 2, base.y - dx * width / 2}});
}

// 5-row pixel letters for the stacked unit marks.
struct PixelLetter {
  char c;
  const char* rows[5];
};
const PixelLetter kPixelLetters[] = {
    {'N', {"X..X", "XX.X", "X.XX", "X..X", "X..X"}},
    {'M', {"X...X", "XX.XX", "X.X.X", "X...X", "X...X"}},
    {'S', {".XXX", "X...", ".XX.", "...X", "XXX."}},
    {'K', {"X..X", "X.X.", "XX..", "X.X.", "X..X"}},
    {'T', {"XXXXX", "..X..", "..X..", "..X..", "..X.."}},
    {'H', {"X..X", "X..X", "XXXX", "X..X", "X..X"}},
    {'F', {"XXXX", "X...", "XXX.", "X...", "X..."}},
    {'P', {"XXX.", "X..X", "XXX.", "X...", "X..."}},
    {'I', {"XXX", ".X.", ".X.", ".X.", "XXX"}},
};

const PixelLetter& pixelLetter(char c) {
  for (const PixelLetter& l : kPixelLetters)
    if (l.c == c) return l;
  fail(std::string("no pixel letter ") + c);
}

int pixelTextWidth(const std::string& text) {
  int w = 0;
  for (char c : text) w += static_cast<int>(std::string(pixelLetter(c).rows[0]).size()) + 1;
  return text.empty() ? 0 : w - 1;
}

class Canvas {
 public:
  Canvas(int width, int height) : g_(width, height), over_(static_cast<size_t>(width) * height, 0) {}

  Canvas& add(Shape s) {
    ops_.push_back({std::move(s), false});
    return *this;
  }
  Canvas& cut(Shape s) {
    ops_.push_back({std::move(s), true});
    return *this;
  }
  // Pixel letters with their top-left corner at (x, y), one blank column apart.
  Canvas& pixelText(const std::string& text, int x, int y) {
    for (char c : text) {
      const PixelLetter& l = pixelLetter(c);
      int w = static_cast<int>(std::string(l.rows[0]).size());
      for (int r = 0; r < 5; ++r)
        for (int k = 0; k < w; ++k)
          if (l.rows[r][k] == 'X') put(x + k, y + r, 3);
      x += w + 1;
    }
    return *this;
  }
  // A rendered glyph with its ink's left edge at column x and its baseline below row baseline-1.
  Canvas& rendered(const Rendered& r, int x, int baseline) {
    for (int j = 0; j < r.h; ++j)
      for (int i = 0; i < r.w; ++i) put(x + i, baseline - r.top + j, level(r.at(i, j) / 255.0f));
    return *this;
  }
  Glyph glyph() const {
    Glyph g = g_;
    constexpr int kSub = 8;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSub; ++sy)
          for (int sx = 0; sx < kSub; ++sx) {
            float px = x + (sx + 0.5f) / kSub, py = y + (sy + 0.5f) / kSub;
            bool in = false;
            for (const auto& [shape, erase] : ops_)
              if (shape(px, py)) in = !erase;
            hits += in;
          }
        g.at(x, y) = std::max(level(hits / float(kSub * kSub)), over_[static_cast<size_t>(y) * g.width + x]);
      }
    return g;
  }

 private:
  void put(int x, int y, uint8_t v) {
    if (x < 0 || y < 0 || x >= g_.width || y >= g_.height) return;
    uint8_t& o = over_[static_cast<size_t>(y) * g_.width + x];
    o = std::max(o, v);
  }
  Glyph g_;
  std::vector<uint8_t> over_;
  std::vector<std::pair<Shape, bool>> ops_;
};

// A small hollow square: the mark of a symbol position that nothing draws.
Glyph neutralMark(int height, float centreY) {
  Canvas c(9, height);
  float top = std::round(centreY - 3.5f);
  c.add(rect(1, top, 8, top + 7)).cut(rect(2, top + 1, 7, top + 6));
  return c.glyph();
}

// A unit mark: two lines of pixel letters, the upper from row `top`, centred in the cell.
Glyph stackedUnit(int height, int top, const std::string& upper, const std::string& lower) {
  int w = std::max(pixelTextWidth(upper), pixelTextWidth(lower));
  Canvas c(w + 2, height);
  c.pixelText(upper, 1 + (w - pixelTextWidth(upper)) / 2, top);
  c.pixelText(lower, 1 + (w - pixelTextWidth(lower)) / 2, top + 6);
  return c.glyph();
}

// Font 6 (24 rows): unit marks beside read-outs (ink from row 4, the capitals of a number drawn
// two rows lower) and the transponder mode marks. Characters '!' to 'B'.
Font makeFont6(const FreeType& ft, const std::string& dir) {
  constexpr int H = 24;
  Font f;
  f.height = H;
  Face bold(ft, dir + "/DejaVuSans-Bold.ttf");
  bold.size(10.0f, 11.0f);
  auto modeMark = [&](char letter) {
    Canvas c(15, H);
    c.add(rect(0, 4, 14, 22)).cut(rect(1, 5, 13, 21));
    Rendered r = bold.render(static_cast<uint32_t>(letter));
    int x = (14 - r.w) / 2;
    c.rendered(r, x, 13 + r.top / 2);
    return c.glyph();
  };
  for (int ch = '!'; ch <= 'B'; ++ch) {
    Glyph g;
    switch (ch) {
      case '"': g = modeMark('O'); break;  // transponder off / standby
      case '#': g = modeMark('C'); break;  // altitude reporting
      case ')': g = modeMark('A'); break;  // code only
      case '8': g = modeMark('G'); break;  // on the ground
      case ',': g = stackedUnit(H, 4, "N", "M"); break;    // nautical miles
      case '-': g = stackedUnit(H, 4, "S", "M"); break;    // statute miles
      case '.': g = stackedUnit(H, 4, "K", "M"); break;    // kilometres
      case '/': g = stackedUnit(H, 4, "K", "T"); break;    // knots
      case '0': g = stackedUnit(H, 4, "KM", "H"); break;   // kilometres per hour
      case '1': g = stackedUnit(H, 4, "MP", "H"); break;   // miles per hour
      case '2': g = stackedUnit(H, 4, "F", "T"); break;    // feet
      case '5': g = stackedUnit(H, 4, "M", "MIN"); break;  // metres per minute
      case '6': g = stackedUnit(H, 4, "FT", "MIN"); break; // feet per minute
      default: g = neutralMark(H, 9.5f); break;
    }
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

// Font 7 (18 rows), characters 123 to 143: arrows and marks shown with the text fonts (their
// middle at row 8.5, the middle of the capitals), the course pointer and the to mark.
Font makeFont7() {
  constexpr int H = 18;
  Font f;
  f.height = H;
  auto rightArrow = [](int w, float cy, float shaft) {
    Canvas c(w, H);
    float tip = w - 1.0f;
    c.add(rect(1, cy - shaft / 2, tip - 4, cy + shaft / 2));
    c.add(arrowhead({tip, cy}, 1, 0, 5.5f, 11));
    return c;
  };
  auto upArrow = [](bool down) {
    Canvas c(13, H);
    Shape s = unite({rect(5, 6, 8, 17), arrowhead({6.5f, 1}, 0, -1, 6, 12)});
    c.add(down ? mirrorY(s, H) : s);
    return c.glyph();
  };
  auto triangle = [](bool down) {
    Canvas c(11, H);
    Shape s = polygon({{1, 11}, {10, 11}, {5.5f, 6}});
    c.add(down ? mirrorY(s, 17.0f) : s);
    return c.glyph();
  };
  auto toBar = [](bool down) {  // an arrow into a bar: the active (top) or standby (bottom) slot
    Canvas c(14, H);
    Shape s = unite({rect(0, 2, 13, 4), arrowhead({6.5f, 5.5f}, 0, -1, 5, 11), rect(5, 10, 8, 16)});
    c.add(down ? mirrorY(s, H) : s);
    return c.glyph();
  };
  for (int ch = 123; ch <= 143; ++ch) {
    Glyph g;
    switch (ch) {
      case 123: {  // '{' the active-leg arrow, pointing left at the leg, its shaft on rows 5-7
        Canvas c(11, H);
        c.add(rect(5, 5, 11, 8)).add(arrowhead({0, 6.5f}, -1, 0, 6, 12));
        g = c.glyph();
        break;
      }
      case 124: {  // '|' an arrow between two texts (from | to)
        Canvas c(12, H);
        c.add(rect(1, 8, 7, 10)).add(arrowhead({11, 9}, 1, 0, 5, 9));
        g = c.glyph();
        break;
      }
      case 126: g = triangle(true); break;    // '~' more rows below
      case 127: g = triangle(false); break;   // more rows above
      case 129: {  // the head of the direct-to arrow, after "-D"
        Canvas c(11, H);
        c.add(rect(0, 5, 4, 8)).add(arrowhead({9.5f, 6.5f}, 1, 0, 6.5f, 11));
        g = c.glyph();
        break;
      }
      case 130: g = rightArrow(14, 8.5f, 3).glyph(); break;  // right / next
      case 131: {                                            // left / previous
        Glyph r = rightArrow(14, 8.5f, 3).glyph();
        g = Glyph(r.width, r.height);
        for (int y = 0; y < r.height; ++y)
          for (int x = 0; x < r.width; ++x) g.at(x, y) = r.at(r.width - 1 - x, y);
        break;
      }
      case 132: g = upArrow(false); break;  // up: north, more above, climbing
      case 133: g = upArrow(true); break;   // down: more below, descending
      case 136: g = toBar(false); break;    // tune as the active frequency
      case 137: g = toBar(true); break;     // tune as the standby frequency
      case 138: {  // course prefix marks, index 0 .. 3 = 138, 140, 141, 139
        Canvas c(10, H);
        c.add(polygon({{0.5f, 12}, {8.5f, 12}, {4.5f, 5}}));
        g = c.glyph();
        break;
      }
      case 139: {
        Canvas c(10, H);
        c.add(disc(4.5f, 8.5f, 3.6f));
        g = c.glyph();
        break;
      }
      case 140: {
        Canvas c(10, H);
        c.add(polygon({{4.5f, 4.5f}, {8.5f, 8.5f}, {4.5f, 12.5f}, {0.5f, 8.5f}}));
        g = c.glyph();
        break;
      }
      case 141: {
        Canvas c(10, H);
        c.add(rect(1, 5, 8, 12));
        g = c.glyph();
        break;
      }
      case 142: {  // the course pointer, pointing up; drawn turned round its middle
        Canvas c(16, H);
        c.add(polygon({{8, 1}, {14.5f, 16.5f}, {8, 12.5f}, {1.5f, 16.5f}}));
        g = c.glyph();
        break;
      }
      case 143: {  // the to mark (turned half round it reads from)
        Canvas c(16, H);
        c.add(polygon({{8, 4}, {13.5f, 13}, {2.5f, 13}}));
        g = c.glyph();
        break;
      }
      default: g = neutralMark(H, 8.5f); break;
    }
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

// Font 9 (17 rows), characters 144 to 161: the leg and turn marks of the flight plan and of the
// from-to-next line (middle at row 7.5, the capitals of font 5).
Font makeFont9(const FreeType& ft, const std::string& dir) {
  constexpr int H = 17;
  constexpr float cy = 7.5f;
  Font f;
  f.height = H;
  Face bold(ft, dir + "/DejaVuSans-Bold.ttf");
  constexpr float kLine = 1.6f;

  // Turn: a shaft up from the bottom, bending right into an arrow.
  auto turn = [&](bool left) {
    Canvas c(14, H);
    Shape s = unite({rect(2, 6, 4.5f, 14), ring(7, 8.5f, 3.75f, 2.5f, 180, 270), rect(7, 3.5f, 9, 6),
                     arrowhead({13, 4.75f}, 1, 0, 4.5f, 8)});
    c.add(left ? mirrorX(s, 14) : s);
    return c.glyph();
  };
  // Hold: a racetrack flown clockwise (right turns) or anticlockwise; the first part only: the
  // inbound leg and the first turn.
  auto hold = [&](bool left, bool firstPart) {
    Canvas c(15, H);
    // Legs on rows 4 and 10, turns round (4.5, 7.5) and (10.5, 7.5); the top leg is flown
    // towards the right.
    std::vector<Shape> parts = {segment({4.5f, 4.5f}, {9, 4.5f}, kLine), ring(10.5f, 7.5f, 3, kLine, 270, 90),
                                arrowhead({10, 4.5f}, 1, 0, 4, 6)};
    if (!firstPart) {
      parts.push_back(segment({4.5f, 10.5f}, {10.5f, 10.5f}, kLine));
      parts.push_back(ring(4.5f, 7.5f, 3, kLine, 90, 270));
    } else {
      parts.push_back(arrowhead({6, 10.5f}, -1, 0, 4, 6));
      parts.push_back(segment({10.5f, 10.5f}, {6, 10.5f}, kLine));
    }
    Shape s = unite(parts);
    c.add(left ? mirrorX(s, 15) : s);
    return c.glyph();
  };
  // Arc: a quarter circle turning right (or left) into an arrow.
  auto arc = [&](bool left) {
    Canvas c(15, H);
    Shape s = unite({ring(12, 13, 8.5f, kLine, 180, 255), arrowhead({13.5f, 4.5f}, 1, 0.05f, 5, 7)});
    c.add(left ? mirrorX(s, 15) : s);
    return c.glyph();
  };
  // Procedure turn: the course line and its 45-degree barb; the part flown is drawn bold.
  auto procTurn = [&](bool left, int part) {  // part 0 inbound, 1 turning, 2 outbound
    Canvas c(14, H);
    std::vector<Shape> parts = {rect(2, 1, 3, 15)};
    if (part == 2) {
      parts.push_back(segment({2.5f, 12}, {9, 5.5f}, 2.0f));
      parts.push_back(arrowhead({11, 3.5f}, 1, -1, 4.5f, 7));
    } else if (part == 1) {
      parts.push_back(segment({2.5f, 12}, {7, 7.5f}, 1.0f));
      parts.push_back(ring(9.5f, 7.5f, 2.5f, 2.0f, 180, 360));
      parts.push_back(arrowhead({12, 11.5f}, 0, 1, 4, 6.5f));
    } else {
      parts.push_back(segment({11.5f, 3.5f}, {5.5f, 9.5f}, 2.0f));
      parts.push_back(arrowhead({3.5f, 11.5f}, -1, 1, 4.5f, 7));
    }
    Shape s = unite(parts);
    c.add(left ? mirrorX(s, 14) : s);
    return c.glyph();
  };

  for (int ch = 144; ch <= 161; ++ch) {
    Glyph g;
    switch (ch) {
      // Turn code 1 is a left turn (the procedure leg's turn bits), code 2 a right turn: the
      // first symbol of each pair below is for code 1.
      case 0x90: g = turn(false); break;
      case 0x91: g = turn(true); break;
      case 0x92: {  // the arrow between two texts
        Canvas c(12, H);
        c.add(rect(1, cy - 1, 7, cy + 1)).add(arrowhead({11, cy}, 1, 0, 5, 9));
        g = c.glyph();
        break;
      }
      case 0x93: g = hold(false, false); break;
      case 0x94: g = hold(false, true); break;
      case 0x95: g = hold(true, false); break;
      case 0x96: g = hold(true, true); break;
      case 0x97: g = arc(false); break;
      case 0x98: g = arc(true); break;
      case 0x99: g = procTurn(true, 0); break;
      case 0x9A: g = procTurn(true, 1); break;
      case 0x9B: g = procTurn(true, 2); break;
      case 0x9C: g = procTurn(false, 0); break;
      case 0x9D: g = procTurn(false, 1); break;
      case 0x9E: g = procTurn(false, 2); break;
      case 0x9F: {  // degrees true: a degree ring and a 'T'
        bold.size(12.0f, 15.0f);
        Rendered t = bold.render('T');
        Canvas c(5 + t.w + 1, H);
        c.add(ring(2.5f, 4.5f, 1.9f, 1.3f));
        c.rendered(t, 5, 13);
        g = c.glyph();
        break;
      }
      case 0xA0: {  // direct-to: a 'D' with an arrow through it
        bold.size(12.5f, 15.0f);
        Rendered d = bold.render('D');
        Canvas c(17, H);
        c.rendered(d, 3, 13);
        c.add(rect(0, cy - 1, 12, cy + 1)).add(arrowhead({16, cy}, 1, 0, 5, 8));
        g = c.glyph();
        break;
      }
      case 0xA1: g = stackedUnit(H, 2, "F", "T"); break;  // feet, after an altitude
      default: g = neutralMark(H, cy); break;
    }
    f.glyphs.push_back(std::move(g));
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Output

std::string source(const std::vector<Font>& fonts) {
  std::ostringstream o;
  o << "// The unit's ten fonts. Generated by tools/fonts/font_gen; do not edit.\n"
    << "#include \"graphics/text.h\"\n\nnamespace gfx {\nnamespace {\n\n";
  for (size_t id = 0; id < fonts.size(); ++id) {
    const Font& f = fonts[id];
    int pitch = 0;
    for (const Glyph& g : f.glyphs) pitch += g.width;
    o << "// Font " << id << ": " << f.height << " rows, " << f.glyphs.size() << " glyphs, " << pitch
      << " columns.\nconst uint8_t kFont" << id << "Bitmap[" << f.height * pitch << "] = {\n";
    for (int y = 0; y < f.height; ++y) {
      std::string line;
      for (const Glyph& g : f.glyphs)
        for (int x = 0; x < g.width; ++x) {
          line += char('0' + g.at(x, y));
          line += ',';
        }
      for (size_t i = 0; i < line.size(); i += 96) o << "    " << line.substr(i, 96) << "\n";
    }
    o << "};\n\n";
  }
  o << "}  // namespace\n\nconst FontRecord FontTable[kFonts] = {\n";
  for (size_t id = 0; id < fonts.size(); ++id) {
    const Font& f = fonts[id];
    int pitch = 0;
    std::string offsets, widths;
    for (size_t k = 0; k < 90; ++k) {
      int w = k < f.glyphs.size() ? f.glyphs[k].width : 0;
      offsets += std::to_string(k < f.glyphs.size() ? pitch : 0) + ",";
      widths += std::to_string(w) + ",";
      pitch += w;
    }
    o << "    {" << f.height << ", " << pitch << ", " << f.glyphs.size() << ", " << f.mapping << ",\n"
      << "     {" << offsets << "},\n     {" << widths << "},\n     kFont" << id << "Bitmap},\n";
  }
  o << "};\n\n}  // namespace gfx\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/usr/share/fonts/truetype/dejavu";
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--font-dir" && i + 1 < argc)
      dir = argv[++i];
    else if (!a.empty() && a[0] != '-' && out.empty())
      out = a;
    else {
      std::fprintf(stderr, "usage: font_gen [--font-dir DIR] OUTPUT.cpp\n");
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: font_gen [--font-dir DIR] OUTPUT.cpp\n");
    return 2;
  }

  FreeType ft;
  std::vector<Font> fonts(10);
  for (const TextFontSpec& s : kTextFonts) fonts[s.id] = makeTextFont(ft, dir, s);
  for (const NumericFontSpec& s : kNumericFonts) fonts[s.id] = makeNumericFont(ft, dir, s);
  fonts[6] = makeFont6(ft, dir);
  fonts[7] = makeFont7();
  fonts[9] = makeFont9(ft, dir);

  const int counts[10] = {90, 90, 90, 16, 16, 90, 34, 21, 90, 18};
  for (int id = 0; id < 10; ++id) {
    if (static_cast<int>(fonts[id].glyphs.size()) != counts[id])
      fail("font " + std::to_string(id) + " has " + std::to_string(fonts[id].glyphs.size()) + " glyphs");
    int pitch = 0;
    for (const Glyph& g : fonts[id].glyphs) pitch += g.width;
    if (pitch > 65535) fail("font " + std::to_string(id) + " is too wide");
  }

  std::string text = source(fonts);
  std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << text;
    if (!f) fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) fail("cannot write " + out);
  return 0;
}
