# OpenSSL for the cipher extension's stand-in and the encrypted link's
# benchmark anchor (target `zyn_openssl`).
#
# Natively it is Debian's libssl-dev (installed by tools/setup-debian.sh).
# The sparc64 cross environment has none, so there its two static libraries
# are built from Debian's source package (unpacked by the set-up under
# /var/cache/zyn/sources) once per machine into the machine-wide cache
# (tools/build-openssl.sh through tools/machine-cache.sh), keyed by the
# source version, the compiler and the options; a build tree only checks the
# cached libraries' checksums and copies them.
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ZYN_SYSTEM_OPENSSL_INCLUDE openssl/ssl.h)
  find_library(ZYN_SYSTEM_SSL_LIBRARY NAMES ssl)
  find_library(ZYN_SYSTEM_CRYPTO_LIBRARY NAMES crypto)
  if(NOT ZYN_SYSTEM_OPENSSL_INCLUDE OR NOT ZYN_SYSTEM_SSL_LIBRARY OR NOT ZYN_SYSTEM_CRYPTO_LIBRARY)
    message(FATAL_ERROR "OpenSSL (libssl-dev) is missing: run tools/setup-debian.sh")
  endif()
  add_library(zyn_openssl INTERFACE)
  target_include_directories(zyn_openssl SYSTEM INTERFACE ${ZYN_SYSTEM_OPENSSL_INCLUDE})
  target_link_libraries(zyn_openssl INTERFACE ${ZYN_SYSTEM_SSL_LIBRARY} ${ZYN_SYSTEM_CRYPTO_LIBRARY})
  return()
endif()

# The source version the set-up fetched: the newest unpacked 3.x.
if(NOT ZYN_OPENSSL_SOURCE)
  file(GLOB _zyn_openssl_sources LIST_DIRECTORIES true /var/cache/zyn/sources/openssl-3.*)
  list(FILTER _zyn_openssl_sources EXCLUDE REGEX "[.](gz|xz|asc|dsc)$")
  list(SORT _zyn_openssl_sources COMPARE NATURAL ORDER DESCENDING)
  list(GET _zyn_openssl_sources 0 _zyn_openssl_newest)
endif()
set(ZYN_OPENSSL_SOURCE ${_zyn_openssl_newest} CACHE PATH "Unpacked OpenSSL source package")
if(NOT EXISTS "${ZYN_OPENSSL_SOURCE}/ssl/ssl_lib.c")
  message(FATAL_ERROR "OpenSSL's source package is missing: run tools/setup-debian.sh")
endif()

set(_zyn_openssl_work ${CMAKE_BINARY_DIR}/_deps/openssl)
string(REGEX REPLACE "gcc$" "ar" _zyn_openssl_ar ${CMAKE_C_COMPILER})
set(_zyn_openssl_libs ${_zyn_openssl_work}/lib/libssl.a ${_zyn_openssl_work}/lib/libcrypto.a)
add_custom_command(
  OUTPUT ${_zyn_openssl_libs}
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/build-openssl.sh ${ZYN_OPENSSL_SOURCE} ${ZYN_MACHINE_CACHE}
          ${_zyn_openssl_work} ${CMAKE_C_COMPILER} ${_zyn_openssl_ar}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/build-openssl.sh ${CMAKE_SOURCE_DIR}/tools/machine-cache.sh
  COMMENT "OpenSSL from the machine cache (built there once from Debian's source package)"
  VERBATIM)
add_custom_target(zyn_openssl_build DEPENDS ${_zyn_openssl_libs})
file(MAKE_DIRECTORY ${_zyn_openssl_work}/include)
foreach(_lib ssl crypto)
  add_library(zyn_openssl_${_lib} STATIC IMPORTED GLOBAL)
  set_target_properties(zyn_openssl_${_lib} PROPERTIES IMPORTED_LOCATION ${_zyn_openssl_work}/lib/lib${_lib}.a)
  add_dependencies(zyn_openssl_${_lib} zyn_openssl_build)
endforeach()
add_library(zyn_openssl INTERFACE)
target_include_directories(zyn_openssl SYSTEM INTERFACE ${_zyn_openssl_work}/include)
# The static libraries stay inside the shared object that takes them: none
# of their names is exported.
target_link_libraries(zyn_openssl INTERFACE zyn_openssl_ssl zyn_openssl_crypto Threads::Threads)
target_link_options(zyn_openssl INTERFACE -Wl,--exclude-libs,libssl.a:libcrypto.a)
