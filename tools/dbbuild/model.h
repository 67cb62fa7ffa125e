// What the database builder reads from its text sources, before it is laid out as the unit's
// database image: airports with runways and frequencies, navaids, fixes, airways, airspace,
// procedures, communication facilities, and the small tables and texts of the file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbb {

// A source error: the file and line it was found on, and what is wrong.
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + what), file_(file), line_(line) {}
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

struct LatLon {
  double lat = 0;
  double lon = 0;
};

// ---------------------------------------------------------------- airports (apt.dat)
struct RunwayEnd {
  std::string name;  // "09L", "27", "H1"
  LatLon threshold;
  double displacedM = 0;
  int approachLights = 0;  // apt.dat approach lighting code
};

struct Runway {
  double widthM = 0;
  int surface = 0;        // apt.dat surface code (1 asphalt, 2 concrete, 3 grass, 4 dirt, 5 gravel, 13 water...)
  int edgeLights = 0;     // apt.dat edge lighting code (0 none)
  bool water = false;     // a seaplane lane (row 101)
  RunwayEnd ends[2];
};

struct Frequency {
  int rowCode = 0;     // apt.dat row code 50..56 (rows 1050..1056 as 50..56)
  int kHz = 0;         // 128525 = 128.525 MHz
  std::string name;    // "ZURICH TOWER"
};

struct Airport {
  std::string ident;   // ICAO or local code, at most 4 characters in the image
  std::string name;
  int elevationFt = 0;
  int kind = 1;        // apt.dat 1 land airport, 16 seaplane base
  bool beacon = false;
  bool hasTower = false;
  std::vector<Runway> runways;
  std::vector<Frequency> freqs;
  std::optional<LatLon> reference;  // the source's reference point (apt.dat 1302 datum_lat/lon)
  std::string sourceFile;
  int sourceLine = 0;
  // Filled by the builder.
  LatLon pos;
};

// ---------------------------------------------------------------- navaids (nav.dat)
enum class NavKind { NDB, VOR, LOC, ILS, GS, MARKER, DME };

struct Navaid {
  NavKind kind = NavKind::VOR;
  int rowCode = 0;       // nav.dat row code
  LatLon pos;
  int elevationFt = 0;
  int freq = 0;          // VHF: 10 kHz units (11670 = 116.70 MHz); NDB: kHz
  int rangeNm = 0;
  double variation = 0;  // VOR: slaved variation, degrees east positive; LOC/ILS: true course
  std::string ident;
  std::string airport;   // LOC/ILS/GS/DME: the airport ident column (newer versions: the terminal area)
  std::string region;    // ICAO region ("LS"), in the newer versions only
  std::string runway;    // LOC/ILS/GS: the runway
  std::string name;
  std::string sourceFile;
  int sourceLine = 0;
};

// ---------------------------------------------------------------- fixes (fix.dat)
struct Fix {
  std::string ident;
  LatLon pos;
  std::string region;  // ICAO region ("LS"), in the newer versions only
};

// ---------------------------------------------------------------- airways (awy.dat)
struct AirwaySegment {
  std::string fromIdent;
  LatLon from;
  std::string toIdent;
  LatLon to;
  int level = 1;       // 1 low, 2 high
  int baseFl = 0;      // hundreds of feet
  int topFl = 0;
  std::string names;   // one or several names joined by '-'
  // The newer version names the ends by ident, ICAO region and type (11 fix, 2 NDB, 3 VOR) and
  // gives no positions: from and to hold them once located.
  std::string fromRegion, toRegion;
  int fromType = 0, toType = 0;
  bool located = true;
};

// ---------------------------------------------------------------- own text formats
enum class LimitKind { AGL = 0, MSL = 1, UNL = 2, SFC = 3, FL = 4, UNK = 5, NTM = 6 };
struct Limit {
  LimitKind kind = LimitKind::SFC;
  int hundredsFt = 0;  // value in hundreds of feet (FL: the flight level)
};

struct Airspace {
  std::string name;
  int type = 8;        // 0..15 as the airspace texts name them
  int classCode = 0;   // section-43 byte bits 0-3 (1 A, 2 E, 3 F, 4 G)
  bool outer = false;  // section-43 byte bit 7
  Limit upper;
  Limit lower;
  bool circle = false;
  LatLon centre;
  double radiusNm = 0;
  std::vector<LatLon> points;
  std::string sourceFile;
  int sourceLine = 0;
};

