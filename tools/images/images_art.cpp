// images_art: draws the unit's small images at build time.
//
//   images_art images DIR     the 29 pointer icons 01.PCX..29.PCX, the ownship images SING.PCX,
//                             TWIN.PCX, HELI.PCX, JET.PCX and the navigation symbol sets
//                             SMALLNAV.DAT and MEDNAV.DAT, written into DIR
//   images_art source FILE    a C++ source defining the two rotated aircraft image sets and the
//                             CDI scale images (gfx::AircraftImages, gfx::kCdiCentre, gfx::kCdiBar)
//   images_art preview FILE   a contact sheet of everything above as a PPM picture (for people)
//
// Every image is drawn here with the anti-aliased rasteriser of raster.h; the output is the
// same bytes on every run. PCX files are written as the unit writes them: a 128-byte header,
// run-length coded rows and the unit's palette as the last 768 bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/nav_symbol_sets.h"
#include "graphics/palette.h"
#include "graphics/pcx_format.h"
#include "raster.h"

using art::Disc;
using art::Layer;
using art::Outline;
using art::Polygon;
using art::Rect;
using art::Ring;
using art::Segment;
using art::Shape;
using art::Union;
using art::Vec;

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // w x h, row by row
};

// ---------------------------------------------------------------------------------------------
// Files

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "images_art: cannot create %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "images_art: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::vector<uint8_t> Pcx(const Image& img) {
  std::vector<uint8_t> b(gfx::kPcxHeaderBytes);
  gfx::PcxFillHeader(b.data(), img.w, img.h);
  std::vector<uint8_t> coded(2 * static_cast<std::size_t>(img.w));
  for (int y = 0; y < img.h; ++y) {
    const int n = gfx::PcxCodeRow(&img.px[static_cast<std::size_t>(y) * img.w], img.w, coded.data());
    b.insert(b.end(), coded.begin(), coded.begin() + n);
  }
  const std::size_t at = b.size();
  b.resize(at + gfx::kPcxPaletteBytes);
  gfx::PcxFillPalette(b.data() + at);
  return b;
}

Image FromLevels(int w, int h, std::vector<uint8_t> px) { return Image{w, h, std::move(px)}; }

// ---------------------------------------------------------------------------------------------
// The 29 pointer icons: a pointer on the map's heading arc aimed at the arc's centre, icon k
// turned k x 2.5 degrees clockwise. Intensities 1..15 (the green ramp).

Image Icon(int k) {
  const Shape pointer = Polygon({{2.4, 2.2}, {11.6, 2.2}, {7.0, 12.3}});
  const Shape notch = Polygon({{5.6, 2.0}, {8.4, 2.0}, {7.0, 4.0}});
  Layer layer(14, 14);
  layer.Paint(art::Turned(art::Minus(pointer, notch), {7.0, 7.0}, k * 2.5), 15.0);
  return FromLevels(14, 14, art::Levels(layer, 15, false));
}

// ---------------------------------------------------------------------------------------------
// Ownship images: 32 x 32, seen from above with the nose up, the nose tip on the row the unit
// places at the aircraft's position (SING 8, TWIN 8, HELI 7, JET 1). Intensities 2..15 of the
// cyan ramp, 1 (black) as a thin halo.

constexpr double kAxis = 16.5;

struct Body {
  double top;  // the nose row
  Vec At(double x, double y) const { return {kAxis + x, top + y}; }
  std::vector<Vec> Sym(const std::vector<Vec>& half) const {  // mirrored about the axis
    std::vector<Vec> pts;
    for (const Vec& p : half) pts.push_back(At(p.x, p.y));
    for (auto it = half.rbegin(); it != half.rend(); ++it)
      if (it->x != 0) pts.push_back(At(-it->x, it->y));
    return pts;
  }
};

