#!/usr/bin/env bash
# Runs accessibility_tree_test.py (or the script given second) against the
# scenes program under a private Xvfb and a private session bus, on which
# the accessibility bus starts.
set -euo pipefail
scenes=$1
here=$(dirname "$0")
script=${2:-$here/accessibility_tree_test.py}
display=:$((300 + RANDOM % 200))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb"' EXIT
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=C.UTF-8 LC_ALL=C.UTF-8
dbus-run-session -- /usr/bin/python3 "$script" "$scenes"
