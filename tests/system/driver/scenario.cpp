/*
 * Turns the text of a scenario into a list of checked commands, or into the first error found.
 * loadScenario reads the file and passes its text to parseScenario, which cuts it into lines;
 * tokenize splits a line into words and parseLine checks them and fills one Command. The helpers
 * throw LineError with only a reason, and parseScenario catches it, adds file and line number and
 * stops. The grammar text for users is kept beside the parser and has to agree with it.
 */
#include "driver/scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "driver/key_names.h"

namespace sim {
namespace {

struct LineError {
  std::string message;
};

// isspace also takes '\r', so a line from a CRLF file loses its carriage return. The casts matter:
// isspace on a negative char is undefined, and bytes above 0x7F can be negative.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The flag is kept because the text alone cannot show it: a quoted "in" or "200ms" is refused
// where a keyword or a duration is due.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into blank-separated words; "..." is one word (\" and \\ inside it stand for
// " and \); a '#' that starts a word outside quotes ends the line.
std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    // Reached only between words, so A#1 is a single word while A #1 is A and a comment.
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character with it only when that is a quote or a backslash.
        // So "say \"hi\"" gives say "hi", and "C:\USER" keeps its single backslash.
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) d = line[i++];
        t.text += d;
      }
      if (!closed) throw LineError{"missing closing quote"};
      // Without this test "A"B would split into two words with no blank between them; even a #
      // must stand clear of the quote.
      if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        throw LineError{"a blank must follow the closing quote"};
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        if (line[i] == '"') throw LineError{"a quote inside a word"};
        t.text += line[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

// All of s has to be digits of the base: from_chars takes no sign, blank or 0x here, and stopping
// short of the end counts as failure. So 12a, -1 and a value past 64 bits give nullopt.
std::optional<uint64_t> parseUnsigned(std::string_view s, int base = 10) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// 0xE0 style hexadecimal or decimal, 0..255.
uint8_t parseByte(const Token& t) {
  // The 0x is cut off because from_chars does not accept it: 0xE0 becomes E0, which is 224. A bare
  // 0x is too short for that branch and fails as decimal at the x.
  std::string_view s = t.text;
  std::optional<uint64_t> v;
  if (!t.quoted) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
      v = parseUnsigned(s.substr(2), 16);
    else
      v = parseUnsigned(s);
  }
  if (!v || *v > 255) throw LineError{"bad key byte '" + t.text + "' (0..255 or 0x00..0xFF)"};
  return static_cast<uint8_t>(*v);
}

// Checks the name while parsing, so a misspelt key is an error of the line, with the known names
// in the message. Case counts: COM passes, com does not.
std::string keyName(const Token& t) {
  if (t.quoted || !unitKeyByName(t.text))
    throw LineError{"unknown key '" + t.text + "' (keys: " + std::string(unitKeyNameList()) + ")"};
  return t.text;
}

std::optional<double> parseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads inf and nan, and a nan would slip through range tests of the form v <
  // min || v > max, hence isfinite.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Adds to out instead of replacing it, so expect-file can spread its bytes over several words:
// 0x0102 03 gives 1, 2, 3. An odd number of digits is refused, not padded.
void appendHex(std::string_view s, std::vector<uint8_t>& out) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() % 2 != 0)
    throw LineError{"bad hex bytes '" + std::string(s) + "' (an even number of hex digits)"};
  for (size_t i = 0; i < s.size(); i += 2) {
    auto v = parseUnsigned(s.substr(i, 2), 16);
    if (!v) throw LineError{"bad hex bytes '" + std::string(s) + "'"};
    out.push_back(static_cast<uint8_t>(*v));
  }
}

// The command word is not counted, so min and max are numbers of arguments. t must hold at least
// that word, or size() - 1 would wrap round.
void expectArgs(const std::vector<Token>& t, size_t min, size_t max, const char* usage) {
  size_t n = t.size() - 1;
  if (n < min || n > max) throw LineError{std::string("usage: ") + usage};
}

