# shellcheck shell=bash
# Sourced by guest-init.sh in the uinput mode: the uinput pointer and the
# evdev key monitor against the guest's kernel, the key monitor's own tests
# (which need real keyboards, so skip elsewhere), then the latency benchmark.
# Writes steps like the Bluetooth run; no udev runs, so the nodes are
# devtmpfs's own (root only, which the guest is).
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

if [ -x "$UINPUT_BENCH" ]; then
  if timeout 60 "$UINPUT_BENCH" --benchmark_format=json --benchmark_out=$OUT/uinput-bench.json \
    > $W/uinput-bench.log 2>&1; then
    step uinput-bench pass
  else step uinput-bench fail "$(tail -2 $W/uinput-bench.log)"; fi
else
  say "no benchmark built: $UINPUT_BENCH"
fi
