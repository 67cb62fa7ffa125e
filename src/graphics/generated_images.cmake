# The rotated aircraft image sets and the CDI scale images, drawn by tools/images.
add_custom_command(
  OUTPUT ${NAVSIM_GENERATED_DIR}/images_art.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NAVSIM_GENERATED_DIR}
  COMMAND images_art source ${NAVSIM_GENERATED_DIR}/images_art.cpp
  DEPENDS images_art
  COMMENT "Drawing the rotated aircraft and CDI images"
  VERBATIM)
target_sources(navsim_graphics PRIVATE ${NAVSIM_GENERATED_DIR}/images_art.cpp)
