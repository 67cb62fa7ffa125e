/*
 * Answers typed commands with text listings of the route, the sequencing state, the transition
 * geometry, the vertical approach data and an earth-centred coordinate conversion. NavConsoleInit
 * stores pointers to the live data and registers NavConsoleCommand, which passes each line to
 * NavConsoleRun and writes the result to the device. NavConsoleRun splits the line, picks a
 * handler by its first word and returns the text that the handler collected in an Out. The
 * handlers read the data through the stored pointers at the moment of the command and change none
 * of it. HELP and XYZ work without a plan.
 */
#include "navigation/nav_console.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/geometry.h"
#include "navigation/path_types.h"
#include "runtime/console.h"

namespace nav {

namespace {

// The pointers are borrowed, so the objects must outlive the console's use of them. They are null
// until NavConsoleInit, and the handlers or their caller check for that.
struct Source {
  const fp::NavPlan* plan = nullptr;
  const fp::SequenceState* seq = nullptr;
  const GuidanceLeg* leg = nullptr;
} src;

// The minus sign and the point separate words too, so a parameter can be neither negative nor
// fractional: "ACT 2.5" means start 2, count 5. XYZ splits its own text for this reason.
constexpr const char* kDelimiters = " -.\t\r\n";
// The full signed 32-bit range spans 360 degrees, so 2^30 is 90 degrees.
constexpr double kDegPerSemicircle = 180.0 / 2147483648.0;
constexpr double kFeetPerMetre = 1.0 / 0.3048;

class Out {
 public:
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    char buf[512];
    // vsnprintf returns the length the text would have had, so the amount appended is capped at
    // the 511 characters that fit. A formatting error appends nothing.
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) text.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
  }
  std::string text;
};

std::vector<std::string> tokens(const char* line, const char* delimiters) {
  return rt::ConsoleTokens(line, delimiters);
}

