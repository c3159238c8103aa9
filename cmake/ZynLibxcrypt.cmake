# libxcrypt for the password checks (target `zyn_xcrypt`): built for the
# target being made, once per build tree, from Debian's source package that
# tools/setup-debian.sh unpacks under /var/cache/zyn/sources. Linked
# statically, so nothing at run time needs a libcrypt of the target's.
file(GLOB _zyn_xcrypt_sources LIST_DIRECTORIES true /var/cache/zyn/sources/libxcrypt-*)
set(_zyn_xcrypt_newest "")
if(_zyn_xcrypt_sources)
  list(SORT _zyn_xcrypt_sources COMPARE NATURAL)
  list(GET _zyn_xcrypt_sources -1 _zyn_xcrypt_newest)
endif()
set(ZYN_LIBXCRYPT_SOURCE "${_zyn_xcrypt_newest}" CACHE PATH "Unpacked libxcrypt source package")
if(NOT EXISTS "${ZYN_LIBXCRYPT_SOURCE}/lib")
  message(FATAL_ERROR "libxcrypt's source package is missing: run tools/setup-debian.sh")
endif()
set(_zyn_xcrypt_work ${CMAKE_BINARY_DIR}/_deps/libxcrypt)
set(_zyn_xcrypt_host "")
if(CMAKE_CROSSCOMPILING)
  get_filename_component(_zyn_cc_name ${CMAKE_C_COMPILER} NAME)
  string(REGEX REPLACE "-gcc$" "" _zyn_xcrypt_host ${_zyn_cc_name})
endif()
add_custom_command(
  OUTPUT ${_zyn_xcrypt_work}/lib/libcrypt.a ${_zyn_xcrypt_work}/include/crypt.h
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/build-libxcrypt.sh ${ZYN_LIBXCRYPT_SOURCE} ${_zyn_xcrypt_work}
          ${CMAKE_C_COMPILER} ${_zyn_xcrypt_host}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-libxcrypt.sh
  COMMENT "Building libxcrypt from Debian's source package"
  VERBATIM)
add_custom_target(zyn_xcrypt_build DEPENDS ${_zyn_xcrypt_work}/lib/libcrypt.a)
file(MAKE_DIRECTORY ${_zyn_xcrypt_work}/include)
add_library(zyn_xcrypt STATIC IMPORTED GLOBAL)
set_target_properties(zyn_xcrypt PROPERTIES
  IMPORTED_LOCATION ${_zyn_xcrypt_work}/lib/libcrypt.a
  INTERFACE_INCLUDE_DIRECTORIES ${_zyn_xcrypt_work}/include)
add_dependencies(zyn_xcrypt zyn_xcrypt_build)
