#include "map/traffic_decoder.h"

#include <cstring>

#include "runtime/sdl.h"
#include "runtime/util.h"

namespace map {

namespace {

constexpr uint32_t kBlockStart = 18, kBlockEnd = 3;

uint32_t bits(uint32_t word, int from, int to) { return word >> from & ((1u << (to - from + 1)) - 1); }

void countWord(TrafficDecoder& d) { d.wordCount = static_cast<int8_t>(d.wordCount + 1); }

// The target the current words describe; nullptr once the block has run past the table (the
// sensor's words for further targets are dropped).
TrafficTarget* current(TrafficDecoder& d) {
  if (d.index < 0 || d.index >= kTrafficTargets) return nullptr;
  return &d.targets[static_cast<std::size_t>(d.index)];
}

void setFlag(uint32_t& flags, uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

}  // namespace

void TrafficTargetPack(const TrafficTarget& t, uint8_t* out) {
  rt::wrU32(out, 0, t.flags);
  rt::wrF32(out, 4, t.range);
  rt::wrU32(out, 8, static_cast<uint32_t>(t.relAltitude));
  rt::wrU16(out, 12, t.aux);
  rt::wrF32(out, 14, t.bearing);
  std::memcpy(out + 18, t.spare.data(), t.spare.size());
}

TrafficTarget TrafficTargetUnpack(const uint8_t* in) {
  TrafficTarget t;
  t.flags = rt::rdU32(in, 0);
  t.range = rt::rdF32(in, 4);
  t.relAltitude = static_cast<int32_t>(rt::rdU32(in, 8));
  t.aux = rt::rdU16(in, 12);
  t.bearing = rt::rdF32(in, 14);
  std::memcpy(t.spare.data(), in + 18, t.spare.size());
  return t;
}

uint32_t TrafficWordLabel(uint32_t word) { return rt::ReverseBits(word & 0xFF, 8); }

float TrafficHeadingDegrees(uint32_t word) {
  const auto raw = static_cast<int16_t>(bits(word, 13, 28));
  return static_cast<float>(raw * 180 / 32768.0);
}

TrafficWord TrafficDecodeWord(TrafficDecoder& d, uint32_t word) {
  switch (TrafficWordLabel(word)) {
    case kLabelBlock: {
      countWord(d);
      const uint32_t code = bits(word, 24, 30);
      if (code == kBlockStart) {
        d.startCount = static_cast<int8_t>(bits(word, 8, 15));
        d.index = 0;
        d.number = 255;
        d.announced = static_cast<uint8_t>(bits(word, 19, 23));
        return TrafficWord::Counted;
      }
      if (code == kBlockEnd) {
        d.endCount = static_cast<int8_t>(bits(word, 8, 15));
        const bool agree = d.startCount == d.wordCount && d.wordCount == d.endCount;
        d.startCount = d.wordCount = d.endCount = 0;
        return agree ? TrafficWord::BlockDone : TrafficWord::BlockDropped;
      }
      return TrafficWord::Unexpected;
    }
    case kLabelRange: {
      countWord(d);
      TrafficTarget* t = current(d);
      if (!t) return TrafficWord::Ignored;
      d.number = static_cast<uint8_t>(bits(word, 10, 14));
      // Bits 8, 14 and 15 (threat, trend) stay as they were until their words come.
      t->flags = (t->flags & ~(0x1Fu << kTrafficNumberShift) & ~(3u << kTrafficSensorShift)) | TT_VALID |
                 (d.sensorKind & 3) << kTrafficSensorShift | uint32_t{d.number} << kTrafficNumberShift;
      t->range = static_cast<float>(bits(word, 18, 28) / 16.0);
      setFlag(t->flags, TT_RANGE_VALID, TrafficWordSsm(word) >= 2);
      return TrafficWord::Counted;
    }
    case kLabelAltitude: {
      countWord(d);
      TrafficTarget* t = current(d);
      if (!t) return TrafficWord::Ignored;
      if (bits(word, 10, 14) == d.number && (t->flags & TT_VALID)) {
        t->relAltitude = static_cast<int8_t>(bits(word, 21, 28));
        t->flags = (t->flags & ~(3u << kTrafficTrendShift)) | bits(word, 19, 20) << kTrafficTrendShift;
        setFlag(t->flags, TT_ALT_VALID, TrafficWordSsm(word) >= 2);
      } else {
        t->flags &= ~TT_VALID;
      }
      return TrafficWord::Counted;
    }
    case kLabelBearing: {
      countWord(d);
      TrafficTarget* t = current(d);
      if (!t) return TrafficWord::Ignored;
      if (bits(word, 10, 14) == d.number && (t->flags & TT_VALID)) {
        t->bearing = static_cast<float>(bits(word, 21, 28) * 180 / 128.0);
        t->flags = (t->flags & ~(7u << kTrafficThreatShift)) | bits(word, 15, 17) << kTrafficThreatShift;
        t->aux = static_cast<uint16_t>(bits(word, 18, 20));
        setFlag(t->flags, TT_BEARING_VALID, TrafficWordSsm(word) >= 2);
        d.index = static_cast<int8_t>(d.index + 1);
      } else {
        t->flags &= ~TT_VALID;
      }
      return TrafficWord::Counted;
    }
    case kLabelStatus:
      d.word270 = word;
      return TrafficWord::Status;
    case kLabelStatus274:
      d.word274 = word;
      return TrafficWord::Kept;
    case kLabelStatus350:
      d.word350 = word;
      return TrafficWord::Kept;
    case kLabelHeading:
      if (TrafficWordSsm(word) == 3) {
        d.headingValid = 1;
        d.heading = TrafficHeadingDegrees(word);
      } else {
        d.headingValid = 0;
      }
      d.word320 = word;
      return TrafficWord::Heading;
    default:
      return TrafficWord::Ignored;
  }
}

uint32_t TrafficSystemStatus(const TrafficDecoder& d) {
  if (d.dataLost) return 0;
  if (TrafficWordSsm(d.word270) == 2) return 1;
  if (TrafficWordSsm(d.word270) == 3 || (d.word350 >> 19 & 1)) return 2;
  if (bits(d.word274, 22, 24) != 4) return 4;
  return 3;
}

int TrafficBlockCount(const TrafficDecoder& d) {
  const int index = d.index < 0 ? 0 : d.index;
  return index > d.announced ? d.announced : index;
}

uint32_t TrafXpdrStatus(uint8_t state) {
  switch (state) {
    case 0: return 3;
    case 1: return 6;
    case 2: return 5;
    case 3: return 7;
    default: return 4;
  }
}

int TrafXpdrTargets(const uint8_t* record, std::array<TrafficTarget, kTrafficTargets>& out) {
  int count = record[2];
  if (count > static_cast<int>(kXpdrTrafficMax)) count = kXpdrTrafficMax;
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = record + 8 + i * 8;
    TrafficTarget t;
    const auto altitude = static_cast<int16_t>(rt::rdU16(p, 6));
    const bool altitudeGiven = altitude != -32768;
    int threat = p[0] & 7;
    if (threat == THREAT_OTHER && altitudeGiven) threat = THREAT_PROX;
    t.flags = TT_VALID | TT_RANGE_VALID | TT_BEARING_VALID | (altitudeGiven ? TT_ALT_VALID : 0) |
              static_cast<uint32_t>(i) << kTrafficNumberShift | (p[1] & 3u) << kTrafficTrendShift |
              static_cast<uint32_t>(threat) << kTrafficThreatShift;
    t.range = static_cast<float>(p[3] / 8.0);
    t.bearing = static_cast<float>(static_cast<int16_t>(rt::rdU16(p, 4)));
    t.aux = static_cast<uint16_t>(p[2] * 45 - 22);
    t.relAltitude = altitude;
    out[static_cast<std::size_t>(i)] = t;
  }
  return count;
}

}  // namespace map
