#!/usr/bin/env bash
# The package's life under a real systemd: boots a qemu virtual machine
# (software emulation) from a Debian root made with debootstrap
# (systemd-vm-root.sh), systemd as PID 1, alice logged in at the seat on
# tty1 and bob with no seat, and runs guest-package.sh there: install, bus
# activation, the seat user's pointer and the other user's refusal, a VT
# switch, upgrade, removal and purge.
#
#   run-package-vm-test.sh BUILD_DIR [--deb DEB] [--suite SUITE] [--root ROOT]
# By default the package in BUILD_DIR (and the pointer driver of the build
# beside it, tests/desktop/desktop-pointer-driver, or $DRIVER), this machine's Debian release and the
# root BUILD_DIR/systemd-vm/root-SUITE, made first when missing (root and
# the network). The package's dependencies go into the root from Debian's
# archive. Exit 0 passed, 77 skipped (the reason is printed), anything else
# failed. Logs stay in BUILD_DIR/system-test-package-SUITE/.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
TREE=$(dirname "$(dirname "$HERE")")
BUILD=$(cd "${1:?usage: run-package-vm-test.sh BUILD_DIR [--deb DEB] [--suite SUITE] [--root ROOT]}" && pwd)
shift
DEB='' SUITE='' ROOT=''
while (($#)); do
  case $1 in
    --deb) DEB=$2 ;;
    --suite) SUITE=$2 ;;
    --root) ROOT=$2 ;;
    *) echo "unknown argument: $1"; exit 2 ;;
  esac
  shift 2
done
QEMU_TIMEOUT=${QEMU_TIMEOUT:-900}
GUEST_TIMEOUT=${GUEST_TIMEOUT:-780}
# shellcheck source=vm-lib.sh
. "$HERE/vm-lib.sh"
fail() { echo "FAILED: $*"; exit 1; }

[ "$(id -u)" = 0 ] || skip "needs root: the guest's root is made with debootstrap and chroot, its image holds root's files"
for tool in qemu-system-x86_64 mkfs.ext4 debootstrap dpkg-deb python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
SUITE=${SUITE:-$(. /etc/os-release && echo "$VERSION_CODENAME")}
[ -n "$SUITE" ] || skip "cannot tell this machine's Debian release"
ROOT=$(realpath -m "${ROOT:-$BUILD/systemd-vm/root-$SUITE}")
if [ -z "$DEB" ]; then
  debs=("$BUILD"/tavrin-receiver_*.deb)
  [ -f "${debs[0]}" ] || skip "no package in $BUILD (cmake --build $BUILD --target package)"
  DEB=${debs[-1]}
fi
DEB=$(realpath "$DEB")
[ -f "$DEB" ] || fail "no package at $DEB"
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
reachable() { local host=${MIRROR#*://}; host=${host%%/*}; timeout 15 bash -c "exec 3<>/dev/tcp/$host/80" 2>/dev/null; }

LOGS=$BUILD/system-test-package-$SUITE
rm -rf "$LOGS"
mkdir -p "$LOGS/share"
if [ ! -e "$ROOT/.made" ]; then
  reachable || skip "no root for the guest at $ROOT and no network to make one from $MIRROR"
  say "making the guest's root ($SUITE) in $ROOT"
  "$HERE/systemd-vm-root.sh" "$SUITE" "$ROOT" > "$LOGS/root.log" 2>&1 || { tail -20 "$LOGS/root.log"; fail "the guest's root"; }
fi

# The package's dependencies, from the archive (the guest has no network);
# kept for the next run of a package that needs the same.
depends=$(dpkg-deb -f "$DEB" Depends)
if [ "$(cat "$ROOT/.depends" 2>/dev/null)" != "$depends" ]; then
  reachable || skip "no network to install the package's dependencies into $ROOT from $MIRROR"
  say "installing the package's dependencies into the root"
  (
    root=$ROOT
    # shellcheck source=../../scripts/lib/chroot-root.sh
    . "$TREE/scripts/lib/chroot-root.sh"
    mount_root
    in_root "apt-get update -q && apt-get satisfy -y -q --no-install-recommends '$depends'"
    status=$?
    rm -f "$ROOT/usr/sbin/policy-rc.d"
    exit $status
  ) > "$LOGS/depends.log" 2>&1 || { tail -20 "$LOGS/depends.log"; fail "the package's dependencies"; }
  echo "$depends" > "$ROOT/.depends"
fi

# The package, the same rebuilt with a higher version for the upgrade, and
# what it holds (purge must leave none of its files, and only the folders
# that were there before).
share=$LOGS/share
cp "$DEB" "$share/tavrin-receiver.deb"
version=$(dpkg-deb -f "$DEB" Version)
work=$(mktemp -d /tmp/tavrin-package-vm.XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$DEB" "$work/pkg"
sed -i "s/^Version: .*/Version: $version+1/" "$work/pkg/DEBIAN/control"
dpkg-deb -b "$work/pkg" "$share/tavrin-receiver-upgrade.deb" >/dev/null || fail "the upgrade's package"
rm -rf "$work/pkg"
dpkg-deb --contents "$DEB" | awk '{print substr($6, 2)}' > "$work/contents"
grep -v '/$' "$work/contents" > "$share/package-files.txt"
grep '/$' "$work/contents" | sed 's|/$||' | grep -v '^$' > "$share/package-dirs.txt"
# The receiver's own pointer output beside it, for the VT switch.
DRIVER=${DRIVER:-$(dirname "$DEB")/tests/desktop/desktop-pointer-driver}
[ -x "$DRIVER" ] || fail "not built: $DRIVER (cmake --build $(dirname "$DEB") --target desktop-pointer-driver)"
cp "$DRIVER" "$HERE/guest-lib.sh" "$HERE/guest-package.sh" "$HERE/session-runner.sh" "$share/"
echo "GUEST_TIMEOUT=$GUEST_TIMEOUT" > "$share/config.sh"

say "image from $ROOT"
truncate -s 6G "$work/image.ext4"
mkfs.ext4 -q -F -d "$ROOT" "$work/image.ext4" || fail "mkfs.ext4 -d $ROOT"
kernel=$(ls "$ROOT"/boot/vmlinuz-* | sort -V | tail -1)
initrd=$ROOT/boot/initrd.img-${kernel##*/vmlinuz-}
[ -r "$initrd" ] || fail "no initrd beside $kernel"

# -vga std: a graphics device, so logind makes seat0 for alice's session.
QEMU=(qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -cpu max -smp 2 -m 2G
  -kernel "$kernel" -initrd "$initrd"
  -append "root=/dev/vda rw console=ttyS0,115200 loglevel=4 panic=-1"
  -drive "file=$work/image.ext4,if=virtio,format=raw,cache=unsafe"
  -virtfs "local,path=$share,mount_tag=share,security_model=none,id=share"
  -vga std -display none -serial stdio -nic none -no-reboot -nodefaults -no-user-config)
run_guest "$share"
python3 "$HERE/analyze-uinput.py" "$share" package | tee "$LOGS/summary.txt"
ANALYSIS=${PIPESTATUS[0]}
[ "$GUEST_RC" = 0 ] && [ "$ANALYSIS" = 0 ]