std::string quotedText(const Token& t, const char* usage) {
  if (!t.quoted) throw LineError{std::string("the text must be in double quotes; usage: ") + usage};
  if (t.text.empty()) throw LineError{"empty text"};
  return t.text;
}

struct SimSetting {
  const char* key;
  double min, max;
  const char* why = nullptr;  // what sets the bounds, when they are the unit's
};
// Both bounds are allowed values. The key lists in parseLine's messages and the ranges in kGrammar
// are typed separately, so a new row or bound needs them changed too.
constexpr SimSetting kSimSettings[] = {
    {"lat", -90, 90},
    {"lon", -180, 180},
    {"trk", 0, 360},
    {"gs", 0, 999, "the simulator's speed field and the ground speed shown go up to 999 kt"},
    {"alt", -2000, 60000},
    {"auto", 0, 1},
};

// "in X Y W H" from word `at`: the part of the screen an expectation reads.
void parseRegion(const std::vector<Token>& t, size_t at, const char* usage, Command& c) {
  // Reads t[at] to t[at + 4]; the caller must have made sure that these five words exist.
  if (t[at].quoted || t[at].text != "in") throw LineError{std::string("expected 'in X Y W H': ") + usage};
  int* fields[4] = {&c.regionX, &c.regionY, &c.regionW, &c.regionH};
  for (size_t i = 0; i < 4; ++i) {
    const Token& v = t[at + 1 + i];
    char* end = nullptr;
    // A quoted word skips strtol and leaves end null, which is why quoted is tested before end is
    // read below. For 12px end stops at the p and the word is refused; a number too big for long
    // comes back as LONG_MAX and fails the 320 limit.
    const long n = v.quoted ? -1 : std::strtol(v.text.c_str(), &end, 10);
    if (v.quoted || end == v.text.c_str() || *end || n < 0 || n > 320)
      throw LineError{"bad region value '" + v.text + "' (pixels, 0 to 320)"};
    *fields[i] = static_cast<int>(n);
  }
  if (c.regionW == 0 || c.regionH == 0) throw LineError{"the region is empty"};
  c.inRegion = true;
}

