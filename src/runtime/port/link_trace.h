// The cross-link's trace for the developer: with NAVSIM_HRZCOM_TRACE set (non-empty) in the
// environment, lines written to standard error, each led by "hrzcom" and the process id (which of
// two units on one machine wrote it). Off, it costs a test of one flag read once per process.
#pragma once

namespace rt {

bool LinkTraceOn();
// One line: "hrzcom <pid> " and the formatted text; nothing while the trace is off.
void LinkTraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rt
