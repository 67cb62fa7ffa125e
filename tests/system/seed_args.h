// The command-line words the random drivers (random-use, random-flight) share: whole numbers and
// seeds given as SEED or FIRST-LAST.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

// A whole number of digits alone, at most max; nothing for any other text.
inline std::optional<unsigned long long> WholeNumber(std::string_view text, unsigned long long max) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// Why a seed word was refused: what it is taken for ("seed", "seeds") and why.
struct SeedWordProblem {
  const char* what;
  const char* why;
};

// Adds the seeds of a word SEED or FIRST-LAST (at most `maxSeeds` in a range) to `seeds`; the
// problem when the word is no such thing.
inline std::optional<SeedWordProblem> AddSeeds(std::string_view word, unsigned long long maxSeeds,
                                               std::vector<uint64_t>& seeds) {
  const size_t dash = word.find('-');
  const auto first = WholeNumber(word.substr(0, dash), ~0ull);
  const auto last = dash == std::string_view::npos ? first : WholeNumber(word.substr(dash + 1), ~0ull);
  if (!first || !last) return SeedWordProblem{"seed", "a seed is a whole number, a range of them FIRST-LAST"};
  if (*last < *first) return SeedWordProblem{"seeds", "the last seed comes before the first"};
  if (*last - *first >= maxSeeds) return SeedWordProblem{"seeds", "at most 100000 seeds in one range"};
  for (unsigned long long v = *first; v <= *last; ++v) {
    seeds.push_back(v);
    if (v == ~0ull) break;
  }
  return std::nullopt;
}

}  // namespace sim
