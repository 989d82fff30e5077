# Installed form of the two libraries: versioned shared objects, the public headers, a CMake
# package (find_package(pkit) gives pkit::orlenta and pkit::mirvane) and pkg-config files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(orlenta mirvane PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
# Consumers include <orlenta.h> or <mirvane.h>; both bring pkit_api.h along.
foreach(lib orlenta mirvane)
  target_include_directories(${lib} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS orlenta mirvane EXPORT pkitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/orlenta.h
  ${PROJECT_SOURCE_DIR}/include/mirvane.h
  ${PROJECT_SOURCE_DIR}/include/pkit_api.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(PKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pkit)
install(EXPORT pkitTargets NAMESPACE pkit:: DESTINATION ${PKIT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pkitConfig.cmake
  INSTALL_DESTINATION ${PKIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pkitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pkitConfig.cmake ${PROJECT_BINARY_DIR}/pkitConfigVersion.cmake
  DESTINATION ${PKIT_CMAKE_DIR})

# The .pc files find the prefix from their own place, so the tree still works when installed
# with `cmake --install --prefix` elsewhere or moved.
set(PKIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PKIT_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${PKIT_PC_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PKIT_PC_TO_PREFIX "${PKIT_PC_TO_PREFIX}")
foreach(lib orlenta mirvane)
  set(PKIT_PC_NAME ${lib})
  if(lib STREQUAL "orlenta")
    set(PKIT_PC_DESCRIPTION "DSTU 4145 key pair with PKCS#10 request, PFX assembly")
  else()
    set(PKIT_PC_DESCRIPTION "Certificate verification against its issuer, CRL status")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/pkit.pc.in ${PROJECT_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${lib}.pc DESTINATION ${PKIT_PC_DIR})
endforeach()
