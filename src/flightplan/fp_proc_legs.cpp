// Procedure legs read into navigation legs.
#include "flightplan/fp_proc_legs.h"

#include <cstring>

#include "database/proc_legs.h"
#include "database/records.h"
#include "runtime/port/hw.h"

namespace fp {

namespace {

// Walks a chain of packed database legs of varying size and fills one NavLeg from each, up to the
// leg that carries the end bit. The leg code table gives the leg type and tells whether the fix is
// stored as the from or the to fix; presence bits decide which of the optional fields are copied.
// Source flags are gathered on the way and stored once per leg. The magnetic variation is chosen
// last, because the navaid lookups can supply it.
constexpr const char* kSource = "ui\\proc";

struct LegCode {
  uint32_t type;
  uint8_t cls;
  bool from;
};

// Indexed by the packed leg code (W bits 0-4); codes 0 and 24-31 are AF.
constexpr LegCode kLegCodes[32] = {
    {NL_AF, 4, false}, {NL_AF, 4, false}, {NL_CA, 1, false}, {NL_CD, 1, false}, {NL_CF, 3, false},
    {NL_CI, 1, false}, {NL_CR, 1, false}, {NL_DF, 0, false}, {NL_FA, 2, true},  {NL_FC, 2, true},
    {NL_FD, 2, true},  {NL_FM, 2, true},  {NL_HF, 5, false}, {NL_HA, 5, false}, {NL_HM, 5, false},
    {NL_IF, 0, false}, {NL_PI, 2, true},  {NL_RF, 3, false}, {NL_TF, 0, false}, {NL_VA, 1, false},
    {NL_VD, 1, false}, {NL_VI, 1, false}, {NL_VM, 1, false}, {NL_VR, 1, false}, {NL_AF, 4, false},
    {NL_AF, 4, false}, {NL_AF, 4, false}, {NL_AF, 4, false}, {NL_AF, 4, false}, {NL_AF, 4, false},
    {NL_AF, 4, false}, {NL_AF, 4, false},
};

}  // namespace

uint32_t ProcLegTypeOf(uint8_t code, uint8_t* cls, bool* fromFix) {
  // The mask keeps any byte value inside the 32 entries.
  const LegCode& c = kLegCodes[code & 0x1F];
  if (cls) *cls = c.cls;
  if (fromFix) *fromFix = c.from;
  return c.type;
}

ProcLegsResult GetProcLegs(DbKey airportKey, DbKey partKey, uint8_t append, NavPlan* list) {
  if (!list) return PLR_NO_KEY;
  if (partKey == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetProcLegs key is zero.");
    return PLR_NO_KEY;
  }
  const int16_t airportVar = db::GetLfacMagVar(airportKey);
  uint32_t index = append ? list->length() : 0;
  bool afterFaf = false;
  // Held in 64 bits so that adding leg sizes cannot wrap round to a low key and pass the range
  // test below.
  uint64_t key = partKey;
  ProcLegsResult result = PLR_DAMAGED;
  for (;;) {
    // Tested before the read, so a part whose last leg takes the final slot still ends with
    // PLR_OK.
    if (index >= static_cast<uint32_t>(kNavLegs)) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "GetProcLegs list full at %u", index);
      result = PLR_FULL;
      break;
    }
    db::ProcLeg p;
    const uint32_t size = key < db::kUserKeyBase ? db::ProcLegRead(static_cast<DbKey>(key), &p) : 0;
    if (size == 0) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "GetProcLegs chain leaves the database at %llu",
                   static_cast<unsigned long long>(key));
      break;
    }
    key += size;

    NavLeg& leg = list->leg[index];
    // Fields are written only when their presence bit is set, so data left from an earlier plan
    // would otherwise show through.
    std::memset(leg.b, 0, sizeof leg.b);
    bool fromFix = false;
    leg.setType(ProcLegTypeOf(static_cast<uint8_t>(p.w & 0x1F), nullptr, &fromFix));
    auto setFix = [&](const WptRec& w) {
      if (fromFix) leg.setFrom(w);
      else leg.setTo(w);
    };
    uint32_t flags = 0;

    if (p.w & 0x0100) {
      WptRec w;
      db::GetWaypoint(&w, p.fix);
      setFix(w);
    }
    if (p.w & 0x0200) {
      flags |= PLF_ALTITUDE;
      leg.setU32(NavLeg::kAltitude, db::ProcAltitudeWord(p.altitude));
    }
    if (p.w & 0x0800) {
      const uint32_t value = p.hold >> 1;
      if (p.hold & 1) {
        leg.setHoldLength(static_cast<uint16_t>(kHoldIsTime | value));
      } else {
        // A hold word of 80 has bit 0 clear, so it is a distance: 40 tenths become 400 hundredths.
        // The cap keeps bit 15 clear, which would mark the length as a time.
        const uint32_t hundredths = value * 10;  // tenths of a nautical mile to hundredths
        leg.setHoldLength(static_cast<uint16_t>(hundredths > 0x7FFF ? 0x7FFF : hundredths));
        leg.setLegValue(hundredths);
      }
    }
    const bool trueCourse = (p.w & 0x1000) && (p.course & 1);
    if (p.w & 0x1000) {
      // Bit 0 selects the unit: 181 is a true course of 90 degrees, stored as 900 tenths with bit
      // 15 set, while 1810 is stored as 905 tenths without it.
      const uint32_t value = p.course >> 1;
      const uint32_t tenths = trueCourse ? value * 10 : value;
      leg.setCourse(static_cast<uint16_t>((trueCourse ? kCourseTrue : 0) | (tenths & 0x7FFF)));
      if (trueCourse) flags |= PLF_TRUE_COURSE;
    }
    uint8_t* pd = leg.b + NavLeg::kProcData;
    db::putU16(pd + kPdRho, p.rho);
    db::putU16(pd + kPdTheta, p.theta);

    bool varGiven = false;
    int16_t var = 0;
    auto lookup = [&](DbKey navaid, uint8_t kind) -> uint8_t {
      // INT16_MIN marks "no variation returned", since 0 is a valid variation. A later lookup that
      // returns one replaces the earlier value.
      int16_t v = INT16_MIN;
      const uint8_t byte = db::GetApprFreq(navaid, kind, &v);
      if (v != INT16_MIN) {
        var = v;
        varGiven = true;
      }
      return byte;
    };
    if (p.b2 & 0x08) {
      WptRec w;
      db::GetWaypoint(&w, p.navaid);
      db::WptRecPack(w, pd + kPdNavaid);
      leg.b[NavLeg::kNavaid1] = lookup(p.navaid, 0);
    }
    if (p.b3 & 0x01) {
      WptRec w;
      db::GetWaypoint(&w, p.fix2);
      db::WptRecPack(w, pd + kPdFix2);
    }
    db::putU16(pd + kPdValue14, p.value14);
    db::putU16(pd + kPdValue15, p.value15);
    pd[kPdValue16] = p.value16;
    if (p.b3 & 0x40) {
      WptRec w;
      // A runway point that is found replaces the fix set above; otherwise that fix stays.
      if (db::GetRunwayPoint(airportKey, p.runway, &w)) setFix(w);
    }
    if (p.b3 & 0x80) leg.b[NavLeg::kNavaid2] = lookup(p.varNavaid, 1);
    pd[kPdValue20] = p.value20;
    if (p.b4 & 0x04) leg.setU32(NavLeg::kAltitude2, db::ProcAltitudeWord(p.altitude2));

    // Flags from B2. A hold fix counts only after the final approach fix.
    if (p.b2 & 0x01) flags |= PLF_TURN_LEFT;
    else if (p.b2 & 0x02) flags |= PLF_TURN_RIGHT;
    if (p.b2 & 0x08) flags |= PLF_RECNAV;
    if (p.b2 & 0x20) flags |= PLF_MAP;
    if (p.b2 & 0x40) flags |= PLF_IAF;
    if (p.b2 & 0x80) flags |= PLF_FAF;
    if (p.b2 & 0x04) flags |= PLF_B2_2;
    if ((p.b2 & 0x10) && afterFaf) flags |= PLF_HOLD_FIX;
    // Set after the test above, so a hold fix bit on the final approach fix leg itself is ignored.
    if (p.b2 & 0x80) afterFaf = true;
    // From B3 and B4.
    if (p.b3 & 0x01) flags |= PLF_FIX2;
    if (p.b3 & 0x02) flags |= PLF_VALUE14;
    if (p.b3 & 0x04) flags |= PLF_LAST;
    if (p.b3 & 0x08) flags |= PLF_B3_3;
    if (p.b3 & 0x10) flags |= PLF_VALUE15;
    if (p.b3 & 0x20) flags |= PLF_VALUE16;
    if (p.b4 & 0x02) flags |= PLF_VALUE20;
    if (p.b4 & 0x04) flags |= PLF_ALTITUDE2;
    leg.setSrcFlags(flags);

    // A true course needs no variation; otherwise a navaid's value wins over the airport's.
    leg.setMagVar(trueCourse ? 0 : varGiven ? var : airportVar);
    ++index;
    if (p.b3 & db::kLegEndBit) {
      result = PLR_OK;
      break;
    }
  }
  // Also reached after a failure, so the length covers just the legs written.
  list->setLength(static_cast<uint8_t>(index));
  return result;
}

}  // namespace fp
