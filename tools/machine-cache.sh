#!/bin/sh
# The machine-wide cache of libraries built from Debian source packages:
# each is built once per machine, outside every build tree, and build trees
# take a checked copy.
#
#   machine-cache.sh <cache dir> <name> <key text> <dest dir> <build command> [<arg>...]
#
# The entry <cache dir>/<name>-<hash of key text> is made by running the
# build command with OUT naming an empty folder to fill; its files'
# checksums are recorded beside them. An entry that fails its checksums (a
# damaged disk, a hand edit) is removed and built again, never copied. A
# build that fails or is killed leaves no entry. Builds of one name wait for
# each other on a lock, so build trees configured at once build it once.
# Every file of the entry is then copied into <dest dir> (each copy put in
# place by a rename, so a reader never sees half a file).
set -eu
cache=$1 name=$2 keytext=$3 dest=$4
shift 4

key=$(printf '%s' "$keytext" | sha256sum | cut -c1-16)
entry="$cache/$name-$key"
mkdir -p "$cache"

entry_ok() {
  [ -f "$entry/SHA256SUMS" ] && (cd "$entry" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}

build_entry() {
  # Under the lock no other build of this name runs: a build folder left
  # behind is from one that was killed.
  rm -rf "$cache/.$name-build."*
  tmp=$(mktemp -d "$cache/.$name-build.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT INT TERM
  mkdir "$tmp/out"
  OUT="$tmp/out" "$@"
  (cd "$tmp/out" && find . -type f ! -name SHA256SUMS | LC_ALL=C sort | xargs -r sha256sum > SHA256SUMS)
  [ -s "$tmp/out/SHA256SUMS" ] || { echo "$name: the build made no files" >&2; exit 1; }
  rm -rf "$entry"
  mv "$tmp/out" "$entry"
}

(
  flock 9
  if ! entry_ok; then
    if [ -e "$entry" ]; then
      echo "$name: the cached copy $entry fails its checksums; building it again" >&2
    fi
    build_entry "$@"
    entry_ok || { echo "$name: the new copy in $entry fails its checksums" >&2; exit 1; }
  fi
  (cd "$entry" && find . -type f ! -name SHA256SUMS) | while read -r f; do
    mkdir -p "$dest/$(dirname "$f")"
    cp "$entry/$f" "$dest/$f.tmp.$$"
    mv "$dest/$f.tmp.$$" "$dest/$f"
  done
) 9>"$cache/$name.lock"
