# The state every test runs in, whatever the machine or the person running ctest has: the project's
# own fonts, the C locale, UTC, a home and XDG folders of the build's own, no D-Bus session, none of
# the program's or Qt's settings from the environment. ctest reads the generated script below
# before it runs any test (a TEST_INCLUDE_FILES entry of the top directory), so `./dev test` and a
# bare `ctest` both get it; a test's own ENVIRONMENT property still goes on top.
#
# KEL_TEST_FONTCONFIG_FILE is the fonts configuration (tests/fonts/fonts.conf.in, written into the
# build tree): the test mains and the layout tools set it for themselves as well, so they keep it
# when the desktop-fonts twins below point the environment at a contributor's desktop.

set(kel_test_fonts_dir ${CMAKE_SOURCE_DIR}/runtimes/desktop/tests/fonts)
set(KEL_TEST_FONTCONFIG_FILE ${CMAKE_BINARY_DIR}/test-fonts/fonts.conf)
set(KEL_TEST_DESKTOP_FONTCONFIG_FILE ${CMAKE_BINARY_DIR}/test-fonts/desktop-fonts.conf)
# Where the second run finds the extra fonts: "/" once scripts/install-deps.sh installed them; a
# folder their packages were unpacked into (dpkg-deb -x) tries them without installing.
set(KEL_TEST_EXTRA_FONTS_ROOT "/" CACHE PATH "root under which the desktop-fonts check finds its extra fonts")

# Only the files of the font packages scripts/install-deps.sh installs, read from their package
# lists: other packages share their folders. Without dpkg every font under /usr/share/fonts is.
set(kel_test_font_packages fonts-dejavu-core fonts-dejavu-extra fonts-noto-core fonts-noto-cjk
  fonts-noto-color-emoji)
set(KEL_TEST_FONT_SELECTION "")
find_program(KEL_DPKG_QUERY dpkg-query)
if(KEL_DPKG_QUERY)
  execute_process(COMMAND ${KEL_DPKG_QUERY} -L ${kel_test_font_packages}
    OUTPUT_VARIABLE kel_font_files RESULT_VARIABLE kel_font_listed ERROR_QUIET)
  if(kel_font_listed EQUAL 0)
    string(REPLACE "\n" ";" kel_font_files "${kel_font_files}")
    list(FILTER kel_font_files INCLUDE REGEX "\\.(ttf|ttc|otf)$")
    # The folders on the way to them too: fontconfig takes or leaves a folder by the same rules.
    set(kel_font_dirs)
    foreach(file IN LISTS kel_font_files)
      get_filename_component(dir "${file}" DIRECTORY)
      while(dir MATCHES "^/usr/share/fonts/.")
        list(APPEND kel_font_dirs "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES kel_font_dirs)
    list(SORT kel_font_dirs)
    list(SORT kel_font_files)
    set(KEL_TEST_FONT_SELECTION "    <rejectfont><glob>*</glob></rejectfont>\n    <acceptfont>")
    foreach(file IN LISTS kel_font_dirs kel_font_files)
      string(APPEND KEL_TEST_FONT_SELECTION "\n      <glob>${file}</glob>")
    endforeach()
    string(APPEND KEL_TEST_FONT_SELECTION "\n    </acceptfont>")
    # An upgraded or newly installed font package writes the configuration again.
    foreach(package IN LISTS kel_test_font_packages)
      if(EXISTS /var/lib/dpkg/info/${package}.list)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /var/lib/dpkg/info/${package}.list)
      endif()
    endforeach()
  else()
    message(WARNING "test fonts: ${kel_test_font_packages} are not all installed "
      "(scripts/install-deps.sh); the tests see every font of their folders")
  endif()
endif()
configure_file(${kel_test_fonts_dir}/fonts.conf.in ${KEL_TEST_FONTCONFIG_FILE} @ONLY)
configure_file(${kel_test_fonts_dir}/desktop-fonts.conf.in ${KEL_TEST_DESKTOP_FONTCONFIG_FILE} @ONLY)

