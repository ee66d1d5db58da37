# What `cmake --install` puts under the prefix: the program, the report's
# static files and the manual (read from share/vellumtrek at run time), the
# desktop entry, the icon in the hicolor theme, the AppStream metadata, the
# manual page and the bash completion.
include(GNUInstallDirs)

install(TARGETS vellumtrek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program finds its data by this path from its own folder, so the
# installed tree may be moved (the package installs under /usr).
file(RELATIVE_PATH vt_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/vellumtrek)
target_compile_definitions(vt_report PRIVATE VT_DATA_FROM_BIN="${vt_data_from_bin}")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/report/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vellumtrek/report)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/manual/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vellumtrek/manual)
install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/vellumtrek.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/invalid.vellumtrek.vellumtrek.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/man/vellumtrek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/assets/completion/vellumtrek
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The window's icon is the menu entry's: the SVG as it is, and PNGs of the
# usual sizes rendered from it at build time.
set(vt_icon_svg ${PROJECT_SOURCE_DIR}/src/ui/icons/program.svg)
install(FILES ${vt_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vellumtrek.svg)
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(render_icon ${PROJECT_SOURCE_DIR}/tools/render_icon.cpp)
target_link_libraries(render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(vt_icon_args)
set(vt_icon_pngs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/vellumtrek.png)
  list(APPEND vt_icon_args ${size} ${png})
  list(APPEND vt_icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(
  OUTPUT ${vt_icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:render_icon> ${vt_icon_svg} ${vt_icon_args}
  DEPENDS render_icon ${vt_icon_svg}
  COMMENT "Rendering the icon as PNGs"
  VERBATIM)
add_custom_target(icons ALL DEPENDS ${vt_icon_pngs})
