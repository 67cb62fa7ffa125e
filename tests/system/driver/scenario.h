// Scenario files: a run of the unit written down one command per line, replayed by headless-sim
// and by the system tests on the virtual clock.
//
//   key NAME [xN]              press and release a unit key (N times, 100 ms apart)
//   key-code B [B2]            post raw key bytes (0xE0 or decimal)
//   hold NAME MS               hold a key MS milliseconds (auto-repeat applies)
//   wait DURATION              advance virtual time: 200ms, 5s, 2min
//   wait-text "TEXT" [TIMEOUT] advance until TEXT is on the screen (default 120s)
//   expect-text "TEXT"         TEXT is on the screen now
//   expect-no-text "TEXT"      TEXT is not on the screen now
//   screenshot FILE.png        write the screen (relative to the scenario's folder)
//   set-sim KEY=VALUE...       lat=, lon= (degrees), trk=, gs= (kt), alt= (ft), auto=0/1 (track
//                              mode), set as the map page's simulator dialogs would
//   expect-pos LAT LON [NM]    the published position lies within NM (default 0.05) of LAT LON
//   expect-file PATH [HEX]     a unit path (C:\...) exists and starts with those bytes
//   restart                    close the unit down and start it again on the same drive
//
// '#' starts a comment (outside quotes); blank lines are skipped. Parsing needs nothing of the
// firmware, so the parser can be fuzzed on its own. scenarioGrammar() is the full description
// that headless-sim --help prints and README.md carries.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

class SimDriver;

enum class CommandKind {
  Key,
  KeyCode,
  Hold,
  Wait,
  WaitText,
  ExpectText,
  ExpectNoText,
  Screenshot,
  SetSim,
  ExpectPos,
  ExpectFile,
  Restart,
};

struct Command {
  CommandKind kind = CommandKind::Restart;
  int line = 0;          // 1-based line in the file
  std::string source;    // the line as written, without surrounding blanks
  std::string key;       // Key, Hold: the key name
  int times = 1;         // Key: repetitions
  uint64_t ms = 0;       // Hold: held time; Wait: duration; WaitText: time-out
  std::vector<uint8_t> bytes;  // KeyCode: raw bytes; ExpectFile: expected first bytes
  std::string text;      // WaitText, ExpectText, ExpectNoText: the text; Screenshot: file;
                         // ExpectFile: unit path
  std::vector<std::pair<std::string, double>> settings;  // SetSim: key, value in order
  double lat = 0, lon = 0, nm = 0;  // ExpectPos: degrees (north, east positive), nautical miles
  // ExpectText, ExpectNoText with "in X Y W H": only this part of the screen is read.
  bool inRegion = false;
  int regionX = 0, regionY = 0, regionW = 0, regionH = 0;
};

struct Scenario {
  std::filesystem::path file;  // where it was read from (relative screenshots go beside it)
  std::vector<Command> commands;
};

struct ParseError {
  std::string file;
  int line = 0;  // 0: the file itself (cannot be read)
  std::string message;
  std::string describe() const;  // "file:line: message"
};

struct ParseResult {
  Scenario scenario;
  std::optional<ParseError> error;  // the first error; commands are then incomplete
  bool ok() const { return !error.has_value(); }
};

constexpr uint64_t kDefaultWaitTextMs = 120'000;
constexpr int kMaxKeyRepeat = 100'000;
constexpr uint64_t kMaxDurationMs = 1000ull * 3600 * 24 * 366;  // a year of virtual time
constexpr double kDefaultPositionNm = 0.05;

// Every command word the parser knows; any other first word is an unknown command.
inline constexpr std::array<std::string_view, 12> kScenarioCommands = {
    "key",         "key-code",       "hold",       "wait",    "wait-text",   "expect-text",
    "expect-no-text", "screenshot",  "set-sim",    "expect-pos", "expect-file", "restart",
};

// The language of scenario files for a user: every command with its arguments and units,
// comments, the start-up pop-ups a scenario acknowledges, and how headless-sim reports.
std::string_view scenarioGrammar();

ParseResult parseScenario(std::string_view text, const std::filesystem::path& file);
ParseResult loadScenario(const std::filesystem::path& file);

// "200ms", "5s", "2min" -> milliseconds; nullopt for anything else.
std::optional<uint64_t> parseDuration(std::string_view text);

// ---- Running ----

struct RunOptions {
  // Where relative screenshot paths go; empty: the scenario file's folder.
  std::filesystem::path outputDir;
};

struct RunFailure {
  std::string file;
  int line = 0;
  std::string command;
  std::string reason;
  std::string describe() const;  // "file:line: command: reason"
};

// Runs the commands in order on the driver and stops at the first one that fails (a failed
// expectation, or an error such as a screenshot that cannot be written).
std::optional<RunFailure> runScenario(const Scenario& scenario, SimDriver& driver,
                                      const RunOptions& options = {});

}  // namespace sim
