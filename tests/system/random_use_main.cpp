// random-use: the whole unit driven by seeded random use, on the virtual clock.
//
//   random-use [--steps N] [--work DIR] [--only A-B] SEED|FIRST-LAST...
//
// Each seed makes its own run of N steps (default 2000): every unit key (pressed once or a few
// times, or held), raw key codes, waits, the simulator put at the poles, the date line, the edges
// of the flat projection or anywhere, at speeds from 0 to 999 kt, direct-tos, graceful restarts
// and power cuts (shortly after keys, while the unit may be saving, or during the next start-up).
// Odd seeds run on a drive whose plan library is full, even seeds on an empty drive. Now and then,
// and at the end, the way home (way_home.h: CLR, MAP; the start-up's SKIP; ENT, once or twice)
// must lead back to the map; after the last step the unit is started once more on the drive.
//
// A run fails on: the unit stopping (a sanitizer report, a crash), a step that does not return
// within kStepWallLimit of wall time (a hang), the map that cannot be reached again (a page that
// cannot be left: the line names it), and a user or settings file that a start reports damaged
// (it is set aside as NAME.bad). The seed and the step that failed are printed, with the steps before it from the
// last power-on, so that the run can be repeated with the same seed (and shrunk with --only).
//
// Every life of the unit runs in a child process, so that a power cut can end it at once, as
// pulling the plug would, leaving the drive as it is at that moment. Exit status 0 when every seed
// passed, 1 when one failed or the work folder cannot be made, 2 for bad arguments.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/key_names.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "plan_drive.h"
#include "seed_args.h"
#include "support/fork_alone.h"
#include "way_home.h"
#include "ui/p_key.h"

namespace {

namespace fs = std::filesystem;

// Wall time one step may take before the run counts as hung (the sanitizer build on a loaded
// machine runs the unit at some 10 to 50 times real time; the longest step lets 60 s pass).
constexpr auto kStepWallLimit = std::chrono::seconds(120);

// ---------------------------------------------------------------- steps

enum class Kind { Key, Hold, KeyCode, Wait, SetSim, DirectTo, Restart, PowerCut, Home };

struct Step {
  Kind kind = Kind::Wait;
  std::string key;
  int times = 1;
  uint64_t ms = 0;  // Key: time after the presses; Hold: held; Wait; PowerCut: time before the cut
  uint64_t startupCutMs = 0;  // PowerCut: when not 0, the next power-on is cut this long after it
  std::vector<uint8_t> bytes;
  map::SimSettings sim;

