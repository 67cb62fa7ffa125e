// The text records of the two map outputs: the moving-map block of the map-communication
// channels (process mapcom) and the route block of the multifunction map display on "MAPZRT1"
// (process navzr). Records are ASCII text ending in CR unless said otherwise; each builder
// appends to a string so that a process can write a group of records at once.
//
// Common to both: a position is "GPS valid" when the GPS item is fresh, its valid word is set and
// its position mode is not dead reckoning; guidance is valid when the guidance item is fresh and
// its bearing-valid word is set. Position bytes (MapPosBytes) pack latitude and longitude in 7
// bytes: degrees (bit 7 south), minutes, hundredths of a minute; 0x80 for west, degrees, minutes,
// hundredths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "flightplan/fp.h"
#include "flightplan/fp_page.h"
#include "navigation/cdi_output.h"
#include "navigation/guidance_data.h"
#include "radios/radio_link.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"

namespace avionics {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
// The I/O item's two input words whose bits light the lamp characters of the 'a' record.
constexpr uint32_t kIoWordA = 24, kIoWordB = 28, kIoBytes = 49;

// What one cycle reads: the items with their freshness, and the plan copy (nullptr: none).
struct MapInputs {
  const rt::GpsData* gps = nullptr;
  bool gpsFresh = false;
  const rt::AltitudeData* alt = nullptr;
  bool altFresh = false;
  const nav::GuidanceData* guidance = nullptr;
  bool guidanceFresh = false;
  const nav::CdiRecord* cdi = nullptr;
  bool cdiFresh = false;
  const uint8_t* io = nullptr;  // kIoBytes bytes
  bool ioFresh = false;
  const fp::NavPlan* plan = nullptr;
};

bool MapGpsValid(const MapInputs& in);
bool MapGuidanceValid(const MapInputs& in);
// The active leg of the plan copy, -1 when there is none.
int MapActiveLeg(const fp::NavPlan* plan);

// ---------------------------------------------------------------- positions
void MapPosBytes(int32_t lat, int32_t lon, uint8_t out[7]);
// The 8-bit additive sum of `length` bytes.
uint8_t MapSum(const uint8_t* bytes, size_t length);
// The first five characters of an identifier, blank-filled (a user waypoint's leading '#'
// dropped when `dropHash`).
void MapIdent5(const char* ident, bool dropHash, char out[5]);

// ---------------------------------------------------------------- moving-map block
// "A..B..C..D.." (or the no-fix forms), "E", "G", "I", "K", "L", "Q"/"T".
void MapNavRecords(const MapInputs& in, std::string& out);
// "h", "l", "a", "c", "p", "v".
void MapIndicationRecords(const MapInputs& in, std::string& out);
// The route of the plan copy: up to 20 'w' records (19 bytes each) into `wRecords`, the 't' type
// record into `typeRecord`. `magVar` gives the variation at a fix (whole degrees, west positive).
using MagVarFn = int (*)(const db::WptRec& fix);
void MapRouteRecords(const fp::NavPlan* plan, MagVarFn magVar, std::string& wRecords, std::string& typeRecord);
// The variation at a fix from the database (0 when none is known).
int MapMagVarAtFix(const db::WptRec& fix);
// A nearest record: 'Z', (index | 0x80 on the last entry) + 1, the type letter, the identifier in 5
// characters, the 7 position bytes, CR; `count` 0 gives 'Z', 0xFF, the letter, CR.
void MapNearestRecord(char letter, uint32_t index, uint32_t count, const char ident[5], int32_t lat, int32_t lon,
                      std::string& out);
// The record letter of the route and nearest records for a waypoint type ('P' for others).
char MapWptTypeLetter(uint32_t wptType);

// ---------------------------------------------------------------- radio records
// "$PQTWC04" + sub-slot digit + 4-character identifier (17 bytes with checksum and CR LF).
void MapAirportIdentSentence(int subSlot, const char* ident, std::string& out);
// "$PQTWC05" + sub-slot digit + use letter + frequency code from the text "%d.%d" (16 bytes);
// nothing for a text that is no frequency.
void MapAirportFreqSentence(int subSlot, char use, const char* freqText, std::string& out);
// "$PQTWV20" + 4-character identifier + frequency code of `hz` (18 bytes).
void MapVorSentence(const char* ident, uint32_t hz, std::string& out);
// "$PQTWV21" (12 bytes).
void MapVorEndSentence(std::string& out);

// ---------------------------------------------------------------- map display block
// The map display's ranges in nautical miles, by range index.
constexpr int kZrRanges = 20;
constexpr int kZrStartRangeIndex = 13;
extern const float kZrRangeTable[kZrRanges];
// The range for an index, the index clamped to the table.
float ZrRangeForIndex(int index);

// The main records of every block; `rangeNm` feeds "z".
void ZrMainRecords(const MapInputs& in, float rangeNm, std::string& out);
// "dA", "dD", "dV" from the plan's summary.
void ZrProcRecords(const fp::FlightSummary& summary, std::string& out);
// 'e' and, with a standby frequency, 's' from the NAV radio item. `magVar` gives the declination
// of a received VOR (kHz / 10, identifier), 1000 when not known.
using VorMagVarFn = int32_t (*)(uint32_t freq10kHz, const char* ident);
void ZrRadioRecords(const radio::NavRadioData& radio, bool fresh, VorMagVarFn magVar, std::string& out);
// The leg list: the header 'X' (10 bytes) and one 'x' record (18 bytes) per leg from the leg
// before the active one to the last, each as its own entry of `records`.
void ZrLegHeader(const fp::NavPlan& plan, std::string& out);
void ZrLegRecords(const fp::NavPlan& plan, std::string* records, int* count, int maxRecords);
// The serialized image of a leg (at most kZrImageBytes); returns its length.
constexpr size_t kZrImageBytes = 343;
size_t ZrLegImage(const fp::NavPlan& plan, int leg, uint8_t out[kZrImageBytes]);
// 'W' + image + sum of the image + CR.
void ZrImageRecord(const uint8_t* image, size_t length, std::string& out);

// The display's baro message: STX starts it, ETX ends it, at most kZrBaroTextMax bytes between
// are kept (further bytes are dropped with the message). A complete message "r<hundredths>" with
// a setting of 27.00 to 32.99 inHg gives the setting; every other byte, message or value gives
// nothing.
constexpr size_t kZrBaroTextMax = 31;
constexpr float kZrBaroMin = 27.00f, kZrBaroMax = 32.99f;
class ZrBaroReader {
 public:
  // One byte from the display: true with *inHg set when it completes an accepted setting.
  bool feed(uint8_t byte, float* inHg);
  void reset() { *this = ZrBaroReader{}; }

 private:
  char text_[kZrBaroTextMax + 1] = {};
  size_t length_ = 0;
  bool collecting_ = false;
  bool overflow_ = false;
};

}  // namespace avionics
