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

constexpr std::array<uint32_t, 256> kCrc32 = makeTable(0xEDB88320u);
constexpr std::array<uint32_t, 256> kCrc32q = makeTable(0xD5828281u);
static_assert(kCrc32[1] == 0x77073096u && kCrc32[128] == 0xEDB88320u);
static_assert(kCrc32q[1] == 0x999A0002u && kCrc32q[128] == 0xD5828281u);

uint32_t update(const std::array<uint32_t, 256>& table, uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p) return crc;
  for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
  return crc;
}

}  // namespace

uint32_t crc32(uint32_t init, const void* data, std::size_t n) { return update(kCrc32, init, data, n); }
uint32_t crc32q(uint32_t init, const void* data, std::size_t n) { return update(kCrc32q, init, data, n); }

const uint32_t* crc32Table() { return kCrc32.data(); }
const uint32_t* crc32qTable() { return kCrc32q.data(); }

}  // namespace rt
