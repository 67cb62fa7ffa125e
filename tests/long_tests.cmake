# Time-outs. A wall-clock time-out guards against a hang, not against slowness (speed is the
# benchmarks' business): it must hold on a machine whose every core other work keeps busy twice
# over. A test case has 120 s and a scenario 300 s: at least four times what one that costs up to
# 20 s (a scenario up to 75 s) takes on such a machine, where a whole-unit test under
# AddressSanitizer takes four to five times its processor time. A test that takes longer there is
# listed here with four times that, rounded up to whole minutes, and never less than 180 s.
#
# Measured on the 8-core machine with sixteen busy loops and eight tests at a time (and the
# processor time, which is about what one takes on a quiet machine, in the comment); measure
# again after a change that makes a whole-unit flight dearer, e.g. with
#   ctest --preset asan -j 8 -R NAME   while   for i in $(seq 16); do (while :; do :; done) & done
#
# Test cases per test program: "Suite.Name=SECONDS" (the name as --gtest_filter takes it).
set(navsim_long_tests_app_tests
  "ParallelTrackFlight.TheAircraftFliesTheOffsetPathFiveMilesLeft=240"  # 46 s loaded, 8.7 s processor
  "Entries/HoldEntryFlight.*=180"  # 30 to 36 s loaded, 8.3 to 9.0 s processor each
  "PlanStart.ExecutedFarFromItsOriginThePlanWaitsUntilALegIsActivated=180"  # 35 s, 7.3 s
  "AdvisoryFlight.DiscoAheadCountsDownOverTheLastTwentySecondsAndTheDiscontinuityIsPosted=180"  # 25 s, 5.7 s
  "GuidanceFlight.APlanIsFlownFromThePresentPositionWhenItsFirstFixIsBehind=180"  # 23 s, 6.4 s
  "PlanStart.APlanWhoseFirstFixIsBehindIsHeldOnItsFirstLegUntilSusp=180")  # 23 s, 5.7 s

set(navsim_long_tests_system_tests
  # Two programs linked over pseudo-terminals: the link lives in wall time, whatever the load.
  "TwoLinkedPrograms.LinkShareAndLinkAgainAfterARestart=240"  # 42 s wall, 3.6 s processor
  "TwoLinkedPrograms.TheLinkRecipeAsWritten=360"  # about 85 s wall
  "TwoLinkedPrograms.TheNewerUnitsPlansWinAndXLinkSharesTheActivePlan=420"  # about 100 s wall
  "NavAlerts.TheFullScaleAndTheFlightModeFollowTheFlightFromEnRouteToTheMissedApproach=180"  # 44 s, 9.5 s
  "NavAlerts.AnLpvApproachIsFlownDownItsGlidePathToTheMissedApproachPoint=180"  # 34 s, 5.5 s
  "SequencingFlight.AtTheMissedApproachPointSuspendedSequencingResumesLowOnTheGlidePath=180"  # 32 s, 7.2 s
  "NavAlerts.AnIlsApproachOffersItsFrequencyRemindsOfTheCdiAndSwitchesItToTheLocalizerAndBack=180"  # 31 s, 7.0 s
  "Flight.HalfAnHourOnAManualTrackEndsWhereTheGeodesicDoes=180"  # 30 s, 6.4 s
  "SequencingFlight.AHoldIsLeftTowardsTheFinalApproachFixAfterOneCircuit=180"  # 29 s, 8.8 s
  "ProcApproach.ALoadedApproachIsFlownDownItsFinalCourse=180"  # 28 s, 6.4 s
  "NavAlerts.TheTurnAndTheArrivalAreAnnouncedAndTheArrivalIsOnTheMessagePage=180"  # 26 s, 4.6 s
  "ApproachFlight.TheProcedureTurnIsFlownWithinItsLimitAndLeftForTheFinal=180"  # 26 s, 6.0 s
  "ApproachFlight.TheDmeArcIsHeldOnItsRadiusAndEveryLegIsSequenced=180"  # 24 s, 7.9 s
  "NavAlerts.WithTheAugmentationOffTheLpvApproachIsFlownAsLnav=180"  # 21 s, 4.2 s
  # A unit here linked to one in another process keeps the wall's pace: as long as their time.
  "TwoUnitsRelay.BrokenFramesAndPausesCostTheLinkAtMostUntilTheNextNegotiation=360"  # 95 s wall
  "TwoUnitsXpdr.*=360"
  # Four screens of the unit read whole, each listed text looked for again.
  "TextFinder.EveryTextListedOnTheUnitsScreensIsFound=180")  # 85 to 90 s wall each, the start-up pages' time

# Scenarios by their ctest name: "NAME=SECONDS". The longest, the approaches flown to the end of
# their missed approach, take 56 to 64 s loaded (14 to 15 s processor): 300 s holds them.
set(navsim_long_scenarios
  "scenario.direct_to_lszb=1200")  # about 7 minutes of flight polled by wait-text: 240 s processor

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
