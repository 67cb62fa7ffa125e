// The byte layout of the aviation database file: the one place where offsets and sizes of the
// file's header, directory, sections and records are written down. The reader (db, records,
// texts) and the database builder in tools/ both use these names.
//
// All numbers in the file are little-endian and unaligned. Every record, index and table is
// addressed by a DbKey, its byte offset from the start of the file image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace db {

using DbKey = uint32_t;
using Semicircles = int32_t;

// Little-endian reads and writes of unaligned fields.
inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t getU24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}
inline uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
inline void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ================================================================ header and directory
// File header at key 0, shaped like a directory row: u8 0 (anything else: not a database),
// u32 DbKey of the directory (0: not a database), u32 length of the directory in bytes.
constexpr uint32_t kHeaderBytes = 9;
constexpr uint32_t kHeaderTypeAt = 0;
constexpr uint32_t kHeaderDirKeyAt = 1;
constexpr uint32_t kHeaderDirLengthAt = 5;

// Directory: consecutive rows {u8 section type, u32 DbKey of the data, u32 length}. The walk uses
// a 16-bit offset, so at most 65535 bytes (7281 whole rows) of a directory are read. When a type
// occurs twice, the later row wins.
constexpr uint32_t kRowBytes = 9;
constexpr uint32_t kRowTypeAt = 0;
constexpr uint32_t kRowKeyAt = 1;
constexpr uint32_t kRowLengthAt = 5;
constexpr uint32_t kDirectoryReach = 65535;
constexpr uint32_t kDirectoryMaxRows = kDirectoryReach / kRowBytes;  // 7281

// Section types.
enum SectionType : uint8_t {
  SEC_CRC = 2,             // key field: CRC-32 of bytes 0 .. the type byte of this row; length unused
  SEC_CLASS_MASK = 3,      // u16 record-class mask (also the database's region mask)
  SEC_REGIONS = 4,         // 16 region rows of 27 bytes
  SEC_IDENT = 10,          // 3 bytes; byte 2 the cycle number
  SEC_INFO = 11,           // 7 bytes copied to the database information item bytes 10-16
  SEC_FIRST_DAY = 12,      // u16 year, u8 month, u8 day
  SEC_LAST_DAY = 13,       // same form
  SEC_SPECIAL_CHARS = 20,  // 2 bytes per entry: the display glyphs of a special character
  SEC_TEXT6 = 21,          // 6-character texts, entry i at + 6 i
  SEC_FREQ_TEXTS = 22,     // u32 DbKey table: airport frequency qualifier texts (1-based)
  SEC_NAMES14 = 23,        // u32 DbKey table of names (1-based 14-bit index)
  SEC_NAMES13 = 24,        // u32 DbKey table of names (1-based 13-bit index)
  SEC_CODES = 25,          // code table
  SEC_FREQ_USE = 26,       // 6-byte frequency use rows
  SEC_MAG_MODEL = 30,      // geomagnetic model coefficients
  SEC_GRID_ALT = 31,       // grid altitude
  SEC_CELL_INDEX = 32,     // grid cell index of the nearest search
  SEC_IDENT_INDEX = 40,    // identifier index (search categories)
  SEC_AIRSPACE_INDEX = 41, // u32 DbKey per airspace number
  SEC_APPR_BLOCKS = 42,    // approach data blocks (length field: count << 16 | block size)
  SEC_AIRSPACE_EXTRA = 43, // one byte per airspace (length field low byte: entry size)
};

// Section 4: 16 rows of 27 bytes: u16 region mask, then the region's name (at most 24 characters,
// NUL-padded); byte 26 is forced to 0 on reading. A region is listed when its mask shares a bit
// with the database's record-class mask (section 3).
constexpr uint32_t kRegionRows = 16;
constexpr uint32_t kRegionRowBytes = 27;
constexpr uint32_t kRegionsBytes = kRegionRows * kRegionRowBytes;  // 432
constexpr uint32_t kRegionMaskAt = 0;
constexpr uint32_t kRegionNameAt = 2;

// Section 10: 3 bytes; byte 2 the cycle (revision) number.
constexpr uint32_t kIdentBytes = 3;
constexpr uint32_t kIdentCycleAt = 2;
// Section 11: 4 bytes at the key, 3 at key + 4.
constexpr uint32_t kInfoBytes = 7;
// Sections 12 and 13: u16 year, u8 month, u8 day.
constexpr uint32_t kDayBytes = 4;

// Section 20: entry n at + 2 n (a character byte b maps to entry b - 1 when below 32, b - 60 from
// 91 to 254).
constexpr uint32_t kSpecialCharBytes = 2;
// Section 21: entry i at + 6 i (6 characters, not terminated).
constexpr uint32_t kText6Bytes = 6;
// Section 26: rows of 6 bytes (a text, NUL-padded); row 0 is the "unknown" row.
constexpr uint32_t kFreqUseRowBytes = 6;
constexpr uint32_t kFreqUseRowsKept = 32;  // rows kept in memory (the row number has 5 bits)

