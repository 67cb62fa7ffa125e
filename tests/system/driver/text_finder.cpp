#include "driver/text_finder.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "graphics/context.h"
#include "graphics/text.h"

namespace sim {
namespace {

constexpr int kW = rt::kScreenWidth;
constexpr int kH = rt::kScreenHeight;

// The fonts that show text: the symbol font 6 draws unit and mode marks for its characters.
constexpr int kTextFonts[] = {8, 2, 5, 1, 3, 4, 0};

struct Ink {
  int dx, dy;
  uint8_t p;  // intensity 1..3
  uint16_t g; // the glyph of the text it belongs to
};
struct Spot {
  int dx, dy;
  uint16_t g;
};

// A text as drawn at intensity (colour 3, so that a pixel's value is its intensity), relative to
// the top-left corner of its cell.
struct Template {
  int font = 0;
  bool narrow = false;
  int width = 0;                               // the cell: width x font height
  int left = 0, top = 0, right = 0, bottom = 0;  // bounding box of the ink, inclusive
  std::vector<Ink> ink;                        // ink[0], the anchor, has intensity 3
  std::vector<Spot> blank;                     // the empty pixels inside the bounding box
  std::vector<int> glyphAnchor;                // per glyph: an ink of full intensity, or -1
  std::string shows;                           // what a one-glyph template reads as
  std::string alike;                           // other characters of its font drawn the same
};

// Draws the text glyph by glyph (';' is a character here, not a colour escape); nothing when the
// font cannot draw one of its characters or the text has no ink of full intensity.
std::optional<Template> makeTemplate(std::string_view text, int font, uint32_t flags) {
  if (text.empty()) return std::nullopt;
  gfx::TextStyle style;
  style.font = static_cast<uint8_t>(font);
  style.colour = 3;
  style.flags = flags;
  const int height = gfx::FontHeight(&style);
  const int room = static_cast<int>(text.size()) * 48 + 4;
  gfx::DrawContext ctx{};
  if (!gfx::CtxAlloc(room, height, &ctx)) return std::nullopt;
  int x = 0;
  bool drawable = true;
  std::vector<int> cells;  // where each glyph's cell begins
  for (char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    cells.push_back(x);
    const int advance = gfx::DrawGlyph(&ctx, x, 0, c, &style, 0);
    if (advance == 0 && c != ' ') drawable = false;
    x += advance;
  }
  // The glyph a pixel belongs to: the one whose cell holds its column.
  auto glyphAt = [&](int col) {
    const auto after = std::upper_bound(cells.begin(), cells.end(), col);
    return static_cast<uint16_t>(after == cells.begin() ? 0 : after - cells.begin() - 1);
  };
  Template t;
  t.font = font;
  t.narrow = flags & gfx::TS_NARROW;
  t.width = x;
  t.left = room;
  t.top = height;
  t.right = t.bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < room; ++i)
      if (uint8_t p = ctx.draw[y * room + i]) {
        t.ink.push_back({i, y, p, glyphAt(i)});
        t.left = std::min(t.left, i);
        t.right = std::max(t.right, i);
        t.top = std::min(t.top, y);
        t.bottom = std::max(t.bottom, y);
      }
  for (int y = t.top; y <= t.bottom; ++y)
    for (int i = t.left; i <= t.right; ++i)
      if (!ctx.draw[y * room + i]) t.blank.push_back({i, y, glyphAt(i)});
  gfx::CtxFree(&ctx);
  auto anchor = std::find_if(t.ink.begin(), t.ink.end(), [](const Ink& k) { return k.p == 3; });
  if (!drawable || anchor == t.ink.end()) return std::nullopt;
  std::iter_swap(t.ink.begin(), anchor);
  // The other pixels in a spread-out order, so that a wrong place fails after a few reads: a
  // stride prime to the count visits every pixel once.
  if (const size_t step = t.ink.size() - 1; step > 1) {
    const size_t stride = step % 7919 == 0 ? 1 : 7919;
    std::vector<Ink> spread{t.ink[0]};
    for (size_t k = 0; k < step; ++k) spread.push_back(t.ink[1 + (k * stride) % step]);
    t.ink = std::move(spread);
  }
  t.glyphAnchor.assign(cells.size(), -1);
  for (size_t k = 0; k < t.ink.size(); ++k)
    if (t.ink[k].p == 3 && t.glyphAnchor[t.ink[k].g] < 0) t.glyphAnchor[t.ink[k].g] = static_cast<int>(k);
  return t;
}

uint8_t expected(uint8_t colour, uint8_t p, bool boxed) {
  return boxed ? static_cast<uint8_t>(colour + 1 - p) : static_cast<uint8_t>(colour - 3 + p);
}

// Whether column col is the side of a frame round a text whose cell spans columns x .. x + width - 1
// and whose ink spans rows top .. bottom: a line of the full colour from above the ink to below it,
// ending at the frame's top and bottom edges, which run across the whole cell. A letter that
// carries on a word is no such line (it has no edges over the text), nor is a stroke beside it.
bool frameSide(const rt::Frame& f, int col, int x, int width, int top, int bottom, uint8_t full) {
  auto at = [&](int cx, int cy) { return cx >= 0 && cx < kW && cy >= 0 && cy < kH && f[cy * kW + cx] == full; };
  int up = top - 1, down = bottom + 1;
  if (!at(col, up) || !at(col, down)) return false;
  for (int y = up; y <= down; ++y)
    if (!at(col, y)) return false;
  while (at(col, up - 1)) --up;
  while (at(col, down + 1)) ++down;
  for (int cx = x; cx < x + width; ++cx)
    if (!at(cx, up) || !at(cx, down)) return false;
  return true;
}

// Per glyph of a template: drawn plain (false) or inverse in a box (true).
using Modes = std::vector<bool>;

// How each glyph of the template at (ox, oy) is drawn in the text colour: plain, or inverse in a
// box of that colour (a cursor over some of the letters). Nothing when a glyph's full ink is
// neither. A glyph without full ink (a blank) is drawn as the one before it (or after it). Fills
// `modes`, which the caller keeps from one place to the next: the search tries every place.
bool glyphModes(const rt::Frame& f, const Template& t, int ox, int oy, uint8_t colour, Modes& modes) {
  // Most places fail at once: look before writing anything.
  for (const int anchor : t.glyphAnchor) {
    if (anchor < 0) continue;
    const Ink& k = t.ink[static_cast<size_t>(anchor)];
    const uint8_t v = f[(oy + k.dy) * kW + ox + k.dx];
    if (v != expected(colour, 3, true) && v != expected(colour, 3, false)) return false;
  }
  modes.assign(t.glyphAnchor.size(), false);
  int known = -1;
  for (size_t g = 0; g < modes.size(); ++g) {
    if (t.glyphAnchor[g] < 0) continue;
    const Ink& k = t.ink[static_cast<size_t>(t.glyphAnchor[g])];
    const uint8_t v = f[(oy + k.dy) * kW + ox + k.dx];
    if (v == expected(colour, 3, true)) modes[g] = true;
    else if (v != expected(colour, 3, false)) return false;
    if (known < 0)
      for (size_t before = 0; before < g; ++before) modes[before] = modes[g];
    else
      for (size_t between = static_cast<size_t>(known) + 1; between < g; ++between) modes[between] = modes[known];
    known = static_cast<int>(g);
  }
  if (known < 0) return false;
  for (size_t after = static_cast<size_t>(known) + 1; after < modes.size(); ++after) modes[after] = modes[known];
  return true;
}

// Whether the template is drawn with its cell at (ox, oy) in the colour, each glyph as `modes`
// says; `edges`: the columns next to the cell must not carry on its strokes.
bool matches(const rt::Frame& f, const Template& t, int ox, int oy, uint8_t colour, const Modes& modes, bool edges) {
  for (const Ink& k : t.ink)
    if (f[(oy + k.dy) * kW + ox + k.dx] != expected(colour, k.p, modes[k.g])) return false;
  size_t stray = 0;
  const size_t allowed = t.blank.size() / 25;
  for (const Spot& s : t.blank)
    if (f[(oy + s.dy) * kW + ox + s.dx] == expected(colour, 3, modes[s.g]) && ++stray > allowed) return false;
  if (edges) {
    // The text's sides as its first and last glyphs are drawn.
    const uint8_t fullLeft = expected(colour, 3, modes.front()), fullRight = expected(colour, 3, modes.back());
    // Each side of the cell: free, a frame's side, or a stroke that carries the text on.
    auto stroke = [&](int col, uint8_t full) {
      if (col < 0 || col >= kW) return false;
      for (int y = oy + t.top; y <= oy + t.bottom; ++y)
        if (f[y * kW + col] == full) return true;
      return false;
    };
    auto frame = [&](int col, uint8_t full) { return frameSide(f, col, ox, t.width, oy + t.top, oy + t.bottom, full); };
    const int left = ox - 1, right = ox + t.width;
    const bool leftFrame = stroke(left, fullLeft) && frame(left, fullLeft);
    const bool rightFrame = stroke(right, fullRight) && frame(right, fullRight);
    if ((stroke(left, fullLeft) && !leftFrame) || (stroke(right, fullRight) && !rightFrame)) return false;
    // A text a frame bounds is all the frame holds: from its other side to the frame's other side
    // there is nothing of its colour (a part of a framed label meets the rest of the label).
    auto clearToFrame = [&](int col, int step, uint8_t full) {
      for (; col >= 0 && col < kW; col += step)
        if (stroke(col, full)) return frame(col, full);
      return false;
    };
    if (leftFrame && !rightFrame && !clearToFrame(right, 1, fullLeft)) return false;
    if (rightFrame && !leftFrame && !clearToFrame(left, -1, fullRight)) return false;
  }
  return true;
}

// The text colour an anchor pixel (intensity 3) stands for, plain or boxed; 0 when none.
uint8_t plainColour(uint8_t v) { return (v % 4 == 3 && v != 3) ? v : 0; }
uint8_t boxedColour(uint8_t v) { return (v % 4 == 1 && v != 1) ? static_cast<uint8_t>(v + 2) : 0; }

// The pixels that can be a template's anchor (full intensity of a text colour, plain or boxed),
// in screen order: one pass over the frame for every template looked for in it.
std::vector<int> anchorCandidates(const rt::Frame& f) {
  std::vector<int> out;
  for (int i = 0; i < kW * kH; ++i)
    if (plainColour(f[i]) || boxedColour(f[i])) out.push_back(i);
  return out;
}

// The first place, from the top and then from the left, where the template is drawn in one way
// (plain or inverse); else the first where a cursor makes some of its glyphs inverse.
std::optional<TextHit> search(const rt::Frame& f, const std::vector<int>& candidates, const Template& t) {
  const Ink& a = t.ink[0];
  std::optional<TextHit> mixed;
  Modes modes;
  for (int i : candidates) {
    const int ox = i % kW - a.dx, oy = i / kW - a.dy;
    if (ox + t.left < 0 || oy + t.top < 0 || ox + t.right >= kW || oy + t.bottom >= kH) continue;
    const uint8_t v = f[i];
    const uint8_t c = plainColour(v) ? plainColour(v) : boxedColour(v);
    if (!glyphModes(f, t, ox, oy, c, modes) || !matches(f, t, ox, oy, c, modes, true)) continue;
    const size_t boxed = static_cast<size_t>(std::count(modes.begin(), modes.end(), true));
    if (boxed == 0 || boxed == modes.size()) return TextHit{ox, oy, t.width, t.font, c, boxed != 0, t.narrow, false};
    if (!mixed) mixed = TextHit{ox, oy, t.width, t.font, c, false, t.narrow, true};
  }
  return mixed;
}

bool sameInk(const Template& a, const Template& b) {
  if (a.width != b.width || a.ink.size() != b.ink.size()) return false;
  auto key = [](const Template& t) {
    std::vector<std::tuple<int, int, int>> v;
    for (const Ink& k : t.ink) v.emplace_back(k.dy, k.dx, k.p);
    std::sort(v.begin(), v.end());
    return v;
  };
  return key(a) == key(b);
}

// What a glyph of a font reads as.
std::string reading(int font, int c) {
  if (c == '@' || c == '&') return "\xC2\xB0";  // the degree sign
  if (c == '^' && font != 3 && font != 4) return "&";
  return std::string(1, static_cast<char>(c));
}

struct GlyphTemplates {
  std::vector<Template> all;  // every glyph of the text fonts, biggest ink first
};

const GlyphTemplates& glyphTemplates() {
  static const GlyphTemplates g = [] {
    GlyphTemplates out;
    for (int font : kTextFonts) {
      const bool numeric = gfx::FontTable[font].mapping == 1;
      const std::string chars = numeric ? std::string("-./0123456789:@T") : std::string();
      std::vector<int> codes;
      if (numeric)
        for (char c : chars) codes.push_back(c);
      else
        for (int c = '!'; c <= 'z'; ++c)
          if (c != '&') codes.push_back(c);  // '&' draws the degree sign, as '@' does
      for (int c : codes) {
        char s[2] = {static_cast<char>(c), 0};
        if (auto t = makeTemplate(s, font, 0)) {
          t->shows = reading(font, c);
          out.all.push_back(std::move(*t));
        }
      }
    }
    // Characters a font draws alike (the same ink and width): either reads the glyph.
    for (Template& t : out.all)
      for (const Template& o : out.all)
        if (&o != &t && o.font == t.font && sameInk(o, t)) t.alike += o.shows;
    std::stable_sort(out.all.begin(), out.all.end(),
                     [](const Template& a, const Template& b) { return a.ink.size() > b.ink.size(); });
    return out;
  }();
  return g;
}

struct GlyphHit {
  const Template* t;
  int x, y;
  uint8_t colour;
  bool boxed;
  int x0() const { return x + t->left; }
  int x1() const { return x + t->right; }
  int y0() const { return y + t->top; }
  int y1() const { return y + t->bottom; }
};

int overlap(const GlyphHit& a, const GlyphHit& b) {
  int w = std::min(a.x1(), b.x1()) - std::max(a.x0(), b.x0()) + 1;
  int h = std::min(a.y1(), b.y1()) - std::max(a.y0(), b.y0()) + 1;
  return w > 0 && h > 0 ? w * h : 0;
}

// A glyph found alone has no stroke of its full colour in the rows just above and below its
// ink: a solid area of a text colour (a box, a bar) holds the shapes of '-', 'I' or '.' too.
bool standsFree(const rt::Frame& f, const Template& t, int ox, int oy, uint8_t colour, bool boxed) {
  const uint8_t full = expected(colour, 3, boxed);
  for (int y : {oy + t.top - 1, oy + t.bottom + 1}) {
    if (y < 0 || y >= kH) continue;
    for (int x = ox + t.left; x <= ox + t.right; ++x)
      if (f[y * kW + x] == full) return false;
  }
  return true;
}

// The templates of a text in every font and style it can be drawn in, each ink once. A test looks
// for the same few texts again and again (a wait reads the screen every tenth of a second), so they
// are kept.
const std::vector<Template>& templatesOf(std::string_view text) {
  thread_local std::map<std::string, std::vector<Template>, std::less<>> kept;
  if (auto it = kept.find(text); it != kept.end()) return it->second;
  if (kept.size() >= 512) kept.clear();
  const bool blanks = text.find(' ') != std::string_view::npos;
  std::vector<Template> templates;
  for (int font : kTextFonts) {
    std::vector<uint32_t> variants = {0};
    if (blanks) variants.insert(variants.end(), {gfx::TS_SPACE_DIGIT, gfx::TS_SPACE_NONE});
    // The narrow style is the read-out style of the monospaced font.
    if (font == 5) {
      size_t n = variants.size();
      for (size_t i = 0; i < n; ++i) variants.push_back(variants[i] | gfx::TS_NARROW);
    }
    for (uint32_t flags : variants) {
      auto t = makeTemplate(text, font, flags);
      if (!t) continue;
      if (std::none_of(templates.begin(), templates.end(), [&](const Template& o) { return sameInk(o, *t); }))
        templates.push_back(std::move(*t));
    }
  }
  return kept.emplace(std::string(text), std::move(templates)).first->second;
}

// A text as read glyph by glyph, with 'I' or 'l' chosen by its word where the font draws the two
// alike (`alike` holds 'l' at those characters): "Hold", "Flash All", "Nav Valid", "ILS", "Info".
// findText takes either letter there, so the text reads as it is meant and still matches.
std::string readAlike(std::string text, const std::string& alike) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && (letter(text[end]) || (text[end] >= '0' && text[end] <= '9'))) ++end;
    if (end == start) {
      ++start;
      continue;
    }
    int lower = 0, upper = 0;  // the letters of the word that are not in doubt
    for (size_t i = start; i < end; ++i) {
      if (alike[i] == 'l' || !letter(text[i])) continue;
      (text[i] >= 'a' ? lower : upper)++;
    }
    for (size_t i = start; i < end; ++i) {
      if (alike[i] != 'l') continue;
      bool small;
      if (lower > 0) small = i != start;  // "Hold", "Valid"; but "Info", "In"
      else if (upper == 1 && letter(text[start]) && alike[start] != 'l' && end - start >= 3)
        small = true;  // "All", "Ill": a capital and small letters in doubt
      else small = false;  // "ILS", "VOR I", "I"
      text[i] = small ? 'l' : 'I';
    }
    start = end;
  }
  return text;
}

}  // namespace

