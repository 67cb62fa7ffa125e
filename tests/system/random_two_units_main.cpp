// random-two-units: two whole units on one cross-link, driven by seeded random use.
//
//   random-two-units [--steps N] [--work DIR] SEED|FIRST-LAST...
//
// Each unit lives in a child process of its own (the firmware is global), on its own drive and
// settings, at the wall's pace; its HRZCOM channel is a pseudo-terminal whose master this program
// holds. This program carries the bytes from one unit's line to the other's while the link is up
// and drops them while it is cut, as a cable pulled out would.
//
// A seed runs N rounds (default 3). Each round:
//   - apart: the link cut, or one unit switched off; random changes on the units that run
//     (library plans stored, edited, deleted; user waypoints made, moved, deleted; a new Active
//     plan), in the first round also many at once;
//   - link-up: the link restored or the unit switched on again; during the transfers that follow,
//     at random moments, the link cut and restored, one unit stopped (SIGSTOP) and let go, or one
//     unit switched off and on;
//   - settle, then the checks below;
//   - linked: random changes on either unit while linked (also X-Link switched on or off), each
//     followed by a settle and the checks.
//
// The expected data come from a model of the link-up rule kept here, apart from the units: the
// unit whose data (user waypoints; library plans, changed also by a new Active plan) carry the
// newer stamp gives its set whole to the other; an empty set never takes the place of one; equal
// stamps take nothing. With X-Link on both take the Active plan of the unit whose plans are newer
// (equal stamps: the higher serial number, B), unless that one is empty. A change made while
// linked goes to the other unit (the Active plan only with X-Link on).
//
// Checks after each settle (at most the settling time of settleLimitMs below, counted in the
// units' progress: time in which a unit was held back behind the wall's does not count): both units linked
// and idle (no transfer running), neither locked ("Remote FP Edit in progress." on the flight
// plan, Direct-To or procedures page), X-Link the same on both, and each unit's user waypoints
// (identifier and position), library plans (comment and legs) and, with X-Link on, Active plan
// (legs) equal to the model's: a set the rule keeps that a unit lacks is named as lost. A failure
// prints the seed, the step, the check and the steps before it.
//
// Exit status 0 when every seed passed, 1 when one failed, 2 for bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "navigation/p_positi.h"
#include "planning/direct_page.h"
#include "planning/plan_page.h"
#include "planning/proc_page.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "seed_args.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty.h"
#include "support/pty_device.h"

namespace {

namespace fs = std::filesystem;

// The units' calendar at the start of a seed (2026-01-01 00:00 UTC); a unit switched on later
// starts at this plus the time the run has gone on, so that both clocks agree.
constexpr int64_t kCalendarBase = 1767225600;

// A unit this far behind the wall's time in a wait (the machine gave it no processor), or this
// program this long without carrying bytes: the unit ran through that time at once afterwards,
// the other unit's frames of it coming together, and may have found the link quiet
// (kHrzLinkQuietMs) or the other's answers late. The heartbeat comes once a second.
constexpr uint64_t kHeldBackMs = 1000;
// A unit out of line this soon after one was held back: the machine's doing, not the unit's.
constexpr uint64_t kHeldBackVoidMs = avionics::kHrzLinkQuietMs + 6'000;
// However busy the machine: settling gives up after this many times the settling time.
constexpr uint64_t kSettleStepsLimit = 4;

// The settling time: both units linked, idle and in line within this after the last event.
uint64_t settleLimitMs(size_t plans, size_t waypoints) {
  return 60'000 + 8'000 * plans + 1'000 * waypoints;
}

const char* const kAirports[] = {"LSZH", "LSGG", "LSZB", "LSZG", "LSZA", "LSMP"};
const char* const kVors[] = {"KLO", "HOC", "WIL", "TRA", "PAS", "SPR", "FRI", "SIO"};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined(const std::vector<std::string>& w, const char* sep) {
  std::string out;
  for (const auto& s : w) out += (out.empty() ? "" : sep) + s;
  return out;
}

std::string trimmed(const char* text, size_t max) {
  std::string s(text, strnlen(text, max));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ================================================================ a unit's life (child process)

// The legs of a plan record, "ORIGIN,FIX,...,DESTINATION" ("" for an empty plan).
std::string legsOf(const fp::PlanRecord& rec) {
  if (rec.leg[fp::UI_ORIGIN].kind() == fp::UL_EMPTY) return "";
  std::vector<std::string> out;
  uint8_t n = fp::UI_ORIGIN;
  for (int i = 0; i < fp::kUiLegs && n < fp::kUiLegs; ++i, n = fp::FpWalkNext(&rec, n)) {
    if (!fp::FpIsWptKind(rec.leg[n].kind())) continue;
    char id[7];
    rec.leg[n].ident(id);
    out.push_back(trimmed(id, 6));
  }
  return joined(out, ",");
}

// The library plans as "COMMENT=LEGS" words, sorted; `ids` gets each comment's flight.
std::string libraryHeld(std::map<std::string, fp::FlightId>* ids = nullptr) {
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  fp::FpListFlights(rows, &count, fp::FP_NONE);
  std::vector<std::string> out;
  fp::PlanRecord rec;
  for (uint8_t i = 0; i < count; ++i) {
    if (!fp::FpIsLibId(rows[i].id)) continue;
    fp::FpGetRecord(rows[i].id, reinterpret_cast<uint8_t*>(&rec));
    const std::string comment = trimmed(rec.comment(), fp::kCommentBytes);
    out.push_back(comment + "=" + legsOf(rec));
    if (ids) (*ids)[comment] = rows[i].id;
  }
  std::sort(out.begin(), out.end());
  return joined(out, " ");
}

std::string activeHeld() {
  fp::PlanRecord rec;
  fp::FpGetRecord(fp::FP_ACT, reinterpret_cast<uint8_t*>(&rec));
  return legsOf(rec);
}

// A position in degrees as the model writes it.
std::string degrees(double lat, double lon) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f,%.3f", lat, lon);
  return text;
}

// The user waypoints as "IDENT@LAT,LON" words, sorted; `keys` gets each identifier's key.
std::string waypointsHeld(std::map<std::string, db::DbKey>* keys = nullptr) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < db::UserDbCount(); ++i) {
    const db::DbKey key = db::UserDbIndexKey(i);
    db::UserWptRec rec;
    if (!db::UserWptGetRec(key, &rec)) continue;
    const std::string id = trimmed(reinterpret_cast<const char*>(rec.bytes + db::kUwrIdentAt), db::kUwrIdentBytes);
    db::WptRec w;
    db::GetWaypoint(&w, key);
    out.push_back(id + "@" + degrees(w.lat / 2147483648.0 * 180.0, w.lon / 2147483648.0 * 180.0));
    if (keys) (*keys)[id] = key;
  }
  std::sort(out.begin(), out.end());
  return joined(out, " ");
}