Image Ownship(const std::string& name) {
  Layer l(32, 32);
  if (name == "SING") {
    const Body b{8.0};
    l.Paint(Segment(b.At(-13.0, 8.6), b.At(13.0, 8.6), 4.0), 12);                  // high wing
    l.Paint(Polygon(b.Sym({{0, 0.6}, {1.7, 1.6}, {2.3, 4.5}, {2.2, 12}, {1.0, 20.5}, {0, 20.5}})), 15);
    l.Paint(Segment(b.At(-5.6, 20.4), b.At(5.6, 20.4), 2.6), 12);                  // tailplane
    l.Paint(Segment(b.At(0, 17.5), b.At(0, 22.6), 1.3), 15);                       // fin
    l.Paint(Segment(b.At(-4.6, 0.9), b.At(4.6, 0.9), 1.1), 8);                     // propeller
    l.Paint(Disc(b.At(0, 1.0), 1.0), 15);                                          // spinner
  } else if (name == "TWIN") {
    const Body b{8.0};
    l.Paint(Segment(b.At(-13.4, 9.4), b.At(13.4, 9.4), 3.6), 12);                  // wing
    for (double s : {-6.4, 6.4}) {
      l.Paint(art::Ellipse(b.At(s, 7.6), 1.9, 4.6), 14);                           // nacelles
      l.Paint(Segment(b.At(s - 3.1, 3.1), b.At(s + 3.1, 3.1), 1.0), 8);            // propellers
    }
    l.Paint(Polygon(b.Sym({{0, 0.2}, {1.6, 2.0}, {2.2, 5.0}, {2.2, 13}, {1.0, 21.5}, {0, 21.5}})), 15);
    l.Paint(Segment(b.At(-6.2, 20.8), b.At(6.2, 20.8), 2.6), 12);
    l.Paint(Segment(b.At(0, 18), b.At(0, 23.0), 1.3), 15);
  } else if (name == "HELI") {
    const Body b{7.0};
    l.Paint(Ring(b.At(0, 5.5), 12.1, 12.7), 4);                                    // rotor disc
    for (double s : {-4.6, 4.6}) l.Paint(Segment(b.At(s, 1.8), b.At(s, 10.5), 0.9), 8);  // skids
    l.Paint(Segment(b.At(0, 10), b.At(0, 21.8), 1.8), 14);                          // tail boom
    l.Paint(Segment(b.At(-3.2, 21.8), b.At(3.2, 21.8), 1.1), 10);                   // tail rotor
    l.Paint(art::Ellipse(b.At(0, 5.6), 4.1, 5.5), 15);                              // cabin
    l.Paint(Segment(b.At(-8.6, -3.0), b.At(8.6, 14.2), 1.2), 11);                   // blades
    l.Paint(Segment(b.At(8.6, -3.0), b.At(-8.6, 14.2), 1.2), 11);
    l.Paint(Disc(b.At(0, 5.6), 1.3), 8);                                            // hub
  } else {  // JET
    const Body b{1.0};
    for (double s : {-1.0, 1.0}) {
      l.Paint(Polygon({b.At(s * 2.0, 9.5), b.At(s * 14.6, 19.0), b.At(s * 14.6, 21.2), b.At(s * 2.0, 17.0)}), 12);
      l.Paint(art::Ellipse(b.At(s * 7.2, 14.0), 1.2, 2.6), 14);                    // engines
      l.Paint(Polygon({b.At(s * 1.4, 24.2), b.At(s * 6.6, 28.6), b.At(s * 6.6, 30.0), b.At(s * 1.4, 28.3)}), 12);
    }
    l.Paint(Polygon(b.Sym({{0, 0.1}, {1.2, 1.6}, {2.0, 4.2}, {2.2, 8}, {2.2, 22}, {1.4, 27.6}, {0.6, 30.2},
                           {0, 30.2}})),
            15);
  }
  return FromLevels(32, 32, art::Levels(l, 15, true));
}

// ---------------------------------------------------------------------------------------------
// Navigation symbols: 12 per set, side by side; one intensity byte 1..3 per pixel (3 full,
// 2 soft edge, 1 dark halo).
//
//   0 VOR              hexagon with a centre dot
//   1 VORTAC           small hexagon with three lobes
//   2 DME              square with a centre dot
//   3 VOR-DME          hexagon in a square
//   4 tuned navaid     diamond with a centre dot
//   5 NDB              dotted rings round a centre dot
//   6 airport          circle crossed by a runway
//   7 larger airport   circle crossed by two runways
//   8 user waypoint    four-pointed star
//   9 soft airport     open circle
//   10 intersection, flagged   filled triangle
//   11 intersection    open triangle

using gfx::NavSet;
constexpr int kSymbols = gfx::kNavSymbols;
constexpr const NavSet& kSmallNav = gfx::kSmallNavSet;
constexpr const NavSet& kMedNav = gfx::kMedNavSet;

std::vector<Vec> Hexagon(Vec c, double r) {
  std::vector<Vec> pts;
  for (int i = 0; i < 6; ++i) pts.push_back({c.x + r * std::cos(i * art::kPi / 3), c.y + r * std::sin(i * art::kPi / 3)});
  return pts;
}

