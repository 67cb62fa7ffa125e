// A whole file read or written at once, for tests that damage, compare or plant files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace testsupport {

// The bytes of the file at `p` (none when it cannot be read), as a std::vector<uint8_t> unless
// named: ReadFile<std::string>(p).
template <class Bytes = std::vector<uint8_t>>
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the file at `p` hold exactly `bytes`, making its folder when missing.
inline void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same for a byte vector (of uint8_t unless named: WriteFile(p, {1, 2})).
template <class Bytes = std::vector<uint8_t>>
  requires(!std::is_convertible_v<const Bytes&, std::string_view>)
void WriteFile(const std::filesystem::path& p, const Bytes& bytes) {
  WriteFile(p, std::string_view(reinterpret_cast<const char*>(std::data(bytes)), std::size(bytes) * sizeof *std::data(bytes)));
}

}  // namespace testsupport
