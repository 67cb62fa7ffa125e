/*
 * Turns the active flight plan into the route picture. RouteBuildDrawList reduces a plan to a list
 * of fix entries; Navmap().routeBuilt says which of two such records is current. Drawing copies
 * the current record into a working record, draws the legs from the plan itself, and then places
 * symbols and labels from the copy. On the own map MapDrawRoute first compares everything the
 * picture depends on with the last drawing and restores that one when nothing changed. A
 * generation counter tells this cache about changed records, so each write to the pair must go
 * through the build or a new RouteRecordAt call.
 */
#include "map/route_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "flightplan/fp_proc_legs.h"
#include "graphics/lines.h"
#include "map/layer_cache.h"
#include "map/map_arcs.h"
#include "map/map_projection.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/path_types.h"
#include "navigation/route_path.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

namespace map {

namespace {

constexpr const char* kSource = "route_draw";
constexpr uint16_t kNoWpt = 0xFF, kSpecialWpt = 0xFE;
constexpr uint16_t kUserType = 30;
constexpr uint16_t kCourseTrueBit = 0x8000, kCourseMask = 0x7FFF;
// Connection word of a path element drawn dashed (a computed point of the path).
constexpr int16_t kStippleConnection = 0xFE;
// Pixel radii beyond this are no drawable arc.
constexpr double kMaxArcPixels = 1.0e6;
// Length of the ray after an OBS leg, in nautical miles.
constexpr double kObsRayNm = 100.0;

struct Records {
  RouteDrawRecord pair[2];
  RouteDrawRecord work;
  // Counts the changes of the pair: every build, and every hand-out of a record to be written.
  uint64_t generation = 0;
};
// The records are large: they live on the heap from the first use.
Records& records() {
  static const std::unique_ptr<Records> r = std::make_unique<Records>();
  return *r;
}

// Types 0 and 30 count as the same type, so a point stored under one is still found under the
// other.
bool sameType(uint16_t a, uint16_t b) {
  return a == b || (a == 0 && b == kUserType) || (a == kUserType && b == 0);
}
bool samePoint(const PreviewWpt& w, db::Semicircles lat, db::Semicircles lon, uint16_t type) {
  return w.lat == lat && w.lon == lon && sameType(w.type, type);
}

// The current record, or nullptr while none is built.
const RouteDrawRecord* current() {
  // routeBuilt serves as the index itself; a value other than 0 or 1 means there is no current
  // record.
  const int32_t built = Navmap().routeBuilt;
  return built == 0 || built == 1 ? &records().pair[built] : nullptr;
}

// A course word (bit 15 true, bits 0-14 tenths) in degrees, made true with the leg's variation.
double trueDegrees(const fp::NavLeg& leg, uint16_t word) {
  // The true flag is read from the leg's own course word even when another word, such as the
  // radial of an arc, is converted. A magnetic word of 900 with a variation word of 100 gives 90.0
  // - 10.0 = 80.0 degrees.
  const double value = (word & kCourseMask) / 10.0;
  return (leg.course() & kCourseTrueBit) ? value : value - leg.magVar() / 10.0;
}

// Angles of the arc rasteriser: counted from the x axis towards the top of the screen.
double wrap360(double a) { return a > 360.0 ? a - 360.0 : a; }

gfx::PointF project(db::Semicircles lat, db::Semicircles lon) {
  double la = 0.0, lo = 0.0;
  MapNormaliseSemi(lat, lon, &la, &lo);
  gfx::PointF p{};
  MapProjectDegF(&p, la, lo);
  return p;
}

// The range corresponds to the clip radius: 5 nm at a range of 10 nm with a clip radius of 200
// pixels is 100 pixels.
double pixelsOf(double nm, double range) { return nm / range * MapClipRadius(); }

bool drawableRadius(double px) { return std::isfinite(px) && px > 0.0 && px < kMaxArcPixels; }

// The great circles of the picture being drawn, while one is: the halo and the line over it
// walk the same circles at the same view, so each is walked once and drawn twice. One per thread,
// as each unit in a process draws on its own.
struct CircleMemo {
  // The key is the exact end points and the range. Centre and rotation are not part of it, which
  // is why entries may not outlive one picture.
  struct Entry {
    db::Semicircles lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
    double range = 0.0;
    MapGreatCircleLine line;
  };
  bool on = false;
  std::vector<Entry> entries;
  // Entries from this index on are left from earlier pictures; they are kept only so that their
  // storage can be used again.
  std::size_t used = 0;
};
CircleMemo& circleMemo() {
  thread_local CircleMemo m;
  return m;
}

// Keeps the great circles of one picture from its start to its end.
class PictureCircles {
 public:
  // Starts each picture with no valid entries, and leaves the memo off when drawing caches are
  // disabled.
  PictureCircles() {
    circleMemo().on = gfx::DrawCaches();
    circleMemo().used = 0;
  }
  // Switching off here makes legs drawn outside a route picture, such as those of the plan
  // preview, take the direct path in greatCircle.
  ~PictureCircles() {
    circleMemo().on = false;
    circleMemo().used = 0;
  }
  PictureCircles(const PictureCircles&) = delete;
  PictureCircles& operator=(const PictureCircles&) = delete;
};

void greatCircle(gfx::DrawContext* ctx, db::Semicircles lat1, db::Semicircles lon1, db::Semicircles lat2,
                 db::Semicircles lon2, gfx::DrawStyle style, double range) {
  CircleMemo& m = circleMemo();
  if (!m.on) {
    MapDrawGreatCircleSemi(ctx, lat1, lon1, lat2, lon2, style, range);
    return;
  }
  for (std::size_t i = 0; i < m.used; ++i) {
    const CircleMemo::Entry& e = m.entries[i];
    // The comparison is exact on purpose: the halo pass and the line pass hand over identical
    // values, and a near match would draw another circle.
    if (e.lat1 == lat1 && e.lon1 == lon1 && e.lat2 == lat2 && e.lon2 == lon2 && e.range == range) {
      MapDrawGreatCircleLine(ctx, e.line, style);
      return;
    }
  }
  // The list grows only when all entries are in use. The reference is taken after the growth,
  // since growing may move the entries.
  if (m.used == m.entries.size()) m.entries.emplace_back();
  CircleMemo::Entry& e = m.entries[m.used++];
  e.lat1 = lat1;
  e.lon1 = lon1;
  e.lat2 = lat2;
  e.lon2 = lon2;
  e.range = range;
  double la1 = 0.0, lo1 = 0.0, la2 = 0.0, lo2 = 0.0;
  MapNormaliseSemi(lat1, lon1, &la1, &lo1);
  MapNormaliseSemi(lat2, lon2, &la2, &lo2);
  MapGreatCircleLineOf(la1, lo1, la2, lo2, range, &e.line);
  MapDrawGreatCircleLine(ctx, e.line, style);
}

// A pixel line from p along the screen bearing (degrees, clockwise from up) of length pixels.
void screenRay(gfx::DrawContext* ctx, gfx::PointF p, double bearing, double length, gfx::DrawStyle style) {
  if (!std::isfinite(bearing) || !std::isfinite(length)) return;
  // Whole turns are taken off before rounding, so the tenths fit the 32-bit argument: 725.5
  // degrees becomes 55 tenths.
  const double tenths = std::fmod(bearing * 10.0, 3600.0);
  const rt::PointF32 e =
      rt::PolarOffset(p.x, p.y, static_cast<float>(length), static_cast<int32_t>(std::lround(tenths)));
  gfx::DrawLineF(ctx, p.x, p.y, e.x, e.y, style);
}

// A dashed path line between two projected points: left out when the points lie so far apart
// that the line is no usable picture (the squared length is taken in 64 bits).
void stippledLine(gfx::DrawContext* ctx, gfx::PointF a, gfx::PointF b, gfx::DrawStyle style) {
  // With coordinates up to 1.0e9 a difference is at most 2.0e9, and the sum of two squares at most
  // 8.0e18, which still fits a signed 64-bit value.
  constexpr double kCoordLimit = 1.0e9;
  for (float v : {a.x, a.y, b.x, b.y})
    if (!std::isfinite(v) || std::fabs(v) > kCoordLimit) return;
  const int64_t x0 = std::llround(a.x), y0 = std::llround(a.y), x1 = std::llround(b.x), y1 = std::llround(b.y);
  const int64_t dx = x1 - x0, dy = y1 - y0;
  if (dx * dx + dy * dy >= kRouteStippleLimitSq) return;
  gfx::DrawLineF(ctx, a.x, a.y, b.x, b.y, style);
}

// The arc pieces and straights of one path segment.
void drawSegment(gfx::DrawContext* ctx, const nav::PathSegment& seg, gfx::DrawStyle style, double range,
                 float rotation) {
  // The stored count is limited to the array size, so a bad count cannot read past the elements.
  const int n = std::min<int>(seg.count(), nav::PathSegment::kMaxElements);
  bool stippled = false;
  for (int k = 0; k < n; ++k) {
    const nav::PathElement& e = seg.element(static_cast<uint32_t>(k));
    const auto word = static_cast<int16_t>(db::getU16(e.b + nav::PathElement::kToFix));
    // Dashing can begin only with the first element. It lasts while the following elements carry
    // the same word; after the first one that does not, the rest of the segment is solid even if
    // the word returns.
    if (k == 0 && word == kStippleConnection) {
      rt::dbgTrace(4, "LEGC", kSource, __LINE__, "Stipple Connection");
      gfx::DashReset();
      style.mode = gfx::kModePattern;
      style.pattern = 1;
      stippled = true;
    } else if (stippled && word != kStippleConnection) {
      style.mode = 0;
      stippled = false;
    }
    switch (e.elemType()) {
      case nav::kElemArc: {
        const double px = pixelsOf(e.radius(), range);
        // An arc without a usable radius is skipped alone; the remaining elements of the segment
        // are still drawn.
        if (!drawableRadius(px)) break;
        const int turn = static_cast<int>(e.turnDir());
        const int16_t change = static_cast<int16_t>(std::abs(static_cast<int>(e.trackChange())));
        gfx::PointF c{};
        FlyByArcCentre(e.fromLat(), e.fromLon(), e.toLat(), e.toLon(), static_cast<float>(px), turn, change, &c);
        const double course = (e.course() % 3600) / 10.0, up = rotation, tc = change / 10.0;
        double start = 0.0, end = 0.0;
        // The course is the one at the end of the turn, and the angles run counter-clockwise from
        // the x axis. A left turn of 60 degrees onto course 90 with no rotation gives end 630 and
        // start 570, wrapped to 270 and 210: the aircraft leaves the circle at its lowest point,
        // heading right.
        if (turn == nav::TURN_LEFT) {
          end = 360.0 - course + up + 360.0;
          start = end - tc;
        } else {
          // A right turn runs clockwise, so its last point is the start for the rasteriser. 60
          // degrees onto course 90 gives 450 and 510, wrapped to 90 and 150.
          start = 180.0 - course + up + 360.0;
          end = start + tc;
        }
        start = wrap360(start);
        end = wrap360(end);
        rt::dbgTrace(4, "LEGC", kSource, __LINE__, "AngStart:%.2f AngEnd:%.2f TrkChange:%.2f Crs:%.2f", start, end,
                     tc, course);
        int32_t cx = 0, cy = 0;
        if (MapArcCentre(ctx, c.x, c.y, px, &cx, &cy))
          MapDrawArc(ctx, cx, cy, static_cast<float>(start), static_cast<float>(end), static_cast<float>(px), style);
        break;
      }
      case nav::kElemStraight:
        // A dashed element is a plain line between the projected ends; a solid one follows the
        // great circle.
        if (stippled)
          stippledLine(ctx, project(e.fromLat(), e.fromLon()), project(e.toLat(), e.toLon()), style);
        else
          greatCircle(ctx, e.fromLat(), e.fromLon(), e.toLat(), e.toLon(), style, range);
        break;
      default:
        rt::dbgTrace(2, "LEGC", kSource, __LINE__, "Unexpected leg connection type:%d", static_cast<int>(e.elemType()));
        break;
    }
  }
}

// The DME arc (AF) or the radius-to-fix arc (RF) of a leg.
void drawArcLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, float rotation) {
  uint16_t word = leg.course();
  uint16_t radial = fp::ProcLegTheta(leg);
  double c = trueDegrees(leg, word), t = trueDegrees(leg, radial);
  // A radius-to-fix leg of a procedure has no course words of its own, and its end segment holds
  // the turn after it: with its centre known, the arc is drawn from its tangents (true) at its fix
  // and at its start, and from the radius to its fix.
  const db::WptRec ctr = nav::LegArcCentre(leg);
  // A centre at exactly 0, 0 counts as not known, and the arc then uses the leg's own words and
  // the radius in its end path.
  const bool rfCentred = leg.type() == fp::NL_RF && (ctr.lat != 0 || ctr.lon != 0);
  if (rfCentred) {
    // These courses are already true, so the leg's variation is not applied to them.
    word = nav::LegEndCourse(leg);
    radial = nav::LegStartCourse(leg);
    c = word / 10.0;
    t = radial / 10.0;
  }
  const double up = rotation;
  const int turn = static_cast<int>(leg.legFlags() & nav::kTurnDirMask);
  rt::dbgTrace(4, "LEGA", kSource, __LINE__, "IsTrue:%d Course:%.2f MagVar:%.2f Theta:%.2f Rho:%.2f Type:%d",
               (word & kCourseTrueBit) ? 1 : 0, c, leg.magVar() / 10.0, t, fp::ProcLegRho(leg) / 10.0,
               static_cast<int>(leg.type()));
  const int32_t course = word & kCourseMask, theta = radial & kCourseMask;
  double px = 0.0, start = 0.0, end = 0.0;
  int32_t change = 0;
  // For this type both words are bearings from the centre, so a point's angle is 90 minus its
  // bearing. A right turn from 40 to 100 degrees without rotation gives start 350, end 410 wrapped
  // to 50, and a change of 600 tenths.
  if (leg.type() == fp::NL_AF) {
    px = pixelsOf(fp::ProcLegRho(leg) / 10.0, range);
    if (turn == nav::TURN_LEFT) {
      start = 90.0 - c + up + 360.0;
      end = 90.0 - t + up + 360.0;
      change = course - theta;
    } else {
      start = 90.0 - t + up + 360.0;
      end = 90.0 - c + up + 360.0;
      change = theta - course;
    }
    // Brings a change through north back into range: from 350.0 to 20.0 degrees turning right is
    // 200 - 3500 + 3600 = 300 tenths. Equal bearings count as a full circle here, while the other
    // arc type below leaves a change of zero as it is.
    if (change <= 0) change += 3600;
    rt::dbgTrace(4, "LEGA", kSource, __LINE__, "AF TrackChange:%d", static_cast<int>(change));
  } else {
    // Without a known centre the radius comes from the first element of the end path.
    float radius = nav::EndPath(leg).element(0).radius();
    if (rfCentred) {
      const db::WptRec fix = leg.to();
      uint16_t bearing = 0;
      nav::BearingTenths(ctr.lat, ctr.lon, fix.lat, fix.lon, &radius, &bearing);
    }
    px = pixelsOf(radius, range);
    change = turn == nav::TURN_LEFT ? theta - course : course - theta;
    if (change < 0) change += 3600;
    rt::dbgTrace(4, "LEGA", kSource, __LINE__, "RF TrackChange:%d", static_cast<int>(change));
    if (turn == nav::TURN_LEFT) {
      end = 360.0 - c + up + 360.0;
      start = end - change / 10.0 + 360.0;
    } else {
      // Here the words are tangents: the course at the end and theta at the start. A right turn
      // from 90 to 150 degrees has a change of 600 tenths and gives 390 and 450, wrapped to 30 and
      // 90.
      start = 180.0 - c + up + 360.0;
      end = start + change / 10.0;
    }
  }
  if (!drawableRadius(px)) return;
  const db::WptRec from = leg.from(), to = leg.to();
  gfx::PointF centre{};
  FlyByArcCentre(from.lat, from.lon, to.lat, to.lon, static_cast<float>(px), turn, static_cast<int16_t>(change),
                 &centre);
  start = wrap360(start);
  end = wrap360(end);
  rt::dbgTrace(4, "LEGA", kSource, __LINE__, "AngleStart:%.2f End:%.2f", start, end);
  int32_t cx = 0, cy = 0;
  if (!MapArcCentre(ctx, centre.x, centre.y, px, &cx, &cy)) return;
  MapDrawArc(ctx, cx, cy, static_cast<float>(start), static_cast<float>(end), static_cast<float>(px), style);
}

// The dashed line from the start of an active heading leg (VA, VM) towards the window's edge.
void drawToEdge(gfx::DrawContext* ctx, const fp::NavLeg& leg, db::Semicircles sLat, db::Semicircles sLon,
                db::Semicircles eLat, db::Semicircles eLon, double range, float rotation) {
  // Uses the active style with a dash pattern, whatever style the leg itself was drawn in.
  gfx::DrawStyle style = kRouteActiveStyle;
  style.mode = gfx::kModePattern;
  style.pattern = 1;
  const gfx::PointF s = project(sLat, sLon);
  const double bearing = trueDegrees(leg, leg.course()) - rotation;
  if (leg.type() == fp::NL_VA) {
    const rt::GpsData& gps = Navmap().gps;
    double la = 0.0, lo = 0.0, ea = 0.0, eo = 0.0, d = 0.0, brg = 0.0;
    MapNormaliseSemi(gps.lat(), gps.lon(), &la, &lo);
    MapNormaliseSemi(eLat, eLon, &ea, &eo);
    DistBrgDeg(la, lo, ea, eo, &d, &brg);
    // While the aircraft is within two ranges of the leg's end, the line stops at that end;
    // farther away the leg is drawn as an open ray, like a VM leg.
    if (d <= 2.0 * range) {
      const gfx::PointF e = project(eLat, eLon);
      gfx::DrawLineF(ctx, s.x, s.y, e.x, e.y, style);
      return;
    }
  }
  rt::dbgTrace(4, "TOEDGE", kSource, __LINE__, "Brg:%.2f", bearing);
  // Twice the clip radius is the diameter of the clip circle, so a ray starting inside it reaches
  // its edge in any direction.
  screenRay(ctx, s, bearing < 0.0 ? bearing + 360.0 : bearing, 2.0 * MapClipRadius(), style);
}

// The quarter circle of an active procedure turn about its from-waypoint.
void drawTurnArc(gfx::DrawContext* ctx, const fp::NavLeg& leg, double range, float rotation) {
  const gfx::PointF c = project(leg.from().lat, leg.from().lon);
  // The length word is in hundredths, so 500 gives a radius of 5 nm; bit 15 is masked out first.
  const double px = pixelsOf((leg.holdLength() & kCourseMask) / 100.0, range);
  if (!drawableRadius(px)) return;
  const int turn = static_cast<int>(leg.legFlags() & nav::kTurnDirMask);
  const double a = 90.0 - trueDegrees(leg, leg.course()) + rotation + 360.0;
  // The quarter lies on one side of the leg's course angle, depending on the turn. For course 90
  // without rotation that angle is 360: a left turn covers 270 to 360, a right turn 360 to 450,
  // whose end wraps to 90.
  double start = turn == nav::TURN_LEFT ? a - 90.0 : a, end = turn == nav::TURN_LEFT ? a : a + 90.0;
  start = wrap360(start);
  end = wrap360(end);
  rt::dbgTrace(4, "LEGP", kSource, __LINE__, "Turn:%d AngleStart:%.2f End:%.2f", turn, start, end);
  int32_t cx = 0, cy = 0;
  if (!MapArcCentre(ctx, std::round(double{c.x}), std::round(double{c.y}), px, &cx, &cy)) return;
  MapDrawArc(ctx, cx, cy, static_cast<float>(start), static_cast<float>(end), static_cast<float>(px),
             kRouteTurnArcStyle);
}

// Skip rules of the path segments by their transition type.
bool beginDrawn(uint32_t kind, int isActive) {
  // A fly-by turn at the beginning is drawn for the active leg only. drawRoute leaves out the legs
  // before the active one, so no end segment of an earlier leg is drawn there.
  return kind != nav::TT_DISCO && kind != nav::TT_ENTRY && kind != nav::TT_PNAV && (kind != nav::TT_FLYBY || isActive);
}
bool endDrawn(uint32_t kind) { return kind != nav::TT_DISCO && kind != nav::TT_ENTRY && kind != nav::TT_PNAV; }

// Adds an entry from a waypoint record; returns its index.
int addEntry(RouteDrawRecord* rec, const db::WptRec& w) {
  // There is no bounds check: the record must have room. The build keeps to this by adding at most
  // one entry for each leg and one for the first from-fix.
  PreviewWptFromRec(&rec->wpts[rec->count], w);
  return rec->count++;
}

// Relies on placeEntry having set the position and the visible flag for the present projection.
void drawEntrySymbol(gfx::DrawContext* ctx, PreviewWpt* w, uint8_t colour) {
  if (w->visible && w->type != kNoWpt) PreviewDrawFixSymbol(ctx, w, colour);
}

// Projects an entry and keeps the result as its on-map flag (a hidden entry or one that is no
// waypoint stays off the map).
void placeEntry(PreviewWpt* w) {
  gfx::PointF p{};
  const int inView = MapProjectDeg(&p, w->latDeg, w->lonDeg);
  w->x = static_cast<int32_t>(p.x);
  w->y = static_cast<int32_t>(p.y);
  w->visible = inView && !w->duplicate && w->type != kNoWpt ? 1u : 0u;
}

}  // namespace

