#include "runtime/crc32.h"

#include <array>

namespace rt {

namespace {

constexpr std::array<uint32_t, 256> makeTable(uint32_t reflectedPolynomial) {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ reflectedPolynomial : c >> 1;
    t[i] = c;
  }
  return t;
}

// Eight tables for eight bytes a step: slice k maps a byte to its CRC followed by k zero bytes.
using Slices = std::array<std::array<uint32_t, 256>, 8>;
constexpr Slices makeSlices(uint32_t reflectedPolynomial) {
  Slices s{};
  s[0] = makeTable(reflectedPolynomial);
  for (int k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) s[k][i] = (s[k - 1][i] >> 8) ^ s[0][s[k - 1][i] & 0xFF];
  return s;
}

constexpr Slices kCrc32 = makeSlices(0xEDB88320u);
constexpr Slices kCrc32q = makeSlices(0xD5828281u);
static_assert(kCrc32[0][1] == 0x77073096u && kCrc32[0][128] == 0xEDB88320u);
static_assert(kCrc32q[0][1] == 0x999A0002u && kCrc32q[0][128] == 0xD5828281u);

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t update(const Slices& t, uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p) return crc;
  // Eight bytes a step (the same value as byte by byte, in an eighth of the steps), then the rest.
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t lo = crc ^ le32(p);
    const uint32_t hi = le32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}

}  // namespace

uint32_t crc32(uint32_t init, const void* data, std::size_t n) { return update(kCrc32, init, data, n); }
uint32_t crc32q(uint32_t init, const void* data, std::size_t n) { return update(kCrc32q, init, data, n); }

const uint32_t* crc32Table() { return kCrc32[0].data(); }
const uint32_t* crc32qTable() { return kCrc32q[0].data(); }

}  // namespace rt
