// headless-sim: runs scenario files on the whole unit, headless, on the virtual clock.
//
//   headless-sim [--drive DIR] [--database FILE] [--profile FILE] [--date YYYY-MM-DD[THH:MM]]
//                [--device NAME=PATH]... [--out DIR] SCENARIO...
//
// Each scenario runs on a freshly started firmware (a fresh temporary drive and settings file
// unless given), whose clock starts at 2026-01-01 00:00 UTC or the given date and runs with
// virtual time (paced by the wall clock while a serial channel is bound to a device). Exit
// status: 0 when every expectation held, 1 when one failed (file, line,
// command, reason and the texts found on the screen are printed), 2 for a scenario that does not
// parse or bad options, 3 when another running unit holds the drive (one line says so; no
// scenario runs). SIGINT, SIGTERM or SIGHUP ends the run within a virtual second: the running
// unit is closed down in order (as at the end of a scenario), one line says which scenario was cut
// short and how many did not run, and the exit status is 128 + the signal's number (130, 143, 129).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/key_names.h"
#include "driver/scenario.h"
#include "driver/sim_driver.h"
#include "runtime/port/drive_lock.h"
#include "runtime/port/stop_signals.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: headless-sim [--drive DIR] [--database FILE] [--profile FILE]\n"
      "                    [--date YYYY-MM-DD[THH:MM]] [--device NAME=PATH]... [--out DIR]\n"
      "                    SCENARIO...\n"
      "Runs scenario files on the whole unit, headless, on a virtual clock (--help describes them).\n"
      "  --drive DIR      the unit's C: drive (default: a fresh temporary directory)\n"
      "  --database FILE  the aviation database (default: one in the drive's Database folder,\n"
      "                   else the sample database the build makes)\n"
      "  --profile FILE   the settings file (default: a fresh temporary file)\n"
      "  --date DATE      the unit's date and time (UTC) at power-on, YYYY-MM-DD or\n"
      "                   YYYY-MM-DDTHH:MM, years 2000 to 2099 (default: 2026-01-01T00:00)\n"
      "  --device NAME=PATH  bind a serial channel of the unit (NavComm, SERIALDME, XPDR, TKR33,\n"
      "                   HRZCOM) to a serial device or pseudo-terminal; repeatable. While one is\n"
      "                   bound, virtual time never runs ahead of the wall clock\n"
      "  --out DIR        where relative screenshot paths go (default: the scenario's folder)\n",
      out);
}

