// The resident memory of this process, for tests that check a unit's memory stays bounded.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// The resident set of this process in kB (0 when /proc cannot tell).
inline long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace testsupport
