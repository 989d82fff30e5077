# The 32-bit Windows build (cmake/mingw-i686.cmake, scripts/build-windows.sh): the POSIX calls
# of the platform layer come from src/platform/posix_windows.*, the system state and file
# reading from src/platform/system_state_windows.cpp and file_windows.cpp; each DLL exports
# exactly the names of its .def file and needs no run-time DLL beyond the system's.
include(${CMAKE_CURRENT_LIST_DIR}/windows_def.cmake)
if(NOT WIN32)
  return()
endif()

add_compile_options(-include ${PROJECT_SOURCE_DIR}/src/platform/posix_windows.h)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0602 __MINGW_USE_VC2005_COMPAT)

function(pkit_windows_targets)
  # The Linux system state and file reading give way to their Windows counterparts.
  get_target_property(platform_srcs pkit_platform SOURCES)
  list(FILTER platform_srcs EXCLUDE REGEX "/platform/(system_state|file)\\.cpp$")
  set_property(TARGET pkit_platform PROPERTY SOURCES ${platform_srcs})
  target_link_libraries(pkit_platform PUBLIC bcrypt advapi32 psapi)
  # The exports' 8-bit strings go through the ANSI code page (platform/text_windows.cpp); the
  # portable rule of text.cpp stays built under another name.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/platform/text.cpp
    TARGET_DIRECTORY pkit_platform PROPERTIES COMPILE_DEFINITIONS ansiToText=ansiToTextPortable)

  foreach(lib orlenta mirvane)
    set(def ${PROJECT_SOURCE_DIR}/src/${lib}/${lib}.def)
    # Each DLL is linked with its .def: a missing one, or one that differs from the header's
    # exports, stops the build.
    pkit_check_def(${lib} ${def} ${PROJECT_SOURCE_DIR}/include/${lib}.h)
    set_property(TARGET ${lib} PROPERTY LINK_OPTIONS -static -Wl,--exclude-all-symbols -Wl,--kill-at
                                                     -Wl,--no-undefined)
    set_target_properties(${lib} PROPERTIES PREFIX "")
    target_sources(${lib} PRIVATE ${def})
    # The linker's import library names the plain exports, but callers compiled with the
    # header look for the decorated stdcall names: dlltool writes one that maps those onto
    # the plain exports, and the programs of this build that link a DLL use it.
    set(implib ${PROJECT_BINARY_DIR}/implib/lib${lib}.dll.a)
    add_custom_command(OUTPUT ${implib}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/implib
      COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${def} -D ${lib}.dll -l ${implib}
      DEPENDS ${def} VERBATIM)
    add_custom_target(${lib}_implib ALL DEPENDS ${implib})
    add_dependencies(${lib}_implib ${lib})
    set(PKIT_IMPLIB_${lib} ${implib})
  endforeach()

  get_property(example_targets DIRECTORY ${PROJECT_SOURCE_DIR}/examples PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${example_targets})
    get_target_property(libs ${target} LINK_LIBRARIES)
    foreach(lib orlenta mirvane)
      if(PKIT_IMPLIB_${lib} AND "${lib}" IN_LIST libs)
        list(TRANSFORM libs REPLACE "^${lib}$" "${PKIT_IMPLIB_${lib}}")
        add_dependencies(${target} ${lib}_implib)
      endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES ${libs})
  endforeach()

  add_executable(win32_host ${PROJECT_SOURCE_DIR}/tests/windows/win32_host.c)
  target_include_directories(win32_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_options(win32_host PRIVATE -static)
  add_dependencies(win32_host orlenta mirvane)

  add_executable(windows_time_check ${PROJECT_SOURCE_DIR}/tests/windows/time_check.cpp)
  target_link_libraries(windows_time_check PRIVATE pkit_platform)
  target_link_options(windows_time_check PRIVATE -static)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pkit_windows_targets)
