// SIGINT, SIGTERM and SIGHUP (the terminal closed, the remote session dropped) ask a program that
// runs the unit to close it down in order, as the end of its work does (the pages write what they
// hold, the settings are flushed, every task stops, the drive is let go), instead of ending the
// process where it stands. The program catches them once it is ready to act on them, then looks
// at stopSignal() where its work can stop: between lines of its input (StopLineReader waits for a
// line or a signal, whichever comes first), between waits of the virtual clock.
#pragma once

#include <string>

namespace rt {

// From here on SIGINT, SIGTERM and SIGHUP are noted instead of ending the process; all three are
// unblocked (a parent may have started the program with them blocked, and one already pending is
// noted at once). Call once, from the main thread, before other threads start.
void catchStopSignals();
// The signal that asked the program to stop (SIGINT, SIGTERM or SIGHUP; the first one that came),
// 0 while none came. Any thread.
int stopSignal();
// "SIGINT", "SIGTERM" or "SIGHUP" for those signals.
const char* stopSignalName(int signal);
// The exit status of a program whose work a stop signal cut short, once it has closed the unit
// down: 128 + the signal's number, as a shell reports the signal.
inline int stopExitStatus(int signal) { return 128 + signal; }

// The lines of a descriptor (standard input), each handed over whole without its line end; a last
// line without one counts.
class StopLineReader {
 public:
  explicit StopLineReader(int fd) : fd_(fd) {}
  // The next line: waits until one is there. False at the end of the input, on a read error, and
  // once a stop signal came (catchStopSignals), without waiting for more input.
  bool next(std::string& line);

 private:
  int fd_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace rt
