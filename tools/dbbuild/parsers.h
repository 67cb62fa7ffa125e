// Readers of the builder's text sources. Each takes the whole text of one file and its name (for
// messages) and appends what it reads; a malformed line throws ParseError with file and line.
//
// Open-data formats (as shipped with the open world navigation data), by version:
//   apt.dat 1000, 1100, 1200  airports (rows 1 and 16), runways (100, 101), beacons (18),
//                             frequencies (50-56 in 10 kHz; 1050-1056 in kHz), the reference
//                             point (1302 datum_lat and datum_lon)
//   nav.dat 810, 1100, 1150   NDB (2), VOR (3), localizers (4, 5), glide slopes (6), markers (7-9),
//                             DME (12, 13); the newer ones add terminal area and ICAO region
//   fix.dat 600, 1101, 1200   fixes: latitude longitude identifier (the newer ones: terminal area,
//                             ICAO region and more)
//   awy.dat 640, 1100         airway segments (1100: ends by ident, region and type)
// Rows the unit has no use for are passed over; a file of another version is refused, naming its
// version and the versions read.
// Own formats (see data/navdb/README): database.txt, texts.txt, char_pairs.txt, airspace.txt,
// procedures.txt, comm.txt and the geomagnetic coefficients.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace dbb {

// With skipped given, a malformed data row is not an error: its message (file:line: what) is
// added there and the row is left out (the full world files have a few damaged rows). A wrong
// header is always an error.
void parseAptDat(std::string_view text, const std::string& file, std::vector<Airport>& out,
                 std::vector<std::string>* skipped = nullptr);
// Where the database places an airport: the source's reference point when it gives one, else the
// geodesic middle of its runway ends (degrees; 0, 0 for an airport with neither).
LatLon airportPosition(const Airport& a);
void parseNavDat(std::string_view text, const std::string& file, std::vector<Navaid>& out,
                 std::vector<std::string>* skipped = nullptr);
void parseFixDat(std::string_view text, const std::string& file, std::vector<Fix>& out,
                 std::vector<std::string>* skipped = nullptr);
void parseAwyDat(std::string_view text, const std::string& file, std::vector<AirwaySegment>& out,
                 std::vector<std::string>* skipped = nullptr);
// Gives the airway segments that name their ends without positions (awy.dat 1100) the positions
// of the fixes and navaids of that ident, type and ICAO region. Returns how many segments are
// left without (they are not built).
size_t locateAirwayEnds(std::vector<AirwaySegment>& airways, const std::vector<Fix>& fixes,
                        const std::vector<Navaid>& navaids);

void parseDatabaseTxt(std::string_view text, const std::string& file, DbMeta& meta);
void parseTextsTxt(std::string_view text, const std::string& file, DbMeta& meta);
void parseSpecialChars(std::string_view text, const std::string& file, DbMeta& meta);
void parseAirspaceTxt(std::string_view text, const std::string& file, std::vector<Airspace>& out);
void parseProceduresTxt(std::string_view text, const std::string& file, std::vector<AirportProcs>& out);
void parseCommTxt(std::string_view text, const std::string& file, std::vector<CommFacility>& out);
void parseMagModel(std::string_view text, const std::string& file, MagModel& out);
// The geoid height table: '#' comments, then 181 lines (latitude 90 to -90) of 360 heights in
// centimetres (longitude 0 to 359 east).
void parseGeoidTable(std::string_view text, const std::string& file, std::vector<int>& out);

// Splits a line into tokens at blanks; "..." is one token (without its quotes); '#' starts a
// comment outside quotes. An unterminated quote throws (file, line).
std::vector<std::string> tokenize(std::string_view line, const std::string& file, int lineNo);

// Leg code by its two-letter name ("TF" -> 18), 0 when unknown.
int legCodeOf(const std::string& name);

}  // namespace dbb
