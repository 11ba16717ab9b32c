#!/usr/bin/env bash
# Builds and tests the tree in a Debian 13 root made here with debootstrap
# from Debian's archive, as a fresh Debian 13 machine has it: the
# dependencies through scripts/install-deps.sh (its desktops and virtual
# machine included); as an ordinary user the fuzz targets' smoke runs, the
# unit tests under ASan + UBSan and the integration tests, the root tests as
# root; then the package built, checked, installed and started there. Then,
# in a second, fresh root, the run command's install step: it must leave out
# the desktops and the VM, and the receiver must build and start with what
# it installed. Last the desktop tests as an ordinary user: GNOME 48 in the
# root, Plasma 6 and sway in the system tests' virtual machine, none of them skipped.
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

# Debian's minimal system, kept as debootstrap left it: each root starts
# as a copy of it.
minbase=$(realpath -m "$build/minbase")
if [[ ! -e $minbase/.made ]]; then
  rm -rf "$minbase"
  mkdir -p "$minbase" "$build"
  say "debootstrap trixie into $minbase"
  # An archive out of reach fails here, loudly: never a pass without the root.
  debootstrap --variant=minbase trixie "$minbase" "$mirror" >"$build/debootstrap.log" 2>&1 ||
    { tail -20 "$build/debootstrap.log"; say "FAILED: debootstrap from $mirror"; exit 1; }
  touch "$minbase/.made"
  took debootstrap
fi
fresh_copy() {
  # Never remove a root while this machine's /dev or /sys is bound into it.
  if findmnt -rn -o TARGET | grep -q "^$1/"; then
    say "FAILED: $1 still has mounts"
    exit 1
  fi
  rm -rf "$1"
  cp -a "$minbase" "$1"
}
if [[ ! -e $root/.made ]]; then
  fresh_copy "$root"
fi

# shellcheck source=lib/chroot-root.sh
. scripts/lib/chroot-root.sh
mount_root "$root"

# The tree as committed, without this machine's build folders (the root's
# own build folder stays, for a second run). Stamped now: a file changed
# before the root's last build must still count as changed.
copy_tree() {
  mkdir -p "$1/src"
  find "$1/src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
  git -c safe.directory="$PWD" ls-files -z | tar --null -T - -cf - | tar -xf - --touch -C "$1/src"
}
copy_tree "$root"

# The same ordinary user in both roots, as a desktop user runs the tree.
user=tavrin-ci
add_user='id -u tavrin-ci >/dev/null 2>&1 || useradd --create-home --user-group --shell /bin/bash tavrin-ci'
as_user="runuser -u $user -- env -i HOME=/home/$user USER=$user LOGNAME=$user LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin \
  ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL}"

# The run command's root: fresh, with what its install step brings and no
# more. Made while preparing, since that waits on the network; a run that
# finds none prepared makes it anew.
receiver_root=$(realpath -m "$build/receiver-root")
prepare_receiver_root() {
  fresh_copy "$receiver_root"
  mount_root "$receiver_root"
  copy_tree "$receiver_root"
  say "the run command's install step, in a fresh root"
  in_chroot "$receiver_root" 'cd /src && scripts/install-deps.sh --receiver' >"$build/receiver-install.log" 2>&1 ||
    { tail -20 "$build/receiver-install.log"; say "FAILED: scripts/install-deps.sh --receiver"; exit 1; }
  grep -E 'newly installed|^Need to get|^After this operation' "$build/receiver-install.log" | sed 's/^/debian13-check: /' || true
  touch "$receiver_root/.prepared"
  took "the run command's install step"
}

say "Debian $(cat "$root/etc/debian_version"): installing dependencies"
in_root 'cd /src && scripts/install-deps.sh'
took "dependencies"
if ((prepare_only)); then
  prepare_receiver_root
  say "prepared"
  exit 0
