// Procedure names and the approach service level.
#include "database/proc_names.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "database/db.h"
#include "database/proc_legs.h"
#include "runtime/port/hw.h"

namespace db {

namespace {

// Turns packed approach bytes and stored procedure references into display text, and rates an
// entry of the loaded approach list. The name functions end in BuildApprName, which decodes the
// bits: ApprNameOf rebuilds a record from a 4-byte identifier for it, and GetProcName joins the
// result with a transition. Those work on their arguments alone. ApprServiceLevel instead reads
// the shared procedure lists, so ProcGetApprs must have filled them first.
constexpr const char* kSource = "ui\\proc";

void append(char* out, std::size_t cap, const char* text) {
  const std::size_t len = std::strlen(out);
  std::snprintf(out + len, cap - len, "%s", text);
}

// The runway text of a procedure reference without its "RW".
const char* withoutRw(const char* runway) { return std::strncmp(runway, "RW", 2) == 0 ? runway + 2 : runway; }

}  // namespace

// Text is gathered in a local buffer and copied out at the end. Nothing is written to out or
// runwayOut until the last return of false is passed, so a refused approach leaves both as they
// were.
bool BuildApprName(const uint8_t* rec, uint8_t filter, char* out, char* runwayOut, uint8_t split) {
  if (!rec || !out) return false;
  const uint8_t type = rec[0] & 0x0F;
  const bool dme = rec[0] & 0x10, tSuffix = rec[0] & 0x20;
  const uint8_t designator = rec[0] >> 6;
  const uint8_t number = rec[1] & 0x3F;
  const uint8_t suffix = rec[2];
  const bool gps = rec[7] & 0x20, fms = rec[7] & 0x40, rnav = rec[7] & 0x80;
  const bool dataBlock = rec[8] & 0x04;

  char name[30] = {};
  switch (type) {
    case 0:
      if (filter != APPR_ALL || !(gps || dataBlock)) return false;
      append(name, sizeof name, "RNAV(GPS)");
      break;
    case 1: {
      if (filter != APPR_ALL) return false;
      const char* t = "";
      // Later flags override earlier ones, so an approach with both gps and rnav set reads
      // "RNAV(GPS)".
      if (gps) t = "GPS";
      if (fms) t = "FMS(GPS)";
      if (rnav) t = "RNAV(GPS)";
      append(name, sizeof name, t);
      break;
    }
    case 2:
      if (filter != APPR_ALL || !fms) return false;
      append(name, sizeof name, "FMS(GPS)");
      break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: {
      static const char* const kBase[10] = {"", "", "", "NDB", "VOR", "SDF", "LDA", "LOC", "LOC BC", "ILS"};
      static const uint8_t kOwnFilter[10] = {0, 0, 0, APPR_NDB, APPR_VOR, APPR_LOC, APPR_LOC, APPR_LOC, APPR_LOC, APPR_ILS};
      // A type is listed under its own filter, or under APPR_ALL when it has the gps flag. A type
      // 4 record with gps set gives "VOR(GPS)" under both filters; without gps it appears under
      // APPR_VOR alone.
      if (!(filter == kOwnFilter[type] || (filter == APPR_ALL && gps))) return false;
      append(name, sizeof name, kBase[type]);
      if (dme && type != 9) append(name, sizeof name, " DME");
      if (gps) append(name, sizeof name, "(GPS)");
      break;
    }
    default:
      return false;
  }

  char runway[8] = {};
  if (number != 0) {
    // The designator is two bits, so it cannot index past the table. Number 9 with designator 1
    // gives " 09L": the letter lands at index 3, after the blank and two digits.
    static const char kLetters[4] = {0, 'L', 'R', 'C'};
    std::snprintf(runway, sizeof runway, " %02u", static_cast<unsigned>(number));
    if (kLetters[designator]) runway[3] = kLetters[designator];
    if (split) {
      if (runwayOut) {
        std::memcpy(runwayOut, runway + 1, 3);
        runwayOut[3] = 0;
      }
    } else {
      append(name, sizeof name, runway);
    }
  }
  // With a runway number the suffix follows directly; without one it gets a dash, as in "VOR-A".
  if (suffix != 0) {
    const char s[3] = {number != 0 ? static_cast<char>(suffix) : '-', number != 0 ? '\0' : static_cast<char>(suffix), 0};
    append(name, sizeof name, s);
  }
  if (tSuffix) append(name, sizeof name, " T");
  std::memcpy(out, name, sizeof name);
  return true;
}

bool ApprNameOf(uint8_t filter, const uint8_t ident[4], char* out, char* runwayOut, uint8_t split) {
  if (!out) return false;
  char work[30] = {};
  bool built = false;
  if (ident && (ident[0] | ident[1] | ident[2] | ident[3]) != 0) {
    // The identifier carries record bytes 0, 1, 2 and 7. Byte 8 is filled with the data block
    // flag, so a type 0 approach gets its name here even when its gps flag is clear.
    const uint8_t rec[9] = {ident[0], ident[1], ident[2], 0, 0, 0, 0, ident[3], 0x04};
    built = BuildApprName(rec, filter, work, runwayOut, split);
  }
  std::memcpy(out, work, kApprNameMax);
  out[kApprNameMax] = 0;
  return built;
}

bool GetApprName(uint8_t filter, const uint8_t ident[4], char* out) { return ApprNameOf(filter, ident, out, nullptr, 0); }

bool GetApprNameAlt(uint8_t filter, const uint8_t ident[4], char* out, char* runwayOut) {
  // BuildApprName leaves runwayOut alone when the runway number is 0, so it is emptied beforehand.
  if (runwayOut) runwayOut[0] = 0;
  return ApprNameOf(filter, ident, out, runwayOut, 1);
}

void ApprIdOf(const uint8_t* rec, char* out) {
  if (!out) return;
  out[0] = static_cast<char>(rec[0]);
  out[1] = static_cast<char>(rec[1]);
  out[2] = static_cast<char>(rec[2]);
  out[3] = static_cast<char>(rec[7]);
  out[4] = 0;
}

bool GetProcName(ProcRef ref, char* out) {
  if (!out) return false;
  // ref is a private copy, so forcing the terminators does not alter the caller's reference.
  ref.procName[sizeof ref.procName - 1] = 0;
  ref.runway[sizeof ref.runway - 1] = 0;
  ref.transName[sizeof ref.transName - 1] = 0;
  constexpr std::size_t kOut = 40;
  if (ref.kind == PROC_APPROACH) {
    char name[kApprNameMax + 1];
    if (!GetApprName(ref.navaidFilter, reinterpret_cast<const uint8_t*>(ref.procName), name)) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "GetProcName can not get appr name \r\n");
      return false;
    }
    std::snprintf(out, kOut, "%s%s%s", name, "|", ref.transName);
  } else if (ref.kind == PROC_DEPARTURE) {
    std::snprintf(out, kOut, "%.5s%s%.6s.%.5s", withoutRw(ref.runway), "|", ref.procName, ref.transName);
  } else {
    const char* rwy = ref.runway[0] == 0 || std::strcmp(ref.runway, "ALL") == 0 ? "ALL" : withoutRw(ref.runway);
    std::snprintf(out, kOut, "%.5s.%.6s%s%.5s", ref.transName, ref.procName, "|", rwy);
  }
  return true;
}

