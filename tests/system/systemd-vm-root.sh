#!/usr/bin/env bash
# Makes the bootable Debian root of the package's VM test
# (run-package-vm-test.sh): debootstrap, Debian's kernel, systemd as PID 1,
# logind, udev, polkit; alice logged in at the seat by autologin on tty1,
# bob with no seat; a unit that runs the test's guest script from the
# result share and powers off. Root and the network only; no loop mount.
#   systemd-vm-root.sh SUITE ROOT      (DEBIAN_MIRROR names another mirror)
# A finished root is kept (ROOT/.made); the package's dependencies come
# later, from the package under test.
set -euo pipefail
cd "$(dirname "$0")/../.."
suite=${1:?usage: systemd-vm-root.sh SUITE ROOT}
root=$(realpath -m "${2:?usage: systemd-vm-root.sh SUITE ROOT}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
say() { echo "systemd-vm-root: $*"; }

[[ -e $root/.made ]] && { say "$root is ready"; exit 0; }
[[ $(id -u) -eq 0 ]] || { say "needs root (debootstrap, chroot)"; exit 1; }
if [[ ! -e $root/.debootstrapped ]]; then
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,udev,ca-certificates \
    "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log"; say "FAILED: debootstrap $suite from $mirror"; exit 1; }
  touch "$root/.debootstrapped"
fi
# shellcheck source=../../scripts/lib/chroot-root.sh
. scripts/lib/chroot-root.sh
mount_root
in_root 'apt-get update -q && apt-get install -y -q --no-install-recommends linux-image-amd64 initramfs-tools zstd \
  polkitd pkexec dbus-user-session libpam-systemd kbd login passwd procps systemd-container evtest libbpf1'
# The receiver's own dependencies come with the package under test.
rm -f "$root/usr/sbin/policy-rc.d"

in_root 'useradd --create-home --shell /bin/bash alice && useradd --create-home --shell /bin/bash bob'
mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
cat >"$root/etc/systemd/system/getty@tty1.service.d/autologin.conf" <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin alice --noclear %I $TERM
UNIT
# Alice's login shell on tty1 runs what the guest script gives her session.
cat >"$root/home/alice/.bash_profile" <<'PROFILE'
[ "$(tty)" = /dev/tty1 ] && [ -r /mnt/share/session-runner.sh ] && exec bash /mnt/share/session-runner.sh
PROFILE
cat >"$root/etc/fstab" <<'FSTAB'
/dev/vda / ext4 rw 0 1
share /mnt/share 9p trans=virtio,version=9p2000.L,msize=262144,nofail 0 0
FSTAB
mkdir -p "$root/mnt/share"
printf '9p\n9pnet_virtio\n' >"$root/etc/modules-load.d/share.conf"
echo tavrin-vm >"$root/etc/hostname"
for unit in systemd-networkd-wait-online.service apt-daily.timer apt-daily-upgrade.timer; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
cat >"$root/etc/systemd/system/tavrin-vm-check.service" <<'UNIT'
[Unit]
Description=The package's checks, from the result share
After=systemd-user-sessions.service getty@tty1.service mnt-share.mount
Requires=mnt-share.mount

[Service]
Type=oneshot
ExecStart=/bin/bash /mnt/share/guest-package.sh
ExecStopPost=/usr/bin/systemctl --no-block poweroff
StandardOutput=journal+console
StandardError=journal+console
TimeoutStartSec=infinity

[Install]
WantedBy=multi-user.target
UNIT
ln -sf /etc/systemd/system/tavrin-vm-check.service "$root/etc/systemd/system/multi-user.target.wants/tavrin-vm-check.service"
in_root 'passwd -d root >/dev/null'
touch "$root/.made"
say "$root is ready"
