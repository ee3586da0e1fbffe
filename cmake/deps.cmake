# Third-party code, built from the sources scripts/fetch-deps.sh brought into ZEL_DEPS_DIR.
set(ZEL_DEPS_DIR "${CMAKE_SOURCE_DIR}/.deps" CACHE PATH "Fetched third-party sources")

# zlib for the target (Debian's libz-mingw-w64-dev carries both architectures).
find_library(ZEL_ZLIB NAMES libz.a REQUIRED)

# jsoncpp 1.9.5: its three sources as a static library.
set(_jsoncpp "${ZEL_DEPS_DIR}/jsoncpp")
add_library(jsoncpp STATIC
  ${_jsoncpp}/src/lib_json/json_reader.cpp
  ${_jsoncpp}/src/lib_json/json_value.cpp
  ${_jsoncpp}/src/lib_json/json_writer.cpp)
target_include_directories(jsoncpp SYSTEM PUBLIC ${_jsoncpp}/include)
target_compile_options(jsoncpp PRIVATE -w)

# minizip of zlib 1.2.13 (contrib/minizip): its unzip side as a static library against
# the target's zlib. It decrypts nothing (NOUNCRYPT, its default) and its reads go through
# the I/O functions its user gives. Patched to answer the central directory's offset and
# size (unzGetCentralDirectory64), which bound the walk of its entries.
set(_minizip "${ZEL_DEPS_DIR}/zlib-p1/contrib/minizip")
add_library(minizip STATIC ${_minizip}/unzip.c ${_minizip}/ioapi.c)
target_include_directories(minizip SYSTEM PUBLIC ${_minizip})
target_compile_definitions(minizip PUBLIC NOUNCRYPT)
target_link_libraries(minizip PUBLIC ${ZEL_ZLIB})
target_compile_options(minizip PRIVATE -w)

# Loki 0.1.7: header-only as used here (SingletonHolder, Typelist).
add_library(loki INTERFACE)
target_include_directories(loki SYSTEM INTERFACE ${ZEL_DEPS_DIR}/loki/include)
target_compile_definitions(loki INTERFACE LOKI_CLASS_LEVEL_THREADING)

# GoogleTest from Debian's googletest package.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)

# Google Benchmark 1.7.1.
set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_LIBPFM OFF CACHE BOOL "" FORCE)
set(BENCHMARK_USE_BUNDLED_GTEST OFF CACHE BOOL "" FORCE)
# Debian's source reads no git tags; the project's own version then applies.
set(GIT_VERSION "0.0.0" CACHE STRING "" FORCE)
# Feature checks cannot run when cross-compiling: mingw-w64 has std::regex and steady_clock.
set(HAVE_STD_REGEX 1 CACHE BOOL "" FORCE)
set(HAVE_STEADY_CLOCK 1 CACHE BOOL "" FORCE)
add_subdirectory(${ZEL_DEPS_DIR}/benchmark ${CMAKE_BINARY_DIR}/_deps/benchmark EXCLUDE_FROM_ALL)