// Section 25: u8 count (above 20 read as 0), count entries {u8 code, u8 text offset}, then the text
// area; offsets are relative to the text area, of which 231 bytes are kept.
constexpr uint32_t kCodeMaxEntries = 20;
constexpr uint32_t kCodeEntryBytes = 2;
constexpr uint32_t kCodeTextArea = 231;

// Section 40: categories up to the end of the section, each
//   u8 (unused), char[14] name, u8 n, n x u8 WptType (the last one counts), u8 m (at most 5),
//   m x {u32 byte length of a sorted u32 DbKey list, u32 DbKey of the list}.
// Range 0 is sorted by identifier, ranges 1 and 2 by first and second name.
constexpr uint32_t kCategoryNameAt = 1;
constexpr uint32_t kCategoryNameBytes = 14;
constexpr uint32_t kCategoryMaxRanges = 5;
constexpr uint32_t kCategoryRangeBytes = 8;
constexpr uint32_t kMaxCategories = 10;     // in memory, the user category included
constexpr uint32_t kMaxFileCategories = 9;

// Section 30 (read by the geomagnetic model): u8 degree N, u8 degree M, f64 epoch, 16 unused bytes,
// u8 record count, then 34-byte records {u8 m, u8 n, f64 g, f64 h, f64 dg, f64 dh}.
constexpr uint32_t kMagModelMaxBytes = 3428;  // the section is read only when shorter
constexpr uint32_t kMagModelCountAt = 26;
constexpr uint32_t kMagModelRecordsAt = 27;
constexpr uint32_t kMagModelRecordBytes = 34;

// Section 31 (grid altitude): u32 DbKey index sorted by (latitude, longitude block); each block
// {i8 latitude, u8 bits 0-3 signed block number (30 degrees each) and bit 4 full block (33 bytes),
//  u8 bits 3-7 first longitude offset, then one byte per degree (hundreds of feet, 0 none)}.
constexpr uint32_t kGridBlockHead = 3;
constexpr uint32_t kGridFullBlock = 33;

// Section 32 (cell index): 6-byte rows {i8 latitude cell, i8 longitude cell, u32 DbKey of the
// cell's first record}, sorted by latitude cell then longitude cell. A cell is (lat >> 24,
// lon >> 24) of Semicircles.
constexpr uint32_t kCellRowBytes = 6;

// Section 41: u32 DbKey of airspace n at + 4 n. Section 43: airspace n's byte at + n x (low byte
// of the length field): bits 0-3 class code (1 A, 2 E, 3 F, 4 G), bit 7 outer area.
// Section 42: block n (from 1) at + (n - 1) x size: 36 data bytes and a u32 crc32q of them.
constexpr uint32_t kApprBlockBytes = 44;
constexpr uint32_t kApprBlockData = 36;
constexpr uint32_t kApprBlockCrcAt = 36;

// User waypoints share the key space: keys from kUserKeyBase on address the user waypoint block
// held in memory (the database image itself is always smaller).
constexpr DbKey kUserKeyBase = 0xF0000000u;

// ================================================================ records
// Record header (first 10 bytes of every record): u16 record-class bits; u16 type in bits 11-15
// and record length (header included) in bits 0-10; 24-bit latitude and longitude (Semicircles
// >> 8). A record of type 0 ends a cell's list.
constexpr uint32_t kRecHeaderBytes = 10;
constexpr uint32_t kRecClassAt = 0;
constexpr uint32_t kRecTypeLenAt = 2;
constexpr uint32_t kRecLatAt = 4;
constexpr uint32_t kRecLonAt = 7;
constexpr uint32_t kRecTypeShift = 11;
constexpr uint32_t kRecLengthMask = 0x7FF;
constexpr uint16_t recTypeLen(uint32_t type, uint32_t length) {
  return static_cast<uint16_t>(type << kRecTypeShift | (length & kRecLengthMask));
}

// Waypoint types.
enum WptType : uint16_t {
  WPT_NONE = 0,
  WPT_INTERSECTION = 1,
  WPT_AIRPORT = 2,
  WPT_VOR = 3,
  WPT_NDB = 4,
  WPT_NAVAID = 5,     // navaid found by its NAV frequency
  WPT_AIRSPACE_BOUNDARY = 7,
  WPT_MAP_SCAN = 8,
  WPT_COMM_A = 9,
  WPT_COMM_B = 10,
  WPT_INTERSECTION_B = 15,
  WPT_ALL = 16,       // the combined search category
  WPT_USER = 30,
  WPT_USER_FREE = 31,
};

// Identifier fields (just after the header).
constexpr uint32_t kRecIdentAt = 10;

// Intersection (1, 15): char[5] ident; u16 flags (bits 0-8 text index, bits 9 and 10 flags); then
// the optional key list.
constexpr uint32_t kInterFlagsAt = 15;
constexpr uint32_t kInterFixed = 17;

