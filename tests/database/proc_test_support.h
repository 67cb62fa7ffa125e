// Support for the procedure tests: the sample database (with its hand-written departures,
// arrivals and approaches at LSZH, LSGG and EDDM), and small hand-built images holding an airport
// and its procedure blocks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "database/db.h"
#include "database/procs.h"
#include "database/records.h"
#include "database/test_image.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/util.h"

#include "../support/sample_db.h"

namespace proctest {

using dbtest::Bytes;

inline double semisToDeg(int32_t s) { return s * (180.0 / 2147483648.0); }
inline int32_t degToSemis(double d) { return static_cast<int32_t>(std::lround(d / 180.0 * 2147483648.0)); }

// The key of the airport with that identifier in the identifier index (0 when none).
inline db::DbKey airportKey(const char* ident) {
  for (uint32_t c = 0; c < db::dbIdentCategoryCount(); ++c) {
    const db::DbIdentCategory* cat = db::dbIdentCategory(c);
    if (cat->type != db::WPT_AIRPORT) continue;
    const db::DbIdentRange& r = cat->ranges[0];
    for (uint32_t off = 0; off + 4 <= r.length; off += 4) {
      uint8_t b[4];
      db::dbReadAt(b, r.list + off, 4);
      db::DbKey key = db::getU32(b);
      char id[7];
      db::GetWptIdent(&key, id);
      std::string s(id);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      if (s == ident) return key;
    }
  }
  return 0;
}

// The identifier of a record without its padding.
inline std::string identAt(db::DbKey key) {
  char id[7] = {};
  db::GetWptIdent(&key, id);
  std::string s(id);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads the sample database the build makes (the test skips without it).
class ProcSample : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleDatabaseTest::SetUp());
    if (IsSkipped()) return;
    db::ProcReset();
    lszh = airportKey("LSZH");
    lsgg = airportKey("LSGG");
    eddm = airportKey("EDDM");
    ASSERT_NE(lszh, 0u);
    ASSERT_NE(lsgg, 0u);
    ASSERT_NE(eddm, 0u);
  }
  void TearDown() override {
    db::ProcReset();
    SampleDatabaseTest::TearDown();
  }
  db::DbKey lszh = 0, lsgg = 0, eddm = 0;
};

// A hand-built image: an airport whose sub-record list points at blocks added by the test.
struct ProcImage {
  dbtest::TestImage img;
  static constexpr int32_t kLat = 0x20000000, kLon = 0x05000000;

  uint32_t record(uint16_t type, const Bytes& body, int32_t lat = kLat, int32_t lon = kLon) {
    Bytes r = dbtest::recHeader(type, static_cast<uint32_t>(body.size()) + db::kRecHeaderBytes, lat, lon);
    r.insert(r.end(), body.begin(), body.end());
    return img.add(r);
  }
  uint32_t fix(const char* ident5, int32_t lat = kLat, int32_t lon = kLon) {
    Bytes b(5, ' ');
    std::memcpy(b.data(), ident5, std::strlen(ident5));
    dbtest::add16(b, 0);
    return record(db::WPT_INTERSECTION, b, lat, lon);
  }
  // An airport with the given sub-records {kind, key}; the flag words are added first.
  uint32_t airport(const char* ident4, std::initializer_list<std::pair<uint8_t, uint32_t>> subs, uint16_t decl = 0,
                   int16_t elevation = 1000, int16_t geoid = 100, uint32_t runways = 0) {
    Bytes flags;
    dbtest::add16(flags, 0x0200);
    dbtest::add16(flags, static_cast<uint16_t>(elevation));
    dbtest::add16(flags, decl);
    dbtest::add16(flags, static_cast<uint16_t>(geoid));
    const uint32_t flagKey = img.add(flags);
    Bytes list;
    list.push_back(static_cast<uint8_t>(subs.size() + 1 + (runways ? 1 : 0)));
    list.push_back(db::SUB_FLAGS);
    dbtest::add32(list, flagKey);
    if (runways) {
      list.push_back(db::SUB_RUNWAYS);
      dbtest::add32(list, runways);
    }
    for (const auto& [kind, key] : subs) {
      list.push_back(kind);
      dbtest::add32(list, key);
    }
    const uint32_t listKey = img.add(list);
    Bytes body(4, ' ');
    std::memcpy(body.data(), ident4, std::strlen(ident4));
    dbtest::add32(body, listKey);
    body.push_back(0);
    return record(db::WPT_AIRPORT, body);
  }
  void load() {
    img.finish();
    dbtest::load(img.bytes);
    db::ProcReset();
  }
};

// Packed leg builder: W code and the optional parts in file order.
struct LegBytes {
  Bytes b;
  LegBytes(uint8_t code, uint8_t b2, uint8_t b3, uint8_t b4, uint16_t fields) {
    const uint16_t w = static_cast<uint16_t>(code | (b2 ? 0x20 : 0) | (b3 ? 0x40 : 0) | (b4 ? 0x80 : 0) | fields);
    dbtest::add16(b, w);
    if (b2) b.push_back(b2);
    if (b3) b.push_back(b3);
    if (b4) b.push_back(b4);
  }
  LegBytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  LegBytes& u16(uint16_t v) {
    dbtest::add16(b, v);
    return *this;
  }
  LegBytes& u32(uint32_t v) {
    dbtest::add32(b, v);
    return *this;
  }
};

}  // namespace proctest
