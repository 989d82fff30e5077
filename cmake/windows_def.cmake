# The .def file of a Windows DLL against its public header: the file must exist and name
# exactly the exports the header declares (PKIT_CALL name), or the build stops. Used by
# cmake/windows.cmake, and in script mode (cmake -DLIB=orlenta -DDEF=... -DHEADER=... -P
# cmake/windows_def.cmake) by a test that runs on every platform.
function(pkit_check_def lib def header)
  if(NOT EXISTS ${def})
    message(FATAL_ERROR "${lib}: ${def} is missing; the DLL's exports cannot be named")
  endif()
  file(STRINGS ${def} lines REGEX "^  [a-z]+@[0-9]+")
  set(def_names)
  foreach(line ${lines})
    string(REGEX MATCH "^  ([a-z]+)@" unused "${line}")
    list(APPEND def_names ${CMAKE_MATCH_1})
  endforeach()
  file(READ ${header} text)
  string(REGEX MATCHALL "PKIT_CALL[ \t\r\n]+[a-z]+\\(" calls "${text}")
  set(header_names)
  foreach(call ${calls})
    string(REGEX REPLACE "PKIT_CALL[ \t\r\n]+([a-z]+)\\(" "\\1" name "${call}")
    list(APPEND header_names ${name})
  endforeach()
  list(SORT def_names)
  list(SORT header_names)
  if(NOT def_names OR NOT def_names STREQUAL header_names)
    message(FATAL_ERROR "${lib}: ${def} names '${def_names}', ${header} declares "
                        "'${header_names}'")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  pkit_check_def(${LIB} ${DEF} ${HEADER})
endif()