// The record is emptied and refilled in one go. For A, B, C, D with the leg to C active the
// entries are A to D, indexOfActive is 2 and remainderStart is 1, so drawing the fixes begins at
// B.
void RouteBuildDrawList(const fp::NavPlan& plan, RouteDrawRecord* rec) {
  if (!rec) return;
  ++records().generation;
  *rec = RouteDrawRecord{};
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  // An active leg beyond the plan's end counts as none, and the whole route is then treated as
  // still to be flown.
  const int active = plan.activeLeg() < len ? plan.activeLeg() : -1;
  // Tells whether the leg before left an entry; only then is the entry before this one the start
  // of this leg.
  bool prevAdded = false;
  if (len > 0 && plan.leg[0].from().type != kNoWpt) {
    const db::WptRec from = plan.leg[0].from();
    addEntry(rec, from);
    rec->hasFrom = 1;
    prevAdded = true;
    rt::dbgTrace(4, "from", kSource, __LINE__, "From:%s Type:%d ActiveLeg:%d", rec->wpts[0].ident,
                 static_cast<int>(from.type), active);
  }
  for (int i = 0; i < len; ++i) {
    const fp::NavLeg& leg = plan.leg[i];
    const fp::NavLeg* next = i + 1 < len ? &plan.leg[i + 1] : nullptr;
    const bool nextActive = next && active == i + 1;
    const db::WptRec to = leg.to();
    if (to.type == kNoWpt) {
      rt::dbgTrace(4, "legs", kSource, __LINE__, "Waypoint not drawn LegIndex:%d ActiveLeg:%d", i, active);
      // The active leg ends at no waypoint: the index names the last entry before it, which is -1
      // for an empty list, and the cleared flag stops that entry from being drawn as the active
      // fix.
      if (i == active) {
        rec->indexOfActive = rec->count - 1;
        rec->activeFlag = 0;
        if (prevAdded) rec->remainderStart = rec->count - 1;
      }
      prevAdded = false;
      continue;
    }
    int at = -1;
    // A BK leg takes the start of the next leg as its entry, and as the last leg adds none.
    if (leg.type() == fp::NL_BK) {
      if (next) at = addEntry(rec, next->from());
    } else if (nextActive && (next->type() == fp::NL_VA || next->type() == fp::NL_VM) &&
               next->from().type == kNoWpt) {
      // The added record has no waypoint type, so it is never drawn, but it holds the position
      // where the active heading leg begins.
      at = addEntry(rec, next->from());
    } else {
      at = addEntry(rec, to);
    }
    if (at < 0) {
      prevAdded = false;
      continue;
    }
    // The type is overwritten to hide the symbol and label while the position stays in the list
    // for the courses of its neighbours. The test on the leg type is a range, so it depends on the
    // order of the type values from NL_CD to NL_VR.
    PreviewWpt& w = rec->wpts[at];
    if (nextActive && ((next->type() >= fp::NL_CD && next->type() <= fp::NL_VR) || to.type == kSpecialWpt))
      w.type = static_cast<uint8_t>(kNoWpt);
    const bool afterActive = active >= 0 && i > active;
    if (i == active) {
      rec->indexOfActive = at;
      rec->activeFlag = 1;
      if (prevAdded) rec->remainderStart = at - 1;
    } else if ((afterActive || rec->activeFlag || active < 0) && rec->remainderStart < 0 && at > 0) {
      // Reached when the active leg could not set the start, or when there is no active leg: the
      // start is then the entry before the first fix that qualifies.
      rec->remainderStart = at - 1;
    }
    // Courses are collected only from the remaining route on, so legs already flown do not block a
    // label side.
    if (rec->remainderStart >= 0 && at - 1 >= rec->remainderStart) PreviewAddBearings(&rec->wpts[at - 1], &w);
    prevAdded = true;
  }
  // Copied after the loop, because the active entry gets its course to the following fix only when
  // that fix is added; a copy made earlier would lack it.
  if (rec->indexOfActive >= 0 && rec->indexOfActive < rec->count) rec->active = rec->wpts[rec->indexOfActive];
  rt::dbgTrace(4, "legs", kSource, __LINE__, "RemainderStartIndex:%d IndexOfActive:%d NumInactive:%d Length:%d",
               static_cast<int>(rec->remainderStart), static_cast<int>(rec->indexOfActive),
               static_cast<int>(rec->count), len);
}

