// Feeds arbitrary bytes to the settings store as the text of its INI profile file, then loads
// every settings element from it and reads each one back. Every element must load and read, and
// storing what was loaded and loading it again must give the same bytes (a load of a stored
// element is stable).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "scratch_dir.h"

namespace {

void quiet(const char*) {}

// The file profile as parsed, without rewriting the file at every stored element.
class ParsedProfile : public rt::FileProfile {
 public:
  using rt::FileProfile::FileProfile;
  void flush() override {}
};

const std::filesystem::path& profileFile() {
  static const std::filesystem::path file = [] {
    std::random_device random;
    return FuzzScratchRoot() / ("navsim-profile-fuzz-" + std::to_string(random()) + ".ini");
  }();
  return file;
}

std::vector<std::vector<uint8_t>> readAll() {
  std::vector<std::vector<uint8_t>> all;
  for (int n = 0; n < rt::kE2Elements; ++n) {
    const int size = rt::E2PromSize(n);
    if (size <= 0) std::abort();
    std::vector<uint8_t> b(static_cast<size_t>(size));
    if (rt::E2PromRead(b.data(), n) != 0) std::abort();
    all.push_back(std::move(b));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rt::E2PromSetWarningHook(quiet);
  const auto& file = profileFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    ParsedProfile profile(file);
    rt::E2PromReset();
    rt::E2PromInit(&profile);
    const auto loaded = readAll();
    for (int n = 0; n < rt::kE2Elements; ++n) rt::E2PromWrite(loaded[static_cast<size_t>(n)].data(), n);
    rt::E2PromReset();
    rt::E2PromInit(&profile);
    if (readAll() != loaded) std::abort();
    rt::E2PromReset();
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
  std::filesystem::path kept = file;  // the copy a garbled profile file leaves beside it
  kept += ".bad";
  std::filesystem::remove(kept, ec);
  return 0;
}
