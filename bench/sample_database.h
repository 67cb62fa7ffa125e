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
