#!/bin/sh
# Installs the Debian 12 packages that building and testing zyn need, for
# both targets. Does nothing when everything is present; safe to run often.
set -eu

PACKAGES="
  cmake ninja-build g++ make python3 ccache
  g++-sparc64-linux-gnu qemu-user
  googletest libbenchmark-dev zlib1g-dev
  unicode-data locales locales-all libicu-dev
  libmimalloc-dev libjemalloc-dev libboost-context-dev
  clang libclang-rt-14-dev
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
