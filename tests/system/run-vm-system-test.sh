#!/usr/bin/env bash
# The system test: boots Debian's own kernel in qemu (software emulation),
# with this machine's root file system shared read-only (9p) under a
# writable tmpfs overlay, and runs guest-init.sh in it as PID 1: a real
# bluetoothd with two virtual LE controllers, the headless receiver and
# tavrin-watch. Results come back through a second, writable share.
#
#   run-vm-system-test.sh BUILD_DIR [uinput|sway|kde]
# With "uinput" the guest runs only the uinput pointer and evdev key checks,
# the key monitor's tests on real keyboards, the pointer service for a
# granted and a refused user, and the latency benchmark (guest-uinput.sh),
# without Bluetooth; with "sway", the desktop tests'
# pointer cases on sway over libinput, with our uinput devices
# (guest-sway.sh); with "kde", the desktop tests' KDE table on KWin 6,
# which screencasts only with OpenGL from a DRM node: a virtio GPU with
# software rendering (guest-kde.sh).
# Exit 0 passed, 77 skipped (the machine cannot run the VM; the reason is
# printed), anything else failed. Logs stay in BUILD_DIR/system-test/.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: run-vm-system-test.sh BUILD_DIR [uinput|sway|kde]}" && pwd)
MODE=${2:-bluetooth}
if [ "$MODE" = uinput ]; then
  QEMU_TIMEOUT=${QEMU_TIMEOUT:-190}
  GUEST_TIMEOUT=${GUEST_TIMEOUT:-150}
elif [ "$MODE" = sway ]; then
  QEMU_TIMEOUT=${QEMU_TIMEOUT:-240}
  GUEST_TIMEOUT=${GUEST_TIMEOUT:-200}
elif [ "$MODE" = kde ]; then
  QEMU_TIMEOUT=${QEMU_TIMEOUT:-600}
  GUEST_TIMEOUT=${GUEST_TIMEOUT:-560}
else
  QEMU_TIMEOUT=${QEMU_TIMEOUT:-480}
  GUEST_TIMEOUT=${GUEST_TIMEOUT:-420}
fi
# shellcheck source=vm-lib.sh
. "$HERE/vm-lib.sh"

RECEIVER=$BUILD/src/app/tavrin-receiver
WATCH=$BUILD/src/tools/watch/tavrin-watch
RECORDER=$BUILD/tests/system/tavrin-pointer-recorder
UINPUT_CHECK=$BUILD/tests/system/tavrin-uinput-check
KEY_MONITOR_TESTS=$BUILD/tests/platform/uinput/evdev_key_monitor_tests
POINTER_SERVICE=$BUILD/src/pointerservice/tavrin-pointer-service
SERVICE_CHECK=$BUILD/tests/system/tavrin-pointer-service-check
LOGIND_STAND_IN=$BUILD/tests/system/tavrin-logind-stand-in
UINPUT_BENCH=$BUILD/bench/output/uinput_latency_bench  # absent when the benchmarks are not built
DRIVER=$BUILD/tests/desktop/desktop-pointer-driver
DESKTOP_TEST=$(dirname "$HERE")/desktop/desktop_test.py
if [ "$MODE" = uinput ]; then
  PROGRAMS=("$UINPUT_CHECK" "$KEY_MONITOR_TESTS" "$POINTER_SERVICE" "$SERVICE_CHECK") TOOLS=(setpriv dbus-daemon)
  GUEST_MODULES=(uinput evdev)
elif [ "$MODE" = sway ]; then
  PROGRAMS=("$RECEIVER" "$DRIVER" "$POINTER_SERVICE" "$LOGIND_STAND_IN") TOOLS=(sway swaymsg seatd udevadm setpriv dbus-daemon)
  GUEST_MODULES=(uinput evdev)
elif [ "$MODE" = kde ]; then
  PROGRAMS=("$RECEIVER" "$DRIVER") TOOLS=(kwin_wayland udevadm setpriv dbus-daemon pipewire)
  GUEST_MODULES=(virtio_gpu)
else
  PROGRAMS=("$RECEIVER" "$WATCH" "$RECORDER") TOOLS=(btvirt bluetoothd btmgmt bluetoothctl dbus-daemon Xvfb)
  GUEST_MODULES=(bluetooth hci_vhci)
fi
for program in "${PROGRAMS[@]}"; do
  [ -x "$program" ] || { echo "not built: $program"; exit 1; }
done

# ---- can this machine run the VM at all?
for tool in qemu-system-x86_64 "${TOOLS[@]}" cpio modprobe python3; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
if [ "$MODE" = uinput ] || [ "$MODE" = sway ]; then
  [ -x /usr/lib/polkit-1/polkitd ] || skip "no polkitd for the pointer service (polkitd)"
