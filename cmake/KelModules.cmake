# A module group is one static library built from every .cpp below its source folders, so adding a
# file never touches CMake. Tests mirror the folders under tests/; a file's suffix picks its CTest
# label: *_integration_test.cpp, *_window_test.cpp, *_render_test.cpp, *_unit_test.cpp, otherwise the
# group's default (a Qt group's pure parts name their tests *_unit_test.cpp to run without a display).

include(KelTestSuites)

set(KEL_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/runtimes/desktop)

# Precompiled headers. A translation unit of ours is mostly the standard library (a renderer file
# parses about 75,000 lines of it against 2,000 of our own), so each target with a few sources
# parses these once; test targets add GoogleTest, the toolkit's targets the Qt classes they all use.
# Our own headers stay out: editing one would rebuild every file of the target.
set(KEL_PCH_STD
  <algorithm> <any> <array> <atomic> <charconv> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
  <cstring> <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
  <set> <span> <sstream> <string> <string_view> <unordered_map> <unordered_set> <utility> <variant>
  <vector>)
set(KEL_PCH_QT <QImage> <QPainter> <QString> <QWidget> <QApplication>)
set(KEL_PCH_TEST <gtest/gtest.h>)
# A header compile costs about what three of our sources do; smaller targets go without. In a unity
# build a target's sources are compiled a batch at a time, so a target of one batch would parse the
# precompiled headers once to build them and then once more in that batch: it goes without too.
set(KEL_PCH_MIN_SOURCES 3)

# kel_precompile(target [QT] [TEST] [EXTRA header...] SOURCES file...)
# EXTRA adds headers most of the target's files use (the HTTP library, the benchmark library).
function(kel_precompile target)
  cmake_parse_arguments(P "QT;TEST" "" "EXTRA;SOURCES" ${ARGN})
  set(count 0)
  foreach(s IN LISTS P_SOURCES)
    if(s MATCHES "\\.cpp$")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count LESS KEL_PCH_MIN_SOURCES)
    return()
  endif()
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity AND count LESS_EQUAL CMAKE_UNITY_BUILD_BATCH_SIZE)
    return()
  endif()
  set(headers ${KEL_PCH_STD})
  if(P_TEST)
    list(APPEND headers ${KEL_PCH_TEST})
  endif()
  if(P_QT)
    list(APPEND headers ${KEL_PCH_QT})
  endif()
  list(APPEND headers ${P_EXTRA})
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(kel_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${KEL_DESKTOP_DIR}/src/${dir}/*.cpp ${KEL_DESKTOP_DIR}/src/${dir}/*.h ${KEL_DESKTOP_DIR}/src/${dir}/*.hpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Targets whose files each stay a translation unit of their own.
function(kel_no_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()

# kel_module_library(NAME name DIRS dir... [QT [PCH_QT]] [DEPS target...] [EXCLUDE file...])
# PCH_QT puts the common Qt classes in the group's precompiled header, for groups where most files
# use them.
function(kel_module_library)
  cmake_parse_arguments(M "QT;PCH_QT" "NAME" "DIRS;DEPS;EXCLUDE" ${ARGN})
  kel_glob_sources(srcs ${M_DIRS})
  foreach(ex IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM srcs ${ex})
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    # A group with no code yet still has to exist so that others can link it.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}_empty.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// ${M_NAME} has no sources yet\n")
    list(APPEND srcs ${stub})
  endif()
  add_library(${M_NAME} STATIC ${srcs})
  target_include_directories(${M_NAME} PUBLIC ${KEL_DESKTOP_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} Threads::Threads)
  if(M_QT)
    set_target_properties(${M_NAME} PROPERTIES AUTOMOC ON)
  endif()
  set(pch_qt)
  if(M_QT AND M_PCH_QT)
    set(pch_qt QT)
  endif()
  kel_precompile(${M_NAME} ${pch_qt} SOURCES ${srcs})
  set_property(GLOBAL PROPERTY KEL_MODULE_${M_NAME}_DIRS ${M_DIRS})
  set_property(GLOBAL PROPERTY KEL_MODULE_${M_NAME}_QT ${M_QT})
endfunction()

function(kel_add_test_exe name label qt files)
  add_executable(${name} ${files})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock kel_test_support)
  if(qt)
    target_link_libraries(${name} PRIVATE kel_test_qt_main)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    kel_precompile(${name} TEST QT SOURCES ${files})
  else()
    target_link_libraries(${name} PRIVATE kel_test_main)
    kel_precompile(${name} TEST SOURCES ${files})
  endif()
  # A run that skipped tests exits 77 (support/skip_report.hpp): CTest lists it as not run.
  set(props LABELS ${label} SKIP_RETURN_CODE 77)
  if(qt AND label STREQUAL "unit")
    # The pure parts of Qt groups run offscreen with no X server: with one, Qt's offscreen platform
    # loads the GL driver, which the start-up warm-up test must find unloaded.
    list(APPEND props ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  endif()
  if(label STREQUAL "window")
    # Window tests share one X server, whose keyboard focus is one for all: run them one at a time.
    # The properties reach the test list flattened, so each takes exactly one value; the sandbox
    # switch comes from the environment ctest runs in.
    list(APPEND props RESOURCE_LOCK x_display ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endif()
  # What is drawn or measured hangs on the fonts: those suites run again on a contributor's
  # desktop fonts.
  set(desktop_fonts)
  if(label STREQUAL "render")
    set(desktop_fonts DESKTOP_FONTS)
  endif()
  kel_add_test_suites(${name} ${desktop_fonts} PROPERTIES ${props})
endfunction()

# kel_module_tests(LIB name LABEL default-label [DEPS extra...])
function(kel_module_tests)
  cmake_parse_arguments(T "" "LIB;LABEL" "DEPS" ${ARGN})
  get_property(dirs GLOBAL PROPERTY KEL_MODULE_${T_LIB}_DIRS)
  get_property(qt GLOBAL PROPERTY KEL_MODULE_${T_LIB}_QT)
  set(all)
  foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${KEL_DESKTOP_DIR}/tests/${dir}/*_test.cpp)
    list(APPEND all ${found})
  endforeach()
  foreach(label integration window render unit)
    set(picked ${all})
    list(FILTER picked INCLUDE REGEX "_${label}_test\\.cpp$")
    list(FILTER all EXCLUDE REGEX "_${label}_test\\.cpp$")
    # The sanitizer suites leave out the integration suites: their time goes to the
    # (uninstrumented) daemon and to waiting on it.
    if(picked AND NOT (KEL_SANITIZER_SUITES AND label STREQUAL "integration"))
      kel_add_test_exe(${T_LIB}_${label}_tests ${label} "${qt}" "${picked}" ${T_LIB} ${T_DEPS})
    endif()
  endforeach()
  if(all)
    kel_add_test_exe(${T_LIB}_tests ${T_LABEL} "${qt}" "${all}" ${T_LIB} ${T_DEPS})
  endif()
endfunction()
