# shellcheck shell=bash
# Sourced: runs commands in a Debian root made with debootstrap, with /proc,
# /sys, /dev and a /run of its own mounted in it, all unmounted on exit.
#   root=/path/to/root; . scripts/lib/chroot-root.sh; mount_root; in_root 'apt-get ...'
# Packages must not start their services in there: policy-rc.d says no.
chroot_mounts=()
unmount_root() {
  local i
  for ((i = ${#chroot_mounts[@]} - 1; i >= 0; i--)); do umount -l "${chroot_mounts[i]}" 2>/dev/null || true; done
  chroot_mounts=()
}
chroot_bind() {
  mkdir -p "$root$1"
  mount "${@:2}" "$root$1"
  chroot_mounts+=("$root$1")
  # Unmounting the copy must never reach back into this machine's /dev or /sys.
  [[ $2 != --rbind ]] || mount --make-rslave "$root$1"
}
mount_root() {
  trap unmount_root EXIT
  chroot_bind /proc -t proc proc
  chroot_bind /sys --rbind /sys
  chroot_bind /dev --rbind /dev
  chroot_bind /dev/shm -t tmpfs tmpfs
  chroot_bind /run -t tmpfs tmpfs
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
  ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} bash -c "$1"; }
