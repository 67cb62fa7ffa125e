// Grid altitude and field conversions.
//
// Grid altitude: the minimum altitude stored per whole-degree cell in section 31, in hundreds of
// feet (255: none), at a point or the highest along a path. Section 31 is an index of u32 DbKeys
// sorted by (latitude, longitude block), each leading to a block: i8 latitude in whole degrees;
// u8 bits 0-3 the longitude block number b (signed, the block covers longitudes from 30 b), bit 4
// a full block of 33 bytes; u8 bits 3-7 the first covered longitude offset s (0-29); then one
// byte per degree from longitude 30 b + s (0: no value). A block that is not full ends at the next
// block's key (the last one at 33 bytes or the end of the image).
//
// Field conversions: packed positions, position texts, identifier comparison, numbers as text,
// letter codes and date numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/db.h"
#include "database/records.h"

namespace db {

constexpr uint16_t kGridAltNone = 255;
// A block found whose cells do not cover the longitude.
constexpr uint16_t kGridAltUncovered = 10;

// Grid altitude at a point into *pAlt; `section` is the section-31 row (common data item 8). With
// no section, outside the index or for a cell without a value: 255.
void GridAltAtPos(Semicircles lat, Semicircles lon, uint16_t* pAlt, DbSectionEntry section);
// Raises *pMax to the highest grid altitude along the path from point 1 to point 2, sampled every
// 5 nm on the path and 5 nm to either side of it (255 as soon as a sample has none).
void GridAltMaxAlongPath(Semicircles lat1, Semicircles lon1, Semicircles lat2, Semicircles lon2, uint16_t* pMax,
                         DbSectionEntry section);

// The 24-bit position of a record header (bytes 4-6 and 7-9), and of 6 bytes (0-2 latitude, 3-5
// longitude), shifted left by 8.
void UnpkRecLatLon(const DbRecHeader& header, Semicircles* pLat, Semicircles* pLon);
void UnpkLatLon6(const uint8_t* bytes, Semicircles* pLat, Semicircles* pLon);

// Position texts, 10 characters and a NUL: latitude " DD@MM.HHN" (or S), longitude "DDD@MM.HHE"
// (or W); '@' (0x40) is the degree glyph of the unit's font, HH hundredths of a minute, rounded.
constexpr std::size_t kLatLonFieldSize = 11;
void LatLonToText(Semicircles lat, Semicircles lon, char* latText, char* lonText);
// Reads the two texts back (degrees, minutes and hundredths at offsets 0, 4 and 7, the hemisphere
// letter at 9; an underscore reads as 0); the low 8 bits of the result are 0. 180 degrees east or
// west is -2^31.
void LatLonTextToSemis(const char* latText, const char* lonText, Semicircles* pLat, Semicircles* pLon);

// Compares n characters with every digit counted after the capital letters: <0, 0, >0.
int IdentCompare(const char* a, const char* b, int n);
// value as decimal text right-aligned in width characters (leading zeros with zeroFill, a '-'
// just before the first digit of a negative value), NUL-terminated. dst holds at least
// max(width, 11) + 1 bytes.
void IntToField(char* dst, int32_t value, int width, int zeroFill);
// dst[n - 1 - i] = the letter of codes[i] (1..26 are 'A'..'Z', higher codes are kept as they
// are); dst[n] = NUL.
void IdentFromLetterCodes(const uint8_t* codes, char* dst, int n);
// year x 372 + month x 31 + day: a number that orders dates.
uint32_t DateToDayNumber(uint32_t year, uint32_t month, uint32_t day);

}  // namespace db