# The folders the tests take for home, XDG and runtime: made afresh by ctest, so nothing a run left
# reaches the next one. Tests that keep anything of their own there make their own folder inside.
set(kel_test_home ${CMAKE_BINARY_DIR}/test-home)
set(kel_test_env_script ${CMAKE_BINARY_DIR}/test-environment.cmake)
file(WRITE ${kel_test_env_script} "# Written by cmake/KelTestEnvironment.cmake; read by ctest before any test.
file(REMOVE_RECURSE \"${kel_test_home}\")
file(MAKE_DIRECTORY \"${kel_test_home}/config\" \"${kel_test_home}/cache\" \"${kel_test_home}/data\"
  \"${kel_test_home}/state\" \"${kel_test_home}/runtime\")
file(CHMOD \"${kel_test_home}/runtime\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{HOME} \"${kel_test_home}\")
set(ENV{XDG_CONFIG_HOME} \"${kel_test_home}/config\")
set(ENV{XDG_CACHE_HOME} \"${kel_test_home}/cache\")
set(ENV{XDG_DATA_HOME} \"${kel_test_home}/data\")
set(ENV{XDG_STATE_HOME} \"${kel_test_home}/state\")
set(ENV{XDG_RUNTIME_DIR} \"${kel_test_home}/runtime\")
unset(ENV{XDG_CONFIG_DIRS})
unset(ENV{XDG_DATA_DIRS})
set(ENV{FONTCONFIG_FILE} \"${KEL_TEST_FONTCONFIG_FILE}\")
unset(ENV{FONTCONFIG_PATH})
unset(ENV{FONTCONFIG_SYSROOT})
set(ENV{LANG} C.UTF-8)
set(ENV{TZ} UTC)
# A session bus reached through this address never answers: tests that need one start their own.
set(ENV{DBUS_SESSION_BUS_ADDRESS} \"unix:path=${kel_test_home}/runtime/no-session-bus\")
set(ENV{QT_QPA_PLATFORM} offscreen)
foreach(name LANGUAGE LC_ALL LC_CTYPE LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_MESSAGES
    LC_PAPER LC_NAME LC_ADDRESS LC_TELEPHONE LC_MEASUREMENT LC_IDENTIFICATION LOCPATH
    QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
    QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_SCALE_FACTOR_ROUNDING_POLICY QT_FONT_DPI
    QT_USE_PHYSICAL_DPI QT_ACCESSIBILITY QT_LOGGING_RULES QT_QUICK_CONTROLS_STYLE QT_IM_MODULE
    QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH QTWEBENGINE_CHROMIUM_FLAGS GTK_THEME PULSE_SERVER
    KEL_PORT KEL_CHAT_PORT KEL_WEB_PORT KEL_HOME KEL_DESKTOP_SETTINGS KEL_DESKTOP_FAKE_MIC
    KEL_DESKTOP_LOGIN_HOST KEL_DESKTOP_NO_DAEMON_AUTOSTART KEL_DESKTOP_PEER_APPS_DIR
    KEL_DESKTOP_STARTUP_TRACE KEL_DESKTOP_VOICE_CLIPS_DIR KEL_DESKTOP_VOICE_DEBUG
    KEL_MAP_TILES_BASEMAP KEL_MAP_TILES_SATELLITE KEL_MAP_TILES_STREET KEL_VOP_APP_DIR
    KEL_CHANNEL_AGENT_ID KEL_COMPARE_WEB_URL KEL_SHOWCASE_WEB_URL KEL_STANDIN_SAMPLE_DATA
    KEL_STANDIN_CHAT_PORT KEL_STANDIN_ROOT KEL_STANDIN_STATE KEL_STANDIN_TINKETS
    KEL_STANDIN_CONTROL_TOKEN KEL_STANDIN_ALLOW_LAN KEL_STANDIN_PORT_FILE)
  unset(ENV{\${name}})
endforeach()
")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${kel_test_env_script})

# The second run of the font-dependent suites: each such test again as "NAME@desktop-fonts" (label
# desktop-fonts), its environment pointing fontconfig at a contributor's desktop with extra fonts
# (desktop-fonts.conf.in). It passes only where the test sets its own fonts, so a test that reads
# the machine's fonts fails here, on every machine, rather than on a contributor's only. Skipped
# where the extra fonts are not installed.
set(KEL_DESKTOP_FONTS_COMMAND sh ${kel_test_fonts_dir}/with_desktop_fonts.sh
  ${KEL_TEST_DESKTOP_FONTCONFIG_FILE} ${KEL_TEST_EXTRA_FONTS_ROOT} --)

# kel_add_font_test(NAME name COMMAND command... [PROPERTIES name value...]): add_test for a test
# whose result hangs on the fonts, with its desktop-fonts twin.
function(kel_add_font_test)
  cmake_parse_arguments(F "" "NAME" "COMMAND;PROPERTIES" ${ARGN})
  add_test(NAME ${F_NAME} COMMAND ${F_COMMAND})
  # add_test finds a target named first; in the twin it comes after the wrapper.
  set(command ${F_COMMAND})
  list(GET command 0 program)
  if(TARGET ${program})
    list(TRANSFORM command REPLACE "^${program}$" "$<TARGET_FILE:${program}>" AT 0)
  endif()
  add_test(NAME ${F_NAME}@desktop-fonts COMMAND ${KEL_DESKTOP_FONTS_COMMAND} ${command})
  if(F_PROPERTIES)
    set_tests_properties(${F_NAME} ${F_NAME}@desktop-fonts PROPERTIES ${F_PROPERTIES})
  endif()
  set_property(TEST ${F_NAME}@desktop-fonts APPEND PROPERTY LABELS desktop-fonts)
  set_property(TEST ${F_NAME}@desktop-fonts APPEND PROPERTY SKIP_RETURN_CODE 77)
endfunction()
