// Where a test writes what a person may look at (screenshots): a folder of the build tree that the
// build names in NAVSIM_TEST_OUTPUT_DIR (GoogleTest's temporary folder in a build that names none),
// never the current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// The folder `sub` of the test output folder, made when missing.
inline std::filesystem::path TestOutputDir(const std::string& sub) {
#ifdef NAVSIM_TEST_OUTPUT_DIR
  const std::filesystem::path dir = std::filesystem::path(NAVSIM_TEST_OUTPUT_DIR) / sub;
#else
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / sub;
#endif
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace testsupport
