/*
 * Scans a device directory for serial port names, drops the ttyS entries whose type file reads 0,
 * and returns full paths in natural order. The sort is what makes a position in the list
 * repeatable, because directory iteration promises no order. naturalLess walks both names in step,
 * switching between single characters and whole digit runs.
 */
#include "runtime/port/serial_ports.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace rt {

namespace {

// The cast is needed because std::isdigit is undefined for a negative char other than EOF.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "ttyS" "ttyUSB" or "ttyACM" followed by one or more digits.
bool isSerialName(const std::string& name) {
  for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    const std::string p(prefix);
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(p.size()), name.end(), isDigit))
      return true;
  }
  return false;
}

// False only when the kernel says the UART behind a ttyS name is of type 0 (not there).
bool uartPresent(const std::filesystem::path& sysTtyDir, const std::string& name) {
  if (name.compare(0, 4, "ttyS") != 0) return true;
  std::ifstream type(sysTtyDir / name / "type");
  long value = -1;
  // A missing or unreadable type file counts as present; only a number that parses as 0 hides the
  // port.
  if (!(type >> value)) return true;
  return value != 0;
}

}  // namespace

bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      // Compare the values without leading zeros: a longer run is larger, else digit by digit.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // For "ttyS2" and "ttyS10" the runs are 1 and 2 digits long, so 2 sorts first without any
      // conversion that could overflow.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      if (ei - i != ej - j) return ei - i < ej - j;  // "01" after "1"
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // A name that is a prefix of the other comes first. Equal names give false, as std::sort
  // requires.
  return a.size() - i < b.size() - j;
}

std::vector<std::string> serialPortList(const std::filesystem::path& devDir,
                                        const std::filesystem::path& sysTtyDir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, and an error part way keeps the names
  // found so far.
  for (std::filesystem::directory_iterator it(devDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (isSerialName(name) && uartPresent(sysTtyDir, name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), naturalLess);
  std::vector<std::string> ports;
  ports.reserve(names.size());
  for (const std::string& name : names) ports.push_back((devDir / name).string());
  return ports;
}

}  // namespace rt
