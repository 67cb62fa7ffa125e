// bezel_art: draws the unit's front panel, the bitmap the window shows around the screen.
//
//   bezel_art [--font FILE] OUTPUT.bmp
//
// The picture is a dark instrument bezel with the 320 x 240 screen opening at (166, 44) left
// black, every key of KeyMapTable drawn as a button inside its zone and labelled with what it
// does, and the two concentric knobs drawn over their zones. The output is a Windows BMP:
// 24 bits per pixel, bottom-up rows padded to 4 bytes. Text is drawn with FreeType from the given
// font (default DejaVu Sans Condensed Bold); without a usable font the program fails.
//
// Everything is drawn with a small anti-aliased rasteriser: shapes are described by signed
// distance functions whose value at a pixel centre gives the pixel's coverage.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/port/key_panel.h"

namespace {

constexpr int kWidth = 672;
constexpr int kHeight = 384;
constexpr int kScreenX = 166, kScreenY = 44, kScreenW = 320, kScreenH = 240;
constexpr const char* kDefaultFont =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

// The knobs: one centre, the small knob inside over the small knob's zones (Left and Right arrows,
// 80/72 after 0xE0) and the large knob's ring round it over the large knob's zones (Up and Down
// arrows, 75/77 after 0xE0).
constexpr float kKnobX = 613.0f, kKnobY = 326.0f;
constexpr float kOuterR = 36.5f, kInnerR = 23.5f;

// ---------------------------------------------------------------------------------------------
// Colours and the canvas

struct Rgb {
  float r, g, b;  // 0..255
};

constexpr Rgb hex(uint32_t v) {
  return {float((v >> 16) & 0xFF), float((v >> 8) & 0xFF), float(v & 0xFF)};
}

Rgb mix(Rgb a, Rgb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Coverage of a pixel whose centre lies at signed distance d from an edge (negative inside).
float cover(float d) { return clamp01(0.5f - d); }

// A soft edge blurred over `blur` pixels on each side (for shadows and glows).
float soft(float d, float blur) {
  float t = clamp01((blur - d) / (2.0f * blur));
  return t * t * (3.0f - 2.0f * t);
}

struct Box {
  float left, top, right, bottom;
  Box grown(float by) const { return {left - by, top - by, right + by, bottom + by}; }
  Box shifted(float dx, float dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  float cx() const { return (left + right) / 2; }
  float cy() const { return (top + bottom) / 2; }
  float w() const { return right - left; }
  float h() const { return bottom - top; }
};

Box boxOf(const rt::KeyZone& z) {
  return {float(z.left), float(z.top), float(z.right), float(z.bottom)};
}

class Canvas {
 public:
  Canvas(int w, int h, Rgb fill) : w_(w), h_(h), px_(size_t(w) * h, fill) {}

  int width() const { return w_; }
  int height() const { return h_; }

  void blend(int x, int y, Rgb c, float a) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
    Rgb& p = px_[size_t(y) * w_ + x];
    p = mix(p, c, a);
  }

  // Paints every pixel of `area` with colour shade(x, y) at opacity alpha * coverage(x, y);
  // both are given the pixel centre.
  template <class Coverage, class Shade>
  void paint(Box area, Coverage coverage, Shade shade, float alpha = 1.0f) {
    int x0 = std::max(0, int(std::floor(area.left)) - 1);
    int y0 = std::max(0, int(std::floor(area.top)) - 1);
    int x1 = std::min(w_, int(std::ceil(area.right)) + 1);
    int y1 = std::min(h_, int(std::ceil(area.bottom)) + 1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        float px = x + 0.5f, py = y + 0.5f;
        float a = coverage(px, py) * alpha;
        if (a > 0) blend(x, y, shade(px, py), a);
      }
  }

  template <class Coverage>
  void paint(Box area, Coverage coverage, Rgb colour, float alpha = 1.0f) {
    paint(
        area, coverage, [colour](float, float) { return colour; }, alpha);
  }

  void fillRect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) px_[size_t(y) * w_ + x] = c;
  }