// Turns the words of one line, at least one, into a Command, setting the fields its kind uses and
// leaving the others at their defaults; line and source are filled in by parseScenario. Each
// branch checks the number of words before it indexes into them, and that order must stay.
Command parseLine(const std::vector<Token>& t) {
  Command c;
  if (t[0].quoted) throw LineError{"a command cannot be quoted"};
  const std::string& name = t[0].text;
  // A gate ahead of the branches: a new command needs its word in kScenarioCommands as well as a
  // branch below, or it is refused here.
  if (std::find(kScenarioCommands.begin(), kScenarioCommands.end(), name) == kScenarioCommands.end())
    throw LineError{"unknown command '" + name + "'"};
  if (name == "key") {
    constexpr const char* usage = "key NAME [xN]";
    expectArgs(t, 1, 2, usage);
    c.kind = CommandKind::Key;
    c.key = keyName(t[1]);
    if (t.size() == 3) {
      std::string_view n = t[2].text;
      std::optional<uint64_t> v;
      // x3 or X3 is cut to 3. A lone x or a plain 3 leaves v empty and is refused; x0 parses but
      // falls below the lower limit.
      if (!t[2].quoted && n.size() > 1 && (n[0] == 'x' || n[0] == 'X')) v = parseUnsigned(n.substr(1));
      if (!v || *v < 1 || *v > static_cast<uint64_t>(kMaxKeyRepeat))
        throw LineError{"bad repeat count '" + t[2].text + "' (x1 .. x" +
                        std::to_string(kMaxKeyRepeat) + ")"};
      c.times = static_cast<int>(*v);
    }
  } else if (name == "key-code") {
    expectArgs(t, 1, 2, "key-code B [B2]");
    c.kind = CommandKind::KeyCode;
    for (size_t i = 1; i < t.size(); ++i) c.bytes.push_back(parseByte(t[i]));
  } else if (name == "hold") {
    expectArgs(t, 2, 2, "hold NAME MS");
    c.kind = CommandKind::Hold;
    c.key = keyName(t[1]);
    std::optional<uint64_t> ms;
    if (!t[2].quoted) {
      // Plain digits count as milliseconds here, unlike in wait: 500 equals 500ms, and 2s gives
      // 2000. parseDuration has its own limit but a plain number has none, so the test below is
      // needed for it.
      ms = parseUnsigned(t[2].text);
      if (!ms) ms = parseDuration(t[2].text);
    }
    if (!ms || *ms > kMaxDurationMs) throw LineError{"bad hold time '" + t[2].text + "' (milliseconds)"};
    c.ms = *ms;
  } else if (name == "wait") {
    expectArgs(t, 1, 1, "wait DURATION (e.g. 200ms, 5s, 2min)");
    c.kind = CommandKind::Wait;
    auto ms = t[1].quoted ? std::nullopt : parseDuration(t[1].text);
    if (!ms) throw LineError{"bad duration '" + t[1].text + "' (e.g. 200ms, 5s, 2min)"};
    c.ms = *ms;
  } else if (name == "wait-text") {
    constexpr const char* usage = "wait-text \"TEXT\" [TIMEOUT] [in X Y W H]";
    // The region, when given, takes the last five words.
    const bool region = t.size() >= 7 && !t[t.size() - 5].quoted && t[t.size() - 5].text == "in";
    // Counts the words before the region, command included: wait-text "A" 5s in 0 0 320 20 has 8
    // words, so plain is 3, t[2] is the time-out and t[3] is the word in.
    const size_t plain = region ? t.size() - 5 : t.size();
    if (plain < 2 || plain > 3) throw LineError{std::string("usage: ") + usage};
    c.kind = CommandKind::WaitText;
    c.text = quotedText(t[1], usage);
    c.ms = kDefaultWaitTextMs;
    if (region) parseRegion(t, plain, usage, c);
    if (plain == 3) {
      auto ms = t[2].quoted ? std::nullopt : parseDuration(t[2].text);
      if (!ms) throw LineError{"bad time-out '" + t[2].text + "' (e.g. 200ms, 5s, 2min)"};
      c.ms = *ms;
    }
  } else if (name == "expect-text" || name == "expect-no-text") {
    const char* usage =
        name == "expect-text" ? "expect-text \"TEXT\" [in X Y W H]" : "expect-no-text \"TEXT\" [in X Y W H]";
    // Only two or seven words are valid; for any other number expectArgs is sure to throw, as it
    // allows one argument.
    if (t.size() != 2 && t.size() != 7) expectArgs(t, 1, 1, usage);
    c.kind = name == "expect-text" ? CommandKind::ExpectText : CommandKind::ExpectNoText;
    c.text = quotedText(t[1], usage);
    if (t.size() == 7) parseRegion(t, 2, usage, c);
  } else if (name == "screenshot") {
    expectArgs(t, 1, 1, "screenshot FILE.png");
    c.kind = CommandKind::Screenshot;
    c.text = t[1].text;
    // Only this copy is lowered, so SHOT.PNG passes and c.text keeps its spelling. A bare .png is
    // refused: a name that merely starts with a dot has no extension.
    std::string ext = std::filesystem::path(c.text).extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".png" || std::filesystem::path(c.text).stem().empty())
      throw LineError{"the screenshot file must end in .png"};
  } else if (name == "set-sim") {
    expectArgs(t, 1, std::size(kSimSettings), "set-sim KEY=VALUE... (lat, lon, trk, gs, alt, auto)");
    c.kind = CommandKind::SetSim;
    for (size_t i = 1; i < t.size(); ++i) {
      const std::string& kv = t[i].text;
      size_t eq = kv.find('=');
      if (t[i].quoted || eq == std::string::npos) throw LineError{"expected KEY=VALUE, got '" + kv + "'"};
      std::string key = kv.substr(0, eq);
      const SimSetting* s = nullptr;
      for (const SimSetting& candidate : kSimSettings)
        if (key == candidate.key) s = &candidate;
      if (!s) throw LineError{"unknown simulator setting '" + key + "' (lat, lon, trk, gs, alt, auto)"};
      for (const auto& [k, v] : c.settings)
        if (k == key) throw LineError{"'" + key + "' given twice"};
      auto v = parseNumber(std::string_view(kv).substr(eq + 1));
      // The bounds 0 and 1 alone would let auto=0.5 through; for other keys whole is true whatever
      // the value. A value that did not parse, as in lat=, is caught by !v.
      const bool whole = key != "auto" || (v && (*v == 0 || *v == 1));
      if (!v || *v < s->min || *v > s->max || !whole) {
        std::ostringstream m;
        m << "bad value for " << key << " '" << kv.substr(eq + 1) << "' (" << s->min << " .. " << s->max << ")";
        if (s->why) m << ": " << s->why;
        throw LineError{m.str()};
      }
      c.settings.emplace_back(key, *v);
    }
  } else if (name == "expect-pos") {
    constexpr const char* usage = "expect-pos LAT LON [NM]";
    expectArgs(t, 2, 3, usage);
    c.kind = CommandKind::ExpectPos;
    struct Arg {
      double* out;
      const char* what;
      double min, max;
    };
    // The targets point into c, so the loop can pair word i with args[i - 1] and write straight
    // into the command.
    const Arg args[] = {{&c.lat, "latitude", -90, 90}, {&c.lon, "longitude", -180, 180}, {&c.nm, "distance", 0, 10800}};
    c.nm = kDefaultPositionNm;
    for (size_t i = 1; i < t.size(); ++i) {
      const Arg& a = args[i - 1];
      auto v = t[i].quoted ? std::nullopt : parseNumber(t[i].text);
      // Latitude and longitude may equal their bounds, but a distance of 0 is refused, which the
      // shared min test would let through; the address of c.nm tells that row apart.
      if (!v || *v < a.min || *v > a.max || (a.out == &c.nm && *v <= 0)) {
        std::ostringstream m;
        m << "bad " << a.what << " '" << t[i].text << "' (" << (a.out == &c.nm ? "above 0" : std::to_string(int(a.min)))
          << " .. " << a.max << "); usage: " << usage;
        throw LineError{m.str()};
      }
      *a.out = *v;
    }
  } else if (name == "expect-file") {
    if (t.size() < 2) throw LineError{"usage: expect-file PATH [HEX]"};
    c.kind = CommandKind::ExpectFile;
    c.text = t[1].text;
    const std::string& p = c.text;
    // The length is tested first so that p[2] exists. Either case of the drive letter and either
    // slash will do; whether the file exists is not looked at while parsing.
    if (p.size() < 3 || (p[0] != 'C' && p[0] != 'c') || p[1] != ':' || (p[2] != '\\' && p[2] != '/'))
      throw LineError{"the path must be a unit path such as C:\\USER\\WAYPNT"};
    for (size_t i = 2; i < t.size(); ++i) {
      if (t[i].quoted) throw LineError{"bad hex bytes '" + t[i].text + "'"};
      appendHex(t[i].text, c.bytes);
    }
  } else if (name == "restart") {
    expectArgs(t, 0, 0, "restart");
    c.kind = CommandKind::Restart;
  } else {
    // Reached only by a word that is in kScenarioCommands but has no branch above.
    throw LineError{"unknown command '" + name + "'"};
  }
  return c;
}