fi
in_root "$add_user"
# Only what these tests, the package and its VM test (the pointer driver)
# need: the package then builds no more than what it installs
# (CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY). The unit tests run under ASan below,
# so this build leaves them out.
say "build"
in_root 'cd /src && cmake --preset default -DTAVRIN_BENCHMARKS=OFF -DCMAKE_SKIP_PACKAGE_ALL_DEPENDENCY=ON >/dev/null &&
  cmake --build --preset default --target integration_tests root_tests desktop_tests tavrin_package_files desktop-pointer-driver \
    tavrin-pointer-service tavrin-logind-stand-in'
took build
# As the test command runs them on Debian 12, so that this release's
# compilers and sanitizers see the same code: the fuzz targets for a few
# seconds each (the Debian 12 run gives them longer) and the unit tests
# under ASan + UBSan, built and run as the ordinary user.
say "fuzz smoke and ASan unit tests, as an ordinary user"
in_root "mkdir -p /src/build/fuzz /src/build/asan && chown $user: /src/build/fuzz /src/build/asan"
in_root "cd /src && $as_user TAVRIN_FUZZ_SECONDS=5 bash -c 'cmake --preset fuzz >/dev/null &&
  cmake --build --preset fuzz && scripts/fuzz-smoke.sh build/fuzz'"
took "fuzz build and smoke"
in_root "cd /src && $as_user bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan --target unit_tests &&
  ctest --preset asan --parallel 2'"
took "ASan build and unit tests"
# As a desktop user runs them, so a fault that root would hide shows; then,
# as root, the tests that need root. The restore-token tests must run
# against this front-end, not skip.
say "tests, as an ordinary user"
in_root "chown -R $user: /src/build/default"
in_root "cd /src && $as_user TAVRIN_EXPECT_PORTAL_RESTORE=1 ctest --preset default --parallel 2 -L integration"
say "tests that need root"
in_root 'cd /src && ctest --preset default -L root'
took tests
say "package"
in_root 'cd /src && scripts/package-check.sh build/default'
took package

# The run command: no desktop, no virtual machine, and what it installed
# builds the receiver, which starts (without a display: headless) and
# answers quit. As the ordinary user, who then needs no root at all.
if [[ -e $receiver_root/.prepared ]]; then
  rm "$receiver_root/.prepared"
  mount_root "$receiver_root"
  copy_tree "$receiver_root"
else
  prepare_receiver_root
  rm "$receiver_root/.prepared"
fi
say "the run command's root holds none of the test command's desktops and VM"
in_chroot "$receiver_root" 'found=0
  for package in gnome-shell kwin-wayland plasma-workspace sway qemu-system-x86 xdg-desktop-portal-gnome xdg-desktop-portal-kde; do
    if [[ $(dpkg-query -W -f="\${db:Status-Status}" "$package" 2>/dev/null) == installed ]]; then
      echo "debian13-check: FAILED: the run command installed $package"
      found=1
    fi
  done
  exit $found'
in_chroot "$receiver_root" "$add_user && chown -R $user: /src"
say "the run command, as an ordinary user"
output=$(in_chroot "$receiver_root" "cd /src && printf 'quit\n' | $as_user scripts/run-receiver.sh --headless" 2>&1) ||
  { echo "$output" | tail -30; say "FAILED: scripts/run-receiver.sh --headless"; exit 1; }
echo "$output" | tail -5
grep -q '^credential_store=' <<<"$output" || { say "FAILED: the receiver printed no start-up lines"; exit 1; }
took "the run command"

# Last: they take the longest, and a desktop's failure must not hide the
# package's or the run command's result.
say "desktop tests, as an ordinary user"
in_root "chown -R $user: /src/build/default"
in_root "cd /src && $as_user TAVRIN_DESKTOP_NO_SKIPS=1 ctest --preset default -L desktop --output-on-failure"
# sway's pointer cases, over this release's libinput and udev in the VM.
in_root "cd /src && $as_user ctest --preset default -R '^system_sway_in_vm\$' --no-tests=error --output-on-failure"
took "desktop tests"
say "passed"
