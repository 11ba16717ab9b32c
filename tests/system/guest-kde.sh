# shellcheck shell=bash
# Sourced by guest-init.sh in the kde mode: KWin 6 composites with OpenGL,
# which screencasting needs, only from a DRM node, so this guest has a
# virtio GPU and Mesa's software rendering on it; then the KDE case table of
# the desktop tests (tests/desktop/desktop_test.py), which starts kwin, its
# portal, the readback window and the receiver as nobody.
modprobe virtio_gpu || die modules "modprobe virtio_gpu"
wait_for 20 test -c /dev/dri/renderD128 || die modules "no DRM render node"
step modules pass "virtio_gpu"

/lib/systemd/systemd-udevd > $W/udevd.log 2>&1 &
PIDS+=($!)
wait_for 20 test -S /run/udev/control || die udev "no control socket: $(tail -2 $W/udevd.log)"
udevadm trigger --action=add || die udev "trigger"
udevadm settle --timeout=30 || die udev "settle"
# What logind's uaccess ACL gives the seat's user; without it KWin falls
# back to QPainter.
chmod 0666 /dev/dri/*
step udev pass

# The portal gives a host program an app id from its cgroup2 scope.
mountpoint -q /sys/fs/cgroup || mount -t cgroup2 cgroup2 /sys/fs/cgroup || die cgroup "mount cgroup2"
export GBM_ALWAYS_SOFTWARE=1 LIBGL_ALWAYS_SOFTWARE=1

cd $OUT || die kde "no result folder"
if timeout "$((GUEST_TIMEOUT - 25))" /usr/bin/python3 "$DESKTOP_TEST" kde "$RECEIVER" "$DRIVER" > $W/kde-test.log 2>&1; then
  step kde pass "$(grep -c '^PASS' $W/kde-test.log) cases"
else
  step kde fail "$(grep -E '^(FAIL|SKIPPED)' $W/kde-test.log | head -3 | tr '\n' ';') $(tail -1 $W/kde-test.log)"
fi
