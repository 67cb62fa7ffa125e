// The traffic sensor's ARINC 429 words decoded into a table of traffic targets and the traffic
// system status. Words come in blocks: a start word (label 357, code 18) with the block's word
// count and the number of targets, three words per target (range 130, relative altitude 131,
// bearing 132), and an end word (357, code 3) with the count again. A block is taken only when
// both counts equal the number of 357/130/131/132 words received since the previous end word.
// Labels 270, 274 and 350 carry the sensor's status, 320 its magnetic heading.
//
// Bit numbers count from 0 at the least significant bit of the word as received; the label is
// bits 0-7 with their order reversed, the sign/status matrix (SSM) bits 29-30.
#pragma once

#include <array>
#include <cstdint>

namespace map {

constexpr int kTrafficTargets = 33;
constexpr uint32_t kTrafficTargetBytes = 34;

// TrafficTarget flags.
constexpr uint32_t TT_VALID = 0x01, TT_RANGE_VALID = 0x08, TT_ALT_VALID = 0x10, TT_BEARING_VALID = 0x20;
constexpr uint32_t kTrafficSensorShift = 1, kTrafficThreatShift = 6, kTrafficNumberShift = 9, kTrafficTrendShift = 14;
// Threat types (flags bits 6-8).
enum TrafficThreat : int { THREAT_OTHER = 0, THREAT_TA = 1, THREAT_RA = 2, THREAT_PROX = 3 };
// Sensor kind (flags bits 1-2) of the traffic advisory receiver.
constexpr uint32_t kTrafficSensorAdvisory = 2;

// One target: 34 bytes little-endian in the traffic list (u32 flags, f32 range nm, i32 relative
// altitude in hundreds of feet, u16 at 12, f32 bearing degrees at 14, 16 bytes the decoder leaves).
struct TrafficTarget {
  uint32_t flags = 0;
  float range = 0.0f;
  int32_t relAltitude = 0;
  uint16_t aux = 0;  // label 132 bits 18-20; the transponder's target track in degrees
  float bearing = 0.0f;
  std::array<uint8_t, 16> spare{};
};

inline int TrafficThreatOf(uint32_t flags) { return static_cast<int>(flags >> kTrafficThreatShift & 7); }
inline uint32_t TrafficSensorOf(uint32_t flags) { return flags >> kTrafficSensorShift & 3; }
inline uint32_t TrafficTrendOf(uint32_t flags) { return flags >> kTrafficTrendShift & 3; }
inline uint32_t TrafficNumberOf(uint32_t flags) { return flags >> kTrafficNumberShift & 31; }

void TrafficTargetPack(const TrafficTarget& t, uint8_t* out);
TrafficTarget TrafficTargetUnpack(const uint8_t* in);

// ARINC 429 labels (octal).
constexpr uint32_t kLabelBlock = 0357, kLabelRange = 0130, kLabelAltitude = 0131, kLabelBearing = 0132,
                   kLabelStatus = 0270, kLabelStatus274 = 0274, kLabelStatus350 = 0350, kLabelHeading = 0320;
uint32_t TrafficWordLabel(uint32_t word);
inline uint32_t TrafficWordSsm(uint32_t word) { return word >> 29 & 3; }

struct TrafficDecoder {
  std::array<TrafficTarget, kTrafficTargets> targets{};
  int8_t startCount = 0, wordCount = 0, endCount = 0;
  uint8_t announced = 0;   // targets the start word announces (5 bits)
  int8_t index = 0;        // the target the next words describe
  uint8_t number = 255;    // the sensor's number of that target
  uint32_t word270 = 0, word274 = 0, word320 = 0, word350 = 0;
  uint32_t dataLost = 0;
  uint32_t sensorKind = 0;  // written into flags bits 1-2 of each target
  float heading = 0.0f;     // magnetic, degrees, from label 320
  uint32_t headingValid = 0;
};

enum class TrafficWord {
  Ignored,         // a label the decoder does not use, or a target word past the table
  Counted,         // a block or target word taken into the block
  BlockDone,       // an end word whose counts agree: the block's targets are ready
  BlockDropped,    // an end word whose counts disagree
  Unexpected,      // a block word with neither the start nor the end code
  Status,          // label 270: the sensor is alive
  Heading,         // label 320: heading and its validity updated
  Kept,            // label 274 or 350 kept
};

// Takes one word into the decoder.
TrafficWord TrafficDecodeWord(TrafficDecoder& d, uint32_t word);
// The traffic system status: 0 data lost, 1 functional test, 2 failed, 4 not operating (label
// 274 bits 22-24 not 4), 3 otherwise.
uint32_t TrafficSystemStatus(const TrafficDecoder& d);
// The number of targets of the finished block: the target index, or the announced number when
// the index is larger.
int TrafficBlockCount(const TrafficDecoder& d);
// The magnetic heading of a label 320 word, degrees (bits 13-28 as a signed 16-bit value).
float TrafficHeadingDegrees(uint32_t word);

// The transponder's traffic record (80 bytes): state at 0, count at 2, 8 bytes per target from 8
// (threat type, vertical trend, track sector of 45 degrees, range in eighths of a nm, i16 bearing
// in degrees, i16 relative altitude in hundreds of feet, -32768 for none). It has room for 9
// targets; a larger count is taken as 9.
constexpr uint32_t kXpdrTrafficBytes = 80, kXpdrTrafficMax = 9;
int TrafXpdrTargets(const uint8_t* record, std::array<TrafficTarget, kTrafficTargets>& out);
// The traffic status of a transponder traffic state: 0 standby (3), 1 not available (6),
// 2 removed (5), 3 CST (7), 4 and above operating (4).
uint32_t TrafXpdrStatus(uint8_t state);

}  // namespace map
