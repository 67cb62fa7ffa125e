// The From/To/Next line of the active leg: the texts of every kind of leg, the marks between
// them, the hold, procedure-turn and OBS lines, the units, what is drawn and what is sent to the
// flight plan page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/frm_to_nxt.h"
#include "fp_test_env.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "support/test_output.h"

namespace {

using fp::NavLeg;
using fp::NavPlan;

// One line as the tests expect it: three texts with mark1 between the first two and mark2 between
// the last two.
struct Line {
  std::string from, mark1, to, mark2, next;
};
// A text that fills its field may have no terminator, so the length is bounded by the field size.
std::string field(const char* f) { return std::string(f, strnlen(f, fp::kFtnField)); }
// Copies the five fields into strings, so a result stays as it was when the next build replaces
// the builder's last line.
Line lastLine() {
  const fp::FrmToNxtLine& l = fp::FrmToNxtLastLine();
  return {field(l.from), field(l.mark1), field(l.to), field(l.mark2), field(l.next)};
}
std::string show(const Line& l) {
  return "[" + l.from + "|" + l.mark1 + "|" + l.to + "|" + l.mark2 + "|" + l.next + "]";
}
// Compares the printed forms, so what counts as equal is exactly what a failure message shows.
bool operator==(const Line& a, const Line& b) { return show(a) == show(b); }
std::ostream& operator<<(std::ostream& o, const Line& l) { return o << show(l); }
// Each is a string of one byte, joined to the texts with +. Written inside a longer literal, a hex
// escape would also swallow any hex digits that follow it.
const std::string kArrow = "\x92", kDeg = "\x40", kDegTrue = "\x9F", kFt = "\xA1";

// The queue is created with messages of one word, each holding the address of a signal, so 64
// signals can wait between two calls of sent().
constexpr uint32_t kPageQueueWords = 64;

// Tests write legs into a plan, build the line with build(), and check it three ways: the five
// texts, the signals taken by sent(), and the colours found in the context's shown buffer.
class FrmToNxt : public ::testing::Test {
 protected:
  // The order matters. The unit settings and the queue are in place before any build uses them,
  // and the video memory comes before the contexts whose buffers lie in it. A failed ASSERT here
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    rt::osReset();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    ASSERT_EQ(rt::ShareCommonData(rt::CD_SYSMODE, &sysPub, &sysStore, sizeof sysPub, 60000), 1);
    // Publishes the zeroed record, so a test that doesn't call units() works with both units at 0.
    rt::UpdateCommonData(rt::CD_SYSMODE);
    rt::osQueueCreate("fp", rt::processQueue(rt::kPlanProcess), kPageQueueWords, rt::OS_FIXED_SIZE, 1,
                      rt::OS_PRIORITY);
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    fp::FrmToNxtReset();
    fp::FrmToNxtInit();
    ctx = gfx::CtxGet(fp::kFtnContext);
  }
  void TearDown() override {
    // Waiting signals are freed before the queue goes away; otherwise the count of live signals at
    // the end would not be 0.
    sent();
    fp::FrmToNxtReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    rt::osReset();
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  // Changes the record and then publishes it. Distance 0 leaves the stored nautical miles, 1 gives
  // statute miles and 2 kilometres; altitude 0 gives feet or flight levels, 1 metres.
  void units(uint8_t distance, uint8_t altitude) {
    sysPub.distance_units = distance;
    sysPub.altitude_units = altitude;
    rt::UpdateCommonData(rt::CD_SYSMODE);
  }
  // Nav leg i of the plan (the list grows to hold it).
  NavLeg& leg(int i, uint32_t type, const char* ident = "", uint32_t flags = 0) {
    NavLeg& l = plan->leg[i];
    // Wiped first, because tests refill the same leg for case after case and a course, altitude or
    // turn left over from the last one would change the texts.
    std::memset(l.b, 0, sizeof l.b);
    db::WptRec w;
    // Copies at most six characters and no terminator, so a blank-padded identifier such as "KLO
    // " keeps its blanks in the leg.
    std::memcpy(w.ident, ident, strnlen(ident, 6));
    l.setTo(w);
    l.setType(type);
    l.setLegFlags(flags);
    // The length only grows here. A test that wants a shorter plan must call setLength itself,
    // after its last call of leg() for a higher index.
    if (plan->length() < i + 1) plan->setLength(static_cast<uint8_t>(i + 1));
    return l;
  }
  // The sequencing state of a phase, segment index and hold entry.
  static fp::NavexeState ns(uint32_t phase, uint32_t index, uint32_t entry) {
    fp::NavexeState s;
    s.phase = phase;
    s.segIndex = static_cast<uint8_t>(index);
    s.holdEntry = entry;
    return s;
  }
  // The state is taken by value, so a temporary from ns() can be handed on by address. The
  // defaults stand for a zeroed state and no guidance block.
  Line build(int active, fp::NavexeState st = {}, const uint8_t* guidance = nullptr) {
    plan->setActiveLeg(static_cast<int16_t>(active));
    fp::FrmToNxtBuild(plan.get(), &st, guidance);
    return lastLine();
  }
  // The texts sent to the flight plan page since the last call.
  std::vector<fp::FrmToNxtText> sent() {
    // Each signal is freed as soon as the handler returns, so the text is copied out. The result
    // keeps the order of the queue, and each signal's number and size are checked on the way, also
    // when a test calls this just to empty the queue.
    std::vector<fp::FrmToNxtText> out;
    fptest::takeSignals(rt::kPlanProcess, [&](const uint8_t* s) {
      EXPECT_EQ(rt::sigNumber(s), rt::PLS_FRM_TO_NXT);
      EXPECT_EQ(rt::g2s_size(s), fp::kFtnSignalBytes);
      fp::FrmToNxtText t;
      std::memcpy(&t, s + rt::kSignalHeader, sizeof t);
      out.push_back(t);
    });
    return out;
  }
  // Palette indexes of the shown line in columns [x0, x1).
  std::vector<int> coloursIn(int x0, int x1) const {
    // Lists each index once, leaving out 3, the value of the background: a stretch with nothing
    // drawn on it gives an empty list. The columns are not checked against the width.
    std::vector<int> c;
    for (int y = 0; y < ctx->height; ++y)
      for (int x = x0; x < x1; ++x) {
        // Read through the context each time, since a swap of its buffers changes which one is
        // shown.
        const int v = ctx->shown[y * ctx->width + x];
        if (v != 3 && std::find(c.begin(), c.end(), v) == c.end()) c.push_back(v);
      }
    return c;
  }
  bool inkIn(int x0, int x1) const { return !coloursIn(x0, x1).empty(); }
  // Text of colour c is drawn in the shades c - 2 .. c.
  bool onlyShadesOf(int x0, int x1, int c) const {
    // For colour 7 the indexes 5, 6 and 7 pass. An empty stretch gives false, so a text that was
    // not drawn at all cannot pass as one in the right colour.
    const std::vector<int> v = coloursIn(x0, x1);
    for (int k : v)
      if (k < c - 2 || k > c) return false;
    return !v.empty();
  }

  rt::SysModeType sysPub{}, sysStore{};
  std::unique_ptr<NavPlan> plan = std::make_unique<NavPlan>();
  gfx::DrawContext* ctx = nullptr;
};

// Fills a course word, magnetic variation and flags of a leg.
void courseOf(NavLeg& l, uint16_t word, int16_t magVar = 0) {
  // The word counts tenths of a degree, so 450 is 045, and bit 0x8000 marks a true course. The
  // variation is in tenths as well: 20 is two degrees.
  l.setCourse(word);
  l.setMagVar(magVar);
}
// A plain number is feet; with bit 29 set the rest is a flight level, so (1u << 29) | 90 is shown
// as FL090.
void altitudeOf(NavLeg& l, uint32_t word) { l.setU32(NavLeg::kAltitude, word); }
// Lays out the procedure data: rho in the first two bytes, theta in the next two, the packed
// waypoint from byte 4. Both numbers are in tenths, so rho 120 shows as 12.0 and theta 1234 as
// radial 123.
void navaidOf(NavLeg& l, const char* ident, uint16_t rho = 0, uint16_t theta = 0) {
  db::WptRec w;
  std::memcpy(w.ident, ident, strnlen(ident, 6));
  db::WptRecPack(w, l.b + NavLeg::kProcData + 4);
  db::putU16(l.b + NavLeg::kProcData, rho);
  db::putU16(l.b + NavLeg::kProcData + 2, theta);
}
void firstTurn(NavLeg& l, uint32_t code) { l.setU32(fp::kNlFirstTurnAt, code); }

TEST_F(FrmToNxt, ActiveLegTextsByLegType) {
  // TF BRN -> active leg -> TF ZUE (turning right): From comes from the leg before unless the
  // active leg says where it starts.
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. The setup runs after leg()
    // has cleared the leg and set its type, so it can still replace the flags.
    void (*setup)(NavLeg&);
    uint32_t type;
    Line want;
  };
  // Courses round to whole degrees: 5 tenths give 001, 3594 give 359, and 3596 round to 360, which
  // is written 000. Distances are in hundredths with a two-digit whole part and one decimal, 500
  // giving 05.0, until they reach 100: 123456 gives 1235. Identifiers before a distance are cut to
  // three characters, ZURICH to ZUR.
  const Case cases[] = {
      {"TF", [](NavLeg&) {}, fp::NL_TF, {"BRN", kArrow, "KLO", kArrow, "ZUE"}},
      {"IF", [](NavLeg&) {}, fp::NL_IF, {"BRN", kArrow, "KLO", kArrow, "ZUE"}},
      {"CF", [](NavLeg& l) { courseOf(l, 450); }, fp::NL_CF, {"C045" + kDeg, kArrow, "KLO", kArrow, "ZUE"}},
      {"DF", [](NavLeg&) {}, fp::NL_DF, {"PPOS", "\xA0", "KLO", kArrow, "ZUE"}},
      {"FM", [](NavLeg& l) { courseOf(l, 2700); }, fp::NL_FM, {"C270" + kDeg, kArrow, "VECTOR", kArrow, "ZUE"}},
      {"CA", [](NavLeg& l) { courseOf(l, 100); altitudeOf(l, 3000); }, fp::NL_CA,
       {"C010" + kDeg, kArrow, "3000" + kFt, kArrow, "ZUE"}},
      {"VA", [](NavLeg& l) { courseOf(l, 1234); altitudeOf(l, (1u << 29) | 90); }, fp::NL_VA,
       {"H123" + kDeg, kArrow, "FL090", kArrow, "ZUE"}},
      {"VM", [](NavLeg& l) { courseOf(l, 5); }, fp::NL_VM, {"H001" + kDeg, kArrow, "VECTOR", kArrow, "ZUE"}},
      {"CI", [](NavLeg& l) { courseOf(l, 3594); }, fp::NL_CI, {"C359" + kDeg, kArrow, "INTCPT", kArrow, "ZUE"}},
      {"VI", [](NavLeg& l) { courseOf(l, 3596); }, fp::NL_VI, {"H000" + kDeg, kArrow, "INTCPT", kArrow, "ZUE"}},
      {"CR", [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "TRA", 0, 1234); }, fp::NL_CR,
       {"C090" + kDeg, kArrow, "R-123", kArrow, "ZUE"}},
      {"VR", [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "TRA", 0, 3596); }, fp::NL_VR,
       {"H090" + kDeg, kArrow, "R-000", kArrow, "ZUE"}},
      {"CD", [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "ZURICH"); l.setLegValue(1234); }, fp::NL_CD,
       {"C090" + kDeg, kArrow, "ZUR12.3", kArrow, "ZUE"}},
      {"FD", [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "KL"); l.setLegValue(123456); }, fp::NL_FD,
       {"C090" + kDeg, kArrow, "KL1235", kArrow, "ZUE"}},
      {"VD", [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "WIL"); l.setLegValue(995); }, fp::NL_VD,
       {"H090" + kDeg, kArrow, "WIL09.9", kArrow, "ZUE"}},
      {"FC", [](NavLeg& l) { courseOf(l, 900); db::WptRec f; std::strcpy(f.ident, "GERSA"); l.setFrom(f);
                             // An FC leg measures from its own start fix and not from a navaid, so
                             // the identifier before the distance comes from setFrom.
                             l.setLegValue(500); }, fp::NL_FC, {"C090" + kDeg, kArrow, "GER05.0", kArrow, "ZUE"}},
      {"FA", [](NavLeg& l) { courseOf(l, 900); altitudeOf(l, 5000); }, fp::NL_FA,
       {"C090" + kDeg, kArrow, "5000" + kFt, kArrow, "ZUE"}},
      {"AF left", [](NavLeg& l) { navaidOf(l, "ZUE", 120); l.setLegFlags(1); }, fp::NL_AF,
       {"ZUE12.0", "\x98", "KLO", kArrow, "ZUE"}},
      {"RF right", [](NavLeg& l) { l.setLegFlags(2); }, fp::NL_RF, {"BRN", "\x97", "KLO", kArrow, "ZUE"}},
      {"dsc", [](NavLeg&) {}, fp::NL_DSC, {"BRN", kArrow, ";6DISCO;0", kArrow, "ZUE"}},
      {"bk", [](NavLeg&) {}, fp::NL_BK, {"BRN", kArrow, ";6BADLEG;0", kArrow, "ZUE"}},
      {"type beyond the table", [](NavLeg&) {}, 77, {"BRN", kArrow, ";6BADLEG;0", kArrow, "ZUE"}},
  };
  for (const Case& c : cases) {
    leg(0, fp::NL_TF, "BRN");
    NavLeg& a = leg(1, c.type, "KLO");
    c.setup(a);
    leg(2, fp::NL_TF, "ZUE");
    EXPECT_EQ(build(1), c.want) << c.name;
    const auto s = sent();
    // An ASSERT, because s[0] is read next. Emptying the queue in each pass is what makes exactly
    // one signal the right number.
    ASSERT_EQ(s.size(), 1u) << c.name;
    EXPECT_EQ(std::string(s[0].from), c.want.from) << c.name;
    // The text for the page has three parts, so mark1 travels as the middle one, and mark2 and
    // Next are not looked for in it.
    EXPECT_EQ(std::string(s[0].middle), c.want.mark1) << c.name;
    EXPECT_EQ(std::string(s[0].to), c.want.to) << c.name;
  }
}