// An unsigned parameter (decimal, 0x hexadecimal or 0 octal); nothing when absent or not a number.
bool number(const std::vector<std::string>& t, std::size_t i, unsigned long* out) {
  if (i >= t.size()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(t[i].c_str(), &end, 0);
  // The whole word must be a number: "12a" is refused, and the output keeps its old value. Base 0
  // in the call above makes "010" read as 8.
  if (!end || *end) return false;
  *out = v;
  return true;
}

// The length is capped at the size of the leg array, so loops bounded by it stay inside the plan.
// The header prints the plan's own figure uncapped.
int planLength() { return src.plan ? std::min<int>(src.plan->length(), fp::kNavLegs) : 0; }
int activeLeg() { return src.plan ? src.plan->activeLeg() : -1; }

std::string ident(const db::WptRec& w) {
  char buf[8];
  // The identifier is six characters with no terminator of its own to rely on, so one is added.
  std::memcpy(buf, w.ident, 6);
  buf[6] = 0;
  return buf;
}

std::string position(int32_t lat, int32_t lon) {
  auto dm = [](int32_t sc, char plus, char minus, int width) {
    const double deg = std::fabs(sc * kDegPerSemicircle);
    int whole = static_cast<int>(deg);
    double minutes = (deg - whole) * 60.0;
    // Minutes from 59.995 up would print as 60.00, so they carry into the degrees: 47 degrees
    // 59.997 shows as 48 00.00.
    if (minutes >= 59.995) minutes = 0, ++whole;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%c%0*d %05.2f'", sc < 0 ? minus : plus, width, whole, minutes);
    return std::string(buf);
  };
  return dm(lat, 'N', 'S', 2) + " " + dm(lon, 'E', 'W', 3);
}

const char* legTypeName(uint32_t t) { return t < fp::kNavLegTypes ? fp::kNavLegTypeNames[t] : "??"; }
const char* turnName(uint32_t t) {
  static const char* const names[] = {"NONE", "LEFT", "RIGHT", "BEGIN"};
  // The mask drops other flag bits from the value. The table must hold a name for each value that
  // the mask lets through.
  return names[t & kTurnDirMask];
}
uint32_t elementCount(const PathSegment& s) { return std::min<uint32_t>(s.count(), PathSegment::kMaxElements); }

// The first leg and the number of legs of a listing: from the active leg (or 0) to the end.
void range(const std::vector<std::string>& t, int* first, int* count) {
  // Both parameters are limited to the plan length while still unsigned, so a huge number cannot
  // turn negative in the cast. With 12 legs and leg 5 active, no parameters give first 5 and count
  // 12, cut to 7. A start of 20 becomes 12 with a count of 0, which lists nothing.
  const int length = planLength();
  unsigned long v = 0;
  *first = number(t, 1, &v) ? static_cast<int>(std::min<unsigned long>(v, static_cast<unsigned long>(length)))
                            : std::max(activeLeg(), 0);
  *count = number(t, 2, &v) ? static_cast<int>(std::min<unsigned long>(v, static_cast<unsigned long>(length)))
                            : length;
  *count = std::min(*count, length - *first);
}

void header(Out& out) {
  out("Route Length %d Rev %d Active leg %d\r\n", src.plan ? src.plan->length() : 0,
      src.plan ? src.plan->revision() : 0, activeLeg());
}

// ---------------------------------------------------------------- ACT, DATA
void act(Out& out, const std::vector<std::string>& t) {
  header(out);
  int first = 0, count = 0;
  range(t, &first, &count);
  for (int i = first; i < first + count; ++i) {
    const fp::NavLeg& l = src.plan->leg[i];
    const PathSegment& b = BeginPath(l);
    const PathSegment& e = EndPath(l);
    // The course holds tenths of a degree in its low 15 bits and the true-course flag in the top
    // bit, printed as T. Element counts are capped, unlike those of TRANS, which prints the stored
    // figure.
    out("%3d %-3s LegDst %7.2f Dist %7.2f Crs %5.1f%s Beg %u %-5s End %u %-5s Flg %04X To %-6s TD %u Trn %s Var %+d "
        "Ph %u/%u\r\n",
        i, legTypeName(l.type()), static_cast<double>(l.legDst()), static_cast<double>(e.element(0).dist()),
        (l.course() & 0x7FFF) / 10.0, (l.course() & 0x8000) ? " T" : "", elementCount(b), TransTypeName(b.transType()), elementCount(e), TransTypeName(e.transType()),
        l.legFlags() & 0xFFFFu, ident(l.to()).c_str(), l.legValue(), turnName(e.element(0).turnDir()), l.magVar(),
        l.phase(), l.basePhase());
  }
  out("END OF PLAN\r\n");
}

void data(Out& out, const std::vector<std::string>& t) {
  header(out);
  int first = 0, count = 0;
  range(t, &first, &count);
  for (int i = first; i < first + count; ++i) {
    const fp::NavLeg& l = src.plan->leg[i];
    // The altitude shares its word with flags: the low 29 bits are printed as the number, and bit
    // 0x20000000 adds the FL mark.
    const uint32_t alt = l.u32(fp::NavLeg::kAltitude);
    out("%3d %-3s %-6s -> %-6s Alt %5u%s TD %u Crs %5.1f%s Navaid %u/%u Flg %04X Trn %s Path %s Var %+d\r\n", i,
        legTypeName(l.type()), ident(l.from()).c_str(), ident(l.to()).c_str(), alt & 0x1FFFFFFFu,
        (alt & 0x20000000u) ? " FL" : "", l.legValue(), (l.course() & 0x7FFF) / 10.0, (l.course() & 0x8000) ? " T" : "",
        l.b[fp::NavLeg::kNavaid1], l.b[fp::NavLeg::kNavaid2], l.legFlags() & 0xFFFFu,
        turnName(EndPath(l).element(0).turnDir()), TransTypeName(EndPath(l).transType()), l.magVar());
  }
  out("END OF PLAN\r\n");
}

// ---------------------------------------------------------------- SEQ, STATE
void seqLine(Out& out, const char* name, const SeqLine& s) {
  out("  %-5s crs %5.1f acute %u lt %u ineq %.6f phi %.4f slope %.4f dlon %.6f %s -> %s\r\n", name, s.nextCrs / 10.0,
      s.acute, s.lessThan, static_cast<double>(s.inEqual), static_cast<double>(s.phi), static_cast<double>(s.slope),
      static_cast<double>(s.toLonRad), position(s.fromWpt.lat, s.fromWpt.lon).c_str(),
      position(s.toWpt.lat, s.toWpt.lon).c_str());
}

void seq(Out& out) {
  if (!src.leg || !src.seq) return;
  out("Main Guidance %-3s\r\n", legTypeName(src.leg->active.type()));
  seqLine(out, "Perp", src.leg->track.start);
  seqLine(out, "Bisec", src.leg->track.end);
  // The begin phase lists the entry elements. The main and end phases both list the four hold
  // elements under the heading End. Each slot is printed, whether or not the current leg uses it.
  const bool begin = src.seq->phase == fp::SEG_BEGIN;
  const GuidanceSegment* list = begin ? src.leg->entry : src.leg->hold;
  const int n = begin ? static_cast<int>(PathSegment::kMaxElements) : 4;
  out("%s Transition\r\n", begin ? "Begin" : "End");
  for (int k = 0; k < n; ++k) {
    out(" Element %d kind %u turn %s\r\n", k, list[k].kind, turnName(list[k].turnDir));
    seqLine(out, "Perp", list[k].start);
    seqLine(out, "Bisec", list[k].end);
  }
}

void state(Out& out) {
  if (!src.seq) return;
  const fp::SequenceState& s = *src.seq;
  static const char* const phases[] = {"BEGIN", "MAIN", "END"};
  static const char* const entries[] = {"NONE", "PARALLEL", "TEARDROP", "DIRECT_3", "DIRECT_4"};
  // Phase and hold entry are checked against the table sizes before indexing, and an unknown value
  // prints as a question mark. The tables must stay in the numeric order of those values.
  out("Active leg %d Rev %u Phase %s Element %u Turn %s Bank %.1f OBS %.1f Hold entry %s InProgress %u\r\n", s.leg,
      s.planByte, s.phase < 3 ? phases[s.phase] : "?", s.segIndex, turnName(s.turnDir), s.roll / 10.0,
      s.obsCourse / 10.0, s.holdEntry < 5 ? entries[s.holdEntry] : "?", s.entryInProgress);
}

// ---------------------------------------------------------------- TRANS
void segment(Out& out, const char* name, const PathSegment& s, uint32_t count) {
  out(" %s %-5s Elements %u Main %u Bank %.1f Crs %5.1f Turn %s\r\n", name, TransTypeName(s.transType()), s.count(),
      s.mainGuid(), s.bank() / 10.0, s.element(0).course() / 10.0, turnName(s.element(0).turnDir()));
  // The caller must keep count within kMaxElements. The line above prints the segment's own count,
  // which may differ from the number of elements shown.
  for (uint32_t k = 0; k < count; ++k) {
    const PathElement& e = s.element(k);
    // Ant is the initDist field in hundredths. In the first Begin element the live path update
    // also uses that field as its marker, so the figure there need not be a distance.
    out("  %u %-8s Crs %5.1f Turn %s Chg %5.1f FlyOver %u R %.3f Ant %.2f Len %.3f\r\n", k,
        e.elemType() == kElemArc ? "ARC" : e.elemType() == kElemStraight ? "STRAIGHT" : "?", e.course() / 10.0,
        turnName(e.turnDir()), e.trackChange() / 10.0, (e.turnFlags() & kTurnFlyOver) ? 1u : 0u,
        static_cast<double>(e.radius()), e.initDist() / 100.0, static_cast<double>(e.dist()));
    out("    From %s To %s Ctr %s\r\n", position(e.fromLat(), e.fromLon()).c_str(),
        position(e.toLat(), e.toLon()).c_str(), position(e.ctrLat(), e.ctrLon()).c_str());
  }
}

void trans(Out& out, const std::vector<std::string>& t) {
  const int length = planLength();
  unsigned long v = 0;
  // A leg number beyond the plan becomes -1 and is reported, not replaced by the active leg, which
  // serves only when no number is given.
  const int leg = number(t, 1, &v) ? (v < static_cast<unsigned long>(length) ? static_cast<int>(v) : -1) : activeLeg();
  if (leg < 0 || leg >= length) {
    out("No such leg\r\n");
    return;
  }
  const fp::NavLeg& l = src.plan->leg[leg];
  // A given count applies to both segments and can show elements beyond those in use. One above
  // the maximum is ignored, and each segment then shows its own count.
  const bool counted = number(t, 2, &v) && v <= PathSegment::kMaxElements;
  out("(%d)%s Leg: Dist:%7.2f\r\n", leg, legTypeName(l.type()), static_cast<double>(l.legDst()));
  segment(out, "Begin", BeginPath(l), counted ? static_cast<uint32_t>(v) : elementCount(BeginPath(l)));
  segment(out, "End", EndPath(l), counted ? static_cast<uint32_t>(v) : elementCount(EndPath(l)));
}

// ---------------------------------------------------------------- VNAV, XYZ
void vnav(Out& out) {
  // Without a plan an empty block stands in, so that the test below can report it in the same way
  // as a route with no vertical data.
  const fp::ApprBlock a = src.plan ? src.plan->appr() : fp::ApprBlock{};
  if (!src.plan || a.level == 0 || !a.vertValid) {
    out("VNAV not valid for active nav route\r\n");
    return;
  }
  constexpr double kDeg = 180.0 / 3.14159265358979323846;
  out("Level %u HAL %u VAL %u\r\n", a.level, a.hal, a.val);
  out("Angular dev %.3f Course width %.1f Offset %.1f FAC %.1f GPA %.2f\r\n", a.glideAngle * kDeg, a.minLateralWidth,
      a.tch, a.finalCourse / 10.0, a.pathAngle * kDeg);
  out("Threshold %s\r\n", position(a.thrLat, a.thrLon).c_str());
  out("Reference %s\r\n", position(a.refLat, a.refLon).c_str());
  int32_t lat = 0, lon = 0;
  float h = 0;
  db::EcefToLatLon(a.gpip, &lat, &lon, &h);
  out("GPIP %s Ht %.1f\r\n", position(lat, lon).c_str(), static_cast<double>(h));
  out("Geoid %.1f FAF Alt %d\r\n", db::GetGeoidHeight(a.thrLat, a.thrLon), a.fafAltitude);
  out("FAS Data Block %s", a.dataBlockPresent ? "valid:" : "invalid");
  if (a.dataBlockPresent)
    for (int i = 0; i < 40 && i < static_cast<int>(sizeof a.dataBlock); ++i) out(" %02X", a.dataBlock[i]);
  out("\r\n");
}

void xyz(Out& out, const char* rest) {
  const std::vector<std::string> t = tokens(rest, " ,\t\r\n");
  double v[3] = {};
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    // A missing word leaves end null, and trailing characters leave it short of the terminator;
    // both lead to the usage line. The finite test also turns away "nan" and "inf", which strtod
    // accepts.
    v[i] = i < static_cast<int>(t.size()) ? std::strtod(t[i].c_str(), &end) : NAN;
    if (!end || *end || !std::isfinite(v[i])) {
      out("Usage: XYZ lat lon height\r\n");
      return;
    }
  }
  if (std::fabs(v[0]) > 90.0 || std::fabs(v[1]) > 180.0) {
    out("Latitude or longitude out of range\r\n");
    return;
  }
  const auto semis = [](double deg) {
    // 180 degrees works out at 2^31, one more than a signed 32-bit value can hold, so it is
    // clamped to 2147483647. -180 fits exactly.
    return static_cast<int32_t>(std::clamp(std::llround(deg / kDegPerSemicircle), -2147483648LL, 2147483647LL));
  };
  db::EcefVec p;
  db::LatLonToEcef(semis(v[0]), semis(v[1]), static_cast<float>(v[2]), &p);
  out("ECEF X: %f Y: %f Z: %f\r\n", p.x, p.y, p.z);
  int32_t lat = 0, lon = 0;
  float h = 0;
  // The result is converted back, so the operator sees the round trip beside the input. The geoid
  // height is looked up at the returned position.
  db::EcefToLatLon(p, &lat, &lon, &h);
  out("ECEF Lat: %f ECEF Lon: %f ECEF Ht: %f\r\n", lat * kDegPerSemicircle, lon * kDegPerSemicircle,
      static_cast<double>(h));
  const double geoid = db::GetGeoidHeight(lat, lon);
  out("Geoid: %.2f m %.2f ft\r\n", geoid, geoid * kFeetPerMetre);
}

