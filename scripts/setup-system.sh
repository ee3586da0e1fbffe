#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (run as root). Idempotent:
# when everything is there it only checks and returns.
set -euo pipefail

# Both Windows targets: the i686 product build and the x86_64 test tree, with the 32-bit and
# 64-bit Wine (machines that cannot execute i386 programs run only the latter); python3, for
# `./zel scan`'s client (on /usr/bin/python3) and the scripted tests; a fresh Debian 12 may
# have none.
packages=(g++-mingw-w64-i686 mingw-w64-i686-dev g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
          wine wine32:i386 wine64 cmake ninja-build googletest libz-mingw-w64-dev dpkg-dev python3)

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

# Where the kernel cannot execute i386 programs, the 32-bit tree runs under qemu-i386
# (scripts/x86-emulation.sh). Debian 12's own qemu-user cannot start 32-bit Wine; the
# backports suite's can. The suite is added with the machine's own Debian source entry, and
# pinned so that apt takes only qemu-user from it.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1 \
   && ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || echo 0)" ge 1:10; then
  bpo_list=/etc/apt/sources.list.d/zel-backports.sources
  bpo_pin=/etc/apt/preferences.d/zel-backports
  if [ ! -f "$bpo_list" ]; then
    base=/etc/apt/sources.list.d/debian.sources
    uri=http://deb.debian.org/debian
    if [ -f "$base" ]; then
      uri=$(awk '/^URIs:/ { print $2; exit }' "$base")
    fi
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" > "$bpo_list"
    printf 'Package: *\nPin: release n=bookworm-backports\nPin-Priority: -1\n\nPackage: qemu-user\nPin: release n=bookworm-backports\nPin-Priority: 500\n' \
      > "$bpo_pin"
    echo "zel: apt-get update (bookworm-backports, for qemu-user only)"
    apt-get update -q >/dev/null
  fi
  echo "zel: installing qemu-user from bookworm-backports (runs the 32-bit tree under emulation)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends qemu-user/bookworm-backports >/dev/null
fi
