# shellcheck shell=bash
# Sourced by guest-init.sh in the sway mode: what a wlroots desktop's
# machine has under the session (udevd tagging input devices, seatd handing
# them to the compositor, the pointer service making our devices for the
# seat's user), then the
# sway case table of the desktop tests (tests/desktop/desktop_test.py),
# which starts sway, the readback window and the pointer driver as nobody.
# shellcheck source=guest-pointer-service.sh
. "$(dirname "${BASH_SOURCE[0]}")/guest-pointer-service.sh"
for m in uinput evdev; do modprobe $m || die modules "modprobe $m"; done
wait_for 10 test -c /dev/uinput || die modules "no /dev/uinput"
step modules pass "uinput evdev"

# libinput takes only the devices udev tagged as input devices.
/lib/systemd/systemd-udevd > $W/udevd.log 2>&1 &
PIDS+=($!)
wait_for 20 test -S /run/udev/control || die udev "no control socket: $(tail -2 $W/udevd.log)"
udevadm trigger --action=add --subsystem-match=input || die udev "trigger"
udevadm settle --timeout=30 || die udev "settle"
step udev pass

seatd -u nobody -g nogroup > $W/seatd.log 2>&1 &
PIDS+=($!)
wait_for 20 test -S /run/seatd.sock || die seatd "no socket: $(tail -2 $W/seatd.log)"
# nobody is the seat's user here: its receiver and pointer driver make
# their devices through the pointer service, as the package sets it up.
start_pointer_service nobody 600 logind

cd $OUT || die sway "no result folder"
if timeout "$((GUEST_TIMEOUT - 25))" /usr/bin/python3 "$DESKTOP_TEST" sway "$RECEIVER" "$DRIVER" > $W/sway-test.log 2>&1; then
  step sway pass "$(grep -c '^PASS' $W/sway-test.log) cases"
else
  step sway fail "$(grep -E '^(FAIL|SKIPPED)' $W/sway-test.log | head -3 | tr '\n' ';') $(tail -1 $W/sway-test.log)"
fi
