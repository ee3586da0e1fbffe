#!/usr/bin/env bash
# Brings the third-party sources from Debian's source packages into DEPS_DIR and
# applies our minimal patches once. Nothing of them is kept in the repository.
#   jsoncpp 1.9.5 (libjsoncpp), Loki 0.1.7 (libloki), Google Benchmark 1.7.1 (benchmark),
#   minizip of zlib 1.2.13 (zlib: its contrib/minizip, the engine stand-in's ZIP reader);
#   GoogleTest comes from the googletest binary package (/usr/src/googletest).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${1:-$root/.deps}
mkdir -p "$deps"

fetch() {  # source-package version directory patch...
  local pkg=$1 ver=$2 dir=$3; shift 3
  [ -f "$deps/$dir/.zel-ready" ] && return 0
  echo "zel: fetching $pkg $ver"
  rm -rf "$deps/$dir" "$deps/tmp-$pkg"
  mkdir -p "$deps/tmp-$pkg"
  ( cd "$deps/tmp-$pkg" && apt-get source -q "$pkg=$ver" >/dev/null 2>&1 ) \
    || ( cd "$deps/tmp-$pkg" && apt-get source -q "$pkg" >/dev/null 2>&1 ) \
    || { echo "zel: apt-get source $pkg failed" >&2; exit 1; }
  local got
  got=$(find "$deps/tmp-$pkg" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$got" ] || { echo "zel: no source tree for $pkg" >&2; exit 1; }
  for p in "$@"; do
    patch -d "$got" -p1 -s < "$root/cmake/patches/$p"
  done
  mv "$got" "$deps/$dir"
  rm -rf "$deps/tmp-$pkg"
  touch "$deps/$dir/.zel-ready"
}

fetch libjsoncpp 1.9.5-4 jsoncpp jsoncpp-1.9.5-legacy-writers-utf8.patch
fetch libloki 0.1.7-5 loki loki-0.1.7-windows-atomic-mutex.patch
fetch benchmark 1.7.1-1 benchmark
# Its directory is named for its patches: a tree fetched before them stays for the
# checkouts that build from it, and this one is fetched beside it.
fetch zlib 1:1.2.13.dfsg-1 zlib-p1 zlib-1.2.13-minizip-central-directory.patch
