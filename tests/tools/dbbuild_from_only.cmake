# A database built from open-data files alone (--from, no --data, no --geoid) takes the project's
# own tables and geoid table: built from the sample region's files laid out as the full open data
# is, it is the sample database byte for byte (geomagnetic model, special characters, dates,
# airspace and geoid heights included).
#   cmake -DDBBUILD=... -DNAVDB=... -DSAMPLE=... -DWORK=... -P dbbuild_from_only.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/Airports ${WORK}/Navaids)
file(COPY ${NAVDB}/apt.dat DESTINATION ${WORK}/Airports)
file(COPY ${NAVDB}/nav.dat ${NAVDB}/fix.dat ${NAVDB}/awy.dat DESTINATION ${WORK}/Navaids)
execute_process(COMMAND ${DBBUILD} --from ${WORK} -o ${WORK}/world.bin --verbose
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dbbuild failed (${rc}): ${out}${err}")
endif()
if("${out}${err}" MATCHES "no geomagnetic model")
  message(FATAL_ERROR "built without the geomagnetic model: ${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/world.bin ${SAMPLE} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the --from build differs from the sample database: ${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