  // Writes a 24-bit bottom-up BMP. Gradients are dithered by a 4 x 4 ordered pattern of less
  // than half a step, so pure colours (the black screen) stay exact.
  bool writeBmp(const std::string& path) const {
    const uint32_t stride = (uint32_t(w_) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * uint32_t(h_);
    std::vector<uint8_t> out(54 + imageSize, 0);
    auto put16 = [&](size_t at, uint32_t v) {
      out[at] = uint8_t(v);
      out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w_));
    put32(22, uint32_t(h_));
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);  // BI_RGB
    put32(34, imageSize);
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < h_; ++y) {
      uint8_t* row = out.data() + 54 + size_t(h_ - 1 - y) * stride;
      for (int x = 0; x < w_; ++x) {
        const Rgb& p = px_[size_t(y) * w_ + x];
        float d = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
        auto q = [d](float v) {
          return uint8_t(std::clamp(std::floor(v + 0.5f + d), 0.0f, 255.0f));
        };
        row[x * 3 + 0] = q(p.b);
        row[x * 3 + 1] = q(p.g);
        row[x * 3 + 2] = q(p.r);
      }
    }
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(f);
  }

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

// ---------------------------------------------------------------------------------------------
// Shapes as signed distances (negative inside)

float sdRoundRect(float px, float py, const Box& b, float radius) {
  float hx = b.w() / 2, hy = b.h() / 2;
  radius = std::min({radius, hx, hy});
  float qx = std::fabs(px - b.cx()) - (hx - radius);
  float qy = std::fabs(py - b.cy()) - (hy - radius);
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float sdCircle(float px, float py, float cx, float cy, float r) {
  return std::hypot(px - cx, py - cy) - r;
}

float sdSegment(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

struct Pt {
  float x, y;
};

// Coverage of a polygon (non-zero winding), sampled 4 x 4 inside the pixel.
float polygonCover(const std::vector<Pt>& poly, float px, float py) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      float x = px - 0.5f + (sx + 0.5f) / 4, y = py - 0.5f + (sy + 0.5f) / 4;
      int winding = 0;
      for (size_t i = 0; i < poly.size(); ++i) {
        const Pt& a = poly[i];
        const Pt& b = poly[(i + 1) % poly.size()];
        float side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        if (a.y <= y && b.y > y && side > 0) ++winding;
        if (a.y > y && b.y <= y && side < 0) --winding;
      }
      if (winding != 0) ++inside;
    }
  return inside / 16.0f;
}

Box boundsOf(const std::vector<Pt>& poly) {
  Box b{1e9f, 1e9f, -1e9f, -1e9f};
  for (const Pt& p : poly) {
    b.left = std::min(b.left, p.x);
    b.top = std::min(b.top, p.y);
    b.right = std::max(b.right, p.x);
    b.bottom = std::max(b.bottom, p.y);
  }
  return b;
}

void fillPolygon(Canvas& c, const std::vector<Pt>& poly, Rgb colour, float alpha = 1.0f) {
  c.paint(
      boundsOf(poly), [&](float x, float y) { return polygonCover(poly, x, y); }, colour, alpha);
}

void strokeSegment(Canvas& c, Pt a, Pt b, float width, Rgb colour, float alpha = 1.0f) {
  Box area =
      Box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}.grown(
          width);
  c.paint(
      area,
      [&](float x, float y) { return cover(sdSegment(x, y, a.x, a.y, b.x, b.y) - width / 2); },
      colour, alpha);
}

// ---------------------------------------------------------------------------------------------
// Text

// Decodes UTF-8; malformed bytes come out as themselves.
std::vector<char32_t> decodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra && i + extra >= s.size()) extra = 0;  // truncated sequence
    char32_t cp = extra ? (c & (0x3F >> extra)) : c;
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

enum class Align { Left, Centre, Right };

