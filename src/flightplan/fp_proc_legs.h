// Procedure legs: reads a procedure part (a chain of packed legs in the database) into the
// navigation legs of a NavPlan, with fixes, altitudes, courses, hold lengths and flags.
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "flightplan/fp.h"

namespace fp {

// NavLegType of a packed leg code; *cls (when given) the leg class (1 course/heading to
// altitude/distance/intercept/radial, 2 from-fix legs, 3 CF RF, 4 AF, 5 holds, 0 other) and
// *fromFix (when given) whether the leg's fix is its from fix.
uint32_t ProcLegTypeOf(uint8_t code, uint8_t* cls = nullptr, bool* fromFix = nullptr);

// Source flag bits written from the packed flag bytes.
constexpr uint32_t PLF_TURN_LEFT = 1, PLF_TURN_RIGHT = 2;
constexpr uint32_t PLF_RECNAV = 1u << 2, PLF_HOLD_FIX = 1u << 3, PLF_MAP = 1u << 4, PLF_IAF = 1u << 5,
                   PLF_FAF = 1u << 6, PLF_FIX2 = 1u << 7, PLF_VALUE14 = 1u << 8, PLF_LAST = 1u << 9,
                   PLF_B3_3 = 1u << 10, PLF_VALUE15 = 1u << 11, PLF_ALTITUDE = 1u << 12,
                   PLF_ALTITUDE2 = 1u << 13, PLF_VALUE16 = 1u << 14, PLF_VALUE20 = 1u << 15,
                   PLF_TRUE_COURSE = 1u << 16, PLF_B2_2 = 1u << 17;
// Procedure data inside a NavLeg's kProcData block.
constexpr uint32_t kPdRho = 0, kPdTheta = 2, kPdNavaid = 4, kPdFix2 = 25, kPdValue14 = 46, kPdValue15 = 48,
                   kPdValue16 = 50, kPdValue20 = 51;
// A procedure leg's recommended navaid, its distance from it (rho, tenths of a nautical mile) and
// its bearing from it (theta, tenths of a degree).
inline WptRec ProcLegNavaid(const NavLeg& l) { return db::WptRecUnpack(l.b + NavLeg::kProcData + kPdNavaid); }
inline uint16_t ProcLegRho(const NavLeg& l) { return db::getU16(l.b + NavLeg::kProcData + kPdRho); }
inline uint16_t ProcLegTheta(const NavLeg& l) { return db::getU16(l.b + NavLeg::kProcData + kPdTheta); }
// Hold length word: bit 15 time; course word: bit 15 true course.
constexpr uint16_t kHoldIsTime = 0x8000;
constexpr uint16_t kCourseTrue = 0x8000;

// Result of GetProcLegs.
enum ProcLegsResult : int {
  PLR_OK = 0,          // the whole part was read to its last leg
  PLR_NO_KEY = 1,      // part key 0: nothing written
  PLR_DAMAGED = 2,     // the chain left the database image before its last leg
  PLR_FULL = 3,        // the list's 160 legs were filled before the part's last leg
};
// Appends the part's legs at list->length() (append set) or writes them from leg 0; the length
// becomes the index after the last leg written. Legs read before a failure stay written.
ProcLegsResult GetProcLegs(DbKey airportKey, DbKey partKey, uint8_t append, NavPlan* list);

}  // namespace fp
