# Run after a test program is built (cmake -P): lists its cases and writes the ctest file that
# registers them in batches. A batch is the cases of one test suite, or a shard of a suite with more
# than BATCH cases (GoogleTest's own sharding, so a shard stays a short command line), run in one
# process: a sanitized program's start and exit cost more than most cases, and the cases of a
# program pass together in one process anyway. A suite of one case keeps the case's own name.
#
# Variables: EXE, WORKDIR, PREFIX, LABEL, ENV (one VAR=value for every batch, or empty), BATCH (cases
# per process at most), SUITE_BATCHES (SUITE=N,... : at most N cases of SUITE a process), TOGETHER
# (SUITE=K,... : SUITE as one test of K shards run at the same time by TOGETHER_SH, for suites whose
# cases mostly wait on their peers in wall time), TIMEOUT (wall seconds per
# case; a batch has its cases' time-outs together), OUT (the file to write), CROSS (an emulator
# command line, or empty), LIST_TIMEOUT.
cmake_policy(SET CMP0054 NEW)
execute_process(COMMAND ${CROSS} "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}" TIMEOUT ${LIST_TIMEOUT}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# Suites in order, each with the number of its enabled cases and, when it has one, its first case.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
    set(disabled_${suite} 0)
    string(REGEX MATCH "^DISABLED_" off "${suite}")
    set(suite_off_${suite} "${off}")
  elseif(line MATCHES "^  ([^ #]+)" AND NOT suite STREQUAL "")
    set(case "${CMAKE_MATCH_1}")
    if(suite_off_${suite} OR case MATCHES "^DISABLED_")
      math(EXPR disabled_${suite} "${disabled_${suite}} + 1")
    else()
      math(EXPR count_${suite} "${count_${suite}} + 1")
      if(count_${suite} EQUAL 1)
        set(first_${suite} "${case}")
      endif()
    endif()
  endif()
endforeach()

foreach(option SUITE_BATCHES TOGETHER)
  string(REPLACE "," ";" pairs "${${option}}")
  foreach(pair IN LISTS pairs)
    if(NOT pair MATCHES "^([^=]+)=([1-9][0-9]*)$")
      message(FATAL_ERROR "${option}: '${pair}' is no SUITE=N")
    endif()
    set(named "${CMAKE_MATCH_1}")
    if(option STREQUAL "TOGETHER")
      set(together_${named} ${CMAKE_MATCH_2})
    else()
      set(batch_of_${named} ${CMAKE_MATCH_2})
    endif()
    list(FIND suites "${named}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${option}: ${EXE} has no suite ${named}")
    endif()
  endforeach()
endforeach()

# Names and paths go in bracket arguments, which no test name can end. A batch counts as skipped
# only when every case in it skipped (no case passed or failed).
set(script "")
set(skip_all "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
set(cases 0)
set(batches 0)
foreach(suite IN LISTS suites)
  set(n ${count_${suite}})
  if(n EQUAL 0)
    continue()
  endif()
  math(EXPR cases "${cases} + ${n}")
  if(DEFINED together_${suite} AND n GREATER 1)
    # One test: its shards at the same time, each with the time-out of its cases; ctest's own
    # time-out a little longer, so that the script says which shard it stopped. Its cost makes
    # ctest start it before the others when it has no times of an earlier run: it is long in wall
    # time and leaves the processor to them.
    set(shards ${together_${suite}})
    if(shards GREATER n)
      set(shards ${n})
    endif()
    math(EXPR limit "${TIMEOUT} * ((${n} + ${shards} - 1) / ${shards})")
    math(EXPR timeout "${limit} + 60")
    math(EXPR batches "${batches} + ${shards}")
    set(name "${PREFIX}${suite}.*")
    string(APPEND script
      "add_test([==[${name}]==] bash [==[${TOGETHER_SH}]==] --limit ${limit} --shards ${shards} -- ${CROSS}"
      " [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " TIMEOUT ${timeout} COST ${limit} LABELS [==[${LABEL}]==] SKIP_REGULAR_EXPRESSION [==[${skip_all}]==]")
    if(NOT ENV STREQUAL "")
      string(APPEND script " ENVIRONMENT [==[${ENV}]==]")
    endif()
    string(APPEND script ")\n")
    continue()
  endif()
  set(batch ${BATCH})
  if(DEFINED batch_of_${suite})
    set(batch ${batch_of_${suite}})
  endif()
  math(EXPR shards "(${n} + ${batch} - 1) / ${batch}")
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    if(n EQUAL 1)
      set(name "${PREFIX}${suite}.${first_${suite}}")
      set(filter "${suite}.${first_${suite}}")
      set(in_batch 1)
      set(env "")
    else()
      set(filter "${suite}.*")
      if(shards EQUAL 1)
        set(name "${PREFIX}${suite}.*")
        set(in_batch ${n})
        set(env "")
      else()
        math(EXPR k "${i} + 1")
        set(name "${PREFIX}${suite}.*_${k}of${shards}")
        # Shard i of a suite holds its cases i, i + shards, i + 2 shards, ...
        math(EXPR in_batch "(${n} - ${i} + ${shards} - 1) / ${shards}")
        set(env "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
      endif()
    endif()
    math(EXPR timeout "${TIMEOUT} * ${in_batch}")
    math(EXPR batches "${batches} + 1")
    string(APPEND script
      "add_test([==[${name}]==] ${CROSS} [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " TIMEOUT ${timeout} LABELS [==[${LABEL}]==] SKIP_REGULAR_EXPRESSION [==[${skip_all}]==]")
    if(NOT ENV STREQUAL "")
      list(PREPEND env "${ENV}")
    endif()
    if(NOT env STREQUAL "")
      string(APPEND script " ENVIRONMENT [==[${env}]==]")
    endif()
    string(APPEND script ")\n")
  endforeach()
endforeach()
if(cases EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no test case")
endif()
file(WRITE "${OUT}" "# ${cases} cases of ${EXE} in ${batches} processes\n${script}")