std::vector<Vec> Square(Vec c, double half) {
  return {{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half}, {c.x - half, c.y + half}};
}

Image NavSymbol(int index, int w, int h, bool medium) {
  const double sw = medium ? 1.9 : 1.6;  // stroke
  const Vec c{w / 2.0, h / 2.0};
  const double r = w / 2.0 - 1.0 - sw / 2;  // outer reach, a pixel of halo left
  const double dot = medium ? 1.6 : 1.35;
  Layer l(w, h);
  auto paint = [&](const Shape& s) { l.Paint(s, 3.0); };
  switch (index) {
    case 0:
      paint(Outline(Hexagon(c, r), sw));
      paint(Disc(c, dot));
      break;
    case 1: {
      const double hr = r * 0.58;
      const std::vector<Vec> hex = Hexagon(c, hr);
      paint(Outline(hex, sw * 0.85));
      for (int e : {1, 3, 5}) {  // lobes on every other edge: down, up-left, up-right
        const Vec a0 = hex[e], b0 = hex[(e + 1) % 6];
        const Vec a{a0.x + (b0.x - a0.x) * 0.08, a0.y + (b0.y - a0.y) * 0.08};
        const Vec b{b0.x + (a0.x - b0.x) * 0.08, b0.y + (a0.y - b0.y) * 0.08};
        const double ang = (e * 60 + 30) * art::kPi / 180;
        const Vec n{std::cos(ang), std::sin(ang)};
        const double len = r + sw * 0.3 - hr * std::cos(art::kPi / 6);
        paint(Polygon({a, b, {b.x + n.x * len, b.y + n.y * len}, {a.x + n.x * len, a.y + n.y * len}}));
      }
      paint(Disc(c, dot * 0.9));
      break;
    }
    case 2:
      paint(Outline(Square(c, r * 0.86), sw));
      paint(Disc(c, dot));
      break;
    case 3:
      paint(Outline(Square(c, r * 0.92), sw * 0.9));
      paint(Outline(Hexagon(c, r * 0.6), sw * 0.8));
      paint(Disc(c, dot * 0.8));
      break;
    case 4:
      paint(Outline({{c.x, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}}, sw));
      paint(Disc(c, dot));
      break;
    case 5: {
      paint(Disc(c, dot * 1.2));
      const double rr = std::min(r + sw / 2 - 1.0, h / 2.0 - 2.0);
      const int counts[2] = {8, 14};
      const double radii[2] = {rr * 0.5, rr};
      for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < counts[ring]; ++i) {
          const double a = (i + 0.5 * ring) * 2 * art::kPi / counts[ring];
          paint(Disc({c.x + radii[ring] * std::cos(a), c.y + radii[ring] * std::sin(a)}, medium ? 1.15 : 1.0));
        }
      break;
    }
    case 6:
      paint(Ring(c, r * 0.7 - sw / 2, r * 0.7 + sw / 2));
      paint(Rect(c.x - sw * 0.6, c.y - r, c.x + sw * 0.6, c.y + r));
      break;
    case 7: {  // a larger field: circle crossed by two runways
      const double rc = std::min(r * 0.6, h / 2.0 - 4.2);
      const double reach = std::min(r, h / 2.0 - 1.6);
      paint(Ring(c, rc - sw / 2, rc + sw / 2));
      for (double a : {0.0, 60.0}) {
        const Vec d = art::Turn({0, -reach}, a);
        paint(Segment({c.x - d.x, c.y - d.y}, {c.x + d.x, c.y + d.y}, sw * 1.25));
      }
      break;
    }
    case 8: {
      const double in = r * 0.3;
      paint(Polygon({{c.x, c.y - r}, {c.x + in, c.y - in}, {c.x + r, c.y}, {c.x + in, c.y + in}, {c.x, c.y + r},
                     {c.x - in, c.y + in}, {c.x - r, c.y}, {c.x - in, c.y - in}}));
      break;
    }
    case 9:
      paint(Ring(c, r * 0.72 - sw / 2, r * 0.72 + sw / 2));
      break;
    case 10:
    case 11: {
      const double top = c.y - r * 0.95, base = c.y + r * 0.7, half = r * 0.98;
      const std::vector<Vec> tri{{c.x, top}, {c.x + half, base}, {c.x - half, base}};
      paint(index == 10 ? Polygon(tri) : Outline(tri, sw));
      break;
    }
    default:
      break;
  }
  return FromLevels(w, h, art::ThreeLevels(l));
}