// Each kind of leg is placed first before and then after an active TF leg, since the same leg
// gives one text as From and another as Next: a CA leg shows its altitude as From but its course
// as Next.
TEST_F(FrmToNxt, FromAndNextTextsOfTheNeighbouringLegs) {
  struct Case {
    const char* name;
    uint32_t type;
    void (*setup)(NavLeg&);
    std::string from;          // as the leg before the active TF
    std::string mark2, next;   // as the leg after it
  };
  // First-turn code 1 gives mark 91 and code 2 gives 90, but not for every kind of leg. DF shows
  // A0 whatever the code, and RF takes its mark from the leg flags, so flag 1 wins over turn code
  // 2. AF has the same flag and code as RF and yet follows the code.
  const Case cases[] = {
      {"TF", fp::NL_TF, [](NavLeg& l) { firstTurn(l, 1); }, "WPT", "\x91", "WPT"},
      {"CF", fp::NL_CF, [](NavLeg& l) { courseOf(l, 900); firstTurn(l, 2); }, "WPT", "\x90", "C090" + kDeg},
      {"CA", fp::NL_CA, [](NavLeg& l) { courseOf(l, 900); altitudeOf(l, 2500); }, "2500" + kFt, kArrow,
       "C090" + kDeg},
      {"VM", fp::NL_VM, [](NavLeg& l) { courseOf(l, 900); }, "VECTOR", kArrow, "H090" + kDeg},
      {"DF", fp::NL_DF, [](NavLeg& l) { firstTurn(l, 1); }, "WPT", "\xA0", "WPT"},
      {"HA", fp::NL_HA, [](NavLeg& l) { l.setLegFlags(1); altitudeOf(l, 6000); }, "WPT", "\x95", "6000" + kFt},
      {"HF", fp::NL_HF, [](NavLeg& l) { l.setLegFlags(2); }, "WPT", "\x93", "ONCE"},
      {"HM", fp::NL_HM, [](NavLeg&) {}, "WPT", kArrow, "MANUAL"},
      {"PI", fp::NL_PI, [](NavLeg& l) { l.setLegFlags(2 | fp::NLF_FAF); }, "", "\x9E", "WPT"},
      {"RF", fp::NL_RF, [](NavLeg& l) { l.setLegFlags(1); firstTurn(l, 2); }, "WPT", "\x98", "WPT"},
      {"AF", fp::NL_AF, [](NavLeg& l) { l.setLegFlags(1); firstTurn(l, 2); }, "WPT", "\x90", "WPT"},
      {"dsc", fp::NL_DSC, [](NavLeg&) {}, ";6DISCO;0", kArrow, ";6DISCO;0"},
      {"CR", fp::NL_CR, [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "TRA", 0, 455); }, "R-046", kArrow,
       "C090" + kDeg},
      {"VD", fp::NL_VD, [](NavLeg& l) { courseOf(l, 900); navaidOf(l, "TRA"); l.setLegValue(250); },
       "TRA02.5", kArrow, "H090" + kDeg},
      {"CI", fp::NL_CI, [](NavLeg& l) { courseOf(l, 900); }, "INTCPT", kArrow, "C090" + kDeg},
      {"bk", fp::NL_BK, [](NavLeg&) {}, ";6BADLEG;0", "", ""},
      {"Ob", fp::NL_OB, [](NavLeg&) {}, ";6BADLEG;0", kArrow, ";6BADLEG;0"},
  };
  for (const Case& c : cases) {
    // The leg before the active one.
    c.setup(leg(0, c.type, "WPT"));
    // The active leg and the one after it are plain TF legs, so a wrong text can only stem from
    // the leg before.
    leg(1, fp::NL_TF, "KLO");
    leg(2, fp::NL_TF, "ZUE");
    Line l = build(1);
    EXPECT_EQ(l.from, c.from) << c.name;
    EXPECT_EQ(l.next, "ZUE") << c.name << ": the From builder of a PI empties Next, the Next builder fills it";
    // The leg after it.
    leg(0, fp::NL_TF, "BRN");
    // Replaces the ZUE leg of the first half; the leg before is a plain TF again by now.
    c.setup(leg(2, c.type, "WPT"));
    l = build(1);
    EXPECT_EQ(l.mark2, c.mark2) << c.name;
    EXPECT_EQ(l.next, c.next) << c.name;
    // Takes off the two signals of this case, so that they don't pile up in the queue over the
    // table.
    sent();
  }
}

