#!/usr/bin/env bash
# Builds and tests the tree in a Debian 13 root made here with debootstrap
# from Debian's archive, as a fresh Debian 13 machine has it: the
# dependencies through scripts/install-deps.sh (its desktops and virtual
# machine included), the unit and integration tests as an ordinary user and
# the root tests as root, the package built, checked, installed and started
# there, then the desktop tests as an ordinary user: GNOME 48 in the root,
# Plasma 6 in the system test's virtual machine, none of them skipped.
# Root only (debootstrap, chroot). Everything stays under BUILD_DIR.
#   scripts/debian13-check.sh [--prepare-only] [BUILD_DIR]   (default build/debian13)
# --prepare-only makes the root and installs the dependencies, and stops
# there: it needs the network, not the processor, so CI runs it beside the
# Debian 12 builds. DEBIAN_MIRROR names another mirror of Debian's archive;
# CMAKE_BUILD_PARALLEL_LEVEL, the build's jobs (else ninja's own count).
set -euo pipefail
cd "$(dirname "$0")/.."
prepare_only=0
if [[ ${1:-} == --prepare-only ]]; then
  prepare_only=1
  shift
fi
build=${1:-build/debian13}
root=$(realpath -m "$build/root")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

say() { echo "debian13-check: $*"; }
# Each phase says how long it took.
phase_start=$SECONDS
took() {
  say "$1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}
if [[ $(id -u) -ne 0 ]]; then
  say "SKIPPED: needs root (debootstrap and chroot)"
  exit 0
fi
command -v debootstrap >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
}

if [[ ! -e $root/.made ]]; then
  rm -rf "$root"
  mkdir -p "$root" "$build"
  say "debootstrap trixie into $root"
  # An archive out of reach fails here, loudly: never a pass without the root.
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$build/debootstrap.log" 2>&1 ||
    { tail -20 "$build/debootstrap.log"; say "FAILED: debootstrap from $mirror"; exit 1; }
  touch "$root/.made"
  took debootstrap
fi

mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
}
trap unmount_all EXIT
bind() {
  mkdir -p "$root$1"
  mount "${@:2}" "$root$1"
  mounts+=("$root$1")
  # Unmounting the copy must never reach back into this machine's /dev or /sys.
  [[ $2 != --rbind ]] || mount --make-rslave "$root$1"

}
bind /proc -t proc proc
bind /sys --rbind /sys
bind /dev --rbind /dev
bind /dev/shm -t tmpfs tmpfs
bind /run -t tmpfs tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages must not start their services in here.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

# The tree as committed, without this machine's build folders (the root's
# own build folder stays, for a second run). Stamped now: a file changed
# before the root's last build must still count as changed.
mkdir -p "$root/src"
find "$root/src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
git -c safe.directory="$PWD" ls-files -z | tar --null -T - -cf - | tar -xf - --touch -C "$root/src"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 TERM=dumb ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
  bash -c "$1"; }

say "Debian $(cat "$root/etc/debian_version"): installing dependencies"
in_root 'cd /src && scripts/install-deps.sh'
took "dependencies"
if ((prepare_only)); then
  say "prepared"
  exit 0
fi
# Only what these tests and the package need: the package then builds no
# more than what it installs (CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY).
say "build"
in_root 'cd /src && cmake --preset default -DTAVRIN_BENCHMARKS=OFF -DCMAKE_SKIP_PACKAGE_ALL_DEPENDENCY=ON >/dev/null &&
  cmake --build --preset default --target unit_tests integration_tests root_tests desktop_tests tavrin_package_files'
took build
# As a desktop user runs them, so a fault that root would hide shows; then,
# as root, the tests that need root. The restore-token tests must run
# against this front-end, not skip.
say "tests, as an ordinary user"
in_root 'id -u tavrin-ci >/dev/null 2>&1 || useradd --create-home --user-group --shell /bin/bash tavrin-ci
  chown -R tavrin-ci: /src/build/default'
in_root 'cd /src && runuser -u tavrin-ci -- env -i HOME=/home/tavrin-ci USER=tavrin-ci LOGNAME=tavrin-ci \
  LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin TAVRIN_EXPECT_PORTAL_RESTORE=1 \
  ctest --preset default --parallel 2 -L "unit|integration"'
say "tests that need root"
in_root 'cd /src && ctest --preset default -L root'
took tests
say "package"
in_root 'cd /src && scripts/package-check.sh build/default'
took package
# Last: they take the longest, and a desktop's failure must not hide the
# package's result.
say "desktop tests, as an ordinary user"
in_root 'chown -R tavrin-ci: /src/build/default'
in_root 'cd /src && runuser -u tavrin-ci -- env -i HOME=/home/tavrin-ci USER=tavrin-ci LOGNAME=tavrin-ci \
  LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin TAVRIN_DESKTOP_NO_SKIPS=1 \
  ctest --preset default -L desktop --output-on-failure'
took "desktop tests"
say "passed"
