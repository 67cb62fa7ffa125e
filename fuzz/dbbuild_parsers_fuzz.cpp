// The database builder's text parsers on arbitrary text: the first byte chooses the format, the
// rest is the file. A parser either reads the text or refuses it with a ParseError; a text that
// reads is then built into a database, which either succeeds or is refused with an error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "parsers.h"
#include "writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  dbb::Sources s;
  const std::string f = "fuzz";
  try {
    switch (data[0] % 12) {
      case 0: dbb::parseAptDat(text, f, s.airports); break;
      case 1: dbb::parseNavDat(text, f, s.navaids); break;
      case 2: dbb::parseFixDat(text, f, s.fixes); break;
      case 3: dbb::parseAwyDat(text, f, s.airways); break;
      case 4: dbb::parseDatabaseTxt(text, f, s.meta); break;
      case 5: dbb::parseTextsTxt(text, f, s.meta); break;
      case 6: dbb::parseSpecialChars(text, f, s.meta); break;
      case 7: dbb::parseAirspaceTxt(text, f, s.airspaces); break;
      case 8: dbb::parseProceduresTxt(text, f, s.procs); break;
      case 9: dbb::parseCommTxt(text, f, s.comms); break;
      case 10: dbb::parseMagModel(text, f, s.mag); break;
      default: dbb::parseGeoidTable(text, f, s.geoidCm); break;
    }
  } catch (const dbb::ParseError&) {
    return 0;
  }
  try {
    dbb::buildDatabase(s);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