TEST_F(FrmToNxt, FixLettersAndIdentifiersWithoutBlanks) {
  struct Case {
    uint32_t flags;
    const char* want;
  };
  // One letter is shown even when several flags are set. The order is final approach fix, initial
  // approach fix, missed approach point, hold fix; a flag that is none of these, such as 0x400,
  // adds no letter.
  const Case cases[] = {{fp::NLF_FAF | fp::NLF_IAF | fp::NLF_MAP | fp::NLF_HOLD_FIX, "KLOf"},
                        {fp::NLF_IAF | fp::NLF_MAP, "KLOi"},
                        {fp::NLF_MAP | fp::NLF_HOLD_FIX, "KLOm"},
                        {fp::NLF_HOLD_FIX, "KLOh"},
                        {0x400, "KLO"}};
  for (const Case& c : cases) {
    // The identifier is stored padded to six characters, and the letter must follow directly after
    // the last one that isn't a blank.
    leg(0, fp::NL_IF, "KLO   ", c.flags);
    EXPECT_EQ(build(0).to, c.want) << c.flags;
  }
  // A six-character identifier with its letter fills 7 of the field's 11 characters.
  leg(0, fp::NL_IF, "ABCDEF", fp::NLF_FAF);
  EXPECT_EQ(build(0).to, "ABCDEFf");
}

