// Where a fuzz target keeps the drive it writes per input: a folder in memory (/dev/shm) where the
// host has one, so that an input's files and the file store's syncs cost no disk; else the
// temporary directory.
#pragma once

#include <unistd.h>

#include <filesystem>

inline std::filesystem::path FuzzScratchRoot() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}
