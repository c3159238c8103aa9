# neon, the WebDAV client library of the webcoll stand-in (target `zyn_neon`).
#
# Natively it is Debian's libneon27-dev (installed by tools/setup-debian.sh).
# For sparc64 neon and its XML parser expat are built from Debian's source
# packages (unpacked by the set-up under /var/cache/zyn/sources) once per
# machine into the machine-wide cache by tools/build-neon.sh, which the set-up
# runs; a build tree only copies the checked entry (and builds it there
# first on a machine whose set-up did not).
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ZYN_SYSTEM_NEON_INCLUDE ne_session.h PATH_SUFFIXES neon)
  find_library(ZYN_SYSTEM_NEON_LIBRARY NAMES neon)
  if(NOT ZYN_SYSTEM_NEON_INCLUDE OR NOT ZYN_SYSTEM_NEON_LIBRARY)
    message(FATAL_ERROR "neon (libneon27-dev) is missing: run tools/setup-debian.sh")
  endif()
  add_library(zyn_neon INTERFACE)
  target_include_directories(zyn_neon SYSTEM INTERFACE ${ZYN_SYSTEM_NEON_INCLUDE})
  target_link_libraries(zyn_neon INTERFACE ${ZYN_SYSTEM_NEON_LIBRARY})
  return()
endif()

# The pinned source versions the set-up fetches.
set(ZYN_NEON_SOURCE /var/cache/zyn/sources/neon27-0.32.5 CACHE PATH "Unpacked neon source package")
set(ZYN_EXPAT_SOURCE /var/cache/zyn/sources/expat-2.5.0 CACHE PATH "Unpacked expat source package")
if(NOT EXISTS "${ZYN_NEON_SOURCE}/src/ne_session.c" OR NOT EXISTS "${ZYN_EXPAT_SOURCE}/expat/CMakeLists.txt")
  message(FATAL_ERROR "neon's or expat's source package is missing: run tools/setup-debian.sh")
endif()

set(_zyn_neon_work ${CMAKE_BINARY_DIR}/_deps/neon)
add_custom_command(
  OUTPUT ${_zyn_neon_work}/lib/libneon.a ${_zyn_neon_work}/lib/libexpat.a
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/build-neon.sh ${ZYN_NEON_SOURCE} ${ZYN_EXPAT_SOURCE} ${ZYN_MACHINE_CACHE}
          ${CMAKE_C_COMPILER} ${_zyn_neon_work}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-neon.sh ${CMAKE_SOURCE_DIR}/tools/machine-cache.sh
          ${CMAKE_SOURCE_DIR}/cmake/neon/config.h
  COMMENT "neon and expat from the machine cache (built there once from Debian's source packages)"
  VERBATIM)
add_custom_target(zyn_neon_build DEPENDS ${_zyn_neon_work}/lib/libneon.a ${_zyn_neon_work}/lib/libexpat.a)
file(MAKE_DIRECTORY ${_zyn_neon_work}/include/neon)
add_library(zyn_expat STATIC IMPORTED GLOBAL)
set_target_properties(zyn_expat PROPERTIES IMPORTED_LOCATION ${_zyn_neon_work}/lib/libexpat.a)
add_library(zyn_neon STATIC IMPORTED GLOBAL)
set_target_properties(zyn_neon PROPERTIES
  IMPORTED_LOCATION ${_zyn_neon_work}/lib/libneon.a
  INTERFACE_INCLUDE_DIRECTORIES "${_zyn_neon_work}/include/neon;${_zyn_neon_work}/include"
  INTERFACE_LINK_LIBRARIES zyn_expat)
add_dependencies(zyn_neon zyn_neon_build)
add_dependencies(zyn_expat zyn_neon_build)
