// The host's settings store, standing in for the registry key "ORMEL\HRZSimulator". Values are
// kept per section and key as text. The window uses a QSettings-backed store in the user's
// config directory; tests and headless-sim use an INI file of their own (FileProfile).
#pragma once

#include <filesystem>
#include <map>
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

// A profile in an INI file ("[Section]" lines, "key=value" lines). A missing, unreadable or
// garbled file gives an empty profile (lines that do not parse are skipped, a warning is printed
// once, and the file is copied to "<file>.bad" before any flush can replace it); flush() writes
// the whole file anew through a temporary file and a rename.
class FileProfile : public MemoryProfile {
 public:
  explicit FileProfile(std::filesystem::path file);
  ~FileProfile() override;
  void writeString(const std::string& section, const std::string& key, const std::string& value) override;
  void flush() override;
  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
  bool dirty_ = false;
};

}  // namespace rt