bool ApprProviderOk(uint8_t code) { return code == 0 || code == 15; }

uint8_t ApprServiceLevel(uint8_t idx) {
  const ApprRecCopy* rec = ProcApprRec(idx);
  // An index past the list yields a null record here, and an approach without a final part has
  // partKey1 0; both rate 0.
  const ProcListEntry& e = ProcEntry(PL_APPR, idx);
  if (!rec || e.partKey1 == 0) return 0;
  if (rec->hasDataBlock()) {
    uint8_t block[kApprBlockBytes] = {};
    if (!GetApprDataBlock(rec->dataBlock, block) || (block[0] & 0x0F) || (block[6] & 0x07)) return 0;
    return 3;
  }
  if (rec->head[8] & 0x01) return 0;
  // ProcGetApprs stores the airport key in fixKey; the current airport is the fallback when it is
  // 0.
  if (GetLfacGeoidDiff(e.fixKey ? e.fixKey : ProcCurrentAirport()) == kGeoidNone) return 0;
  auto legs = std::make_unique<ProcLegList>();
  ProcLegUnpk(e.partKey1, legs.get(), 1);
  for (uint32_t i = 0; i < legs->counts[0]; ++i) {
    const ProcLeg& l = legs->legs[i];
    // The first leg with this flag decides the level, and later legs are not looked at.
    if (l.b2 & 0x20) return (l.b3 & 0x02) && l.value14 != 0 ? 1 : 0;
  }
  return 0;
}

void PrintWptRecIdent(WptRec rec, char* out) {
  if (!out) return;
  rec.ident[sizeof rec.ident - 1] = 0;
  std::snprintf(out, sizeof rec.ident, "%s", rec.ident);
}

}  // namespace db
