# libxcrypt for the password checks (target `zyn_xcrypt`).
#
# Natively it is the system's own libcrypt, which on Debian is libxcrypt
# (package libcrypt-dev, installed by tools/setup-debian.sh). The sparc64
# cross environment has none, so there it is built from Debian's source
# package (unpacked by the set-up under /var/cache/zyn/sources) once per
# machine into a cache outside every build tree (tools/build-libxcrypt.sh
# through tools/machine-cache.sh),
# keyed by the source version, the compiler and the flags; a build tree
# only checks the cached library's checksum and copies it.
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ZYN_SYSTEM_CRYPT_INCLUDE crypt.h)
  find_library(ZYN_SYSTEM_CRYPT_LIBRARY NAMES crypt)
  if(NOT ZYN_SYSTEM_CRYPT_INCLUDE OR NOT ZYN_SYSTEM_CRYPT_LIBRARY)
    message(FATAL_ERROR "libcrypt (libxcrypt) is missing: run tools/setup-debian.sh")
  endif()
  add_library(zyn_xcrypt INTERFACE)
  target_include_directories(zyn_xcrypt SYSTEM INTERFACE ${ZYN_SYSTEM_CRYPT_INCLUDE})
  target_link_libraries(zyn_xcrypt INTERFACE ${ZYN_SYSTEM_CRYPT_LIBRARY})
  return()
endif()

# The pinned source version the set-up fetches.
set(ZYN_LIBXCRYPT_VERSION 4.4.33)
set(ZYN_LIBXCRYPT_SOURCE /var/cache/zyn/sources/libxcrypt-${ZYN_LIBXCRYPT_VERSION}
    CACHE PATH "Unpacked libxcrypt source package")
if(NOT EXISTS "${ZYN_LIBXCRYPT_SOURCE}/lib")
  message(FATAL_ERROR "libxcrypt's source package is missing: run tools/setup-debian.sh")
endif()
# The machine-wide cache of libraries built from source packages: the
# set-up's folder when this user may write there, else the user's own.
if(DEFINED ENV{ZYN_MACHINE_CACHE})
  set(_zyn_machine_cache_default $ENV{ZYN_MACHINE_CACHE})
elseif(IS_DIRECTORY /var/cache/zyn AND NOT DEFINED ENV{SUDO_USER})
  execute_process(COMMAND test -w /var/cache/zyn RESULT_VARIABLE _zyn_cache_not_writable)
  if(_zyn_cache_not_writable EQUAL 0)
    set(_zyn_machine_cache_default /var/cache/zyn/built)
  else()
    set(_zyn_machine_cache_default $ENV{HOME}/.cache/zyn/built)
  endif()
else()
  set(_zyn_machine_cache_default $ENV{HOME}/.cache/zyn/built)
endif()
set(ZYN_MACHINE_CACHE ${_zyn_machine_cache_default} CACHE PATH
    "Machine-wide cache of libraries built from Debian source packages")

set(_zyn_xcrypt_work ${CMAKE_BINARY_DIR}/_deps/libxcrypt)
get_filename_component(_zyn_cc_name ${CMAKE_C_COMPILER} NAME)
string(REGEX REPLACE "-gcc$" "" _zyn_xcrypt_host ${_zyn_cc_name})
add_custom_command(
  OUTPUT ${_zyn_xcrypt_work}/lib/libcrypt.a ${_zyn_xcrypt_work}/include/crypt.h
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/build-libxcrypt.sh ${ZYN_LIBXCRYPT_SOURCE} ${ZYN_MACHINE_CACHE}
          ${_zyn_xcrypt_work} ${CMAKE_C_COMPILER} ${_zyn_xcrypt_host}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-libxcrypt.sh ${CMAKE_SOURCE_DIR}/tools/machine-cache.sh
  COMMENT "libxcrypt from the machine cache (built there once from Debian's source package)"
  VERBATIM)
add_custom_target(zyn_xcrypt_build DEPENDS ${_zyn_xcrypt_work}/lib/libcrypt.a)
file(MAKE_DIRECTORY ${_zyn_xcrypt_work}/include)
add_library(zyn_xcrypt STATIC IMPORTED GLOBAL)
set_target_properties(zyn_xcrypt PROPERTIES
  IMPORTED_LOCATION ${_zyn_xcrypt_work}/lib/libcrypt.a
  INTERFACE_INCLUDE_DIRECTORIES ${_zyn_xcrypt_work}/include)
add_dependencies(zyn_xcrypt zyn_xcrypt_build)
