// Record texts for the pages: airport information, runway, airport frequency, airspace and airway
// altitude texts, and the coded texts of the code table. Placeholders (underscores, drawn as empty
// boxes) stand in a field until it is filled. The VOR, NDB, intersection and facility texts come
// from the unpackers in records.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/records.h"

namespace db {

// Airport information texts from the four flag words of an airport.
struct LfacInfo {
  uint32_t flag = 0;  // W2 bit 0
  char elev[14] = {};
  char use[9] = {};
  char fuel[10] = {};
  char beacon[11] = {};
  char decl[8] = {};
};
// The placeholders ("elev ____ft", "___", "___fuel__", "__beacon__"; the declination blank).
void LfacInfoPlaceholders(LfacInfo* out);
// Fills the texts from the flag words; the declination is left as it was for kind 0.
void LfacInfoText(LfacInfo* out, const uint16_t flagWords[4]);

// Runway j of an unpacked airport.
struct LfacRwy {
  char end1[8] = {};
  char end2[4] = {};
  char lighted[8] = {};
  char length[8] = {};
  char surface[5] = {};
  char instrA[kMaxRunwayEnds][12] = {};
  char instrB[kMaxRunwayEnds][12] = {};
};
void LfacRwyText(const LfacDetails* details, uint32_t j, LfacRwy* out);

// Airport frequency entry i.
struct LfacFreq {
  char use[5] = {};
  char freq[8] = {};
  uint16_t values[3] = {};  // (u32 >> 14) & 0x1FF, u32 >> 23, qualifier text number
  char lines[5][16] = {};
};
void LfacFreqText(const LfacDetails* details, uint32_t i, LfacFreq* out);
// Wraps a qualifier text into at most 5 lines of at most 15 characters (blank-padded).
void WrapQualifier(const char* text, char lines[5][16]);

// Airspace n.
struct AirspaceText {
  char type[9] = {};
  char upper[10] = {};
  char lower[10] = {};
  char name[17] = {};
};
void AirspaceInfoText(uint32_t n, AirspaceText* out);

// Airway minimum altitude of the word at pWord; out holds 8 bytes.
void AirwayAltText(char* out, const uint16_t* pWord);

// Coded text: 1 and size bytes of the code table's text area at the code's offset (zero-filled
// where the area ends); 0 when the code is not in the table.
int DbCodeText(uint32_t code, void* dst, std::size_t size);

}  // namespace db
