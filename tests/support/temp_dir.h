// A fresh folder of its own in the temporary folder, so that tests running at the same time (the
// same test of two builds, say) never share a drive.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport {

inline std::filesystem::path FreshTempDir(const std::string& name) {
  std::string t = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder " + t);
  return t;
}

}  // namespace testsupport
