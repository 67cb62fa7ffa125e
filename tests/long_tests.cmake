# Tests that need longer than the common time-out allows on a loaded machine. A test case has
# 120 s and a scenario 300 s: four times what one takes that runs within 30 s (a scenario within
# 75 s) under AddressSanitizer on a quiet 8-core machine, so a machine three times as loaded still
# passes it. A test that needs longer is listed here with a time-out of its own of about four
# times its time there (its processor time alone, and a quarter more for sharing the machine with
# seven others), rounded up to whole minutes.
#
# Test cases per test program: "Suite.Name=SECONDS" (the name as --gtest_filter takes it; the
# processor seconds measured under AddressSanitizer in the comment).
set(navsim_long_tests_app_tests
  "ParallelTrackFlight.TheAircraftFliesTheOffsetPathFiveMilesLeft=180"  # 25.5 s
  "Entries/HoldEntryFlight.*=180")  # 72 s for the three cases, 24 s each

set(navsim_long_tests_system_tests
  # Two programs linked over pseudo-terminals: the link lives in wall time, whatever the load.
  "TwoLinkedPrograms.LinkShareAndLinkAgainAfterARestart=240"  # 45 s wall, 14 s processor
  # A unit here linked to one in another process keeps the wall's pace: as long as their time.
  "TwoUnitsRelay.BrokenFramesAndPausesCostTheLinkAtMostUntilTheNextNegotiation=360"  # 95 s wall
  "TwoUnitsXpdr.*=360")  # 85 to 90 s wall each, the start-up pages' time

# Scenarios by their ctest name: "NAME=SECONDS".
set(navsim_long_scenarios)

# The time-out of a scenario test: its own when it is listed above, else 300 s.
function(navsim_scenario_timeout test)
  set(timeout 300)
  foreach(entry IN LISTS navsim_long_scenarios)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    if(name STREQUAL test)
      list(GET pair 1 timeout)
    endif()
  endforeach()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
endfunction()
