// What the cross-link hands to the transponder driver, and the serial-number order that both use
// to decide which unit commands the transponder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace radio {

constexpr size_t kSerialNumberBytes = 10;

// Compares two 10-byte serial numbers from the first byte: 0 when a is lower, 2 when a is
// higher, 1 when all ten bytes are equal.
int SerialNumCompare(const uint8_t* a, const uint8_t* b);

// A transponder message that the other unit relayed over the cross-link ("*GT" frame with its
// length, or a '#' text frame whole with its checksum and CR).
void XpdrHrzComCmd(const uint8_t* bytes, size_t length);

// A transponder answer that the other unit relayed back ("*GR"): the id byte and its data.
void XpdrHrzComReply(const uint8_t* bytes, size_t length);

}  // namespace radio
