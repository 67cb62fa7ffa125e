// Fuzz target: the route path of arbitrary navigation leg lists. The input is read as a short
// header (leg count, active leg, parallel-track end, the present fix) and one 72-byte record a leg
// with every field the path construction reads: leg kind (also kinds beyond the table), flags,
// course, variation, hold length, distance, altitude, speed, both fixes, the arc's radius, end
// course, station and centre, the phase and the rebuild mark, and the raw bits of the floats a
// leg may carry in (its length and its segments' lengths and radii: not-a-number and infinities
// too). Whatever the values: no crash, no undefined behaviour, and every length and radius the
// construction writes is a finite number.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flightplan/fp.h"
#include "flightplan/fp_proc_legs.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/route_path.h"

namespace {

constexpr size_t kHeaderBytes = 23, kLegBytes = 72;

fp::NavPlan& plan() {
  static auto* p = new fp::NavPlan();
  return *p;
}

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16; }
float f32(const uint8_t* p) {
  const uint32_t bits = u32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void readLeg(const uint8_t* r, fp::NavLeg& l) {
  std::memset(l.b, 0, sizeof l.b);
  l.setType(r[0] < 40 ? r[0] % 26 : r[0]);
  uint32_t flags = r[1] & 3;
  if (r[1] & 4) flags |= fp::NLF_INHERIT;
  if (r[1] & 8) flags |= fp::NLF_MAP;
  if (r[1] & 16) flags |= fp::NLF_FROM_PREV;
  l.setLegFlags(flags);
  l.setCourse(u16(r + 2));
  l.setMagVar(static_cast<int16_t>(u16(r + 4)));
  l.setHoldLength(u16(r + 6));
  l.setLegValue(u32(r + 8));
  l.setU32(fp::NavLeg::kAltitude, u32(r + 12));
  nav::SetLegSpeed(l, u32(r + 16));
  db::WptRec to, from, navaid, centre;
  to.type = 1;
  to.lat = static_cast<int32_t>(u32(r + 20));
  to.lon = static_cast<int32_t>(u32(r + 24));
  from.lat = static_cast<int32_t>(u32(r + 28));
  from.lon = static_cast<int32_t>(u32(r + 32));
  l.setTo(to);
  l.setFrom(from);
  db::putU16(l.b + fp::NavLeg::kProcData + fp::kPdRho, u16(r + 36));
  db::putU16(l.b + fp::NavLeg::kProcData + fp::kPdTheta, u16(r + 38));
  navaid.lat = static_cast<int32_t>(u32(r + 40));
  navaid.lon = static_cast<int32_t>(u32(r + 44));
  db::WptRecPack(navaid, l.b + fp::NavLeg::kProcData + fp::kPdNavaid);
  centre.lat = static_cast<int32_t>(u32(r + 48));
  centre.lon = static_cast<int32_t>(u32(r + 52));
  nav::SetLegArcCentre(l, centre);
  l.setLegDst(f32(r + 56));
  for (nav::PathSegment* s : {&nav::BeginPath(l), &nav::EndPath(l)}) {
    for (uint32_t k = 0; k < nav::PathSegment::kMaxElements; ++k) {
      s->element(k).setDist(f32(r + 60));
      s->element(k).setRadius(f32(r + 64));
      s->element(k).setCourse(u16(r + 2));
      s->element(k).setTrackChange(static_cast<int16_t>(u16(r + 6)));
    }
  }
  l.setPhase(r[68] % 12);
  l.setPathStale(r[69] & 1);
  nav::BeginPath(l).setCount(r[70] % 8);
  nav::EndPath(l).setCount(r[71] % 8);
  nav::EndPath(l).setTransType(r[71] >> 3);
}

[[noreturn]] void fail(const char* what, int leg) {
  std::fprintf(stderr, "route path: %s at leg %d\n", what, leg);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const size_t fits = (size - kHeaderBytes) / kLegBytes;
  const size_t count = std::min<size_t>({data[0], fits, static_cast<size_t>(fp::kNavLegs)});
  fp::NavPlan& p = plan();
  std::memset(p.head, 0, sizeof p.head);
  p.setLength(static_cast<uint8_t>(count));
  p.setActiveLeg(static_cast<int8_t>(data[1]));
  p.setParallelEnd(data[2]);
  nav::NavFix fix;
  fix.lat = static_cast<int32_t>(u32(data + 3));
  fix.lon = static_cast<int32_t>(u32(data + 7));
  fix.height = f32(data + 11);
  fix.valid = data[15] & 1;
  fix.groundSpeed = u16(data + 16);
  fix.track = u16(data + 18);
  for (size_t i = 0; i < count; ++i) readLeg(data + kHeaderBytes + i * kLegBytes, p.leg[i]);

  nav::BuildRoutePath(&p, fix);

  // Every leg but the active one (whose turn-in is kept as it came) has its segments built here.
  for (size_t i = 0; i < count; ++i) {
    const fp::NavLeg& l = p.leg[i];
    const int leg = static_cast<int>(i);
    if (leg == p.activeLeg()) continue;
    for (const nav::PathSegment* s : {&nav::BeginPath(l), &nav::EndPath(l)}) {
      if (s->count() > nav::PathSegment::kMaxElements) fail("element count beyond the segment", leg);
      for (uint32_t k = 0; k < s->count(); ++k) {
        if (!std::isfinite(s->element(k).dist())) fail("element length not finite", leg);
        if (!std::isfinite(s->element(k).radius())) fail("element radius not finite", leg);
      }
    }
    // The kinds whose length the construction sets.
    switch (l.type()) {
      case fp::NL_TF: case fp::NL_CF: case fp::NL_RF: case fp::NL_AF: case fp::NL_HA: case fp::NL_HF:
      case fp::NL_HM: case fp::NL_DSC: case fp::NL_CA: case fp::NL_VA:
        if (i > 0 && !std::isfinite(l.legDst())) fail("leg length not finite", leg);
        break;
      default:
        break;
    }
  }
  return 0;
}
