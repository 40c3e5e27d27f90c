# Run by ctest (see KelTestSuites.cmake) with kel_suite_exe, kel_suite_name and kel_suite_props set.
if(NOT EXISTS "${kel_suite_exe}")
  add_test("${kel_suite_name}:NOT_BUILT" "${kel_suite_name}_NOT_BUILT")
  return()
endif()
execute_process(COMMAND "${kel_suite_exe}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  # A listing that fails is a failing test, not a silently empty suite.
  add_test("${kel_suite_name}:LISTING_FAILED" "${kel_suite_exe}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end in '.', maybe followed by a "# TypeParam" note.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${kel_suite_name}:${suite}")
    add_test("${name}" "${kel_suite_exe}" "--gtest_filter=${suite}.*")
    if(kel_suite_props)
      set_tests_properties("${name}" PROPERTIES ${kel_suite_props})
    endif()
  endif()
endforeach()
