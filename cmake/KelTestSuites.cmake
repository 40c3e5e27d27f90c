# One CTest test per GoogleTest suite. A test process starts Qt (and for some executables the web
# engine) before its first test, which costs more than most tests; one process per suite keeps the
# start-up once per suite instead of once per test. CTest names each test "executable:Suite" (suite
# names repeat across executables); --output-on-failure shows which of the suite's tests failed,
# and ctest -R picks suites by name.
#
# kel_add_test_suites(target [DESKTOP_FONTS] [PROPERTIES name value...]) lists the executable's
# suites each time ctest runs (like gtest_discover_tests' PRE_TEST mode), so adding a test never
# touches CMake. DESKTOP_FONTS adds each suite's desktop-fonts twin (KelTestEnvironment.cmake).

set(KEL_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KelTestSuitesList.cmake)

function(kel_add_test_suites target)
  cmake_parse_arguments(S "DESKTOP_FONTS" "" "PROPERTIES" ${ARGN})
  set(desktop_fonts)
  set(desktop_fonts_labels desktop-fonts)
  if(S_DESKTOP_FONTS)
    set(desktop_fonts "${KEL_DESKTOP_FONTS_COMMAND}")
    list(FIND S_PROPERTIES LABELS at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET S_PROPERTIES ${at} label)
      list(PREPEND desktop_fonts_labels ${label})
    endif()
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # The properties travel as a list of name;value pairs; a value holding ';' is not supported.
  string(REPLACE "\"" "\\\"" props "${S_PROPERTIES}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(kel_suite_exe \"$<TARGET_FILE:${target}>\")
set(kel_suite_name \"${target}\")
set(kel_suite_props \"${props}\")
set(kel_suite_desktop_fonts \"${desktop_fonts}\")
set(kel_suite_desktop_fonts_labels \"${desktop_fonts_labels}\")
include(\"${KEL_TEST_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
