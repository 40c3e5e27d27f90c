# What `cmake --install` puts under a prefix. The installed program finds every part relative to its
# own folder (runtimes/desktop/src/vop_engine/runtime/locations.*), so the prefix can be anywhere.

set(kel_desktop_dir ${CMAKE_SOURCE_DIR}/runtimes/desktop)
set(kel_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS kel-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program's private libraries are loaded by path, never by the dynamic linker's search, so they
# and the daemon's tool live in a folder of the program's own.
install(TARGETS kel_web_engine kel_mic LIBRARY DESTINATION ${KEL_INSTALL_LIBRARIES_DIR}
  PERMISSIONS ${kel_module_permissions})
install(TARGETS kel_daemon RUNTIME DESTINATION ${KEL_INSTALL_LIBRARIES_DIR})
# The built-in apps; the showcase is a development app and stays in the checkout.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tinkets/ DESTINATION ${KEL_INSTALL_DATA_DIR}/tinkets
  PATTERN showcase-dsl EXCLUDE)
# The compiler module bundled into one file, which imports nothing, so node serves as well as bun.
install(FILES ${KEL_VOP_DIST} DESTINATION ${KEL_INSTALL_DATA_DIR}/vop)
install(FILES ${kel_desktop_dir}/resources/linux/kel-desktop.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kel_desktop_dir}/resources/linux/kel-desktop.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${kel_desktop_dir}/resources/linux/kel-desktop-symbolic.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
