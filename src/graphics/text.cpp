/*
 * Draws characters and strings into a DrawContext's pixel buffer and measures them. resolve turns
 * a character and font id into a glyph, a space or nothing, and both charAdvance and DrawGlyph
 * build on it, so StringWidth measures the same steps that DrawString takes. DrawString places the
 * text, paints shade, frame and outline, and draws the glyphs last so that they lie on top; the
 * number, clipped and rotated variants all end in it. DrawStringPlain keeps its own simpler
 * mapping. Pixels are written by blitGlyph, which takes whole glyphs from a per-thread cache when
 * it can.
 */
#include "graphics/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/ink_words.h"

namespace gfx {
namespace {

// What a character draws: a glyph of a font, a space, or nothing.
constexpr int kNothing = -2;
// Equals ' ' - 33, so a blank in an ordinary font arrives at this value by the plain subtraction
// in resolve.
constexpr int kSpace = -1;

// font is set whenever index is not kNothing, so callers test index before they touch font.
struct GlyphRef {
  const FontRecord* font = nullptr;
  int index = kNothing;
  bool figureSpace = false;  // a blank of a numeric font: as wide as a digit
};

// Codes 123 to 143 and 144 to 161 belong to fonts 7 and 9 whatever fontId says, so they are
// settled before fontId is checked. For example 150 is glyph 6 of font 9 in a string of any style.
GlyphRef resolve(int c, int fontId) {
  if (c < 32 || c > 161) return {};
  if (c >= 123 && c <= 143) return {&FontTable[7], c - 123};
  if (c >= 144) return {&FontTable[9], c - 144};
  if (fontId < 0 || fontId >= kFonts) return {};
  if (fontId == 6 && c > 'A') return {};
  const FontRecord* f = &FontTable[fontId];
  int index;
  if (f->mapping == 1) {
    // A blank keeps the digit columns of a right-aligned or padded number.
    if (c == ' ') return {f, kSpace, true};
    // Numeric fonts start at '-' (45): '0' is glyph 3, '9' is 12 and ':' is 13. '@' and 'T' lie
    // far beyond that run and are moved to 14 and 15.
    if (c == '@')
      index = 14;
    else if (c == 'T' || c == 't')
      index = 15;
    else
      index = c - 45;
  } else {
    index = c - 33;
  }
  // Must come before the range check, which would turn -1 into nothing. In a numeric font ',' (44
  // - 45) also ends here, as a plain space without figureSpace.
  if (index == -1) return {f, kSpace};
  // A character the font has no glyph for draws nothing.
  if (index < 0 || index >= f->count) return {};
  return {f, index};
}

int zeroIndex(const FontRecord* f) { return f->mapping == 1 ? 3 : '0' - 33; }

// A space is 4 columns unless the font is numeric, the font is 5 or the style asks for digit
// width; then it is as wide as '0', less one if narrow. The fixed 4 is not narrowed.
int spaceAdvance(const GlyphRef& g, int fontId, uint32_t flags) {
  if (flags & TS_SPACE_NONE) return 0;
  if (!g.figureSpace && fontId != 5 && !(flags & TS_SPACE_DIGIT)) return 4;
  int w = g.font->width[zeroIndex(g.font)];
  return (flags & TS_NARROW) ? w - 1 : w;
}

// The columns of a glyph that are drawn: from `first` of its bitmap, `width` wide ('.' of a
// narrow style loses two columns on the left and three on the right).
struct Columns {
  int first, width;
};

// Needs a real glyph index, not kSpace or kNothing. A narrow '.' of 8 columns from column 40
// becomes 3 columns from column 42.
Columns columnsOf(const GlyphRef& g, int c, uint32_t flags) {
  Columns cols{g.font->offset[g.index], g.font->width[g.index]};
  if ((flags & TS_NARROW) && c == '.') {
    cols.first += 2;
    cols.width = cols.width > 5 ? cols.width - 5 : 0;
  }
  return cols;
}

// Narrow text overlaps neighbours by one column; a glyph cut to width 0 advances 0, never -1.
int advanceOf(const Columns& cols, uint32_t flags) {
  if (!(flags & TS_NARROW)) return cols.width;
  return cols.width > 0 ? cols.width - 1 : 0;
}

// The advance of one character, as DrawGlyph returns it.
int charAdvance(int c, const TextStyle* style) {
  GlyphRef g = resolve(c, style->font);
  if (g.index == kNothing) return 0;
  if (g.index == kSpace) return spaceAdvance(g, style->font, style->flags);
  return advanceOf(columnsOf(g, c, style->flags), style->flags);
}

// A glyph's set pixels as words of eight. Fonts are program data, so a glyph's words, made the
// first time it is drawn, never change.
struct GlyphInk {
  bool made = false;
  InkWords words;
};

// f must point into FontTable, since its distance from the start picks the cache slot. The cache
// is per thread, so no lock is needed. Each font's vector is sized once and not resized again,
// which keeps returned references valid.
const InkWords& inkOf(const FontRecord* f, int index) {
  thread_local std::vector<GlyphInk> glyphs[kFonts];
  std::vector<GlyphInk>& font = glyphs[f - FontTable];
  if (font.empty()) font.resize(f->count);
  GlyphInk& g = font[static_cast<size_t>(index)];
  if (!g.made) {
    g.made = true;
    MakeInkWords(f->bitmap + f->offset[index], static_cast<size_t>(f->pitch), f->height, f->width[index], &g.words);
  }
  return g.words;
}

// Writes the glyph pixels: colour - 3 + p, or (colour + 1) - p in a box of the text colour.
// A clipping context keeps its last column and row free of text; any other context is still
// never written outside its buffer.
void blitGlyph(DrawContext* ctx, int x, int y, const FontRecord* f, int index, Columns cols, uint8_t colour,
               bool boxed, bool clip) {
  if (!ctx || !ctx->draw || cols.width <= 0) return;
  const int limitX = clip ? ctx->width - 1 : ctx->width;
  const int limitY = clip ? ctx->height - 1 : ctx->height;
  // i0..i1 and j0..j1 are the glyph's own columns and rows that fall inside the limits. With x =
  // -3 drawing starts at glyph column 3; with x = 95, width 8 and a clipping context 100 wide,
  // limitX is 99 and i1 becomes 4.
  int i0 = x < 0 ? -x : 0;
  int j0 = y < 0 ? -y : 0;
  int i1 = cols.width, j1 = f->height;
  if (x + i1 > limitX) i1 = limitX - x;
  if (y + j1 > limitY) j1 = limitY - y;
  if (i0 >= i1 || j0 >= j1) return;
  // Colour 7 gives 5, 6, 7 for intensities 1 to 3, and 7, 6, 5 in a box. Byte wrap is part of the
  // sum: colour 0 has base 253, and 253 + 3 comes back to 0.
  const uint8_t base = boxed ? static_cast<uint8_t>(colour + 1) : static_cast<uint8_t>(colour - 3);
  // A whole glyph of the font's own columns (with the caches), with room for whole words to its
  // right: written as words of eight pixels.
  if (DrawCaches() && i0 == 0 && j0 == 0 && i1 == cols.width && j1 == f->height && index >= 0 &&
      cols.first == f->offset[index] && cols.width == f->width[index] && x + (cols.width + 7) / 8 * 8 <= ctx->width) {
    // The room test rounds up to whole words, so a glyph 9 columns wide needs 16 columns before
    // the buffer's right edge. A narrow '.' fails the column test and takes the loop below,
    // because the cache holds full glyphs.
    uint8_t* at = ctx->draw + static_cast<size_t>(y) * ctx->width + x;
    WriteInkWords(at, static_cast<size_t>(ctx->width), inkOf(f, index), base, boxed);
    return;
  }
  for (int j = j0; j < j1; ++j) {
    const uint8_t* src = f->bitmap + static_cast<size_t>(j) * f->pitch + cols.first;
    uint8_t* dst = ctx->draw + static_cast<size_t>(y + j) * ctx->width + x;
    if (boxed) {
      for (int i = i0; i < i1; ++i)
        if (src[i]) dst[i] = static_cast<uint8_t>(base - src[i]);
    } else {
      for (int i = i0; i < i1; ++i)
        if (src[i]) dst[i] = static_cast<uint8_t>(base + src[i]);
    }
  }
}

// The colours of the escapes ";1" to ";8". ";3" is the cyan text colour (27); 29 would be a
// black shade of the cyan group.
constexpr uint8_t kEscapeColours[8] = {0, 7, 27, 11, 19, 31, 15, 47};

DrawStyle solid(uint8_t colour, uint8_t pen = 2) { return DrawStyle{kModeSolid, pen, colour, 0}; }
DrawStyle outline(uint8_t colour, uint8_t pen) { return DrawStyle{0, pen, colour, 0}; }

}  // namespace

// Returns the advance even when nothing is visible, as with a null context or a glyph outside the
// buffer, so a string keeps its spacing across the edges.
int DrawGlyph(DrawContext* ctx, int x, int y, int character, const TextStyle* style, int boxed) {
  GlyphRef g = resolve(character, style->font);
  if (g.index == kNothing) return 0;
  if (g.index == kSpace) return spaceAdvance(g, style->font, style->flags);
  Columns cols = columnsOf(g, character, style->flags);
  blitGlyph(ctx, x, y, g.font, g.index, cols, style->colour, boxed != 0, ctx && (ctx->flags & kCtxClip));
  return advanceOf(cols, style->flags);
}

// A narrow style loses one more column here than in DrawGlyph: a glyph 8 wide advances 7 there and
// 6 here. Sums of these results therefore differ from StringWidth for narrow text.
int DrawChar(DrawContext* ctx, int x, int y, int character, const TextStyle* style) {
  const bool boxed = style->flags & TS_BOX;
  if (boxed) CtxFillRect(ctx, x, y, charAdvance(character, style), FontHeight(style), solid(style->colour));
  int advance = DrawGlyph(ctx, x, y, character, style, boxed ? 1 : 0);
  if (style->flags & TS_NARROW) --advance;
  return advance;
}

void DrawString(DrawContext* ctx, int x, int y, const char* text, TextStyle* style) {
  if (!text || !style) return;
  // Kept because escapes overwrite style->colour during the loop; ";0" goes back to this value,
  // and the boxes are painted in it.
  const uint8_t own = style->colour;
  const uint32_t flags = style->flags;
  // Only an alignment or a box needs the width; plain text is walked once.
  constexpr uint32_t kNeedsWidth =
      TS_CENTRE_FIELD | TS_CENTRE_X | TS_RIGHT_X | TS_SHADE_BOX | TS_FRAME | TS_BOX | TS_BLACK_OUTLINE;
  int w = (flags & kNeedsWidth) ? StringWidth(text, style) : 0;
  int h = FontHeight(style) + 2;
  int sx = x, sy = y;
  if (flags & TS_CENTRE_FIELD) sx = x + (style->fieldWidth - w) / 2;
  if (flags & TS_VCENTRE_FIELD) sy = y + (style->fieldHeight - h) / 2;
  // Tested after the field flags, so a point alignment overrides horizontal centring in the field.
  if (flags & TS_CENTRE_X)
    sx = x - w / 2;
  else if (flags & TS_RIGHT_X)
    sx = x - w;
  // From here w and h describe the area to paint, not the text. Taking the field size any earlier
  // would make the centring offsets above zero.
  if (flags & TS_CENTRE_FIELD) w = style->fieldWidth;
  if (flags & TS_VCENTRE_FIELD) h = style->fieldHeight;
  const bool inField = (flags & TS_CENTRE_FIELD) && (flags & TS_VCENTRE_FIELD);

  if (flags & TS_SHADE_BOX) {
    const DrawStyle shade = solid(static_cast<uint8_t>(own - 2));
    if (inField)
      CtxFillRect(ctx, x - 2, y - 2, w + 4, h, shade);
    else if (flags & TS_VCENTRE_FIELD)
      CtxFillRect(ctx, sx - 2, sy - 2, w + 4, h + 2, shade);
    else
      CtxFillRect(ctx, sx, sy, w, h - 2, shade);
    if (flags & TS_END_CAPS) {
      const int x0 = inField ? x : sx, y0 = inField ? y : sy;
      // Each cap covers about a quarter of the width: w = 40 gives 11 columns on the left and 10
      // on the right.
      const int left = static_cast<int>(w / 4.0 + 1), right = static_cast<int>(w / 4.0);
      CtxFillRect(ctx, x0 - 2, y0 - 2, left, h, solid(own));
      CtxFillRect(ctx, x0 + w + 4 - left, y0 - 2, right, h, solid(own));
    }
  }
  if (flags & (TS_FRAME | TS_BOX)) {
    const bool filled = flags & TS_BOX;
    const uint8_t pen = (flags & TS_THIN_FRAME) ? 1 : 2;
    if (inField) {
      if (filled)
        CtxFillRect(ctx, x - 2, y - 2, w + 5, h + 1, solid(own, pen));
      else
        CtxFillRect(ctx, x - 2, y - 2, w + 4, h, outline(own, pen));
    } else if (filled) {
      CtxFillRect(ctx, sx, sy, w, h - 2, solid(own, pen));
    } else {
      CtxFillRect(ctx, sx - 3, sy - 3, w + 5, h, outline(own, pen));
    }
  }
  if (flags & TS_BLACK_OUTLINE) {
    if (flags & TS_VCENTRE_FIELD)
      CtxFillRect(ctx, x - 3, y - 3, w + 7, h + 3, outline(0, 1));
    else
      CtxFillRect(ctx, sx - 4, sy - 4, w + 8, h + 3, outline(0, 1));
  }

  const int boxed = (flags & TS_BOX) ? 1 : 0;
  for (const char* p = text; *p; ++p) {
    // An escape swallows the character after ';' whatever it is, so ";9" draws nothing and leaves
    // the colour alone, and a lone ';' ends the string. StringWidth must skip the same pairs or
    // aligned text would shift.
    if (*p == ';') {
      const char d = p[1];
      if (d == '\0') break;
      if (d == '0')
        style->colour = own;
      else if (d >= '1' && d <= '8')
        style->colour = kEscapeColours[d - '1'];
      ++p;
      continue;
    }
    // The cast keeps codes from 128 up positive; as negative values resolve would drop them.
    sx += DrawGlyph(ctx, sx, sy, static_cast<unsigned char>(*p), style, boxed);
  }
}

// Knows no escapes, numeric mapping or narrow style: ';' is simply glyph 26, and codes from 123 up
// stay in the style's font. It keeps the last column and row free whatever the context's flags,
// and returns the text's length in bytes, not its width.
int DrawStringPlain(DrawContext* ctx, int x, int y, const char* text, const TextStyle* style) {
  if (!text || !style) return 0;
  const int len = static_cast<int>(std::strlen(text));
  if (style->font >= kFonts) return len;
  const FontRecord* f = &FontTable[style->font];
  auto glyphIndex = [&](unsigned char c) { return c == ' ' ? kSpace : int(c) - 33; };
  auto valid = [&](int index) { return index >= 0 && index < f->count; };
  int w = 0;
  for (const char* p = text; *p; ++p) {
    int k = glyphIndex(static_cast<unsigned char>(*p));
    w += k == kSpace ? 4 : valid(k) ? f->width[k] : 0;
  }
  int sx = x;
  if (style->flags & TS_CENTRE_X)
    sx = x - w / 2;
  else if (style->flags & TS_RIGHT_X)
    sx = x - w;
  for (const char* p = text; *p; ++p) {
    int k = glyphIndex(static_cast<unsigned char>(*p));
    if (k == kSpace) {
      sx += 4;
    } else if (valid(k)) {
      blitGlyph(ctx, sx, y, f, k, Columns{f->offset[k], f->width[k]}, style->colour, false, true);
      sx += f->width[k];
    }
  }
  return len;
}

void DrawNumber(DrawContext* ctx, int x, int y, int value, TextStyle* style) {
  // The longest int, "-2147483648", takes 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  DrawString(ctx, x, y, text, style);
}

int StringWidth(const char* text, const TextStyle* style) {
  if (!text || !style) return 0;
  int w = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == ';') {
      if (p[1] == '\0') break;
      ++p;
      continue;
    }
    w += charAdvance(static_cast<unsigned char>(*p), style);
  }
  return w;
}

