/*
 * Draws a navigation plan as a small map picture. The centre and range come from the last fix or
 * from the whole plan, and when the whole plan does not fit the largest step, from its first and
 * last fix alone. The range becomes a step of the unit's table, which sets the shared projection;
 * only then can legs and fixes be projected. Legs go down first, then symbols, then labels, since
 * a label is placed against its symbol's rectangle. The fix records are one static array, so a
 * picture holds the map lock while it uses them.
 */
#include "map/plan_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "graphics/symbols.h"
#include "map/map_lock.h"
#include "map/map_projection.h"
#include "map/map_range.h"
#include "map/route_draw.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"

namespace map {

namespace {

constexpr const char* kSource = "plan_preview";
// A plan has at most this many fixes: the from-fix of leg 1 and the to-fix of every later leg.
constexpr int kPreviewMaxFixes = fp::kNavLegs + 1;

bool hasFix(const db::WptRec& w) { return w.type != kPreviewNoFix; }

// The middle of two positions, each half added separately so that nothing overflows.
db::Semicircles middle(db::Semicircles a, db::Semicircles b) { return a / 2 + b / 2; }

double distanceNm(db::Semicircles lat1, db::Semicircles lon1, db::Semicircles lat2, db::Semicircles lon2,
                  double* course = nullptr) {
  double la1, lo1, la2, lo2, d = 0.0, c = 0.0;
  MapNormaliseSemi(lat1, lon1, &la1, &lo1);
  MapNormaliseSemi(lat2, lon2, &la2, &lo2);
  DistBrgDeg(la1, lo1, la2, lo2, &d, &c);
  if (course) *course = c;
  return d;
}

// The largest step of the unit's table, in nautical miles.
double largestStepNm(uint8_t distUnits) {
  return MapRangeToNm(MapRangeTable(distUnits)[kMapRangeTopStep], distUnits);
}

// The clamp matters at +180 degrees, which rounds to one more than a signed 32-bit value can hold;
// it becomes the largest value instead of wrapping to the other sign.
db::Semicircles degToSemi(double deg) {
  return static_cast<db::Semicircles>(std::clamp(std::llround(deg / db::kDegPerSemicircle),
                                                 static_cast<long long>(INT32_MIN), static_cast<long long>(INT32_MAX)));
}

void addBearing(PreviewWpt* w, double bearing) {
  if (w->legCount < kPreviewBearings) w->legBearing[w->legCount++] = bearing;
}

// Working records of a picture; the map lock keeps them to one picture at a time.
PreviewWpt fixes[kPreviewMaxFixes];

}  // namespace

gfx::TextStyle PreviewLabelStyle(uint8_t colour) {
  gfx::TextStyle s;
  s.font = 1;
  s.colour = colour;
  return s;
}

void PreviewWptFromRec(PreviewWpt* out, const db::WptRec& rec) {
  *out = PreviewWpt{};
  out->lat = rec.lat;
  out->lon = rec.lon;
  MapNormaliseSemi(rec.lat, rec.lon, &out->latDeg, &out->lonDeg);
  out->type = static_cast<uint8_t>(rec.type);
  // The identifier may fill its field without a terminator, so the field size bounds the search. A
  // field holding "ABC" and three blanks gives a length of 3.
  std::size_t n = strnlen(rec.ident, sizeof rec.ident);
  while (n > 0 && rec.ident[n - 1] == ' ') --n;
  std::memcpy(out->ident, rec.ident, n);
  out->ident[n] = '\0';
  const gfx::TextStyle style = PreviewLabelStyle(kPreviewLabelColour);
  out->identWidth = static_cast<uint32_t>(gfx::StringWidth(out->ident, &style));
}

// Each direction is computed on its own, because on a great circle the course back is in general
// not the outbound course plus 180 degrees.
void PreviewAddBearings(PreviewWpt* a, PreviewWpt* b) {
  double ab = 0.0, ba = 0.0, d = 0.0;
  DistBrgDeg(a->latDeg, a->lonDeg, b->latDeg, b->lonDeg, &d, &ab);
  DistBrgDeg(b->latDeg, b->lonDeg, a->latDeg, a->lonDeg, &d, &ba);
  addBearing(a, ab);
  addBearing(b, ba);
}

// With A, B, C, A the list has four records; the last is a duplicate of record 0, and the courses
// between C and A go to records 2 and 0. Record 0 then knows both of its neighbours when its label
// side is chosen.
int PreviewBuildFixList(const fp::NavPlan& plan, PreviewWpt* list, int max) {
  const int len = plan.length();
  if (len < 2 || max <= 0) return 0;
  int count = 0;
  int prev = -1;  // the record the last fix stands for
  auto add = [&](const db::WptRec& rec) {
    if (!hasFix(rec) || count >= max) return;
    PreviewWpt& w = list[count];
    PreviewWptFromRec(&w, rec);
    int standsFor = count;
    for (int i = 0; i < count; ++i) {
      // Only records that are not duplicates themselves are matched, so a third visit also leads
      // to the first record and not to the second.
      if (!list[i].duplicate && list[i].lat == w.lat && list[i].lon == w.lon && list[i].type == w.type) {
        w.duplicate = 1;
        standsFor = i;
        break;
      }
    }
    // A fix that directly follows itself has no course to itself, so nothing is added for it.
    if (prev >= 0 && prev != standsFor) PreviewAddBearings(&list[prev], &list[standsFor]);
    prev = standsFor;
    ++count;
  };
  add(plan.leg[1].from());
  for (int i = 1; i < len && i < fp::kNavLegs; ++i) add(plan.leg[i].to());
  return count;
}

// Must run before the label is placed, since PreviewLabelPlace works from the rectangle stored
// here.
int PreviewDrawFixSymbol(gfx::DrawContext* ctx, PreviewWpt* wpt, uint8_t colour) {
  const int symbol = wpt->type == kPreviewComputed ? kPreviewSymbolComputed : kPreviewSymbolFix;
  gfx::SymbolBox box{};
  const int drawn = gfx::DrawNavSymbol(ctx, wpt->x, wpt->y, colour, symbol, 3, 3, &box);
  wpt->left = box.left;
  wpt->top = box.top;
  wpt->right = box.right;
  wpt->bottom = box.bottom;
  return drawn;
}

// Counts for each side the legs whose screen direction falls into its sector and takes the first
// side with none. With one leg straight up (0 degrees) the top sector is hit, the upper left one
// (274 to 341) is not, and the result is 2.
int PreviewLabelSide(const PreviewWpt& wpt, float rotation) {
  struct Sector {
    int from, to;  // exclusive bounds; from > to wraps through north
  };
  // The sectors overlap, so one leg can block several sides: a leg at 50 degrees blocks top, upper
  // right and right.
  static constexpr Sector kSides[8] = {{299, 61}, {274, 341}, {19, 86},  {229, 311},
                                       {49, 131}, {199, 266}, {94, 161}, {119, 241}};
  uint8_t manual = 0;
  uint16_t variation = 0;
  rt::SysModeMagVar(&manual, &variation);
  int count[8] = {};
  for (int k = 0; k < wpt.legCount && k < kPreviewBearings; ++k) {
    const double turned = wpt.legBearing[k] - (static_cast<double>(rotation) + variation);
    if (!std::isfinite(turned)) continue;
    // The remainder is taken before the conversion, so a huge angle cannot overflow the integer. A
    // result of -30 becomes 330 in the next step.
    const long whole = static_cast<long>(std::fmod(turned, 360.0));
    const int a = static_cast<int>(((whole % 360) + 360) % 360);
    for (int s = 0; s < 8; ++s) {
      const Sector& q = kSides[s];
      const bool inside = q.from < q.to ? (a > q.from && a < q.to) : (a > q.from || a < q.to);
      if (inside) ++count[s];
    }
  }
  // The order of the table is the order of preference: top first, bottom last.
  for (int s = 0; s < 8; ++s)
    if (count[s] == 0) return s + 1;
  return 1;
}

// The four diagonal sides put a corner of the label on the middle of the symbol's rectangle. For a
// rectangle from 10 to 20 both ways and a label of 30 by 12, side 2 gives x = 10 + 5 - 30 = -15
// and y = 10 + 5 - 12 = 3. Top and bottom are centred on the projected point instead.
void PreviewLabelPlace(const PreviewWpt& wpt, int side, int w, int h, int* x, int* y) {
  const int dx = (wpt.right - wpt.left) / 2, dy = (wpt.bottom - wpt.top) / 2;
  switch (side) {
    case 2: *x = wpt.left + dx - w; *y = wpt.top + dy - h; break;
    case 3: *x = wpt.right - dx; *y = wpt.top + dy - h; break;
    case 4: *x = wpt.left - w; *y = wpt.y - h / 2; break;
    case 5: *x = wpt.right; *y = wpt.y - h / 2; break;
    case 6: *x = wpt.left + dx - w; *y = wpt.bottom - dy; break;
    case 7: *x = wpt.right - dx; *y = wpt.bottom - dy; break;
    case 8: *x = wpt.x - w / 2; *y = wpt.bottom; break;
    default: *x = wpt.x - w / 2; *y = wpt.top - h; break;
  }
}

void PreviewDrawLabel(gfx::DrawContext* ctx, const PreviewWpt& wpt, float rotation, gfx::TextStyle style) {
  int x = 0, y = 0;
  PreviewLabelPlace(wpt, PreviewLabelSide(wpt, rotation), static_cast<int>(wpt.identWidth),
                    gfx::FontHeight(&style), &x, &y);
  gfx::DrawString(ctx, x, y, wpt.ident, &style);
}

// Unlike the fix list, the extent includes the from-fix of leg 0. A plan without a single fix
// returns the empty fit, whose ok of 0 sends the caller to PreviewFitEnds.
PreviewFit PreviewFitAll(const fp::NavPlan& plan, uint8_t distUnits) {
  PreviewFit fit;
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  const double rmax = largestStepNm(distUnits);
  // The fixes: the from-fix of leg 0, then the to-fix of every leg.
  auto fixAt = [&](int k) { return k == 0 ? plan.leg[0].from() : plan.leg[k - 1].to(); };
  bool any = false;
  db::Semicircles south = 0, north = 0, west = 0, east = 0;
  for (int k = 0; k <= len; ++k) {
    const db::WptRec w = fixAt(k);
    if (!hasFix(w)) continue;
    if (!any) {
      south = north = w.lat;
      west = east = w.lon;
      any = true;
    }
    south = std::min(south, w.lat);
    north = std::max(north, w.lat);
    west = std::min(west, w.lon);
    east = std::max(east, w.lon);
  }
  if (!any) return fit;
  fit.lat = middle(south, north);
  fit.lon = middle(west, east);
  double largest = 0.0;
  // The search can stop once a distance reaches the largest step, because the fit has then failed
  // whatever the other fixes are.
  for (int k = 0; k <= len && largest < rmax; ++k) {
    const db::WptRec w = fixAt(k);
    if (hasFix(w)) largest = std::max(largest, distanceNm(w.lat, w.lon, fit.lat, fit.lon));
  }
  fit.range = largest * kPreviewMargin;
  fit.ok = 1;
  // The test comes after the margin: with a largest step of 100 nm, a farthest fix at 80 nm gives
  // 108.8 nm and fails.
  if (fit.range >= rmax) {
    fit.range = rmax;
    fit.ok = 0;
  }
  return fit;
}

PreviewFit PreviewFitEnds(const fp::NavPlan& plan, uint8_t distUnits) {
  PreviewFit fit;
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  if (len == 0) return fit;
  const double rmax = largestStepNm(distUnits);
  db::WptRec first = plan.leg[0].from();
  if (!hasFix(first)) first = plan.leg[0].to();
  const db::WptRec last = plan.leg[len - 1].to();
  double course = 0.0;
  const double d = distanceNm(first.lat, first.lon, last.lat, last.lon, &course);
  fit.lat = middle(first.lat, last.lat);
  fit.lon = middle(first.lon, last.lon);
  double range = d / 2.0;
  // Beyond two largest steps no centre can hold both ends, so the centre is put one step from the
  // first fix, which keeps that fix in the picture and lets the last one fall outside.
  if (d >= 2.0 * rmax) {
    double la, lo, cla, clo;
    MapNormaliseSemi(first.lat, first.lon, &la, &lo);
    RadialPointDeg(la, lo, course, rmax, &cla, &clo);
    rt::dbgTrace(3, "PREV", kSource, __LINE__, "%.2fnm from %f %f", rmax, la, lo);
    fit.lat = degToSemi(cla);
    // Longitudes from 180 up are moved to the negative side first, 190 to -170; otherwise
    // degToSemi would clamp them all to its upper limit.
    fit.lon = degToSemi(clo >= 180.0 ? clo - 360.0 : clo);
    range = rmax;
  }
  fit.range = range * kPreviewMargin;
  fit.ok = 1;
  return fit;
}

double PreviewRangeFromLast(const fp::NavPlan& plan) {
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  if (len < 2) return 0.0;
  const db::WptRec last = plan.leg[len - 1].to();
  double largest = 0.0;
  auto take = [&](const db::WptRec& w) {
    if (hasFix(w)) largest = std::max(largest, distanceNm(last.lat, last.lon, w.lat, w.lon));
  };
  take(plan.leg[1].from());
  for (int i = 1; i < len; ++i) take(plan.leg[i].to());
  return largest * kPreviewMargin;
}

int PreviewRangeIndex(double rangeNm, uint8_t distUnits, int centreOnLast) {
  const float* table = MapRangeTable(distUnits);
  const double range = MapRangeFromNm(rangeNm, distUnits);
  // Walks down from the top while the range is still below the next smaller step. With
  // neighbouring steps 5, 10 and 20, a range of 6 gives 10, and a range of exactly 10 gives 20. A
  // range above the whole table stays at the top step.
  int index = kMapRangeTopStep;
  while (index > 1 && range < table[index - 1]) --index;
  if (centreOnLast) index = std::clamp(index, kPreviewLastMinIndex, kPreviewLastMaxIndex);
  return index;
}

void MapDrawPlanPreview(gfx::DrawContext* ctx, const fp::NavPlan& plan, float rotation, int centreOnLast,
                        char* rangeText) {
  // Cleared before the early return, so a caller never shows the text of an earlier picture for an
  // empty plan.
  if (rangeText) rangeText[0] = '\0';
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  if (!ctx || len == 0) return;
  MapLockGuard lock;
  const uint8_t units = rt::SysModeDistUnits();

  PreviewFit fit;
  // A plan of one leg is fitted as a whole even when centring was asked for, because
  // PreviewRangeFromLast returns 0 below two legs.
  if (centreOnLast && len >= 2) {
    const db::WptRec last = plan.leg[len - 1].to();
    fit.lat = last.lat;
    fit.lon = last.lon;
    fit.range = PreviewRangeFromLast(plan);
  } else {
    fit = PreviewFitAll(plan, units);
    if (!fit.ok) {
      rt::dbgTrace(3, "PREV", kSource, __LINE__, "FitAllFail");
      fit = PreviewFitEnds(plan, units);
    }
  }
  const int index = PreviewRangeIndex(fit.range, units, centreOnLast);
  const double mapRange = MapRangeTable(units)[index];
  char text[kMapRangeTextSize];
  FormatMapRangeText(text, mapRange, 0);
  rt::dbgTrace(3, "PREV", kSource, __LINE__, "Range:%s", text);
  // Copies the whole buffer, so the caller's must hold kMapRangeTextSize bytes however short the
  // text is.
  if (rangeText) std::memcpy(rangeText, text, sizeof text);
  const double rangeNm = MapRangeToNm(mapRange, units);
  // The range used here is the chosen table step, not the fitted range, so the picture agrees with
  // the text.
  MapSetScale(fit.lat, rangeNm, rotation);
  MapSetCenter(fit.lat, fit.lon);

  gfx::DrawStyle halo{0, 5, kPreviewHaloColour, 0}, line{0, 3, kPreviewLegColour, 0};
  // The halos of all legs are laid before the first line; drawn leg by leg, a later halo would cut
  // into an earlier line where legs meet or cross.
  for (const gfx::DrawStyle& style : {halo, line})
    for (int i = 0; i < len; ++i) RouteDrawLeg(ctx, plan.leg[i], style, rangeNm, 0, rotation);

  const int count = PreviewBuildFixList(plan, fixes, kPreviewMaxFixes);
  for (int i = 0; i < count; ++i) {
    PreviewWpt& w = fixes[i];
    gfx::PointF p{};
    const int inView = MapProjectDeg(&p, w.latDeg, w.lonDeg);
    w.x = static_cast<int32_t>(p.x);
    w.y = static_cast<int32_t>(p.y);
    // A duplicate stays hidden because its first record already draws the symbol and holds the
    // courses of both visits.
    w.visible = inView && !w.duplicate && w.type != kPreviewNoFix ? 1u : 0u;
    if (w.visible) PreviewDrawFixSymbol(ctx, &w, kPreviewLegColour);
  }
  // A second pass, so that no later symbol covers a label drawn before it.
  const gfx::TextStyle label = PreviewLabelStyle(kPreviewLabelColour);
  for (int i = 0; i < count; ++i) {
    const PreviewWpt& w = fixes[i];
    // Intersections are named only as the first or last record of the list; between the ends they
    // show just their symbol.
    const bool named = (w.type != db::WPT_INTERSECTION && w.type != db::WPT_INTERSECTION_B) || i == 0 ||
                       i == count - 1;
    if (w.visible && named) PreviewDrawLabel(ctx, w, rotation, label);
  }
}

}  // namespace map