// The count goes up when the record is handed out, not when it is written. Code that keeps the
// pointer and writes after a later drawing leaves the cache key unchanged, so ask again before
// each change.
RouteDrawRecord* RouteRecordAt(uint32_t index) {
  if (index >= 2) return nullptr;
  ++records().generation;
  return &records().pair[index];
}
// Holds the positions and visible flags of the last route drawing, whether it was really drawn or
// restored from the cache.
const RouteDrawRecord& RouteWorkingCopy() { return records().work; }

void RouteDrawLeg(gfx::DrawContext* ctx, const fp::NavLeg& leg, gfx::DrawStyle style, double range, int isActive,
                  float rotation) {
  // The negated comparison also rejects a range that is not a number, which would otherwise reach
  // the pixel divisions.
  if (!ctx || !(range > 0.0) || !std::isfinite(range)) return;
  const nav::PathSegment& in = nav::BeginPath(leg);
  const nav::PathSegment& out = nav::EndPath(leg);
  const db::WptRec from = leg.from(), to = leg.to();
  db::Semicircles sLat = from.lat, sLon = from.lon, eLat = to.lat, eLon = to.lon;
  // The straight part starts where the begin segment ends, even when that segment is skipped by
  // its type; in the same way it stops at the first point of the end segment. Without this the
  // line would run on to the fix beside the turn.
  if (const int n = std::min<int>(in.count(), nav::PathSegment::kMaxElements); n > 0) {
    if (beginDrawn(in.transType(), isActive)) drawSegment(ctx, in, style, range, rotation);
    const nav::PathElement& last = in.element(static_cast<uint32_t>(n - 1));
    sLat = last.toLat();
    sLon = last.toLon();
  }
  if (out.count() > 0) {
    if (endDrawn(out.transType())) drawSegment(ctx, out, style, range, rotation);
    eLat = out.element(0).fromLat();
    eLon = out.element(0).fromLon();
  }
  const uint32_t type = leg.type();
  switch (type) {
    case fp::NL_AF:
    case fp::NL_RF:
      drawArcLeg(ctx, leg, style, range, rotation);
      break;
    case fp::NL_VA:
    case fp::NL_VM:
      greatCircle(ctx, sLat, sLon, eLat, eLon, style, range);
      if (isActive) drawToEdge(ctx, leg, sLat, sLon, eLat, eLon, range, rotation);
      break;
    // These legs get no line of their own; only the turn segments drawn above can appear.
    case fp::NL_CD:
    case fp::NL_CI:
    case fp::NL_CR:
    case fp::NL_FA:
    case fp::NL_FC:
    case fp::NL_FD:
      rt::dbgTrace(4, "legs", kSource, __LINE__, "Pilot Nav Leg");
      break;
    case fp::NL_VD:
    case fp::NL_VI:
    case fp::NL_VR:
      // The course line starts at the aircraft's present position, so it makes sense for the
      // active leg only.
      if (isActive) {
        db::WptRec here;
        here.lat = Navmap().gps.lat();
        here.lon = Navmap().gps.lon();
        MapDrawCourseLine(ctx, leg, here, rotation, style);
      }
      break;
    case fp::NL_BK:
    case fp::NL_DSC:  // a gap in the route: nothing to draw
      break;
    case fp::NL_OB: {
      // Runs between the fixes themselves, not between the ends trimmed by the turn segments.
      greatCircle(ctx, from.lat, from.lon, to.lat, to.lon, style, range);
      gfx::DrawStyle ray = style;
      // The ray beyond the fix has its own colour, except in the halo pass, where it has to stay a
      // halo.
      if (ray.colour != kRouteHaloStyle.colour) ray.colour = kRouteLabelColour;
      const double bearing = trueDegrees(leg, leg.course()) - rotation;
      screenRay(ctx, project(to.lat, to.lon), bearing < 0.0 ? bearing + 360.0 : bearing, pixelsOf(kObsRayNm, range),
                ray);
      break;
    }
    case fp::NL_PI:
      greatCircle(ctx, sLat, sLon, eLat, eLon, style, range);
      if (isActive) drawTurnArc(ctx, leg, range, rotation);
      break;
    default:
      greatCircle(ctx, sLat, sLon, eLat, eLon, style, range);
      break;
  }
}

