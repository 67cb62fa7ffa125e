# The geoid height table (EGM96 at whole-degree nodes), compiled from data/geoid/egm96_1deg.txt
# by tools/geoid (geoid_gen).
set(NAVSIM_GEOID_TABLE ${PROJECT_SOURCE_DIR}/data/geoid/egm96_1deg.txt)
add_custom_command(
  OUTPUT ${NAVSIM_GENERATED_DIR}/geoid_grid.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NAVSIM_GENERATED_DIR}
  COMMAND geoid_gen source ${NAVSIM_GEOID_TABLE} ${NAVSIM_GENERATED_DIR}/geoid_grid.cpp
  DEPENDS geoid_gen ${NAVSIM_GEOID_TABLE}
  COMMENT "Compiling the geoid height table"
  VERBATIM)
target_sources(navsim_database PRIVATE ${NAVSIM_GENERATED_DIR}/geoid_grid.cpp)
