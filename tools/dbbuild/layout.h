// Layout choices of this database that the shared format header leaves open: what the builder
// puts into the bytes the unit reads but does not interpret, and the shapes of records that only
// higher layers read. Written down here so that the tests (and the readers of those layers) can
// check the file against them.
#pragma once

#include <cstdint>

namespace dbb {

// ---- airport runways (sub-record kind 3): 13 fixed bytes, then 12 bytes of threshold positions
// byte 0      length in hundreds of feet
// bytes 1-2   u16: bits 7-12 runway number of the first end, which is the lower-numbered one (02L
//             of 02L/20R), bits 13-15 its suffix code (1 L, 2 R, 3 C, 4 T)
// byte 3      bits 0-2 surface, bits 3-4 end-A records, bits 5-6 end-B records, bit 7 thresholds follow
// byte 4      bit 1 edge lights, bit 3 approach lights
// bytes 5-6   u16 width in feet
// bytes 7-8   u16 end A: bits 0-9 signed threshold elevation offset from the airport (feet)
// bytes 9-10  u16 end B: the same
// bytes 11-12 u16 true bearing of the runway from end A, tenths of a degree
// then        end A threshold (24-bit latitude, 24-bit longitude), end B threshold
// then        u32 keys of the end-A runway-end records, then of the end-B records
constexpr uint32_t kRunwayFixedBytes = 13;
constexpr uint32_t kRunwayWidthAt = 5;
constexpr uint32_t kRunwayElevAAt = 7;
constexpr uint32_t kRunwayElevBAt = 9;
constexpr uint32_t kRunwayBearingAt = 11;
constexpr uint32_t kRunwayThresholdsAt = 13;  // end A at 13, end B at 19

// ---- runway-end record (30 bytes): the instrument landing system of one runway end
// bytes 0-3   u32 key of the localizer's tunable navaid record (type 5)
// bytes 4-7   u32: bits 0-1 kind (0 LOC, 1 CAT1, 2 CAT2, 3 CAT3), bits 2-3 the station's magnetic
//             variation sign (1 west, 2 east), bits 4-13 its value in tenths of a degree, bits 14-22
//             localizer true course (degrees), bits 24-31 NAV frequency code (procedure legs refer to
//             this record for a localizer's own variation)
// bytes 8-11  identifier (4 characters, blank-padded)
// bytes 12-17 localizer position, bytes 18-23 glide slope position (zero when none)
// bytes 24-25 u16 glide path angle in hundredths of a degree (0: none)
// bytes 26-27 i16 elevation in feet; bytes 28-29 zero
constexpr uint32_t kEndNavaidAt = 0;
constexpr uint32_t kEndKindAt = 4;
constexpr uint32_t kEndIdentAt = 8;
constexpr uint32_t kEndGsAngleAt = 24;

// ---- airport flag word W3: geoid height (EGM96) above the ellipsoid in feet, signed; this value
// means none (a database built without the geoid table)
constexpr int16_t kGeoidNone = -30000;

// ---- airway fix entry (the segment record an airway slot points to), layout 1, 15 bytes
// u16 word 0: bits 0-3 layout (1), bits 4-5 position (1 first, 2 inner, 3 last), bits 7-8 one-way
// u16 word 1: bits 0-1 level (1 low, 2 high)
// u32 DbKey of the fix at 4; char[5] airway name at 8; u16 minimum altitude word at 13
constexpr uint32_t kSegmentBytes = 15;
constexpr uint32_t kSegmentFixAt = 4;
constexpr uint32_t kSegmentNameAt = 8;
constexpr uint32_t kSegmentAltAt = 13;

// ---- map-scan reference record (type 8): the u32 DbKey of an airway waypoint at byte 10
constexpr uint32_t kMapScanRefAt = 10;

// ---- airspace record: head bytes 6-17 hold the boundary's box as four 24-bit values
// (minimum latitude, minimum longitude, maximum latitude, maximum longitude); the boundary
// follows the name: a circle as two u32, or H0 bits 0-11 vertices of 6 bytes.
constexpr uint32_t kAirspaceBoxAt = 6;

// ---- approach data block (section 42, 44 bytes each)
// byte 0 bits 0-3 operation type (0), bits 4-7 augmentation provider (15: any)
// bytes 1-4 airport identifier as letter codes; byte 5 runway number (bits 0-5), designator (6-7)
// byte 6 bits 0-2 performance designator (0), bits 3-7 route indicator letter code
// byte 7 reference path data selector; bytes 8-11 reference path identifier as letter codes,
// last character first; bytes 12-15 and 16-19 landing threshold latitude and longitude
// (Semicircles); bytes 20-21 threshold height (tenths of metres + 512 m); bytes 22-27 flight path
// alignment point offsets (24-bit each, Semicircles >> 8); bytes 28-29 crossing height (tenths of
// feet); bytes 30-31 glide path angle (hundredths of a degree); byte 32 course width; byte 33
// length offset; bytes 34, 35 alert limits; bytes 36-39 crc32q of bytes 0-35; bytes 40-43 u32
// channel number.
constexpr uint32_t kApprBlockSize = 44;
constexpr uint32_t kApprBlockChannelAt = 40;

// ---- section 43 length field: count of airspaces in the high 16 bits, entry size (1) in the low byte
// ---- section 31: the builder writes full blocks only (bit 4, offset 0, 30 cells)

}  // namespace dbb