// A raw string, so quotes and backslashes stand as the user sees them. Its limits and defaults are
// typed, not computed: a change to kSimSettings, kDefaultWaitTextMs, kDefaultPositionNm or the
// region limit must be made here as well.
constexpr std::string_view kGrammar =
    R"grammar(Scenario files: one command per line, its words separated by blanks. A TEXT is in double
quotes (\" and \\ inside stand for " and \). A '#' that begins a word outside quotes starts a
comment, to the end of the line; blank lines are skipped. Commands are lower case, key names
upper case. A DURATION is a whole number and its unit, without a blank: 200ms, 5s, 2min (a
bare number such as 120 is refused).

  key NAME [xN]               press and release the key NAME (N times, 100 ms apart). No time
                              passes after it: wait before the screen shows what it did (up
                              to 200 ms). After a knob's steps wait at least 100 ms before a
                              step of the other knob: the unit gathers both knobs' steps for
                              100 ms and sends the large knob's first (LSZB dialled without
                              the waits comes out LOSM)
  key-code B [B2]             post one or two raw key bytes, decimal or hex (key-code 0xE0 53)
  hold NAME MS                hold the key down MS milliseconds (or a DURATION); it repeats
                              as a held key does
  wait DURATION               let virtual time run
  wait-text "TEXT" [TIMEOUT] [in X Y W H]
                              let time run in 100 ms steps until TEXT is on the screen; fails
                              after TIMEOUT (a DURATION, default 120s)
  expect-text "TEXT" [in X Y W H]
                              fails unless TEXT is on the screen now
  expect-no-text "TEXT" [in X Y W H]
                              fails if TEXT is on the screen now
  screenshot FILE.png         writes the 320 x 240 screen; a relative FILE goes under --out DIR,
                              else beside the scenario
  set-sim KEY=VALUE...        the map page's simulator controls, each KEY at most once: lat=
                              -90..90 and lon= -180..180 (degrees), trk= 0..360 (true track),
                              gs= 0..999 (kt), alt= -2000..60000 (ft), auto=1 (the track
                              follows the plan) or auto=0 (manual track). Fails before any
                              time has run: at the start, wait 1s first
  expect-pos LAT LON [NM]     fails unless the position lies within NM (default 0.05) of LAT LON
                              (degrees, north and east positive)
  expect-file PATH [HEX]...   fails unless the unit path PATH (such as C:\USER\WAYPNT.DAT)
                              exists and, with HEX (an even number of hex digits, 0x allowed),
                              starts with those bytes
  restart                     closes the unit down as closing the window does and powers it on
                              again on the same drive and settings; the calendar runs on