class Font {
 public:
  static std::unique_ptr<Font> open(const std::string& path, std::string& error) {
    std::unique_ptr<Font> font(new Font);
    if (FT_Init_FreeType(&font->lib_)) {
      error = "cannot start FreeType";
      return nullptr;
    }
    if (FT_New_Face(font->lib_, path.c_str(), 0, &font->face_)) {
      error = "cannot load font '" + path + "'";
      return nullptr;
    }
    if (!FT_IS_SCALABLE(font->face_)) {
      error = "font '" + path + "' is not scalable";
      return nullptr;
    }
    return font;
  }

  ~Font() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  struct Glyph {
    int x, y, w, h;  // bitmap position relative to the pen start on the baseline
    std::vector<uint8_t> alpha;
  };
  struct Run {
    std::vector<Glyph> glyphs;
    int inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
    int advance = 0;
    int inkWidth() const { return inkRight - inkLeft; }
    int inkHeight() const { return inkBottom - inkTop; }
  };

  // Renders a line of text at `size` pixels with `tracking` extra pixels between letters.
  Run layout(std::string_view text, int size, int tracking = 0) {
    Run run;
    FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size));
    bool first = true;
    int pen = 0;
    FT_UInt previous = 0;
    for (char32_t cp : decodeUtf8(text)) {
      FT_UInt index = FT_Get_Char_Index(face_, cp);
      if (previous && index && FT_HAS_KERNING(face_)) {
        FT_Vector k;
        if (!FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &k)) pen += int(k.x >> 6);
      }
      previous = index;
      if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) continue;
      FT_GlyphSlot slot = face_->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      Glyph g{pen + slot->bitmap_left, -slot->bitmap_top, int(bm.width), int(bm.rows), {}};
      g.alpha.resize(size_t(g.w) * g.h);
      for (int r = 0; r < g.h; ++r)
        for (int col = 0; col < g.w; ++col)
          g.alpha[size_t(r) * g.w + col] = bm.buffer[r * bm.pitch + col];
      if (g.w > 0 && g.h > 0) {
        if (first) {
          run.inkLeft = g.x, run.inkTop = g.y, run.inkRight = g.x + g.w, run.inkBottom = g.y + g.h;
          first = false;
        } else {
          run.inkLeft = std::min(run.inkLeft, g.x);
          run.inkTop = std::min(run.inkTop, g.y);
          run.inkRight = std::max(run.inkRight, g.x + g.w);
          run.inkBottom = std::max(run.inkBottom, g.y + g.h);
        }
        run.glyphs.push_back(std::move(g));
      }
      pen += int(slot->advance.x >> 6) + tracking;
    }
    run.advance = pen - tracking;
    return run;
  }

  // Draws a run with its ink box placed horizontally by `align` at x and centred on y.
  static void draw(Canvas& c, const Run& run, float x, float y, Rgb colour, Align align,
                   float alpha = 1.0f) {
    float left = align == Align::Left    ? x
                 : align == Align::Right ? x - run.inkWidth()
                                         : x - run.inkWidth() / 2.0f;
    int ox = int(std::lround(left)) - run.inkLeft;
    int oy = int(std::lround(y - run.inkHeight() / 2.0f)) - run.inkTop;
    for (const Glyph& g : run.glyphs)
      for (int r = 0; r < g.h; ++r)
        for (int col = 0; col < g.w; ++col) {
          uint8_t a = g.alpha[size_t(r) * g.w + col];
          if (a) c.blend(ox + g.x + col, oy + g.y + r, colour, alpha * a / 255.0f);
        }
  }

 private:
  Font() = default;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The picture

const Rgb kLabel = hex(0xF2F2EE);
const Rgb kLegend = hex(0xA9ADB4);
const Rgb kBlack = hex(0x000000);

