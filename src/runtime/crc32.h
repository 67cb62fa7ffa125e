// The table-driven CRC-32 of the unit: the reflected form of polynomial 0x04C11DB7 (0xEDB88320),
// with neither initial nor final inversion (the caller passes the starting value, normally 0).
// It protects the user files and the database image; with init 0, "123456789" gives 0x2DFD2D88.
// crc32q is the same update over the reflected CRC-32Q polynomial (0xD5828281), used for the
// approach data blocks of the database; "123456789" gives 0x17015491.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

uint32_t crc32(uint32_t init, const void* data, std::size_t n);
uint32_t crc32q(uint32_t init, const void* data, std::size_t n);

// The 256-entry tables (entry 1 = 0x77073096 / 0x999A0002, entry 128 = the polynomial).
const uint32_t* crc32Table();
const uint32_t* crc32qTable();

}  // namespace rt
