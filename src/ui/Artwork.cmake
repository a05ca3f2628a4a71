# Renders resources/artwork into PNG files at build time and compiles them
# into varnick_ui under :/artwork/<number>.png.
#
# varnick-artwork draws every picture of the source files and writes the
# collection artwork.qrc beside them; rcc turns that into one C++ source of
# varnick_ui. Both steps run again when a source file or the tool changes.
# Artwork.cpp calls Q_INIT_RESOURCE(varnick_artwork), so that programs
# linking the static library keep the pictures.

set(VARNICK_ARTWORK_SOURCES ${PROJECT_SOURCE_DIR}/resources/artwork/artwork.txt)
set(VARNICK_ARTWORK_DIR ${CMAKE_CURRENT_BINARY_DIR}/artwork)

add_custom_command(
  OUTPUT ${VARNICK_ARTWORK_DIR}/artwork.qrc
  COMMAND varnick-artwork --out ${VARNICK_ARTWORK_DIR} ${VARNICK_ARTWORK_SOURCES}
  DEPENDS varnick-artwork ${VARNICK_ARTWORK_SOURCES}
  COMMENT "Drawing the artwork"
  VERBATIM)

add_custom_command(
  OUTPUT ${VARNICK_ARTWORK_DIR}/qrc_varnick_artwork.cpp
  COMMAND Qt6::rcc --name varnick_artwork --no-compress
          --output ${VARNICK_ARTWORK_DIR}/qrc_varnick_artwork.cpp ${VARNICK_ARTWORK_DIR}/artwork.qrc
  DEPENDS ${VARNICK_ARTWORK_DIR}/artwork.qrc
  WORKING_DIRECTORY ${VARNICK_ARTWORK_DIR}
  COMMENT "Compiling the artwork into varnick_ui"
  VERBATIM)

target_sources(varnick_ui PRIVATE ${VARNICK_ARTWORK_DIR}/qrc_varnick_artwork.cpp)
set_source_files_properties(${VARNICK_ARTWORK_DIR}/qrc_varnick_artwork.cpp PROPERTIES
  SKIP_AUTOMOC ON SKIP_AUTOUIC ON SKIP_AUTORCC ON)

# All pictures on one sheet, on white, title-bar blue and inactive grey:
# cmake --build <build> --target artwork-sheet
add_custom_target(artwork-sheet
  COMMAND varnick-artwork --sheet ${CMAKE_BINARY_DIR}/artwork-sheet.png ${VARNICK_ARTWORK_SOURCES}
  DEPENDS varnick-artwork
  COMMENT "Contact sheet: ${CMAKE_BINARY_DIR}/artwork-sheet.png"
  VERBATIM)
