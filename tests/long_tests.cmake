# Time-outs. They guard against a hang, not against slowness (speed is the benchmarks' business),
# and they hold on a machine whose every core other work keeps busy twice over without a list of
# the dear tests: no test needs an entry here.
#
# Processor time. Every test program stops a test case that has spent navsim_test_cpu_seconds of
# processor time since it began, printing its name (tests/support/cpu_guard.h); the programs of a
# scenario test run under the same limit each (ulimit -t). A whole-unit test that hangs in virtual
# time spins, and a spinning test takes processor time at the same pace on a busy machine as on a
# quiet one. The dearest test case costs about 21 s under the sanitizers, the dearest scenario
# about 15 s.
#
# Wall time. ctest stops a test after navsim_test_wall_seconds (a batch of cases run in one process,
# navsim_discover_tests, after that many for each case in it), for a hang that waits (on a pipe,
# a child, a lock) and spends no processor time. On the busy machine a whole-unit test takes four to
# five times its processor time, so one up to the processor-time limit still ends well within it;
# two programs linked over pseudo-terminals live in wall time and take about 100 s whatever the load.
set(navsim_test_cpu_seconds 120)
set(navsim_test_wall_seconds 600)

# The hang guard of the GoogleTest programs, linked into each (navsim_guard_tests).
add_library(navsim_cpu_guard OBJECT ${CMAKE_CURRENT_LIST_DIR}/support/cpu_guard.cpp)
target_link_libraries(navsim_cpu_guard PUBLIC GTest::gtest)
target_include_directories(navsim_cpu_guard PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(navsim_cpu_guard PRIVATE NAVSIM_TEST_CPU_SECONDS=${navsim_test_cpu_seconds})

function(navsim_guard_tests target)
  target_link_libraries(${target} PRIVATE navsim_cpu_guard)
endfunction()

# A command line that runs COMMAND... under the processor-time limit, for add_test.
set(navsim_cpu_limited sh -c "ulimit -t ${navsim_test_cpu_seconds} && exec \"$0\" \"$@\"")
# The same as the start of a shell command line: "${navsim_cpu_limit} && ...".
set(navsim_cpu_limit "ulimit -t ${navsim_test_cpu_seconds}")

# The wall-clock time-out of a test that ctest runs as a whole (a scenario, a script).
function(navsim_scenario_timeout test)
  set_tests_properties(${test} PROPERTIES TIMEOUT ${navsim_test_wall_seconds})
endfunction()
