#include "runtime/port/profile.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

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
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
}  // namespace

FileProfile::FileProfile(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "navsim: cannot read settings file %s; using defaults\n", file_.string().c_str());
    return;
  }
  std::string line, section;
  int skipped = 0;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() == ']' && t.size() > 2) {
        section = t.substr(1, t.size() - 2);
      } else {
        ++skipped;
      }
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || eq == 0 || section.empty() ||
        t.find('\0') != std::string::npos) {
      ++skipped;
      continue;
    }
    values_[section][trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
  }
  if (skipped) {
    // The next flush writes the file anew from what was understood: keep the damaged file as
    // it was beside it, so nothing the user had is lost without a trace.
    in.close();
    std::filesystem::path kept = file_;
    kept += ".bad";
    for (int n = 1; std::filesystem::exists(kept, ec) && n < 1000; ++n) {
      kept = file_;
      kept += ".bad" + std::to_string(n);
    }
    std::filesystem::copy_file(file_, kept, ec);
    std::fprintf(stderr, "navsim: settings file %s: %d line(s) not understood were skipped%s%s\n",
                 file_.string().c_str(), skipped, ec ? "" : "; the file is kept as ",
                 ec ? "" : kept.string().c_str());
  }
}

FileProfile::~FileProfile() {
  if (dirty_) flush();
}

void FileProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  MemoryProfile::writeString(section, key, value);
  dirty_ = true;
}

void FileProfile::flush() {
  std::ostringstream out;
  for (const auto& [section, keys] : values_) {
    out << '[' << section << "]\n";
    for (const auto& [key, value] : keys) out << key << '=' << value << '\n';
    out << '\n';
  }
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  std::filesystem::path tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out.str();
    f.flush();
    if (!f) {
      std::fprintf(stderr, "navsim: cannot write settings file %s\n", tmp.string().c_str());
      return;
    }
  }
  std::filesystem::rename(tmp, file_, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    std::fprintf(stderr, "navsim: cannot replace settings file %s: %s\n", file_.string().c_str(),
                 ec.message().c_str());
    return;
  }
  dirty_ = false;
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
