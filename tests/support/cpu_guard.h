// The hang guard of every test program. A test case that spends more than a limit of processor
// time on every thread of the process from its start (NAVSIM_TEST_CPU_SECONDS of the build, set in
// tests/long_tests.cmake, or of the environment) is stopped: one line names it and the limit, and
// the program aborts. A whole-unit test that hangs in virtual time spins, so it is caught here
// whatever the load of the machine; ctest's wall-clock time-out, many times longer, is left for a
// test blocked on something that never comes. Every test program links support/cpu_guard.cpp,
// which arms the guard for each test case.
#pragma once

namespace testsupport {

// Arms the guard: after `seconds` more of processor time the process says that `name` spent them
// and aborts. Arming again restarts the count; 0 disarms. The name is copied (at most 511 bytes).
void ArmCpuGuard(int seconds, const char* name);

}  // namespace testsupport