// Engraved-looking text: a dark shadow one pixel below, then the text.
void label(Canvas& c, Font& font, std::string_view text, int size, float x, float y, Rgb colour,
           Align align = Align::Centre, int tracking = 0) {
  Font::Run run = font.layout(text, size, tracking);
  Font::draw(c, run, x, y + 1, kBlack, align, 0.7f);
  Font::draw(c, run, x, y, colour, align);
}

// The largest size (not above `size`) at which every line of `lines` fits `maxWidth`.
int fittingSize(Font& font, const std::vector<std::string>& lines, int size, int maxWidth) {
  for (; size > 6; --size) {
    bool fits = true;
    for (const auto& l : lines) fits = fits && font.layout(l, size).inkWidth() <= maxWidth;
    if (fits) break;
  }
  return size;
}

void drawBody(Canvas& c) {
  const Box all{0, 0, float(c.width()), float(c.height())};
  // Outer rim: lit from above, a bevel of a few pixels around the whole front.
  Box rim = all.grown(-1);
  c.paint(
      rim, [&](float x, float y) { return cover(sdRoundRect(x, y, rim, 16)); },
      [&](float, float y) { return mix(hex(0x5C6067), hex(0x121315), y / all.bottom); });
  Box face = all.grown(-4);
  c.paint(
      face, [&](float x, float y) { return cover(sdRoundRect(x, y, face, 13)); },
      [&](float x, float y) {
        Rgb v = mix(hex(0x2E3035), hex(0x1B1C1F), (y - face.top) / face.h());
        // a faint horizontal sheen towards the middle
        float sheen = 1.0f - std::fabs(x / all.right - 0.45f) * 1.2f;
        return mix(v, hex(0x34373C), 0.25f * clamp01(sheen));
      });
  // Thin inner highlight on the top edge of the face.
  c.paint(
      face,
      [&](float x, float y) {
        float d = sdRoundRect(x, y, face, 13);
        return cover(std::fabs(d + 0.75f) - 0.6f) * clamp01(1.0f - (y - face.top) / 60.0f);
      },
      hex(0x8A8F97), 0.6f);
}

void drawScrew(Canvas& c, float cx, float cy) {
  const float r = 5.5f;
  Box area{cx - r - 3, cy - r - 3, cx + r + 3, cy + r + 3};
  c.paint(
      area, [&](float x, float y) { return soft(sdCircle(x, y, cx, cy + 1, r), 1.5f); }, kBlack,
      0.6f);
  c.paint(
      area, [&](float x, float y) { return cover(sdCircle(x, y, cx, cy, r)); },
      [&](float x, float y) {
        return mix(hex(0x6E727A), hex(0x2A2C30), ((x - cx) + (y - cy)) / (4 * r) + 0.5f);
      });
  // cross-recessed head
  strokeSegment(c, {cx - 3, cy - 3}, {cx + 3, cy + 3}, 1.4f, hex(0x141517));
  strokeSegment(c, {cx - 3, cy + 3}, {cx + 3, cy - 3}, 1.4f, hex(0x141517));
}

void drawScreenOpening(Canvas& c) {
  const Box screen{float(kScreenX), float(kScreenY), float(kScreenX + kScreenW),
                   float(kScreenY + kScreenH)};
  const Box well = screen.grown(8);
  // The well is sunk into the face: dark at the top lip, a lit lower lip.
  c.paint(
      well.grown(2),
      [&](float x, float y) { return cover(sdRoundRect(x, y, well.grown(1.5f), 9)); },
      [&](float, float y) { return mix(hex(0x0C0D0E), hex(0x5B5F66), (y - well.top) / well.h()); });
  c.paint(
      well, [&](float x, float y) { return cover(sdRoundRect(x, y, well, 8)); },
      [&](float, float y) { return mix(hex(0x050506), hex(0x151619), (y - well.top) / well.h()); });
  c.fillRect(kScreenX, kScreenY, kScreenX + kScreenW, kScreenY + kScreenH, kBlack);
}