void toHrzcom(uint32_t signal, uint8_t flight) {
  rt::g2s_send_u8(signal, rt::kPlanProcess, rt::kHrzcomProcess, flight);
}

// One command of the parent, run under the unit's processor where it touches the firmware;
// the answer line.
std::string command(sim::SimDriver& d, const std::vector<std::string>& w) {
  const std::string& c = w[0];
  if ((c == "wait" || c == "catch-up") && w.size() == 2) {
    // "wait": the pace starts from now, so that the time this unit waited for the next command
    // (this program waiting on the other unit, e.g. while that one starts) is not run through at
    // once, the other unit's frames of it coming together. "catch-up": a unit let go after a
    // stop runs through the time it missed at once. In slices of 100 ms; the answer is "ok" and
    // the most the unit's time fell behind the wall's at the start of a slice (held back: the
    // machine gave it no processor).
    uint64_t left = std::strtoull(w[1].c_str(), nullptr, 10), behind = 0;
    const bool paced = c == "wait";
    if (paced) d.restartPace();
    const auto wall0 = std::chrono::steady_clock::now();
    const uint64_t virtual0 = d.nowMs();
    for (;;) {
      if (paced) {
        const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall0);
        const int64_t lag = static_cast<int64_t>(wallMs.count()) - static_cast<int64_t>(d.nowMs() - virtual0);
        behind = std::max<uint64_t>(behind, lag > 0 ? static_cast<uint64_t>(lag) : 0);
      }
      if (!left) break;
      const uint64_t slice = std::min<uint64_t>(left, 100);
      d.wait(slice);
      left -= slice;
    }
    return "ok " + std::to_string(behind);
  }
  std::string answer = "?";
  d.firmware().scheduler().runExclusive([&] {
    const bool ready = fp::FpInitialised && nav::PositiState().published.u32(rt::GpsData::kTimeValid) == 1;
    if (c == "ready") {
      answer = ready ? "1" : "0";
      return;
    }
    if (c == "read") {
      const planning::PlanPageState& p = planning::PlanPage();
      answer = std::to_string(avionics::HrzComProcState()) + "|" + std::to_string(p.remoteEditing) + "," +
               std::to_string(planning::DirectPage().remoteEdit) + "," +
               std::to_string(planning::procpage::ProcPage().remoteEdit) + "|" + std::to_string(p.xlinkOn) + "|" +
               std::to_string(avionics::HrzComOwnWptStamp()) + "," + std::to_string(avionics::HrzComOwnPlanStamp()) +
               "|" + (fp::FpInitialised ? waypointsHeld() + "|" + libraryHeld() + "|" + activeHeld() : "||");
      return;
    }
    if (!ready) {
      answer = "no: the unit is not ready (plans not read, or no time yet)";
      return;
    }
    std::map<std::string, fp::FlightId> ids;
    std::map<std::string, db::DbKey> keys;
    libraryHeld(&ids);
    waypointsHeld(&keys);
    auto position = [&](size_t at) {
      return testsupport::userWptFields(("#" + w[1]).c_str(), std::strtod(w[at].c_str(), nullptr),
                                        std::strtod(w[at + 1].c_str(), nullptr));
    };
    if (c == "lib-store" && w.size() >= 4) {
      // lib-store COMMENT ORIGIN... DESTINATION: stored as the catalogue stores a plan.
      const fp::FlightId id = fp::FpLibAlloc();
      if (id == fp::FP_NONE) {
        answer = "no: the library is full";
        return;
      }
      const std::vector<std::string> via(w.begin() + 3, w.end() - 1);
      if (!testsupport::BuildPlan(id, w[2], via, w.back())) {
        fp::FpLibDelete(id);
        answer = "no: the plan cannot be built";
        return;
      }
      fp::FpLibSetComment(id, w[1].c_str());
      fp::FpSaveLib(id);
      toHrzcom(rt::HRZ_IN_FLIGHT, id);
      answer = "ok";
    } else if (c == "lib-edit" && w.size() == 3 && ids.count(w[1])) {
      // lib-edit COMMENT FIX: the fix put after the origin, as the editor inserts one.
      const fp::FlightId id = ids[w[1]];
      const db::WptRec fix = testsupport::FindWaypoint(w[2]);
      if (!fix.key || fp::InsertWaypoint(id, fp::UI_ORIGIN, fix) >= fp::kUiLegs) {
        answer = "no: the fix cannot be inserted";
        return;
      }
      fp::FpSaveLib(id);
      toHrzcom(rt::HRZ_IN_FLIGHT, id);
      answer = "ok";
    } else if (c == "lib-del" && w.size() == 2 && ids.count(w[1])) {
      fp::FpLibDelete(ids[w[1]]);
      toHrzcom(rt::HRZ_IN_DELETED, ids[w[1]]);
      answer = "ok";
    } else if (c == "wpt-make" && w.size() == 4) {
      answer = db::UwptCreate(position(2), 0, 0) == db::USERDB_STORED ? "ok" : "no: the user database refused it";
    } else if (c == "wpt-move" && w.size() == 4 && keys.count(w[1])) {
      db::DbKey key = keys[w[1]];
      answer = db::UwptModify(&key, position(2), 1) == db::USERDB_STORED ? "ok" : "no: the user database refused it";
    } else if (c == "wpt-del" && w.size() == 2 && keys.count(w[1])) {
      db::UwptDelete(keys[w[1]], 0);
      answer = "ok";
    } else if (c == "active" && w.size() >= 3) {
      const std::vector<std::string> via(w.begin() + 2, w.end() - 1);
      if (!testsupport::MakeActivePlan(w[1], via, w.back())) {
        answer = "no: the plan cannot be built";
        return;
      }
      toHrzcom(rt::HRZ_IN_FLIGHT, fp::FP_ACT);
      answer = "ok";
    } else if (c == "xlink") {
      // As the catalogue's X-Link line key does it beside the Active plan.
      planning::PlanPageState& p = planning::PlanPage();
      if (!p.xlinkAvailable) {
        answer = "no: X-Link is not offered (no link)";
        return;
      }
      p.xlinkOn = p.xlinkOn ? 0 : 1;
      toHrzcom(rt::HRZ_IN_STATUS, p.xlinkOn);
      if (p.xlinkOn) {
        toHrzcom(rt::HRZ_IN_FLIGHT, fp::FP_ACT);
        fp::FpClearRem();
      }
      answer = "ok";
    } else {
      answer = "no: unknown command or no such item: " + joined(w, " ");
    }
  });
  return answer;
}