int FontHeight(const TextStyle* style) {
  return style && style->font < kFonts ? FontTable[style->font].height : 0;
}

// The width must stay below maxWidth, so a text exactly that wide is cut too. DrawString measures
// the shortened copy again, so centring and right alignment follow what is really drawn.
void DrawStringClipped(DrawContext* ctx, int x, int y, int maxWidth, const char* text, TextStyle* style) {
  if (!text || !style) return;
  if (StringWidth(text, style) < maxWidth) {
    DrawString(ctx, x, y, text, style);
    return;
  }
  // The copy is bounded by its buffer: a longer text is cut where the buffer ends.
  constexpr size_t kBuffer = 128;
  char copy[kBuffer];
  size_t n = 0;
  int width = 0;
  for (const char* p = text; *p;) {
    if (*p == ';') {
      // An escape is copied whole or not at all, and costs no width.
      const size_t pair = p[1] ? 2 : 1;
      if (n + pair > kBuffer - 1) break;
      for (size_t k = 0; k < pair; ++k) copy[n++] = *p++;
      continue;
    }
    // Counted before the copy, so the character that reaches the limit is left out: with maxWidth
    // 20 and glyphs 8 wide, the third makes 24 and two remain.
    width += charAdvance(static_cast<unsigned char>(*p), style);
    if (width >= maxWidth || n + 1 > kBuffer - 1) break;
    copy[n++] = *p++;
  }
  copy[n] = '\0';
  DrawString(ctx, x, y, copy, style);
}

