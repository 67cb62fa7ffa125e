/*
 * Keeps a table of command words with their handlers, and a sink that takes the console's output.
 * ConsoleDispatch splits a line into its first word and the rest, finds the word in the table and
 * runs its handler, whose answer travels through ConsolePrintf, ConsoleVPrintf and ConsoleWrite to
 * the sink. One mutex guards both table and sink. It is not recursive, so handlers and the sink
 * are called after it is released and may use the console themselves.
 */
#include "runtime/console.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace rt {

namespace {

std::mutex gMutex;
std::vector<ConsoleCommand> gCommands;
ConsoleSink gSink;

constexpr const char* kSeparators = " \t\r\n";

// `b` is compared over n characters only, so it may point into a longer line and need not end at
// n.
bool sameWord(const std::string& a, const char* b, std::size_t n) {
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Runs of delimiters count as one: "a,,b" cut at "," gives "a" and "b". A null line gives an empty
// list.
std::vector<std::string> ConsoleTokens(const char* line, const char* delimiters) {
  std::vector<std::string> out;
  const char* p = line ? line : "";
  while (*p) {
    p += std::strspn(p, delimiters);
    const std::size_t n = std::strcspn(p, delimiters);
    if (n) out.emplace_back(p, n);
    p += n;
  }
  return out;
}

int ConsoleRegister(ConsoleHandler handler, const char* word, const char* title) {
  if (!handler || !word) return -1;
  const std::size_t n = std::strlen(word);
  if (n == 0 || n > static_cast<std::size_t>(kConsoleWordMax) || std::strpbrk(word, kSeparators)) return -1;
  std::lock_guard<std::mutex> lock(gMutex);
  // The search comes before the capacity test, so a known word can be registered again even when
  // the table is full.
  for (auto& c : gCommands)
    if (sameWord(c.word, word, n)) {
      c.handler = handler;
      c.title = title ? title : "";
      return kConsoleDevice;
    }
  if (gCommands.size() >= static_cast<std::size_t>(kConsoleCommands)) return -1;
  gCommands.push_back({word, title ? title : "", handler});
  return kConsoleDevice;
}

std::vector<ConsoleCommand> ConsoleCommands() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCommands;
}

bool ConsoleHasCommand(const char* word) {
  if (!word) return false;
  std::lock_guard<std::mutex> lock(gMutex);
  for (const auto& c : gCommands)
    if (sameWord(c.word, word, std::strlen(word))) return true;
  return false;
}

bool ConsoleDispatch(const char* line) {
  if (!line) return false;
  const char* p = line + std::strspn(line, kSeparators);
  const std::size_t n = std::strcspn(p, kSeparators);
  if (n == 0) return false;
  const char* rest = p + n;
  rest += std::strspn(rest, kSeparators);

  // Handler and list are only collected under the lock; running them there would deadlock in
  // ConsoleWrite.
  ConsoleHandler handler = nullptr;
  std::string list;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const auto& c : gCommands)
      if (sameWord(c.word, p, n)) handler = c.handler;
    // A registered command named HELP or ? takes precedence over the built-in list.
    if (!handler && (sameWord("HELP", p, n) || sameWord("?", p, n))) {
      list = "Commands:\r\n";
      for (const auto& c : gCommands) {
        // Holds a title of up to 75 characters beside the padded word and the line end.
        char row[96];
        std::snprintf(row, sizeof row, "  %-15s %s\r\n", c.word.c_str(), c.title.c_str());
        list += row;
      }
    }
  }
  if (handler) {
    handler(kConsoleDevice, rest);
    return true;
  }
  if (!list.empty()) {
    ConsoleWrite(kConsoleDevice, list.c_str());
    return true;
  }
  const std::string word(p, n);
  ConsolePrintf(kConsoleDevice, "Unknown command '%s' - enter 'HELP' for the list\r\n", word.c_str());
  return false;
}

void ConsoleSetSink(ConsoleSink sink) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSink = std::move(sink);
}

void ConsoleWrite(int device, const char* text) {
  if (device != kConsoleDevice || !text) return;
  ConsoleSink sink;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    sink = gSink;
  }
  if (sink) sink(text);
}

void ConsoleVPrintf(int device, const char* format, va_list args) {
  if (!format) return;
  char small[1024];
  va_list again;
  // The first vsnprintf uses up `args`; a text of 1024 characters or more needs a second pass over
  // this copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    ConsoleWrite(device, small);
  } else {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    ConsoleWrite(device, big.c_str());
  }
  va_end(again);
}

void ConsolePrintf(int device, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConsoleVPrintf(device, format, args);
  va_end(args);
}

void ConsoleReset() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCommands.clear();
  gSink = nullptr;
}

}  // namespace rt
