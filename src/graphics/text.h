// Text: ten fixed bitmap fonts whose glyph pixels are intensity levels 1..3 added to the text
// colour, strings with inline colour changes (";" and a digit), boxes, frames and alignments.
#pragma once

#include <cstdint>

#include "graphics/context.h"

namespace gfx {

// A font (or an image set in the font layout): glyph k is `width[k]` columns from column
// `offset[k]` of a bitmap of `height` rows of `pitch` bytes, one intensity 0..3 per pixel.
struct FontRecord {
  uint16_t height;
  uint16_t pitch;
  uint16_t count;
  uint16_t mapping;  // 0: glyph = character - 33; 1: numeric font
  uint16_t offset[90];
  uint8_t width[90];
  const uint8_t* bitmap;
};

constexpr int kFonts = 10;
// The unit's fonts, ids 0..9 (program data made at build time).
extern const FontRecord FontTable[kFonts];

struct TextStyle {
  uint8_t font = 0;
  uint8_t colour = 7;
  uint32_t flags = 0;
  int32_t fieldWidth = 0;
  int32_t fieldHeight = 0;
};

// TextStyle flags.
constexpr uint32_t TS_FRAME = 0x0001, TS_BOX = 0x0004, TS_SHADE_BOX = 0x0008, TS_CENTRE_FIELD = 0x0040,
                   TS_VCENTRE_FIELD = 0x0080, TS_CENTRE_X = 0x0100, TS_RIGHT_X = 0x0200,
                   TS_BLACK_OUTLINE = 0x0400, TS_END_CAPS = 0x0800, TS_THIN_FRAME = 0x1000,
                   TS_SPACE_DIGIT = 0x2000, TS_SPACE_NONE = 0x4000, TS_NARROW = 0x8000;

int DrawGlyph(DrawContext* ctx, int x, int y, int character, const TextStyle* style, int boxed);
int DrawChar(DrawContext* ctx, int x, int y, int character, const TextStyle* style);
// Colour escapes change style->colour, and the change stays after the call.
void DrawString(DrawContext* ctx, int x, int y, const char* text, TextStyle* style);
int DrawStringPlain(DrawContext* ctx, int x, int y, const char* text, const TextStyle* style);
void DrawNumber(DrawContext* ctx, int x, int y, int value, TextStyle* style);
int StringWidth(const char* text, const TextStyle* style);
int FontHeight(const TextStyle* style);
void DrawStringClipped(DrawContext* ctx, int x, int y, int maxWidth, const char* text, TextStyle* style);
void DrawStringRotated(DrawContext* ctx, int x, int y, float angle, const char* text, TextStyle* style);
void BlitRotated(DrawContext* ctx, int left, int top, const uint8_t* image, int w, int h, float angle);

}  // namespace gfx
