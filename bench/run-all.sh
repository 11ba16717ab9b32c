#!/bin/sh
# Runs every benchmark against private services that this script starts and
# always stops again (Xvfb; a private system bus with Debian's rtkit-daemon
# and polkitd when installed and run as root), then prints one table of
# figures, each ratio measured side by side in the same run.
#
#   bench/run-all.sh [--short] [build-dir]
#
# --short runs every program with a handful of iterations and a 2 s idle
# measurement: it proves the programs still start and print (CI), the
# figures mean nothing. Full figures mean something only on an otherwise
# quiet machine: the load average is printed with them.
#
# The whole run (Xvfb, the buses, the programs) keeps to two cores, as CI
# has, so that "N cores busy" means the same on any machine:
# TAVRIN_BENCH_CPUS (default: the first two this process may use) picks them.
set -eu

if [ -z "${TAVRIN_BENCH_PINNED:-}" ]; then
  cpus=${TAVRIN_BENCH_CPUS:-$(/usr/bin/python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')}
  TAVRIN_BENCH_PINNED=$cpus exec taskset -c "$cpus" "$0" "$@"
fi

short=0
if [ "${1:-}" = "--short" ]; then
  short=1
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
idle=60
if [ "$short" = 1 ]; then
  idle=2
fi

for target in protocol_bench receiver_bench receiver_memory pointer_output_bench portal_output_bench transport_bench tavrin-receiver; do
  if [ -z "$(find "$build" -name "$target" -type f -perm -u+x 2>/dev/null | head -n 1)" ]; then
    cmake --build "$build" -j2 --target "$target"
  fi
done

work=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $pids; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number and tells it through -displayfd.
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/display" 2>"$work/xvfb.log" &
pids="$pids $!"
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# rtkit and polkitd drop to their own users: the socket's folder must be
# reachable. rtkit sets its own file-size limit to 0, so its output goes to
# /dev/null, never to a file.
system_bus=""
if [ "$(id -u)" = 0 ] && [ -x /usr/libexec/rtkit-daemon ] && [ -x /usr/lib/polkit-1/polkitd ]; then
  chmod 755 "$work"
  cat >"$work/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
  dbus-daemon --config-file="$work/system.conf" --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
  pids="$pids $!"
  tries=0
  while [ ! -s "$work/bus" ] && [ "$tries" -lt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
  system_bus=$(head -n 1 "$work/bus")
  DBUS_SYSTEM_BUS_ADDRESS=$system_bus /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 &
  pids="$pids $!"
  DBUS_SYSTEM_BUS_ADDRESS=$system_bus /usr/libexec/rtkit-daemon >/dev/null 2>&1 &
  pids="$pids $!"
  tries=0
  until DBUS_SYSTEM_BUS_ADDRESS=$system_bus dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.ListNames 2>/dev/null | grep -q RealtimeKit1 || [ "$tries" -gt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
  done
else
  echo "no rtkit here (needs root, rtkit and polkitd): real-time rows show the fallback" >&2
fi
bus_env=${system_bus:+DBUS_SYSTEM_BUS_ADDRESS=$system_bus}
if [ -z "$bus_env" ]; then
  bus_env=DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
fi

program() { find "$build" -name "$1" -type f -perm -u+x | head -n 1; }
if [ "$short" = 1 ]; then
  quick="--benchmark_min_time=0.01"
  repeat=""
  export TAVRIN_BENCH_SHORT=1
else
  quick=""
  repeat="--benchmark_repetitions=3"
fi

echo "cpus: $TAVRIN_BENCH_PINNED; load before: $(cut -d' ' -f1-3 /proc/loadavg)" >"$work/load"
echo "running the benchmarks..." >&2
"$(program protocol_bench)" --benchmark_filter='Open|TwoSha|OneShot' $quick $repeat \
  --benchmark_format=json >"$work/protocol.json" 2>/dev/null
"$(program receiver_bench)" --benchmark_filter='HandleCommands/1$|TwoSha|OneShot' $quick $repeat \
  --benchmark_format=json >"$work/receiver.json" 2>/dev/null
env $bus_env TAVRIN_IDLE_SECONDS=$idle "$(program pointer_output_bench)" \
  --benchmark_filter='MoveLatency|TickJitter|IdleCpuPoster' --benchmark_format=json >"$work/pointer.json" 2>/dev/null
# Debian's xdg-desktop-portal with the tests' backend stand-in, on a bus of its own.
"$(program portal_output_bench)" --benchmark_format=json >"$work/portal.json" 2>/dev/null
env $bus_env "$(program transport_bench)" --benchmark_filter='CommandWriteToScreen' \
  --benchmark_format=json >"$work/transport.json" 2>/dev/null
"$(program receiver_memory)" >"$work/memory.txt" 2>&1

# The whole receiver, idle: no watch, no session. Its own settings and
# credential file in a scratch home.
mkdir -p "$work/home"
# The receiver refuses root unless told; benchmark machines often run as root.
root_option=""
if [ "$(id -u)" -eq 0 ]; then root_option="--allow-root"; fi
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  DISPLAY="$DISPLAY" $bus_env "$(program tavrin-receiver)" --headless $root_option </dev/null >"$work/receiver.out" 2>&1 &
receiver=$!
pids="$pids $receiver"
sleep 2
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$receiver/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$receiver/status"; }
before=$(cpu_ticks)
rss_start=$(rss_kb)
sleep "$idle"
after=$(cpu_ticks)
hz=$(getconf CLK_TCK)
echo "receiver_idle_cpu_pct $(awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "%.4f", 100 * (a - b) / hz / s }')" >"$work/receiver-idle.txt"
echo "receiver_rss_start_kb $rss_start" >>"$work/receiver-idle.txt"
echo "receiver_scheduling $(grep '^poster_scheduling=' "$work/receiver.out" || echo unknown)" >>"$work/receiver-idle.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$work/load"

/usr/bin/python3 "$root/bench/print-table.py" "$work" "$idle"