// A unit's life: powered on at `calendarStart`, the line `lineFd`, commands from `in`, answers
// to `out`, until "quit" (switched off as the pilot does) or the end of the input.
[[noreturn]] void unitLife(const fs::path& drive, const fs::path& profile, int64_t calendarStart, int lineFd, int in,
                           int out) {
  int status = 0;
  {
    // The unit's side of the line never blocks: a full line drops what the unit writes.
    ::fcntl(lineFd, F_SETFL, ::fcntl(lineFd, F_GETFL) | O_NONBLOCK);
    testsupport::PtyDevice line("HRZCOM", lineFd);
    sim::SimOptions o;
    o.drive = drive;
    o.profile = profile;
    o.calendarStart = calendarStart;
    o.registerDevices = [&] { line.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    o.wallTimePeer = true;
    try {
      auto d = std::make_unique<sim::SimDriver>(o);
      std::FILE* input = ::fdopen(in, "r");
      char buffer[4096];
      while (input && std::fgets(buffer, sizeof buffer, input)) {
        const std::vector<std::string> w = words(buffer);
        if (w.empty()) continue;
        if (w[0] == "quit") break;
        const std::string answer = command(*d, w) + "\n";
        if (::write(out, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
      }
      line.stop();
      d.reset();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "random-two-units: the unit failed: %s\n", e.what());
      status = 3;
    }
  }
  std::fflush(nullptr);
  _exit(status);
}

// The command line of a life: this program with the hidden option and what the life needs (its
// drive, settings, calendar start and the numbers of the descriptors it inherits: the line, the
// commands in, the answers out).
constexpr std::string_view kUnitLifeOption = "--unit-life";

std::vector<std::string> UnitLifeArgs(const fs::path& drive, const fs::path& profile, int64_t calendarStart,
                                      int lineFd, int in, int out) {
  return {"random-two-units",         std::string(kUnitLifeOption), drive.string(), profile.string(),
          std::to_string(calendarStart), std::to_string(lineFd),    std::to_string(in),
          std::to_string(out)};
}

// The life of a unit as started by UnitLifeArgs; exit status 2 when the words are not such.
int RunUnitLife(int argc, char** argv) {
  const auto number = [&](int i) { return sim::WholeNumber(argv[i], 1ull << 40); };
  if (argc != 8 || !number(4) || !number(5) || !number(6) || !number(7)) {
    std::fputs("random-two-units: a unit's life is started by random-two-units itself\n", stderr);
    return 2;
  }
  unitLife(argv[2], argv[3], static_cast<int64_t>(*number(4)), static_cast<int>(*number(5)),
           static_cast<int>(*number(6)), static_cast<int>(*number(7)));
}

// ================================================================ the two units and the line

// One unit as this program holds it: its drive and settings, the pseudo-terminal of its line
// (the master relayed here; the slave kept open here, so that the line stays while the unit is
// off, and handed to each life), and the life running.
struct Unit {
  char name = 'A';
  fs::path drive, profile;
  int master = -1, slave = -1;
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string pending;  // what the life answered and was not read yet
  bool stopped = false;
  uint64_t behindMs = 0;  // virtual time it missed while stopped
  bool on() const { return pid > 0; }
};

// Why a seed failed; thrown to its end.
struct Failure {
  std::string check;
};

class Line {
 public:
  Unit a, b;
  bool cut = true;

  Line() {
    for (Unit* u : {&a, &b}) {
      std::string slavePath;
      u->master = testsupport::OpenPtyMaster(O_CLOEXEC | O_NONBLOCK, &slavePath);
      u->slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (u->slave < 0) throw std::runtime_error("cannot open a pty's slave");
      testsupport::MakeRaw(u->slave);
    }
    b.name = 'B';
  }
  ~Line() {
    for (Unit* u : {&a, &b}) {
      off(*u, true);
      ::close(u->master);
      ::close(u->slave);
    }
  }
  Unit& other(const Unit& u) { return &u == &a ? b : a; }

  void powerOn(Unit& u, int64_t calendarStart) {
    ::tcflush(u.slave, TCIOFLUSH);  // nothing of an earlier life is left on the line
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // The life is this program started afresh (exec) with the hidden option, never a copy of this
    // process: a copy of a process with threads (the settings' flusher) may find a lock of the
    // allocator held for good. Everything the child does before exec is made here, before fork.
    const std::vector<std::string> args = UnitLifeArgs(u.drive, u.profile, calendarStart, u.slave, toChild[0],
                                                       fromChild[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int inherited[] = {u.slave, toChild[0], fromChild[1]};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
      // Only calls safe after fork: the three descriptors the life keeps are let through exec,
      // every other one of this program closes there (all are opened close-on-exec).
      for (int fd : inherited) ::fcntl(fd, F_SETFD, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a runner that is ended takes its units along
      ::execv("/proc/self/exe", argv.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    u.pid = pid;
    u.in = toChild[1];
    u.out = fromChild[0];
    u.pending.clear();
    u.stopped = false;
    u.behindMs = 0;
  }

  // Switched off as the pilot does it (the unit saves and closes down); `quietly`: at the end.
  void off(Unit& u, bool quietly = false) {
    if (!u.on()) return;
    if (u.stopped) ::kill(u.pid, SIGCONT);
    const char quit[] = "quit\n";
    if (::write(u.in, quit, sizeof quit - 1) < 0) {
    }
    ::close(u.in);
    int status = 0;
    // The relay goes on while the unit closes down; one that has not closed down within a minute
    // of wall time (hung) is killed, so that the run goes on and says so.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool killed = false;
    for (;;) {
      relay(20);
      const pid_t r = ::waitpid(u.pid, &status, WNOHANG);
      if (r == u.pid || r < 0) break;
      if (!killed && std::chrono::steady_clock::now() > giveUp) {
        ::kill(u.pid, SIGKILL);
        killed = true;
      }
    }
    ::close(u.out);
    u.pid = -1;
    u.in = u.out = -1;
    u.stopped = false;
    if (!quietly && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      throw Failure{std::string("unit ") + u.name + " did not close down cleanly (" +
                    (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                         : "exit status " + std::to_string(WEXITSTATUS(status))) +
                    "): see the report above"};
  }

  void stop(Unit& u) {
    ::kill(u.pid, SIGSTOP);
    u.stopped = true;
  }

  // Let go after a stop: it runs through the time it missed at once, alone.
  void resume(Unit& u) {
    ::kill(u.pid, SIGCONT);
    u.stopped = false;
    if (u.behindMs) ask(u, "catch-up " + std::to_string(u.behindMs));
    u.behindMs = 0;
  }

  // Carries what each line holds to the other line while the link is up and both units are on;
  // drops it otherwise. Waits up to `ms` of wall time for something to come.
  void relay(int ms) {
    const auto now = std::chrono::steady_clock::now();
    if (lastRelay_) {
      const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastRelay_).count();
      relayGapMs_ = std::max(relayGapMs_, static_cast<uint64_t>(gap));
    }
    lastRelay_ = now;
    pollfd p[2] = {{a.master, POLLIN, 0}, {b.master, POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
      if (n <= 0 || cut || !a.on() || !b.on()) continue;
      // A line that is full (a stopped unit) drops the rest, as a serial line does.
      if (::write(i == 0 ? b.master : a.master, buffer, static_cast<size_t>(n)) < 0) {
      }
    }
  }

  // Sends a command to each unit given and relays until every one has answered.
  std::vector<std::string> askAll(const std::vector<std::pair<Unit*, std::string>>& asks) {
    for (const auto& [u, line] : asks) {
      const std::string l = line + "\n";
      if (::write(u->in, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
        throw Failure{std::string("unit ") + u->name + " does not take commands (it stopped: see the report above)"};
    }
    std::vector<std::string> answers(asks.size());
    std::vector<bool> done(asks.size(), false);
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      bool all = true;
      for (size_t i = 0; i < asks.size(); ++i) {
        Unit& u = *asks[i].first;
        if (done[i]) continue;
        const size_t nl = u.pending.find('\n');
        if (nl != std::string::npos) {
          answers[i] = u.pending.substr(0, nl);
          u.pending.erase(0, nl + 1);
          done[i] = true;
          continue;
        }
        all = false;
        pollfd p{u.out, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          char buffer[65536];
          const ssize_t n = ::read(u.out, buffer, sizeof buffer);
          if (n <= 0)
            throw Failure{std::string("unit ") + u.name + " stopped while running \"" + asks[i].second +
                          "\" (see the report above)"};
          u.pending.append(buffer, static_cast<size_t>(n));
        }
      }
      if (all) return answers;
      if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(5))
        throw Failure{"a unit did not answer \"" + asks[0].second + "\" within 5 minutes of wall time (hang)"};
      relay(5);
    }
  }
  std::string ask(Unit& u, const std::string& line) { return askAll({{&u, line}})[0]; }

  // Lets `ms` pass on both units together (a stopped unit misses it; one switched off has none).
  // The most a unit's time fell behind the wall's meanwhile (the machine gave it no processor),
  // or the longest this program carried no bytes since the last call.
  uint64_t advance(uint64_t ms) {
    std::vector<std::pair<Unit*, std::string>> asks;
    for (Unit* u : {&a, &b}) {
      if (!u->on()) continue;
      if (u->stopped) u->behindMs += ms;
      else asks.push_back({u, "wait " + std::to_string(ms)});
    }
    if (asks.empty()) return 0;
    uint64_t behind = 0;
    for (const std::string& answer : askAll(asks))
      if (answer.rfind("ok ", 0) == 0) behind = std::max<uint64_t>(behind, std::strtoull(answer.c_str() + 3, nullptr, 10));
    // This program held back too: the bytes of that time reached each unit together.
    return std::max(behind, std::exchange(relayGapMs_, 0));
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> lastRelay_;
  uint64_t relayGapMs_ = 0;  // the longest time between two relays since the last advance
};

// ================================================================ the model

// What one unit holds by the rule, and the stamps of its sets (model time in ms; 0 none).
struct Held {
  std::map<std::string, std::string> waypoints;  // identifier -> "LAT,LON"
  std::map<std::string, std::string> library;    // comment -> legs
  std::string active;                            // legs
  uint64_t wptStamp = 0, planStamp = 0;
};

struct Model {
  Held unit[2];  // A, B
  bool xlink = false;

  // Link-up: each kind goes whole from the newer side; an empty set never replaces one; equal
  // stamps take nothing. With X-Link on, the Active plan of the side with the newer plans (equal:
  // B), unless empty.
  void linkUp() {
    Held& a = unit[0];
    Held& b = unit[1];
    auto take = [](auto& setA, uint64_t& stampA, auto& setB, uint64_t& stampB) {
      int from = 0;  // 1: A's to B, 2: B's to A
      if (setA.empty() != setB.empty()) from = setA.empty() ? 2 : 1;
      else if (!setA.empty() && stampA != stampB) from = stampA > stampB ? 1 : 2;
      if (from == 1) {
        setB = setA;
        stampB = stampA;
      } else if (from == 2) {
        setA = setB;
        stampA = stampB;
      }
    };
    std::string activeA = a.active, activeB = b.active;
    const bool aNewer = a.planStamp > b.planStamp;
    take(a.waypoints, a.wptStamp, b.waypoints, b.wptStamp);
    take(a.library, a.planStamp, b.library, b.planStamp);
    if (xlink) {
      std::string chosen = aNewer ? activeA : activeB;
      if (chosen.empty()) chosen = aNewer ? activeB : activeA;
      a.active = b.active = chosen;
    }
  }
};

std::string waypointWords(const std::map<std::string, std::string>& m) {
  std::vector<std::string> w;
  for (const auto& [id, pos] : m) w.push_back(id + "@" + pos);
  return joined(w, " ");
}
std::string libraryWords(const std::map<std::string, std::string>& m) {
  std::vector<std::string> w;
  for (const auto& [c, legs] : m) w.push_back(c + "=" + legs);
  std::sort(w.begin(), w.end());
  return joined(w, " ");
}

// What a unit answered to "read".
struct Reading {
  int state = -1;
  std::string locks, xlink, stamps, waypoints, library, active;
};

Reading parseReading(const std::string& line) {
  std::vector<std::string> f;
  size_t at = 0;
  for (;;) {
    const size_t bar = line.find('|', at);
    f.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  f.resize(8);
  Reading r;
  r.state = std::atoi(f[0].c_str());
  r.locks = f[1];
  r.xlink = f[2];
  r.stamps = f[3];
  r.waypoints = f[4];
  r.library = f[5];
  r.active = f[6];
  return r;
}

// Words of `want` missing from `have` (what was lost) and words of `have` not in `want`.
std::string difference(const std::string& want, const std::string& have) {
  const std::vector<std::string> w = words(want), h = words(have);
  std::vector<std::string> lost, extra;
  for (const auto& x : w)
    if (std::find(h.begin(), h.end(), x) == h.end()) lost.push_back(x);
  for (const auto& x : h)
    if (std::find(w.begin(), w.end(), x) == w.end()) extra.push_back(x);
  std::string out;
  if (!lost.empty()) out += "lost [" + joined(lost, " ") + "]";
  if (!extra.empty()) out += std::string(out.empty() ? "" : ", ") + "not kept by the rule [" + joined(extra, " ") + "]";
  return out;
}

// ================================================================ one seed

const char* stateName(int s) {
  static const char* const names[] = {"stopped", "idle",           "negotiating",     "linked", "sending waypoints",
                                      "sending a plan", "receiving waypoints", "receiving plans", "created"};
  return s >= 0 && s < 9 ? names[s] : "unknown";
}

class Run {
 public:
  Run(uint64_t seed, int rounds, const fs::path& work)
      : seed_(seed), rounds_(rounds), work_(work), rng_(seed * 0x9E3779B97F4A7C15ull + 7) {}

  // True when every check held.
  bool go() {
    const auto t0 = std::chrono::steady_clock::now();
    try {
      prepare();
      for (int r = 1; r <= rounds_; ++r) round(r);
    } catch (const Failure& f) {
      report(f.check);
      return false;
    } catch (const std::exception& e) {
      report(std::string("the run failed: ") + e.what());
      return false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string held;
    if (heldSteps_)
      held = ", " + std::to_string(heldSteps_) + " steps held back by the machine (up to " +
             std::to_string(mostBehindMs_) + " ms)";
    std::printf("random-two-units: seed %llu: %d rounds, %d steps, %d settles (the longest %.0f s)%s, passed in %.0f s\n",
                static_cast<unsigned long long>(seed_), rounds_, step_, settles_, longestSettleMs_ / 1000.0,
                held.c_str(), seconds);
    std::fflush(stdout);
    return true;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  Unit& unit(int i) { return i ? line_->b : line_->a; }
  std::string name(int i) { return i ? "B" : "A"; }
  void note(const std::string& what) {
    ++step_;
    log_.push_back(what);
  }
  // True when a unit was held back meanwhile (kHeldBackMs or more behind the wall's time).
  bool advance(uint64_t ms) {
    const uint64_t behind = line_->advance(ms);
    now_ += ms;
    if (behind < kHeldBackMs) return false;
    heldBackAt_ = now_;
    ++heldSteps_;
    mostBehindMs_ = std::max(mostBehindMs_, behind);
    return true;
  }
  int64_t calendarNow() const { return kCalendarBase + static_cast<int64_t>(now_ / 1000); }

  void report(const std::string& check) {
    std::fprintf(stderr, "random-two-units: seed %llu FAILED at step %d (%s): %s\n",
                 static_cast<unsigned long long>(seed_), step_, log_.empty() ? "start" : log_.back().c_str(),
                 check.c_str());
    const int first = std::max(0, step_ - 40);
    std::fprintf(stderr, "  steps %d to %d (run time %.1f s):\n", first + 1, step_, now_ / 1000.0);
    for (int i = first; i < step_; ++i) std::fprintf(stderr, "  %4d  %s\n", i + 1, log_[static_cast<size_t>(i)].c_str());
    std::fprintf(stderr, "  again: random-two-units --steps %d %llu   (the drives are kept in %s)\n", rounds_,
                 static_cast<unsigned long long>(seed_), work_.c_str());
  }

  void prepare() {
    std::error_code ec;
    fs::remove_all(work_, ec);
    fs::create_directories(work_, ec);
    if (ec) throw Failure{"the work folder " + work_.string() + " cannot be made: " + ec.message()};
    model_.xlink = pick(2) == 1;
    line_ = std::make_unique<Line>();
    for (int i = 0; i < 2; ++i) {
      Unit& u = unit(i);
      u.drive = work_ / (i ? "b-drive" : "a-drive");
      u.profile = work_ / (i ? "b.ini" : "a.ini");
      fs::create_directories(u.drive, ec);
      rt::FileProfile p(u.profile);
      p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", i ? "2222222222" : "1111111111");
      p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", model_.xlink ? "1" : "0");
      p.flush();
    }
    line_->cut = true;
    note(std::string("both units switched on, the link cut, X-Link ") + (model_.xlink ? "on" : "off"));
    line_->powerOn(line_->a, calendarNow());
    line_->powerOn(line_->b, calendarNow());
    waitReady();
  }

  // Until the units that are on have read their plans and know the time.
  void waitReady() {
    for (uint64_t t = 0;; t += 1000) {
      bool ready = true;
      for (int i = 0; i < 2; ++i)
        if (unit(i).on() && line_->ask(unit(i), "ready") != "1") ready = false;
      if (ready) return;
      if (t > 180'000) throw Failure{"a unit has not read its plans or found the time 180 s after power-on"};
      advance(1000);
    }
  }

  std::string newPlan() {
    std::vector<std::string> airports(std::begin(kAirports), std::end(kAirports));
    std::vector<std::string> vors(std::begin(kVors), std::end(kVors));
    std::shuffle(airports.begin(), airports.end(), rng_);
    std::shuffle(vors.begin(), vors.end(), rng_);
    std::vector<std::string> legs = {airports[0]};
    for (int k = pick(3); k > 0; --k) legs.push_back(vors[static_cast<size_t>(k)]);
    legs.push_back(airports[1]);
    return joined(legs, ",");
  }
  std::string newPosition() {
    return degrees(45.9 + 0.05 * pick(40), 6.0 + 0.05 * pick(80));
  }
  static std::string spaced(const std::string& commas) {
    std::string s = commas;
    std::replace(s.begin(), s.end(), ',', ' ');
    return s;
  }

  // One random change on unit i; `linked`: the units are linked and in line, so the change goes
  // to the other too. `kind` forces one (0 = random).
  void change(int i, bool linked, int kind = 0) {
    Held& h = model_.unit[i];
    if (!kind) {
      const int roll = pick(100);
      kind = roll < 25 ? 1 : roll < 37 ? 2 : roll < 50 ? 3 : roll < 65 ? 4 : roll < 77 ? 5 : roll < 87 ? 6 : 7;
    }
    if ((kind == 2 || kind == 3) && h.library.empty()) kind = 1;
    if ((kind == 5 || kind == 6) && h.waypoints.empty()) kind = 4;
    auto any = [&](const auto& m) {
      auto it = m.begin();
      std::advance(it, pick(static_cast<int>(m.size())));
      return it->first;
    };
    std::string cmd, what;
    std::function<void(Held&, bool)> apply;  // (the held data, is it the unit changed)
    bool plans = true;
    switch (kind) {
      case 1: {
        char comment[8];
        std::snprintf(comment, sizeof comment, "P%02d", nextPlan_++ % 100);
        const std::string legs = newPlan();
        cmd = "lib-store " + std::string(comment) + " " + spaced(legs);
        what = "stores library plan " + std::string(comment) + " " + legs;
        apply = [comment = std::string(comment), legs](Held& x, bool) { x.library[comment] = legs; };
        break;
      }
      case 2: {
        const std::string comment = any(h.library);
        std::vector<std::string> legs;
        std::stringstream in(h.library[comment]);
        for (std::string l; std::getline(in, l, ',');) legs.push_back(l);
        std::vector<std::string> vors(std::begin(kVors), std::end(kVors));
        std::shuffle(vors.begin(), vors.end(), rng_);
        std::string fix;
        for (const auto& v : vors)
          if (std::find(legs.begin(), legs.end(), v) == legs.end()) fix = v;
        if (legs.size() >= 7 || fix.empty()) return change(i, linked, 3);
        legs.insert(legs.begin() + 1, fix);
        const std::string edited = joined(legs, ",");
        cmd = "lib-edit " + comment + " " + fix;
        what = "edits library plan " + comment + " to " + edited;
        apply = [comment, edited](Held& x, bool) { x.library[comment] = edited; };
        break;
      }
      case 3: {
        const std::string comment = any(h.library);
        cmd = "lib-del " + comment;
        what = "deletes library plan " + comment;
        apply = [comment](Held& x, bool) { x.library.erase(comment); };
        break;
      }
      case 4: {
        std::string id;
        do {
          char text[8];
          std::snprintf(text, sizeof text, "U%02d", pick(40));
          id = text;
        } while (h.waypoints.count(id));
        const std::string pos = newPosition();
        cmd = "wpt-make " + id + " " + spaced(pos);
        what = "makes user waypoint " + id + "@" + pos;
        apply = [id, pos](Held& x, bool) { x.waypoints[id] = pos; };
        plans = false;
        break;
      }
      case 5: {
        const std::string id = any(h.waypoints);
        const std::string pos = newPosition();
        cmd = "wpt-move " + id + " " + spaced(pos);
        what = "moves user waypoint " + id + " to " + pos;
        apply = [id, pos](Held& x, bool) { x.waypoints[id] = pos; };
        plans = false;
        break;
      }
      case 6: {
        const std::string id = any(h.waypoints);
        cmd = "wpt-del " + id;
        what = "deletes user waypoint " + id;
        apply = [id](Held& x, bool) { x.waypoints.erase(id); };
        plans = false;
        break;
      }
      default: {
        const std::string legs = newPlan();
        cmd = "active " + spaced(legs);
        what = "makes the Active plan " + legs;
        const bool shared = model_.xlink;
        apply = [legs, shared](Held& x, bool own) {
          if (own || shared) x.active = legs;
        };
        break;
      }
    }
    const std::string answer = line_->ask(unit(i), cmd);
    if (answer != "ok") {
      note(name(i) + " " + what + ": not done, " + answer);
      return;
    }
    note(name(i) + " " + what + (linked ? " (linked)" : " (apart)"));
    for (int k = 0; k < 2; ++k) {
      if (k != i && !linked) continue;
      apply(model_.unit[k], k == i);
      (plans ? model_.unit[k].planStamp : model_.unit[k].wptStamp) = now_;
    }
  }

  // X-Link switched on or off on unit i (linked and in line).
  void toggleXLink(int i) {
    const std::string answer = line_->ask(unit(i), "xlink");
    if (answer != "ok") {
      note(name(i) + " switches X-Link: not done, " + answer);
      return;
    }
    model_.xlink = !model_.xlink;
    note(name(i) + " switches X-Link " + (model_.xlink ? "on" : "off"));
    if (!model_.xlink) return;
    // Its Active plan goes to the other (unless empty), with a new plan stamp on both.
    Held& own = model_.unit[i];
    Held& other = model_.unit[1 - i];
    if (!own.active.empty()) other.active = own.active;
    own.planStamp = other.planStamp = now_;
  }

  // A random event while the units link up: the link cut, a unit stopped, or switched off, for a
  // while; the model does not change.
  void interruption() {
    const uint64_t after = static_cast<uint64_t>(pick(40'000));
    advance(after);
    const int i = pick(2);
    const int what = pick(3);
    const uint64_t span = static_cast<uint64_t>(what == 2 ? 1'000 + pick(10'000) : 3'000 + pick(30'000));
    if (what == 0) {
      note("link cut " + std::to_string(after) + " ms later, for " + std::to_string(span) + " ms");
      line_->cut = true;
      advance(span);
      line_->cut = false;
    } else if (what == 1) {
      note(name(i) + " stopped " + std::to_string(after) + " ms later, for " + std::to_string(span) + " ms");
      line_->stop(unit(i));
      advance(span);
      line_->resume(unit(i));
    } else {
      note(name(i) + " switched off " + std::to_string(after) + " ms later, on again after " + std::to_string(span) +
           " ms");
      line_->off(unit(i));
      advance(span);
      line_->powerOn(unit(i), calendarNow());
    }
  }

  // What fails of the checks now (empty: all hold), from both units' readings.
  std::vector<std::string> failedChecks(const Reading r[2]) {
    std::vector<std::string> out;
    const std::string wantXlink = model_.xlink ? "1" : "0";
    for (int i = 0; i < 2; ++i) {
      const Held& h = model_.unit[i];
      const std::string n = "unit " + name(i);
      if (r[i].state != avionics::HRZ_ST_LINKED)
        out.push_back(n + " is not linked and idle: " + stateName(r[i].state));
      if (r[i].locks != "0,0,0")
        out.push_back(n + " is locked by the other unit's edit (flight plan, Direct-To, procedures page: " +
                      r[i].locks + ")");
      if (r[i].xlink != wantXlink) out.push_back(n + ": X-Link " + r[i].xlink + ", the model " + wantXlink);
      if (r[i].waypoints != waypointWords(h.waypoints))
        out.push_back(n + " user waypoints: " + difference(waypointWords(h.waypoints), r[i].waypoints));
      if (r[i].library != libraryWords(h.library))
        out.push_back(n + " library: " + difference(libraryWords(h.library), r[i].library));
      if (r[i].active != h.active)
        out.push_back(n + " Active plan [" + r[i].active + "], the model [" + h.active + "]");
    }
    if (r[0].waypoints != r[1].waypoints) out.push_back("A and B hold different user waypoints");
    if (r[0].library != r[1].library) out.push_back("A and B hold different libraries");
    // X-Link switched on by a unit with an empty Active plan leaves each its own.
    if (model_.xlink && model_.unit[0].active == model_.unit[1].active && r[0].active != r[1].active)
      out.push_back("A and B hold different Active plans with X-Link on");
    return out;
  }

  // Runs the linked units until they are in line with the model and stay so (the checks). The
  // settling time is counted in the units' own progress: a step in which a unit was held back
  // (kHeldBackMs) does not count, and a unit out of line again within kHeldBackVoidMs of one is no
  // verdict: the units go on until they are in line and stay so while keeping the pace. At most
  // kSettleStepsLimit times the settling time passes in all, however busy the machine.
  void settle(const std::string& when) {
    ++settles_;
    size_t plans = 0, waypoints = 0;
    for (const Held& h : model_.unit) {
      plans = std::max(plans, h.library.size());
      waypoints = std::max(waypoints, h.waypoints.size());
    }
    const uint64_t limit = settleLimitMs(plans, waypoints);
    Reading r[2];
    std::vector<std::string> failed;
    uint64_t t = 0, spent = 0;
    int heldSteps = 0;
    auto step = [&](uint64_t ms) {
      spent += ms;
      if (advance(ms)) ++heldSteps;
      else t += ms;
      for (int i = 0; i < 2; ++i) r[i] = parseReading(line_->ask(unit(i), "read"));
      failed = failedChecks(r);
    };
    const auto heldLately = [&](uint64_t since) { return heldBackAt_ && heldBackAt_ + kHeldBackVoidMs > since; };
    for (;;) {
      step(2000);
      if (failed.empty()) {
        // In line: it stays so (no transfer starts again, nothing takes its place).
        const uint64_t inLine = now_;
        step(4000);
        if (failed.empty()) break;
        if (!heldLately(inLine)) {
          failed.insert(failed.begin(), "in line " + std::to_string(t / 1000) + " s after " + when +
                                            ", then not 4 s later:");
          break;
        }
      }
      if (t >= limit) {
        failed.insert(failed.begin(), "not in line " + std::to_string(limit / 1000) + " s after " + when +
                                          " (the settling time):");
        break;
      }
      if (spent >= kSettleStepsLimit * limit) {
        failed.insert(failed.begin(), "not in line " + std::to_string(spent / 1000) + " s after " + when +
                                          ", the units held back by the machine most of the time:");
        break;
      }
    }
    longestSettleMs_ = std::max(longestSettleMs_, t);
    note("settled after " + when + " (" + std::to_string(t / 1000) + " s" +
         (heldSteps ? ", " + std::to_string(heldSteps) + " steps held back" : "") + ")");
    if (failed.empty()) return;
    std::string why;
    for (const auto& f : failed) why += "\n    " + f;
    why += "\n    stamps A " + r[0].stamps + ", B " + r[1].stamps;
    if (mostBehindMs_)
      why += "\n    a unit held back by up to " + std::to_string(mostBehindMs_) + " ms, the last at " +
             std::to_string(heldBackAt_ / 1000) + " s";
    throw Failure{why};
  }

  void round(int r) {
    const std::string tag = "round " + std::to_string(r);
    // Apart.
    const int how = pick(10);
    int off = -1;
    if (how < 6) {
      line_->cut = true;
      note(tag + ": the link cut");
    } else {
      off = how < 8 ? 0 : 1;
      note(tag + ": " + name(off) + " switched off");
      line_->off(unit(off));
      // The cable stays in: the unit's switching on is the link-up.
      line_->cut = false;
    }
    advance(6000);
    if (r == 1 && pick(3) == 0) {
      // Many at once: the transfers that follow take a while. A stamp is a whole second of the
      // unit's clock: a change on the other unit comes 3 s after the last of a burst, so that
      // the stamps of the two units never fall in the same second and order as the model's do.
      for (int i = 0; i < 2; ++i) {
        bool made = false;
        for (int k = pick(12); k > 0 && i != off; --k) {
          change(i, false, 1);
          advance(300);
          made = true;
        }
        if (made) advance(2700);
      }
    }
    for (int k = (r == 1 ? 2 : 0) + pick(6); k > 0; --k) {
      int i = pick(2);
      if (i == off) i = 1 - i;
      change(i, false);
      advance(3000);
    }
    // Link-up, with events during the transfers.
    if (off < 0) {
      line_->cut = false;
      note(tag + ": the link restored");
    } else {
      note(tag + ": " + name(off) + " switched on");
      line_->powerOn(unit(off), calendarNow());
    }
    model_.linkUp();
    const int events = pick(3);
    for (int k = events; k > 0; --k) interruption();
    // A unit finds the link lost once it has heard nothing for 5 s: a unit let go, or the line of a
    // cut a little shorter, can be found so just after the event ended, and the link-up that then
    // follows (the Active plans offered again) belongs to this one: settling starts after it.
    if (events > 0) advance(avionics::kHrzLinkQuietMs);
    settle(tag + "'s link-up");
    // Linked.
    for (int k = pick(4); k > 0; --k) {
      const int i = pick(2);
      if (pick(5) == 0) toggleXLink(i);
      else change(i, true);
      settle("a change while linked");
    }
  }

  uint64_t seed_;
  int rounds_;
  fs::path work_;
  std::mt19937_64 rng_;
  std::unique_ptr<Line> line_;
  Model model_;
  uint64_t now_ = 0;
  int step_ = 0;
  std::vector<std::string> log_;
  int nextPlan_ = 0;
  int settles_ = 0;
  uint64_t longestSettleMs_ = 0;
  uint64_t heldBackAt_ = 0;   // run time at the end of the last step in which a unit was held back
  uint64_t mostBehindMs_ = 0;
  int heldSteps_ = 0;  // steps of the whole run in which a unit was held back

 public:
  void close() { line_.reset(); }
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: random-two-units [--steps N] [--work DIR] SEED|FIRST-LAST...\n"
      "Two whole units on one cross-link, changed at random while apart and while linked, the link\n"
      "cut, a unit stopped or switched off and on during the transfers; after each link-up and\n"
      "change both must hold what the link-up rule keeps, linked, idle and unlocked.\n"
      "  --steps N   rounds per seed (apart, link-up, linked; default 3)\n"
      "  --work DIR  where each seed's drives and settings are made (default: a temporary folder);\n"
      "              those of a seed that failed are kept there\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1] == kUnitLifeOption) return RunUnitLife(argc, argv);
  int rounds = 3;
  fs::path work;
  sim::SeedArgs args("random-two-units", usage);
  args.steps(&rounds, 1, 1000, "the rounds per seed are a whole number from 1 to 1000");
  args.work(&work);
  if (const auto status = args.parse(argc, argv)) return *status;
  const std::vector<uint64_t>& seeds = args.seeds;
  const bool madeWork = work.empty();
  std::error_code ec;
  if (madeWork) {
    std::string templ = (fs::temp_directory_path() / "navsim-two-units-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
      std::perror("random-two-units: cannot make a temporary folder");
      return 1;
    }
    work = templ;
  } else if (fs::create_directories(work, ec); ec || !fs::is_directory(work, ec)) {
    std::fprintf(stderr, "random-two-units: --work \"%s\" cannot be the work folder\n", work.c_str());
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);  // a unit that stopped is told by its answers
  int failed = 0;
  for (uint64_t seed : seeds) {
    const fs::path dir = work / ("seed-" + std::to_string(seed));
    Run run(seed, rounds, dir);
    const bool passed = run.go();
    run.close();
    if (passed) fs::remove_all(dir, ec);
    else ++failed;
  }
  if (!failed && madeWork) fs::remove_all(work, ec);
  std::printf("random-two-units: %zu passed, %d failed\n", seeds.size() - static_cast<size_t>(failed), failed);
  return failed ? 1 : 0;
}