namespace {

// The own map's route as last drawn: what it was drawn from, the context before and after, and
// the working record as the drawing left it. The same inputs on the same pixels draw the same.
struct RouteCache {
  // The saved picture and the working record belong together: restoring one without the other
  // would leave RouteWorkingCopy describing another drawing.
  LayerCache layer;
  RouteDrawRecord work;
  uint32_t hits = 0;
};
RouteCache& routeCache() {
  static const std::unique_ptr<RouteCache> c = std::make_unique<RouteCache>();
  return *c;
}

// A record copied as a whole would be: its entries past both counts are those of a record built
// afresh in both (a build starts from an empty record), so they are left as they are.
void copyRecord(RouteDrawRecord& to, const RouteDrawRecord& from) {
  if (&to == &from) return;
  // The larger count is needed to clear old entries: copying 5 entries over 12 writes all 12, and
  // the last 7 become empty ones.
  const int n = std::clamp<int>(std::max(to.count, from.count), 0, kRouteEntries);
  std::copy(from.wpts, from.wpts + n, to.wpts);
  to.active = from.active;
  to.indexOfActive = from.indexOfActive;
  to.hasFrom = from.hasFrom;
  to.activeFlag = from.activeFlag;
  to.remainderStart = from.remainderStart;
  to.count = from.count;
}

// Legs whose active drawing starts at the aircraft.
bool drawnFromAircraft(uint32_t type) {
  // These are the leg types for which RouteDrawLeg reads the aircraft position. Another type that
  // begins to read it must be added here, or the cached picture would stay behind as the aircraft
  // moves.
  return type == fp::NL_VA || type == fp::NL_VD || type == fp::NL_VI || type == fp::NL_VR;
}

void drawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
               const db::WptRec* wpt);

}  // namespace

void MapDrawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
                  const db::WptRec* wpt) {
  // Only the own map is cached, and only with a drawable context, a current record and a plan that
  // has legs.
  const bool cached = gfx::DrawCaches() && ctxIndex == gfx::CTX_MAP && ctx && ctx->draw && ctx->width > 0 &&
                      ctx->height > 0 && current() != nullptr && NavmapPlan().length() != 0;
  if (!cached) {
    // The drawing changes the context, so the name of its former content no longer holds.
    MapDrawContent() = 0;
    drawRoute(ctx, ctxIndex, rangeNm, rotation, specific, wpt);
    return;
  }
  RouteCache& c = routeCache();
  const fp::NavPlan& plan = NavmapPlan();
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  const MapView& v = MapViewState();
  std::vector<uint8_t>& key = c.layer.newKey();
  key.reserve(sizeof plan.head + static_cast<std::size_t>(len) * sizeof plan.leg[0].b + 256);
  AppendKeyBytes(key, plan.head, sizeof plan.head);
  // Only the legs in use enter the key; leftovers behind the plan's length cannot force a new
  // drawing.
  for (int i = 0; i < len; ++i) AppendKeyBytes(key, plan.leg[i].b, sizeof plan.leg[i].b);
  // The current record by which of the pair it is and the pair's changes.
  AppendKey(key, records().generation);
  AppendKey(key, Navmap().routeBuilt);
  // Every input of the projection belongs in the key. A field that affects the picture but is left
  // out would bring back a picture for another view.
  for (double x : {v.range, v.rotation, v.rotationSin, v.rotationCos, v.latSpan, v.lonSpan, v.cosRefLat, v.centreLat,
                   v.centreLon, v.cosCentreLat, v.sinCentreLat, v.useRotationSin, v.useRotationCos, v.useLatSpan,
                   v.useLonSpan, rangeNm, static_cast<double>(rotation)})
    AppendKey(key, x);
  for (int64_t x : {int64_t{v.centreX}, int64_t{v.centreY}, int64_t{v.clipRadius}, int64_t{v.width},
                    int64_t{v.height}, int64_t{ctx->width}, int64_t{ctx->height}, int64_t{specific},
                    int64_t{NavmapViewSettings().display}})
    AppendKey(key, x);
  // The waypoint matters only under the same condition as in drawRoute, so in other cases its
  // value does not disturb the key.
  if (specific && wpt) {
    AppendKey(key, wpt->lat);
    AppendKey(key, wpt->lon);
    AppendKey(key, wpt->type);
  }
  const int active = plan.activeLeg() < len ? plan.activeLeg() : -1;
  // The position is added only where the picture depends on it; otherwise every movement of the
  // aircraft would defeat the cache.
  if (active >= 0 && drawnFromAircraft(plan.leg[active].type())) {
    AppendKey(key, Navmap().gps.lat());
    AppendKey(key, Navmap().gps.lon());
  }
  // A picture that named what its context held gets the name of what the route left.
  const bool named = MapDrawContent() != 0;
  // A hit skips drawRoute altogether, so the working record it would have left has to be put back
  // as well.
  if (c.layer.restore(ctx, MapDrawContent())) {
    copyRecord(records().work, c.work);
    ++c.hits;
    if (named) MapDrawContent() = c.layer.afterContent();
    return;
  }
  MapDrawContent() = 0;
  drawRoute(ctx, ctxIndex, rangeNm, rotation, specific, wpt);
  // Must follow the drawing directly, while the context holds the route and nothing drawn later.
  c.layer.keep(ctx);
  copyRecord(c.work, records().work);
  if (named) MapDrawContent() = c.layer.afterContent();
}

