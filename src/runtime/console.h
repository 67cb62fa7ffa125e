// The unit's command-line console: a table of diagnostic commands, each registered by a module
// with a command word and a title. A line typed at the console names a command by its first word
// (upper or lower case); the rest of the line goes to the command's handler, which writes its
// answer to the console device it is given. On this host the console is reached through
// `navsim --console` (standard input and output) and through tests.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

namespace rt {

using ConsoleHandler = void (*)(int device, const char* line);

// The console device handlers write to.
constexpr int kConsoleDevice = 0;
constexpr int kConsoleCommands = 32;
constexpr int kConsoleWordMax = 15;

// Enters a command in the table and returns the console device its handler writes to, or -1
// when it was refused: no handler, an empty or over-long word, a word with a separator in it, or
// a full table. A word already in the table (compared without case) gets the new handler and
// title in its place, so a unit started again registers its commands again.
int ConsoleRegister(ConsoleHandler handler, const char* word, const char* title);

// Runs one console line. Its first word selects the command; the handler gets the rest of the
// line from the first character after the separators that follow the word. "HELP" or "?" alone
// lists the commands with their titles. An empty line prints nothing. Returns true when a
// handler (or the list) ran; an unknown word prints "Unknown command '<word>'" and gives false.
bool ConsoleDispatch(const char* line);

// The registered commands, in registration order.
struct ConsoleCommand {
  std::string word;
  std::string title;
  ConsoleHandler handler;
};
std::vector<ConsoleCommand> ConsoleCommands();
bool ConsoleHasCommand(const char* word);

// Output of the console device. The sink receives each text as written; without a sink the
// text is dropped (the unit runs without a terminal attached).
using ConsoleSink = std::function<void(const char* text)>;
void ConsoleSetSink(ConsoleSink sink);
void ConsoleWrite(int device, const char* text);
void ConsolePrintf(int device, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ConsoleVPrintf(int device, const char* format, va_list args);

// The words of a console line, cut at any of the delimiters (empty words dropped).
std::vector<std::string> ConsoleTokens(const char* line, const char* delimiters);

// Back to power-on: no commands, no sink.
void ConsoleReset();

}  // namespace rt