// A push button filling `zone` (window pixels), face lit from above.
void drawButton(Canvas& c, const Box& zone, float radius = 5.0f) {
  c.paint(
      zone.shifted(0, 2).grown(3),
      [&](float x, float y) {
        return soft(sdRoundRect(x, y, zone.shifted(0, 1.5f), radius), 2.0f);
      },
      kBlack, 0.7f);
  c.paint(
      zone, [&](float x, float y) { return cover(sdRoundRect(x, y, zone, radius)); },
      hex(0x0B0C0D));
  Box bevel = zone.grown(-1);
  c.paint(
      bevel, [&](float x, float y) { return cover(sdRoundRect(x, y, bevel, radius - 1)); },
      [&](float, float y) {
        return mix(hex(0x8B9099), hex(0x2A2C30), (y - bevel.top) / bevel.h());
      });
  Box top = zone.grown(-2);
  c.paint(
      top, [&](float x, float y) { return cover(sdRoundRect(x, y, top, radius - 1.5f)); },
      [&](float, float y) { return mix(hex(0x595D65), hex(0x3B3E44), (y - top.top) / top.h()); });
}

void drawTextKey(Canvas& c, Font& font, const Box& zone, std::string_view text) {
  std::vector<std::string> lines{std::string(text)};
  const int maxWidth = int(zone.w()) - 8;
  int size = fittingSize(font, lines, 12, maxWidth);
  // Too small on one line, and the zone is tall enough for two: break at the spaces.
  if (size < 10 && text.find(' ') != std::string_view::npos && zone.h() >= 36) {
    lines.clear();
    size_t start = 0;
    for (size_t sp; (sp = text.find(' ', start)) != std::string_view::npos; start = sp + 1)
      lines.emplace_back(text.substr(start, sp - start));
    lines.emplace_back(text.substr(start));
    size = fittingSize(font, lines, 12, maxWidth);
  }
  const float lineStep = size * 1.25f;
  float y = zone.cy() - 0.5f - lineStep * (lines.size() - 1) / 2.0f;
  for (const auto& l : lines) {
    label(c, font, l, size, zone.cx(), y, kLabel);
    y += lineStep;
  }
}

// Direct-to: a bold D with an arrow running through it.
void drawDirectToKey(Canvas& c, Font& font, const Box& zone) {
  const float cx = zone.cx(), cy = zone.cy() - 0.5f;
  Font::Run d = font.layout("D", 13);
  const float half = d.inkWidth() / 2.0f;
  for (int pass = 0; pass < 2; ++pass) {
    Rgb colour = pass ? kLabel : kBlack;
    float a = pass ? 1.0f : 0.7f, dy = pass ? 0.0f : 1.0f;
    strokeSegment(c, {cx - 14, cy + dy}, {cx - half - 2.5f, cy + dy}, 1.8f, colour, a);
    strokeSegment(c, {cx + half + 2.5f, cy + dy}, {cx + 10, cy + dy}, 1.8f, colour, a);
    fillPolygon(c, {{cx + 9, cy - 4 + dy}, {cx + 15, cy + dy}, {cx + 9, cy + 4 + dy}}, colour, a);
    Font::draw(c, d, cx, cy + dy, colour, Align::Centre, a);
  }
}

// A small triangle mark pointing at the screen (soft keys up, line keys left).
void drawPointerKey(Canvas& c, const Box& zone, bool up) {
  const float cx = zone.cx(), cy = zone.cy() - 0.5f, s = 4.0f;
  std::vector<Pt> tri =
      up ? std::vector<Pt>{{cx - s, cy + s * 0.6f}, {cx + s, cy + s * 0.6f}, {cx, cy - s * 0.7f}}
         : std::vector<Pt>{{cx + s * 0.6f, cy - s}, {cx + s * 0.6f, cy + s}, {cx - s * 0.7f, cy}};
  std::vector<Pt> shadow = tri;
  for (Pt& p : shadow) p.y += 1;
  fillPolygon(c, shadow, kBlack, 0.6f);
  fillPolygon(c, tri, kLegend);
}