// VOR (3): char[4] ident; u16 A at 14 (when the record has at least 15 bytes); u16 B at 16; u16 C
// at 18; the name at 20 (records of 21 bytes or more; length C bits 12-15); then the key list.
//   A: bits 0-8 text index, 9 voice, 10-11 class, 12 TWEB, 13 DME, 15 co-located.
//   B: bit 0 flag, bits 4-5 declination kind (N W E T), bits 6-15 declination in tenths.
//   C: bits 0-7 frequency code, bits 12-15 name length.
constexpr uint32_t kVorAAt = 14;
constexpr uint32_t kVorBAt = 16;
constexpr uint32_t kVorCAt = 18;
constexpr uint32_t kVorNameAt = 20;

// NDB (4): char[4] ident; u16 A at 14; u16 B at 16; name at 18 (records longer than 18 bytes;
// length B bits 12-15); then the key list.
//   A: bits 0-8 text index, 9 voice, 10 flag, 12 TWEB, 14-15 low frequency bits.
//   B: bits 0-11 high frequency bits; tenths of kHz = (A >> 14 | (B & 0xFFF) << 2) + 1500.
constexpr uint32_t kNdbAAt = 14;
constexpr uint32_t kNdbBAt = 16;
constexpr uint32_t kNdbNameAt = 18;
constexpr uint32_t kNdbFreqBase = 1500;

// Tunable navaid (5): char[4] ident; u32 T at 14: bit 0 never the only candidate, bits 4-5 class,
// bits 20-27 NAV frequency code.
constexpr uint32_t kNavaidTAt = 14;
constexpr uint32_t kNavaidBytes = 18;

// Airspace boundary (7): (length - 10) / 2 u16 airspace numbers.
// Map-scan record (8): 4 bytes at 10 compared as an identifier.

// Optional key list (end of intersection, VOR, NDB records): u8 count, count u32 DbKeys; read when
// 1 to 201 bytes are left after the fixed part, present when count x 4 + 1 equals them.
constexpr uint32_t kKeyListMaxBytes = 201;
constexpr uint32_t kKeyListMax = 50;

// Airport (2): char[4] ident; u32 DbKey of the sub-record list at 14; u8 name lengths at 18 (bits
// 0-3 first, 4-7 second); the first name at 19, then the second. A byte 0xFF in the first name
// stands for the second name.
constexpr uint32_t kLfacSubListAt = 14;
constexpr uint32_t kLfacNameLengthsAt = 18;
constexpr uint32_t kLfacNamesAt = 19;
constexpr uint8_t kLfacNameSecond = 0xFF;
// Sub-record list: u8 count, count x {u8 kind, u32 DbKey}. Kinds 7-9 are found as 4-6.
constexpr uint32_t kSubEntryBytes = 5;
constexpr uint32_t kSubMaxEntries = 16;
enum LfacSubKind : uint8_t {
  SUB_FLAGS = 1,    // 4 u16 flag words
  SUB_FREQS = 2,    // u8 count, u8 entry size, entries (7 bytes read)
  SUB_RUNWAYS = 3,  // u8 count (bits 0-3) | fixed size (bits 4-7), runways
  SUB_PROC_A = 4, SUB_PROC_B = 5, SUB_PROC_C = 6,
};
constexpr uint32_t kFlagWordsBytes = 8;
constexpr uint32_t kFreqEntryBytes = 7;
constexpr uint32_t kRunwayFixedRead = 13;
constexpr uint32_t kRunwayOptional = 12;  // when fixed byte 3 bit 7
constexpr uint32_t kRunwayEndBytes = 30;
constexpr uint32_t kMaxRunways = 15;
constexpr uint32_t kMaxRunwayEnds = 3;

// Communication facility (9, 10): u32 D at 10 (bits 27-31 word count, 14-26 section-24 index,
// 0-13 section-23 index); u16 frequency words (code in bits 4-15). At most 66 bytes follow the
// header.
constexpr uint32_t kEcomDAt = 10;
constexpr uint32_t kEcomWordsAt = 14;
constexpr uint32_t kEcomMaxBody = 66;

// Airspace record: 18-byte head {u32 H0, u32 H1, 10 bytes}, then the name (H0 bits 16-19 + 1
// bytes). H0: bits 12-15 type, 16-19 name length - 1, 22-31 upper value; H1: bits 0-9 lower
// value, 10-12 upper kind, 13-15 lower kind.
constexpr uint32_t kAirspaceHead = 18;

// Packed procedure leg: u16 W; then B2, B3, B4 when W bits 5, 6, 7; then the fields announced by
// W bits 8-14 (widths 4 2 2 2 2 2 2), B2 bit 3 (4), B3 bits 0 1 4 5 6 7 (4 2 2 1 1 4), B4 bits 0 1 2
// (1 1 2). The leg whose B3 has bit 2 set is the last of its part.
constexpr uint32_t kLegEndBit = 0x04;

}  // namespace db
