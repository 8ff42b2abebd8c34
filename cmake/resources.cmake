# The game's pictures, sounds and icon are drawn by tools/artgen at build time and compiled
# into sorumedo_assets as one generated source (see docs/art.md). The picture and sound files
# themselves land in ${SORUMEDO_GENERATED_DIR}/art for viewing.
set(SORUMEDO_ART_DIR ${SORUMEDO_GENERATED_DIR}/art)
set(SORUMEDO_ART_SOURCE ${SORUMEDO_GENERATED_DIR}/embedded_resources_data.cpp)
set(SORUMEDO_ART_FILES)
# The desktop's icons (hicolor theme), drawn at each size.
set(SORUMEDO_ICON_SIZES 16 24 32 48 64 128 256)
set(SORUMEDO_ICON_FILES)
foreach(size ${SORUMEDO_ICON_SIZES})
  list(APPEND SORUMEDO_ICON_FILES ${SORUMEDO_ART_DIR}/icon-${size}.png)
endforeach()
foreach(name 110.ddf 111.ddf 112.ddf 113.ddf 114.ddf 150.wav 151.wav 152.wav icon.png contact.png)
  list(APPEND SORUMEDO_ART_FILES ${SORUMEDO_ART_DIR}/${name})
endforeach()

# artgen is defined later (tools/artgen); naming the target here is enough for CMake to use
# its path and to run the command again whenever artgen is rebuilt.
add_custom_command(
  OUTPUT ${SORUMEDO_ART_SOURCE} ${SORUMEDO_ART_FILES} ${SORUMEDO_ICON_FILES}
  COMMAND artgen ${SORUMEDO_ART_DIR} --cpp ${SORUMEDO_ART_SOURCE}
  DEPENDS artgen
  COMMENT "Drawing the game's pictures and sounds"
  VERBATIM)
target_sources(sorumedo_assets PRIVATE ${SORUMEDO_ART_SOURCE})
add_dependencies(sorumedo_assets artgen)
