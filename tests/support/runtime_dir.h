// The folders where a unit that a test runs looks for the map outputs' socket: the user's
// runtime folder ($XDG_RUNTIME_DIR) and the fallback folder's base, both set below a folder of
// the test's own for as long as the object lives, then put back. A unit with its map outputs on
// never reaches a display program of the user's then, nor makes a folder in the system's
// temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/port/serial_link.h"

namespace testsupport {

class ScopedRuntimeDir {
 public:
  // `runtimeDir` need not exist (nobody listens there then); the fallback folder goes below
  // `fallbackBase`.
  ScopedRuntimeDir(const std::filesystem::path& runtimeDir, const std::filesystem::path& fallbackBase) {
    const char* old = ::getenv("XDG_RUNTIME_DIR");
    had_ = old != nullptr;
    if (old) saved_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    rt::HostSerialLink::setFallbackPipeBase(fallbackBase.string());
  }
  ~ScopedRuntimeDir() {
    rt::HostSerialLink::setFallbackPipeBase("");
    if (had_) ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace testsupport
