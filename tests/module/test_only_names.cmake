# Reads a built DLL's names and looks for names only tests use, in three views:
#   exports  the export table (objdump -p)
#   symbols  the COFF symbol table, demangled (nm -C)
#   strings  every printable string of the file: the debug information's names (declared
#            members included, called or not), mangled link names, texts
# Names only tests use: any name with "ForTesting" in it (the tests' friend and every
# hook a test build adds), the "ZelProbe" exports of the test builds of the DLL, the
# names under which tests reach the scan layer's insides (tests/scan/scan_access_for_testing.h),
# and the accessors the library once kept for tests alone (References: a component
# object's count, which tests read through its AddRef and Release; the others the tests
# now see through what the library does, or the scan tests' friend for SingleFilesOf).
# LibraryLocator::Name went too, but "Name" is too common a word to look for. The event
# log opens and closes only through its uses: its OpenFile, WriteRecord and WriteLine went
# (the tests write through its queue, and point it at their own file or see whether it is
# open through the friend: MoveEventLog, EventLogOpen), as did its Open, Close and IsOpen
# and the debug log's Handle (the tests see the host's open logs), all too common to look
# for.
#
#   cmake -DDLL=<file> -DOBJDUMP=<objdump> -DNM=<nm> -DEXPECT=absent|present -P test_only_names.cmake
# absent: fails when any test-only name is found (the shipped DLL). present: fails unless
# each view finds one (a test build of the DLL: the views read what they should).
cmake_minimum_required(VERSION 3.20)

set(test_only_parts ForTesting ZelProbe)
set(test_only_identifiers SetBeforeDeliveryHook BeforeDelivery ReplaceOwner CounterOf SessionCount ManagerOf
                          KeptCallerToken References AsciiNoCaseEqual KeyPath
                          GetSingleFileCount SingleFilesOf ServiceNames IsResolved PipeName
                          OpenFile WriteRecord WriteLine MoveEventLog EventLogOpen)

foreach(required DLL OBJDUMP NM EXPECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "test_only_names.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT EXISTS "${DLL}")
  message(FATAL_ERROR "no such file: ${DLL}")
endif()

# The export table: the names after "[Ordinal/Name Pointer] Table", up to the blank line.
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()
string(REPLACE ";" "," headers "${headers}")
string(REPLACE "\n" ";" header_lines "${headers}")
set(exports "")
set(in_names FALSE)
foreach(line IN LISTS header_lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*$")
    break()
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] +([^ ]+)")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT exports)
  message(FATAL_ERROR "no export names read from ${DLL}")
endif()

# The symbol table, demangled (empty for a stripped file).
execute_process(COMMAND "${NM}" -C "${DLL}" OUTPUT_VARIABLE symbol_text ERROR_QUIET)
string(REPLACE ";" "," symbol_text "${symbol_text}")
string(REPLACE "\n" ";" symbols "${symbol_text}")

# A test-only name in a line: a part anywhere, an identifier standing alone or, in a
# mangled name, behind its length. One expression, so the file's strings are filtered as
# they are read.
set(alone "")
set(mangled "")
foreach(identifier IN LISTS test_only_identifiers)
  string(LENGTH "${identifier}" length)
  list(APPEND alone "${identifier}")
  list(APPEND mangled "${length}${identifier}")
endforeach()
list(JOIN test_only_parts "|" parts)
list(JOIN alone "|" alone)
list(JOIN mangled "|" mangled)
set(test_only_name "${parts}|(^|[^A-Za-z0-9_])(${alone})([^A-Za-z0-9_]|$)|[^0-9](${mangled})")

# Every printable string of at least four characters that holds one.
file(STRINGS "${DLL}" strings LENGTH_MINIMUM 4 REGEX "${test_only_name}")

set(report "")
set(views_with_names "")
foreach(view exports symbols strings)
  set(found ${${view}})
  list(FILTER found INCLUDE REGEX "${test_only_name}")
  if(found)
    list(REMOVE_DUPLICATES found)
    list(APPEND views_with_names ${view})
    list(LENGTH found count)
    if(count GREATER 10)
      list(SUBLIST found 0 10 found)
    endif()
    list(JOIN found "\n    " shown)
    string(APPEND report "  ${view} (${count}):\n    ${shown}\n")
  endif()
endforeach()

if(EXPECT STREQUAL "absent")
  if(report)
    message(FATAL_ERROR "${DLL} carries names only tests use:\n${report}")
  endif()
  message(STATUS "${DLL}: no test-only name in its exports, symbols or strings")
elseif(EXPECT STREQUAL "present")
  foreach(view exports symbols strings)
    if(NOT view IN_LIST views_with_names)
      message(FATAL_ERROR "${DLL}: no test-only name found in its ${view}; the view reads nothing")
    endif()
  endforeach()
  message(STATUS "${DLL}: test-only names seen in every view:\n${report}")
else()
  message(FATAL_ERROR "EXPECT must be absent or present, not '${EXPECT}'")
endif()
