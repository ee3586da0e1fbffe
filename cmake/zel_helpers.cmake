# zel_add_gtest(name SOURCES ... [LIBS ...] [PROPERTIES prop value ...])
# A GoogleTest executable linked with the library's code; each test case is its own
# CTest test and so runs in a fresh process under Wine. PROPERTIES go to every case
# (e.g. RESOURCE_LOCK for cases that share registry keys of the prefix).
function(zel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zelcore zel_options GTest::gmock GTest::gtest_main ${ARG_LIBS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# Path of a built file relative to a test executable's folder, for tests that load it
# at run time (the test joins it to its own folder).
function(zel_relative_to_test out file)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${file})
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# zel_add_bench(name SOURCES ... [LIBS ...])
function(zel_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zelcore zel_options benchmark::benchmark ${ARG_LIBS})
  add_dependencies(zel_benchmarks ${name})
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(zel_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
