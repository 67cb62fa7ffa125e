// The route path of a 100-leg plan as the flight-plan manager builds it on every change: fly-by
// turns between waypoints, a direct-to from the present position, an approach procedure with a
// course intercept, a DME arc and a climb, and a hold at its end. Goal: under 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bench_cli.h"
#include "database/geodesy.h"
#include "flightplan/fp.h"
#include "flightplan/fp_proc_legs.h"
#include "navigation/leg_paths.h"
#include "navigation/route_path.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The route path of a 100-leg plan as the flight-plan manager builds it on every change\n"
    "(turns, a direct-to, an approach with an intercept, a DME arc and a hold; goal: under 1 ms).\n"
    "Environment: none read.\n";

namespace {

struct Pos {
  int32_t lat, lon;
};
int32_t semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * db::kSemicirclesPerDeg)); }
Pos offset(Pos p, double courseDeg, double nm) {
  double back, lat, lon;
  db::GeoDirect(p.lat * db::kDegPerSemicircle, p.lon * db::kDegPerSemicircle, nm * db::kArcPerNm,
                courseDeg * db::kDegToRad, &back, &lat, &lon);
  return {semis(lat), semis(lon)};
}

struct Plan {
  std::unique_ptr<fp::NavPlan> plan = std::make_unique<fp::NavPlan>();
  fp::NavLeg& add(uint32_t type, Pos to, uint32_t flags = 0) {
    fp::NavLeg& l = plan->leg[plan->length()];
    db::WptRec w;
    w.type = 1;
    w.lat = to.lat;
    w.lon = to.lon;
    l.setTo(w);
    l.setType(type);
    l.setLegFlags(flags);
    l.setPathStale(1);
    plan->setLength(static_cast<uint8_t>(plan->length() + 1));
    return l;
  }
  Plan() {
    std::memset(plan.get(), 0, sizeof(fp::NavPlan));
    plan->setActiveLeg(1);
    Pos p{semis(46.0), semis(6.0)};
    add(fp::NL_IF, p);
    add(fp::NL_DF, offset(p, 30, 25));
    // En route: waypoints 20 to 40 NM apart, turning 10 to 70 degrees either way.
    double course = 30;
    for (int i = 0; i < 80; ++i) {
      course += (i % 2 ? -1 : 1) * (10 + (i * 7) % 60);
      p = offset(p, course, 20 + (i * 13) % 20);
      add(fp::NL_TF, p);
    }
    // The approach: a course to a fix intercepted at 45 degrees, a DME arc, a climb, a hold.
    const Pos faf = offset(p, course + 60, 25);
    fp::NavLeg& cf = add(fp::NL_CF, faf);
    cf.setCourse(static_cast<uint16_t>(fp::kCourseTrue | static_cast<int>(std::fmod(course + 90 + 360, 360) * 10)));
    cf.setLegValue(800);
    const Pos centre = offset(faf, 0, 10);
    fp::NavLeg& af = add(fp::NL_AF, offset(centre, 90, 10), nav::TURN_RIGHT);
    db::putU16(af.b + fp::NavLeg::kProcData + fp::kPdRho, 100);
    db::WptRec n;
    n.lat = centre.lat;
    n.lon = centre.lon;
    db::WptRecPack(n, af.b + fp::NavLeg::kProcData + fp::kPdNavaid);
    for (int i = 0; i < 12; ++i) add(fp::NL_TF, offset(centre, 120 + 10 * i, 14 + i));
    fp::NavLeg& ca = add(fp::NL_CA, Pos{0, 0}, nav::TURN_LEFT);
    ca.setCourse(fp::kCourseTrue | 2700);
    ca.setU32(fp::NavLeg::kAltitude, 4000);
    const Pos last = offset(centre, 200, 20);
    add(fp::NL_TF, last);
    add(fp::NL_TF, offset(last, 270, 15));
    fp::NavLeg& hold = add(fp::NL_HM, offset(last, 270, 15), nav::TURN_RIGHT);
    hold.setCourse(fp::kCourseTrue | 900);
    hold.setHoldLength(400);
  }
};

void BM_BuildRoutePath(benchmark::State& state) {
  Plan p;
  const nav::NavFix fix{semis(45.9), semis(5.9), 600.0f, 1, 1400, 450};
  for (auto _ : state) {
    p.plan->leg[1].setPathStale(1);  // the active direct-to leg is built anew each time
    nav::BuildRoutePath(p.plan.get(), fix);
    benchmark::DoNotOptimize(p.plan->leg[50].legDst());
  }
  state.SetLabel(std::to_string(p.plan->length()) + " legs");
}
BENCHMARK(BM_BuildRoutePath)->Unit(benchmark::kMicrosecond);

}  // namespace
