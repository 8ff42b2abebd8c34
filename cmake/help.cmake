# The help page that F1 opens: copied next to the game program (help/index.html) at build time,
# and installed under share/sorumedo/help.
file(GLOB SORUMEDO_HELP_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/help/*)
set(SORUMEDO_HELP_OUTPUTS)
foreach(file ${SORUMEDO_HELP_FILES})
  get_filename_component(name ${file} NAME)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/help/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${CMAKE_BINARY_DIR}/help/${name}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND SORUMEDO_HELP_OUTPUTS ${CMAKE_BINARY_DIR}/help/${name})
endforeach()
add_custom_target(sorumedo_help ALL DEPENDS ${SORUMEDO_HELP_OUTPUTS})
install(FILES ${SORUMEDO_HELP_FILES} DESTINATION share/sorumedo/help)
