#!/bin/sh
# Builds libxcrypt's static library (position-independent, so that shared
# objects can take it in) from Debian's unpacked source package into a build
# tree: build-libxcrypt.sh <source dir> <work dir> <C compiler> [<host triple>]
# Leaves <work dir>/lib/libcrypt.a and <work dir>/include/crypt.h.
set -eu
src=$1 work=$2 cc=$3 host=${4:-}
rm -rf "$work/src" "$work/obj"
mkdir -p "$work/src" "$work/obj" "$work/lib" "$work/include"
# autoreconf writes into the tree it runs in, so it runs on a copy.
cp -R "$src/." "$work/src/"
(cd "$work/src" && autoreconf -fi >"$work/autoreconf.log" 2>&1) || { cat "$work/autoreconf.log"; exit 1; }
hostopt=""
[ -n "$host" ] && hostopt="--host=$host"
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="ccache "
cd "$work/obj"
# shellcheck disable=SC2086
"$work/src/configure" $hostopt CC="$launcher$cc" CFLAGS="-O2 -g0" \
  --disable-shared --enable-static --with-pic --disable-werror --disable-symvers \
  --enable-hashes=strong,glibc --enable-obsolete-api=no \
  --disable-xcrypt-compat-files >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log"; exit 1; }
make -j4 libcrypt.la >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
cp .libs/libcrypt.a "$work/lib/libcrypt.a"
cp crypt.h "$work/include/crypt.h"
