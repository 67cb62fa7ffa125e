// random-flight: seeded random flights of the whole unit, checked from its outputs.
//
//   random-flight [--steps N] [--work DIR] SEED|FIRST-LAST...
//
// Each seed lays its own plan of user waypoints (2 to 12 fixes, legs of 0.3 to 60 nm, turns of 0
// to 175 degrees, anywhere from the equator to 89.9 degrees north or south and across the date
// line; some seeds between the sample database's Swiss airports, from one to another), made by the
// unit's own flight-plan manager on the drive. A second power-on on a copy of that drive flies it
// with automatic track at random speeds, and at random moments the pilot acts through the unit's
// keys and the simulator controls: speed changes, a position jump, Direct-To to a fix of the plan
// (also the one just passed) or to Bern-Belp where it is near and off the plan, FlyLeg, a hold at a
// fix (Direct-To page), OBS, SUSP, parallel track set (1 to 99 nm either side) and cancelled.
// Every action first checks from the screen that it reached the page it needs; one that did not,
// or that the unit refused, is said as "not made" and counts for no check. Every action ends on
// the map page, checked on the screen, with the soft-key bar on the prompt line.
//
// The unit is read only from its outputs: the moving-map records (the bytes the moving-map
// process writes for the MapCom port, taken in the process) and the screen, its bottom line
// ("SUSP", the prompt line's "Arrival") once a second. The checks use
// independent WGS-84 figures (support/geodesic_reference.h) and the bank-limited turn (README.md,
// "Random flight"): r(v) the planned fly-by turn's radius (23 degrees of bank, or the standard
// rate where wider), t(v) the roll-in to the roll steering's bank limit at the simulator's roll
// rate,
//   pass bound B(v, theta) = r (1 / cos(theta / 2) - 1) + v (t(v) + 1 s output interval)
//                            + 0.05 nm (the output's resolution),
//   turn time T(v) = 2 pi r / v + t(v) + 2 s.
//   1. no suspension (SUSP on the screen) that no pilot action asked for lasts T(v) + 60 s;
//   2. the distance to the active waypoint (record E) grows for no longer than T(v), v the
//      highest speed since its least (and the time to fly out of the circle of the tightest turn
//      where the least lies within it), unless a pilot action, a hold, a suspension the pilot
//      asked for or the route's arrival says why;
//   3. every fix sequenced (record K moves to the next fix of the plan) was passed within
//      B(v, theta) of its place, theta the turn there, by the end of the turn onto the next leg;
//   4. the last fix gets exactly one "Arrival", within v x 1 s + 0.05 nm of it when flying
//      straight in, within B(v, theta) after a turn of theta;
//   5. from 2 s after the arrival every guidance output is flagged: "hX000", "c-C000", no TO/FROM
//      in the lamps record;
//   6. a hold set at a fix is flown to it: within r(v) + B(v, 0) of the fix in the time to fly
//      there (along the route for a fix ahead on it) and two turns (and one at each fix on the
//      way), counted afresh from a position jump or a speed change on the way.
// A failed check prints the seed, the step, the check and a headless-sim scenario, written in the
// seed's work folder beside the prepared drive, that replays the run up to the failure.
//
// Exit status 0 when every check of every seed held, 1 when one failed (or the work folder cannot
// be made), 2 for bad arguments.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "avionics/p_mapcom.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "seed_args.h"
#include "runtime/port/scheduler.h"
#include "support/geodesic_reference.h"
#include "support/plan_builder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GeoPoint;

// ---------------------------------------------------------------- the bank-limited turn

// The turn the unit plans at a fix: at 23 degrees of bank, or at the standard rate (3 degrees a
// second) where that is the wider turn. The roll steering may bank up to 4 degrees per 20 kt, at
// most 30, and the simulator rolls the aircraft 3 degrees a second towards its command: the
// roll-in to the bank limit.
constexpr double kG = 9.80665, kMsPerKt = 1852.0 / 3600.0;
constexpr double kPathBank = 23.0, kStandardRate = 3.0;
constexpr double kBankPerKt = 4.0 / 20.0, kBankLimit = 30.0, kRollRate = 3.0;
constexpr double kSampleS = 1.0, kResolutionNm = 0.05;
// The unit's calendar at power-on: within the sample database's dates, so that start-up asks
// for nothing but the database page's CLR.
constexpr int64_t kCalendarStart = 1738368000;  // 2025-02-01 00:00 UTC
constexpr const char* kCalendarText = "2025-02-01";

double rollInSeconds(double kt) { return std::min(kBankPerKt * kt, kBankLimit) / kRollRate; }
double turnRadiusNm(double kt) {
  kt = std::max(kt, 30.0);
  const double v = kt * kMsPerKt;
  const double banked = v * v / (kG * std::tan(kPathBank * M_PI / 180.0)) / 1852.0;
  const double standard = kt / 3600.0 / (kStandardRate * M_PI / 180.0);
  return std::max(banked, standard);
}
// B(v, theta): the fly-by turn's nearest point to the fix, the roll-in, a sample interval and the
// position records' resolution.
double passBoundNm(double kt, double thetaDeg) {
  const double theta = std::min(std::fabs(thetaDeg), 175.0) * M_PI / 180.0;
  return turnRadiusNm(kt) * (1.0 / std::cos(theta / 2) - 1.0) + kt / 3600.0 * (rollInSeconds(kt) + kSampleS) +
         kResolutionNm;
}
// On a straight approach to the fix: a sample interval and the resolution.
double straightBoundNm(double kt) { return kt / 3600.0 * kSampleS + kResolutionNm; }
double turnSeconds(double kt) {
  kt = std::max(kt, 30.0);
  return 2 * M_PI * turnRadiusNm(kt) * 1852.0 / (kt * kMsPerKt) + rollInSeconds(kt) + 2 * kSampleS;
}
// The tightest turn, at the roll steering's bank limit.
double tightRadiusNm(double kt) {
  kt = std::max(kt, 30.0);
  const double v = kt * kMsPerKt;
  return v * v / (kG * std::tan(std::min(kBankPerKt * kt, kBankLimit) * M_PI / 180.0)) / 1852.0;
}
// A fix passed inside the circle of the tightest turn is no turn away: the aircraft first flies
// out of that circle (at most its diameter), then turns back over the fix.
double outOfCircleSeconds(double kt, double leastNm) {
  const double r = tightRadiusNm(kt);
  return leastNm < 2 * r ? 2 * r / std::max(kt, 30.0) * 3600.0 : 0.0;
}
double angleDiff(double a, double b) {
  double d = std::fmod(b - a + 540.0, 360.0) - 180.0;
  return d;
}

// ---------------------------------------------------------------- the plan

struct Fix {
  std::string ident;  // as the plan holds it ("#RF03 ", "LSZH")
  std::string name;   // as the outputs and the screen say it ("RF03", "LSZH")
  std::string shown;  // as a list row shows it ("#RF03", "LSZH")
  GeoPoint p{};
  bool airport = false;
};

