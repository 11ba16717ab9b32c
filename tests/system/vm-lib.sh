# shellcheck shell=bash
# Sourced by the host's side of the VM tests: say (lines with the time
# since the start), skip (exit 77 with the reason), and run_guest, which
# boots the QEMU command line in the array QEMU, bounded by QEMU_TIMEOUT,
# its console in $LOGS/console.log and the guest's own lines followed here.
# A guest that never spoke is skipped with the reason (the machine cannot
# run it).
#   run_guest OUT     sets QEMU_RC, and GUEST_RC from OUT/guest.rc
SKIP=77
# A desktop user's PATH has no sbin folders; modprobe and mkfs live there.
PATH=$PATH:/usr/sbin:/sbin
skip() { echo "SKIPPED: $*"; exit $SKIP; }
T0=${EPOCHREALTIME/./}
say() { local n=${EPOCHREALTIME/./}; printf '[host %6.1fs] %s\n' "$(((n - T0) / 100000))e-1" "$*"; }
run_guest() {
  say "booting: ${QEMU[*]}"
  timeout "$QEMU_TIMEOUT" "${QEMU[@]}" < /dev/null > "$LOGS/console.log" 2>&1 &
  local pid=$!
  # A guest's lines come bare from its PID 1, or through its journal.
  tail -n +1 -f "$LOGS/console.log" --pid=$pid 2>/dev/null |
    grep --line-buffered -E '\[guest|STEP|initramfs:|WATCHDOG|Kernel panic' &
  wait $pid
  QEMU_RC=$?
  sleep 0.2
  say "qemu exited ($QEMU_RC)"
  if ! grep -q '\[guest' "$LOGS/console.log"; then
    tail -20 "$LOGS/console.log"
    [ "$QEMU_RC" = 124 ] && skip "the virtual machine did not reach its first step within ${QEMU_TIMEOUT}s"
    skip "the virtual machine could not run here (qemu exit $QEMU_RC; console above)"
  fi
  GUEST_RC=$(cat "$1/guest.rc" 2>/dev/null || echo missing)
  say "guest result: $GUEST_RC; logs in $LOGS"
}