TEST_F(FrmToNxt, CoursesFollowTheReferenceTheLegWants) {
  struct Case {
    uint16_t word;
    int16_t magVar;
    bool wantTrue;
    std::string want;
  };
  // In tenths: 3599 + 20 = 3619, less a full turn is 19, shown as 002. For the wrap below zero, 10
  // - 50 = -40 becomes 3560, shown as 356. In the corrupt row 32767 + 32767 = 65534 leaves 734
  // after 18 full turns, shown as 073.
  const Case cases[] = {
      {0x8000 | 3599, 20, false, "C002" + kDeg},      // true word shown magnetic: MagV added
      {900, 20, true, "C088" + kDegTrue},             // magnetic word shown true: MagV subtracted
      {0x8000 | 900, 20, true, "C090" + kDegTrue},    // same reference: as stored
      {900, -35, false, "C090" + kDeg},
      {10, 50, true, "C356" + kDegTrue},              // below 0 wraps round
      {0x8000 | 0x7FFF, 0x7FFF, false, "C073" + kDeg},  // corrupt words still give 0..359
  };
  for (const Case& c : cases) {
    // The flag on the leg decides the reference shown, the top bit of the word the reference
    // stored; only when they differ does the variation count. A CF leg brings its own From text,
    // so it can be tested as the first leg.
    NavLeg& l = leg(0, fp::NL_CF, "KLO", c.wantTrue ? fp::NLF_MAGVAR_FAIL : 0);
    courseOf(l, c.word, c.magVar);
    EXPECT_EQ(build(0).from, c.want) << c.word << " " << c.magVar;
  }
}

