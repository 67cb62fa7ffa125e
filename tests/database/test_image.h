// Small database images built by hand for the reader's tests: sections and records are appended
// to a byte vector, the directory (with its CRC row last) at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/db_format.h"
#include "runtime/cdts.h"
#include "runtime/crc32.h"
#include "runtime/os.h"

namespace dbtest {

using Bytes = std::vector<uint8_t>;

inline void add16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void add24(Bytes& b, uint32_t v) {
  for (int i = 0; i < 3; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void add32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void addText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A record header for a record of `length` bytes at a position in semicircles.
inline Bytes recHeader(uint16_t type, uint32_t length, int32_t lat = 0, int32_t lon = 0, uint16_t cls = 1) {
  Bytes b;
  add16(b, cls);
  add16(b, db::recTypeLen(type, length));
  add24(b, static_cast<uint32_t>(lat) >> 8);
  add24(b, static_cast<uint32_t>(lon) >> 8);
  return b;
}

struct TestImage {
  struct Row {
    uint8_t type;
    uint32_t key;
    uint32_t length;
  };
  Bytes bytes = Bytes(db::kHeaderBytes, 0);
  std::vector<Row> rows;

  // Appends data, returns its key.
  uint32_t add(const Bytes& data) {
    const auto key = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return key;
  }
  // Appends data and a directory row pointing at it.
  uint32_t section(uint8_t type, const Bytes& data, int64_t length = -1) {
    const uint32_t key = add(data);
    rows.push_back({type, key, length < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(length)});
    return key;
  }
  void row(uint8_t type, uint32_t key, uint32_t length) { rows.push_back({type, key, length}); }
  // Writes the directory (and a CRC row last when crc is set) and the header. Returns the
  // directory key; the CRC row's type byte is at the last row's position.
  uint32_t finish(bool crc = true) {
    const auto dir = static_cast<uint32_t>(bytes.size());
    const auto length = static_cast<uint32_t>((rows.size() + (crc ? 1 : 0)) * db::kRowBytes);
    bytes[0] = 0;
    db::putU32(bytes.data() + db::kHeaderDirKeyAt, dir);
    db::putU32(bytes.data() + db::kHeaderDirLengthAt, length);
    for (const Row& r : rows) {
      bytes.push_back(r.type);
      add32(bytes, r.key);
      add32(bytes, r.length);
    }
    if (crc) {
      const auto p = static_cast<uint32_t>(bytes.size());
      bytes.push_back(db::SEC_CRC);
      const uint32_t value = rt::crc32(0, bytes.data(), p + 1);
      add32(bytes, value);
      add32(bytes, 0);
    }
    return dir;
  }
};

// The image in use, in a block of exactly its size (so that the sanitizer sees any read past it).
inline std::unique_ptr<uint8_t[]>& heldImage() {
  static std::unique_ptr<uint8_t[]> held;
  return held;
}
inline uint8_t* imageInUse() { return heldImage().get(); }

// Makes the reader use a copy of `image` and runs the section setup on it.
inline void load(const Bytes& image) {
  rt::osReset();
  rt::CommonDataInit();
  db::dbReset();
  heldImage().reset(new uint8_t[image.size() ? image.size() : 1]);
  if (!image.empty()) std::memcpy(heldImage().get(), image.data(), image.size());
  db::dbUseMemoryImage(heldImage().get(), image.size());
  db::dbSectionSetup();
}

// A database with one record of each kind and the tables they use.
struct RecordImage {
  TestImage img;
  uint32_t inter = 0, interBadList = 0, vor = 0, vor14 = 0, vor20 = 0, ndb = 0, ndb2500 = 0, airport = 0,
           airportNoSubs = 0, ecom = 0, user = 0, navaid = 0, legs = 0, endlessLegs = 0, boundary = 0;
  uint32_t listKey1 = 0x1234, listKey2 = 0x5678;
  static constexpr int32_t kLat = 0x1A2B3C00, kLon = -0x0D0E0F00;

  static Bytes text6(const char* t) {
    Bytes b(6, ' ');
    std::memcpy(b.data(), t, std::strlen(t));
    return b;
  }
  static Bytes cstr(const char* t) {
    Bytes b(t, t + std::strlen(t));
    b.push_back(0);
    return b;
  }
  uint32_t record(uint16_t type, Bytes body, int32_t lat = kLat, int32_t lon = kLon) {
    Bytes r = recHeader(type, static_cast<uint32_t>(body.size()) + db::kRecHeaderBytes, lat, lon);
    r.insert(r.end(), body.begin(), body.end());
    return img.add(r);
  }

  RecordImage() {
    // Tables.
    Bytes t6;
    for (const char* t : {"", "KANSAS", "OHIO"}) {
      Bytes x = text6(t);
      t6.insert(t6.end(), x.begin(), x.end());
    }
    img.section(db::SEC_TEXT6, t6);
    img.section(db::SEC_SPECIAL_CHARS, {'A', 'E', 'O', 'E'});
    const uint32_t name1 = img.add(cstr("SPRINGFIELD APPROACH"));
    const uint32_t name2 = img.add(cstr("CENTER"));
    const uint32_t q1 = img.add(cstr("MON-FRI 0700-2200, SAT SUN 0800-1800 ON REQUEST"));
    Bytes t23, t24, t22;
    add32(t23, name1);
    add32(t24, 0);
    add32(t24, name2);
    add32(t22, q1);
    img.section(db::SEC_NAMES14, t23);
    img.section(db::SEC_NAMES13, t24);
    img.section(db::SEC_FREQ_TEXTS, t22);
    Bytes use;
    for (const char* t : {"UNIC", "TWR", "GND"}) {
      Bytes r(6, 0);
      std::memcpy(r.data(), t, std::strlen(t));
      use.insert(use.end(), r.begin(), r.end());
    }
    img.section(db::SEC_FREQ_USE, use);

    // Intersections.
    Bytes b;
    addText(b, "ALPHA");
    add16(b, 0x0400 | 1);
    b.push_back(2);
    add32(b, listKey1);
    add32(b, listKey2);
    inter = record(db::WPT_INTERSECTION, b);
    b.clear();
    addText(b, "BRAVO");
    add16(b, 0x0200 | 2);
    b.push_back(3);  // says three keys, holds two
    add32(b, listKey1);
    add32(b, listKey2);
    interBadList = record(db::WPT_INTERSECTION_B, b);

    // VORs: a full one, one of 14 bytes, one of 20 bytes.
    b.clear();
    addText(b, "ABC ");
    add16(b, 2 | 0x0200 | (2 << 10) | 0x2000 | 0x8000);
    add16(b, 1 | (2 << 4) | (126 << 6));
    add16(b, 50 | (7 << 12));
    addText(b, "SPRINGS");
    b.push_back(1);
    add32(b, listKey1);
    vor = record(db::WPT_VOR, b);
    vor14 = record(db::WPT_VOR, Bytes{'S', 'H', 'R', 'T'});
    b.clear();
    addText(b, "MID ");
    add16(b, 1 | (1 << 10));
    add16(b, (35 << 6) | (1 << 4));
    add16(b, 19);
    vor20 = record(db::WPT_VOR, b);

    // NDBs: 250.5 kHz with a name, 250 kHz.
    b.clear();
    addText(b, "NB");
    b.push_back(0);
    b.push_back(0);
    add16(b, static_cast<uint16_t>(1 | 0x0400 | 0x1000 | (1 << 14)));
    add16(b, static_cast<uint16_t>(251 | (6 << 12)));
    addText(b, "BEACON");
    ndb = record(db::WPT_NDB, b);
    b.clear();
    addText(b, "NDB2");
    add16(b, 0);
    add16(b, 250);
    ndb2500 = record(db::WPT_NDB, b);

    // An airport with flag words, frequencies, runways and a procedure list under kind 8.
    Bytes flags;
    add16(flags, 1 | 0x0200 | 0x0800 | (3 << 12));
    add16(flags, 1234);
    add16(flags, 1 | (2 << 4) | (126 << 6));
    add16(flags, 0);
    const uint32_t flagsKey = img.add(flags);
    Bytes freqs{3, 8};
    auto freq = [&](uint8_t use, uint16_t qualifier, uint32_t code, uint32_t extra) {
      freqs.push_back(use);
      add16(freqs, qualifier);
      add32(freqs, (code << 2) | extra);
      freqs.push_back(0xEE);  // entry bytes beyond the 7 read
    };
    freq(1, 1, 250, (5u << 14) | (7u << 23));
    freq(2, 0, 201, 0);  // an 8.33 kHz channel
    freq(31, 0, 100, 0);
    const uint32_t freqKey = img.add(freqs);
    Bytes end(30, 0);
    db::putU32(end.data() + 4, 1u | (30u << 24));  // CAT1 109.50
    const uint32_t endKey = img.add(end);
    Bytes rw{static_cast<uint8_t>(2 | (13 << 4))};
    auto runway = [&](uint8_t length, uint16_t designator, uint8_t b3, uint8_t b4) {
      Bytes fixed(13, 0);
      fixed[0] = length;
      db::putU16(fixed.data() + 1, designator);
      fixed[3] = b3;
      fixed[4] = b4;
      rw.insert(rw.end(), fixed.begin(), fixed.end());
    };
    runway(50, static_cast<uint16_t>((36 << 7) | (1 << 13)), 0x80 | (1 << 3), 0x02);
    rw.resize(rw.size() + 12, 0x77);  // the optional bytes
    add32(rw, endKey);
    runway(30, static_cast<uint16_t>(18 << 7), 3, 0);
    const uint32_t rwKey = img.add(rw);
    Bytes subs{4};
    for (auto [kind, key] : {std::pair<uint8_t, uint32_t>{1, flagsKey}, {2, freqKey}, {3, rwKey}, {8, 0xABCD}}) {
      subs.push_back(kind);
      add32(subs, key);
    }
    const uint32_t subKey = img.add(subs);
    b.clear();
    addText(b, "KSPR");
    add32(b, subKey);
    b.push_back(6 | (11 << 4));
    b.push_back(0xFF);
    addText(b, " INTL");
    addText(b, "SPRINGFIELD");
    airport = record(db::WPT_AIRPORT, b);
    b.clear();
    addText(b, "KNUL");
    add32(b, 0);
    b.push_back(3);
    addText(b, "ONE");
    airportNoSubs = record(db::WPT_AIRPORT, b);

    // A communication facility: three frequency words (one 8.33 kHz channel).
    b.clear();
    add32(b, (3u << 27) | (2u << 14) | 1u);
    add16(b, 250 << 4);
    add16(b, 201 << 4);
    add16(b, 100 << 4);
    ecom = record(db::WPT_COMM_A, b);

    // A tunable navaid, an airspace boundary record.
    b.clear();
    addText(b, "TUN1");
    add32(b, 0);
    navaid = record(db::WPT_NAVAID, b);
    b.clear();
    add16(b, 0);
    add16(b, 1);
    boundary = record(db::WPT_AIRSPACE_BOUNDARY, b);

    // Airspaces: a class E outer area with a short name, one whose name expands beyond the field.
    Bytes as0;
    add32(as0, (8u << 12) | (4u << 16) | (180u << 22));
    add32(as0, 0u | (4u << 10) | (0u << 13));
    as0.resize(18, 0x33);
    addText(as0, "DENVR");
    const uint32_t as0Key = img.add(as0);
    Bytes as1;
    add32(as1, (3u << 12) | (15u << 16));
    add32(as1, 45u | (2u << 10) | (1u << 13));
    as1.resize(18, 0);
    as1.insert(as1.end(), 16, 1);  // 16 special characters: 32 after expansion
    const uint32_t as1Key = img.add(as1);
    Bytes index;
    add32(index, as0Key);
    add32(index, as1Key);
    img.section(db::SEC_AIRSPACE_INDEX, index);
    img.section(db::SEC_AIRSPACE_EXTRA, {0x82, 0x00}, 1);

    // Approach data blocks: block 1 good, block 2 with a bad CRC.
    Bytes blocks;
    for (int n = 0; n < 2; ++n) {
      Bytes blk(48, 0);
      for (int i = 0; i < 36; ++i) blk[i] = static_cast<uint8_t>(n * 50 + i);
      db::putU32(blk.data() + 36, rt::crc32q(0, blk.data(), 36) ^ (n == 1 ? 1u : 0u));
      blocks.insert(blocks.end(), blk.begin(), blk.end());
    }
    img.section(db::SEC_APPR_BLOCKS, blocks, (2 << 16) | 48);

    // Procedure legs: IF, TF with altitude, TF ending the part.
    Bytes l;
    add16(l, 15 | 0x0100);
    add32(l, vor);
    add16(l, 18 | 0x40 | 0x0100 | 0x0200 | 0x20 | 0x80);
    l.push_back(0x08);  // B2: a recommended navaid follows
    l.push_back(0x02);  // B3: field 14
    l.push_back(0x04);  // B4: second altitude
    add32(l, inter);
    add16(l, 701);
    add32(l, ndb);
    add16(l, 0x0BBB);
    add16(l, 4000);
    add16(l, 18 | 0x40 | 0x0100);
    l.push_back(db::kLegEndBit);
    add32(l, vor20);
    legs = img.add(l);
    // A chain with no last leg: W words of one leg after another.
    Bytes endless;
    for (int i = 0; i < 400; ++i) add16(endless, 18);
    endlessLegs = img.add(endless);
    img.finish();
  }
};

}  // namespace dbtest
