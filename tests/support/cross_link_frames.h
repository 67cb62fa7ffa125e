// Cross-link frames as a second unit sees them, worked out apart from the unit's driver: framing
// with the 8-bit sum as two hex digits, cutting what the unit wrote into whole frames by the
// length of each id, and the user waypoints of the running unit by identifier.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "runtime/crc32.h"

namespace testsupport {

inline std::string xlinkFrame(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum += static_cast<uint8_t>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return body + hex + "\r";
}

inline std::string le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// The heartbeat of a unit with this serial number (10 characters) and status bytes 14..21.
inline std::string xlinkHeartbeat(const char* serial, uint8_t counter = 0, uint8_t status = 1, uint8_t page = 0) {
  std::string b = std::string("*HB ") + serial;
  const char s[8] = {static_cast<char>(counter), 0, 0, 0, 0, 0, static_cast<char>(status), static_cast<char>(page)};
  b.append(s, 8);
  return xlinkFrame(b);
}
inline std::string xlinkWaypoint(uint32_t stamp, uint8_t code, const db::UserWptRec& rec) {
  std::string b = "*WP" + le32(stamp);
  b += static_cast<char>(code);
  b.append(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes);
  return xlinkFrame(b);
}
inline std::string xlinkPlan(uint8_t kind, uint32_t stamp, uint8_t flight, uint8_t chunk, uint32_t crc,
                             const uint8_t* data = nullptr, size_t n = 400) {
  std::string b = "*FP";
  b += static_cast<char>(kind);
  b += le32(stamp);
  b += static_cast<char>(flight);
  b += static_cast<char>(chunk);
  b += le32(crc);
  std::string fields(400, '\0');
  if (data) std::memcpy(fields.data(), data, n);
  return xlinkFrame(b + fields);
}

// A plan record goes in 14 chunks of 400 bytes.
inline constexpr uint8_t kXlinkPlanChunks = 14;
// Chunk `chunk` of a plan `record` for `flight`, with the record's CRC-32 (start 0).
inline std::string xlinkPlanChunk(uint32_t stamp, uint8_t flight, uint8_t chunk, const std::vector<uint8_t>& record) {
  return xlinkPlan(0, stamp, flight, chunk, rt::crc32(0, record.data(), record.size()), record.data() + chunk * 400);
}

// Whole '*' frames of a byte stream (a frame cut short at the end is left out).
inline std::vector<std::string> xlinkFrames(const std::string& stream) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < stream.size()) {
    if (stream[i] != '*' || i + 3 > stream.size()) {
      ++i;
      continue;
    }
    const std::string id = stream.substr(i + 1, 2);
    size_t n = id == "AK" ? 2 : id == "AL" ? 18 : id == "BC" ? 10 : id == "FP" ? 413 : id == "HB" ? 21 : id == "WP" ? 34 : 0;
    if ((id == "GT" || id == "GR") && i + 3 < stream.size()) n = static_cast<uint8_t>(stream[i + 3]);
    if (n == 0 || i + n + 4 > stream.size()) {
      ++i;
      continue;
    }
    out.push_back(stream.substr(i, n + 4));
    i += n + 4;
  }
  return out;
}
inline std::vector<std::string> framesWithId(const std::vector<std::string>& frames, const char* id) {
  std::vector<std::string> out;
  for (const auto& f : frames)
    if (f.compare(1, 2, id) == 0) out.push_back(f);
  return out;
}

// A user waypoint's fields at a position in degrees.
inline db::UwptFields userWptFields(const char* ident, double latDeg, double lonDeg) {
  db::UwptFields f;
  std::snprintf(f.ident, sizeof f.ident, "%s", ident);
  const auto semis = [](double deg) { return static_cast<db::Semicircles>(deg / 180.0 * 2147483648.0); };
  db::UwptFormatLatLon(semis(latDeg), semis(lonDeg), f.lat, f.lon);
  std::snprintf(f.dist, sizeof f.dist, "____._");
  std::snprintf(f.radial, sizeof f.radial, "___");
  std::snprintf(f.comment, sizeof f.comment, "      ");
  std::snprintf(f.freq, sizeof f.freq, "118.000");
  std::snprintf(f.runway, sizeof f.runway, "_____");
  std::snprintf(f.elev, sizeof f.elev, "______");
  return f;
}

// The identifiers of the user waypoints, in identifier order (run under the unit's processor).
inline std::vector<std::string> userWptIdents() {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < db::UserDbCount(); ++i) {
    db::UserWptRec rec;
    if (!db::UserWptGetRec(db::UserDbIndexKey(i), &rec)) continue;
    std::string id(reinterpret_cast<const char*>(rec.bytes + db::kUwrIdentAt), db::kUwrIdentBytes);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    out.push_back(id);
  }
  return out;
}

