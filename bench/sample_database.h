// The sample database of the build for the benchmarks: beside the program
// (../share/navsim/Database/sample.bin), or the file NAVSIM_SAMPLE_DB names.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path sampleDatabase() {
  if (const char* env = std::getenv("NAVSIM_SAMPLE_DB")) return env;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return std::filesystem::path(self).parent_path().parent_path() / "share" / "navsim" / "Database" / "sample.bin";
}

#include <string>

// What a benchmark reports when the sample database cannot be opened: the file it looked for and
// the variable that names another.
inline std::string sampleDatabaseMissing(const std::filesystem::path& file) {
  return "no valid sample database at '" + file.string() +
         "': build it (the whole build makes it) or name one with NAVSIM_SAMPLE_DB=FILE";
}
