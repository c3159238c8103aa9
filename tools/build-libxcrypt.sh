#!/bin/sh
# Puts libxcrypt's static library (position-independent, so that shared
# objects can take it in) and its header into a build tree, building them
# from Debian's unpacked source package only when the machine-wide cache
# has no good copy yet:
#   build-libxcrypt.sh <source dir> <cache dir> <work dir> <C compiler> [<host triple>]
# Leaves <work dir>/lib/libcrypt.a and <work dir>/include/crypt.h.
#
# The cache entry's name is a hash of everything that shapes the result
# (this script, the source version, the compiler's identity and the host
# triple), so another compiler or another version builds a new entry.
# Each entry carries the checksums of its files; an entry that fails them
# (a build cut short, a damaged disk) is removed and built again, never
# linked. Concurrent builds of one entry wait for each other on a lock.
set -eu
src=$1 cache=$2 work=$3 cc=$4 host=${5:-}

key=$( {
  cat "$0"
  basename "$src"
  "$cc" --version | head -n 1
  "$cc" -dumpmachine
  echo "$host"
} | sha256sum | cut -c1-16)
entry="$cache/libxcrypt-$key"
mkdir -p "$cache"

entry_ok() {
  [ -f "$entry/SHA256SUMS" ] && (cd "$entry" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1)
}

build_entry() {
  tmp=$(mktemp -d "$cache/.libxcrypt-build.XXXXXX")
  mkdir -p "$tmp/src" "$tmp/obj" "$tmp/out/lib" "$tmp/out/include"
  # autoreconf writes into the tree it runs in, so it runs on a copy.
  cp -R "$src/." "$tmp/src/"
  (cd "$tmp/src" && autoreconf -fi >"$tmp/autoreconf.log" 2>&1) || { cat "$tmp/autoreconf.log"; exit 1; }
  hostopt=""
  [ -n "$host" ] && hostopt="--host=$host"
  (cd "$tmp/obj" &&
   # shellcheck disable=SC2086
   "$tmp/src/configure" $hostopt CC="$cc" CFLAGS="-O2 -g0" \
     --disable-shared --enable-static --with-pic --disable-werror --disable-symvers \
     --enable-hashes=strong,glibc --enable-obsolete-api=no \
     --disable-xcrypt-compat-files >"$tmp/configure.log" 2>&1) || { tail -40 "$tmp/configure.log"; exit 1; }
  (cd "$tmp/obj" && make -j"$(nproc)" libcrypt.la >"$tmp/make.log" 2>&1) || { tail -40 "$tmp/make.log"; exit 1; }
  cp "$tmp/obj/.libs/libcrypt.a" "$tmp/out/lib/libcrypt.a"
  cp "$tmp/obj/crypt.h" "$tmp/out/include/crypt.h"
  (cd "$tmp/out" && sha256sum lib/libcrypt.a include/crypt.h > SHA256SUMS)
  rm -rf "$entry"
  mv "$tmp/out" "$entry"
  rm -rf "$tmp"
}

(
  flock 9
  if ! entry_ok; then
    [ -e "$entry" ] && echo "libxcrypt: the cached copy $entry fails its checksums; building it again" >&2
    build_entry
    entry_ok || { echo "libxcrypt: the new copy in $entry fails its checksums" >&2; exit 1; }
  fi
  mkdir -p "$work/lib" "$work/include"
  cp "$entry/lib/libcrypt.a" "$work/lib/libcrypt.a.tmp"
  cp "$entry/include/crypt.h" "$work/include/crypt.h"
  mv "$work/lib/libcrypt.a.tmp" "$work/lib/libcrypt.a"
) 9>"$cache/libxcrypt.lock"
