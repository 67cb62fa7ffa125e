// Fuzz target: the traffic sensor's ARINC 429 words and the transponder's traffic record. The
// input is read as little-endian 32-bit words fed one by one to the decoder: the target index
// never leaves the table, a finished block's count lies within it, and every target packs and
// unpacks to itself. The first 80 bytes are also read as a transponder traffic record: at most
// nine targets, each valid.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "map/traffic_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  map::TrafficDecoder d;
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const uint32_t word = static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16) |
                          static_cast<uint32_t>(data[at + 3]) << 24;
    const map::TrafficWord r = map::TrafficDecodeWord(d, word);
    if (d.index < 0 || d.index > map::kTrafficTargets) __builtin_trap();
    if (r == map::TrafficWord::BlockDone) {
      const int count = map::TrafficBlockCount(d);
      if (count < 0 || count > map::kTrafficTargets) __builtin_trap();
      if (d.wordCount != 0 || d.startCount != 0 || d.endCount != 0) __builtin_trap();
    }
    if (map::TrafficSystemStatus(d) > 4) __builtin_trap();
  }
  for (const map::TrafficTarget& t : d.targets) {
    if (t.range < 0.0f || t.range > 128.0f || t.bearing < 0.0f || t.bearing >= 360.0f) __builtin_trap();
    if (t.relAltitude < -128 || t.relAltitude > 127) __builtin_trap();
    uint8_t packed[map::kTrafficTargetBytes];
    map::TrafficTargetPack(t, packed);
    const map::TrafficTarget back = map::TrafficTargetUnpack(packed);
    if (std::memcmp(&back.flags, &t.flags, sizeof t.flags) != 0 || back.range != t.range ||
        back.relAltitude != t.relAltitude || back.aux != t.aux || back.bearing != t.bearing)
      __builtin_trap();
  }

  if (size >= map::kXpdrTrafficBytes) {
    // The record in a buffer of exactly its size, so that a read past it is seen.
    uint8_t record[map::kXpdrTrafficBytes];
    std::memcpy(record, data, sizeof record);
    std::array<map::TrafficTarget, map::kTrafficTargets> targets{};
    const int n = map::TrafXpdrTargets(record, targets);
    if (n < 0 || n > static_cast<int>(map::kXpdrTrafficMax)) __builtin_trap();
    for (int i = 0; i < n; ++i)
      if (!(targets[static_cast<size_t>(i)].flags & map::TT_VALID)) __builtin_trap();
    if (map::TrafXpdrStatus(record[0]) < 3 || map::TrafXpdrStatus(record[0]) > 7) __builtin_trap();
  }
  return 0;
}
