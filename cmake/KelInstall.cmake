# What `cmake --install` puts under a prefix, and the Debian package CPack makes of it
# (`cmake --build build --target package`). The installed program finds every part relative to its
# own folder (runtimes/desktop/src/runtime/locations.*), so the prefix can be anywhere.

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
# The built-in apps compiled with the build, keyed for the bundled module: a first start compiles
# nothing (tools/kel-compile-apps).
install(DIRECTORY ${KEL_COMPILED_DIR}/ DESTINATION ${KEL_INSTALL_DATA_DIR}/compiled
  PATTERN source EXCLUDE PATTERN apps.list EXCLUDE)
# The compiler module bundled into one file, which imports nothing, so node serves as well as bun.
install(FILES ${KEL_VOP_DIST} DESTINATION ${KEL_INSTALL_DATA_DIR}/vop)
install(FILES ${kel_desktop_dir}/resources/linux/kel-desktop.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kel_desktop_dir}/resources/linux/kel-desktop.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${kel_desktop_dir}/resources/linux/kel-desktop-symbolic.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)

set(KEL_PACKAGE_MAINTAINER "The KEL Desktop developers <kel-desktop@example.org>" CACHE STRING
    "The maintainer the Debian package names")
set(kel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kel-desktop)
set(kel_package_dir ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The program's manual: its OPTIONS are its own --help, made when the program is built, so the two
# never disagree; the rest of the manual (environment, files, exit status, examples) is written
# beside it. The daemon's tool has a manual of its own.
set(kel_man_dir ${kel_desktop_dir}/resources/man)
find_program(KEL_HELP2MAN help2man)
if(KEL_HELP2MAN)
  add_custom_command(
    OUTPUT ${kel_package_dir}/kel-desktop.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kel_package_dir}
    COMMAND ${KEL_HELP2MAN} --no-info --no-discard-stderr --section 1
            --name "show and run pages of the local daemon in native windows"
            --include ${kel_man_dir}/kel-desktop.h2m
            --output ${kel_package_dir}/kel-desktop.1 $<TARGET_FILE:kel-desktop>
    COMMAND ${CMAKE_COMMAND} -DMANUAL=${kel_package_dir}/kel-desktop.1
            -P ${CMAKE_SOURCE_DIR}/cmake/installed_manual.cmake
    COMMAND gzip -9nf ${kel_package_dir}/kel-desktop.1
    DEPENDS kel-desktop ${kel_man_dir}/kel-desktop.h2m ${CMAKE_SOURCE_DIR}/cmake/installed_manual.cmake
    COMMENT "Writing the manual page from kel-desktop --help"
    VERBATIM)
  add_custom_command(
    OUTPUT ${kel_package_dir}/kel-linux-x64.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kel_package_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${kel_man_dir}/kel-linux-x64.1 ${kel_package_dir}/kel-linux-x64.1
    COMMAND gzip -9nf ${kel_package_dir}/kel-linux-x64.1
    DEPENDS ${kel_man_dir}/kel-linux-x64.1
    VERBATIM)
  add_custom_target(kel_man_page ALL DEPENDS ${kel_package_dir}/kel-desktop.1.gz
                    ${kel_package_dir}/kel-linux-x64.1.gz)
  install(FILES ${kel_package_dir}/kel-desktop.1.gz ${kel_package_dir}/kel-linux-x64.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no manual page is installed; run scripts/install-deps.sh")
endif()

# The copyright file and a changelog, where Debian keeps a package's documents.
string(TIMESTAMP KEL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${kel_desktop_dir}/resources/debian/changelog.in ${kel_package_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${kel_package_dir}/changelog.gz
  COMMAND gzip -9nkf ${kel_package_dir}/changelog
  DEPENDS ${kel_package_dir}/changelog
  VERBATIM)
add_custom_target(kel_changelog ALL DEPENDS ${kel_package_dir}/changelog.gz)
install(FILES ${kel_package_dir}/changelog.gz ${kel_desktop_dir}/resources/debian/copyright
  DESTINATION ${kel_doc_dir})

# The maintainer scripts. Written by us, so CPack adds no ldconfig calls of its own: the private
# libraries under the package's folder are never in the linker's cache.
set(KEL_PACKAGED_TOOL ${CPACK_PACKAGING_INSTALL_PREFIX}/${KEL_INSTALL_LIBRARIES_DIR}/kel-linux-x64)
set(kel_maintainer_scripts)
foreach(script postinst prerm postrm)
  configure_file(${kel_desktop_dir}/resources/debian/${script}.in ${kel_package_dir}/scripts/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
  list(APPEND kel_maintainer_scripts ${kel_package_dir}/scripts/${script})
endforeach()

# The Debian package. dpkg-shlibdeps computes the dependencies of what is linked; what the program
# loads with its first use (libcurl, librsvg, libsecret, libheif, Graphviz, libqrencode, md4c's HTML
# renderer, libsoxr), runs (node, bwrap) or needs Qt to find (its platform plugin, the web engine's
# helper process) is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kel-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KEL Desktop developers")
set(CPACK_PACKAGE_CONTACT ${KEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kel_maintainer_scripts})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "nodejs, libqt6webenginecore6-bin, libcurl4, librsvg2-2, libsecret-1-0, libheif1, libgvc6, libqrencode4, libmd4c-html0, libsoxr0, bubblewrap, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji, gnome-keyring, pocketsphinx-en-us, qt6-image-formats-plugins")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show and run pages of the local daemon in native windows")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KEL Desktop shows and runs pages of the VOP page protocol: JSON trees of
typed nodes (views, text, inputs, file explorers, chat, charts, maps and
more) drawn natively in its own windows. Its back end is a local daemon
reached over loopback HTTP; the package carries a development stand-in for
that daemon, which the program starts by itself.")
include(CPack)
