# shellcheck shell=bash
# Sourced: runs commands in a Debian root made with debootstrap, with /proc,
# /sys, /dev and a /run of its own mounted in it, all unmounted on exit.
#   root=/path/to/root; . scripts/lib/chroot-root.sh; mount_root; in_root 'apt-get ...'
# or, for several roots at once, mount_root DIR and in_chroot DIR 'command'.
# Packages must not start their services in there: policy-rc.d says no.
chroot_mounts=()
unmount_root() {
  local i
  for ((i = ${#chroot_mounts[@]} - 1; i >= 0; i--)); do umount -l "${chroot_mounts[i]}" 2>/dev/null || true; done
  chroot_mounts=()
}
chroot_bind() {
  mkdir -p "$1"
  mount "${@:2}" "$1"
  chroot_mounts+=("$1")
  # Unmounting the copy must never reach back into this machine's /dev or /sys.
  [[ $2 != --rbind ]] || mount --make-rslave "$1"
}
mount_root() {
  local at=${1:-$root}
  trap unmount_root EXIT
  chroot_bind "$at/proc" -t proc proc
  chroot_bind "$at/sys" --rbind /sys
  chroot_bind "$at/dev" --rbind /dev
  chroot_bind "$at/dev/shm" -t tmpfs tmpfs
  chroot_bind "$at/run" -t tmpfs tmpfs
  cp /etc/resolv.conf "$at/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$at/usr/sbin/policy-rc.d"
  chmod +x "$at/usr/sbin/policy-rc.d"
}
in_chroot() { chroot "$1" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
  ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} bash -c "$2"; }
in_root() { in_chroot "$root" "$1"; }