"in X Y W H" reads only that part of the screen: pixels from the top left, each 0 to 320, W and
H not 0. A TEXT is on the screen when its glyphs, in one of the unit's fonts and one colour
(plain, or inverse in a box), stand on one line: a message on two lines is two texts. A cursor
(a letter or more drawn inverse) does not split a text: "LSZB" is found with its B under the
cursor. Some fonts draw I and l alike; there either letter matches, and the listing of a failure
reads them by the word ("Hold", "All", "ILS"): each text it lists is found as it is written.

At the default date (2026-01-01) the sample database is out of date, and start-up stops twice
for CLR; a key sent before is taken by that page or pop-up. Begin with:
  wait-text "DB Not Current - Press CLR"  # the database dates page
  key CLR
  wait-text "Database not Current"        # the pop-up over the map, after the regions page
  key CLR
With --date 2025-02-01 (within the sample's dates) neither comes. A set-sim that changes the
track mode raises a pop-up too ("Initiating Manual Track Mode" or "Initiating Auto Track
Mode"), on two lines; acknowledge it:
  set-sim lat=47 lon=8 trk=90 gs=120 auto=0
  wait-text "Initiating Manual" 5s
  key CLR
Pop-ups come one at a time, each read with CLR: a set-sim given before the start-up lines puts
its pop-up before "Database not Current". With HRZCOM bound (--device) and no second unit
answering on it, a third one, "Communications lost with cross-linked unit", comes before
"Database not Current": wait for it and press CLR there too.

For each scenario headless-sim prints "passed FILE (N commands)", or at the first command that
fails "FAILED FILE:LINE: COMMAND: REASON" with the texts it read on the screen, and goes on
with the next scenario. Exit status 0 when every scenario passed, 1 when one failed, 2 when an
option is wrong or a scenario does not parse ("FILE:LINE: REASON"; then none runs), 3 when
another running unit holds the drive (one line says so, and what to do). SIGINT, SIGTERM or
SIGHUP cuts the run short within a virtual second: the running unit closes down as at a
scenario's end, one line says so ("headless-sim: stopped by SIGTERM: FILE was cut short and its
unit closed down; 2 scenarios not run"), and the exit status is 128 + the signal's number (130,
143, 129). xlink-unit and plan-drive do the same ("... stopped by SIGINT before the end of its
input ...", "... before the plans were made ...").
)grammar";

}  // namespace

