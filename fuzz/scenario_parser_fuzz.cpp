// Scenario files come from users: any bytes must give either commands or an error on a line of
// the file, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "driver/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';

  sim::ParseResult r = sim::parseScenario(text, "fuzz.scn");
  int last = 0;
  for (const sim::Command& c : r.scenario.commands) {
    if (c.line <= last || c.line > lines) std::abort();
    last = c.line;
    if (c.times < 1 || c.times > sim::kMaxKeyRepeat) std::abort();
    if (c.ms > sim::kMaxDurationMs) std::abort();
  }
  if (r.error && (r.error->line < 1 || r.error->line > lines || r.error->line <= last ||
                  r.error->message.empty()))
    std::abort();

  auto first = text.substr(0, text.find('\n'));
  if (auto ms = sim::parseDuration(first); ms && *ms > sim::kMaxDurationMs) std::abort();
  return 0;
}