TEST_F(FrmToNxt, AltitudesAndDistancesInTheUnitsOfTheUnit) {
  struct Case {
    uint8_t distUnit, altUnit;
    uint32_t altitude;
    uint32_t hundredths;
    std::string alt, dist;
  };
  // FL350 is 35000 ft, which is 10668 m, and 1000 ft is 304.8 m, shown as 305. 10.00 nautical
  // miles are 11.5 statute miles or 18.5 km. Whether a decimal is shown is settled before
  // rounding: 99.99 is below 100 and keeps it, giving 100.0, while 1234.56 gives 1235.
  const Case cases[] = {
      {0, 0, (1u << 29) | 350, 1234, "FL350", "ZUR12.3"},
      {0, 1, (1u << 29) | 350, 123456, "10668m", "ZUR1235"},
      {0, 1, 1000, 9994, "305m", "ZUR99.9"},
      {0, 1, 1000, 9999, "305m", "ZUR100.0"},
      {1, 0, 4000, 1000, "4000" + kFt, "ZUR11.5"},   // statute miles
      {2, 0, 0, 1000, "0" + kFt, "ZUR18.5"},         // kilometres
      {2, 0, 12, 600000, "12" + kFt, "ZUR11112"},
      {0, 0, 0, 0xFFFFFFFFu, "0" + kFt, "ZUR42949673"},  // cut to the field's 11 characters
  };
  for (const Case& c : cases) {
    units(c.distUnit, c.altUnit);
    leg(0, fp::NL_TF, "BRN");
    // One plan serves both checks: leg 1 shows the altitude when it is active, leg 2 the distance.
    NavLeg& a = leg(1, fp::NL_FA, "KLO");
    altitudeOf(a, c.altitude);
    NavLeg& n = leg(2, fp::NL_CD, "ZUE");
    navaidOf(n, "ZUR");
    n.setLegValue(c.hundredths);
    // Gives the distance leg a neighbour, so it is not built as the end of the list.
    leg(3, fp::NL_TF, "END");
    EXPECT_EQ(build(1).to, c.alt);
    EXPECT_EQ(build(2).to, c.dist);
  }
}

TEST_F(FrmToNxt, EndsOfTheListAndInitialFixesAfterTheActiveLeg) {
  leg(0, fp::NL_IF, "BRN");
  leg(1, fp::NL_TF, "KLO");
  leg(2, fp::NL_IF, "ZUE");
  leg(3, fp::NL_TF, "WIL");
  EXPECT_EQ(build(0), (Line{"", "", "BRN", kArrow, "KLO"})) << "first leg: no From, no mark";
  EXPECT_EQ(build(1), (Line{"BRN", kArrow, "KLO", kArrow, "WIL"})) << "an IF next: the leg after it";
  EXPECT_EQ(build(3), (Line{"ZUE", kArrow, "WIL", "", ""})) << "last leg: no mark, no Next";

  // The same IF follows as before, but a discontinuity does not look past it to WIL: the second
  // mark and Next stay empty.
  leg(1, fp::NL_DSC);
  EXPECT_EQ(build(1), (Line{"BRN", kArrow, ";6DISCO;0", "", ""})) << "a discontinuity before an IF";
  // Needed because leg() never shortens the plan. The TF leg again looks past the IF, but now
  // finds no leg there.
  plan->setLength(3);  // the IF is the last leg
  leg(1, fp::NL_TF, "KLO");
  EXPECT_EQ(build(1), (Line{"BRN", kArrow, "KLO", "", ""}));
  sent();
}

