#include "runtime/port/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "runtime/crc32.h"
#include "runtime/port/fs_port.h"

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

ProfileFileHook fileHook;
void changed(const std::filesystem::path& path) {
  if (fileHook) fileHook(path);
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The sections and keys of INI text; lines that do not parse are counted in `skipped`. In text
// that no check line vouches for, a line holding control characters (the zeros a power cut
// leaves, foreign bytes) is not understood either, comment or not.
Values parseLines(const std::string& text, int* skipped, bool unchecked) {
  Values values;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    const bool controls = unchecked && std::any_of(t.begin(), t.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t') || u == 0x7F;
    });
    if (controls) {
      ++*skipped;
      continue;
    }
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

// Of values an older format's reader found, those this store's lines hold as they are (no line
// breaks or control characters, no "=" in a key, no "]" in a section name, nothing that reads as a
// comment or a section); the others are counted in `skipped`.
Values storable(Values values, int* skipped) {
  for (auto s = values.begin(); s != values.end();) {
    for (auto k = s->second.begin(); k != s->second.end();) {
      const std::string line = "[" + s->first + "]\n" + k->first + "=" + k->second + "\n";
      int bad = 0;
      const Values back = parseLines(line, &bad, true);
      const bool same = bad == 0 && back.size() == 1 && back.begin()->first == s->first &&
                        back.begin()->second.size() == 1 && back.begin()->second.begin()->first == k->first &&
                        back.begin()->second.begin()->second == k->second;
      if (same) {
        ++k;
      } else {
        ++*skipped;
        k = s->second.erase(k);
      }
    }
    s = s->second.empty() ? values.erase(s) : std::next(s);
  }
  return values;
}

// A settings file as read from the disk.
struct SettingsFile {
  enum Kind { Missing, Unreadable, Checked, Unchecked, Damaged } kind = Missing;
  Values values;
  int skipped = 0;   // lines not understood (an unchecked file)
  std::string why;   // what is wrong with a damaged file
  std::string text;  // the bytes read
};

// Reads a settings file. One that does not start with the header was written by hand or by an
// older version, unless `copyThere`: the second copy is written by this store only, so a file
// beside it that does not check is damaged, whatever its first line holds.
SettingsFile readSettings(const std::filesystem::path& file, const FileProfile::UncheckedReader& readUnchecked,
                          bool copyThere) {
  SettingsFile f;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return f;
  std::ifstream in;
  if (!std::filesystem::is_directory(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open() || !in) {
    f.kind = SettingsFile::Unreadable;
    return f;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    f.kind = SettingsFile::Unreadable;
    return f;
  }
  f.text = bytes.str();
  const std::string& text = f.text;
  const std::string header = std::string(kHeader) + "\n";
  f.kind = SettingsFile::Damaged;
  if (text.empty()) {
    f.why = "it is empty";
    return f;
  }
  if (text.size() < header.size() && header.compare(0, text.size(), text) == 0) {
    f.why = "it was cut short in its first line";
    return f;
  }
  if (text.compare(0, header.size(), header) != 0) {
    if (copyThere) {
      f.why = "it does not start with the settings header";
      return f;
    }
    f.kind = SettingsFile::Unchecked;
    std::optional<Values> read;
    if (readUnchecked) read = readUnchecked(file);
    // The lines are counted even when the older format's reader understood the file: garbage
    // is told whoever reads it. A byte-order mark that a text editor put first is no part of
    // the first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    Values lines = parseLines(marked ? text.substr(kByteOrderMark.size()) : text, &f.skipped, true);
    f.values = read ? storable(std::move(*read), &f.skipped) : std::move(lines);
    return f;
  }
  // The check line is the last line; it covers every byte before it.
  const std::size_t lineEnd = text.size();
  const std::size_t at = text.rfind('\n', lineEnd >= 2 ? lineEnd - 2 : 0);
  const std::string last = at == std::string::npos ? std::string() : text.substr(at + 1);
  if (text.back() != '\n' || last.compare(0, std::strlen(kCheckPrefix), kCheckPrefix) != 0) {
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
  f.values = parseLines(text.substr(0, covered), &f.skipped, false);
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

// Replaces a file whole: a temporary file written and renamed over the file, so that a kill leaves
// the old file or the new one. With `flushNow` (and the flushes on) the temporary file is flushed
// to the disk before the rename and the rename after it, so that a power cut does too. 0, or the
// system's error number when it cannot (the file is then as it was).
int replaceFile(const std::filesystem::path& file, const std::string& text, bool flushNow = true) {
  // A settings file in the drive folder does not make that folder again once it is gone.
  const int folders = fsMakeFoldersFor(file);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return (errno == ENOENT && folders) ? folders : errno;
  int error = 0;
  const bool sync = flushNow && fsSyncWrites();
  if (!fsWriteAll(fd, text.data(), text.size()) || (sync && !fsSyncFile(fd))) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error) {
    changed(tmp);
    if (::rename(tmp.c_str(), file.c_str()) != 0) error = errno;
  }
  if (error) {
    ::unlink(tmp.c_str());
    return error;
  }
  changed(file);
  if (sync) fsSyncDirectory(file.has_parent_path() ? file.parent_path() : std::filesystem::path());
  return 0;
}

// Keeps the bytes of a damaged file beside it, in "<file>.bad" (".bad1" ... when that holds other
// bytes), written whole like the settings file; the file itself stays where it is until a whole
// replacement is renamed over it. Bytes kept already are not kept twice, and an empty file has
// none to keep. The text that says where they are (empty for an empty file).
std::string keepBad(const std::filesystem::path& file, const std::string& bytes) {
  if (bytes.empty()) return {};
  std::error_code ec;
  for (int n = 0; n < 1000; ++n) {
    std::filesystem::path kept = file;
    kept += n == 0 ? std::string(".bad") : ".bad" + std::to_string(n);
    if (std::filesystem::exists(kept, ec)) {
      if (std::filesystem::file_size(kept, ec) != bytes.size() || ec) continue;
      std::ifstream in(kept, std::ios::binary);
      std::ostringstream held;
      held << in.rdbuf();
      if (held.str() == bytes) return "kept as " + kept.string();
      continue;
    }
    return replaceFile(kept, bytes) == 0 ? "kept as " + kept.string() : std::string("it could not be kept");
  }
  return "it could not be kept";
}

// "why; kept as ..." (only "why" for an empty file).
std::string withKept(const std::string& why, const std::string& kept) { return kept.empty() ? why : why + "; " + kept; }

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

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// What the store reads when its file cannot be used: the second copy when it is whole, else
// nothing. A copy that is there but not whole is kept as "<copy>.bad" (the next save replaces it);
// `said` tells what was found, for the one message about the file.
std::optional<Values> fromCopy(const std::filesystem::path& copy, bool fileDamaged, std::string* said) {
  const SettingsFile c = readSettings(copy, {}, true);
  switch (c.kind) {
    case SettingsFile::Checked:
      *said = "its second copy used";
      return c.values;
    case SettingsFile::Missing:
      *said = "no second copy, defaults used";
      break;
    case SettingsFile::Unreadable:
      *said = "its second copy cannot be read, defaults used";
      break;
    case SettingsFile::Unchecked:
    case SettingsFile::Damaged: {
      const std::string kept = keepBad(copy, c.text);
      *said = std::string(fileDamaged ? "its second copy is damaged too" : "its second copy is damaged") + " (" +
              (kept.empty() ? c.why : kept) + "), defaults used";
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

void setProfileFileHook(ProfileFileHook hook) { fileHook = std::move(hook); }

FileProfile::FileProfile(std::filesystem::path file, UncheckedReader readUnchecked)
    : file_(std::move(file)), readUnchecked_(std::move(readUnchecked)) {
  syncKey_ = "settings " + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + " " + file_.string();
  // Read under the lock, so that a unit saving meanwhile is seen before or after its save.
  SettingsLock lock(file_);
  const std::filesystem::path copy = copyPath();
  const bool copyThere = present(copy);
  const SettingsFile main = readSettings(file_, readUnchecked_, copyThere);
  const char* name = file_.c_str();
  std::string said;
  switch (main.kind) {
    case SettingsFile::Missing: {
      // A fresh start when the copy is missing too; else the copy holds the last save (the
      // file was removed, or lost): it is used and the file written again at the next save.
      if (!copyThere) break;
      if (auto values = fromCopy(copy, false, &said)) values_ = std::move(*values);
      fsMessage("settings file %s is missing; %s", name, said.c_str());
      rewrite_ = true;
      break;
    }
    case SettingsFile::Unreadable:
      if (auto values = fromCopy(copy, false, &said)) {
        values_ = std::move(*values);
        rewrite_ = true;
      }
      fsMessage("cannot read settings file %s; %s", name, said.c_str());
      break;
    case SettingsFile::Checked: {
      values_ = main.values;
      // A copy that is not the file's twin (a save cut short between the two, a copy removed or
      // damaged) is made its twin again at the next save; the file holds the last save.
      const SettingsFile c = copyThere ? readSettings(copy, {}, true) : SettingsFile{};
      rewrite_ = c.text != main.text;
      // A copy that is there but not whole is told, its bytes kept; an older whole one is not
      // damage (a save cut short between the two). One that cannot be read is told by the save
      // when that cannot replace it either.
      if (c.kind == SettingsFile::Damaged || c.kind == SettingsFile::Unchecked)
        fsMessage("settings file %s is damaged: %s; the file used, the copy written again",
                  copy.c_str(), withKept(c.why, keepBad(copy, c.text)).c_str());
      break;
    }
    case SettingsFile::Unchecked: {
      values_ = main.values;
      rewrite_ = true;
      uncheckedText_ = main.text;
      if (!main.skipped) break;
      // The next flush writes the file anew from what was understood: keep the damaged file as
      // it was beside it, so nothing the user had is lost without a trace. The settings it does
      // not hold (none at all when nothing in it was understood) start from their start values.
      kept_ = main.text;
      fsMessage("settings file %s: %d line(s) not understood were skipped; %s; %s", name, main.skipped,
                keepBad(file_, main.text).c_str(),
                main.values.empty() ? "nothing in it was understood, start values used"
                                    : "the settings it does not hold start from their start values");
      break;
    }
    case SettingsFile::Damaged: {
      // The damaged file stays in place, its bytes kept beside it, until the next save renames
      // a whole file over it: a kill at any moment leaves it or its replacement, and the copy.
      kept_ = main.text;
      const std::string damage = withKept(main.why, keepBad(file_, main.text));
      if (auto values = fromCopy(copy, true, &said)) values_ = std::move(*values);
      fsMessage("settings file %s is damaged: %s; %s", name, damage.c_str(), said.c_str());
      rewrite_ = true;
      break;
    }
  }
  base_ = values_;
}

FileProfile::~FileProfile() {
  // The flush that waits is made here, now (the program's end, the orderly power-down).
  fsSyncForget(syncKey_);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Saved whenever the unit holds settings: the file may have been damaged or removed since the
  // last save (the save then writes what the unit holds); one that checks and holds them all
  // costs a read.
  if (!changes_.empty() || rewrite_ || !values_.empty()) save(true);
  else syncCopy();
}

std::optional<std::string> FileProfile::readString(const std::string& section, const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return MemoryProfile::readString(section, key);
}

std::filesystem::path FileProfile::copyPath() const {
  std::filesystem::path copy = file_;
  copy += ".copy";
  return copy;
}

void FileProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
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

void FileProfile::writeFailed(const std::filesystem::path& which, int error) {
  if (writeError_ != 0) return;  // told already; the next save that works says so
  writeError_ = error;
  fsMessage("cannot write settings file %s: %s; the settings are kept while the unit runs and saved "
            "once it can be written",
            which.c_str(), std::strerror(error));
}

void FileProfile::flush() { save(false); }

void FileProfile::save(bool flushNow) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  std::optional<SettingsLock> lock(std::in_place, file_);
  // What another unit may have written since: its keys stay, this unit's changes go on top.
  const SettingsFile disk = readSettings(file_, readUnchecked_, present(copyPath()));
  if (changes_.empty() && !rewrite_ && disk.kind == SettingsFile::Checked) {
    values_ = base_ = disk.values;
    lock.reset();  // the copy's flush takes the lock itself
    if (flushNow) syncCopy();
    return;
  }
  Values merged;
  // An unchecked file is taken only as this unit read it at its start (written by hand or by an
  // older version); other bytes without the check line are damage, never taken over what the
  // unit holds.
  if (disk.kind == SettingsFile::Checked ||
      (disk.kind == SettingsFile::Unchecked && uncheckedText_ && disk.text == *uncheckedText_)) {
    merged = disk.values;
    if (disk.skipped && disk.text != kept_) {
      kept_ = disk.text;
      fsMessage("settings file %s: %d line(s) not understood were skipped; %s",
                file_.c_str(), disk.skipped, keepBad(file_, disk.text).c_str());
    }
  } else {
    // Missing, unreadable or damaged since this unit read it: the last save is in the copy when
    // that is whole, else this unit's own settings are written. A copy still waiting for this
    // unit's last save holds an older one: what the unit holds is written.
    const SettingsFile copy = readSettings(copyPath(), {}, true);
    const bool copyUsed = copy.kind == SettingsFile::Checked && !copyDue_;
    const bool damaged = disk.kind == SettingsFile::Damaged || disk.kind == SettingsFile::Unchecked;
    if (damaged && disk.text != kept_) {
      kept_ = disk.text;
      const std::string why =
          disk.kind == SettingsFile::Unchecked ? std::string("it does not start with the settings header") : disk.why;
      fsMessage("settings file %s is damaged: %s; %s", file_.c_str(), withKept(why, keepBad(file_, disk.text)).c_str(),
                copyUsed ? "its second copy used" : "this unit's settings written");
    }
    merged = copyUsed ? copy.values : values_;
  }
  for (const auto& [section, keys] : changes_)
    for (const auto& [key, value] : keys) merged[section][key] = value;
  const std::string text = compose(merged);
  values_ = merged;
  // The file is replaced at once, without a flush of its own: the copy written after it is the
  // one flushed, at the flushes' cadence (the folder's flush takes the file's rename with it).
  const bool sync = fsSyncWrites();
  const bool now = sync && (flushNow || fsSyncDue());
  if (const int error = replaceFile(file_, text, false)) {
    writeFailed(file_, error);
    return;
  }
  base_ = merged;
  changes_.clear();
  kept_.reset();
  uncheckedText_.reset();
  rewrite_ = false;
  if (sync && !now) {
    // The copy, flushed, within a wall second: until then the file holds this save for a kill,
    // and the copy the last flushed one for a power cut.
    copyDue_ = text;
    const uint64_t save = ++copySave_;
    fsSyncLater(syncKey_, [this, save] { syncCopy(save); });
  } else {
    copyDue_.reset();
    if (const int error = replaceFile(copyPath(), text, now)) {
      rewrite_ = true;  // the copy is made at the next save
      writeFailed(copyPath(), error);
      return;
    }
  }
  if (writeError_ != 0) {
    writeError_ = 0;
    fsMessage("settings file %s can be written again; the settings are saved", file_.c_str());
  }
}

void FileProfile::syncCopy(uint64_t save) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A flush asked for by an earlier save finds the copy written since, or a later save waiting
  // for the next second: nothing to do.
  if (!copyDue_ || (save != 0 && save != copySave_)) return;
  SettingsLock lock(file_);
  // The file's twin: what the file holds now when it checks (another unit may have saved
  // since), else this unit's last save.
  const SettingsFile main = readSettings(file_, {}, true);
  const std::string text = main.kind == SettingsFile::Checked ? main.text : *copyDue_;
  copyDue_.reset();
  if (const int error = replaceFile(copyPath(), text, true)) {
    rewrite_ = true;
    writeFailed(copyPath(), error);
  }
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