void help(Out& out) {
  out("Help  - get help on commands\r\n"
      "Act   - start, count: path info on active leg\r\n"
      "Data  - start, count: route data\r\n"
      "Seq   - sequence info\r\n"
      "State - current guidance info\r\n"
      "Trans - leg, count: transition info\r\n"
      "Vnav  - vertical nav parameters\r\n"
      "Xyz   - lat, lon, height: outputs ECEF values\r\n");
}

std::string upper(std::string s) {
  // toupper needs a value in the unsigned char range, hence the inner cast for characters with the
  // top bit set. The word is cut to eight characters before it is compared.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s.substr(0, 8);
}

}  // namespace

void NavConsoleInit(const fp::NavPlan* plan, const fp::SequenceState* seq, const GuidanceLeg* leg) {
  src = Source{plan, seq, leg};
  rt::ConsoleRegister(NavConsoleCommand, "NAV", "Nav Guidance & Path Def");
}

std::string NavConsoleRun(const char* line) {
  Out out;
  const std::vector<std::string> t = tokens(line, kDelimiters);
  if (t.empty()) {
    out("No Command\r\n");
    return out.text;
  }
  const std::string cmd = upper(t[0]);
  if (cmd == "ACT") {
    // With no plan set the command returns empty text, as do DATA and TRANS.
    if (src.plan) act(out, t);
  } else if (cmd == "DATA") {
    if (src.plan) data(out, t);
  } else if (cmd == "HELP") {
    help(out);
  } else if (cmd == "SEQ") {
    seq(out);
  } else if (cmd == "STATE") {
    state(out);
  } else if (cmd == "TRANS") {
    if (src.plan) trans(out, t);
  } else if (cmd == "VNAV") {
    vnav(out);
  } else if (cmd == "XYZ") {
    // Skips the command word in the raw line and hands over the rest, so that signs and decimal
    // points survive: "XYZ 47.5 -122.3 100" would otherwise fall apart at the delimiters.
    const char* p = line + std::strspn(line, " \t");
    p += std::strcspn(p, " \t");
    xyz(out, p);
  } else {
    out("\r\nCommand '%s' is not recognized - enter 'HELP' for help\r\n", t[0].c_str());
  }
  return out.text;
}

void NavConsoleCommand(int device, const char* line) { rt::ConsoleWrite(device, NavConsoleRun(line).c_str()); }

}  // namespace nav
