#!/bin/sh
# neon (the WebDAV client library) and expat (its XML parser) as static,
# position-independent libraries with their headers, built for a cross
# compiler from Debian's unpacked source packages once per machine
# (tools/machine-cache.sh). No SSL, zlib, GSSAPI, proxy library or NLS.
# neon is compiled from its source list with the committed configuration
# header cmake/neon/config.h (its configure would take minutes when cross
# compiling); expat through its own CMake files.
#   build-neon.sh <neon source> <expat source> <cache dir> <C compiler> [<work dir>]
# Leaves <work dir>/lib/libneon.a, lib/libexpat.a, include/neon/*.h and
# include/expat*.h; without a work dir it only fills the cache.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
config_header="$here/../cmake/neon/config.h"
cflags="-O2 -g0 -fPIC"
neon_sources="ne_request.c ne_session.c ne_basic.c ne_string.c ne_uri.c ne_dates.c ne_alloc.c ne_md5.c
  ne_utils.c ne_socket.c ne_auth.c ne_redirect.c ne_compress.c ne_i18n.c ne_pkcs11.c ne_socks.c ne_ntlm.c
  ne_207.c ne_xml.c ne_props.c ne_locks.c ne_xmlreq.c ne_oldacl.c ne_acl3744.c ne_stubssl.c"
expat_options="-DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_ENABLE_INSTALL=ON
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_BUILD_TYPE=Release -DEXPAT_DTD=OFF"
# Debian's patches test "XML_DTD == 1" as its autotools build defines it;
# expat's CMake files define it empty, so the flag comes from here instead.
expat_cflags="-g0 -DXML_DTD=1"

if [ "$1" = --build ]; then
  # Run by the cache with OUT naming the folder to fill.
  neon=$2 expat=$3 cc=$4
  work=$(dirname "$OUT")
  jobs=$(nproc)
  [ "$jobs" -gt 4 ] && jobs=4
  # shellcheck disable=SC2086
  cmake -S "$expat/expat" -B "$work/expat" -G Ninja -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="$expat_cflags" -DCMAKE_INSTALL_PREFIX="$work/expat-install" -DCMAKE_INSTALL_LIBDIR=lib \
    $expat_options >"$work/expat.log" 2>&1 || { tail -40 "$work/expat.log"; exit 1; }
  cmake --build "$work/expat" -j "$jobs" >>"$work/expat.log" 2>&1 || { tail -40 "$work/expat.log"; exit 1; }
  cmake --install "$work/expat" >>"$work/expat.log" 2>&1 || { tail -40 "$work/expat.log"; exit 1; }
  mkdir -p "$OUT/lib" "$OUT/include/neon" "$work/neon-obj" "$work/config"
  cp "$config_header" "$work/config/config.h"
  cp "$work/expat-install/lib/libexpat.a" "$OUT/lib/libexpat.a"
  cp "$work/expat-install/include/expat.h" "$work/expat-install/include/expat_external.h" "$OUT/include/"
  export cc cflags work neon
  # shellcheck disable=SC2016
  echo $neon_sources | tr ' ' '\n' | xargs -P "$jobs" -I{} sh -c \
    '"$cc" $cflags -DHAVE_CONFIG_H -I"$work/config" -I"$work/expat-install/include" -I"$neon/src" \
       -c "$neon/src/{}" -o "$work/neon-obj/{}.o"' || { echo "neon: a source did not compile" >&2; exit 1; }
  objects=""
  for s in $neon_sources; do objects="$objects $work/neon-obj/$s.o"; done
  for o in $objects; do [ -f "$o" ] || { echo "neon: $o was not compiled" >&2; exit 1; }; done
  ar=$(echo "$cc" | sed 's/gcc$/ar/')
  # shellcheck disable=SC2086
  "$ar" rcs "$OUT/lib/libneon.a" $objects
  cp "$neon"/src/ne_*.h "$OUT/include/neon/"
  rm -f "$OUT/include/neon/ne_private.h" "$OUT/include/neon/ne_privssl.h" "$OUT/include/neon/ne_internal.h"
  exit 0
fi

neon=$1 expat=$2 cache=$3 cc=$4 work=${5:-}
# Everything that shapes the result: other sources, compiler or flags make
# another entry.
key="neon $(basename "$neon") $(basename "$expat")
$("$cc" --version | head -n 1)
$("$cc" -dumpmachine)
$cflags $expat_options $expat_cflags
$(sha256sum "$config_header" | cut -c1-64)"
keep=1
if [ -z "$work" ]; then
  work=$(mktemp -d)
  keep=""
fi
sh "$here/machine-cache.sh" "$cache" neon "$key" "$work" sh "$0" --build "$neon" "$expat" "$cc"
[ -n "$keep" ] || rm -rf "$work"
