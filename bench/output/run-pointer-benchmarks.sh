#!/bin/sh
# Runs the pointer output benchmarks against a private Xvfb that this script
# starts and always stops again. Run by hand, not by CI:
#
#   bench/output/run-pointer-benchmarks.sh [build-dir] [idle-seconds]
#
# build-dir defaults to build/default; idle-seconds (default 60) is how
# long each idle-CPU measurement holds the poster. Targets: move latency
# p50 at most 1.3 and p99 at most 1.5 times the bare XTest figures; tick
# period p99 deviation at most 1 ms (1000 us) with both cores busy (busy:2)
# when real-time (sched:2 needs rtkit on DBUS_SYSTEM_BUS_ADDRESS, which
# bench/run-all.sh provides), 2 ms with the nice fallback (sched:1); idle
# poster CPU at most 0.05 % of one core. Benchmarks with
# a target report target_met = 1 or 0. The figures mean something only on
# an otherwise quiet machine: check the load average printed first.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
idle=${2:-60}
program=$build/bench/output/pointer_output_bench

if [ ! -x "$program" ]; then
  cmake --build "$build" -j2 --target pointer_output_bench
fi

workdir=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -noreset keeps the server as it is between clients; -displayfd tells us
# which display number it found free.
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$workdir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
display=:$(head -n 1 "$workdir/display")
echo "Xvfb on $display (pid $xvfb_pid); idle measurements of ${idle} s each"

DISPLAY=$display TAVRIN_IDLE_SECONDS=$idle "$program" --benchmark_counters_tabular=true
