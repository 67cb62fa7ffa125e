#include "planning/plan_preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/lines.h"

namespace planning {

namespace {

PlanPreviewDrawer drawer = nullptr;

constexpr double kSemiToDeg = 180.0 / 2147483648.0;

struct Point {
  double x, y;  // degrees: east (scaled by the cosine of the latitude), north
};

bool present(const db::WptRec& w) { return w.type != 255 && (w.lat != 0 || w.lon != 0 || w.ident[0]); }

}  // namespace

void SetPlanPreviewDrawer(PlanPreviewDrawer d) { drawer = d; }

void DrawPlanPreview(gfx::DrawContext* ctx, const PreviewViewport& viewport, const fp::NavPlan& plan,
                     char* rangeText) {
  if (!ctx) return;
  (drawer ? drawer : PlanPreviewStandin)(ctx, viewport, plan, rangeText);
}

void PlanPreviewStandin(gfx::DrawContext* ctx, const PreviewViewport& vp, const fp::NavPlan& plan, char*) {
  if (!ctx || vp.radius <= 0) return;
  const int length = std::min<int>(plan.length(), fp::kNavLegs);
  std::vector<db::WptRec> fixes;
  if (length > 0 && present(plan.leg[0].from())) fixes.push_back(plan.leg[0].from());
  for (int i = 0; i < length; ++i) {
    const db::WptRec w = plan.leg[i].to();
    if (!present(w)) continue;
    if (!fixes.empty() && fixes.back().lat == w.lat && fixes.back().lon == w.lon) continue;
    fixes.push_back(w);
  }
  if (fixes.empty()) return;
  double latMid = 0;
  for (const db::WptRec& w : fixes) latMid += w.lat * kSemiToDeg;
  latMid /= static_cast<double>(fixes.size());
  const double east = std::cos(latMid * M_PI / 180.0);
  std::vector<Point> pts;
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const db::WptRec& w : fixes) {
    const Point p{w.lon * kSemiToDeg * east, w.lat * kSemiToDeg};
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    pts.push_back(p);
  }
  const double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
  const double half = std::max({(maxX - minX) / 2, (maxY - minY) / 2, 1e-4});
  const double scale = 0.9 * vp.radius / half;
  auto screenX = [&](const Point& p) { return static_cast<int>(std::lround(vp.cx + (p.x - midX) * scale)); };
  auto screenY = [&](const Point& p) { return static_cast<int>(std::lround(vp.cy - (p.y - midY) * scale)); };
  const gfx::DrawStyle casing{0, 5, 232, 0}, line{0, 3, 255, 0};
  for (const gfx::DrawStyle& style : {casing, line})
    for (std::size_t i = 1; i < pts.size(); ++i)
      gfx::DrawLine(ctx, screenX(pts[i - 1]), screenY(pts[i - 1]), screenX(pts[i]), screenY(pts[i]), style);
  const gfx::DrawStyle mark{gfx::kModeSolid, 1, 255, 0};
  for (const Point& p : pts) gfx::CtxFillRect(ctx, screenX(p) - 2, screenY(p) - 2, 5, 5, mark);
}

}  // namespace planning
