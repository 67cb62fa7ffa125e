#include "runtime/port/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/crc32.h"

namespace rt {

long long Profile::readInt(const std::string& section, const std::string& key, long long def) {
  auto text = readString(section, key);
  if (!text) return def;
  const char* first = text->data();
  const char* last = first + text->size();
  while (first < last && (*first == ' ' || *first == '\t')) ++first;
  while (last > first && (last[-1] == ' ' || last[-1] == '\t' || last[-1] == '\r')) --last;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || first == last) return def;
  return value;
}

void Profile::writeInt(const std::string& section, const std::string& key, long long value) {
  writeString(section, key, std::to_string(value));
}

namespace {

constexpr const char* kHeader = "; navsim settings: the last line checks the lines above it";
constexpr const char* kCheckPrefix = "; check ";

using Values = FileProfile::Values;

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The sections and keys of INI text; lines that do not parse are counted in `skipped`.
Values parseLines(const std::string& text, int* skipped) {
  Values values;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() == ']' && t.size() > 2) {
        section = t.substr(1, t.size() - 2);
      } else {
        ++*skipped;
      }
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || eq == 0 || section.empty() || t.find('\0') != std::string::npos) {
      ++*skipped;
      continue;
    }
    values[section][trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
  return values;
}

// A settings file as read from the disk.
struct SettingsFile {
  enum Kind { Missing, Unreadable, Checked, Unchecked, Damaged } kind = Missing;
  Values values;
  int skipped = 0;   // lines not understood (an unchecked file)
  std::string why;   // what is wrong with a damaged file
};

SettingsFile readSettings(const std::filesystem::path& file, const FileProfile::UncheckedReader& readUnchecked) {
  SettingsFile f;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return f;
  std::ifstream in;
  if (!std::filesystem::is_directory(file, ec)) in.open(file, std::ios::binary);
  if (!in) {
    f.kind = SettingsFile::Unreadable;
    return f;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    f.kind = SettingsFile::Unreadable;
    return f;
  }
  const std::string text = bytes.str();
  const std::string header = std::string(kHeader) + "\n";
  if (text.compare(0, header.size(), header) != 0) {
    f.kind = SettingsFile::Unchecked;
    std::optional<Values> read;
    if (readUnchecked) read = readUnchecked(file);
    if (read) {
      f.values = std::move(*read);
    } else {
      f.values = parseLines(text, &f.skipped);
    }
    return f;
  }
  // The check line is the last line; it covers every byte before it.
  f.kind = SettingsFile::Damaged;
  const std::size_t lineEnd = text.size();
  const std::size_t at = text.rfind('\n', lineEnd >= 2 ? lineEnd - 2 : 0);
  const std::string last = at == std::string::npos ? std::string() : text.substr(at + 1);
  if (text.empty() || text.back() != '\n' || last.compare(0, std::strlen(kCheckPrefix), kCheckPrefix) != 0) {
    f.why = "its check line is missing (the file was cut short)";
    return f;
  }
  unsigned long long length = 0;
  unsigned crc = 0;
  char end = 0;
  const bool parsed = std::sscanf(last.c_str() + std::strlen(kCheckPrefix), "%llu %8x%c", &length, &crc, &end) == 3 &&
                      end == '\n';
  const std::size_t covered = at + 1;
  if (!parsed || length != covered || crc32(0, text.data(), covered) != crc) {
    f.why = "it does not match its check line (it was changed or damaged)";
    return f;
  }
  f.values = parseLines(text.substr(0, covered), &f.skipped);
  if (f.skipped) {
    f.why = "it holds lines that are not settings";
    return f;
  }
  f.kind = SettingsFile::Checked;
  return f;
}

std::string compose(const Values& values) {
  std::ostringstream out;
  out << kHeader << '\n';
  for (const auto& [section, keys] : values) {
    out << '[' << section << "]\n";
    for (const auto& [key, value] : keys) out << key << '=' << value << '\n';
    out << '\n';
  }
  std::string text = out.str();
  char check[64];
  std::snprintf(check, sizeof check, "%s%zu %08x\n", kCheckPrefix, text.size(),
                static_cast<unsigned>(crc32(0, text.data(), text.size())));
  return text + check;
}