std::optional<TextHit> findText(const rt::Frame& frame, std::string_view text) {
  // The degree sign, as the listing writes it, is the glyph of '@' (or of '&') in the fonts.
  if (const size_t deg = text.find("\xC2\xB0"); deg != std::string_view::npos) {
    for (char glyph : {'@', '&'}) {
      std::string drawn(text);
      for (size_t at = drawn.find("\xC2\xB0"); at != std::string::npos; at = drawn.find("\xC2\xB0", at))
        drawn.replace(at, 2, 1, glyph);
      if (auto hit = findText(frame, drawn)) return hit;
    }
    return std::nullopt;
  }
  const std::vector<Template>& templates = templatesOf(text);
  if (templates.empty()) return std::nullopt;
  const std::vector<int> candidates = anchorCandidates(frame);
  std::optional<TextHit> best;
  for (const Template& t : templates) {
    auto hit = search(frame, candidates, t);
    if (hit && (!best || std::tie(hit->y, hit->x) < std::tie(best->y, best->x))) best = hit;
  }
  return best;
}

std::vector<std::string> textsOnScreen(const rt::Frame& frame) {
  const GlyphTemplates& g = glyphTemplates();
  // Every glyph found, biggest first; a glyph inside one already taken is a part of it.
  std::vector<GlyphHit> taken;
  std::vector<int> candidates;
  for (int i = 0; i < kW * kH; ++i)
    if (plainColour(frame[i]) || boxedColour(frame[i])) candidates.push_back(i);
  const Modes plainGlyph{false}, boxedGlyph{true};  // a glyph's template has one glyph
  for (const Template& t : g.all) {
    const Ink& a = t.ink[0];
    for (int i : candidates) {
      const int ox = i % kW - a.dx, oy = i / kW - a.dy;
      if (ox + t.left < 0 || oy + t.top < 0 || ox + t.right >= kW || oy + t.bottom >= kH) continue;
      const uint8_t v = frame[i];
      uint8_t colour = plainColour(v);
      bool boxed = false;
      if (!colour) {
        colour = boxedColour(v);
        boxed = true;
      }
      if (!matches(frame, t, ox, oy, colour, boxed ? boxedGlyph : plainGlyph, false) || !standsFree(frame, t, ox, oy, colour, boxed)) continue;
      GlyphHit h{&t, ox, oy, colour, boxed};
      if (std::none_of(taken.begin(), taken.end(), [&](const GlyphHit& o) { return overlap(h, o) > 0; }))
        taken.push_back(h);
    }
  }

  // Glyphs of one font, row and colour that follow each other make a text, plain or inverse (a
  // cursor on some of its letters), as findText reads it; a gap up to a blank's width is a blank.
  std::map<std::tuple<int, int, int>, std::vector<GlyphHit>> rows;
  for (const GlyphHit& h : taken) rows[{h.y, h.t->font, h.colour}].push_back(h);
  struct Found {
    int y, x;
    std::string text;
    std::string alike;  // per character of text: 'l' where the font draws 'I' and 'l' alike
  };
  std::vector<Found> found;
  for (auto& [key, hits] : rows) {
    std::sort(hits.begin(), hits.end(), [](const GlyphHit& a, const GlyphHit& b) { return a.x < b.x; });
    const gfx::FontRecord& f = gfx::FontTable[hits.front().t->font];
    const int zero = f.width[f.mapping == 1 ? 3 : '0' - 33];
    const int blank = std::max(4, zero) + 1;
    Found cur{hits.front().y, hits.front().x, "", ""};
    int end = hits.front().x;
    for (const GlyphHit& h : hits) {
      const int gap = h.x - end;
      if (!cur.text.empty() && (gap < -1 || gap > blank)) {
        found.push_back(cur);
        cur = Found{h.y, h.x, "", ""};
      } else if (!cur.text.empty() && gap > 1) {
        cur.text += ' ';
        cur.alike += ' ';
      }
      cur.text += h.t->shows;
      const bool il = (h.t->shows == "I" || h.t->shows == "l") &&
                      h.t->alike.find(h.t->shows == "I" ? 'l' : 'I') != std::string::npos;
      cur.alike.append(h.t->shows.size(), il ? 'l' : ' ');
      end = h.x + h.t->width;
    }
    found.push_back(cur);
  }
  for (Found& t : found) t.text = readAlike(t.text, t.alike);
  // Lone marks, and strokes that read as I or l only, are more often parts of drawings (ticks,
  // lines, symbols) than text.
  found.erase(std::remove_if(found.begin(), found.end(),
                             [](const Found& t) {
                               return std::none_of(t.text.begin(), t.text.end(), [](char c) {
                                 return c != 'I' && c != 'l' &&
                                        ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
                               });
                             }),
              found.end());
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
  // Only what findText finds is listed, so that a text copied from the listing matches: a text
  // it does not find whole (letters spaced wider than a blank, blanks of other widths) is listed
  // by the words of it that it finds, a lone letter of it left out.
  std::vector<std::string> out;
  for (Found& t : found) {
    if (textOnScreen(frame, t.text)) {
      out.push_back(std::move(t.text));
      continue;
    }
    size_t start = 0;
    while (start < t.text.size()) {
      size_t end = t.text.find(' ', start);
      if (end == std::string::npos) end = t.text.size();
      const std::string word = t.text.substr(start, end - start);
      if (word.size() > 1 && std::any_of(word.begin(), word.end(), [](char c) { return c != 'I' && c != 'l'; }) &&
          textOnScreen(frame, word))
        out.push_back(word);
      start = end + 1;
    }
  }
  return out;
}

std::string describeScreenTexts(const rt::Frame& frame) {
  std::vector<std::string> texts = textsOnScreen(frame);
  if (texts.empty()) return "(no text found)";
  constexpr size_t kMax = 60;
  std::string s;
  for (size_t i = 0; i < texts.size() && i < kMax; ++i) {
    if (i) s += ", ";
    s += '"' + texts[i] + '"';
  }
  if (texts.size() > kMax) s += ", ...";
  return s;
}

}  // namespace sim