  std::string describe() const {
    char text[200];
    switch (kind) {
      case Kind::Key:
        std::snprintf(text, sizeof text, "key %s x%d, wait %llums", key.c_str(), times,
                      static_cast<unsigned long long>(ms));
        return text;
      case Kind::Hold:
        std::snprintf(text, sizeof text, "hold %s %llu", key.c_str(), static_cast<unsigned long long>(ms));
        return text;
      case Kind::KeyCode: {
        std::string s = "key-code";
        for (uint8_t b : bytes) {
          s += ' ';
          s += std::to_string(b);
        }
        return s;
      }
      case Kind::Wait:
        return "wait " + std::to_string(ms) + "ms";
      case Kind::SetSim: {
        std::string s = "set-sim";
        auto add = [&](const char* name, const std::optional<double>& v) {
          if (!v) return;
          std::snprintf(text, sizeof text, " %s=%.6g", name, *v);
          s += text;
        };
        add("lat", sim.lat);
        add("lon", sim.lon);
        add("trk", sim.track);
        add("gs", sim.speed);
        add("alt", sim.altitude);
        if (sim.autoTrack) s += " auto=" + std::to_string(*sim.autoTrack);
        return s;
      }
      case Kind::DirectTo:
        return "direct-to: key DTO, wait " + std::to_string(ms) + "ms, key ENT";
      case Kind::Restart:
        return "restart";
      case Kind::PowerCut:
        return "power cut after " + std::to_string(ms) + "ms" +
               (startupCutMs ? ", the next start-up cut after " + std::to_string(startupCutMs) + "ms" : "");
      case Kind::Home:
        return "way home (CLR, MAP, SKIP, ENT until the map shows)";
    }
    return "?";
  }
};

// The whole run of a seed, made before anything runs: it depends on nothing the unit does.
std::vector<Step> makeSteps(uint64_t seed, int count) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto keyName = [&] { return std::string(sim::kUnitKeys[static_cast<size_t>(pick(sim::kUnitKeys.size()))].name); };
  static constexpr double kLats[] = {90.0, -90.0, 89.9999, -89.9999, 84.0, 84.0001, -80.0, -80.0001, 0.0, 47.0, 46.5};
  static constexpr double kLons[] = {180.0, -180.0, 179.9999, -179.9999, 0.0, 8.0, 7.5, -44.45, 100.0};
  std::vector<Step> steps;
  steps.reserve(static_cast<size_t>(count));
  // A power cut or a restart is followed by some steps during the next start-up.
  for (int i = 0; i < count; ++i) {
    Step s;
    const int roll = pick(1000);
    if (roll < 530) {
      s.kind = Kind::Key;
      s.key = keyName();
      s.times = pick(6) == 0 ? 2 + pick(20) : 1;
      s.ms = static_cast<uint64_t>(pick(4) == 0 ? pick(2000) : 100);
    } else if (roll < 570) {
      s.kind = Kind::Hold;
      s.key = keyName();
      s.ms = static_cast<uint64_t>(50 + pick(3000));
    } else if (roll < 610) {
      s.kind = Kind::KeyCode;
      // Any byte the controller may send for a key; not 29, which opens one of the controller's
      // own messages (the key process takes every byte into it until the message's end, 42).
      const int n = 1 + pick(3);
      for (int k = 0; k < n; ++k) {
        uint8_t b = pick(4) == 0 ? uint8_t{ui::KEY_PREFIX} : static_cast<uint8_t>(pick(256));
        if (b == ui::KEY_CTRL_START) b = static_cast<uint8_t>(b + 1 + pick(10));
        s.bytes.push_back(b);
      }
    } else if (roll < 800) {
      s.kind = Kind::Wait;
      // Mostly short; now and then long enough for the timers of messages and pages.
      const int w = pick(100);
      s.ms = static_cast<uint64_t>(w == 0 ? 10'000 + pick(50'000) : w < 15 ? 1000 + pick(5000) : 50 + pick(1000));
    } else if (roll < 945) {
      s.kind = Kind::SetSim;
      if (pick(4) != 0) {
        s.sim.lat = pick(3) == 0 ? uniform(-90.0, 90.0) : kLats[pick(std::size(kLats))];
        s.sim.lon = pick(3) == 0 ? uniform(-180.0, 180.0) : kLons[pick(std::size(kLons))];
      }
      if (pick(2) == 0) s.sim.speed = pick(3) == 0 ? (pick(2) ? 0.0 : 999.0) : static_cast<double>(pick(1000));
      if (pick(2) == 0) s.sim.track = pick(3600) / 10.0;
      if (pick(3) == 0) s.sim.altitude = static_cast<double>(pick(60'000) - 1000);
      if (pick(3) == 0) s.sim.autoTrack = pick(2);
    } else if (roll < 960) {
      // The direct-to page offers a waypoint at once: a route that the map then draws, from
      // wherever the aircraft is put next.
      s.kind = Kind::DirectTo;
      s.ms = static_cast<uint64_t>(500 + pick(5000));
    } else if (roll < 963) {
      s.kind = Kind::Restart;
    } else if (roll < 966) {
      s.kind = Kind::PowerCut;
      // A cut soon after keys lands in whatever they began (a file being saved); one in the next
      // start-up in its pages and the user files it reads and makes.
      s.ms = static_cast<uint64_t>(pick(1500));
      if (pick(2) == 0) s.startupCutMs = static_cast<uint64_t>(1 + pick(40'000));
    } else {
      s.kind = Kind::Home;
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

// ---------------------------------------------------------------- the child's report

// Shared between the parent and the child of one life: where the child is, and why it failed.
struct Shared {
  std::atomic<int64_t> step;      // the step running (or -1 while powering on)
  std::atomic<uint64_t> beat;     // counts every step begun, for the hang watch
  std::atomic<int64_t> resumeAt;  // after a power cut: the step to go on with
  char reason[4096];
};

constexpr int kExitDone = 0;
constexpr int kExitPowerCut = 40;
constexpr int kExitFailed = 41;

[[noreturn]] void childFail(Shared* sh, const std::string& why) {
  std::snprintf(sh->reason, sizeof sh->reason, "%s", why.c_str());
  std::fflush(nullptr);
  _exit(kExitFailed);
}

// Files the unit set aside as damaged (NAME.bad, NAME.bad1 ...) on the drive and beside the
// settings file.
std::vector<fs::path> damagedFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto at = name.rfind(".bad");
    if (at != std::string::npos && name.find_first_not_of("0123456789", at + 4) == std::string::npos)
      out.push_back(it->path());
  }
  return out;
}

void checkDamaged(Shared* sh, const fs::path& dir) {
  const auto bad = damagedFiles(dir);
  if (bad.empty()) return;
  std::string why = "a start reported a damaged file, set aside as";
  for (const fs::path& p : bad) {
    why += ' ';
    why += fs::relative(p, dir).string();
  }
  childFail(sh, why);
}

// Why the map was not reached: the page that could not be left, what the screen shows, also kept
// as a picture in the work folder.
std::string stuck(sim::SimDriver& d, const fs::path& work, const char* when) {
  const rt::Frame f = d.frame();
  std::string why = std::string(when) + " the way home (" + sim::WayHomeKeys() + ") could not leave " +
                    sim::NamePage(f) + "\n  on the screen: " + sim::describeScreenTexts(f);
  try {
    d.screenshot(work / "stuck.png");
    why += "\n  (" + (work / "stuck.png").string() + ")";
  } catch (const std::exception&) {
  }
  return why;
}

sim::SimOptions optionsFor(const fs::path& work) {
  sim::SimOptions o;
  o.drive = work / "drive";
  o.profile = work / "profile.ini";
  return o;
}

// One life of the unit: powered on, steps from `from` until the end, a power cut or a failure.
[[noreturn]] void runLife(Shared* sh, const fs::path& work, const std::vector<Step>& steps, size_t from) {
  try {
    sh->step = -1;
    sim::SimDriver d(optionsFor(work));
    for (size_t i = from; i < steps.size(); ++i) {
      const Step& s = steps[i];
      sh->step = static_cast<int64_t>(i);
      ++sh->beat;
      switch (s.kind) {
        case Kind::Key:
          d.key(s.key, s.times);
          d.wait(s.ms);
          break;
        case Kind::Hold:
          d.hold(s.key, s.ms);
          break;
        case Kind::KeyCode:
          d.keyCode(s.bytes);
          break;
        case Kind::Wait:
          d.wait(s.ms);
          break;
        case Kind::SetSim:
          d.setSim(s.sim);  // refused while the map page has not started its controls: as a dialog would be
          break;
        case Kind::DirectTo:
          d.key("DTO");
          d.wait(s.ms);
          d.key("ENT");
          d.wait(100);
          break;
        case Kind::Restart:
          d.restart();
          break;
        case Kind::PowerCut:
          d.wait(s.ms);
          sh->resumeAt = static_cast<int64_t>(i + 1);
          std::fflush(nullptr);
          _exit(kExitPowerCut);  // the firmware is not stopped: nothing more is written
        case Kind::Home:
          if (!sim::WayHome(d)) childFail(sh, stuck(d, work, "during the run"));
          break;
      }
      checkDamaged(sh, work);
    }
    sh->step = static_cast<int64_t>(steps.size());
    ++sh->beat;
    if (!sim::WayHome(d)) childFail(sh, stuck(d, work, "at the end"));
    checkDamaged(sh, work);
  } catch (const std::exception& e) {
    childFail(sh, std::string("the driver failed: ") + e.what());
  }
  std::fflush(nullptr);
  _exit(kExitDone);  // the driver was closed down in its destructor above
}

// A power-on cut during its start-up.
[[noreturn]] void cutStartUp(Shared* sh, const fs::path& work, uint64_t ms) {
  try {
    sh->step = -1;
    sim::SimDriver d(optionsFor(work));
    d.wait(ms);
    checkDamaged(sh, work);
  } catch (const std::exception& e) {
    childFail(sh, std::string("the driver failed: ") + e.what());
  }
  std::fflush(nullptr);
  _exit(kExitPowerCut);
}

// The last start on the drive: its files must read as whole.
[[noreturn]] void lastStart(Shared* sh, const fs::path& work) {
  try {
    sh->step = -1;
    sim::SimDriver d(optionsFor(work));
    d.wait(60'000);
    checkDamaged(sh, work);
    if (!sim::WayHome(d)) childFail(sh, stuck(d, work, "after the last start"));
  } catch (const std::exception& e) {
    childFail(sh, std::string("the driver failed: ") + e.what());
  }
  std::fflush(nullptr);
  _exit(kExitDone);
}

// A full plan library on the drive, made by the unit's own flight-plan manager.
[[noreturn]] void fillDrive(Shared* sh, const fs::path& work) {
  try {
    sim::SimDriver d(optionsFor(work));
    if (!sim::WaitForPlans(d) || !sim::PreparePlans(d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans(), true))
      childFail(sh, "the full drive could not be made (no database?)");
  } catch (const std::exception& e) {
    childFail(sh, std::string("the driver failed: ") + e.what());
  }
  std::fflush(nullptr);
  _exit(kExitDone);
}

// ---------------------------------------------------------------- the parent

struct LifeResult {
  int exit = 0;    // child exit status; -1 hung; 128 + signal
  int64_t step = -1;
};

// A life is a forked copy of the runner (not started afresh), which is sound only while the runner
// has no thread but its own (support/fork_alone.h). The runner touches no firmware and no settings
// itself, so it never has one; should it ever, the run stops here rather than hang.
template <typename Body>
LifeResult inChild(Shared* sh, Body body) {
  if (testsupport::ThreadsHere() > 1)
    throw std::runtime_error("the runner has a thread of its own: a forked life could hang");
  sh->step = -1;
  sh->beat = 0;
  sh->resumeAt = -1;
  sh->reason[0] = 0;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a runner that is stopped (a test's time-out) takes the unit along
    if (getppid() == 1) _exit(kExitFailed);
    body();
  }
  uint64_t lastBeat = ~0ull;
  auto since = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      LifeResult out;
      out.step = sh->step;
      out.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return out;
    }
    const uint64_t beat = sh->beat;
    const auto now = std::chrono::steady_clock::now();
    if (beat != lastBeat) {
      lastBeat = beat;
      since = now;
    } else if (now - since > kStepWallLimit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return LifeResult{-1, sh->step};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void printSteps(const std::vector<Step>& steps, int64_t from, int64_t failed) {
  // The steps of this life that came before the failure, the last 40 at most.
  const int64_t first = std::max<int64_t>(from, failed - 40);
  std::fprintf(stderr, "  steps %lld to %lld of this life (power-on at step %lld):\n", static_cast<long long>(first),
               static_cast<long long>(failed), static_cast<long long>(from));
  for (int64_t i = first; i <= failed && i < static_cast<int64_t>(steps.size()); ++i)
    std::fprintf(stderr, "  %6lld  %s\n", static_cast<long long>(i), steps[static_cast<size_t>(i)].describe().c_str());
}

// Runs one seed; true when it passed.
// Steps of the seed left out (--only): to shrink a failing run by hand.
int64_t onlyFirst = 0, onlyLast = -1;

bool runSeed(uint64_t seed, int count, const fs::path& work, Shared* sh) {
  const bool full = seed % 2 == 1;
  std::error_code ec;
  fs::remove_all(work, ec);
  if (fs::create_directories(work / "drive", ec); ec) {
    std::fprintf(stderr, "random-use: seed %llu: its drive cannot be made in %s: %s\n",
                 static_cast<unsigned long long>(seed), work.c_str(), ec.message().c_str());
    return false;
  }
  std::vector<Step> steps = makeSteps(seed, count);
  if (onlyLast >= 0) {
    std::vector<Step> kept;
    for (int64_t i = onlyFirst; i <= onlyLast && i < static_cast<int64_t>(steps.size()); ++i)
      kept.push_back(steps[static_cast<size_t>(i)]);
    steps = std::move(kept);
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto fail = [&](const LifeResult& r, int64_t from, const char* phase) {
    std::fprintf(stderr, "random-use: seed %llu (%s drive, %d steps) FAILED%s%s at step %lld%s: ",
                 static_cast<unsigned long long>(seed), full ? "full" : "empty", count, *phase ? " " : "", phase,
                 static_cast<long long>(r.step), r.step < 0 ? " (power-on)" : "");
    if (r.exit == -1)
      std::fprintf(stderr, "the step did not return within %lld s of wall time (hang)\n",
                   static_cast<long long>(kStepWallLimit.count()));
    else if (r.exit == kExitFailed)
      std::fprintf(stderr, "%s\n", sh->reason);
    else
      std::fprintf(stderr, "the unit stopped (%s %d): see the report above\n", r.exit > 128 ? "signal" : "exit status",
                   r.exit > 128 ? r.exit - 128 : r.exit);
    if (r.step >= 0 && r.step < static_cast<int64_t>(steps.size())) {
      std::fprintf(stderr, "  step %lld: %s\n", static_cast<long long>(r.step),
                   steps[static_cast<size_t>(r.step)].describe().c_str());
      printSteps(steps, from, r.step);
    }
    std::fprintf(stderr, "  again: random-use --steps %d %llu   (the drive is kept in %s)\n", count,
                 static_cast<unsigned long long>(seed), work.c_str());
    return false;
  };
  if (full) {
    const LifeResult r = inChild(sh, [&] { fillDrive(sh, work); });
    if (r.exit != kExitDone) return fail(r, 0, "making the full drive");
  }
  int lives = 0;
  for (int64_t from = 0;;) {
    ++lives;
    const LifeResult r = inChild(sh, [&] { runLife(sh, work, steps, static_cast<size_t>(from)); });
    if (r.exit == kExitPowerCut) {
      from = sh->resumeAt;
      const uint64_t cut = steps[static_cast<size_t>(from - 1)].startupCutMs;
      if (cut) {
        const LifeResult c = inChild(sh, [&] { cutStartUp(sh, work, cut); });
        if (c.exit != kExitPowerCut) return fail(c, from, "in a start-up cut short");
        ++lives;
      }
      continue;
    }
    if (r.exit != kExitDone) return fail(r, from, "");
    break;
  }
  const LifeResult last = inChild(sh, [&] { lastStart(sh, work); });
  if (last.exit != kExitDone) return fail(last, 0, "in the last start on the drive");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("random-use: seed %llu (%s drive): %d steps, %d power-ons after power cuts, passed in %.1f s\n",
              static_cast<unsigned long long>(seed), full ? "full" : "empty", count, lives - 1, seconds);
  std::fflush(stdout);
  fs::remove_all(work, ec);
  return true;
}

void usage(std::FILE* out) {
  std::fputs(
      "usage: random-use [--steps N] [--work DIR] [--only A-B] SEED|FIRST-LAST...\n"
      "  --steps N   random steps per seed (default 2000)\n"
      "  --only A-B  run only the steps A to B of each seed (counted from 0, as a failure names\n"
      "              them), on a fresh drive (to shrink a failure)\n"
      "  --work DIR  where each seed's drive and settings are made (default: a temporary folder);\n"
      "              the drive of a seed that failed is kept there\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2000;
  fs::path work;
  constexpr unsigned long long kMaxSteps = 100'000'000;
  sim::SeedArgs args("random-use", usage);
  args.steps(&count, 1, kMaxSteps, "the steps per seed are a whole number from 1 to 100000000");
  args.work(&work);
  args.option("--only", [](std::string_view v) -> std::optional<std::string> {
    const size_t dash = v.find('-');
    const auto first = dash == std::string_view::npos ? std::nullopt : sim::WholeNumber(v.substr(0, dash), kMaxSteps);
    const auto last = dash == std::string_view::npos ? std::nullopt : sim::WholeNumber(v.substr(dash + 1), kMaxSteps);
    if (!first || !last) return "takes the first and the last step as A-B, such as 387-434";
    if (*last < *first) return "the last step comes before the first";
    onlyFirst = static_cast<long long>(*first);
    onlyLast = static_cast<long long>(*last);
    return std::nullopt;
  });
  if (const auto status = args.parse(argc, argv)) return *status;
  if (onlyLast >= 0 && onlyFirst >= count) {
    char why[96];
    std::snprintf(why, sizeof why, "no step of it is run: the steps of a seed are 0 to %d (--steps %d)", count - 1, count);
    return args.refuse("--only", std::to_string(onlyFirst) + "-" + std::to_string(onlyLast), why);
  }
  const std::vector<uint64_t>& seeds = args.seeds;
  const bool madeWork = work.empty();
  if (work.empty()) {
    std::string templ = (fs::temp_directory_path() / "navsim-random-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
      std::perror("random-use: cannot make a temporary folder");
      return 1;
    }
    work = templ;
  } else {
    // The work folder is made here; one that cannot be (a file on the way, no right to write) is
    // said before any seed runs.
    std::error_code ec;
    fs::create_directories(work, ec);
    if (!ec && !fs::is_directory(work, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      std::fprintf(stderr, "random-use: --work \"%s\" cannot be the work folder: %s\n", work.c_str(), ec.message().c_str());
      return 1;
    }
  }
  auto* sh = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (sh == MAP_FAILED) {
    std::perror("random-use: cannot map the memory the runs share");
    return 1;
  }
  new (sh) Shared{};
  int failed = 0;
  for (uint64_t seed : seeds)
    if (!runSeed(seed, count, work / ("seed-" + std::to_string(seed)), sh)) ++failed;
  std::error_code ec;
  if (!failed && madeWork) fs::remove_all(work, ec);
  std::printf("random-use: %zu passed, %d failed\n", seeds.size() - static_cast<size_t>(failed), failed);
  return failed ? 1 : 0;
}
