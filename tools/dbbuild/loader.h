// Reading the builder's source folders, the region cut, and the extraction of a region from the
// full open-data files.
#pragma once

#include <string>

#include "model.h"

namespace dbb {

struct Box {
  double south = -90, west = -180, north = 90, east = 180;
  bool contains(LatLon p) const { return p.lat >= south && p.lat <= north && p.lon >= west && p.lon <= east; }
};

// The whole text of a file; a name ending in ".gz" is decompressed. Throws std::runtime_error
// naming the file when it cannot be read.
std::string readText(const std::string& path);
// The first of path and path + ".gz" that exists, or "" when neither does.
std::string findSource(const std::string& path);

struct LoadOptions {
  std::string dataDir;  // region folder: open-data files and the own text files
  std::string fromDir;  // full open-data folder (Airports/apt.dat.gz, Navaids/*.dat.gz) or ""
  std::string geoidFile;  // geoid height table (optional)
  bool useBox = false;
  Box box;
};

// Reads every source (the own text files are optional) and applies the box.
Sources loadSources(const LoadOptions& opt);

// Keeps only what lies in the box: airports by position, navaids, fixes, airway segments with
// both ends inside, communication facilities.
void cutToBox(Sources& s, const Box& box);

// Writes the part of the open-data files that lies in the box, line for line as in the source,
// into outDir/apt.dat, nav.dat, fix.dat and awy.dat. Airports keep only the rows the builder
// reads. Returns a one-line summary.
std::string extractRegion(const std::string& fromDir, const Box& box, const std::string& outDir);

}  // namespace dbb
