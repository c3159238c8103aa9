#!/bin/sh
# libxcrypt's static library (position-independent, so that shared objects
# can take it in) and its header for a build tree, built from Debian's
# unpacked source package once per machine (tools/machine-cache.sh):
#   build-libxcrypt.sh <source dir> <cache dir> <work dir> <C compiler> [<host triple>]
# Leaves <work dir>/lib/libcrypt.a and <work dir>/include/crypt.h.
set -eu

cflags="-O2 -g0"
config="--disable-shared --enable-static --with-pic --disable-werror --disable-symvers
  --enable-hashes=strong,glibc --enable-obsolete-api=no --disable-xcrypt-compat-files"

if [ "$1" = --build ]; then
  # Run by the cache with OUT naming the folder to fill.
  src=$2 cc=$3 host=${4:-}
  work=$(dirname "$OUT")
  mkdir -p "$work/src" "$work/obj" "$OUT/lib" "$OUT/include"
  # autoreconf writes into the tree it runs in, so it runs on a copy.
  cp -R "$src/." "$work/src/"
  (cd "$work/src" && autoreconf -fi >"$work/autoreconf.log" 2>&1) || { cat "$work/autoreconf.log"; exit 1; }
  hostopt=""
  [ -n "$host" ] && hostopt="--host=$host"
  cd "$work/obj"
  # shellcheck disable=SC2086
  "$work/src/configure" $hostopt CC="$cc" CFLAGS="$cflags" $config >"$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log"; exit 1; }
  make -j"$(nproc)" libcrypt.la >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
  cp .libs/libcrypt.a "$OUT/lib/libcrypt.a"
  cp crypt.h "$OUT/include/crypt.h"
  exit 0
fi

src=$1 cache=$2 work=$3 cc=$4 host=${5:-}
# Everything that shapes the result: another compiler, version or
# configuration makes another entry.
key="libxcrypt $(basename "$src")
$("$cc" --version | head -n 1)
$("$cc" -dumpmachine) $host
$cflags $config"
exec sh "$(dirname "$0")/machine-cache.sh" "$cache" libxcrypt "$key" "$work" \
  sh "$0" --build "$src" "$cc" "$host"
