// The host's settings store, standing in for the registry key "ORMEL\HRZSimulator". Values are
// kept per section and key as text. The window uses a QSettings-backed store in the user's
// config directory (the same checked file store, in a place of its own); tests and headless-sim
// use an INI file of their own (FileProfile).
#pragma once

#include <filesystem>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rt {

class Profile {
 public:
  virtual ~Profile() = default;
  virtual std::optional<std::string> readString(const std::string& section, const std::string& key) = 0;
  virtual void writeString(const std::string& section, const std::string& key, const std::string& value) = 0;
  // Makes the values written so far durable.
  virtual void flush() = 0;

  // An integer value; `def` when the key is missing or does not hold a whole number.
  long long readInt(const std::string& section, const std::string& key, long long def);
  void writeInt(const std::string& section, const std::string& key, long long value);
};

// A profile that lives only in memory (unit tests), and the store of the file profile.
class MemoryProfile : public Profile {
 public:
  std::optional<std::string> readString(const std::string& section, const std::string& key) override;
  void writeString(const std::string& section, const std::string& key, const std::string& value) override;
  void flush() override {}

 protected:
  std::map<std::string, std::map<std::string, std::string>> values_;
};

// A profile in an INI file ("[Section]" lines, "key=value" lines).
//
// The file it writes starts with a header line and ends with a check line that holds the length
// and the CRC-32 of everything above it; a second copy, "<file>.copy", is written after the file.
// Each is written whole through a temporary file renamed into place, and nothing else ever moves
// or removes them. Each save replaces the file at once, so a kill at any moment leaves the last
// completed save in it; the copy is written, flushed to the disk before its rename (and the rename
// flushed after), at the flushes' cadence of fs_port.h: at once when the last flushes are a wall
// second old or more, else within a wall second, and at once when the store goes. A power cut thus
// leaves a whole copy no more than a wall second older than the last save (the file, replaced
// without a flush of its own, may be lost with it, and is then read from the copy). A save thus
// costs two flushes (the copy and the folder) at most once a wall second.
//
// Whenever the copy is there, the file beside it was written by this store: one that does not
// check is damaged, whatever its first line holds (empty, cut short, zeros, foreign bytes, changed
// bytes); a missing file whose copy is there was lost. Either is told in one line; the second copy
// is used when it is whole, else the defaults, and the next flush writes file and copy again. The
// bytes of a damaged file (or copy) are kept beside it as "<file>.bad" (".bad1" ... when that
// holds other bytes) while it stays in place until a whole file replaces it. A damaged copy beside
// a whole file is told in one line too, its bytes kept as "<file>.copy.bad", and written again
// from the file at the next flush. Only a file without the header and without a copy (written by
// hand or by an older version) is read unchecked, and written anew, checked, at the next flush;
// lines in it that do not parse (or hold control
// characters) are skipped, reported, and the file is kept as "<file>.bad" before any flush
// replaces it. A store whose older files had a format of their own gives a reader for them.
// flush() reads the disk again by the same rules, except that a file without the header is taken
// only as the store read it at its start: bytes that do not check and appeared while the unit runs
// (zeros, foreign bytes) are damage, kept and told, and the copy or what the unit holds written.
//
// A save that cannot be written (a folder the program may not write, a full disk) is told once
// with the system's reason; the values stay in memory, every later flush tries again, and the
// first that works says so.
//
// Several running units may share one file: flush() reads the file again under an advisory lock
// ("<file>.lock") and writes what it holds with only the keys this unit changed since it last
// read or wrote it, so that one unit's settings never wipe another's.
class FileProfile : public MemoryProfile {
 public:
  using Values = std::map<std::string, std::map<std::string, std::string>>;
  // Reads a file without the header: its sections and keys, or nothing when it does not
  // understand it (its lines are then read as "key=value" lines as above).
  using UncheckedReader = std::function<std::optional<Values>(const std::filesystem::path&)>;

  explicit FileProfile(std::filesystem::path file, UncheckedReader readUnchecked = {});
  ~FileProfile() override;
  std::optional<std::string> readString(const std::string& section, const std::string& key) override;
  void writeString(const std::string& section, const std::string& key, const std::string& value) override;
  // Saves: the file is replaced at once; its flushes to the disk and the second copy are made at
  // the flushes' cadence (fs_port.h: at once when the last flushes are a wall second old, else
  // within a wall second). The destructor makes a waiting one at once.
  void flush() override;
  const std::filesystem::path& path() const { return file_; }
  // The second copy's path.
  std::filesystem::path copyPath() const;

 private:
  std::filesystem::path file_;
  UncheckedReader readUnchecked_;
  Values base_;      // what the file held when this unit last read or wrote it
  Values changes_;   // keys this unit wrote with a value other than base_'s
  bool rewrite_ = false;  // the file must be written anew (it was damaged or unchecked)
  std::optional<std::string> kept_;  // the damaged bytes already kept as ".bad" and told
  int writeError_ = 0;    // the reason the last save failed, told once (0: saving works)
  std::optional<std::string> uncheckedText_;  // an unchecked file as read at the start
  std::optional<std::string> copyDue_;  // the save the copy waits for, flushed
  uint64_t copySave_ = 0;  // which save that is
  std::string syncKey_;   // this store's waiting flush (fs_port.h)
  // The port's thread makes the waiting flush while the unit reads and saves.
  std::recursive_mutex mutex_;

  void save(bool flushNow);
  void syncCopy(uint64_t save = 0);  // 0: whichever waits
  void writeFailed(const std::filesystem::path& which, int error);
};

// For tests: called after each change a file profile makes on the disk (a temporary file
// written, a file renamed into place, a damaged file's bytes kept), with the path it changed. A
// test copies the folder there to see what a kill at that moment would leave behind. Empty: none.
using ProfileFileHook = std::function<void(const std::filesystem::path& changed)>;
void setProfileFileHook(ProfileFileHook hook);

}  // namespace rt
