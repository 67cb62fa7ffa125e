/*
 * Runs a typed command on the flight plans and hands back what it printed as text. FpConsoleRun
 * splits the line into words, matches the first without regard to case, and either calls a plan
 * operation or formats a plan held between GetFlight and ReleaseFlight. The output gathers in one
 * Out object, and the registered handler writes it to the device once the command has finished.
 * The roll steering values live here as shared state: the ROLL command changes them through the
 * same lookup that callers outside can use.
 */
#include "flightplan/fp_console.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_rows.h"
#include "runtime/console.h"

namespace fp {

namespace {

// Text printed by one command.
class Out {
 public:
  // Formats into a stack buffer first and goes to the heap only when the text does not fit, so
  // long output is not cut. The format is argument 2 for the compiler's check because the hidden
  // object pointer is argument 1.
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    char small[512];
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken before that
    // call.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    // The returned length leaves out the terminator: 511 characters still fit in the buffer, 512
    // go to the second pass. A negative result, a formatting error, adds nothing.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
      text += small;
    } else if (n > 0) {
      // One more byte for the terminator; appending through c_str() then keeps that byte out of
      // the text.
      std::string big(static_cast<std::size_t>(n) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), format, again);
      text += big.c_str();
    }
    va_end(again);
    va_end(args);
  }
  std::string text;
};

// The minus sign and the point separate words too, so a signed or fractional number does not
// survive split(); ROLL reads its value from the raw line for that reason.
constexpr const char* kSeparators = " -.\t\r\n";

