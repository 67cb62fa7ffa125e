// One lateral guidance computation as the guidance cycle makes it five times a second: the
// cross-track and along-track distances on the active leg, the range and bearing to its fix, the
// desired track and the roll steering command. Goal: under 2 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_cli.h"
#include "database/geodesy.h"
#include "navigation/lateral_guidance.h"
#include "navigation/roll_steering.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "One lateral guidance computation of the guidance cycle: cross-track and along-track\n"
    "distance, range and bearing to the fix, desired track and roll command (goal: under 2 us).\n"
    "Environment: none read.\n";

namespace {

int32_t Semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * db::kSemicirclesPerDeg)); }

struct Pos {
  int32_t lat, lon;
};

// A 60 NM leg from 47 N 7.5 E towards the north-east, and positions scattered up to 8 NM either
// side of it along its length.
struct Leg {
  Pos a{Semis(47.0), Semis(7.5)}, b{};
  std::vector<Pos> positions;
  Leg() {
    double back, lat, lon;
    db::GeoDirect(47.0, 7.5, 60 * db::kArcPerNm, 40 * db::kDegToRad, &back, &lat, &lon);
    b = {Semis(lat), Semis(lon)};
    uint32_t seed = 2024;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < 1024; ++i) {
      double plat, plon, qlat, qlon;
      db::GeoDirect(47.0, 7.5, 55 * next() * db::kArcPerNm, 40 * db::kDegToRad, &back, &plat, &plon);
      db::GeoDirect(plat, plon, 16 * (next() - 0.5) * db::kArcPerNm, 130 * db::kDegToRad, &back, &qlat, &qlon);
      positions.push_back({Semis(qlat), Semis(qlon)});
    }
  }
};

void BM_LateralGuidanceCycle(benchmark::State& state) {
  const Leg leg;
  nav::RollSteeringState steering;
  size_t i = 0;
  int16_t dtk = 400;
  for (auto _ : state) {
    const Pos& p = leg.positions[i++ & 1023];
    float xtd, range;
    uint16_t bearingToB;
    nav::CrossTrackDist(leg.a.lat, leg.a.lon, p.lat, p.lon, leg.b.lat, leg.b.lon, &xtd);
    const double along = nav::AlongTrackDist(400, leg.a.lat, leg.a.lon, p.lat, p.lon);
    nav::BearingTenths(p.lat, p.lon, leg.b.lat, leg.b.lon, &range, &bearingToB);
    nav::DesiredTrack(leg.a.lat, leg.a.lon, leg.b.lat, leg.b.lon, p.lat, p.lon, range, bearingToB, 400, 400, xtd, 1,
                      &dtk);
    const double roll = nav::RollSteering(steering, static_cast<uint16_t>(dtk), xtd, bearingToB, 1.5f, 0, 1400);
    benchmark::DoNotOptimize(along);
    benchmark::DoNotOptimize(roll);
  }
}
BENCHMARK(BM_LateralGuidanceCycle);

}  // namespace
