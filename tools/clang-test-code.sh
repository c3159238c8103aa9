#!/bin/sh
# Compiles a sparc64 test program's own code with clang instead of the cross
# gcc the build names (a compiler launcher, set by tests/CMakeLists.txt):
#   clang-test-code.sh <target triple> <ccache or ""> <gcc> <gcc's arguments...>
# The arguments are gcc's for test code; -Og becomes -O0, which clang
# compiles about three times faster than gcc compiles -Og. The objects link
# with the cross gcc's libraries and the product it built (one C++ ABI).
set -eu
triple=$1 cache=$2
shift 3
for arg do
  shift
  case "$arg" in
    -Og) set -- "$@" -O0 ;;
    *) set -- "$@" "$arg" ;;
  esac
done
if [ -n "$cache" ]; then
  exec "$cache" clang++ --target="$triple" "$@"
fi
exec clang++ --target="$triple" "$@"
