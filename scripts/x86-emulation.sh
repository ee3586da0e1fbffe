#!/usr/bin/env bash
# Runs the 32-bit (i386) Wine where the kernel cannot execute i386 programs: a command runs
# in a user and mount namespace of its own, whose private binfmt_misc hands every i386 ELF
# to qemu-i386 (Debian bookworm-backports' qemu-user, static; Debian 12's own cannot start
# 32-bit Wine). Nothing outside the namespace changes. Needs Linux 6.7 or later (a
# binfmt_misc per user namespace) and user namespaces.
#   x86-emulation.sh check        exit 0 when the emulation works here, else print why (exit 1)
#   x86-emulation.sh run CMD...   run CMD under the emulation (ZEL_X86_EMULATED=1 in its
#                                 environment); inside one already, run CMD as it is
set -euo pipefail
qemu=/usr/bin/qemu-i386
binfmt=/proc/sys/fs/binfmt_misc
# The i386 executables and shared objects (ELF32, little-endian, e_machine 3, ET_EXEC or
# ET_DYN), as qemu's own binfmt entry for i386 has it. F: the kernel opens qemu-i386 now.
registration=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'$qemu':F'

usage() { echo "usage: $0 check | run CMD..." >&2; exit 2; }

qemu_ok() {  # the backports' qemu-i386 (10 or later)
  [ -x "$qemu" ] || return 1
  local version
  version=$("$qemu" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')
  [ -n "$version" ] && [ "$version" -ge 10 ]
}

# In the new namespace: a binfmt_misc of its own, qemu-i386 entered, then the command.
enter() {
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || {
    echo "Linux $(uname -r) gives a user namespace no binfmt_misc of its own (6.7 or later does)"; exit 3; }
  printf '%b' "$registration" > "$binfmt/register" 2>/dev/null || {
    echo "the namespace's binfmt_misc refused the qemu-i386 entry"; exit 3; }
  export ZEL_X86_EMULATED=1
  exec "$@"
}

case "${1:-}" in
  check)
    if ! qemu_ok; then
      echo "qemu-i386 10 or later is not installed (scripts/setup-system.sh, run as root, installs it)"; exit 1
    fi
    # The 32-bit Wine loader itself must start under the emulation.
    status=0
    why=$(unshare --user --map-root-user --mount bash "$0" enter \
            sh -c '/usr/lib/wine/wine --version >/dev/null 2>&1 || echo "the 32-bit Wine loader does not start under qemu-i386"' 2>&1) \
      || status=$?
    case "$status" in
      0) [ -z "$why" ] || { echo "$why"; exit 1; } ;;
      3) echo "$why"; exit 1 ;;
      *) echo "no user namespace could be made here (${why:-unshare --user --mount failed})"; exit 1 ;;
    esac
    ;;
  run)
    shift; [ $# -gt 0 ] || usage
    if [ -n "${ZEL_X86_EMULATED:-}" ]; then exec "$@"; fi
    exec unshare --user --map-root-user --mount bash "$0" enter "$@"
    ;;
  enter)
    shift; [ $# -gt 0 ] || usage
    enter "$@"
    ;;
  *) usage ;;
esac