// Runs of separators count as one and those at either end give no empty word, so a blank or null
// line returns an empty list.
std::vector<std::string> split(const char* line) {
  std::vector<std::string> words;
  const char* p = line ? line : "";
  while (*p) {
    p += std::strspn(p, kSeparators);
    const std::size_t n = std::strcspn(p, kSeparators);
    if (n) words.emplace_back(p, n);
    p += n;
  }
  return words;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char above 127 can be;
  // hence the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A flight name: ACT, MOD, REM, SCR or LIB with the library number (LIB, LIB0 .. LIB49).
// FP_NONE when it names none.
FlightId flightOf(const std::string& word) {
  const std::string w = upper(word);
  if (w.size() < 3) return FP_NONE;
  // The first three letters decide, and the tail is looked at for LIB alone: "active" names the
  // Active plan just as "act" does.
  const std::string head = w.substr(0, 3), tail = w.substr(3);
  if (head == "ACT") return FP_ACT;
  if (head == "MOD") return FP_MOD;
  if (head == "REM") return FP_REM;
  if (head == "SCR") return FP_SCR;
  if (head == "LIB") {
    if (tail.empty()) return FP_LIB_FIRST;
    // At most two digits and nothing else, so atoi cannot overflow or stop halfway. "LIB07" gives
    // 7 and FP_LIB_FIRST + 7; "LIB123" and "LIBX" are refused.
    if (tail.size() > 2 || tail.find_first_not_of("0123456789") != std::string::npos) return FP_NONE;
    const int n = std::atoi(tail.c_str());
    return n < kLibPlans ? static_cast<FlightId>(FP_LIB_FIRST + n) : FP_NONE;
  }
  return FP_NONE;
}

// ---------------------------------------------------------------- HELP
void help(Out& out) {
  out("\r\nCommand      Parameters         Description\r\n");
  out("-------      ----------         -----------\r\n");
  out("Help                            get help on commands\r\n");
  out("List         flight             display the leg list\r\n");
  out("Nav          flight             display navigation leg summaries\r\n");
  out("Ptk          offset             set or clear the parallel offset path\r\n");
  out("ActToMod                        copy the active plan to the modified\r\n");
  out("ExecMod                         execute the modified plan\r\n");
  out("FreeList                        list the free legs of the modified plan\r\n");
  out("Roll         parameter value    adjust a roll steering parameter\r\n");
}

// ---------------------------------------------------------------- CORRUPT...
// Damages the Active record in memory and in its file. False when there was nothing to damage.
template <typename F>
bool corruptActive(F&& damage) {
  // The damage function gets the record while the slot is held and tells whether it changed
  // anything. The slot is released before the save, and a false result leaves the file as it was.
  FlightSlot* act = GetFlight(FP_ACT);
  if (!act) return false;
  const bool done = damage(*act->rec);
  ReleaseFlight(act);
  if (done) FpSaveAct();
  return done;
}

// ---------------------------------------------------------------- LIST
void listFlights(Out& out) {
  std::vector<FlightListRow> rows(kFlightListRows);
  uint8_t count = 0;
  FpListFlights(rows.data(), &count, FP_NONE);
  for (int i = 0; i < count && i < kFlightListRows; ++i)
    out("%d %d  %s %s\r\n", rows[i].id, static_cast<int>(rows[i].kind), rows[i].name, rows[i].comment);
}

const char* kindName(uint8_t kind) { return kind <= kUiLegKindMax ? kUiLegKindNames[kind] : "?"; }
// One character for any value, with '*' from 10 up, so that the columns of the row table stay in
// line.
char digit(uint32_t v) { return v < 10 ? static_cast<char>('0' + v) : '*'; }

// Prints two views: the raw links of the record's used legs, then the display rows built from the
// plan.
void listFlight(Out& out, FlightId id) {
  FlightSlot* slot = GetFlight(id);
  if (!slot) return;
  const PlanRecord& r = *slot->rec;
  out("Leg <   >   ^   Lnk Type   Leg <   >   ^   Lnk Type   Leg <   >   ^   Lnk Type\r\n");
  int column = 0;
  for (int n = 0; n < kUiLegs; ++n) {
    if (r.leg[n].kind() == UL_EMPTY) continue;
    out("%-3d %-3d %-3d %-3d %-3d %5s", n, r.prev[n], r.next[n], r.owner[n], slot->map()[n], kindName(r.leg[n].kind()));
    // Three legs to a line. With four used legs the break comes after the third, and the check
    // below the loop ends the line left open by the fourth.
    out(++column % 3 == 0 ? "\r\n" : "  ");
  }
  if (column % 3) out("\r\n");
  // The hold ends here because the rows are asked for by flight id, not from the slot; the two
  // tables are separate readings of the plan.
  ReleaseFlight(slot);

  std::vector<FpRow> rows(kFpMaxRows);
  uint8_t count = 0, revision = 0;
  const uint8_t index = FpBuildRows(id, rows.data(), &count, &revision);
  // A count larger than the array lists no rows, though the heading still shows the count as it
  // was returned.
  const int n = count <= kFpMaxRows ? count : 0;
  out("Flight %d UI Legs:\r\n", id);
  out("  length = %d   index = %d   rev = %d\r\n", count, index, revision);
  out(" Leg Frmt Fix1       Fix2   Fix3   Dist   WptKey  Leng   Cumltv  ETE    Total\r\n");
  out(" Ang1 Ang2 True  Altd  Turn  Pilot Prcdr Insrt Airwy Aprch Link  Activ Direct\r\n");
  for (int i = 0; i < n; ++i) {
    // Works on a copy so that the last byte of each fix text can be set to zero, which keeps %s
    // inside the field.
    FpRow row = rows[i];
    row.fix1[sizeof row.fix1 - 1] = row.fix2[sizeof row.fix2 - 1] = row.fix3[sizeof row.fix3 - 1] = 0;
    const uint32_t frmt = row.frmt;
    out(">%-3d %-4s %-10s %-6s %-6s %-6u %07X %-6u %-7u %06u %06u\r\n", row.uiLeg,
        frmt < kFpRowFormats ? kFpRowFormatNames[frmt] : "?", row.fix1, row.fix2, row.fix3, uint32_t{row.dist},
        uint32_t{row.wptKey}, uint32_t{row.leng}, uint32_t{row.cumltv}, uint32_t{row.ete}, uint32_t{row.total});
    out(" %04u %04u %c     %-5u %c     %c     %c     %c     %c     %c     %c     %c     %c\r\n", unsigned{row.ang1},
        unsigned{row.ang2}, digit(row.trueCrs), uint32_t{row.altd}, digit(row.turn), digit(row.pilot), digit(row.prcdr), digit(row.insrt),
        digit(row.airwy), digit(row.aprch), digit(row.link), digit(row.activ), digit(row.direct));
  }
}

// ---------------------------------------------------------------- NAV
// Degrees and thousandths of a minute of a latitude or longitude, with its hemisphere letter.
void position(Out& out, const char* format, Semicircles sc, char plus, char minus) {
  // A semicircle is 180 / 2^31 degrees, so 2^31 / (180 x 60000) = 198.84 of them make a thousandth
  // of a minute. The absolute value is taken as a double because the most negative integer has no
  // positive counterpart.
  const double thousandths = std::fabs(static_cast<double>(sc)) / 198.84108;
  // Rounded before the split, so a carry reaches the degrees and the minutes never show 60000. For
  // example 2^30 gives 5400000, printed as 90 degrees and 00000.
  const long v = std::lround(thousandths);
  // The caller's format must take two ints and a character, in that order.
  out(format, static_cast<int>(v / 60000), static_cast<int>(v % 60000), sc < 0 ? minus : plus);
}

// The six identifier characters may fill the field with no terminator, so they are copied into
// seven bytes.
void fixText(Out& out, const WptRec& w) {
  char ident[7];
  std::memcpy(ident, w.ident, 6);
  ident[6] = 0;
  out("%-6s", ident);
  position(out, "%2d'%05d%c ", w.lat, 'N', 'S');
  position(out, "%3d'%05d%c ", w.lon, 'E', 'W');
}

const char* phaseName(uint32_t p) { return p < kNavPhases ? kNavPhaseNames[p] : "???"; }

void navFlight(Out& out, FlightId id) {
  FlightSlot* slot = GetFlight(id);
  if (!slot) return;
  // This is the list the slot currently shows: with parallel track on, the Active plan prints its
  // offset list, rejoin leg included.
  const NavPlan& p = slot->nav();
  // Bounds the loop to the leg array; the heading prints the stored length unchanged.
  const int length = p.length() <= kNavLegs ? p.length() : kNavLegs;
  out("Flight %d navigation:\r\n", id);
  out("  Revision = %d   Length = %d   ActiveLeg = %d  ApprLevel = %d\r\n", p.revision(), p.length(), p.activeLeg(),
      static_cast<int>(db::getU32(p.head + kApprLevelAt)));
  out("  ApprType = %d   FAWPLeg = %d   MAWPLeg = %d\r\n", static_cast<int>(p.apprType()), p.fawpLeg(), p.mawpLeg());
  out("From  Lat       Lon        To    Lat       Lon        T MagV LegDst Tp Mod Flag Mod2\r\n");
  for (int i = 0; i < length; ++i) {
    const NavLeg& l = p.leg[i];
    fixText(out, l.from());
    fixText(out, l.to());
    out("%c %-+4d %-6.1f %-2s %-3s %04X %-3s\r\n", (l.legFlags() & NLF_MAGVAR_FAIL) ? 'Y' : 'N', l.magVar(),
        static_cast<double>(l.legDst()), l.type() < kNavLegTypes ? kNavLegTypeNames[l.type()] : "??",
        phaseName(l.phase()), l.legFlags() & 0xFFFFu, phaseName(l.basePhase()));
  }
  ReleaseFlight(slot);
}

// ---------------------------------------------------------------- ROLL
struct RollParameter {
  // Must be in upper case, since the lookup raises the typed name before comparing.
  const char* name;
  double initial;
  double value;
};
RollParameter gRoll[] = {
    {"FILTER", 0.5, 0.5},        // share of the track error taken by the track filter
    {"RATE", 5.0, 5.0},          // track filter cycles per second
    {"BANKPERKT", 4.0, 4.0},     // bank limit per 20 knots of ground speed
    {"BANKLIMIT", 30.0, 30.0},   // largest bank, degrees
    {"CAPTURE", 0.6, 0.6},       // share of the capture width flown at the full intercept
    {"INTERCEPT", 45.0, 45.0},   // largest intercept angle, degrees
    {"GAIN", 0.75, 0.75},        // steering gain
    {"EXPONENT", 1.25, 1.25},    // steering exponent
    {"RATEGAIN", 0.15, 0.15},    // turn-rate damping
};

}  // namespace

