/*
 * Formats trace text on the stack and prints each line with one call, behind an environment test
 * cached at first use.
 */
#include "runtime/port/link_trace.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace rt {

bool LinkTraceOn() {
  static const bool on = [] {
    const char* v = std::getenv("NAVSIM_HRZCOM_TRACE");
    return v != nullptr && *v != 0;
  }();
  return on;
}

void LinkTraceLine(const char* format, ...) {
  if (!LinkTraceOn()) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  // Longer text is cut to 511 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::fprintf(stderr, "hrzcom %d %s\n", static_cast<int>(::getpid()), text);
}

}  // namespace rt
