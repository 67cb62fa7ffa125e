// The command line of every benchmark program: --help says what the program measures and which
// environment variables it reads, then lists the benchmark library's flags; a flag the library
// does not know is refused, named on standard error, with exit status 2. A run in which a case
// failed (the library's "ERROR OCCURRED") ends with exit status 1.
#pragma once

namespace bench {

// Defined by each benchmark program: what it measures, then one line per environment variable it
// reads ("NAVSIM_SAMPLE_DB=FILE ..."), or a line saying it reads none. Ends with a newline.
extern const char kAbout[];

// Takes the library's flags out of argv (--help prints the usage and exits with status 0).
// Returns -1 to go on, else the exit status (2 for a flag the library does not know).
int ParseCommandLine(int* argc, char** argv);

// Runs the benchmarks the flags select, reported as the flags say, and shuts the library down.
// Returns the exit status: 1 when a case failed, else 0.
int RunBenchmarks();

}  // namespace bench