std::vector<uint8_t> NavFile(const NavSet& set, bool medium) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(set.rows) * set.pitch, 0);
  for (int i = 0; i < kSymbols; ++i) {
    const Image s = NavSymbol(i, set.width[i], set.rows, medium);
    for (int y = 0; y < set.rows; ++y)
      for (int x = 0; x < s.w; ++x) bytes[static_cast<std::size_t>(y) * set.pitch + set.column[i] + x] = s.px[y * s.w + x];
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Rotated aircraft: two sets of 17 images in the font layout, 25 rows; image k turned
// k x 360/67 degrees clockwise about the aircraft's reference point near the nose, which the
// unit places at (-dx, -dy) of the image.

constexpr int kTurns = 17, kTurnRows = 25;
constexpr int kTurnWidth[2][kTurns] = {
    {20, 21, 21, 22, 23, 23, 23, 24, 24, 24, 23, 23, 23, 22, 21, 21, 20},
    {20, 21, 21, 22, 23, 23, 23, 24, 23, 24, 23, 23, 23, 22, 21, 21, 20}};
constexpr int kTurnRef[kTurns][2] = {{10, 3},  {11, 3},  {12, 3},  {13, 3},  {15, 3},  {16, 3},
                                     {17, 4},  {18, 5},  {19, 5},  {19, 6},  {19, 6},  {20, 7},
                                     {20, 8},  {20, 9},  {19, 10}, {19, 11}, {18, 11}};

// The aircraft with its reference point at the origin, nose up: set 1 a swept-wing airliner,
// set 0 a straight-wing light aircraft.
std::vector<std::vector<Vec>> AircraftParts(int set) {
  auto sym = [](const std::vector<Vec>& half) {
    std::vector<Vec> pts = half;
    for (auto it = half.rbegin(); it != half.rend(); ++it)
      if (it->x != 0) pts.push_back({-it->x, it->y});
    return pts;
  };
  if (set == 0)
    return {
        sym({{0, -2.4}, {1.4, -1.2}, {2.0, 1.5}, {2.0, 8.0}, {0.9, 16.6}, {0, 16.6}}),  // fuselage
        sym({{0, 3.4}, {9.6, 3.4}, {9.8, 4.2}, {9.8, 6.4}, {9.6, 7.2}, {0, 7.2}}),      // wing
        sym({{0, 13.6}, {4.8, 13.6}, {4.8, 16.4}, {0, 16.4}}),                          // tailplane
    };
  return {
      sym({{0, -2.4}, {1.3, -0.9}, {1.8, 2.0}, {1.8, 12.5}, {0.9, 17.0}, {0, 17.0}}),  // fuselage
      {{1.6, 3.6}, {9.4, 9.6}, {9.4, 11.4}, {1.6, 8.6}},                               // right wing
      {{-1.6, 3.6}, {-9.4, 9.6}, {-9.4, 11.4}, {-1.6, 8.6}},                           // left wing
      {{1.0, 13.4}, {4.6, 16.2}, {4.6, 17.4}, {1.0, 16.4}},                            // tailplane
      {{-1.0, 13.4}, {-4.6, 16.2}, {-4.6, 17.4}, {-1.0, 16.4}},
  };
}

Image Aircraft(int set, int k, double scale) {
  const int w = kTurnWidth[set][k], h = kTurnRows;
  const double angle = k * 360.0 / 67.0;
  std::vector<std::vector<Vec>> parts = AircraftParts(set);
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto& part : parts)
    for (Vec& p : part) {
      p = art::Turn({p.x * scale, p.y * scale}, angle);
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  // The reference pixel's centre, moved as little as needed to keep the picture and its halo
  // inside the image.
  double ox = kTurnRef[k][0] + 0.5, oy = kTurnRef[k][1] + 0.5;
  ox = std::clamp(ox, 1.2 - x0, w - 1.2 - x1);
  oy = std::clamp(oy, 1.2 - y0, h - 1.2 - y1);
  std::vector<Shape> shapes;
  for (auto& part : parts) {
    for (Vec& p : part) p = {p.x + ox, p.y + oy};
    shapes.push_back(Polygon(part));
  }
  Layer l(w, h);
  l.Paint(Union(shapes), 3.0);
  std::vector<uint8_t> px = art::ThreeLevels(l);
  return FromLevels(w, h, std::move(px));
}

// The largest scale at which every image of the set fits its width and rows with a pixel of halo.
double AircraftScale(int set) {
  double best = 1.0;
  for (int k = 0; k < kTurns; ++k) {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto& part : AircraftParts(set))
      for (const Vec& q : part) {
        const Vec p = art::Turn(q, k * 360.0 / 67.0);
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
    best = std::min({best, (kTurnWidth[set][k] - 2.6) / (x1 - x0), (kTurnRows - 2.6) / (y1 - y0)});
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// CDI scale images, as colour indices: the centre mark (18 rows x 19) and the bar symbols
// A..D (18 rows x 13): A the TO triangle on the needle (upside down: FROM), B the plain needle
// (no TO/FROM), C an open triangle on the needle (upside down for FROM), D the red flag cross.

// Three levels into a colour group: 3 the colour, 2 its darker shade, 1 the group's black
// (colour - 2).
std::vector<uint8_t> Coloured(const std::vector<uint8_t>& levels, int colour) {
  std::vector<uint8_t> out(levels.size(), 0);
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i] != 0) out[i] = static_cast<uint8_t>(colour - 3 + levels[i]);
  return out;
}

constexpr int kMagenta = 15, kWhite = 7, kRed = 72;

Image CdiCentre() {
  Layer l(19, 18);
  l.Paint(Ring({9.5, 9.0}, 5.6, 7.3), 3.0);
  return FromLevels(19, 18, Coloured(art::ThreeLevels(l), kWhite));
}

Image CdiBar(int which) {
  Layer l(13, 18);
  const Shape needle = Rect(5.3, 0.6, 7.7, 17.4);
  const std::vector<Vec> tri{{6.5, 1.0}, {11.9, 10.2}, {1.1, 10.2}};
  switch (which) {
    case 0:
      l.Paint(Union({needle, Polygon(tri)}), 3.0);
      break;
    case 1:
      l.Paint(needle, 3.0);
      break;
    case 2:
      l.Paint(Union({needle, Outline(tri, 1.6)}), 3.0);
      break;
    default:
      l.Paint(Union({Segment({2.2, 4.2}, {10.8, 13.8}, 2.3), Segment({10.8, 4.2}, {2.2, 13.8}, 2.3)}), 3.0);
      break;
  }
  return FromLevels(13, 18, Coloured(art::ThreeLevels(l), which == 3 ? kRed : kMagenta));
}

// ---------------------------------------------------------------------------------------------
// Output

bool WriteImages(const std::string& dir) {
  bool ok = true;
  for (int k = 0; k < 29; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%.2d.PCX", k + 1);
    ok = WriteFile(dir + "/" + name, Pcx(Icon(k))) && ok;
  }
  for (const char* n : {"SING", "TWIN", "HELI", "JET"}) ok = WriteFile(dir + "/" + n + ".PCX", Pcx(Ownship(n))) && ok;
  ok = WriteFile(dir + "/" + kSmallNav.file, NavFile(kSmallNav, false)) && ok;
  ok = WriteFile(dir + "/" + kMedNav.file, NavFile(kMedNav, true)) && ok;
  return ok;
}

void Bytes(std::string& s, const std::vector<uint8_t>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i % 24 == 0) s += "\n   ";
    s += ' ';
    s += std::to_string(v[i]);
    s += ',';
  }
  s += "\n";
}