namespace {

void drawRoute(gfx::DrawContext* ctx, int ctxIndex, double rangeNm, float rotation, int specific,
               const db::WptRec* wpt) {
  const RouteDrawRecord* cur = current();
  const fp::NavPlan& plan = NavmapPlan();
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  if (!ctx || !cur || len == 0) return;
  // Lives to the end of the function, so the halo pass, the line pass and the active leg share the
  // same walked circles.
  const PictureCircles circles;
  RouteDrawRecord& w = records().work;
  // Positions and visible flags are written to the copy only; the current record stays as built
  // and the generation need not change.
  copyRecord(w, *cur);
  const bool fromLeg = ctxIndex != kRouteDirectToContext;
  const int active = plan.activeLeg() < len ? plan.activeLeg() : -1;
  const bool withSpecific = specific && wpt;
  // The display setting applies to the map and pan contexts only; in other contexts the plan is
  // always shown.
  const bool showPlan = (ctxIndex != gfx::CTX_MAP && ctxIndex != gfx::CTX_PAN) ||
                        MapFieldGet(NavmapViewSettings().display, kFlightPlanDisplay) != 0;
  const bool activeShown = w.activeFlag != 0;
  if (showPlan) {
    // The halo includes the active leg, except in the direct-to context, which does not draw that
    // leg. With leg 3 active the halos start at 3, or at 4 for direct-to.
    const int first = active < 0 ? 0 : (fromLeg ? active : active + 1);
    for (int i = first; i < len; ++i)
      RouteDrawLeg(ctx, plan.leg[i], kRouteHaloStyle, rangeNm, i == active ? 1 : 0, rotation);
    for (int i = active + 1; i < len; ++i) RouteDrawLeg(ctx, plan.leg[i], kRouteLegStyle, rangeNm, 0, rotation);
    const int begin = w.remainderStart, end = std::min<int>(w.count, kRouteEntries);
    // A negative start means there is no remaining route, and starting at the end makes the loop
    // do nothing.
    for (int i = begin < 0 ? end : begin; i < end; ++i) {
      PreviewWpt& e = w.wpts[i];
      // The active fix is left to the end of the function, where it gets its own colour. Comparing
      // by position also removes a second entry for the same fix.
      if (activeShown && e.lat == w.active.lat && e.lon == w.active.lon && e.type == w.active.type) {
        rt::dbgTrace(4, "legs", kSource, __LINE__, "Skipped active");
        e.visible = 0;
        continue;
      }
      if (withSpecific && samePoint(e, wpt->lat, wpt->lon, wpt->type)) {
        rt::dbgTrace(4, "legs", kSource, __LINE__, "Skipped specific");
        e.visible = 0;
        continue;
      }
      placeEntry(&e);
      drawEntrySymbol(ctx, &e, kRouteLabelColour);
    }
    const gfx::TextStyle label = PreviewLabelStyle(kRouteLabelColour);
    // Labels follow in a pass of their own, so that no symbol of a later entry covers them.
    for (int i = begin < 0 ? end : begin; i < end; ++i)
      if (w.wpts[i].visible) PreviewDrawLabel(ctx, w.wpts[i], rotation, label);
  }
  // Drawn last so that it lies over the other legs, and drawn even when the setting hides the rest
  // of the plan.
  if (fromLeg && active >= 0) RouteDrawLeg(ctx, plan.leg[active], kRouteActiveStyle, rangeNm, 1, rotation);
  if (withSpecific && samePoint(w.active, wpt->lat, wpt->lon, wpt->type)) return;
  // A set duplicate mark would make placeEntry hide the active fix, although no other entry is
  // drawn in its place.
  w.active.duplicate = 0;
  if (!activeShown) return;
  placeEntry(&w.active);
  drawEntrySymbol(ctx, &w.active, kRouteActiveColour);
  if (w.active.visible) PreviewDrawLabel(ctx, w.active, rotation, PreviewLabelStyle(kRouteActiveColour));
}

}  // namespace

