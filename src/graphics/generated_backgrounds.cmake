# The stored backgrounds of the map page, drawn at build time by tools/backgrounds.
set(NAVSIM_BACKGROUNDS_CPP ${NAVSIM_GENERATED_DIR}/backgrounds.cpp)
add_custom_command(
  OUTPUT ${NAVSIM_BACKGROUNDS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NAVSIM_GENERATED_DIR}
  COMMAND backgrounds_art ${NAVSIM_BACKGROUNDS_CPP}
  DEPENDS backgrounds_art
  COMMENT "Drawing the stored map backgrounds"
  VERBATIM)
target_sources(navsim_graphics PRIVATE ${NAVSIM_BACKGROUNDS_CPP})
