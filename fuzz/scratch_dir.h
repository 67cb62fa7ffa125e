// Where a fuzz target keeps the drive it writes per input: the temporary directory (TMPDIR)
// when one is set, as the test presets set it (below the build tree); else a folder in memory
// (/dev/shm) where the host has one, so that a fuzzing run's files and the file store's syncs
// cost no disk; else the system's temporary directory. And a snapshot of such a drive, so that
// each input starts from the drive as the target's set-up left it without making it all again.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

inline std::filesystem::path FuzzScratchRoot() {
  std::error_code ec;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) {
    const std::filesystem::path t = std::filesystem::temp_directory_path(ec);
    if (!ec) return t;
  }
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
  return std::filesystem::temp_directory_path();
}

// A new folder below FuzzScratchRoot named after `name`, removed with what it holds when the
// program ends.
inline std::filesystem::path FuzzScratchDir(const char* name) {
  std::string t = (FuzzScratchRoot() / (std::string(name) + "-XXXXXX")).string();
  if (!mkdtemp(t.data())) __builtin_trap();
  static std::vector<std::string>* made = [] {
    auto* v = new std::vector<std::string>();  // outlives the exit handler
    std::atexit([] {
      for (const std::string& dir : *made) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    });
    return v;
  }();
  made->push_back(t);
  return t;
}

// The files below a drive, each with its inode, size and change time. The user-file store
// replaces a file whole (a new file renamed over the old one), so a file with the same inode,
// size and change time is the file the snapshot saw.
class FuzzDriveSnapshot {
 public:
  void take(const std::filesystem::path& drive) {
    drive_ = drive;
    files_.clear();
    walk([&](const std::filesystem::path& p, const struct stat& st) { files_[p.string()] = key(st); });
  }
  // Removes every file that the snapshot does not hold as it is now (new, replaced or changed).
  // Files of the snapshot that are gone are left for the caller's set-up to make again.
  void restore() const {
    std::vector<std::filesystem::path> gone;
    walk([&](const std::filesystem::path& p, const struct stat& st) {
      const auto it = files_.find(p.string());
      if (it == files_.end() || it->second != key(st)) gone.push_back(p);
    });
    std::error_code ec;
    for (const auto& p : gone) std::filesystem::remove(p, ec);
  }

 private:
  using Key = std::array<long long, 4>;
  static Key key(const struct stat& st) {
    return {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)};
  }
  template <class F>
  void walk(F f) const {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(drive_, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st;
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) f(it->path(), st);
    }
  }
  std::filesystem::path drive_;
  std::map<std::string, Key> files_;
};
