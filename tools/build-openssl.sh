#!/bin/sh
# OpenSSL's two static libraries (crypto and TLS; position-independent, so
# that the cipher extension's shared object can take them in) and their
# headers for a cross build tree, built from Debian's unpacked source
# package once per machine (tools/machine-cache.sh), outside the source
# folder. Only the libraries are built: no programs, tests, engines or
# loadable modules, no protocol the cipher extension never speaks (SSL 3,
# DTLS, SRP) and no assembly (the generic C code is what the emulator runs
# as written). Without vectorisation: the generic curve code built by gcc 12
# with its loop vectoriser gave wrong X25519 results under qemu-sparc64
# (right at -O1 and with -fno-tree-loop-vectorize).
#   build-openssl.sh <source dir> <cache dir> <work dir> <C compiler> <archiver>
# Leaves <work dir>/lib/lib{crypto,ssl}.a and <work dir>/include/openssl/.
set -eu

cflags="-O2 -g0 -fPIC -fno-tree-vectorize"
options="no-shared no-module no-dso no-engine no-tests no-asm no-afalgeng no-ui-console no-legacy no-deprecated
  no-comp no-ssl3 no-dtls no-srp no-psk no-srtp no-nextprotoneg no-ssl-trace no-gost no-idea no-mdc2 no-rc2 no-rc4
  no-rc5 no-bf no-cast no-md4 no-rmd160 no-camellia no-seed no-sm2 no-sm3 no-sm4 no-whirlpool no-aria no-siphash
  no-ocb no-scrypt no-dsa no-cms no-ts no-ct no-ocsp
  no-cmp no-ec2m no-dgram no-sock no-async no-blake2 no-dh no-siv"

if [ "$1" = --build ]; then
  # Run by the cache with OUT naming the folder to fill.
  src=$2 cc=$3 ar=$4 target=$5
  work=$(dirname "$OUT")
  mkdir -p "$work/build" "$OUT/lib" "$OUT/include"
  # shellcheck disable=SC2086
  (cd "$work/build" && CC="$cc" AR="$ar" RANLIB="$ar s" CFLAGS="$cflags" perl "$src/Configure" "$target" $options) \
    >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
  make -C "$work/build" -j"$(nproc)" build_libs >>"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
  cp "$work/build/libcrypto.a" "$work/build/libssl.a" "$OUT/lib/"
  # The fixed headers, then those the configuration wrote.
  cp -R "$src/include/openssl" "$OUT/include/"
  cp "$work/build/include/openssl/"*.h "$OUT/include/openssl/"
  exit 0
fi

src=$1 cache=$2 work=$3 cc=$4 ar=$5
case $("$cc" -dumpmachine) in
  sparc64*) target=linux64-sparcv9 ;;
  x86_64*) target=linux-x86_64 ;;
  aarch64*) target=linux-aarch64 ;;
  *) echo "build-openssl.sh: no OpenSSL target for $("$cc" -dumpmachine)" >&2; exit 1 ;;
esac
# Everything that shapes the result: another compiler, version, target or
# options makes another entry.
key="openssl $(basename "$src")
$("$cc" --version | head -n 1)
$("$cc" -dumpmachine)
$target $cflags $options"
exec sh "$(dirname "$0")/machine-cache.sh" "$cache" openssl "$key" "$work" \
  sh "$0" --build "$src" "$cc" "$ar" "$target"
