// A fresh folder of its own below the test output folder of the build tree, so that tests running
// at the same time (the same test of two builds, say) never share a drive and nothing is left in
// the current directory or the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_output.h"

namespace testsupport {

// The folder "<name>-XXXXXX" (a random suffix) below the "tmp" folder of the test output folder.
// Throws when it cannot be made, so the test fails at its set-up.
inline std::filesystem::path FreshTempDir(const std::string& name) {
  std::string t = (TestOutputDir("tmp") / (name + "-XXXXXX")).string();
  if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder " + t);
  return t;
}

// A fresh folder for Unix-domain sockets, removed by the test: below the system's temporary folder
// (which the test presets point into the build tree) when a socket's path of up to 24 bytes below
// the folder (e.g. navsim-UID/zrhrz) stays within the 107 bytes a socket's path may hold; below
// /tmp when the build tree lies too deep for that.
inline std::filesystem::path SocketTempDir(const std::string& name) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (base.string().size() + 1 + name.size() + 7 + 1 + 24 > 107) base = "/tmp";
  std::string t = (base / (name + "-XXXXXX")).string();
  if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder " + t);
  return t;
}

}  // namespace testsupport