fi
if [ "$MODE" = sway ] || [ "$MODE" = kde ]; then
  [ -x /lib/systemd/systemd-udevd ] || skip "no systemd-udevd (udev)"
  /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
    skip "no GTK 3 for Python for the readback window (python3-gi, gir1.2-gtk-3.0)"
  compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so' >/dev/null ||
    skip "no Qt 6 Wayland plugin for the pointer driver (qt6-wayland)"
fi
# The initramfs has no libraries: busybox must be the static one.
[ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 || skip "no static busybox (busybox-static)"
KVER=$(ls /lib/modules 2>/dev/null | grep -- '-amd64$' | sort -V | tail -1)
[ -n "$KVER" ] && [ -r "/boot/vmlinuz-$KVER" ] || skip "no Debian kernel (linux-image-amd64) with readable /boot/vmlinuz"
for module in "${GUEST_MODULES[@]}" 9p 9pnet_virtio overlay virtio_pci; do
  modprobe -S "$KVER" --show-depends "$module" >/dev/null 2>&1 || skip "kernel $KVER lacks module $module"
done

LOGS=$BUILD/system-test$([ "$MODE" != bluetooth ] && echo "-$MODE")
rm -rf "$LOGS"
mkdir -p "$LOGS/out"
WORK=$(mktemp -d /tmp/tavrin-vm.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# ---- initramfs: busybox, the modules needed to reach the host root, and an
# init that mounts it (9p, read-only) under a tmpfs overlay
mkdir -p "$WORK"/root/{bin,dev,proc,sys,modules,host,rw,root}
cp /bin/busybox "$WORK/root/bin/busybox"
MODULES=()
for module in virtio_pci 9pnet_virtio 9p overlay; do
  while read -r _ file _; do
    name=$(basename "$file")
    [ -e "$WORK/root/modules/$name" ] && continue
    cp "$file" "$WORK/root/modules/$name"
    MODULES+=("$name")
  done < <(modprobe -S "$KVER" --show-depends "$module" | grep '^insmod')
done
cat > "$WORK/root/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev
for m in ${MODULES[*]}; do insmod /modules/\$m || echo "initramfs: insmod \$m failed"; done
fail() { echo "initramfs: \$*"; echo o > /proc/sysrq-trigger; sleep 30; }
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose host /host || fail "no host root"
mount -t tmpfs -o size=1G tmpfs /rw && mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /root || fail "no overlay"
mkdir -p /root/out
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /root/out || fail "no result share"
mount --move /proc /root/proc; mount --move /sys /root/sys; mount --move /dev /root/dev
exec switch_root /root $HERE/guest-init.sh
INIT
chmod +x "$WORK/root/init"
(cd "$WORK/root" && find . | cpio -o -H newc --quiet | gzip -1) > "$WORK/initramfs.gz" || { echo "initramfs failed"; exit 1; }
say "initramfs built (kernel $KVER)"

cat > "$LOGS/out/config.sh" <<CONFIG
RECEIVER=$RECEIVER
WATCH=$WATCH
RECORDER=$RECORDER
UINPUT_CHECK=$UINPUT_CHECK
KEY_MONITOR_TESTS=$KEY_MONITOR_TESTS
POINTER_SERVICE=$POINTER_SERVICE
SERVICE_CHECK=$SERVICE_CHECK
LOGIND_STAND_IN=$LOGIND_STAND_IN
PACKAGING=$(dirname "$(dirname "$HERE")")/packaging
UINPUT_BENCH=$UINPUT_BENCH
DRIVER=$DRIVER
DESKTOP_TEST=$DESKTOP_TEST
MODE=$MODE
GUEST_TIMEOUT=$GUEST_TIMEOUT
CONFIG

# ---- boot; the guest powers itself off when done
QEMU=(qemu-system-x86_64 -machine q35 -accel tcg,thread=multi -cpu max -smp 2 -m 2G
  -kernel "/boot/vmlinuz-$KVER" -initrd "$WORK/initramfs.gz"
  -append "console=ttyS0 loglevel=4 panic=-1"
  -nodefaults -no-user-config -display none -serial stdio -no-reboot
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap
  -virtfs "local,path=$LOGS/out,mount_tag=out,security_model=none")
# KWin 6 takes OpenGL only from a DRM node: a GPU Mesa renders on in software.
[ "$MODE" = kde ] && QEMU+=(-device virtio-gpu-pci)
run_guest "$LOGS/out"
if [ "$MODE" != bluetooth ]; then
  python3 "$HERE/analyze-uinput.py" "$LOGS/out" "$MODE" | tee "$LOGS/summary.txt"
else
  python3 "$HERE/analyze.py" "$LOGS/out" | tee "$LOGS/summary.txt"
fi
ANALYSIS=${PIPESTATUS[0]}
[ "$GUEST_RC" = 0 ] && [ "$ANALYSIS" = 0 ]