// Knurled rim: radial ridges between r0 and r1.
void knurl(Canvas& c, float r0, float r1, int count, float alpha) {
  for (int i = 0; i < count; ++i) {
    float a = float(i) * 6.2831853f / count;
    float ca = std::cos(a), sa = std::sin(a);
    Pt p0{kKnobX + ca * r0, kKnobY + sa * r0}, p1{kKnobX + ca * r1, kKnobY + sa * r1};
    // ridges catch the light on the upper side
    float lit = 0.5f - 0.5f * sa;
    strokeSegment(c, p0, p1, 1.0f, mix(hex(0x0E0F11), hex(0x7E838B), lit * 0.6f), alpha);
  }
}

void drawKnobs(Canvas& c) {
  const float x0 = kKnobX, y0 = kKnobY;
  Box outer{x0 - kOuterR, y0 - kOuterR, x0 + kOuterR, y0 + kOuterR};
  // shadow of the whole knob on the face
  c.paint(
      outer.grown(6),
      [&](float x, float y) { return soft(sdCircle(x, y, x0, y0 + 2.5f, kOuterR), 3.5f); }, kBlack,
      0.75f);
  // outer ring
  c.paint(
      outer, [&](float x, float y) { return cover(sdCircle(x, y, x0, y0, kOuterR)); },
      [&](float x, float y) {
        float t = ((x - x0) * 0.35f + (y - y0)) / (2 * kOuterR) + 0.5f;
        return mix(hex(0x5E626A), hex(0x191A1D), t);
      });
  knurl(c, kOuterR - 4.5f, kOuterR - 0.8f, 60, 0.8f);
  // flat top of the ring
  const float ringTop = kOuterR - 5.0f;
  c.paint(
      outer, [&](float x, float y) { return cover(sdCircle(x, y, x0, y0, ringTop)); },
      [&](float x, float y) {
        float t = ((x - x0) * 0.3f + (y - y0)) / (2 * ringTop) + 0.5f;
        return mix(hex(0x474A50), hex(0x26282C), t);
      });
  // groove between the ring and the inner knob, and the inner knob's shadow
  c.paint(
      outer, [&](float x, float y) { return cover(sdCircle(x, y, x0, y0, kInnerR + 1.5f)); },
      hex(0x0A0B0C));
  Box inner{x0 - kInnerR, y0 - kInnerR, x0 + kInnerR, y0 + kInnerR};
  c.paint(
      inner, [&](float x, float y) { return cover(sdCircle(x, y, x0, y0, kInnerR)); },
      [&](float x, float y) {
        float t = ((x - x0) * 0.35f + (y - y0)) / (2 * kInnerR) + 0.5f;
        return mix(hex(0x70747C), hex(0x222427), t);
      });
  knurl(c, kInnerR - 3.5f, kInnerR - 0.6f, 40, 0.8f);
  const float cap = kInnerR - 4.0f;
  c.paint(
      inner, [&](float x, float y) { return cover(sdCircle(x, y, x0, y0, cap)); },
      [&](float x, float y) {
        float t = ((x - x0) * 0.3f + (y - y0)) / (2 * cap) + 0.5f;
        return mix(hex(0x555960), hex(0x34373C), t);
      });
  // a soft rim light on the cap's upper edge
  c.paint(
      inner,
      [&](float x, float y) {
        return cover(std::fabs(sdCircle(x, y, x0, y0, cap - 0.7f)) - 0.5f) *
               clamp01((y0 - y) / cap);
      },
      hex(0x9DA2AA), 0.6f);
}