// Draws the text level in the middle of a temporary square, then turns the square about (x, y). A
// width of 40 gives a side of 60 with the text from column 10 to 50. The square is cleared to 0,
// which BlitRotated treats as transparent, so text pixels of colour 0 vanish as well.
void DrawStringRotated(DrawContext* ctx, int x, int y, float angle, const char* text, TextStyle* style) {
  if (!text || !style) return;
  const int width = StringWidth(text, style);
  const int side = static_cast<int>(1.5f * width);
  if (side <= 0) return;
  DrawContext square{};
  if (!CtxAlloc(side, side, &square)) return;
  std::memset(square.draw, 0, static_cast<size_t>(side) * side);
  DrawString(&square, static_cast<int>(0.25f * width), static_cast<int>(0.75f * width - FontHeight(style) / 2.0f),
             text, style);
  BlitRotated(ctx, x - side / 2, y - side / 2, square.draw, side, side, angle);
  CtxFree(&square);
}

// Walks the destination and looks up the source pixel for each position, so turning leaves no
// holes. The result is confined to a w x h area at left, top. Source steps of 0.9 enlarge the
// image by about 1.11, and a positive angle turns it anticlockwise with rows running down.
void BlitRotated(DrawContext* ctx, int left, int top, const uint8_t* image, int w, int h, float angle) {
  if (!ctx || !image || w <= 0 || h <= 0) return;
  const double rad = angle * 3.14159265358979323846 / 180.0;
  const float c = static_cast<float>(0.9 * std::cos(rad));
  const float s = static_cast<float>(0.9 * std::sin(rad));
  const float hw = w / 2.0f, hh = h / 2.0f;
  // Chosen so that the centre maps to itself. At angle 0 and w = 60, p0 is 3: column 30 reads
  // source column 30, and column 59 reads 56.
  const float p0 = hw - (hw * c - hh * s);
  const float q0 = hh - (hw * s + hh * c);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const float p = p0 + i * c - j * s;
      const float q = q0 + i * s + j * c;
      // Negative values must go before the casts to size_t below.
      if (p < 0 || q < 0 || p >= w || q >= h) continue;
      const uint8_t v = image[static_cast<size_t>(q) * w + static_cast<size_t>(p)];
      if (v) CtxPutPixel(ctx, left + i, top + j, v);
    }
  }
}

}  // namespace gfx