bool WriteSource(const std::string& path) {
  std::string s =
      "// Made by tools/images (images_art source): the rotated aircraft image sets and the CDI\n"
      "// scale images. Do not edit.\n"
      "#include \"graphics/artwork.h\"\n\nnamespace gfx {\nnamespace {\n\n";
  for (int set = 0; set < 2; ++set) {
    const double scale = AircraftScale(set);
    std::vector<Image> imgs;
    int pitch = 0;
    for (int k = 0; k < kTurns; ++k) {
      imgs.push_back(Aircraft(set, k, scale));
      pitch += kTurnWidth[set][k];
    }
    std::vector<uint8_t> bitmap(static_cast<std::size_t>(pitch) * kTurnRows, 0);
    for (int y = 0, col = 0; y < kTurnRows; ++y, col = 0)
      for (const Image& im : imgs) {
        std::memcpy(&bitmap[static_cast<std::size_t>(y) * pitch + col], &im.px[static_cast<std::size_t>(y) * im.w], im.w);
        col += im.w;
      }
    s += "const uint8_t kAircraftSet" + std::to_string(set) + "[" + std::to_string(bitmap.size()) + "] = {";
    Bytes(s, bitmap);
    s += "};\n\n";
  }
  s += "}  // namespace\n\nconst FontRecord AircraftImages[2] = {\n";
  for (int set = 0; set < 2; ++set) {
    int pitch = 0;
    std::string offsets, widths;
    for (int k = 0; k < kTurns; ++k) {
      offsets += std::to_string(pitch) + (k + 1 < kTurns ? ", " : "");
      widths += std::to_string(kTurnWidth[set][k]) + (k + 1 < kTurns ? ", " : "");
      pitch += kTurnWidth[set][k];
    }
    s += "    {" + std::to_string(kTurnRows) + ", " + std::to_string(pitch) + ", " + std::to_string(kTurns) + ", 0,\n     {" +
         offsets + "},\n     {" + widths + "},\n     kAircraftSet" + std::to_string(set) + "},\n";
  }
  s += "};\n\nconst uint8_t kCdiCentre[18 * 19] = {";
  Bytes(s, CdiCentre().px);
  s += "};\n\nconst uint8_t kCdiBar[4][18 * 13] = {\n";
  for (int i = 0; i < 4; ++i) {
    s += "    {";
    Bytes(s, CdiBar(i).px);
    s += "    },\n";
  }
  s += "};\n\n}  // namespace gfx\n";
  return WriteFile(path, std::vector<uint8_t>(s.begin(), s.end()));
}