uint32_t MapRouteLayerHits() { return routeCache().hits; }

int RouteHasWaypoint(db::Semicircles lat, db::Semicircles lon, uint16_t type) {
  const RouteDrawRecord* cur = current();
  if (!cur) return 0;
  // The active fix is tested first and on its own, because its entry in the list may have had its
  // type overwritten or lie outside the remaining part.
  if (cur->activeFlag && samePoint(cur->active, lat, lon, type)) return 1;
  const int end = std::min<int>(cur->count, kRouteEntries);
  // Entries before the remaining route do not count, and with a negative start only the active fix
  // can match.
  for (int i = std::max<int>(cur->remainderStart, 0); cur->remainderStart >= 0 && i < end; ++i)
    if (samePoint(cur->wpts[i], lat, lon, type)) return 1;
  return 0;
}

// Gives a reader its own small copy of the current record. All entries from the first are
// included, also those already passed, so remainderStart keeps its meaning as an index; without a
// current record the list stays empty.
void RouteMarkWaypoints(RouteMarkList* out) {
  if (!out) return;
  *out = RouteMarkList{};
  const RouteDrawRecord* cur = current();
  if (!cur) return;
  out->remainderStart = cur->remainderStart;
  // Longer routes are cut at kRouteMarkMax entries, while the active fix is passed separately and
  // survives the cut.
  out->count = std::min<int32_t>(cur->count, static_cast<int32_t>(kRouteMarkMax));
  for (int32_t i = 0; i < out->count; ++i)
    out->wpts[i] = RouteMarkWpt{cur->wpts[i].lat, cur->wpts[i].lon, cur->wpts[i].type};
  out->hasActive = cur->activeFlag != 0;
  out->active = RouteMarkWpt{cur->active.lat, cur->active.lon, cur->active.type};
}

void RouteDrawReset() {
  routeCache() = RouteCache{};
  // The fields are cleared one by one so that the generation goes on counting. Starting again from
  // 0 could repeat a number already used in a key.
  Records& r = records();
  r.pair[0] = RouteDrawRecord{};
  r.pair[1] = RouteDrawRecord{};
  r.work = RouteDrawRecord{};
  ++r.generation;
}

}  // namespace map
