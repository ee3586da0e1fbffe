# cmake -DFOLDER=<path> -DNAME=<name> -DALLOWED=<a,b> -DKNOWN=<a,b,...> -DSTAMP=<file>
#       -P check_layer_includes.cmake
# Fails when a source under FOLDER includes a header of one of the library's own folders
# (KNOWN, as "folder/file.h") that NAME does not declare (ALLOWED). Writes STAMP on success.
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" KNOWN "${KNOWN}")
file(GLOB_RECURSE sources LIST_DIRECTORIES false
     "${FOLDER}/*.h" "${FOLDER}/*.hpp" "${FOLDER}/*.c" "${FOLDER}/*.cpp" "${FOLDER}/*.rc")
set(violations "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" folder "${line}")
    list(FIND KNOWN "${folder}" known)
    list(FIND ALLOWED "${folder}" allowed)
    if(known GREATER -1 AND allowed EQUAL -1)
      file(RELATIVE_PATH shown "${CMAKE_CURRENT_LIST_DIR}/.." "${source}")
      string(STRIP "${line}" line)
      string(APPEND violations "\n  ${shown}: ${line}")
    endif()
  endforeach()
endforeach()
if(violations)
  string(REPLACE ";" ", " allowed_text "${ALLOWED}")
  message(FATAL_ERROR "layer check: ${NAME} may include only ${allowed_text}; "
                      "a header of another folder is included:${violations}\n"
                      "Declare the folder in ${NAME}'s CMakeLists.txt if it is below, "
                      "or move the code to the layer it belongs to.")
endif()
file(WRITE "${STAMP}" "")
