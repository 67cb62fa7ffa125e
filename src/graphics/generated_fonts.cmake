# The unit's ten bitmap fonts, drawn at build time by tools/fonts (font_gen).
set(NAVSIM_FONTS_CPP ${NAVSIM_GENERATED_DIR}/fonts.cpp)
add_custom_command(
  OUTPUT ${NAVSIM_FONTS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NAVSIM_GENERATED_DIR}
  COMMAND font_gen ${NAVSIM_FONTS_CPP}
  DEPENDS font_gen
  COMMENT "Drawing the unit's fonts"
  VERBATIM)
target_sources(navsim_graphics PRIVATE ${NAVSIM_FONTS_CPP})
