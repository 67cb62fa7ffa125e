// Draws the stored backgrounds of the map page and writes them as a C++ source for the graphics
// library: the map backdrop (220 x 196), the compass-arc band (220 x 68) and the four corner
// data-field backgrounds (56 x 34 each). Pixels are palette indices; 0 is transparent.
//
//   backgrounds_art OUTPUT.cpp
//
// The output is the same, byte for byte, on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Palette indices used here.
constexpr uint8_t kTransparent = 0;
constexpr uint8_t kMaskBlack = 232;   // opaque black: hides what the map drew under it
constexpr uint8_t kGreyDark = 64;     // (57, 51, 47)
constexpr uint8_t kGreyMid = 65;      // 128
constexpr uint8_t kGreyLight = 66;    // 192
constexpr uint8_t kMapArtCyan = 78;   // pale cyan of stored map art

struct Image {
  const char* name;
  int width, height;
  std::vector<uint8_t> pixels;
  Image(const char* n, int w, int h) : name(n), width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The moving map's empty backdrop: black (transparent) so the map draws on black, with a fine
// dotted rule along the bottom row that sets the map off from the status line below it.
Image mapBackground() {
  Image img("kMapBackground", 220, 196);
  for (int x = 1; x < img.width; x += 4) img.at(x, img.height - 1) = kMapArtCyan;
  return img;
}

// The compass-arc band laid over the top of the map. The map code draws the heading ticks (radius
// 122 to 129) and labels about (110, 131) over it, turning with the track; the band holds what
// does not turn: the arc line on which the ticks stand, at radius 129.5 with a width of 2, which
// meets the band's sides at about +-59 degrees where the ticks stop. Outside the arc the band is
// opaque black, so map features end at the arc; inside it is transparent.
Image arcImage() {
  Image img("kArcImage", 220, 68);
  constexpr double cx = 110.0, cy = 131.0, radius = 129.5, halfWidth = 1.0;
  constexpr int kSub = 4;  // sub-samples per axis for the line's coverage
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      int onLine = 0, outside = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double px = x + (sx + 0.5) / kSub, py = y + (sy + 0.5) / kSub;
          const double r = std::hypot(px - cx, py - cy);
          if (std::fabs(r - radius) <= halfWidth) {
            ++onLine;
          } else if (r > radius) {
            ++outside;
          }
        }
      }
      const double line = onLine / double(kSub * kSub);
      uint8_t colour = outside * 2 > kSub * kSub ? kMaskBlack : kTransparent;
      if (line >= 0.8) {
        colour = kGreyLight;
      } else if (line >= 0.45) {
        colour = kGreyMid;
      } else if (line >= 0.15) {
        colour = kGreyDark;
      }
      img.at(x, y) = colour;
    }
  }
  return img;
}

// A corner data field: a dark grey box with a thin mid-grey border; the corner that faces the
// middle of the map is rounded.
enum class Round { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

bool insideRounded(double px, double py, double w, double h, double inset, Round corner) {
  constexpr double kRadius = 8.0;
  if (px < inset || py < inset || px > w - inset || py > h - inset) return false;
  const double r = kRadius - inset;
  double cx = 0, cy = 0;
  bool inCorner = false;
  switch (corner) {
    case Round::kTopLeft:
      cx = kRadius, cy = kRadius;
      inCorner = px < cx && py < cy;
      break;
    case Round::kTopRight:
      cx = w - kRadius, cy = kRadius;
      inCorner = px > cx && py < cy;
      break;
    case Round::kBottomLeft:
      cx = kRadius, cy = h - kRadius;
      inCorner = px < cx && py > cy;
      break;
    case Round::kBottomRight:
      cx = w - kRadius, cy = h - kRadius;
      inCorner = px > cx && py > cy;
      break;
  }
  return !inCorner || std::hypot(px - cx, py - cy) <= r;
}

Image corner(const char* name, Round rounded) {
  Image img(name, 56, 34);
  constexpr int kSub = 4;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      int inside = 0, inner = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double px = x + (sx + 0.5) / kSub, py = y + (sy + 0.5) / kSub;
          if (insideRounded(px, py, img.width, img.height, 0.0, rounded)) ++inside;
          if (insideRounded(px, py, img.width, img.height, 1.0, rounded)) ++inner;
        }
      }
      const int half = kSub * kSub / 2;
      img.at(x, y) = inside < half ? kTransparent : (inner >= half ? kGreyDark : kGreyMid);
    }
  }
  return img;
}

bool writeSource(const char* path, const std::vector<Image>& images) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f,
               "// Made by tools/backgrounds (backgrounds_art): the stored backgrounds of the map page.\n"
               "// Do not edit; change the generator.\n"
               "#include \"graphics/artwork.h\"\n\nnamespace gfx {\n");
  for (const Image& img : images) {
    std::fprintf(f, "\nconst uint8_t %s[%d * %d] = {\n", img.name, img.width, img.height);
    for (int y = 0; y < img.height; ++y) {
      std::string line;
      for (int x = 0; x < img.width; ++x) {
        line += std::to_string(img.pixels[static_cast<size_t>(y) * img.width + x]);
        line += ',';
      }
      std::fprintf(f, "%s\n", line.c_str());
    }
    std::fprintf(f, "};\n");
  }
  std::fprintf(f, "\n}  // namespace gfx\n");
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: backgrounds_art OUTPUT.cpp\n");
    return 2;
  }
  const std::vector<Image> images = {
      mapBackground(),
      arcImage(),
      corner("kCornerNw", Round::kBottomRight),
      corner("kCornerNe", Round::kBottomLeft),
      corner("kCornerSw", Round::kTopRight),
      corner("kCornerSe", Round::kTopLeft),
  };
  if (!writeSource(argv[1], images)) {
    std::fprintf(stderr, "backgrounds_art: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