// Replaces a file whole: a temporary file, then a rename. False (with a message) when it cannot.
bool replaceFile(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    f.flush();
    if (!f) {
      std::fprintf(stderr, "navsim: cannot write settings file %s\n", tmp.string().c_str());
      return false;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    std::fprintf(stderr, "navsim: cannot replace settings file %s: %s\n", file.string().c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// A free name beside `file` for a damaged one: "<file>.bad", then ".bad1" ...
std::filesystem::path badName(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path kept = file;
  kept += ".bad";
  for (int n = 1; std::filesystem::exists(kept, ec) && n < 1000; ++n) {
    kept = file;
    kept += ".bad" + std::to_string(n);
  }
  return kept;
}

// Moves a damaged file aside; the text that says where it went.
std::string moveAside(const std::filesystem::path& file) {
  const std::filesystem::path kept = badName(file);
  std::error_code ec;
  std::filesystem::rename(file, kept, ec);
  return ec ? std::string("it could not be moved aside") : "kept as " + kept.string();
}

// An advisory lock on "<file>.lock" for as long as it lives (none when it cannot be had).
class SettingsLock {
 public:
  explicit SettingsLock(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~SettingsLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

FileProfile::FileProfile(std::filesystem::path file, UncheckedReader readUnchecked)
    : file_(std::move(file)), readUnchecked_(std::move(readUnchecked)) {
  const SettingsFile main = readSettings(file_, readUnchecked_);
  switch (main.kind) {
    case SettingsFile::Missing:
      break;
    case SettingsFile::Unreadable:
      std::fprintf(stderr, "navsim: cannot read settings file %s; using defaults\n", file_.string().c_str());
      break;
    case SettingsFile::Checked:
      values_ = main.values;
      break;
    case SettingsFile::Unchecked: {
      values_ = main.values;
      rewrite_ = true;
      if (!main.skipped) break;
      // The next flush writes the file anew from what was understood: keep the damaged file as
      // it was beside it, so nothing the user had is lost without a trace.
      const std::filesystem::path kept = badName(file_);
      std::error_code ec;
      std::filesystem::copy_file(file_, kept, ec);
      std::fprintf(stderr, "navsim: settings file %s: %d line(s) not understood were skipped%s%s\n",
                   file_.string().c_str(), main.skipped, ec ? "" : "; the file is kept as ",
                   ec ? "" : kept.string().c_str());
      break;
    }
    case SettingsFile::Damaged: {
      const std::string kept = moveAside(file_);
      const SettingsFile copy = readSettings(copyPath(), {});
      if (copy.kind == SettingsFile::Checked) {
        values_ = copy.values;
      } else if (copy.kind == SettingsFile::Damaged) {
        moveAside(copyPath());
      }
      std::fprintf(stderr, "navsim: settings file %s is damaged: %s; %s, %s\n", file_.string().c_str(),
                   main.why.c_str(), kept.c_str(),
                   copy.kind == SettingsFile::Checked ? "its second copy used" : "defaults used");
      rewrite_ = true;
      break;
    }
  }
  base_ = values_;
}

FileProfile::~FileProfile() {
  if (!changes_.empty() || rewrite_) flush();
}

std::filesystem::path FileProfile::copyPath() const {
  std::filesystem::path copy = file_;
  copy += ".copy";
  return copy;
}

void FileProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  MemoryProfile::writeString(section, key, value);
  const auto s = base_.find(section);
  const bool asRead = s != base_.end() && s->second.count(key) && s->second.at(key) == value;
  if (!asRead) {
    changes_[section][key] = value;
    return;
  }
  const auto c = changes_.find(section);
  if (c == changes_.end()) return;
  c->second.erase(key);
  if (c->second.empty()) changes_.erase(c);
}

void FileProfile::flush() {
  SettingsLock lock(file_);
  // What another unit may have written since: its keys stay, this unit's changes go on top.
  const SettingsFile disk = readSettings(file_, readUnchecked_);
  const bool readable = disk.kind == SettingsFile::Checked || disk.kind == SettingsFile::Unchecked;
  if (changes_.empty() && !rewrite_ && disk.kind == SettingsFile::Checked) {
    values_ = base_ = disk.values;
    return;
  }
  if (disk.kind == SettingsFile::Damaged) {
    const std::string kept = moveAside(file_);
    std::fprintf(stderr, "navsim: settings file %s is damaged: %s; %s, this unit's settings written\n",
                 file_.string().c_str(), disk.why.c_str(), kept.c_str());
  }
  Values merged = readable ? disk.values : values_;
  for (const auto& [section, keys] : changes_)
    for (const auto& [key, value] : keys) merged[section][key] = value;
  const std::string text = compose(merged);
  values_ = merged;
  if (!replaceFile(file_, text)) return;
  base_ = merged;
  changes_.clear();
  rewrite_ = false;
  replaceFile(copyPath(), text);
}

std::optional<std::string> MemoryProfile::readString(const std::string& section, const std::string& key) {
  auto s = values_.find(section);
  if (s == values_.end()) return std::nullopt;
  auto k = s->second.find(key);
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

void MemoryProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  values_[section][key] = value;
}

}  // namespace rt
