// Feeds arbitrary bytes to the settings store as the text of its INI profile file, then loads
// every settings element from it and reads each one back. Every element must load and read, the
// system configuration's floats must be numbers within what a load takes, and storing what was
// loaded and loading it again must give the same bytes (a load of a stored element is stable).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  static const std::filesystem::path file = FuzzScratchDir("navsim-profile-fuzz") / "profile.ini";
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

// The floats of the system configuration: the baro (inHg) within +-2^24 hundredths, the fuel
// amounts and the minimum brightness within +-2^31, none of them minus zero.
void checkConfigFloats(const std::vector<uint8_t>& config) {
  const struct {
    int offset;
    double limit;
  } fields[] = {{0, 16777216.0 / 100.0}, {12, 2147483648.0}, {16, 2147483648.0}, {27, 2147483648.0}};
  for (const auto& f : fields) {
    float v;
    std::memcpy(&v, config.data() + f.offset, sizeof v);
    if (!std::isfinite(v) || std::fabs(static_cast<double>(v)) > f.limit * (1 + 1e-7) || (v == 0 && std::signbit(v)))
      std::abort();
  }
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
    checkConfigFloats(loaded[rt::SYSTEM_CONFIG]);
    for (int n = 0; n < rt::kE2Elements; ++n) rt::E2PromWrite(loaded[static_cast<size_t>(n)].data(), n);
    rt::E2PromReset();
    rt::E2PromInit(&profile);
    if (readAll() != loaded) std::abort();
    rt::E2PromReset();
  }
  // The file and what the store keeps beside it in its folder (its second copy, its lock, damaged
  // files set aside), so that the next input starts from nothing.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    std::filesystem::remove(it->path(), ec);
  return 0;
}
