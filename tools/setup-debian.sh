#!/bin/sh
# Installs the Debian 12 packages that building and testing zyn need, for
# both targets. Does nothing when everything is present; safe to run often:
# one package query, and with "native" (make run) none of the sparc64
# libraries built from source packages is looked at.
#   tools/setup-debian.sh [native]
set -eu
target=${1:-all}

PACKAGES="
  cmake ninja-build g++ make python3 ccache inotify-tools
  g++-sparc64-linux-gnu qemu-user
  googletest libbenchmark-dev zlib1g-dev
  unicode-data locales locales-all libicu-dev openjdk-17-jdk-headless
  libmimalloc-dev libjemalloc-dev libboost-context-dev
  clang libclang-rt-14-dev
  autoconf automake libtool libltdl-dev dpkg-dev openssl
  strace binutils curl libcrypt-dev
  ksh
  netbase iproute2
  inetutils-telnetd
  hercules s3270
  libcapstone-dev
  libasmjit-dev
  lld
  libneon27-dev apache2 apache2-utils
  libssl-dev
"

# One query for every package: the installed ones come back as
# "name install ok installed"; unknown names only make dpkg-query complain.
# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $PACKAGES 2>/dev/null | sed -n 's/ install ok installed$//p')
missing=""
for p in $PACKAGES; do
  case "
$installed
" in
    *"
$p
"*) ;;
    *) missing="$missing $p" ;;
  esac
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

[ "$target" = native ] && exit 0

# The password checks of the security stand-in link libxcrypt. Natively it
# is the system's libcrypt (libcrypt-dev above); the sparc64 cross
# environment lacks it, so the build makes it once per machine from Debian's
# source package at a pinned version, unpacked (with Debian's patches) into
# a cache that cmake/ZynLibxcrypt.cmake reads. Fetching it needs a deb-src
# entry for the archive the machine already uses.
SOURCES=/var/cache/zyn/sources
deb_src_ready=""
# fetch_source <package=version> <folder it unpacks to>
fetch_source() {
  [ -d "$SOURCES/$2" ] && return 0
  if [ -z "$deb_src_ready" ]; then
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
    deb_src_ready=1
  fi
  (cd "$SOURCES" && $SUDO apt-get source -q "$1")
}

LIBXCRYPT_VERSION=4.4.33
fetch_source "libxcrypt=1:4.4.33-2" "libxcrypt-$LIBXCRYPT_VERSION"

# The cipher extension's stand-in is built on OpenSSL: natively
# libssl-dev above; for sparc64 its two static libraries are built once per
# machine from the source package (tools/build-openssl.sh,
# cmake/ZynOpenssl.cmake, which takes the newest unpacked 3.x). The pinned
# version is the main archive's; a point release replaces it there, and
# then the version the archive serves is fetched instead.
OPENSSL_VERSION=3.0.20
if ! ls -d "$SOURCES"/openssl-3.* >/dev/null 2>&1; then
  fetch_source "openssl=3.0.20-1~deb12u2" "openssl-$OPENSSL_VERSION" || (cd "$SOURCES" && $SUDO apt-get source -q openssl)
fi

# The WebDAV client stand-in links neon (with expat as its XML parser).
# Natively that is libneon27-dev above; for sparc64 both are cross-built
# from their source packages once per machine into the machine-wide cache
# (tools/build-neon.sh), where cmake/ZynNeon.cmake finds them. The versions
# are ones the main archive serves (the security suite's sources are not
# always there).
NEON_VERSION=0.32.5
EXPAT_VERSION=2.5.0
fetch_source "neon27=0.32.5-1" "neon27-$NEON_VERSION"
fetch_source "expat=2.5.0-1+deb12u2" "expat-$EXPAT_VERSION"
if [ "$(id -u)" -eq 0 ] || [ -w /var/cache/zyn ]; then
  sh "$(dirname "$0")/build-neon.sh" "$SOURCES/neon27-$NEON_VERSION" "$SOURCES/expat-$EXPAT_VERSION" \
    /var/cache/zyn/built sparc64-linux-gnu-gcc
fi