// Marks on the knobs for what each zone sends, plus a legend under the knob.
void drawKnobMarks(Canvas& c, Font& font) {
  // Outer ring, the large knob: the left half turns it counter-clockwise, the right half clockwise.
  label(c, font, "\u2212", 10, 594, 298.5f, kLabel);
  label(c, font, "+", 10, 632, 298.5f, kLabel);
  // Inner knob, the small knob, above the push bar: likewise.
  label(c, font, "\u2212", 10, 603, 311.5f, kLabel);
  label(c, font, "+", 10, 627, 311.5f, kLabel);
  // Which ring is which knob, beside the knob.
  label(c, font, "OUTER: LARGE", 8, 569, 333, kLegend, Align::Right);
  label(c, font, "INNER: SMALL", 8, 569, 345, kLegend, Align::Right);
}

void drawCursorBar(Canvas& c, Font& font, const Box& zone) {
  c.paint(
      zone.grown(2),
      [&](float x, float y) { return soft(sdRoundRect(x, y, zone.shifted(0, 1), 6), 1.2f); },
      kBlack, 0.6f);
  c.paint(
      zone, [&](float x, float y) { return cover(sdRoundRect(x, y, zone, 6)); },
      [&](float, float y) { return mix(hex(0x6A6E76), hex(0x303236), (y - zone.top) / zone.h()); });
  Box top = zone.grown(-1);
  c.paint(
      top, [&](float x, float y) { return cover(sdRoundRect(x, y, top, 5)); },
      [&](float, float y) { return mix(hex(0x4E5258), hex(0x3A3D42), (y - top.top) / top.h()); });
  label(c, font, "CRSR", 9, zone.cx(), zone.cy() - 0.5f, kLabel, Align::Centre, 1);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void drawPanel(Canvas& c, Font& font) {
  drawBody(c);
  drawScreenOpening(c);
  for (auto [x, y] : {std::pair{16.0f, 16.0f}, {656.0f, 16.0f}, {16.0f, 368.0f}, {656.0f, 368.0f}})
    drawScrew(c, x, y);
  label(c, font, "PELMOR", 13, 90, 25, kLegend, Align::Left, 2);

  drawKnobs(c);
  for (int i = 0; i < rt::kKeyMapRows; ++i) {
    const rt::KeyMapRow& row = rt::KeyMapTable[i];
    bool drawnBefore = false;  // a second host key on the same zone
    for (int j = 0; j < i; ++j) {
      const rt::KeyZone& z = rt::KeyMapTable[j].zone;
      drawnBefore = drawnBefore || (z.left == row.zone.left && z.top == row.zone.top &&
                                    z.right == row.zone.right && z.bottom == row.zone.bottom);
    }
    if (drawnBefore || row.kind != rt::kKindPush) continue;
    const Box zone = boxOf(row.zone);
    if (row.label == "CRSR") {
      drawCursorBar(c, font, zone);
      continue;
    }
    drawButton(c, zone);
    if (startsWith(row.label, "Soft key"))
      drawPointerKey(c, zone, true);
    else if (startsWith(row.label, "Line key"))
      drawPointerKey(c, zone, false);
    else if (row.label == "-D->")
      drawDirectToKey(c, font, zone);
    else
      drawTextKey(c, font, zone, row.label);
  }
  drawKnobMarks(c, font);
}

int usage() {
  std::fprintf(stderr, "usage: bezel_art [--font FILE] OUTPUT.bmp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fontPath = kDefaultFont;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--font") {
      if (++i >= argc) return usage();
      fontPath = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else if (output.empty()) {
      output = arg;
    } else {
      return usage();
    }
  }
  if (output.empty()) return usage();

  std::string error;
  std::unique_ptr<Font> font = Font::open(fontPath, error);
  if (!font) {
    std::fprintf(stderr, "bezel_art: %s (give a TrueType font with --font FILE)\n", error.c_str());
    return 1;
  }
  Canvas canvas(kWidth, kHeight, hex(0x0A0A0B));
  drawPanel(canvas, *font);
  if (!canvas.writeBmp(output)) {
    std::fprintf(stderr, "bezel_art: cannot write '%s'\n", output.c_str());
    return 1;
  }
  return 0;
}