// Gives a pointer to the live value, or null for an unknown name. The table is static, so the
// pointer stays good, and it sees later changes by ROLL or by a reset.
double* FpRollParameter(const char* name) {
  if (!name) return nullptr;
  const std::string n = upper(name);
  for (auto& p : gRoll)
    if (n == p.name) return &p.value;
  return nullptr;
}

void FpRollParametersReset() {
  for (auto& p : gRoll) p.value = p.initial;
}

std::string FpConsoleRun(const char* line) {
  Out out;
  const std::vector<std::string> words = split(line);
  if (words.empty()) {
    out("No Command\r\n");
    return out.text;
  }
  const std::string cmd = upper(words[0]);
  // A missing argument reads as an empty string, which names no flight and converts to offset 0.
  auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
  // The commands that reach the plans, which have no records before the manager starts (the
  // command outlives a restart of the unit).
  static const char* const kPlanCommands[] = {"ACTTOMOD",  "CORRUPTDIRECTPROC", "CORRUPTFPARRIVAL", "CORRUPTFPLINK",
                                              "EXECMOD",   "FREELIST",          "LIST",             "NAV",
                                              "PTK"};
  // A new command that touches a plan has to be added to the list above to be held back until the
  // manager has started; HELP and ROLL work before that.
  bool plans = false;
  for (const char* c : kPlanCommands) plans = plans || cmd == c;
  if (plans && !FpInitialised) {
    out("Flight plans are not ready yet\r\n");
    return out.text;
  }

  if (cmd == "ACTTOMOD") {
    FpActToMod();
  } else if (cmd == "CORRUPTDIRECTPROC") {
    const bool done = corruptActive([](PlanRecord& r) {
      // With no leg linked after the direct-to, the index is out of range; false is returned and
      // nothing is written or saved.
      const uint8_t n = r.next[UI_DIRECT];
      if (n >= kUiLegs) return false;
      db::putU16(r.leg[n].b + 2, 100);
      return true;
    });
    out(done ? "Reboot now\r\n\r\n" : "No direct-to leg to corrupt\r\n");
  } else if (cmd == "CORRUPTFPARRIVAL") {
    corruptActive([](PlanRecord& r) {
      r.leg[UI_ARRIVE].b[1] = '1';
      return true;
    });
    out("Reboot now\r\n\r\n");
  } else if (cmd == "CORRUPTFPLINK") {
    corruptActive([](PlanRecord& r) {
      r.next[UI_ORIGIN] = 200;
      return true;
    });
    out("Reboot now\r\n\r\n");
  } else if (cmd == "EXECMOD") {
    FpExecMod();
  } else if (cmd == "FREELIST") {
    FlightSlot* mod = GetFlight(FP_MOD);
    if (mod) {
      for (int i = 0; i < mod->freeCount && i < kUiLegs; ++i) out("%3d ", mod->freeList[i]);
      out("\r\n");
      ReleaseFlight(mod);
    }
  } else if (cmd == "HELP") {
    help(out);
  } else if (cmd == "LIST") {
    const std::string name = upper(arg(1));
    // FLIGHTS matches no flight name, so testing for it first hides no plan.
    const FlightId id = flightOf(name);
    if (name == "FLIGHTS")
      listFlights(out);
    else if (id != FP_NONE)
      listFlight(out, id);
    else
      out("Bad flight plan. Select from ACT, MOD, REM, LIBxx, and FLIGHTS.\r\n");
  } else if (cmd == "NAV") {
    const FlightId id = flightOf(arg(1));
    if (id != FP_NONE)
      navFlight(out, id);
    else
      out("Bad flight plan. Select from ACT, MOD, REM, and LIBxx.\r\n");
  } else if (cmd == "PTK") {
    // Text that is not a number converts to 0, so PTK alone or with a word switches the offset
    // off. The range is tested before the cast to int8_t, where 200 would turn into -56.
    const long offset = std::strtol(arg(1).c_str(), nullptr, 10);
    if (offset == 0) {
      FpPtkOff();
      out("PTK mode deactivated, offset = %dnm.\r\n", 0);
    } else if (offset >= -127 && offset <= 127 && FpPtkOn(static_cast<int8_t>(offset))) {
      out("PTK mode activated, offset = %dnm.\r\n", static_cast<int>(offset));
    } else {
      out("Unable to activate PTK mode, offset = %dnm.\r\n", static_cast<int>(offset));
    }
  } else if (cmd == "ROLL") {
    // The value is read from the rest of the line ("-" and "." belong to the number here).
    char name[32] = {};
    long double value = 0;
    // Skips the command word and leaves the rest for sscanf. The line cannot be null here, as a
    // null one has no words and was answered above.
    const char* rest = line + std::strspn(line, " \t");
    rest += std::strcspn(rest, " \t");
    // A result of 2 sets the value, 1 (a name alone) only shows it. With no name the result is
    // below 1, and the empty name is reported as bad.
    const int got = std::sscanf(rest, "%31s %Lf", name, &value);
    double* p = got >= 1 ? FpRollParameter(name) : nullptr;
    if (!p) {
      out("Bad roll steering parameter, %s\r\n", name);
    } else {
      if (got == 2) *p = static_cast<double>(value);
      out("%s = %f\r\n", name, *p);
    }
  } else {
    out("\r\nCommand '%s' is not recognized - enter 'HELP' for help\r\n", words[0].c_str());
  }
  return out.text;
}

void FpConsoleHandler(int device, const char* line) {
  const std::string text = FpConsoleRun(line);
  rt::ConsoleWrite(device, text.c_str());
}

void FpConsoleRegister() { rt::ConsoleRegister(FpConsoleHandler, "FP", "Flight Plan Manager"); }

}  // namespace fp
