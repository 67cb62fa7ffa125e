// Distance and course: the flat short-range formula against the WGS-84 ellipsoid, and DistBrg,
// which picks one of them (the routine most of the firmware calls, many times per refresh).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_cli.h"
#include "database/geodesy.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "Distance and course between two points: the flat short-range formula, the WGS-84\n"
    "ellipsoid at short and long range, and DistBrg, which picks one of them.\n"
    "Environment: none read.\n";

namespace {

using namespace db;

struct Pair {
  double lat1, lon1, lat2, lon2;
};

// Pairs around a point at 47 N 8 E: `reach` degrees of latitude and longitude at most.
std::vector<Pair> pairs(double reach) {
  std::vector<Pair> out;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0 * 2.0 - 1.0;
  };
  for (int i = 0; i < 1024; ++i) out.push_back({47 + reach * next(), 8 + reach * next(), 47 + reach * next(), 8 + reach * next()});
  return out;
}

int32_t semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * kSemicirclesPerDeg)); }

void BM_DistBrgFlatDeg(benchmark::State& state) {
  const std::vector<Pair> p = pairs(0.15);
  size_t i = 0;
  for (auto _ : state) {
    const Pair& q = p[i++ & 1023];
    double d, c;
    DistBrgFlatDeg(q.lat1, q.lon1, q.lat2, q.lon2, &d, &c);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_DistBrgFlatDeg);

// The ellipsoid at short range (the same pairs) and at long range (thousands of nm).
void BM_DistBrgWgs(benchmark::State& state) {
  const std::vector<Pair> p = pairs(state.range(0) == 0 ? 0.15 : 40.0);
  size_t i = 0;
  for (auto _ : state) {
    const Pair& q = p[i++ & 1023];
    double d, c;
    DistBrgWgs(q.lat1, q.lon1, q.lat2, q.lon2, &d, &c);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(c);
  }
  state.SetLabel(state.range(0) == 0 ? "short range" : "long range");
}
BENCHMARK(BM_DistBrgWgs)->Arg(0)->Arg(1);

// DistBrg on Semicircles: neighbours take the flat formula, the rest the ellipsoid.
void BM_DistBrg(benchmark::State& state) {
  const std::vector<Pair> p = pairs(state.range(0) == 0 ? 0.02 : 5.0);
  std::vector<int32_t> s;
  for (const Pair& q : p) {
    s.push_back(semis(q.lat1));
    s.push_back(semis(q.lon1));
    s.push_back(semis(q.lat2));
    s.push_back(semis(q.lon2));
  }
  size_t i = 0;
  for (auto _ : state) {
    const int32_t* q = &s[4 * (i++ & 1023)];
    float d, c;
    DistBrg(q[0], q[1], q[2], q[3], &d, &c);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(c);
  }
  state.SetLabel(state.range(0) == 0 ? "neighbours (flat)" : "far (ellipsoid)");
}
BENCHMARK(BM_DistBrg)->Arg(0)->Arg(1);

void BM_GeoDirect(benchmark::State& state) {
  const std::vector<Pair> p = pairs(40.0);
  size_t i = 0;
  for (auto _ : state) {
    const Pair& q = p[i++ & 1023];
    double back, lat, lon;
    GeoDirect(q.lat1, q.lon1, 300 * kArcPerNm, (q.lon2 + 180.0) * kDegToRad, &back, &lat, &lon);
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(lon);
  }
}
BENCHMARK(BM_GeoDirect);

}  // namespace
