#!/bin/sh
# Installs the Debian 12 packages that building and testing zyn need, for
# both targets. Does nothing when everything is present; safe to run often.
set -eu

PACKAGES="
  cmake ninja-build g++ make python3 ccache inotify-tools
  g++-sparc64-linux-gnu qemu-user
  googletest libbenchmark-dev zlib1g-dev
  unicode-data locales locales-all libicu-dev
  libmimalloc-dev libjemalloc-dev libboost-context-dev
  clang libclang-rt-14-dev
  autoconf automake libtool libltdl-dev dpkg-dev openssl
  strace binutils curl libcrypt-dev
  ksh
  netbase iproute2
  inetutils-telnetd
  libcapstone-dev
  libasmjit-dev
  lld
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The password checks of the security stand-in link libxcrypt. Natively it
# is the system's libcrypt (libcrypt-dev above); the sparc64 cross
# environment lacks it, so the build makes it once per machine from Debian's
# source package at a pinned version, unpacked (with Debian's patches) into
# a cache that cmake/ZynLibxcrypt.cmake reads. Fetching it needs a deb-src
# entry for the archive the machine already uses.
SOURCES=/var/cache/zyn/sources
LIBXCRYPT_VERSION=4.4.33
LIBXCRYPT_DEBIAN_VERSION=1:4.4.33-2
if [ ! -d "$SOURCES/libxcrypt-$LIBXCRYPT_VERSION/lib" ]; then
  SRC_LIST=/etc/apt/sources.list.d/zyn-deb-src.sources
  if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$SRC_LIST" >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/zyn-deb-src.list >/dev/null
    fi
  fi
  $SUDO apt-get update -q
  $SUDO mkdir -p "$SOURCES"
  (cd "$SOURCES" && $SUDO apt-get source -q "libxcrypt=$LIBXCRYPT_DEBIAN_VERSION")
fi
