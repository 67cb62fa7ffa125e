// Fills a record from an input repeated (or cut) to the record's length. Copies whole runs rather
// than byte by byte: a per-byte loop over a record of tens of kilobytes, with the engine's
// comparison hook on every step, would cost more than the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void FuzzFillRepeated(uint8_t* out, std::size_t length, const uint8_t* data, std::size_t size) {
  if (length == 0) return;
  if (size == 0) {
    std::memset(out, 0, length);
    return;
  }
  std::size_t done = size < length ? size : length;
  std::memcpy(out, data, done);
  // out[0, done) now holds the input repeated; copying it onto its own end keeps the period.
  while (done < length) {
    const std::size_t n = done * 2 <= length ? done : length - done;
    std::memcpy(out + done, out, n);
    done += n;
  }
}