// A contact sheet for people: every image enlarged 4 times on a dark grey ground, in the unit's
// colours (icons in the green ramp, ownship in the cyan ramp, symbols and aircraft in colours
// 11, 31, 39 and 72 as the unit draws them).
bool WritePreview(const std::string& path) {
  constexpr int kZoom = 4, kW = 260, kH = 236;
  std::vector<int> sheet(kW * kH, -1);
  auto put = [&](int x0, int y0, const Image& im, auto colour) {
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        const int p = im.px[y * im.w + x];
        if (p && x0 + x < kW && y0 + y < kH) sheet[(y0 + y) * kW + x0 + x] = colour(p);
      }
  };
  for (int k = 0; k < 29; ++k) put(2 + (k % 15) * 15, 2 + (k / 15) * 15, Icon(k), [](int p) { return 96 + p; });
  int x = 2;
  for (const char* n : {"SING", "TWIN", "HELI", "JET"}) {
    put(x, 34, Ownship(n), [](int p) { return 48 + p; });
    x += 36;
  }
  const NavSet* sets[2] = {&kSmallNav, &kMedNav};
  for (int s = 0; s < 2; ++s) {
    std::vector<uint8_t> f = NavFile(*sets[s], s == 1);
    const int colour = s == 0 ? 11 : 31;
    put(2, 70 + s * 26, Image{sets[s]->pitch, sets[s]->rows, f}, [=](int p) { return colour + p - 3; });
  }
  for (int set = 0; set < 2; ++set)
    for (int k = 0; k < kTurns; ++k) {
      const int colour = set == 1 ? 39 : 72;
      put(2 + (k % 9) * 26, 126 + set * 54 + (k / 9) * 27, Aircraft(set, k, AircraftScale(set)), [=](int p) { return colour + p - 3; });
    }
  put(150, 40, CdiCentre(), [](int p) { return p; });
  for (int i = 0; i < 4; ++i) put(172 + i * 16, 40, CdiBar(i), [](int p) { return p; });
  std::string out = "P6\n" + std::to_string(kW * kZoom) + " " + std::to_string(kH * kZoom) + "\n255\n";
  const gfx::PaletteTable& pal = gfx::Palette();
  for (int y = 0; y < kH * kZoom; ++y)
    for (int xx = 0; xx < kW * kZoom; ++xx) {
      const int p = sheet[(y / kZoom) * kW + xx / kZoom];
      const gfx::Rgb c = p < 0 ? gfx::Rgb{40, 40, 48} : pal[p];
      out += static_cast<char>(c.r);
      out += static_cast<char>(c.g);
      out += static_cast<char>(c.b);
    }
  return WriteFile(path, std::vector<uint8_t>(out.begin(), out.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: images_art images DIR | source FILE.cpp | preview FILE.ppm\n");
    return 2;
  }
  const std::string mode = argv[1];
  bool ok = false;
  if (mode == "images") ok = WriteImages(argv[2]);
  else if (mode == "source") ok = WriteSource(argv[2]);
  else if (mode == "preview") ok = WritePreview(argv[2]);
  else {
    std::fprintf(stderr, "images_art: unknown mode %s\n", argv[1]);
    return 2;
  }
  return ok ? 0 : 1;
}
