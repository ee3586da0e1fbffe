# zel_add_gtest(name SOURCES ... [LIBS ...] [PROPERTIES prop value ...])
# A GoogleTest executable linked with the library's code; each test case is its own
# CTest test and so runs in a fresh process under Wine. PROPERTIES go to every case
# (e.g. RESOURCE_LOCK for cases that share registry keys of the prefix).
function(zel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zelcore zel_options GTest::gmock GTest::gtest_main ${ARG_LIBS})
  # Shared helpers are included as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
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
  # The tests' shared helpers are included as "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(zel_benchmarks ${name})
endfunction()

# CMake runs again when the listing of `folder` changes (a file added, removed or renamed
# changes the folder's time), so that the globs over it see the change; with RECURSE, of
# every folder below it too. A build of an unchanged tree runs no step for them.
function(zel_configure_depends_on_folder folder)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  set(folders ${folder})
  if(ARG_RECURSE)
    file(GLOB_RECURSE below LIST_DIRECTORIES true ${folder}/*)
    foreach(entry IN LISTS below)
      if(IS_DIRECTORY ${entry})
        list(APPEND folders ${entry})
      endif()
    endforeach()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folders})
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(zel_add_subfolders)
  zel_configure_depends_on_folder(${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zel_check_layer_includes(target NAME name INCLUDES folder...)
# A step of the build, before target compiles: every source under the current folder may
# include headers of src/ only from the folders listed (and its own, when it is one).
function(zel_check_layer_includes target)
  cmake_parse_arguments(ARG "" "NAME" "INCLUDES" ${ARGN})
  # Every folder of src/: its headers are included as "folder/file.h".
  file(GLOB known LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/*)
  list(FILTER known EXCLUDE REGEX "[.]")
  zel_configure_depends_on_folder(${CMAKE_CURRENT_SOURCE_DIR} RECURSE)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.rc)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer_check)
  string(REPLACE ";" "," allowed "${ARG_INCLUDES}")
  string(REPLACE ";" "," known "${known}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_CURRENT_SOURCE_DIR} -DNAME=${ARG_NAME}
            -DALLOWED=${allowed} -DKNOWN=${known} -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/check_layer_includes.cmake
    COMMENT "Checking the includes of ${ARG_NAME}"
    VERBATIM)
  add_custom_target(${target}_layer_check ALL DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer_check)
endfunction()

# zel_add_layer(folder [INCLUDES lower folders...] [LINKS other libraries...] [EXCLUDE files...])
# The library zel_<folder> of one folder of src/: its .cpp files (none: a header-only
# library), linked with the folders it includes, which must be declared before it, so the
# folders form one direction. The build checks that its sources include no other folder.
# EXCLUDE names .cpp files of the folder that other targets compile (the DLL's own).
function(zel_add_layer folder)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LINKS;EXCLUDE" ${ARGN})
  foreach(below IN LISTS ARG_INCLUDES)
    if(NOT TARGET zel_${below})
      message(FATAL_ERROR "zel_add_layer(${folder}): '${below}' is not a folder declared before it; "
                          "a folder may include only the layers below it")
    endif()
  endforeach()
  zel_configure_depends_on_folder(${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  list(TRANSFORM ARG_INCLUDES PREPEND zel_ OUTPUT_VARIABLE below_targets)
  if(sources)
    add_library(zel_${folder} STATIC ${sources})
    target_include_directories(zel_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zel_${folder} PUBLIC ${below_targets} zel_options ${ARG_LINKS})
  else()
    add_library(zel_${folder} INTERFACE)
    target_include_directories(zel_${folder} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(zel_${folder} INTERFACE ${below_targets} ${ARG_LINKS})
  endif()
  zel_check_layer_includes(zel_${folder} NAME ${folder} INCLUDES ${folder} ${ARG_INCLUDES})
endfunction()