std::string_view scenarioGrammar() { return kGrammar; }

std::string ParseError::describe() const {
  std::string s = file;
  if (line > 0) {
    s += ':';
    s += std::to_string(line);
  }
  s += ": ";
  s += message;
  return s;
}

std::string RunFailure::describe() const {
  return file + ":" + std::to_string(line) + ": " + command + ": " + reason;
}

std::optional<uint64_t> parseDuration(std::string_view s) {
  size_t digits = 0;
  while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
  // Twelve digits always fit in 64 bits, so the conversion cannot overflow; leading zeros count
  // towards the twelve.
  if (digits == 0 || digits > 12) return std::nullopt;
  auto n = parseUnsigned(s.substr(0, digits));
  // All that follows the digits must be the unit: 1.5s leaves .5s and 120 leaves nothing, and both
  // end in nullopt.
  std::string_view unit = s.substr(digits);
  uint64_t scale;
  if (unit == "ms")
    scale = 1;
  else if (unit == "s")
    scale = 1000;
  else if (unit == "min")
    scale = 60'000;
  else
    return std::nullopt;
  // Dividing the limit instead of multiplying n keeps the test free of overflow. With a limit of
  // 31,622,400,000 ms, 527040min passes and 527041min is refused.
  if (!n || *n > kMaxDurationMs / scale) return std::nullopt;
  return *n * scale;
}

ParseResult parseScenario(std::string_view text, const std::filesystem::path& file) {
  ParseResult r;
  r.scenario.file = file;
  int lineNo = 0;
  size_t pos = 0;
  // The <= gives what follows the last newline its turn, even when empty. For "restart\n", 8
  // characters, the second pass starts at 8, sees an empty line and sets pos to 9, which ends the
  // loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Moved on before parsing, so the continue for a blank line cannot loop for ever, and blank
    // and comment lines are counted too.
    pos = end + 1;
    ++lineNo;
    // parseRegion reads its numbers as C strings, where a NUL would hide the rest: 10, NUL, x
    // would pass as 10. Comments are covered too, since the raw line is searched.
    if (line.find('\0') != std::string_view::npos) {
      r.error = ParseError{file.string(), lineNo, "a NUL byte in the line"};
      return r;
    }
    try {
      std::vector<Token> tokens = tokenize(line);
      if (tokens.empty()) continue;
      Command c = parseLine(tokens);
      c.line = lineNo;
      // Taken from the raw line, so quotes, escapes and a trailing comment are kept.
      c.source = std::string(trim(line));
      r.scenario.commands.push_back(std::move(c));
    } catch (const LineError& e) {
      r.error = ParseError{file.string(), lineNo, e.message};
      return r;
    }
  }
  return r;
}

ParseResult loadScenario(const std::filesystem::path& file) {
  // A folder opens as an empty stream: it would pass as a scenario of no commands.
  std::error_code ec;
  // This overload reports through ec and does not throw; a missing path gives false here and then
  // fails to open.
  const bool folder = std::filesystem::is_directory(file, ec);
  std::ifstream in;
  if (!folder) in.open(file, std::ios::binary);
  if (folder || !in) {
    ParseResult r;
    r.scenario.file = file;
    r.error = ParseError{file.string(), 0, folder ? "a folder, not a scenario file" : "cannot read the file"};
    return r;
  }
  std::ostringstream ss;
  // An empty file sets failbit on ss, but str() still gives an empty text, which parses as a
  // scenario without commands.
  ss << in.rdbuf();
  return parseScenario(ss.str(), file);
}

}  // namespace sim
