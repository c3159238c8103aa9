#!/bin/sh
# Mbed TLS's three static libraries (crypto, X.509, TLS; position-independent,
# so that the cipher extension's shared object can take them in) and their
# headers for a build tree, built from Debian's unpacked source package once
# per machine (tools/machine-cache.sh). The library's own configuration
# header is used as the source package ships it.
#   build-mbedtls.sh <source dir> <cache dir> <work dir> <C compiler> <archiver>
# Leaves <work dir>/lib/libmbed{crypto,x509,tls}.a and <work dir>/include/.
set -eu

cflags="-O2 -g0 -fPIC"

if [ "$1" = --build ]; then
  # Run by the cache with OUT naming the folder to fill.
  src=$2 cc=$3 ar=$4
  work=$(dirname "$OUT")
  mkdir -p "$work/src" "$OUT/lib" "$OUT/include"
  # The library's makefile writes its objects beside the sources.
  cp -R "$src/include" "$src/library" "$src/3rdparty" "$work/src/"
  make -C "$work/src/library" -j"$(nproc)" CC="$cc" AR="$ar" CFLAGS="$cflags" libmbedcrypto.a libmbedx509.a libmbedtls.a \
    >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
  for lib in crypto x509 tls; do cp "$work/src/library/libmbed$lib.a" "$OUT/lib/"; done
  cp -R "$src/include/mbedtls" "$src/include/psa" "$OUT/include/"
  exit 0
fi

src=$1 cache=$2 work=$3 cc=$4 ar=$5
# Everything that shapes the result: another compiler, version or flags
# makes another entry.
key="mbedtls $(basename "$src")
$("$cc" --version | head -n 1)
$("$cc" -dumpmachine)
$cflags"
exec sh "$(dirname "$0")/machine-cache.sh" "$cache" mbedtls "$key" "$work" \
  sh "$0" --build "$src" "$cc" "$ar"
