// Readers of the builder's text sources. Each takes the whole text of one file and its name (for
// messages) and appends what it reads; a malformed line throws ParseError with file and line.
//
// Open-data formats (as shipped with the open world navigation data):
//   apt.dat 1000  airports (rows 1 and 16), runways (100, 101), beacons (18), frequencies (50-56)
//   nav.dat 810   NDB (2), VOR (3), localizers (4, 5), glide slopes (6), markers (7-9), DME (12, 13)
//   fix.dat 600   fixes: latitude longitude identifier
//   awy.dat 640   airway segments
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
void parseNavDat(std::string_view text, const std::string& file, std::vector<Navaid>& out,
                 std::vector<std::string>* skipped = nullptr);
void parseFixDat(std::string_view text, const std::string& file, std::vector<Fix>& out,
                 std::vector<std::string>* skipped = nullptr);
void parseAwyDat(std::string_view text, const std::string& file, std::vector<AirwaySegment>& out,
                 std::vector<std::string>* skipped = nullptr);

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
