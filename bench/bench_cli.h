// The command line of every benchmark program: --help says what the program measures and which
// environment variables it reads, then lists the benchmark library's flags; a flag the library
// does not know is refused, named on standard error, with exit status 2.
#pragma once

namespace bench {

// Defined by each benchmark program: what it measures, then one line per environment variable it
// reads ("NAVSIM_SAMPLE_DB=FILE ..."), or a line saying it reads none. Ends with a newline.
extern const char kAbout[];

// Takes the library's flags out of argv (--help prints the usage and exits with status 0).
// Returns -1 to go on, else the exit status (2 for a flag the library does not know).
int ParseCommandLine(int* argc, char** argv);

}  // namespace bench
