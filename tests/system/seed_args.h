// The command-line words the random drivers (random-use, random-flight, random-two-units) share:
// whole numbers, seeds given as SEED or FIRST-LAST, and the reading of the whole command line
// (SeedArgs): -h/--help, options with a value, the seeds, and the refusal of a wrong word.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A random driver's command line: `PROGRAM [OPTION VALUE]... SEED|FIRST-LAST...`. A wrong word is
// refused with one line that names it and why, then the usage on the error stream (exit status 2);
// -h or --help anywhere prints the usage on the output (exit status 0).
class SeedArgs {
 public:
  using Usage = void (*)(std::FILE*);
  // Takes an option's value: nothing when taken, else why it is refused.
  using Take = std::function<std::optional<std::string>(std::string_view)>;

  SeedArgs(const char* program, Usage usage) : program_(program), usage_(usage) {}

  void option(std::string_view name, Take take) { options_.emplace_back(name, std::move(take)); }

  // --steps N: a whole number from `min` to `max` into `steps`; `why` says so when refused.
  void steps(int* steps, unsigned long long min, unsigned long long max, const char* why) {
    option("--steps", [=](std::string_view v) -> std::optional<std::string> {
      const auto n = WholeNumber(v, max);
      if (!n || *n < min) return why;
      *steps = static_cast<int>(*n);
      return std::nullopt;
    });
  }

  // --work DIR: any folder name but an empty one.
  void work(std::filesystem::path* work) {
    option("--work", [=](std::string_view v) -> std::optional<std::string> {
      if (v.empty()) return "an empty folder name";
      *work = v;
      return std::nullopt;
    });
  }

  // Reads the words after the program's name into the options and `seeds` (at most `maxSeeds`
  // in a range): nothing when the program goes on with at least one seed, else its exit status.
  std::optional<int> parse(int argc, char** argv, unsigned long long maxSeeds = 100'000) {
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") {
        usage_(stdout);
        return 0;
      }
    }
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      const Take* take = nullptr;
      for (const auto& [name, t] : options_)
        if (a == name) take = &t;
      if (take && i + 1 < argc) {
        const std::string_view v = argv[++i];
        if (const auto why = (*take)(v)) return refuse(std::string(a).c_str(), v, *why);
        continue;
      }
      if (!a.empty() && a[0] == '-') {
        std::fprintf(stderr, "%s: unknown option or missing value: %s\n", program_, argv[i]);
        usage_(stderr);
        return 2;
      }
      if (const auto problem = AddSeeds(a, maxSeeds, seeds)) return refuse(problem->what, a, problem->why);
    }
    if (seeds.empty()) {
      std::fprintf(stderr, "%s: no SEED given\n", program_);
      usage_(stderr);
      return 2;
    }
    return std::nullopt;
  }

  // A wrong word: the line that names it and why, then the usage; the exit status 2.
  int refuse(const char* what, std::string_view value, std::string_view why) const {
    std::fprintf(stderr, "%s: %s \"%.*s\": %.*s\n", program_, what, static_cast<int>(value.size()), value.data(),
                 static_cast<int>(why.size()), why.data());
    usage_(stderr);
    return 2;
  }

  std::vector<uint64_t> seeds;

 private:
  const char* program_;
  Usage usage_;
  std::vector<std::pair<std::string_view, Take>> options_;
};

}  // namespace sim
