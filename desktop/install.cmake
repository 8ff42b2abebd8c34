# What `cmake --install` puts under the prefix: the game and the lobby tool in bin/, the
# dialogs' GTK module in lib/sorumedo/ (the platform's library folder), the help
# pages (cmake/help.cmake), and the desktop's menu entry, icons and AppStream metainfo, so that
# a player who installs to ~/.local finds "そるめーど" in the menu.
include(GNUInstallDirs)
set(SORUMEDO_APP_ID io.github.sorumedo.Sorumedo)
set(SORUMEDO_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/desktop)

if(TARGET sorumedo)
  install(TARGETS sorumedo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The dialogs' GTK module, where the installed program looks for it (CMakeLists.txt).
install(TARGETS sorumedo_gtk LIBRARY DESTINATION ${SORUMEDO_DIALOGS_MODULE_DIR})
# The lobby tool, under a name of the game's own in bin/.
install(PROGRAMS $<TARGET_FILE:lobby> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME sorumedo-lobby)

foreach(size ${SORUMEDO_ICON_SIZES})
  install(FILES ${SORUMEDO_ART_DIR}/icon-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${SORUMEDO_APP_ID}.png)
endforeach()
install(FILES ${SORUMEDO_DESKTOP_DIR}/${SORUMEDO_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The battle recordings' file type, which the menu entry opens (MimeType).
install(FILES ${SORUMEDO_DESKTOP_DIR}/${SORUMEDO_APP_ID}.mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${SORUMEDO_APP_ID}.xml)

# The menu entry starts the installed program by its full path, the prefix being the one given
# to `cmake --install` (not only the one the build was configured with), quoted as the desktop
# entry rules ask so that spaces are kept. Characters those rules escape are refused.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(prefix MATCHES \"[\\\"`$\\\\]\")
    message(FATAL_ERROR \"The menu entry cannot name a prefix holding a quote, a dollar sign, a backquote or a backslash: \${prefix}\")
  endif()
  file(READ \"${SORUMEDO_DESKTOP_DIR}/${SORUMEDO_APP_ID}.desktop.in\" entry)
  string(REPLACE \"@SORUMEDO_PROGRAM@\" \"\\\"\${prefix}/${CMAKE_INSTALL_BINDIR}/sorumedo\\\"\" entry \"\${entry}\")
  set(target \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications/${SORUMEDO_APP_ID}.desktop\")
  message(STATUS \"Installing: \${target}\")
  file(WRITE \"\${target}\" \"\${entry}\")
")