struct Plan {
  std::string region;
  std::vector<Fix> fixes;
  double startKt = 120;
  double turnAt(size_t i) const {  // planned turn at fix i (0 at the ends)
    if (i == 0 || i + 1 >= fixes.size()) return 0;
    const double in = std::fmod(testsupport::CourseTo(fixes[i].p, fixes[i - 1].p) + 180.0, 360.0);
    const double out = testsupport::CourseTo(fixes[i].p, fixes[i + 1].p);
    return angleDiff(in, out);
  }
  int indexOf(const std::string& name) const {
    for (size_t i = 0; i < fixes.size(); ++i)
      if (fixes[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

struct Airport {
  const char* ident;
};
constexpr const char* kSwissAirports[] = {"LSZH", "LSGG", "LSZB"};

using Rng = std::mt19937_64;
double uniform(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
int pick(Rng& rng, int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

// A leg length: mostly short legs, some long ones.
double legNm(Rng& rng) {
  const int k = pick(rng, 10);
  if (k < 2) return uniform(rng, 0.3, 2.0);
  if (k < 8) return uniform(rng, 2.0, 12.0);
  return uniform(rng, 12.0, 60.0);
}

Fix userFix(int n, GeoPoint p) {
  char id[8];
  std::snprintf(id, sizeof id, "RF%02d", n);
  Fix f;
  f.name = id;
  f.ident = std::string("#") + id + " ";
  f.shown = std::string("#") + id;
  f.p = p;
  return f;
}

// The plan of a seed (airports' places are filled in from the database when it is made).
Plan makePlan(Rng& rng) {
  Plan plan;
  const int kind = pick(rng, 8);
  if (kind == 0) {
    // Between two of the sample's airports, user waypoints near the line between them.
    plan.region = "Swiss airports";
    const int a = pick(rng, 3), b = (a + 1 + pick(rng, 2)) % 3;
    Fix o, d;
    o.ident = o.name = o.shown = kSwissAirports[a];
    d.ident = d.name = d.shown = kSwissAirports[b];
    o.airport = d.airport = true;
    plan.fixes.push_back(o);
    const int middle = 1 + pick(rng, 5);
    for (int i = 0; i < middle; ++i) {
      Fix f = userFix(i + 1, {});
      f.p = {-1000, -1000};  // placed once the airports' places are known
      plan.fixes.push_back(f);
    }
    plan.fixes.push_back(d);
  } else {
    GeoPoint start{};
    switch (kind) {
      case 1: plan.region = "date line"; start = {uniform(rng, -70, 70), pick(rng, 2) ? uniform(rng, 179.0, 180.0) : uniform(rng, -180.0, -179.0)}; break;
      case 2: plan.region = "polar"; start = {(pick(rng, 2) ? 1 : -1) * uniform(rng, 86.0, 89.9), uniform(rng, -180, 180)}; break;
      case 3: plan.region = "equator"; start = {uniform(rng, -1, 1), uniform(rng, -180, 180)}; break;
      case 4: plan.region = "Swiss region"; start = {uniform(rng, 46.2, 47.6), uniform(rng, 6.0, 9.5)}; break;
      default: plan.region = "anywhere"; start = {uniform(rng, -89.0, 89.0), uniform(rng, -180, 180)}; break;
    }
    const int count = 2 + pick(rng, 11);
    double course = uniform(rng, 0, 360);
    GeoPoint at = start;
    plan.fixes.push_back(userFix(1, at));
    for (int i = 1; i < count; ++i) {
      GeoPoint next{};
      double az2 = 0;
      for (int tries = 0;; ++tries) {
        const double nm = legNm(rng);
        testsupport::VincentyDirect(at.lat, at.lon, course, nm * 1852.0, &next.lat, &next.lon, &az2);
        if (std::fabs(next.lat) <= 89.9 || tries > 20) break;
        course = uniform(rng, 0, 360);
      }
      if (std::fabs(next.lat) > 89.9) break;
      plan.fixes.push_back(userFix(i + 1, next));
      at = next;
      course = std::fmod(az2 + (pick(rng, 2) ? 1 : -1) * uniform(rng, 0, 175) + 720.0, 360.0);
    }
  }
  plan.startKt = std::round(uniform(rng, 60, 400));
  return plan;
}

// ---------------------------------------------------------------- the map output

struct Sample {
  uint64_t ms = 0;
  bool pos = false;
  GeoPoint p{};
  int trackDeg = -1, kt = -1;
  double distNm = -1;  // E, -1 when flagged
  std::string k;       // active waypoint, empty when none
  std::string h, a, c;
};

std::mutex outLock;
std::string outBytes;
uint64_t outLastMs = 0;

// Where the moving-map process writes its bytes, in place of the host's serial output.
int mapWrite(const void* buffer, uint32_t length) {
  std::lock_guard<std::mutex> lock(outLock);
  outBytes.append(static_cast<const char*>(buffer), length);
  outLastMs = rt::sched()->nowMs();
  return 1;
}

// The complete moving-map blocks that came since the last call: the text records up to CR, the
// nearest ('Z') and route ('w') records by their lengths.
std::vector<std::vector<std::string>> takeBlocks(uint64_t* atMs) {
  std::lock_guard<std::mutex> lock(outLock);
  *atMs = outLastMs;
  std::vector<std::vector<std::string>> out;
  const std::string& s = outBytes;
  size_t at = s.find('\x02'), consumed = 0;
  while (at != std::string::npos && at < s.size()) {
    std::vector<std::string> records;
    size_t i = at + 1;
    bool closed = false;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '\x03') {
        closed = true;
        ++i;
        break;
      }
      size_t len;
      if (c == 'Z') len = i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) == 0xFF ? 4 : 16;
      else if (c == 'w') len = 19;
      else {
        const size_t cr = s.find('\r', i);
        if (cr == std::string::npos) break;
        len = cr - i + 1;
      }
      if (i + len > s.size()) break;
      records.push_back(s.substr(i, len - 1));
      i += len;
    }
    if (!closed) break;
    out.push_back(std::move(records));
    consumed = i;
    at = s.find('\x02', i);
  }
  outBytes.erase(0, consumed);
  return out;
}

Sample parseBlock(const std::vector<std::string>& records, uint64_t ms) {
  Sample s;
  s.ms = ms;
  bool haveLat = false, haveLon = false;
  for (const std::string& r : records) {
    if (r.empty()) continue;
    int deg = 0, min = 0, hund = 0;
    char hemi = 0;
    switch (r[0]) {
      case 'A':
        if (std::sscanf(r.c_str(), "A%c %d %2d%2d", &hemi, &deg, &min, &hund) == 4) {
          s.p.lat = (deg + (min + hund / 100.0) / 60.0) * (hemi == 'S' ? -1 : 1);
          haveLat = true;
        }
        break;
      case 'B':
        if (std::sscanf(r.c_str(), "B%c %d %2d%2d", &hemi, &deg, &min, &hund) == 4) {
          s.p.lon = (deg + (min + hund / 100.0) / 60.0) * (hemi == 'W' ? -1 : 1);
          haveLon = true;
        }
        break;
      case 'C':
        if (r.size() >= 4 && r[1] != '-') s.trackDeg = std::atoi(r.c_str() + 1);
        break;
      case 'D':
        if (r.size() >= 4 && r[1] != '-') s.kt = std::atoi(r.c_str() + 1);
        break;
      case 'E':
        if (r.size() >= 6 && r[1] != '-') s.distNm = std::atoi(r.c_str() + 1) / 10.0;
        break;
      case 'K': s.k = r.substr(1); break;
      case 'h': s.h = r; break;
      case 'a': s.a = r; break;
      case 'c': s.c = r; break;
      default: break;
    }
  }
  while (!s.k.empty() && s.k.back() == ' ') s.k.pop_back();
  s.pos = haveLat && haveLon;
  return s;
}

// ---------------------------------------------------------------- the unit, recorded

// The screen's bottom line: the "SUSP" annunciator at the left, the soft-key bar (four fields of
// 55 pixels) from x 100, which shows the mode keys or the prompt line ("Arrival in 12 sec",
// "Arrival").
constexpr int kBottomLineY = 217, kBarX = 100, kBarField = 55;
rt::Frame bottomLine(rt::Frame f) {
  std::fill(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(kBottomLineY) * rt::kScreenWidth, uint8_t{0});
  return f;
}

// The unit driven through the calls a scenario file has, each written down as its command, so
// that headless-sim replays the run exactly (waits are summed into one command).
class Unit {
 public:
  explicit Unit(sim::SimOptions o) : d(std::move(o)) {}
  sim::SimDriver d;
  std::vector<std::string> lines;

  void key(const std::string& name, int times = 1) {
    flushWait();
    d.key(name, times);
    lines.push_back(times > 1 ? "key " + name + " x" + std::to_string(times) : "key " + name);
  }
  void wait(uint64_t ms) {
    if (ms == 0) return;
    d.wait(ms);
    pendingWait_ += ms;
  }
  bool setSim(std::optional<double> lat, std::optional<double> lon, std::optional<double> gs,
              std::optional<int> autoTrack, std::optional<double> trk = std::nullopt) {
    flushWait();
    map::SimSettings s;
    std::string line = "set-sim";
    // The values as the scenario file writes them, so that the replay sets the very same.
    auto add = [&](const char* name, std::optional<double> v, std::optional<double>& into, const char* fmt) {
      if (!v) return;
      char text[48];
      std::snprintf(text, sizeof text, fmt, *v);
      into = std::strtod(text, nullptr);
      line += std::string(" ") + name + "=" + text;
    };
    add("lat", lat, s.lat, "%.7f");
    add("lon", lon, s.lon, "%.7f");
    add("trk", trk, s.track, "%.1f");
    add("gs", gs, s.speed, "%.0f");
    if (autoTrack) {
      s.autoTrack = *autoTrack;
      line += " auto=" + std::to_string(*autoTrack);
    }
    const bool ok = d.setSim(s);
    lines.push_back(ok ? line : "# refused (the map's controls not up): " + line);
    return ok;
  }
  void note(const std::string& text) {
    flushWait();
    lines.push_back("# " + text);
  }
  rt::Frame frame() const { return d.frame(); }
  bool shows(std::string_view text) const { return sim::textOnScreen(d.frame(), text); }
  std::string screen() const { return sim::describeScreenTexts(d.frame()); }
  void flushWait() {
    if (pendingWait_ == 0) return;
    lines.push_back("wait " + std::to_string(pendingWait_) + "ms");
    pendingWait_ = 0;
  }

 private:
  uint64_t pendingWait_ = 0;
};

// ---------------------------------------------------------------- one seed

struct Failure {
  int step = -1;
  std::string check, detail, outputs;
};

enum class Act { Speed, Jump, DirectTo, FlyLeg, Hold, Obs, Susp, PtkSet, PtkCancel, DirectToAirport };

const char* actName(Act a) {
  switch (a) {
    case Act::Speed: return "speed";
    case Act::Jump: return "position jump";
    case Act::DirectTo: return "Direct-To";
    case Act::FlyLeg: return "FlyLeg";
    case Act::Hold: return "hold";
    case Act::Obs: return "OBS";
    case Act::Susp: return "SUSP";
    case Act::PtkSet: return "parallel track set";
    case Act::PtkCancel: return "parallel track cancelled";
    case Act::DirectToAirport: return "Direct-To LSZB";
  }
  return "?";
}

class Flight {
 public:
  Flight(uint64_t seed, int steps, fs::path work) : seed_(seed), steps_(steps), work_(std::move(work)), rng_(seed * 0x9E3779B97F4A7C15ull + 7) {}

  // True when every check held.
  bool run();

 private:
  // --- set-up
  bool prepare(std::string* why);
  // --- the flight
  void fly(double seconds);
  void takeSamples();
  void readScreen();
  void checkSample(const Sample& s);
  void checkPass(const Sample& s, bool now);
  void fail(const std::string& check, const std::string& detail);
  // --- actions
  void act(Act a);
  bool openDirectTo(std::string* why);
  bool selectRow(const Fix& f, std::string* why);
  bool openSoftKey(const char* label, std::string* why);
  bool atHome() const;
  bool home();
  std::optional<sim::TextHit> barLabel(const char* label) const;
  void barToPrompt(bool fromOwnKeys = false);
  void promptAtFlag();
  void notMade(Act a, const std::string& why);
  void routeAction(const std::string& what);
  bool arrivalOnScreen() const;
  double speedNow() const { return last_.kt > 0 ? last_.kt : kt_; }
  double maxRecentKt() const;
  void startHoldClock(uint64_t ms);
  const Fix* fixNamed(const std::string& name) const {
    const int i = plan_.indexOf(name);
    return i < 0 ? nullptr : &plan_.fixes[static_cast<size_t>(i)];
  }
  double closestNm(const GeoPoint& fix, uint64_t fromMs, uint64_t toMs) const;
  std::string where() const;
  void writeScenario();

  uint64_t seed_;
  int steps_;
  fs::path work_;
  Rng rng_;
  Plan plan_;
  Fix lszb_;           // Bern-Belp as the database places it (flown to directly only off the plan)
  const Fix* end_ = nullptr;  // the route's end: the plan's last fix, or LSZB flown direct
  std::unique_ptr<Unit> u_;
  int step_ = -1;
  std::optional<Failure> failure_;
  std::vector<std::string> actionsLog_;

  // What the outputs said.
  std::vector<Sample> samples_;
  Sample last_;
  double kt_ = 120;  // the speed last set
  // State of the flight as the pilot knows it.
  uint64_t lastActionMs_ = 0;
  bool pilotSusp_ = false, holding_ = false, ptkOn_ = false;
  int holdFix_ = -1;
  uint64_t holdSetMs_ = 0;
  double holdBudgetS_ = 0;
  bool holdReached_ = false;
  std::string activeK_;
  uint64_t activeSinceMs_ = 0;
  bool activeBySequence_ = false;  // the active leg was entered by sequencing, no action since
  // Distance growth: after FlyLeg or a parallel track, the time to intercept the leg (at 45
  // degrees) is allowed on top of a turn.
  uint64_t growthGraceUntilMs_ = 0;
  double minDist_ = 1e9;
  uint64_t minDistMs_ = 0;
  double maxKtSinceMin_ = 0;  // the highest speed flown since the least distance
  // The first sample after the last position jump: the path is judged from it on.
  uint64_t pathFromMs_ = 0;
  // A fix sequenced, its pass judged over the turn onto the next leg.
  struct Pass {
    int fix;
    double bound, theta, kt;
    uint64_t fromMs, sequencedMs, untilMs;
  };
  std::optional<Pass> pass_;
  bool jumpPending_ = false;  // jumped, the outputs not yet at the new place
  // Suspension not asked for. A hold the pilot set stays in the plan: SUSP at its fix is that
  // hold, flown again when the route comes back to it.
  uint64_t unaskedSuspSinceMs_ = 0;
  bool suspShown_ = false, suspOnScreen_ = false, planHold_ = false;
  std::vector<std::string> holdFixes_;
  // The hold the plan holds now (the last set, empty when none): one at a fix the route has
  // already passed, or at the fix of the Direct-To flown, is laid on a Direct-To to that fix and
  // goes with it (FlyLeg, another Direct-To, OBS); one further on hangs on the plan's leg to its
  // fix and stays through them.
  std::string planHoldAt_;
  bool planHoldOnDirect_ = false;
  std::string directTo_;  // the plan's fix a Direct-To flies to, while it is the active waypoint
  int backFix_ = -1;      // off the plan (Bern-Belp), the plan's fix it goes back to
  // Arrival at the route's end.
  bool arrivalShown_ = false;
  int arrivals_ = 0;
  uint64_t arrivalMs_ = 0;
  uint64_t lastReadMs_ = 0;
  uint64_t flownAgainMs_ = 0;  // a route flown again by the pilot: its arrival comes after
  rt::Frame lastBottom_{};  // the bottom line last read, and what it showed
  bool bottomSusp_ = false, bottomArrival_ = false;
  bool flaggedSeen_ = false;  // the last sample's guidance outputs were flagged
};

// The hold's fix is due from `ms` on (the hold set, the aircraft put elsewhere, the speed
// changed on the way): the time to fly there from where the aircraft is, and two turns. A hold at
// a fix ahead on the route is flown to along the route: by the active waypoint and every fix after
// it up to the hold's, with a turn at each.
void Flight::startHoldClock(uint64_t ms) {
  const Fix& f = plan_.fixes[static_cast<size_t>(holdFix_)];
  double nm = last_.pos ? testsupport::NmApart(last_.p, f.p) : 100;
  int turns = 2;
  const int active = plan_.indexOf(last_.k);
  if (last_.pos && active >= 0 && active < holdFix_) {
    double along = testsupport::NmApart(last_.p, plan_.fixes[static_cast<size_t>(active)].p);
    for (int i = active; i < holdFix_; ++i)
      along += testsupport::NmApart(plan_.fixes[static_cast<size_t>(i)].p, plan_.fixes[static_cast<size_t>(i + 1)].p);
    nm = std::max(nm, along);
    turns += holdFix_ - active;
  }
  holdSetMs_ = ms;
  holdReached_ = false;
  holdBudgetS_ = nm / speedNow() * 3600 * 1.3 + turns * turnSeconds(speedNow()) + 30;
}

double Flight::maxRecentKt() const {
  double v = kt_;
  for (auto it = samples_.rbegin(); it != samples_.rend() && it->ms + 120'000 > last_.ms; ++it)
    v = std::max(v, static_cast<double>(it->kt));
  return v;
}

// The least distance from the fix to the aircraft's path between the samples in [fromMs, toMs]:
// on the plane of distances and azimuths about the fix, segment by segment.
double Flight::closestNm(const GeoPoint& fix, uint64_t fromMs, uint64_t toMs) const {
  double best = 1e9;
  bool have = false;
  double px = 0, py = 0;
  fromMs = std::max(fromMs, pathFromMs_);
  for (const Sample& s : samples_) {
    if (s.ms < fromMs || s.ms > toMs || !s.pos) continue;
    double nm = 0, az = 0;
    testsupport::VincentyInverse(fix.lat, fix.lon, s.p.lat, s.p.lon, &nm, &az);
    const double x = nm * std::sin(az * M_PI / 180), y = nm * std::cos(az * M_PI / 180);
    best = std::min(best, nm);
    if (have && nm < 20) {
      const double dx = x - px, dy = y - py, l2 = dx * dx + dy * dy;
      if (l2 > 0) {
        const double t = std::clamp(-(px * dx + py * dy) / l2, 0.0, 1.0);
        best = std::min(best, std::hypot(px + t * dx, py + t * dy));
      }
    }
    px = x;
    py = y;
    have = true;
  }
  return best;
}

std::string Flight::where() const {
  char text[200];
  std::snprintf(text, sizeof text, "at %.4f %.4f, %d kt, track %d, active %s, %.1f nm to go", last_.p.lat, last_.p.lon,
                last_.kt, last_.trackDeg, last_.k.empty() ? "none" : last_.k.c_str(), last_.distNm);
  return text;
}

void Flight::fail(const std::string& check, const std::string& detail) {
  if (failure_) return;
  failure_ = Failure{step_, check, detail + " (" + where() + ")", ""};
  // The last outputs, one a line, every 10 s over the last 2 minutes.
  std::string outs;
  for (const Sample& x : samples_) {
    if (x.ms + (getenv("RF_OUT_S") ? atoi(getenv("RF_OUT_S")) * 1000ull : 120'000ull) < last_.ms || (last_.ms - x.ms) % 10'000 != 0) continue;
    char line[200];
    std::snprintf(line, sizeof line, "\n    %7.1f s: %9.4f %10.4f trk %3d %3d kt, K %-5s E %6.1f nm, %s %s %s", x.ms / 1000.0,
                  x.p.lat, x.p.lon, x.trackDeg, x.kt, x.k.c_str(), x.distNm, x.h.c_str(), x.c.c_str(), x.a.c_str());
    outs += line;
  }
  failure_->outputs = outs;
  u_->note("FAILED here: " + check + ": " + failure_->detail);
}

bool Flight::prepare(std::string* why) {
  std::error_code ec;
  fs::remove_all(work_, ec);
  fs::create_directories(work_ / "start-drive", ec);
  if (ec) {
    *why = "its work folder cannot be made: " + ec.message();
    return false;
  }
  plan_ = makePlan(rng_);
  bool ok = false;
  {
    sim::SimOptions o;
    o.drive = work_ / "start-drive";
    o.profile = work_ / "prepare.ini";
    sim::SimDriver d(o);
    if (!sim::WaitForPlans(d)) {
      *why = "the flight-plan manager did not start";
      return false;
    }
    d.firmware().scheduler().runExclusive([&] {
      std::vector<db::WptRec> w;
      for (Fix& f : plan_.fixes) {
        if (f.airport) {
          w.push_back(testsupport::FindWaypoint(f.ident));
          if (!w.back().key) return;
          // The airport's place as the database holds it (data, not a computation of the unit).
          f.p = {w.back().lat * 180.0 / 2147483648.0, w.back().lon * 180.0 / 2147483648.0};
        } else {
          w.push_back(db::WptRec{});
        }
      }
      // Fixes between airports: spread along the line from the origin to the destination, a few
      // nm to either side.
      const GeoPoint o = plan_.fixes.front().p, dest = plan_.fixes.back().p;
      const size_t n = plan_.fixes.size();
      for (size_t i = 0; i < n; ++i) {
        Fix& f = plan_.fixes[i];
        if (f.airport) continue;
        if (f.p.lat < -900) {
          const double along = testsupport::NmApart(o, dest) * static_cast<double>(i) / static_cast<double>(n - 1);
          const GeoPoint on = testsupport::PointAlong(o, testsupport::CourseTo(o, dest), along);
          f.p = testsupport::PointAlong(on, uniform(rng_, 0, 360), uniform(rng_, 0, 8));
        }
        w[i] = testsupport::MakeUserWaypoint(f.ident.c_str(), f.p.lat, f.p.lon);
        if (!w[i].key) return;
      }
      fp::FpClearMod();
      if (fp::SetOrigin(fp::FP_MOD, w.front()) == fp::kNoLeg || fp::SetDestination(fp::FP_MOD, w.back()) == fp::kNoLeg)
        return;
      uint8_t at = fp::UI_ORIGIN;
      for (size_t i = 1; i + 1 < w.size(); ++i) {
        at = fp::InsertWaypoint(fp::FP_MOD, at, w[i]);
        if (at >= fp::kUiLegs) return;
      }
      const db::WptRec bern = testsupport::FindWaypoint("LSZB");
      lszb_.ident = lszb_.name = lszb_.shown = "LSZB";
      lszb_.airport = true;
      lszb_.p = {bern.lat * 180.0 / 2147483648.0, bern.lon * 180.0 / 2147483648.0};
      fp::FpExecMod();
      // Stored with its first leg active, as the unit leaves a plan it starts to fly.
      fp::FpRestartPlans();
      fp::FpSaveAct();
      ok = true;
    });
    d.settle();
  }
  if (!ok) {
    *why = "the plan could not be made on the unit";
    return false;
  }
  fs::remove(work_ / "prepare.ini", ec);
  fs::copy(work_ / "start-drive", work_ / "drive", fs::copy_options::recursive, ec);
  if (ec) {
    *why = "the drive cannot be copied: " + ec.message();
    return false;
  }
  return true;
}

void Flight::takeSamples() {
  uint64_t ms = 0;
  const auto blocks = takeBlocks(&ms);
  // Blocks come once a second; those taken together are a second apart, the last at `ms`.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const uint64_t at = ms - (blocks.size() - 1 - i) * 1000;
    Sample s = parseBlock(blocks[i], at);
    samples_.push_back(s);
    last_ = s;
    checkSample(s);
    if (failure_) return;
  }
}

void Flight::checkPass(const Sample& s, bool now) {
  if (!pass_) return;
  const Fix& f = plan_.fixes[static_cast<size_t>(pass_->fix)];
  const double got = closestNm(f.p, pass_->fromMs, s.ms);
  if (got <= pass_->bound || lastActionMs_ > pass_->sequencedMs) {
    pass_.reset();  // passed, or a pilot action changed the path
  } else if (now || s.ms >= pass_->untilMs) {
    char text[240];
    std::snprintf(text, sizeof text, "%s sequenced %.2f nm from it and passed %.2f nm from it in the %.0f s of the turn after, bound %.2f nm (turn %.0f deg at %.0f kt)",
                  f.name.c_str(), closestNm(f.p, pass_->fromMs, pass_->sequencedMs), got, (s.ms - pass_->sequencedMs) / 1000.0,
                  pass_->bound, pass_->theta, pass_->kt);
    pass_.reset();
    fail("fix passed within the bound", text);
  }
}

void Flight::checkSample(const Sample& s) {
  const double kt = std::max(kt_, static_cast<double>(std::max(s.kt, 0)));
  // A fix sequenced and not yet passed within its bound: judged at the turn's end, or now when
  // the leg changes again.
  checkPass(s, s.k != activeK_);
  if (failure_) return;
  // The active waypoint moved on.
  if (s.k != activeK_) {
    const int from = plan_.indexOf(activeK_), to = plan_.indexOf(s.k);
    const bool sequenced = from >= 0 && to == from + 1 && s.ms > lastActionMs_ + 3000 && !jumpPending_;
    if (sequenced && !pilotSusp_ && !holding_) {
      const Fix& f = plan_.fixes[static_cast<size_t>(from)];
      double theta = plan_.turnAt(static_cast<size_t>(from));
      if (!activeBySequence_) {
        // Entered by a pilot action: the turn from the course flown in to the next leg.
        GeoPoint then = last_.p;
        for (const Sample& x : samples_)
          if (x.ms >= activeSinceMs_ && x.pos) {
            then = x.p;
            break;
          }
        // The unit flies there straight, or joins the leg to the fix first (a way in from far
        // beside it) and turns by the plan's turn: the wider of the two is the turn that may be
        // flown.
        const double in = std::fmod(testsupport::CourseTo(f.p, then) + 180.0, 360.0);
        const double straight = angleDiff(in, testsupport::CourseTo(f.p, plan_.fixes[static_cast<size_t>(to)].p));
        if (std::fabs(straight) > std::fabs(theta)) theta = straight;
      }
      // The fix is passed in the turn onto the next leg, which may start before the leg changes
      // (at the turn's start) and go on after it: judged when the path came within the bound or
      // at the turn's end.
      const double kt = maxRecentKt();
      const double turnS = std::fabs(theta) * M_PI / 180.0 * turnRadiusNm(kt) / std::max(kt, 30.0) * 3600.0 + rollInSeconds(kt) + 2 * kSampleS;
      pass_ = Pass{from, passBoundNm(kt, theta), theta, kt, activeSinceMs_, s.ms, s.ms + static_cast<uint64_t>(turnS * 1000)};
    }
    activeBySequence_ = sequenced;
    activeK_ = s.k;
    activeSinceMs_ = s.ms;
    minDist_ = 1e9;
  }
  // The distance to the active waypoint.
  const bool exempt = holding_ || pilotSusp_ || suspOnScreen_ || arrivals_ > 0 || s.distNm < 0 || jumpPending_;
  if (exempt) {
    minDist_ = 1e9;
  } else if (s.distNm < minDist_ || s.ms < lastActionMs_ + 2000 || s.ms < activeSinceMs_ + 2000) {
    // (The distance record may still hold the last waypoint's distance in the block that names
    // the next one: it starts again over the first two seconds of a leg and of an action.)
    minDist_ = s.distNm;
    minDistMs_ = s.ms;
    maxKtSinceMin_ = kt;
  } else {
    // The turn that may take the aircraft away: at the highest speed flown since the least
    // distance (a slower speed now turns tighter, not the turn already flown).
    maxKtSinceMin_ = std::max(maxKtSinceMin_, kt);
    const double turnS = turnSeconds(maxKtSinceMin_) + outOfCircleSeconds(maxKtSinceMin_, minDist_);
    if (s.distNm > minDist_ + 0.2 && s.ms - minDistMs_ > turnS * 1000 && s.ms > growthGraceUntilMs_) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the distance to %s grew from %.1f to %.1f nm over %.0f s, longer than a turn (%.0f s at %.0f kt, the "
                    "highest speed since the least distance; %.0f kt now)",
                    s.k.c_str(), minDist_, s.distNm, (s.ms - minDistMs_) / 1000.0, turnS, maxKtSinceMin_, kt);
      fail("distance to the active waypoint grows", text);
    }
  }
  // Flags after the arrival.
  if (arrivals_ > 0 && s.ms > arrivalMs_ + 2000) {
    const bool lamps = s.a.size() >= 7 && s.a[6] == '-';
    if (s.h != "hX000" || s.c != "c-C000" || !lamps)
      fail("guidance flagged after the arrival", "records " + s.h + " " + s.c + " " + s.a + " " +
                                                     std::to_string((s.ms - arrivalMs_) / 1000) + " s after the arrival");
  }
  // The hold's fix reached.
  if (holding_ && !holdReached_ && holdFix_ >= 0) {
    const Fix& f = plan_.fixes[static_cast<size_t>(holdFix_)];
    if (closestNm(f.p, holdSetMs_, s.ms) <= turnRadiusNm(kt) + passBoundNm(kt, 0)) holdReached_ = true;
    else if (s.ms > holdSetMs_ + holdBudgetS_ * 1000) {
      char text[160];
      std::snprintf(text, sizeof text, "the hold at %s set %.0f s ago: the aircraft came no nearer than %.2f nm", f.name.c_str(),
                    (s.ms - holdSetMs_) / 1000.0, closestNm(f.p, holdSetMs_, s.ms));
      fail("a hold is flown to its fix", text);
    }
  }
}

void Flight::readScreen() {
  const rt::Frame f = bottomLine(u_->frame());
  const uint64_t now = u_->d.nowMs();
  // The bottom line changes seldom: read again only when it did.
  if (!std::equal(f.begin() + kBottomLineY * rt::kScreenWidth, f.end(), lastBottom_.begin() + kBottomLineY * rt::kScreenWidth)) {
    lastBottom_ = f;
    bottomSusp_ = sim::textOnScreen(f, "SUSP");
    bottomArrival_ = sim::textOnScreen(f, "Arrival") && !sim::textOnScreen(f, "Arrival in");
  }
  const bool susp = bottomSusp_, arrival = bottomArrival_;
  suspOnScreen_ = susp;
  planHold_ = susp && std::find(holdFixes_.begin(), holdFixes_.end(), last_.k) != holdFixes_.end();
  // A suspension the pilot did not ask for, and that nothing ends.
  if (susp && !pilotSusp_ && !holding_ && !planHold_) {
    if (!suspShown_) unaskedSuspSinceMs_ = now;
    const double limit = turnSeconds(speedNow()) + 60;
    if (now - unaskedSuspSinceMs_ > limit * 1000)
      fail("no suspension no pilot action asked for",
           "SUSP shown for " + std::to_string((now - unaskedSuspSinceMs_) / 1000) + " s, after " +
               (actionsLog_.empty() ? "no action" : actionsLog_.back()));
  }
  suspShown_ = susp && !pilotSusp_ && !holding_ && !planHold_;
  // "Arrival": once, at the route's last fix, within the bound. An offset waypoint of a parallel
  // track ("p" and the name of the plan's fix) is not placed here: an "Arrival" while one is
  // active (sequencing suspended there) is that waypoint's, neither the route's nor checked.
  const bool offsetActive = last_.k.size() > 1 && last_.k[0] == 'p' && fixNamed(last_.k.substr(1)) != nullptr;
  if (arrival && !arrivalShown_ && !offsetActive) {
    // The route ends at the last fix of the plan, or at Bern-Belp after a Direct-To there; that
    // Direct-To goes back to the plan after the airport, whose last fix then ends it.
    const Fix* endHere = last_.k == end_->name ? end_ : last_.k == plan_.fixes.back().name ? &plan_.fixes.back() : nullptr;
    // At a fix on the way (sequencing suspended there), the arrival is that fix's; it is checked
    // for its place but is not the route's. So is one at the last fix while the pilot's SUSP
    // holds the aircraft off the plan's hold there (the last hold set, when it is still in the
    // plan): the route goes on into that hold.
    const bool holdAtEnd = pilotSusp_ && endHere && planHoldAt_ == endHere->name;
    const Fix* at = !endHere || holdAtEnd ? fixNamed(last_.k) : nullptr;
    const Fix& end = at ? *at : endHere ? *endHere : *end_;
    if (arrivals_ > 0 && !at) {
      fail("exactly one Arrival", "a second \"Arrival\" for " + end.name);
    } else {
      // The moment of the arrival. The message may be read late: the soft-key bar left on the
      // mode keys hides the prompt line until an action (SUSP, a page) brings it back. The
      // guidance outputs are flagged from the arrival on, so the run of flagged records that
      // goes on to now, on this waypoint, starts there.
      uint64_t arrivedMs = now;
      const Sample* arrivedAt = &last_;
      for (auto x = samples_.rbegin(); x != samples_.rend(); ++x) {
        const bool flagged = x->h == "hX000" && x->c == "c-C000" && x->a.size() >= 7 && x->a[6] == '-';
        if (!flagged || x->k != last_.k || x->ms < activeSinceMs_ || x->ms < flownAgainMs_) break;
        arrivedMs = std::min(arrivedMs, x->ms);
        arrivedAt = &*x;
      }
      if (!at) {
        arrivals_ = 1;
        arrivalMs_ = arrivedMs;
      }
      // Since a little before the arrival or the last read (a page of an action may have covered
      // the message). Flying straight at the fix, the bound is a sample interval; in a turn (the
      // track changed by more than 5 degrees in the 15 s before the arrival) the fly-by bound of
      // that turn.
      const uint64_t lastRead = std::min(lastReadMs_, arrivedMs);
      const uint64_t from = lastRead > 5000 ? lastRead - 5000 : 0;
      double turned = 0;
      for (const Sample& x : samples_)
        if (x.ms + 15'000 >= arrivedMs && x.ms <= arrivedMs && x.trackDeg >= 0 && arrivedAt->trackDeg >= 0)
          turned = std::max(turned, std::fabs(angleDiff(x.trackDeg, arrivedAt->trackDeg)));
      const double kt = maxRecentKt(), bound = turned > 5 ? passBoundNm(kt, turned) : straightBoundNm(kt);
      // Read late, the path is taken about the arrival itself (the flags may follow it by up to
      // 2 s), not where the aircraft flew on to with the guidance flagged.
      const double got = closestNm(end.p, from, std::min(now, arrivedMs + 3000));
      if (got > bound) {
        char text[160];
        std::snprintf(text, sizeof text, "\"Arrival\" %.2f nm from %s, bound %.2f nm at %.0f kt", got, end.name.c_str(), bound, kt);
        fail("Arrival within the bound", text);
      }
    }
  }
  arrivalShown_ = arrival;
  lastReadMs_ = now;
}

// Lets the unit fly for `seconds`, reading the outputs and the screen each second (an "Arrival"
// the unit shows and takes away again within a few seconds is seen).
void Flight::fly(double seconds) {
  const uint64_t end = u_->d.nowMs() + static_cast<uint64_t>(seconds * 1000);
  while (!failure_ && u_->d.nowMs() < end) {
    const uint64_t stepMs = std::min<uint64_t>(1000, end - u_->d.nowMs());
    u_->wait(stepMs);
    takeSamples();
    if (!failure_) promptAtFlag();
    if (!failure_) readScreen();
  }
}

// A prompt that comes in the very moment barToPrompt's last FN is taken (after its last look at
// the bar) is paged past: the bar goes on to the map's own keys, and the prompt's later texts keep
// its id ("Arrival in 1 sec", then "Arrival") and leave the bar there. The unit still holds it,
// and FN round the pages shows it. So when the guidance outputs turn flagged, as they do at the
// arrival, with no "Arrival" read yet and the bar on the map's own keys, the bar is paged round
// to the prompt line once more.
void Flight::promptAtFlag() {
  const bool flagged = last_.h == "hX000" && last_.c == "c-C000";
  const bool turned = flagged && !flaggedSeen_;
  flaggedSeen_ = flagged;
  if (turned && arrivals_ == 0 && barLabel("PPOS")) barToPrompt(true);
}

// ---------------------------------------------------------------- actions

void Flight::notMade(Act a, const std::string& why) {
  const std::string text = std::string(actName(a)) + " not made: " + why;
  actionsLog_.push_back(text);
  u_->note(text);
  home();
}

// The map page, as the screen shows it: its title names its view ("Map 1" to "Map 4"), and no
// page, pop-up or box of an action or a message is over it.
bool Flight::atHome() const {
  const rt::Frame f = u_->frame();
  bool map = false;
  for (int view = 1; view <= 4 && !map; ++view) map = sim::textOnScreen(f, "Map " + std::to_string(view));
  if (!map) return false;
  static constexpr const char* kOver[] = {"-Direct", "FlyLeg", "CrsTo", "Parallel Track", "inbound",
                                          "CLR to exit", "CLR to Exit", "CLR to continue", "CLR for No",
                                          "ENTER to Continue", "Cannot Activate"};
  for (const char* t : kOver)
    if (sim::textOnScreen(f, t)) return false;
  return true;
}

// Back to the map from whatever page, pop-up or menu the keys left up: MAP, then CLR (a pop-up,
// a menu, a box; not first, as CLR on the map would take a prompt such as "Arrival" away), each
// followed by a look at the screen. A page they cannot leave fails the run: the pilot's later
// actions would not reach their pages.
bool Flight::home() {
  for (int round = 0; round < 4; ++round) {
    if (atHome()) break;
    u_->key("MAP");
    u_->wait(1000);
    if (atHome()) break;
    u_->key("CLR");
    u_->wait(700);
  }
  if (atHome()) {
    barToPrompt();
    return true;
  }
  fail("the way back to the map", "MAP and CLR, four times, did not bring the map page back (screen: " + u_->screen() + ")");
  return false;
}

// A label drawn in the soft-key bar (not the annunciators left of it: "PTK" is one).
std::optional<sim::TextHit> Flight::barLabel(const char* label) const {
  rt::Frame f = bottomLine(u_->frame());
  for (int y = kBottomLineY; y < rt::kScreenHeight; ++y)
    std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(y) * rt::kScreenWidth, kBarX, uint8_t{0});
  return sim::findText(f, label);
}

// The soft-key bar back on the prompt line, where the unit shows its announcements ("Arrival",
// "Arrival in N sec"): a prompt the pilot has seen once is not brought back by the map page, the
// bar stays on the mode keys an action left up, and FN after the last page of mode keys shows it
// again (or the first page when there is no prompt).
// A new prompt takes the bar at once, also between the read that found the last page of mode
// keys and the FN after it: that FN then takes the bar from the prompt to the map's own keys,
// and the prompt's later texts (the countdown, "Arrival") keep their id and leave the bar there.
// The map's own keys after that FN: once more round the pages. A prompt that takes the bar while
// it is paged round to the last page of mode keys is where the paging stops (paged on, it would be
// left behind with the bar on the mode keys, its "Arrival" never drawn).
void Flight::barToPrompt(bool fromOwnKeys) {
  // The prompt or the page's own keys (from those, only when asked to look past them).
  if (!fromOwnKeys && !barLabel("MSG") && !barLabel("PAN") && !barLabel("TFC")) return;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4 && !barLabel("TFC"); ++i) {
      if (!barLabel("MSG") && !barLabel("PAN") && !barLabel("PPOS")) return;  // the prompt
      u_->key("FN");
      u_->wait(300);
    }
    if (!barLabel("TFC")) return;
    u_->key("FN");
    u_->wait(300);
    if (!barLabel("PPOS")) return;  // the prompt
  }
}

// A key of the mode-selection bar by its label: FN pages through the bar (the map's own keys, a
// prompt, the three pages of mode keys) until the label is drawn in it; its soft key is the one
// under it.
bool Flight::openSoftKey(const char* label, std::string* why) {
  const std::string ended = std::string(label) + " end";  // the prompt line's "PTK end": no key
  for (int i = 0; i < 6; ++i) {
    const auto hit = barLabel(label), prompt = barLabel(ended.c_str());
    if (hit && !(prompt && prompt->x == hit->x && prompt->y == hit->y)) {
      u_->key("SOFT" + std::to_string(std::clamp((hit->x - kBarX) / kBarField, 0, 3) + 1));
      u_->wait(1000);
      return true;
    }
    u_->key("FN");
    u_->wait(500);
  }
  *why = std::string("no ") + label + " key in the soft-key bar after FN six times (screen: " + u_->screen() + ")";
  return false;
}

void Flight::routeAction(const std::string& what) {
  actionsLog_.push_back(what);
  u_->note("step " + std::to_string(step_) + ": " + what);
  lastActionMs_ = u_->d.nowMs();
  minDist_ = 1e9;
  activeBySequence_ = false;
}

bool Flight::arrivalOnScreen() const {
  const rt::Frame f = bottomLine(u_->frame());
  return sim::textOnScreen(f, "Arrival") && !sim::textOnScreen(f, "Arrival in");
}

bool Flight::openDirectTo(std::string* why) {
  u_->key("DTO");
  u_->wait(1000);
  if (u_->shows("FlyLeg")) return true;
  *why = "the Direct-To page's list did not open (screen: " + u_->screen() + ")";
  return false;
}

// Whether the list shows the text in the selected row's colour (11; the other rows' identifiers
// are in 7): each place it is found is looked at, the ones before covered over.
bool shownSelected(rt::Frame frame, const std::string& text) {
  for (int n = 0; n < 6; ++n) {
    const auto hit = sim::findText(frame, text);
    if (!hit) return false;
    if (hit->colour == 11) return true;
    const uint8_t ground = frame[static_cast<size_t>(hit->y * rt::kScreenWidth + std::max(hit->x - 1, 0))];
    for (int y = hit->y; y < std::min(hit->y + 14, rt::kScreenHeight); ++y)
      for (int x = hit->x; x < std::min(hit->x + hit->width, rt::kScreenWidth); ++x)
        frame[static_cast<size_t>(y * rt::kScreenWidth + x)] = ground;
  }
  return false;
}

// The list row of the fix under the cursor: to the top, then down a row at a time until the
// fix's row is the selected one.
bool Flight::selectRow(const Fix& f, std::string* why) {
  u_->key("LARGE_CCW", 15);
  u_->wait(300);
  for (int i = 0; i <= 13; ++i) {
    if (shownSelected(u_->frame(), f.shown)) return true;
    u_->key("LARGE_CW");
    u_->wait(300);
  }
  *why = "its row " + f.shown + " could not be selected (screen: " + u_->screen() + ")";
  return false;
}

void Flight::act(Act a) {
  std::string why;
  char text[240];
  switch (a) {
    case Act::Speed: {
      const double kt = std::round(uniform(rng_, 60, 400));
      if (!u_->setSim(std::nullopt, std::nullopt, kt, std::nullopt)) return notMade(a, "the simulator controls refused it");
      kt_ = kt;
      // On the way to a hold's fix, the time to get there is the time at the new speed.
      if (holding_ && !holdReached_) startHoldClock(u_->d.nowMs());
      std::snprintf(text, sizeof text, "speed %.0f kt", kt);
      actionsLog_.push_back(text);
      u_->note(std::string("step ") + std::to_string(step_) + ": " + text);
      return;
    }
    case Act::Jump: {
      // Somewhere near a fix of the plan, up to 30 nm from it.
      const Fix& f = plan_.fixes[static_cast<size_t>(pick(rng_, static_cast<int>(plan_.fixes.size())))];
      GeoPoint p = testsupport::PointAlong(f.p, uniform(rng_, 0, 360), uniform(rng_, 1, 30));
      p.lat = std::clamp(p.lat, -89.9, 89.9);
      if (!u_->setSim(p.lat, p.lon, std::nullopt, std::nullopt)) return notMade(a, "the simulator controls refused it");
      // The outputs go on with the old place for a moment: the samples until the first one at the
      // new place belong to the flight before the jump, and what the jump is judged by (the log,
      // the path, the sequencing, the distance) starts at that first sample.
      const uint64_t jumpMs = u_->d.nowMs();
      lastActionMs_ = jumpMs;
      activeBySequence_ = false;
      pathFromMs_ = jumpMs;
      jumpPending_ = true;
      const auto there = [&] {
        return last_.ms > jumpMs && last_.pos &&
               testsupport::NmApart(last_.p, p) <= speedNow() / 3600 * ((last_.ms - jumpMs) / 1000.0 + 2) + 0.1;
      };
      while (!failure_ && !there() && u_->d.nowMs() < jumpMs + 15'000) fly(1);
      if (failure_) return;
      if (!there()) {
        std::snprintf(text, sizeof text, "position jump to %.4f %.4f: the outputs still at %.4f %.4f 15 s later", p.lat, p.lon,
                      last_.p.lat, last_.p.lon);
        fail("the position jump reached the outputs", text);
        return;
      }
      pathFromMs_ = last_.ms;
      std::snprintf(text, sizeof text, "position jump to %.4f %.4f (%.1f nm from %s), first at it %.1f s later: active %s, %.1f nm to go",
                    p.lat, p.lon, testsupport::NmApart(f.p, p), f.name.c_str(), (last_.ms - jumpMs) / 1000.0,
                    last_.k.empty() ? "none" : last_.k.c_str(), last_.distNm);
      jumpPending_ = false;
      // A hold set before the jump is flown to from the new place: its time starts again there.
      if (holding_) startHoldClock(last_.ms);
      routeAction(text);
      activeSinceMs_ = last_.ms;
      return;
    }
    case Act::DirectTo:
    case Act::FlyLeg:
    case Act::Hold: {
      // Any fix: also the one just passed (a third of the time), and the origin (no leg of its own
      // for FlyLeg).
      int i = a == Act::FlyLeg ? 1 + pick(rng_, static_cast<int>(plan_.fixes.size()) - 1)
                               : pick(rng_, static_cast<int>(plan_.fixes.size()));
      const int passed = plan_.indexOf(last_.k) - 1;
      if (pick(rng_, 3) == 0 && passed >= (a == Act::FlyLeg ? 1 : 0)) i = passed;
      // After the arrival, also the fix just arrived at (its leg for FlyLeg).
      if (arrivals_ > 0 && pick(rng_, 2) == 0) i = static_cast<int>(plan_.fixes.size()) - 1;
      const Fix& f = plan_.fixes[static_cast<size_t>(i)];
      if (!openDirectTo(&why) || !selectRow(f, &why)) return notMade(a, why);
      if (a == Act::DirectTo) {
        u_->key("LINE1");
        u_->wait(1000);
      } else if (a == Act::FlyLeg) {
        u_->key("LINE4");
        u_->wait(1000);
      } else {
        u_->key("LINE2");
        u_->wait(1000);
        if (!u_->shows("inbound")) return notMade(a, "the hold's set-up did not open (screen: " + u_->screen() + ")");
        u_->key("ENT");
        u_->wait(1000);
      }
      if (u_->shows("FlyLeg") || u_->shows("inbound"))
        return notMade(a, "the page stayed up (screen: " + u_->screen() + ")");
      std::snprintf(text, sizeof text, "%s %s at %.0f kt, %.1f nm from it", actName(a), f.name.c_str(), speedNow(),
                    last_.pos ? testsupport::NmApart(last_.p, f.p) : -1.0);
      routeAction(text);
      const bool offPlan = end_ == &lszb_;
      end_ = &plan_.fixes.back();
      if (a == Act::FlyLeg && last_.pos) {
        // The aircraft's distance off the leg (on the plane about the leg's start).
        const Fix& from = plan_.fixes[static_cast<size_t>(i - 1)];
        const double off = testsupport::NmApart(from.p, last_.p) *
                           std::fabs(std::sin(angleDiff(testsupport::CourseTo(from.p, f.p), testsupport::CourseTo(from.p, last_.p)) * M_PI / 180));
        growthGraceUntilMs_ = u_->d.nowMs() + static_cast<uint64_t>((off / (speedNow() * std::sin(M_PI / 4)) * 3600 + turnSeconds(speedNow())) * 1000);
      }
      // The Direct-To flown before this action: its fix while it is still the active waypoint.
      const bool wasDirect = !directTo_.empty() && directTo_ == activeK_;
      const int activeAt = plan_.indexOf(activeK_);
      if (planHoldOnDirect_ && a != Act::Hold) planHoldAt_.clear();  // a hold on a Direct-To goes with it
      directTo_ = a == Act::DirectTo ? f.name : "";
      if (a == Act::Hold) {
        // Laid on a Direct-To to the fix when the route has passed it or flies direct to it.
        planHoldOnDirect_ = offPlan ? backFix_ < 0 || i < backFix_ : activeAt < 0 || i < activeAt || (wasDirect && i == activeAt);
        if (planHoldOnDirect_) directTo_ = f.name;
        planHoldAt_ = f.name;
        holdFixes_.push_back(f.name);
        holding_ = true;
        holdFix_ = i;
        startHoldClock(u_->d.nowMs());
      } else {
        holding_ = false;
      }
      // A leg flown again: a new arrival is due at the end (after the countdown: a message still
      // up from the last one does not count).
      arrivals_ = 0;
      flownAgainMs_ = u_->d.nowMs();
      arrivalShown_ = arrivalOnScreen();
      return;
    }
    case Act::DirectToAirport: {
      // The identifier entry (DB), its kind turned to Airport, LSZB dialled as README shows.
      if (!openDirectTo(&why)) return notMade(a, why);
      u_->key("SOFT3");
      u_->wait(500);
      u_->key("LARGE_CCW");
      u_->wait(300);
      for (int i = 0; i < 6 && !u_->shows("Airport"); ++i) {
        u_->key("SMALL_CW");
        u_->wait(300);
      }
      if (!u_->shows("Airport")) return notMade(a, "the entry's kind did not reach Airport (screen: " + u_->screen() + ")");
      u_->key("LARGE_CW");
      u_->wait(300);
      static const std::pair<const char*, int> kDial[] = {{"SMALL_CW", 1}, {"LARGE_CW", 1}, {"SMALL_CW", 6}, {"LARGE_CW", 1},
                                                          {"SMALL_CW", 4}, {"LARGE_CW", 1}, {"SMALL_CW", 1}};
      for (const auto& [k, n] : kDial) {
        u_->key(k, n);
        u_->wait(200);
      }
      u_->wait(300);
      if (!u_->shows("LSZB") || !u_->shows("BERN-BELP")) return notMade(a, "LSZB was not dialled (screen: " + u_->screen() + ")");
      u_->key("ENT");
      u_->wait(1000);
      if (u_->shows("BERN-BELP")) return notMade(a, "the page stayed up (screen: " + u_->screen() + ")");
      std::snprintf(text, sizeof text, "Direct-To LSZB (off the plan) at %.0f kt, %.1f nm from it", speedNow(),
                    last_.pos ? testsupport::NmApart(last_.p, lszb_.p) : -1.0);
      routeAction(text);
      backFix_ = end_ == &lszb_ ? backFix_ : plan_.indexOf(activeK_);
      end_ = &lszb_;
      directTo_.clear();
      if (planHoldOnDirect_) planHoldAt_.clear();
      holding_ = false;
      arrivals_ = 0;
      flownAgainMs_ = u_->d.nowMs();
      arrivalShown_ = arrivalOnScreen();
      return;
    }
    case Act::Obs: {
      if (!openDirectTo(&why)) return notMade(a, why);
      u_->key("LINE5");
      u_->wait(500);
      if (!u_->shows("CrsTo")) return notMade(a, "the second menu did not open (screen: " + u_->screen() + ")");
      u_->key("LINE3");
      u_->wait(1000);
      if (u_->shows("No valid OBS input")) return notMade(a, "refused, \"No valid OBS input detected\"");
      if (u_->shows("CrsTo")) return notMade(a, "the page stayed up (screen: " + u_->screen() + ")");
      if (planHoldOnDirect_) planHoldAt_.clear();
      directTo_.clear();
      routeAction("OBS on");
      return;
    }
    case Act::Susp: {
      // SUSP shown at a hold of the plan is the hold's own suspension: the key releases it.
      const bool atPlanHold = planHold_ && !pilotSusp_;
      const std::string holdAt = last_.k;
      u_->key("SUSP");
      u_->wait(1000);
      const bool on = u_->shows("SUSP");
      if (atPlanHold && !on) {
        // The hold's entry already begun is flown to its end and the circuit's first turn before
        // the leg goes on: the fix reached, the entry's way out and back, and that turn.
        const Fix* f = fixNamed(holdAt);
        const double nm = f && last_.pos ? testsupport::NmApart(last_.p, f->p) : 0;
        routeAction("SUSP off (the hold at " + holdAt + " released)");
        planHoldAt_.clear();
        growthGraceUntilMs_ = u_->d.nowMs() + static_cast<uint64_t>((nm / speedNow() * 3600 * 1.3 + 3 * turnSeconds(speedNow()) + 30) * 1000);
        return;
      }
      if (on == pilotSusp_) return notMade(a, std::string("SUSP ") + (on ? "still shown" : "not shown") + " after the key");
      pilotSusp_ = on;
      routeAction(on ? "SUSP on" : "SUSP off");
      return;
    }
    case Act::PtkSet:
    case Act::PtkCancel: {
      if (!openSoftKey("PTK", &why)) return notMade(a, why);
      if (!u_->shows("Parallel Track")) return notMade(a, "the parallel track page did not open (screen: " + u_->screen() + ")");
      const bool active = u_->shows("Active");
      if (a == Act::PtkCancel) {
        if (!active) {
          // The unit's page says no parallel track is flown: one ended by the unit itself (a
          // Direct-To, a leg flown by hand) is off, and nothing is left to cancel.
          ptkOn_ = false;
          return notMade(a, "not active");
        }
        u_->key("LINE2");
        u_->wait(1000);
        if (u_->shows("Active")) return notMade(a, "still active (screen: " + u_->screen() + ")");
        ptkOn_ = false;
        home();
        routeAction("parallel track cancelled");
        return;
      }
      const int nm = pick(rng_, 3) == 0 ? 1 + pick(rng_, 99) : 1 + pick(rng_, 10);
      const bool right = pick(rng_, 2) == 0;
      u_->key("CRSR");
      u_->wait(300);
      u_->key("CLR");  // the distance field at 1 nm
      u_->wait(300);
      if (nm > 1) {
        u_->key("SMALL_CW", nm - 1);
        u_->wait(300);
      }
      u_->key("LARGE_CW");
      u_->wait(300);
      u_->key(right ? "LINE3" : "LINE2");
      u_->wait(300);
      u_->key("CRSR");
      u_->wait(500);
      if (!active) {
        u_->key("LINE2");
        u_->wait(1000);
      }
      std::snprintf(text, sizeof text, "parallel track %d nm %s at %.0f kt", nm, right ? "RIGHT" : "LEFT", speedNow());
      if (u_->shows("Cannot Activate")) {
        u_->wait(6000);  // the refusal goes by itself
        ptkOn_ = false;
        return notMade(a, std::string(text) + ": \"Cannot Activate\"");
      }
      if (!u_->shows("Active")) return notMade(a, std::string(text) + ": not active (screen: " + u_->screen() + ")");
      ptkOn_ = true;
      home();
      routeAction(text);
      growthGraceUntilMs_ = u_->d.nowMs() + static_cast<uint64_t>((nm / (speedNow() * std::sin(M_PI / 4)) * 3600 + turnSeconds(speedNow())) * 1000);
      return;
    }
  }
}

void Flight::writeScenario() {
  std::ofstream out(work_ / "replay.scn");
  out << "# random-flight seed " << seed_ << " (" << plan_.region << "), replayed up to step " << failure_->step << ": "
      << failure_->check << "\n";
  out << "# " << failure_->detail << "\n";
  out << "# The plan:";
  for (const Fix& f : plan_.fixes) {
    char text[80];
    std::snprintf(text, sizeof text, " %s %.5f %.5f", f.name.c_str(), f.p.lat, f.p.lon);
    out << text;
  }
  out << "\n# Run on a copy of start-drive with --date " << kCalendarText << " (see random-flight's output).\n";
  for (const std::string& l : u_->lines) out << l << "\n";
  out << "screenshot failed.png\n";
}

bool Flight::run() {
  const auto t0 = std::chrono::steady_clock::now();
  std::string why;
  if (!prepare(&why)) {
    std::fprintf(stderr, "random-flight: seed %llu: %s\n", static_cast<unsigned long long>(seed_), why.c_str());
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(outLock);
    outBytes.clear();
  }
  sim::SimOptions o;
  o.drive = work_ / "drive";
  o.profile = work_ / "flight.ini";
  o.calendarStart = kCalendarStart;
  std::error_code ec;
  fs::remove(o.profile, ec);
  u_ = std::make_unique<Unit>(o);
  // Start-up: the database page's CLR; the map then comes up with the plan.
  bool up = false;
  for (int s = 0; s < 120 && !up; ++s) {
    u_->wait(1000);
    up = u_->shows("DB Effective Dates");
  }
  if (!up) {
    std::fprintf(stderr, "random-flight: seed %llu: the database page never came (no sample database?)\n",
                 static_cast<unsigned long long>(seed_));
    return false;
  }
  u_->key("CLR");
  u_->wait(20'000);
  const Fix& first = plan_.fixes.front();
  const double course = testsupport::CourseTo(first.p, plan_.fixes[1].p);
  kt_ = plan_.startKt;
  step_ = 0;
  // The moving-map process (made during start-up) writes to this program from now on.
  u_->d.firmware().scheduler().runExclusive([] { avionics::MapcomSetWriter(mapWrite); });
  uint64_t ignored = 0;
  takeBlocks(&ignored);  // the blocks of the start-up, before the aircraft is on the plan
  // On the first fix, on the first leg's course: the simulator takes a track in manual track
  // mode only (in automatic track the aircraft keeps the track it flies), so the track is set in
  // manual mode and automatic track follows. Their notices are taken away on the way to the map.
  end_ = &plan_.fixes.back();
  if (!u_->setSim(first.p.lat, first.p.lon, kt_, 0, course)) {
    fail("start", "the simulator controls were not up 20 s after the database page");
  }
  u_->wait(1000);
  if (!failure_ && !u_->setSim(std::nullopt, std::nullopt, std::nullopt, 1)) fail("start", "automatic track refused");
  u_->wait(1000);
  if (!failure_) home();
  takeSamples();
  activeK_ = last_.k;
  activeSinceMs_ = u_->d.nowMs();
  activeBySequence_ = true;
  lastActionMs_ = u_->d.nowMs();
  // The steps: a pilot action now and then, and flight in between.
  uint64_t suspOffDue = 0, ptkOffDue = 0, holdEndDue = 0;
  for (step_ = 1; step_ <= steps_ && !failure_; ++step_) {
    const uint64_t now = u_->d.nowMs();
    std::optional<Act> a;
    if (pilotSusp_ && now >= suspOffDue) a = Act::Susp;
    else if (ptkOn_ && now >= ptkOffDue) a = Act::PtkCancel;
    else if (holding_ && now >= holdEndDue) a = pick(rng_, 2) ? Act::DirectTo : Act::FlyLeg;
    else if (arrivals_ > 0) a = pick(rng_, 2) ? Act::DirectTo : Act::FlyLeg;  // flown again after the end
    else if (pick(rng_, 3) == 0) {
      static constexpr Act kActs[] = {Act::Speed, Act::Speed, Act::Jump, Act::DirectTo, Act::DirectTo, Act::FlyLeg,
                                      Act::Hold, Act::Obs, Act::Susp, Act::PtkSet, Act::PtkSet};
      a = kActs[pick(rng_, static_cast<int>(std::size(kActs)))];
      if (*a == Act::Susp && pilotSusp_) a = Act::Speed;
      if (*a == Act::PtkSet && ptkOn_) a = Act::PtkCancel;
      // Bern-Belp direct where it is within reach.
      if (*a == Act::DirectTo && last_.pos && pick(rng_, 3) == 0 && testsupport::NmApart(last_.p, lszb_.p) < 80 &&
          plan_.indexOf("LSZB") < 0)
        a = Act::DirectToAirport;
    }
    if (a) {
      // From the map (a pop-up the unit raised meanwhile would take the keys), and back to it:
      // whatever the keys left up, the map is the page the flight goes on with.
      if (home()) act(*a);
      if (!failure_) home();
      if (*a == Act::Susp && pilotSusp_) suspOffDue = u_->d.nowMs() + static_cast<uint64_t>(uniform(rng_, 5, 120) * 1000);
      if (*a == Act::PtkSet && ptkOn_) ptkOffDue = u_->d.nowMs() + static_cast<uint64_t>(uniform(rng_, 20, 300) * 1000);
      if (*a == Act::Hold && holding_) holdEndDue = u_->d.nowMs() + static_cast<uint64_t>((holdBudgetS_ + uniform(rng_, 30, 240)) * 1000);
    }
    fly(arrivals_ > 0 ? uniform(rng_, 10, 40) : uniform(rng_, 5, 90));
  }
  // The end: what the pilot left on is taken back, then the route is flown to its arrival.
  if (!failure_) {
    step_ = steps_ + 1;
    if (pilotSusp_) act(Act::Susp);
    if (ptkOn_ && !failure_) act(Act::PtkCancel);
    if (holding_ && !failure_) act(Act::FlyLeg);
    if (!failure_) home();
    fly(2);
    // The time the rest of the route takes at the speed set, and a turn at each fix.
    double rest = std::max(last_.distNm, 0.0);
    const int at = end_ == &lszb_ ? -1 : plan_.indexOf(last_.k);
    for (size_t i = at < 0 ? plan_.fixes.size() : static_cast<size_t>(at); i + 1 < plan_.fixes.size(); ++i)
      rest += testsupport::NmApart(plan_.fixes[i].p, plan_.fixes[i + 1].p);
    // A long way at a low speed: the pilot speeds up, so that it takes at most 20 minutes.
    if (rest / kt_ * 60 > 20 && kt_ < 400) {
      const double kt = std::min(400.0, std::ceil(rest * 3));
      if (u_->setSim(std::nullopt, std::nullopt, kt, std::nullopt)) {
        kt_ = kt;
        routeAction("speed " + std::to_string(static_cast<int>(kt)) + " kt for the rest of the route");
      }
    }
    const double budget = rest / kt_ * 3600 * 1.2 + turnSeconds(kt_) * (2 + static_cast<double>(plan_.fixes.size())) + 60;
    const uint64_t deadline = u_->d.nowMs() + static_cast<uint64_t>(budget * 1000);
    // A hold the pilot set on the way is flown when the route comes to it: the run ends there.
    while (!failure_ && arrivals_ == 0 && u_->d.nowMs() < deadline && !holding_ && !pilotSusp_ && !planHold_) fly(30);
    if (!failure_ && arrivals_ == 0 && !holding_ && !pilotSusp_ && !planHold_) {
      char text[160];
      std::snprintf(text, sizeof text, "no \"Arrival\" at %s within %.0f s of flight at %.0f kt (%.1f nm of route)",
                    end_->name.c_str(), budget, kt_, rest);
      fail("exactly one Arrival", text);
    }
    if (!failure_ && arrivals_ > 0) fly(30);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double virtualS = u_->d.nowMs() / 1000.0;
  if (failure_) {
    writeScenario();
    std::fprintf(stderr, "random-flight: seed %llu (%s, %zu fixes) FAILED at step %d: %s: %s\n",
                 static_cast<unsigned long long>(seed_), plan_.region.c_str(), plan_.fixes.size(), failure_->step,
                 failure_->check.c_str(), failure_->detail.c_str());
    std::fprintf(stderr, "  %.0f s flown in %.1f s\n", virtualS, seconds);
    std::fprintf(stderr, "  outputs (time, position, track, speed, active waypoint, distance, roll, CDI, lamps):%s\n",
                 failure_->outputs.c_str());
    std::fprintf(stderr, "  actions:");
    for (const std::string& s : actionsLog_) std::fprintf(stderr, " [%s]", s.c_str());
    std::fprintf(stderr, "\n  replay: rm -rf %s && cp -r %s %s && headless-sim --drive %s --date %s %s\n",
                 (work_ / "replay-drive").c_str(), (work_ / "start-drive").c_str(), (work_ / "replay-drive").c_str(),
                 (work_ / "replay-drive").c_str(), kCalendarText, (work_ / "replay.scn").c_str());
    return false;
  }
  std::printf("random-flight: seed %llu (%s, %zu fixes, %zu actions): passed, %.0f s flown in %.1f s\n",
              static_cast<unsigned long long>(seed_), plan_.region.c_str(), plan_.fixes.size(), actionsLog_.size(),
              virtualS, seconds);
  std::fflush(stdout);
  u_.reset();
  fs::remove_all(work_, ec);
  return true;
}

// ---------------------------------------------------------------- arguments

void usage(std::FILE* out) {
  std::fputs(
      "usage: random-flight [--steps N] [--work DIR] SEED|FIRST-LAST...\n"
      "  --steps N   steps of flight per seed, each a pilot action or none and 5 to 90 s of\n"
      "              flight (default 40); then the route is flown to its arrival\n"
      "  --work DIR  where each seed's drive, settings and replay scenario are made (default: a\n"
      "              folder in the build tree); the folder of a seed that failed is kept there\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  int steps = 40;
  fs::path work;
  constexpr unsigned long long kMaxSteps = 1'000'000;
  sim::SeedArgs args("random-flight", usage);
  args.steps(&steps, 0, kMaxSteps, "the steps per seed are a whole number from 0 to 1000000");
  args.work(&work);
  if (const auto status = args.parse(argc, argv)) return *status;
  const std::vector<uint64_t>& seeds = args.seeds;
  if (work.empty()) work = RANDOM_FLIGHT_WORK;
  std::error_code ec;
  fs::create_directories(work, ec);
  if (!ec && !fs::is_directory(work, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    std::fprintf(stderr, "random-flight: --work \"%s\" cannot be the work folder: %s\n", work.c_str(), ec.message().c_str());
    return 1;
  }
  int failed = 0;
  for (uint64_t seed : seeds) {
    Flight f(seed, steps, work / ("seed-" + std::to_string(seed)));
    if (!f.run()) ++failed;
  }
  std::printf("random-flight: %zu passed, %d failed\n", seeds.size() - static_cast<size_t>(failed), failed);
  return failed ? 1 : 0;
}
