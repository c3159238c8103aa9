# Mbed TLS for the cipher extension's stand-in (target `zyn_mbedtls`).
#
# Natively it is Debian's libmbedtls-dev (installed by tools/setup-debian.sh).
# The sparc64 cross environment has none, so there its three static
# libraries are built from the same version's source package (unpacked by
# the set-up under /var/cache/zyn/sources) once per machine into the
# machine-wide cache (tools/build-mbedtls.sh through tools/machine-cache.sh),
# keyed by the source version, the compiler and the flags; a build tree
# only checks the cached libraries' checksums and copies them.
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ZYN_SYSTEM_MBEDTLS_INCLUDE mbedtls/ssl.h)
  find_library(ZYN_SYSTEM_MBEDTLS_LIBRARY NAMES mbedtls)
  find_library(ZYN_SYSTEM_MBEDX509_LIBRARY NAMES mbedx509)
  find_library(ZYN_SYSTEM_MBEDCRYPTO_LIBRARY NAMES mbedcrypto)
  if(NOT ZYN_SYSTEM_MBEDTLS_INCLUDE OR NOT ZYN_SYSTEM_MBEDTLS_LIBRARY OR NOT ZYN_SYSTEM_MBEDX509_LIBRARY
     OR NOT ZYN_SYSTEM_MBEDCRYPTO_LIBRARY)
    message(FATAL_ERROR "Mbed TLS (libmbedtls-dev) is missing: run tools/setup-debian.sh")
  endif()
  add_library(zyn_mbedtls INTERFACE)
  target_include_directories(zyn_mbedtls SYSTEM INTERFACE ${ZYN_SYSTEM_MBEDTLS_INCLUDE})
  target_link_libraries(zyn_mbedtls INTERFACE ${ZYN_SYSTEM_MBEDTLS_LIBRARY} ${ZYN_SYSTEM_MBEDX509_LIBRARY}
                        ${ZYN_SYSTEM_MBEDCRYPTO_LIBRARY})
  return()
endif()

# The pinned source version the set-up fetches.
set(ZYN_MBEDTLS_VERSION 2.28.3)
set(ZYN_MBEDTLS_SOURCE /var/cache/zyn/sources/mbedtls-${ZYN_MBEDTLS_VERSION}
    CACHE PATH "Unpacked Mbed TLS source package")
if(NOT EXISTS "${ZYN_MBEDTLS_SOURCE}/library/ssl_tls.c")
  message(FATAL_ERROR "Mbed TLS's source package is missing: run tools/setup-debian.sh")
endif()

set(_zyn_mbedtls_work ${CMAKE_BINARY_DIR}/_deps/mbedtls)
string(REGEX REPLACE "gcc$" "ar" _zyn_mbedtls_ar ${CMAKE_C_COMPILER})
set(_zyn_mbedtls_libs ${_zyn_mbedtls_work}/lib/libmbedtls.a ${_zyn_mbedtls_work}/lib/libmbedx509.a
    ${_zyn_mbedtls_work}/lib/libmbedcrypto.a)
add_custom_command(
  OUTPUT ${_zyn_mbedtls_libs}
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/build-mbedtls.sh ${ZYN_MBEDTLS_SOURCE} ${ZYN_MACHINE_CACHE}
          ${_zyn_mbedtls_work} ${CMAKE_C_COMPILER} ${_zyn_mbedtls_ar}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-mbedtls.sh ${CMAKE_SOURCE_DIR}/tools/machine-cache.sh
  COMMENT "Mbed TLS from the machine cache (built there once from Debian's source package)"
  VERBATIM)
add_custom_target(zyn_mbedtls_build DEPENDS ${_zyn_mbedtls_libs})
file(MAKE_DIRECTORY ${_zyn_mbedtls_work}/include)
foreach(_lib tls x509 crypto)
  add_library(zyn_mbed${_lib}_lib STATIC IMPORTED GLOBAL)
  set_target_properties(zyn_mbed${_lib}_lib PROPERTIES IMPORTED_LOCATION ${_zyn_mbedtls_work}/lib/libmbed${_lib}.a)
  add_dependencies(zyn_mbed${_lib}_lib zyn_mbedtls_build)
endforeach()
add_library(zyn_mbedtls INTERFACE)
target_include_directories(zyn_mbedtls SYSTEM INTERFACE ${_zyn_mbedtls_work}/include)
target_link_libraries(zyn_mbedtls INTERFACE zyn_mbedtls_lib zyn_mbedx509_lib zyn_mbedcrypto_lib)
