# shellcheck shell=bash
# Sourced by guest-init.sh in the uinput mode: the uinput pointer and the
# evdev key monitor against the guest's kernel, the key monitor's own tests
# (which need real keyboards, so skip elsewhere), the pointer service, then
# the latency benchmark.
# Writes steps like the Bluetooth run; no udev runs, so the nodes are
# devtmpfs's own (root only, which the guest is).
# shellcheck source=guest-pointer-service.sh
. "$(dirname "${BASH_SOURCE[0]}")/guest-pointer-service.sh"
for m in uinput evdev; do modprobe $m || die modules "modprobe $m"; done
wait_for 10 test -c /dev/uinput || die modules "no /dev/uinput"
step modules pass "uinput evdev"

if timeout 60 "$UINPUT_CHECK" > $W/uinput-check.log 2>&1; then
  step uinput-check pass "$(grep -c '^PASS' $W/uinput-check.log) checks"
else
  step uinput-check fail "$(grep '^FAIL' $W/uinput-check.log | head -3 | tr '\n' ';') $(tail -1 $W/uinput-check.log)"
fi

# Here every test must run: a skip means the guest lacked what they need.
if timeout 60 "$KEY_MONITOR_TESTS" > $W/key-monitor-tests.log 2>&1 && ! log_has $W/key-monitor-tests.log '^\[  SKIPPED'; then
  step key-monitor-tests pass "$(grep '^\[  PASSED' $W/key-monitor-tests.log)"
else
  step key-monitor-tests fail "$(grep -E '^\[  (FAILED|SKIPPED) ' $W/key-monitor-tests.log | head -3 | tr '\n' ';') $(tail -1 $W/key-monitor-tests.log)"
fi

# ---- the pointer service for a user it grants and one it does not
seat_uid=61001 other_uid=61002
for user in tavrin-seat:$seat_uid tavrin-other:$other_uid; do
  echo "${user%%:*}:x:${user#*:}:${user#*:}::/nonexistent:/usr/sbin/nologin" >> /etc/passwd
  echo "${user%%:*}:x:${user#*:}:" >> /etc/group
done
# Idle after a few seconds, so the run sees it go.
start_pointer_service tavrin-seat 8
if timeout 60 "$SERVICE_CHECK" $seat_uid $other_uid > $W/pointer-service-check.log 2>&1; then
  step pointer-service-check pass "$(grep -c '^PASS' $W/pointer-service-check.log) checks"
else
  step pointer-service-check fail "$(grep '^FAIL' $W/pointer-service-check.log | head -3 | tr '\n' ';') $(tail -1 $W/pointer-service-check.log)"
fi
if wait_for 30 gone $SERVICE_PID; then step pointer-service-idle pass
else step pointer-service-idle fail "still running with no device and no call"; fi

if [ -x "$UINPUT_BENCH" ]; then
  if timeout 60 "$UINPUT_BENCH" --benchmark_format=json --benchmark_out=$OUT/uinput-bench.json \
    > $W/uinput-bench.log 2>&1; then
    step uinput-bench pass
  else step uinput-bench fail "$(tail -2 $W/uinput-bench.log)"; fi
else
  say "no benchmark built: $UINPUT_BENCH"
fi
