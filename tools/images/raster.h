// A small anti-aliased rasteriser for the image generator: shapes are inside-tests on the plane
// (pixel (i, j) covers [i, i + 1) x [j, j + 1)), combined by union and difference, turned about
// a pivot, and sampled 8 x 8 times per pixel to give each pixel's coverage. Pictures are painted
// shape by shape into a premultiplied float layer that is then cut into the intensity levels of
// the target format.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace art {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x, y;
};

using Shape = std::function<bool(double, double)>;

inline Vec Turn(Vec p, double degreesClockwise) {
  const double a = degreesClockwise * kPi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// Even-odd polygon.
inline Shape Polygon(std::vector<Vec> pts) {
  return [pts = std::move(pts)](double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const Vec a = pts[i], b = pts[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
}

inline Shape Disc(Vec c, double r) {
  return [=](double x, double y) { return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r; };
}

inline Shape Ellipse(Vec c, double rx, double ry) {
  return [=](double x, double y) {
    const double u = (x - c.x) / rx, v = (y - c.y) / ry;
    return u * u + v * v <= 1.0;
  };
}

inline Shape Ring(Vec c, double r0, double r1) {
  return [=](double x, double y) {
    const double d = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
    return d >= r0 * r0 && d <= r1 * r1;
  };
}

// A stroke of the given width with round ends.
inline Shape Segment(Vec a, Vec b, double width) {
  const double h = width / 2;
  return [=](double x, double y) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = a.x + t * dx - x, py = a.y + t * dy - y;
    return px * px + py * py <= h * h;
  };
}

// A closed outline through the points.
inline Shape Outline(const std::vector<Vec>& pts, double width) {
  std::vector<Shape> parts;
  for (std::size_t i = 0; i < pts.size(); ++i) parts.push_back(Segment(pts[i], pts[(i + 1) % pts.size()], width));
  return [parts](double x, double y) {
    for (const Shape& s : parts)
      if (s(x, y)) return true;
    return false;
  };
}

inline Shape Rect(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

inline Shape Union(std::vector<Shape> parts) {
  return [parts = std::move(parts)](double x, double y) {
    for (const Shape& s : parts)
      if (s(x, y)) return true;
    return false;
  };
}

inline Shape Minus(Shape a, Shape b) {
  return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

// The shape turned clockwise (on the screen, y down) about the pivot, then moved by (dx, dy).
inline Shape Turned(Shape s, Vec pivot, double degreesClockwise, double dx = 0, double dy = 0) {
  return [=](double x, double y) {
    const Vec local = Turn({x - dx - pivot.x, y - dy - pivot.y}, -degreesClockwise);
    return s(local.x + pivot.x, local.y + pivot.y);
  };
}

// Coverage 0..1 of every pixel of a w x h grid.
inline std::vector<double> Coverage(int w, int h, const Shape& s, int ss = 8) {
  std::vector<double> out(static_cast<std::size_t>(w) * h, 0.0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int n = 0;
      for (int b = 0; b < ss; ++b)
        for (int a = 0; a < ss; ++a)
          if (s(i + (a + 0.5) / ss, j + (b + 0.5) / ss)) ++n;
      out[static_cast<std::size_t>(j) * w + i] = static_cast<double>(n) / (ss * ss);
    }
  return out;
}

// A premultiplied picture: value and alpha per pixel, painted shape over shape.
struct Layer {
  int w, h;
  std::vector<double> value, alpha;
  Layer(int width, int height)
      : w(width), h(height), value(static_cast<std::size_t>(width) * height, 0.0),
        alpha(static_cast<std::size_t>(width) * height, 0.0) {}

  void Paint(const Shape& s, double level) {
    const std::vector<double> c = Coverage(w, h, s);
    for (std::size_t k = 0; k < c.size(); ++k) {
      value[k] = c[k] * level + (1 - c[k]) * value[k];
      alpha[k] = c[k] + (1 - c[k]) * alpha[k];
    }
  }
};

// Level 1 on every empty pixel of a w x h picture that touches (of its 8 neighbours) a pixel of
// level `from` or more.
inline std::vector<uint8_t> WithHalo(const std::vector<uint8_t>& out, int w, int h, uint8_t from) {
  std::vector<uint8_t> result = out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      if (out[static_cast<std::size_t>(j) * w + i] != 0) continue;
      bool near = false;
      for (int dj = -1; dj <= 1 && !near; ++dj)
        for (int di = -1; di <= 1 && !near; ++di) {
          const int x = i + di, y = j + dj;
          if (x >= 0 && y >= 0 && x < w && y < h && out[static_cast<std::size_t>(y) * w + x] >= from) near = true;
        }
      if (near) result[static_cast<std::size_t>(j) * w + i] = 1;
    }
  return result;
}

// Three intensity levels (3 full, 2 soft edge) and a dark halo (1) round everything drawn, as the
// symbol and aircraft images use them.
inline std::vector<uint8_t> ThreeLevels(const Layer& layer, bool halo = true) {
  std::vector<uint8_t> out(layer.value.size(), 0);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double v = layer.value[k];  // premultiplied level 0..3
    out[k] = v >= 2.1 ? 3 : v >= 1.2 ? 2 : v >= 0.6 ? 1 : 0;
  }
  return halo ? WithHalo(out, layer.w, layer.h, 2) : out;
}

// Levels 1..top by the premultiplied value; 0 where nothing is drawn.
inline std::vector<uint8_t> Levels(const Layer& layer, int top, bool haloOne) {
  std::vector<uint8_t> out(layer.value.size(), 0);
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (layer.alpha[k] < 0.12) continue;
    const long v = std::lround(layer.value[k]);
    out[k] = static_cast<uint8_t>(std::clamp<long>(v, haloOne ? 2 : 1, top));
  }
  return haloOne ? WithHalo(out, layer.w, layer.h, 6) : out;
}

}  // namespace art