// One procedure leg as written in the procedure file.
struct ProcLeg {
  int code = 18;                 // leg code 1..23 (AF .. VR)
  std::string fix;               // fix identifier (empty: none)
  std::string recNavaid;         // recommended navaid identifier
  std::string centreFix;         // arc centre fix of an RF leg
  int turn = 0;                  // 0 none, 1 left, 2 right
  bool iaf = false, faf = false, map = false, holdFix = false, flyover = false;
  std::optional<int> altFt;      // feet; or flight level when altFl
  bool altFl = false;
  std::optional<int> alt2Ft;
  bool alt2Fl = false;
  std::optional<double> courseDeg;
  bool courseTrue = false;
  std::optional<double> distNm;  // hold length / leg distance (tenths stored)
  std::optional<double> holdMin; // hold length as time (minutes)
  std::optional<double> rhoNm;
  std::optional<double> thetaDeg;
  std::optional<int> vpaHundredths;  // value 14: vertical path angle in hundredths of a degree
  std::string runwayEnd;             // runway end that replaces the fix ("14", "28L"): the runway code
  std::string locEnd;                // runway end whose localizer's own variation applies (field 18)
  int line = 0;
};

struct ProcPart {
  std::string name;             // transition name (5 characters), runway ("RW16"), or empty
  std::vector<ProcLeg> legs;
  int line = 0;
};

struct Departure {
  std::string name;                     // 6 characters
  std::vector<ProcPart> runwayParts;    // name = runway ("RW16", "RW34")
  std::optional<ProcPart> common;
  std::vector<ProcPart> transitions;    // name = transition
  int line = 0;
};

struct Arrival {
  std::string name;
  std::optional<ProcPart> common;
  std::vector<ProcPart> transitions;
  std::vector<ProcPart> runwayParts;    // name = runway
  std::string runway;                   // the arrival's own runway when it has no runway parts ("ALL" or "RW16")
  int line = 0;
};

struct Approach {
  int typeCode = 0;     // 0 RNAV .. 9 ILS
  bool dme = false, tSuffix = false, gpsOverlay = false, fms = false, rnav = false;
  bool noSbas = false;  // satellite-augmented guidance not to be used
  std::string runway;   // "14", "28L", "" (circling)
  char suffix = 0;
  ProcPart final;
  std::vector<ProcPart> transitions;
  std::optional<int> channel;     // approach data block
  std::string blockIdent;         // approach data block identifier (4 letters), e.g. "W14A"
  int line = 0;
};

struct AirportProcs {
  std::string airport;
  std::vector<Departure> departures;
  std::vector<Arrival> arrivals;
  std::vector<Approach> approaches;
  std::string sourceFile;
  int line = 0;
};

struct CommFacility {
  int type = 9;              // 9 or 10
  std::string name1, name2;
  LatLon pos;
  std::vector<int> freqKHz;  // 124700
};

struct Region {
  uint16_t mask = 1;
  std::string name;
};

struct DbMeta {
  std::array<uint8_t, 2> idBytes{{'N', 'S'}};
  int cycle = 1;
  int firstY = 2025, firstM = 1, firstD = 1;
  int lastY = 2025, lastM = 12, lastD = 31;
  std::array<uint8_t, 7> info{};
  uint16_t classMask = 1;
  std::vector<Region> regions;
  std::map<std::string, std::string> prefixTexts;  // ICAO prefix -> 6-character table text
  std::vector<std::string> specialChars;          // 195 two-character entries
  std::vector<std::string> freqUse;               // section 26 rows, row 0 first
  std::map<int, int> freqRowOfCode;               // apt.dat frequency row code -> section 26 row
  std::map<int, std::string> codes;               // section 25 code -> text
  int gridMarginFt = 2000;                        // added to the highest elevation of a cell
};

struct MagCoef {
  int n = 0, m = 0;
  double g = 0, h = 0, gd = 0, hd = 0;
};
struct MagModel {
  double epoch = 0;
  int degree = 0;
  std::vector<MagCoef> coefs;  // n = 1..degree, m = 0..n in that order
};

// Everything the builder puts into one database.
struct Sources {
  std::vector<Airport> airports;
  std::vector<Navaid> navaids;
  std::vector<Fix> fixes;
  std::vector<AirwaySegment> airways;
  std::vector<Airspace> airspaces;
  std::vector<AirportProcs> procs;
  std::vector<CommFacility> comms;
  DbMeta meta;
  MagModel mag;
  std::vector<std::string> skippedRows;  // malformed open-data rows left out (file:line: what)
  bool regionCut = false;    // cut to a region: procedures naming fixes outside it are left out
  std::vector<int> geoidCm;  // 181 x 360 geoid heights (cm), latitude 90 first, longitude 0 east first; empty: none
};

}  // namespace dbb