// The user waypoints as "IDENT@LAT,LON" words (degrees, three decimals), sorted (run under the
// unit's processor).
inline std::string userWptPositions() {
  std::vector<std::string> words;
  for (uint32_t i = 0; i < db::UserDbCount(); ++i) {
    const db::DbKey key = db::UserDbIndexKey(i);
    db::UserWptRec rec;
    if (!db::UserWptGetRec(key, &rec)) continue;
    std::string id(reinterpret_cast<const char*>(rec.bytes + db::kUwrIdentAt), db::kUwrIdentBytes);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    db::WptRec w;
    db::GetWaypoint(&w, key);
    char pos[48];
    std::snprintf(pos, sizeof pos, "@%.3f,%.3f", w.lat / 2147483648.0 * 180.0, w.lon / 2147483648.0 * 180.0);
    words.push_back(id + pos);
  }
  std::sort(words.begin(), words.end());
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A library plan as the other unit sends it: its flight, its record and the record's CRC-32.
struct LibraryPlan {
  uint8_t flight;
  std::vector<uint8_t> record;
  uint32_t crc;
};

// The library plans in flight order, then taken out of the library with no word to the
// cross-link: the other unit's set of a test (run under the unit's processor).
inline std::vector<LibraryPlan> takeLibraryPlans() {
  std::vector<LibraryPlan> plans;
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  fp::FpListFlights(rows, &count, fp::FP_NONE);
  for (uint8_t i = 0; i < count; ++i) {
    if (!fp::FpIsLibId(rows[i].id)) continue;
    LibraryPlan p{rows[i].id, std::vector<uint8_t>(fp::kPlanRecordBytes), 0};
    fp::FpGetRecord(rows[i].id, p.record.data());
    p.crc = rt::crc32(0, p.record.data(), p.record.size());
    plans.push_back(std::move(p));
  }
  for (const LibraryPlan& p : plans) fp::FpLibDelete(p.flight);
  std::sort(plans.begin(), plans.end(), [](const LibraryPlan& a, const LibraryPlan& b) { return a.flight < b.flight; });
  return plans;
}

// The library flight holding the plan with this comment, FP_NONE when none (run under the
// unit's processor).
inline uint8_t libraryFlightOf(const char* comment) {
  fp::PlanRecord rec;
  for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f) {
    if (fp::FpLibIsFree(static_cast<uint8_t>(f - fp::FP_LIB_FIRST))) continue;
    fp::FpGetRecord(f, reinterpret_cast<uint8_t*>(&rec));
    if (std::strncmp(rec.comment(), comment, fp::kCommentBytes) == 0) return f;
  }
  return static_cast<uint8_t>(fp::FP_NONE);
}

// The library plans as "flight:crc" words in flight order, the CRC-32 (start 0) of each record
// (run under the unit's processor).
inline std::string libraryCrcs() {
  std::string out;
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  fp::FpListFlights(rows, &count, fp::FP_NONE);
  std::vector<uint8_t> record(fp::kPlanRecordBytes);
  for (uint8_t id = fp::FP_LIB_FIRST; id <= fp::FP_LIB_LAST; ++id) {
    bool listed = false;
    for (uint8_t i = 0; i < count; ++i) listed |= rows[i].id == id;
    if (!listed) continue;
    fp::FpGetRecord(id, record.data());
    char word[32];
    std::snprintf(word, sizeof word, "%s%u:%08X", out.empty() ? "" : " ", id, rt::crc32(0, record.data(), record.size()));
    out += word;
  }
  return out;
}

// The library plans by their fields, "ORIGIN>DESTINATION:COMMENT" words in the order of the
// words (run under the unit's processor).
inline std::string libraryPlanFields() {
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  fp::FpListFlights(rows, &count, fp::FP_NONE);
  std::vector<std::string> words;
  fp::PlanRecord rec;
  for (uint8_t i = 0; i < count; ++i) {
    if (!fp::FpIsLibId(rows[i].id)) continue;
    fp::FpGetRecord(rows[i].id, reinterpret_cast<uint8_t*>(&rec));
    auto ident = [&](const fp::UiLeg& leg) {
      if (leg.kind() == fp::UL_EMPTY) return std::string("-");
      char id[7];
      leg.ident(id);
      std::string s(id);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    std::string comment(rec.comment(), strnlen(rec.comment(), fp::kCommentBytes));
    while (!comment.empty() && comment.back() == ' ') comment.pop_back();
    words.push_back(ident(rec.leg[fp::UI_ORIGIN]) + ">" + ident(rec.leg[fp::UI_DEST]) + ":" + comment);
  }
  std::sort(words.begin(), words.end());
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The CRC-32 (start 0) of the Active plan's record, as eight hex digits (run under the unit's
// processor).
inline std::string activeCrc() {
  std::vector<uint8_t> record(fp::kPlanRecordBytes);
  fp::FpGetRecord(fp::FP_ACT, record.data());
  char word[16];
  std::snprintf(word, sizeof word, "%08X", rt::crc32(0, record.data(), record.size()));
  return word;
}

// A plan by its fields: "ORIGIN DESTINATION LEGS", the identifiers of its origin and destination
// ("-" for one not set) and the number of legs with a fix met walking the plan from its origin;
// activePlanFields: the Active plan's (run under the unit's processor).
inline std::string planFields(const fp::PlanRecord& rec) {
  auto ident = [&](uint8_t n) {
    if (rec.leg[n].kind() == fp::UL_EMPTY) return std::string("-");
    char id[7];
    rec.leg[n].ident(id);
    std::string s(id);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  int legs = 0;
  uint8_t n = fp::UI_ORIGIN;
  for (int i = 0; i < fp::kUiLegs && n < fp::kUiLegs; ++i, n = fp::FpWalkNext(&rec, n))
    legs += fp::FpIsWptKind(rec.leg[n].kind()) ? 1 : 0;
  return ident(fp::UI_ORIGIN) + " " + ident(fp::UI_DEST) + " " + std::to_string(legs);
}
inline std::string activePlanFields() {
  fp::PlanRecord rec;
  fp::FpGetRecord(fp::FP_ACT, reinterpret_cast<uint8_t*>(&rec));
  return planFields(rec);
}

}  // namespace testsupport