// The usage, the scenario language and the key names (wrapped at 96 columns).
void help() {
  usage(stdout);
  const std::string_view grammar = sim::scenarioGrammar();
  std::printf("\n%.*s\n", static_cast<int>(grammar.size()), grammar.data());
  std::string line = "Key names:";
  std::string_view names = sim::unitKeyNameList();
  while (!names.empty()) {
    const size_t comma = names.find(", ");
    const std::string_view word = names.substr(0, comma == std::string_view::npos ? names.size() : comma + 1);
    names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 2);
    if (line.size() + 1 + word.size() > 96) {
      std::printf("%s\n", line.c_str());
      line.assign(1, ' ');
    }
    line += " ";
    line += word;
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimOptions simOptions;
  sim::RunOptions runOptions;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
      continue;
    }
    if (!optionsDone && (a == "-h" || a == "--help")) {
      help();
      return 0;
    }
    if (!optionsDone && a.size() > 1 && a[0] == '-') {
      std::string name(a), value;
      bool hasValue = false;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
      }
      if (name != "--drive" && name != "--database" && name != "--profile" && name != "--date" &&
          name != "--out" && name != "--device") {
        std::fprintf(stderr, "headless-sim: unknown option %s\n", name.c_str());
        usage(stderr);
        return 2;
      }
      if (!hasValue) {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "headless-sim: %s needs a value\n", name.c_str());
          return 2;
        }
        value = argv[++i];
      }
      if (value.empty()) {
        std::fprintf(stderr, "headless-sim: %s needs a value\n", name.c_str());
        return 2;
      }
      if (name == "--drive") simOptions.drive = value;
      if (name == "--database") {
        // A file that is there but no database is the unit's to refuse (it then runs without
        // one); a path that names nothing or a folder is a mistake of the command line, which
        // would otherwise cost every scenario its wait for start-up.
        std::error_code ec;
        const auto kind = std::filesystem::status(value, ec).type();
        if (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::directory) {
          std::fprintf(stderr, "headless-sim: --database %s: %s\n", value.c_str(),
                       kind == std::filesystem::file_type::directory ? "a folder, not a database file"
                                                                     : "no such file");
          return 2;
        }
        simOptions.database = value;
      }
      if (name == "--profile") simOptions.profile = value;
      if (name == "--out") runOptions.outputDir = value;
      if (name == "--device") {
        std::string error;
        auto binding = rt::parseDeviceBinding(value, error);
        if (!binding) {
          std::fprintf(stderr, "headless-sim: --device: %s\n", error.c_str());
          return 2;
        }
        simOptions.devices.push_back(*binding);
      }
      if (name == "--date") {
        const std::optional<int64_t> start = sim::parseCalendarDate(value);
        if (!start) {
          std::fprintf(stderr, "headless-sim: --date %s is not a date YYYY-MM-DD[THH:MM] from 2000 to 2099\n",
                       value.c_str());
          return 2;
        }
        simOptions.calendarStart = *start;
      }
      continue;
    }
    files.emplace_back(a);
  }
  if (files.empty()) {
    std::fputs("headless-sim: no scenario given\n", stderr);
    usage(stderr);
    return 2;
  }

  // Every scenario is parsed before anything runs, so a typo never costs a long run.
  std::vector<sim::Scenario> scenarios;
  bool parsed = true;
  for (const std::string& f : files) {
    sim::ParseResult r = sim::loadScenario(f);
    if (!r.ok()) {
      std::fprintf(stderr, "%s\n", r.error->describe().c_str());
      parsed = false;
      continue;
    }
    scenarios.push_back(std::move(r.scenario));
  }
  if (!parsed) return 2;

  // The drive is held from the first scenario to the last: no other unit has it in between.
  if (!simOptions.drive.empty()) {
    try {
      simOptions.heldDrive = std::make_shared<rt::DriveLock>(simOptions.drive);
    } catch (const rt::DriveInUse& e) {
      std::fprintf(stderr, "headless-sim: %s\n", e.what());
      return 3;
    } catch (const std::exception&) {
      // Each scenario's start-up says what is wrong with the drive.
    }
  }
  rt::catchStopSignals();
  simOptions.stopOnSignal = true;
  int failed = 0;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const sim::Scenario& s = scenarios[i];
    std::optional<sim::RunFailure> failure;
    // A signal that came between two scenarios cuts the next one short at its first wait, which
    // lets no time run: its unit is switched off as soon as it is on.
    int stoppedBy = 0;
    try {
      sim::SimDriver driver(simOptions);
      failure = sim::runScenario(s, driver, runOptions);
    } catch (const sim::StopRequested& stop) {
      // The driver is gone: the unit was closed down as at a scenario's end.
      stoppedBy = stop.signal;
    } catch (const rt::DriveInUse& e) {
      std::fprintf(stderr, "headless-sim: %s\n", e.what());
      return 3;
    } catch (const std::exception& e) {
      failure = sim::RunFailure{s.file.string(), 0, "(start-up)", e.what()};
    }
    if (stoppedBy != 0) {
      const std::size_t notRun = scenarios.size() - i - 1;
      std::string line = std::string("headless-sim: stopped by ") + rt::stopSignalName(stoppedBy) + ": " +
                         s.file.string() + " was cut short and its unit closed down";
      if (notRun > 0) line += "; " + std::to_string(notRun) + (notRun == 1 ? " scenario" : " scenarios") + " not run";
      std::fprintf(stderr, "%s\n", line.c_str());
      return rt::stopExitStatus(stoppedBy);
    }
    if (failure) {
      std::fprintf(stderr, "FAILED %s\n", failure->describe().c_str());
      ++failed;
    } else {
      std::printf("passed %s (%zu commands)\n", s.file.string().c_str(), s.commands.size());
    }
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}