TEST_F(FrmToNxt, NoActiveLegIsDrawnAndSent) {
  leg(0, fp::NL_TF, "KLO");
  // The plan has one leg, so index 1 is the first beyond its length, and 160 the first beyond the
  // list.
  for (int active : {-1, 1, 160, -7}) {  // none, beyond Length, beyond the list
    build(active);
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u) << active;
    EXPECT_STREQ(s[0].from, "");
    EXPECT_STREQ(s[0].middle, ";6No Active Leg");
    EXPECT_STREQ(s[0].to, "");
    // The message is looked for over the whole width, so a leftover of an earlier line in another
    // colour would show up as well.
    EXPECT_TRUE(onlyShadesOf(0, 220, 31)) << active;
  }
  // A corrupt Length is read as the 160 legs the list has.
  plan->setLength(255);
  // Index 200 is below the length of 255 but beyond the 160 legs, so checking it against the
  // stored length alone would let it through.
  plan->setActiveLeg(200);
  // Without an active leg, neither the state nor the guidance is needed.
  fp::FrmToNxtBuild(plan.get(), nullptr, nullptr);
  EXPECT_STREQ(fp::FrmToNxtLastText().middle, ";6No Active Leg");
  // A missing plan is treated like one with no active leg, and the page is still told: two signals
  // are waiting after these two builds.
  fp::FrmToNxtBuild(nullptr, nullptr, nullptr);
  EXPECT_STREQ(fp::FrmToNxtLastText().middle, ";6No Active Leg");
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(FrmToNxt, HoldLine) {
  leg(0, fp::NL_TF, "BRN");
  // The reference stays good while further legs are added, since they are written in place in the
  // plan; the steps below change this same leg.
  NavLeg& h = leg(1, fp::NL_HF, "KLO", 2 | fp::NLF_HOLD_FIX);
  courseOf(h, 1800);
  leg(2, fp::NL_TF, "ZUE");
  // Entering the hold: the entry, nothing sent.
  const char* entries[] = {"No Entry", "Parallel", "Teardrop", "Direct", "Direct", "No Entry"};
  // Entries 3 and 4 are both direct; 0 and the value 5 beyond the last one give "No Entry". In
  // phase 0 the hold fix stands in Next, and nothing goes to the page.
  for (uint32_t e = 0; e < 6; ++e) {
    EXPECT_EQ(build(1, ns(0, 0, e)), (Line{"", "\x93", entries[e], "", "KLOh"})) << e;
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(inkIn(30, 90)) << e;
  }
  // On the racetrack: outbound first, then inbound, both true courses.
  h.setU32(NavLeg::kPathTypeWord, fp::kPathTypeRacetrack);
  // Both courses are true, and with the variation of 20 set below they show as magnetic: 180
  // becomes 182, and 0 becomes 002.
  db::putU16(h.b + fp::kNlHoldOutboundCourseAt, 0x8000 | 1800);
  db::putU16(h.b + fp::kNlHoldInboundCourseAt, 0x8000 | 0);
  h.setMagVar(20);
  // Segment 1 is the outbound side; segments 2 and 5 show as inbound. Next tells how the hold
  // ends: ONCE for HF, the altitude for HA, MANUAL for HM.
  EXPECT_EQ(build(1, ns(1, 1, 0)), (Line{"C182" + kDeg, "\x94", "KLOh", "", "ONCE"}));
  EXPECT_EQ(build(1, ns(1, 2, 0)), (Line{"C002" + kDeg, "\x93", "KLOh", "", "ONCE"}));
  h.setType(fp::NL_HA);
  altitudeOf(h, (1u << 29) | 120);
  EXPECT_EQ(build(1, ns(1, 5, 0)).next, "FL120");
  h.setType(fp::NL_HM);
  EXPECT_EQ(build(1, ns(1, 5, 0)).next, "MANUAL");
  const auto s = sent();
  // One signal for each of the four builds on the racetrack. The entry builds before them sent
  // nothing, and their loop checked that.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_STREQ(s[0].from, ("C182" + kDeg).c_str());
  EXPECT_STREQ(s[0].middle, "\x94");
  EXPECT_STREQ(s[0].to, "KLOh");
  // Not on the racetrack yet: the leg's course and the leg after it.
  h.setU32(NavLeg::kPathTypeWord, 0);
  // Here the leg's own course word counts. It is magnetic and shown magnetic, so the variation of
  // 20 leaves it at 180.
  EXPECT_EQ(build(1, ns(1, 0, 0)), (Line{"C180" + kDeg, kArrow, "KLOh", kArrow, "ZUE"}));
  plan->setLength(2);
  EXPECT_EQ(build(1, ns(1, 0, 0)), (Line{"C180" + kDeg, kArrow, "KLOh", "", ""}));
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(FrmToNxt, ProcedureTurnLine) {
  leg(0, fp::NL_TF, "BRN");
  // Flag 1 makes it a turn to the left, which gives the marks 9B, 9A and 99 below; the next test
  // uses flag 2 and gets others.
  NavLeg& pt = leg(1, fp::NL_PI, "KLO", 1);
  courseOf(pt, 900);
  NavLeg& in = leg(2, fp::NL_CF, "ZUE", fp::NLF_FAF);
  courseOf(in, 2700);
  struct Case {
    uint32_t stage;
    uint8_t step;
    std::string from, mark;
  };
  // In stage 2 the step decides: 0 is still outbound, 1 and 2 are the turn, and from 3 on it is
  // inbound. To shows the leg after the turn throughout, and nothing follows it.
  const Case cases[] = {
      {0, 0, "C090" + kDeg, "\x9B"},  // outbound: the inbound course turned round
      {1, 3, "C090" + kDeg, "\x9B"}, {2, 0, "C090" + kDeg, "\x9B"},
      {2, 1, "C090" + kDeg, "\x9A"},  // turning: the leg's course
      {2, 2, "C090" + kDeg, "\x9A"},
      {2, 3, "C270" + kDeg, "\x99"},  // inbound: the leg's course turned round
      {2, 9, "C270" + kDeg, "\x99"},
  };
  courseOf(in, 2700);
  for (const Case& c : cases) {
    EXPECT_EQ(build(1, ns(c.stage, c.step, 0)), (Line{c.from, c.mark, "ZUEf", "", ""})) << c.stage << c.step;
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_STREQ(s[0].to, "ZUEf");
  }
  // With 270 inbound, turning it round gives the same 090 as the turn's own course. 300 tells them
  // apart: turned round it is 120, which can only come from the leg after the turn.
  courseOf(in, 3000);
  EXPECT_EQ(build(1, ns(0, 0, 0)).from, "C120" + kDeg);
  sent();
}

TEST_F(FrmToNxt, ProcedureTurnAsTheLastLegReadsNothingBeyondTheList) {
  leg(0, fp::NL_TF, "BRN");
  NavLeg& pt = leg(1, fp::NL_PI, "KLO", 2);
  courseOf(pt, 900);
  // What lies in the leg after the last one is not part of the plan.
  NavLeg& ghost = leg(2, fp::NL_CF, "GHOST", fp::NLF_FAF);
  // If this leg were read, To would show its name, and the outbound From 303, its course of 123.4
  // turned round.
  courseOf(ghost, 1234);
  // Set after the ghost leg is filled, because leg() has just raised the length to 3.
  plan->setLength(2);
  // The outbound From is taken from the leg after the turn, so without one it stays empty. The
  // inbound From comes from the turn's own course, 90 turned round to 270, and needs no other leg.
  EXPECT_EQ(build(1, ns(0, 0, 0)), (Line{"", "\x9E", "", "", ""}));
  EXPECT_EQ(build(1, ns(2, 4, 0)), (Line{"C270" + kDeg, "\x9C", "", "", ""}));
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_STREQ(s[0].to, "");
  EXPECT_STREQ(s[1].from, ("C270" + kDeg).c_str());
}

TEST_F(FrmToNxt, ObsLineByToFrom) {
  NavLeg& obs = leg(0, fp::NL_OB, "KLO");
  courseOf(obs, 0x8000 | 450);
  uint8_t guidance[fp::kGuidanceBytes] = {};
  // A 1 here means flying to the waypoint: the waypoint comes first and the course after it. A 0
  // means flying from it, and the two change places.
  db::putU32(guidance + fp::kGuidanceToAt, 1);
  EXPECT_EQ(build(0, {}, guidance), (Line{"OBS", "", "KLO", kArrow, "C045" + kDeg}));
  db::putU32(guidance + fp::kGuidanceToAt, 0);
  EXPECT_EQ(build(0, {}, guidance), (Line{"OBS", "", "C045" + kDeg, kArrow, "KLO"}));
  const auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  // The page does not get the OBS label: its three parts are what the line shows as To, second
  // mark and Next.
  EXPECT_STREQ(s[0].from, "KLO");
  EXPECT_STREQ(s[0].middle, kArrow.c_str());
  EXPECT_STREQ(s[0].to, ("C045" + kDeg).c_str());
  EXPECT_STREQ(s[1].from, ("C045" + kDeg).c_str());
  EXPECT_TRUE(onlyShadesOf(0, 20, 7)) << "OBS in grey at the left";
}

TEST_F(FrmToNxt, StageTwoDrawsToAndNextOnlyAndSendsNothing) {
  leg(0, fp::NL_TF, "BRN");
  leg(1, fp::NL_TF, "KLO");
  leg(2, fp::NL_TF, "ZUE");
  // Phase 2 with an ordinary TF leg. The column ranges below take in the left edge, the To text,
  // the Next text and the right edge.
  build(1, ns(2, 0, 0));
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(inkIn(0, 30)) << "no From";
  EXPECT_TRUE(inkIn(45, 75));
  EXPECT_TRUE(inkIn(145, 175));
  EXPECT_FALSE(inkIn(190, 220));
}

TEST_F(FrmToNxt, MarkSitsBetweenTheTextsAndTheLineIsDrawnInItsColours) {
  const gfx::TextStyle style{5, 15, gfx::TS_NARROW | gfx::TS_CENTRE_X};
  // With both texts empty the mark has a fixed place; the formula checked below would give 56.
  EXPECT_EQ(fp::FrmToNxtTextX("", "", &style), 70);
  const int wl = gfx::StringWidth("BRN", &style), wc = gfx::StringWidth("KLO", &style);
  // The mark goes midway between the end of From, which starts at column 2, and the start of To,
  // which is centred on column 110. With widths 20 and 21 that is (22 + 99) / 2 = 60.
  EXPECT_EQ(fp::FrmToNxtTextX("BRN", "KLO", &style), (wl + 2 + (110 - (wc + 1) / 2)) / 2);
  EXPECT_EQ(fp::FrmToNxtTextX("", "KLO", &style), (2 + (110 - (wc + 1) / 2)) / 2);

  units(0, 0);
  leg(0, fp::NL_TF, "BRN");
  NavLeg& a = leg(1, fp::NL_CF, "KLO", fp::NLF_FAF);
  courseOf(a, 2340);
  NavLeg& n = leg(2, fp::NL_TF, "ZUE");
  // Gives the leg after the active one a turn, so that the second mark is a turn mark and not the
  // arrow.
  firstTurn(n, 2);
  build(1);
  sent();
  // From and the mark in white at the left, To in the middle, the turn mark and Next in grey
  // at the right.
  EXPECT_TRUE(onlyShadesOf(0, 95, 15));
  EXPECT_TRUE(onlyShadesOf(150, 220, 7));

  // The drawing, to look at.
  const std::filesystem::path dir = testsupport::TestOutputDir("navsim-fp");
  std::ofstream raw(dir / "frm_to_nxt.raw", std::ios::binary);
  // One palette index per pixel, row by row and with no header, so a viewer has to be told the
  // width and height.
  raw.write(reinterpret_cast<const char*>(ctx->shown), ctx->width * ctx->height);
  std::ofstream pal(dir / "palette.raw", std::ios::binary);
  // Three bytes per colour; the palette is skipped when writing the picture has failed.
  for (const auto& c : gfx::Palette()) raw.good() && pal.write(reinterpret_cast<const char*>(&c), 3);
}

// The line of a plan the manager built over the sample database, from the copy the navigation
// executive gets.
class FrmToNxtSample : public fptest::SamplePlanTest {};

TEST_F(FrmToNxtSample, LineOfAPlanBuiltByTheManager) {
  openQueue(rt::kPlanProcess, kPageQueueWords);
  fp::FrmToNxtReset();
  fp::FrmToNxtInit();  // no video memory here: the line is built and sent, not drawn
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), klo = wpt("KLO", db::WPT_VOR),
                   lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  // The active leg is changed in this copy below, for case after case.
  auto copy = std::make_unique<NavPlan>();
  fp::FpGetActNav(copy.get());
  // The origin, KLO and the destination; the indexes in the cases rely on these three legs.
  ASSERT_EQ(copy->length(), 3);
  struct Case {
    int active;
    Line want;
  };
  // With no active leg the five fields stay empty, though the page still gets its message in the
  // middle part.
  const Case cases[] = {{-1, {"", "", "", "", ""}},
                        {0, {"", "", "LSZH", kArrow, "KLO"}},
                        {1, {"LSZH", kArrow, "KLO", kArrow, "LSGG"}},
                        {2, {"KLO", kArrow, "LSGG", "", ""}}};
  for (const Case& c : cases) {
    copy->setActiveLeg(static_cast<int16_t>(c.active));
    const fp::NavexeState st{};
    fp::FrmToNxtBuild(copy.get(), &st, nullptr);
    EXPECT_EQ(lastLine(), c.want) << c.active;
    rt::QWord word = 0;
    // Taken off by hand, so the signal can be looked at in place; it must then be freed here.
    ASSERT_EQ(rt::osQueueReceive(rt::processQueue(rt::kPlanProcess), 1, &word, rt::OS_NO_SUSPEND),
              rt::OS_SUCCESS);
    auto* s = reinterpret_cast<uint8_t*>(word);
    // Reads the raw bytes on purpose: the parts lie 17 bytes apart, From at 0, the middle at 17,
    // To at 34. This pins the layout, which reading through the struct would not.
    EXPECT_STREQ(reinterpret_cast<const char*>(s + rt::kSignalHeader + 17),
                 c.active < 0 ? ";6No Active Leg" : c.want.mark1.c_str());
    EXPECT_STREQ(reinterpret_cast<const char*>(s + rt::kSignalHeader + 34), c.want.to.c_str());
    rt::g2s_free(s);
  }
  fp::FrmToNxtReset();
}

}  // namespace
