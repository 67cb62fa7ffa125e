// Lays the builder's sources out as the unit's database image: the header, the sections, the
// grid cells of records, the airport sub-records, airways, procedures, airspace, the search
// indexes, and last the directory with its CRC row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace dbb {

struct BuildStats {
  size_t airports = 0, runways = 0, freqs = 0, vors = 0, ndbs = 0, fixes = 0, tunables = 0;
  size_t airways = 0, airwayPoints = 0, airspaces = 0, comms = 0, cells = 0;
  size_t departures = 0, arrivals = 0, approaches = 0, legs = 0, apprBlocks = 0;
  size_t bytes = 0;
};

struct BuildResult {
  std::vector<uint8_t> image;
  BuildStats stats;
  std::vector<std::string> warnings;  // data left out, with the reason
};

// Builds the image. Throws std::runtime_error (ParseError for a source position) when the
// sources cannot make a database (for example a procedure naming an unknown fix).
BuildResult buildDatabase(const Sources& src);

// ---- pieces shared with the tests
// Position in the 24-bit form of the records (Semicircles >> 8); latitudes are clamped to the
// poles, longitudes wrap.
int32_t lat24(double deg);
int32_t lon24(double deg);
// Upper case; an accented Latin letter (UTF-8, or a Latin-1 byte) becomes the nearest plain
// letters (Ü U, ß SS, Ł L); other characters outside ' '..'Z' (and '[' .. '`') become blanks;
// blanks collapse.
std::string cleanText(const std::string& s);
// Text compression with the special-character table: a pair of characters found in the table
// becomes one byte (entry e: byte e + 1 below 31, else e + 60), as the unit's expansion reverses.
std::string compressText(const std::string& s, const std::vector<std::string>& table);
std::string expandText(const std::string& s, const std::vector<std::string>& table);
// The unit's identifier order: n characters, digits sorted after capital letters.
int identCompare(const std::string& a, const std::string& b, size_t n);
// Blank-padded (or cut) to n characters.
std::string padTo(const std::string& s, size_t n);

}  // namespace dbb
