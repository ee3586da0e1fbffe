#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (run as root). Idempotent:
# when everything is there it only checks and returns.
set -euo pipefail

# Both Windows targets: the i686 product build and the x86_64 test tree, with the 32-bit and
# 64-bit Wine (machines that cannot execute i386 programs run only the latter).
packages=(g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
          wine wine32:i386 wine64 cmake ninja-build googletest libz-mingw-w64-dev dpkg-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# apt-get source needs deb-src entries; mirror the machine's Debian entry.
src_list=/etc/apt/sources.list.d/zel-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  base=/etc/apt/sources.list.d/debian.sources
  if [ -f "$base" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$base" > "$src_list"
  else
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' > "$src_list"
  fi
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  need_update=1
fi

if [ "$need_update" = 1 ]; then
  echo "zel: apt-get update"
  apt-get update -q >/dev/null
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "zel: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi
